// Resampling through a filter: the column pass from the source's rows, then
// the row pass from its results, premultiplied by alpha (the rule is in
// resample.h; the weights in resample_weights.cpp).

#include "resample.h"
#include "pixel_access.h"
#include "threads.h"

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstring>

namespace zub {
namespace {

// The nearest integer to n / d (d > 0), halves up.
inline long long roundedQuotient(long long n, long long d)
{
    const long long numerator = 2 * n + d;
    const long long denominator = 2 * d;
    long long quotient = numerator / denominator;
    if (numerator % denominator != 0 && numerator < 0) {
        --quotient;
    }
    return quotient;
}

inline unsigned char clampLevel(long long value)
{
    return static_cast<unsigned char>(std::clamp<long long>(value, 0, 255));
}

// Column result of source column x at the taps of a result row: colour
// times alpha and alpha, each with six bits of fraction (channel 3 is
// alpha).
void columnResult(const PixelBlock &src, const Taps &taps, const std::int16_t *weights,
                  int precision, int x, long long result[4])
{
    long long alpha = 0;
    long long colour[3] = {0, 0, 0};
    for (int k = 0; k < taps.count; ++k) {
        const unsigned char *pixel = pixelAt(src, x, taps.first + k);
        const long long a = alphaOf(src, pixel);
        alpha += weights[k] * a;
        for (int c = 0; c < 3; ++c) {
            colour[c] += weights[k] * pixel[src.offset[c]] * a;
        }
    }
    const long long unit = 1ll << precision;
    for (int c = 0; c < 3; ++c) {
        result[c] = roundedQuotient(colour[c] * (1 << COLUMN_FRACTION_BITS), 255 * unit);
    }
    result[ALPHA] = roundedQuotient(alpha * (1 << COLUMN_FRACTION_BITS), unit);
}

// Result pixel from the sums of its row taps over column results: alpha,
// then the colour undone from alpha.
void writeResult(const PixelBlock &rows, const Channels &channels, unsigned char *pixel,
                 const long long sums[4], int precision)
{
    const int alpha = clampLevel(roundedQuotient(sums[ALPHA], 1ll << (precision + COLUMN_FRACTION_BITS)));
    for (int c = 0; c < 3; ++c) {
        pixel[rows.offset[c]] = alpha == 0 ? 0 : clampLevel(roundedQuotient(255 * sums[c], sums[ALPHA]));
    }
    if (channels.count == 4) {
        pixel[ALPHA] = static_cast<unsigned char>(alpha);
    }
}

}  // namespace

// Each result row: the column results of every source column at its taps,
// then each result pixel from the column results at its own taps.
void plain::resampleRows(const Resampling &resampling, const PixelBlock &src,
                         const PixelBlock &rows, int firstRow)
{
    const AxisWeights &columns = resampling.columns;
    const AxisWeights &across = resampling.rows;
    const Channels channels = channelsOf(src);
    std::int32_t *columnRow = resampling.columnRows.get();
    for (int y = 0; y < rows.height; ++y) {
        const Taps &rowTaps = columns.taps[firstRow + y];
        for (int x = 0; x < src.width; ++x) {
            long long result[4];
            columnResult(src, rowTaps, &columns.weights[rowTaps.offset], columns.precision, x,
                         result);
            for (int c = 0; c < 4; ++c) {
                columnRow[4 * x + c] = static_cast<std::int32_t>(result[c]);
            }
        }
        for (int x = 0; x < rows.width; ++x) {
            const Taps &taps = across.taps[x];
            const std::int16_t *weights = &across.weights[taps.offset];
            long long sums[4] = {0, 0, 0, 0};
            for (int k = 0; k < taps.count; ++k) {
                for (int c = 0; c < 4; ++c) {
                    sums[c] += weights[k] * static_cast<long long>(columnRow[4 * (taps.first + k) + c]);
                }
            }
            writeResult(rows, channels, pixelAt(rows, x, y), sums, across.precision);
        }
    }
}

// The fast form: word pixels four bytes at a time in 16-bit lanes,
// pairs of taps to a multiply-add, the exact 64-bit sums only where alpha is
// below 255; result rows shared among threads. Other layouts take the
// plain form.
namespace {

#if ZUBPHOTO_SSE2
inline __m128i weightPair(const std::int16_t *weights)
{
    std::int32_t pair;
    std::memcpy(&pair, weights, sizeof pair);
    return _mm_set1_epi32(pair);
}

inline __m128i oneWeight(std::int16_t weight)
{
    return _mm_set1_epi32(static_cast<std::uint16_t>(weight));
}

// Whether byte 3 of each of the four pixels is 255.
inline bool opaqueWords(__m128i alphas)
{
    const __m128i all = _mm_or_si128(alphas, _mm_set1_epi32(0x00FFFFFF));
    return _mm_movemask_epi8(_mm_cmpeq_epi8(all, _mm_set1_epi32(-1))) == 0xFFFF;
}
#endif

// Column results of the source columns from x on at the taps, into out
// (four 16-bit values a column), where all of the taps are opaque; false
// and nothing written where one is not.
#if ZUBPHOTO_SSE2
bool opaqueColumns(const PixelBlock &src, const Taps &taps, const std::int16_t *weights,
                   int precision, int x, std::int16_t *out)
{
    const __m128i zero = _mm_setzero_si128();
    __m128i sums[4] = {zero, zero, zero, zero};
    __m128i alphas = _mm_set1_epi32(-1);
    const auto add = [&](__m128i a, __m128i b, __m128i pair) {
        const __m128i low = _mm_unpacklo_epi8(a, b);
        const __m128i high = _mm_unpackhi_epi8(a, b);
        sums[0] = _mm_add_epi32(sums[0], _mm_madd_epi16(_mm_unpacklo_epi8(low, zero), pair));
        sums[1] = _mm_add_epi32(sums[1], _mm_madd_epi16(_mm_unpackhi_epi8(low, zero), pair));
        sums[2] = _mm_add_epi32(sums[2], _mm_madd_epi16(_mm_unpacklo_epi8(high, zero), pair));
        sums[3] = _mm_add_epi32(sums[3], _mm_madd_epi16(_mm_unpackhi_epi8(high, zero), pair));
    };
    int k = 0;
    for (; k + 1 < taps.count; k += 2) {
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i *>(pixelAt(src, x, taps.first + k)));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i *>(pixelAt(src, x, taps.first + k + 1)));
        alphas = _mm_and_si128(alphas, _mm_and_si128(a, b));
        add(a, b, weightPair(weights + k));
    }
    if (k < taps.count) {
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i *>(pixelAt(src, x, taps.first + k)));
        alphas = _mm_and_si128(alphas, a);
        add(a, zero, oneWeight(weights[k]));
    }
    if (!opaqueWords(alphas)) {
        return false;
    }
    // round(64 × sum / 2^precision), as the exact form of 255 × the sum
    // over 255 × 2^precision gives it.
    const int shift = precision - COLUMN_FRACTION_BITS;
    const __m128i half = _mm_set1_epi32(1 << (shift - 1));
    for (int p = 0; p < 4; ++p) {
        sums[p] = _mm_srai_epi32(_mm_add_epi32(sums[p], half), shift);
    }
    _mm_storeu_si128(reinterpret_cast<__m128i *>(out), _mm_packs_epi32(sums[0], sums[1]));
    _mm_storeu_si128(reinterpret_cast<__m128i *>(out + 8), _mm_packs_epi32(sums[2], sums[3]));
    return true;
}
#endif

