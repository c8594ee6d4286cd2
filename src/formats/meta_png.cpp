// Metadata chunks put into a PNG held in memory: the file is walked chunk
// by chunk, each checked to lie whole inside it, and written again with
// the new chunks after IHDR (where iCCP must stand, before PLTE and IDAT).

#include "meta_containers.h"

#include <zlib.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace zubmeta {

namespace {

const unsigned char SIGNATURE[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
// The most a chunk's length field may say.
constexpr std::size_t LARGEST_CHUNK = 0x7fffffff;
// PNG's keyword for the XMP packet, and the profile's name (1 to 79
// characters; writers use names of their own).
const char XMP_KEYWORD[] = "XML:com.adobe.xmp";
const char PROFILE_NAME[] = "ICC profile";

std::uint32_t bigEndian(const unsigned char *bytes)
{
    return static_cast<std::uint32_t>(bytes[0]) << 24 | static_cast<std::uint32_t>(bytes[1]) << 16
           | static_cast<std::uint32_t>(bytes[2]) << 8 | bytes[3];
}

void putBigEndian(unsigned char *bytes, std::uint32_t value)
{
    bytes[0] = static_cast<unsigned char>(value >> 24);
    bytes[1] = static_cast<unsigned char>(value >> 16);
    bytes[2] = static_cast<unsigned char>(value >> 8);
    bytes[3] = static_cast<unsigned char>(value);
}

// A chunk of the file: its type and where its data lies.
struct Chunk {
    const unsigned char *type;
    const unsigned char *data;
    std::size_t length;
};

// The chunk at offset, if it lies whole within size bytes.
bool chunkAt(const unsigned char *file, std::size_t size, std::size_t offset, Chunk *chunk)
{
    if (size - offset < 12) {
        return false;
    }
    chunk->length = bigEndian(file + offset);
    chunk->type = file + offset + 4;
    chunk->data = file + offset + 8;
    return chunk->length <= LARGEST_CHUNK && chunk->length <= size - offset - 12;
}

bool isType(const Chunk &chunk, const char *type)
{
    return std::memcmp(chunk.type, type, 4) == 0;
}

bool isXmp(const Chunk &chunk)
{
    return isType(chunk, "iTXt") && chunk.length >= sizeof XMP_KEYWORD
           && std::memcmp(chunk.data, XMP_KEYWORD, sizeof XMP_KEYWORD) == 0;
}

// Whether a chunk of the file gives way to one of the metadata's.
bool isReplaced(const Chunk &chunk, const Metadata &metadata)
{
    return (metadata.icc.data && (isType(chunk, "iCCP") || isType(chunk, "sRGB")))
           || (metadata.exif.data && isType(chunk, "eXIf")) || (metadata.xmp.data && isXmp(chunk));
}

// A chunk's data made of up to three pieces, as it is written.
struct Piece {
    const void *bytes;
    std::size_t size;
};

// A buffer that grows as chunks are added; false once memory ran out.
struct Output {
    unsigned char *bytes;
    std::size_t size;
    std::size_t capacity;
};

bool append(Output *output, const void *bytes, std::size_t size)
{
    if (size == 0) {
        return true;
    }
    if (size > output->capacity - output->size) {
        std::size_t capacity = output->capacity * 2 + size;
        unsigned char *grown = static_cast<unsigned char *>(std::realloc(output->bytes, capacity));
        if (!grown) {
            return false;
        }
        output->bytes = grown;
        output->capacity = capacity;
    }
    std::memcpy(output->bytes + output->size, bytes, size);
    output->size += size;
    return true;
}

bool appendChunk(Output *output, const char *type, const Piece *pieces, int count)
{
    std::size_t length = 0;
    for (int i = 0; i < count; ++i) {
        length += pieces[i].size;
    }
    if (length > LARGEST_CHUNK) {
        return false;
    }
    unsigned char head[8];
    putBigEndian(head, static_cast<std::uint32_t>(length));
    std::memcpy(head + 4, type, 4);
    uLong crc = crc32(0L, reinterpret_cast<const Bytef *>(type), 4);
    bool good = append(output, head, sizeof head);
    for (int i = 0; good && i < count; ++i) {
        good = append(output, pieces[i].bytes, pieces[i].size);
        // crc32 takes its length as a uInt: a piece goes in parts.
        const Bytef *bytes = static_cast<const Bytef *>(pieces[i].bytes);
        for (std::size_t done = 0; good && done < pieces[i].size;) {
            const uInt part = static_cast<uInt>(
                pieces[i].size - done < 0x40000000 ? pieces[i].size - done : 0x40000000);
            crc = crc32(crc, bytes + done, part);
            done += part;
        }
    }
    unsigned char tail[4];
    putBigEndian(tail, static_cast<std::uint32_t>(crc));
    return good && append(output, tail, sizeof tail);
}

// The profile compressed, as iCCP holds it; null when memory ran out.
unsigned char *compressed(const Bytes &profile, uLongf *size)
{
    if (profile.size > 0xffffffffUL) {
        return nullptr;
    }
    *size = compressBound(static_cast<uLong>(profile.size));
    unsigned char *bytes = static_cast<unsigned char *>(std::malloc(*size));
    if (bytes
        && compress2(bytes, size, profile.data, static_cast<uLong>(profile.size), Z_BEST_COMPRESSION)
               != Z_OK) {
        std::free(bytes);
        bytes = nullptr;
    }
    return bytes;
}

bool appendMetadata(Output *output, const Metadata &metadata)
{
    if (metadata.icc.data) {
        uLongf size = 0;
        unsigned char *profile = compressed(metadata.icc, &size);
        // The name, its terminating NUL and compression method 0 (zlib).
        const unsigned char method = 0;
        const Piece pieces[] = {{PROFILE_NAME, sizeof PROFILE_NAME}, {&method, 1}, {profile, size}};
        const bool good = profile && appendChunk(output, "iCCP", pieces, 3);
        std::free(profile);
        if (!good) {
            return false;
        }
    }
    if (metadata.exif.data) {
        const Piece pieces[] = {{metadata.exif.data, metadata.exif.size}};
        if (!appendChunk(output, "eXIf", pieces, 1)) {
            return false;
        }
    }
    if (metadata.xmp.data) {
        // Uncompressed, with no language tag or translated keyword, so that
        // readers that scan for the packet find it.
        const unsigned char flags[4] = {0, 0, 0, 0};
        const Piece pieces[] = {
            {XMP_KEYWORD, sizeof XMP_KEYWORD}, {flags, sizeof flags}, {metadata.xmp.data, metadata.xmp.size}};
        if (!appendChunk(output, "iTXt", pieces, 3)) {
            return false;
        }
    }
    return true;
}

Verdict fail(Verdict verdict, Output *output, char message[MESSAGE_BYTES], const char *text)
{
    std::free(output->bytes);
    std::snprintf(message, MESSAGE_BYTES, "%s", text);
    return verdict;
}

}  // namespace

Verdict insertIntoPng(const unsigned char *data, std::size_t size, const Metadata &metadata,
                      Bytes *output, char message[MESSAGE_BYTES])
{
    *output = Bytes{nullptr, 0};
    Output written{nullptr, 0, 0};
    Chunk chunk;
    if (size < sizeof SIGNATURE || std::memcmp(data, SIGNATURE, sizeof SIGNATURE) != 0
        || !chunkAt(data, size, sizeof SIGNATURE, &chunk) || !isType(chunk, "IHDR")) {
        return fail(Verdict::Damaged, &written, message, "not a PNG file");
    }
    const std::size_t ihdrEnd = sizeof SIGNATURE + 12 + chunk.length;
    const std::size_t extra = metadata.icc.size + metadata.exif.size + metadata.xmp.size + 256;
    written.capacity = size + extra;
    written.bytes = static_cast<unsigned char *>(std::malloc(written.capacity));
    if (!written.bytes || !append(&written, data, ihdrEnd) || !appendMetadata(&written, metadata)) {
        return fail(Verdict::NoMemory, &written, message, "memory ran out");
    }
    bool ended = false;
    for (std::size_t offset = ihdrEnd; !ended; offset += 12 + chunk.length) {
        if (!chunkAt(data, size, offset, &chunk)) {
            return fail(Verdict::Damaged, &written, message, "the PNG file is cut short");
        }
        ended = isType(chunk, "IEND");
        if (!isReplaced(chunk, metadata) && !append(&written, data + offset, 12 + chunk.length)) {
            return fail(Verdict::NoMemory, &written, message, "memory ran out");
        }
    }
    output->data = written.bytes;
    output->size = written.size;
    return Verdict::Done;
}

}  // namespace zubmeta
