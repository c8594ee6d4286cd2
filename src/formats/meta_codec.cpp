// The calls into exiv2's library. This file alone is compiled with C++
// exceptions on: exiv2 reports its errors by throwing, and every call from
// outside goes through guarded(), which catches all and turns it into a
// verdict and a message. exiv2 0.27 (Debian 12) and 0.28 (Debian 13)
// differ in a few names; the adapters below hold both.

#include "meta_codec.h"
#include "meta_containers.h"

#include <exiv2/exiv2.hpp>
#include <exiv2/webpimage.hpp>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <initializer_list>
#include <mutex>
#include <new>
#include <stdexcept>
#include <string>
#include <utility>

namespace zubmeta {

namespace {

#if EXIV2_TEST_VERSION(0, 28, 0)
using ImagePointer = Exiv2::Image::UniquePtr;

std::size_t bufferSize(const Exiv2::DataBuf &buffer)
{
    return buffer.size();
}

const unsigned char *bufferData(const Exiv2::DataBuf &buffer)
{
    return buffer.empty() ? nullptr : buffer.c_data();
}

const Exiv2::DataBuf &profileOf(Exiv2::Image &image)
{
    return image.iccProfile();
}

void setProfile(Exiv2::Image &image, Exiv2::DataBuf &&profile)
{
    image.setIccProfile(std::move(profile), false);
}

long long firstNumber(const Exiv2::Value &value)
{
    return value.toInt64(0);
}
#else
using ImagePointer = Exiv2::Image::AutoPtr;

std::size_t bufferSize(const Exiv2::DataBuf &buffer)
{
    return buffer.size_ > 0 ? static_cast<std::size_t>(buffer.size_) : 0;
}

const unsigned char *bufferData(const Exiv2::DataBuf &buffer)
{
    return buffer.pData_;
}

const Exiv2::DataBuf &profileOf(Exiv2::Image &image)
{
    return *image.iccProfile();
}

void setProfile(Exiv2::Image &image, Exiv2::DataBuf &&profile)
{
    image.setIccProfile(profile, false);
}

long long firstNumber(const Exiv2::Value &value)
{
    return value.toLong(0);
}
#endif

// exiv2 measures its buffers in 32 bits in places; a file past that is not
// handed to it.
constexpr std::size_t LARGEST_FILE = 0x7fffffff;

// The first error exiv2 logged in this thread since the last call began:
// exiv2 logs some failures without throwing.
thread_local char loggedError[MESSAGE_BYTES];

void keepLoggedError(int level, const char *text)
{
    if (level >= Exiv2::LogMsg::error && loggedError[0] == '\0') {
        std::snprintf(loggedError, sizeof loggedError, "%s", text);
        // exiv2's messages end with a newline.
        const std::size_t length = std::strlen(loggedError);
        if (length > 0 && loggedError[length - 1] == '\n') {
            loggedError[length - 1] = '\0';
        }
    }
}

// exiv2 may take it again while it holds it, as a Windows critical section
// (its example) allows.
std::recursive_mutex xmpLock;

void lockXmp(void *, bool lock)
{
    if (lock) {
        xmpLock.lock();
    } else {
        xmpLock.unlock();
    }
}

// Runs work, which returns a verdict; whatever it throws becomes one, with
// its message.
template <typename Work>
Verdict guarded(char message[MESSAGE_BYTES], Work work)
{
    message[0] = '\0';
    loggedError[0] = '\0';
    try {
        return work();
    } catch (const std::bad_alloc &) {
        std::snprintf(message, MESSAGE_BYTES, "memory ran out");
        return Verdict::NoMemory;
    } catch (const std::exception &error) {
        std::snprintf(message, MESSAGE_BYTES, "%s", error.what());
    } catch (...) {
        std::snprintf(message, MESSAGE_BYTES, "exiv2 failed for an unknown reason");
    }
    return Verdict::Damaged;
}

void copyInto(Bytes *bytes, const void *data, std::size_t size)
{
    if (size == 0) {
        return;
    }
    bytes->data = static_cast<unsigned char *>(std::malloc(size));
    if (!bytes->data) {
        throw std::bad_alloc();
    }
    std::memcpy(bytes->data, data, size);
    bytes->size = size;
}

ImagePointer openImage(const unsigned char *data, std::size_t size)
{
    ImagePointer image = Exiv2::ImageFactory::open(data, size);
    if (!image.get() || !image->good()) {
        throw std::runtime_error("exiv2 cannot read the file");
    }
    image->readMetadata();
    return image;
}

// Whether a profile's header declares its own length, as exiv2 and other
// readers check before they take one.
bool isCredibleProfile(const unsigned char *bytes, std::size_t size)
{
    return bytes && size >= 4
           && (static_cast<std::size_t>(bytes[0]) << 24 | static_cast<std::size_t>(bytes[1]) << 16
               | static_cast<std::size_t>(bytes[2]) << 8 | bytes[3])
                  == size;
}

int orientationIn(const Exiv2::ExifData &exif)
{
    const auto found = exif.findKey(Exiv2::ExifKey("Exif.Image.Orientation"));
    if (found == exif.end() || found->count() == 0) {
        return 1;
    }
    const long long value = firstNumber(found->value());
    return value >= 1 && value <= 8 ? static_cast<int>(value) : 1;
}

// The XMP packet to give: as stored, or with tiff:Orientation set to 1
// when asked and it has one, which viewers would otherwise apply to
// pixels already upright.
std::string xmpPacketOf(Exiv2::Image &image, bool resetOrientation)
{
    Exiv2::XmpData &xmp = image.xmpData();
    const auto found = xmp.findKey(Exiv2::XmpKey("Xmp.tiff.Orientation"));
    if (!resetOrientation || found == xmp.end()) {
        return image.xmpPacket();
    }
    found->setValue("1");
    std::string packet;
    if (Exiv2::XmpParser::encode(packet, xmp, Exiv2::XmpParser::useCompactFormat) != 0) {
        throw std::runtime_error("exiv2 cannot write the XMP again with its orientation reset");
    }
    return packet;
}

void extractInto(Exiv2::Image &image, bool resetOrientation, Metadata *metadata)
{
    Exiv2::ExifData &exif = image.exifData();
    metadata->orientation = orientationIn(exif);
    // A TIFF's own tags are its image's structure, which the EXIF of
    // another file would misdescribe.
    if (!exif.empty() && metadata->format != Format::Tiff) {
        if (resetOrientation && metadata->orientation != 1) {
            exif["Exif.Image.Orientation"] = static_cast<uint16_t>(1);
        }
        const Exiv2::ByteOrder order = image.byteOrder() == Exiv2::invalidByteOrder
                                           ? Exiv2::littleEndian
                                           : image.byteOrder();
        Exiv2::Blob blob;
        Exiv2::ExifParser::encode(blob, order, exif);
        copyInto(&metadata->exif, blob.data(), blob.size());
    }
    if (!image.iptcData().empty()) {
        const Exiv2::DataBuf iptc = Exiv2::IptcParser::encode(image.iptcData());
        copyInto(&metadata->iptc, bufferData(iptc), bufferSize(iptc));
    }
    const std::string xmp = xmpPacketOf(image, resetOrientation);
    copyInto(&metadata->xmp, xmp.data(), xmp.size());
    const std::string comment = image.comment();
    copyInto(&metadata->comment, comment.data(), comment.size());
    if (image.iccProfileDefined()) {
        const Exiv2::DataBuf &profile = profileOf(image);
        if (isCredibleProfile(bufferData(profile), bufferSize(profile))) {
            copyInto(&metadata->icc, bufferData(profile), bufferSize(profile));
        } else {
            std::snprintf(metadata->warning, sizeof metadata->warning,
                          "its ICC profile is damaged (it does not declare its own length of "
                          "%zu bytes) and is left out",
                          bufferSize(profile));
        }
    }
}

void insertInto(Exiv2::Image &image, const Metadata &metadata)
{
    if (metadata.exif.data) {
        Exiv2::ExifData exif;
        if (Exiv2::ExifParser::decode(exif, metadata.exif.data,
                                      static_cast<uint32_t>(metadata.exif.size))
            == Exiv2::invalidByteOrder) {
            throw std::runtime_error("the EXIF given is no TIFF structure");
        }
        image.setExifData(exif);
    }
    if (metadata.iptc.data) {
        Exiv2::IptcData iptc;
        if (Exiv2::IptcParser::decode(iptc, metadata.iptc.data,
                                      static_cast<uint32_t>(metadata.iptc.size))
            != 0) {
            throw std::runtime_error("the IPTC given is no IIM records");
        }
        image.setIptcData(iptc);
    }
    if (metadata.xmp.data) {
        // The packet as given, not as exiv2 would parse and write it again;
        // a TIFF's writer takes its properties, which a packet that does
        // not parse lacks.
        const std::string packet(reinterpret_cast<const char *>(metadata.xmp.data),
                                 metadata.xmp.size);
        if (Exiv2::XmpParser::decode(image.xmpData(), packet) != 0
            && image.imageType() == Exiv2::ImageType::tiff) {
            throw std::runtime_error("the XMP given does not parse, as a TIFF needs it to");
        }
        image.xmpPacket() = packet;
        image.writeXmpFromPacket(true);
    }
    if (metadata.comment.data) {
        image.setComment(std::string(reinterpret_cast<const char *>(metadata.comment.data),
                                     metadata.comment.size));
    }
    if (metadata.icc.data) {
        Exiv2::DataBuf profile(metadata.icc.data, metadata.icc.size);
        setProfile(image, std::move(profile));
    }
}

void readOut(Exiv2::BasicIo &io, Bytes *output)
{
    const std::size_t size = static_cast<std::size_t>(io.size());
    output->data = static_cast<unsigned char *>(std::malloc(size > 0 ? size : 1));
    if (!output->data) {
        throw std::bad_alloc();
    }
    output->size = size;
    if (io.seek(0, Exiv2::BasicIo::beg) != 0
        || static_cast<std::size_t>(io.read(output->data, size)) != size) {
        throw std::runtime_error("exiv2 cannot give back the file it wrote");
    }
}

Verdict refuseFormat(char message[MESSAGE_BYTES])
{
    std::snprintf(message, MESSAGE_BYTES,
                  "not a JPEG, PNG, WebP or TIFF file, into which metadata is put here");
    return Verdict::Unsupported;
}

Verdict refuseReading(char message[MESSAGE_BYTES])
{
    std::snprintf(message, MESSAGE_BYTES,
                  "not a JPEG, PNG, WebP, TIFF, HEIC or AVIF file, whose metadata is read here");
    return Verdict::Unsupported;
}

Verdict refuseSize(char message[MESSAGE_BYTES])
{
    std::snprintf(message, MESSAGE_BYTES, "the file is larger than exiv2 reads (2 GiB)");
    return Verdict::Unsupported;
}

// Whether the format keeps every part that metadata holds; if not, why in
// message. JPEG keeps them all; PNG and WebP have no place for IPTC or a
// comment; a TIFF's EXIF tags are its image's own structure.
bool keepsAll(Format format, const Metadata &metadata, char message[MESSAGE_BYTES])
{
    const char *missing = nullptr;
    if ((format == Format::Png || format == Format::WebP)
        && (metadata.iptc.data || metadata.comment.data)) {
        missing = format == Format::Png ? "PNG keeps no IPTC or comment here"
                                        : "WebP keeps no IPTC or comment";
    } else if (format == Format::Tiff && (metadata.exif.data || metadata.comment.data)) {
        missing = "a TIFF's EXIF tags are its image's own structure, and it keeps no comment "
                  "here: only an ICC profile, XMP and IPTC are put in";
    }
    if (missing) {
        std::snprintf(message, MESSAGE_BYTES, "%s", missing);
    }
    return !missing;
}

}  // namespace

void initialize()
{
    static std::once_flag done;
    std::call_once(done, [] {
        Exiv2::XmpParser::initialize(lockXmp, nullptr);
        // exiv2 0.27 reads HEIF's boxes only when asked to.
        Exiv2::enableBMFF(true);
        Exiv2::LogMsg::setLevel(Exiv2::LogMsg::error);
        Exiv2::LogMsg::setHandler(keepLoggedError);
    });
}

Format formatOf(const unsigned char *data, std::size_t size)
{
    if (size < 4 || size > LARGEST_FILE) {
        return Format::Other;
    }
    // exiv2's own sniffing, which recognises many more kinds than it should
    // be handed here (raw camera files, videos): only these are.
    char message[MESSAGE_BYTES];
    Format format = Format::Other;
    guarded(message, [&] {
        const auto type = Exiv2::ImageFactory::getType(data, size);
        if (type == Exiv2::ImageType::jpeg) {
            format = Format::Jpeg;
        } else if (type == Exiv2::ImageType::png) {
            format = Format::Png;
        } else if (type == Exiv2::ImageType::webp) {
            format = Format::WebP;
        } else if (type == Exiv2::ImageType::tiff) {
            format = Format::Tiff;
        } else if (type == Exiv2::ImageType::bmff) {
            format = Format::Heif;
        }
        return Verdict::Done;
    });
    return format;
}

Verdict extract(const unsigned char *data, std::size_t size, bool resetOrientation,
                Metadata *metadata, char message[MESSAGE_BYTES])
{
    *metadata = Metadata{Format::Other, 1, {}, {}, {}, {}, {}, ""};
    if (size > LARGEST_FILE) {
        return refuseSize(message);
    }
    metadata->format = formatOf(data, size);
    if (metadata->format == Format::Other) {
        return refuseReading(message);
    }
    return guarded(message, [&] {
        ImagePointer image = openImage(data, size);
        extractInto(*image, resetOrientation, metadata);
        return Verdict::Done;
    });
}

Verdict orientation(const unsigned char *data, std::size_t size, int *orientation,
                    char message[MESSAGE_BYTES])
{
    *orientation = 1;
    if (size > LARGEST_FILE) {
        return refuseSize(message);
    }
    if (formatOf(data, size) == Format::Other) {
        return refuseReading(message);
    }
    return guarded(message, [&] {
        ImagePointer image = openImage(data, size);
        *orientation = orientationIn(image->exifData());
        return Verdict::Done;
    });
}

Verdict insert(const unsigned char *data, std::size_t size, const Metadata &metadata,
               Bytes *output, char message[MESSAGE_BYTES])
{
    *output = Bytes{nullptr, 0};
    if (size > LARGEST_FILE) {
        return refuseSize(message);
    }
    const Format format = formatOf(data, size);
    if (format == Format::Other || format == Format::Heif) {
        return refuseFormat(message);
    }
    if (!keepsAll(format, metadata, message)) {
        return Verdict::Unsupported;
    }
    if (metadata.icc.data && !isCredibleProfile(metadata.icc.data, metadata.icc.size)) {
        std::snprintf(message, MESSAGE_BYTES,
                      "the ICC profile given does not declare its own length of %zu bytes",
                      metadata.icc.size);
        return Verdict::Damaged;
    }
    if (format == Format::Png) {
        return insertIntoPng(data, size, metadata, output, message);
    }
    if (format == Format::WebP) {
        return insertIntoWebP(data, size, metadata, output, message);
    }
    const Verdict verdict = guarded(message, [&] {
        ImagePointer image = openImage(data, size);
        insertInto(*image, metadata);
        image->writeMetadata();
        if (loggedError[0] != '\0') {
            throw std::runtime_error(loggedError);
        }
        readOut(image->io(), output);
        return Verdict::Done;
    });
    if (verdict != Verdict::Done) {
        release(output);
    }
    return verdict;
}

void release(Bytes *bytes)
{
    std::free(bytes->data);
    *bytes = Bytes{nullptr, 0};
}

void release(Metadata *metadata)
{
    for (Bytes *part : {&metadata->exif, &metadata->iptc, &metadata->xmp, &metadata->comment,
                        &metadata->icc}) {
        release(part);
    }
}

}  // namespace zubmeta
