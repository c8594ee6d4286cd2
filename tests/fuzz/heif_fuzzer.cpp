// The HEIC and AVIF reader of the zubheic and zubavif formats on arbitrary
// bytes: it must end with a verdict, never read or write out of bounds,
// hand over only rows inside the size it gave, and give the size that
// describe declares.

#include "band_check.h"
#include "heif_codec.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace {

struct Seen : BandCheck {};

bool sized(void *context, int width, int height, int pixelSize, char *message)
{
    if (pixelSize != 3 && pixelSize != 4) {
        std::abort();
    }
    return startBands(static_cast<Seen *>(context), width, height, pixelSize, 4 << 20, message);
}

bool rows(void *context, int firstRow, int count, const unsigned char *pixels, int pitch,
          char *)
{
    checkBand(static_cast<Seen *>(context), firstRow, count, pixels, pitch);
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    Seen seen{};
    const zubheif::RowSink sink{&seen, sized, rows};
    char message[zubheif::MESSAGE_BYTES];
    const zubheif::Verdict verdict = zubheif::decode(data, size, sink, message);
    checkDecodeEnd(seen, verdict == zubheif::Verdict::Done, message, sizeof message);
    zubheif::Description description;
    if (zubheif::describe(data, size, &description, message) == zubheif::Verdict::Done
        && seen.pixelSize != 0
        && (description.width != seen.width || description.height != seen.height
            || description.alpha != (seen.pixelSize == 4))) {
        std::abort();
    }
    return 0;
}
