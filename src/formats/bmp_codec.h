// BMP to rows of red, green, blue, alpha, with nothing of Tcl or Tk: the
// photo format over it hands the rows to Tk, and the fuzzer calls it alone.
//
// It reads the OS/2 core header (12 bytes) and OS/2 2.x ones (16, 64), the
// Windows info header (40) and its versions 2 to 5 (52, 56, 108, 124); 1, 4
// and 8 bits through a palette (a short one too), 16 and 32 bits with the
// default colour masks or the header's (an alpha mask gives alpha), 24
// bits; rows upwards or, for a negative height, downwards; RLE8 and RLE4.
// Every size and offset is checked against the bytes there are before any
// pixel is read, and the declared size against what a photo keeps before
// anything of its size is allocated.

#ifndef ZUBPHOTO_BMP_CODEC_H
#define ZUBPHOTO_BMP_CODEC_H

#include "codec_outcome.h"

#include <cstddef>

namespace zubbmp {

using zubcodec::Outcome;
using zubcodec::Verdict;
constexpr std::size_t MESSAGE_BYTES = zubcodec::MESSAGE_BYTES;

// Whether data starts as a BMP does: "BM" and a header size this codec
// knows.
bool startsBmp(const unsigned char *data, std::size_t size);

// What a decode tells the one who asked for it: the size of the image and
// whether it has alpha, then the rows, top to bottom, count rows of width
// pixels of red, green, blue and alpha (255 where the file has none) at
// pitch bytes from one row to the next. A hand that returns other than
// Done stops the decode with that verdict and its message.
struct RowSink {
    void *context;
    Verdict (*sized)(void *context, int width, int height, bool hasAlpha, char *message);
    Verdict (*rows)(void *context, int firstRow, int count, const unsigned char *pixels,
                    int pitch, char *message);
};

// allowDamaged reads run-length data that ends before the image does, the
// pixels it never reaches at palette index 0.
struct Options {
    bool allowDamaged;
};

// What data, the start of a file of total bytes (0 while that is not
// known), declares: NotOfFormat when it does not start a BMP; Incomplete
// while the start cannot tell yet; Damaged or Unsupported when its header
// is not whole, not sound, or of a kind not read, or the file cannot hold
// its size (rows cut short, run-length data that ends before its first
// row); a limit when a photo cannot keep its size. The declared size comes
// with each but the first two.
Outcome declare(const unsigned char *data, std::size_t size, std::size_t total);

// Decodes data into the sink's rows, once the whole file is checked: a
// damaged one tells the sink nothing.
Outcome decode(const unsigned char *data, std::size_t size, const Options &options,
               const RowSink &sink);

}  // namespace zubbmp

#endif
