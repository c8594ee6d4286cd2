// ZUB::imgtransform and ZUB::imgcopy: option parsing and the fixed order of
// the transform steps.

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

// Tk's images live with the application's main window: once it is gone
// (destroy ., an interpreter being deleted) the image table is freed and
// Tk_FindPhoto would read it. The image is then reported missing, as Tk's
// own image commands report one.
bool applicationGone(Tcl_Interp *interp, const char *imageName)
{
    if (Tk_MainWindow(interp) != nullptr) {
        return false;
    }
    Tcl_SetObjResult(interp, Tcl_ObjPrintf("image \"%s\" doesn't exist", imageName));
    Tcl_SetErrorCode(interp, "TK", "LOOKUP", "IMAGE", imageName, nullptr);
    return true;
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
// scripts can test, is Tk's, or ZUBPHOTO's own with the step's word and the
// size of the result it was to make.
int stepFailed(Tcl_Interp *interp, const char *step, const zub::StepResult &result,
               Tcl_Obj *message)
{
    Tcl_AppendToObj(message, ": ", -1);
    if (result.outcome == zub::Outcome::TkFailed) {
        Tcl_AppendObjToObj(message, Tcl_GetObjResult(interp));
        Tcl_SetObjResult(interp, message);
        return TCL_ERROR;
    }
    const char *errorCode = "ZUBPHOTO MEMORY";
    if (result.outcome == zub::Outcome::SideLimit) {
        Tcl_AppendPrintfToObj(message, "a side would be over %d pixels, the most a Tk photo can keep",
                              zub::LARGEST_PHOTO_SIDE);
        errorCode = "ZUBPHOTO LIMIT SIDE";
    } else if (result.outcome == zub::Outcome::BufferLimit) {
        Tcl_AppendToObj(message, "the pixel buffer would be over 2 GiB", -1);
        errorCode = "ZUBPHOTO LIMIT BUFFER";
    } else {
        Tcl_AppendToObj(message, "memory ran out", -1);
    }
    Tcl_SetObjResult(interp, message);
    Tcl_SetObjErrorCode(interp, Tcl_ObjPrintf("%s %s %lld %lld", errorCode, step,
                                              result.width, result.height));
    return TCL_ERROR;
}

// The photos of the steps: each step makes its result from source in
// target, which from then on is its own source. In ZUB::imgcopy the first
// source is the source image, so that the first step makes the copy too.
struct StepPhotos {
    Tk_PhotoHandle source;
    Tk_PhotoHandle target;
    const char *targetName;
};

int stepMade(StepPhotos *photos)
{
    photos->source = photos->target;
    return TCL_OK;
}

int scaleStep(Tcl_Interp *interp, StepPhotos *photos, int percentX, int percentY)
{
    const zub::StepResult result = zub::scalePhoto(interp, photos->source, photos->target,
                                                   percentX, percentY);
    if (result.outcome == zub::Outcome::Done) {
        return stepMade(photos);
    }
    return stepFailed(interp, "scale", result, Tcl_ObjPrintf(
        "cannot scale image \"%s\" to %lld x %lld pixels", photos->targetName,
        result.width, result.height));
}

int rotateStep(Tcl_Interp *interp, StepPhotos *photos, int degrees)
{
    const zub::StepResult result = zub::rotatePhoto(interp, photos->source, photos->target,
                                                    degrees);
    if (result.outcome == zub::Outcome::Done) {
        return stepMade(photos);
    }
    return stepFailed(interp, "rotate", result, Tcl_ObjPrintf(
        "cannot rotate image \"%s\" by %d degrees", photos->targetName, degrees));
}

int toneStep(Tcl_Interp *interp, StepPhotos *photos, bool blackAndWhite)
{
    const zub::StepResult result =
        blackAndWhite ? zub::ditherPhoto(interp, photos->source, photos->target)
                      : zub::grayPhoto(interp, photos->source, photos->target);
    if (result.outcome == zub::Outcome::Done) {
        return stepMade(photos);
    }
    return stepFailed(interp, blackAndWhite ? "bw" : "gray", result, Tcl_ObjPrintf(
        "cannot convert image \"%s\" to %s", photos->targetName,
        blackAndWhite ? "black and white" : "gray"));
}

int runSteps(Tcl_Interp *interp, StepPhotos photos, Settings settings, Enlargement enlargement)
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
        if (scaleStep(interp, &photos, settings.scalex, settings.scaley) != TCL_OK) {
            return TCL_ERROR;
        }
    } else if (settings.scale >= 1 && settings.scale <= 99) {
        if (scaleStep(interp, &photos, settings.scale, settings.scale) != TCL_OK) {
            return TCL_ERROR;
        }
    }

    if (settings.rotate == 90 || settings.rotate == 180 || settings.rotate == 270) {
        if (rotateStep(interp, &photos, settings.rotate) != TCL_OK) {
            return TCL_ERROR;
        }
    }

    const bool axesGiven = settings.scalex != -1 || settings.scaley != -1;
    if (settings.scale >= 101 && (enlargement == Enlargement::WhateverTheAxes || !axesGiven)) {
        if (scaleStep(interp, &photos, settings.scale, settings.scale) != TCL_OK) {
            return TCL_ERROR;
        }
    }

    if (settings.bw || settings.gray) {
        if (toneStep(interp, &photos, settings.bw != 0) != TCL_OK) {
            return TCL_ERROR;
        }
    }

    // No step: the copy alone.
    if (photos.source != photos.target
            && zub::copyPhoto(interp, photos.source, photos.target) != zub::Outcome::Done) {
        return TCL_ERROR;
    }
    return TCL_OK;
}

}  // namespace

