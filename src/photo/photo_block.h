// The frame every photo transform runs in: fetch the photo's pixel block,
// compute the result into one scratch buffer, put it back. A step that
// fails leaves the photo as it was, as far as Tk allows, and says why.

#ifndef ZUBPHOTO_PHOTO_BLOCK_H
#define ZUBPHOTO_PHOTO_BLOCK_H

#include "kernels.h"
#include "photo_transforms.h"

#include <tk.h>

#include <climits>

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

// Replaces the photo's pixels with result from (0, 0), first giving the
// photo the result's size when resize is set. Tk's own message, when it
// fails, goes to interp (which may be null).
Outcome putResult(Tcl_Interp *interp, Tk_PhotoHandle photo, const PixelBlock &result,
                  bool resize);

// Why a same-layout result of width × height cannot be made, if it cannot:
// a side Tk cannot keep, then a buffer past what an int counts.
Outcome sizeOutcome(int width, int height, int pixelSize);

// Runs fill on a same-layout scratch block of width × height and puts it;
// touches nothing when the result cannot be made. A result without pixels leaves the photo as it was: Tk takes
// a zero size as "keep the current extent", so resizing to it would crop
// the photo in the other direction and keep old pixels there.
template <typename Fill>
Outcome putSameLayoutResult(Tcl_Interp *interp, Tk_PhotoHandle photo, const PixelBlock &src,
                            long long width, long long height, Fill fill)
{
    if (width > INT_MAX || height > INT_MAX) {
        return Outcome::SideLimit;
    }
    if (width == 0 || height == 0) {
        return Outcome::Done;
    }
    if (const Outcome outcome = sizeOutcome(static_cast<int>(width), static_cast<int>(height),
                                            src.pixelSize);
            outcome != Outcome::Done) {
        return outcome;
    }
    const ScratchBuffer scratch(bufferBytes(static_cast<int>(width), static_cast<int>(height),
                                            src.pixelSize));
    if (!scratch.data()) {
        return Outcome::Memory;
    }
    const PixelBlock result = sameLayoutBlock(src, scratch.data(), static_cast<int>(width),
                                              static_cast<int>(height));
    fill(result);
    return putResult(interp, photo, result, true);
}

// Runs fill on a gray byte buffer of src's size and puts it without resizing.
template <typename Fill>
Outcome putGrayResult(Tcl_Interp *interp, Tk_PhotoHandle photo, const PixelBlock &src, Fill fill)
{
    const long long bytes = bufferBytes(src.width, src.height, 1);
    if (bytes < 0) {
        return Outcome::BufferLimit;
    }
    const ScratchBuffer scratch(bytes);
    if (!scratch.data()) {
        return Outcome::Memory;
    }
    fill(scratch.data());
    return putResult(interp, photo, grayByteBlock(scratch.data(), src.width, src.height), false);
}

}  // namespace zub

#endif
