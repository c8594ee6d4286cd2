// The photo image format "zubbmp": BMP files and data of every header
// version read into photos, alpha kept, over Tk's photo format interface.
// Writing is left to the bmp format of the Img package. The name does not
// start with "bmp", so that Img's format and this one each answer only to
// their own -format.

#include "bmp_codec.h"
#include "format_common.h"

#include <tcl.h>
#include <tk.h>

#include <cstdarg>

namespace {

const char FORMAT_NAME[] = "zubbmp";
// Enough for the largest header, its masks and a palette of 256.
constexpr Tcl_Size HEAD_BYTES = 4096;

void setError(Tcl_Interp *interp, const char *errorCode, const char *format, ...)
    __attribute__((format(printf, 3, 4)));

void setError(Tcl_Interp *interp, const char *errorCode, const char *format, ...)
{
    va_list arguments;
    va_start(arguments, format);
    zubformat::setErrorV(interp, FORMAT_NAME, "BMP", errorCode, format, arguments);
    va_end(arguments);
}

// The format reads as the file says, with no options to give.
bool noOptions(Tcl_Interp *interp, Tcl_Obj *format)
{
    Tcl_Size count = 0;
    Tcl_Obj **words = nullptr;
    if (!format) {
        return true;
    }
    if (Tcl_ListObjGetElements(interp, format, &count, &words) != TCL_OK) {
        return false;
    }
    if (count > 1) {
        setError(interp, "OPTION", "bad option \"%s\": the format takes no options",
                 Tcl_GetString(words[1]));
        return false;
    }
    return true;
}

bool startsBmpData(const unsigned char *bytes, Tcl_Size size)
{
    return zubbmp::startsBmp(bytes, static_cast<std::size_t>(size));
}

// Whether bytes are a BMP, and its size. A BMP that cannot be read is
// taken too, as one pixel, so that the read says why.
int matchBytes(const unsigned char *bytes, Tcl_Size size, int *width, int *height)
{
    if (!startsBmpData(bytes, size)) {
        return 0;
    }
    char message[zubbmp::MESSAGE_BYTES];
    if (zubbmp::readSize(bytes, static_cast<std::size_t>(size), width, height, message)
        != zubbmp::Verdict::Done) {
        *width = 1;
        *height = 1;
    }
    return 1;
}

int matchFile(Tcl_Channel channel, const char *, Tcl_Obj *, int *width, int *height,
              Tcl_Interp *)
{
    Tcl_Obj *head = Tcl_NewObj();
    Tcl_IncrRefCount(head);
    int matched = 0;
    if (Tcl_ReadChars(channel, head, HEAD_BYTES, 0) >= 0) {
        Tcl_Size size;
        const unsigned char *bytes = Tcl_GetByteArrayFromObj(head, &size);
        matched = matchBytes(bytes, size, width, height);
    }
    Tcl_DecrRefCount(head);
    return matched;
}

int matchString(Tcl_Obj *data, Tcl_Obj *, int *width, int *height, Tcl_Interp *interp)
{
    Tcl_Obj *holder;
    const unsigned char *bytes;
    Tcl_Size size;
    int matched = 0;
    if (zubformat::dataBytes(interp, data, startsBmpData, &holder, &bytes, &size)) {
        matched = matchBytes(bytes, size, width, height);
    }
    if (holder) {
        Tcl_DecrRefCount(holder);
    }
    return matched;
}

bool photoSized(void *context, int width, int height, bool hasAlpha, char *message)
{
    zubformat::PhotoTarget *target = static_cast<zubformat::PhotoTarget *>(context);
    target->hasAlpha = hasAlpha;
    return zubformat::sizePhoto(target, width, height, message, zubbmp::MESSAGE_BYTES);
}

bool photoRows(void *context, int firstRow, int count, const unsigned char *pixels, int pitch,
               char *)
{
    return zubformat::putRows(static_cast<zubformat::PhotoTarget *>(context), firstRow, count,
                              pixels, pitch);
}

int readBytes(Tcl_Interp *interp, const unsigned char *bytes, Tcl_Size size,
              const zubformat::PhotoRead &read)
{
    if (!noOptions(interp, read.format)) {
        return TCL_ERROR;
    }
    zubformat::PhotoTarget target{interp, read, 4, false, false};
    const zubbmp::RowSink sink{&target, photoSized, photoRows};
    char message[zubbmp::MESSAGE_BYTES];
    const zubbmp::Verdict status =
        zubbmp::decode(bytes, static_cast<std::size_t>(size), sink, message);
    if (target.tkFailed) {
        return TCL_ERROR;  // Tk's own message stays
    }
    switch (status) {
    case zubbmp::Verdict::Done:
        return TCL_OK;
    case zubbmp::Verdict::Damaged:
        setError(interp, "DAMAGED", "damaged BMP data: %s", message);
        break;
    case zubbmp::Verdict::Unsupported:
        setError(interp, "UNSUPPORTED", "%s", message);
        break;
    case zubbmp::Verdict::NotBmp:
        setError(interp, "FORMAT", "%s", message);
        break;
    case zubbmp::Verdict::Stopped:
        setError(interp, "LIMIT", "%s", message);
        break;
    }
    return TCL_ERROR;
}

const zubformat::Reader READER = {FORMAT_NAME, "BMP", startsBmpData, "not a BMP", readBytes};

Tk_PhotoImageFormat bmpFormat = {
    FORMAT_NAME, matchFile, matchString, zubformat::readFileProc<READER>,
    zubformat::readStringProc<READER>, nullptr, nullptr, nullptr,
};

}  // namespace

extern "C" __attribute__((visibility("default"))) int Zubphotobmp_Init(Tcl_Interp *interp)
{
    static thread_local bool registered = false;
    return zubformat::initFormatPackage(interp, &bmpFormat, &registered);
}
