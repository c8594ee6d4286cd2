// The transforms on photos, with the reason when one cannot be made: what
// the Tcl commands call. The exported C functions are these without an
// interpreter, their reasons folded into a status.

#ifndef ZUBPHOTO_PHOTO_TRANSFORMS_H
#define ZUBPHOTO_PHOTO_TRANSFORMS_H

#include "photo_frame.h"

#include <tk.h>

namespace zub {

// Each makes its result from the source photo in the target photo: the
// source itself, or another photo, which then ends exactly as if the source
// had been copied into it first (and holds that copy when the step fails).
// Tk's message, when Tk fails, is left in interp if it is not null. The
// size is that of the result the step was to make: scaled, turned, or for
// the tones the photo's own.
StepResult scalePhoto(Tcl_Interp *interp, Tk_PhotoHandle source, Tk_PhotoHandle target,
                      int percentX, int percentY);
StepResult rotatePhoto(Tcl_Interp *interp, Tk_PhotoHandle source, Tk_PhotoHandle target,
                       int degrees);
// The filters of resizePhoto, in the order of RESIZE_FILTER_NAMES (the
// first is the default).
enum class ResizeFilter { Lanczos, Bicubic, Triangle, Box };
extern const char *const RESIZE_FILTER_NAMES[];

// Resizes source into target, the source itself or another photo, to width
// × height or, with fit, to the largest size within that box that keeps
// its shape (at most its own: a photo that fits is copied). A failure
// leaves target as it was; a source without pixels cannot be resized to a
// size of its own (Outcome::Empty).
StepResult resizePhoto(Tcl_Interp *interp, Tk_PhotoHandle source, Tk_PhotoHandle target,
                       int width, int height, bool fit, ResizeFilter filter);

StepResult grayPhoto(Tcl_Interp *interp, Tk_PhotoHandle source, Tk_PhotoHandle target);
StepResult ditherPhoto(Tcl_Interp *interp, Tk_PhotoHandle source, Tk_PhotoHandle target);

}  // namespace zub

#endif
