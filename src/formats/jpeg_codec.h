// JPEG to rows of pixels and back, on libjpeg, with nothing of Tcl or Tk:
// the photo format over it hands the rows to Tk, and the fuzzer calls it
// alone.

#ifndef ZUBPHOTO_JPEG_CODEC_H
#define ZUBPHOTO_JPEG_CODEC_H

#include "codec_picture.h"

#include <cstddef>

namespace zubjpeg {

// Room for any message of the codec's, libjpeg's own included.
constexpr std::size_t MESSAGE_BYTES = 320;

// The markers of the segments a program may read and write as they are:
// APP0 to APP15 and COM.
constexpr int FIRST_APP_MARKER = 0xE0;
constexpr int COMMENT_MARKER = 0xFE;
bool isSegmentMarker(int marker);

// What a decode tells the one who asked for it, in the order it happens:
// the size of the result (scaled) and its bytes per pixel, 1 for gray or 3
// for red, green, blue; then the segments, when asked for; then the rows,
// top to bottom, each count rows of pixels at pitch bytes from one row to
// the next. A hand that returns false stops the decode, with its message.
struct RowSink {
    void *context;
    bool (*sized)(void *context, int width, int height, int pixelSize, char *message);
    void (*segment)(void *context, int marker, const unsigned char *bytes, unsigned length);
    bool (*rows)(void *context, int firstRow, int count, const unsigned char *pixels,
                 int pitch, char *message);
};

// How a read ends (not "Status", which X11 defines as a macro).
enum class Verdict { Done, NotJpeg, Damaged, Unsupported, Stopped, Unreadable };

// The size of the JPEG in data, reduced by denominator (1, 2, 4 or 8) in
// the DCT; NotJpeg when data does not start a JPEG, Damaged when its header
// is not whole or not sound.
Verdict readSize(const unsigned char *data, std::size_t size, int denominator, int *width,
                int *height);

// Decodes data reduced by denominator, as libjpeg does by default (the
// accurate integer DCT, smooth upsampling), into gray or red, green, blue.
// Any warning of libjpeg's (damaged data, a missing end) fails the decode:
// the rows it would give are not the image.
Verdict decode(const unsigned char *data, std::size_t size, int denominator,
              bool withSegments, const RowSink &sink, char message[MESSAGE_BYTES]);

// A segment to write: marker and up to 65533 bytes.
struct Segment {
    int marker;
    const unsigned char *bytes;
    unsigned length;
};

// Pixels to encode: red, green and blue at offset[0..2] of each pixel; a
// JPEG keeps no alpha.
using Picture = zubcodec::Picture;

// Chroma sampling: the horizontal and vertical factors of luma against
// those of chroma, 1 × 1 for 4:4:4, 2 × 1 for 4:2:2, 2 × 2 for 4:2:0.
struct Encoding {
    int quality;
    int sampleX;
    int sampleY;
    const Segment *segments;
    int segmentCount;
};

// Encodes picture into a buffer from malloc (*output, *outputSize; the
// caller frees it); false with a message when libjpeg fails.
bool encode(const Picture &picture, const Encoding &encoding, unsigned char **output,
            unsigned long *outputSize, char message[MESSAGE_BYTES]);

// A file decoded by decodeFiles: its rows, top to bottom at width *
// pixelSize bytes each, or why there are none (Unreadable: the file could
// not be read, errno in readError).
struct DecodedFile {
    Verdict verdict;
    int readError;
    int width;
    int height;
    int pixelSize;
    const unsigned char *pixels;
    char message[MESSAGE_BYTES];
};

// Files to decode, each reduced by its own denominator. accepts sees the
// (scaled) size of each before its rows are decoded, on the thread that
// decodes it; false, with a message, refuses the file (Stopped). deliver
// receives each file in turn on the thread that called decodeFiles; the
// pixels are the batch's own and go once it returns; false stops the
// batch.
struct FileBatch {
    const char *const *paths;
    const int *denominators;
    int count;
    int threads;
    bool (*accepts)(int width, int height, char *message);
    void *context;
    bool (*deliver)(void *context, int index, const DecodedFile &file);
};

// Decodes the files of batch in up to batch.threads threads that run
// libjpeg and the C library alone, a few files ahead of the one being
// delivered at most, so that memory holds only those. Returns false when
// deliver stopped the batch or no memory was left for the next file.
bool decodeFiles(const FileBatch &batch);

}  // namespace zubjpeg

#endif
