// The photo image format "zubbmp": BMP files and data of every header
// version read into photos, alpha kept, over Tk's photo format interface.
// Writing is left to the bmp format of the Img package. The name does not
// start with "bmp", so that Img's format and this one each answer only to
// their own -format.

#include "bmp_codec.h"
#include "format_common.h"

#include <tcl.h>
#include <tk.h>

namespace {

const zubformat::Identity BMP{"zubbmp", "BMP", "BMP"};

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
        zubformat::setError(interp, BMP, "OPTION", "bad option \"%s\": the format takes no options",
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
int matchBytes(const unsigned char *bytes, Tcl_Size size, bool, Tcl_Obj *, int *width,
               int *height)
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

bool photoSized(void *context, int width, int height, bool hasAlpha, char *message)
{
    zubformat::PhotoTarget *target = static_cast<zubformat::PhotoTarget *>(context);
    return zubformat::sizeTarget(target, width, height, 4, hasAlpha, message,
                                 zubbmp::MESSAGE_BYTES)
           && zubformat::expandTarget(target);
}

bool photoRows(void *context, int firstRow, int count, const unsigned char *pixels, int pitch,
               char *)
{
    return zubformat::putRows(static_cast<zubformat::PhotoTarget *>(context), firstRow, count,
                              pixels, pitch);
}

int readBytes(Tcl_Interp *interp, const unsigned char *bytes, Tcl_Size size,
              const zubformat::ReadRequest &request)
{
    if (!noOptions(interp, request.format)) {
        return TCL_ERROR;
    }
    zubformat::PhotoTarget target{interp, request, 4, false, false};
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
        zubformat::setError(interp, BMP, "DAMAGED", "damaged BMP data: %s", message);
        break;
    case zubbmp::Verdict::Unsupported:
        zubformat::setError(interp, BMP, "UNSUPPORTED", "%s", message);
        break;
    case zubbmp::Verdict::NotBmp:
        zubformat::setError(interp, BMP, "FORMAT", "%s", message);
        break;
    case zubbmp::Verdict::Stopped:
        zubformat::setError(interp, BMP, "LIMIT", "%s", message);
        break;
    }
    return TCL_ERROR;
}

Tk_PhotoImageFormat bmpFormat =
    zubformat::PhotoFormat<BMP, startsBmpData, matchBytes, readBytes>::make();

}  // namespace

extern "C" __attribute__((visibility("default"))) int Zubphotobmp_Init(Tcl_Interp *interp)
{
    static thread_local bool registered = false;
    return zubformat::initPackage(interp, &bmpFormat, &registered);
}
