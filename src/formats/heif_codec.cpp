// HEIC and AVIF through libheif: the file's boxes read from memory, its
// primary image decoded to interleaved 8-bit RGB(A), and pictures encoded
// by libheif's HEVC or AV1 encoder into an output.

#include "heif_codec.h"

#include <libheif/heif.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

namespace zubheif {

namespace {

// libheif registers its codec plug-ins once a process.
void initialize()
{
    static std::once_flag once;
    std::call_once(once, [] { heif_init(nullptr); });
}

// The library's objects, released on every path.
struct Holder {
    // Each member stays null until its call succeeds, and the destructor skips null ones, so a
    // function can return at any step. A decode fills handle and image, an encode fills encoder
    // and image.
    heif_context *context = nullptr;
    heif_image_handle *handle = nullptr;
    heif_image *image = nullptr;
    heif_encoder *encoder = nullptr;
    Holder() : context(heif_context_alloc()) {}
    // The context goes last because the encoder, image and handle were obtained while it was in
    // use.
    ~Holder()
    {
        if (encoder) {
            heif_encoder_release(encoder);
        }
        if (image) {
            heif_image_release(image);
        }
        if (handle) {
            heif_image_handle_release(handle);
        }
        if (context) {
            heif_context_free(context);
        }
    }
    // A copy would release the same libheif objects a second time.
    Holder(const Holder &) = delete;
    Holder &operator=(const Holder &) = delete;
};

// Brands are compared as the numbers libheif packs four characters into, so the wanted text is
// converted once, before the loop. A count of 0 gives false without touching the list.
bool hasBrand(const heif_brand2 *brands, int count, const char *fourcc)
{
    const heif_brand2 wanted = heif_fourcc_to_brand(fourcc);
    for (int i = 0; i < count; ++i) {
        if (brands[i] == wanted) {
            return true;
        }
    }
    return false;
}

const char *familyName(Family family)
{
    return family == Family::Avif ? "AV1" : "HEVC";
}

heif_compression_format compressionOf(Family family)
{
    return family == Family::Avif ? heif_compression_AV1 : heif_compression_HEVC;
}

// The Debian package that adds the codec a file of the family needs.
const char *decoderPackage(Family family)
{
    return family == Family::Avif ? "libheif-plugin-dav1d" : "libheif-plugin-libde265";
}

// Turns a libheif error into the codec's verdict and copies its text into message. The copy
// matters because callers return the text after their Holder, and with it the context, has been
// released. Text is copied for success too, so message tells of a failure only when the verdict is
// not Done.
Verdict verdictOf(const heif_error &error, char message[MESSAGE_BYTES])
{
    std::snprintf(message, MESSAGE_BYTES, "%s", error.message ? error.message : "unknown error");
    // Some of libheif's messages end in a line break.
    for (std::size_t end = std::strlen(message); end > 0 && message[end - 1] == '\n'; --end) {
        message[end - 1] = '\0';
    }
    switch (error.code) {
    case heif_error_Ok:
        return Verdict::Done;
    case heif_error_Memory_allocation_error:
        // The same error code covers two cases that only the subcode separates: a size that
        // libheif's own limits refuse, and an allocation that failed.
        return error.subcode == heif_suberror_Security_limit_exceeded ? Verdict::CodecLimit
                                                                       : Verdict::NoMemory;
    case heif_error_Unsupported_filetype:
    case heif_error_Unsupported_feature:
        return Verdict::Unsupported;
    // Every other code counts as damage, including the encoding error that writeToOutput returns;
    // encode only asks whether the verdict is Done, so that does not matter there.
    default:
        return Verdict::Damaged;
    }
}

// Reads the boxes of data and takes the primary image's handle.
Verdict openPrimary(const unsigned char *data, std::size_t size, Holder *holder, Family *family,
                    char message[MESSAGE_BYTES])
{
    // The brand test comes first, so bytes of another format get NotOfFormat instead of a parse
    // error that would read as damage.
    if (!familyOf(data, size, family)) {
        std::snprintf(message, MESSAGE_BYTES, "not a HEIF file");
        return Verdict::NotOfFormat;
    }
    if (!holder->context) {
        std::snprintf(message, MESSAGE_BYTES, "memory ran out");
        return Verdict::NoMemory;
    }
    initialize();
    // The context keeps pointing into data, so the caller's bytes must stay in place and unchanged
    // until the holder is gone, which includes the whole of a decode.
    heif_error error =
        heif_context_read_from_memory_without_copy(holder->context, data, size, nullptr);
    // The handle is asked for only after a good read; otherwise error still holds the read's
    // failure for verdictOf.
    if (error.code == heif_error_Ok) {
        error = heif_context_get_primary_image_handle(holder->context, &holder->handle);
    }
    return verdictOf(error, message);
}

// What a primary image's size is to a photo: none (libheif lets a file
// declare one of no pixels) is damage.
Outcome sizeKept(int width, int height)
{
    // A declared 0 x 40 ends here as Damaged, with both numbers kept in the outcome; positive
    // sizes go on to the limits of a photo.
    if (width <= 0 || height <= 0) {
        Outcome outcome = zubcodec::outcomeOf(Verdict::Damaged, "the image declares %d x %d pixels",
                                              width, height);
        outcome.width = width;
        outcome.height = height;
        return outcome;
    }
    return zubcodec::photoKeeps(width, height);
}

}  // namespace

// Tells the family from the brands in the file's first box alone, without a context. *family is
// written only when the result is true.
bool familyOf(const unsigned char *data, std::size_t size, Family *family)
{
    // Twelve bytes are the least that hold a box's length (4), its type "ftyp" (4) and the major
    // brand (4); the size test must come first, as memcmp reads up to byte 8.
    if (size < 12 || std::memcmp(data + 4, "ftyp", 4) != 0) {
        return false;
    }
    heif_brand2 *brands = nullptr;
    int count = 0;
    // The brands stand at the very start, so at most 4096 bytes are looked at: a file of 100000
    // bytes gives 4096, one of 300 gives 300. The cap also keeps the cast to int in range.
    const int length = size > 4096 ? 4096 : static_cast<int>(size);
    if (heif_list_compatible_brands(data, length, &brands, &count).code != heif_error_Ok) {
        return false;
    }
    // The major brand is listed among the compatible ones.
    const heif_brand2 major = heif_read_main_brand(data, length);
    bool known = true;
    // AVIF is tested first because its files commonly list the general brand mif1 as well. A file
    // listing mif1 and avif is thus Avif, while one with mif1 and no AVIF brand falls to Heic.
    if (hasBrand(brands, count, "avif") || hasBrand(brands, count, "avis")
        || major == heif_fourcc_to_brand("avif") || major == heif_fourcc_to_brand("avis")) {
        *family = Family::Avif;
    } else if (hasBrand(brands, count, "heic") || hasBrand(brands, count, "heix")
               || hasBrand(brands, count, "heim") || hasBrand(brands, count, "heis")
               || hasBrand(brands, count, "hevc") || hasBrand(brands, count, "hevx")
               || hasBrand(brands, count, "mif1") || hasBrand(brands, count, "msf1")
               || major == heif_fourcc_to_brand("heic") || major == heif_fourcc_to_brand("heix")
               || major == heif_fourcc_to_brand("mif1") || major == heif_fourcc_to_brand("msf1")) {
        *family = Family::Heic;
    } else {
        known = false;
    }
    // Reached for known and unknown brands alike, since the list belongs to this function once
    // libheif has made it.
    heif_free_list_of_compatible_brands(brands);
    return known;
}

// Reads the boxes only; no pixel is decoded, so it works without a decoder for the family. The
// fields after family are set only when the verdict is Done.
Verdict describe(const unsigned char *data, std::size_t size, Description *description,
                 char message[MESSAGE_BYTES])
{
    Holder holder;
    const Verdict verdict = openPrimary(data, size, &holder, &description->family, message);
    if (verdict != Verdict::Done) {
        return verdict;
    }
    description->width = heif_image_handle_get_width(holder.handle);
    description->height = heif_image_handle_get_height(holder.handle);
    description->alpha = heif_image_handle_has_alpha_channel(holder.handle) != 0;
    description->images = heif_context_get_number_of_top_level_images(holder.context);
    return Verdict::Done;
}

Outcome declare(const unsigned char *data, std::size_t size, std::size_t total,
                Description *description)
{
    Outcome outcome{Verdict::Done, 0, 0, {}};
    outcome.verdict = describe(data, size, description, outcome.message);
    // A parse that fails on part of a file proves nothing. With 4000 bytes of a 90000-byte file,
    // Damaged becomes Incomplete and the caller can come back with more; with all the bytes there,
    // it stays Damaged.
    if (outcome.verdict == Verdict::Damaged && !zubcodec::isWhole(size, total)) {
        outcome.verdict = Verdict::Incomplete;  // the boxes may lie further on
    }
    if (outcome.verdict != Verdict::Done) {
        return outcome;
    }
    return sizeKept(description->width, description->height);
}

// Checks run from cheap to costly: boxes, decoder, size, then the sink's consent, and only then
// the decode. The sink hears the size once, before any rows, and gets nothing at all when an
// earlier check fails.
Outcome decode(const unsigned char *data, std::size_t size, const Reading &reading,
               const RowSink &sink)
{
    Outcome outcome{Verdict::Done, 0, 0, {}};
    char *message = outcome.message;
    // message and verdict refer into outcome itself, so they stay valid and show the new values
    // when outcome is assigned as a whole further down.
    Verdict &verdict = outcome.verdict;
    Holder holder;
    Family family;
    verdict = openPrimary(data, size, &holder, &family, message);
    if (verdict != Verdict::Done) {
        return outcome;
    }
    if (!canDecode(family)) {
        std::snprintf(message, MESSAGE_BYTES,
                      "this libheif has no %s decoder (Debian: apt-get install %s)",
                      familyName(family), decoderPackage(family));
        verdict = Verdict::Unsupported;
        return outcome;
    }
    const int declaredWidth = heif_image_handle_get_width(holder.handle);
    const int declaredHeight = heif_image_handle_get_height(holder.handle);
    outcome = sizeKept(declaredWidth, declaredHeight);
    if (verdict != Verdict::Done) {
        return outcome;
    }
    const bool alpha = heif_image_handle_has_alpha_channel(holder.handle) != 0;
    const int pixelSize = alpha ? 4 : 3;
    // The sink can refuse here, before the work and memory of decoding are spent; its verdict is
    // passed on as it is.
    verdict = sink.sized(sink.context, declaredWidth, declaredHeight, pixelSize, message);
    if (verdict != Verdict::Done) {
        return outcome;
    }
    heif_decoding_options *options = heif_decoding_options_alloc();
    // Images of 10 or 12 bits a sample come as 8; damaged data is an error,
    // not an image with a warning beside it, unless it is let pass.
    options->convert_hdr_to_8bit = 1;
    options->strict_decoding = reading.allowDamaged ? 0 : 1;
    const heif_error error = heif_decode_image(
        holder.handle, &holder.image, heif_colorspace_RGB,
        alpha ? heif_chroma_interleaved_RGBA : heif_chroma_interleaved_RGB, options);
    // Freed before the verdict is looked at, so that the failing path releases the options too.
    heif_decoding_options_free(options);
    verdict = verdictOf(error, message);
    if (verdict != Verdict::Done) {
        return outcome;
    }
    int pitch = 0;
    const unsigned char *pixels =
        heif_image_get_plane_readonly(holder.image, heif_channel_interleaved, &pitch);
    const int width = heif_image_get_width(holder.image, heif_channel_interleaved);
    const int height = heif_image_get_height(holder.image, heif_channel_interleaved);
    // The sink was promised this size and one byte a sample. Rows of another width, or with two
    // bytes a sample, would make it read the plane wrongly, even past its end.
    if (!pixels || heif_image_get_bits_per_pixel_range(holder.image, heif_channel_interleaved) != 8
        || width != declaredWidth || height != declaredHeight) {
        std::snprintf(message, MESSAGE_BYTES, "libheif gave no 8-bit image of the declared size");
        verdict = Verdict::Unsupported;
        return outcome;
    }
    // All rows go in a single call from row 0. The pixels belong to holder.image and vanish on
    // return, so the sink must be done with them by then.
    verdict = sink.rows(sink.context, 0, height, pixels, pitch, message);
    return outcome;
}

// The answer depends on the plug-ins present at run time, hence the initialization before the
// question.
bool canDecode(Family family)
{
    initialize();
    return heif_have_decoder_for_format(compressionOf(family)) != 0;
}

bool canEncode(Family family)
{
    initialize();
    return heif_have_encoder_for_format(compressionOf(family)) != 0;
}

namespace {

// libheif writes the whole file at once, through this.
heif_error writeToOutput(heif_context *, const void *data, std::size_t size, void *userdata)
{
    const zubcodec::Output &output = *static_cast<const zubcodec::Output *>(userdata);
    // An empty piece is skipped and counts as success. A failed write is reported as an error,
    // which makes heif_context_write fail and encode return false.
    if (size > 0 && !output.write(output.context, static_cast<const unsigned char *>(data), size)) {
        return {heif_error_Encoding_error, heif_suberror_Cannot_write_output_data,
                "the output failed"};
    }
    return {heif_error_Ok, heif_suberror_Unspecified, "ok"};
}

// The picture as libheif's interleaved image, alpha last when it has any.
bool fillImage(const Picture &picture, Holder *holder, char message[MESSAGE_BYTES])
{
    // A negative fourth offset marks a picture without alpha; the image then has three channels,
    // even if the source pixels are four bytes wide.
    const bool withAlpha = picture.offset[3] >= 0;
    const int channels = withAlpha ? 4 : 3;
    heif_error error = heif_image_create(
        picture.width, picture.height, heif_colorspace_RGB,
        withAlpha ? heif_chroma_interleaved_RGBA : heif_chroma_interleaved_RGB,
        &holder->image);
    if (error.code == heif_error_Ok) {
        error = heif_image_add_plane(holder->image, heif_channel_interleaved, picture.width,
                                     picture.height, 8);
    }
    if (verdictOf(error, message) != Verdict::Done) {
        return false;
    }
    int pitch = 0;
    unsigned char *plane =
        heif_image_get_plane(holder->image, heif_channel_interleaved, &pitch);
    // Each side steps by its own pitch, since libheif may pad its rows: five RGB pixels take 15
    // bytes, but the row may be longer.
    for (int y = 0; y < picture.height; ++y) {
        const unsigned char *source =
            picture.pixels + static_cast<std::ptrdiff_t>(y) * picture.pitch;
        unsigned char *target = plane + static_cast<std::ptrdiff_t>(y) * pitch;
        for (int x = 0; x < picture.width; ++x) {
            for (int c = 0; c < channels; ++c) {
                // The offsets put the samples in order: with offsets 2, 1, 0 a source pixel stored
                // as blue, green, red comes out as red, green, blue.
                target[c] = source[picture.offset[c]];
            }
            source += picture.pixelSize;
            target += channels;
        }
    }
    return true;
}

}  // namespace

// Runs as a chain in which each step happens only while error is still Ok, so the first failure is
// the one reported. Output sees its first byte only after the whole picture is encoded, so a
// failure before that writes nothing.
bool encode(const Picture &picture, const Encoding &encoding, const zubcodec::Output &output,
            char message[MESSAGE_BYTES])
{
    initialize();
    Holder holder;
    if (!holder.context) {
        std::snprintf(message, MESSAGE_BYTES, "out of memory");
        return false;
    }
    heif_error error = heif_context_get_encoder_for_format(
        holder.context, compressionOf(encoding.family), &holder.encoder);
    if (error.code != heif_error_Ok) {
        std::snprintf(message, MESSAGE_BYTES, "this libheif has no %s encoder (%s)",
                      familyName(encoding.family), error.message);
        return false;
    }
    if (!fillImage(picture, &holder, message)) {
        return false;
    }
    // Lossless keeps the samples as RGB, full range, without chroma
    // subsampling: any conversion to YCbCr would round them.
    heif_color_profile_nclx *nclx = nullptr;
    // Lossless overrides the caller's choice: with fullChroma false it still asks for 444, as 420
    // would keep one colour sample for every four pixels.
    const bool fullChroma = encoding.lossless || encoding.fullChroma;
    error = heif_encoder_set_parameter_string(holder.encoder, "chroma", fullChroma ? "444" : "420");
    if (error.code == heif_error_Ok) {
        error = encoding.lossless
                    ? heif_encoder_set_lossless(holder.encoder, 1)
                    : heif_encoder_set_lossy_quality(holder.encoder, encoding.quality);
    }
    // Allocated whatever error holds by now, so the release below needs no condition.
    heif_encoding_options *options = heif_encoding_options_alloc();
    options->image_orientation = static_cast<heif_orientation>(encoding.orientation);
    if (error.code == heif_error_Ok && encoding.lossless) {
        nclx = heif_nclx_color_profile_alloc();
        nclx->matrix_coefficients = heif_matrix_coefficients_RGB_GBR;
        nclx->full_range_flag = 1;
        // The options hold a pointer to the profile, which therefore has to live until the encode
        // is over.
        options->output_nclx_profile = nclx;
        error = heif_image_set_nclx_color_profile(holder.image, nclx);
    }
    if (error.code == heif_error_Ok) {
        error = heif_context_encode_image(holder.context, holder.image, holder.encoder, options,
                                          nullptr);
    }
    heif_encoding_options_free(options);
    if (nclx) {
        heif_nclx_color_profile_free(nclx);
    }
    if (error.code == heif_error_Ok) {
        // The 1 is the version of libheif's writer structure, the one with this single callback.
        heif_writer writer{1, writeToOutput};
        error = heif_context_write(holder.context, &writer, const_cast<zubcodec::Output *>(&output));
    }
    return verdictOf(error, message) == Verdict::Done;
}

}  // namespace zubheif
