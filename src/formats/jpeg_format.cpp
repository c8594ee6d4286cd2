// The photo image format "zubjpeg": JPEG files and data read into photos,
// whole or reduced in the DCT, and photos written as JPEG, over Tk's photo
// format interface. Its name does not start with "jpeg", so that the
// formats of the Img package and this one each answer only to their own
// -format. Beside it, the command zubphoto::jpeg::readfiles reads many
// files at once, decoded in threads, and zubphoto::jpeg::describe and
// identify tell programs what the format is and what bytes declare.

#include "format_common.h"
#include "jpeg_codec.h"

#include <tk.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

namespace {

const char FORMAT_NAME[] = "zubjpeg";
// A segment's length field has 16 bits and counts its own two bytes, so 65535 - 2 = 65533 are left
// for the content.
constexpr unsigned LONGEST_SEGMENT = 65533;
constexpr int DEFAULT_QUALITY = 75;
// From this quality up, a write that names no sampling keeps chroma at full resolution; below it
// chroma is halved both ways.
constexpr int FULL_CHROMA_QUALITY = 90;

const zubformat::Identity JPEG{FORMAT_NAME, "JPEG", "JPEG", "JPEG"};

using zubformat::choiceOf;

// The denominator of a -scale value.
bool scaleOf(Tcl_Interp *interp, const char *value, int *denominator)
{
    // The place in this list gives the denominator: "1/8" is at 3 and 1 << 3 = 8. The bare "1" at
    // 4 would shift to 16, so it is singled out and means full size. A new fraction must keep this
    // order.
    static const char *const SCALES[] = {"1/1", "1/2", "1/4", "1/8", "1"};
    const int choice = choiceOf(value, SCALES);
    if (choice < 0) {
        zubformat::setError(interp, JPEG, "OPTION",
                            "bad scale \"%s\": must be 1/1, 1/2, 1/4 or 1/8", value);
        return false;
    }
    *denominator = choice == 4 ? 1 : 1 << choice;
    return true;
}

// eachReadOption hands readOptions an index into this list, which is then compared with
// ReadOption, so the two must keep the same order.
const char *const READ_OPTIONS[] = {"-scale", "-segments", zubformat::ALLOW_DAMAGED};
enum ReadOption { SCALE, SEGMENTS, ALLOW_DAMAGED };

struct ReadOptions {
    // Without options a read is at full size, skips the segments and fails on damaged data.
    zubjpeg::Reading reading{1, false, false};
    // The name of the variable that receives the segments, or null when they are not asked for. It
    // is the format value's own object, with no reference taken here.
    Tcl_Obj *segmentsVariable = nullptr;
};

// Fills options from the -format value. A failure can come after some options were already stored,
// so the caller must not use options then. interp may be null, as declareJpeg passes it, when no
// message is wanted.
bool readOptions(Tcl_Interp *interp, Tcl_Obj *format, ReadOptions *options)
{
    const zubformat::Names names = zubformat::namesOf(READ_OPTIONS);
    return zubformat::eachReadOption(interp, JPEG, format, names, [&](int option, Tcl_Obj *value) {
        switch (option) {
        case SCALE:
            return scaleOf(interp, Tcl_GetString(value), &options->reading.denominator);
        case SEGMENTS:
            options->segmentsVariable = value;
            options->reading.withSegments = true;
            return true;
        default:
            return zubformat::booleanOption(interp, JPEG, "allowdamaged", Tcl_GetString(value),
                                            &options->reading.allowDamaged);
        }
    });
}

// The result is either a literal or the caller's buffer, so it must be used while that buffer
// lives. The mask keeps the number within 0 to 15, so the longest text, "APP15", takes 6 of the 8
// bytes.
const char *markerName(int marker, char name[8])
{
    if (marker == zubjpeg::COMMENT_MARKER) {
        return "COM";
    }
    std::snprintf(name, 8, "APP%d", (marker - zubjpeg::FIRST_APP_MARKER) & 15);
    return name;
}

// The inverse of markerName, found by making each marker's name and comparing: "APP4" gives 0xE4.
// Only the exact spelling matches, so "app4" and "APP04" give -1. isSegmentMarker passes over the
// values between APP15 and COM, whose masked numbers would repeat the APP names.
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
    // Borrowed from the format value, which has to outlive the encoding; null when no segments are
    // given.
    Tcl_Obj *segments = nullptr;
};

