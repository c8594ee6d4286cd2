// Black and white by Floyd-Steinberg error diffusion in whole sixteenths.
//
// The levels are diffused in the output itself, so the photo is fetched once
// and put once, and ends exactly as if it had first been put back gray.

#include "kernels.h"
#include "pixel_access.h"
#include "dither_rows.h"
#include "threads.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>

namespace zub {

// The levels are the gray levels of src or, for one-byte pixels, each
// pixel's byte. Row by row from the top, each row from the left, level v
// becomes 255 when it is 128 or more, else 0, and its error e = (v - that) /
// 16, toward zero, spreads 3e below-left, 5e below, e below-right and then
// 7e to the right, each sum clamped to 0..255.
void plain::ditherBlock(const PixelBlock &src, unsigned char *levels)
{
    const int w = src.width;
    const int h = src.height;
    if (w <= 0 || h <= 0) {
        return;
    }
    const auto level = [&](int x, int y) -> unsigned char & {
        return levels[static_cast<std::ptrdiff_t>(y) * w + x];
    };
    if (src.pixelSize >= 2) {
        plain::grayBlock(src, levels);
    } else {
        for (int y = 0; y < h; ++y) {
            for (int x = 0; x < w; ++x) {
                level(x, y) = *pixelAt(src, x, y);
            }
        }
    }
    const auto spread = [&](int x, int y, int share) {
        level(x, y) = static_cast<unsigned char>(std::clamp(level(x, y) + share, 0, 255));
    };
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            const int value = level(x, y);
            const int result = value >= 128 ? 255 : 0;
            level(x, y) = static_cast<unsigned char>(result);
            const int error = (value - result) / 16;
            if (y + 1 < h) {
                if (x > 0) {
                    spread(x - 1, y + 1, 3 * error);
                }
                spread(x, y + 1, 5 * error);
                if (x + 1 < w) {
                    spread(x + 1, y + 1, error);
                }
            }
            if (x + 1 < w) {
                spread(x + 1, y, 7 * error);
            }
        }
    }
}

// The fast form: each row gets its levels just before the row above spreads
// its errors into it, each level becomes black or white once it is final,
// table lookups carry a level to the next pixel, and rows go in groups.
namespace dither {

void levelColumns(const PixelBlock &src, int y, int from, int end, unsigned char *out,
                  bool evictSource)
{
    unsigned char *in = pixelAt(src, from, y);
    if (src.pixelSize >= 2) {
        PixelBlock part = src;
        part.pixels = in;
        part.width = end - from;
        part.height = 1;
        fast::grayBlock(part, out + from);
    } else {
        const unsigned char *pixel = in;
        for (int x = from; x < end; ++x, pixel += src.pixelSize) {
            out[x] = *pixel;
        }
    }
    if (evictSource) {
        flushLines(in, static_cast<std::ptrdiff_t>(end - from) * src.pixelSize);
    }
}

void levelRow(const PixelBlock &src, int y, unsigned char *out)
{
    levelColumns(src, y, 0, src.width, out);
}


void ditherLastRows(const PixelBlock &src, unsigned char *levels, int y)
{
    for (; y < src.height; ++y) {
        unsigned char *row = levels + static_cast<std::ptrdiff_t>(y) * src.width;
        if (y + 1 < src.height) {
            levelRow(src, y + 1, row + src.width);
            diffuseRow<true>(row, row + src.width, src.width);
        } else {
            diffuseRow<false>(row, nullptr, src.width);
        }
    }
}


}  // namespace dither

namespace {

using namespace dither;

// One thread, the caller's: the rows in groups where they are wide enough,
// the rest one by one.
void ditherInOneThread(const PixelBlock &src, unsigned char *levels)
{
    const int height = src.height;
    // Rows get their levels just before the rows above spread errors into them.
    int leveled = 0;
    auto levelRowsBefore = [&](int end) {
        for (; leveled < std::min(end, height); ++leveled) {
            levelRow(src, leveled, levels + static_cast<std::ptrdiff_t>(leveled) * src.width);
        }
    };
    int y = 0;
    if (src.width >= 4) {
        constexpr int Rows = ONE_THREAD_GROUP_ROWS;
        for (; y + Rows <= height; y += Rows) {
            levelRowsBefore(y + Rows + 1);
            GroupCarry<Rows> carry{};
            unsigned char *rows[Rows + 1];
            groupRows<Rows>(src, levels, y, rows);
            diffuseRowGroup(rows, src.width, &carry, 0, src.width);
        }
    }
    if (y < height) {
        levelRowsBefore(y + 1);
        ditherLastRows(src, levels, y);
    }
}

}  // namespace

void fast::ditherBlock(const PixelBlock &src, unsigned char *levels)
{
    fast::ditherBlock(src, levels, fast::ditherThreads(src.width, src.height));
}

void fast::ditherBlock(const PixelBlock &src, unsigned char *levels, int threads,
                       const FinishedRows *rows, SourceLines lines)
{
    if (src.width <= 0 || src.height <= 0) {
        return;
    }
    if (threads > 1 && dither::ditherInWavefront(src, levels, threads, rows, lines)) {
        return;
    }
    ditherInOneThread(src, levels);
}

}  // namespace zub
