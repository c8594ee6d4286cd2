// PNG read through libspng: the header for the match, the rows decoded in
// bands (an interlaced image whole, since its passes cover the image many
// times), 16-bit samples rounded to 8, and the metadata chunks once the end
// chunk is read.

#include "png_codec.h"

#include <spng.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace zubpng {

bool startsPng(const unsigned char *data, std::size_t size)
{
    return size >= 8 && std::memcmp(data, "\x89PNG\r\n\x1a\n", 8) == 0;
}

namespace {

// The largest metadata chunk read, and the most that all of them may hold:
// an ICC profile or XMP packet is at most a few megabytes, and a chunk
// that declares more would make the decode take its size.
constexpr std::size_t LARGEST_CHUNK = std::size_t{64} << 20;
constexpr std::size_t LARGEST_CACHE = std::size_t{128} << 20;

// The signature and the header chunk: where a PNG declares its size.
constexpr std::size_t HEADER_END = 33;

// Bands of about a megabyte of rows go to the sink at once.
constexpr std::size_t BAND_BYTES = std::size_t{1} << 20;

struct Holder {
    spng_ctx *context;
    unsigned char *pixels = nullptr;
    unsigned char *wide = nullptr;
    explicit Holder(int flags) : context(spng_ctx_new(flags)) {}
    ~Holder()
    {
        std::free(wide);
        std::free(pixels);
        spng_ctx_free(context);
    }
};

// The bytes read as a stream, not as a buffer: libspng then reads the
// image data piece by piece, so that a file cut inside it still gives the
// rows before the cut to a lenient read.
struct Source {
    const unsigned char *data;
    std::size_t size;
    std::size_t at;
};

int readSource(spng_ctx *, void *user, void *destination, std::size_t length)
{
    Source *source = static_cast<Source *>(user);
    if (length > source->size - source->at) {
        return SPNG_IO_EOF;
    }
    std::memcpy(destination, source->data + source->at, length);
    source->at += length;
    return 0;
}

// libspng's errors in the codec's terms.
Outcome outcomeOf(int error)
{
    if (error == SPNG_EMEM) {
        return zubcodec::outcomeOf(Verdict::NoMemory, "memory ran out");
    }
    if (error == SPNG_ECHUNK_LIMITS) {
        return zubcodec::outcomeOf(Verdict::CodecLimit,
                                   "a metadata chunk is over the %zu bytes that are read of one",
                                   LARGEST_CHUNK);
    }
    if (error == SPNG_IO_EOF || error == SPNG_IO_ERROR || error == SPNG_EOF || error == SPNG_EIO) {
        return zubcodec::outcomeOf(Verdict::Damaged, "the data ends before the image does");
    }
    return zubcodec::outcomeOf(Verdict::Damaged, "%s", spng_strerror(error));
}

// How the decode gives the pixels: libspng's output format, the bytes of
// a pixel it writes and those that the sink receives.
struct Layout {
    int format;
    int decodedSize;
    int pixelSize;
};

// Gray stays gray; 16-bit images come as RGBA16 and are narrowed here,
// since libspng's own narrowing drops the low byte instead of rounding.
Layout layoutOf(const spng_ihdr &header, bool transparencyChunk)
{
    const bool gray = header.color_type == SPNG_COLOR_TYPE_GRAYSCALE
                      || header.color_type == SPNG_COLOR_TYPE_GRAYSCALE_ALPHA;
    const bool alpha = transparencyChunk || header.color_type == SPNG_COLOR_TYPE_GRAYSCALE_ALPHA
                       || header.color_type == SPNG_COLOR_TYPE_TRUECOLOR_ALPHA;
    const int pixelSize = (gray ? 1 : 3) + (alpha ? 1 : 0);
    if (header.bit_depth == 16) {
        return Layout{SPNG_FMT_RGBA16, 8, pixelSize};
    }
    // libspng gives gray and alpha only for gray with a transparency
    // chunk; gray and alpha of 8 bits is the file's own layout.
    if (header.color_type == SPNG_COLOR_TYPE_GRAYSCALE_ALPHA) {
        return Layout{SPNG_FMT_PNG, pixelSize, pixelSize};
    }
    if (gray) {
        return Layout{alpha ? SPNG_FMT_GA8 : SPNG_FMT_G8, pixelSize, pixelSize};
    }
    return Layout{alpha ? SPNG_FMT_RGBA8 : SPNG_FMT_RGB8, pixelSize, pixelSize};
}

// The transparency chunk is made alpha for every format but the file's own.
int decodeFlags(const Layout &layout)
{
    return layout.format == SPNG_FMT_PNG ? 0 : SPNG_DECODE_TRNS;
}

// The nearest 8-bit value of a 16-bit one: v / 257 rounded, which
// (v + 128) / 257 gives exactly (no value is halfway).
inline unsigned char narrowed(unsigned value)
{
    return static_cast<unsigned char>((value + 128) / 257);
}

// One row of RGBA16 into the layout's pixels.
void narrowRow(const unsigned short *wide, int width, int pixelSize, unsigned char *row)
{
    static const int SOURCES[5][4] = {{0}, {0}, {0, 3}, {0, 1, 2}, {0, 1, 2, 3}};
    const int *sources = SOURCES[pixelSize];
    for (int x = 0; x < width; ++x, wide += 4, row += pixelSize) {
        for (int c = 0; c < pixelSize; ++c) {
            row[c] = narrowed(wide[sources[c]]);
        }
    }
}

void giveMetadata(spng_ctx *context, const RowSink &sink)
{
    spng_iccp iccp;
    if (spng_get_iccp(context, &iccp) == 0) {
        sink.metadata(sink.context,
                      MetadataChunk{"iCCP", iccp.profile_name,
                                    reinterpret_cast<const unsigned char *>(iccp.profile),
                                    iccp.profile_len, "", ""});
    }
    spng_exif exif;
    if (spng_get_exif(context, &exif) == 0) {
        sink.metadata(sink.context,
                      MetadataChunk{"eXIf", "", reinterpret_cast<const unsigned char *>(exif.data),
                                    exif.length, "", ""});
    }
    std::uint32_t count = 0;
    if (spng_get_text(context, nullptr, &count) != 0 || count == 0) {
        return;
    }
    spng_text *texts = static_cast<spng_text *>(std::calloc(count, sizeof(spng_text)));
    if (texts && spng_get_text(context, texts, &count) == 0) {
        for (std::uint32_t i = 0; i < count; ++i) {
            const spng_text &text = texts[i];
            const char *kind = text.type == SPNG_ITXT ? "iTXt"
                               : text.type == SPNG_ZTXT ? "zTXt"
                                                        : "tEXt";
            sink.metadata(sink.context,
                          MetadataChunk{kind, text.keyword,
                                        reinterpret_cast<const unsigned char *>(text.text),
                                        text.length, text.language_tag ? text.language_tag : "",
                                        text.translated_keyword ? text.translated_keyword : ""});
        }
    }
    std::free(texts);
}

// What a failed decode step gives: nothing where the damage is let pass
// (what was read stays), else the failure. Memory that runs out is never
// let pass.
Outcome failedStep(int error, bool allowDamaged)
{
    if (allowDamaged && error != SPNG_EMEM) {
        return Outcome{Verdict::Done, 0, 0, {}};
    }
    return outcomeOf(error);
}

// An interlaced image: decoded whole, then handed over at once. With
// allowDamaged, what a cut image leaves is zero (black, or clear).
Outcome decodeWhole(Holder *holder, const spng_ihdr &header, const Layout &layout,
                    bool allowDamaged, const RowSink &sink)
{
    std::size_t length = 0;
    int error = spng_decoded_image_size(holder->context, layout.format, &length);
    if (error != 0) {
        return outcomeOf(error);
    }
    holder->pixels = static_cast<unsigned char *>(std::calloc(length ? length : 1, 1));
    if (!holder->pixels) {
        return outcomeOf(SPNG_EMEM);
    }
    error = spng_decode_image(holder->context, holder->pixels, length, layout.format,
                              decodeFlags(layout));
    if (error != 0 && (!allowDamaged || error == SPNG_EMEM)) {
        return outcomeOf(error);
    }
    const int width = static_cast<int>(header.width);
    const int pitch = width * layout.pixelSize;
    if (layout.decodedSize != layout.pixelSize) {
        // Narrowed in place, row by row: each narrow row is shorter than the wide one.
        const std::size_t widePitch = static_cast<std::size_t>(width) * layout.decodedSize;
        for (std::uint32_t y = 0; y < header.height; ++y) {
            narrowRow(reinterpret_cast<const unsigned short *>(holder->pixels + y * widePitch),
                      width, layout.pixelSize, holder->pixels + static_cast<std::size_t>(y) * pitch);
        }
    }
    Outcome outcome{Verdict::Done, width, static_cast<int>(header.height), {}};
    outcome.verdict = sink.rows(sink.context, 0, static_cast<int>(header.height), holder->pixels,
                                pitch, outcome.message);
    return outcome;
}

// Rows in order, a band at a time. With allowDamaged, a decode that fails
// keeps the rows before it.
Outcome decodeBands(Holder *holder, const spng_ihdr &header, const Layout &layout,
                    bool allowDamaged, const RowSink &sink)
{
    int error = spng_decode_image(holder->context, nullptr, 0, layout.format,
                                  decodeFlags(layout) | SPNG_DECODE_PROGRESSIVE);
    if (error != 0) {
        return failedStep(error, allowDamaged);
    }
    const int width = static_cast<int>(header.width);
    const int height = static_cast<int>(header.height);
    const std::size_t pitch = static_cast<std::size_t>(width) * layout.pixelSize;
    const std::size_t widePitch = static_cast<std::size_t>(width) * layout.decodedSize;
    int bandRows = static_cast<int>(BAND_BYTES / (pitch ? pitch : 1));
    bandRows = bandRows < 1 ? 1 : bandRows > height ? height : bandRows;
    holder->pixels = static_cast<unsigned char *>(std::malloc(pitch * bandRows));
    const bool narrowing = layout.decodedSize != layout.pixelSize;
    if (narrowing) {
        holder->wide = static_cast<unsigned char *>(std::malloc(widePitch));
    }
    if (!holder->pixels || (narrowing && !holder->wide)) {
        return outcomeOf(SPNG_EMEM);
    }
    Outcome outcome{Verdict::Done, width, height, {}};
    for (int first = 0; first < height;) {
        int count = 0;
        for (; count < bandRows && first + count < height; ++count) {
            unsigned char *row = holder->pixels + count * pitch;
            error = spng_decode_row(holder->context, narrowing ? holder->wide : row,
                                    narrowing ? widePitch : pitch);
            if (error != 0 && error != SPNG_EOI) {
                break;
            }
            if (narrowing) {
                narrowRow(reinterpret_cast<const unsigned short *>(holder->wide), width,
                          layout.pixelSize, row);
            }
            error = 0;
        }
        if (count > 0) {
            outcome.verdict = sink.rows(sink.context, first, count, holder->pixels,
                                        static_cast<int>(pitch), outcome.message);
            if (outcome.verdict != Verdict::Done) {
                return outcome;
            }
        }
        if (error != 0) {
            return failedStep(error, allowDamaged);
        }
        first += count;
    }
    return outcome;
}

// The header chunk, read by libspng from the first bytes.
struct Header {
    spng_ihdr chunk;
    int error;
};

Header headerOf(const unsigned char *data, std::size_t size)
{
    Header header{{}, SPNG_EMEM};
    Holder holder(0);
    if (holder.context && spng_set_png_buffer(holder.context, data, size) == 0) {
        header.error = spng_get_ihdr(holder.context, &header.chunk);
    }
    return header;
}

// The most bytes that deflate makes of one, and what the zlib stream and
// the filter bytes may add beside it.
constexpr unsigned long long DEFLATE_RATIO = 1032;
constexpr unsigned long long STREAM_SLACK = 1024;

unsigned long long bigEndian(const unsigned char *bytes)
{
    return static_cast<unsigned long long>(bytes[0]) << 24 | bytes[1] << 16 | bytes[2] << 8
           | bytes[3];
}

// Whether the image data chunks within data could hold the rows the header
// declares.
bool mayHoldRows(const unsigned char *data, std::size_t size, const spng_ihdr &header)
{
    static const int CHANNELS[] = {1, 0, 3, 1, 2, 0, 4};
    const int channels = header.color_type <= 6 ? CHANNELS[header.color_type] : 0;
    const unsigned long long rowBytes =
        (static_cast<unsigned long long>(header.width) * channels * header.bit_depth + 7) / 8;
    const unsigned long long rows = rowBytes * header.height;
    unsigned long long imageData = 0;
    for (std::size_t at = 8; at + 8 <= size;) {
        const unsigned long long length = bigEndian(data + at);
        const std::size_t present = size - (at + 8);
        if (std::memcmp(data + at + 4, "IDAT", 4) == 0) {
            imageData += length < present ? length : present;
        } else if (std::memcmp(data + at + 4, "IEND", 4) == 0) {
            break;
        }
        if (length + 12 > size - at) {
            break;
        }
        at += static_cast<std::size_t>(length) + 12;
    }
    return imageData * DEFLATE_RATIO + STREAM_SLACK >= rows;
}

}  // namespace

