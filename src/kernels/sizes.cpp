// Sizes and layouts of result blocks.

#include "kernels.h"

#include <algorithm>
#include <climits>
#include <cmath>

namespace zub {

// Works out result sides in 64 bits and judges them before they are narrowed to int. scaledSize
// and turnedSize pass their sides to resultSize, which consults bufferBytes last, while keptSize
// checks the buffer alone. The block builders only describe packed memory the caller supplies, so
// sizes must be checked first.
long long bufferBytes(int width, int height, int pixelSize)
{
    if (width < 0 || height < 0 || pixelSize < 0) {
        return -1;
    }
    const long long pixels = static_cast<long long>(width) * height;
    // Dividing the limit keeps the later product from overflowing. At 4 bytes a pixel the most is
    // 536870911 pixels, so 32767 × 32767 is refused.
    if (pixelSize > 0 && pixels > INT_MAX / pixelSize) {
        return -1;
    }
    return pixels * pixelSize;
}

ResultSize resultSize(long long width, long long height, int pixelSize)
{
    SizeLimit limit = SizeLimit::Fits;
    if (width < 0 || height < 0 || width > INT_MAX || height > INT_MAX) {
        limit = SizeLimit::Side;
    } else if (width == 0 || height == 0) {
        limit = SizeLimit::Fits;
    } else if (width > LARGEST_PHOTO_SIDE || height > LARGEST_PHOTO_SIDE) {
        limit = SizeLimit::Side;
    } else if (bufferBytes(static_cast<int>(width), static_cast<int>(height), pixelSize) < 0) {
        limit = SizeLimit::Buffer;
    }
    return ResultSize{width, height, limit};
}

ResultSize scaledSize(int width, int height, int pixelSize, int percentX, int percentY)
{
    const long long scaledWidth = static_cast<long long>(width) * percentX / 100;
    const long long scaledHeight = static_cast<long long>(height) * percentY / 100;
    // A negative factor, possible only in direct calls, gives no size at all.
    if (percentX < 0 || percentY < 0) {
        // Truncation can hide the sign: width 1 at -50 percent gives 0, which resultSize would
        // accept as empty.
        return ResultSize{scaledWidth, scaledHeight, SizeLimit::Side};
    }
    return resultSize(scaledWidth, scaledHeight, pixelSize);
}

ResultSize turnedSize(int width, int height, int pixelSize, int degrees)
{
    const bool quarterTurn = degrees == 90 || degrees == 270;
    return quarterTurn ? resultSize(height, width, pixelSize)
                       : resultSize(width, height, pixelSize);
}

ResultSize keptSize(int width, int height, int pixelSize)
{
    return ResultSize{width, height,
                      bufferBytes(width, height, pixelSize) < 0 ? SizeLimit::Buffer
                                                                : SizeLimit::Fits};
}

// Computed in double precision step by step, as Pillow's thumbnail() does,
// so that the sizes agree with it even where the two neighbours are
// equally near.
ResultSize fittedSize(int width, int height, int boxWidth, int boxHeight, int pixelSize)
{
    // An empty size has no shape to keep.
    if ((width <= boxWidth && height <= boxHeight) || width == 0 || height == 0) {
        return resultSize(width, height, pixelSize);
    }
    const double aspect = static_cast<double>(width) / height;
    const double boxW = boxWidth;
    const double boxH = boxHeight;
    // Of the whole sizes below and above exact, the one that offBy puts
    // nearer, the one below on a tie; at least 1.
    const auto nearer = [](double exact, auto offBy) {
        const double below = std::floor(exact);
        const double above = std::ceil(exact);
        return static_cast<long long>(std::max(offBy(above) < offBy(below) ? above : below, 1.0));
    };
    if (boxW / boxH >= aspect) {
        const long long fitted = nearer(boxH * aspect, [&](double n) {
            return std::fabs(aspect - n / boxH);
        });
        return resultSize(fitted, boxHeight, pixelSize);
    }
    const long long fitted = nearer(boxW / aspect, [&](double n) {
        return n == 0.0 ? 0.0 : std::fabs(aspect - boxW / n);
    });
    return resultSize(boxWidth, fitted, pixelSize);
}

PixelBlock sameLayoutBlock(const PixelBlock &src, unsigned char *pixels,
                           int width, int height)
{
    PixelBlock result = src;
    result.pixels = pixels;
    result.width = width;
    result.height = height;
    // The source's pitch may include padding or belong to another width, so it is not kept.
    result.pitch = src.pixelSize * width;
    return result;
}

PixelBlock grayByteBlock(unsigned char *pixels, int width, int height)
{
    // All four channel offsets are 0, so every channel reads the same gray byte.
    return PixelBlock{pixels, width, height, width, 1, {0, 0, 0, 0}};
}

}  // namespace zub
