// WebP to pixels and back, on libwebp, with nothing of Tcl or Tk: the photo
// format over it hands the pixels to Tk, and the fuzzer calls it alone.

#ifndef ZUBPHOTO_WEBP_CODEC_H
#define ZUBPHOTO_WEBP_CODEC_H

#include "codec_outcome.h"
#include "codec_picture.h"

#include <cstddef>

namespace zubwebp {

using zubcodec::Outcome;
using zubcodec::Verdict;
constexpr std::size_t MESSAGE_BYTES = zubcodec::MESSAGE_BYTES;

// What a file's headers declare: the size (an animation's canvas), whether
// it has alpha and whether it is an animation.
struct Features {
    int width;
    int height;
    bool alpha;
    bool animated;
};

// Whether data starts a WebP file: a RIFF container of kind WEBP.
bool startsWebP(const unsigned char *data, std::size_t size);

// What the headers of data, the start of a file of total bytes (0 while
// that is not known), declare: Done with its features; NotOfFormat when data does not start a
// WebP; Incomplete while the start cannot tell yet; Damaged or Unsupported
// when the headers are not whole, not sound or of a feature not read; a
// limit when a photo cannot keep the size (an animation's canvas may be
// 16777216 pixels a side).
Outcome declare(const unsigned char *data, std::size_t size, std::size_t total,
                Features *features);

// A decoded image: rows of width pixels packed one after the other, each
// pixel red, green, blue and, where pixelSize is 4, alpha (not
// premultiplied). frames is the number of frames of an animation (1 for a
// still image), of which pixels holds the first; its pixels are the canvas
// of the animation's decoder, which owner keeps.
struct Image {
    unsigned char *pixels;
    int width;
    int height;
    int pixelSize;
    int frames;
    void *owner;
};

// Asked with the declared features, once a photo can keep them, before any
// pixel memory is taken; other than Done stops the decode with that verdict
// and its message.
struct SizeCheck {
    void *context;
    Verdict (*accept)(void *context, const Features &features, char *message);
};

// allowDamaged reads a still image whose data ends early as far as it
// goes, the rows past that transparent black (black without alpha), as
// long as one row is there.
struct Reading {
    bool allowDamaged;
};

// Decodes data as libwebp does by default (lossy with its fancy
// upsampling), an animation's first frame as shown on its canvas; the
// image's pixels are the caller's to free with release.
Outcome decode(const unsigned char *data, std::size_t size, const Reading &reading,
               const SizeCheck &check, Image *image);
void release(Image *image);

// Pixels to encode.
using Picture = zubcodec::Picture;

// quality is 0 to 100: the lossy quality, or in lossless the effort spent
// on a smaller file. Lossless keeps every value, under transparent pixels
// too.
struct Encoding {
    int quality;
    bool lossless;
};

// Metadata written with the image, each part absent where its pointer is
// null: an ICC profile (ICCP), EXIF (the TIFF header on; JPEG's
// "Exif\0\0" before it is taken off) and XMP.
struct Metadata {
    const unsigned char *icc;
    std::size_t iccLength;
    const unsigned char *exif;
    std::size_t exifLength;
    const unsigned char *xmp;
    std::size_t xmpLength;
};

// Encodes picture into output: as libwebp makes the bytes, or, with
// metadata, once libwebpmux has put it into the extended form. False with
// a message when libwebp fails or the output does ("the output failed",
// its own reason being the output's to keep).
bool encode(const Picture &picture, const Encoding &encoding, const Metadata &metadata,
            const zubcodec::Output &output, char message[MESSAGE_BYTES]);

}  // namespace zubwebp

#endif
