// Metadata chunks put into a WebP held in memory by libwebp's muxer, which
// extends a simple file (VP8X with its flags and canvas) and orders the
// chunks as the format asks. Built without libwebpmux, a WebP is refused.

#include "meta_containers.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#ifdef ZUBPHOTO_META_WEBPMUX
#include <webp/mux.h>
#endif

namespace zubmeta {

#ifdef ZUBPHOTO_META_WEBPMUX

namespace {

const char *reasonOf(WebPMuxError error)
{
    switch (error) {
    case WEBP_MUX_MEMORY_ERROR:
        return "memory ran out";
    case WEBP_MUX_BAD_DATA:
    case WEBP_MUX_NOT_ENOUGH_DATA:
        return "not a whole WebP file";
    default:
        break;
    }
    return "libwebp's muxer refused the metadata";
}

Verdict fail(WebPMuxError error, char message[MESSAGE_BYTES])
{
    std::snprintf(message, MESSAGE_BYTES, "%s", reasonOf(error));
    return error == WEBP_MUX_MEMORY_ERROR ? Verdict::NoMemory : Verdict::Damaged;
}

// Sets each chunk that metadata holds; the muxer refers to its bytes.
WebPMuxError setChunks(WebPMux *mux, const Metadata &metadata)
{
    const struct {
        const char *code;
        const Bytes &bytes;
    } chunks[] = {{"ICCP", metadata.icc}, {"EXIF", metadata.exif}, {"XMP ", metadata.xmp}};
    for (const auto &chunk : chunks) {
        if (!chunk.bytes.data) {
            continue;
        }
        const WebPData data{chunk.bytes.data, chunk.bytes.size};
        const WebPMuxError error = WebPMuxSetChunk(mux, chunk.code, &data, 0);
        if (error != WEBP_MUX_OK) {
            return error;
        }
    }
    return WEBP_MUX_OK;
}

}  // namespace

Verdict insertIntoWebP(const unsigned char *data, std::size_t size, const Metadata &metadata,
                       Bytes *output, char message[MESSAGE_BYTES])
{
    *output = Bytes{nullptr, 0};
    const WebPData input{data, size};
    WebPMux *mux = WebPMuxCreate(&input, 0);
    if (!mux) {
        return fail(WEBP_MUX_BAD_DATA, message);
    }
    WebPData assembled;
    WebPDataInit(&assembled);
    WebPMuxError error = setChunks(mux, metadata);
    if (error == WEBP_MUX_OK) {
        error = WebPMuxAssemble(mux, &assembled);
    }
    WebPMuxDelete(mux);
    if (error != WEBP_MUX_OK) {
        WebPDataClear(&assembled);
        return fail(error, message);
    }
    // Given back in a buffer of the codec's, which release frees.
    output->data = static_cast<unsigned char *>(std::malloc(assembled.size));
    if (output->data) {
        std::memcpy(output->data, assembled.bytes, assembled.size);
        output->size = assembled.size;
    }
    WebPDataClear(&assembled);
    return output->data ? Verdict::Done : fail(WEBP_MUX_MEMORY_ERROR, message);
}

#else

Verdict insertIntoWebP(const unsigned char *, std::size_t, const Metadata &, Bytes *output,
                       char message[MESSAGE_BYTES])
{
    *output = Bytes{nullptr, 0};
    std::snprintf(message, MESSAGE_BYTES,
                  "metadata is put into WebP by libwebp's muxer, which this build lacks "
                  "(Debian: libwebp-dev)");
    return Verdict::Unsupported;
}

#endif

}  // namespace zubmeta
