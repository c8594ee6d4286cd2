// The pixels a codec encodes, and where its bytes go, as every codec here
// takes them: with nothing of Tcl or Tk, so that the codecs stay free of
// them.

#ifndef ZUBPHOTO_CODEC_PICTURE_H
#define ZUBPHOTO_CODEC_PICTURE_H

#include <cstddef>
#include <cstdlib>
#include <cstring>

namespace zubcodec {

// Red, green, blue and alpha at offset[0..3] of each pixel; an alpha
// offset of -1 says that there is none, or none to keep.
struct Picture {
    const unsigned char *pixels;
    int width;
    int height;
    int pitch;
    int pixelSize;
    int offset[4];
};

// Where an encoder's bytes go as it makes them: write takes each piece in
// order and returns false when it could not keep it, which ends the
// encode (the output knows why).
struct Output {
    void *context;
    bool (*write)(void *context, const unsigned char *bytes, std::size_t size);
};

// Bytes kept in memory, in a buffer from malloc that the holder frees:
// for data, and for tests and fuzzers that read back what they wrote.
// failed says that memory ran out.
struct Memory {
    unsigned char *bytes;
    std::size_t size;
    std::size_t capacity;
    bool failed;
};

inline bool keepInMemory(void *context, const unsigned char *bytes, std::size_t size)
{
    Memory *memory = static_cast<Memory *>(context);
    if (size > memory->capacity - memory->size) {
        std::size_t capacity = memory->capacity ? memory->capacity : std::size_t{1} << 16;
        while (capacity - memory->size < size) {
            capacity *= 2;
        }
        void *larger = std::realloc(memory->bytes, capacity);
        if (!larger) {
            memory->failed = true;
            return false;
        }
        memory->bytes = static_cast<unsigned char *>(larger);
        memory->capacity = capacity;
    }
    std::memcpy(memory->bytes + memory->size, bytes, size);
    memory->size += size;
    return true;
}

inline Output outputInto(Memory *memory)
{
    return Output{memory, keepInMemory};
}

}  // namespace zubcodec

#endif
