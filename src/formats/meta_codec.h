// A photo file's metadata read and written in memory through exiv2's
// library, with nothing of Tcl or Tk: the zubphoto::meta package over it
// gives it to Tcl, and the fuzzer calls it alone. Nothing here throws: the
// one file that calls exiv2 catches all it throws and says why.

#ifndef ZUBPHOTO_META_CODEC_H
#define ZUBPHOTO_META_CODEC_H

#include "codec_outcome.h"

#include <cstddef>

namespace zubmeta {

constexpr std::size_t MESSAGE_BYTES = zubcodec::MESSAGE_BYTES;

// How a call ends, as every codec here tells it; of its verdicts this
// codec gives Done, Unsupported (a file of a kind whose metadata is not
// read or written here, or a part its format has no place for), Damaged
// (what exiv2 cannot take) and NoMemory.
using Verdict = zubcodec::Verdict;

// The kinds of file whose metadata is read and written: those that the
// programs write and that exiv2 knows, and HEIF (HEIC, AVIF), whose
// metadata is only read.
enum class Format { Other, Jpeg, Png, WebP, Tiff, Heif };

// Bytes of the codec's, freed with release; none where data is null.
struct Bytes {
    unsigned char *data;
    std::size_t size;
};

// What a file holds beside its pixels, each part as a writer takes it:
// the EXIF as a TIFF structure (what PNG's eXIf and WebP's EXIF chunk hold;
// JPEG's APP1 puts "Exif\0\0" before it), IPTC as IIM records, the XMP
// packet as stored, the JPEG comment, and the ICC profile. orientation is
// the EXIF orientation, 1 to 8 (1 where there is none or it is no known
// value). warning says what of the file was left out, being damaged ("" for
// nothing).
struct Metadata {
    Format format;
    int orientation;
    Bytes exif;
    Bytes iptc;
    Bytes xmp;
    Bytes comment;
    Bytes icc;
    char warning[MESSAGE_BYTES];
};

// Makes exiv2 ready for use from any thread: its XMP toolkit set up and its
// log kept from standard error. Called once, before anything else.
void initialize();

// The kind of file that data starts, among those of Format.
Format formatOf(const unsigned char *data, std::size_t size);

// The metadata of the file in data. With resetOrientation, the EXIF and XMP
// given carry the orientation 1 where they carried one, for pixels made
// upright (orientation still says what the file declared). A profile whose
// header does not declare its own length is left out, with a warning:
// readers refuse it. The parts are the caller's to free with release, also
// after a failure.
Verdict extract(const unsigned char *data, std::size_t size, bool resetOrientation,
                Metadata *metadata, char message[MESSAGE_BYTES]);

// The EXIF orientation of the file in data alone, as extract gives it.
Verdict orientation(const unsigned char *data, std::size_t size, int *orientation,
                    char message[MESSAGE_BYTES]);

// The file in data with the parts of metadata that hold bytes put in, in
// the places its format keeps them, in place of any of the same kind; the
// rest of the file as it was. A profile must declare its own length.
// format, orientation and warning are not read. *output is the caller's to
// free with release.
Verdict insert(const unsigned char *data, std::size_t size, const Metadata &metadata,
               Bytes *output, char message[MESSAGE_BYTES]);

void release(Bytes *bytes);
void release(Metadata *metadata);

}  // namespace zubmeta

#endif
