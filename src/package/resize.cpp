// ZUB::imgresize: one photo resized through a filter into another, or in
// place, to an exact size or the largest size within a box.

#include "package.h"
#include "photo_transforms.h"

#include <tk.h>

#include <cstring>

namespace zub {
namespace {

const char RESIZE_USAGE[] =
    "src_image ?dest_image? -size {width height} | -fit {width height} ?-filter name?";

#if TCL_MAJOR_VERSION > 8
using ListLength = Tcl_Size;
#else
using ListLength = int;
#endif

// How the size was given (X11's headers take None as a macro).
enum class Given { Neither, Size, Box };

struct ResizeSettings {
    Given target = Given::Neither;
    int width = 0;
    int height = 0;
    int filter = 0;
};

// A width and a height of at least one pixel each: Tcl's message for a word
// that is not an integer, our own for any other value.
int parseSize(Tcl_Interp *interp, const char *option, Tcl_Obj *value, ResizeSettings *settings)
{
    ListLength count = 0;
    Tcl_Obj **words = nullptr;
    if (Tcl_ListObjGetElements(interp, value, &count, &words) != TCL_OK) {
        return TCL_ERROR;
    }
    int sides[2] = {0, 0};
    for (ListLength i = 0; i < count && i < 2; ++i) {
        if (Tcl_GetIntFromObj(interp, words[i], &sides[i]) != TCL_OK) {
            return TCL_ERROR;
        }
    }
    if (count != 2 || sides[0] < 1 || sides[1] < 1) {
        Tcl_SetObjResult(interp, Tcl_ObjPrintf(
            "bad %s \"%s\": expected a width and a height of at least 1 pixel", option,
            Tcl_GetString(value)));
        Tcl_SetErrorCode(interp, "ZUBPHOTO", "VALUE", "SIZE", "resize", nullptr);
        return TCL_ERROR;
    }
    settings->width = sides[0];
    settings->height = sides[1];
    return TCL_OK;
}

int parseResizeOptions(Tcl_Interp *interp, int first, int objc, Tcl_Obj *const objv[],
                       ResizeSettings *settings)
{
    bool sizeGiven = false;
    bool boxGiven = false;
    for (int k = first; k < objc; k += 2) {
        if (k + 1 >= objc) {
            return usageError(interp, objv, RESIZE_USAGE);
        }
        const char *name = Tcl_GetString(objv[k]);
        if (std::strcmp(name, "-size") == 0 || std::strcmp(name, "-fit") == 0) {
            const bool box = name[1] == 'f';
            (box ? boxGiven : sizeGiven) = true;
            settings->target = box ? Given::Box : Given::Size;
            if (parseSize(interp, name, objv[k + 1], settings) != TCL_OK) {
                return TCL_ERROR;
            }
        } else if (std::strcmp(name, "-filter") == 0) {
            if (Tcl_GetIndexFromObj(interp, objv[k + 1], RESIZE_FILTER_NAMES, "filter",
                                    TCL_EXACT, &settings->filter) != TCL_OK) {
                return TCL_ERROR;
            }
        } else {
            return usageError(interp, objv, RESIZE_USAGE);
        }
    }
    // One of the two ways of giving the size, and only one.
    if (sizeGiven == boxGiven) {
        return usageError(interp, objv, RESIZE_USAGE);
    }
    return TCL_OK;
}

}  // namespace

int imgresizeObjCmd(ClientData, Tcl_Interp *interp, int objc, Tcl_Obj *const objv[])
{
    if (objc < 4) {
        return usageError(interp, objv, RESIZE_USAGE);
    }
    const char *srcName = Tcl_GetString(objv[1]);
    if (applicationGone(interp, srcName)) {
        return TCL_ERROR;
    }
    Tk_PhotoHandle src = Tk_FindPhoto(interp, srcName);
    // As in Tk's own commands, a word that starts with "-" is an option: the
    // destination is then the source.
    const char *dstName = Tcl_GetString(objv[2]);
    const bool dstGiven = dstName[0] != '-';
    Tk_PhotoHandle dst = dstGiven ? Tk_FindPhoto(interp, dstName) : src;
    if (src == nullptr || dst == nullptr) {
        return usageError(interp, objv, RESIZE_USAGE);
    }
    ResizeSettings settings;
    if (parseResizeOptions(interp, dstGiven ? 3 : 2, objc, objv, &settings) != TCL_OK) {
        return TCL_ERROR;
    }
    const StepResult result = resizePhoto(interp, src, dst, settings.width, settings.height,
                                          settings.target == Given::Box,
                                          static_cast<ResizeFilter>(settings.filter));
    if (result.outcome == Outcome::Done) {
        return TCL_OK;
    }
    return stepFailed(interp, "resize", result, Tcl_ObjPrintf(
        "cannot resize image \"%s\" to %lld x %lld pixels", srcName,
        result.width, result.height));
}

}  // namespace zub
