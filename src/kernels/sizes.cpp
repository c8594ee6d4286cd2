// Sizes and layouts of result blocks.

#include "kernels.h"

#include <climits>

namespace zub {

long long bufferBytes(int width, int height, int pixelSize)
{
    if (width < 0 || height < 0 || pixelSize < 0) {
        return -1;
    }
    const long long pixels = static_cast<long long>(width) * height;
    if (pixelSize > 0 && pixels > INT_MAX / pixelSize) {
        return -1;
    }
    return pixels * pixelSize;
}

long long scaledSide(int side, int percent)
{
    return static_cast<long long>(side) * percent / 100;
}

bool scaledSize(int width, int height, int pixelSize, int percentX,
                int percentY, int *resultWidth, int *resultHeight)
{
    if (width < 0 || height < 0 || percentX < 0 || percentY < 0) {
        return false;
    }
    const long long scaledWidth = scaledSide(width, percentX);
    const long long scaledHeight = scaledSide(height, percentY);
    if (scaledWidth > INT_MAX || scaledHeight > INT_MAX) {
        return false;
    }
    *resultWidth = static_cast<int>(scaledWidth);
    *resultHeight = static_cast<int>(scaledHeight);
    return bufferBytes(*resultWidth, *resultHeight, pixelSize) >= 0;
}

PixelBlock sameLayoutBlock(const PixelBlock &src, unsigned char *pixels,
                           int width, int height)
{
    PixelBlock result = src;
    result.pixels = pixels;
    result.width = width;
    result.height = height;
    result.pitch = src.pixelSize * width;
    return result;
}

PixelBlock grayByteBlock(unsigned char *pixels, int width, int height)
{
    return PixelBlock{pixels, width, height, width, 1, {0, 0, 0, 0}};
}

}  // namespace zub
