// How the commands tell a failed step to the script: one message and one
// shape of error code for every step.

#include "package.h"

#include <tk.h>

namespace zub {

int stepFailed(Tcl_Interp *interp, const char *step, const StepResult &result,
               Tcl_Obj *message)
{
    // Appending needs an unshared object, so message must come fresh from its maker;
    // Tcl_SetObjResult then takes it over.
    Tcl_AppendToObj(message, ": ", -1);
    if (result.outcome == Outcome::TkFailed) {
        // Tk's own text is read from the result before message replaces it, and the error code is
        // left untouched.
        Tcl_AppendObjToObj(message, Tcl_GetObjResult(interp));
        Tcl_SetObjResult(interp, message);
        return TCL_ERROR;
    }
    // Each kind is two list words, which puts the step fourth: a scaling to 40000 x 100 gives
    // ZUBPHOTO LIMIT SIDE scale 40000 100.
    const char *kind = "MEMORY ALLOC";
    switch (result.outcome) {
    case Outcome::SideLimit:
        Tcl_AppendPrintfToObj(message,
                              "a side would be over %d pixels, the most a Tk photo can keep",
                              PHOTO_SIDE_LIMIT);
        kind = "LIMIT SIDE";
        break;
    case Outcome::BufferLimit:
        Tcl_AppendToObj(message, "the pixel buffer would be over 2 GiB", -1);
        kind = "LIMIT BUFFER";
        break;
    case Outcome::Empty:
        Tcl_AppendToObj(message, "the image has no pixels", -1);
        kind = "EMPTY SOURCE";
        break;
    default:
        Tcl_AppendToObj(message, "memory ran out", -1);
        break;
    }
    Tcl_SetObjResult(interp, message);
    Tcl_SetObjErrorCode(interp, Tcl_ObjPrintf("ZUBPHOTO %s %s %lld %lld", kind, step,
                                              result.width, result.height));
    return TCL_ERROR;
}

bool applicationGone(Tcl_Interp *interp, const char *imageName)
{
    if (Tk_MainWindow(interp) != nullptr) {
        return false;
    }
    // This replaces the message that Tk_MainWindow itself leaves when there is no main window.
    Tcl_SetObjResult(interp, Tcl_ObjPrintf("image \"%s\" doesn't exist", imageName));
    Tcl_SetErrorCode(interp, "TK", "LOOKUP", "IMAGE", imageName, nullptr);
    return true;
}

int usageError(Tcl_Interp *interp, Tcl_Obj *const objv[], const char *usage)
{
    // Only the command word is repeated before the usage; a null usage, as ZUB::limits passes,
    // shows the command alone.
    Tcl_WrongNumArgs(interp, 1, objv, usage);
    return TCL_ERROR;
}

}  // namespace zub
