// Package entry point.

#include "package.h"

#include <ZUBPhoto.h>

#include "tcl_versions.h"

namespace {

const char PACKAGE_NAME[] = "ZUBPhoto";
// The build's project version.
const char PACKAGE_VERSION[] = ZUBPHOTO_VERSION;
struct Command {
    const char *name;
    Tcl_ObjCmdProc *procedure;
};

// The two commands of the public header, then the resizing and the
// package's statements of its plan and limits.
const Command COMMANDS[] = {
    {"ZUB::imgtransform", imgtransformObjCmd},
    {"ZUB::imgcopy", imgcopyObjCmd},
    {"ZUB::imgresize", zub::imgresizeObjCmd},
    {"ZUB::steps", zub::stepsObjCmd},
    {"ZUB::limits", zub::limitsObjCmd},
};
constexpr int COMMAND_COUNT = sizeof COMMANDS / sizeof COMMANDS[0];

}  // namespace

// The package is provided last, once Tk is bound and every command exists:
// a load that fails part way leaves no commands and no package behind, so a
// later [package require] tries again.
extern "C" int Zubphoto_Init(Tcl_Interp *interp)
{
    if (Tcl_InitStubs(interp, zublimits::TCL_VERSION_NEEDED, 0) == nullptr) {
        return TCL_ERROR;
    }
    if (Tk_InitStubs(interp, zublimits::TK_VERSION_NEEDED, 0) == nullptr) {
        return TCL_ERROR;
    }
    Tcl_Command made[COMMAND_COUNT] = {};
    bool allMade = true;
    for (int i = 0; i < COMMAND_COUNT; ++i) {
        made[i] = Tcl_CreateObjCommand(interp, COMMANDS[i].name, COMMANDS[i].procedure,
                                       nullptr, nullptr);
        allMade = allMade && made[i] != nullptr;
    }
    if (!allMade || Tcl_PkgProvide(interp, PACKAGE_NAME, PACKAGE_VERSION) != TCL_OK) {
        for (Tcl_Command command : made) {
            if (command != nullptr) {
                Tcl_DeleteCommandFromToken(interp, command);
            }
        }
        return TCL_ERROR;
    }
    return TCL_OK;
}
