// The WebP reader of the zubwebp format on arbitrary bytes, strict or
// letting damage pass: it must end with a verdict, never read or write out
// of bounds, give an image of the size its headers declare (and fail where
// declare refuses the file), and a small image written lossless must read
// back as the very pixels.

#include "band_check.h"
#include "webp_codec.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace {

// Large declared sizes cost time, not findings.
zubwebp::Verdict smallEnough(void *, const zubwebp::Features &features, char *message)
{
    if (static_cast<long long>(features.width) * features.height > 4 << 20) {
        std::strcpy(message, "too large for the fuzzer");
        return zubwebp::Verdict::Stopped;
    }
    return zubwebp::Verdict::Done;
}

unsigned checksum(const zubwebp::Image &image)
{
    unsigned sum = 0;
    const std::size_t bytes =
        static_cast<std::size_t>(image.width) * image.height * image.pixelSize;
    for (std::size_t i = 0; i < bytes; ++i) {
        sum += image.pixels[i];
    }
    return sum;
}

// Lossless keeps every value, under clear pixels too.
void checkLosslessRoundTrip(const zubwebp::Image &image)
{
    const zubwebp::Picture picture{image.pixels, image.width, image.height,
                                   image.width * image.pixelSize, image.pixelSize,
                                   {0, 1, 2, image.pixelSize == 4 ? 3 : -1}};
    zubcodec::Memory memory{nullptr, 0, 0, false};
    const zubwebp::Metadata none{nullptr, 0, nullptr, 0, nullptr, 0};
    char message[zubwebp::MESSAGE_BYTES];
    if (!zubwebp::encode(picture, zubwebp::Encoding{0, true}, none, zubcodec::outputInto(&memory),
                         message)) {
        std::abort();
    }
    const unsigned char *encoded = memory.bytes;
    const std::size_t size = memory.size;
    zubwebp::Image back;
    const zubwebp::SizeCheck check{nullptr, smallEnough};
    if (zubwebp::decode(encoded, size, zubwebp::Reading{false}, check, &back).verdict
            != zubwebp::Verdict::Done
        || back.width != image.width || back.height != image.height) {
        std::abort();
    }
    for (int i = 0; i < image.width * image.height; ++i) {
        const unsigned char *ours = image.pixels + i * image.pixelSize;
        const unsigned char *theirs = back.pixels + i * back.pixelSize;
        const unsigned alpha = image.pixelSize == 4 ? ours[3] : 255;
        const unsigned backAlpha = back.pixelSize == 4 ? theirs[3] : 255;
        if (std::memcmp(ours, theirs, 3) != 0 || alpha != backAlpha) {
            std::abort();
        }
    }
    zubwebp::release(&back);
    std::free(memory.bytes);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    // The last byte's lowest bit says whether damage is let pass, so that
    // the seeds stay files as they are.
    const zubwebp::Reading reading{size > 0 && (data[size - 1] & 1) != 0};
    zubwebp::Image image;
    const zubwebp::SizeCheck check{nullptr, smallEnough};
    const zubwebp::Outcome decoded = zubwebp::decode(data, size, reading, check, &image);
    zubwebp::Features features;
    const zubwebp::Outcome whole = zubwebp::declare(data, size, size, &features);
    // The image's size stands for the rows' (the fuzzer's own refusal has none).
    BandCheck seen{};
    if (decoded.verdict == zubwebp::Verdict::Done) {
        seen = BandCheck{image.width, image.height, image.pixelSize, image.height, 0};
    }
    checkDeclared(whole, zubwebp::declare(data, size / 2, size, &features), decoded, seen);
    if (decoded.verdict != zubwebp::Verdict::Done) {
        if (image.pixels) {
            std::abort();
        }
        return 0;
    }
    if (!image.pixels || (image.pixelSize != 3 && image.pixelSize != 4) || image.frames < 1) {
        std::abort();
    }
    // Every byte handed over is read, so that the sanitizer sees each.
    volatile unsigned sum = checksum(image);
    (void)sum;
    if (image.width * image.height <= 4096) {
        checkLosslessRoundTrip(image);
    }
    zubwebp::release(&image);
    return 0;
}
