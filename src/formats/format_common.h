// What the photo formats of the package's own share over Tk's photo format
// interface: their errors, their -format options, string data as bytes,
// whole files read and written, the rows of a decode put into the photo,
// and the entry point. Compiled into each format's library, once for each
// Tcl generation, whose headers it takes.

#ifndef ZUBPHOTO_FORMAT_COMMON_H
#define ZUBPHOTO_FORMAT_COMMON_H

#include <tcl.h>
#include <tk.h>

#include "photo_limits.h"

#include <cstddef>
#include <cstring>

#ifndef TCL_SIZE_MAX
typedef int Tcl_Size;
#endif

namespace zubformat {

// Who speaks in a format's errors: the name its messages start with, the
// word its error codes carry after ZUBPHOTO (as in ZUBPHOTO JPEG DAMAGED)
// and what data not of the format is said not to be ("not a JPEG").
struct Identity {
    const char *name;
    const char *codeWord;
    const char *description;
};

// An error of the format's own in the interpreter, when there is one.
void setError(Tcl_Interp *interp, const Identity &format, const char *errorCode,
              const char *message, ...) __attribute__((format(printf, 4, 5)));

// Calls handle(option, value) for each option of a -format value, after
// the format's name, until one fails.
template <typename Handle>
bool eachOption(Tcl_Interp *interp, const Identity &identity, Tcl_Obj *format, Handle handle)
{
    Tcl_Size count = 0;
    Tcl_Obj **words = nullptr;
    if (!format) {
        return true;
    }
    if (Tcl_ListObjGetElements(interp, format, &count, &words) != TCL_OK) {
        return false;
    }
    if (count > 0 && count % 2 == 0) {
        setError(interp, identity, "OPTION", "value for \"%s\" missing",
                 Tcl_GetString(words[count - 1]));
        return false;
    }
    for (Tcl_Size i = 1; i + 1 < count; i += 2) {
        if (!handle(Tcl_GetString(words[i]), words[i + 1])) {
            return false;
        }
    }
    return true;
}

// The place of value among choices, or -1.
template <int Count>
int choiceOf(const char *value, const char *const (&choices)[Count])
{
    for (int i = 0; i < Count; ++i) {
        if (std::strcmp(value, choices[i]) == 0) {
            return i;
        }
    }
    return -1;
}

// The value of an option that takes a whole number from least to most;
// false with the format's error "bad WHAT ...".
bool wholeOption(Tcl_Interp *interp, const Identity &format, const char *what, const char *value,
                 int least, int most, int *result);

// The value of an option that takes a boolean; false with the format's
// error.
bool booleanOption(Tcl_Interp *interp, const Identity &format, const char *what,
                   const char *value, bool *result);

// Whether bytes start a file of the format.
using StartsFormat = bool (*)(const unsigned char *bytes, Tcl_Size size);

// The bytes of string data: binary where they start the format, else
// base64 as the formats' writeString gives them. *holder keeps decoded
// bytes alive (the caller releases it).
bool dataBytes(Tcl_Interp *interp, Tcl_Obj *data, StartsFormat starts, Tcl_Obj **holder,
               const unsigned char **bytes, Tcl_Size *size);

// Whether bytes, all of the data or its start, are an image of the format
// read with the -format value, and its size; 0 while the start cannot
// tell yet.
using MatchBytes = int (*)(const unsigned char *bytes, Tcl_Size size, bool all, Tcl_Obj *format,
                           int *width, int *height);

// Tk's match of a file: the head of it, read on while matchBytes cannot
// tell yet (metadata before the size can make the head long) and the
// bytes still start the format.
int matchFile(Tcl_Channel channel, Tcl_Obj *format, StartsFormat starts, MatchBytes matchBytes,
              int *width, int *height);

// Tk's match of string data.
int matchString(Tcl_Interp *interp, Tcl_Obj *data, Tcl_Obj *format, StartsFormat starts,
                MatchBytes matchBytes, int *width, int *height);

// What Tk asks of a read: the -format value, and where the part of the
// image it wants goes in the photo.
struct ReadRequest {
    Tcl_Obj *format;
    Tk_PhotoHandle photo;
    int destX;
    int destY;
    int width;
    int height;
    int srcX;
    int srcY;
};

// A format's read of the whole of a file's bytes.
using ReadBytes = int (*)(Tcl_Interp *interp, const unsigned char *bytes, Tcl_Size size,
                          const ReadRequest &request);

// Tk's read of a file: all of it read, then handed to readBytes.
int readFile(Tcl_Interp *interp, const Identity &format, Tcl_Channel channel,
             const ReadRequest &request, ReadBytes readBytes);

// Tk's read of string data, binary or base64.
int readString(Tcl_Interp *interp, const Identity &format, Tcl_Obj *data, StartsFormat starts,
               const ReadRequest &request, ReadBytes readBytes);

// The most pixels on a side that a Tk photo keeps.
constexpr int LARGEST_PHOTO_SIDE = zublimits::LARGEST_PHOTO_SIDE;

// Whether a photo keeps an image of the size; if not, why in message.
bool photoCanKeep(int width, int height, char *message, std::size_t messageBytes);

// Where the rows of a decode go: the part of the image that Tk asked for,
// at its place in the photo. Rows hold pixelSize bytes a pixel: 1 gray, 2
// gray and alpha, 3 red, green, blue, 4 and alpha; where hasAlpha is
// false the pixels are put opaque. tkFailed says that Tk's own message is
// in the interpreter.
struct PhotoTarget {
    Tcl_Interp *interp;
    ReadRequest part;
    int pixelSize;
    bool hasAlpha;
    bool tkFailed;
};

// Takes the size of the decoded image and the layout of its pixels:
// refuses, with a message, a side over what a photo keeps, and clips the
// part asked for to the image.
bool sizeTarget(PhotoTarget *target, int width, int height, int pixelSize, bool hasAlpha,
                char *message, std::size_t messageBytes);

// Gives the photo the size of the part asked for at its place, at once,
// not band by band.
bool expandTarget(PhotoTarget *target);

// Puts what falls in the part asked for of count rows from firstRow on.
bool putRows(PhotoTarget *target, int firstRow, int count, const unsigned char *pixels,
             int pitch);

// A file's bytes made whole in memory, and what frees them.
struct Encoded {
    unsigned char *bytes;
    std::size_t size;
    void (*release)(void *bytes);
};

// A format's encode of a photo, with the -format value; false with the
// format's error.
using EncodePhoto = bool (*)(Tcl_Interp *interp, Tcl_Obj *format, Tk_PhotoImageBlock *block,
                             Encoded *encoded);

// Tk's write of a file, made only once the whole image is encoded.
int writeFile(Tcl_Interp *interp, const Identity &format, const char *fileName,
              Tcl_Obj *formatValue, Tk_PhotoImageBlock *block, EncodePhoto encode);

// Tk's write of data: in base64, as Img's formats give it.
int writeString(Tcl_Interp *interp, Tcl_Obj *format, Tk_PhotoImageBlock *block,
                EncodePhoto encode);

// Whether a format writes: it has an encoder.
constexpr bool writes(EncodePhoto encode)
{
    return encode != nullptr;
}

// Tk's photo format for a format of the package's own, its functions made
// of the format's parts. A format without an encoder reads only.
template <const Identity &identity, StartsFormat starts, MatchBytes matchBytes,
          ReadBytes readBytes, EncodePhoto encode = nullptr>
struct PhotoFormat {
    static int matchFileProc(Tcl_Channel channel, const char *, Tcl_Obj *format, int *width,
                             int *height, Tcl_Interp *)
    {
        return matchFile(channel, format, starts, matchBytes, width, height);
    }

