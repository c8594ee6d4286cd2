// The photo image format "zubwebp": WebP files and data read into photos
// (an animation's first frame), and photos written as lossy or lossless
// WebP, with alpha, over Tk's photo format interface. Its name does not
// start with another format's, so that each answers only to its own
// -format.

#include "format_common.h"
#include "webp_codec.h"

#include <tk.h>

#include <cstdio>
#include <cstring>

namespace {

const char FORMAT_NAME[] = "zubwebp";
const zubformat::Identity WEBP{FORMAT_NAME, "WEBP", "WebP"};
// cwebp's default.
constexpr int DEFAULT_QUALITY = 75;

bool readOptions(Tcl_Interp *interp, Tcl_Obj *format)
{
    return zubformat::eachOption(interp, WEBP, format, [&](const char *option, Tcl_Obj *) {
        zubformat::setError(interp, WEBP, "OPTION",
                            "bad option \"%s\" for reading: zubwebp reads without options",
                            option);
        return false;
    });
}

struct WriteOptions {
    int quality = DEFAULT_QUALITY;
    bool lossless = false;
};

bool writeOptions(Tcl_Interp *interp, Tcl_Obj *format, WriteOptions *options)
{
    return zubformat::eachOption(interp, WEBP, format, [&](const char *option, Tcl_Obj *valueObj) {
        const char *value = Tcl_GetString(valueObj);
        if (std::strcmp(option, "-quality") == 0) {
            return zubformat::wholeOption(interp, WEBP, "quality", value, 0, 100,
                                          &options->quality);
        }
        if (std::strcmp(option, "-lossless") == 0) {
            return zubformat::booleanOption(interp, WEBP, "lossless", value, &options->lossless);
        }
        zubformat::setError(interp, WEBP, "OPTION",
                            "bad option \"%s\" for writing: must be -lossless or -quality",
                            option);
        return false;
    });
}

bool startsWebP(const unsigned char *bytes, Tcl_Size size)
{
    return zubwebp::startsWebP(bytes, static_cast<std::size_t>(size));
}

// Whether bytes are a WebP, and its size. One that cannot be read is taken
// too, as one pixel, so that the read says why; headers cut short only
// once the bytes are all there. So is one larger than a photo keeps: Tk
// makes the photo as large as the match says before the read, which would
// take the memory of a canvas as large as 16777216 pixels a side.
int matchBytes(const unsigned char *bytes, Tcl_Size size, bool all, Tcl_Obj *, int *width,
               int *height)
{
    zubwebp::Features features;
    const zubwebp::Verdict verdict =
        zubwebp::readFeatures(bytes, static_cast<std::size_t>(size), &features);
    if (verdict == zubwebp::Verdict::Done && features.width <= zubformat::LARGEST_PHOTO_SIDE
        && features.height <= zubformat::LARGEST_PHOTO_SIDE) {
        *width = features.width;
        *height = features.height;
        return 1;
    }
    if (verdict == zubwebp::Verdict::Done || verdict == zubwebp::Verdict::Unsupported
        || (verdict == zubwebp::Verdict::Damaged && all)) {
        *width = 1;
        *height = 1;
        return 1;
    }
    return 0;
}

// The declared size is refused before any pixel memory is taken.
bool fitsPhoto(void *, const zubwebp::Features &features, char *message)
{
    return zubformat::photoCanKeep(features.width, features.height, message,
                                   zubwebp::MESSAGE_BYTES);
}

// Puts the part of the image that Tk asked for at its place in the photo.
int putImage(Tcl_Interp *interp, const zubwebp::Image &image,
             const zubformat::ReadRequest &request)
{
    zubformat::PhotoTarget target{interp, request, 0, false, false};
    char message[zubwebp::MESSAGE_BYTES];
    // The image is as large as the size check let it be.
    zubformat::sizeTarget(&target, image.width, image.height, image.pixelSize,
                          image.pixelSize == 4, message, sizeof message);
    return zubformat::expandTarget(&target)
                   && zubformat::putRows(&target, 0, image.height, image.pixels,
                                         image.width * image.pixelSize)
               ? TCL_OK
               : TCL_ERROR;
}

int readBytes(Tcl_Interp *interp, const unsigned char *bytes, Tcl_Size size,
              const zubformat::ReadRequest &request)
{
    if (!readOptions(interp, request.format)) {
        return TCL_ERROR;
    }
    const zubwebp::SizeCheck check{nullptr, fitsPhoto};
    zubwebp::Image image;
    char message[zubwebp::MESSAGE_BYTES];
    const zubwebp::Verdict verdict =
        zubwebp::decode(bytes, static_cast<std::size_t>(size), check, &image, message);
    switch (verdict) {
    case zubwebp::Verdict::Done:
        break;
    case zubwebp::Verdict::Damaged:
        zubformat::setError(interp, WEBP, "DAMAGED", "damaged WebP data: %s", message);
        return TCL_ERROR;
    case zubwebp::Verdict::Unsupported:
        zubformat::setError(interp, WEBP, "UNSUPPORTED", "%s", message);
        return TCL_ERROR;
    case zubwebp::Verdict::NotWebP:
        zubformat::setError(interp, WEBP, "FORMAT", "%s", message);
        return TCL_ERROR;
    default:
        zubformat::setError(interp, WEBP, "LIMIT", "%s", message);
        return TCL_ERROR;
    }
    const int result = putImage(interp, image, request);
    zubwebp::release(&image);
    return result;
}

void releaseEncoded(void *bytes)
{
    zubwebp::releaseEncoded(static_cast<unsigned char *>(bytes));
}

// The photo as WebP in a buffer of libwebp's, or an error in interp.
bool encodePhoto(Tcl_Interp *interp, Tcl_Obj *format, Tk_PhotoImageBlock *block,
                 zubformat::Encoded *output)
{
    WriteOptions options;
    if (!writeOptions(interp, format, &options)) {
        return false;
    }
    if (block->width <= 0 || block->height <= 0) {
        zubformat::setError(interp, WEBP, "EMPTY", "an empty photo cannot be written as WebP");
        return false;
    }
    const zubwebp::Picture picture{
        block->pixelPtr, block->width, block->height, block->pitch, block->pixelSize,
        {block->offset[0], block->offset[1], block->offset[2],
         block->offset[3] < block->pixelSize ? block->offset[3] : -1}};
    char message[zubwebp::MESSAGE_BYTES];
    output->release = releaseEncoded;
    if (!zubwebp::encode(picture, zubwebp::Encoding{options.quality, options.lossless},
                         &output->bytes, &output->size, message)) {
        zubformat::setError(interp, WEBP, "WRITE", "cannot encode: %s", message);
        return false;
    }
    return true;
}

// Its match reads on past the first bytes where an ICC profile before the
// image's own chunk puts what says whether it has alpha further on.
Tk_PhotoImageFormat webpFormat =
    zubformat::PhotoFormat<WEBP, startsWebP, matchBytes, readBytes, encodePhoto>::make();

}  // namespace

extern "C" __attribute__((visibility("default"))) int Zubphotowebp_Init(Tcl_Interp *interp)
{
    static thread_local bool registered = false;
    return zubformat::initPackage(interp, &webpFormat, &registered);
}
