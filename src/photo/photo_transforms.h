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

// Each leaves Tk's message in interp when Tk fails, if interp is not null.
Outcome scalePhoto(Tcl_Interp *interp, Tk_PhotoHandle photo, int percentX, int percentY);
Outcome rotatePhoto(Tcl_Interp *interp, Tk_PhotoHandle photo, int degrees);
Outcome grayPhoto(Tcl_Interp *interp, Tk_PhotoHandle photo);
Outcome ditherPhoto(Tcl_Interp *interp, Tk_PhotoHandle photo);

}  // namespace zub

#endif