void exactColumn(const PixelBlock &src, const Taps &taps, const std::int16_t *weights,
                 int precision, int x, std::int16_t *out)
{
    long long result[4];
    columnResult(src, taps, weights, precision, x, result);
    for (int c = 0; c < 4; ++c) {
        out[c] = static_cast<std::int16_t>(result[c]);
    }
}

void columnRow(const PixelBlock &src, const AxisWeights &columns, int row, std::int16_t *out)
{
    const Taps &taps = columns.taps[row];
    const std::int16_t *weights = &columns.weights[taps.offset];
    int x = 0;
#if ZUBPHOTO_SSE2
    for (; x + 4 <= src.width; x += 4) {
        if (!opaqueColumns(src, taps, weights, columns.precision, x, out + 4 * x)) {
            for (int p = 0; p < 4; ++p) {
                exactColumn(src, taps, weights, columns.precision, x + p, out + 4 * (x + p));
            }
        }
    }
#endif
    for (; x < src.width; ++x) {
        exactColumn(src, taps, weights, columns.precision, x, out + 4 * x);
    }
}

void resultRow(const PixelBlock &rows, const Channels &channels, const AxisWeights &across,
               const std::int16_t *columns, unsigned char *out)
{
    const int precision = across.precision;
    for (int x = 0; x < rows.width; ++x, out += rows.pixelSize) {
        const Taps &taps = across.taps[x];
        const std::int16_t *weights = &across.weights[taps.offset];
        const std::int16_t *in = columns + 4 * taps.first;
#if ZUBPHOTO_SSE2
        __m128i sum = _mm_setzero_si128();
        int k = 0;
        for (; k + 1 < taps.count; k += 2) {
            const __m128i two = _mm_loadu_si128(reinterpret_cast<const __m128i *>(in + 4 * k));
            const __m128i paired = _mm_unpacklo_epi16(two, _mm_srli_si128(two, 8));
            sum = _mm_add_epi32(sum, _mm_madd_epi16(paired, weightPair(weights + k)));
        }
        if (k < taps.count) {
            const __m128i one = _mm_loadl_epi64(reinterpret_cast<const __m128i *>(in + 4 * k));
            const __m128i paired = _mm_unpacklo_epi16(one, _mm_setzero_si128());
            sum = _mm_add_epi32(sum, _mm_madd_epi16(paired, oneWeight(weights[k])));
        }
        alignas(16) std::int32_t sums32[4];
        _mm_store_si128(reinterpret_cast<__m128i *>(sums32), sum);
        if (sums32[ALPHA] == COLUMN_FULL << precision) {
            // Opaque: the colour is round(sum / 2^(precision + 6)).
            const int shift = precision + COLUMN_FRACTION_BITS;
            const __m128i rounded = _mm_srai_epi32(
                _mm_add_epi32(sum, _mm_set1_epi32(1 << (shift - 1))), shift);
            const __m128i levels = _mm_packus_epi16(_mm_packs_epi32(rounded, rounded), rounded);
            const std::uint32_t word = static_cast<std::uint32_t>(_mm_cvtsi128_si32(levels));
            storeWord(out, word);
            continue;
        }
        const long long sums[4] = {sums32[0], sums32[1], sums32[2], sums32[3]};
#else
        long long sums[4] = {0, 0, 0, 0};
        for (int k = 0; k < taps.count; ++k) {
            for (int c = 0; c < 4; ++c) {
                sums[c] += weights[k] * static_cast<long long>(in[4 * k + c]);
            }
        }
#endif
        writeResult(rows, channels, out, sums, precision);
    }
}

