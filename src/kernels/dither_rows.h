// The diffusion of rows in black and white, which the one thread of the
// fast form and the threads of its wavefront (dither_wavefront.cpp) share:
// the tables that carry a level from pixel to pixel, and rows one at a
// time or in groups.

#ifndef ZUBPHOTO_DITHER_ROWS_H
#define ZUBPHOTO_DITHER_ROWS_H

#include "kernels.h"

#include <algorithm>
#include <cstddef>

namespace zub {
namespace dither {

// Every sum of a level (0 to 255) and a share of an error (-49 to 49).
constexpr int LOWEST_SUM = -49;
constexpr int HIGHEST_SUM = 255 + 49;

constexpr int SUMS = HIGHEST_SUM - LOWEST_SUM + 1;

// Tables instead of arithmetic, indexed by a sum before its clamp, which
// they take in: the chain that carries a pixel's sum to the next (seven
// sixteenths of its error, added to the next level) is then one lookup and
// one addition. Each pixel waits for the one before, so the length of that
// chain is the cost of the loop; sums and indices are as wide as a pointer,
// so that none is widened on it.
struct DitherTables {
    unsigned char clamped[SUMS];
    unsigned char blackOrWhite[SUMS];
    signed char error[SUMS];        // (level - black or white) / 16, toward zero
    signed char rightShare[SUMS];   // 7 × error
};

constexpr DitherTables makeDitherTables()
{
    DitherTables tables{};
    for (int sum = LOWEST_SUM; sum <= HIGHEST_SUM; ++sum) {
        const int level = sum < 0 ? 0 : (sum > 255 ? 255 : sum);
        const int result = level >= 128 ? 255 : 0;
        const int error = (level - result) / 16;
        const int at = sum - LOWEST_SUM;
        tables.clamped[at] = static_cast<unsigned char>(level);
        tables.blackOrWhite[at] = static_cast<unsigned char>(result);
        tables.error[at] = static_cast<signed char>(error);
        tables.rightShare[at] = static_cast<signed char>(7 * error);
    }
    return tables;
}

constexpr DitherTables DITHER = makeDitherTables();

inline int clampLevel(std::ptrdiff_t sum)
{
    return DITHER.clamped[sum - LOWEST_SUM];
}

// The levels of columns from to end - 1 of row y (into the row out): gray
// or, for one-byte pixels, each pixel's byte; with evictSource, the source
// pixels read are then pushed out of the caches.
void levelColumns(const PixelBlock &src, int y, int from, int end, unsigned char *out,
                  bool evictSource = false);

void levelRow(const PixelBlock &src, int y, unsigned char *out);

// What the diffusion of a row carries from one pixel to the next: the sum
// of the pixel's level and its share from the left, not yet clamped, and
// the levels below it and below-left of it, whose shares from the pixel are
// still to come.
struct Carry {
    std::ptrdiff_t sum;
    std::ptrdiff_t below;
    std::ptrdiff_t belowLeft;
};

template <bool HasBelow, bool HasLeft, bool HasRight>
inline void diffusePixel(unsigned char *row, unsigned char *below, std::ptrdiff_t x,
                         Carry *carry)
{
    const std::ptrdiff_t at = carry->sum - LOWEST_SUM;
    row[x] = DITHER.blackOrWhite[at];
    const std::ptrdiff_t error = DITHER.error[at];
    if (HasBelow) {
        if (HasLeft) {
            below[x - 1] = static_cast<unsigned char>(clampLevel(carry->belowLeft + 3 * error));
        }
        carry->belowLeft = clampLevel(carry->below + 5 * error);
        if (HasRight) {
            carry->below = clampLevel(static_cast<std::ptrdiff_t>(below[x + 1]) + error);
        }
    }
    if (HasRight) {
        carry->sum = static_cast<std::ptrdiff_t>(row[x + 1]) + DITHER.rightShare[at];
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

// Row k of a group at column c, with the flags of where c lies; at the
// first column the row takes its carry, at the last it finishes below.
template <bool HasBelow>
inline void diffuseGroupPixel(unsigned char *row, unsigned char *below, int width,
                              std::ptrdiff_t c, Carry *carry)
{
    if (c == 0) {
        *carry = Carry{row[0], HasBelow ? below[0] : 0, 0};
        diffusePixel<HasBelow, false, true>(row, below, 0, carry);
    } else if (c + 1 < width) {
        diffusePixel<HasBelow, true, true>(row, below, c, carry);
    } else {
        diffusePixel<HasBelow, true, false>(row, below, c, carry);
        if (HasBelow) {
            below[width - 1] = static_cast<unsigned char>(carry->belowLeft);
        }
    }
}

// How far each row of a group follows the row above it.
constexpr int GROUP_LAG = 2;

template <int Rows, bool HasBelow, int K = 0>
[[gnu::always_inline]] inline void diffuseGroupEdgeStep(unsigned char *const *rows, int width,
                                                        std::ptrdiff_t x, Carry *carries)
{
    const std::ptrdiff_t c = x - GROUP_LAG * K;
    if (c >= 0 && c < width) {
        diffuseGroupPixel<(K + 1 < Rows) || HasBelow>(rows[K], rows[K + 1], width, c,
                                                      &carries[K]);
    }
    if constexpr (K + 1 < Rows) {
        diffuseGroupEdgeStep<Rows, HasBelow, K + 1>(rows, width, x, carries);
    }
}

template <int Rows, bool HasBelow, int K = 0>
[[gnu::always_inline]] inline void diffuseGroupStep(unsigned char *const *rows, std::ptrdiff_t x,
                                                    Carry *carries)
{
    diffusePixel<(K + 1 < Rows) || HasBelow, true, true>(rows[K], rows[K + 1],
                                                         x - GROUP_LAG * K, &carries[K]);
    if constexpr (K + 1 < Rows) {
        diffuseGroupStep<Rows, HasBelow, K + 1>(rows, x, carries);
    }
}

// Where the diffusion of a group of rows has got to.
template <int Rows>
struct GroupCarry {
    Carry rows[Rows];
};

// Turns columns from to end - 1 of the first of Rows rows into black and
// white, and those 2k to the left of them in row k, spreading their errors
// as diffuseRow does into the row below each (rows[Rows], the row below
// the group, where HasBelow); at the end of the rows, finishes them all.
// Each row follows two pixels behind the one above: by then every share
// from that row that a pixel takes has arrived, in the same order as row
// by row, so the result is the same while the chains of dependent steps of
// the rows overlap. Needs a width of 2 or more.
template <int Rows, bool HasBelow>
void diffuseRowGroup(unsigned char *const *groupRows, int width, GroupCarry<Rows> *carry,
                     int from, int end)
{
    unsigned char *rows[Rows + 1];
    Carry carries[Rows];
    for (int k = 0; k < Rows; ++k) {
        rows[k] = groupRows[k];
        carries[k] = carry->rows[k];
    }
    rows[Rows] = HasBelow ? groupRows[Rows] : nullptr;
    const std::ptrdiff_t lastStep = end == width ? width - 1 + GROUP_LAG * (Rows - 1) : end - 1;
    // Steps where every row is away from both of its ends.
    const std::ptrdiff_t inner = std::max<std::ptrdiff_t>(from, GROUP_LAG * (Rows - 1) + 1);
    const std::ptrdiff_t innerEnd = std::min(end, width - 1);
    std::ptrdiff_t x = from;
    for (; x < inner && x <= lastStep; ++x) {
        diffuseGroupEdgeStep<Rows, HasBelow>(rows, width, x, carries);
    }
    for (; x < innerEnd; ++x) {
        diffuseGroupStep<Rows, HasBelow>(rows, x, carries);
    }
    for (; x <= lastStep; ++x) {
        diffuseGroupEdgeStep<Rows, HasBelow>(rows, width, x, carries);
    }
    for (int k = 0; k < Rows; ++k) {
        carry->rows[k] = carries[k];
    }
}

// Rows a group diffuses together. In one thread four chains of dependent
// steps keep the processor busy where two leave it waiting (a fifth of the
// time), and more run out of registers. In the wavefront, beside the
// interpreter's thread putting bands, groups of three take less time than
// pairs or fours: they keep enough groups under way across a row.
constexpr int ONE_THREAD_GROUP_ROWS = 4;
constexpr int GROUP_ROWS = 3;

// The rows of levels from row y on, as many as the group reads: its own
// and, where there is one, the row below it.
template <int Rows>
void groupRows(const PixelBlock &src, unsigned char *levels, int y, unsigned char *(&rows)[Rows + 1])
{
    for (int k = 0; k <= Rows; ++k) {
        rows[k] = y + k < src.height ? levels + static_cast<std::ptrdiff_t>(y + k) * src.width
                                     : nullptr;
    }
}

template <int Rows>
void diffuseRowGroup(unsigned char *const *rows, int width, GroupCarry<Rows> *carry, int from,
                     int end)
{
    if (rows[Rows]) {
        diffuseRowGroup<Rows, true>(rows, width, carry, from, end);
    } else {
        diffuseRowGroup<Rows, false>(rows, width, carry, from, end);
    }
}

// Rows from y on one by one, where row y has its levels and the rows below
// it have none yet.
void ditherLastRows(const PixelBlock &src, unsigned char *levels, int y);

// The wavefront on up to threads threads, handing rows over as
// fast::ditherBlock tells; false, with nothing made, where the block has
// too few groups of rows or the memory to follow them cannot be had.
bool ditherInWavefront(const PixelBlock &src, unsigned char *levels, int threads,
                       const FinishedRows *rows, SourceLines lines);

}  // namespace dither
}  // namespace zub

#endif
