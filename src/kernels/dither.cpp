// Black and white by Floyd-Steinberg error diffusion in whole sixteenths.
//
// The levels are diffused in the output itself, so the photo is fetched once
// and put once, and ends exactly as if it had first been put back gray.

#include "kernels.h"
#include "pixel_access.h"

#include <algorithm>
#include <cstddef>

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
// table lookups carry a level to the next pixel, and rows go two at a time.
namespace {

// Every sum of a level (0 to 255) and a share of an error (-49 to 49).
constexpr int LOWEST_SUM = -49;
constexpr int HIGHEST_SUM = 255 + 49;

// Tables instead of arithmetic on the chain that carries a level to the next
// pixel (its error, seven sixteenths of it, the clamp): each pixel waits for
// the one before, so the length of that chain is the cost of the loop.
struct DitherTables {
    signed char error[256];       // (level - black or white) / 16, toward zero
    short rightShare[256];        // 7 × error, offset into clamped
    unsigned char clamped[HIGHEST_SUM - LOWEST_SUM + 1];
};

constexpr DitherTables makeDitherTables()
{
    DitherTables tables{};
    for (int level = 0; level < 256; ++level) {
        const int error = (level - (level >= 128 ? 255 : 0)) / 16;
        tables.error[level] = static_cast<signed char>(error);
        tables.rightShare[level] = static_cast<short>(7 * error - LOWEST_SUM);
    }
    for (int sum = LOWEST_SUM; sum <= HIGHEST_SUM; ++sum) {
        tables.clamped[sum - LOWEST_SUM] =
            static_cast<unsigned char>(sum < 0 ? 0 : (sum > 255 ? 255 : sum));
    }
    return tables;
}

constexpr DitherTables DITHER = makeDitherTables();

inline int clampLevel(int sum)
{
    return DITHER.clamped[sum - LOWEST_SUM];
}

// The levels of row y: gray or, for one-byte pixels, each pixel's byte.
void levelRow(const PixelBlock &src, int y, unsigned char *out)
{
    if (src.pixelSize >= 2) {
        PixelBlock row = src;
        row.pixels = pixelAt(src, 0, y);
        row.height = 1;
        fast::grayBlock(row, out);
        return;
    }
    const unsigned char *in = pixelAt(src, 0, y);
    for (int x = 0; x < src.width; ++x, in += src.pixelSize) {
        out[x] = *in;
    }
}

// What the diffusion of a row carries from one pixel to the next: the level
// of the pixel itself, and the levels below it and below-left of it, whose
// shares from the pixel are still to come.
struct Carry {
    int level;
    int below;
    int belowLeft;
};

template <bool HasBelow, bool HasLeft, bool HasRight>
inline void diffusePixel(unsigned char *row, unsigned char *below, std::ptrdiff_t x,
                         Carry *carry)
{
    const int level = carry->level;
    row[x] = static_cast<unsigned char>(-(level >> 7) & 255);
    const int error = DITHER.error[level];
    if (HasBelow) {
        if (HasLeft) {
            below[x - 1] = static_cast<unsigned char>(clampLevel(carry->belowLeft + 3 * error));
        }
        carry->belowLeft = clampLevel(carry->below + 5 * error);
        if (HasRight) {
            carry->below = clampLevel(below[x + 1] + error);
        }
    }
    if (HasRight) {
        carry->level = DITHER.clamped[row[x + 1] + DITHER.rightShare[level]];
    }
}

// Turns the levels of row into black and white, spreading the errors right
// and into below.
template <bool HasBelow>
void diffuseRow(unsigned char *row, unsigned char *below, int width)
{
    Carry carry{row[0], HasBelow ? below[0] : 0, 0};
    if (width == 1) {
        diffusePixel<HasBelow, false, false>(row, below, 0, &carry);
    } else {
        diffusePixel<HasBelow, false, true>(row, below, 0, &carry);
        for (std::ptrdiff_t x = 1; x + 1 < width; ++x) {
            diffusePixel<HasBelow, true, true>(row, below, x, &carry);
        }
        diffusePixel<HasBelow, true, false>(row, below, width - 1, &carry);
    }
    if (HasBelow) {
        below[width - 1] = static_cast<unsigned char>(carry.belowLeft);
    }
}

// Turns rows first and second into black and white together, spreading
// their errors as diffuseRow does. The second row follows two pixels behind
// the first: by then every share from the first row that a pixel of the
// second takes has arrived, in the same order as row by row, so the result
// is the same while the two chains of dependent steps overlap. Needs a width
// of 4 or more.
template <bool HasThird>
void diffuseRowPair(unsigned char *first, unsigned char *second, unsigned char *third,
                    int width)
{
    Carry upper{first[0], second[0], 0};
    diffusePixel<true, false, true>(first, second, 0, &upper);
    diffusePixel<true, true, true>(first, second, 1, &upper);
    diffusePixel<true, true, true>(first, second, 2, &upper);
    Carry lower{second[0], HasThird ? third[0] : 0, 0};
    diffusePixel<HasThird, false, true>(second, third, 0, &lower);
    for (std::ptrdiff_t x = 3; x + 1 < width; ++x) {
        diffusePixel<true, true, true>(first, second, x, &upper);
        diffusePixel<HasThird, true, true>(second, third, x - 2, &lower);
    }
    diffusePixel<true, true, false>(first, second, width - 1, &upper);
    second[width - 1] = static_cast<unsigned char>(upper.belowLeft);
    for (std::ptrdiff_t x = width - 3; x + 1 < width; ++x) {
        diffusePixel<HasThird, true, true>(second, third, x, &lower);
    }
    diffusePixel<HasThird, true, false>(second, third, width - 1, &lower);
    if (HasThird) {
        third[width - 1] = static_cast<unsigned char>(lower.belowLeft);
    }
}

}  // namespace

void fast::ditherBlock(const PixelBlock &src, unsigned char *levels)
{
    if (src.width <= 0 || src.height <= 0) {
        return;
    }
    const std::ptrdiff_t rowBytes = src.width;
    const int height = src.height;
    // Rows get their levels just before the rows above spread errors into them.
    int leveled = 0;
    auto levelRowsBefore = [&](int end) {
        for (; leveled < std::min(end, height); ++leveled) {
            levelRow(src, leveled, levels + leveled * rowBytes);
        }
    };
    int y = 0;
    if (src.width >= 4) {
        for (; y + 1 < height; y += 2) {
            levelRowsBefore(y + 3);
            unsigned char *first = levels + y * rowBytes;
            if (y + 2 < height) {
                diffuseRowPair<true>(first, first + rowBytes, first + 2 * rowBytes, src.width);
            } else {
                diffuseRowPair<false>(first, first + rowBytes, nullptr, src.width);
            }
        }
    }
    for (; y < height; ++y) {
        levelRowsBefore(y + 2);
        unsigned char *row = levels + y * rowBytes;
        if (y + 1 < height) {
            diffuseRow<true>(row, row + rowBytes, src.width);
        } else {
            diffuseRow<false>(row, nullptr, src.width);
        }
    }
}

}  // namespace zub
