// What every format fuzzer checks of the bands of rows a decoder hands
// over: in order, each row once, inside the size it gave; each byte is
// read, so that the sanitizer sees each; and of what the start of the
// bytes declares, that the match of a photo format can go by it.

#ifndef ZUBPHOTO_BAND_CHECK_H
#define ZUBPHOTO_BAND_CHECK_H

#include "codec_outcome.h"

#include <cstddef>
#include <cstdlib>
#include <cstring>

struct BandCheck {
    int width;
    int height;
    int pixelSize;
    int nextRow;
    unsigned checksum;
};

// Takes the size the decoder gives, which a photo must keep. Large
// declared sizes cost time, not findings: over mostPixels the decode is
// stopped.
inline zubcodec::Verdict startBands(BandCheck *check, int width, int height, int pixelSize,
                                    long long mostPixels, char *message)
{
    check->width = width;
    check->height = height;
    check->pixelSize = pixelSize;
    if (width <= 0 || height <= 0
        || zubcodec::photoKeeps(width, height).verdict != zubcodec::Verdict::Done) {
        std::abort();
    }
    if (static_cast<long long>(width) * height > mostPixels) {
        std::strcpy(message, "too large for the fuzzer");
        return zubcodec::Verdict::Stopped;
    }
    return zubcodec::Verdict::Done;
}

// Rows of width × pixelSize bytes at pitch, which may be longer.
inline void checkBand(BandCheck *check, int firstRow, int count, const unsigned char *pixels,
                      int pitch)
{
    const int rowBytes = check->width * check->pixelSize;
    if (firstRow != check->nextRow || count <= 0 || firstRow + count > check->height
        || pitch < rowBytes) {
        std::abort();
    }
    for (int y = 0; y < count; ++y) {
        for (int x = 0; x < rowBytes; ++x) {
            check->checksum += pixels[static_cast<std::ptrdiff_t>(y) * pitch + x];
        }
    }
    check->nextRow += count;
}

// Rows packed one after another.
inline void checkPackedBand(BandCheck *check, int firstRow, int count,
                            const unsigned char *pixels, int pitch)
{
    if (pitch != check->width * check->pixelSize) {
        std::abort();
    }
    checkBand(check, firstRow, count, pixels, pitch);
}

// What a decode leaves at its end: every row handed over when it says it
// is done, and its message ended within its buffer of bytes.
inline void checkDecodeEnd(const BandCheck &check, bool done, const char *message,
                           std::size_t bytes)
{
    if ((done && check.nextRow != check.height) || std::memchr(message, '\0', bytes) == nullptr) {
        std::abort();
    }
}

// What a match may take from declarations of the whole bytes and of their
// start, against the decode's outcome: where the whole is refused, so is
// the decode (the match makes such a photo one pixel, the read must say
// why); where it is taken, the decode makes its size or fails; a start
// that is taken declares a size a photo keeps, the whole's where that is
// taken too (damage further on may refuse the whole).
inline void checkDeclared(const zubcodec::Outcome &whole, const zubcodec::Outcome &start,
                          const zubcodec::Outcome &decoded, const BandCheck &check)
{
    using zubcodec::Verdict;
    const auto kept = [](const zubcodec::Outcome &outcome) {
        return outcome.width > 0 && outcome.height > 0
               && zubcodec::photoKeeps(outcome.width, outcome.height).verdict == Verdict::Done;
    };
    if (whole.verdict == Verdict::Incomplete
        || (whole.verdict != Verdict::Done && decoded.verdict == Verdict::Done)
        || (whole.verdict == Verdict::Done && check.pixelSize != 0
            && (whole.width != check.width || whole.height != check.height))
        || (start.verdict == Verdict::Done && !kept(start))
        || (start.verdict == Verdict::Done && whole.verdict == Verdict::Done
            && (start.width != whole.width || start.height != whole.height))
        || std::memchr(whole.message, '\0', sizeof whole.message) == nullptr) {
        std::abort();
    }
}

#endif
