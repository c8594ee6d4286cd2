// How the photo frame brings a result to Tk: chosen in one pure function
// from what the result is and where it goes, so that the choice can be
// tested without Tk.

#ifndef ZUBPHOTO_RESULT_PLAN_H
#define ZUBPHOTO_RESULT_PLAN_H

#include "scratch_buffer.h"
#include "sizes.h"

namespace zub {

// Where a step's result goes: into the photo it is made from, or into
// another one, which must end as if the source had been copied into it
// first and the step made there.
enum class Target { Own, Another };

// The result's pixels: the source's layout (scaling, turning), or one gray
// byte a pixel at the source's size (gray, black and white).
enum class Layout { Same, Gray };

// What the plan is made from. opaque (every source pixel has alpha 255) is
// read only for a same-layout result that can be made.
struct ResultShape {
    Target target;
    Layout layout;
    ResultSize result;
    int sourceWidth;
    int sourceHeight;
    int pixelSize;
    bool opaque;
};

enum class Way {
    // Nothing is made: an own result without pixels leaves the photo as it
    // was (Tk takes a zero size as "keep the current extent", so resizing
    // to it would crop the photo in the other direction).
    Unchanged,
    // An own result past a limit: refused, touching nothing.
    Refused,
    // Computed whole, the photo resized and the result put with its alpha.
    Whole,
    // The same for an opaque result, put without alpha, which Tk stores as
    // alpha 255 without scanning it for transparency.
    WholeOpaque,
    // An opaque own enlargement: the source copied into the front of the
    // scratch buffer, the photo resized, and the result computed and put
    // band by band behind the copy, so that it is never held whole.
    BandedFromCopy,
    // An opaque result into another photo: the photo resized and blanked,
    // the result computed straight from the source band by band.
    BandedInto,
    // Gray bytes computed whole and put into the photo at its size.
    Gray,
    // The same into another photo, first given the source's size and the
    // mark of a colour image that a copy would leave.
    GrayInto,
    // The plain way: the source copied into the other photo, then the step
    // made there as its own (which the other ways also fall back on when
    // they fail).
    CopyThenStep,
};

struct Plan {
    Way way;
    // The scratch buffer: as large as the whole result (reserving its
    // memory before Tk is asked for anything) and how much of it is used.
    long long scratchBytes;
    ScratchUse use;
    // BandedFromCopy and BandedInto: rows of a band, and where the bands
    // start in the scratch buffer (behind the copy of the source).
    int bandRows;
    long long bandOffset;
};

Plan planResult(const ResultShape &shape);

// Rows of a band of puts: about a megabyte of result, which stays in the
// cache between its computation and Tk's copy of it, and gives the quarter
// turns source strips as wide as their tiles.
int bandRows(int width, int pixelSize);

}  // namespace zub

#endif
