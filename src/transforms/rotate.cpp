// Quarter and half turns: every pixel moves exactly, alpha included.

#include "frame.h"
#include "kernels.h"
#include "words.h"

#include <ZUBPhoto.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace zub {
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

// Quarter turns of word pixels in squares of SQUARE x SQUARE: a square is
// read one row segment after another into a local copy and written one
// result row segment after another. Squares go in tiles of TILE x TILE, so
// that the result rows of a tile stay in the cache and its pages in the TLB.
constexpr int SQUARE = 8;
constexpr int TILE = 64;

void turnWordSquare(const PixelBlock &src, const PixelBlock &dst, int degrees, int top,
                    int left)
{
    std::uint32_t square[SQUARE][SQUARE];
    for (int r = 0; r < SQUARE; ++r) {
        std::memcpy(square[r], src.pixels + static_cast<std::ptrdiff_t>(top + r) * src.pitch
                                   + static_cast<std::ptrdiff_t>(left) * 4,
                    sizeof square[r]);
    }
    for (int c = 0; c < SQUARE; ++c) {
        std::uint32_t column[SQUARE];
        std::ptrdiff_t row;
        std::ptrdiff_t first;
        if (degrees == 90) {
            row = left + c;
            first = src.height - SQUARE - top;
            for (int k = 0; k < SQUARE; ++k) {
                column[k] = square[SQUARE - 1 - k][c];
            }
        } else {
            row = src.width - 1 - (left + c);
            first = top;
            for (int k = 0; k < SQUARE; ++k) {
                column[k] = square[k][c];
            }
        }
        std::memcpy(dst.pixels + row * dst.pitch + first * 4, column, sizeof column);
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
            for (int top = tileTop; top < tileBottom; top += SQUARE) {
                for (int left = tileLeft; left < tileRight; left += SQUARE) {
                    turnWordSquare(src, dst, degrees, top, left);
                }
            }
        }
    }
    rotatePixels(WordPixel{}, src, dst, degrees, 0, bottom, right, src.width);
    rotatePixels(WordPixel{}, src, dst, degrees, bottom, src.height, 0, src.width);
}

}  // namespace

void rotateBlock(const PixelBlock &src, const PixelBlock &dst, int degrees)
{
    const int red = src.offset[RED];
    const int green = src.offset[GREEN];
    const int blue = src.offset[BLUE];
    const int height = src.height;
    const int width = src.width;
    if (isWordLayout(src) && (degrees == 90 || degrees == 270)) {
        turnWordSquares(src, dst, degrees);
    } else if (isWordLayout(src)) {
        rotatePixels(WordPixel{}, src, dst, degrees, 0, height, 0, width);
    } else if (src.pixelSize == 4) {
        rotatePixels(ChannelPixel<true>{red, green, blue}, src, dst, degrees, 0, height, 0, width);
    } else {
        rotatePixels(ChannelPixel<false>{red, green, blue}, src, dst, degrees, 0, height, 0, width);
    }
}

}  // namespace zub

extern "C" int ZUB_rotateTkImg(Tk_PhotoHandle photo, int degrees)
{
    const zub::PixelBlock src = zub::fetchBlock(photo);
    const bool quarterTurn = degrees == 90 || degrees == 270;
    const int width = quarterTurn ? src.height : src.width;
    const int height = quarterTurn ? src.width : src.height;
    return zub::putSameLayoutResult(photo, src, width, height,
                                    [&](const zub::PixelBlock &result) {
                                        zub::rotateBlock(src, result, degrees);
                                    });
}
