// The photo image format "zubjpeg": JPEG files and data read into photos,
// whole or reduced in the DCT, and photos written as JPEG, over Tk's photo
// format interface. Its name does not start with "jpeg", so that the
// formats of the Img package and this one each answer only to their own
// -format.

#include "format_common.h"
#include "jpeg_codec.h"

#include <tcl.h>
#include <tk.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

const char FORMAT_NAME[] = "zubjpeg";
constexpr unsigned LONGEST_SEGMENT = 65533;
constexpr int DEFAULT_QUALITY = 75;
constexpr int FULL_CHROMA_QUALITY = 90;

const zubformat::Names NAMES{FORMAT_NAME, "JPEG"};

// An error of this format's own in the interpreter, when there is one.
void setError(Tcl_Interp *interp, const char *errorCode, const char *format, ...)
    __attribute__((format(printf, 3, 4)));

void setError(Tcl_Interp *interp, const char *errorCode, const char *format, ...)
{
    va_list arguments;
    va_start(arguments, format);
    zubformat::setErrorV(interp, NAMES, errorCode, format, arguments);
    va_end(arguments);
}

using zubformat::choiceOf;

struct ReadOptions {
    int denominator = 1;
    Tcl_Obj *segmentsVariable = nullptr;
};

bool readOptions(Tcl_Interp *interp, Tcl_Obj *format, ReadOptions *options)
{
    return zubformat::eachOption(interp, NAMES, format, [&](const char *option, Tcl_Obj *valueObj) {
        const char *value = Tcl_GetString(valueObj);
        if (std::strcmp(option, "-scale") == 0) {
            static const char *const SCALES[] = {"1/1", "1/2", "1/4", "1/8", "1"};
            const int choice = choiceOf(value, SCALES);
            if (choice < 0) {
                setError(interp, "OPTION", "bad scale \"%s\": must be 1/1, 1/2, 1/4 or 1/8", value);
                return false;
            }
            options->denominator = choice == 4 ? 1 : 1 << choice;
        } else if (std::strcmp(option, "-segments") == 0) {
            options->segmentsVariable = valueObj;
        } else {
            setError(interp, "OPTION", "bad option \"%s\" for reading: must be -scale or -segments",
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
    const bool valid = zubformat::eachOption(interp, NAMES, format, [&](const char *option,
                                                                         Tcl_Obj *valueObj) {
        const char *value = Tcl_GetString(valueObj);
        if (std::strcmp(option, "-quality") == 0) {
            int quality;
            if (Tcl_GetInt(nullptr, value, &quality) != TCL_OK || quality < 1 || quality > 100) {
                setError(interp, "OPTION", "bad quality \"%s\": must be a whole number from 1 to 100",
                         value);
                return false;
            }
            options->quality = quality;
        } else if (std::strcmp(option, "-sampling") == 0) {
            static const char *const SAMPLINGS[] = {"4:4:4", "4:2:2", "4:2:0"};
            static const int FACTORS[][2] = {{1, 1}, {2, 1}, {2, 2}};
            const int choice = choiceOf(value, SAMPLINGS);
            if (choice < 0) {
                setError(interp, "OPTION", "bad sampling \"%s\": must be 4:4:4, 4:2:2 or 4:2:0",
                         value);
                return false;
            }
            options->sampleX = FACTORS[choice][0];
            options->sampleY = FACTORS[choice][1];
        } else if (std::strcmp(option, "-segments") == 0) {
            options->segments = valueObj;
        } else {
            setError(interp, "OPTION",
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

bool isJpeg(const unsigned char *bytes, Tcl_Size size)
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

int matchFile(Tcl_Channel channel, const char *, Tcl_Obj *format, int *width, int *height,
              Tcl_Interp *)
{
    // The header is usually in the first bytes; metadata before it can
    // make it longer, so more is read until it is whole or the file ends.
    Tcl_Obj *head = Tcl_NewObj();
    Tcl_IncrRefCount(head);
    int matched = 0;
    for (Tcl_Size chunk = 1 << 16;; chunk *= 2) {
        if (Tcl_ReadChars(channel, head, chunk, 1) < 0) {
            break;
        }
        Tcl_Size size;
        const unsigned char *bytes = Tcl_GetByteArrayFromObj(head, &size);
        if (size < 3 || bytes[0] != 0xFF || bytes[1] != 0xD8) {
            break;
        }
        const bool all = Tcl_Eof(channel);
        matched = matchBytes(bytes, size, all, format, width, height);
        if (matched || all) {
            break;
        }
    }
    Tcl_DecrRefCount(head);
    return matched;
}

int matchString(Tcl_Obj *data, Tcl_Obj *format, int *width, int *height, Tcl_Interp *interp)
{
    Tcl_Obj *holder;
    const unsigned char *bytes;
    Tcl_Size size;
    int matched = 0;
    if (zubformat::dataBytes(interp, data, isJpeg, &holder, &bytes, &size)) {
        matched = matchBytes(bytes, size, true, format, width, height);
    }
    if (holder) {
        Tcl_DecrRefCount(holder);
    }
    return matched;
}

// Where the rows of a decode go, and its segments when they are asked for.
struct JpegTarget {
    zubformat::PhotoTarget photo;
    Tcl_Obj *segments;
};

bool photoSized(void *context, int width, int height, int pixelSize, char *message)
{
    zubformat::PhotoTarget *target = &static_cast<JpegTarget *>(context)->photo;
    return zubformat::sizeTarget(target, width, height, pixelSize, message,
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
    return zubformat::putRows(&static_cast<JpegTarget *>(context)->photo, firstRow, count,
                              pixels, pitch);
}

int readBytes(Tcl_Interp *interp, const unsigned char *bytes, Tcl_Size size, Tcl_Obj *format,
              Tk_PhotoHandle photo, int destX, int destY, int width, int height, int srcX,
              int srcY)
{
    ReadOptions options;
    if (!readOptions(interp, format, &options)) {
        return TCL_ERROR;
    }
    JpegTarget target{{interp, photo, destX, destY, width, height, srcX, srcY, 3, false},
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
        setError(interp, "DAMAGED", "damaged JPEG data: %s", message);
        result = TCL_ERROR;
    } else if (status == zubjpeg::Verdict::Unsupported) {
        setError(interp, "UNSUPPORTED", "%s", message);
        result = TCL_ERROR;
    } else if (status != zubjpeg::Verdict::Done) {
        setError(interp, status == zubjpeg::Verdict::NotJpeg ? "FORMAT" : "LIMIT", "%s", message);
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

int readFile(Tcl_Interp *interp, Tcl_Channel channel, const char *, Tcl_Obj *format,
             Tk_PhotoHandle photo, int destX, int destY, int width, int height, int srcX,
             int srcY)
{
    Tcl_Obj *data = zubformat::readRest(interp, NAMES, channel);
    if (!data) {
        return TCL_ERROR;
    }
    Tcl_Size size;
    const unsigned char *bytes = Tcl_GetByteArrayFromObj(data, &size);
    const int result = readBytes(interp, bytes, size, format, photo, destX, destY, width, height,
                                 srcX, srcY);
    Tcl_DecrRefCount(data);
    return result;
}

int readString(Tcl_Interp *interp, Tcl_Obj *data, Tcl_Obj *format, Tk_PhotoHandle photo,
               int destX, int destY, int width, int height, int srcX, int srcY)
{
    Tcl_Obj *holder;
    const unsigned char *bytes;
    Tcl_Size size;
    if (!zubformat::dataBytes(interp, data, isJpeg, &holder, &bytes, &size)) {
        setError(interp, "FORMAT", "not a JPEG");
        return TCL_ERROR;
    }
    const int result = readBytes(interp, bytes, size, format, photo, destX, destY, width, height,
                                 srcX, srcY);
    if (holder) {
        Tcl_DecrRefCount(holder);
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
            setError(interp, "OPTION",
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
                 unsigned char **output, unsigned long *size)
{
    WriteOptions options;
    if (!writeOptions(interp, format, &options)) {
        return false;
    }
    if (block->width <= 0 || block->height <= 0) {
        setError(interp, "EMPTY", "an empty photo cannot be written as JPEG");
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
    const bool encoded = zubjpeg::encode(picture, encoding, output, size, message);
    if (segments) {
        Tcl_Free(reinterpret_cast<char *>(segments));
    }
    if (!encoded) {
        setError(interp, "WRITE", "cannot encode: %s", message);
    }
    return encoded;
}

// The file is made only once the whole JPEG is in memory.
int writeFile(Tcl_Interp *interp, const char *fileName, Tcl_Obj *format,
              Tk_PhotoImageBlock *block)
{
    unsigned char *jpeg;
    unsigned long size;
    if (!encodePhoto(interp, format, block, &jpeg, &size)) {
        return TCL_ERROR;
    }
    const int result = zubformat::writeFile(interp, NAMES, fileName, jpeg,
                                            static_cast<Tcl_Size>(size));
    free(jpeg);
    return result;
}

// Data in base64, as the jpeg format of Img gives it.
int writeString(Tcl_Interp *interp, Tcl_Obj *format, Tk_PhotoImageBlock *block)
{
    unsigned char *jpeg;
    unsigned long size;
    if (!encodePhoto(interp, format, block, &jpeg, &size)) {
        return TCL_ERROR;
    }
    const int result = zubformat::setBase64Result(interp, jpeg, static_cast<Tcl_Size>(size));
    free(jpeg);
    return result;
}

Tk_PhotoImageFormat jpegFormat = {
    FORMAT_NAME, matchFile, matchString, readFile, readString, writeFile, writeString, nullptr,
};

}  // namespace

// Tk keeps the formats of each thread; a second interpreter of the same
// thread finds this one there already.
extern "C" __attribute__((visibility("default"))) int Zubphotojpeg_Init(Tcl_Interp *interp)
{
    if (!zubformat::initStubs(interp)) {
        return TCL_ERROR;
    }
    static thread_local bool registered = false;
    if (!registered) {
        Tk_CreatePhotoImageFormat(&jpegFormat);
        registered = true;
    }
    return Tcl_PkgProvide(interp, PACKAGE_NAME, PACKAGE_VERSION);
}
