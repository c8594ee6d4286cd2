#include "scratch_buffer.h"

#include <tcl.h>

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
// Faults in every page of bytes from data, in one call.
void populatePages(unsigned char *data, std::size_t bytes)
{
#if defined(MADV_POPULATE_WRITE)
    madvise(data, bytes, MADV_POPULATE_WRITE);
#else
    (void)data;
    (void)bytes;
#endif
}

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
    if (use == ScratchUse::Whole) {
        populatePages(data, bytes);
    }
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

void ScratchBuffer::populate() const
{
#if defined(ZUBPHOTO_OWN_PAGES)
    // The mapping is the buffer and one huge page to align it.
    if (mapping_) {
        populatePages(data_, mapped_ - HUGE_PAGE);
    }
#endif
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

}  // namespace zub
