// What the fuzzers of the photo formats' readers check of the rows a
// decode hands over: each row once, in order, inside the size it gave,
// every byte read so that the sanitizer sees it.

#ifndef ZUBPHOTO_ROW_CHECKS_H
#define ZUBPHOTO_ROW_CHECKS_H

#include <cstddef>
#include <cstdlib>
#include <cstring>

struct Seen {
    int width;
    int height;
    int pixelSize;
    int nextRow;
    unsigned checksum;
};

inline bool seenSized(Seen *seen, int width, int height, int pixelSize, char *message)
{
    seen->width = width;
    seen->height = height;
    seen->pixelSize = pixelSize;
    // Large declared sizes cost time, not findings.
    if (static_cast<long long>(width) * height > 4 << 20) {
        std::strcpy(message, "too large for the fuzzer");
        return false;
    }
    return true;
}

// Rows of width × pixelSize bytes at pitch, which may be longer.
inline void seenRows(Seen *seen, int firstRow, int count, const unsigned char *pixels, int pitch)
{
    const int rowBytes = seen->width * seen->pixelSize;
    if (firstRow != seen->nextRow || count <= 0 || firstRow + count > seen->height
        || pitch < rowBytes) {
        std::abort();
    }
    for (int y = 0; y < count; ++y) {
        for (int x = 0; x < rowBytes; ++x) {
            seen->checksum += pixels[static_cast<std::ptrdiff_t>(y) * pitch + x];
        }
    }
    seen->nextRow += count;
}

#endif
