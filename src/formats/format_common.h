// What the photo formats of the package's own share over Tk's photo format
// interface: their errors, their -format options, string data as bytes,
// matches from what the bytes declare, whole files read, encoders' bytes
// written into files and channels as they come, the rows of a decode put
// into the photo, and the entry point with the commands by which a package
// describes its formats and writes into channels. Compiled into each
// format's library, once for each Tcl generation, whose headers it takes.

#ifndef ZUBPHOTO_FORMAT_COMMON_H
#define ZUBPHOTO_FORMAT_COMMON_H

#include <tcl.h>
#include <tk.h>

#include "codec_outcome.h"
#include "codec_picture.h"

#include <cstddef>
#include <cstring>

#ifndef TCL_SIZE_MAX
typedef int Tcl_Size;
#endif

namespace zubformat {

// Who speaks in a format's errors: the name its messages start with, the
// word its error codes carry after ZUBPHOTO (as in ZUBPHOTO JPEG DAMAGED),
// what data not of the format is said not to be ("not a JPEG"), and what
// people call the format, in other messages ("damaged JPEG data") and its
// description (the description where there is none).
struct Identity {
    const char *name;
    const char *codeWord;
    const char *description;
    const char *label;
};

// The error of a read's outcome that is not Done: its message and the code
// ZUBPHOTO <codeWord> <kind>, with the detail the commands' codes carry
// after a kind of theirs: a limit adds SIDE or BUFFER and the declared
// width and height (or CODEC for a library's own), memory ALLOC. Stopped
// sets none: Tk's own message stays.
void setOutcomeError(Tcl_Interp *interp, const Identity &format,
                     const zubcodec::Outcome &outcome);

// The kind of error of a verdict: FORMAT, DAMAGED, UNSUPPORTED, LIMIT,
// MEMORY or READ; null for Done and Stopped, which are none.
const char *errorKind(zubcodec::Verdict verdict);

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

// Names, as a format's facts and options list them.
struct Names {
    const char *const *names;
    int count;
};

template <int Count>
constexpr Names namesOf(const char *const (&names)[Count])
{
    return Names{names, Count};
}

// The option that every format reads with, to read damaged data as far as
// it goes instead of failing.
inline constexpr char ALLOW_DAMAGED[] = "-allowdamaged";

// The read options of a format that takes -allowdamaged alone, and their
// reading: false with the format's error.
inline constexpr const char *ALLOW_DAMAGED_NAMES[] = {ALLOW_DAMAGED};
constexpr Names ALLOW_DAMAGED_ALONE = namesOf(ALLOW_DAMAGED_NAMES);
bool allowDamagedAlone(Tcl_Interp *interp, const Identity &format, Tcl_Obj *formatValue,
                       bool *allowDamaged);

// The format's error for an option it does not take on reading.
void setUnknownReadOption(Tcl_Interp *interp, const Identity &format, const char *option,
                          const Names &options);

// Calls handle(index, value) with the place in options of each read option
// of a -format value, until one fails; an option not among them is the
// format's error, which lists them.
template <typename Handle>
bool eachReadOption(Tcl_Interp *interp, const Identity &identity, Tcl_Obj *format,
                    const Names &options, Handle handle)
{
    return eachOption(interp, identity, format, [&](const char *option, Tcl_Obj *value) {
        for (int i = 0; i < options.count; ++i) {
            if (std::strcmp(option, options.names[i]) == 0) {
                return handle(i, value);
            }
        }
        setUnknownReadOption(interp, identity, option, options);
        return false;
    });
}

// The bytes of an option that takes binary data (an ICC profile, EXIF,
// XMP as UTF-8); false with the format's error "bad WHAT ..." for a value
// with characters that are not bytes.
bool bytesOption(Tcl_Interp *interp, const Identity &format, const char *what, Tcl_Obj *value,
                 const unsigned char **bytes, std::size_t *length);

// Whether bytes start a file of the format.
using StartsFormat = bool (*)(const unsigned char *bytes, Tcl_Size size);

// The bytes of string data: binary where they start the format, else
// base64 as the formats' writeString gives them. *holder keeps decoded
// bytes alive (the caller releases it).
bool dataBytes(Tcl_Interp *interp, Tcl_Obj *data, StartsFormat starts, Tcl_Obj **holder,
               const unsigned char **bytes, Tcl_Size *size);

// Whether bytes, the start of data of total bytes (0 while that is not
// known; size when the bytes are all of it), are an image of the format
// read with the -format value, and its size; 0 while the start cannot
// tell yet.
using MatchBytes = int (*)(const unsigned char *bytes, Tcl_Size size, Tcl_WideInt total,
                           Tcl_Obj *format, int *width, int *height);

// What bytes, the start of data of total bytes as for MatchBytes, declare
// when read with the -format value, as the format's codec tells it: the
// match, the format's identify command and, in the codec, the read go by
// the same rule.
using DeclareBytes = zubcodec::Outcome (*)(const unsigned char *bytes, Tcl_Size size,
                                           Tcl_WideInt total, Tcl_Obj *format);

// Tk's match of a declaration: not the format, or cannot tell yet (0); the
// size the read makes; or, for bytes of the format that the read will
// refuse (damaged, of a kind not read, larger than a photo keeps), one
// pixel, since Tk makes the photo the size the match gives before it asks
// for the read, which then says why.
int matchDeclared(const zubcodec::Outcome &declared, int *width, int *height);

template <DeclareBytes declare>
int matchDeclaration(const unsigned char *bytes, Tcl_Size size, Tcl_WideInt total,
                     Tcl_Obj *format, int *width, int *height)
{
    return matchDeclared(declare(bytes, size, total, format), width, height);
}

// Tk's match of a file: the head of it, read on while matchBytes cannot
// tell yet (metadata before the size can make the head long) and the bytes
// still start the format, with the size of the file where the channel can
// tell it.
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

// Where the rows of a decode go: the part of the image that Tk asked for,
// at its place in the photo. Rows hold pixelSize bytes a pixel: 1 gray, 2
// gray and alpha, 3 red, green, blue, 4 and alpha; where hasAlpha is
// false the pixels are put opaque.
struct PhotoTarget {
    Tcl_Interp *interp;
    ReadRequest part;
    int pixelSize;
    bool hasAlpha;
};

// Takes the size of the decoded image, which the codec has held to what a
// photo keeps, and the layout of its pixels, and clips the part asked for
// to the image.
void sizeTarget(PhotoTarget *target, int width, int height, int pixelSize, bool hasAlpha);

// Gives the photo the size of the part asked for at its place, at once,
// not band by band; Stopped when Tk fails, its message in the interpreter.
zubcodec::Verdict expandTarget(PhotoTarget *target);

// Puts what falls in the part asked for of count rows from firstRow on;
// Stopped when Tk fails, its message in the interpreter.
zubcodec::Verdict putRows(PhotoTarget *target, int firstRow, int count,
                          const unsigned char *pixels, int pitch);

// Where a write goes: a file, made only at the first byte so that a write
// refused before it (a bad option, an empty photo) makes none, or a
// channel that the caller opened. error is the system's errno of the first
// failure, 0 while there is none; opening tells a file that could not be
// made from one that could not be written.
struct Destination {
    Tcl_Interp *interp;
    const char *fileName;
    Tcl_Channel channel;
    int error;
    bool opening;
};

// The output of an encoder into the destination: each piece written at
// once through Tcl_Write, each result checked.
zubcodec::Output outputInto(Destination *destination);

// A format's encode of a photo into output, with the -format value; false
// with the format's error, which the output's own failure, when that was
// the cause, then replaces.
using EncodePhoto = bool (*)(Tcl_Interp *interp, Tcl_Obj *format, Tk_PhotoImageBlock *block,
                             const zubcodec::Output &output);

// The photo's block as an encoder's picture, with its alpha channel where
// Tk's block has one (Tk puts the offset of a missing one past the pixel).
zubcodec::Picture pictureOf(const Tk_PhotoImageBlock &block);

// Whether the block has pixels; if not, false with the format's EMPTY
// error, "an empty photo cannot be written as WHAT".
bool hasPixels(Tcl_Interp *interp, const Identity &format, const Tk_PhotoImageBlock &block,
               const char *what);

// Tk's write of a file: its bytes go into the file as they are made; the
// close is checked too. A write that fails removes the regular file it
// was writing, so that no file cut short is left to be taken for an image.
int writeFile(Tcl_Interp *interp, const Identity &format, const char *fileName,
              Tcl_Obj *formatValue, Tk_PhotoImageBlock *block, EncodePhoto encode);

// A write into a channel open for writing, made binary; it is flushed,
// not closed. A failure of the system names the channel and its reason.
int writeChannel(Tcl_Interp *interp, const Identity &format, Tcl_Channel channel,
                 Tcl_Obj *formatValue, Tk_PhotoImageBlock *block, EncodePhoto encode);

// Tk's write of data: in base64, as Img's formats give it.
int writeString(Tcl_Interp *interp, Tcl_Obj *format, Tk_PhotoImageBlock *block,
                EncodePhoto encode);

// The format's command that writes a photo into an open channel:
// NAME photo channel ?option value ...?, with the options of its -format.
void createWriteCommand(Tcl_Interp *interp, const char *name, const Identity &format,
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
// is built for (tcl_versions.h).
bool initStubs(Tcl_Interp *interp);

// What a format's describe command says of it beside its identity and Tk's
// record: the file extensions that name it (the first the one to give a
// new file), whether it keeps alpha, its quality (none where least is
// greater than most) and the options it reads and writes with.
struct Quality {
    int least;
    int most;
    int byDefault;
};

struct Facts {
    Names extensions;
    bool keepsAlpha;
    Quality quality;
    Names readOptions;
    Names writeOptions;
};

constexpr Quality NO_QUALITY{1, 0, 0};

// A photo format of a package: who it is, Tk's record of it (made by
// PhotoFormat), its facts and the declaration its match goes by; for a
// format that writes, its encoder and the name in the package's namespace
// of its command that writes into channels (see createWriteCommand).
struct PackagedFormat {
    const Identity *identity;
    Tk_PhotoImageFormat *format;
    const Facts *facts;
    DeclareBytes declare;
    EncodePhoto encode;
    const char *writeCommand;
};

// A package of photo formats, the namespace of its commands and, where
// its describe does more than describeFormats, the command's own procedure
// (its client data is the package).
struct Package {
    const char *space;
    const PackagedFormat *formats;
    int count;
    Tcl_ObjCmdProc *describe;
};

// The package's describe without arguments: a dictionary from each photo
// format's name to a dictionary of its facts.
int describeFormats(Tcl_Interp *interp, const Package &package);

// The package's entry point: binds to the Tcl generation, registers the
// formats with Tk once in each thread (Tk keeps the formats of each; a
// second interpreter of the same thread finds them there already), makes
// the commands SPACE::describe and SPACE::identify and each writing
// format's write command, and provides the package.
int initPackage(Tcl_Interp *interp, const Package &package, bool *registered);

}  // namespace zubformat

#endif
