// libFuzzer target over the pixel kernels: random geometry (sizes, pixel
// sizes, channel offsets, row padding), factors, angles and pixels. Every
// buffer is exactly as large as its block needs, so the sanitizers see any
// access outside it; the checks below catch results that break the
// kernels' own rules, and fast forms that part from the plain ones.

#include "kernels.h"
#include "resample.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>

namespace {

// Large enough for edge effects, small enough for many runs a second.
constexpr int MAX_SIDE = 48;
constexpr long long MAX_RESULT_PIXELS = 1 << 18;

void require(bool condition)
{
    if (!condition) {
        __builtin_trap();
    }
}

// A heap buffer of exactly n bytes, never null, even for n = 0. Zeroed, so
// that results whose layouts leave bytes unwritten compare alike.
using Bytes = std::unique_ptr<unsigned char[]>;

Bytes exactBytes(long long n)
{
    require(n >= 0);
    return Bytes(new unsigned char[static_cast<size_t>(n)]());
}

struct Source {
    Bytes bytes;
    zub::PixelBlock block;
};

// The bytes a block spans: the last row ends at its last pixel, so any
// padding after it is not part of the buffer.
size_t spanBytes(const zub::PixelBlock &block)
{
    if (block.width == 0 || block.height == 0) {
        return 0;
    }
    return static_cast<size_t>(block.pitch) * (block.height - 1)
           + static_cast<size_t>(block.pixelSize) * block.width;
}

Source makeSource(FuzzedDataProvider &data)
{
    Source source;
    zub::PixelBlock &block = source.block;
    block.width = data.ConsumeIntegralInRange(0, MAX_SIDE);
    block.height = data.ConsumeIntegralInRange(0, MAX_SIDE);
    block.pixelSize = data.ConsumeBool() ? 4 : data.ConsumeIntegralInRange(1, 4);
    for (int c = 0; c < 3; ++c) {
        block.offset[c] = data.ConsumeIntegralInRange(0, block.pixelSize - 1);
    }
    block.offset[zub::ALPHA] = block.pixelSize == 4 ? 3 : 0;
    block.pitch = block.width * block.pixelSize + data.ConsumeIntegralInRange(0, 7);
    const size_t span = spanBytes(block);
    source.bytes = exactBytes(static_cast<long long>(span));
    for (size_t i = 0; i < span; ++i) {
        source.bytes[i] = data.ConsumeIntegral<unsigned char>();
    }
    block.pixels = source.bytes.get();
    return source;
}

const unsigned char *pixelAt(const zub::PixelBlock &block, int x, int y)
{
    return block.pixels + static_cast<std::ptrdiff_t>(y) * block.pitch
           + static_cast<std::ptrdiff_t>(x) * block.pixelSize;
}

// The channels a kernel reads and writes: red, green, blue and, for
// four-byte pixels, alpha.
int channelCount(const zub::PixelBlock &block)
{
    return block.pixelSize == 4 ? 4 : 3;
}

// Whether two packed results of n bytes are the same.
bool sameBytes(const Bytes &a, const Bytes &b, long long n)
{
    return n == 0 || std::memcmp(a.get(), b.get(), static_cast<size_t>(n)) == 0;
}

// Every result channel is a mean of source samples: within the source's range.
void checkScale(const zub::PixelBlock &src, int percentX, int percentY)
{
    const zub::ResultSize size = zub::scaledSize(src.width, src.height, src.pixelSize,
                                                 percentX, percentY);
    require(size.limit == zub::SizeLimit::Fits);
    const int width = static_cast<int>(size.width);
    const int height = static_cast<int>(size.height);
    if (static_cast<long long>(width) * height > MAX_RESULT_PIXELS) {
        return;
    }
    const long long resultBytes = zub::bufferBytes(width, height, src.pixelSize);
    const Bytes bytes = exactBytes(resultBytes);
    const zub::PixelBlock dst = zub::sameLayoutBlock(src, bytes.get(), width, height);
    zub::fast::scaleBlock(src, dst, percentX, percentY);
    const Bytes plainBytes = exactBytes(resultBytes);
    zub::plain::scaleBlock(src, zub::sameLayoutBlock(src, plainBytes.get(), width, height),
                           percentX, percentY);
    require(sameBytes(bytes, plainBytes, resultBytes));
    for (int c = 0; c < channelCount(src); ++c) {
        int low = 255;
        int high = 0;
        for (int y = 0; y < src.height; ++y) {
            for (int x = 0; x < src.width; ++x) {
                low = std::min<int>(low, pixelAt(src, x, y)[src.offset[c]]);
                high = std::max<int>(high, pixelAt(src, x, y)[src.offset[c]]);
            }
        }
        for (int y = 0; y < dst.height; ++y) {
            for (int x = 0; x < dst.width; ++x) {
                const int value = pixelAt(dst, x, y)[dst.offset[c]];
                require(value >= low && value <= high);
                if (percentX == 100 && percentY == 100) {
                    require(value == pixelAt(src, x, y)[src.offset[c]]);
                }
            }
        }
    }
}

// A turn and the turn that undoes it give back every channel of every pixel.
void checkRotate(const zub::PixelBlock &src, int degrees)
{
    const bool quarterTurn = degrees == 90 || degrees == 270;
    const int width = quarterTurn ? src.height : src.width;
    const int height = quarterTurn ? src.width : src.height;
    const long long turnedSize = zub::bufferBytes(width, height, src.pixelSize);
    const Bytes turnedBytes = exactBytes(turnedSize);
    const zub::PixelBlock turned = zub::sameLayoutBlock(src, turnedBytes.get(), width, height);
    zub::fast::rotateBlock(src, turned, degrees);
    const Bytes plainBytes = exactBytes(turnedSize);
    zub::plain::rotateBlock(src, zub::sameLayoutBlock(src, plainBytes.get(), width, height),
                            degrees);
    require(sameBytes(turnedBytes, plainBytes, turnedSize));

    const int undo = quarterTurn || degrees == 180 ? 360 - degrees : 0;
    const Bytes backBytes = exactBytes(zub::bufferBytes(src.width, src.height, src.pixelSize));
    const zub::PixelBlock back = zub::sameLayoutBlock(src, backBytes.get(), src.width,
                                                      src.height);
    zub::fast::rotateBlock(turned, back, undo);
    for (int y = 0; y < src.height; ++y) {
        for (int x = 0; x < src.width; ++x) {
            for (int c = 0; c < channelCount(src); ++c) {
                require(pixelAt(back, x, y)[src.offset[c]] == pixelAt(src, x, y)[src.offset[c]]);
            }
        }
    }
}

// Gray levels lie between the channel mean and white; opaque pixels give
// the mean itself. Dithering leaves only black and white.
void checkTones(const zub::PixelBlock &src)
{
    const long long pixels = zub::bufferBytes(src.width, src.height, 1);
    const Bytes gray = exactBytes(pixels);
    zub::fast::grayBlock(src, gray.get());
    const Bytes plainGray = exactBytes(pixels);
    zub::plain::grayBlock(src, plainGray.get());
    require(sameBytes(gray, plainGray, pixels));
    for (int y = 0; y < src.height; ++y) {
        for (int x = 0; x < src.width; ++x) {
            const unsigned char *p = pixelAt(src, x, y);
            const int mean = (p[src.offset[zub::RED]] + p[src.offset[zub::GREEN]]
                              + p[src.offset[zub::BLUE]]) / 3;
            const int level = gray[static_cast<size_t>(y) * src.width + x];
            require(level >= mean);
            require(src.pixelSize == 4 || level == mean);
        }
    }

    const Bytes levels = exactBytes(pixels);
    zub::fast::ditherBlock(src, levels.get());
    const Bytes plainLevels = exactBytes(pixels);
    zub::plain::ditherBlock(src, plainLevels.get());
    require(sameBytes(levels, plainLevels, pixels));
    for (long long i = 0; i < pixels; ++i) {
        require(levels[i] == 0 || levels[i] == 255);
    }
}

// Size arithmetic over the whole int range: a size is the truncated
// product; one that fits has sides a photo keeps (or no pixels at all) and
// a buffer within the limit, and any other meets the limit it names.
void checkSizes(FuzzedDataProvider &data)
{
    const int width = data.ConsumeIntegral<int>();
    const int height = data.ConsumeIntegral<int>();
    const int pixelSize = data.ConsumeIntegralInRange(1, 4);
    const int percentX = data.ConsumeIntegral<int>();
    const int percentY = data.ConsumeIntegral<int>();
    const zub::ResultSize size = zub::scaledSize(width, height, pixelSize, percentX, percentY);
    require(size.width == static_cast<long long>(width) * percentX / 100);
    require(size.height == static_cast<long long>(height) * percentY / 100);
    const bool negative = percentX < 0 || percentY < 0 || size.width < 0 || size.height < 0;
    const bool pastInt = size.width > INT_MAX || size.height > INT_MAX;
    const bool empty = size.width == 0 || size.height == 0;
    const bool pastSide = size.width > zub::LARGEST_PHOTO_SIDE
                          || size.height > zub::LARGEST_PHOTO_SIDE;
    if (negative || pastInt || (!empty && pastSide)) {
        require(size.limit == zub::SizeLimit::Side);
    } else if (empty) {
        require(size.limit == zub::SizeLimit::Fits);
    } else {
        const long long bytes = zub::bufferBytes(static_cast<int>(size.width),
                                                 static_cast<int>(size.height), pixelSize);
        require(size.limit == (bytes < 0 ? zub::SizeLimit::Buffer : zub::SizeLimit::Fits));
        require(bytes < 0 || size.width * size.height * pixelSize <= INT_MAX);
    }
    const long long bytes = zub::bufferBytes(width, height, pixelSize);
    require(bytes == -1 || bytes == static_cast<long long>(width) * height * pixelSize);
}

// Resampling: the fast form, on threads and in two bands, gives the plain
// form's bytes; an opaque source gives an opaque result, and a source of
// one colour that colour.
void checkResample(FuzzedDataProvider &data, const zub::PixelBlock &src)
{
    const int width = data.ConsumeIntegralInRange(1, 2 * MAX_SIDE);
    const int height = data.ConsumeIntegralInRange(1, 2 * MAX_SIDE);
    const zub::Filter filter = data.PickValueInArray(
        {zub::Filter::Lanczos3, zub::Filter::CatmullRom, zub::Filter::Triangle, zub::Filter::Box});
    const int threads = data.ConsumeIntegralInRange(1, 3);
    const int split = data.ConsumeIntegralInRange(0, height);
    if (src.width == 0 || src.height == 0) {
        return;
    }
    const std::unique_ptr<zub::Resampling> resampling =
        zub::makeResampling(src.width, src.height, width, height, filter, threads);
    require(resampling != nullptr);
    const long long resultBytes = zub::bufferBytes(width, height, src.pixelSize);
    const Bytes plainBytes = exactBytes(resultBytes);
    const zub::PixelBlock plain = zub::sameLayoutBlock(src, plainBytes.get(), width, height);
    zub::plain::resampleRows(*resampling, src, plain, 0);
    const Bytes fastBytes = exactBytes(resultBytes);
    zub::PixelBlock top = zub::sameLayoutBlock(src, fastBytes.get(), width, split);
    zub::fast::resampleRows(*resampling, src, top, 0);
    zub::PixelBlock bottom = zub::sameLayoutBlock(
        src, fastBytes.get() + static_cast<std::ptrdiff_t>(split) * top.pitch, width,
        height - split);
    zub::fast::resampleRows(*resampling, src, bottom, split);
    require(sameBytes(plainBytes, fastBytes, resultBytes));

    bool opaque = true;
    bool flat = true;
    const unsigned char *first = pixelAt(src, 0, 0);
    for (int y = 0; y < src.height; ++y) {
        for (int x = 0; x < src.width; ++x) {
            const unsigned char *pixel = pixelAt(src, x, y);
            opaque = opaque && (src.pixelSize != 4 || pixel[zub::ALPHA] == 255);
            for (int c = 0; c < channelCount(src); ++c) {
                const int offset = c == zub::ALPHA ? zub::ALPHA : src.offset[c];
                flat = flat && pixel[offset] == first[offset];
            }
        }
    }
    // One colour comes back to the byte, but for alpha 1 to 3, whose colour
    // premultiplied has too few levels, and alpha 0, which is black.
    const int alpha = src.pixelSize == 4 ? first[zub::ALPHA] : 255;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const unsigned char *pixel = pixelAt(plain, x, y);
            require(!opaque || src.pixelSize != 4 || pixel[zub::ALPHA] == 255);
            if (flat && (alpha == 0 || alpha >= 4)) {
                for (int c = 0; c < channelCount(src); ++c) {
                    const int offset = c == zub::ALPHA ? zub::ALPHA : src.offset[c];
                    require(pixel[offset] == (alpha == 0 ? 0 : first[offset]));
                }
            }
        }
    }
}

