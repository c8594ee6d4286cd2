// The photo image format "zubbmp": BMP files and data of every header
// version read into photos, alpha kept, over Tk's photo format interface.
// Writing is left to the bmp format of the Img package. The name does not
// start with "bmp", so that Img's format and this one each answer only to
// their own -format. zubphoto::bmp::describe and identify tell programs
// what the format is and what bytes declare.

#include "bmp_codec.h"
#include "format_common.h"

#include <tcl.h>
#include <tk.h>

namespace {

const zubformat::Identity BMP{"zubbmp", "BMP", "BMP", "BMP"};

bool startsBmpData(const unsigned char *bytes, Tcl_Size size)
{
    return zubbmp::startsBmp(bytes, static_cast<std::size_t>(size));
}

// What bytes declare; a BMP whose rows the file cannot hold is refused
// before Tk sizes the photo, whatever the options.
zubcodec::Outcome declareBmp(const unsigned char *bytes, Tcl_Size size, Tcl_WideInt total,
                             Tcl_Obj *)
{
    return zubbmp::declare(bytes, static_cast<std::size_t>(size),
                           static_cast<std::size_t>(total));
}

zubcodec::Verdict photoSized(void *context, int width, int height, bool hasAlpha, char *)
{
    zubformat::PhotoTarget *target = static_cast<zubformat::PhotoTarget *>(context);
    zubformat::sizeTarget(target, width, height, 4, hasAlpha);
    return zubformat::expandTarget(target);
}

zubcodec::Verdict photoRows(void *context, int firstRow, int count, const unsigned char *pixels,
                            int pitch, char *)
{
    return zubformat::putRows(static_cast<zubformat::PhotoTarget *>(context), firstRow, count,
                              pixels, pitch);
}

int readBytes(Tcl_Interp *interp, const unsigned char *bytes, Tcl_Size size,
              const zubformat::ReadRequest &request)
{
    zubbmp::Options options{false};
    if (!zubformat::allowDamagedAlone(interp, BMP, request.format, &options.allowDamaged)) {
        return TCL_ERROR;
    }
    zubformat::PhotoTarget target{interp, request, 4, false};
    const zubbmp::RowSink sink{&target, photoSized, photoRows};
    const zubcodec::Outcome outcome =
        zubbmp::decode(bytes, static_cast<std::size_t>(size), options, sink);
    if (outcome.verdict == zubcodec::Verdict::Done) {
        return TCL_OK;
    }
    zubformat::setOutcomeError(interp, BMP, outcome);  // Tk's own message stays
    return TCL_ERROR;
}

// Its match reads on until the declared rows are there.
Tk_PhotoImageFormat bmpFormat =
    zubformat::PhotoFormat<BMP, startsBmpData, zubformat::matchDeclaration<declareBmp>,
                           readBytes>::make();

const char *const EXTENSIONS[] = {".bmp"};
const zubformat::Facts FACTS{zubformat::namesOf(EXTENSIONS), true, zubformat::NO_QUALITY,
                             zubformat::ALLOW_DAMAGED_ALONE, {nullptr, 0}};
const zubformat::PackagedFormat FORMATS[] = {{&BMP, &bmpFormat, &FACTS, declareBmp}};
const zubformat::Package PACKAGE{"::zubphoto::bmp", FORMATS, 1, nullptr};

}  // namespace

extern "C" __attribute__((visibility("default"))) int Zubphotobmp_Init(Tcl_Interp *interp)
{
    static thread_local bool registered = false;
    return zubformat::initPackage(interp, PACKAGE, &registered);
}
