// What every format fuzzer checks of the bands of rows a decoder hands
// over: in order, whole, inside the size it gave; and each byte is read,
// so that the sanitizer sees each.

#ifndef ZUBPHOTO_BAND_CHECK_H
#define ZUBPHOTO_BAND_CHECK_H

#include <cstddef>
#include <cstdlib>

struct BandCheck {
    int width;
    int height;
    int pixelSize;
    int nextRow;
    unsigned checksum;
};

inline void checkBand(BandCheck *check, int firstRow, int count, const unsigned char *pixels,
                      int pitch)
{
    if (firstRow != check->nextRow || count <= 0 || firstRow + count > check->height
        || pitch != check->width * check->pixelSize) {
        std::abort();
    }
    for (int y = 0; y < count; ++y) {
        for (int x = 0; x < pitch; ++x) {
            check->checksum += pixels[static_cast<std::ptrdiff_t>(y) * pitch + x];
        }
    }
    check->nextRow += count;
}

#endif
