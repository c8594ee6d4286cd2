// JPEG through libjpeg. libjpeg reports errors by calling a function that
// must not return: it jumps back to the call that started the work, which
// then cleans up. Only plain pointers live across those jumps.

#include "jpeg_codec.h"

#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <jpeglib.h>

namespace zubjpeg {

// The sixteen APP markers run from 0xE0 to 0xEF, so 0xF0 is already refused.
bool isSegmentMarker(int marker)
{
    return (marker >= FIRST_APP_MARKER && marker < FIRST_APP_MARKER + 16)
           || marker == COMMENT_MARKER;
}

namespace {

// manager must stay the first member: libjpeg hands back only a pointer to it, which
// failWithMessage casts to the whole trap. message is the caller's buffer, with room for
// MESSAGE_BYTES.
struct ErrorTrap {
    jpeg_error_mgr manager;
    std::jmp_buf jump;
    char *message;
};

void failWithMessage(j_common_ptr info)
{
    ErrorTrap *trap = reinterpret_cast<ErrorTrap *>(info->err);
    // format_message knows no buffer size but assumes JMSG_LENGTH_MAX, so the text is made here
    // first and then cut to what the caller's buffer holds.
    char text[JMSG_LENGTH_MAX];
    (*info->err->format_message)(info, text);
    std::snprintf(trap->message, MESSAGE_BYTES, "%s", text);
    // The function that called setjmp must still be running. The jump leaves libjpeg's own frames
    // without returning through them.
    std::longjmp(trap->jump, 1);
}

// A warning means damaged data that libjpeg would otherwise paper over
// (gray rows after a premature end, for one): it ends the work as an error.
void warningIsFailure(j_common_ptr info, int level)
{
    // libjpeg gives warnings level -1 and trace messages 0 or more; the traces are dropped, so
    // nothing is printed.
    if (level < 0) {
        failWithMessage(info);
    }
}

void setTrap(ErrorTrap *trap, char *message)
{
    // This fills in every handler, so the two replacements have to come after it.
    jpeg_std_error(&trap->manager);
    trap->manager.error_exit = failWithMessage;
    trap->manager.emit_message = warningIsFailure;
    trap->message = message;
}

bool startsJpeg(const unsigned char *data, std::size_t size)
{
    // The start-of-image marker and the first byte of the marker after it. The size is tested
    // first, so shorter or empty data is not read.
    return size >= 3 && data[0] == 0xFF && data[1] == 0xD8 && data[2] == 0xFF;
}

bool validDenominator(int denominator)
{
    return denominator == 1 || denominator == 2 || denominator == 4 || denominator == 8;
}

// Reads the header and sets the output: gray stays gray, everything else
// becomes red, green, blue.
Verdict startHeader(jpeg_decompress_struct *info, const unsigned char *data, std::size_t size,
                   int denominator, char *message)
{
    // libjpeg reads data where it lies, without a copy: it must stay valid until info is
    // destroyed.
    jpeg_mem_src(info, data, static_cast<unsigned long>(size));
    jpeg_read_header(info, TRUE);
    if (info->jpeg_color_space == JCS_CMYK || info->jpeg_color_space == JCS_YCCK) {
        std::snprintf(message, MESSAGE_BYTES, "CMYK and YCCK JPEG cannot be read, only gray and colour");
        return Verdict::Unsupported;
    }
    if (info->num_components != 1 && info->num_components != 3) {
        std::snprintf(message, MESSAGE_BYTES, "JPEG of %d components cannot be read, only gray and colour",
                      info->num_components);
        return Verdict::Unsupported;
    }
    info->out_color_space = info->num_components == 1 ? JCS_GRAYSCALE : JCS_RGB;
    info->scale_num = 1;
    info->scale_denom = static_cast<unsigned int>(denominator);
    // Works out the scaled size and out_color_components without starting the decode, from the
    // colour space and scale set just above. Sizes round up: 100 pixels at denominator 8 give 13.
    jpeg_calc_output_dimensions(info);
    return Verdict::Done;
}

}  // namespace

Verdict readSize(const unsigned char *data, std::size_t size, int denominator, int *width,
                int *height)
{
    if (!startsJpeg(data, size) || !validDenominator(denominator)) {
        return Verdict::NotJpeg;
    }
    // Needed by the trap and startHeader, but the text is dropped: the caller learns only the
    // verdict.
    char message[MESSAGE_BYTES];
    jpeg_decompress_struct info;
    ErrorTrap trap;
    setTrap(&trap, message);
    info.err = &trap.manager;
    jpeg_create_decompress(&info);
    if (setjmp(trap.jump)) {
        jpeg_destroy_decompress(&info);
        return Verdict::Damaged;
    }
    const Verdict status = startHeader(&info, data, size, denominator, message);
    *width = static_cast<int>(info.output_width);
    *height = static_cast<int>(info.output_height);
    jpeg_destroy_decompress(&info);
    return status;
}

Verdict decode(const unsigned char *data, std::size_t size, int denominator,
              bool withSegments, const RowSink &sink, char message[MESSAGE_BYTES])
{
    message[0] = '\0';
    if (!startsJpeg(data, size) || !validDenominator(denominator)) {
        std::snprintf(message, MESSAGE_BYTES, "not a JPEG");
        return Verdict::NotJpeg;
    }
    jpeg_decompress_struct info;
    ErrorTrap trap;
    setTrap(&trap, message);
    info.err = &trap.manager;
    jpeg_create_decompress(&info);
    // volatile because the pointer changes after setjmp: otherwise its value after a jump back
    // would be indeterminate, and the free there could miss the buffer or take a wrong address.
    unsigned char *volatile band = nullptr;
    if (setjmp(trap.jump)) {
        std::free(band);
        jpeg_destroy_decompress(&info);
        return Verdict::Damaged;
    }
    // Has to be asked before startHeader, since libjpeg skips these segments while reading the
    // header unless told to keep them. The limit 0xFFFF is above the longest possible segment, so
    // none is cut.
    if (withSegments) {
        jpeg_save_markers(&info, JPEG_COM, 0xFFFF);
        for (int app = 0; app < 16; ++app) {
            jpeg_save_markers(&info, JPEG_APP0 + app, 0xFFFF);
        }
    }
    Verdict status = startHeader(&info, data, size, denominator, message);
    const int width = static_cast<int>(info.output_width);
    const int height = static_cast<int>(info.output_height);
    const int pixelSize = info.out_color_components;
    // The size is good only when the header was accepted, so sized is not called otherwise. It
    // runs before the band is allocated, so a refusal costs no pixel memory.
    if (status == Verdict::Done && !sink.sized(sink.context, width, height, pixelSize, message)) {
        status = Verdict::Stopped;
    }
    if (status != Verdict::Done) {
        jpeg_destroy_decompress(&info);
        return status;
    }
    if (withSegments) {
        // The list and its bytes belong to info and go when it is destroyed, so the sink must copy
        // what it wants to keep.
        for (jpeg_saved_marker_ptr marker = info.marker_list; marker; marker = marker->next) {
            sink.segment(sink.context, marker->marker, marker->data, marker->data_length);
        }
    }
    jpeg_start_decompress(&info);
    // Bands of about a megabyte, whole multiples of what libjpeg gives at once.
    const std::size_t rowBytes = static_cast<std::size_t>(width) * pixelSize;
    const int step = info.rec_outbuf_height > 0 ? info.rec_outbuf_height : 1;
    // At 1000 pixels of 3 bytes, 1048576 / 3000 gives 349 rows, and a step of 2 brings that to
    // 348. A row longer than a megabyte gives 0, which is raised to one step.
    int bandRows = static_cast<int>((std::size_t{1} << 20) / (rowBytes ? rowBytes : 1));
    bandRows = bandRows < step ? step : bandRows - bandRows % step;
    band = static_cast<unsigned char *>(std::malloc(rowBytes * bandRows));
    if (!band) {
        std::snprintf(message, MESSAGE_BYTES, "memory ran out");
        jpeg_destroy_decompress(&info);
        return Verdict::Stopped;
    }
    while (info.output_scanline < info.output_height) {
        const int first = static_cast<int>(info.output_scanline);
        int count = 0;
        // jpeg_read_scanlines may give fewer rows than asked, so count grows by what it returns,
        // and output_scanline moves on by itself. The last band may be shorter than bandRows.
        while (count < bandRows && info.output_scanline < info.output_height) {
            JSAMPROW rows[16];
            int asked = 0;
            for (; asked < step && count + asked < bandRows; ++asked) {
                rows[asked] = band + (count + asked) * rowBytes;
            }
            count += static_cast<int>(jpeg_read_scanlines(&info, rows, asked));
        }
        // The rows lie in band without padding, and the next round writes over them: the sink must
        // be done with them when it returns.
        if (!sink.rows(sink.context, first, count, band, static_cast<int>(rowBytes), message)) {
            std::free(band);
            jpeg_destroy_decompress(&info);
            return Verdict::Stopped;
        }
    }
    // The end marker must be there; reading up to it also meets any damage
    // after the last row.
    jpeg_finish_decompress(&info);
    // Freed only after jpeg_finish_decompress, which can still jump back to the cleanup above,
    // where band is freed too.
    std::free(band);
    band = nullptr;
    jpeg_destroy_decompress(&info);
    return Verdict::Done;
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

bool encode(const Picture &picture, const Encoding &encoding, unsigned char **output,
            unsigned long *outputSize, char message[MESSAGE_BYTES])
{
    message[0] = '\0';
    *output = nullptr;
    *outputSize = 0;
    jpeg_compress_struct info;
    ErrorTrap trap;
    setTrap(&trap, message);
    info.err = &trap.manager;
    jpeg_create_compress(&info);
    unsigned char *volatile row = nullptr;
    if (setjmp(trap.jump)) {
        std::free(row);
        jpeg_destroy_compress(&info);
        std::free(*output);
        *output = nullptr;
        return false;
    }
    // With *output null, libjpeg allocates the buffer and enlarges it as needed; pointer and size
    // are final only after jpeg_finish_compress.
    jpeg_mem_dest(&info, output, outputSize);
    info.image_width = static_cast<JDIMENSION>(picture.width);
    info.image_height = static_cast<JDIMENSION>(picture.height);
    info.input_components = 3;
    info.in_color_space = JCS_RGB;
    // Reads in_color_space, so that is set before it; it also resets quality and sampling, so
    // those follow.
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, encoding.quality, TRUE);
    info.comp_info[0].h_samp_factor = encoding.sampleX;
    info.comp_info[0].v_samp_factor = encoding.sampleY;
    for (int c = 1; c < 3; ++c) {
        info.comp_info[c].h_samp_factor = 1;
        info.comp_info[c].v_samp_factor = 1;
    }
    row = static_cast<unsigned char *>(std::malloc(static_cast<std::size_t>(picture.width) * 3));
    if (!row) {
        std::snprintf(message, MESSAGE_BYTES, "memory ran out");
        jpeg_destroy_compress(&info);
        std::free(*output);
        *output = nullptr;
        return false;
    }
    // Segments can be written only between this call and the first row, which places them ahead of
    // the image data.
    jpeg_start_compress(&info, TRUE);
    for (int s = 0; s < encoding.segmentCount; ++s) {
        const Segment &segment = encoding.segments[s];
        if (!describesEncoding(segment)) {
            jpeg_write_marker(&info, segment.marker, segment.bytes, segment.length);
        }
    }
    // jpeg_write_scanlines moves next_scanline on, which ends the loop. The row offset is computed
    // in ptrdiff_t, so a large picture does not overflow int.
    while (info.next_scanline < info.image_height) {
        const unsigned char *in = picture.pixels
                                  + static_cast<std::ptrdiff_t>(info.next_scanline) * picture.pitch;
        for (int x = 0; x < picture.width; ++x, in += picture.pixelSize) {
            for (int c = 0; c < 3; ++c) {
                // Packs each pixel to red, green, blue whatever its layout: offsets 2, 1, 0 with
                // pixelSize 4 turn blue, green, red, alpha around and step over the alpha, which
                // is not blended in.
                row[3 * x + c] = in[picture.offset[c]];
            }
        }
        JSAMPROW rows[1] = {row};
        jpeg_write_scanlines(&info, rows, 1);
    }
    jpeg_finish_compress(&info);
    std::free(row);
    row = nullptr;
    jpeg_destroy_compress(&info);
    return true;
}

}  // namespace zubjpeg
