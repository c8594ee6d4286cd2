// Quarter and half turns: every pixel moves exactly, alpha included.

#include "kernels.h"
#include "pixel_access.h"

#include <algorithm>
#include <cstddef>
#include <cstring>

namespace zub {

// Source pixel (x, y) of a W × H block lands at result column H - 1 - y,
// row x when turned by 90 (clockwise); at W - 1 - x, H - 1 - y by 180; at
// y, W - 1 - x by 270; any other angle leaves it where it is.
void plain::rotateBlock(const PixelBlock &src, const PixelBlock &dst, int degrees)
{
    const int w = src.width;
    const int h = src.height;
    const Channels channels = channelsOf(src);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            int column = x;
            int row = y;
            if (degrees == 90) {
                column = h - 1 - y;
                row = x;
            } else if (degrees == 180) {
                column = w - 1 - x;
                row = h - 1 - y;
            } else if (degrees == 270) {
                column = y;
                row = w - 1 - x;
            }
            const unsigned char *in = pixelAt(src, x, y);
            unsigned char *out = pixelAt(dst, column, row);
            for (int c = 0; c < channels.count; ++c) {
                out[channels.offset[c]] = in[channels.offset[c]];
            }
        }
    }
}

// The fast form: whole-word pixels, quarter turns in cache-sized tiles of
// squares transposed in registers, half turns four pixels at a time.
namespace {

// Where a source row lands: the result pixel of its first pixel and the
// distance in bytes from one result pixel to the next along the row.
struct RowPath {
    std::ptrdiff_t start;
    std::ptrdiff_t step;
};

RowPath rowPath(const PixelBlock &src, const PixelBlock &dst, int degrees, int y)
{
    const std::ptrdiff_t pixelSize = dst.pixelSize;
    const std::ptrdiff_t pitch = dst.pitch;
    switch (degrees) {
    case 90:
        return RowPath{(src.height - 1 - y) * pixelSize, pitch};
    case 180:
        return RowPath{(src.height - 1 - y) * pitch + (src.width - 1) * pixelSize,
                       -pixelSize};
    case 270:
        return RowPath{(src.width - 1) * pitch + y * pixelSize, -pitch};
    default:
        return RowPath{y * pitch, pixelSize};
    }
}

// Moves the pixels of source rows top to bottom - 1, columns left to
// right - 1, one at a time.
template <typename Pixel>
void rotatePixels(const Pixel &pixel, const PixelBlock &src, const PixelBlock &dst,
                  int degrees, int top, int bottom, int left, int right)
{
    for (int y = top; y < bottom; ++y) {
        const unsigned char *in = src.pixels + static_cast<std::ptrdiff_t>(y) * src.pitch
                                  + static_cast<std::ptrdiff_t>(left) * src.pixelSize;
        const RowPath path = rowPath(src, dst, degrees, y);
        unsigned char *out = dst.pixels + path.start + left * path.step;
        for (int x = left; x < right; ++x, in += src.pixelSize, out += path.step) {
            pixel.copy(out, in);
        }
    }
}

// Half turns of word pixels: each source row, read forwards four pixels at a
// time, is written backwards from the end of its mirrored result row.
void halfTurnWords(const PixelBlock &src, const PixelBlock &dst)
{
    for (int y = 0; y < src.height; ++y) {
        const unsigned char *in = src.pixels + static_cast<std::ptrdiff_t>(y) * src.pitch;
        unsigned char *out = dst.pixels + static_cast<std::ptrdiff_t>(src.height - 1 - y) * dst.pitch
                             + static_cast<std::ptrdiff_t>(src.width) * 4;
        int x = 0;
#if ZUBPHOTO_SSE2
        for (; x + 4 <= src.width; x += 4, in += 16) {
            out -= 16;
            const __m128i four = _mm_loadu_si128(reinterpret_cast<const __m128i *>(in));
            _mm_storeu_si128(reinterpret_cast<__m128i *>(out),
                             _mm_shuffle_epi32(four, _MM_SHUFFLE(0, 1, 2, 3)));
        }
#endif
        for (; x < src.width; ++x, in += 4) {
            out -= 4;
            WordPixel{}.copy(out, in);
        }
    }
}

// Quarter turns of word pixels in squares of SQUARE x SQUARE: the four row
// segments of a square are read whole and come out as four result row
// segments, transposed in registers. Squares go in tiles of TILE x TILE, so
// that the rows of a tile stay in the cache and its pages in the TLB, and
// within a tile a column of squares at a time, so that each result row
// segment of the tile is written from start to end in one go.
constexpr int SQUARE = 4;
constexpr int TILE = 64;

// Result row c of a square is column c of source rows a, b, c and d.
#if ZUBPHOTO_SSE2
void storeTransposed(const unsigned char *a, const unsigned char *b, const unsigned char *c,
                     const unsigned char *d, unsigned char *out, std::ptrdiff_t outStep)
{
    const __m128i rowA = _mm_loadu_si128(reinterpret_cast<const __m128i *>(a));
    const __m128i rowB = _mm_loadu_si128(reinterpret_cast<const __m128i *>(b));
    const __m128i rowC = _mm_loadu_si128(reinterpret_cast<const __m128i *>(c));
    const __m128i rowD = _mm_loadu_si128(reinterpret_cast<const __m128i *>(d));
    const __m128i ab01 = _mm_unpacklo_epi32(rowA, rowB);
    const __m128i cd01 = _mm_unpacklo_epi32(rowC, rowD);
    const __m128i ab23 = _mm_unpackhi_epi32(rowA, rowB);
    const __m128i cd23 = _mm_unpackhi_epi32(rowC, rowD);
    _mm_storeu_si128(reinterpret_cast<__m128i *>(out), _mm_unpacklo_epi64(ab01, cd01));
    _mm_storeu_si128(reinterpret_cast<__m128i *>(out + outStep), _mm_unpackhi_epi64(ab01, cd01));
    _mm_storeu_si128(reinterpret_cast<__m128i *>(out + 2 * outStep), _mm_unpacklo_epi64(ab23, cd23));
    _mm_storeu_si128(reinterpret_cast<__m128i *>(out + 3 * outStep), _mm_unpackhi_epi64(ab23, cd23));
}
#else
void storeTransposed(const unsigned char *a, const unsigned char *b, const unsigned char *c,
                     const unsigned char *d, unsigned char *out, std::ptrdiff_t outStep)
{
    const unsigned char *rows[SQUARE] = {a, b, c, d};
    for (int column = 0; column < SQUARE; ++column, out += outStep) {
        for (int k = 0; k < SQUARE; ++k) {
            std::memcpy(out + 4 * k, rows[k] + 4 * column, 4);
        }
    }
}
#endif

// A quarter turn to the right takes the square's rows bottom to top into
// result rows top to bottom; a turn to the left takes them top to bottom into
// result rows bottom to top.
void turnWordSquare(const PixelBlock &src, const PixelBlock &dst, int degrees, int top,
                    int left)
{
    const std::ptrdiff_t pitch = src.pitch;
    const unsigned char *row = src.pixels + top * pitch + static_cast<std::ptrdiff_t>(left) * 4;
    if (degrees == 90) {
        unsigned char *out = dst.pixels + static_cast<std::ptrdiff_t>(left) * dst.pitch
                             + static_cast<std::ptrdiff_t>(src.height - SQUARE - top) * 4;
        storeTransposed(row + 3 * pitch, row + 2 * pitch, row + pitch, row, out, dst.pitch);
    } else {
        unsigned char *out = dst.pixels
                             + static_cast<std::ptrdiff_t>(src.width - 1 - left) * dst.pitch
                             + static_cast<std::ptrdiff_t>(top) * 4;
        storeTransposed(row, row + pitch, row + 2 * pitch, row + 3 * pitch, out, -dst.pitch);
    }
}

void turnWordSquares(const PixelBlock &src, const PixelBlock &dst, int degrees)
{
    const int bottom = src.height - src.height % SQUARE;
    const int right = src.width - src.width % SQUARE;
    for (int tileTop = 0; tileTop < bottom; tileTop += TILE) {
        const int tileBottom = std::min(tileTop + TILE, bottom);
        for (int tileLeft = 0; tileLeft < right; tileLeft += TILE) {
            const int tileRight = std::min(tileLeft + TILE, right);
            for (int left = tileLeft; left < tileRight; left += SQUARE) {
                for (int top = tileTop; top < tileBottom; top += SQUARE) {
                    turnWordSquare(src, dst, degrees, top, left);
                }
            }
        }
    }
    rotatePixels(WordPixel{}, src, dst, degrees, 0, bottom, right, src.width);
    rotatePixels(WordPixel{}, src, dst, degrees, bottom, src.height, 0, src.width);
}

// Any other angle of word pixels: each row copied whole.
void copyWordRows(const PixelBlock &src, const PixelBlock &dst)
{
    const std::size_t rowBytes = static_cast<std::size_t>(src.width) * 4;
    for (int y = 0; y < src.height; ++y) {
        std::memcpy(pixelAt(dst, 0, y), pixelAt(src, 0, y), rowBytes);
    }
}

}  // namespace

