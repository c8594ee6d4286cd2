// The photo image format "zubpng": PNG files and data read into photos,
// damage refused, metadata chunks handed to the caller, and photos written
// as the smallest PNG that keeps every pixel, with metadata, over Tk's
// photo format interface. Its name does not start with "png", so that Tk's
// own format and this one each answer only to their own -format. Beside
// it, ::zubphoto::png::write writes a photo into an open channel, and
// describe and identify tell programs what the format is and what bytes
// declare.

#include "format_common.h"
#include "png_codec.h"

#include <tcl.h>
#include <tk.h>

#include <cstdio>
#include <cstring>

namespace {

// Goes into each error set below, is a template argument of PhotoFormat and has its address kept
// in FORMATS, so it must live as long as the library is loaded.
const zubformat::Identity PNG{"zubpng", "PNG", "PNG", "PNG"};

// readOptions tells these apart by position: index 0 is -chunks, and whatever else comes is read
// as the damage switch. A new or moved entry needs its own branch there. FACTS reports the same
// table.
const char *const READ_OPTIONS[] = {"-chunks", zubformat::ALLOW_DAMAGED};

// The defaults refuse damage and ask for no metadata. chunksVariable is borrowed from the format's
// value without a reference, so the format must outlive the read.
struct ReadOptions {
    zubpng::Reading reading{false, false};
    Tcl_Obj *chunksVariable = nullptr;
};

bool readOptions(Tcl_Interp *interp, Tcl_Obj *format, ReadOptions *options)
{
    const zubformat::Names names = zubformat::namesOf(READ_OPTIONS);
    return zubformat::eachReadOption(interp, PNG, format, names, [&](int index, Tcl_Obj *value) {
        if (index == 0) {
            // The variable and withMetadata are set together: photoMetadata appends to a list that
            // readBytes makes just when a variable was named.
            options->chunksVariable = value;
            options->reading.withMetadata = true;
            return true;
        }
        return zubformat::booleanOption(interp, PNG, "allowdamaged", Tcl_GetString(value),
                                        &options->reading.allowDamaged);
    });
}

// Texts to write, from {keyword text ...}, each text as UTF-8 held in its
// DString until the write ends.
struct Texts {
    zubpng::Text *texts = nullptr;
    Tcl_DString *strings = nullptr;
    // Counts the strings already initialised, not the room allocated, since clear frees that many.
    int count = 0;
    void clear()
    {
        for (int i = 0; i < count; ++i) {
            Tcl_DStringFree(&strings[i]);
        }
        Tcl_Free(reinterpret_cast<char *>(strings));
        Tcl_Free(reinterpret_cast<char *>(texts));
        // clear runs again in the destructor, and before a repeated -text is read; pointers left
        // in place here would be freed twice.
        texts = nullptr;
        strings = nullptr;
        count = 0;
    }
    ~Texts() { clear(); }
};

// On failure the error is in interp and what was built so far stays in texts, whose destructor
// frees it.
bool textsOf(Tcl_Interp *interp, Tcl_Obj *list, Texts *texts)
{
    Tcl_Size length;
    Tcl_Obj **items;
    // Tcl gets no interpreter, so that a value that is no list and a list of odd length give the
    // same message: three elements, for example, leave a keyword without its text.
    if (Tcl_ListObjGetElements(nullptr, list, &length, &items) != TCL_OK || length % 2 != 0) {
        zubformat::setError(interp, PNG, "OPTION",
                            "bad text \"%s\": must be a list of keywords and texts",
                            Tcl_GetString(list));
        return false;
    }
    // An empty list is valid and means no texts: the pointers stay null and the count 0.
    if (length == 0) {
        return true;
    }
    const int count = static_cast<int>(length / 2);
    texts->texts = reinterpret_cast<zubpng::Text *>(
        Tcl_Alloc(static_cast<unsigned>(count * sizeof(zubpng::Text))));
    texts->strings = reinterpret_cast<Tcl_DString *>(
        Tcl_Alloc(static_cast<unsigned>(count * sizeof(Tcl_DString))));
    Tcl_Encoding utf8 = Tcl_GetEncoding(nullptr, "utf-8");
    for (int i = 0; i < count; ++i) {
        // Still points into the list's element, not a copy; the list must stay alive until the
        // image is written.
        const char *keyword = Tcl_GetString(items[2 * i]);
        if (!zubpng::soundKeyword(keyword)) {
            zubformat::setError(interp, PNG, "OPTION",
                                "bad keyword \"%s\": must be 1 to 79 printable ASCII characters, "
                                "no space at either end or two in a row",
                                keyword);
            Tcl_FreeEncoding(utf8);
            return false;
        }
        Tcl_Size size;
        const char *text = Tcl_GetStringFromObj(items[2 * i + 1], &size);
        // Tcl's internal strings are not quite UTF-8 (a NUL character is held as the two bytes C0
        // 80), hence the conversion before the bytes go into a file.
        Tcl_UtfToExternalDString(utf8, text, size, &texts->strings[i]);
        // Raised once strings[i] exists and not before: with a bad keyword in the third pair,
        // count is 2 and clear frees strings 0 and 1, leaving the uninitialised third alone.
        texts->count = i + 1;
        // A short Tcl_DString keeps its bytes inside its own structure, so the strings array must
        // not be moved or copied once this pointer is taken.
        texts->texts[i] = zubpng::Text{
            keyword,
            reinterpret_cast<const unsigned char *>(Tcl_DStringValue(&texts->strings[i])),
            static_cast<std::size_t>(Tcl_DStringLength(&texts->strings[i]))};
    }
    Tcl_FreeEncoding(utf8);
    return true;
}

// metadata borrows everything it points to: the byte values from the format's objects, the texts
// from the member beside it. The whole must stay in place until encode returns.
struct WriteOptions {
    zubpng::Encoding encoding{false};
    // The name stands ready for a profile but has no effect while the icc pointer is null.
    zubpng::Metadata metadata{nullptr, 0, "ICC profile", nullptr, 0, nullptr, 0, nullptr, 0};
    Texts texts;
};

bool writeOptions(Tcl_Interp *interp, Tcl_Obj *format, WriteOptions *options)
{
    zubpng::Metadata &metadata = options->metadata;
    const bool valid =
        zubformat::eachOption(interp, PNG, format, [&](const char *option, Tcl_Obj *valueObj) {
            if (std::strcmp(option, "-optimize") == 0) {
                return zubformat::booleanOption(interp, PNG, "optimize", Tcl_GetString(valueObj),
                                                &options->encoding.optimize);
            }
            if (std::strcmp(option, "-icc") == 0) {
                return zubformat::bytesOption(interp, PNG, "icc", valueObj, &metadata.icc,
                                              &metadata.iccLength);
            }
            if (std::strcmp(option, "-exif") == 0) {
                return zubformat::bytesOption(interp, PNG, "exif", valueObj, &metadata.exif,
                                              &metadata.exifLength);
            }
            if (std::strcmp(option, "-xmp") == 0) {
                return zubformat::bytesOption(interp, PNG, "xmp", valueObj, &metadata.xmp,
                                              &metadata.xmpLength);
            }
            if (std::strcmp(option, "-text") == 0) {
                // A second -text takes the place of the first.
                options->texts.clear();
                return textsOf(interp, valueObj, &options->texts);
            }
            zubformat::setError(interp, PNG, "OPTION",
                                "bad option \"%s\" for writing: must be -exif, -icc, -optimize, "
                                "-text or -xmp",
                                option);
            return false;
        });
    // Taken after the last option, since a repeated -text frees the earlier array and allocates
    // another.
    metadata.texts = options->texts.texts;
    metadata.textCount = options->texts.count;
    return valid;
}

bool startsPng(const unsigned char *bytes, Tcl_Size size)
{
    // Qualified, because the plain name would be this function calling itself.
    return zubpng::startsPng(bytes, static_cast<std::size_t>(size));
}

// What bytes declare; the read's options change nothing of it.
zubcodec::Outcome declarePng(const unsigned char *bytes, Tcl_Size size, Tcl_WideInt total,
                             Tcl_Obj *)
{
    return zubpng::declare(bytes, static_cast<std::size_t>(size), static_cast<std::size_t>(total));
}

// The photo's part, and the metadata chunks when they are asked for.
struct PngTarget {
    zubformat::PhotoTarget photo;
    // Null unless -chunks was given; readBytes owns the reference.
    Tcl_Obj *chunks;
};

// The photo takes its size at once, not band by band.
zubcodec::Verdict photoSized(void *context, int width, int height, int pixelSize, char *)
{
    zubformat::PhotoTarget *target = &static_cast<PngTarget *>(context)->photo;
    // Sizes 2 and 4 are the ones with alpha: gray and alpha, or colour and alpha.
    zubformat::sizeTarget(target, width, height, pixelSize, pixelSize == 2 || pixelSize == 4);
    // The verdict goes back to decode, so a photo that cannot take its size ends the read before
    // the first row.
    return zubformat::expandTarget(target);
}

// The new object has no reference yet; the list it is appended to takes the first.
Tcl_Obj *bytesObj(const unsigned char *bytes, std::size_t length)
{
    return Tcl_NewByteArrayObj(bytes, static_cast<Tcl_Size>(length));
}

// A byte array read as a string gives one character for each byte, which is just what Latin-1
// means: byte E9 reads as U+00E9. No encoding needs to be looked up.
Tcl_Obj *latin1Obj(const char *text)
{
    return bytesObj(reinterpret_cast<const unsigned char *>(text), std::strlen(text));
}

// {iCCP name profile}, {eXIf bytes}, {tEXt keyword text}, {zTXt keyword
// text} or {iTXt keyword text language translated}: keywords as the
// characters they are (Latin-1), every other value as its bytes.
void photoMetadata(void *context, const zubpng::MetadataChunk &chunk)
{
    PngTarget *target = static_cast<PngTarget *>(context);
    Tcl_Obj *item = Tcl_NewListObj(0, nullptr);
    Tcl_ListObjAppendElement(nullptr, item, Tcl_NewStringObj(chunk.kind, -1));
    // EXIF has no keyword, so its bytes are element 1 of the item, where the other kinds have
    // theirs at element 2.
    if (std::strcmp(chunk.kind, "eXIf") != 0) {
        Tcl_ListObjAppendElement(nullptr, item, latin1Obj(chunk.keyword));
    }
    Tcl_ListObjAppendElement(nullptr, item, bytesObj(chunk.bytes, chunk.length));
    if (std::strcmp(chunk.kind, "iTXt") == 0) {
        Tcl_ListObjAppendElement(nullptr, item, latin1Obj(chunk.language));
        Tcl_Encoding utf8 = Tcl_GetEncoding(nullptr, "utf-8");
        Tcl_DString translated;
        // The length -1 makes Tcl convert up to the terminating NUL.
        Tcl_ExternalToUtfDString(utf8, chunk.translated, -1, &translated);
        Tcl_ListObjAppendElement(nullptr, item,
                                 Tcl_NewStringObj(Tcl_DStringValue(&translated),
                                                  Tcl_DStringLength(&translated)));
        Tcl_DStringFree(&translated);
        Tcl_FreeEncoding(utf8);
    }
    // Tcl refuses to append to a shared list, so target->chunks must have no second holder while
    // the decode runs.
    Tcl_ListObjAppendElement(nullptr, target->chunks, item);
}

zubcodec::Verdict photoRows(void *context, int firstRow, int count, const unsigned char *pixels,
                            int pitch, char *)
{
    return zubformat::putRows(&static_cast<PngTarget *>(context)->photo, firstRow, count,
                              pixels, pitch);
}

// The options are read first, then decode drives the three hands of the sink, and the variable is
// set last. A read that fails in decode therefore leaves the caller's variable as it was.
int readBytes(Tcl_Interp *interp, const unsigned char *bytes, Tcl_Size size,
              const zubformat::ReadRequest &request)
{
    ReadOptions options;
    if (!readOptions(interp, request.format, &options)) {
        return TCL_ERROR;
    }
    PngTarget target{{interp, request, 3, false},
                     options.chunksVariable ? Tcl_NewObj() : nullptr};
    if (target.chunks) {
        // Our own reference keeps the list alive whether or not setting the variable succeeds, so
        // the release at the end is right in both cases.
        Tcl_IncrRefCount(target.chunks);
    }
    const zubpng::RowSink sink{&target, photoSized, photoMetadata, photoRows};
    const zubcodec::Outcome outcome =
        zubpng::decode(bytes, static_cast<std::size_t>(size), options.reading, sink);
    int result = TCL_OK;
    if (outcome.verdict != zubcodec::Verdict::Done) {
        zubformat::setOutcomeError(interp, PNG, outcome);  // Tk's own message stays
        result = TCL_ERROR;
    } else if (target.chunks
               && !Tcl_ObjSetVar2(interp, options.chunksVariable, nullptr, target.chunks,
                                  TCL_LEAVE_ERR_MSG)) {
        // The pixels are already decoded here, yet the read fails when the variable cannot be set,
        // for instance when its name is that of an array; Tcl's message stays in interp.
        result = TCL_ERROR;
    }
    if (target.chunks) {
        Tcl_DecrRefCount(target.chunks);
    }
    return result;
}

// The photo as PNG into output, or an error in interp.
bool encodePhoto(Tcl_Interp *interp, Tcl_Obj *format, Tk_PhotoImageBlock *block,
                 const zubcodec::Output &output)
{
    // Lives to the end of the function, since options.metadata points into it while encode runs.
    WriteOptions options;
    if (!writeOptions(interp, format, &options)) {
        return false;
    }
    if (!zubformat::hasPixels(interp, PNG, *block, "PNG")) {
        return false;
    }
    char message[zubpng::MESSAGE_BYTES];
    if (!zubpng::encode(zubformat::pictureOf(*block), options.encoding, options.metadata, output,
                        message)) {
        zubformat::setError(interp, PNG, "WRITE", "cannot encode: %s", message);
        return false;
    }
    return true;
}

// The functions go in by position: signature, declaration, read, write. declarePng and encodePhoto
// stand in FORMATS as well, so a change to either reaches both.
Tk_PhotoImageFormat pngFormat =
    zubformat::PhotoFormat<PNG, startsPng, zubformat::matchDeclaration<declarePng>, readBytes,
                           encodePhoto>::make();

const char *const EXTENSIONS[] = {".png"};
// Reported through FACTS alone; writeOptions compares the names itself. A new option has to be
// added here, there and in that function's error text.
const char *const WRITE_OPTIONS[] = {"-optimize", "-icc", "-exif", "-xmp", "-text"};
const zubformat::Facts FACTS{zubformat::namesOf(EXTENSIONS), true, zubformat::NO_QUALITY,
                             zubformat::namesOf(READ_OPTIONS), zubformat::namesOf(WRITE_OPTIONS)};
const zubformat::PackagedFormat FORMATS[] = {
    {&PNG, &pngFormat, &FACTS, declarePng, encodePhoto, "write"}};
// The 1 is the number of entries in FORMATS and must grow with it.
const zubformat::Package PACKAGE{"::zubphoto::png", FORMATS, 1, nullptr};

}  // namespace

// Tcl's load looks this function up by name, so it needs C linkage and must stay visible when
// other symbols are hidden.
extern "C" __attribute__((visibility("default"))) int Zubphotopng_Init(Tcl_Interp *interp)
{
    // Tk keeps its photo formats per thread, so the flag is per thread too, and it outlives the
    // interpreter that first loads the package.
    static thread_local bool registered = false;
    return zubformat::initPackage(interp, PACKAGE, &registered);
}