bool writeOptions(Tcl_Interp *interp, Tcl_Obj *format, WriteOptions *options)
{
    const auto handle = [&](const char *option, Tcl_Obj *valueObj) {
        const char *value = Tcl_GetString(valueObj);
        if (std::strcmp(option, "-quality") == 0) {
            return zubformat::wholeOption(interp, JPEG, "quality", value, 1, 100,
                                          &options->quality);
        } else if (std::strcmp(option, "-sampling") == 0) {
            static const char *const SAMPLINGS[] = {"4:4:4", "4:2:2", "4:2:0"};
            // Row for row with SAMPLINGS: "4:2:2" is at 1 and takes {2, 1}, luma twice as dense as
            // chroma across and equal to it down.
            static const int FACTORS[][2] = {{1, 1}, {2, 1}, {2, 2}};
            const int choice = choiceOf(value, SAMPLINGS);
            if (choice < 0) {
                zubformat::setError(interp, JPEG, "OPTION",
                                    "bad sampling \"%s\": must be 4:4:4, 4:2:2 or 4:2:0", value);
                return false;
            }
            options->sampleX = FACTORS[choice][0];
            options->sampleY = FACTORS[choice][1];
        } else if (std::strcmp(option, "-segments") == 0) {
            options->segments = valueObj;
        } else {
            zubformat::setError(
                interp, JPEG, "OPTION",
                "bad option \"%s\" for writing: must be -quality, -sampling or -segments", option);
            return false;
        }
        return true;
    };
    const bool valid = zubformat::eachOption(interp, JPEG, format, handle);
    // Settled only after the last option, so that -quality and -sampling may come in either order.
    // Quality 90 without -sampling gives 1 × 1, the default 75 gives 2 × 2. An explicit -sampling
    // sets both factors to at least 1, so it is never replaced here.
    if (valid && options->sampleX == 0) {
        const bool full = options->quality >= FULL_CHROMA_QUALITY;
        options->sampleX = full ? 1 : 2;
        options->sampleY = full ? 1 : 2;
    }
    return valid;
}

// Adapts the codec's test to the Tcl_Size signature that PhotoFormat is given below. The zubjpeg::
// qualifier matters: without it the function would call itself.
bool startsJpeg(const unsigned char *bytes, Tcl_Size size)
{
    return zubjpeg::startsJpeg(bytes, static_cast<std::size_t>(size));
}

// What bytes declare read with the format's options (the read itself
// reports bad ones).
zubcodec::Outcome declareJpeg(const unsigned char *bytes, Tcl_Size size, Tcl_WideInt total,
                              Tcl_Obj *format)
{
    ReadOptions options;
    if (!readOptions(nullptr, format, &options)) {
        // A bad option may follow good ones that were already stored, so all of them go back to
        // their defaults rather than leaving half a set.
        options = ReadOptions{};
    }
    return zubjpeg::declare(bytes, static_cast<std::size_t>(size),
                            static_cast<std::size_t>(total), options.reading);
}

// The photo's part, and the segments when they are asked for.
struct JpegTarget {
    zubformat::PhotoTarget photo;
    // The list photoSegment appends to, or null when the segments are not wanted; the codec must
    // then be told not to hand any over. Whoever makes the target holds the reference.
    Tcl_Obj *segments;
};

// Opaque pixels, gray or colour; the photo takes its size once, not band
// by band.
zubcodec::Verdict photoSized(void *context, int width, int height, int pixelSize, char *)
{
    zubformat::PhotoTarget *target = &static_cast<JpegTarget *>(context)->photo;
    zubformat::sizeTarget(target, width, height, pixelSize, false);
    return zubformat::expandTarget(target);
}

void photoSegment(void *context, int marker, const unsigned char *bytes, unsigned length)
{
    JpegTarget *target = static_cast<JpegTarget *>(context);
    char name[8];
    // Both values are copies, so the codec's bytes are needed only during this call. The new list
    // takes over the two fresh objects.
    Tcl_Obj *pair[] = {Tcl_NewStringObj(markerName(marker, name), -1),
                       Tcl_NewByteArrayObj(bytes, static_cast<Tcl_Size>(length))};
    // Tcl requires a list that is appended to in place to be unshared. It is here, because
    // readBytes holds the one reference until the decode is over.
    Tcl_ListObjAppendElement(nullptr, target->segments, Tcl_NewListObj(2, pair));
}

zubcodec::Verdict photoRows(void *context, int firstRow, int count, const unsigned char *pixels,
                            int pitch, char *)
{
    return zubformat::putRows(&static_cast<JpegTarget *>(context)->photo, firstRow, count,
                              pixels, pitch);
}

