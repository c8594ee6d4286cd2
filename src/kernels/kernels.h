// Pixel kernels: pure computations over plain block records. Nothing here
// calls Tcl or Tk, so the kernels build, run and are tested without them.
//
// Every transform comes in two forms that give the same bytes: plain::, its
// rule as the rule reads, pixel by pixel; and fast::, by whole words, strips,
// tiles, tables and SSE2. The library runs the fast forms, or the plain ones
// when it is built with ZUBPHOTO_SIMD off; the differential test holds the
// two together.

#ifndef ZUBPHOTO_KERNELS_H
#define ZUBPHOTO_KERNELS_H

#include "sizes.h"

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

// A block with src's pixel layout over a packed buffer of the given size.
PixelBlock sameLayoutBlock(const PixelBlock &src, unsigned char *pixels,
                           int width, int height);

// A block of one byte per pixel, rows packed, that reads as opaque gray.
PixelBlock grayByteBlock(unsigned char *pixels, int width, int height);

// Scaling fills dst (same layout as src, sized by scaledSize, or a band of
// its rows from firstRow on) with the mean of four single-precision samples
// per pixel. Rotation fills dst (same layout as src; width and height
// swapped for 90 and 270) with src turned clockwise by degrees; other angles
// copy. Gray writes one opaque gray level per pixel of src, rows packed with
// no gap: the channel mean laid over white by the pixel's alpha. Dithering
// writes one level per pixel of src, rows packed, each 0 or 255:
// Floyd-Steinberg in whole sixteenths from the gray levels of src or, for
// one-byte pixels, from each pixel's byte as it stands, diffused in the
// output itself. A block is opaque when every four-byte pixel has alpha 255;
// pixels of other sizes have no alpha and always are.
namespace plain {
void scaleBlock(const PixelBlock &src, const PixelBlock &dst, int percentX, int percentY,
                int firstRow = 0);
void rotateBlock(const PixelBlock &src, const PixelBlock &dst, int degrees);
void grayBlock(const PixelBlock &src, unsigned char *gray);
void ditherBlock(const PixelBlock &src, unsigned char *levels);
bool isOpaque(const PixelBlock &block);
}  // namespace plain

// Rows of a black-and-white result that the caller's thread takes while
// other threads go on making the rest: take(context, firstRow, endRow) is
// called on the caller's thread, between the rows it makes itself, for
// bands of about bandRows final rows, in order from the top; when it
// returns false it is called no more. start(context), when given, is
// called on the caller's thread once the other threads are at work and
// before any rows are taken (so that what the caller must still do first
// runs beside them); when it returns false none are taken.
struct FinishedRows {
    bool (*take)(void *context, int firstRow, int endRow);
    void *context;
    int bandRows;
    bool (*start)(void *context);
};

// What the threads of black and white do with the source pixels they have
// read: leave them in their caches, or push them out (where the processor
// can), which pays when another thread is to write over them and would
// otherwise take every line back from those caches.
enum class SourceLines { Kept, Evicted };

namespace fast {
void scaleBlock(const PixelBlock &src, const PixelBlock &dst, int percentX, int percentY,
                int firstRow = 0);
void rotateBlock(const PixelBlock &src, const PixelBlock &dst, int degrees);
void grayBlock(const PixelBlock &src, unsigned char *gray);
// Dithering runs in a wavefront of rows on up to threads threads of its
// own (the caller's among them) when a block is large enough to gain;
// nothing else runs on them. The count of three arguments is used as
// given, for tests and benchmarks; the other forms take ditherThreads.
// Rows are handed to rows, when given, only while other threads run; those
// not handed over are final when the call returns.
void ditherBlock(const PixelBlock &src, unsigned char *levels);
void ditherBlock(const PixelBlock &src, unsigned char *levels, int threads,
                 const FinishedRows *rows = nullptr, SourceLines lines = SourceLines::Kept);
int ditherThreads(int width, int height);
bool isOpaque(const PixelBlock &block);
}  // namespace fast

// The forms the library runs.
#if ZUBPHOTO_SIMD
namespace chosen = fast;
#else
namespace chosen = plain;
#endif

inline void scaleBlock(const PixelBlock &src, const PixelBlock &dst, int percentX, int percentY,
                       int firstRow = 0)
{
    chosen::scaleBlock(src, dst, percentX, percentY, firstRow);
}

inline void rotateBlock(const PixelBlock &src, const PixelBlock &dst, int degrees)
{
    chosen::rotateBlock(src, dst, degrees);
}

inline void grayBlock(const PixelBlock &src, unsigned char *gray)
{
    chosen::grayBlock(src, gray);
}

inline void ditherBlock(const PixelBlock &src, unsigned char *levels)
{
    chosen::ditherBlock(src, levels);
}

// The plain form makes every row in the caller's thread and hands none over.
inline void ditherBlock(const PixelBlock &src, unsigned char *levels, const FinishedRows &rows,
                        SourceLines lines)
{
#if ZUBPHOTO_SIMD
    fast::ditherBlock(src, levels, fast::ditherThreads(src.width, src.height), &rows, lines);
#else
    (void)rows;
    (void)lines;
    plain::ditherBlock(src, levels);
#endif
}

inline bool isOpaque(const PixelBlock &block)
{
    return chosen::isOpaque(block);
}

// The part of src that turns by degrees into rows firstRow to firstRow +
// rows - 1 of the result: a band of columns for the quarter turns, of rows
// otherwise.
PixelBlock rotationSource(const PixelBlock &src, int degrees, int firstRow, int rows);

// dst (same layout and size as src) gets src's pixels: the turn by 0.
void copyBlock(const PixelBlock &src, const PixelBlock &dst);

}  // namespace zub

#endif
