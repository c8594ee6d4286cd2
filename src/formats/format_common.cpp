// The Tk layer's helpers shared by the photo formats.

#include "format_common.h"

#include <cstdarg>
#include <cstdio>

namespace zubformat {

bool initStubs(Tcl_Interp *interp)
{
    const char *versionNeeded = TCL_MAJOR_VERSION > 8 ? "9.0" : "8.6";
    return Tcl_InitStubs(interp, versionNeeded, 0) != nullptr
           && Tk_InitStubs(interp, versionNeeded, 0) != nullptr;
}

void setError(Tcl_Interp *interp, const Names &names, const char *errorCode, const char *format,
              ...)
{
    va_list arguments;
    va_start(arguments, format);
    setErrorV(interp, names, errorCode, format, arguments);
    va_end(arguments);
}

void setErrorV(Tcl_Interp *interp, const Names &names, const char *errorCode, const char *format,
               va_list arguments)
{
    if (!interp) {
        return;
    }
    Tcl_Obj *message = Tcl_ObjPrintf("%s: ", names.format);
    char text[MESSAGE_BYTES + 200];
    vsnprintf(text, sizeof text, format, arguments);
    Tcl_AppendToObj(message, text, -1);
    Tcl_SetObjResult(interp, message);
    Tcl_SetErrorCode(interp, "ZUBPHOTO", names.errorWord, errorCode, nullptr);
}

namespace {

// The most pixels on a side that a Tk photo keeps.
constexpr int LARGEST_PHOTO_SIDE = 32767;

}  // namespace

bool sizeTarget(PhotoTarget *target, int width, int height, int pixelSize, char *message,
                std::size_t messageBytes)
{
    if (width > LARGEST_PHOTO_SIDE || height > LARGEST_PHOTO_SIDE) {
        std::snprintf(message, messageBytes,
                      "the image is %d x %d pixels, over the %d a side that a Tk photo can keep",
                      width, height, LARGEST_PHOTO_SIDE);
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
    return true;
}

bool expandTarget(PhotoTarget *target)
{
    if (target->width <= 0 || target->height <= 0) {
        return true;
    }
    if (Tk_PhotoExpand(target->interp, target->photo, target->destX + target->width,
                       target->destY + target->height) != TCL_OK) {
        target->tkFailed = true;
        return false;
    }
    return true;
}

// Without alpha, an alpha offset past the pixel tells Tk there is none.
bool putRows(PhotoTarget *target, int firstRow, int count, const unsigned char *pixels,
             int pitch)
{
    const int top = firstRow > target->srcY ? firstRow : target->srcY;
    const int end = target->srcY + target->height;
    const int bottom = firstRow + count < end ? firstRow + count : end;
    if (target->width <= 0 || bottom <= top) {
        return true;
    }
    const int size = target->pixelSize;
    const bool colour = size >= 3;
    const bool alpha = size == 2 || size == 4;
    Tk_PhotoImageBlock block;
    block.pixelPtr = const_cast<unsigned char *>(pixels) + (top - firstRow) * pitch
                     + target->srcX * size;
    block.width = target->width;
    block.height = bottom - top;
    block.pitch = pitch;
    block.pixelSize = size;
    block.offset[0] = 0;
    block.offset[1] = colour ? 1 : 0;
    block.offset[2] = colour ? 2 : 0;
    block.offset[3] = alpha ? size - 1 : size;
    if (Tk_PhotoPutBlock(target->interp, target->photo, &block, target->destX,
                         target->destY + top - target->srcY, block.width, block.height,
                         TK_PHOTO_COMPOSITE_SET) != TCL_OK) {
        target->tkFailed = true;
        return false;
    }
    return true;
}

bool dataBytes(Tcl_Interp *interp, Tcl_Obj *data,
               bool (*isEncoded)(const unsigned char *bytes, Tcl_Size size), Tcl_Obj **holder,
               const unsigned char **bytes, Tcl_Size *size)
{
    *holder = nullptr;
    // Tcl 9 gives no bytes for a string with characters past 255.
    *size = 0;
    unsigned char *raw = Tcl_GetByteArrayFromObj(data, size);
    if (raw && isEncoded(raw, *size)) {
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

Tcl_Obj *readRest(Tcl_Interp *interp, const Names &names, Tcl_Channel channel)
{
    Tcl_Obj *data = Tcl_NewObj();
    Tcl_IncrRefCount(data);
    if (Tcl_ReadChars(channel, data, -1, 0) < 0) {
        setError(interp, names, "READ", "error reading the file: %s", Tcl_PosixError(interp));
        Tcl_DecrRefCount(data);
        return nullptr;
    }
    return data;
}

int writeFile(Tcl_Interp *interp, const Names &names, const char *fileName,
              const unsigned char *bytes, Tcl_Size size)
{
    Tcl_Channel channel = Tcl_OpenFileChannel(interp, fileName, "w", 0666);
    if (!channel) {
        return TCL_ERROR;
    }
    Tcl_SetChannelOption(nullptr, channel, "-translation", "binary");
    const bool written = Tcl_Write(channel, reinterpret_cast<const char *>(bytes), size) == size;
    const int errorNumber = Tcl_GetErrno();
    if (Tcl_Close(interp, channel) == TCL_OK && written) {
        return TCL_OK;
    }
    if (!written) {
        Tcl_SetErrno(errorNumber);
        setError(interp, names, "WRITE", "error writing \"%s\": %s", fileName,
                 Tcl_PosixError(interp));
    }
    return TCL_ERROR;
}

int setBase64Result(Tcl_Interp *interp, const unsigned char *bytes, Tcl_Size size)
{
    Tcl_Obj *words[] = {Tcl_NewStringObj("::binary", -1), Tcl_NewStringObj("encode", -1),
                        Tcl_NewStringObj("base64", -1), Tcl_NewByteArrayObj(bytes, size)};
    for (Tcl_Obj *word : words) {
        Tcl_IncrRefCount(word);
    }
    const int result = Tcl_EvalObjv(interp, 4, words, TCL_EVAL_GLOBAL);
    for (Tcl_Obj *word : words) {
        Tcl_DecrRefCount(word);
    }
    return result;
}

}  // namespace zubformat
