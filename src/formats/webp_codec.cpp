// WebP through libwebp: still images through its decoder, animations
// through its demuxer's animation decoder, which composes each frame on
// the canvas as a viewer shows it.

#include "webp_codec.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <webp/decode.h>
#include <webp/demux.h>
#include <webp/encode.h>
#include <webp/mux.h>

namespace zubwebp {

namespace {

// The most pixels on a side that a WebP bitstream holds.
constexpr int LARGEST_WEBP_SIDE = 16383;

// Writes a message for each failing status and leaves message untouched on Done, so a caller that
// may read it after success has to clear it first, as declare does with its zeroed outcome.
Verdict fromStatus(VP8StatusCode status, char *message)
{
    switch (status) {
    case VP8_STATUS_OK:
        return Verdict::Done;
    case VP8_STATUS_NOT_ENOUGH_DATA:
        std::snprintf(message, MESSAGE_BYTES, "the data ends before the image does");
        return Verdict::Damaged;
    case VP8_STATUS_UNSUPPORTED_FEATURE:
        std::snprintf(message, MESSAGE_BYTES, "the image uses a feature that libwebp does not read");
        return Verdict::Unsupported;
    case VP8_STATUS_OUT_OF_MEMORY:
        std::snprintf(message, MESSAGE_BYTES, "memory ran out");
        return Verdict::NoMemory;
    default:
        std::snprintf(message, MESSAGE_BYTES, "the bitstream is not sound");
        return Verdict::Damaged;
    }
}

unsigned char *allocatePixels(int width, int height, int pixelSize, char *message)
{
    // Widened before multiplying, so the product is not formed in int: 1000 x 500 pixels of 4
    // bytes make 2000000 bytes. The caller owns the result and frees it with std::free.
    const std::size_t bytes = static_cast<std::size_t>(width) * static_cast<std::size_t>(height)
                              * static_cast<std::size_t>(pixelSize);
    // Cleared: rows that damaged data never reaches stay transparent black.
    unsigned char *pixels = static_cast<unsigned char *>(std::calloc(bytes, 1));
    if (!pixels) {
        std::snprintf(message, MESSAGE_BYTES, "memory ran out for %d x %d pixels", width, height);
    }
    return pixels;
}

// A still image whose data ends early, into the config's cleared pixels as
// far as it goes: the rows past the last whole one cleared again.
VP8StatusCode decodePart(const unsigned char *data, std::size_t size,
                         WebPDecoderConfig *config)
{
    // Started without data: the decoder takes its output settings from config, so config has to
    // stay in place until WebPIDelete.
    WebPIDecoder *decoder = WebPIDecode(nullptr, 0, config);
    if (!decoder) {
        return VP8_STATUS_OUT_OF_MEMORY;
    }
    // All the data goes in at once, so a suspended status means that the decoder wants bytes that
    // do not exist, not that another call will follow.
    VP8StatusCode status = WebPIUpdate(decoder, data, size);
    int lastRow = 0;
    if (status == VP8_STATUS_SUSPENDED) {
        // WebPIDecGetRGB gives null before any output is set up, and otherwise puts the number of
        // finished rows in lastRow, which is why the call stands before the test of lastRow.
        status = WebPIDecGetRGB(decoder, &lastRow, nullptr, nullptr, nullptr) && lastRow > 0
                     ? VP8_STATUS_OK
                     : VP8_STATUS_NOT_ENOUGH_DATA;
        const WebPRGBABuffer &output = config->output.u.RGBA;
        // The WebPDecode that came first wrote to these same pixels and may have left something
        // below lastRow. For an RGB image of 100 x 100 with 40 rows finished, the stride is 300,
        // so the first 12000 bytes are kept and the other 18000 cleared.
        const std::size_t kept = static_cast<std::size_t>(lastRow) * output.stride;
        std::memset(output.rgba + kept, 0, output.size - kept);
    }
    WebPIDelete(decoder);
    return status;
}

// Features must be those that declare found in the same data, since they size the buffer libwebp
// writes to. On Done the pixels pass to image; on any failure they are freed here and image is
// left as it was.
Verdict decodeStill(const unsigned char *data, std::size_t size, const Reading &reading,
                    const Features &features, Image *image, char *message)
{
    WebPDecoderConfig config;
    if (!WebPInitDecoderConfig(&config)) {
        std::snprintf(message, MESSAGE_BYTES, "libwebp is not the version built against");
        return Verdict::Unsupported;
    }
    const int pixelSize = features.alpha ? 4 : 3;
    unsigned char *pixels = allocatePixels(features.width, features.height, pixelSize, message);
    if (!pixels) {
        return Verdict::NoMemory;
    }
    const int stride = features.width * pixelSize;
    config.output.colorspace = features.alpha ? MODE_RGBA : MODE_RGB;
    // With external memory libwebp decodes straight into pixels and does not take ownership of
    // them. The stride and size below tell it how far it may write.
    config.output.is_external_memory = 1;
    config.output.u.RGBA.rgba = pixels;
    config.output.u.RGBA.stride = stride;
    config.output.u.RGBA.size = static_cast<std::size_t>(stride) * features.height;
    VP8StatusCode status = WebPDecode(data, size, &config);
    // Only data that ends early gets a second, incremental try, and only when the caller asked for
    // it; a damaged bitstream still fails.
    if (status == VP8_STATUS_NOT_ENOUGH_DATA && reading.allowDamaged) {
        status = decodePart(data, size, &config);
    }
    // Frees what libwebp itself may have allocated for the output, not the external pixels, so the
    // std::free below does not free them twice.
    WebPFreeDecBuffer(&config.output);
    if (status != VP8_STATUS_OK) {
        std::free(pixels);
        return fromStatus(status, message);
    }
    *image = Image{pixels, features.width, features.height, pixelSize, 1, nullptr};
    return Verdict::Done;
}

// On Done the decoder goes on living as the image's owner, until release deletes it; on failure it
// is deleted here.
Verdict decodeFirstFrame(const unsigned char *data, std::size_t size, Image *image,
                         char *message)
{
    WebPAnimDecoderOptions options;
    if (!WebPAnimDecoderOptionsInit(&options)) {
        std::snprintf(message, MESSAGE_BYTES, "libwebp is not the version built against");
        return Verdict::Unsupported;
    }
    // The canvas is RGBA whatever the features say of alpha, which is why the image below has a
    // fixed pixelSize of 4.
    options.color_mode = MODE_RGBA;
    options.use_threads = 0;
    // This only points at the caller's bytes, and the decoder goes on referring to them, so data
    // has to outlive the decoder.
    const WebPData whole{data, size};
    WebPAnimDecoder *decoder = WebPAnimDecoderNew(&whole, &options);
    if (!decoder) {
        std::snprintf(message, MESSAGE_BYTES, "the animation's chunks are cut short or not sound");
        return Verdict::Damaged;
    }
    WebPAnimInfo info;
    std::uint8_t *canvas = nullptr;
    int timestamp = 0;
    // The first call to WebPAnimDecoderGetNext composes the first frame. The canvas it returns
    // belongs to the decoder and would be overwritten by a further call; the timestamp is required
    // by the interface but not used.
    if (!WebPAnimDecoderGetInfo(decoder, &info)
        || !WebPAnimDecoderGetNext(decoder, &canvas, &timestamp)) {
        std::snprintf(message, MESSAGE_BYTES, "the animation's first frame is not sound");
        WebPAnimDecoderDelete(decoder);
        return Verdict::Damaged;
    }
    // The canvas is handed over as it is, not copied: it is as large as
    // the whole image.
    *image = Image{canvas, static_cast<int>(info.canvas_width),
                   static_cast<int>(info.canvas_height), 4, static_cast<int>(info.frame_count),
                   decoder};
    return Verdict::Done;
}

// The writer's error, in words.
const char *encodingError(WebPEncodingError error)
{
    switch (error) {
    case VP8_ENC_ERROR_OUT_OF_MEMORY:
    case VP8_ENC_ERROR_BITSTREAM_OUT_OF_MEMORY:
        return "memory ran out";
    case VP8_ENC_ERROR_BAD_DIMENSION:
        return "the size is not one that WebP keeps";
    case VP8_ENC_ERROR_PARTITION0_OVERFLOW:
    case VP8_ENC_ERROR_PARTITION_OVERFLOW:
        return "the image is too detailed for one lossy partition: try a lower quality";
    // Also reached with VP8_ENC_OK, when encode asks after a config that failed validation, since
    // that does not set the picture's error.
    default:
        return "libwebp could not encode the image";
    }
}

// Fills the picture's ARGB words from the caller's pixels, opaque where
// there is no alpha.
void fillArgb(const Picture &source, WebPPicture *picture)
{
    // An alpha offset outside the pixel means no alpha: offset 3 in pixels of 3 bytes, or a
    // negative one.
    const bool hasAlpha = source.offset[3] >= 0 && source.offset[3] < source.pixelSize;
    for (int y = 0; y < source.height; ++y) {
        const unsigned char *row = source.pixels + static_cast<std::ptrdiff_t>(y) * source.pitch;
        // argb_stride counts 32-bit words while the source's pitch counts bytes, so each is added
        // to a pointer of its own type.
        std::uint32_t *out = picture->argb + static_cast<std::ptrdiff_t>(y) * picture->argb_stride;
        for (int x = 0; x < source.width; ++x) {
            const unsigned char *pixel = row + x * source.pixelSize;
            const std::uint32_t alpha = hasAlpha ? pixel[source.offset[3]] : 0xFFu;
            // Red 0x12, green 0x34 and blue 0x56 without alpha give 0xFF123456. Alpha is held in
            // 32 unsigned bits so that the shift by 24 cannot overflow a signed int.
            out[x] = alpha << 24 | std::uint32_t{pixel[source.offset[0]]} << 16
                     | std::uint32_t{pixel[source.offset[1]]} << 8 | pixel[source.offset[2]];
        }
    }
}

}  // namespace

bool startsWebP(const unsigned char *data, std::size_t size)
{
    // The size test comes first to keep both comparisons within data. Bytes 4 to 7, the RIFF
    // length, are not looked at.
    return size >= 12 && std::memcmp(data, "RIFF", 4) == 0 && std::memcmp(data + 8, "WEBP", 4) == 0;
}

Outcome declare(const unsigned char *data, std::size_t size, std::size_t total,
                Features *features)
{
    if (!startsWebP(data, size)) {
        return zubcodec::outcomeOf(Verdict::NotOfFormat, "not a WebP");
    }
    Outcome outcome{Verdict::Done, 0, 0, {}};
    WebPBitstreamFeatures found;
    const VP8StatusCode status = WebPGetFeatures(data, size, &found);
    // Short headers are Incomplete only while isWhole denies that size reaches total; otherwise
    // fromStatus reports them as Damaged.
    if (status == VP8_STATUS_NOT_ENOUGH_DATA && !zubcodec::isWhole(size, total)) {
        outcome.verdict = Verdict::Incomplete;
        return outcome;
    }
    outcome.verdict = fromStatus(status, outcome.message);
    if (outcome.verdict != Verdict::Done) {
        return outcome;
    }
    *features = Features{found.width, found.height, found.has_alpha != 0,
                         found.has_animation != 0};
    // The features are already filled in here, even when photoKeeps then refuses the size.
    return zubcodec::photoKeeps(found.width, found.height);
}

Outcome decode(const unsigned char *data, std::size_t size, const Reading &reading,
               const SizeCheck &check, Image *image)
{
    *image = Image{nullptr, 0, 0, 0, 0, nullptr};
    Features features;
    // The size is passed as the total too, since decode is given all the data there is. Each later
    // step runs only while the verdict is Done, so a refusal by accept comes before any decoding.
    Outcome outcome = declare(data, size, size, &features);
    if (outcome.verdict == Verdict::Done) {
        outcome.verdict = check.accept(check.context, features, outcome.message);
    }
    if (outcome.verdict == Verdict::Done) {
        // Reading goes to still images alone: allowDamaged changes nothing for an animation.
        outcome.verdict = features.animated
                              ? decodeFirstFrame(data, size, image, outcome.message)
                              : decodeStill(data, size, reading, features, image, outcome.message);
    }
    return outcome;
}

void release(Image *image)
{
    // With an owner, pixels lie inside the decoder and go with it; without one they came from
    // allocatePixels. Clearing both pointers makes a second release, or one after a failed decode,
    // do nothing.
    if (image->owner) {
        WebPAnimDecoderDelete(static_cast<WebPAnimDecoder *>(image->owner));
    } else {
        std::free(image->pixels);
    }
    image->pixels = nullptr;
    image->owner = nullptr;
}

namespace {

// The encoder's writer callback: 1 goes on, 0 stops WebPEncode with VP8_ENC_ERROR_BAD_WRITE, which
// encode reports as a failed output. An empty piece counts as written without a call to the
// output.
int writeToOutput(const std::uint8_t *data, std::size_t size, const WebPPicture *picture)
{
    const zubcodec::Output &output = *static_cast<const zubcodec::Output *>(picture->custom_ptr);
    return size == 0 || output.write(output.context, data, size) ? 1 : 0;
}

bool hasMetadata(const Metadata &metadata)
{
    // A part counts by its pointer, so one that is not null but has length 0 still sends the image
    // through the muxer.
    return metadata.icc || metadata.exif || metadata.xmp;
}

// The encoded image in the extended form with the metadata's chunks,
// which libwebpmux orders and flags: assembled in memory, then written.
bool writeWithMetadata(const WebPMemoryWriter &image, const Metadata &metadata,
                       const zubcodec::Output &output, char message[MESSAGE_BYTES])
{
    WebPMux *mux = WebPMuxNew();
    if (!mux) {
        std::snprintf(message, MESSAGE_BYTES, "memory ran out");
        return false;
    }
    const WebPData bitstream{image.mem, image.size};
    // The last argument, 0, means that the mux refers to the bytes instead of copying them, here
    // and for the chunks below. The image and the metadata must therefore stay in place until
    // WebPMuxAssemble is done.
    WebPMuxError error = WebPMuxSetImage(mux, &bitstream, 0);
    // The EXIF chunk starts at the TIFF header: JPEG's "Exif\0\0" is not kept.
    const bool jpegPrefix =
        metadata.exif && metadata.exifLength >= 6 && std::memcmp(metadata.exif, "Exif\0\0", 6) == 0;
    // With the prefix there, 26 bytes of EXIF become a chunk of the last 20.
    const std::size_t skip = jpegPrefix ? 6 : 0;
    const struct {
        const char *name;
        const unsigned char *bytes;
        std::size_t length;
    } chunks[] = {{"ICCP", metadata.icc, metadata.iccLength},
                  {"EXIF", metadata.exif ? metadata.exif + skip : nullptr,
                   metadata.exifLength - skip},
                  {"XMP ", metadata.xmp, metadata.xmpLength}};
    for (const auto &chunk : chunks) {
        // The first error stops further chunks from being set, and keeps its code for the message
        // below.
        if (error == WEBP_MUX_OK && chunk.bytes) {
            const WebPData data{chunk.bytes, chunk.length};
            error = WebPMuxSetChunk(mux, chunk.name, &data, 0);
        }
    }
    WebPData assembled{nullptr, 0};
    if (error == WEBP_MUX_OK) {
        error = WebPMuxAssemble(mux, &assembled);
    }
    // WebPMuxAssemble puts its result in memory of its own, so the mux can go before the result is
    // written.
    WebPMuxDelete(mux);
    if (error != WEBP_MUX_OK) {
        std::snprintf(message, MESSAGE_BYTES, error == WEBP_MUX_MEMORY_ERROR
                                                  ? "memory ran out"
                                                  : "libwebpmux could not add the metadata");
        WebPDataClear(&assembled);
        return false;
    }
    const bool written = output.write(output.context, assembled.bytes, assembled.size);
    if (!written) {
        std::snprintf(message, MESSAGE_BYTES, "the output failed");
    }
    WebPDataClear(&assembled);
    return written;
}

}  // namespace

bool encode(const Picture &source, const Encoding &encoding, const Metadata &metadata,
            const zubcodec::Output &output, char message[MESSAGE_BYTES])
{
    message[0] = '\0';
    // Checked before any allocation, so that the message can give the actual size and the limit.
    if (source.width > LARGEST_WEBP_SIDE || source.height > LARGEST_WEBP_SIDE) {
        std::snprintf(message, MESSAGE_BYTES,
                      "the image is %d x %d pixels, over the %d a side that WebP can keep",
                      source.width, source.height, LARGEST_WEBP_SIDE);
        return false;
    }
    WebPConfig config;
    WebPPicture picture;
    if (!WebPConfigInit(&config) || !WebPPictureInit(&picture)) {
        std::snprintf(message, MESSAGE_BYTES, "libwebp is not the version built against");
        return false;
    }
    config.quality = static_cast<float>(encoding.quality);
    config.lossless = encoding.lossless ? 1 : 0;
    // Without exact the encoder may change the colours under fully transparent pixels to save
    // space.
    config.exact = encoding.lossless ? 1 : 0;
    // Set before WebPPictureAlloc, which then allocates the ARGB words that fillArgb writes rather
    // than YUV planes. For lossy output WebPEncode converts them itself.
    picture.use_argb = 1;
    picture.width = source.width;
    picture.height = source.height;
    if (!WebPValidateConfig(&config) || !WebPPictureAlloc(&picture)) {
        std::snprintf(message, MESSAGE_BYTES, "%s", encodingError(picture.error_code));
        return false;
    }
    fillArgb(source, &picture);
    // Without metadata the encoder's bytes go straight out; with it, they
    // are held for the muxer.
    const bool muxed = hasMetadata(metadata);
    WebPMemoryWriter memory;
    // Initialised even when unused, because the clearing at the end runs on both paths.
    WebPMemoryWriterInit(&memory);
    if (muxed) {
        picture.writer = WebPMemoryWrite;
        picture.custom_ptr = &memory;
    } else {
        picture.writer = writeToOutput;
        // The cast only fits the pointer into custom_ptr; writeToOutput turns it back into a const
        // Output.
        picture.custom_ptr = const_cast<zubcodec::Output *>(&output);
    }
    bool encoded = WebPEncode(&config, &picture) != 0;
    if (!encoded) {
        std::snprintf(message, MESSAGE_BYTES, "%s",
                      picture.error_code == VP8_ENC_ERROR_BAD_WRITE
                          ? "the output failed"
                          : encodingError(picture.error_code));
    }
    // The encoded bytes are in memory or already in the output, so the picture's pixels can be
    // freed before the muxer takes more memory.
    WebPPictureFree(&picture);
    if (encoded && muxed) {
        // memory is cleared only after this call, as the mux reads the encoded image from it.
        encoded = writeWithMetadata(memory, metadata, output, message);
    }
    WebPMemoryWriterClear(&memory);
    return encoded;
}

}  // namespace zubwebp
