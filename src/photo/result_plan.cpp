/*
 * Chooses the way a result reaches Tk by ruling cases out in order: gray layout, sizes past a
 * limit, empty results, another target, then own results with or without room for bands. It only
 * does arithmetic on the shape and touches no photo or memory. The order matters, since later
 * steps rely on sizes that earlier ones let through.
 */
#include "result_plan.h"

#include <algorithm>

namespace zub {
namespace {

Plan planned(Way way, long long scratchBytes = 0, ScratchUse use = ScratchUse::Whole,
             long long bandRows = 0, long long bandOffset = 0)
{
    return Plan{way, scratchBytes, use, static_cast<int>(bandRows), bandOffset};
}

Plan planGray(const ResultShape &shape)
{
    const bool own = shape.target == Target::Own;
    // Checked before the casts below, because a refused size may be larger than an int holds.
    // Another photo must still end up holding the copy, so it is not refused here.
    if (shape.result.limit != SizeLimit::Fits) {
        return planned(own ? Way::Refused : Way::CopyThenStep);
    }
    const int width = static_cast<int>(shape.result.width);
    const int height = static_cast<int>(shape.result.height);
    if (own) {
        return planned(Way::Gray, bufferBytes(width, height, 1));
    }
    // An empty source leaves another photo its own extent when copied.
    if (width == 0 || height == 0) {
        return planned(Way::CopyThenStep);
    }
    return planned(Way::GrayInto, bufferBytes(width, height, 1));
}

}  // namespace

Plan planResult(const ResultShape &shape)
{
    if (shape.layout == Layout::Gray) {
        return planGray(shape);
    }
    const bool own = shape.target == Target::Own;
    if (shape.result.limit != SizeLimit::Fits) {
        return planned(own ? Way::Refused : Way::CopyThenStep);
    }
    const int width = static_cast<int>(shape.result.width);
    const int height = static_cast<int>(shape.result.height);
    // Into another photo an empty result is still the copy, which leaves
    // that photo's extent.
    if (width == 0 || height == 0) {
        return planned(own ? Way::Unchanged : Way::CopyThenStep);
    }
    const long long resultBytes = bufferBytes(width, height, shape.pixelSize);
    const int rows = bandRows(width, shape.pixelSize);
    if (!own) {
        // The bands need no offset, as the source is read in place; min keeps a short result to a
        // single band.
        return shape.opaque ? planned(Way::BandedInto, resultBytes, ScratchUse::Part,
                                      std::min(height, rows))
                            : planned(Way::Whole, resultBytes);
    }
    // An enlargement has room behind a copy of its smaller source for bands.
    const long long sourceBytes = bufferBytes(shape.sourceWidth, shape.sourceHeight,
                                              shape.pixelSize);
    const long long rowBytes = static_cast<long long>(width) * shape.pixelSize;
    // Whole result rows that fit behind the copy. Opaque 4-byte pixels going from 1000 by 1000 to
    // 2000 by 2000 leave 12,000,000 bytes, or 1500 rows of 8000, capped at 131 a band. A shrunk
    // result gives zero or less and is made whole.
    const long long spareRows = rowBytes > 0 ? (resultBytes - sourceBytes) / rowBytes : 0;
    if (shape.opaque && spareRows > 0) {
        return planned(Way::BandedFromCopy, resultBytes, ScratchUse::Part,
                       std::min<long long>(spareRows, rows), sourceBytes);
    }
    return planned(shape.opaque ? Way::WholeOpaque : Way::Whole, resultBytes);
}

// A row over a megabyte still gives a band of one row, and a zero width divides by 1 instead of 0.
int bandRows(int width, int pixelSize)
{
    const long long rowBytes = static_cast<long long>(width) * pixelSize;
    return static_cast<int>(std::max(1ll, (1ll << 20) / std::max(1ll, rowBytes)));
}

}  // namespace zub
