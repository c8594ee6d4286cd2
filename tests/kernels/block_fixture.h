// Small owned pixel blocks for kernel tests.

#ifndef ZUBPHOTO_TEST_BLOCK_FIXTURE_H
#define ZUBPHOTO_TEST_BLOCK_FIXTURE_H

#include "kernels.h"

#include <array>
#include <vector>

struct OwnedBlock {
    std::vector<unsigned char> bytes;
    zub::PixelBlock block;

    unsigned char *pixel(int x, int y)
    {
        return block.pixels + y * block.pitch + x * block.pixelSize;
    }
    std::array<int, 4> rgba(int x, int y)
    {
        const unsigned char *p = pixel(x, y);
        const int alpha = block.pixelSize == 4 ? p[3] : 255;
        return {p[block.offset[0]], p[block.offset[1]], p[block.offset[2]], alpha};
    }
    void setRgba(int x, int y, std::array<int, 4> value)
    {
        unsigned char *p = pixel(x, y);
        for (int c = 0; c < 3; ++c) {
            p[block.offset[c]] = static_cast<unsigned char>(value[c]);
        }
        if (block.pixelSize == 4) {
            p[3] = static_cast<unsigned char>(value[3]);
        }
    }
};

// A block whose rows may carry padding (pitch beyond width × pixelSize),
// filled with a sentinel so that stray writes show.
inline OwnedBlock makeBlock(int width, int height, int pixelSize = 4,
                            std::array<int, 4> offsets = {0, 1, 2, 3},
                            int rowPadding = 0, unsigned char fill = 0xA5)
{
    OwnedBlock owned;
    const int pitch = width * pixelSize + rowPadding;
    owned.bytes.assign(static_cast<size_t>(pitch) * height + 1, fill);
    owned.block = zub::PixelBlock{owned.bytes.data(), width, height, pitch, pixelSize,
                                  {offsets[0], offsets[1], offsets[2], offsets[3]}};
    return owned;
}

// A result block with the source's layout, packed, filled with a sentinel.
inline OwnedBlock makeResult(const zub::PixelBlock &src, int width, int height)
{
    OwnedBlock owned;
    owned.bytes.assign(static_cast<size_t>(src.pixelSize) * width * height + 1, 0xA5);
    owned.block = zub::sameLayoutBlock(src, owned.bytes.data(), width, height);
    return owned;
}

#endif
