// Pixel access shared by the kernels: whole words where the layout allows.

#ifndef ZUBPHOTO_WORDS_H
#define ZUBPHOTO_WORDS_H

#include "kernels.h"

#include <cstdint>
#include <cstring>

namespace zub {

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
