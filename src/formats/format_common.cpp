// The Tk side that the photo formats share.

#include "format_common.h"

#include "tcl_versions.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>

namespace zubformat {

using zubcodec::Outcome;
using zubcodec::Verdict;

// Every verdict has its kind here, once; the build fails on one left out.
#pragma GCC diagnostic error "-Wswitch"
const char *errorKind(Verdict verdict)
{
    // Null stands for "set no error": after Done there is none, and after Stopped the interpreter
    // already holds the message of whoever stopped the decode. The switch has no default, since a
    // default would keep the compiler from noticing a verdict left out.
    switch (verdict) {
    case Verdict::Done:
    case Verdict::Stopped:
        return nullptr;
    case Verdict::NotOfFormat:
        return "FORMAT";
    // Incomplete only makes sense while more bytes may come. Where it reaches an error, none will,
    // so it counts as damage.
    case Verdict::Incomplete:
    case Verdict::Damaged:
        return "DAMAGED";
    case Verdict::Unsupported:
        return "UNSUPPORTED";
    case Verdict::SideLimit:
    case Verdict::BufferLimit:
    case Verdict::CodecLimit:
        return "LIMIT";
    case Verdict::NoMemory:
        return "MEMORY";
    case Verdict::Unreadable:
        return "READ";
    }
    return nullptr;
}

namespace {

// The words of a limit's error code after LIMIT.
Tcl_Obj *limitWords(const Outcome &outcome)
{
    // For a side limit at 40000 x 10 the words are SIDE 40000 10, so that the whole code for a BMP
    // reads ZUBPHOTO BMP LIMIT SIDE 40000 10. A codec's own limit has no size after it, only
    // CODEC.
    Tcl_Obj *words = Tcl_NewListObj(0, nullptr);
    if (outcome.verdict == Verdict::CodecLimit) {
        Tcl_ListObjAppendElement(nullptr, words, Tcl_NewStringObj("CODEC", -1));
        return words;
    }
    Tcl_ListObjAppendElement(
        nullptr, words,
        Tcl_NewStringObj(outcome.verdict == Verdict::SideLimit ? "SIDE" : "BUFFER", -1));
    Tcl_ListObjAppendElement(nullptr, words, Tcl_NewIntObj(outcome.width));
    Tcl_ListObjAppendElement(nullptr, words, Tcl_NewIntObj(outcome.height));
    return words;
}

}  // namespace

// Turns an outcome into the interpreter's result and error code. Without an interpreter, or for a
// verdict without a kind, it changes nothing, so a caller may pass on any outcome that is not Done
// and Tk's own message survives a Stopped.
void setOutcomeError(Tcl_Interp *interp, const Identity &format, const Outcome &outcome)
{
    const char *kind = errorKind(outcome.verdict);
    if (!interp || !kind) {
        return;
    }
    Tcl_Obj *message = Tcl_ObjPrintf("%s: ", format.name);
    // NotOfFormat is told by the format's description alone and the outcome's message is dropped;
    // damage puts the message after a lead-in, as in "zubbmp: damaged BMP data: ..."; the other
    // kinds use the message as it is.
    if (outcome.verdict == Verdict::NotOfFormat) {
        Tcl_AppendPrintfToObj(message, "not a %s", format.description);
    } else if (outcome.verdict == Verdict::Damaged || outcome.verdict == Verdict::Incomplete) {
        Tcl_AppendPrintfToObj(message, "damaged %s data: %s",
                              format.label ? format.label : format.description, outcome.message);
    } else {
        Tcl_AppendToObj(message, outcome.message, -1);
    }
    Tcl_Obj *code = Tcl_NewListObj(0, nullptr);
    for (const char *word : {"ZUBPHOTO", format.codeWord, kind}) {
        Tcl_ListObjAppendElement(nullptr, code, Tcl_NewStringObj(word, -1));
    }
    if (outcome.verdict == Verdict::SideLimit || outcome.verdict == Verdict::BufferLimit
        || outcome.verdict == Verdict::CodecLimit) {
        Tcl_ListObjAppendList(nullptr, code, limitWords(outcome));
    } else if (outcome.verdict == Verdict::NoMemory) {
        Tcl_ListObjAppendElement(nullptr, code, Tcl_NewStringObj("ALLOC", -1));
    }
    Tcl_SetObjResult(interp, message);
    Tcl_SetObjErrorCode(interp, code);
}

// The error of everything that does not come from a codec's outcome. The code is always the three
// words ZUBPHOTO, the format's word and errorCode; a caller that needs more words sets the code
// again afterwards, as setDestinationError does.
void setError(Tcl_Interp *interp, const Identity &format, const char *errorCode,
              const char *message, ...)
{
    if (!interp) {
        return;
    }
    va_list arguments;
    va_start(arguments, message);
    Tcl_Obj *result = Tcl_ObjPrintf("%s: ", format.name);
    // Only the formatted part is held to this buffer and cut at 1023 bytes; the name before it is
    // already in the Tcl object.
    char text[1024];
    vsnprintf(text, sizeof text, message, arguments);
    va_end(arguments);
    Tcl_AppendToObj(result, text, -1);
    Tcl_SetObjResult(interp, result);
    Tcl_SetErrorCode(interp, "ZUBPHOTO", format.codeWord, errorCode, nullptr);
}

bool wholeOption(Tcl_Interp *interp, const Identity &format, const char *what, const char *value,
                 int least, int most, int *result)
{
    int number;
    // Tcl_GetInt gets no interpreter, so that its own message does not appear and a value that is
    // no number gets the same error as one out of range. Both bounds are allowed values. On
    // failure *result keeps what it had.
    if (Tcl_GetInt(nullptr, value, &number) != TCL_OK || number < least || number > most) {
        setError(interp, format, "OPTION", "bad %s \"%s\": must be a whole number from %d to %d",
                 what, value, least, most);
        return false;
    }
    *result = number;
    return true;
}

// Takes whatever Tcl takes as a boolean, such as yes, off or 1. *result is written only on
// success, so a default set beforehand by the caller holds.
bool booleanOption(Tcl_Interp *interp, const Identity &format, const char *what,
                   const char *value, bool *result)
{
    int flag;
    if (Tcl_GetBoolean(nullptr, value, &flag) != TCL_OK) {
        setError(interp, format, "OPTION", "bad %s \"%s\": must be a boolean", what, value);
        return false;
    }
    *result = flag != 0;
    return true;
}

void setUnknownReadOption(Tcl_Interp *interp, const Identity &format, const char *option,
                          const Names &options)
{
    if (!interp) {
        return;
    }
    Tcl_Obj *message = Tcl_ObjPrintf("%s: bad option \"%s\" for reading: must be ", format.name,
                                     option);
    for (int i = 0; i < options.count; ++i) {
        // Commas stand between the names and "or" before the last: three names give "a, b or c",
        // two give "a or b", and one stands alone.
        const char *separator = i == 0 ? "" : i + 1 < options.count ? ", " : " or ";
        Tcl_AppendStringsToObj(message, separator, options.names[i], nullptr);
    }
    Tcl_SetObjResult(interp, message);
    Tcl_SetErrorCode(interp, "ZUBPHOTO", format.codeWord, "OPTION", nullptr);
}

bool allowDamagedAlone(Tcl_Interp *interp, const Identity &format, Tcl_Obj *formatValue,
                       bool *allowDamaged)
{
    // For formats whose one read option is allowdamaged, which is why the option's index is
    // ignored. The caller sets *allowDamaged to its default first, as only a given, valid option
    // writes it.
    return eachReadOption(interp, format, formatValue, ALLOW_DAMAGED_ALONE,
                          [&](int, Tcl_Obj *value) {
                              return booleanOption(interp, format, "allowdamaged",
                                                   Tcl_GetString(value), allowDamaged);
                          });
}

// Gives the bytes of an option's value without copying them: they belong to the value object and
// hold only while it lives and keeps its byte form. Both branches refuse a value with a character
// past 255 instead of cutting it down.
bool bytesOption(Tcl_Interp *interp, const Identity &format, const char *what, Tcl_Obj *value,
                 const unsigned char **bytes, std::size_t *length)
{
    Tcl_Size size = 0;
#if TCL_MAJOR_VERSION > 8
    *bytes = Tcl_GetBytesFromObj(nullptr, value, &size);
    bool binary = *bytes != nullptr;
#else
    // Tcl 8 would give the low bytes of characters past 255: a value that
    // is not already bytes is looked through first.
    bool binary = true;
    // A value that is already a byte array skips the scan, which would otherwise have Tcl make a
    // string of all its bytes.
    if (value->typePtr != Tcl_GetObjType("bytearray")) {
        const char *text = Tcl_GetStringFromObj(value, &size);
        const char *end = text + size;
        while (binary && text < end) {
            // The first character past 255 ends the loop: U+00E9 (233) passes as one byte, U+20AC
            // (8364) does not.
            Tcl_UniChar character = 0;
            text += Tcl_UtfToUniChar(text, &character);
            binary = character <= 255;
        }
    }
    *bytes = binary ? Tcl_GetByteArrayFromObj(value, &size) : nullptr;
#endif
    if (!binary) {
        setError(interp, format, "OPTION", "bad %s: must be bytes, not characters past \\xFF",
                 what);
        return false;
    }
    *length = static_cast<std::size_t>(size);
    return true;
}

// Finds the bytes in a -data value: the value itself when it starts as the format does, otherwise
// the value decoded from base64. *holder says who owns them: null when they lie in data, else an
// object with a reference that the caller must release once it is done with the bytes.
bool dataBytes(Tcl_Interp *interp, Tcl_Obj *data, StartsFormat starts, Tcl_Obj **holder,
               const unsigned char **bytes, Tcl_Size *size)
{
    *holder = nullptr;
    // Tcl 9 gives no bytes for a string with characters past 255.
    *size = 0;
    unsigned char *raw = Tcl_GetByteArrayFromObj(data, size);
    if (raw && starts(raw, *size)) {
        *bytes = raw;
        return true;
    }
    // Decoding runs a Tcl command, so without an interpreter only raw bytes can be recognised.
    if (!interp) {
        return false;
    }
    Tcl_Obj *words[] = {Tcl_NewStringObj("::binary", -1), Tcl_NewStringObj("decode", -1),
                        Tcl_NewStringObj("base64", -1), data};
    // The references keep the words alive through the evaluation and free the three new ones after
    // it; data, which belongs to the caller, gets its count back unchanged.
    for (Tcl_Obj *word : words) {
        Tcl_IncrRefCount(word);
    }
    // The decode must not show in the interpreter: a value that is not base64 would otherwise
    // leave an error message behind although another format may still take the data.
    Tcl_InterpState state = Tcl_SaveInterpState(interp, TCL_OK);
    const int status = Tcl_EvalObjv(interp, 4, words, TCL_EVAL_GLOBAL);
    if (status == TCL_OK) {
        *holder = Tcl_GetObjResult(interp);
        // The reference is taken before the state is restored, because the restore replaces the
        // interpreter's result and would free the decoded bytes with it.
        Tcl_IncrRefCount(*holder);
    }
    Tcl_RestoreInterpState(interp, state);
    for (Tcl_Obj *word : words) {
        Tcl_DecrRefCount(word);
    }
    // The decoded bytes are not tried with starts here; judging them is left to the function that
    // the caller hands them to.
    if (status != TCL_OK) {
        return false;
    }
    *bytes = Tcl_GetByteArrayFromObj(*holder, size);
    return *bytes != nullptr;
}

// Turns a declaration into the answer of a Tk match, 1 for "this format reads it". With 0, width
// and height are left untouched.
int matchDeclared(const Outcome &declared, int *width, int *height)
{
    switch (declared.verdict) {
    case Verdict::NotOfFormat:
    case Verdict::Incomplete:
        return 0;
    case Verdict::Done:
        *width = declared.width;
        *height = declared.height;
        return 1;
    // A damaged, unsupported or too large image is still claimed, at 1 x 1. Tk then calls the
    // format's read, which can report the real reason, where a 0 would end in Tk's general message
    // that it does not recognise the data; and Tk does not size the photo by a size that will not
    // be read.
    default:
        *width = 1;
        *height = 1;
        return 1;
    }
}

namespace {

// The bytes from the channel's place to its end, where it can seek there and
// back; 0 where it cannot.
Tcl_WideInt bytesLeft(Tcl_Channel channel)
{
    const Tcl_WideInt here = Tcl_Tell(channel);
    // Tcl_Tell gives -1 on a channel that cannot seek, such as a pipe.
    if (here < 0) {
        return 0;
    }
    const Tcl_WideInt end = Tcl_Seek(channel, 0, SEEK_END);
    // The seek back comes first in the condition so that it runs even when the seek to the end
    // failed. That failure gives -1, which is below any valid place and so is caught by the second
    // test.
    if (Tcl_Seek(channel, here, SEEK_SET) != here || end < here) {
        return 0;
    }
    return end - here;
}

}  // namespace

// Reads only as much of the file as the declaration needs. Each round appends to head and tries
// all of it again, until the format matches, the start turns out to be another format's, or the
// file ends.
int matchFile(Tcl_Channel channel, Tcl_Obj *format, StartsFormat starts, MatchBytes matchBytes,
              int *width, int *height)
{
    const Tcl_WideInt total = bytesLeft(channel);
    Tcl_Obj *head = Tcl_NewObj();
    Tcl_IncrRefCount(head);
    int matched = 0;
    // The chunks double, so a long header takes few rounds: 65536 bytes first, then 131072 more
    // (196608 in all), then 262144 more (458752 in all).
    for (Tcl_Size chunk = 1 << 16;; chunk *= 2) {
        if (Tcl_ReadChars(channel, head, chunk, 1) < 0) {
            break;
        }
        Tcl_Size size;
        const unsigned char *bytes = Tcl_GetByteArrayFromObj(head, &size);
        if (!starts(bytes, size)) {
            break;
        }
        // At the end of the file its size is certain, so it replaces the total, which is 0 for a
        // channel that cannot seek. With size and total equal, isWhole holds for any bytes at all,
        // and the declaration need not wait for more.
        const bool all = Tcl_Eof(channel);
        matched = matchBytes(bytes, size, all ? size : total, format, width, height);
        if (matched || all) {
            break;
        }
    }
    Tcl_DecrRefCount(head);
    return matched;
}

// Data in memory is all there will be, so its size is also passed as the total and one try is
// enough, unlike in matchFile.
int matchString(Tcl_Interp *interp, Tcl_Obj *data, Tcl_Obj *format, StartsFormat starts,
                MatchBytes matchBytes, int *width, int *height)
{
    Tcl_Obj *holder;
    const unsigned char *bytes;
    Tcl_Size size;
    int matched = 0;
    if (dataBytes(interp, data, starts, &holder, &bytes, &size)) {
        matched = matchBytes(bytes, size, size, format, width, height);
    }
    // Only now, since bytes may point into the holder until matchBytes returns.
    if (holder) {
        Tcl_DecrRefCount(holder);
    }
    return matched;
}

int readFile(Tcl_Interp *interp, const Identity &format, Tcl_Channel channel,
             const ReadRequest &request, ReadBytes readBytes)
{
    Tcl_Obj *data = Tcl_NewObj();
    Tcl_IncrRefCount(data);
    int result = TCL_ERROR;
    // The count of -1 reads everything from the channel's place to its end, so the decoder sees
    // the whole file at once.
    if (Tcl_ReadChars(channel, data, -1, 0) < 0) {
        setError(interp, format, "READ", "error reading the file: %s", Tcl_PosixError(interp));
    } else {
        Tcl_Size size;
        const unsigned char *bytes = Tcl_GetByteArrayFromObj(data, &size);
        result = readBytes(interp, bytes, size, request);
    }
    // The bytes handed to readBytes lie inside data, so the reference is kept until it returns.
    Tcl_DecrRefCount(data);
    return result;
}

// Goes through dataBytes just as matchString does, so that the read settles on raw bytes or base64
// in the same way as the match before it.
int readString(Tcl_Interp *interp, const Identity &format, Tcl_Obj *data, StartsFormat starts,
               const ReadRequest &request, ReadBytes readBytes)
{
    Tcl_Obj *holder;
    const unsigned char *bytes;
    Tcl_Size size;
    if (!dataBytes(interp, data, starts, &holder, &bytes, &size)) {
        setError(interp, format, "FORMAT", "not a %s", format.description);
        return TCL_ERROR;
    }
    const int result = readBytes(interp, bytes, size, request);
    if (holder) {
        Tcl_DecrRefCount(holder);
    }
    return result;
}

// Records the layout of the rows to come and cuts the requested part to the image. It must run
// before expandTarget and putRows, which rely on both.
void sizeTarget(PhotoTarget *target, int width, int height, int pixelSize, bool hasAlpha)
{
    target->pixelSize = pixelSize;
    target->hasAlpha = hasAlpha;
    // Tk clips the part it asks for to the size the match gave.
    ReadRequest &part = target->part;
    // For an image 100 wide, a part of 80 from column 30 shrinks to 70. A part that starts past
    // the edge, at column 120, gets a width of -20, which expandTarget and putRows take as nothing
    // to show.
    if (part.width > width - part.srcX) {
        part.width = width - part.srcX;
    }
    if (part.height > height - part.srcY) {
        part.height = height - part.srcY;
    }
}

// Grows the photo once, before any row is put, to hold the requested part at its destination and
// not the whole image. When Tk refuses, it has left its message in the interpreter, and Stopped
// makes setOutcomeError keep it.
Verdict expandTarget(PhotoTarget *target)
{
    const ReadRequest &part = target->part;
    if (part.width <= 0 || part.height <= 0) {
        return Verdict::Done;
    }
    if (Tk_PhotoExpand(target->interp, part.photo, part.destX + part.width,
                       part.destY + part.height) != TCL_OK) {
        return Verdict::Stopped;
    }
    return Verdict::Done;
}

// Without alpha, an alpha offset past the pixel tells Tk there is none.
Verdict putRows(PhotoTarget *target, int firstRow, int count, const unsigned char *pixels,
                int pitch)
{
    const ReadRequest &part = target->part;
    // Keeps the rows that are both in this batch and in the requested part. With firstRow 16,
    // count 16, srcY 20 and height 5, top is 20 and bottom is 25: the pointer skips four rows of
    // the batch, and five rows go to destY.
    const int top = firstRow > part.srcY ? firstRow : part.srcY;
    const int end = part.srcY + part.height;
    const int bottom = firstRow + count < end ? firstRow + count : end;
    if (part.width <= 0 || bottom <= top) {
        return Verdict::Done;
    }
    const int size = target->pixelSize;
    const bool colour = size >= 3;
    Tk_PhotoImageBlock block;
    // The block's pointer is not const, though Tk only reads through it here. The row offset is
    // worked out as ptrdiff_t because rows times pitch can pass what an int holds.
    block.pixelPtr = const_cast<unsigned char *>(pixels)
                     + static_cast<std::ptrdiff_t>(top - firstRow) * pitch + part.srcX * size;
    block.width = part.width;
    block.height = bottom - top;
    block.pitch = pitch;
    block.pixelSize = size;
    // Pixels of one or two bytes are grey, so red, green and blue all come from byte 0; from three
    // bytes on they are bytes 0, 1 and 2. Alpha, where there is some, is the last byte: 1 for
    // grey, 3 for colour.
    block.offset[0] = 0;
    block.offset[1] = colour ? 1 : 0;
    block.offset[2] = colour ? 2 : 0;
    block.offset[3] = target->hasAlpha ? size - 1 : size;
    // SET replaces what the photo shows there, alpha included, where an overlay would blend
    // translucent pixels with the old ones.
    if (Tk_PhotoPutBlock(target->interp, part.photo, &block, part.destX,
                         part.destY + top - part.srcY, block.width, block.height,
                         TK_PHOTO_COMPOSITE_SET) != TCL_OK) {
        return Verdict::Stopped;
    }
    return Verdict::Done;
}

namespace {

// Tcl_Write counts in Tcl_Size, an int under Tcl 8.
constexpr std::size_t LARGEST_WRITE = std::size_t{1} << 30;

// Files made by a write: read and written by everyone the umask lets, as
// Tk's own writers make them.
constexpr int FILE_MODE = 0666;

// A file opened here takes larger pieces than Tcl's 4 KB at a time.
constexpr int FILE_BUFFER_BYTES = 1 << 16;

// The write function of files and channels alike. A destination with a channel is written to
// directly; one with only a file name is opened at the first piece. Once error is set, each later
// piece is refused, so that the first failure is the one reported.
bool writeToDestination(void *context, const unsigned char *bytes, std::size_t size)
{
    Destination *destination = static_cast<Destination *>(context);
    if (destination->error != 0) {
        return false;
    }
    if (!destination->channel) {
        destination->channel =
            Tcl_OpenFileChannel(nullptr, destination->fileName, "w", FILE_MODE);
        if (!destination->channel) {
            // A failure must leave error other than 0, as that is how the callers see it; EIO
            // stands in where Tcl gives no errno.
            destination->error = Tcl_GetErrno() ? Tcl_GetErrno() : EIO;
            destination->opening = true;
            return false;
        }
        Tcl_SetChannelOption(nullptr, destination->channel, "-translation", "binary");
        Tcl_SetChannelBufferSize(destination->channel, FILE_BUFFER_BYTES);
    }
    while (size > 0) {
        // Tcl 8 takes the length as an int, so large pieces are split: 2.5 GiB goes out as 1, 1
        // and 0.5 GiB.
        const std::size_t piece = size < LARGEST_WRITE ? size : LARGEST_WRITE;
        if (Tcl_Write(destination->channel, reinterpret_cast<const char *>(bytes),
                      static_cast<Tcl_Size>(piece)) < 0) {
            destination->error = Tcl_GetErrno() ? Tcl_GetErrno() : EIO;
            return false;
        }
        bytes += piece;
        size -= piece;
    }
    return true;
}

// The system's reason for the destination's failure, as the format's WRITE
// error, with the POSIX code after it.
void setDestinationError(Tcl_Interp *interp, const Identity &format, const Destination &where,
                         const char *name)
{
    // Calls made since the failure, such as closing the file, may have changed errno, and
    // Tcl_ErrnoId reads the current one.
    Tcl_SetErrno(where.error);
    const char *reason = Tcl_ErrnoMsg(where.error);
    const char *code = Tcl_ErrnoId();
    if (where.opening) {
        setError(interp, format, "WRITE", "couldn't open \"%s\": %s", name, reason);
    } else {
        setError(interp, format, "WRITE", "error writing \"%s\": %s", name, reason);
    }
    // Replaces the three-word code that setError has just set, while its message stays as the
    // result.
    Tcl_SetErrorCode(interp, "ZUBPHOTO", format.codeWord, "WRITE", "POSIX", code,
                     Tcl_ErrnoMsg(where.error), nullptr);
}

// Removes what a failed write leaves at the name, when it is a regular
// file (not a link, a device or a FIFO that was written into).
void removeCutFile(const char *fileName)
{
    // Tcl's file system functions take the path as an object that has a reference.
    Tcl_Obj *path = Tcl_NewStringObj(fileName, -1);
    Tcl_IncrRefCount(path);
    Tcl_StatBuf *status = Tcl_AllocStatBuf();
    if (status && Tcl_FSLstat(path, status) == 0 && S_ISREG(Tcl_GetModeFromStat(status))) {
        Tcl_FSDeleteFile(path);
    }
    Tcl_Free(reinterpret_cast<char *>(status));
    Tcl_DecrRefCount(path);
}

}  // namespace

// Describes the block's pixels for a codec without copying them, so the picture holds only as long
// as the block's pixels do. An alpha offset outside the pixel becomes -1: offset 3 stays for
// 4-byte pixels, but means no alpha for 3-byte ones.
zubcodec::Picture pictureOf(const Tk_PhotoImageBlock &block)
{
    const int alpha = block.offset[3];
    return zubcodec::Picture{block.pixelPtr, block.width, block.height, block.pitch,
                             block.pixelSize,
                             {block.offset[0], block.offset[1], block.offset[2],
                              alpha >= 0 && alpha < block.pixelSize ? alpha : -1}};
}

// One side of 0 is enough to refuse the photo. The error is set here, so a caller need only return
// its failure.
bool hasPixels(Tcl_Interp *interp, const Identity &format, const Tk_PhotoImageBlock &block,
               const char *what)
{
    if (block.width > 0 && block.height > 0) {
        return true;
    }
    setError(interp, format, "EMPTY", "an empty photo cannot be written as %s", what);
    return false;
}

// The output borrows the destination, which must outlive the encode.
zubcodec::Output outputInto(Destination *destination)
{
    return zubcodec::Output{destination, writeToDestination};
}

int writeFile(Tcl_Interp *interp, const Identity &format, const char *fileName,
              Tcl_Obj *formatValue, Tk_PhotoImageBlock *block, EncodePhoto encode)
{
    Destination destination{interp, fileName, nullptr, 0, false};
    // The encoder reports its own failures in the interpreter. A false answer with
    // destination.error still 0 is one of those, and its message is left as it is.
    bool written = encode(interp, formatValue, block, outputInto(&destination));
    if (destination.channel) {
        // The last bytes go out only now: a full device says so here.
        if (Tcl_Close(nullptr, destination.channel) != TCL_OK && destination.error == 0) {
            // An error from an earlier write is kept, since a failed close is often only its
            // consequence.
            destination.error = Tcl_GetErrno() ? Tcl_GetErrno() : EIO;
        }
        destination.channel = nullptr;
    }
    if (destination.error != 0) {
        setDestinationError(interp, format, destination, fileName);
        written = false;
    }
    if (!written && !destination.opening) {
        removeCutFile(fileName);
    }
    return written ? TCL_OK : TCL_ERROR;
}

// Writes to a channel that someone else opened: it is set to binary and left so, and it stays open
// afterwards.
int writeChannel(Tcl_Interp *interp, const Identity &format, Tcl_Channel channel,
                 Tcl_Obj *formatValue, Tk_PhotoImageBlock *block, EncodePhoto encode)
{
    if (Tcl_SetChannelOption(interp, channel, "-translation", "binary") != TCL_OK) {
        return TCL_ERROR;
    }
    Destination destination{interp, nullptr, channel, 0, false};
    bool written = encode(interp, formatValue, block, outputInto(&destination));
    // Tcl may still hold the last bytes in its buffer, so without the flush a failure to write
    // them would come after success had been reported.
    if (written && Tcl_Flush(channel) != TCL_OK) {
        destination.error = Tcl_GetErrno() ? Tcl_GetErrno() : EIO;
    }
    if (destination.error != 0) {
        setDestinationError(interp, format, destination, Tcl_GetChannelName(channel));
        written = false;
    }
    return written ? TCL_OK : TCL_ERROR;
}

int writeString(Tcl_Interp *interp, Tcl_Obj *format, Tk_PhotoImageBlock *block,
                EncodePhoto encode)
{
    zubcodec::Memory memory{nullptr, 0, 0, false};
    const bool encoded = encode(interp, format, block, zubcodec::outputInto(&memory));
    // Memory that ran out counts as failure whatever the encoder answered, and its message
    // replaces the encoder's. In other failures the encoder's message stays.
    if (!encoded || memory.failed) {
        std::free(memory.bytes);
        if (memory.failed) {
            Tcl_SetObjResult(interp, Tcl_NewStringObj("memory ran out", -1));
        }
        return TCL_ERROR;
    }
    Tcl_Obj *words[] = {Tcl_NewStringObj("::binary", -1), Tcl_NewStringObj("encode", -1),
                        Tcl_NewStringObj("base64", -1),
                        Tcl_NewByteArrayObj(memory.bytes, static_cast<Tcl_Size>(memory.size))};
    // Tcl_NewByteArrayObj has copied the bytes, so the buffer can go before the encoding to base64
    // starts.
    std::free(memory.bytes);
    for (Tcl_Obj *word : words) {
        Tcl_IncrRefCount(word);
    }
    // The base64 text, or the error, is left as the interpreter's result, which is what Tk takes
    // from a string writer.
    const int result = Tcl_EvalObjv(interp, 4, words, TCL_EVAL_GLOBAL);
    for (Tcl_Obj *word : words) {
        Tcl_DecrRefCount(word);
    }
    return result;
}

namespace {

// Client data of a write command. The identity is pointed to and not copied, so it must live as
// long as the command.
struct WriteCommand {
    const Identity *format;
    EncodePhoto encode;
};

// NAME photo channel ?option value ...?: the options go to the encoder as
// a -format value, the format's name first, as Tk hands them over.
int writeCommandProc(void *data, Tcl_Interp *interp, int objc, Tcl_Obj *const objv[])
{
    const WriteCommand *command = static_cast<const WriteCommand *>(data);
    if (objc < 3) {
        Tcl_WrongNumArgs(interp, 1, objv, "photo channel ?option value ...?");
        return TCL_ERROR;
    }
    Tk_PhotoHandle photo = Tk_FindPhoto(interp, Tcl_GetString(objv[1]));
    if (!photo) {
        Tcl_SetObjResult(interp, Tcl_ObjPrintf("image \"%s\" doesn't exist or is not a photo image",
                                               Tcl_GetString(objv[1])));
        return TCL_ERROR;
    }
    int mode = 0;
    Tcl_Channel channel = Tcl_GetChannel(interp, Tcl_GetString(objv[2]), &mode);
    if (!channel) {
        return TCL_ERROR;
    }
    // A channel open for reading only is refused before the encoder does any work.
    if (!(mode & TCL_WRITABLE)) {
        Tcl_SetObjResult(interp, Tcl_ObjPrintf("channel \"%s\" wasn't opened for writing",
                                               Tcl_GetString(objv[2])));
        return TCL_ERROR;
    }
    // The list starts at the channel's word, which is there because objc is at least 3, and that
    // word is then replaced by the format's name. "NAME photo channel -option value" thus becomes
    // {name -option value}.
    Tcl_Obj *format = Tcl_NewListObj(objc - 2, objv + 2);
    Tcl_IncrRefCount(format);
    Tcl_Obj *name = Tcl_NewStringObj(command->format->name, -1);
    Tcl_ListObjReplace(nullptr, format, 0, 1, 1, &name);
    Tk_PhotoImageBlock block;
    // The block points at the photo's own pixels, so nothing may change the photo until
    // writeChannel is done.
    Tk_PhotoGetImage(photo, &block);
    const int result = writeChannel(interp, *command->format, channel, format, &block,
                                    command->encode);
    Tcl_DecrRefCount(format);
    return result;
}

}  // namespace

void createWriteCommand(Tcl_Interp *interp, const char *name, const Identity &format,
                        EncodePhoto encode)
{
    // The command's own record, freed with the command.
    WriteCommand *command = static_cast<WriteCommand *>(std::malloc(sizeof(WriteCommand)));
    if (!command) {
        return;
    }
    *command = WriteCommand{&format, encode};
    Tcl_CreateObjCommand(interp, name, writeCommandProc, command, [](void *data) {
        std::free(data);
    });
}

// These come before any other Tcl or Tk call, since the others go through the stub tables filled
// here. Tcl's come first, as setting up Tk's already needs them.
bool initStubs(Tcl_Interp *interp)
{
    return Tcl_InitStubs(interp, zublimits::TCL_VERSION_NEEDED, 0) != nullptr
           && Tk_InitStubs(interp, zublimits::TK_VERSION_NEEDED, 0) != nullptr;
}

namespace {

// The list comes back without a reference, for the caller to put into a dictionary that then owns
// it. No names give an empty list.
Tcl_Obj *listOfNames(const Names &names)
{
    Tcl_Obj *list = Tcl_NewListObj(0, nullptr);
    for (int i = 0; i < names.count; ++i) {
        Tcl_ListObjAppendElement(nullptr, list, Tcl_NewStringObj(names.names[i], -1));
    }
    return list;
}

// The facts of a format as a dictionary; whether it writes is Tk's record's
// to say, so that it is as the writers are.
Tcl_Obj *factsOf(const PackagedFormat &packaged)
{
    const Facts &facts = *packaged.facts;
    const Identity &identity = *packaged.identity;
    const bool writes = packaged.format->fileWriteProc != nullptr;
    Tcl_Obj *result = Tcl_NewDictObj();
    const auto put = [&](const char *key, Tcl_Obj *value) {
        Tcl_DictObjPut(nullptr, result, Tcl_NewStringObj(key, -1), value);
    };
    put("label", Tcl_NewStringObj(identity.label ? identity.label : identity.description, -1));
    put("extensions", listOfNames(facts.extensions));
    put("reads", Tcl_NewBooleanObj(packaged.format->fileReadProc != nullptr));
    put("writes", Tcl_NewBooleanObj(writes));
    put("alpha", Tcl_NewBooleanObj(facts.keepsAlpha));
    Tcl_Obj *quality = Tcl_NewDictObj();
    // A least above most says that the format has no quality setting. The dictionary is then
    // empty, as it is for a format that cannot write, but the quality key is still there for
    // scripts to look up.
    if (writes && facts.quality.least <= facts.quality.most) {
        const std::pair<const char *, int> values[] = {{"least", facts.quality.least},
                                                       {"most", facts.quality.most},
                                                       {"default", facts.quality.byDefault}};
        for (const auto &value : values) {
            Tcl_DictObjPut(nullptr, quality, Tcl_NewStringObj(value.first, -1),
                           Tcl_NewIntObj(value.second));
        }
    }
    put("quality", quality);
    put("readoptions", listOfNames(facts.readOptions));
    put("writeoptions", listOfNames(writes ? facts.writeOptions : Names{nullptr, 0}));
    return result;
}

// SPACE::describe: the facts of each of the package's formats.
int describeCommand(ClientData clientData, Tcl_Interp *interp, int objc, Tcl_Obj *const objv[])
{
    if (objc != 1) {
        Tcl_WrongNumArgs(interp, 1, objv, nullptr);
        return TCL_ERROR;
    }
    return describeFormats(interp, *static_cast<const Package *>(clientData));
}

// SPACE::identify bytes: the format of the package that the bytes are of
// and, where they declare it, the size of the image, as its match takes
// them; nothing for bytes of none of them.
int identifyCommand(ClientData clientData, Tcl_Interp *interp, int objc, Tcl_Obj *const objv[])
{
    if (objc != 2) {
        Tcl_WrongNumArgs(interp, 1, objv, "bytes");
        return TCL_ERROR;
    }
    const Package &package = *static_cast<const Package *>(clientData);
    Tcl_Size size = 0;
    const unsigned char *bytes = Tcl_GetByteArrayFromObj(objv[1], &size);
    // The formats are tried in the package's order and the first that does not answer NotOfFormat
    // wins. Under Tcl 9 a value with characters past 255 has no bytes, which skips the loop.
    for (int i = 0; bytes && i < package.count; ++i) {
        const PackagedFormat &packaged = package.formats[i];
        // The argument is taken as a whole file, its size being given as the total too, and as raw
        // bytes: base64 is not decoded here.
        const Outcome declared = packaged.declare(bytes, size, size, nullptr);
        if (declared.verdict == Verdict::NotOfFormat) {
            continue;
        }
        // A damaged, unsupported or too large image is still named by its format, and no error is
        // raised for it.
        Tcl_Obj *result = Tcl_NewDictObj();
        const auto put = [&](const char *key, Tcl_Obj *value) {
            Tcl_DictObjPut(nullptr, result, Tcl_NewStringObj(key, -1), value);
        };
        put("format", Tcl_NewStringObj(packaged.identity->name, -1));
        // A size of 0 means that the declaration did not get as far as the size, so the two keys
        // are left out.
        if (declared.width > 0 && declared.height > 0) {
            put("width", Tcl_NewIntObj(declared.width));
            put("height", Tcl_NewIntObj(declared.height));
        }
        Tcl_SetObjResult(interp, result);
        return TCL_OK;
    }
    return TCL_OK;
}

}  // namespace

// Gives a dictionary from each format's name to its facts, in the package's order. It is kept
// apart from describeCommand so that a package with a describe command of its own can call it too.
int describeFormats(Tcl_Interp *interp, const Package &package)
{
    Tcl_Obj *result = Tcl_NewDictObj();
    for (int i = 0; i < package.count; ++i) {
        Tcl_DictObjPut(nullptr, result, Tcl_NewStringObj(package.formats[i].identity->name, -1),
                       factsOf(package.formats[i]));
    }
    Tcl_SetObjResult(interp, result);
    return TCL_OK;
}

int initPackage(Tcl_Interp *interp, const Package &package, bool *registered)
{
    if (!initStubs(interp)) {
        return TCL_ERROR;
    }
    // Tk keeps its photo formats by thread, while commands belong to one interpreter. A second
    // interpreter in the same thread therefore skips the registration, which would list the
    // formats twice, but still gets its commands below.
    if (!*registered) {
        for (int i = 0; i < package.count; ++i) {
            Tk_CreatePhotoImageFormat(package.formats[i].format);
        }
        *registered = true;
    }
    // A package may bring its own describe; identify is the same for all. Both get the package as
    // client data without a copy, so it must outlive the interpreter's commands.
    const std::pair<const char *, Tcl_ObjCmdProc *> commands[] = {
        {"describe", package.describe ? package.describe : describeCommand},
        {"identify", identifyCommand}};
    for (const auto &command : commands) {
        Tcl_Obj *name = Tcl_ObjPrintf("%s::%s", package.space, command.first);
        Tcl_IncrRefCount(name);
        const Tcl_Command made =
            Tcl_CreateObjCommand(interp, Tcl_GetString(name), command.second,
                                 const_cast<Package *>(&package), nullptr);
        Tcl_DecrRefCount(name);
        // Tcl makes no command in an interpreter that is being deleted.
        if (!made) {
            return TCL_ERROR;
        }
    }
    for (int i = 0; i < package.count; ++i) {
        const PackagedFormat &format = package.formats[i];
        // Only formats that name a write command get one; a format that only reads, such as BMP,
        // leaves the name null.
        if (format.writeCommand) {
            Tcl_Obj *name = Tcl_ObjPrintf("%s::%s", package.space, format.writeCommand);
            Tcl_IncrRefCount(name);
            createWriteCommand(interp, Tcl_GetString(name), *format.identity, format.encode);
            Tcl_DecrRefCount(name);
        }
    }
    // Comes last, so that the package counts as present only once its formats and commands are in
    // place.
    return Tcl_PkgProvide(interp, PACKAGE_NAME, PACKAGE_VERSION);
}

}  // namespace zubformat
