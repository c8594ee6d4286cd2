// BMP files are small headers over plain rows; the work is in trusting
// none of the header's numbers: each offset and size is checked in 64 bits
// against the bytes there are before it is used.

#include "bmp_codec.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace zubbmp {

namespace {

// Turns BMP bytes into bands of RGBA rows in stages that share one Layout. readLayout fills it
// from the headers, with checkEncoding settling the masks and checkPalette the palette's bounds.
// decode then makes sure that the pixel data is whole, tells the sink the size, and lets
// decodeRows or decodeRuns deliver the rows. That order matters, since decodeRows and the unpack
// functions index the data with no bounds checks of their own. Rows stored upwards are turned over
// while a band is filled, so the sink gets them from the top down.
constexpr std::size_t FILE_HEADER_BYTES = 14;
constexpr std::uint32_t CORE_HEADER = 12;
constexpr std::uint32_t OS2_SHORT_HEADER = 16;
constexpr std::uint32_t INFO_HEADER = 40;
constexpr std::uint32_t V2_HEADER = 52;
constexpr std::uint32_t V3_HEADER = 56;
constexpr std::uint32_t OS2_HEADER = 64;
constexpr std::uint32_t V4_HEADER = 108;
constexpr std::uint32_t V5_HEADER = 124;

// The file can hold numbers outside this list, so Layout keeps the field as a plain uint32_t and
// checkEncoding's default case refuses the rest.
enum Compression : std::uint32_t {
    RGB = 0,
    RLE8 = 1,
    RLE4 = 2,
    BITFIELDS = 3,
    JPEG = 4,
    PNG = 5,
    ALPHABITFIELDS = 6,
};

// A colour channel of 16- and 32-bit pixels: where its bits are, and for
// up to 8 of them the 8-bit value of each.
struct Channel {
    std::uint32_t mask;
    int shift;
    int bits;
    std::uint8_t scaled[256];
};

// What the headers say, checked.
struct Layout {
    int width;
    int height;
    bool topDown;
    int bitCount;
    std::uint32_t compression;
    // Follows from the alpha mask; decode may still set it after looking at the pixels.
    bool hasAlpha;
    std::uint32_t masks[4];  // red, green, blue, alpha
    // Counted from the start of the file. readLayout compares it only with the end of the headers;
    // pixelsPresent and expandRuns compare it with the file's size.
    std::size_t pixelOffset;
    // Palette images only.
    std::size_t paletteOffset;
    int paletteEntryBytes;
    // From 1 to 2^bitCount for palette images, and 0 for deeper ones.
    int paletteCount;
};

std::uint16_t u16(const unsigned char *p)
{
    // Joining single bytes works at odd addresses and on hosts of either byte order.
    return static_cast<std::uint16_t>(p[0] | p[1] << 8);
}

std::uint32_t u32(const unsigned char *p)
{
    // Each byte is widened before its shift, because as an int a top byte of 128 or more would be
    // shifted into the sign bit.
    return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8
           | static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

// Returns the verdict it was given, so that a caller can set the message and leave in one
// statement.
Verdict fail(Verdict verdict, char *message, const char *text)
{
    std::snprintf(message, MESSAGE_BYTES, "%s", text);
    return verdict;
}

bool knownHeaderSize(std::uint32_t size)
{
    switch (size) {
    case CORE_HEADER:
    case OS2_SHORT_HEADER:
    case INFO_HEADER:
    case V2_HEADER:
    case V3_HEADER:
    case OS2_HEADER:
    case V4_HEADER:
    case V5_HEADER:
        return true;
    default:
        return false;
    }
}

// A mask must be one run of bits within the pixel.
bool soundMask(std::uint32_t mask, int bitCount)
{
    // The bit count is tested first because shifting a 32-bit value by 32 is undefined.
    if (bitCount < 32 && (mask >> bitCount) != 0) {
        return false;
    }
    if (mask == 0) {
        return true;
    }
    // With the trailing zeros gone, a single run of ones shares no bit with itself plus one:
    // 0x03E0 becomes 0x1F, and 0x1F & 0x20 is 0. A gap shows up, as 5 & 6 is 4. A zero mask has
    // returned already, since __builtin_ctz is undefined for it.
    const std::uint32_t low = mask >> __builtin_ctz(mask);
    return (low & (low + 1)) == 0;
}

// The compression and bit count, and the masks of 16- and 32-bit pixels.
Verdict checkEncoding(const unsigned char *data, std::size_t size, std::uint32_t headerSize,
                      Layout *layout, std::size_t *headersEnd, char *message)
{
    const int bits = layout->bitCount;
    const std::uint32_t compression = layout->compression;
    const bool os2 = headerSize == OS2_HEADER || headerSize == OS2_SHORT_HEADER;
    // OS/2 gives the numbers past RLE4 meanings of its own (Huffman, RLE24).
    if (os2 && compression > RLE4) {
        std::snprintf(message, MESSAGE_BYTES, "OS/2 BMP of compression %u cannot be read",
                      compression);
        return Verdict::Unsupported;
    }
    if (compression == JPEG || compression == PNG) {
        return fail(Verdict::Unsupported, message,
                    compression == JPEG ? "BMP holding a JPEG cannot be read"
                                        : "BMP holding a PNG cannot be read");
    }
    switch (compression) {
    case RGB:
        if (bits != 1 && bits != 4 && bits != 8 && bits != 16 && bits != 24 && bits != 32) {
            std::snprintf(message, MESSAGE_BYTES, "BMP of %d bits a pixel cannot be read", bits);
            return Verdict::Unsupported;
        }
        break;
    case RLE8:
    case RLE4:
        if (bits != (compression == RLE8 ? 8 : 4)) {
            return fail(Verdict::Damaged, message, "the run-length encoding does not fit the bit count");
        }
        if (layout->topDown) {
            return fail(Verdict::Damaged, message, "run-length encoded rows cannot run downwards");
        }
        break;
    case BITFIELDS:
    case ALPHABITFIELDS:
        if (bits != 16 && bits != 32) {
            return fail(Verdict::Damaged, message, "colour masks are for 16 or 32 bits a pixel only");
        }
        break;
    default:
        std::snprintf(message, MESSAGE_BYTES, "BMP of compression %u cannot be read", compression);
        return Verdict::Unsupported;
    }
    // The defaults go in first, and masks from the file overwrite them below. At 16 bits they give
    // five bits a channel and leave the top bit out. Palette and 24-bit images keep the zero masks
    // of the cleared Layout, which soundMask accepts.
    if (bits == 16) {
        const std::uint32_t defaults[4] = {0x7C00, 0x03E0, 0x001F, 0};
        std::memcpy(layout->masks, defaults, sizeof defaults);
    } else if (bits == 32) {
        const std::uint32_t defaults[4] = {0xFF0000, 0xFF00, 0xFF, 0};
        std::memcpy(layout->masks, defaults, sizeof defaults);
    }
    if (compression == BITFIELDS || compression == ALPHABITFIELDS) {
        // A version 2 header or later holds the masks (version 3 on, the
        // alpha mask too); after an info header they follow it.
        const int count = compression == ALPHABITFIELDS || headerSize >= V3_HEADER ? 4 : 3;
        // The masks start at byte 54 in both cases: right after an info header, or inside a longer
        // header at the same place. A version 3 header ends at byte 70, just where four masks
        // starting at 54 end.
        std::size_t at = FILE_HEADER_BYTES + INFO_HEADER;
        // Masks after an info header lengthen the headers, so headersEnd moves on, from 54 to 66
        // for three masks. The caller's checks of the pixel offset and the palette then allow for
        // them.
        if (headerSize == INFO_HEADER) {
            *headersEnd += 4 * static_cast<std::size_t>(count);
            if (*headersEnd > size) {
                return fail(Verdict::Damaged, message, "the colour masks are cut short");
            }
        } else if (headerSize < V2_HEADER + (count == 4 ? 4u : 0u)) {
            return fail(Verdict::Damaged, message, "the header has no room for its colour masks");
        }
        for (int c = 0; c < 4; ++c) {
            // Without a fourth mask the alpha mask is zero, which leaves hasAlpha false.
            layout->masks[c] = c < count ? u32(data + at + 4 * c) : 0;
        }
    }
    for (std::uint32_t mask : layout->masks) {
        if (!soundMask(mask, bits)) {
            return fail(Verdict::Damaged, message, "a colour mask is not one run of bits within the pixel");
        }
    }
    layout->hasAlpha = bits >= 16 && layout->masks[3] != 0;
    return Verdict::Done;
}

// The palette of 1-, 4- and 8-bit images: as many entries as the header
// says (all the bit count allows when it says none), no more than fit
// before the pixels.
Verdict checkPalette(std::size_t size, std::uint32_t headerSize, std::uint32_t coloursUsed,
                     std::size_t headersEnd, Layout *layout, char *message)
{
    if (layout->bitCount > 8) {
        return Verdict::Done;
    }
    const std::uint32_t most = 1u << layout->bitCount;
    // A count above what the bit count can index is cut to that maximum, 16 for 4-bit pixels,
    // rather than refused.
    std::uint32_t count = coloursUsed == 0 || coloursUsed > most ? most : coloursUsed;
    layout->paletteEntryBytes = headerSize == CORE_HEADER ? 3 : 4;
    layout->paletteOffset = headersEnd;
    // readLayout has already refused a pixel offset below headersEnd, so this unsigned difference
    // cannot wrap. An offset of 454 after headers of 54 bytes leaves room for 100 four-byte
    // entries, even if the header claims 256.
    const std::size_t room = (layout->pixelOffset - headersEnd) / layout->paletteEntryBytes;
    if (count > room) {
        count = static_cast<std::uint32_t>(room);
    }
    if (count == 0) {
        return fail(Verdict::Damaged, message, "the palette is missing");
    }
    // The room was measured up to the pixel offset, which may itself lie past the end of the file,
    // so the entries are checked against the real size too.
    if (layout->paletteOffset + count * static_cast<std::size_t>(layout->paletteEntryBytes) > size) {
        return fail(Verdict::Damaged, message, "the palette is cut short");
    }
    layout->paletteCount = static_cast<int>(count);
    return Verdict::Done;
}

Verdict readLayout(const unsigned char *data, std::size_t size, Layout *layout, char *message)
{
    message[0] = '\0';
    if (!startsBmp(data, size)) {
        return fail(Verdict::NotOfFormat, message, "not a BMP");
    }
    *layout = Layout{};
    const std::uint32_t headerSize = u32(data + FILE_HEADER_BYTES);
    std::size_t headersEnd = FILE_HEADER_BYTES + headerSize;
    if (headersEnd > size) {
        return fail(Verdict::Damaged, message, "the header is cut short");
    }
    const unsigned char *header = data + FILE_HEADER_BYTES;
    std::int64_t width;
    std::int64_t height;
    std::uint32_t coloursUsed = 0;
    if (headerSize == CORE_HEADER) {
        width = u16(header + 4);
        height = u16(header + 6);
        layout->bitCount = u16(header + 10);
        layout->compression = RGB;
    } else {
        width = static_cast<std::int32_t>(u32(header + 4));
        height = static_cast<std::int32_t>(u32(header + 8));
        layout->bitCount = u16(header + 14);
        // The short OS/2 header ends here; the rest is as if zero.
        if (headerSize > OS2_SHORT_HEADER) {
            layout->compression = u32(header + 16);
            coloursUsed = u32(header + 32);
        }
    }
    layout->topDown = height < 0;
    height = height < 0 ? -height : height;
    if (width <= 0 || height <= 0 || height > INT32_MAX) {
        return fail(Verdict::Damaged, message, "the width or height is not a positive number");
    }
    layout->width = static_cast<int>(width);
    layout->height = static_cast<int>(height);
    Verdict verdict = checkEncoding(data, size, headerSize, layout, &headersEnd, message);
    if (verdict != Verdict::Done) {
        return verdict;
    }
    layout->pixelOffset = u32(data + 10);
    if (layout->pixelOffset < headersEnd) {
        return fail(Verdict::Damaged, message, "the pixels' offset lies inside the headers");
    }
    return checkPalette(size, headerSize, coloursUsed, headersEnd, layout, message);
}

// The palette as red, green, blue, alpha; indexes past a short palette are
// opaque black.
void loadPalette(const unsigned char *data, const Layout &layout, std::uint8_t palette[256][4])
{
    // All 256 entries are set so that any byte used as an index finds a colour.
    for (int i = 0; i < 256; ++i) {
        palette[i][0] = palette[i][1] = palette[i][2] = 0;
        palette[i][3] = 255;
    }
    const unsigned char *entry = data + layout.paletteOffset;
    for (int i = 0; i < layout.paletteCount; ++i, entry += layout.paletteEntryBytes) {
        // Entries are stored blue first. The fourth byte of a four-byte entry is not read, so
        // palette colours stay opaque.
        palette[i][0] = entry[2];
        palette[i][1] = entry[1];
        palette[i][2] = entry[0];
    }
}

void setChannel(Channel *channel, std::uint32_t mask)
{
    channel->mask = mask;
    channel->shift = mask ? __builtin_ctz(mask) : 0;
    channel->bits = __builtin_popcount(mask);
    // A full 32-bit mask is handled apart because shifting 1u by 32 is undefined.
    const std::uint32_t largest = channel->bits >= 32 ? 0xFFFFFFFFu : (1u << channel->bits) - 1;
    for (std::uint32_t v = 0; v < 256; ++v) {
        // Adding half of largest rounds to the nearest value: with 5 bits, 16 gives (16 * 255 +
        // 15) / 31 = 132. An empty mask gives zeros instead of a division by zero.
        channel->scaled[v] = largest == 0 || v > largest
                                 ? 0
                                 : static_cast<std::uint8_t>((v * 255 + largest / 2) / largest);
    }
}

// A channel's value in 8 bits, rounded; the table serves up to 8 bits.
std::uint8_t channelValue(const Channel &channel, std::uint32_t pixel)
{
    // After the mask and shift, v is at most the channel's largest value, so up to 8 bits it stays
    // inside the table.
    const std::uint32_t v = (pixel & channel.mask) >> channel.shift;
    if (channel.bits <= 8) {
        return channel.scaled[v];
    }
    // Wide channels need 64 bits both for the shift and for the product with 255. A 10-bit 512
    // gives (130560 + 511) / 1023 = 128.
    const std::uint64_t largest = (std::uint64_t{1} << channel.bits) - 1;
    return static_cast<std::uint8_t>((v * std::uint64_t{255} + largest / 2) / largest);
}

// One row of each kind, into red, green, blue, alpha.
void unpackIndexes(const unsigned char *in, int width, int bits,
                   const std::uint8_t palette[256][4], unsigned char *out)
{
    // decodeRuns comes this way for RLE4 as well, since its indexes are already one to a byte.
    if (bits == 8) {
        for (int x = 0; x < width; ++x, out += 4) {
            std::memcpy(out, palette[in[x]], 4);
        }
        return;
    }
    const int perByte = 8 / bits;
    const unsigned mask = (1u << bits) - 1;
    for (int x = 0; x < width; ++x, out += 4) {
        // The leftmost pixel sits in the highest bits. At 1 bit a pixel, x = 10 reads byte 1
        // shifted by 8 - (2 + 1) = 5; at 4 bits, even x takes the high half and odd x the low
        // half.
        const int shift = 8 - bits * (x % perByte + 1);
        std::memcpy(out, palette[(in[x / perByte] >> shift) & mask], 4);
    }
}

void unpackBgr(const unsigned char *in, int width, unsigned char *out)
{
    for (int x = 0; x < width; ++x, in += 3, out += 4) {
        out[0] = in[2];
        out[1] = in[1];
        out[2] = in[0];
        out[3] = 255;
    }
}

void unpackMasked(const unsigned char *in, int width, int bytes, const Channel channels[4],
                  bool hasAlpha, unsigned char *out)
{
    for (int x = 0; x < width; ++x, in += bytes, out += 4) {
        // The pixel is put together low byte first before the masks apply, so they mean the same
        // on any host.
        const std::uint32_t pixel = bytes == 2 ? u16(in) : u32(in);
        for (int c = 0; c < 3; ++c) {
            out[c] = channelValue(channels[c], pixel);
        }
        out[3] = hasAlpha ? channelValue(channels[3], pixel) : 255;
    }
}

// The byte of each channel in 32-bit pixels whose masks are whole bytes
// (BGRA, RGBA and the like, nearly all there are), or false.
bool wholeByteChannels(const Layout &layout, int bytes[4])
{
    if (layout.bitCount != 32) {
        return false;
    }
    for (int c = 0; c < 4; ++c) {
        const std::uint32_t mask = layout.masks[c];
        // A missing alpha mask is marked -1, which unpackBytes turns into 255.
        if (c == 3 && mask == 0) {
            bytes[c] = -1;
            continue;
        }
        // An empty colour mask gets a shift of 1 so that the next test fails; unpackMasked then
        // handles the image and gives 0 for that channel.
        const int shift = mask ? __builtin_ctz(mask) : 1;
        if (shift % 8 != 0 || mask != 0xFFu << shift) {
            return false;
        }
        // Pixels are little-endian, so the mask's shift names the byte directly: 0xFF0000 has
        // shift 16 and is byte 2.
        bytes[c] = shift / 8;
    }
    return true;
}

void unpackBytes(const unsigned char *in, int width, const int bytes[4], unsigned char *out)
{
    for (int x = 0; x < width; ++x, in += 4, out += 4) {
        out[0] = in[bytes[0]];
        out[1] = in[bytes[1]];
        out[2] = in[bytes[2]];
        out[3] = bytes[3] < 0 ? 255 : in[bytes[3]];
    }
}

// Rows of about a megabyte.
int bandRows(int width, int height)
{
    const std::size_t rowBytes = static_cast<std::size_t>(width) * 4;
    // A width of 1000 takes 4000 bytes a row and gives 262 rows. Above 262144 pixels the division
    // gives 0, which is raised to one row so that the callers' loops advance.
    std::size_t rows = (std::size_t{1} << 20) / rowBytes;
    if (rows < 1) {
        rows = 1;
    }
    return rows > static_cast<std::size_t>(height) ? height : static_cast<int>(rows);
}

std::size_t rowStride(const Layout &layout)
{
    // Rows are padded to whole 32-bit words: 3 pixels of 24 bits are 72 bits, so (72 + 31) / 32 *
    // 4 = 12 bytes for 9 of colour.
    return (static_cast<std::size_t>(layout.width) * layout.bitCount + 31) / 32 * 4;
}

bool pixelsPresent(std::size_t size, const Layout &layout)
{
    // The offset is tested first so that the subtraction cannot wrap, and dividing by the stride
    // avoids a product of height and stride that could overflow. The stride is never zero, as
    // readLayout demands a positive width.
    return layout.pixelOffset <= size
           && static_cast<std::size_t>(layout.height)
                  <= (size - layout.pixelOffset) / rowStride(layout);
}

// 32-bit pixels without masks have a fourth byte that the format leaves
// unused, yet writers (ImageMagick among them) put alpha there: it is
// taken as alpha unless it is zero throughout, as browsers take it.
bool unusedByteHoldsAlpha(const unsigned char *data, const Layout &layout)
{
    const std::size_t stride = rowStride(layout);
    // Reads every row without bounds checks, so pixelsPresent must have passed first. The search
    // ends at the first byte that is not zero.
    for (int y = 0; y < layout.height; ++y) {
        const unsigned char *in = data + layout.pixelOffset + stride * y;
        for (int x = 0; x < layout.width; ++x) {
            if (in[4 * x + 3] != 0) {
                return true;
            }
        }
    }
    return false;
}

Verdict decodeRows(const unsigned char *data, const Layout &layout, const RowSink &sink,
                   char *message)
{
    const std::size_t stride = rowStride(layout);
    std::uint8_t palette[256][4];
    Channel channels[4];
    if (layout.bitCount <= 8) {
        loadPalette(data, layout, palette);
    } else {
        for (int c = 0; c < 4; ++c) {
            setChannel(&channels[c], layout.masks[c]);
        }
    }
    int channelBytes[4];
    const bool wholeBytes = wholeByteChannels(layout, channelBytes);
    const int rows = bandRows(layout.width, layout.height);
    const std::size_t pitch = static_cast<std::size_t>(layout.width) * 4;
    unsigned char *band = static_cast<unsigned char *>(std::malloc(pitch * rows));
    if (!band) {
        return fail(Verdict::NoMemory, message, "memory ran out");
    }
    for (int first = 0; first < layout.height; first += rows) {
        const int count = first + rows <= layout.height ? rows : layout.height - first;
        for (int y = first; y < first + count; ++y) {
            const int fileRow = layout.topDown ? y : layout.height - 1 - y;
            const unsigned char *in = data + layout.pixelOffset + stride * fileRow;
            unsigned char *out = band + pitch * (y - first);
            if (layout.bitCount <= 8) {
                unpackIndexes(in, layout.width, layout.bitCount, palette, out);
            } else if (layout.bitCount == 24) {
                unpackBgr(in, layout.width, out);
            } else if (wholeBytes) {
                unpackBytes(in, layout.width, channelBytes, out);
            } else {
                unpackMasked(in, layout.width, layout.bitCount / 8, channels, layout.hasAlpha, out);
            }
        }
        const Verdict verdict =
            sink.rows(sink.context, first, count, band, static_cast<int>(pitch), message);
        if (verdict != Verdict::Done) {
            std::free(band);
            return verdict;
        }
    }
    std::free(band);
    return Verdict::Done;
}

// Where run-length data ends: whether the bytes run out before an end of
// the bitmap (cut), and the column and row it ends at.
struct RunsEnd {
    bool cut;
    std::int64_t x;
    std::int64_t y;
};

// Whether the data ends past the first row, and past the last pixel.
bool reachesFirstRow(const RunsEnd &end, const Layout &layout)
{
    return end.y >= 1 || end.x >= layout.width;
}

bool reachesEnd(const RunsEnd &end, const Layout &layout)
{
    return end.y >= layout.height || (end.y == layout.height - 1 && end.x >= layout.width);
}

// Expands RLE8 or RLE4 data into one index a pixel, rows upwards as in the
// file, up to its end or the end of the image; firstRowOnly stops once the
// first row is whole. Pixels the data skips or never reaches keep index 0.
// Without indexes it only follows the data.
RunsEnd expandRuns(const unsigned char *data, std::size_t size, const Layout &layout,
                   unsigned char *indexes, bool firstRowOnly)
{
    const bool four = layout.compression == RLE4;
    const std::int64_t width = layout.width;
    const std::int64_t height = layout.height;
    RunsEnd end{false, 0, 0};
    std::int64_t &x = end.x;
    std::int64_t &y = end.y;
    // Where the next count pixels go, and how many of them fit in the row:
    // those past its end are dropped.
    const auto place = [&](unsigned count, std::int64_t *fitting) -> unsigned char * {
        *fitting = x < width ? (count < width - x ? count : width - x) : 0;
        return indexes && *fitting > 0 ? indexes + y * width + x : nullptr;
    };
    std::size_t at = layout.pixelOffset;
    while (y < height && !(firstRowOnly && reachesFirstRow(end, layout))) {
        if (at > size || size - at < 2) {
            end.cut = true;
            return end;
        }
        const unsigned count = data[at];
        const unsigned value = data[at + 1];
        at += 2;
        std::int64_t fitting;
        if (count > 0) {
            unsigned char *out = place(count, &fitting);
            if (out && !four) {
                std::memset(out, static_cast<int>(value), static_cast<std::size_t>(fitting));
            } else if (out) {
                for (std::int64_t i = 0; i < fitting; ++i) {
                    out[i] = static_cast<unsigned char>(i % 2 ? value & 15 : value >> 4);
                }
            }
            x += count;
        } else if (value == 0) {
            x = 0;
            ++y;
        } else if (value == 1) {
            return end;
        } else if (value == 2) {
            if (size - at < 2) {
                end.cut = true;
                return end;
            }
            x += data[at];
            y += data[at + 1];
            at += 2;
        } else {
            // value pixels as they are, in whole 16-bit words.
            const std::size_t bytes = four ? (value + 1) / 2 : value;
            if (size - at < bytes) {
                end.cut = true;
                return end;
            }
            unsigned char *out = place(value, &fitting);
            if (out && !four) {
                std::memcpy(out, data + at, static_cast<std::size_t>(fitting));
            } else if (out) {
                for (std::int64_t i = 0; i < fitting; ++i) {
                    const unsigned byte = data[at + i / 2];
                    out[i] = static_cast<unsigned char>(i % 2 ? byte & 15 : byte >> 4);
                }
            }
            x += value;
            at += bytes + (bytes & 1);
        }
    }
    return end;
}

// Why run-length data that does not reach the end is damaged.
Verdict runsEndEarly(const RunsEnd &end, const Layout &layout, char *message)
{
    return fail(Verdict::Damaged, message,
                end.cut                          ? "the run-length data is cut short"
                : reachesFirstRow(end, layout) ? "the run-length data ends before its last row"
                                               : "the run-length data ends before its first row");
}

Verdict decodeRuns(const unsigned char *data, std::size_t size, const Layout &layout,
                   const RowSink &sink, char *message)
{
    const std::size_t pixels = static_cast<std::size_t>(layout.width) * layout.height;
    unsigned char *indexes = static_cast<unsigned char *>(std::calloc(pixels, 1));
    if (!indexes) {
        return fail(Verdict::NoMemory, message, "memory ran out");
    }
    expandRuns(data, size, layout, indexes, false);
    std::uint8_t palette[256][4];
    loadPalette(data, layout, palette);
    const int rows = bandRows(layout.width, layout.height);
    const std::size_t pitch = static_cast<std::size_t>(layout.width) * 4;
    unsigned char *band = static_cast<unsigned char *>(std::malloc(pitch * rows));
    if (!band) {
        std::free(indexes);
        return fail(Verdict::NoMemory, message, "memory ran out");
    }
    Verdict verdict = Verdict::Done;
    for (int first = 0; first < layout.height && verdict == Verdict::Done; first += rows) {
        const int count = first + rows <= layout.height ? rows : layout.height - first;
        for (int y = first; y < first + count; ++y) {
            const unsigned char *in =
                indexes + static_cast<std::size_t>(layout.height - 1 - y) * layout.width;
            unsigned char *out = band + pitch * (y - first);
            unpackIndexes(in, layout.width, 8, palette, out);
        }
        verdict = sink.rows(sink.context, first, count, band, static_cast<int>(pitch), message);
    }
    std::free(band);
    std::free(indexes);
    return verdict;
}

// What the headers and the bytes there are declare, the start of a file of
// total bytes (0 while not known); the layout where the verdict is Done.
// Rows that are not there yet are found by the file's size where it is
// known, not read.
Verdict declareLayout(const unsigned char *data, std::size_t size, std::size_t total,
                      Layout *layout, Outcome *outcome)
{
    char *message = outcome->message;
    const bool all = zubcodec::isWhole(size, total);
    Verdict verdict = readLayout(data, size, layout, message);
    if (verdict == Verdict::Damaged && !all) {
        return Verdict::Incomplete;  // the header may be whole further on
    }
    if (verdict != Verdict::Done) {
        return verdict;
    }
    outcome->width = layout->width;
    outcome->height = layout->height;
    const Outcome kept = zubcodec::photoKeeps(layout->width, layout->height);
    if (kept.verdict != Verdict::Done) {
        std::memcpy(message, kept.message, MESSAGE_BYTES);
        return kept.verdict;
    }
    if (layout->compression == RLE8 || layout->compression == RLE4) {
        const RunsEnd end = expandRuns(data, size, *layout, nullptr, true);
        if (!reachesFirstRow(end, *layout)) {
            return end.cut && !all ? Verdict::Incomplete : runsEndEarly(end, *layout, message);
        }
    } else if (!pixelsPresent(total > size ? total : size, *layout)) {
        return total != 0 ? fail(Verdict::Damaged, message, "the pixels are cut short")
                          : Verdict::Incomplete;
    }
    return Verdict::Done;
}

}  // namespace

bool startsBmp(const unsigned char *data, std::size_t size)
{
    // The length is tested first, so data shorter than 18 bytes is never indexed.
    return size >= FILE_HEADER_BYTES + 4 && data[0] == 'B' && data[1] == 'M'
           && knownHeaderSize(u32(data + FILE_HEADER_BYTES));
}

Outcome declare(const unsigned char *data, std::size_t size, std::size_t total)
{
    Outcome outcome{Verdict::Done, 0, 0, {}};
    Layout layout;
    outcome.verdict = declareLayout(data, size, total, &layout, &outcome);
    return outcome;
}

Outcome decode(const unsigned char *data, std::size_t size, const Options &options,
               const RowSink &sink)
{
    Outcome outcome{Verdict::Done, 0, 0, {}};
    Layout layout;
    Verdict &verdict = outcome.verdict;
    char *message = outcome.message;
    verdict = declareLayout(data, size, size, &layout, &outcome);
    if (verdict != Verdict::Done) {
        return outcome;
    }
    // The whole file is checked before the sink sees its size, so that a
    // damaged one changes nothing of the sink's.
    const bool runs = layout.compression == RLE8 || layout.compression == RLE4;
    if (runs) {
        const RunsEnd end = expandRuns(data, size, layout, nullptr, false);
        if (!reachesEnd(end, layout) && !options.allowDamaged) {
            verdict = runsEndEarly(end, layout, message);
            return outcome;
        }
    } else if (layout.bitCount == 32 && layout.compression == RGB
               && unusedByteHoldsAlpha(data, layout)) {
        layout.masks[3] = 0xFF000000u;
        layout.hasAlpha = true;
    }
    verdict = sink.sized(sink.context, layout.width, layout.height, layout.hasAlpha, message);
    if (verdict == Verdict::Done) {
        verdict = runs ? decodeRuns(data, size, layout, sink, message)
                       : decodeRows(data, layout, sink, message);
    }
    return outcome;
}

}  // namespace zubbmp
