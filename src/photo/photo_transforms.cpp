// The five transforms on photos: each kernel in the photo frame, and the
// exported C functions over them.

#include "photo_block.h"
#include "photo_transforms.h"

#include <ZUBPhoto.h>

namespace zub {
namespace {

// Each transform describes itself in a StepRule, a size function paired with a fill function, and
// makeResult drives the step from that rule. The adapters give kernels with different parameters
// one function shape by unpacking the percents, degrees or weights from the rule. Resizing alone
// settles its size and builds its weights before it enters the frame. The exported functions pass
// one photo as both source and target, so they work in place.
ResultSize scaledSizeOf(const PixelBlock &src, const StepRule &rule)
{
    return scaledSize(src.width, src.height, src.pixelSize, rule.percentX, rule.percentY);
}

void scaleRows(const PixelBlock &src, const PixelBlock &rows, int firstRow, const StepRule &rule)
{
    scaleBlock(src, rows, rule.percentX, rule.percentY, firstRow);
}

ResultSize turnedSizeOf(const PixelBlock &src, const StepRule &rule)
{
    return turnedSize(src.width, src.height, src.pixelSize, rule.degrees);
}

// The first row goes to rotationSource, which picks the source for these rows, so rotateBlock
// fills rows without being told where they lie in the result.
void rotateRows(const PixelBlock &src, const PixelBlock &rows, int firstRow,
                const StepRule &rule)
{
    rotateBlock(rotationSource(src, rule.degrees, firstRow, rows.height), rows, rule.degrees);
}

// The size is read from the weights, so it cannot differ from what resampleRows fills. The rule
// must carry its resampling here. The pass along the rows yields the width, the one along the
// columns the height.
ResultSize resampledSizeOf(const PixelBlock &src, const StepRule &rule)
{
    return resultSize(rule.resampling->rows.out, rule.resampling->columns.out, src.pixelSize);
}

void resampleRowsOf(const PixelBlock &src, const PixelBlock &rows, int firstRow,
                    const StepRule &rule)
{
    resampleRows(*rule.resampling, src, rows, firstRow);
}

// Gray levels, one byte a pixel, at the photo's own size.
ResultSize graySizeOf(const PixelBlock &src, const StepRule &)
{
    return keptSize(src.width, src.height, 1);
}

// The first row goes unused because a gray result is filled whole. The kernel gets only the
// pointer to levels, so it takes the dimensions from src.
void grayLevels(const PixelBlock &src, const PixelBlock &levels, int, const StepRule &)
{
    grayBlock(src, levels.pixels);
}

void ditherLevels(const PixelBlock &src, const PixelBlock &levels, int, const StepRule &)
{
    ditherBlock(src, levels.pixels);
}

void ditherHandingOver(const PixelBlock &src, const PixelBlock &levels,
                       const FinishedRows &rows, SourceLines lines)
{
    ditherBlock(src, levels.pixels, rows, lines);
}

}  // namespace

StepResult scalePhoto(Tcl_Interp *interp, Tk_PhotoHandle source, Tk_PhotoHandle target,
                      int percentX, int percentY)
{
    // The members left out keep their defaults: no weights, and a failure that leaves the copy in
    // another target.
    return makeResult(interp, source, target,
                      StepRule{Layout::Same, scaledSizeOf, scaleRows, percentX, percentY, 0,
                               nullptr});
}

StepResult rotatePhoto(Tcl_Interp *interp, Tk_PhotoHandle source, Tk_PhotoHandle target,
                       int degrees)
{
    return makeResult(interp, source, target,
                      StepRule{Layout::Same, turnedSizeOf, rotateRows, 0, 0, degrees,
                               nullptr});
}

// A name's index is its ResizeFilter value, so both orders must change together: "triangle" at 2
// is ResizeFilter::Triangle. The null entry ends the list for code that walks it.
const char *const RESIZE_FILTER_NAMES[] = {"lanczos", "bicubic", "triangle", "box", nullptr};

namespace {

// Box leaves the switch for the final return, which also serves a value outside the enumeration.
Filter kernelFilter(ResizeFilter filter)
{
    switch (filter) {
    case ResizeFilter::Lanczos:
        return Filter::Lanczos3;
    case ResizeFilter::Bicubic:
        return Filter::CatmullRom;
    case ResizeFilter::Triangle:
        return Filter::Triangle;
    case ResizeFilter::Box:
        break;
    }
    return Filter::Box;
}

StepResult stepResult(Outcome outcome, const ResultSize &size)
{
    return StepResult{outcome, size.width, size.height};
}

}  // namespace

StepResult resizePhoto(Tcl_Interp *interp, Tk_PhotoHandle source, Tk_PhotoHandle target,
                       int width, int height, bool fit, ResizeFilter filter)
{
    int sourceWidth = 0;
    int sourceHeight = 0;
    Tk_PhotoGetSize(source, &sourceWidth, &sourceHeight);
    // For an 800 × 600 photo and a 400 × 400 box, fit gives 400 × 300; without it the result is
    // 400 × 400 and the shape changes.
    const ResultSize size = fit ? fittedSize(sourceWidth, sourceHeight, width, height,
                                             PHOTO_PIXEL_BYTES)
                                : resultSize(width, height, PHOTO_PIXEL_BYTES);
    if (size.limit != SizeLimit::Fits) {
        return stepResult(size.limit == SizeLimit::Side ? Outcome::SideLimit
                                                        : Outcome::BufferLimit,
                          size);
    }
    // The source's own size: the pixels as they are.
    if (size.width == sourceWidth && size.height == sourceHeight) {
        const Outcome outcome = source == target ? Outcome::Done
                                                 : copyPhoto(interp, source, target);
        return stepResult(outcome, size);
    }
    // This follows the own-size case so that a photo without pixels can still be copied at its own
    // size.
    if (sourceWidth == 0 || sourceHeight == 0) {
        return stepResult(Outcome::Empty, size);
    }
    // Sizes over the side limit have already returned, so both sides fit an int.
    const int resultWidth = static_cast<int>(size.width);
    const int resultHeight = static_cast<int>(size.height);
    const Filter kernel = kernelFilter(filter);
    // The weights are made before the frame touches the target, so running out of memory here
    // leaves it as it was.
    const std::unique_ptr<Resampling> resampling = makeResampling(
        sourceWidth, sourceHeight, resultWidth, resultHeight, kernel,
        resampleThreads(sourceWidth, sourceHeight, resultWidth, resultHeight, kernel));
    if (!resampling) {
        return stepResult(Outcome::Memory, size);
    }
    StepRule rule{Layout::Same, resampledSizeOf, resampleRowsOf, 0, 0, 0, nullptr};
    // The rule only borrows the weights; the unique_ptr keeps them alive until makeResult has
    // returned.
    rule.resampling = resampling.get();
    // The default would leave a copy of the source in another target when the step fails.
    rule.failedInto = FailedInto::LeavesTarget;
    return makeResult(interp, source, target, rule);
}

StepResult grayPhoto(Tcl_Interp *interp, Tk_PhotoHandle source, Tk_PhotoHandle target)
{
    return makeResult(interp, source, target,
                      StepRule{Layout::Gray, graySizeOf, grayLevels, 0, 0, 0, nullptr});
}

StepResult ditherPhoto(Tcl_Interp *interp, Tk_PhotoHandle source, Tk_PhotoHandle target)
{
    // Both forms are given, so the frame can choose between filling the levels whole and taking
    // over finished rows while the rest are made.
    return makeResult(interp, source, target,
                      StepRule{Layout::Gray, graySizeOf, ditherLevels, 0, 0, 0,
                               ditherHandingOver});
}

namespace {

int statusOf(const StepResult &result)
{
    return result.outcome == Outcome::Done ? TCL_OK : TCL_ERROR;
}

}  // namespace
}  // namespace zub

extern "C" int ZUB_scaleXYTkImg(Tk_PhotoHandle photo, int percentX, int percentY)
{
    // With a null interpreter Tk has nowhere to leave its message, so the caller learns only
    // success or failure.
    return zub::statusOf(zub::scalePhoto(nullptr, photo, photo, percentX, percentY));
}

extern "C" int ZUB_scaleTkImg(Tk_PhotoHandle photo, int percent)
{
    return ZUB_scaleXYTkImg(photo, percent, percent);
}

extern "C" int ZUB_rotateTkImg(Tk_PhotoHandle photo, int degrees)
{
    return zub::statusOf(zub::rotatePhoto(nullptr, photo, photo, degrees));
}

extern "C" int ZUB_grayTkImg(Tk_PhotoHandle photo)
{
    return zub::statusOf(zub::grayPhoto(nullptr, photo, photo));
}

extern "C" void ZUB_BWTkImg(Tk_PhotoHandle photo)
{
    zub::ditherPhoto(nullptr, photo, photo);
}
