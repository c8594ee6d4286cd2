// ZUB::steps and ZUB::limits: the package's own statement of the steps an
// option list makes and of the most a photo may be, so that scripts need
// not restate them.

#include "package.h"
#include "photo_transforms.h"
#include "step_plan.h"

#include <cstring>

namespace zub {
namespace {

const char STEPS_USAGE[] =
    "command ?-scale %? ?-scalex %? ?-scaley %? ?-rotate angle? ?-gray bool? ?-bw bool?";

const char *const COMMANDS[] = {"ZUB::imgcopy", "ZUB::imgtransform", nullptr};

Tcl_Obj *stepObj(const Step &step)
{
    Tcl_Obj *words = Tcl_NewListObj(0, nullptr);
    Tcl_ListObjAppendElement(nullptr, words, Tcl_NewStringObj(stepWord(step.kind), -1));
    if (step.kind == StepKind::Scale || step.kind == StepKind::Rotate) {
        Tcl_ListObjAppendElement(nullptr, words, Tcl_NewIntObj(step.first));
    }
    if (step.kind == StepKind::Scale) {
        Tcl_ListObjAppendElement(nullptr, words, Tcl_NewIntObj(step.second));
    }
    return words;
}

}  // namespace

// ZUB::steps command ?option value ...?: the steps that the command would
// make with the options, in order, as {scale PX PY}, {rotate DEGREES},
// {gray} and {bw}; the command is ZUB::imgcopy or ZUB::imgtransform (its
// leading :: may be left out).
int stepsObjCmd(ClientData, Tcl_Interp *interp, int objc, Tcl_Obj *const objv[])
{
    if (objc < 2) {
        return usageError(interp, objv, STEPS_USAGE);
    }
    const char *name = Tcl_GetString(objv[1]);
    if (std::strncmp(name, "::", 2) == 0) {
        name += 2;
    }
    Tcl_Obj *command = Tcl_NewStringObj(name, -1);
    Tcl_IncrRefCount(command);
    int which = 0;
    const int found = Tcl_GetIndexFromObj(interp, command, COMMANDS, "command", TCL_EXACT,
                                          &which);
    Tcl_DecrRefCount(command);
    if (found != TCL_OK) {
        return TCL_ERROR;
    }
    Settings settings;
    if (parseOptions(interp, 2, objc, objv, STEPS_USAGE, &settings) != TCL_OK) {
        return TCL_ERROR;
    }
    const StepPlan plan = planSteps(settings, which == 0 ? Enlargement::WhateverTheAxes
                                                         : Enlargement::UnlessAxesGiven);
    Tcl_Obj *steps = Tcl_NewListObj(0, nullptr);
    for (int i = 0; i < plan.count; ++i) {
        Tcl_ListObjAppendElement(nullptr, steps, stepObj(plan.steps[i]));
    }
    Tcl_SetObjResult(interp, steps);
    return TCL_OK;
}

// ZUB::limits: a dict of the longest side a result may have, the most bytes
// of its pixels, the bytes of a pixel, and ZUB::imgresize's filters, the
// default first.
int limitsObjCmd(ClientData, Tcl_Interp *interp, int objc, Tcl_Obj *const objv[])
{
    if (objc != 1) {
        return usageError(interp, objv, nullptr);
    }
    Tcl_Obj *filters = Tcl_NewListObj(0, nullptr);
    for (const char *const *filter = RESIZE_FILTER_NAMES; *filter; ++filter) {
        Tcl_ListObjAppendElement(nullptr, filters, Tcl_NewStringObj(*filter, -1));
    }
    Tcl_Obj *limits = Tcl_NewDictObj();
    Tcl_DictObjPut(nullptr, limits, Tcl_NewStringObj("side", -1), Tcl_NewIntObj(PHOTO_SIDE_LIMIT));
    Tcl_DictObjPut(nullptr, limits, Tcl_NewStringObj("buffer", -1),
                   Tcl_NewWideIntObj(PHOTO_BUFFER_LIMIT));
    Tcl_DictObjPut(nullptr, limits, Tcl_NewStringObj("pixelBytes", -1),
                   Tcl_NewIntObj(PHOTO_PIXEL_BYTES));
    Tcl_DictObjPut(nullptr, limits, Tcl_NewStringObj("filters", -1), filters);
    Tcl_SetObjResult(interp, limits);
    return TCL_OK;
}

}  // namespace zub