void fast::rotateBlock(const PixelBlock &src, const PixelBlock &dst, int degrees)
{
    const int red = src.offset[RED];
    const int green = src.offset[GREEN];
    const int blue = src.offset[BLUE];
    const int height = src.height;
    const int width = src.width;
    if (isWordLayout(src) && (degrees == 90 || degrees == 270)) {
        turnWordSquares(src, dst, degrees);
    } else if (isWordLayout(src) && degrees == 180) {
        halfTurnWords(src, dst);
    } else if (isWordLayout(src)) {
        copyWordRows(src, dst);
    } else if (src.pixelSize == 4) {
        rotatePixels(ChannelPixel<true>{red, green, blue}, src, dst, degrees, 0, height, 0, width);
    } else {
        rotatePixels(ChannelPixel<false>{red, green, blue}, src, dst, degrees, 0, height, 0, width);
    }
}

PixelBlock rotationSource(const PixelBlock &src, int degrees, int firstRow, int rows)
{
    PixelBlock part = src;
    if (degrees == 90 || degrees == 270) {
        const int firstColumn = degrees == 90 ? firstRow : src.width - firstRow - rows;
        part.pixels = pixelAt(src, firstColumn, 0);
        part.width = rows;
    } else {
        const int firstSourceRow = degrees == 180 ? src.height - firstRow - rows : firstRow;
        part.pixels = pixelAt(src, 0, firstSourceRow);
        part.height = rows;
    }
    return part;
}

void copyBlock(const PixelBlock &src, const PixelBlock &dst)
{
    rotateBlock(src, dst, 0);
}

}  // namespace zub
