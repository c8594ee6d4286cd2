// The photo image format "zubwebp": WebP files and data read into photos
// (an animation's first frame), and photos written as lossy or lossless
// WebP, with alpha, over Tk's photo format interface. Its name does not
// start with another format's, so that each answers only to its own
// -format. zubphoto::webp::describe and identify tell programs what the
// format is and what bytes declare.

#include "format_common.h"
#include "webp_codec.h"

#include <tk.h>

#include <cstdio>
#include <cstring>

namespace {

const char FORMAT_NAME[] = "zubwebp";
const zubformat::Identity WEBP{FORMAT_NAME, "WEBP", "WebP", "WebP"};
// cwebp's default.
constexpr int DEFAULT_QUALITY = 75;

struct WriteOptions {
    int quality = DEFAULT_QUALITY;
    bool lossless = false;
    zubwebp::Metadata metadata{nullptr, 0, nullptr, 0, nullptr, 0};
};

bool writeOptions(Tcl_Interp *interp, Tcl_Obj *format, WriteOptions *options)
{
    zubwebp::Metadata &metadata = options->metadata;
    return zubformat::eachOption(interp, WEBP, format, [&](const char *option, Tcl_Obj *valueObj) {
        const char *value = Tcl_GetString(valueObj);
        if (std::strcmp(option, "-quality") == 0) {
            return zubformat::wholeOption(interp, WEBP, "quality", value, 0, 100,
                                          &options->quality);
        }
        if (std::strcmp(option, "-lossless") == 0) {
            return zubformat::booleanOption(interp, WEBP, "lossless", value, &options->lossless);
        }
        if (std::strcmp(option, "-icc") == 0) {
            return zubformat::bytesOption(interp, WEBP, "icc", valueObj, &metadata.icc,
                                          &metadata.iccLength);
        }
        if (std::strcmp(option, "-exif") == 0) {
            return zubformat::bytesOption(interp, WEBP, "exif", valueObj, &metadata.exif,
                                          &metadata.exifLength);
        }
        if (std::strcmp(option, "-xmp") == 0) {
            return zubformat::bytesOption(interp, WEBP, "xmp", valueObj, &metadata.xmp,
                                          &metadata.xmpLength);
        }
        zubformat::setError(
            interp, WEBP, "OPTION",
            "bad option \"%s\" for writing: must be -exif, -icc, -lossless, -quality or -xmp",
            option);
        return false;
    });
}

bool startsWebP(const unsigned char *bytes, Tcl_Size size)
{
    return zubwebp::startsWebP(bytes, static_cast<std::size_t>(size));
}

// What bytes declare: the size of the image, an animation's canvas.
zubcodec::Outcome declareWebP(const unsigned char *bytes, Tcl_Size size, Tcl_WideInt total,
                              Tcl_Obj *)
{
    zubwebp::Features features;
    return zubwebp::declare(bytes, static_cast<std::size_t>(size),
                            static_cast<std::size_t>(total), &features);
}

// The codec has refused the sizes no photo keeps.
zubcodec::Verdict acceptAll(void *, const zubwebp::Features &, char *)
{
    return zubcodec::Verdict::Done;
}

// Puts the part of the image that Tk asked for at its place in the photo.
int putImage(Tcl_Interp *interp, const zubwebp::Image &image,
             const zubformat::ReadRequest &request)
{
    zubformat::PhotoTarget target{interp, request, 0, false};
    zubformat::sizeTarget(&target, image.width, image.height, image.pixelSize,
                          image.pixelSize == 4);
    return zubformat::expandTarget(&target) == zubcodec::Verdict::Done
                   && zubformat::putRows(&target, 0, image.height, image.pixels,
                                         image.width * image.pixelSize)
                          == zubcodec::Verdict::Done
               ? TCL_OK
               : TCL_ERROR;
}

int readBytes(Tcl_Interp *interp, const unsigned char *bytes, Tcl_Size size,
              const zubformat::ReadRequest &request)
{
    zubwebp::Reading reading{false};
    if (!zubformat::allowDamagedAlone(interp, WEBP, request.format, &reading.allowDamaged)) {
        return TCL_ERROR;
    }
    const zubwebp::SizeCheck check{nullptr, acceptAll};
    zubwebp::Image image;
    const zubcodec::Outcome outcome =
        zubwebp::decode(bytes, static_cast<std::size_t>(size), reading, check, &image);
    if (outcome.verdict != zubcodec::Verdict::Done) {
        zubformat::setOutcomeError(interp, WEBP, outcome);
        return TCL_ERROR;
    }
    const int result = putImage(interp, image, request);
    zubwebp::release(&image);
    return result;
}

// The photo as WebP into output, or an error in interp.
bool encodePhoto(Tcl_Interp *interp, Tcl_Obj *format, Tk_PhotoImageBlock *block,
                 const zubcodec::Output &output)
{
    WriteOptions options;
    if (!writeOptions(interp, format, &options)) {
        return false;
    }
    if (!zubformat::hasPixels(interp, WEBP, *block, "WebP")) {
        return false;
    }
    char message[zubwebp::MESSAGE_BYTES];
    if (!zubwebp::encode(zubformat::pictureOf(*block),
                         zubwebp::Encoding{options.quality, options.lossless},
                         options.metadata, output, message)) {
        zubformat::setError(interp, WEBP, "WRITE", "cannot encode: %s", message);
        return false;
    }
    return true;
}

// Its match reads on past the first bytes where an ICC profile before the
// image's own chunk puts what says whether it has alpha further on.
Tk_PhotoImageFormat webpFormat =
    zubformat::PhotoFormat<WEBP, startsWebP, zubformat::matchDeclaration<declareWebP>, readBytes,
                           encodePhoto>::make();

const char *const EXTENSIONS[] = {".webp"};
const char *const WRITE_OPTIONS[] = {"-quality", "-lossless", "-icc", "-exif", "-xmp"};
const zubformat::Facts FACTS{zubformat::namesOf(EXTENSIONS), true, {0, 100, DEFAULT_QUALITY},
                             zubformat::ALLOW_DAMAGED_ALONE, zubformat::namesOf(WRITE_OPTIONS)};
const zubformat::PackagedFormat FORMATS[] = {
    {&WEBP, &webpFormat, &FACTS, declareWebP, encodePhoto, "write"}};
const zubformat::Package PACKAGE{"::zubphoto::webp", FORMATS, 1, nullptr};

}  // namespace

extern "C" __attribute__((visibility("default"))) int Zubphotowebp_Init(Tcl_Interp *interp)
{
    static thread_local bool registered = false;
    return zubformat::initPackage(interp, PACKAGE, &registered);
}
