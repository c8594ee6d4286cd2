// Package entry point.

#include <ZUBPhoto.h>

namespace {

const char PACKAGE_NAME[] = "ZUBPhoto";
// The build's project version.
const char PACKAGE_VERSION[] = ZUBPHOTO_VERSION;
const char TRANSFORM_COMMAND[] = "ZUB::imgtransform";
const char COPY_COMMAND[] = "ZUB::imgcopy";

// The oldest Tcl and Tk of the generation this library is built for: a
// Tcl 9 build binds only to 9.x, an 8 build to 8.x.
#if TCL_MAJOR_VERSION > 8
const char TCL_VERSION_NEEDED[] = "9.0";
const char TK_VERSION_NEEDED[] = "9.0";
#else
const char TCL_VERSION_NEEDED[] = "8.5";
const char TK_VERSION_NEEDED[] = "8.6";
#endif

}  // namespace

// The package is provided last, once Tk is bound and both commands exist:
// a load that fails part way leaves no commands and no package behind, so a
// later [package require] tries again.
extern "C" int Zubphoto_Init(Tcl_Interp *interp)
{
    if (Tcl_InitStubs(interp, TCL_VERSION_NEEDED, 0) == nullptr) {
        return TCL_ERROR;
    }
    if (Tk_InitStubs(interp, TK_VERSION_NEEDED, 0) == nullptr) {
        return TCL_ERROR;
    }
    Tcl_Command transform = Tcl_CreateObjCommand(interp, TRANSFORM_COMMAND,
                                                 imgtransformObjCmd, nullptr, nullptr);
    Tcl_Command copy = Tcl_CreateObjCommand(interp, COPY_COMMAND, imgcopyObjCmd,
                                            nullptr, nullptr);
    if (transform == nullptr || copy == nullptr
            || Tcl_PkgProvide(interp, PACKAGE_NAME, PACKAGE_VERSION) != TCL_OK) {
        if (transform != nullptr) {
            Tcl_DeleteCommandFromToken(interp, transform);
        }
        if (copy != nullptr) {
            Tcl_DeleteCommandFromToken(interp, copy);
        }
        return TCL_ERROR;
    }
    return TCL_OK;
}