Outcome declare(const unsigned char *data, std::size_t size, std::size_t total)
{
    if (!startsPng(data, size)) {
        return zubcodec::outcomeOf(Verdict::NotOfFormat, "not a PNG");
    }
    const bool whole = zubcodec::isWhole(size, total);
    const Header header = headerOf(data, size);
    if (header.error != 0) {
        Outcome outcome = outcomeOf(header.error);
        if (!whole && header.error != SPNG_EMEM && size < HEADER_END) {
            outcome.verdict = Verdict::Incomplete;
        }
        return outcome;
    }
    const spng_ihdr &chunk = header.chunk;
    Outcome outcome = zubcodec::photoKeeps(chunk.width, chunk.height);
    if (outcome.verdict == Verdict::Done && !mayHoldRows(data, size, chunk)) {
        outcome.verdict = whole ? Verdict::Damaged : Verdict::Incomplete;
        std::snprintf(outcome.message, sizeof outcome.message,
                      "the image data is too short for the %u x %u pixels the header declares",
                      chunk.width, chunk.height);
    }
    return outcome;
}

Outcome decode(const unsigned char *data, std::size_t size, const Reading &reading,
               const RowSink &sink)
{
    const Outcome declared = declare(data, size, size);
    if (declared.verdict != Verdict::Done) {
        return declared;
    }
    const bool allowDamaged = reading.allowDamaged;
    Holder holder(allowDamaged ? SPNG_CTX_IGNORE_ADLER32 : 0);
    if (!holder.context) {
        return outcomeOf(SPNG_EMEM);
    }
    spng_set_crc_action(holder.context, allowDamaged ? SPNG_CRC_USE : SPNG_CRC_ERROR,
                        allowDamaged ? SPNG_CRC_DISCARD : SPNG_CRC_ERROR);
    spng_set_chunk_limits(holder.context, LARGEST_CHUNK, LARGEST_CACHE);
    Source source{data, size, 0};
    spng_set_png_stream(holder.context, readSource, &source);
    spng_ihdr header;
    int error = spng_get_ihdr(holder.context, &header);
    if (error != 0) {
        return outcomeOf(error);
    }
    // Reading the transparency chunk reads every chunk before the image data.
    spng_trns transparency;
    error = spng_get_trns(holder.context, &transparency);
    if (error != 0 && error != SPNG_ECHUNKAVAIL && !allowDamaged) {
        return outcomeOf(error);
    }
    const Layout layout = layoutOf(header, error == 0);
    Outcome outcome = declared;
    outcome.verdict = sink.sized(sink.context, declared.width, declared.height, layout.pixelSize,
                                 outcome.message);
    if (outcome.verdict != Verdict::Done) {
        return outcome;
    }
    outcome = header.interlace_method != 0
                  ? decodeWhole(&holder, header, layout, allowDamaged, sink)
                  : decodeBands(&holder, header, layout, allowDamaged, sink);
    if (outcome.verdict != Verdict::Done) {
        return outcome;
    }
    // The chunks after the image data, up to the end chunk, which must be there.
    error = spng_decode_chunks(holder.context);
    if (error != 0 && !allowDamaged) {
        return outcomeOf(error);
    }
    if (reading.withMetadata) {
        giveMetadata(holder.context, sink);
    }
    return Outcome{Verdict::Done, declared.width, declared.height, {}};
}

}  // namespace zubpng
