/*
 * Turns option pairs into settings and settings into an ordered list of steps. parseOptions finds
 * each name in one table and writes the converted value through the member pointer kept there.
 * planSteps then works on its own copy of the settings, so filling in a missing axis does not
 * reach the caller, and appends the steps that change something.
 */
#include "step_plan.h"
#include "package.h"

#include <cstring>

namespace zub {
namespace {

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

// Names must match exactly, without Tcl's usual abbreviations; null means an unknown option.
const Option *findOption(const char *name)
{
    for (const Option &option : OPTIONS) {
        if (std::strcmp(name, option.name) == 0) {
            return &option;
        }
    }
    return nullptr;
}

// There is no bounds check: planSteps has four places that add, each at most once, which is just
// what the array holds.
void add(StepPlan *plan, StepKind kind, int first = 0, int second = 0)
{
    plan->steps[plan->count++] = Step{kind, first, second};
}

}  // namespace

int parseOptions(Tcl_Interp *interp, int first, int objc, Tcl_Obj *const objv[],
                 const char *usage, Settings *settings)
{
    // A repeated option overwrites the earlier value, and pairs before a bad one have already been
    // stored when an error returns.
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

// Shrink or per-axis scale, turn, enlarge, tone.
StepPlan planSteps(Settings settings, Enlargement enlargement)
{
    StepPlan plan{};
    bool perAxis;
    // One axis given alone leaves the other at 100 percent: -scalex 50 becomes 50 by 100.
    if (settings.scalex > 0 && settings.scaley == -1) {
        settings.scaley = 100;
        perAxis = true;
    } else {
        perAxis = settings.scaley > 0;
        if (perAxis && settings.scalex == -1) {
            settings.scalex = 100;
        }
    }
    // Per-axis factors that change nothing or are not positive give way to a uniform shrink:
    // -scalex 100 -scale 50 scales by 50 and 50.
    if (perAxis && settings.scalex > 0 && !(settings.scalex == 100 && settings.scaley == 100)) {
        add(&plan, StepKind::Scale, settings.scalex, settings.scaley);
    } else if (settings.scale >= 1 && settings.scale <= 99) {
        add(&plan, StepKind::Scale, settings.scale, settings.scale);
    }
    // Any other angle, such as 45 or 360, makes no step and no error.
    if (settings.rotate == 90 || settings.rotate == 180 || settings.rotate == 270) {
        add(&plan, StepKind::Rotate, settings.rotate);
    }
    // The filling above happens only when the other axis was given, so it cannot alter this
    // answer. With -scalex 50 -scale 200, WhateverTheAxes plans 50 by 100 and then 200 by 200,
    // UnlessAxesGiven only the first.
    const bool axesGiven = settings.scalex != -1 || settings.scaley != -1;
    if (settings.scale >= 101 && (enlargement == Enlargement::WhateverTheAxes || !axesGiven)) {
        add(&plan, StepKind::Scale, settings.scale, settings.scale);
    }
    // Black and white wins when both tones are asked for.
    if (settings.bw) {
        add(&plan, StepKind::BlackAndWhite);
    } else if (settings.gray) {
        add(&plan, StepKind::Gray);
    }
    return plan;
}

const char *stepWord(StepKind kind)
{
    switch (kind) {
    case StepKind::Scale:
        return "scale";
    case StepKind::Rotate:
        return "rotate";
    case StepKind::Gray:
        return "gray";
    case StepKind::BlackAndWhite:
        break;
    }
    return "bw";
}

}  // namespace zub
