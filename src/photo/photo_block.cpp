#include "photo_block.h"

#include <algorithm>
#include <cstddef>

namespace zub {
namespace {

PixelBlock fetchBlock(Tk_PhotoHandle photo)
{
    Tk_PhotoImageBlock block;
    Tk_PhotoGetImage(photo, &block);
    return PixelBlock{block.pixelPtr, block.width, block.height, block.pitch,
                      block.pixelSize,
                      {block.offset[0], block.offset[1], block.offset[2],
                       block.offset[3]}};
}

// How a result goes to Tk: with its alpha channel, or, for a result known
// to be opaque, without one, which Tk stores as alpha 255 and so holds the
// same bytes, without scanning them for transparency.
enum class Alpha { Kept, Opaque };

// Gives the photo its new size; Tk's message, when it fails, goes to interp
// (which may be null).
Outcome resizePhoto(Tcl_Interp *interp, Tk_PhotoHandle photo, int width, int height)
{
    return Tk_PhotoSetSize(interp, photo, width, height) == TCL_OK ? Outcome::Done
                                                                    : Outcome::TkFailed;
}

// Puts block into the photo with its top-left corner at row y.
Outcome putBlock(Tcl_Interp *interp, Tk_PhotoHandle photo, const PixelBlock &block, int y,
                 Alpha alpha)
{
    Tk_PhotoImageBlock tkBlock;
    tkBlock.pixelPtr = block.pixels;
    tkBlock.width = block.width;
    tkBlock.height = block.height;
    tkBlock.pitch = block.pitch;
    tkBlock.pixelSize = block.pixelSize;
    for (int i = 0; i < 4; ++i) {
        tkBlock.offset[i] = block.offset[i];
    }
    // Tk takes an alpha offset past the pixel for "no alpha".
    if (alpha == Alpha::Opaque) {
        tkBlock.offset[ALPHA] = block.pixelSize;
    }
    return Tk_PhotoPutBlock(interp, photo, &tkBlock, 0, y, block.width, block.height,
                            TK_PHOTO_COMPOSITE_SET) == TCL_OK
               ? Outcome::Done
               : Outcome::TkFailed;
}

// Computes the result, band by band of at most rows rows, from src into
// band and puts each band as soon as it is made, so that the result is
// never held whole. The photo has the result's size already; src must stay
// as it is until the end, and the result must be opaque (a put with alpha
// would make Tk scan the whole photo at every band).
Outcome putBands(Tcl_Interp *interp, Tk_PhotoHandle photo, const PixelBlock &src,
                 unsigned char *band, int rows, int width, int height, const StepRule &rule)
{
    for (int y = 0; y < height; y += rows) {
        const PixelBlock part = sameLayoutBlock(src, band, width, std::min(rows, height - y));
        rule.fill(src, part, y, rule);
        if (const Outcome outcome = putBlock(interp, photo, part, y, Alpha::Opaque);
                outcome != Outcome::Done) {
            return outcome;
        }
    }
    return Outcome::Done;
}

// Rows first to end - 1 of a gray result.
PixelBlock grayRows(const PixelBlock &gray, int first, int end)
{
    return grayByteBlock(gray.pixels + static_cast<std::ptrdiff_t>(first) * gray.width,
                         gray.width, end - first);
}

// The bands of a gray result of a photo's own that are put while the rest
// is still being made.
struct BandPuts {
    Tcl_Interp *interp;
    Tk_PhotoHandle photo;
    const PixelBlock *src;
    const PixelBlock *gray;
    const ScratchBuffer *scratch;
    int putRows;
    Outcome outcome;
};

// Before the first band, while the other threads already make the result:
// the result's pages, and whether bands are put at all. A source with
// alpha below 255 is put at once instead: one with partial alpha would
// make Tk scan the photo whole for transparency at every band.
bool startBandPuts(void *context)
{
    const BandPuts *puts = static_cast<const BandPuts *>(context);
    puts->scratch->populate();
    return isOpaque(*puts->src);
}

// Puts a band of final rows; the photo keeps its size, so Tk keeps its
// storage, and the source rows that are still to be read stay in place.
bool putFinishedBand(void *context, int firstRow, int endRow)
{
    BandPuts *puts = static_cast<BandPuts *>(context);
    puts->outcome = putBlock(puts->interp, puts->photo, grayRows(*puts->gray, firstRow, endRow),
                             firstRow, Alpha::Kept);
    if (puts->outcome != Outcome::Done) {
        return false;
    }
    puts->putRows = endRow;
    return true;
}

// Makes a gray result of the photo's own in scratch, which holds gray's
// pixels, putting its rows as they become final, and then the rows left,
// or all of them at once as a plain put. The bands are written over the
// source's pixels.
Outcome fillAndPutInBands(Tcl_Interp *interp, Tk_PhotoHandle photo, const PixelBlock &src,
                          const PixelBlock &gray, const ScratchBuffer &scratch,
                          const StepRule &rule)
{
    BandPuts puts{interp, photo, &src, &gray, &scratch, 0, Outcome::Done};
    // The bands are put over the source's pixels, which the other threads
    // therefore push out of their caches once read.
    rule.fillHandingOver(src, gray, FinishedRows{putFinishedBand, &puts,
                                                 bandRows(gray.width, 1), startBandPuts},
                         SourceLines::Evicted);
    if (puts.outcome != Outcome::Done) {
        return puts.outcome;
    }
    if (puts.putRows == 0) {
        return putBlock(interp, photo, gray, 0, Alpha::Kept);
    }
    if (puts.putRows == gray.height) {
        return Outcome::Done;
    }
    return putBlock(interp, photo, grayRows(gray, puts.putRows, gray.height), puts.putRows,
                    Alpha::Kept);
}

// What the copy of src into another photo leaves that a gray put does not
// make again: the size, as the declared size too, and the mark of a colour
// image, which Tk sets at a put of colour pixels and goes by when it writes
// files (in gray for a photo that never held colour). One pixel of src,
// put again whole, sets the mark.
Outcome startCopy(Tcl_Interp *interp, Tk_PhotoHandle target, const PixelBlock &src)
{
    if (const Outcome outcome = resizePhoto(interp, target, src.width, src.height);
            outcome != Outcome::Done) {
        return outcome;
    }
    PixelBlock pixel = src;
    pixel.width = 1;
    pixel.height = 1;
    return putBlock(interp, target, pixel, 0, Alpha::Kept);
}

Outcome limitOutcome(SizeLimit limit)
{
    return limit == SizeLimit::Buffer ? Outcome::BufferLimit : Outcome::SideLimit;
}

// Carries out every way of the plan but the plain one.
Outcome carryOut(Tcl_Interp *interp, Tk_PhotoHandle target, const PixelBlock &src,
                 const ResultSize &size, const Plan &plan, const StepRule &rule)
{
    if (plan.way == Way::Unchanged) {
        return Outcome::Done;
    }
    if (plan.way == Way::Refused) {
        return limitOutcome(size.limit);
    }
    // Bands put while the rest is made: the buffer's pages are taken once
    // the other threads are at work.
    const bool handsOverBands = plan.way == Way::Gray && rule.fillHandingOver;
    const ScratchBuffer scratch(plan.scratchBytes, handsOverBands ? ScratchUse::Later : plan.use);
    if (!scratch.data()) {
        return Outcome::Memory;
    }
    const int width = static_cast<int>(size.width);
    const int height = static_cast<int>(size.height);
    Outcome outcome = Outcome::Done;
    switch (plan.way) {
    case Way::Whole:
    case Way::WholeOpaque: {
        const PixelBlock result = sameLayoutBlock(src, scratch.data(), width, height);
        rule.fill(src, result, 0, rule);
        outcome = resizePhoto(interp, target, width, height);
        if (outcome == Outcome::Done) {
            outcome = putBlock(interp, target, result, 0,
                               plan.way == Way::WholeOpaque ? Alpha::Opaque : Alpha::Kept);
        }
        break;
    }
    case Way::BandedFromCopy: {
        const PixelBlock source = sameLayoutBlock(src, scratch.data(), src.width, src.height);
        copyBlock(src, source);
        outcome = resizePhoto(interp, target, width, height);
        if (outcome == Outcome::Done) {
            outcome = putBands(interp, target, source, scratch.data() + plan.bandOffset,
                               plan.bandRows, width, height, rule);
        }
        break;
    }
    case Way::BandedInto: {
        int oldWidth = 0;
        int oldHeight = 0;
        Tk_PhotoGetSize(target, &oldWidth, &oldHeight);
        outcome = resizePhoto(interp, target, width, height);
        if (outcome != Outcome::Done) {
            break;
        }
        // Old pixels with partial alpha would make Tk rescan the photo at
        // every band put without alpha; every pixel is put again anyway.
        if (oldWidth > 0 && oldHeight > 0) {
            Tk_PhotoBlank(target);
        }
        outcome = putBands(interp, target, src, scratch.data(), plan.bandRows, width, height,
                           rule);
        break;
    }
    case Way::Gray:
    case Way::GrayInto: {
        const PixelBlock gray = grayByteBlock(scratch.data(), width, height);
        if (handsOverBands) {
            outcome = fillAndPutInBands(interp, target, src, gray, scratch, rule);
            break;
        }
        rule.fill(src, gray, 0, rule);
        if (plan.way == Way::GrayInto) {
            outcome = startCopy(interp, target, src);
        }
        if (outcome == Outcome::Done) {
            outcome = putBlock(interp, target, gray, 0, Alpha::Kept);
        }
        break;
    }
    case Way::Unchanged:
    case Way::Refused:
    case Way::CopyThenStep:
        break;
    }
    return outcome;
}

// The plan for src's result in target; opacity is read only where it can
// matter.
Plan planFor(const StepRule &rule, const PixelBlock &src, const ResultSize &size,
             Target target)
{
    const bool made = rule.layout == Layout::Same && size.limit == SizeLimit::Fits
                      && size.width > 0 && size.height > 0;
    return planResult(ResultShape{target, rule.layout, size, src.width, src.height,
                                  src.pixelSize, made && isOpaque(src)});
}

StepResult makeOwnResult(Tcl_Interp *interp, Tk_PhotoHandle photo, const StepRule &rule)
{
    const PixelBlock src = fetchBlock(photo);
    const ResultSize size = rule.sizeOf(src, rule);
    const Plan plan = planFor(rule, src, size, Target::Own);
    return StepResult{carryOut(interp, photo, src, size, plan, rule), size.width, size.height};
}

}  // namespace

StepResult makeResult(Tcl_Interp *interp, Tk_PhotoHandle source, Tk_PhotoHandle target,
                      const StepRule &rule)
{
    if (source == target) {
        return makeOwnResult(interp, target, rule);
    }
    const PixelBlock src = fetchBlock(source);
    const ResultSize size = rule.sizeOf(src, rule);
    const Plan plan = planFor(rule, src, size, Target::Another);
    const Outcome outcome = plan.way == Way::CopyThenStep
                                ? (size.limit == SizeLimit::Fits ? Outcome::Done
                                                                 : limitOutcome(size.limit))
                                : carryOut(interp, target, src, size, plan, rule);
    if (plan.way != Way::CopyThenStep && outcome == Outcome::Done) {
        return StepResult{Outcome::Done, size.width, size.height};
    }
    if (rule.failedInto == FailedInto::LeavesTarget) {
        return StepResult{outcome, size.width, size.height};
    }
    // The plain way: the copy, then the step on it, which is also what a
    // failed straight way leaves to be done.
    if (copyPhoto(interp, source, target) != Outcome::Done) {
        return StepResult{Outcome::TkFailed, size.width, size.height};
    }
    return makeOwnResult(interp, target, rule);
}

Outcome copyPhoto(Tcl_Interp *interp, Tk_PhotoHandle source, Tk_PhotoHandle target)
{
    Tk_PhotoImageBlock block;
    Tk_PhotoGetImage(source, &block);
    if (Tk_PhotoSetSize(interp, target, block.width, block.height) != TCL_OK
            || Tk_PhotoPutBlock(interp, target, &block, 0, 0, block.width, block.height,
                                TK_PHOTO_COMPOSITE_SET) != TCL_OK) {
        return Outcome::TkFailed;
    }
    return Outcome::Done;
}

}  // namespace zub
