// The Tk side that the photo formats share.

#include "format_common.h"

#include <cstdarg>
#include <cstdio>

namespace zubformat {

// Only message and what follows it go through the caller's printf format; the format's name is put
// in front on its own, as in "zubbmp: damaged BMP data: ...". Result and error code are set
// together, so that a script can catch on the code, such as ZUBPHOTO BMP DAMAGED, and still show
// the text.
void setError(Tcl_Interp *interp, const Identity &format, const char *errorCode,
              const char *message, ...)
{
    // Callers such as wholeOption pass interp on unchecked: with a null one, their false return is
    // all that tells of the error.
    if (!interp) {
        return;
    }
    va_list arguments;
    va_start(arguments, message);
    Tcl_Obj *result = Tcl_ObjPrintf("%s: ", format.name);
    char text[1024];
    // Text past 1023 bytes is cut, and the zero at the end is still written.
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
    // Tcl_GetInt gets no interpreter, so that its own message never stands in for the format's.
    // With 1 to 100 allowed, "0", "101" and "abc" end in the same error, and *result keeps what it
    // held.
    if (Tcl_GetInt(nullptr, value, &number) != TCL_OK || number < least || number > most) {
        setError(interp, format, "OPTION", "bad %s \"%s\": must be a whole number from %d to %d",
                 what, value, least, most);
        return false;
    }
    *result = number;
    return true;
}

bool booleanOption(Tcl_Interp *interp, const Identity &format, const char *what,
                   const char *value, bool *result)
{
    int flag;
    // Tcl's own forms of a boolean are taken, such as yes, off or 1.
    if (Tcl_GetBoolean(nullptr, value, &flag) != TCL_OK) {
        setError(interp, format, "OPTION", "bad %s \"%s\": must be a boolean", what, value);
        return false;
    }
    *result = flag != 0;
    return true;
}

// Binary is tried first, as it needs no script. Decoded bytes are not tested with starts here:
// that is left to the matchBytes or readBytes that gets them. *bytes points into data or into
// *holder, so it lasts no longer than that object and its byte form.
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
    // The decode runs a Tcl command, so without an interpreter only binary data is taken.
    if (!interp) {
        return false;
    }
    Tcl_Obj *words[] = {Tcl_NewStringObj("::binary", -1), Tcl_NewStringObj("decode", -1),
                        Tcl_NewStringObj("base64", -1), data};
    // Tcl_EvalObjv needs its words held while it runs. data gets a reference too, which the loop
    // below gives back, so that the caller's own is left as it was.
    for (Tcl_Obj *word : words) {
        Tcl_IncrRefCount(word);
    }
    // The decode is only a trial: neither its error nor its decoded bytes may stay behind as the
    // interpreter's result.
    Tcl_InterpState state = Tcl_SaveInterpState(interp, TCL_OK);
    const int status = Tcl_EvalObjv(interp, 4, words, TCL_EVAL_GLOBAL);
    if (status == TCL_OK) {
        *holder = Tcl_GetObjResult(interp);
        // Taken before the restore, which drops the result and could free the bytes with it.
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

int matchFile(Tcl_Channel channel, Tcl_Obj *format, StartsFormat starts, MatchBytes matchBytes,
              int *width, int *height)
{
    Tcl_Obj *head = Tcl_NewObj();
    Tcl_IncrRefCount(head);
    int matched = 0;
    // Each round appends to head, so that matchBytes sees the file from its first byte again. The
    // chunks double to keep the rounds few: after 65536 bytes come 131072 more, 196608 in all,
    // then 262144 more.
    for (Tcl_Size chunk = 1 << 16;; chunk *= 2) {
        if (Tcl_ReadChars(channel, head, chunk, 1) < 0) {
            break;
        }
        Tcl_Size size;
        const unsigned char *bytes = Tcl_GetByteArrayFromObj(head, &size);
        if (!starts(bytes, size)) {
            break;
        }
        // At the end of the file no more bytes can come, so matchBytes is told that it has all,
        // and its answer is final even when it is 0.
        const bool all = Tcl_Eof(channel);
        matched = matchBytes(bytes, size, all, format, width, height);
        if (matched || all) {
            break;
        }
    }
    Tcl_DecrRefCount(head);
    return matched;
}

int matchString(Tcl_Interp *interp, Tcl_Obj *data, Tcl_Obj *format, StartsFormat starts,
                MatchBytes matchBytes, int *width, int *height)
{
    Tcl_Obj *holder;
    const unsigned char *bytes;
    Tcl_Size size;
    int matched = 0;
    if (dataBytes(interp, data, starts, &holder, &bytes, &size)) {
        matched = matchBytes(bytes, size, true, format, width, height);
    }
    // Released only after matchBytes has run, as bytes may point into it.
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
    // The -1 reads to the end of the file, and the 0 replaces what data holds instead of
    // appending.
    if (Tcl_ReadChars(channel, data, -1, 0) < 0) {
        setError(interp, format, "READ", "error reading the file: %s", Tcl_PosixError(interp));
    } else {
        Tcl_Size size;
        const unsigned char *bytes = Tcl_GetByteArrayFromObj(data, &size);
        result = readBytes(interp, bytes, size, request);
    }
    Tcl_DecrRefCount(data);
    return result;
}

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

bool photoCanKeep(int width, int height, char *message, std::size_t messageBytes)
{
    // A side of 32767 passes, one of 32768 is refused.
    if (width > LARGEST_PHOTO_SIDE || height > LARGEST_PHOTO_SIDE) {
        std::snprintf(message, messageBytes,
                      "the image is %d x %d pixels, over the %d a side that a Tk photo can keep",
                      width, height, LARGEST_PHOTO_SIDE);
        return false;
    }
    return true;
}

bool sizeTarget(PhotoTarget *target, int width, int height, int pixelSize, bool hasAlpha,
                char *message, std::size_t messageBytes)
{
    if (!photoCanKeep(width, height, message, messageBytes)) {
        return false;
    }
    target->pixelSize = pixelSize;
    target->hasAlpha = hasAlpha;
    // Tk clips the part it asks for to the size the match gave.
    ReadRequest &part = target->part;
    // For an image 100 pixels wide, a part of 200 from srcX 30 becomes 70 wide. From srcX 120 it
    // becomes -20, which expandTarget and putRows both take as nothing to put.
    if (part.width > width - part.srcX) {
        part.width = width - part.srcX;
    }
    if (part.height > height - part.srcY) {
        part.height = height - part.srcY;
    }
    return true;
}

bool expandTarget(PhotoTarget *target)
{
    const ReadRequest &part = target->part;
    // An empty part is no failure: the decode goes on, and putRows drops its rows.
    if (part.width <= 0 || part.height <= 0) {
        return true;
    }
    if (Tk_PhotoExpand(target->interp, part.photo, part.destX + part.width,
                       part.destY + part.height) != TCL_OK) {
        // Tells the format's readBytes to leave the interpreter's result alone, where it would
        // otherwise set an error of its own over Tk's.
        target->tkFailed = true;
        return false;
    }
    return true;
}

// Without alpha, an alpha offset past the pixel tells Tk there is none.
bool putRows(PhotoTarget *target, int firstRow, int count, const unsigned char *pixels,
             int pitch)
{
    // Cuts the band of rows to the part asked for. With srcY 10 and height 20, a band of 16 rows
    // from row 8 gives top 10, end 30 and bottom 24: its first two rows are skipped, and 14 go to
    // the photo from destY on.
    const ReadRequest &part = target->part;
    const int top = firstRow > part.srcY ? firstRow : part.srcY;
    const int end = part.srcY + part.height;
    const int bottom = firstRow + count < end ? firstRow + count : end;
    if (part.width <= 0 || bottom <= top) {
        return true;
    }
    const int size = target->pixelSize;
    const bool colour = size >= 3;
    Tk_PhotoImageBlock block;
    // Tk's block takes a pointer that is not const, hence the cast. The row offset is worked out
    // as ptrdiff_t because it can pass an int: 30000 rows of 131068 bytes are over 3.9 billion.
    block.pixelPtr = const_cast<unsigned char *>(pixels)
                     + static_cast<std::ptrdiff_t>(top - firstRow) * pitch + part.srcX * size;
    block.width = part.width;
    block.height = bottom - top;
    block.pitch = pitch;
    block.pixelSize = size;
    // Gray pixels give their one sample as red, green and blue alike.
    block.offset[0] = 0;
    block.offset[1] = colour ? 1 : 0;
    block.offset[2] = colour ? 2 : 0;
    block.offset[3] = target->hasAlpha ? size - 1 : size;
    // COMPOSITE_SET replaces what the photo holds, so that transparent pixels come out transparent
    // instead of showing the old ones through.
    if (Tk_PhotoPutBlock(target->interp, part.photo, &block, part.destX,
                         part.destY + top - part.srcY, block.width, block.height,
                         TK_PHOTO_COMPOSITE_SET) != TCL_OK) {
        target->tkFailed = true;
        return false;
    }
    return true;
}

int writeFile(Tcl_Interp *interp, const Identity &format, const char *fileName,
              Tcl_Obj *formatValue, Tk_PhotoImageBlock *block, EncodePhoto encode)
{
    Encoded encoded;
    // Encoding comes before the open, since "w" empties a file that is already there: a failed
    // encode leaves it untouched.
    if (!encode(interp, formatValue, block, &encoded)) {
        return TCL_ERROR;
    }
    const Tcl_Size size = static_cast<Tcl_Size>(encoded.size);
    int result = TCL_ERROR;
    Tcl_Channel channel = Tcl_OpenFileChannel(interp, fileName, "w", 0666);
    if (channel) {
        // Without this, the channel would translate line ends and characters and so change the
        // image's bytes.
        Tcl_SetChannelOption(nullptr, channel, "-translation", "binary");
        const bool written =
            Tcl_Write(channel, reinterpret_cast<const char *>(encoded.bytes), size) == size;
        // Kept before Tcl_Close, which can change errno, so that the message names the failed
        // write.
        const int errorNumber = Tcl_GetErrno();
        // Tcl_Close writes out what is still buffered, so a full disk may show only here. The
        // message is then the one Tcl_Close left.
        if (Tcl_Close(interp, channel) == TCL_OK && written) {
            result = TCL_OK;
        } else if (!written) {
            Tcl_SetErrno(errorNumber);
            setError(interp, format, "WRITE", "error writing \"%s\": %s", fileName,
                     Tcl_PosixError(interp));
        }
    }
    encoded.release(encoded.bytes);
    return result;
}

int writeString(Tcl_Interp *interp, Tcl_Obj *format, Tk_PhotoImageBlock *block,
                EncodePhoto encode)
{
    Encoded encoded;
    if (!encode(interp, format, block, &encoded)) {
        return TCL_ERROR;
    }
    Tcl_Obj *words[] = {Tcl_NewStringObj("::binary", -1), Tcl_NewStringObj("encode", -1),
                        Tcl_NewStringObj("base64", -1),
                        Tcl_NewByteArrayObj(encoded.bytes, static_cast<Tcl_Size>(encoded.size))};
    // The byte array object has its own copy, so the encoder's memory can go at once.
    encoded.release(encoded.bytes);
    for (Tcl_Obj *word : words) {
        Tcl_IncrRefCount(word);
    }
    // The command's result stays in the interpreter, which is where Tk's data write is to leave
    // its string.
    const int result = Tcl_EvalObjv(interp, 4, words, TCL_EVAL_GLOBAL);
    for (Tcl_Obj *word : words) {
        Tcl_DecrRefCount(word);
    }
    return result;
}

bool initStubs(Tcl_Interp *interp)
{
    // Chosen by the headers compiled against, not by the Tcl that is running; Tcl_InitStubs then
    // refuses an interpreter that does not fit.
    const char *versionNeeded = TCL_MAJOR_VERSION > 8 ? "9.0" : "8.6";
    return Tcl_InitStubs(interp, versionNeeded, 0) != nullptr
           && Tk_InitStubs(interp, versionNeeded, 0) != nullptr;
}

int initPackage(Tcl_Interp *interp, Tk_PhotoImageFormat *format, bool *registered)
{
    // Has to come first: in a stubs build, the Tcl and Tk calls below go through tables that this
    // fills.
    if (!initStubs(interp)) {
        return TCL_ERROR;
    }
    // The flag is the caller's and has to be one per thread, as Zubphotobmp_Init's is. The package
    // is provided on every call, since each interpreter keeps its own list.
    if (!*registered) {
        Tk_CreatePhotoImageFormat(format);
        *registered = true;
    }
    return Tcl_PkgProvide(interp, PACKAGE_NAME, PACKAGE_VERSION);
}

}  // namespace zubformat
