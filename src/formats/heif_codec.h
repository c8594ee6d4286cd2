// HEIF files (HEIC, of HEVC, and AVIF, of AV1) to rows of pixels and back,
// on libheif, with nothing of Tcl or Tk: the photo formats over it hand the
// rows to Tk, and the fuzzer calls it alone.

#ifndef ZUBPHOTO_HEIF_CODEC_H
#define ZUBPHOTO_HEIF_CODEC_H

#include "codec_picture.h"

#include <cstddef>

namespace zubheif {

// Room for any message of the codec's, libheif's own included.
constexpr std::size_t MESSAGE_BYTES = 320;

// The two families of HEIF, by the codec of their images.
enum class Family { Heic, Avif };

// How a read ends (not "Status", which X11 defines as a macro).
// TooLarge: over the limits libheif keeps to before it allocates.
enum class Verdict { Done, NotHeif, Damaged, Unsupported, TooLarge, Stopped };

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

// NotHeif when data does not start a HEIF file, Damaged when its boxes are
// not sound, Unsupported when libheif reads no such file.
Verdict describe(const unsigned char *data, std::size_t size, Description *description,
                 char message[MESSAGE_BYTES]);

// What a decode tells the one who asked for it: the size of the primary
// image and its bytes per pixel, 3 for red, green, blue or 4 with alpha
// after them; then its rows, top to bottom, count rows at pitch bytes from
// one row to the next. A hand that returns false stops the decode, with its
// message.
struct RowSink {
    void *context;
    bool (*sized)(void *context, int width, int height, int pixelSize, char *message);
    bool (*rows)(void *context, int firstRow, int count, const unsigned char *pixels,
                 int pitch, char *message);
};

// Decodes the primary image with its turns, mirrors and crop applied, as
// libheif does by default, to 8 bits a sample. The images of a file's other
// items and any Exif orientation are not looked at: the file's own
// transformations are the ones that make it upright.
Verdict decode(const unsigned char *data, std::size_t size, const RowSink &sink,
               char message[MESSAGE_BYTES]);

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

// Encodes picture into a buffer from malloc (*output, *outputSize; the
// caller frees it); false with a message when libheif fails.
bool encode(const Picture &picture, const Encoding &encoding, unsigned char **output,
            std::size_t *outputSize, char message[MESSAGE_BYTES]);

}  // namespace zubheif

#endif
