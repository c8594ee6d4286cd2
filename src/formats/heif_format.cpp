// The photo image formats "zubheic" and "zubavif": HEIC and AVIF files and
// data read into photos (the primary image, upright as the file's own
// transformations make it), and photos written as either where libheif has
// the encoder, over Tk's photo format interface. Each answers only to files
// of its own family, so that a failure names what the file is; neither
// name starts with another format's.
//
// The package also gives ::zubphoto::heif::describe, which says what the
// formats are or, given a file's bytes, what its boxes declare without
// decoding it (programs check its size against their limits first, and see
// how many images it holds), and identify, as every package of formats.

#include "format_common.h"
#include "heif_codec.h"

#include <tcl.h>
#include <tk.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

using zubheif::Family;
using zubheif::Verdict;

constexpr int DEFAULT_QUALITY = 50;
// From this quality on, chroma is kept at full resolution, as zubjpeg does.
constexpr int FULL_CHROMA_QUALITY = 90;

template <Family F>
struct Traits;

template <>
struct Traits<Family::Heic> {
    static constexpr zubformat::Identity identity{"zubheic", "HEIC", "HEIC image", "HEIC"};
    static constexpr const char *description = "HEIC";
    static constexpr const char *extensions[] = {".heic", ".heif", ".hif"};
};

template <>
struct Traits<Family::Avif> {
    static constexpr zubformat::Identity identity{"zubavif", "AVIF", "AVIF image", "AVIF"};
    static constexpr const char *description = "AVIF";
    static constexpr const char *extensions[] = {".avif"};
};

template <Family F>
bool isOfFamily(const unsigned char *bytes, Tcl_Size size)
{
    Family family;
    return zubheif::familyOf(bytes, static_cast<std::size_t>(size), &family) && family == F;
}

struct WriteOptions {
    int quality = DEFAULT_QUALITY;
    bool lossless = false;
    int orientation = 1;
};

template <Family F>
bool writeOptions(Tcl_Interp *interp, Tcl_Obj *format, WriteOptions *options)
{
    const zubformat::Identity &identity = Traits<F>::identity;
    const auto handle = [&](const char *option, Tcl_Obj *valueObj) {
        const char *value = Tcl_GetString(valueObj);
        if (std::strcmp(option, "-quality") == 0) {
            return zubformat::wholeOption(interp, identity, "quality", value, 0, 100,
                                          &options->quality);
        }
        if (std::strcmp(option, "-lossless") == 0) {
            return zubformat::booleanOption(interp, identity, "lossless", value,
                                            &options->lossless);
        }
        if (std::strcmp(option, "-orientation") == 0) {
            return zubformat::wholeOption(interp, identity, "orientation", value, 1, 8,
                                          &options->orientation);
        }
        zubformat::setError(
            interp, identity, "OPTION",
            "bad option \"%s\" for writing: must be -quality, -lossless or -orientation",
            option);
        return false;
    };
    return zubformat::eachOption(interp, identity, format, handle);
}

// What bytes of the family declare. The boxes that declare it may lie
// anywhere, so a start that does not tell is read on.
template <Family F>
zubcodec::Outcome declareFamily(const unsigned char *bytes, Tcl_Size size, Tcl_WideInt total,
                                Tcl_Obj *)
{
    if (!isOfFamily<F>(bytes, size)) {
        return zubcodec::outcomeOf(Verdict::NotOfFormat, "not a %s", Traits<F>::description);
    }
    zubheif::Description description;
    return zubheif::declare(bytes, static_cast<std::size_t>(size),
                            static_cast<std::size_t>(total), &description);
}

zubcodec::Verdict photoSized(void *context, int width, int height, int pixelSize, char *)
{
    zubformat::sizeTarget(static_cast<zubformat::PhotoTarget *>(context), width, height,
                          pixelSize, pixelSize == 2 || pixelSize == 4);
    return Verdict::Done;
}

// The photo is sized only once the whole image is decoded: a decode that
// fails leaves it as it was.
zubcodec::Verdict photoRows(void *context, int firstRow, int count, const unsigned char *pixels,
                            int pitch, char *)
{
    zubformat::PhotoTarget *target = static_cast<zubformat::PhotoTarget *>(context);
    const Verdict expanded = zubformat::expandTarget(target);
    return expanded == Verdict::Done ? zubformat::putRows(target, firstRow, count, pixels, pitch)
                                     : expanded;
}

template <Family F>
int readBytes(Tcl_Interp *interp, const unsigned char *bytes, Tcl_Size size,
              const zubformat::ReadRequest &request)
{
    zubheif::Reading reading{false};
    if (!zubformat::allowDamagedAlone(interp, Traits<F>::identity, request.format,
                                      &reading.allowDamaged)) {
        return TCL_ERROR;
    }
    zubformat::PhotoTarget target{interp, request, 3, false};
    const zubheif::RowSink sink{&target, photoSized, photoRows};
    zubcodec::Outcome outcome =
        zubheif::decode(bytes, static_cast<std::size_t>(size), reading, sink);
    if (outcome.verdict == Verdict::Done) {
        return TCL_OK;
    }
    if (outcome.verdict == Verdict::NotOfFormat) {
        outcome = zubcodec::outcomeOf(Verdict::NotOfFormat, "not a %s image",
                                      Traits<F>::description);
    }
    zubformat::setOutcomeError(interp, Traits<F>::identity, outcome);  // Tk's own message stays
    return TCL_ERROR;
}

