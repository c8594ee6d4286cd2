// Pixel access shared by the kernels: pixel addresses and channels for the
// plain forms, whole words where the layout allows for the fast ones.

#ifndef ZUBPHOTO_PIXEL_ACCESS_H
#define ZUBPHOTO_PIXEL_ACCESS_H

#include "kernels.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

// Vector code only where the build asks for it and the target has SSE2;
// otherwise the fast forms take their scalar paths.
#if ZUBPHOTO_SIMD && defined(__SSE2__)
#define ZUBPHOTO_SSE2 1
#include <emmintrin.h>
#else
#define ZUBPHOTO_SSE2 0
#endif

namespace zub {

inline unsigned char *pixelAt(const PixelBlock &block, int x, int y)
{
    return block.pixels + static_cast<std::ptrdiff_t>(y) * block.pitch
           + static_cast<std::ptrdiff_t>(x) * block.pixelSize;
}

// The bytes of a pixel that the transforms read and write: red, green and
// blue at their offsets, and alpha, always byte 3, when pixels have four
// bytes.
struct Channels {
    int offset[4];
    int count;
};

inline Channels channelsOf(const PixelBlock &block)
{
    return Channels{{block.offset[RED], block.offset[GREEN], block.offset[BLUE], ALPHA},
                    block.pixelSize == 4 ? 4 : 3};
}

// Alpha as the transforms read it: byte 3 of four-byte pixels; any other
// pixel counts as opaque.
inline unsigned alphaOf(const PixelBlock &block, const unsigned char *pixel)
{
    return block.pixelSize == 4 ? pixel[ALPHA] : 255u;
}

// Whether every byte of every pixel is a channel that the kernels treat
// alike: four-byte pixels whose red, green and blue are bytes 0 to 2 in any
// order (alpha being byte 3). Tk's own blocks are laid out so. Such pixels
// can be moved and averaged as whole words.
inline bool isWordLayout(const PixelBlock &block)
{
    if (block.pixelSize != 4) {
        return false;
    }
    unsigned seen = 0;
    for (int channel = RED; channel <= BLUE; ++channel) {
        const int offset = block.offset[channel];
        if (offset < 0 || offset > 2) {
            return false;
        }
        seen |= 1u << offset;
    }
    return seen == 7u;
}

inline std::uint32_t loadWord(const unsigned char *pixel)
{
    std::uint32_t word;
    std::memcpy(&word, pixel, sizeof word);
    return word;
}

inline void storeWord(unsigned char *pixel, std::uint32_t word)
{
    std::memcpy(pixel, &word, sizeof word);
}

// Moving one pixel: as a whole word, or channel by channel in any other
// layout (alpha at byte 3).
struct WordPixel {
    void copy(unsigned char *out, const unsigned char *in) const
    {
        storeWord(out, loadWord(in));
    }
};

template <bool HasAlpha>
struct ChannelPixel {
    int red;
    int green;
    int blue;

    void copy(unsigned char *out, const unsigned char *in) const
    {
        out[red] = in[red];
        out[green] = in[green];
        out[blue] = in[blue];
        if (HasAlpha) {
            out[ALPHA] = in[ALPHA];
        }
    }
};

}  // namespace zub

#endif
