// BMP to rows of red, green, blue, alpha, with nothing of Tcl or Tk: the
// photo format over it hands the rows to Tk, and the fuzzer calls it alone.
//
// It reads the OS/2 core header (12 bytes) and OS/2 2.x ones (16, 64), the
// Windows info header (40) and its versions 2 to 5 (52, 56, 108, 124); 1, 4
// and 8 bits through a palette (a short one too), 16 and 32 bits with the
// default colour masks or the header's (an alpha mask gives alpha), 24
// bits; rows upwards or, for a negative height, downwards; RLE8 and RLE4.
// Every size and offset is checked against the bytes there are before any
// pixel is read, and the declared size goes to the caller before anything
// of its size is allocated.

#ifndef ZUBPHOTO_BMP_CODEC_H
#define ZUBPHOTO_BMP_CODEC_H

#include <cstddef>

namespace zubbmp {

constexpr std::size_t MESSAGE_BYTES = 320;

// Whether data starts as a BMP does: "BM" and a header size this codec
// knows.
bool startsBmp(const unsigned char *data, std::size_t size);

// What a decode tells the one who asked for it: the size of the image and
// whether it has alpha, then the rows, top to bottom, count rows of width
// pixels of red, green, blue and alpha (255 where the file has none) at
// pitch bytes from one row to the next. A hand that returns false stops
// the decode, with its message.
struct RowSink {
    void *context;
    bool (*sized)(void *context, int width, int height, bool hasAlpha, char *message);
    bool (*rows)(void *context, int firstRow, int count, const unsigned char *pixels,
                 int pitch, char *message);
};

enum class Verdict { Done, NotBmp, Damaged, Unsupported, Stopped };

// The size that data's header declares; NotBmp when data does not start a
// BMP, Damaged or Unsupported (with a message) when its header is not
// whole, not sound, or of a kind not read.
Verdict readSize(const unsigned char *data, std::size_t size, int *width, int *height,
                char message[MESSAGE_BYTES]);

// Decodes data into the sink's rows.
Verdict decode(const unsigned char *data, std::size_t size, const RowSink &sink,
              char message[MESSAGE_BYTES]);

}  // namespace zubbmp

#endif
