// The JPEG reader of the zubjpeg format on arbitrary bytes, at every scale,
// with and without segments, strict or letting damage pass: it must end
// with a verdict, never read or write out of bounds, hand over only rows
// inside the size it gave, and declare what it reads.

#include "band_check.h"
#include "jpeg_codec.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace {

struct Seen : BandCheck {};

zubjpeg::Verdict sized(void *context, int width, int height, int pixelSize, char *message)
{
    return startBands(static_cast<Seen *>(context), width, height, pixelSize, 4 << 20, message);
}

void segment(void *context, int marker, const unsigned char *bytes, unsigned length)
{
    Seen *seen = static_cast<Seen *>(context);
    if (!zubjpeg::isSegmentMarker(marker)) {
        std::abort();
    }
    for (unsigned i = 0; i < length; ++i) {
        seen->checksum += bytes[i];
    }
}

zubjpeg::Verdict rows(void *context, int firstRow, int count, const unsigned char *pixels,
                      int pitch, char *)
{
    checkPackedBand(static_cast<Seen *>(context), firstRow, count, pixels, pitch);
    return zubjpeg::Verdict::Done;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    if (size < 1) {
        return 0;
    }
    // The first byte picks the scale, whether segments are kept and whether
    // damage is let pass.
    const zubjpeg::Reading reading{1 << (data[0] & 3), (data[0] & 4) != 0, (data[0] & 8) != 0};
    ++data;
    --size;
    Seen seen{};
    const zubjpeg::RowSink sink{&seen, sized, segment, rows};
    const zubjpeg::Outcome decoded = zubjpeg::decode(data, size, reading, sink);
    checkDecodeEnd(seen, decoded.verdict == zubjpeg::Verdict::Done, decoded.message,
                   sizeof decoded.message);
    checkDeclared(zubjpeg::declare(data, size, size, reading),
                  zubjpeg::declare(data, size / 2, size, reading), decoded, seen);
    return 0;
}
