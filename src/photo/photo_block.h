// The frame every photo transform runs in: fetch the source photo's pixel
// block, compute the result, hand it to Tk in the target photo. A step that
// fails leaves the photo as it was, as far as Tk allows, and says why.
//
// The target is the source itself, or (for the first step of a copy) another
// photo, which then ends exactly as if the source had first been copied into
// it and the step made there; whenever the step cannot be made straight into
// it, that is what is done. How the result reaches Tk is planned by
// planResult and carried out here.

#ifndef ZUBPHOTO_PHOTO_BLOCK_H
#define ZUBPHOTO_PHOTO_BLOCK_H

#include "kernels.h"
#include "resample.h"
#include "photo_frame.h"
#include "result_plan.h"

#include <tk.h>

namespace zub {

// What a step makes of a source block: the layout of its result, its size,
// and its pixels: fill writes rows firstRow to firstRow + rows.height - 1 of
// a same-layout result into rows, or the whole of a gray one. The factors
// are those of the step that reads them. A gray result may also be made by
// fillHandingOver, which hands bands of final rows to the caller's thread
// while other threads make the rest (null where there is no such form).
// A resampling step carries its weights. Into another photo a step that
// fails leaves the copy of the source there, as a copy then the step would,
// or, for a step that is no part of a copy, the photo as it was.
enum class FailedInto { LeavesCopy, LeavesTarget };

struct StepRule {
    Layout layout;
    ResultSize (*sizeOf)(const PixelBlock &src, const StepRule &rule);
    void (*fill)(const PixelBlock &src, const PixelBlock &rows, int firstRow,
                 const StepRule &rule);
    int percentX;
    int percentY;
    int degrees;
    void (*fillHandingOver)(const PixelBlock &src, const PixelBlock &levels,
                            const FinishedRows &rows, SourceLines lines);
    const Resampling *resampling = nullptr;
    FailedInto failedInto = FailedInto::LeavesCopy;
};

// Makes the step's result from source in target. Fails, touching nothing
// (beyond the copy, for another target), when the result cannot be made.
StepResult makeResult(Tcl_Interp *interp, Tk_PhotoHandle source, Tk_PhotoHandle target,
                      const StepRule &rule);

}  // namespace zub

#endif
