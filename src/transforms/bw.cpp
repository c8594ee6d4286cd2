// Black and white by Floyd-Steinberg error diffusion in whole sixteenths.
//
// The levels are diffused in the scratch buffer itself: each level is read
// once, before its own result overwrites it, and the errors go only to
// pixels not yet visited. So the photo is fetched once and put once, and
// ends exactly as if it had first been put back gray.

#include "frame.h"
#include "kernels.h"

#include <ZUBPhoto.h>

#include <cstddef>

namespace zub {
namespace {

inline void addClamped(unsigned char *level, int amount)
{
    const int sum = *level + amount;
    *level = static_cast<unsigned char>(sum > 255 ? 255 : (sum < 0 ? 0 : sum));
}

}  // namespace

void ditherLevels(const PixelBlock &src, unsigned char *levels)
{
    if (src.pixelSize >= 2) {
        grayBlock(src, levels);
        return;
    }
    for (int y = 0; y < src.height; ++y) {
        const unsigned char *in = src.pixels + static_cast<std::ptrdiff_t>(y) * src.pitch;
        unsigned char *out = levels + static_cast<std::ptrdiff_t>(y) * src.width;
        for (int x = 0; x < src.width; ++x, in += src.pixelSize) {
            out[x] = in[0];
        }
    }
}

void ditherInPlace(unsigned char *levels, int width, int height)
{
    for (int y = 0; y < height; ++y) {
        unsigned char *row = levels + static_cast<std::ptrdiff_t>(y) * width;
        unsigned char *below = y + 1 < height ? row + width : nullptr;
        for (int x = 0; x < width; ++x) {
            const int value = row[x];
            const int result = value >= 128 ? 255 : 0;
            row[x] = static_cast<unsigned char>(result);
            const int error = (value - result) / 16;
            if (below) {
                if (x > 0) {
                    addClamped(below + x - 1, 3 * error);
                }
                addClamped(below + x, 5 * error);
                if (x + 1 < width) {
                    addClamped(below + x + 1, error);
                }
            }
            if (x + 1 < width) {
                addClamped(row + x + 1, 7 * error);
            }
        }
    }
}

int ditherPhoto(Tk_PhotoHandle photo)
{
    const PixelBlock src = fetchBlock(photo);
    return putGrayResult(photo, src, [&](unsigned char *levels) {
        ditherLevels(src, levels);
        ditherInPlace(levels, src.width, src.height);
    });
}

}  // namespace zub

extern "C" void ZUB_BWTkImg(Tk_PhotoHandle photo)
{
    zub::ditherPhoto(photo);
}
