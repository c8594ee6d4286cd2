// Gray: the plain mean of red, green and blue laid over white by alpha.

#include "frame.h"
#include "kernels.h"

#include <ZUBPhoto.h>

#include <cstddef>

namespace zub {
namespace {

// Turns a photo into one gray byte per pixel: the exported call fetches the block and passes
// putGrayResult a callback that fills the packed buffer, with the row loop chosen once by pixel
// size.
template <bool HasAlpha>
void grayRows(const PixelBlock &src, unsigned char *gray)
{
    const int red = src.offset[RED];
    const int green = src.offset[GREEN];
    const int blue = src.offset[BLUE];

    for (int y = 0; y < src.height; ++y) {
        const unsigned char *in = src.pixels + static_cast<std::ptrdiff_t>(y) * src.pitch;
        unsigned char *out = gray + static_cast<std::ptrdiff_t>(y) * src.width;
        for (int x = 0; x < src.width; ++x, in += src.pixelSize) {
            const unsigned mean = (in[red] + in[green] + in[blue]) / 3u;
            const unsigned alpha = HasAlpha ? in[ALPHA] : 255u;
            // The share taken from white is truncated, so the level never falls below the mean:
            // mean 100 at alpha 128 gives 255 - 19840 / 255 = 178. Alpha 255 gives the mean
            // itself, alpha 0 gives white.
            out[x] = static_cast<unsigned char>(255u - ((255u - mean) * alpha) / 255u);
        }
    }
}

}  // namespace

void grayBlock(const PixelBlock &src, unsigned char *gray)
{
    if (src.pixelSize == 4) {
        grayRows<true>(src, gray);
    } else {
        grayRows<false>(src, gray);
    }
}

}  // namespace zub

extern "C" int ZUB_grayTkImg(Tk_PhotoHandle photo)
{
    const zub::PixelBlock src = zub::fetchBlock(photo);
    return zub::putGrayResult(photo, src, [&](unsigned char *gray) {
        zub::grayBlock(src, gray);
    });
}
