#include "photo_block.h"

#include <cstdint>

#if defined(__unix__) || defined(__APPLE__)
#include <sys/mman.h>
#if defined(MAP_ANONYMOUS)
#define ZUBPHOTO_OWN_PAGES 1
#endif
#endif

namespace zub {
namespace {

constexpr std::size_t HUGE_PAGE = std::size_t{2} << 20;

// Buffers from this size on take pages of their own.
constexpr long long OWN_PAGES_FROM = 1ll << 20;

#if defined(ZUBPHOTO_OWN_PAGES)
// Pages of a buffer's own, starting at a huge-page boundary so that the
// system can back them with huge pages: a fault a 2 MB instead of a fault
// a 4 KB, which for fresh memory cost more than the kernels themselves. A
// buffer that will be used whole is populated at once, in one call.
unsigned char *mapPages(std::size_t bytes, ScratchUse use, void **mapping, std::size_t *mapped)
{
    *mapped = bytes + HUGE_PAGE;
    void *pages = mmap(nullptr, *mapped, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS,
                       -1, 0);
    if (pages == MAP_FAILED) {
        return nullptr;
    }
    *mapping = pages;
    const std::uintptr_t first = reinterpret_cast<std::uintptr_t>(pages);
    unsigned char *data = reinterpret_cast<unsigned char *>((first + HUGE_PAGE - 1) & ~(HUGE_PAGE - 1));
#if defined(MADV_HUGEPAGE)
    madvise(data, bytes, MADV_HUGEPAGE);
#endif
#if defined(MADV_POPULATE_WRITE)
    if (use == ScratchUse::Whole) {
        madvise(data, bytes, MADV_POPULATE_WRITE);
    }
#else
    (void)use;
#endif
    return data;
}
#endif

}  // namespace

ScratchBuffer::ScratchBuffer(long long bytes, ScratchUse use)
    : data_(nullptr), mapping_(nullptr), mapped_(0)
{
    if (bytes < 0) {
        return;
    }
#if defined(ZUBPHOTO_OWN_PAGES)
    if (bytes >= OWN_PAGES_FROM) {
        data_ = mapPages(static_cast<std::size_t>(bytes), use, &mapping_, &mapped_);
        return;
    }
#else
    (void)use;
#endif
    data_ = reinterpret_cast<unsigned char *>(Tcl_AttemptAlloc(static_cast<unsigned int>(bytes)));
}

ScratchBuffer::~ScratchBuffer()
{
#if defined(ZUBPHOTO_OWN_PAGES)
    if (mapping_) {
        munmap(mapping_, mapped_);
        return;
    }
#endif
    if (data_) {
        Tcl_Free(reinterpret_cast<char *>(data_));
    }
}

PixelBlock fetchBlock(Tk_PhotoHandle photo)
{
    Tk_PhotoImageBlock block;
    Tk_PhotoGetImage(photo, &block);
    return PixelBlock{block.pixelPtr, block.width, block.height, block.pitch,
                      block.pixelSize,
                      {block.offset[0], block.offset[1], block.offset[2],
                       block.offset[3]}};
}

Outcome resizePhoto(Tcl_Interp *interp, Tk_PhotoHandle photo, int width, int height)
{
    return Tk_PhotoSetSize(interp, photo, width, height) == TCL_OK ? Outcome::Done
                                                                    : Outcome::TkFailed;
}

Outcome putBlock(Tcl_Interp *interp, Tk_PhotoHandle photo, const PixelBlock &block, int y,
                 Alpha alpha)
{
    Tk_PhotoImageBlock tkBlock;
    tkBlock.pixelPtr = block.pixels;
    tkBlock.width = block.width;
    tkBlock.height = block.height;
    tkBlock.pitch = block.pitch;
    tkBlock.pixelSize = block.pixelSize;
    for (int i = 0; i < 4; ++i) {
        tkBlock.offset[i] = block.offset[i];
    }
    // Tk takes an alpha offset past the pixel for "no alpha".
    if (alpha == Alpha::Opaque) {
        tkBlock.offset[ALPHA] = block.pixelSize;
    }
    return Tk_PhotoPutBlock(interp, photo, &tkBlock, 0, y, block.width, block.height,
                            TK_PHOTO_COMPOSITE_SET) == TCL_OK
               ? Outcome::Done
               : Outcome::TkFailed;
}

int bandRows(int width, int pixelSize)
{
    const long long rowBytes = static_cast<long long>(width) * pixelSize;
    return static_cast<int>(std::max(1ll, (1ll << 20) / std::max(1ll, rowBytes)));
}

Outcome startCopy(Tcl_Interp *interp, Tk_PhotoHandle target, const PixelBlock &src)
{
    if (const Outcome outcome = resizePhoto(interp, target, src.width, src.height);
            outcome != Outcome::Done) {
        return outcome;
    }
    PixelBlock pixel = src;
    pixel.width = 1;
    pixel.height = 1;
    return putBlock(interp, target, pixel, 0, Alpha::Kept);
}

Outcome copyPhoto(Tcl_Interp *interp, Tk_PhotoHandle source, Tk_PhotoHandle target)
{
    Tk_PhotoImageBlock block;
    Tk_PhotoGetImage(source, &block);
    if (Tk_PhotoSetSize(interp, target, block.width, block.height) != TCL_OK
            || Tk_PhotoPutBlock(interp, target, &block, 0, 0, block.width, block.height,
                                TK_PHOTO_COMPOSITE_SET) != TCL_OK) {
        return Outcome::TkFailed;
    }
    return Outcome::Done;
}

Outcome sizeOutcome(int width, int height, int pixelSize)
{
    if (width > LARGEST_PHOTO_SIDE || height > LARGEST_PHOTO_SIDE) {
        return Outcome::SideLimit;
    }
    return bufferBytes(width, height, pixelSize) < 0 ? Outcome::BufferLimit : Outcome::Done;
}

}  // namespace zub