    static int matchStringProc(Tcl_Obj *data, Tcl_Obj *format, int *width, int *height,
                               Tcl_Interp *interp)
    {
        return matchString(interp, data, format, starts, matchBytes, width, height);
    }

    static int readFileProc(Tcl_Interp *interp, Tcl_Channel channel, const char *,
                            Tcl_Obj *format, Tk_PhotoHandle photo, int destX, int destY,
                            int width, int height, int srcX, int srcY)
    {
        const ReadRequest request{format, photo, destX, destY, width, height, srcX, srcY};
        return readFile(interp, identity, channel, request, readBytes);
    }

    static int readStringProc(Tcl_Interp *interp, Tcl_Obj *data, Tcl_Obj *format,
                              Tk_PhotoHandle photo, int destX, int destY, int width, int height,
                              int srcX, int srcY)
    {
        const ReadRequest request{format, photo, destX, destY, width, height, srcX, srcY};
        return readString(interp, identity, data, starts, request, readBytes);
    }

    static int writeFileProc(Tcl_Interp *interp, const char *fileName, Tcl_Obj *format,
                             Tk_PhotoImageBlock *block)
    {
        return writeFile(interp, identity, fileName, format, block, encode);
    }

    static int writeStringProc(Tcl_Interp *interp, Tcl_Obj *format, Tk_PhotoImageBlock *block)
    {
        return writeString(interp, format, block, encode);
    }

    static Tk_PhotoImageFormat make()
    {
        return Tk_PhotoImageFormat{const_cast<char *>(identity.name),
                                   matchFileProc,
                                   matchStringProc,
                                   readFileProc,
                                   readStringProc,
                                   writes(encode) ? writeFileProc : nullptr,
                                   writes(encode) ? writeStringProc : nullptr,
                                   nullptr};
    }
};

// Binds the library to the interpreter's Tcl and Tk, of the generation it
// is built for: a Tcl 9 build binds only to 9.x, an 8 build to 8.6 and
// later 8.x.
bool initStubs(Tcl_Interp *interp);

// The package's entry point for a single format: binds to the Tcl
// generation, registers the format with Tk once in each thread (Tk keeps
// the formats of each; a second interpreter of the same thread finds it
// there already) and provides the package.
int initPackage(Tcl_Interp *interp, Tk_PhotoImageFormat *format, bool *registered);

}  // namespace zubformat

#endif