PixelBlock inByteOrder(const PixelBlock &block)
{
    PixelBlock bytes = block;
    for (int c = 0; c < 4; ++c) {
        bytes.offset[c] = c;
    }
    return bytes;
}

// Result rows are taken by the threads a few at a time.
constexpr int ROWS_A_TAKE = 4;

struct RowWork {
    const Resampling *resampling;
    const PixelBlock *src;
    const PixelBlock *rows;
    int firstRow;
    std::atomic<int> next{0};
};

void resampleTakenRows(void *context, int slot)
{
    RowWork *work = static_cast<RowWork *>(context);
    const Resampling &resampling = *work->resampling;
    const PixelBlock &rows = *work->rows;
    const Channels channels = channelsOf(rows);
    std::int16_t *columns = reinterpret_cast<std::int16_t *>(
        resampling.columnRows.get() + static_cast<std::ptrdiff_t>(slot) * resampling.columnRowValues);
    for (;;) {
        const int first = work->next.fetch_add(ROWS_A_TAKE, std::memory_order_relaxed);
        if (first >= rows.height) {
            return;
        }
        const int end = std::min(first + ROWS_A_TAKE, rows.height);
        for (int y = first; y < end; ++y) {
            columnRow(*work->src, resampling.columns, work->firstRow + y, columns);
            resultRow(rows, channels, resampling.rows, columns, pixelAt(rows, 0, y));
        }
    }
}

}  // namespace

void fast::resampleRows(const Resampling &resampling, const PixelBlock &src,
                        const PixelBlock &rows, int firstRow)
{
    if (!isWordLayout(src)) {
        plain::resampleRows(resampling, src, rows, firstRow);
        return;
    }
    // Red, green and blue are filtered alike, so word pixels are filtered
    // byte by byte, whichever colour each byte holds.
    const PixelBlock bytes = inByteOrder(src);
    const PixelBlock rowBytes = inByteOrder(rows);
    RowWork work{&resampling, &bytes, &rowBytes, firstRow};
    const int threads = std::min(resampling.threads, (rows.height + ROWS_A_TAKE - 1) / ROWS_A_TAKE);
    runOnThreads(threads, resampleTakenRows, &work);
}

}  // namespace zub
