// The PNG reader of the zubpng format on arbitrary bytes, after a first
// byte whose lowest bit asks for a lenient read: it must end with a
// verdict, never read or write out of bounds, hand over the rows in order
// inside the size it gave, declare what it reads, and a small image it
// read must be written and read back as the very pixels, strictly.

#include "band_check.h"
#include "png_codec.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

// The rows decoded, kept whole for small images.
struct Decoded {
    BandCheck check{0, 0, 0, 0, 0};
    std::vector<unsigned char> pixels;
};

constexpr long long MOST_PIXELS = 4 << 20;
constexpr int MOST_ROUND_TRIP_PIXELS = 4096;

zubcodec::Verdict sized(void *context, int width, int height, int pixelSize, char *message)
{
    Decoded *decoded = static_cast<Decoded *>(context);
    if (pixelSize < 1 || pixelSize > 4) {
        std::abort();
    }
    const zubcodec::Verdict verdict =
        startBands(&decoded->check, width, height, pixelSize, MOST_PIXELS, message);
    if (verdict == zubcodec::Verdict::Done
        && static_cast<long long>(width) * height <= MOST_ROUND_TRIP_PIXELS) {
        decoded->pixels.assign(static_cast<std::size_t>(width) * height * pixelSize, 0);
    }
    return verdict;
}

void metadata(void *, const zubpng::MetadataChunk &chunk)
{
    // Each byte is read, so that the sanitizer sees each.
    unsigned sum = 0;
    for (std::size_t i = 0; i < chunk.length; ++i) {
        sum += chunk.bytes[i];
    }
    volatile unsigned seen = sum;
    (void)seen;
    if (!chunk.kind || !chunk.keyword || !chunk.language || !chunk.translated
        || std::strlen(chunk.kind) != 4) {
        std::abort();
    }
}

zubcodec::Verdict rows(void *context, int firstRow, int count, const unsigned char *pixels,
                       int pitch, char *)
{
    Decoded *decoded = static_cast<Decoded *>(context);
    checkBand(&decoded->check, firstRow, count, pixels, pitch);
    if (!decoded->pixels.empty()) {
        const std::size_t rowBytes =
            static_cast<std::size_t>(decoded->check.width) * decoded->check.pixelSize;
        for (int y = 0; y < count; ++y) {
            std::memcpy(&decoded->pixels[(firstRow + y) * rowBytes],
                        pixels + static_cast<std::ptrdiff_t>(y) * pitch, rowBytes);
        }
    }
    return zubcodec::Verdict::Done;
}

// A pixel of any layout as red, green, blue, alpha.
void rgbaOf(const unsigned char *pixel, int pixelSize, unsigned char rgba[4])
{
    const bool colour = pixelSize >= 3;
    rgba[0] = pixel[0];
    rgba[1] = pixel[colour ? 1 : 0];
    rgba[2] = pixel[colour ? 2 : 0];
    rgba[3] = pixelSize == 2 || pixelSize == 4 ? pixel[pixelSize - 1] : 255;
}

void checkRoundTrip(const Decoded &decoded)
{
    const BandCheck &check = decoded.check;
    const int size = check.pixelSize;
    const zubpng::Picture picture{decoded.pixels.data(), check.width, check.height,
                                  check.width * size, size,
                                  {0, size >= 3 ? 1 : 0, size >= 3 ? 2 : 0,
                                   size == 2 || size == 4 ? size - 1 : -1}};
    const zubpng::Metadata none{nullptr, 0, nullptr, nullptr, 0, nullptr, 0, nullptr, 0};
    zubcodec::Memory memory{nullptr, 0, 0, false};
    char message[zubpng::MESSAGE_BYTES];
    if (!zubpng::encode(picture, zubpng::Encoding{false}, none, zubcodec::outputInto(&memory),
                        message)) {
        std::abort();
    }
    Decoded back;
    const zubpng::RowSink sink{&back, sized, metadata, rows};
    if (zubpng::decode(memory.bytes, memory.size, zubpng::Reading{false, false}, sink).verdict
            != zubcodec::Verdict::Done
        || back.check.width != check.width || back.check.height != check.height) {
        std::abort();
    }
    for (int i = 0; i < check.width * check.height; ++i) {
        unsigned char ours[4];
        unsigned char theirs[4];
        rgbaOf(&decoded.pixels[static_cast<std::size_t>(i) * size], size, ours);
        rgbaOf(&back.pixels[static_cast<std::size_t>(i) * back.check.pixelSize],
               back.check.pixelSize, theirs);
        if (std::memcmp(ours, theirs, 4) != 0) {
            std::abort();
        }
    }
    std::free(memory.bytes);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    if (size < 1) {
        return 0;
    }
    const bool lenient = (data[0] & 1) != 0;
    ++data;
    --size;
    Decoded decoded;
    const zubpng::RowSink sink{&decoded, sized, metadata, rows};
    const zubcodec::Outcome outcome =
        zubpng::decode(data, size, zubpng::Reading{lenient, true}, sink);
    const bool done = outcome.verdict == zubcodec::Verdict::Done;
    // A lenient read that is done may have stopped short of the last row.
    if (!lenient || !done) {
        checkDecodeEnd(decoded.check, done, outcome.message, sizeof outcome.message);
    }
    checkDeclared(zubpng::declare(data, size, size), zubpng::declare(data, size / 2, size),
                  outcome, decoded.check);
    if (done && !lenient && !decoded.pixels.empty()) {
        checkRoundTrip(decoded);
    }
    return 0;
}
