// The two containers whose metadata the codec writes without exiv2: PNG,
// whose profile exiv2 0.27 writes under an empty name (which PNG forbids
// and checkers reject), and WebP, whose profile it writes under the wrong
// chunk code when it extends a simple file. PNG's chunks are written here,
// WebP's by libwebp's muxer, the format's own. Neither throws.

#ifndef ZUBPHOTO_META_CONTAINERS_H
#define ZUBPHOTO_META_CONTAINERS_H

#include "meta_codec.h"

namespace zubmeta {

// The PNG in data with the ICC profile (iCCP, in place of any iCCP or
// sRGB), the EXIF (eXIf) and the XMP packet (iTXt XML:com.adobe.xmp) of
// metadata put in after its header, in place of any of the same kind (its
// IPTC and comment are not looked at: the codec refuses them first).
Verdict insertIntoPng(const unsigned char *data, std::size_t size, const Metadata &metadata,
                      Bytes *output, char message[MESSAGE_BYTES]);

// The WebP in data with the ICC profile, EXIF and XMP of metadata in its
// chunks, in place of any of the same kind, extended where it was simple
// (its IPTC and comment are not looked at: the codec refuses them first).
Verdict insertIntoWebP(const unsigned char *data, std::size_t size, const Metadata &metadata,
                       Bytes *output, char message[MESSAGE_BYTES]);

}  // namespace zubmeta

#endif
