// Scaling by whole percentages: each result pixel is the rounded-down mean
// of four samples placed by a single-precision rule.

#include "kernels.h"
#include "pixel_access.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>

namespace zub {
namespace {

struct SampleRule {
    float step;
    float half;
    int limit;  // last valid source index
};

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

inline int secondSample(int first, const SampleRule &rule)
{
    const int sample = static_cast<int>(static_cast<float>(first) + rule.half);
    return std::min(sample, rule.limit);
}

}  // namespace

// Result pixel (X, Y) is the rounded-down mean of source pixels (x0, y0),
// (x1, y0), (x0, y1) and (x1, y1), channel by channel, alpha too: x0 is the
// integer part of X × step and x1 that of x0 + half a step, in single
// precision, where a step is 100 / percent; y0 and y1 likewise. Row y of dst
// is result row firstRow + y.
void plain::scaleBlock(const PixelBlock &src, const PixelBlock &dst, int percentX,
                       int percentY, int firstRow)
{
    if (dst.width <= 0 || dst.height <= 0) {
        return;
    }
    const SampleRule ruleX = sampleRule(percentX, src.width);
    const SampleRule ruleY = sampleRule(percentY, src.height);
    const Channels channels = channelsOf(src);
    for (int y = 0; y < dst.height; ++y) {
        const int y0 = firstSample(firstRow + y, ruleY);
        const int y1 = secondSample(y0, ruleY);
        for (int x = 0; x < dst.width; ++x) {
            const int x0 = firstSample(x, ruleX);
            const int x1 = secondSample(x0, ruleX);
            const unsigned char *samples[] = {pixelAt(src, x0, y0), pixelAt(src, x1, y0),
                                              pixelAt(src, x0, y1), pixelAt(src, x1, y1)};
            unsigned char *out = pixelAt(dst, x, y);
            for (int c = 0; c < channels.count; ++c) {
                const int offset = channels.offset[c];
                int sum = 0;
                for (const unsigned char *sample : samples) {
                    sum += sample[offset];
                }
                out[offset] = static_cast<unsigned char>(sum >> 2);
            }
        }
    }
}

// The fast form: sample tables computed once per strip of columns, rows
// that repeat the row above copied, whole-word means, and SSE2 for halving
// and doubling.
namespace {

// Result columns are computed in strips of this many, so that the sample
// table of a strip is computed once per call and lives on the stack.
constexpr int STRIP = 4096;

// Byte offsets within a source row of the two samples of each column of a
// strip.
struct ColumnSamples {
    int first[STRIP];
    int second[STRIP];
    int count;
    bool pointSampled;  // every column has a single sample
    bool adjacentPairs;  // column i samples pixels 2i and 2i + 1 of the strip's start
    bool doubled;  // columns 2i and 2i + 1 both sample just pixel i of the strip's start
};

void sampleColumns(ColumnSamples *columns, int firstColumn, int count,
                   const SampleRule &rule, int pixelSize)
{
    columns->count = count;
    columns->pointSampled = true;
    columns->adjacentPairs = true;
    columns->doubled = true;
    for (int i = 0; i < count; ++i) {
        const int x0 = firstSample(firstColumn + i, rule);
        const int x1 = secondSample(x0, rule);
        columns->first[i] = x0 * pixelSize;
        columns->second[i] = x1 * pixelSize;
        columns->pointSampled = columns->pointSampled && x1 == x0;
        columns->adjacentPairs = columns->adjacentPairs
                                 && columns->first[i] == columns->first[0] + 2 * i * pixelSize
                                 && x1 == x0 + 1;
        columns->doubled = columns->doubled && x1 == x0
                           && columns->first[i] == columns->first[0] + i / 2 * pixelSize;
    }
}

// Whole four-byte pixels: the four bytes are averaged alike, two lanes of
// 16 bits at a time, which leave room for the sum of four bytes.
void mean(const WordPixel &, unsigned char *out, const unsigned char *a,
          const unsigned char *b, const unsigned char *c, const unsigned char *d)
{
    const std::uint32_t lanes = 0x00FF00FFu;
    const std::uint32_t wa = loadWord(a), wb = loadWord(b), wc = loadWord(c), wd = loadWord(d);
    const std::uint32_t even = (wa & lanes) + (wb & lanes) + (wc & lanes) + (wd & lanes);
    const std::uint32_t odd = ((wa >> 8) & lanes) + ((wb >> 8) & lanes)
                              + ((wc >> 8) & lanes) + ((wd >> 8) & lanes);
    storeWord(out, ((even >> 2) & lanes) | (((odd >> 2) & lanes) << 8));
}

template <bool HasAlpha>
void mean(const ChannelPixel<HasAlpha> &pixel, unsigned char *out, const unsigned char *a,
          const unsigned char *b, const unsigned char *c, const unsigned char *d)
{
    for (const int offset : {pixel.red, pixel.green, pixel.blue}) {
        out[offset] = static_cast<unsigned char>((a[offset] + b[offset] + c[offset] + d[offset]) >> 2);
    }
    if (HasAlpha) {
        out[ALPHA] = static_cast<unsigned char>((a[ALPHA] + b[ALPHA] + c[ALPHA] + d[ALPHA]) >> 2);
    }
}

// The mean of four equal samples is the sample itself.
template <typename Pixels>
void sampleRow(const Pixels &pixels, const ColumnSamples &columns, int pixelSize,
               const unsigned char *row, unsigned char *out)
{
    for (int i = 0; i < columns.count; ++i, out += pixelSize) {
        pixels.copy(out, row + columns.first[i]);
    }
}

template <typename Pixels>
void meanRow(const Pixels &pixels, const ColumnSamples &columns, int pixelSize,
             const unsigned char *row0, const unsigned char *row1, unsigned char *out)
{
    for (int i = 0; i < columns.count; ++i, out += pixelSize) {
        const int x0 = columns.first[i];
        const int x1 = columns.second[i];
        mean(pixels, out, row0 + x0, row0 + x1, row1 + x0, row1 + x1);
    }
}

// Word pixels at adjacent pairs of columns (halving): four result pixels at
// a time from eight of each row, in 16-bit lanes.
void meanPairsRow(const ColumnSamples &columns, const unsigned char *row0,
                  const unsigned char *row1, unsigned char *out)
{
    int i = 0;
#if ZUBPHOTO_SSE2
    const unsigned char *a = row0 + columns.first[0];
    const unsigned char *b = row1 + columns.first[0];
    const __m128i zero = _mm_setzero_si128();
    for (; i + 4 <= columns.count; i += 4, a += 32, b += 32, out += 16) {
        const __m128i a0 = _mm_loadu_si128(reinterpret_cast<const __m128i *>(a));
        const __m128i a1 = _mm_loadu_si128(reinterpret_cast<const __m128i *>(a + 16));
        const __m128i b0 = _mm_loadu_si128(reinterpret_cast<const __m128i *>(b));
        const __m128i b1 = _mm_loadu_si128(reinterpret_cast<const __m128i *>(b + 16));
        const __m128i s0 = _mm_add_epi16(_mm_unpacklo_epi8(a0, zero), _mm_unpacklo_epi8(b0, zero));
        const __m128i s1 = _mm_add_epi16(_mm_unpackhi_epi8(a0, zero), _mm_unpackhi_epi8(b0, zero));
        const __m128i s2 = _mm_add_epi16(_mm_unpacklo_epi8(a1, zero), _mm_unpacklo_epi8(b1, zero));
        const __m128i s3 = _mm_add_epi16(_mm_unpackhi_epi8(a1, zero), _mm_unpackhi_epi8(b1, zero));
        const __m128i m01 = _mm_srli_epi16(_mm_add_epi16(_mm_unpacklo_epi64(s0, s1),
                                                         _mm_unpackhi_epi64(s0, s1)), 2);
        const __m128i m23 = _mm_srli_epi16(_mm_add_epi16(_mm_unpacklo_epi64(s2, s3),
                                                         _mm_unpackhi_epi64(s2, s3)), 2);
        _mm_storeu_si128(reinterpret_cast<__m128i *>(out), _mm_packus_epi16(m01, m23));
    }
#endif
    for (; i < columns.count; ++i, out += 4) {
        const int x0 = columns.first[i];
        const int x1 = columns.second[i];
        mean(WordPixel{}, out, row0 + x0, row0 + x1, row1 + x0, row1 + x1);
    }
}

// Word pixels at doubled columns (enlarging by 200): each source pixel
// twice, eight result pixels at a time from four.
void doubleRow(const ColumnSamples &columns, const unsigned char *row, unsigned char *out)
{
    int i = 0;
#if ZUBPHOTO_SSE2
    const unsigned char *in = row + columns.first[0];
    for (; i + 8 <= columns.count; i += 8, in += 16, out += 32) {
        const __m128i four = _mm_loadu_si128(reinterpret_cast<const __m128i *>(in));
        _mm_storeu_si128(reinterpret_cast<__m128i *>(out), _mm_unpacklo_epi32(four, four));
        _mm_storeu_si128(reinterpret_cast<__m128i *>(out + 16), _mm_unpackhi_epi32(four, four));
    }
#endif
    for (; i < columns.count; ++i, out += 4) {
        WordPixel{}.copy(out, row + columns.first[i]);
    }
}

// Results larger than this go past the caches anyway. When such a result is
// also taller than its source, so that its writes outweigh its reads, its
// rows are written with stores that bypass the cache, which spares reading
// each line of the result from memory before it is overwritten.
constexpr long long STREAMED_RESULT_BYTES = 32ll << 20;

void streamRow(unsigned char *out, const unsigned char *in, std::size_t bytes)
{
    std::size_t i = 0;
#if ZUBPHOTO_SSE2
    i = std::min(bytes, (16 - reinterpret_cast<std::uintptr_t>(out) % 16) % 16);
    std::memcpy(out, in, i);
    for (; i + 16 <= bytes; i += 16) {
        _mm_stream_si128(reinterpret_cast<__m128i *>(out + i),
                         _mm_loadu_si128(reinterpret_cast<const __m128i *>(in + i)));
    }
#endif
    std::memcpy(out + i, in + i, bytes - i);
}

// Computes one strip of result row from the source rows of its samples.
template <typename Pixels>
void scaleStripRow(const Pixels &pixels, const ColumnSamples &columns, int pixelSize,
                   const unsigned char *row0, const unsigned char *row1, bool oneRow,
                   unsigned char *out)
{
    if (std::is_same_v<Pixels, WordPixel> && oneRow && columns.doubled) {
        doubleRow(columns, row0, out);
    } else if (oneRow && columns.pointSampled) {
        sampleRow(pixels, columns, pixelSize, row0, out);
    } else if (std::is_same_v<Pixels, WordPixel> && columns.adjacentPairs) {
        meanPairsRow(columns, row0, row1, out);
    } else {
        meanRow(pixels, columns, pixelSize, row0, row1, out);
    }
}

// Result rows whose samples are those of the row above (every other row when
// enlarging) are copies of it. A streamed result is computed row by row in a
// buffer that stays in the cache, and copied from there.
template <typename Pixels>
void scaleStrip(const Pixels &pixels, const PixelBlock &src, const PixelBlock &dst,
                const ColumnSamples &columns, int firstColumn, const SampleRule &ruleY,
                int firstRow)
{
    const int pixelSize = src.pixelSize;
    const std::size_t stripBytes = static_cast<std::size_t>(columns.count) * pixelSize;
    const bool streamed = dst.height > src.height
                          && static_cast<long long>(dst.pitch) * dst.height > STREAMED_RESULT_BYTES;
    unsigned char rowBuffer[STRIP * 4];
    unsigned char *out = dst.pixels + static_cast<std::ptrdiff_t>(firstColumn) * pixelSize;
    int lastY0 = -1;
    int lastY1 = -1;
    for (int y = 0; y < dst.height; ++y, out += dst.pitch) {
        const int y0 = firstSample(firstRow + y, ruleY);
        const int y1 = secondSample(y0, ruleY);
        const bool newSamples = y0 != lastY0 || y1 != lastY1;
        if (newSamples) {
            const unsigned char *row0 = src.pixels + static_cast<std::ptrdiff_t>(y0) * src.pitch;
            const unsigned char *row1 = src.pixels + static_cast<std::ptrdiff_t>(y1) * src.pitch;
            scaleStripRow(pixels, columns, pixelSize, row0, row1, y0 == y1,
                          streamed ? rowBuffer : out);
            lastY0 = y0;
            lastY1 = y1;
        }
        if (streamed) {
            streamRow(out, rowBuffer, stripBytes);
        } else if (!newSamples) {
            std::memcpy(out, out - dst.pitch, stripBytes);
        }
    }
#if ZUBPHOTO_SSE2
    if (streamed) {
        _mm_sfence();
    }
#endif
}

template <typename Pixels>
void scaleStrips(const Pixels &pixels, const PixelBlock &src, const PixelBlock &dst,
                 const SampleRule &ruleX, const SampleRule &ruleY, int firstRow)
{
    ColumnSamples columns;
    for (int x = 0; x < dst.width; x += STRIP) {
        sampleColumns(&columns, x, std::min(STRIP, dst.width - x), ruleX, src.pixelSize);
        scaleStrip(pixels, src, dst, columns, x, ruleY, firstRow);
    }
}

}  // namespace

void fast::scaleBlock(const PixelBlock &src, const PixelBlock &dst, int percentX,
                      int percentY, int firstRow)
{
    if (dst.width <= 0 || dst.height <= 0) {
        return;
    }
    const SampleRule ruleX = sampleRule(percentX, src.width);
    const SampleRule ruleY = sampleRule(percentY, src.height);
    const int red = src.offset[RED];
    const int green = src.offset[GREEN];
    const int blue = src.offset[BLUE];
    if (isWordLayout(src)) {
        scaleStrips(WordPixel{}, src, dst, ruleX, ruleY, firstRow);
    } else if (src.pixelSize == 4) {
        scaleStrips(ChannelPixel<true>{red, green, blue}, src, dst, ruleX, ruleY, firstRow);
    } else {
        scaleStrips(ChannelPixel<false>{red, green, blue}, src, dst, ruleX, ruleY, firstRow);
    }
}

}  // namespace zub