extern "C" int imgtransformObjCmd(ClientData, Tcl_Interp *interp, int objc,
                                  Tcl_Obj *const objv[])
{
    if (objc < 4) {
        return usageError(interp, objv, TRANSFORM_USAGE);
    }
    const char *imageName = Tcl_GetString(objv[1]);
    if (applicationGone(interp, imageName)) {
        return TCL_ERROR;
    }
    Tk_PhotoHandle photo = Tk_FindPhoto(interp, imageName);
    if (photo == nullptr) {
        return usageError(interp, objv, TRANSFORM_USAGE);
    }
    Settings settings;
    if (parseOptions(interp, 2, objc, objv, TRANSFORM_USAGE, &settings) != TCL_OK) {
        return TCL_ERROR;
    }
    return runSteps(interp, StepPhotos{photo, photo, imageName}, settings,
                    Enlargement::UnlessAxesGiven);
}

extern "C" int imgcopyObjCmd(ClientData, Tcl_Interp *interp, int objc,
                             Tcl_Obj *const objv[])
{
    if (objc < 3) {
        return usageError(interp, objv, COPY_USAGE);
    }
    const char *srcName = Tcl_GetString(objv[1]);
    if (applicationGone(interp, srcName)) {
        return TCL_ERROR;
    }
    Tk_PhotoHandle src = Tk_FindPhoto(interp, srcName);
    const char *dstName = Tcl_GetString(objv[2]);
    Tk_PhotoHandle dst = Tk_FindPhoto(interp, dstName);
    if (src == nullptr || dst == nullptr) {
        return usageError(interp, objv, COPY_USAGE);
    }
    Settings settings;
    if (parseOptions(interp, 3, objc, objv, COPY_USAGE, &settings) != TCL_OK) {
        return TCL_ERROR;
    }
    // A photo copied into itself is given its own size as its declared size
    // first, as a copy into another photo is.
    if (src == dst && zub::copyPhoto(interp, src, dst) != zub::Outcome::Done) {
        return TCL_ERROR;
    }
    return runSteps(interp, StepPhotos{src, dst, dstName}, settings,
                    Enlargement::WhateverTheAxes);
}
