// Pixel kernels: pure computations over plain block records. Nothing here
// calls Tcl or Tk, so the kernels run and are tested without a display.

#ifndef ZUBPHOTO_KERNELS_H
#define ZUBPHOTO_KERNELS_H

#include <cstddef>
#include <cstdint>

namespace zub {

enum { RED = 0, GREEN = 1, BLUE = 2, ALPHA = 3 };

// A rectangle of pixels laid out as Tk describes one: pixel (x, y) starts at
// pixels + y * pitch + x * pixelSize; offset[] holds the byte offsets of red,
// green, blue and alpha within a pixel. Alpha exists only when pixelSize is
// 4, and then it is always the byte at offset 3.
struct PixelBlock {
    unsigned char *pixels;
    int width;
    int height;
    int pitch;
    int pixelSize;
    int offset[4];
};

// Size of the result of scaling a width × height block, each side truncated
// as (side * percent) / 100. Fails (returns false) when a percentage is
// negative, a side would not fit an int, or the result buffer of
// pixelSize-byte pixels would exceed INT_MAX bytes.
bool scaledSize(int width, int height, int pixelSize, int percentX,
                int percentY, int *resultWidth, int *resultHeight);

// Bytes of a packed buffer of width × height pixels of pixelSize bytes, or
// -1 when that exceeds INT_MAX (or a dimension is negative).
long long bufferBytes(int width, int height, int pixelSize);

// A block with src's pixel layout over a packed buffer of the given size.
PixelBlock sameLayoutBlock(const PixelBlock &src, unsigned char *pixels,
                           int width, int height);

// Fills dst (same layout as src, sized by scaledSize) with the mean of four
// single-precision samples per pixel.
void scaleBlock(const PixelBlock &src, const PixelBlock &dst, int percentX,
                int percentY);

// Fills dst (same layout as src; width and height swapped for 90 and 270)
// with src turned clockwise by degrees; other angles copy.
void rotateBlock(const PixelBlock &src, const PixelBlock &dst, int degrees);

// Writes one opaque gray level per pixel of src, rows packed with no gap:
// the channel mean laid over white by the pixel's alpha.
void grayBlock(const PixelBlock &src, unsigned char *gray);

// Writes one level per pixel of src, rows packed with no gap, each 0 or 255:
// Floyd-Steinberg in whole sixteenths from the gray levels of src or, for
// one-byte pixels, from each pixel's byte as it stands. The levels are
// diffused in the output itself.
void ditherBlock(const PixelBlock &src, unsigned char *levels);

}  // namespace zub

#endif
