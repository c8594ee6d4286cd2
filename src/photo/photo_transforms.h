// The transforms on photos, with the reason when one cannot be made: what
// the Tcl commands call. The exported C functions are these without an
// interpreter, their reasons folded into a status.

#ifndef ZUBPHOTO_PHOTO_TRANSFORMS_H
#define ZUBPHOTO_PHOTO_TRANSFORMS_H

#include <tk.h>

namespace zub {

// Tk keeps the valid region of a photo in X11's 16-bit coordinates: a photo
// with alpha and a longer side corrupts Tk's memory when it is next resized.
constexpr int LARGEST_PHOTO_SIDE = 32767;

// How a transform ended (X11's headers take None as a macro).
enum class Outcome {
    Done,
    SideLimit,    // a result side over what Tk can keep
    BufferLimit,  // a pixel buffer over 2 GiB
    Memory,       // the scratch buffer could not be had
    TkFailed,     // Tk could not resize or fill the photo; its message went to the interpreter
};

// Each makes its result from the source photo in the target photo: the
// source itself, or another photo, which then ends exactly as if the source
// had been copied into it first (and holds that copy when the step fails).
// Tk's message, when Tk fails, is left in interp if it is not null.
Outcome scalePhoto(Tcl_Interp *interp, Tk_PhotoHandle source, Tk_PhotoHandle target,
                   int percentX, int percentY);
Outcome rotatePhoto(Tcl_Interp *interp, Tk_PhotoHandle source, Tk_PhotoHandle target,
                    int degrees);
Outcome grayPhoto(Tcl_Interp *interp, Tk_PhotoHandle source, Tk_PhotoHandle target);
Outcome ditherPhoto(Tcl_Interp *interp, Tk_PhotoHandle source, Tk_PhotoHandle target);

// Makes target an exact copy of source: its size, as the declared size too,
// and its pixels.
Outcome copyPhoto(Tcl_Interp *interp, Tk_PhotoHandle source, Tk_PhotoHandle target);

}  // namespace zub

#endif
