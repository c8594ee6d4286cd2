// The most a Tk photo can hold: the one definition that the transforms,
// the photo formats of the package's own and, through the package, the
// programs go by. No Tcl or Tk here, so that every layer may include it.

#ifndef ZUBPHOTO_PHOTO_LIMITS_H
#define ZUBPHOTO_PHOTO_LIMITS_H

#include <climits>

namespace zublimits {

// Tk keeps the valid region of a photo in X11's 16-bit coordinates: a photo
// with alpha and a longer side corrupts Tk's memory when it is next resized.
constexpr int LARGEST_PHOTO_SIDE = 32767;

// The most bytes of one pixel buffer: what an int counts, since Tk's blocks
// and sizes are ints (2 GiB less a byte).
constexpr long long LARGEST_BUFFER_BYTES = INT_MAX;

// Bytes of a pixel in Tk's own storage of a photo.
constexpr int PHOTO_PIXEL_BYTES = 4;

}  // namespace zublimits

#endif
