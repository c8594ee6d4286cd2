// Quarter and half turns: every pixel moves exactly, alpha included.

#include "frame.h"
#include "kernels.h"

#include <ZUBPhoto.h>

#include <cstddef>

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

template <bool HasAlpha>
void rotateRows(const PixelBlock &src, const PixelBlock &dst, int degrees)
{
    const int red = src.offset[RED];
    const int green = src.offset[GREEN];
    const int blue = src.offset[BLUE];

    for (int y = 0; y < src.height; ++y) {
        const unsigned char *in = src.pixels + static_cast<std::ptrdiff_t>(y) * src.pitch;
        const RowPath path = rowPath(src, dst, degrees, y);
        unsigned char *out = dst.pixels + path.start;
        for (int x = 0; x < src.width; ++x, in += src.pixelSize, out += path.step) {
            out[red] = in[red];
            out[green] = in[green];
            out[blue] = in[blue];
            if (HasAlpha) {
                out[ALPHA] = in[ALPHA];
            }
        }
    }
}

}  // namespace

void rotateBlock(const PixelBlock &src, const PixelBlock &dst, int degrees)
{
    if (src.pixelSize == 4) {
        rotateRows<true>(src, dst, degrees);
    } else {
        rotateRows<false>(src, dst, degrees);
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