// Parses the options, then lets decode drive the three photo functions through the sink, so that
// pixels reach the photo while the decode is still running. The segments variable is set last and
// only after a whole decode; a failed read leaves it as it was.
int readBytes(Tcl_Interp *interp, const unsigned char *bytes, Tcl_Size size,
              const zubformat::ReadRequest &request)
{
    ReadOptions options;
    if (!readOptions(interp, request.format, &options)) {
        return TCL_ERROR;
    }
    JpegTarget target{{interp, request, 3, false},
                      options.segmentsVariable ? Tcl_NewObj() : nullptr};
    if (target.segments) {
        // A reference of our own keeps the list alive through Tcl_ObjSetVar2, which may fail and
        // drop the value, until the release at the end. On success the variable holds its own
        // reference.
        Tcl_IncrRefCount(target.segments);
    }
    const zubjpeg::RowSink sink{&target, photoSized, photoSegment, photoRows};
    const zubcodec::Outcome outcome =
        zubjpeg::decode(bytes, static_cast<std::size_t>(size), options.reading, sink);
    int result = TCL_OK;
    if (outcome.verdict != zubcodec::Verdict::Done) {
        zubformat::setOutcomeError(interp, JPEG, outcome);  // Tk's own message stays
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
    // No list and an empty list both succeed with null and 0, so the caller frees only a pointer
    // that is not null.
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
        // Stays -1 when the item is not a list of two, so that a malformed pair, an unknown name
        // and bytes that cannot be had all end in the one check below.
        int marker = -1;
        Tcl_Size bytes = 0;
        // No interp is passed, so Tcl leaves no message of its own and the error below names the
        // item by its index, counted from 0. The bytes are not copied: each segment points into
        // the Tcl value, which must stay unchanged until the encoding is done.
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
            // Frees the array here and clears the pointer, so the caller has nothing to release
            // after a failure.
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

// The photo as a JPEG into output, or an error in interp. A photo whose
// every pixel is gray is written as one channel: a third of the samples,
// and no chroma to round.
bool encodePhoto(Tcl_Interp *interp, Tcl_Obj *format, Tk_PhotoImageBlock *block,
                 const zubcodec::Output &output)
{
    // The checks that can refuse the write come before encode is called, and the segment array is
    // allocated by the last of them, so the early returns have nothing to free.
    WriteOptions options;
    if (!writeOptions(interp, format, &options)) {
        return false;
    }
    if (!zubformat::hasPixels(interp, JPEG, *block, "JPEG")) {
        return false;
    }
    zubjpeg::Segment *segments;
    int segmentCount;
    if (!segmentsToWrite(interp, options.segments, &segments, &segmentCount)) {
        return false;
    }
    const zubjpeg::Picture picture = zubformat::pictureOf(*block);
    // For a gray picture the sampling factors are still passed, but have no effect, as there is no
    // chroma to sample.
    const zubjpeg::Encoding encoding{options.quality, options.sampleX, options.sampleY,
                                     zubjpeg::isGray(picture), segments, segmentCount};
    char message[zubjpeg::MESSAGE_BYTES];
    const bool encoded = zubjpeg::encode(picture, encoding, output, message);
    // The array goes whether or not the encoding worked; the bytes it points to belong to the Tcl
    // values.
    if (segments) {
        Tcl_Free(reinterpret_cast<char *>(segments));
    }
    if (!encoded) {
        zubformat::setError(interp, JPEG, "WRITE", "cannot encode: %s", message);
    }
    return encoded;
}

// Where the files of readfiles go: each into its photo, as a read of the
// photo format puts it, and its outcome into results.
struct FilesTarget {
    Tcl_Interp *interp;
    const Tk_PhotoHandle *photos;
    Tcl_Obj *const *files;
    Tcl_Obj *results;
    // Tells a batch stopped by Tk, whose message is already in interp, from one that ran out of
    // memory: decodeFiles returns false for both.
    bool tkFailed;
};

// Runs on the thread that called decodeFiles, so it may use Tcl and Tk. A file that cannot be read
// or decoded does not stop the batch: its message becomes its entry in results. Only a failure to
// fill the photo returns false.
bool deliverToPhoto(void *context, int index, const zubjpeg::DecodedFile &file)
{
    FilesTarget *target = static_cast<FilesTarget *>(context);
    Tcl_Interp *interp = target->interp;
    const zubcodec::Outcome &outcome = file.outcome;
    if (outcome.verdict == zubcodec::Verdict::Done) {
        // Asks for the whole decoded image with no offsets, and no format value, as the options
        // were applied before the decode. The size is the reduced one: the pixels have it already.
        const zubformat::ReadRequest whole{nullptr, target->photos[index], 0, 0,
                                           outcome.width, outcome.height, 0, 0};
        // The segment list is null because decodeFiles reads without segments, so photoSegment is
        // not called with this target.
        JpegTarget photo{{interp, whole, file.pixelSize, false}, nullptr};
        if (photoSized(&photo, outcome.width, outcome.height, file.pixelSize, nullptr)
                != zubcodec::Verdict::Done
            || photoRows(&photo, 0, outcome.height, file.pixels, outcome.width * file.pixelSize,
                         nullptr)
                   != zubcodec::Verdict::Done) {
            target->tkFailed = true;
            return false;
        }
        // An empty entry marks success, so that results has one entry for each file, in the order
        // of the reads.
        Tcl_ListObjAppendElement(nullptr, target->results, Tcl_NewObj());
        return true;
    }
    if (outcome.verdict == zubcodec::Verdict::Unreadable) {
        Tcl_SetObjResult(interp, Tcl_ObjPrintf("couldn't open \"%s\": %s",
                                               Tcl_GetString(target->files[index]),
                                               Tcl_ErrnoMsg(file.readError)));
    } else {
        zubformat::setOutcomeError(interp, JPEG, outcome);
    }
    // The list takes its reference to the message before the interp is reset; the other order
    // would store an empty result. The reset keeps one file's message from reaching the next.
    Tcl_ListObjAppendElement(nullptr, target->results, Tcl_GetObjResult(interp));
    Tcl_ResetResult(interp);
    return true;
}

// More threads than this gain a gallery little and hold more decoded files.
constexpr unsigned MOST_DEFAULT_THREADS = 8;

// The files named, decoded in threads and put into their photos here.
struct FileReads {
    // The arrays run in parallel: entry i of each belongs to read i. They own nothing they point
    // to.
    Tk_PhotoHandle *photos;
    Tcl_Obj **files;
    const char **paths;
    int *denominators;
};

// Checks every read before a file is opened, so that one bad entry fails the command with no photo
// changed. The arrays must have room for count entries.
bool parseReads(Tcl_Interp *interp, Tcl_Obj *const *items, Tcl_Size count, FileReads *reads)
{
    for (Tcl_Size i = 0; i < count; ++i) {
        Tcl_Size parts;
        Tcl_Obj **read;
        if (Tcl_ListObjGetElements(nullptr, items[i], &parts, &read) != TCL_OK || parts < 2
            || parts > 3) {
            zubformat::setError(interp, JPEG, "OPTION",
                                "bad read %d: must be {photo file ?fraction?}",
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
        // Full size unless a third element gives a fraction, which takes the same values as
        // -scale.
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

int readFiles(Tcl_Interp *interp, Tcl_Obj *list, int threads, bool allowDamaged)
{
    Tcl_Size count;
    Tcl_Obj **items;
    if (Tcl_ListObjGetElements(interp, list, &count, &items) != TCL_OK) {
        return TCL_ERROR;
    }
    // One block for the four arrays, pointers first.
    const std::size_t size = static_cast<std::size_t>(count ? count : 1);
    // With the pointers first, the ints after them are aligned too. For 3 reads and 8-byte
    // pointers the arrays start at 0, 24, 48 and 72, and the block has 84 bytes. An empty list
    // still gets room for one entry, so that the size is not 0.
    char *block = static_cast<char *>(
        Tcl_Alloc(static_cast<unsigned>(size * (3 * sizeof(void *) + sizeof(int)))));
    FileReads reads{reinterpret_cast<Tk_PhotoHandle *>(block),
                    reinterpret_cast<Tcl_Obj **>(block + size * sizeof(void *)),
                    reinterpret_cast<const char **>(block + 2 * size * sizeof(void *)),
                    reinterpret_cast<int *>(block + 3 * size * sizeof(void *))};
    // Stays an error unless the whole batch is delivered, which covers a failed parse, whose
    // message parseReads has left in interp.
    int result = TCL_ERROR;
    if (parseReads(interp, items, count, &reads)) {
        FilesTarget target{interp, reads.photos, reads.files, Tcl_NewObj(), false};
        // Holds the results while deliverToPhoto appends to them. Tcl_SetObjResult takes its own
        // reference, so the release below leaves the list alive only if it became the result.
        Tcl_IncrRefCount(target.results);
        const zubjpeg::FileBatch batch{reads.paths, reads.denominators, allowDamaged,
                                       static_cast<int>(count), threads, &target, deliverToPhoto};
        if (zubjpeg::decodeFiles(batch)) {
            Tcl_SetObjResult(interp, target.results);
            result = TCL_OK;
        } else if (!target.tkFailed) {
            zubformat::setOutcomeError(
                interp, JPEG, zubcodec::outcomeOf(zubcodec::Verdict::NoMemory, "memory ran out"));
        }  // else Tk's own message stays
        Tcl_DecrRefCount(target.results);
    }
    Tcl_Free(block);
    return result;
}

// ::zubphoto::jpeg::readfiles ?-threads count? ?-allowdamaged boolean? reads
int readFilesCommand(void *, Tcl_Interp *interp, int objc, Tcl_Obj *const objv[])
{
    // Zero means that the count of processors is unknown, and one thread is taken then. With 4
    // processors the default is 4, with 16 it is 8. An explicit -threads may go past this default,
    // and decodeFiles applies its own limits.
    unsigned available = std::thread::hardware_concurrency();
    int threads = static_cast<int>(available < 1 ? 1
                                   : available > MOST_DEFAULT_THREADS ? MOST_DEFAULT_THREADS
                                                                      : available);
    bool allowDamaged = false;
    static const char *const OPTIONS[] = {"-threads", zubformat::ALLOW_DAMAGED};
    int at = 1;
    // The command name, pairs of options and the final list make objc even. With objc = 4, at goes
    // from 1 to 3, which is the list. An odd objc skips the loop, and an unknown option leaves it
    // early; both then fail the test of at below. A repeated option takes its last value.
    for (; objc % 2 == 0 && at + 1 < objc; at += 2) {
        const char *value = Tcl_GetString(objv[at + 1]);
        const int option = choiceOf(Tcl_GetString(objv[at]), OPTIONS);
        if (option < 0) {
            break;
        }
        if (option == 0
            && (Tcl_GetIntFromObj(nullptr, objv[at + 1], &threads) != TCL_OK || threads < 1)) {
            zubformat::setError(interp, JPEG, "OPTION",
                                "bad thread count \"%s\": must be a whole number of at least 1",
                                value);
            return TCL_ERROR;
        }
        if (option == 1 && !zubformat::booleanOption(interp, JPEG, "allowdamaged", value,
                                                     &allowDamaged)) {
            return TCL_ERROR;
        }
    }
    if (at != objc - 1) {
        Tcl_WrongNumArgs(interp, 1, objv, "?-threads count? ?-allowdamaged boolean? reads");
        return TCL_ERROR;
    }
    return readFiles(interp, objv[objc - 1], threads, allowDamaged);
}

// The header is usually in the first bytes; metadata before it can make
// it longer, so its match reads on until it is whole or the file ends.
Tk_PhotoImageFormat jpegFormat =
    zubformat::PhotoFormat<JPEG, startsJpeg, zubformat::matchDeclaration<declareJpeg>, readBytes,
                           encodePhoto>::make();

const char *const EXTENSIONS[] = {".jpg", ".jpeg", ".jpe", ".jfif"};
const char *const WRITE_OPTIONS[] = {"-quality", "-sampling", "-segments"};
// The quality range is the one writeOptions enforces, and the option lists name what readOptions
// and writeOptions accept; a change there has to be made here too.
const zubformat::Facts FACTS{zubformat::namesOf(EXTENSIONS), false, {1, 100, DEFAULT_QUALITY},
                             zubformat::namesOf(READ_OPTIONS), zubformat::namesOf(WRITE_OPTIONS)};
const zubformat::PackagedFormat FORMATS[] = {
    {&JPEG, &jpegFormat, &FACTS, declareJpeg, encodePhoto, "write"}};
const zubformat::Package PACKAGE{"::zubphoto::jpeg", FORMATS, 1, nullptr};

}  // namespace

// Tcl's load command looks this function up by name, so it has C linkage and is exported even
// where symbols are hidden by default.
extern "C" __attribute__((visibility("default"))) int Zubphotojpeg_Init(Tcl_Interp *interp)
{
    // Tk keeps its list of photo formats per thread, so the flag is per thread as well and
    // outlives the single interpreter.
    static thread_local bool registered = false;
    const int result = zubformat::initPackage(interp, PACKAGE, &registered);
    // Commands belong to one interpreter, so this one is created on each successful call, whatever
    // the flag says.
    if (result == TCL_OK) {
        Tcl_CreateObjCommand(interp, "::zubphoto::jpeg::readfiles", readFilesCommand, nullptr,
                             nullptr);
    }
    return result;
}
