// JPEG to rows of pixels and back, on libjpeg, with nothing of Tcl or Tk:
// the photo format over it hands the rows to Tk, and the fuzzer calls it
// alone.

#ifndef ZUBPHOTO_JPEG_CODEC_H
#define ZUBPHOTO_JPEG_CODEC_H

#include "codec_outcome.h"
#include "codec_picture.h"

#include <cstddef>

namespace zubjpeg {

using zubcodec::Outcome;
using zubcodec::Verdict;
constexpr std::size_t MESSAGE_BYTES = zubcodec::MESSAGE_BYTES;

// The markers of the segments a program may read and write as they are:
// APP0 to APP15 and COM.
constexpr int FIRST_APP_MARKER = 0xE0;
constexpr int COMMENT_MARKER = 0xFE;
bool isSegmentMarker(int marker);

// Whether data starts a JPEG: the start of image and the first byte of the
// marker after it, which every JPEG has.
bool startsJpeg(const unsigned char *data, std::size_t size);

// What a decode tells the one who asked for it, in the order it happens:
// the size of the result (reduced) and its bytes per pixel, 1 for gray or 3
// for red, green, blue; then the segments, when asked for; then the rows,
// top to bottom, each count rows of pixels at pitch bytes from one row to
// the next. A hand that returns other than Done stops the decode with that
// verdict and its message.
struct RowSink {
    void *context;
    Verdict (*sized)(void *context, int width, int height, int pixelSize, char *message);
    void (*segment)(void *context, int marker, const unsigned char *bytes, unsigned length);
    Verdict (*rows)(void *context, int firstRow, int count, const unsigned char *pixels,
                    int pitch, char *message);
};

// How a file is read: reduced by denominator (1, 2, 4 or 8) in the DCT;
// with its segments handed to the sink; and whether libjpeg's warnings
// (damaged data, a missing end) are let pass as libjpeg lets them, with
// the rows it makes up (gray after a premature end), or fail the read.
struct Reading {
    int denominator;
    bool withSegments;
    bool allowDamaged;
};

// What the header of data, the start of a file of total bytes (0 while
// that is not known), declares read as reading says: Done with the size of the result (reduced);
// NotOfFormat when data does not start a JPEG; Incomplete while the start
// cannot tell yet; Damaged or Unsupported when the header is not whole,
// not sound or of a kind not read; a limit, with the full declared size,
// when a photo cannot keep the image.
Outcome declare(const unsigned char *data, std::size_t size, std::size_t total,
                const Reading &reading);

// Decodes data as libjpeg does by default (the accurate integer DCT, smooth
// upsampling), into gray or red, green, blue; CMYK and YCCK become red,
// green, blue as Photoshop's inverted CMYK (the Adobe convention). The
// declared size is checked first, as declare checks it.
Outcome decode(const unsigned char *data, std::size_t size, const Reading &reading,
               const RowSink &sink);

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
// gray writes one channel, the red samples, and no chroma at all.
struct Encoding {
    int quality;
    int sampleX;
    int sampleY;
    bool gray;
    const Segment *segments;
    int segmentCount;
};

// Whether every pixel of picture has red = green = blue.
bool isGray(const Picture &picture);

// Encodes picture into output, 64 KB at a time; false with a message when
// libjpeg fails, memory runs out or the output does ("the output failed",
// the output's own reason being its to keep).
bool encode(const Picture &picture, const Encoding &encoding, const zubcodec::Output &output,
            char message[MESSAGE_BYTES]);

// A file decoded by decodeFiles: its rows, top to bottom at width *
// pixelSize bytes each (the outcome's size), or why there are none
// (Unreadable: the file could not be read, errno in readError).
struct DecodedFile {
    Outcome outcome;
    int readError;
    int pixelSize;
    const unsigned char *pixels;
};

// Files to decode, each reduced by its own denominator, damaged ones let
// pass where allowDamaged says. deliver receives each file in turn on the
// thread that called decodeFiles; the pixels are the batch's own and go
// once it returns; false stops the batch.
struct FileBatch {
    const char *const *paths;
    const int *denominators;
    bool allowDamaged;
    int count;
    int threads;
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
