// The photo image format "zubjpeg": JPEG files and data read into photos,
// whole or reduced in the DCT, and photos written as JPEG, over Tk's photo
// format interface. Its name does not start with "jpeg", so that the
// formats of the Img package and this one each answer only to their own
// -format. Beside it, the command zubphoto::jpeg::readfiles reads many
// files at once, decoded in threads.

#include "jpeg_codec.h"

#include <tcl.h>
#include <tk.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

#ifndef TCL_SIZE_MAX
typedef int Tcl_Size;
#endif

namespace {

const char PACKAGE_NAME[] = "zubphoto::jpeg";
const char PACKAGE_VERSION[] = "1.0";
const char FORMAT_NAME[] = "zubjpeg";
// The most pixels on a side that a Tk photo keeps.
constexpr int LARGEST_PHOTO_SIDE = 32767;
constexpr unsigned LONGEST_SEGMENT = 65533;
constexpr int DEFAULT_QUALITY = 75;
constexpr int FULL_CHROMA_QUALITY = 90;

// An error of this format's own in the interpreter, when there is one.
void setError(Tcl_Interp *interp, const char *errorCode, const char *format, ...)
    __attribute__((format(printf, 3, 4)));

void setError(Tcl_Interp *interp, const char *errorCode, const char *format, ...)
{
    if (!interp) {
        return;
    }
    va_list arguments;
    va_start(arguments, format);
    Tcl_Obj *message = Tcl_ObjPrintf("%s: ", FORMAT_NAME);
    char text[zubjpeg::MESSAGE_BYTES + 200];
    vsnprintf(text, sizeof text, format, arguments);
    va_end(arguments);
    Tcl_AppendToObj(message, text, -1);
    Tcl_SetObjResult(interp, message);
    Tcl_SetErrorCode(interp, "ZUBPHOTO", "JPEG", errorCode, nullptr);
}

// Calls handle(option, value) for each option of a -format value, after
// the format's name, until one fails.
template <typename Handle>
bool eachOption(Tcl_Interp *interp, Tcl_Obj *format, Handle handle)
{
    Tcl_Size count = 0;
    Tcl_Obj **words = nullptr;
    if (!format) {
        return true;
    }
    if (Tcl_ListObjGetElements(interp, format, &count, &words) != TCL_OK) {
        return false;
    }
    if (count > 0 && count % 2 == 0) {
        setError(interp, "OPTION", "value for \"%s\" missing", Tcl_GetString(words[count - 1]));
        return false;
    }
    for (Tcl_Size i = 1; i + 1 < count; i += 2) {
        if (!handle(Tcl_GetString(words[i]), words[i + 1])) {
            return false;
        }
    }
    return true;
}

// The place of value among choices, or -1.
template <int Count>
int choiceOf(const char *value, const char *const (&choices)[Count])
{
    for (int i = 0; i < Count; ++i) {
        if (std::strcmp(value, choices[i]) == 0) {
            return i;
        }
    }
    return -1;
}

// The denominator of a -scale value.
bool scaleOf(Tcl_Interp *interp, const char *value, int *denominator)
{
    static const char *const SCALES[] = {"1/1", "1/2", "1/4", "1/8", "1"};
    const int choice = choiceOf(value, SCALES);
    if (choice < 0) {
        setError(interp, "OPTION", "bad scale \"%s\": must be 1/1, 1/2, 1/4 or 1/8", value);
        return false;
    }
    *denominator = choice == 4 ? 1 : 1 << choice;
    return true;
}

struct ReadOptions {
    int denominator = 1;
    Tcl_Obj *segmentsVariable = nullptr;
};

bool readOptions(Tcl_Interp *interp, Tcl_Obj *format, ReadOptions *options)
{
    return eachOption(interp, format, [&](const char *option, Tcl_Obj *valueObj) {
        const char *value = Tcl_GetString(valueObj);
        if (std::strcmp(option, "-scale") == 0) {
            return scaleOf(interp, value, &options->denominator);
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
    const bool valid = eachOption(interp, format, [&](const char *option, Tcl_Obj *valueObj) {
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

// The bytes of string data: binary, or base64 as writeString gives them.
// *holder keeps decoded bytes alive (the caller releases it).
bool dataBytes(Tcl_Interp *interp, Tcl_Obj *data, Tcl_Obj **holder, const unsigned char **bytes,
               Tcl_Size *size)
{
    *holder = nullptr;
    // Tcl 9 gives no bytes for a string with characters past 255.
    *size = 0;
    unsigned char *raw = Tcl_GetByteArrayFromObj(data, size);
    if (raw && *size >= 2 && raw[0] == 0xFF && raw[1] == 0xD8) {
        *bytes = raw;
        return true;
    }
    if (!interp) {
        return false;
    }
    Tcl_Obj *words[] = {Tcl_NewStringObj("::binary", -1), Tcl_NewStringObj("decode", -1),
                        Tcl_NewStringObj("base64", -1), data};
    for (Tcl_Obj *word : words) {
        Tcl_IncrRefCount(word);
    }
    Tcl_InterpState state = Tcl_SaveInterpState(interp, TCL_OK);
    const int status = Tcl_EvalObjv(interp, 4, words, TCL_EVAL_GLOBAL);
    if (status == TCL_OK) {
        *holder = Tcl_GetObjResult(interp);
        Tcl_IncrRefCount(*holder);
    }
    Tcl_RestoreInterpState(interp, state);
    for (Tcl_Obj *word : words) {
        Tcl_DecrRefCount(word);
    }
    if (status != TCL_OK) {
        return false;
    }
    *bytes = Tcl_GetByteArrayFromObj(*holder, size);
    return *bytes != nullptr;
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
    if (dataBytes(interp, data, &holder, &bytes, &size)) {
        matched = matchBytes(bytes, size, true, format, width, height);
    }
    if (holder) {
        Tcl_DecrRefCount(holder);
    }
    return matched;
}

// Where the rows of a decode go: the part of the image that Tk asked for,
// at its place in the photo.
struct PhotoTarget {
    Tcl_Interp *interp;
    Tk_PhotoHandle photo;
    int destX;
    int destY;
    int width;
    int height;
    int srcX;
    int srcY;
    int pixelSize;
    bool tkFailed;
    Tcl_Obj *segments;
};

bool photoCanKeep(int width, int height, char *message)
{
    if (width > LARGEST_PHOTO_SIDE || height > LARGEST_PHOTO_SIDE) {
        std::snprintf(message, zubjpeg::MESSAGE_BYTES,
                      "the image is %d x %d pixels, over the %d a side that a Tk photo can keep",
                      width, height, LARGEST_PHOTO_SIDE);
        return false;
    }
    return true;
}

bool photoSized(void *context, int width, int height, int pixelSize, char *message)
{
    PhotoTarget *target = static_cast<PhotoTarget *>(context);
    if (!photoCanKeep(width, height, message)) {
        return false;
    }
    target->pixelSize = pixelSize;
    // Tk clips the part it asks for to the size the match gave.
    if (target->width > width - target->srcX) {
        target->width = width - target->srcX;
    }
    if (target->height > height - target->srcY) {
        target->height = height - target->srcY;
    }
    if (target->width <= 0 || target->height <= 0) {
        return true;
    }
    // The photo takes its size once, not band by band.
    if (Tk_PhotoExpand(target->interp, target->photo, target->destX + target->width,
                       target->destY + target->height) != TCL_OK) {
        target->tkFailed = true;
        return false;
    }
    return true;
}

void photoSegment(void *context, int marker, const unsigned char *bytes, unsigned length)
{
    PhotoTarget *target = static_cast<PhotoTarget *>(context);
    char name[8];
    Tcl_Obj *pair[] = {Tcl_NewStringObj(markerName(marker, name), -1),
                       Tcl_NewByteArrayObj(bytes, static_cast<Tcl_Size>(length))};
    Tcl_ListObjAppendElement(nullptr, target->segments, Tcl_NewListObj(2, pair));
}

// Opaque bands: an alpha offset past the pixel tells Tk there is no alpha.
bool photoRows(void *context, int firstRow, int count, const unsigned char *pixels, int pitch,
               char *)
{
    PhotoTarget *target = static_cast<PhotoTarget *>(context);
    const int top = firstRow > target->srcY ? firstRow : target->srcY;
    const int end = target->srcY + target->height;
    const int bottom = firstRow + count < end ? firstRow + count : end;
    if (target->width <= 0 || bottom <= top) {
        return true;
    }
    const int size = target->pixelSize;
    Tk_PhotoImageBlock block;
    block.pixelPtr = const_cast<unsigned char *>(pixels) + (top - firstRow) * pitch
                     + target->srcX * size;
    block.width = target->width;
    block.height = bottom - top;
    block.pitch = pitch;
    block.pixelSize = size;
    block.offset[0] = 0;
    block.offset[1] = size == 3 ? 1 : 0;
    block.offset[2] = size == 3 ? 2 : 0;
    block.offset[3] = size;
    if (Tk_PhotoPutBlock(target->interp, target->photo, &block, target->destX,
                         target->destY + top - target->srcY, block.width, block.height,
                         TK_PHOTO_COMPOSITE_SET) != TCL_OK) {
        target->tkFailed = true;
        return false;
    }
    return true;
}

// The error of a decode that did not end with Done.
void setDecodeError(Tcl_Interp *interp, zubjpeg::Verdict status, const char *message)
{
    if (status == zubjpeg::Verdict::Damaged) {
        setError(interp, "DAMAGED", "damaged JPEG data: %s", message);
    } else if (status == zubjpeg::Verdict::Unsupported) {
        setError(interp, "UNSUPPORTED", "%s", message);
    } else {
        setError(interp, status == zubjpeg::Verdict::NotJpeg ? "FORMAT" : "LIMIT", "%s", message);
    }
}

int readBytes(Tcl_Interp *interp, const unsigned char *bytes, Tcl_Size size, Tcl_Obj *format,
              Tk_PhotoHandle photo, int destX, int destY, int width, int height, int srcX,
              int srcY)
{
    ReadOptions options;
    if (!readOptions(interp, format, &options)) {
        return TCL_ERROR;
    }
    PhotoTarget target{interp, photo, destX, destY, width, height, srcX, srcY, 3, false,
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
    if (target.tkFailed) {
        result = TCL_ERROR;  // Tk's own message stays
    } else if (status != zubjpeg::Verdict::Done) {
        setDecodeError(interp, status, message);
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
    Tcl_Obj *data = Tcl_NewObj();
    Tcl_IncrRefCount(data);
    int result = TCL_ERROR;
    if (Tcl_ReadChars(channel, data, -1, 0) < 0) {
        setError(interp, "READ", "error reading the file: %s", Tcl_PosixError(interp));
    } else {
        Tcl_Size size;
        const unsigned char *bytes = Tcl_GetByteArrayFromObj(data, &size);
        result = readBytes(interp, bytes, size, format, photo, destX, destY, width, height, srcX,
                           srcY);
    }
    Tcl_DecrRefCount(data);
    return result;
}

int readString(Tcl_Interp *interp, Tcl_Obj *data, Tcl_Obj *format, Tk_PhotoHandle photo,
               int destX, int destY, int width, int height, int srcX, int srcY)
{
    Tcl_Obj *holder;
    const unsigned char *bytes;
    Tcl_Size size;
    if (!dataBytes(interp, data, &holder, &bytes, &size)) {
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
    int result = TCL_ERROR;
    Tcl_Channel channel = Tcl_OpenFileChannel(interp, fileName, "w", 0666);
    if (channel) {
        Tcl_SetChannelOption(nullptr, channel, "-translation", "binary");
        const bool written = Tcl_Write(channel, reinterpret_cast<const char *>(jpeg),
                                       static_cast<Tcl_Size>(size)) == static_cast<Tcl_Size>(size);
        const int errorNumber = Tcl_GetErrno();
        if (Tcl_Close(interp, channel) == TCL_OK && written) {
            result = TCL_OK;
        } else if (!written) {
            Tcl_SetErrno(errorNumber);
            setError(interp, "WRITE", "error writing \"%s\": %s", fileName, Tcl_PosixError(interp));
        }
    }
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
    Tcl_Obj *words[] = {Tcl_NewStringObj("::binary", -1), Tcl_NewStringObj("encode", -1),
                        Tcl_NewStringObj("base64", -1),
                        Tcl_NewByteArrayObj(jpeg, static_cast<Tcl_Size>(size))};
    free(jpeg);
    for (Tcl_Obj *word : words) {
        Tcl_IncrRefCount(word);
    }
    const int result = Tcl_EvalObjv(interp, 4, words, TCL_EVAL_GLOBAL);
    for (Tcl_Obj *word : words) {
        Tcl_DecrRefCount(word);
    }
    return result;
}

// Where the files of readfiles go: each into its photo, as a read of the
// photo format puts it, and its outcome into results.
struct FilesTarget {
    Tcl_Interp *interp;
    const Tk_PhotoHandle *photos;
    Tcl_Obj *const *files;
    Tcl_Obj *results;
    bool tkFailed;
};

bool deliverToPhoto(void *context, int index, const zubjpeg::DecodedFile &file)
{
    FilesTarget *target = static_cast<FilesTarget *>(context);
    Tcl_Interp *interp = target->interp;
    if (file.verdict == zubjpeg::Verdict::Done) {
        PhotoTarget photo{interp, target->photos[index], 0, 0, file.width, file.height, 0, 0,
                          file.pixelSize, false, nullptr};
        char message[zubjpeg::MESSAGE_BYTES];
        if (!photoSized(&photo, file.width, file.height, file.pixelSize, message)
            || !photoRows(&photo, 0, file.height, file.pixels, file.width * file.pixelSize,
                          message)) {
            target->tkFailed = true;
            return false;
        }
        Tcl_ListObjAppendElement(nullptr, target->results, Tcl_NewObj());
        return true;
    }
    if (file.verdict == zubjpeg::Verdict::Unreadable) {
        Tcl_SetObjResult(interp, Tcl_ObjPrintf("couldn't open \"%s\": %s",
                                               Tcl_GetString(target->files[index]),
                                               Tcl_ErrnoMsg(file.readError)));
    } else {
        setDecodeError(interp, file.verdict, file.message);
    }
    Tcl_ListObjAppendElement(nullptr, target->results, Tcl_GetObjResult(interp));
    Tcl_ResetResult(interp);
    return true;
}

// More threads than this gain a gallery little and hold more decoded files.
constexpr unsigned MOST_DEFAULT_THREADS = 8;

// The files named, decoded in threads and put into their photos here.
struct FileReads {
    Tk_PhotoHandle *photos;
    Tcl_Obj **files;
    const char **paths;
    int *denominators;
};

bool parseReads(Tcl_Interp *interp, Tcl_Obj *const *items, Tcl_Size count, FileReads *reads)
{
    for (Tcl_Size i = 0; i < count; ++i) {
        Tcl_Size parts;
        Tcl_Obj **read;
        if (Tcl_ListObjGetElements(nullptr, items[i], &parts, &read) != TCL_OK || parts < 2
            || parts > 3) {
            setError(interp, "OPTION", "bad read %d: must be {photo file ?fraction?}",
                     static_cast<int>(i));
            return false;
        }
        reads->photos[i] = Tk_FindPhoto(interp, Tcl_GetString(read[0]));
        if (!reads->photos[i]) {
            Tcl_SetObjResult(interp,
                             Tcl_ObjPrintf("image \"%s\" doesn't exist or is not a photo image",
                                           Tcl_GetString(read[0])));
            return false;
        }
        reads->denominators[i] = 1;
        if (parts == 3 && !scaleOf(interp, Tcl_GetString(read[2]), &reads->denominators[i])) {
            return false;
        }
        // A file of no native path (in a virtual file system) is not found.
        // The path stays with the file's value, which the list keeps.
        const char *path = static_cast<const char *>(Tcl_FSGetNativePath(read[1]));
        reads->files[i] = read[1];
        reads->paths[i] = path ? path : "";
    }
    return true;
}

int readFiles(Tcl_Interp *interp, Tcl_Obj *list, int threads)
{
    Tcl_Size count;
    Tcl_Obj **items;
    if (Tcl_ListObjGetElements(interp, list, &count, &items) != TCL_OK) {
        return TCL_ERROR;
    }
    // One block for the four arrays, pointers first.
    const std::size_t size = static_cast<std::size_t>(count ? count : 1);
    char *block = Tcl_Alloc(static_cast<unsigned>(size * (3 * sizeof(void *) + sizeof(int))));
    FileReads reads{reinterpret_cast<Tk_PhotoHandle *>(block),
                    reinterpret_cast<Tcl_Obj **>(block + size * sizeof(void *)),
                    reinterpret_cast<const char **>(block + 2 * size * sizeof(void *)),
                    reinterpret_cast<int *>(block + 3 * size * sizeof(void *))};
    int result = TCL_ERROR;
    if (parseReads(interp, items, count, &reads)) {
        FilesTarget target{interp, reads.photos, reads.files, Tcl_NewObj(), false};
        Tcl_IncrRefCount(target.results);
        const zubjpeg::FileBatch batch{reads.paths, reads.denominators, static_cast<int>(count),
                                       threads, photoCanKeep, &target, deliverToPhoto};
        if (zubjpeg::decodeFiles(batch)) {
            Tcl_SetObjResult(interp, target.results);
            result = TCL_OK;
        } else if (!target.tkFailed) {
            setError(interp, "LIMIT", "memory ran out");
        }  // else Tk's own message stays
        Tcl_DecrRefCount(target.results);
    }
    Tcl_Free(block);
    return result;
}

// ::zubphoto::jpeg::readfiles ?-threads count? reads
int readFilesCommand(void *, Tcl_Interp *interp, int objc, Tcl_Obj *const objv[])
{
    unsigned available = std::thread::hardware_concurrency();
    int threads = static_cast<int>(available < 1 ? 1
                                   : available > MOST_DEFAULT_THREADS ? MOST_DEFAULT_THREADS
                                                                      : available);
    if (objc == 4 && std::strcmp(Tcl_GetString(objv[1]), "-threads") == 0) {
        if (Tcl_GetIntFromObj(nullptr, objv[2], &threads) != TCL_OK || threads < 1) {
            setError(interp, "OPTION", "bad thread count \"%s\": must be a whole number of at least 1",
                     Tcl_GetString(objv[2]));
            return TCL_ERROR;
        }
    } else if (objc != 2) {
        Tcl_WrongNumArgs(interp, 1, objv, "?-threads count? reads");
        return TCL_ERROR;
    }
    return readFiles(interp, objv[objc - 1], threads);
}

Tk_PhotoImageFormat jpegFormat = {
    FORMAT_NAME, matchFile, matchString, readFile, readString, writeFile, writeString, nullptr,
};

}  // namespace

// Tk keeps the formats of each thread; a second interpreter of the same
// thread finds this one there already.
extern "C" __attribute__((visibility("default"))) int Zubphotojpeg_Init(Tcl_Interp *interp)
{
    // 8.6 or later, 9 included: the format interface is the same.
    if (Tcl_InitStubs(interp, "8.6-", 0) == nullptr) {
        return TCL_ERROR;
    }
    if (Tk_InitStubs(interp, "8.6-", 0) == nullptr) {
        return TCL_ERROR;
    }
    static thread_local bool registered = false;
    if (!registered) {
        Tk_CreatePhotoImageFormat(&jpegFormat);
        registered = true;
    }
    Tcl_CreateObjCommand(interp, "::zubphoto::jpeg::readfiles", readFilesCommand, nullptr,
                         nullptr);
    return Tcl_PkgProvide(interp, PACKAGE_NAME, PACKAGE_VERSION);
}