// Whether any pixel of the block is less than opaque.
bool hasTransparency(const Tk_PhotoImageBlock *block)
{
    if (block->offset[3] >= block->pixelSize || block->offset[3] < 0) {
        return false;
    }
    for (int y = 0; y < block->height; ++y) {
        const unsigned char *alpha =
            block->pixelPtr + static_cast<std::ptrdiff_t>(y) * block->pitch + block->offset[3];
        for (int x = 0; x < block->width; ++x, alpha += block->pixelSize) {
            if (*alpha != 255) {
                return true;
            }
        }
    }
    return false;
}

// The photo encoded into output, or an error in interp. Alpha
// is written only for a photo with some transparency.
template <Family F>
bool encodePhoto(Tcl_Interp *interp, Tcl_Obj *format, Tk_PhotoImageBlock *block,
                 const zubcodec::Output &output)
{
    const zubformat::Identity &identity = Traits<F>::identity;
    WriteOptions options;
    if (!writeOptions<F>(interp, format, &options)) {
        return false;
    }
    if (!zubformat::hasPixels(interp, identity, *block, Traits<F>::description)) {
        return false;
    }
    if (!zubheif::canEncode(F)) {
        zubformat::setError(interp, identity, "UNSUPPORTED",
                            "this libheif has no %s encoder: %s files are read but not written",
                            F == Family::Avif ? "AV1" : "HEVC", Traits<F>::description);
        return false;
    }
    zubheif::Picture picture = zubformat::pictureOf(*block);
    if (!hasTransparency(block)) {
        picture.offset[3] = -1;
    }
    const zubheif::Encoding encoding{F, options.quality, options.lossless,
                                     options.quality >= FULL_CHROMA_QUALITY, options.orientation};
    char message[zubheif::MESSAGE_BYTES];
    if (!zubheif::encode(picture, encoding, output, message)) {
        zubformat::setError(interp, identity, "WRITE", "cannot encode: %s", message);
        return false;
    }
    return true;
}

template <Family F>
Tk_PhotoImageFormat formatOf()
{
    return zubformat::PhotoFormat<Traits<F>::identity, isOfFamily<F>,
                                  zubformat::matchDeclaration<declareFamily<F>>, readBytes<F>,
                                  encodePhoto<F>>::make();
}

Tk_PhotoImageFormat heicFormat = formatOf<Family::Heic>();
Tk_PhotoImageFormat avifFormat = formatOf<Family::Avif>();

const char *const WRITE_OPTIONS[] = {"-quality", "-lossless", "-orientation"};

template <Family F>
constexpr zubformat::Facts factsOf()
{
    return zubformat::Facts{zubformat::namesOf(Traits<F>::extensions), true,
                            {0, 100, DEFAULT_QUALITY}, zubformat::ALLOW_DAMAGED_ALONE,
                            zubformat::namesOf(WRITE_OPTIONS)};
}

const zubformat::Facts HEIC_FACTS = factsOf<Family::Heic>();
const zubformat::Facts AVIF_FACTS = factsOf<Family::Avif>();
const zubformat::PackagedFormat FORMATS[] = {
    {&Traits<Family::Heic>::identity, &heicFormat, &HEIC_FACTS, declareFamily<Family::Heic>,
     encodePhoto<Family::Heic>, "writeheic"},
    {&Traits<Family::Avif>::identity, &avifFormat, &AVIF_FACTS, declareFamily<Family::Avif>,
     encodePhoto<Family::Avif>, "writeavif"}};
// describe: the formats, as every package describes its own. describe
// BYTES: a dictionary of what a HEIC or AVIF file's boxes declare (format
// heic or avif, width, height, alpha, images), nothing decoded.
int describeCommand(ClientData clientData, Tcl_Interp *interp, int objc, Tcl_Obj *const objv[])
{
    if (objc == 1) {
        return zubformat::describeFormats(interp, *static_cast<const zubformat::Package *>(clientData));
    }
    if (objc != 2) {
        Tcl_WrongNumArgs(interp, 1, objv, "?bytes?");
        return TCL_ERROR;
    }
    static const zubformat::Identity identity{"zubphoto::heif::describe", "HEIF",
                                              "HEIC or AVIF file", "HEIF"};
    Tcl_Size size = 0;
    const unsigned char *bytes = Tcl_GetByteArrayFromObj(objv[1], &size);
    zubheif::Description description;
    zubcodec::Outcome outcome{Verdict::NotOfFormat, 0, 0, {}};
    if (bytes) {
        outcome.verdict =
            zubheif::describe(bytes, static_cast<std::size_t>(size), &description, outcome.message);
    }
    if (outcome.verdict == Verdict::NotOfFormat) {
        zubformat::setError(interp, identity, "FORMAT", "not a HEIC or AVIF file");
        return TCL_ERROR;
    }
    if (outcome.verdict != Verdict::Done) {
        zubformat::setOutcomeError(interp, identity, outcome);
        return TCL_ERROR;
    }
    Tcl_Obj *result = Tcl_NewDictObj();
    const auto put = [&](const char *key, Tcl_Obj *value) {
        Tcl_DictObjPut(nullptr, result, Tcl_NewStringObj(key, -1), value);
    };
    put("format", Tcl_NewStringObj(description.family == Family::Avif ? "avif" : "heic", -1));
    put("width", Tcl_NewIntObj(description.width));
    put("height", Tcl_NewIntObj(description.height));
    put("alpha", Tcl_NewBooleanObj(description.alpha));
    put("images", Tcl_NewIntObj(description.images));
    Tcl_SetObjResult(interp, result);
    return TCL_OK;
}

const zubformat::Package PACKAGE{"::zubphoto::heif", FORMATS, 2, describeCommand};

}  // namespace

extern "C" __attribute__((visibility("default"))) int Zubphotoheif_Init(Tcl_Interp *interp)
{
    static thread_local bool registered = false;
    return zubformat::initPackage(interp, PACKAGE, &registered);
}
