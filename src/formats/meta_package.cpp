// The package zubphoto::meta: a photo file's metadata read from its bytes
// and put into the bytes of another, all in memory, so that a program can
// bring a file to its final bytes before it writes any. Needs Tcl only.
//
//   zubphoto::meta::extract BYTES ?-resetorientation BOOLEAN?
//   zubphoto::meta::orientation BYTES
//   zubphoto::meta::insert BYTES METADATA

#include "format_common.h"
#include "meta_codec.h"

#include <tcl.h>

#include <cstring>

namespace {

int fail(Tcl_Interp *interp, const char *code, const char *message)
{
    Tcl_SetObjResult(interp, Tcl_NewStringObj(message, -1));
    Tcl_SetErrorCode(interp, "ZUBPHOTO", "META", code, nullptr);
    return TCL_ERROR;
}

// The bytes of a value, or an error for a string of characters past 255
// (which Tcl 8 would cut to their low bytes without a word).
const unsigned char *bytesOf(Tcl_Interp *interp, Tcl_Obj *value, Tcl_Size *size)
{
#if TCL_MAJOR_VERSION >= 9
    const unsigned char *bytes = Tcl_GetBytesFromObj(nullptr, value, size);
#else
    static const Tcl_ObjType *const byteArray = Tcl_GetObjType("bytearray");
    if (value->typePtr != byteArray) {
        // Past 255, a character's first byte in Tcl's UTF-8 is 0xC4 or more.
        Tcl_Size length = 0;
        const char *text = Tcl_GetStringFromObj(value, &length);
        for (Tcl_Size i = 0; i < length; ++i) {
            if (static_cast<unsigned char>(text[i]) >= 0xc4) {
                fail(interp, "BYTES", "expected bytes, but the value holds characters past 255");
                return nullptr;
            }
        }
    }
    const unsigned char *bytes = Tcl_GetByteArrayFromObj(value, size);
#endif
    if (!bytes) {
        fail(interp, "BYTES", "expected bytes, but the value holds characters past 255");
    }
    return bytes;
}

// The names of the parts of a file's metadata, as the dictionaries of
// extract and insert have them, and their places in the codec's record.
struct Part {
    const char *name;
    zubmeta::Bytes zubmeta::Metadata::*member;
};

const Part PARTS[] = {
    {"exif", &zubmeta::Metadata::exif},       {"iptc", &zubmeta::Metadata::iptc},
    {"xmp", &zubmeta::Metadata::xmp},         {"comment", &zubmeta::Metadata::comment},
    {"icc", &zubmeta::Metadata::icc},
};

const char *formatName(zubmeta::Format format)
{
    switch (format) {
    case zubmeta::Format::Jpeg:
        return "jpeg";
    case zubmeta::Format::Png:
        return "png";
    case zubmeta::Format::WebP:
        return "webp";
    case zubmeta::Format::Tiff:
        return "tiff";
    case zubmeta::Format::Heif:
        return "heif";
    case zubmeta::Format::Other:
        break;
    }
    return "";
}

Tcl_Obj *dictOf(const zubmeta::Metadata &metadata)
{
    Tcl_Obj *result = Tcl_NewDictObj();
    const auto put = [&](const char *key, Tcl_Obj *value) {
        Tcl_DictObjPut(nullptr, result, Tcl_NewStringObj(key, -1), value);
    };
    put("format", Tcl_NewStringObj(formatName(metadata.format), -1));
    put("orientation", Tcl_NewIntObj(metadata.orientation));
    for (const Part &part : PARTS) {
        const zubmeta::Bytes &bytes = metadata.*part.member;
        put(part.name, Tcl_NewByteArrayObj(bytes.data, static_cast<Tcl_Size>(bytes.size)));
    }
    Tcl_Obj *warnings = Tcl_NewListObj(0, nullptr);
    if (metadata.warning[0] != '\0') {
        Tcl_ListObjAppendElement(nullptr, warnings, Tcl_NewStringObj(metadata.warning, -1));
    }
    put("warnings", warnings);
    return result;
}

// extract BYTES ?-resetorientation BOOLEAN?: a dictionary of the format
// (jpeg, png, webp, tiff or heif), the EXIF orientation, each part's bytes
// (empty where the file has none) and warnings, a list of what was left
// out, being damaged.
int extractCommand(ClientData, Tcl_Interp *interp, int objc, Tcl_Obj *const objv[])
{
    static const char *const OPTIONS[] = {"-resetorientation", nullptr};
    if (objc != 2 && objc != 4) {
        Tcl_WrongNumArgs(interp, 1, objv, "bytes ?-resetorientation boolean?");
        return TCL_ERROR;
    }
    int reset = 0;
    int option;
    if (objc == 4
        && (Tcl_GetIndexFromObj(interp, objv[2], OPTIONS, "option", 0, &option) != TCL_OK
            || Tcl_GetBooleanFromObj(interp, objv[3], &reset) != TCL_OK)) {
        return TCL_ERROR;
    }
    Tcl_Size size = 0;
    const unsigned char *bytes = bytesOf(interp, objv[1], &size);
    if (!bytes) {
        return TCL_ERROR;
    }
    zubmeta::Metadata metadata;
    char message[zubmeta::MESSAGE_BYTES];
    const zubmeta::Verdict verdict = zubmeta::extract(bytes, static_cast<std::size_t>(size),
                                                      reset != 0, &metadata, message);
    if (verdict == zubmeta::Verdict::Done) {
        Tcl_SetObjResult(interp, dictOf(metadata));
    }
    zubmeta::release(&metadata);
    if (verdict != zubmeta::Verdict::Done) {
        return fail(interp, zubformat::errorKind(verdict), message);
    }
    return TCL_OK;
}

// orientation BYTES: the EXIF orientation, 1 to 8.
int orientationCommand(ClientData, Tcl_Interp *interp, int objc, Tcl_Obj *const objv[])
{
    if (objc != 2) {
        Tcl_WrongNumArgs(interp, 1, objv, "bytes");
        return TCL_ERROR;
    }
    Tcl_Size size = 0;
    const unsigned char *bytes = bytesOf(interp, objv[1], &size);
    if (!bytes) {
        return TCL_ERROR;
    }
    int orientation = 1;
    char message[zubmeta::MESSAGE_BYTES];
    const zubmeta::Verdict verdict =
        zubmeta::orientation(bytes, static_cast<std::size_t>(size), &orientation, message);
    if (verdict != zubmeta::Verdict::Done) {
        return fail(interp, zubformat::errorKind(verdict), message);
    }
    Tcl_SetObjResult(interp, Tcl_NewIntObj(orientation));
    return TCL_OK;
}

// The parts that a dictionary gives, pointing into its values (which the
// dictionary keeps); format, orientation and warnings, as extract gives
// them, are passed over.
bool partsOf(Tcl_Interp *interp, Tcl_Obj *dict, zubmeta::Metadata *metadata)
{
    *metadata = zubmeta::Metadata{zubmeta::Format::Other, 1, {}, {}, {}, {}, {}, ""};
    Tcl_DictSearch search;
    Tcl_Obj *key;
    Tcl_Obj *value;
    int done;
    if (Tcl_DictObjFirst(interp, dict, &search, &key, &value, &done) != TCL_OK) {
        return false;
    }
    bool good = true;
    for (; good && !done; Tcl_DictObjNext(&search, &key, &value, &done)) {
        const char *name = Tcl_GetString(key);
        if (std::strcmp(name, "format") == 0 || std::strcmp(name, "orientation") == 0
            || std::strcmp(name, "warnings") == 0) {
            continue;
        }
        const Part *found = nullptr;
        for (const Part &part : PARTS) {
            if (std::strcmp(name, part.name) == 0) {
                found = &part;
            }
        }
        if (!found) {
            Tcl_SetObjResult(interp, Tcl_ObjPrintf("unknown metadata \"%s\": must be comment, "
                                                   "exif, icc, iptc or xmp",
                                                   name));
            Tcl_SetErrorCode(interp, "ZUBPHOTO", "META", "OPTION", nullptr);
            good = false;
            break;
        }
        Tcl_Size size = 0;
        const unsigned char *bytes = bytesOf(interp, value, &size);
        if (!bytes) {
            good = false;
            break;
        }
        if (size > 0) {
            // The codec only reads the parts it is given.
            metadata->*found->member =
                zubmeta::Bytes{const_cast<unsigned char *>(bytes), static_cast<std::size_t>(size)};
        }
    }
    Tcl_DictObjDone(&search);
    return good;
}

// insert BYTES METADATA: the file of BYTES with each part of the
// dictionary METADATA that holds bytes put in its place.
int insertCommand(ClientData, Tcl_Interp *interp, int objc, Tcl_Obj *const objv[])
{
    if (objc != 3) {
        Tcl_WrongNumArgs(interp, 1, objv, "bytes metadata");
        return TCL_ERROR;
    }
    Tcl_Size size = 0;
    const unsigned char *bytes = bytesOf(interp, objv[1], &size);
    zubmeta::Metadata metadata;
    if (!bytes || !partsOf(interp, objv[2], &metadata)) {
        return TCL_ERROR;
    }
    zubmeta::Bytes output;
    char message[zubmeta::MESSAGE_BYTES];
    const zubmeta::Verdict verdict =
        zubmeta::insert(bytes, static_cast<std::size_t>(size), metadata, &output, message);
    if (verdict != zubmeta::Verdict::Done) {
        return fail(interp, zubformat::errorKind(verdict), message);
    }
    Tcl_SetObjResult(interp, Tcl_NewByteArrayObj(output.data, static_cast<Tcl_Size>(output.size)));
    zubmeta::release(&output);
    return TCL_OK;
}

}  // namespace

extern "C" __attribute__((visibility("default"))) int Zubphotometa_Init(Tcl_Interp *interp)
{
    if (!Tcl_InitStubs(interp, TCL_MAJOR_VERSION > 8 ? "9.0" : "8.6", 0)) {
        return TCL_ERROR;
    }
    zubmeta::initialize();
    static const struct {
        const char *name;
        Tcl_ObjCmdProc *procedure;
    } COMMANDS[] = {
        {"::zubphoto::meta::extract", extractCommand},
        {"::zubphoto::meta::orientation", orientationCommand},
        {"::zubphoto::meta::insert", insertCommand},
    };
    for (const auto &command : COMMANDS) {
        if (!Tcl_CreateObjCommand(interp, command.name, command.procedure, nullptr, nullptr)) {
            return TCL_ERROR;
        }
    }
    return Tcl_PkgProvide(interp, PACKAGE_NAME, PACKAGE_VERSION);
}
