// The JPEG reader of the zubjpeg format on arbitrary bytes, at every scale,
// with and without segments: it must end with a verdict, never read or
// write out of bounds, and hand over only rows inside the size it gave.

#include "band_check.h"
#include "jpeg_codec.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace {

struct Seen : BandCheck {};

bool sized(void *context, int width, int height, int pixelSize, char *message)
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

bool rows(void *context, int firstRow, int count, const unsigned char *pixels, int pitch,
          char *)
{
    checkPackedBand(static_cast<Seen *>(context), firstRow, count, pixels, pitch);
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    if (size < 1) {
        return 0;
    }
    // The first byte picks the scale and whether segments are kept.
    const int denominator = 1 << (data[0] & 3);
    const bool withSegments = (data[0] & 4) != 0;
    Seen seen{};
    const zubjpeg::RowSink sink{&seen, sized, segment, rows};
    char message[zubjpeg::MESSAGE_BYTES];
    const zubjpeg::Verdict verdict =
        zubjpeg::decode(data + 1, size - 1, denominator, withSegments, sink, message);
    checkDecodeEnd(seen, verdict == zubjpeg::Verdict::Done, message, sizeof message);
    int width = 0;
    int height = 0;
    if (zubjpeg::readSize(data + 1, size - 1, denominator, &width, &height)
            == zubjpeg::Verdict::Done
        && verdict != zubjpeg::Verdict::Unsupported
        && (width != seen.width || height != seen.height)) {
        std::abort();
    }
    return 0;
}
