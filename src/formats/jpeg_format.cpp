// The photo image format "zubjpeg": JPEG files and data read into photos,
// whole or reduced in the DCT, and photos written as JPEG, over Tk's photo
// format interface. Its name does not start with "jpeg", so that the
// formats of the Img package and this one each answer only to their own
// -format.

#include "format_common.h"
#include "jpeg_codec.h"

#include <tk.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

const char FORMAT_NAME[] = "zubjpeg";
constexpr unsigned LONGEST_SEGMENT = 65533;
constexpr int DEFAULT_QUALITY = 75;
constexpr int FULL_CHROMA_QUALITY = 90;

const zubformat::Identity JPEG{FORMAT_NAME, "JPEG", "JPEG"};

using zubformat::choiceOf;

struct ReadOptions {
    int denominator = 1;
    Tcl_Obj *segmentsVariable = nullptr;
};

bool readOptions(Tcl_Interp *interp, Tcl_Obj *format, ReadOptions *options)
{
    return zubformat::eachOption(interp, JPEG, format, [&](const char *option, Tcl_Obj *valueObj) {
        const char *value = Tcl_GetString(valueObj);
        if (std::strcmp(option, "-scale") == 0) {
            static const char *const SCALES[] = {"1/1", "1/2", "1/4", "1/8", "1"};
            const int choice = choiceOf(value, SCALES);
            if (choice < 0) {
                zubformat::setError(interp, JPEG, "OPTION", "bad scale \"%s\": must be 1/1, 1/2, 1/4 or 1/8", value);
                return false;
            }
            options->denominator = choice == 4 ? 1 : 1 << choice;
        } else if (std::strcmp(option, "-segments") == 0) {
            options->segmentsVariable = valueObj;
        } else {
            zubformat::setError(interp, JPEG, "OPTION", "bad option \"%s\" for reading: must be -scale or -segments",
                     option);
            return false;
        }
        return true;
    });
}

const char *markerName(int marker, char name[8])
{
    if (marker == zubjpeg::COMMENT_MARKER) {
        return "COM";
    }
    std::snprintf(name, 8, "APP%d", (marker - zubjpeg::FIRST_APP_MARKER) & 15);
    return name;
}

int markerOfName(const char *name)
{
    for (int marker = zubjpeg::FIRST_APP_MARKER; marker <= zubjpeg::COMMENT_MARKER; ++marker) {
        char text[8];
        if (zubjpeg::isSegmentMarker(marker) && std::strcmp(name, markerName(marker, text)) == 0) {
            return marker;
        }
    }
    return -1;
}

struct WriteOptions {
    int quality = DEFAULT_QUALITY;
    int sampleX = 0;  // 0: as the quality says
    int sampleY = 0;
    Tcl_Obj *segments = nullptr;
};

bool writeOptions(Tcl_Interp *interp, Tcl_Obj *format, WriteOptions *options)
{
    const bool valid = zubformat::eachOption(interp, JPEG, format, [&](const char *option, Tcl_Obj *valueObj) {
        const char *value = Tcl_GetString(valueObj);
        if (std::strcmp(option, "-quality") == 0) {
            int quality;
            if (Tcl_GetInt(nullptr, value, &quality) != TCL_OK || quality < 1 || quality > 100) {
                zubformat::setError(interp, JPEG, "OPTION", "bad quality \"%s\": must be a whole number from 1 to 100",
                         value);
                return false;
            }
            options->quality = quality;
        } else if (std::strcmp(option, "-sampling") == 0) {
            static const char *const SAMPLINGS[] = {"4:4:4", "4:2:2", "4:2:0"};
            static const int FACTORS[][2] = {{1, 1}, {2, 1}, {2, 2}};
            const int choice = choiceOf(value, SAMPLINGS);
            if (choice < 0) {
                zubformat::setError(interp, JPEG, "OPTION", "bad sampling \"%s\": must be 4:4:4, 4:2:2 or 4:2:0",
                         value);
                return false;
            }
            options->sampleX = FACTORS[choice][0];
            options->sampleY = FACTORS[choice][1];
        } else if (std::strcmp(option, "-segments") == 0) {
            options->segments = valueObj;
        } else {
            zubformat::setError(interp, JPEG, "OPTION",
                     "bad option \"%s\" for writing: must be -quality, -sampling or -segments",
                     option);
            return false;
        }
        return true;
    });
    if (valid && options->sampleX == 0) {
        const bool full = options->quality >= FULL_CHROMA_QUALITY;
        options->sampleX = full ? 1 : 2;
        options->sampleY = full ? 1 : 2;
    }
    return valid;
}

