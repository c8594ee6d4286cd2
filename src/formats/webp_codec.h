// WebP to pixels and back, on libwebp, with nothing of Tcl or Tk: the photo
// format over it hands the pixels to Tk, and the fuzzer calls it alone.

#ifndef ZUBPHOTO_WEBP_CODEC_H
#define ZUBPHOTO_WEBP_CODEC_H

#include "codec_picture.h"

#include <cstddef>

namespace zubwebp {

// Room for any message of the codec's.
constexpr std::size_t MESSAGE_BYTES = 320;

// How a read ends (not "Status", which X11 defines as a macro). Damaged
// covers data cut short too.
enum class Verdict { Done, NotWebP, Damaged, Unsupported, Stopped };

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

// The features of the WebP in data; NotWebP when data does not start one,
// Damaged when its headers are not whole or not sound.
Verdict readFeatures(const unsigned char *data, std::size_t size, Features *features);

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

// Asked with the declared features before any pixel memory is taken; false
// stops the decode (Stopped) with its message.
struct SizeCheck {
    void *context;
    bool (*accept)(void *context, const Features &features, char *message);
};

// Decodes data as libwebp does by default (lossy with its fancy
// upsampling), an animation's first frame as shown on its canvas; the
// image's pixels are the caller's to free with release.
Verdict decode(const unsigned char *data, std::size_t size, const SizeCheck &check,
               Image *image, char message[MESSAGE_BYTES]);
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

// Encodes picture into a buffer (*output, *outputSize) that the caller
// frees with releaseEncoded; false with a message when libwebp fails.
bool encode(const Picture &picture, const Encoding &encoding, unsigned char **output,
            std::size_t *outputSize, char message[MESSAGE_BYTES]);
void releaseEncoded(unsigned char *output);

}  // namespace zubwebp

#endif
