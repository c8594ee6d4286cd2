// Scratch memory of the photo frame, freed on every path.

#ifndef ZUBPHOTO_SCRATCH_BUFFER_H
#define ZUBPHOTO_SCRATCH_BUFFER_H

#include <cstddef>

namespace zub {

// How much of a scratch buffer will be written: all of it, or only a part
// (the rest only reserves the memory that the whole result would take, so
// that a result which cannot be had fails before Tk is asked for anything),
// or all of it, with its pages taken by populate() when its user can do
// that beside other work.
enum class ScratchUse { Whole, Part, Later };

// Buffers of a megabyte or more take pages of their own from the system
// rather than from the C heap: untouched pages cost nothing, and the memory
// the heap keeps from freed photos stays there for Tk's own new storage.
// Allocation may fail (null data()), which callers report instead of ending
// the process.
class ScratchBuffer {
public:
    ScratchBuffer(long long bytes, ScratchUse use);
    ~ScratchBuffer();
    ScratchBuffer(const ScratchBuffer &) = delete;
    ScratchBuffer &operator=(const ScratchBuffer &) = delete;

    unsigned char *data() const { return data_; }
    // Takes every page of the buffer at once (where it has pages of its
    // own), as a buffer for whole use does when it is made.
    void populate() const;

private:
    unsigned char *data_;
    void *mapping_;
    std::size_t mapped_;
};

}  // namespace zub

#endif
