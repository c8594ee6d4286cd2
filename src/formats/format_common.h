// What the photo formats of the package share on the Tcl side: their error
// messages and the bytes of string data. Compiled into each format's
// library, for the Tcl generation of that library.

#ifndef ZUBPHOTO_FORMAT_COMMON_H
#define ZUBPHOTO_FORMAT_COMMON_H

#include <tcl.h>
#include <tk.h>

#include <cstdarg>
#include <cstddef>

#ifndef TCL_SIZE_MAX
typedef int Tcl_Size;
#endif

namespace zubformat {

// Sets "formatName: message" as interp's result (when there is an interp)
// and the error code {ZUBPHOTO family errorCode}.
void setErrorV(Tcl_Interp *interp, const char *formatName, const char *family,
               const char *errorCode, const char *format, va_list arguments);

// The bytes of string data: binary when isFormat takes them as they are,
// else base64 as the formats' data writers give it. *holder keeps decoded
// bytes alive (the caller releases it).
bool dataBytes(Tcl_Interp *interp, Tcl_Obj *data,
               bool (*isFormat)(const unsigned char *bytes, Tcl_Size size), Tcl_Obj **holder,
               const unsigned char **bytes, Tcl_Size *size);

// A read as Tk asks for it: the -format value, and the part of the image
// to put where in the photo.
struct PhotoRead {
    Tcl_Obj *format;
    Tk_PhotoHandle photo;
    int destX;
    int destY;
    int width;
    int height;
    int srcX;
    int srcY;
};

// Where the rows of a decode go: the read's part of the image, at its
// place in the photo. Rows hold pixelSize bytes a pixel: 1 gray, 3 red,
// green, blue, 4 with alpha after them (used where hasAlpha).
struct PhotoTarget {
    Tcl_Interp *interp;
    PhotoRead read;
    int pixelSize;
    bool hasAlpha;
    bool tkFailed;
};

// Takes the size of the decoded image: refuses one over what a photo
// keeps (with a message), clips the part asked for to it and gives the
// photo its size once, not band by band.
bool sizePhoto(PhotoTarget *target, int width, int height, char *message,
               std::size_t messageBytes);

// Puts the rows from firstRow on that fall in the part asked for. Without
// alpha they are put opaque: an alpha offset past the pixel tells Tk there
// is none.
bool putRows(PhotoTarget *target, int firstRow, int count, const unsigned char *pixels,
             int pitch);

// How a format reads: its name and error family, what its bytes start
// with, the message for data that is not of it, and the read of its bytes.
struct Reader {
    const char *name;
    const char *family;
    bool (*isFormat)(const unsigned char *bytes, Tcl_Size size);
    const char *notFormat;
    int (*readBytes)(Tcl_Interp *interp, const unsigned char *bytes, Tcl_Size size,
                     const PhotoRead &read);
};

// Reads the channel whole, then its bytes.
int readChannel(const Reader &reader, Tcl_Interp *interp, Tcl_Channel channel,
                const PhotoRead &read);

// Reads string data, binary or base64.
int readData(const Reader &reader, Tcl_Interp *interp, Tcl_Obj *data, const PhotoRead &read);

// The file and string readers of a Tk photo format, over those two.
template <const Reader &reader>
int readFileProc(Tcl_Interp *interp, Tcl_Channel channel, const char *, Tcl_Obj *format,
                 Tk_PhotoHandle photo, int destX, int destY, int width, int height, int srcX,
                 int srcY)
{
    return readChannel(reader, interp, channel,
                       {format, photo, destX, destY, width, height, srcX, srcY});
}

template <const Reader &reader>
int readStringProc(Tcl_Interp *interp, Tcl_Obj *data, Tcl_Obj *format, Tk_PhotoHandle photo,
                   int destX, int destY, int width, int height, int srcX, int srcY)
{
    return readData(reader, interp, data, {format, photo, destX, destY, width, height, srcX, srcY});
}

// The body of a format package's entry point: binds to the Tcl generation
// the library is built for (9.x for a Tcl 9 build, 8.6 and later 8.x
// otherwise), registers the format once a thread (Tk keeps the formats of
// each thread; a second interpreter of the same thread finds it there
// already) and provides the package.
int initFormatPackage(Tcl_Interp *interp, Tk_PhotoImageFormat *format, bool *registered);

}  // namespace zubformat

#endif