bool startsJpeg(const unsigned char *bytes, Tcl_Size size)
{
    return size >= 2 && bytes[0] == 0xFF && bytes[1] == 0xD8;
}

// Whether bytes are a JPEG, and its size as read with the format's
// options. A JPEG that cannot be read is taken too, as one pixel, so that
// the read says why; a header cut short only once the bytes are all there.
int matchBytes(const unsigned char *bytes, Tcl_Size size, bool all, Tcl_Obj *format,
               int *width, int *height)
{
    ReadOptions options;
    if (!readOptions(nullptr, format, &options)) {
        options.denominator = 1;  // the read itself reports the option
    }
    const zubjpeg::Verdict status = zubjpeg::readSize(bytes, static_cast<std::size_t>(size),
                                                     options.denominator, width, height);
    if (status == zubjpeg::Verdict::Done) {
        return 1;
    }
    if (status == zubjpeg::Verdict::Unsupported || (status == zubjpeg::Verdict::Damaged && all)) {
        *width = 1;
        *height = 1;
        return 1;
    }
    return 0;
}

// The photo's part, and the segments when they are asked for.
struct JpegTarget {
    zubformat::PhotoTarget photo;
    Tcl_Obj *segments;
};

// Opaque pixels, gray or colour; the photo takes its size once, not band
// by band.
bool photoSized(void *context, int width, int height, int pixelSize, char *message)
{
    zubformat::PhotoTarget *target = &static_cast<JpegTarget *>(context)->photo;
    return zubformat::sizeTarget(target, width, height, pixelSize, false, message,
                                 zubjpeg::MESSAGE_BYTES)
           && zubformat::expandTarget(target);
}

void photoSegment(void *context, int marker, const unsigned char *bytes, unsigned length)
{
    JpegTarget *target = static_cast<JpegTarget *>(context);
    char name[8];
    Tcl_Obj *pair[] = {Tcl_NewStringObj(markerName(marker, name), -1),
                       Tcl_NewByteArrayObj(bytes, static_cast<Tcl_Size>(length))};
    Tcl_ListObjAppendElement(nullptr, target->segments, Tcl_NewListObj(2, pair));
}

bool photoRows(void *context, int firstRow, int count, const unsigned char *pixels, int pitch,
               char *)
{
    return zubformat::putRows(&static_cast<JpegTarget *>(context)->photo, firstRow, count, pixels,
                              pitch);
}

int readBytes(Tcl_Interp *interp, const unsigned char *bytes, Tcl_Size size,
              const zubformat::ReadRequest &request)
{
    ReadOptions options;
    if (!readOptions(interp, request.format, &options)) {
        return TCL_ERROR;
    }
    JpegTarget target{{interp, request, 3, false, false},
                      options.segmentsVariable ? Tcl_NewObj() : nullptr};
    if (target.segments) {
        Tcl_IncrRefCount(target.segments);
    }
    const zubjpeg::RowSink sink{&target, photoSized, photoSegment, photoRows};
    char message[zubjpeg::MESSAGE_BYTES];
    const zubjpeg::Verdict status =
        zubjpeg::decode(bytes, static_cast<std::size_t>(size), options.denominator,
                        target.segments != nullptr, sink, message);
    int result = TCL_OK;
    if (target.photo.tkFailed) {
        result = TCL_ERROR;  // Tk's own message stays
    } else if (status == zubjpeg::Verdict::Damaged) {
        zubformat::setError(interp, JPEG, "DAMAGED", "damaged JPEG data: %s", message);
        result = TCL_ERROR;
    } else if (status == zubjpeg::Verdict::Unsupported) {
        zubformat::setError(interp, JPEG, "UNSUPPORTED", "%s", message);
        result = TCL_ERROR;
    } else if (status != zubjpeg::Verdict::Done) {
        zubformat::setError(interp, JPEG, status == zubjpeg::Verdict::NotJpeg ? "FORMAT" : "LIMIT", "%s", message);
        result = TCL_ERROR;
    } else if (target.segments
               && !Tcl_ObjSetVar2(interp, options.segmentsVariable, nullptr, target.segments,
                                  TCL_LEAVE_ERR_MSG)) {
        result = TCL_ERROR;
    }
    if (target.segments) {
        Tcl_DecrRefCount(target.segments);
    }
    return result;
}

