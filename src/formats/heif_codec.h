// HEIF files (HEIC, of HEVC, and AVIF, of AV1) to rows of pixels and back,
// on libheif, with nothing of Tcl or Tk: the photo formats over it hand the
// rows to Tk, and the fuzzer calls it alone.

#ifndef ZUBPHOTO_HEIF_CODEC_H
#define ZUBPHOTO_HEIF_CODEC_H

#include "codec_outcome.h"
#include "codec_picture.h"

#include <cstddef>

namespace zubheif {

using zubcodec::Outcome;
using zubcodec::Verdict;
constexpr std::size_t MESSAGE_BYTES = zubcodec::MESSAGE_BYTES;

// The two families of HEIF, by the codec of their images.
enum class Family { Heic, Avif };

// The family that the file type box at the start of data names, from its
// brands; false when data does not start a HEIF file of either.
bool familyOf(const unsigned char *data, std::size_t size, Family *family);

// What a file declares before anything is decoded: the size of its primary
// image as shown (its turns and mirrors applied), whether it has alpha, and
// how many images the file holds beside it.
struct Description {
    Family family;
    int width;
    int height;
    bool alpha;
    int images;
};

// NotOfFormat when data does not start a HEIF file, Damaged when its boxes
// are not sound, Unsupported when libheif reads no such file, CodecLimit
// over the limits libheif keeps to before it allocates.
Verdict describe(const unsigned char *data, std::size_t size, Description *description,
                 char message[MESSAGE_BYTES]);

// What data, the start of a file of total bytes (0 while that is not
// known), declares, as describe tells it: Done with the size, Incomplete while the boxes so far
// cannot tell, a limit when a photo cannot keep the size.
Outcome declare(const unsigned char *data, std::size_t size, std::size_t total,
                Description *description);

// What a decode tells the one who asked for it: the size of the primary
// image and its bytes per pixel, 3 for red, green, blue or 4 with alpha
// after them; then its rows, top to bottom, count rows at pitch bytes from
// one row to the next. A hand that returns other than Done stops the
// decode with that verdict and its message.
struct RowSink {
    void *context;
    Verdict (*sized)(void *context, int width, int height, int pixelSize, char *message);
    Verdict (*rows)(void *context, int firstRow, int count, const unsigned char *pixels,
                    int pitch, char *message);
};

// allowDamaged decodes without libheif's strict checks, so that an image
// with faults it can pass over is read with them.
struct Reading {
    bool allowDamaged;
};

// Decodes the primary image with its turns, mirrors and crop applied, as
// libheif does by default, to 8 bits a sample, once its size is checked as
// declare checks it. The images of a file's other items and any Exif
// orientation are not looked at: the file's own transformations are the
// ones that make it upright.
Outcome decode(const unsigned char *data, std::size_t size, const Reading &reading,
               const RowSink &sink);

// Whether this libheif has a decoder, an encoder, of the family.
bool canDecode(Family family);
bool canEncode(Family family);

// Pixels to encode: alpha is written where offset[3] is not -1.
using Picture = zubcodec::Picture;

// Lossy at quality (0 to 100) with chroma at half resolution both ways
// (4:2:0) unless fullChroma; lossless keeps every pixel as it is. The
// orientation (1 to 8, numbered as Exif numbers them) is written as the
// file's own turn and mirror that show the picture as it is to be seen.
struct Encoding {
    Family family;
    int quality;
    bool lossless;
    bool fullChroma;
    int orientation;
};

// Encodes picture into output, which takes the whole file once libheif
// has made it; false with a message when libheif fails or the output does
// ("the output failed", its own reason being the output's to keep).
bool encode(const Picture &picture, const Encoding &encoding, const zubcodec::Output &output,
            char message[MESSAGE_BYTES]);

}  // namespace zubheif

#endif
