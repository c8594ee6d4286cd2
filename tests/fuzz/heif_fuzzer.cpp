// The HEIC and AVIF reader of the zubheic and zubavif formats on arbitrary
// bytes, strict or letting damage pass: it must end with a verdict, never
// read or write out of bounds, hand over only rows inside the size it gave,
// and give the size and alpha that declare declares.

#include "band_check.h"
#include "heif_codec.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace {

struct Seen : BandCheck {};

zubheif::Verdict sized(void *context, int width, int height, int pixelSize, char *message)
{
    if (pixelSize != 3 && pixelSize != 4) {
        std::abort();
    }
    return startBands(static_cast<Seen *>(context), width, height, pixelSize, 4 << 20, message);
}

zubheif::Verdict rows(void *context, int firstRow, int count, const unsigned char *pixels,
                      int pitch, char *)
{
    checkBand(static_cast<Seen *>(context), firstRow, count, pixels, pitch);
    return zubheif::Verdict::Done;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    // The last byte's lowest bit says whether damage is let pass, so that
    // the seeds stay files as they are.
    const zubheif::Reading reading{size > 0 && (data[size - 1] & 1) != 0};
    Seen seen{};
    const zubheif::RowSink sink{&seen, sized, rows};
    const zubheif::Outcome decoded = zubheif::decode(data, size, reading, sink);
    checkDecodeEnd(seen, decoded.verdict == zubheif::Verdict::Done, decoded.message,
                   sizeof decoded.message);
    zubheif::Description description;
    zubheif::Description startDescription;
    const zubheif::Outcome whole = zubheif::declare(data, size, size, &description);
    checkDeclared(whole, zubheif::declare(data, size / 2, size, &startDescription), decoded,
                  seen);
    if (whole.verdict == zubheif::Verdict::Done && seen.pixelSize != 0
        && description.alpha != (seen.pixelSize == 4)) {
        std::abort();
    }
    return 0;
}
