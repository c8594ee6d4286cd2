// What the photo formats of the package's own share in their Tk layer: the
// errors they set, their -format options, string data as bytes, and the
// encoded bytes written to a file or handed back as data. Compiled into each
// format's library for its Tcl generation, whose headers it takes.

#ifndef ZUBPHOTO_FORMAT_COMMON_H
#define ZUBPHOTO_FORMAT_COMMON_H

#include <tcl.h>
#include <tk.h>

#include <cstdarg>
#include <cstddef>
#include <cstring>

#ifndef TCL_SIZE_MAX
typedef int Tcl_Size;
#endif

namespace zubformat {

// Binds the library to the interpreter's Tcl and Tk, of the generation it
// is built for: a Tcl 9 build binds only to 9.x, an 8 build to 8.6 and
// later 8.x.
bool initStubs(Tcl_Interp *interp);

// A format's name, which starts its messages, and the word of its error
// codes (ZUBPHOTO word code).
struct Names {
    const char *format;
    const char *errorWord;
};

// Room for any message of a codec's, and more.
constexpr std::size_t MESSAGE_BYTES = 520;

// An error of the format's own in the interpreter, when there is one.
void setError(Tcl_Interp *interp, const Names &names, const char *errorCode, const char *format,
              ...) __attribute__((format(printf, 4, 5)));
void setErrorV(Tcl_Interp *interp, const Names &names, const char *errorCode, const char *format,
               va_list arguments) __attribute__((format(printf, 4, 0)));

// Calls handle(option, value) for each option of a -format value, after
// the format's name, until one fails.
template <typename Handle>
bool eachOption(Tcl_Interp *interp, const Names &names, Tcl_Obj *format, Handle handle)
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
        setError(interp, names, "OPTION", "value for \"%s\" missing",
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

// The bytes of string data: binary when isEncoded says they start a file of
// the format, else base64 as writeString gives them. *holder keeps decoded
// bytes alive (the caller releases it).
bool dataBytes(Tcl_Interp *interp, Tcl_Obj *data,
               bool (*isEncoded)(const unsigned char *bytes, Tcl_Size size), Tcl_Obj **holder,
               const unsigned char **bytes, Tcl_Size *size);

// The rest of a channel's bytes, in an object the caller releases; null with
// an error in interp when reading fails.
Tcl_Obj *readRest(Tcl_Interp *interp, const Names &names, Tcl_Channel channel);

// Where the rows of a decode go: the part of the image that Tk asked for,
// at its place in the photo. tkFailed says that Tk's own message is in the
// interpreter.
struct PhotoTarget {
    Tcl_Interp *interp;
    Tk_PhotoHandle photo;
    int destX;
    int destY;
    int width;
    int height;
    int srcX;
    int srcY;
    int pixelSize;
    bool tkFailed;
};

// Takes the size of the decoded image and its bytes per pixel (1 gray, 2
// gray and alpha, 3 red, green, blue, 4 and alpha): refuses, with a message,
// a side over what a Tk photo keeps, and clips the part asked for to the
// image.
bool sizeTarget(PhotoTarget *target, int width, int height, int pixelSize, char *message,
                std::size_t messageBytes);

// Gives the photo the size of the part asked for at its place, at once, not
// band by band.
bool expandTarget(PhotoTarget *target);

// Puts what falls in the part asked for of count rows from firstRow on.
bool putRows(PhotoTarget *target, int firstRow, int count, const unsigned char *pixels,
             int pitch);

// Writes encoded bytes into a file made or emptied for them.
int writeFile(Tcl_Interp *interp, const Names &names, const char *fileName,
              const unsigned char *bytes, Tcl_Size size);

// Encoded bytes as the interpreter's result in base64, as Img's formats
// give their data.
int setBase64Result(Tcl_Interp *interp, const unsigned char *bytes, Tcl_Size size);

}  // namespace zubformat

#endif
