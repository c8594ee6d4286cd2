// Resampling to any size through a filter: the weights of each result
// pixel, and the passes that apply them.
//
// The rule, which both forms compute exactly (all in integers, so that the
// order of the sums cannot change a byte):
// - Along each axis, result pixel i of out from a side of in has its centre
//   at (i + 0.5) × in / out in the source. Its taps are the source pixels j
//   whose centres j + 0.5 lie within the filter's support, widened by
//   in / out when that is above 1; each weighs filter((j + 0.5 - centre) /
//   max(in / out, 1)), the box's edges taken in whole numbers, so that each
//   source pixel of a reduction falls into exactly one box. The weights are divided by their sum (so that taps
//   cut off by an edge take nothing from the others) and quantised to
//   integers that add up to exactly 2^precision: each rounded to nearest,
//   the remainder given to the largest. The precision is the highest up to
//   22 bits at which no sum below can pass its integers (the table's own
//   bounds, see resample_weights.cpp).
// - Colour is filtered premultiplied by alpha (pixels without alpha count
//   as opaque), so that a transparent pixel gives no colour to its
//   neighbours; columns first, then rows of the column results:
//     the column pass, from 8-bit channels c and alpha a of the taps j with
//     weights v at precision pv:
//       A = round(64 × sum(v a) / 2^pv)          (alpha, 6 bits of fraction)
//       C = round(64 × sum(v c a) / (255 × 2^pv)) (colour times alpha)
//     the row pass, from those of the taps i with weights h at precision ph:
//       alpha  = clamp(round(sum(h A) / 2^(ph + 6)), 0, 255)
//       colour = 0 where alpha is 0, else
//                clamp(round(255 × sum(h C) / sum(h A)), 0, 255)
//   where round(x) is the nearest integer, halves up, and clamp keeps a
//   value within 0 to 255 (the filters with negative lobes overshoot).
//   An opaque source thus gives colour = round(filtered colour) and alpha
//   255, and a flat one its own colour to the byte.

#ifndef ZUBPHOTO_RESAMPLE_H
#define ZUBPHOTO_RESAMPLE_H

#include "kernels.h"

#include <cstdint>
#include <memory>

namespace zub {

// The filters, by their support in source pixels at a scale of 1.
enum class Filter {
    Lanczos3,    // sinc(x) sinc(x / 3), support 3
    CatmullRom,  // the bicubic of a = -0.5, support 2
    Triangle,    // 1 - |x|, support 1
    Box,         // 1 for -0.5 < x <= 0.5
};

// The filter's value at x, and its support.
double filterValue(Filter filter, double x);
double filterSupport(Filter filter);

// The taps of one result pixel along an axis: count source pixels from
// first, whose weights start at weights[offset].
struct Taps {
    int first;
    int count;
    int offset;
};

// The weights of one axis: a Taps for each of its out result pixels.
struct AxisWeights {
    int in;
    int out;
    int precision;
    int mostTaps;
    std::unique_ptr<Taps[]> taps;
    std::unique_ptr<std::int16_t[]> weights;
};

// The most bits of precision the weights take, and the fewest.
constexpr int MOST_WEIGHT_BITS = 22;
constexpr int FEWEST_WEIGHT_BITS = 7;

// Fraction bits of the column pass's results.
constexpr int COLUMN_FRACTION_BITS = 6;
// A column result of an opaque pixel of level 255, and its alpha.
constexpr int COLUMN_FULL = 255 << COLUMN_FRACTION_BITS;

// Everything a resampling of a source of one size to a result of another
// needs besides the pixels: both axes' weights and the column rows of the
// threads that may make it. Made once for all the bands of a result.
struct Resampling {
    AxisWeights columns;  // along y: the column pass, from the source's rows
    AxisWeights rows;     // along x: the row pass, from the column results
    int threads;
    // One row of column results for each thread, with a pixel of margin.
    std::unique_ptr<std::int32_t[]> columnRows;
    long long columnRowValues;
};

// Makes the weights and working rows of a resampling of a sourceWidth ×
// sourceHeight block to width × height (all at least 1), for up to
// threads threads (at least 1); null when the memory cannot be had.
std::unique_ptr<Resampling> makeResampling(int sourceWidth, int sourceHeight, int width,
                                           int height, Filter filter, int threads);

// The threads the fast form gains from on a resampling of these sizes.
int resampleThreads(int sourceWidth, int sourceHeight, int width, int height, Filter filter);

// Fills rows (same layout as src, the width of the result) with result
// rows firstRow to firstRow + rows.height - 1 of src resampled as made.
namespace plain {
void resampleRows(const Resampling &resampling, const PixelBlock &src, const PixelBlock &rows,
                  int firstRow);
}  // namespace plain
namespace fast {
void resampleRows(const Resampling &resampling, const PixelBlock &src, const PixelBlock &rows,
                  int firstRow);
}  // namespace fast

inline void resampleRows(const Resampling &resampling, const PixelBlock &src,
                         const PixelBlock &rows, int firstRow)
{
    chosen::resampleRows(resampling, src, rows, firstRow);
}

}  // namespace zub

#endif
