#include "photo_block.h"

#include <cstdint>

#if defined(__linux__)
#include <sys/mman.h>
#endif

namespace zub {
namespace {

// A scratch buffer of megabytes is fresh memory on every call, and touching
// it page by page costs more than the kernels themselves. Asking for huge
// pages over its aligned middle turns thousands of page faults into a few.
void adviseHugePages(unsigned char *data, long long bytes)
{
#if defined(__linux__) && defined(MADV_HUGEPAGE)
    const std::uintptr_t hugePage = std::uintptr_t{2} << 20;
    if (bytes < static_cast<long long>(2 * hugePage)) {
        return;
    }
    const std::uintptr_t first = reinterpret_cast<std::uintptr_t>(data);
    const std::uintptr_t start = (first + hugePage - 1) & ~(hugePage - 1);
    const std::uintptr_t end = (first + static_cast<std::uintptr_t>(bytes)) & ~(hugePage - 1);
    madvise(reinterpret_cast<void *>(start), end - start, MADV_HUGEPAGE);
#else
    (void)data;
    (void)bytes;
#endif
}

}  // namespace

ScratchBuffer::ScratchBuffer(long long bytes)
    : data_(bytes < 0 ? nullptr
                      : reinterpret_cast<unsigned char *>(
                            Tcl_AttemptAlloc(static_cast<unsigned int>(bytes))))
{
    if (data_) {
        adviseHugePages(data_, bytes);
    }
}

ScratchBuffer::~ScratchBuffer()
{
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

Outcome putResult(Tcl_Interp *interp, Tk_PhotoHandle photo, const PixelBlock &result,
                  bool resize)
{
    if (resize && Tk_PhotoSetSize(interp, photo, result.width, result.height) != TCL_OK) {
        return Outcome::TkFailed;
    }
    Tk_PhotoImageBlock block;
    block.pixelPtr = result.pixels;
    block.width = result.width;
    block.height = result.height;
    block.pitch = result.pitch;
    block.pixelSize = result.pixelSize;
    for (int i = 0; i < 4; ++i) {
        block.offset[i] = result.offset[i];
    }
    if (Tk_PhotoPutBlock(interp, photo, &block, 0, 0, result.width, result.height,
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
