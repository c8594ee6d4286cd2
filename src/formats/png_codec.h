// PNG to rows of pixels and back, with nothing of Tcl or Tk: the photo
// format over it hands the rows to Tk, and the fuzzer calls it alone.
//
// Reading is libspng's (Debian libspng-dev): it reads every kind of PNG,
// checks every chunk's CRC and the image data's Adler-32, and is as fast as
// libpng 1.6 on the same zlib (0.33 s against 0.31 s for a 24-megapixel
// photo); beside libpng it returns errors instead of jumping out of the
// caller, bounds the metadata it holds, and gives the profile and texts
// decompressed. Writing frames the chunks here and compresses the image
// data with libdeflate (Debian libdeflate-dev), which neither PNG library
// can use:
// measured on a 6000 x 4000 camera-like photo, libdeflate at level 6 takes
// 1.0 s where zlib at its level 6 takes 5.3 s for the same size, and zlib
// at the levels that take libdeflate's time (1 to 3) writes files 10 %
// larger than ImageMagick's on photos of little noise. libdeflate
// compresses a whole buffer at once: the filtered rows are held whole
// (one byte a sample and one a row) beside the compressed stream.

#ifndef ZUBPHOTO_PNG_CODEC_H
#define ZUBPHOTO_PNG_CODEC_H

#include "codec_outcome.h"
#include "codec_picture.h"

#include <cstddef>

namespace zubpng {

using zubcodec::Outcome;
using zubcodec::Verdict;

constexpr std::size_t MESSAGE_BYTES = zubcodec::MESSAGE_BYTES;

// Whether data starts with the PNG signature.
bool startsPng(const unsigned char *data, std::size_t size);

// What data, the start of a file of total bytes (0 while that is not
// known), declares: Done with the size of the image; NotOfFormat;
// Incomplete while the header, or image data that could hold its rows,
// may still come; Damaged for a header that is not sound, or whole data
// whose image data cannot hold the rows the header declares (deflate
// makes at most 1032 bytes of one: a few bytes declaring a large image are
// refused before any memory is taken for it); a limit for a size no photo
// keeps.
Outcome declare(const unsigned char *data, std::size_t size, std::size_t total);

// A chunk of metadata as a decode gives it: kind is "iCCP", "eXIf",
// "tEXt", "zTXt" or "iTXt"; keyword is the profile's name or the text's
// keyword (empty for eXIf); bytes are the profile (decompressed), the EXIF
// or the text (decompressed; Latin-1 for tEXt and zTXt, UTF-8 for iTXt),
// language and translated the iTXt's own (empty otherwise).
struct MetadataChunk {
    const char *kind;
    const char *keyword;
    const unsigned char *bytes;
    std::size_t length;
    const char *language;
    const char *translated;
};

// What a decode tells the one who asked for it, in the order it happens:
// the size of the image and its bytes per pixel (1 gray, 2 gray and alpha,
// 3 red, green, blue, 4 and alpha); then the rows, top to bottom, count
// rows at pitch bytes from one to the next; then, when asked for and once
// the end chunk is read, the metadata chunks wherever they were. A hand
// that returns other than Done ends the decode with that verdict and its
// message.
struct RowSink {
    void *context;
    Verdict (*sized)(void *context, int width, int height, int pixelSize, char *message);
    void (*metadata)(void *context, const MetadataChunk &chunk);
    Verdict (*rows)(void *context, int firstRow, int count, const unsigned char *pixels,
                    int pitch, char *message);
};

// How a file is read: whether damage (a CRC error, image data cut short,
// rows missing, no end chunk, data that does not decompress) is let pass,
// what can be read given and the decode Done, or fails it (Damaged); and
// whether the metadata chunks are handed over.
struct Reading {
    bool allowDamaged;
    bool withMetadata;
};

// Decodes data, as declare declares it first, to 8 bits a sample,
// palettes and low depths expanded and the transparency chunk made alpha;
// 16 bits are rounded to the nearest 8 ((v + 128) / 257). Gamma and colour
// chunks are not applied.
Outcome decode(const unsigned char *data, std::size_t size, const Reading &reading,
               const RowSink &sink);

// A text to write: keyword (see soundKeyword) and UTF-8 text;
// written as tEXt when the text is Latin-1 (as bytes below 128), iTXt
// otherwise.
struct Text {
    const char *keyword;
    const unsigned char *text;
    std::size_t length;
};

// Whether a keyword (or profile name) is one PNG takes: 1 to 79 printable
// ASCII characters (the part of Latin-1 that UTF-8 writes the same), no
// space at either end or two in a row.
bool soundKeyword(const char *keyword);

// Metadata written with the image: an ICC profile (iCCP, under its name),
// EXIF (eXIf: the TIFF header on, without the "Exif\0\0" of JPEG's
// segment, which is taken off when given), XMP (iTXt of the keyword
// XML:com.adobe.xmp, uncompressed, as readers of XMP look for it), texts.
// Absent parts have a null pointer.
struct Metadata {
    const unsigned char *icc;
    std::size_t iccLength;
    const char *iccName;
    const unsigned char *exif;
    std::size_t exifLength;
    const unsigned char *xmp;
    std::size_t xmpLength;
    const Text *texts;
    int textCount;
};

// Pixels to encode: red, green, blue and alpha at offset[0..3] of each
// pixel, alpha -1 where there is none.
using Picture = zubcodec::Picture;

// How to write: optimize tries every filter choice at libdeflate's
// strongest level and keeps the smallest, at many times the time.
struct Encoding {
    bool optimize;
};

// Writes picture as PNG into output, exactly: reading it back gives the
// same pixels. The file is gray, gray and alpha, colour or colour and
// alpha, or a palette (of 1, 2, 4 or 8 bits) as the pixels allow, black
// and white as 1-bit gray. False with a message when memory runs out or
// the output fails (its own reason is the output's to keep).
bool encode(const Picture &picture, const Encoding &encoding, const Metadata &metadata,
            const zubcodec::Output &output, char message[MESSAGE_BYTES]);

}  // namespace zubpng

#endif
