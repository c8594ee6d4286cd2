// The size of a result and the limits it can meet: the one rule that the
// library, its messages, the tests and the fuzzer all go by.

#ifndef ZUBPHOTO_SIZES_H
#define ZUBPHOTO_SIZES_H

#include "photo_limits.h"

namespace zub {

constexpr int LARGEST_PHOTO_SIDE = zublimits::LARGEST_PHOTO_SIDE;

// The limit a result meets (X11's headers take None as a macro).
enum class SizeLimit {
    Fits,
    Side,    // a side over LARGEST_PHOTO_SIDE, past what an int holds, or negative
    Buffer,  // a pixel buffer over INT_MAX bytes (2 GiB)
};

// A result's size, which may be past what an int holds, and its limit.
// Only a size that fits converts to int sides.
struct ResultSize {
    long long width;
    long long height;
    SizeLimit limit;
};

// The rule: a result of width × height pixels of pixelSize bytes. Sides past
// INT_MAX meet the side limit even when the other side is zero; any other
// result without pixels fits, since nothing is made of it.
ResultSize resultSize(long long width, long long height, int pixelSize);

// Scaling: each side truncated as (side * percent) / 100, in 64 bits.
ResultSize scaledSize(int width, int height, int pixelSize, int percentX, int percentY);

// Turning by degrees clockwise: the sides swap for 90 and 270.
ResultSize turnedSize(int width, int height, int pixelSize, int degrees);

// A result of a photo's own size, which Tk already keeps: only its buffer
// of pixelSize-byte pixels can be past the limit.
ResultSize keptSize(int width, int height, int pixelSize);

// The largest size within a box of boxWidth × boxHeight (both at least 1)
// that keeps the shape of width × height: the size itself when it fits or
// has no pixels;
// else the side that limits equals the box's, and the other is the one of
// the two whole sizes next to the proportional size whose shape (width over
// height) is nearer the source's, the smaller on a tie, and at least 1.
// Along the width that is the proportional size rounded to nearest.
ResultSize fittedSize(int width, int height, int boxWidth, int boxHeight, int pixelSize);

// Bytes of a packed buffer of width × height pixels of pixelSize bytes, or
// -1 when that exceeds INT_MAX (or a dimension is negative).
long long bufferBytes(int width, int height, int pixelSize);

}  // namespace zub

#endif
