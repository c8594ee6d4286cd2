// ZUB::imgtransform and ZUB::imgcopy: option parsing and the fixed order of
// the transform steps.

#include "kernels.h"
#include "photo_transforms.h"

#include <ZUBPhoto.h>

#include <cstring>

namespace {

const char TRANSFORM_USAGE[] =
    "image ?-scale %? ?-scalex %? ?-scaley %? ?-rotate angle? ?-gray bool? ?-bw bool?";
const char COPY_USAGE[] =
    "src_image dest_image ?-scale %? ?-scalex %? ?-scaley %? ?-rotate angle? "
    "?-gray bool? ?-bw bool?";

// -1 marks a percentage or angle that was not given.
struct Settings {
    int scale = -1;
    int scalex = -1;
    int scaley = -1;
    int rotate = -1;
    int bw = 0;
    int gray = 0;
};

struct Option {
    const char *name;
    int Settings::*setting;
    bool isBoolean;
};

const Option OPTIONS[] = {
    {"-scale", &Settings::scale, false},
    {"-scalex", &Settings::scalex, false},
    {"-scaley", &Settings::scaley, false},
    {"-rotate", &Settings::rotate, false},
    {"-bw", &Settings::bw, true},
    {"-gray", &Settings::gray, true},
};

// Whether the uniform enlargement may run when per-axis factors were given
// (X11's headers take the plainer names as macros).
enum class Enlargement { UnlessAxesGiven, WhateverTheAxes };

const Option *findOption(const char *name)
{
    for (const Option &option : OPTIONS) {
        if (std::strcmp(name, option.name) == 0) {
            return &option;
        }
    }
    return nullptr;
}

int usageError(Tcl_Interp *interp, Tcl_Obj *const objv[], const char *usage)
{
    Tcl_WrongNumArgs(interp, 1, objv, usage);
    return TCL_ERROR;
}

// Converts the option pairs from objv[first] on. A bad value leaves Tcl's
// converter message; a bad name or a missing value gives the usage error.
int parseOptions(Tcl_Interp *interp, int first, int objc, Tcl_Obj *const objv[],
                 const char *usage, Settings *settings)
{
    for (int k = first; k < objc; k += 2) {
        if (k + 1 >= objc) {
            return usageError(interp, objv, usage);
        }
        const Option *option = findOption(Tcl_GetString(objv[k]));
        if (option == nullptr) {
            return usageError(interp, objv, usage);
        }
        const char *value = Tcl_GetString(objv[k + 1]);
        int *setting = &(settings->*(option->setting));
        const int converted = option->isBoolean ? Tcl_GetBoolean(interp, value, setting)
                                                : Tcl_GetInt(interp, value, setting);
        if (converted != TCL_OK) {
            return TCL_ERROR;
        }
    }
    return TCL_OK;
}

// A step fails only when its result cannot be made: the message says which
// step and then which limit was met, or what Tk said; the error code, which
// scripts can test, is ZUBPHOTO's own or Tk's.
int stepFailed(Tcl_Interp *interp, zub::Outcome outcome, Tcl_Obj *message)
{
    Tcl_AppendToObj(message, ": ", -1);
    if (outcome == zub::Outcome::TkFailed) {
        Tcl_AppendObjToObj(message, Tcl_GetObjResult(interp));
        Tcl_SetObjResult(interp, message);
        return TCL_ERROR;
    }
    if (outcome == zub::Outcome::SideLimit) {
        Tcl_AppendPrintfToObj(message, "a side would be over %d pixels, the most a Tk photo can keep",
                              zub::LARGEST_PHOTO_SIDE);
        Tcl_SetObjResult(interp, message);
        Tcl_SetErrorCode(interp, "ZUBPHOTO", "LIMIT", "SIDE", nullptr);
    } else if (outcome == zub::Outcome::BufferLimit) {
        Tcl_AppendToObj(message, "the pixel buffer would be over 2 GiB", -1);
        Tcl_SetObjResult(interp, message);
        Tcl_SetErrorCode(interp, "ZUBPHOTO", "LIMIT", "BUFFER", nullptr);
    } else {
        Tcl_AppendToObj(message, "memory ran out", -1);
        Tcl_SetObjResult(interp, message);
        Tcl_SetErrorCode(interp, "ZUBPHOTO", "MEMORY", nullptr);
    }
    return TCL_ERROR;
}

int scaleStep(Tcl_Interp *interp, Tk_PhotoHandle photo, const char *imageName,
              int percentX, int percentY)
{
    int width = 0;
    int height = 0;
    Tk_PhotoGetSize(photo, &width, &height);
    const zub::Outcome outcome = zub::scalePhoto(interp, photo, percentX, percentY);
    if (outcome == zub::Outcome::Done) {
        return TCL_OK;
    }
    return stepFailed(interp, outcome, Tcl_ObjPrintf(
        "cannot scale image \"%s\" to %lld x %lld pixels", imageName,
        zub::scaledSide(width, percentX), zub::scaledSide(height, percentY)));
}

int runSteps(Tcl_Interp *interp, Tk_PhotoHandle photo, const char *imageName,
             Settings settings, Enlargement enlargement)
{
    bool perAxis;
    if (settings.scalex > 0 && settings.scaley == -1) {
        settings.scaley = 100;
        perAxis = true;
    } else {
        perAxis = settings.scaley > 0;
        if (perAxis && settings.scalex == -1) {
            settings.scalex = 100;
        }
    }

    if (perAxis && settings.scalex > 0
            && !(settings.scalex == 100 && settings.scaley == 100)) {
        if (scaleStep(interp, photo, imageName, settings.scalex, settings.scaley) != TCL_OK) {
            return TCL_ERROR;
        }
    } else if (settings.scale >= 1 && settings.scale <= 99) {
        if (scaleStep(interp, photo, imageName, settings.scale, settings.scale) != TCL_OK) {
            return TCL_ERROR;
        }
    }

    if (settings.rotate == 90 || settings.rotate == 180 || settings.rotate == 270) {
        const zub::Outcome outcome = zub::rotatePhoto(interp, photo, settings.rotate);
        if (outcome != zub::Outcome::Done) {
            return stepFailed(interp, outcome, Tcl_ObjPrintf(
                "cannot rotate image \"%s\" by %d degrees", imageName, settings.rotate));
        }
    }

    const bool axesGiven = settings.scalex != -1 || settings.scaley != -1;
    if (settings.scale >= 101 && (enlargement == Enlargement::WhateverTheAxes || !axesGiven)) {
        if (scaleStep(interp, photo, imageName, settings.scale, settings.scale) != TCL_OK) {
            return TCL_ERROR;
        }
    }

    if (settings.bw || settings.gray) {
        const zub::Outcome outcome = settings.bw ? zub::ditherPhoto(interp, photo)
                                                 : zub::grayPhoto(interp, photo);
        if (outcome != zub::Outcome::Done) {
            return stepFailed(interp, outcome, Tcl_ObjPrintf(
                "cannot convert image \"%s\" to %s", imageName,
                settings.bw ? "black and white" : "gray"));
        }
    }
    return TCL_OK;
}

// Makes dst an exact copy of src; Tk leaves its message on failure.
int copyPhoto(Tcl_Interp *interp, Tk_PhotoHandle src, Tk_PhotoHandle dst)
{
    Tk_PhotoImageBlock block;
    Tk_PhotoGetImage(src, &block);
    if (Tk_PhotoSetSize(interp, dst, block.width, block.height) != TCL_OK) {
        return TCL_ERROR;
    }
    return Tk_PhotoPutBlock(interp, dst, &block, 0, 0, block.width, block.height,
                            TK_PHOTO_COMPOSITE_SET);
}

}  // namespace

