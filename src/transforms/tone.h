// The row step shared by gray and black and white.

#ifndef ZUBPHOTO_TONE_H
#define ZUBPHOTO_TONE_H

#include "kernels.h"

namespace zub {

// Writes row y of src as opaque gray pixels, packed red, green, blue, alpha.
void grayRow(const PixelBlock &src, int y, unsigned char *out);

}  // namespace zub

#endif