// The size within a box keeps inside it, is at least one pixel a side,
// and is the source's own when that fits or is empty.
void checkFittedSize(FuzzedDataProvider &data)
{
    const int width = data.ConsumeIntegralInRange(0, zub::LARGEST_PHOTO_SIDE);
    const int height = data.ConsumeIntegralInRange(0, zub::LARGEST_PHOTO_SIDE);
    const int boxWidth = data.ConsumeIntegralInRange(1, INT_MAX);
    const int boxHeight = data.ConsumeIntegralInRange(1, INT_MAX);
    const zub::ResultSize size = zub::fittedSize(width, height, boxWidth, boxHeight, 4);
    if ((width <= boxWidth && height <= boxHeight) || width == 0 || height == 0) {
        require(size.width == width && size.height == height);
        return;
    }
    require(size.width >= 1 && size.height >= 1);
    require(size.width <= boxWidth && size.height <= boxHeight);
    require(size.width <= width && size.height <= height);
    require(size.width == boxWidth || size.height == boxHeight);
    require(size.limit == zub::resultSize(size.width, size.height, 4).limit);
}

int percent(FuzzedDataProvider &data)
{
    return data.ConsumeBool() ? data.ConsumeIntegralInRange(1, 200)
                              : data.ConsumeIntegralInRange(1, 1000);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *bytes, size_t size)
{
    FuzzedDataProvider data(bytes, size);
    switch (data.ConsumeIntegralInRange(0, 5)) {
    case 0: {
        const int percentX = percent(data);
        const int percentY = data.ConsumeBool() ? percentX : percent(data);
        const Source source = makeSource(data);
        checkScale(source.block, percentX, percentY);
        break;
    }
    case 1: {
        const int degrees = data.PickValueInArray({0, 90, 180, 270, 45, -90, 360});
        const Source source = makeSource(data);
        checkRotate(source.block, degrees);
        break;
    }
    case 2: {
        const Source source = makeSource(data);
        checkTones(source.block);
        break;
    }
    case 3: {
        const Source source = makeSource(data);
        checkResample(data, source.block);
        break;
    }
    case 4:
        checkFittedSize(data);
        break;
    default:
        checkSizes(data);
        break;
    }
    return 0;
}
