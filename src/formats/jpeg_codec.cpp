// JPEG through libjpeg. libjpeg reports errors by calling a function that
// must not return: it jumps back to the call that started the work, which
// then cleans up. Only plain pointers live across those jumps.

#include "jpeg_codec.h"

#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <jpeglib.h>
#include <jerror.h>

namespace zubjpeg {

// The sixteen APP markers run from 0xE0 to 0xEF, so 0xF0 is already refused.
bool isSegmentMarker(int marker)
{
    return (marker >= FIRST_APP_MARKER && marker < FIRST_APP_MARKER + 16)
           || marker == COMMENT_MARKER;
}

bool startsJpeg(const unsigned char *data, std::size_t size)
{
    // The start-of-image marker and the first byte of the marker after it. The size is tested
    // first, so shorter or empty data is not read.
    return size >= 3 && data[0] == 0xFF && data[1] == 0xD8 && data[2] == 0xFF;
}

namespace {

struct ErrorTrap {
    jpeg_error_mgr manager;
    std::jmp_buf jump;
    char *message;
    Verdict verdict;
    bool allowWarnings;
};

// The verdict of one of libjpeg's errors: most say the data is not sound.
Verdict verdictOfError(int code)
{
    switch (code) {
    case JERR_OUT_OF_MEMORY:
        return Verdict::NoMemory;
    case JERR_IMAGE_TOO_BIG:
        return Verdict::SideLimit;
    case JERR_WIDTH_OVERFLOW:
        return Verdict::CodecLimit;
    case JERR_ARITH_NOTIMPL:
    case JERR_BAD_PRECISION:
    case JERR_CCIR601_NOTIMPL:
    case JERR_COMPONENT_COUNT:
    case JERR_CONVERSION_NOTIMPL:
    case JERR_NOT_COMPILED:
    case JERR_NOTIMPL:
    case JERR_SOF_UNSUPPORTED:
        return Verdict::Unsupported;
    default:
        return Verdict::Damaged;
    }
}

// Every JPEG that is not read says so in one form, whatever the reason.
constexpr char UNSUPPORTED[] = "JPEG of this kind cannot be read: ";

void failWithMessage(j_common_ptr info)
{
    ErrorTrap *trap = reinterpret_cast<ErrorTrap *>(info->err);
    char text[JMSG_LENGTH_MAX];
    (*info->err->format_message)(info, text);
    trap->verdict = verdictOfError(info->err->msg_code);
    std::snprintf(trap->message, MESSAGE_BYTES, "%s%s",
                  trap->verdict == Verdict::Unsupported ? UNSUPPORTED : "", text);
    std::longjmp(trap->jump, 1);
}

// A warning means damaged data that libjpeg would otherwise paper over
// (gray rows after a premature end, for one): it ends the work as an error
// unless damage is let pass.
void warningIsFailure(j_common_ptr info, int level)
{
    ErrorTrap *trap = reinterpret_cast<ErrorTrap *>(info->err);
    if (level < 0 && !trap->allowWarnings) {
        failWithMessage(info);
    }
}

void setTrap(ErrorTrap *trap, char *message, bool allowWarnings = false)
{
    jpeg_std_error(&trap->manager);
    trap->manager.error_exit = failWithMessage;
    trap->manager.emit_message = warningIsFailure;
    trap->message = message;
    trap->verdict = Verdict::Damaged;
    trap->allowWarnings = allowWarnings;
}

bool validDenominator(int denominator)
{
    return denominator == 1 || denominator == 2 || denominator == 4 || denominator == 8;
}

// The outcome of work that libjpeg ended with an error: a side over its
// own limit is over a photo's too, said in the photo's terms.
void trapped(const ErrorTrap &trap, const jpeg_decompress_struct &info, Outcome *outcome)
{
    if (trap.verdict == Verdict::SideLimit) {
        *outcome = zubcodec::photoKeeps(info.image_width, info.image_height);
    }
    outcome->verdict = trap.verdict;
}

// Reads the header and sets the output: gray stays gray, colour becomes
// red, green, blue, CMYK and YCCK become CMYK (turned into red, green,
// blue band by band). Refuses what a photo cannot keep, by the full size.
Verdict startHeader(jpeg_decompress_struct *info, const unsigned char *data, std::size_t size,
                    const Reading &reading, Outcome *outcome)
{
    jpeg_mem_src(info, data, static_cast<unsigned long>(size));
    jpeg_read_header(info, TRUE);
    outcome->width = static_cast<int>(info->image_width);
    outcome->height = static_cast<int>(info->image_height);
    switch (info->jpeg_color_space) {
    case JCS_GRAYSCALE:
        info->out_color_space = JCS_GRAYSCALE;
        break;
    case JCS_RGB:
    case JCS_YCbCr:
        info->out_color_space = JCS_RGB;
        break;
    case JCS_CMYK:
    case JCS_YCCK:
        info->out_color_space = JCS_CMYK;
        break;
    default:
        std::snprintf(outcome->message, MESSAGE_BYTES, "%s%d colour components of no known space",
                      UNSUPPORTED, info->num_components);
        return Verdict::Unsupported;
    }
    const Outcome kept = zubcodec::photoKeeps(info->image_width, info->image_height);
    if (kept.verdict != Verdict::Done) {
        *outcome = kept;
        return kept.verdict;
    }
    info->scale_num = 1;
    info->scale_denom = static_cast<unsigned int>(reading.denominator);
    jpeg_calc_output_dimensions(info);
    outcome->width = static_cast<int>(info->output_width);
    outcome->height = static_cast<int>(info->output_height);
    return Verdict::Done;
}

// a * b / 255 rounded to the nearest, exactly, for bytes.
unsigned char productOfBytes(unsigned a, unsigned b)
{
    const unsigned product = a * b + 128;
    return static_cast<unsigned char>((product + (product >> 8)) >> 8);
}

// count pixels of CMYK as Photoshop stores them (inverted: 255 is no ink)
// into red, green, blue in place, packed: each channel's light times the
// light that black leaves, as Pillow and djpeg turn them.
void cmykToRgb(unsigned char *pixels, std::size_t count)
{
    const unsigned char *in = pixels;
    unsigned char *out = pixels;
    for (std::size_t i = 0; i < count; ++i, in += 4, out += 3) {
        const unsigned black = in[3];
        const unsigned char red = productOfBytes(in[0], black);
        const unsigned char green = productOfBytes(in[1], black);
        const unsigned char blue = productOfBytes(in[2], black);
        out[0] = red;
        out[1] = green;
        out[2] = blue;
    }
}

Outcome notJpeg()
{
    return zubcodec::outcomeOf(Verdict::NotOfFormat, "not a JPEG");
}

// decode's work, into the caller's outcome: what libjpeg's jump leaves
// behind must not be a local of this function.
void decodeInto(const unsigned char *data, std::size_t size, const Reading &reading,
                const RowSink &sink, Outcome *outcome)
{
    jpeg_decompress_struct info;
    ErrorTrap trap;
    setTrap(&trap, outcome->message, reading.allowDamaged);
    info.err = &trap.manager;
    jpeg_create_decompress(&info);
    unsigned char *volatile band = nullptr;
    if (setjmp(trap.jump)) {
        std::free(band);
        trapped(trap, info, outcome);
        jpeg_destroy_decompress(&info);
        return;
    }
    if (reading.withSegments) {
        jpeg_save_markers(&info, JPEG_COM, 0xFFFF);
        for (int app = 0; app < 16; ++app) {
            jpeg_save_markers(&info, JPEG_APP0 + app, 0xFFFF);
        }
    }
    Verdict &verdict = outcome->verdict;
    verdict = startHeader(&info, data, size, reading, outcome);
    const int width = outcome->width;
    const int decodedSize = info.out_color_components;
    const int pixelSize = decodedSize == 4 ? 3 : decodedSize;
    if (verdict == Verdict::Done) {
        verdict = sink.sized(sink.context, width, outcome->height, pixelSize, outcome->message);
    }
    if (verdict != Verdict::Done) {
        jpeg_destroy_decompress(&info);
        return;
    }
    if (reading.withSegments) {
        for (jpeg_saved_marker_ptr marker = info.marker_list; marker; marker = marker->next) {
            sink.segment(sink.context, marker->marker, marker->data, marker->data_length);
        }
    }
    jpeg_start_decompress(&info);
    // Bands of about a megabyte, whole multiples of what libjpeg gives at
    // once; CMYK rows are turned into packed red, green, blue in place.
    const std::size_t decodedRowBytes = static_cast<std::size_t>(width) * decodedSize;
    const int rowBytes = width * pixelSize;
    const int step = info.rec_outbuf_height > 0 ? info.rec_outbuf_height : 1;
    int bandRows = static_cast<int>((std::size_t{1} << 20) / decodedRowBytes);
    bandRows = bandRows < step ? step : bandRows - bandRows % step;
    band = static_cast<unsigned char *>(std::malloc(decodedRowBytes * bandRows));
    if (!band) {
        *outcome = zubcodec::outcomeOf(Verdict::NoMemory, "memory ran out");
        jpeg_destroy_decompress(&info);
        return;
    }
    while (info.output_scanline < info.output_height) {
        const int first = static_cast<int>(info.output_scanline);
        int count = 0;
        while (count < bandRows && info.output_scanline < info.output_height) {
            JSAMPROW rows[16];
            int asked = 0;
            for (; asked < step && count + asked < bandRows; ++asked) {
                rows[asked] = band + (count + asked) * decodedRowBytes;
            }
            count += static_cast<int>(jpeg_read_scanlines(&info, rows, asked));
        }
        if (decodedSize == 4) {
            cmykToRgb(band, static_cast<std::size_t>(count) * width);
        }
        verdict = sink.rows(sink.context, first, count, band, rowBytes, outcome->message);
        if (verdict != Verdict::Done) {
            std::free(band);
            jpeg_destroy_decompress(&info);
            return;
        }
    }
    // The end marker must be there; reading up to it also meets any damage
    // after the last row.
    jpeg_finish_decompress(&info);
    std::free(band);
    band = nullptr;
    jpeg_destroy_decompress(&info);
}

void declareInto(const unsigned char *data, std::size_t size, bool all, const Reading &reading,
                 Outcome *outcome)
{
    jpeg_decompress_struct info;
    ErrorTrap trap;
    setTrap(&trap, outcome->message, reading.allowDamaged);
    info.err = &trap.manager;
    jpeg_create_decompress(&info);
    if (setjmp(trap.jump)) {
        trapped(trap, info, outcome);
        if (outcome->verdict == Verdict::Damaged && !all) {
            outcome->verdict = Verdict::Incomplete;  // the header may be whole further on
        }
        jpeg_destroy_decompress(&info);
        return;
    }
    outcome->verdict = startHeader(&info, data, size, reading, outcome);
    jpeg_destroy_decompress(&info);
}

}  // namespace

Outcome declare(const unsigned char *data, std::size_t size, std::size_t total,
                const Reading &reading)
{
    if (!startsJpeg(data, size) || !validDenominator(reading.denominator)) {
        return notJpeg();
    }
    Outcome outcome{Verdict::Done, 0, 0, {}};
    declareInto(data, size, zubcodec::isWhole(size, total), reading, &outcome);
    return outcome;
}

Outcome decode(const unsigned char *data, std::size_t size, const Reading &reading,
               const RowSink &sink)
{
    if (!startsJpeg(data, size) || !validDenominator(reading.denominator)) {
        return notJpeg();
    }
    Outcome outcome{Verdict::Done, 0, 0, {}};
    decodeInto(data, size, reading, sink, &outcome);
    return outcome;
}

namespace {

// Segments that describe the encoding are the encoder's own to write.
bool describesEncoding(const Segment &segment)
{
    // The length is compared first, so a short segment is not read past its end. The zero after
    // JFIF counts as part of the prefix: an APP0 segment that starts otherwise is still written,
    // as is Exif in APP1.
    const auto startsWith = [&](const char *prefix, unsigned length) {
        return segment.length >= length && std::memcmp(segment.bytes, prefix, length) == 0;
    };
    return (segment.marker == JPEG_APP0 && startsWith("JFIF\0", 5))
           || (segment.marker == JPEG_APP0 + 14 && startsWith("Adobe", 5));
}

}  // namespace

namespace {

// libjpeg's bytes go to the output 64 KB at a time; a failed write ends
// the work as libjpeg's own errors do.
constexpr std::size_t DESTINATION_BYTES = std::size_t{1} << 16;

struct Destination {
    jpeg_destination_mgr manager;
    const zubcodec::Output *output;
    ErrorTrap *trap;
    JOCTET buffer[DESTINATION_BYTES];
};

void writeFailed(Destination *destination)
{
    std::snprintf(destination->trap->message, MESSAGE_BYTES, "the output failed");
    std::longjmp(destination->trap->jump, 1);
}

void startDestination(j_compress_ptr info)
{
    Destination *destination = reinterpret_cast<Destination *>(info->dest);
    destination->manager.next_output_byte = destination->buffer;
    destination->manager.free_in_buffer = DESTINATION_BYTES;
}

boolean emptyDestination(j_compress_ptr info)
{
    Destination *destination = reinterpret_cast<Destination *>(info->dest);
    const zubcodec::Output &output = *destination->output;
    if (!output.write(output.context, destination->buffer, DESTINATION_BYTES)) {
        writeFailed(destination);
    }
    startDestination(info);
    return TRUE;
}

void endDestination(j_compress_ptr info)
{
    Destination *destination = reinterpret_cast<Destination *>(info->dest);
    const zubcodec::Output &output = *destination->output;
    const std::size_t left = DESTINATION_BYTES - destination->manager.free_in_buffer;
    if (left > 0 && !output.write(output.context, destination->buffer, left)) {
        writeFailed(destination);
    }
}

}  // namespace

bool isGray(const Picture &picture)
{
    for (int y = 0; y < picture.height; ++y) {
        const unsigned char *pixel =
            picture.pixels + static_cast<std::ptrdiff_t>(y) * picture.pitch;
        for (int x = 0; x < picture.width; ++x, pixel += picture.pixelSize) {
            const unsigned char red = pixel[picture.offset[0]];
            if (red != pixel[picture.offset[1]] || red != pixel[picture.offset[2]]) {
                return false;
            }
        }
    }
    return true;
}

bool encode(const Picture &picture, const Encoding &encoding, const zubcodec::Output &output,
            char message[MESSAGE_BYTES])
{
    message[0] = '\0';
    jpeg_compress_struct info;
    ErrorTrap trap;
    setTrap(&trap, message);
    info.err = &trap.manager;
    jpeg_create_compress(&info);
    Destination *volatile destination = nullptr;
    unsigned char *volatile row = nullptr;
    if (setjmp(trap.jump)) {
        std::free(row);
        std::free(destination);
        jpeg_destroy_compress(&info);
        return false;
    }
    const int components = encoding.gray ? 1 : 3;
    destination = static_cast<Destination *>(std::malloc(sizeof(Destination)));
    row = static_cast<unsigned char *>(
        std::malloc(static_cast<std::size_t>(picture.width) * components));
    if (!destination || !row) {
        std::snprintf(message, MESSAGE_BYTES, "memory ran out");
        std::longjmp(trap.jump, 1);
    }
    destination->manager.init_destination = startDestination;
    destination->manager.empty_output_buffer = emptyDestination;
    destination->manager.term_destination = endDestination;
    destination->output = &output;
    destination->trap = &trap;
    info.dest = &destination->manager;
    info.image_width = static_cast<JDIMENSION>(picture.width);
    info.image_height = static_cast<JDIMENSION>(picture.height);
    info.input_components = components;
    info.in_color_space = encoding.gray ? JCS_GRAYSCALE : JCS_RGB;
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, encoding.quality, TRUE);
    if (!encoding.gray) {
        info.comp_info[0].h_samp_factor = encoding.sampleX;
        info.comp_info[0].v_samp_factor = encoding.sampleY;
        for (int c = 1; c < 3; ++c) {
            info.comp_info[c].h_samp_factor = 1;
            info.comp_info[c].v_samp_factor = 1;
        }
    }
    jpeg_start_compress(&info, TRUE);
    for (int s = 0; s < encoding.segmentCount; ++s) {
        const Segment &segment = encoding.segments[s];
        if (!describesEncoding(segment)) {
            jpeg_write_marker(&info, segment.marker, segment.bytes, segment.length);
        }
    }
    while (info.next_scanline < info.image_height) {
        const unsigned char *in = picture.pixels
                                  + static_cast<std::ptrdiff_t>(info.next_scanline) * picture.pitch;
        for (int x = 0; x < picture.width; ++x, in += picture.pixelSize) {
            for (int c = 0; c < components; ++c) {
                row[components * x + c] = in[picture.offset[c]];
            }
        }
        JSAMPROW rows[1] = {row};
        jpeg_write_scanlines(&info, rows, 1);
    }
    jpeg_finish_compress(&info);
    std::free(row);
    row = nullptr;
    std::free(destination);
    destination = nullptr;
    jpeg_destroy_compress(&info);
    return true;
}

}  // namespace zubjpeg
