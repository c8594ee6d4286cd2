// Scaling by whole percentages: each result pixel is the rounded-down mean
// of four samples placed by a single-precision rule.

#include "frame.h"
#include "kernels.h"

#include <ZUBPhoto.h>

#include <algorithm>

namespace zub {
namespace {

// Resizes a photo by sampling its source at two columns and two rows per result pixel and
// averaging the four bytes of each channel. The exported calls settle the result size first, then
// have scaleBlock fill a block of that size. scaleBlock derives one rule per axis from the
// percentage and the source side, and the row loop turns each result index into source indices
// through it.
struct SampleRule {
    float step;
    float half;
    int limit;  // last valid source index
};

// The step is the source distance between neighbouring result pixels: 25 percent gives step 4 and
// half 2. The percentage must not be 0 here, as it divides.
SampleRule sampleRule(int percent, int sourceSize)
{
    const float step = 100.0f / static_cast<float>(percent);
    return SampleRule{step, 0.5f * step, sourceSize - 1};
}

// The first sample is kept inside the source: at result sizes of millions of
// pixels single-precision rounding could otherwise step past its edge.
inline int firstSample(int index, const SampleRule &rule)
{
    const int sample = static_cast<int>(static_cast<float>(index) * rule.step);
    return std::min(sample, rule.limit);
}

// Starts from the truncated first sample, not from the exact position. At 30 percent, index 2
// falls at 6.67, so the first sample is 6 and the second 6 + 1.67, cut to 7. At 200 percent half
// is 0.25, so index 3 takes pixel 1 twice.
inline int secondSample(int first, const SampleRule &rule)
{
    const int sample = static_cast<int>(static_cast<float>(first) + rule.half);
    return std::min(sample, rule.limit);
}

template <bool HasAlpha>
void scaleRows(const PixelBlock &src, const PixelBlock &dst,
               const SampleRule &ruleX, const SampleRule &ruleY)
{
    const int red = src.offset[RED];
    const int green = src.offset[GREEN];
    const int blue = src.offset[BLUE];
    const int pixelSize = src.pixelSize;

    for (int y = 0; y < dst.height; ++y) {
        const int y0 = firstSample(y, ruleY);
        const int y1 = secondSample(y0, ruleY);
        // Both source rows are fixed for a whole result row. The row number is widened before the
        // multiplication so that the byte offset is not computed in int.
        const unsigned char *row0 = src.pixels + static_cast<std::ptrdiff_t>(y0) * src.pitch;
        const unsigned char *row1 = src.pixels + static_cast<std::ptrdiff_t>(y1) * src.pitch;
        unsigned char *out = dst.pixels + static_cast<std::ptrdiff_t>(y) * dst.pitch;

        for (int x = 0; x < dst.width; ++x, out += pixelSize) {
            const int x0 = firstSample(x, ruleX);
            const int x1 = secondSample(x0, ruleX);
            const unsigned char *a = row0 + static_cast<std::ptrdiff_t>(x0) * pixelSize;
            const unsigned char *b = row0 + static_cast<std::ptrdiff_t>(x1) * pixelSize;
            const unsigned char *c = row1 + static_cast<std::ptrdiff_t>(x0) * pixelSize;
            const unsigned char *d = row1 + static_cast<std::ptrdiff_t>(x1) * pixelSize;
            // The sum is at most 1020 and is formed in int, so nothing wraps before the shift; 10,
            // 11, 11 and 11 give 43 >> 2 = 10.
            out[red] = static_cast<unsigned char>((a[red] + b[red] + c[red] + d[red]) >> 2);
            out[green] = static_cast<unsigned char>((a[green] + b[green] + c[green] + d[green]) >> 2);
            out[blue] = static_cast<unsigned char>((a[blue] + b[blue] + c[blue] + d[blue]) >> 2);
            // With fewer than four bytes per pixel, offset 3 would lie in the next pixel or past
            // the row.
            if (HasAlpha) {
                out[ALPHA] = static_cast<unsigned char>((a[ALPHA] + b[ALPHA] + c[ALPHA] + d[ALPHA]) >> 2);
            }
        }
    }
}

}  // namespace

void scaleBlock(const PixelBlock &src, const PixelBlock &dst, int percentX,
                int percentY)
{
    // A percentage of 0 gives a side of 0, so this return also keeps 0 out of the division in
    // sampleRule.
    if (dst.width <= 0 || dst.height <= 0) {
        return;
    }
    const SampleRule ruleX = sampleRule(percentX, src.width);
    const SampleRule ruleY = sampleRule(percentY, src.height);
    if (src.pixelSize == 4) {
        scaleRows<true>(src, dst, ruleX, ruleY);
    } else {
        scaleRows<false>(src, dst, ruleX, ruleY);
    }
}

}  // namespace zub

extern "C" int ZUB_scaleXYTkImg(Tk_PhotoHandle photo, int percentX, int percentY)
{
    const zub::PixelBlock src = zub::fetchBlock(photo);
    int width = 0;
    int height = 0;
    // A refused size ends the call before any result is asked for.
    if (!zub::scaledSize(src.width, src.height, src.pixelSize, percentX,
                         percentY, &width, &height)) {
        return TCL_ERROR;
    }
    return zub::putSameLayoutResult(photo, src, width, height,
                                    [&](const zub::PixelBlock &result) {
                                        zub::scaleBlock(src, result, percentX, percentY);
                                    });
}

extern "C" int ZUB_scaleTkImg(Tk_PhotoHandle photo, int percent)
{
    return ZUB_scaleXYTkImg(photo, percent, percent);
}
