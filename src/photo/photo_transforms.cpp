// The five transforms on photos: each kernel in the photo frame, and the
// exported C functions over them.

#include "photo_block.h"
#include "photo_transforms.h"

#include <ZUBPhoto.h>

namespace zub {

Outcome scalePhoto(Tcl_Interp *interp, Tk_PhotoHandle source, Tk_PhotoHandle target,
                   int percentX, int percentY)
{
    // A negative factor, possible only in direct calls, gives no size at all.
    if (percentX < 0 || percentY < 0) {
        return Outcome::SideLimit;
    }
    return putSameLayoutResult(interp, source, target,
                               [&](const PixelBlock &src) {
                                   return ResultSize{scaledSide(src.width, percentX),
                                                     scaledSide(src.height, percentY)};
                               },
                               [&](const PixelBlock &src, const PixelBlock &rows, int firstRow) {
                                   scaleBlock(src, rows, percentX, percentY, firstRow);
                               });
}

Outcome rotatePhoto(Tcl_Interp *interp, Tk_PhotoHandle source, Tk_PhotoHandle target,
                    int degrees)
{
    const bool quarterTurn = degrees == 90 || degrees == 270;
    return putSameLayoutResult(interp, source, target,
                               [&](const PixelBlock &src) {
                                   return quarterTurn ? ResultSize{src.height, src.width}
                                                      : ResultSize{src.width, src.height};
                               },
                               [&](const PixelBlock &src, const PixelBlock &rows, int firstRow) {
                                   rotateBlock(rotationSource(src, degrees, firstRow, rows.height),
                                               rows, degrees);
                               });
}

Outcome grayPhoto(Tcl_Interp *interp, Tk_PhotoHandle source, Tk_PhotoHandle target)
{
    return putGrayResult(interp, source, target, [](const PixelBlock &src, unsigned char *gray) {
        grayBlock(src, gray);
    });
}

Outcome ditherPhoto(Tcl_Interp *interp, Tk_PhotoHandle source, Tk_PhotoHandle target)
{
    return putGrayResult(interp, source, target,
                         [](const PixelBlock &src, unsigned char *levels) {
                             ditherBlock(src, levels);
                         });
}

namespace {

int statusOf(Outcome outcome)
{
    return outcome == Outcome::Done ? TCL_OK : TCL_ERROR;
}

}  // namespace
}  // namespace zub

extern "C" int ZUB_scaleXYTkImg(Tk_PhotoHandle photo, int percentX, int percentY)
{
    return zub::statusOf(zub::scalePhoto(nullptr, photo, photo, percentX, percentY));
}

extern "C" int ZUB_scaleTkImg(Tk_PhotoHandle photo, int percent)
{
    return ZUB_scaleXYTkImg(photo, percent, percent);
}

extern "C" int ZUB_rotateTkImg(Tk_PhotoHandle photo, int degrees)
{
    return zub::statusOf(zub::rotatePhoto(nullptr, photo, photo, degrees));
}

extern "C" int ZUB_grayTkImg(Tk_PhotoHandle photo)
{
    return zub::statusOf(zub::grayPhoto(nullptr, photo, photo));
}

extern "C" void ZUB_BWTkImg(Tk_PhotoHandle photo)
{
    zub::ditherPhoto(nullptr, photo, photo);
}