extern "C" int imgtransformObjCmd(ClientData, Tcl_Interp *interp, int objc,
                                  Tcl_Obj *const objv[])
{
    if (objc < 4) {
        return usageError(interp, objv, TRANSFORM_USAGE);
    }
    const char *imageName = Tcl_GetString(objv[1]);
    Tk_PhotoHandle photo = Tk_FindPhoto(interp, imageName);
    if (photo == nullptr) {
        return usageError(interp, objv, TRANSFORM_USAGE);
    }
    Settings settings;
    if (parseOptions(interp, 2, objc, objv, TRANSFORM_USAGE, &settings) != TCL_OK) {
        return TCL_ERROR;
    }
    return runSteps(interp, photo, imageName, settings, Enlargement::UnlessAxesGiven);
}

extern "C" int imgcopyObjCmd(ClientData, Tcl_Interp *interp, int objc,
                             Tcl_Obj *const objv[])
{
    if (objc < 3) {
        return usageError(interp, objv, COPY_USAGE);
    }
    Tk_PhotoHandle src = Tk_FindPhoto(interp, Tcl_GetString(objv[1]));
    const char *dstName = Tcl_GetString(objv[2]);
    Tk_PhotoHandle dst = Tk_FindPhoto(interp, dstName);
    if (src == nullptr || dst == nullptr) {
        return usageError(interp, objv, COPY_USAGE);
    }
    Settings settings;
    if (parseOptions(interp, 3, objc, objv, COPY_USAGE, &settings) != TCL_OK) {
        return TCL_ERROR;
    }
    if (copyPhoto(interp, src, dst) != TCL_OK) {
        return TCL_ERROR;
    }
    return runSteps(interp, dst, dstName, settings, Enlargement::WhateverTheAxes);
}
