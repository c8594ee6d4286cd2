// The verdicts' messages and the size rule of photos for every codec.

#include "codec_outcome.h"

#include "photo_limits.h"

#include <cstdarg>
#include <cstdio>

namespace zubcodec {

// The size stays 0 x 0, which stands for not known. A message longer than the buffer is cut at
// MESSAGE_BYTES - 1 characters and still ends in a null.
Outcome outcomeOf(Verdict verdict, const char *message, ...)
{
    Outcome outcome{verdict, 0, 0, {}};
    va_list arguments;
    va_start(arguments, message);
    std::vsnprintf(outcome.message, sizeof outcome.message, message, arguments);
    va_end(arguments);
    return outcome;
}

Outcome photoKeeps(long long width, long long height)
{
    Outcome outcome{Verdict::Done, static_cast<int>(width), static_cast<int>(height), {}};
    // The sides are checked first, so that the product below is worked out only for sides within
    // the limit and cannot overflow a long long. At 4 bytes a pixel, 30000 x 20000 passes this
    // test but needs 2,400,000,000 bytes, over the 2,147,483,648 of 2 GiB.
    if (width > zublimits::LARGEST_PHOTO_SIDE || height > zublimits::LARGEST_PHOTO_SIDE) {
        outcome.verdict = Verdict::SideLimit;
        std::snprintf(outcome.message, sizeof outcome.message,
                      "the image is %lld x %lld pixels, over the %d a side that a Tk photo can "
                      "keep",
                      width, height, zublimits::LARGEST_PHOTO_SIDE);
    } else if (width * height * zublimits::PHOTO_PIXEL_BYTES > zublimits::LARGEST_BUFFER_BYTES) {
        outcome.verdict = Verdict::BufferLimit;
        std::snprintf(outcome.message, sizeof outcome.message,
                      "the image is %lld x %lld pixels, over the 2 GiB of pixels (%d bytes each) "
                      "that a Tk photo can keep",
                      width, height, zublimits::PHOTO_PIXEL_BYTES);
    }
    return outcome;
}

}  // namespace zubcodec
