// The row step shared by gray and black and white.

#ifndef ZUBPHOTO_TONE_H
#define ZUBPHOTO_TONE_H

#include "kernels.h"

namespace zub {

// Writes the gray levels of row y of src, one byte per pixel.
void grayRow(const PixelBlock &src, int y, unsigned char *out);

}  // namespace zub

#endif