// The segments to write, checked: each {APPn or COM, bytes}.
bool segmentsToWrite(Tcl_Interp *interp, Tcl_Obj *list, zubjpeg::Segment **segments, int *count)
{
    *segments = nullptr;
    *count = 0;
    if (!list) {
        return true;
    }
    Tcl_Size length;
    Tcl_Obj **items;
    if (Tcl_ListObjGetElements(interp, list, &length, &items) != TCL_OK) {
        return false;
    }
    if (length == 0) {
        return true;
    }
    *segments = static_cast<zubjpeg::Segment *>(
        static_cast<void *>(Tcl_Alloc(static_cast<unsigned>(length * sizeof(zubjpeg::Segment)))));
    for (Tcl_Size i = 0; i < length; ++i) {
        Tcl_Size parts;
        Tcl_Obj **pair;
        int marker = -1;
        Tcl_Size bytes = 0;
        if (Tcl_ListObjGetElements(nullptr, items[i], &parts, &pair) == TCL_OK && parts == 2) {
            marker = markerOfName(Tcl_GetString(pair[0]));
            (*segments)[i].bytes = Tcl_GetByteArrayFromObj(pair[1], &bytes);
            if (!(*segments)[i].bytes) {
                marker = -1;  // characters past 255, under Tcl 9
            }
        }
        if (marker < 0 || bytes > static_cast<Tcl_Size>(LONGEST_SEGMENT)) {
            zubformat::setError(interp, JPEG, "OPTION",
                     "bad segment %d: must be {APP0 to APP15 or COM, then at most %u bytes}",
                     static_cast<int>(i), LONGEST_SEGMENT);
            Tcl_Free(reinterpret_cast<char *>(*segments));
            *segments = nullptr;
            return false;
        }
        (*segments)[i].marker = marker;
        (*segments)[i].length = static_cast<unsigned>(bytes);
    }
    *count = static_cast<int>(length);
    return true;
}

// The photo as a JPEG in a buffer from malloc, or an error in interp.
bool encodePhoto(Tcl_Interp *interp, Tcl_Obj *format, Tk_PhotoImageBlock *block,
                 zubformat::Encoded *output)
{
    WriteOptions options;
    if (!writeOptions(interp, format, &options)) {
        return false;
    }
    if (block->width <= 0 || block->height <= 0) {
        zubformat::setError(interp, JPEG, "EMPTY", "an empty photo cannot be written as JPEG");
        return false;
    }
    zubjpeg::Segment *segments;
    int segmentCount;
    if (!segmentsToWrite(interp, options.segments, &segments, &segmentCount)) {
        return false;
    }
    const zubjpeg::Picture picture{block->pixelPtr, block->width, block->height, block->pitch,
                                   block->pixelSize,
                                   {block->offset[0], block->offset[1], block->offset[2]}};
    const zubjpeg::Encoding encoding{options.quality, options.sampleX, options.sampleY, segments,
                                     segmentCount};
    char message[zubjpeg::MESSAGE_BYTES];
    unsigned long size = 0;
    const bool encoded = zubjpeg::encode(picture, encoding, &output->bytes, &size, message);
    *output = zubformat::Encoded{output->bytes, size, free};
    if (segments) {
        Tcl_Free(reinterpret_cast<char *>(segments));
    }
    if (!encoded) {
        zubformat::setError(interp, JPEG, "WRITE", "cannot encode: %s", message);
    }
    return encoded;
}

// The header is usually in the first bytes; metadata before it can make
// it longer, so its match reads on until it is whole or the file ends.
Tk_PhotoImageFormat jpegFormat =
    zubformat::PhotoFormat<JPEG, startsJpeg, matchBytes, readBytes, encodePhoto>::make();

}  // namespace

extern "C" __attribute__((visibility("default"))) int Zubphotojpeg_Init(Tcl_Interp *interp)
{
    static thread_local bool registered = false;
    return zubformat::initPackage(interp, &jpegFormat, &registered);
}
