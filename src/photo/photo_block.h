// The frame every photo transform runs in: fetch the source photo's pixel
// block, compute the result, hand it to Tk in the target photo. A step that
// fails leaves the photo as it was, as far as Tk allows, and says why.
//
// The target is the source itself, or (for the first step of a copy) another
// photo, which then ends exactly as if the source had first been copied into
// it and the step made there; whenever the step cannot be made straight into
// it, that is what is done.

#ifndef ZUBPHOTO_PHOTO_BLOCK_H
#define ZUBPHOTO_PHOTO_BLOCK_H

#include "kernels.h"
#include "photo_transforms.h"

#include <tk.h>

#include <algorithm>
#include <climits>
#include <cstddef>

namespace zub {

// How much of a scratch buffer will be written: all of it, or only a part
// (the rest only reserves the memory that the whole result would take, so
// that a result which cannot be had fails before Tk is asked for anything).
enum class ScratchUse { Whole, Part };

// Scratch memory, freed on every path. Buffers of a megabyte or more take
// pages of their own from the system rather than from the C heap: untouched
// pages cost nothing, and the memory the heap keeps from freed photos stays
// there for Tk's own new storage. Allocation may fail (null data()), which
// callers report instead of ending the process.
class ScratchBuffer {
public:
    ScratchBuffer(long long bytes, ScratchUse use);
    ~ScratchBuffer();
    ScratchBuffer(const ScratchBuffer &) = delete;
    ScratchBuffer &operator=(const ScratchBuffer &) = delete;

