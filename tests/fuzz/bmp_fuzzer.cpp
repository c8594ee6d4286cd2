// The BMP reader of the zubbmp format on arbitrary bytes, strict or letting
// damage pass: it must end with a verdict, never read or write out of
// bounds, give the size that declare gives (and fail where declare refuses
// the file), and hand over rows only once sized, as band_check.h checks
// them.

#include "band_check.h"
#include "bmp_codec.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace {

struct Seen : BandCheck {};

zubbmp::Verdict sized(void *context, int width, int height, bool, char *message)
{
    // A megapixel is room for every header's case.
    return startBands(static_cast<Seen *>(context), width, height, 4, 1 << 20, message);
}

// Rows before the size fall outside it.
zubbmp::Verdict rows(void *context, int firstRow, int count, const unsigned char *pixels,
                     int pitch, char *)
{
    checkPackedBand(static_cast<Seen *>(context), firstRow, count, pixels, pitch);
    return zubbmp::Verdict::Done;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    // The last byte's lowest bit says whether damage is let pass, so that
    // the seeds stay files as they are.
    const zubbmp::Options options{size > 0 && (data[size - 1] & 1) != 0};
    Seen seen{};
    const zubbmp::RowSink sink{&seen, sized, rows};
    const zubbmp::Outcome decoded = zubbmp::decode(data, size, options, sink);
    checkDecodeEnd(seen, decoded.verdict == zubbmp::Verdict::Done, decoded.message,
                   sizeof decoded.message);
    checkDeclared(zubbmp::declare(data, size, size), zubbmp::declare(data, size / 2, size),
                  decoded, seen);
    return 0;
}
