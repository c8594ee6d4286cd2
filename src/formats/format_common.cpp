#include "format_common.h"

#include <cstdio>

namespace zubformat {

void setErrorV(Tcl_Interp *interp, const char *formatName, const char *family,
               const char *errorCode, const char *format, va_list arguments)
{
    if (!interp) {
        return;
    }
    Tcl_Obj *message = Tcl_ObjPrintf("%s: ", formatName);
    char text[1024];
    vsnprintf(text, sizeof text, format, arguments);
    Tcl_AppendToObj(message, text, -1);
    Tcl_SetObjResult(interp, message);
    Tcl_SetErrorCode(interp, "ZUBPHOTO", family, errorCode, nullptr);
}

bool dataBytes(Tcl_Interp *interp, Tcl_Obj *data,
               bool (*isFormat)(const unsigned char *bytes, Tcl_Size size), Tcl_Obj **holder,
               const unsigned char **bytes, Tcl_Size *size)
{
    *holder = nullptr;
    // Tcl 9 gives no bytes for a string with characters past 255.
    *size = 0;
    unsigned char *raw = Tcl_GetByteArrayFromObj(data, size);
    if (raw && isFormat(raw, *size)) {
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

namespace {

void setError(Tcl_Interp *interp, const Reader &reader, const char *errorCode,
              const char *format, ...) __attribute__((format(printf, 4, 5)));

void setError(Tcl_Interp *interp, const Reader &reader, const char *errorCode,
              const char *format, ...)
{
    va_list arguments;
    va_start(arguments, format);
    setErrorV(interp, reader.name, reader.family, errorCode, format, arguments);
    va_end(arguments);
}

}  // namespace

int readChannel(const Reader &reader, Tcl_Interp *interp, Tcl_Channel channel,
                const PhotoRead &read)
{
    Tcl_Obj *data = Tcl_NewObj();
    Tcl_IncrRefCount(data);
    int result = TCL_ERROR;
    if (Tcl_ReadChars(channel, data, -1, 0) < 0) {
        setError(interp, reader, "READ", "error reading the file: %s", Tcl_PosixError(interp));
    } else {
        Tcl_Size size;
        const unsigned char *bytes = Tcl_GetByteArrayFromObj(data, &size);
        result = reader.readBytes(interp, bytes, size, read);
    }
    Tcl_DecrRefCount(data);
    return result;
}

int readData(const Reader &reader, Tcl_Interp *interp, Tcl_Obj *data, const PhotoRead &read)
{
    Tcl_Obj *holder;
    const unsigned char *bytes;
    Tcl_Size size;
    if (!dataBytes(interp, data, reader.isFormat, &holder, &bytes, &size)) {
        setError(interp, reader, "FORMAT", "%s", reader.notFormat);
        return TCL_ERROR;
    }
    const int result = reader.readBytes(interp, bytes, size, read);
    if (holder) {
        Tcl_DecrRefCount(holder);
    }
    return result;
}

// The most pixels on a side that a Tk photo keeps.
constexpr int LARGEST_PHOTO_SIDE = 32767;

bool sizePhoto(PhotoTarget *target, int width, int height, char *message,
               std::size_t messageBytes)
{
    if (width > LARGEST_PHOTO_SIDE || height > LARGEST_PHOTO_SIDE) {
        std::snprintf(message, messageBytes,
                      "the image is %d x %d pixels, over the %d a side that a Tk photo can keep",
                      width, height, LARGEST_PHOTO_SIDE);
        return false;
    }
    // Tk clips the part it asks for to the size the match gave.
    if (target->read.width > width - target->read.srcX) {
        target->read.width = width - target->read.srcX;
    }
    if (target->read.height > height - target->read.srcY) {
        target->read.height = height - target->read.srcY;
    }
    if (target->read.width <= 0 || target->read.height <= 0) {
        return true;
    }
    if (Tk_PhotoExpand(target->interp, target->read.photo, target->read.destX + target->read.width,
                       target->read.destY + target->read.height) != TCL_OK) {
        target->tkFailed = true;
        return false;
    }
    return true;
}

bool putRows(PhotoTarget *target, int firstRow, int count, const unsigned char *pixels,
             int pitch)
{
    const int top = firstRow > target->read.srcY ? firstRow : target->read.srcY;
    const int end = target->read.srcY + target->read.height;
    const int bottom = firstRow + count < end ? firstRow + count : end;
    if (target->read.width <= 0 || bottom <= top) {
        return true;
    }
    const int size = target->pixelSize;
    Tk_PhotoImageBlock block;
    block.pixelPtr = const_cast<unsigned char *>(pixels) + (top - firstRow) * pitch
                     + target->read.srcX * size;
    block.width = target->read.width;
    block.height = bottom - top;
    block.pitch = pitch;
    block.pixelSize = size;
    block.offset[0] = 0;
    block.offset[1] = size >= 3 ? 1 : 0;
    block.offset[2] = size >= 3 ? 2 : 0;
    block.offset[3] = target->hasAlpha ? 3 : size;
    if (Tk_PhotoPutBlock(target->interp, target->read.photo, &block, target->read.destX,
                         target->read.destY + top - target->read.srcY, block.width, block.height,
                         TK_PHOTO_COMPOSITE_SET) != TCL_OK) {
        target->tkFailed = true;
        return false;
    }
    return true;
}

int initFormatPackage(Tcl_Interp *interp, Tk_PhotoImageFormat *format, bool *registered)
{
    const char *versionNeeded = TCL_MAJOR_VERSION > 8 ? "9.0" : "8.6";
    if (Tcl_InitStubs(interp, versionNeeded, 0) == nullptr) {
        return TCL_ERROR;
    }
    if (Tk_InitStubs(interp, versionNeeded, 0) == nullptr) {
        return TCL_ERROR;
    }
    if (!*registered) {
        Tk_CreatePhotoImageFormat(format);
        *registered = true;
    }
    return Tcl_PkgProvide(interp, PACKAGE_NAME, PACKAGE_VERSION);
}

}  // namespace zubformat
