// The option words of ZUB::imgtransform and ZUB::imgcopy and the one rule
// of the steps they make, in their fixed order: what the commands run and
// what ZUB::steps reports.

#ifndef ZUBPHOTO_STEP_PLAN_H
#define ZUBPHOTO_STEP_PLAN_H

#include <tcl.h>

namespace zub {

// -1 marks a percentage or angle that was not given.
struct Settings {
    int scale = -1;
    int scalex = -1;
    int scaley = -1;
    int rotate = -1;
    int bw = 0;
    int gray = 0;
};

// Converts the option pairs from objv[first] on. A bad value leaves Tcl's
// converter message; a bad name or a missing value gives the usage error.
int parseOptions(Tcl_Interp *interp, int first, int objc, Tcl_Obj *const objv[],
                 const char *usage, Settings *settings);

// Whether the uniform enlargement may run when per-axis factors were given
// (X11's headers take the plainer names as macros).
enum class Enlargement { UnlessAxesGiven, WhateverTheAxes };

enum class StepKind { Scale, Rotate, Gray, BlackAndWhite };

// A step: scaling by two percentages, a turn by degrees, or a tone.
struct Step {
    StepKind kind;
    int first;
    int second;
};

// The steps of the settings in the order they run: at most four.
struct StepPlan {
    Step steps[4];
    int count;
};

StepPlan planSteps(Settings settings, Enlargement enlargement);

// The word of a step in messages, error codes and ZUB::steps.
const char *stepWord(StepKind kind);

}  // namespace zub

#endif
