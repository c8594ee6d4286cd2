// What the package's files share: the commands beside the two of the
// public header, which are not exported, and how a step's failure is told
// to the script.

#ifndef ZUBPHOTO_PACKAGE_H
#define ZUBPHOTO_PACKAGE_H

#include "photo_frame.h"

#include <tcl.h>

namespace zub {

// ZUB::imgresize, ZUB::steps and ZUB::limits.
int imgresizeObjCmd(ClientData, Tcl_Interp *interp, int objc, Tcl_Obj *const objv[]);
int stepsObjCmd(ClientData, Tcl_Interp *interp, int objc, Tcl_Obj *const objv[]);
int limitsObjCmd(ClientData, Tcl_Interp *interp, int objc, Tcl_Obj *const objv[]);

// Leaves the message of a failed step, message followed by ": " and why,
// and its error code: Tk's where Tk failed, else ZUBPHOTO KIND DETAIL STEP
// W H, the step's word and the size of the result it was to make always
// the fourth to sixth words. Returns TCL_ERROR.
int stepFailed(Tcl_Interp *interp, const char *step, const StepResult &result,
               Tcl_Obj *message);

// Tk's images live with the application's main window: once it is gone
// (destroy ., an interpreter being deleted) the image table is freed and
// Tk_FindPhoto would read it. The image is then reported missing, as Tk's
// own image commands report one.
bool applicationGone(Tcl_Interp *interp, const char *imageName);

int usageError(Tcl_Interp *interp, Tcl_Obj *const objv[], const char *usage);

}  // namespace zub

#endif
