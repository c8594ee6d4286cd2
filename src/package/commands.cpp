// ZUB::imgtransform and ZUB::imgcopy: their words, and the steps of their
// plan run one after the other.

#include "package.h"
#include "photo_transforms.h"
#include "step_plan.h"

#include <ZUBPhoto.h>

namespace zub {
namespace {

const char TRANSFORM_USAGE[] =
    "image ?-scale %? ?-scalex %? ?-scaley %? ?-rotate angle? ?-gray bool? ?-bw bool?";
const char COPY_USAGE[] =
    "src_image dest_image ?-scale %? ?-scalex %? ?-scaley %? ?-rotate angle? "
    "?-gray bool? ?-bw bool?";

// The photos of the steps: each step makes its result from source in
// target, which from then on is its own source. In ZUB::imgcopy the first
// source is the source image, so that the first step makes the copy too.
struct StepPhotos {
    Tk_PhotoHandle source;
    Tk_PhotoHandle target;
    const char *targetName;
};

StepResult runStep(Tcl_Interp *interp, const StepPhotos &photos, const Step &step)
{
    switch (step.kind) {
    case StepKind::Scale:
        return scalePhoto(interp, photos.source, photos.target, step.first, step.second);
    case StepKind::Rotate:
        return rotatePhoto(interp, photos.source, photos.target, step.first);
    case StepKind::Gray:
        return grayPhoto(interp, photos.source, photos.target);
    case StepKind::BlackAndWhite:
        break;
    }
    return ditherPhoto(interp, photos.source, photos.target);
}

// A step fails only when its result cannot be made: the message says which
// step and then which limit was met, or what Tk said.
int failed(Tcl_Interp *interp, const StepPhotos &photos, const Step &step,
           const StepResult &result)
{
    Tcl_Obj *message = nullptr;
    switch (step.kind) {
    case StepKind::Scale:
        message = Tcl_ObjPrintf("cannot scale image \"%s\" to %lld x %lld pixels",
                                photos.targetName, result.width, result.height);
        break;
    case StepKind::Rotate:
        message = Tcl_ObjPrintf("cannot rotate image \"%s\" by %d degrees", photos.targetName,
                                step.first);
        break;
    case StepKind::Gray:
    case StepKind::BlackAndWhite:
        message = Tcl_ObjPrintf("cannot convert image \"%s\" to %s", photos.targetName,
                                step.kind == StepKind::Gray ? "gray" : "black and white");
        break;
    }
    return stepFailed(interp, stepWord(step.kind), result, message);
}

int runSteps(Tcl_Interp *interp, StepPhotos photos, const Settings &settings,
             Enlargement enlargement)
{
    const StepPlan plan = planSteps(settings, enlargement);
    for (int i = 0; i < plan.count; ++i) {
        const StepResult result = runStep(interp, photos, plan.steps[i]);
        if (result.outcome != Outcome::Done) {
            return failed(interp, photos, plan.steps[i], result);
        }
        photos.source = photos.target;
    }
    // No step: the copy alone.
    if (photos.source != photos.target
            && copyPhoto(interp, photos.source, photos.target) != Outcome::Done) {
        return TCL_ERROR;
    }
    return TCL_OK;
}

}  // namespace
}  // namespace zub

extern "C" int imgtransformObjCmd(ClientData, Tcl_Interp *interp, int objc,
                                  Tcl_Obj *const objv[])
{
    using namespace zub;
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
    using namespace zub;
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
    if (src == dst && copyPhoto(interp, src, dst) != Outcome::Done) {
        return TCL_ERROR;
    }
    return runSteps(interp, StepPhotos{src, dst, dstName}, settings,
                    Enlargement::WhateverTheAxes);
}
