// The pixels a codec encodes, as every codec here takes them: with nothing
// of Tcl or Tk, so that the codecs stay free of them.

#ifndef ZUBPHOTO_CODEC_PICTURE_H
#define ZUBPHOTO_CODEC_PICTURE_H

namespace zubcodec {

// Red, green, blue and alpha at offset[0..3] of each pixel; an alpha
// offset of -1 says that there is none, or none to keep.
struct Picture {
    const unsigned char *pixels;
    int width;
    int height;
    int pitch;
    int pixelSize;
    int offset[4];
};

}  // namespace zubcodec

#endif
