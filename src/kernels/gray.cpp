// Gray: the plain mean of red, green and blue laid over white by alpha.

#include "kernels.h"
#include "pixel_access.h"

#include <cstddef>

namespace zub {
namespace {

inline unsigned grayLevel(unsigned red, unsigned green, unsigned blue, unsigned alpha)
{
    const unsigned mean = (red + green + blue) / 3u;
    return 255u - ((255u - mean) * alpha) / 255u;
}

}  // namespace

// The level of pixel (x, y), stored at byte y × W + x, is 255 - ((255 -
// mean) × alpha) / 255, where mean = (red + green + blue) / 3, each division
// rounding down.
void plain::grayBlock(const PixelBlock &src, unsigned char *gray)
{
    for (int y = 0; y < src.height; ++y) {
        for (int x = 0; x < src.width; ++x) {
            const unsigned char *pixel = pixelAt(src, x, y);
            gray[static_cast<std::ptrdiff_t>(y) * src.width + x] = static_cast<unsigned char>(
                grayLevel(pixel[src.offset[RED]], pixel[src.offset[GREEN]],
                          pixel[src.offset[BLUE]], alphaOf(src, pixel)));
        }
    }
}

// The fast form: a row at a time, eight word pixels at a time in SSE2.
namespace {

template <bool HasAlpha>
void grayChannelRow(const PixelBlock &src, const unsigned char *in, unsigned char *out)
{
    const int red = src.offset[RED];
    const int green = src.offset[GREEN];
    const int blue = src.offset[BLUE];
    for (int x = 0; x < src.width; ++x, in += src.pixelSize) {
        out[x] = static_cast<unsigned char>(
            grayLevel(in[red], in[green], in[blue], HasAlpha ? in[ALPHA] : 255u));
    }
}

// Word layout: red, green and blue are bytes 0 to 2 in some order, which
// their sum does not depend on.
void grayWordRow(const unsigned char *in, unsigned char *out, int width)
{
    int x = 0;
#if ZUBPHOTO_SSE2
    // Eight pixels at a time in 16-bit lanes. The divisions are exact
    // multiplications for every sum (up to 765) and product (up to 65025):
    // s / 3 = (s * 0xAAAB) >> 17 and p / 255 = (p * 0x8081) >> 23.
    const __m128i low = _mm_set1_epi32(0xFF);
    const __m128i white = _mm_set1_epi16(255);
    const __m128i third = _mm_set1_epi16(static_cast<short>(0xAAAB));
    const __m128i by255 = _mm_set1_epi16(static_cast<short>(0x8081));
    for (; x + 8 <= width; x += 8, in += 32) {
        const __m128i p0 = _mm_loadu_si128(reinterpret_cast<const __m128i *>(in));
        const __m128i p1 = _mm_loadu_si128(reinterpret_cast<const __m128i *>(in + 16));
        const __m128i sum0 = _mm_add_epi32(_mm_add_epi32(_mm_and_si128(p0, low),
                                                         _mm_and_si128(_mm_srli_epi32(p0, 8), low)),
                                           _mm_and_si128(_mm_srli_epi32(p0, 16), low));
        const __m128i sum1 = _mm_add_epi32(_mm_add_epi32(_mm_and_si128(p1, low),
                                                         _mm_and_si128(_mm_srli_epi32(p1, 8), low)),
                                           _mm_and_si128(_mm_srli_epi32(p1, 16), low));
        const __m128i sum = _mm_packs_epi32(sum0, sum1);
        const __m128i alpha = _mm_packs_epi32(_mm_srli_epi32(p0, 24), _mm_srli_epi32(p1, 24));
        const __m128i mean = _mm_srli_epi16(_mm_mulhi_epu16(sum, third), 1);
        const __m128i cover = _mm_mullo_epi16(_mm_sub_epi16(white, mean), alpha);
        const __m128i level = _mm_sub_epi16(white, _mm_srli_epi16(_mm_mulhi_epu16(cover, by255), 7));
        _mm_storel_epi64(reinterpret_cast<__m128i *>(out + x), _mm_packus_epi16(level, level));
    }
#endif
    for (; x < width; ++x, in += 4) {
        out[x] = static_cast<unsigned char>(grayLevel(in[0], in[1], in[2], in[ALPHA]));
    }
}

void grayRow(const PixelBlock &src, int y, unsigned char *out)
{
    const unsigned char *in = src.pixels + static_cast<std::ptrdiff_t>(y) * src.pitch;
    if (isWordLayout(src)) {
        grayWordRow(in, out, src.width);
    } else if (src.pixelSize == 4) {
        grayChannelRow<true>(src, in, out);
    } else {
        grayChannelRow<false>(src, in, out);
    }
}

}  // namespace

void fast::grayBlock(const PixelBlock &src, unsigned char *gray)
{
    for (int y = 0; y < src.height; ++y) {
        grayRow(src, y, gray + static_cast<std::ptrdiff_t>(y) * src.width);
    }
}

}  // namespace zub
