// How the photo frame brings a result to Tk, without Tk: which way each kind
// of result takes, and the scratch memory and bands it is given.

#include "result_plan.h"

#include <gtest/gtest.h>

namespace {

using zub::Layout;
using zub::ScratchUse;
using zub::SizeLimit;
using zub::Target;
using zub::Way;

// One result to be planned and the plan expected for it. The fields up to opaque are the input,
// the rest the expected output.
struct Case {
    const char *what;
    Target target;
    Layout layout;
    zub::ResultSize result;
    int sourceWidth;
    int sourceHeight;
    // Whether the source has no transparency. Banded ways are expected for opaque results alone;
    // the same enlargement with alpha is made whole.
    bool opaque;
    Way way;
    // Bytes for the whole result: width * height * 4 in the source's layout, but one byte per
    // pixel for gray, so 30 × 20 needs 600. With 0 here, just the way is compared.
    long long scratchBytes;
    ScratchUse use;
    // Rows made at a time, or 0 when the result isn't made in bands.
    int bandRows;
    // Where the bands start in the scratch memory: behind the copy of the source if there is one,
    // otherwise at 0.
    long long bandOffset;
};

TEST(Plan, EachResultTakesItsWay)
{
    // In the first case the result needs 200 * 200 * 4 = 160000 bytes and the source copy takes
    // 40000. The remaining 120000 hold 150 rows of 800 bytes. In the second the rest would hold
    // 3072 rows, but a band is held to about a megabyte: 64 rows of 16384 bytes. The quarter
    // turn's source is as large as its result, 20000 bytes, so a copy leaves no room for bands.
    const Case cases[] = {
        {"opaque own enlargement: bands behind a copy of the source", Target::Own, Layout::Same,
         {200, 200, SizeLimit::Fits}, 100, 100, true, Way::BandedFromCopy, 160000,
         ScratchUse::Part, 150, 40000},
        {"wide opaque enlargement: bands of about a megabyte", Target::Own, Layout::Same,
         {4096, 4096, SizeLimit::Fits}, 2048, 2048, true, Way::BandedFromCopy, 67108864,
         ScratchUse::Part, 64, 16777216},
        {"own enlargement with alpha", Target::Own, Layout::Same, {200, 200, SizeLimit::Fits},
         100, 100, false, Way::Whole, 160000, ScratchUse::Whole, 0, 0},
        {"opaque own shrink", Target::Own, Layout::Same, {50, 50, SizeLimit::Fits}, 100, 100,
         true, Way::WholeOpaque, 10000, ScratchUse::Whole, 0, 0},
        {"opaque quarter turn: no room for bands", Target::Own, Layout::Same,
         {50, 100, SizeLimit::Fits}, 100, 50, true, Way::WholeOpaque, 20000, ScratchUse::Whole,
         0, 0},
        {"own result past a limit", Target::Own, Layout::Same, {60000, 60000, SizeLimit::Side},
         100, 100, true, Way::Refused, 0, ScratchUse::Whole, 0, 0},
        {"own result without pixels", Target::Own, Layout::Same, {0, 0, SizeLimit::Fits}, 1, 1,
         true, Way::Unchanged, 0, ScratchUse::Whole, 0, 0},
        {"opaque result into another photo", Target::Another, Layout::Same,
         {4096, 100, SizeLimit::Fits}, 2048, 50, true, Way::BandedInto, 1638400,
         ScratchUse::Part, 64, 0},
        {"a short opaque result into another photo: one band", Target::Another, Layout::Same,
         {10, 10, SizeLimit::Fits}, 20, 20, true, Way::BandedInto, 400, ScratchUse::Part, 10, 0},
        {"result with alpha into another photo", Target::Another, Layout::Same,
         {10, 10, SizeLimit::Fits}, 20, 20, false, Way::Whole, 400, ScratchUse::Whole, 0, 0},
        {"another photo's result past a limit: the copy, then the refusal", Target::Another,
         Layout::Same, {30000, 30000, SizeLimit::Buffer}, 100, 100, true, Way::CopyThenStep, 0,
         ScratchUse::Whole, 0, 0},
        {"another photo's result without pixels: the copy", Target::Another, Layout::Same,
         {0, 5, SizeLimit::Fits}, 1, 10, true, Way::CopyThenStep, 0, ScratchUse::Whole, 0, 0},
        {"gray", Target::Own, Layout::Gray, {30, 20, SizeLimit::Fits}, 30, 20, false, Way::Gray,
         600, ScratchUse::Whole, 0, 0},
        {"gray of an empty photo", Target::Own, Layout::Gray, {0, 0, SizeLimit::Fits}, 0, 0,
         false, Way::Gray, 0, ScratchUse::Whole, 0, 0},
        {"gray into another photo", Target::Another, Layout::Gray, {30, 20, SizeLimit::Fits},
         30, 20, false, Way::GrayInto, 600, ScratchUse::Whole, 0, 0},
        {"gray of an empty photo into another", Target::Another, Layout::Gray,
         {0, 0, SizeLimit::Fits}, 0, 0, false, Way::CopyThenStep, 0, ScratchUse::Whole, 0, 0},
        {"gray past the buffer limit", Target::Own, Layout::Gray,
         {65536, 65536, SizeLimit::Buffer}, 65536, 65536, false, Way::Refused, 0,
         ScratchUse::Whole, 0, 0},
    };
    for (const Case &c : cases) {
        // The 4 is the source's pixel size, passed for gray results too.
        const zub::Plan plan = zub::planResult(zub::ResultShape{
            c.target, c.layout, c.result, c.sourceWidth, c.sourceHeight, 4, c.opaque});
        EXPECT_EQ(plan.way, c.way) << c.what;
        // A wrong way has already been reported, and its other numbers would only add noise. Cases
        // without scratch memory skip these checks as well, so the use, rows and offset written in
        // their table rows are not compared.
        if (plan.way == c.way && c.scratchBytes > 0) {
            EXPECT_EQ(plan.scratchBytes, c.scratchBytes) << c.what;
            EXPECT_EQ(plan.use, c.use) << c.what;
            EXPECT_EQ(plan.bandRows, c.bandRows) << c.what;
            EXPECT_EQ(plan.bandOffset, c.bandOffset) << c.what;
        }
    }
}

}  // namespace
