// The BMP reader of the zubbmp format on arbitrary bytes: it must end with
// a verdict, never read or write out of bounds, give the size that
// readSize gives, and hand over rows only once sized, as band_check.h
// checks them.

#include "band_check.h"
#include "bmp_codec.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace {

struct Seen : BandCheck {};

bool sized(void *context, int width, int height, bool, char *message)
{
    // A megapixel is room for every header's case.
    return startBands(static_cast<Seen *>(context), width, height, 4, 1 << 20, message);
}

// Rows before the size fall outside it.
bool rows(void *context, int firstRow, int count, const unsigned char *pixels, int pitch,
          char *)
{
    checkPackedBand(static_cast<Seen *>(context), firstRow, count, pixels, pitch);
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    Seen seen{};
    const zubbmp::RowSink sink{&seen, sized, rows};
    char message[zubbmp::MESSAGE_BYTES];
    const zubbmp::Verdict verdict = zubbmp::decode(data, size, sink, message);
    checkDecodeEnd(seen, verdict == zubbmp::Verdict::Done, message, sizeof message);
    int width = 0;
    int height = 0;
    char sizeMessage[zubbmp::MESSAGE_BYTES];
    if (zubbmp::readSize(data, size, &width, &height, sizeMessage) == zubbmp::Verdict::Done
        && seen.pixelSize != 0 && (width != seen.width || height != seen.height)) {
        std::abort();
    }
    return 0;
}
