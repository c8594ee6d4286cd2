// The frame shared by every transform: fetch the photo's block, compute the
// result into one scratch buffer, write it back. A failure at any step
// leaves the photo as it was, as far as Tk allows, and reports TCL_ERROR.

#ifndef ZUBPHOTO_FRAME_H
#define ZUBPHOTO_FRAME_H

#include "kernels.h"

#include <tk.h>

namespace zub {

// Scratch memory from Tcl's allocator, freed on every path. Allocation may
// fail (null data()), which callers report instead of ending the process.
class ScratchBuffer {
public:
    explicit ScratchBuffer(long long bytes);
    ~ScratchBuffer();
    ScratchBuffer(const ScratchBuffer &) = delete;
    ScratchBuffer &operator=(const ScratchBuffer &) = delete;

    unsigned char *data() const { return data_; }

private:
    unsigned char *data_;
};

PixelBlock fetchBlock(Tk_PhotoHandle photo);

// A block of one byte per pixel that Tk reads as opaque gray.
PixelBlock grayByteBlock(unsigned char *pixels, int width, int height);

// Replaces the photo's pixels with result from (0, 0), first giving the
// photo the result's size when resize is set.
int putResult(Tk_PhotoHandle photo, const PixelBlock &result, bool resize);

// Tk keeps the valid region of a photo in X11's 16-bit coordinates: a photo
// with alpha and a longer side corrupts Tk's memory when it is next resized.
constexpr int LARGEST_PHOTO_SIDE = 32767;

// Runs fill on a same-layout scratch block of width × height and puts it;
// fails, touching nothing, for a side Tk cannot keep. A result without
// pixels leaves the photo as it was: Tk takes a zero size as "keep the
// current extent", so resizing to it would crop the photo in the other
// direction and keep old pixels there.
template <typename Fill>
int putSameLayoutResult(Tk_PhotoHandle photo, const PixelBlock &src,
                        int width, int height, Fill fill)
{
    if (width == 0 || height == 0) {
        return TCL_OK;
    }
    if (width > LARGEST_PHOTO_SIDE || height > LARGEST_PHOTO_SIDE) {
        return TCL_ERROR;
    }
    const ScratchBuffer scratch(bufferBytes(width, height, src.pixelSize));
    if (!scratch.data()) {
        return TCL_ERROR;
    }
    const PixelBlock result = sameLayoutBlock(src, scratch.data(), width, height);
    fill(result);
    return putResult(photo, result, true);
}

// Runs fill on a gray byte buffer of src's size and puts it without resizing.
template <typename Fill>
int putGrayResult(Tk_PhotoHandle photo, const PixelBlock &src, Fill fill)
{
    const ScratchBuffer scratch(bufferBytes(src.width, src.height, 1));
    if (!scratch.data()) {
        return TCL_ERROR;
    }
    fill(scratch.data());
    return putResult(photo, grayByteBlock(scratch.data(), src.width, src.height),
                     false);
}

// Black and white with a status, for callers that must know whether the
// photo was converted.
int ditherPhoto(Tk_PhotoHandle photo);

}  // namespace zub

#endif
