// Opacity: whether a block's pixels all have alpha 255, so that a result
// made from them can be handed to Tk without an alpha channel.

#include "kernels.h"
#include "pixel_access.h"

namespace zub {

// Every pixel's alpha is 255.
bool plain::isOpaque(const PixelBlock &block)
{
    for (int y = 0; y < block.height; ++y) {
        for (int x = 0; x < block.width; ++x) {
            if (alphaOf(block, pixelAt(block, x, y)) != 255u) {
                return false;
            }
        }
    }
    return true;
}

namespace {

// Whether byte 3 of each of the count four-byte pixels from row is 255,
// sixteen pixels at a time.
bool rowIsOpaque(const unsigned char *row, int count)
{
    int x = 0;
#if ZUBPHOTO_SSE2
    const __m128i colours = _mm_set1_epi32(0x00FFFFFF);
    const __m128i ones = _mm_set1_epi32(-1);
    for (; x + 16 <= count; x += 16, row += 64) {
        __m128i all = ones;
        for (int k = 0; k < 4; ++k) {
            const __m128i four = _mm_loadu_si128(reinterpret_cast<const __m128i *>(row + 16 * k));
            all = _mm_and_si128(all, _mm_or_si128(four, colours));
        }
        if (_mm_movemask_epi8(_mm_cmpeq_epi8(all, ones)) != 0xFFFF) {
            return false;
        }
    }
#endif
    unsigned alpha = 255u;
    for (; x < count; ++x, row += 4) {
        alpha &= row[ALPHA];
    }
    return alpha == 255u;
}

}  // namespace

// The fast form: row by row, stopping at the first row that is not.
bool fast::isOpaque(const PixelBlock &block)
{
    if (block.pixelSize != 4) {
        return true;
    }
    for (int y = 0; y < block.height; ++y) {
        if (!rowIsOpaque(pixelAt(block, 0, y), block.width)) {
            return false;
        }
    }
    return true;
}

}  // namespace zub
