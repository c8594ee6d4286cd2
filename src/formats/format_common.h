// What the photo formats of the package's own share over Tk's photo format
// interface: their errors, their -format options, string data as bytes,
// and whole files read and written. Compiled into each format's library,
// once for each Tcl generation.

#ifndef ZUBPHOTO_FORMAT_COMMON_H
#define ZUBPHOTO_FORMAT_COMMON_H

#include <tcl.h>
#include <tk.h>

#include <cstddef>
#include <cstring>

#ifndef TCL_SIZE_MAX
typedef int Tcl_Size;
#endif

namespace zubformat {

// Who speaks in a format's errors: the name its messages start with, the
// word its error codes carry after ZUBPHOTO (as in ZUBPHOTO JPEG DAMAGED)
// and what people call the format.
struct Identity {
    const char *name;
    const char *codeWord;
    const char *description;
};

// The longest message a format sets.
constexpr std::size_t MESSAGE_BYTES = 520;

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

// Whether bytes start a file of the format.
using StartsFormat = bool (*)(const unsigned char *bytes, Tcl_Size size);

// The bytes of string data: binary where they start the format, else
// base64 as the formats' writeString gives them. *holder keeps decoded
// bytes alive (the caller releases it).
bool dataBytes(Tcl_Interp *interp, Tcl_Obj *data, StartsFormat starts, Tcl_Obj **holder,
               const unsigned char **bytes, Tcl_Size *size);

// Whether bytes, all of the data or its start, are an image of the format
// read with the -format value, and its size.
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

// Tk's photo format for a format of the package's own, its functions made
// of the format's parts.
template <const Identity &identity, StartsFormat starts, MatchBytes matchBytes,
          ReadBytes readBytes, EncodePhoto encode>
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
        return Tk_PhotoImageFormat{identity.name,  matchFileProc, matchStringProc,
                                   readFileProc,   readStringProc, writeFileProc,
                                   writeStringProc, nullptr};
    }
};

// The package's entry point: binds to the Tcl generation the library is
// built for, registers the format with Tk once in each thread (Tk keeps
// the formats of each; a second interpreter of the same thread finds it
// there already) and provides the package.
int initPackage(Tcl_Interp *interp, Tk_PhotoImageFormat *format, bool *registered);

}  // namespace zubformat

#endif
