// What the photo frame tells its callers: how a step ended, with the size
// of the result it was to make.

#ifndef ZUBPHOTO_PHOTO_FRAME_H
#define ZUBPHOTO_PHOTO_FRAME_H

#include "photo_limits.h"

#include <tk.h>

namespace zub {

// The most a result may be: sides of at most PHOTO_SIDE_LIMIT pixels, a
// buffer of at most PHOTO_BUFFER_LIMIT bytes.
constexpr int PHOTO_SIDE_LIMIT = zublimits::LARGEST_PHOTO_SIDE;
constexpr long long PHOTO_BUFFER_LIMIT = zublimits::LARGEST_BUFFER_BYTES;
constexpr int PHOTO_PIXEL_BYTES = zublimits::PHOTO_PIXEL_BYTES;

// How a step ended (X11's headers take None as a macro).
enum class Outcome {
    Done,
    SideLimit,    // a result side over what Tk can keep
    BufferLimit,  // a pixel buffer over 2 GiB
    Memory,       // the scratch buffer could not be had
    Empty,        // a source without pixels to make a result of another size from
    TkFailed,     // Tk could not resize or fill the photo; its message went to the interpreter
};

// A step's outcome and the size of the result it was to make (past what an
// int holds, for a scale that meets the side limit so).
struct StepResult {
    Outcome outcome;
    long long width;
    long long height;
};

// Makes target an exact copy of source: its size, as the declared size too,
// and its pixels.
Outcome copyPhoto(Tcl_Interp *interp, Tk_PhotoHandle source, Tk_PhotoHandle target);

}  // namespace zub

#endif