    unsigned char *data() const { return data_; }

private:
    unsigned char *data_;
    void *mapping_;
    std::size_t mapped_;
};

PixelBlock fetchBlock(Tk_PhotoHandle photo);

// How a result goes to Tk: with its alpha channel, or, for a result known
// to be opaque, without one, which Tk stores as alpha 255 and so holds the
// same bytes, without scanning them for transparency.
enum class Alpha { Kept, Opaque };

// Gives the photo its new size; Tk's message, when it fails, goes to interp
// (which may be null).
Outcome resizePhoto(Tcl_Interp *interp, Tk_PhotoHandle photo, int width, int height);

// Puts block into the photo with its top-left corner at row y.
Outcome putBlock(Tcl_Interp *interp, Tk_PhotoHandle photo, const PixelBlock &block, int y,
                 Alpha alpha);

// Why a same-layout result of width × height cannot be made, if it cannot:
// a side Tk cannot keep, then a buffer past what an int counts.
Outcome sizeOutcome(int width, int height, int pixelSize);

// Rows of a band of puts: about a megabyte of result, which stays in the
// cache between its computation and Tk's copy of it, and gives the quarter
// turns source strips as wide as their tiles.
int bandRows(int width, int pixelSize);

// A result without pixels leaves the photo as it was: Tk takes a zero size
// as "keep the current extent", so resizing to it would crop the photo in
// the other direction and keep old pixels there.
inline bool hasNoPixels(long long width, long long height)
{
    return width == 0 || height == 0;
}

// Computes the result, band by band of at most rows rows, from src into
// band and puts each band as soon as it is made, so that the result is
// never held whole. The photo has the result's size already; src must stay
// as it is until the end, and the result must be opaque (a put with alpha
// would make Tk scan the whole photo at every band).
template <typename FillRows>
Outcome putBands(Tcl_Interp *interp, Tk_PhotoHandle photo, const PixelBlock &src,
                 unsigned char *band, int rows, int width, int height, FillRows fillRows)
{
    for (int y = 0; y < height; y += rows) {
        const PixelBlock part = sameLayoutBlock(src, band, width, std::min(rows, height - y));
        fillRows(src, part, y);
        if (const Outcome outcome = putBlock(interp, photo, part, y, Alpha::Opaque);
                outcome != Outcome::Done) {
            return outcome;
        }
    }
    return Outcome::Done;
}

// Computes the whole result into the scratch buffer, then gives the photo
// the result's size and puts it at once.
template <typename FillRows>
Outcome putWhole(Tcl_Interp *interp, Tk_PhotoHandle photo, const PixelBlock &src,
                 unsigned char *scratch, int width, int height, Alpha alpha, FillRows fillRows)
{
    const PixelBlock result = sameLayoutBlock(src, scratch, width, height);
    fillRows(src, result, 0);
    if (const Outcome outcome = resizePhoto(interp, photo, width, height);
            outcome != Outcome::Done) {
        return outcome;
    }
    return putBlock(interp, photo, result, 0, alpha);
}

// The photo's own result. The scratch buffer has the result's size, so that
// a result that cannot be held fails before Tk is asked for anything; it is
// written whole and put at once, or, for an opaque enlargement, used only in
// part: for a copy of the smaller source and one band of result rows at a
// time.
template <typename FillRows>
Outcome putOwnResult(Tcl_Interp *interp, Tk_PhotoHandle photo, const PixelBlock &src,
                     int width, int height, FillRows fillRows)
{
    const long long resultBytes = bufferBytes(width, height, src.pixelSize);
    const long long sourceBytes = bufferBytes(src.width, src.height, src.pixelSize);
    const long long spareRows = (resultBytes - sourceBytes) / (resultBytes / height);
    const bool opaque = isOpaque(src);
    const bool banded = opaque && spareRows > 0;
    const ScratchBuffer scratch(resultBytes, banded ? ScratchUse::Part : ScratchUse::Whole);
    if (!scratch.data()) {
        return Outcome::Memory;
    }
    if (banded) {
        const PixelBlock source = sameLayoutBlock(src, scratch.data(), src.width, src.height);
        copyBlock(src, source);
        if (const Outcome outcome = resizePhoto(interp, photo, width, height);
                outcome != Outcome::Done) {
            return outcome;
        }
        const int rows = static_cast<int>(std::min<long long>(spareRows, bandRows(width, src.pixelSize)));
        return putBands(interp, photo, source, scratch.data() + sourceBytes, rows, width, height,
                        fillRows);
    }
    return putWhole(interp, photo, src, scratch.data(), width, height,
                    opaque ? Alpha::Opaque : Alpha::Kept, fillRows);
}

// Another photo's result, made straight from the source photo: banded when
// opaque, else whole. Any failure is left to the plain way.
template <typename FillRows>
Outcome putResultInto(Tcl_Interp *interp, Tk_PhotoHandle target, const PixelBlock &src,
                      int width, int height, FillRows fillRows)
{
    int oldWidth = 0;
    int oldHeight = 0;
    Tk_PhotoGetSize(target, &oldWidth, &oldHeight);
    const bool opaque = isOpaque(src);
    const ScratchBuffer scratch(bufferBytes(width, height, src.pixelSize),
                                opaque ? ScratchUse::Part : ScratchUse::Whole);
    if (!scratch.data()) {
        return Outcome::Memory;
    }
    if (!opaque) {
        return putWhole(interp, target, src, scratch.data(), width, height, Alpha::Kept,
                        fillRows);
    }
    if (const Outcome outcome = resizePhoto(interp, target, width, height);
            outcome != Outcome::Done) {
        return outcome;
    }
    // Old pixels with partial alpha would make Tk rescan the photo at every
    // band put without alpha; every pixel is put again anyway.
    if (oldWidth > 0 && oldHeight > 0) {
        Tk_PhotoBlank(target);
    }
    return putBands(interp, target, src, scratch.data(),
                    std::min(height, bandRows(width, src.pixelSize)), width, height, fillRows);
}

// The size of a result, which may be past what an int holds.
struct ResultSize {
    long long width;
    long long height;
};

// The frame of scaling and rotation: a result in the source's layout, whose
// size sizeOf(src) gives and whose rows fillRows(src, band, firstRow)
// computes. Fails, touching nothing, when the result cannot be made.
template <typename SizeOf, typename FillRows>
Outcome putSameLayoutResult(Tcl_Interp *interp, Tk_PhotoHandle source, Tk_PhotoHandle target,
                            SizeOf sizeOf, FillRows fillRows)
{
    const PixelBlock src = fetchBlock(source);
    const ResultSize size = sizeOf(src);
    Outcome outcome = size.width > INT_MAX || size.height > INT_MAX ? Outcome::SideLimit
                                                                    : Outcome::Done;
    const bool empty = hasNoPixels(size.width, size.height);
    if (outcome == Outcome::Done && !empty) {
        outcome = sizeOutcome(static_cast<int>(size.width), static_cast<int>(size.height),
                              src.pixelSize);
    }
    const int width = static_cast<int>(size.width);
    const int height = static_cast<int>(size.height);
    if (source == target) {
        if (outcome != Outcome::Done || empty) {
            return outcome;
        }
        return putOwnResult(interp, target, src, width, height, fillRows);
    }
    if (outcome == Outcome::Done && !empty
            && putResultInto(interp, target, src, width, height, fillRows) == Outcome::Done) {
        return Outcome::Done;
    }
    // The plain way: the copy, then the step on it (where an empty source
    // leaves the target's extent, and so another result).
    if (const Outcome copied = copyPhoto(interp, source, target); copied != Outcome::Done) {
        return copied;
    }
    return putSameLayoutResult(interp, target, target, sizeOf, fillRows);
}

// What the copy of src into another photo leaves that a gray put does not
// make again: the size, as the declared size too, and the mark of a colour
// image, which Tk sets at a put of colour pixels and goes by when it writes
// files (in gray for a photo that never held colour). One pixel of src,
// put again whole, sets the mark.
Outcome startCopy(Tcl_Interp *interp, Tk_PhotoHandle target, const PixelBlock &src);

// One gray byte a pixel, computed whole by fill(src, levels) and put into
// the photo without resizing it; into another photo, first given the
// source's size and colour mark.
template <typename Fill>
Outcome putGray(Tcl_Interp *interp, Tk_PhotoHandle target, const PixelBlock &src, bool another,
                Fill fill)
{
    const long long bytes = bufferBytes(src.width, src.height, 1);
    if (bytes < 0) {
        return Outcome::BufferLimit;
    }
    const ScratchBuffer scratch(bytes, ScratchUse::Whole);
    if (!scratch.data()) {
        return Outcome::Memory;
    }
    fill(src, scratch.data());
    if (another) {
        if (const Outcome outcome = startCopy(interp, target, src); outcome != Outcome::Done) {
            return outcome;
        }
    }
    return putBlock(interp, target, grayByteBlock(scratch.data(), src.width, src.height), 0,
                    Alpha::Kept);
}

// The frame of gray and black and white. An empty source leaves another
// photo its own extent when copied, so that takes the plain way too.
template <typename Fill>
Outcome putGrayResult(Tcl_Interp *interp, Tk_PhotoHandle source, Tk_PhotoHandle target,
                      Fill fill)
{
    const PixelBlock src = fetchBlock(source);
    if (source == target) {
        return putGray(interp, target, src, false, fill);
    }
    if (!hasNoPixels(src.width, src.height)
            && putGray(interp, target, src, true, fill) == Outcome::Done) {
        return Outcome::Done;
    }
    if (const Outcome copied = copyPhoto(interp, source, target); copied != Outcome::Done) {
        return copied;
    }
    return putGrayResult(interp, target, target, fill);
}

}  // namespace zub

#endif
