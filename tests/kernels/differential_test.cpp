// Every kernel's fast form against its plain form, on random blocks with
// fixed seeds: random sizes and long strips, every percentage
// in each direction, three- and four-byte pixels in permuted and irregular
// layouts, random alpha, padded rows. Results must match to the byte,
// including the bytes a kernel must leave alone.

#include "block_fixture.h"
#include "resample.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <random>
#include <string>
#include <utility>
#include <vector>

namespace {

using Random = std::mt19937;

int uniform(Random &random, int low, int high)
{
    return std::uniform_int_distribution<int>(low, high)(random);
}

// Mostly Tk's layout or a permutation of it; now and then an irregular one
// (repeated offsets, red in the alpha byte). The alpha offset is random:
// alpha is byte 3 whatever it says.
std::array<int, 4> randomOffsets(Random &random, int pixelSize)
{
    std::array<int, 4> offsets = {0, 1, 2, uniform(random, 0, 3)};
    const int kind = pixelSize < 3 ? 9 : uniform(random, 0, 9);
    if (kind < 6) {
        std::shuffle(offsets.begin(), offsets.begin() + 3, random);
    } else {
        for (int c = 0; c < 3; ++c) {
            offsets[c] = uniform(random, 0, pixelSize - 1);
        }
    }
    return offsets;
}

OwnedBlock randomBlock(Random &random, int width, int height, int pixelSize)
{
    OwnedBlock owned = makeBlock(width, height, pixelSize, randomOffsets(random, pixelSize),
                                 uniform(random, 0, 3) == 0 ? 0 : uniform(random, 1, 13));
    for (unsigned char &byte : owned.bytes) {
        byte = static_cast<unsigned char>(random());
    }
    return owned;
}

int randomPixelSize(Random &random)
{
    return uniform(random, 3, 4);
}

// The width and height of round number round: up to 300 × 300, every fourth
// a long strip of up to 2000 × 3, every eighth stood on its end.
std::pair<int, int> randomShape(Random &random, int round)
{
    const bool strip = round % 4 == 3;
    const int width = strip ? uniform(random, 1, 2000) : uniform(random, 1, 300);
    const int height = strip ? uniform(random, 1, 3) : uniform(random, 1, 300);
    const bool tall = round % 8 == 7;
    return tall ? std::make_pair(height, width) : std::make_pair(width, height);
}

// One comparison of each kind.

void expectScaleMatches(OwnedBlock &src, int percentX, int percentY)
{
    const zub::ResultSize size = zub::scaledSize(src.block.width, src.block.height,
                                                 src.block.pixelSize, percentX, percentY);
    ASSERT_EQ(size.limit, zub::SizeLimit::Fits);
    const int width = static_cast<int>(size.width);
    const int height = static_cast<int>(size.height);
    OwnedBlock expected = makeResult(src.block, width, height);
    OwnedBlock actual = makeResult(src.block, width, height);
    zub::plain::scaleBlock(src.block, expected.block, percentX, percentY);
    zub::fast::scaleBlock(src.block, actual.block, percentX, percentY);
    ASSERT_EQ(actual.bytes, expected.bytes)
        << src.block.width << "x" << src.block.height << " pixelSize " << src.block.pixelSize
        << " offsets " << src.block.offset[0] << src.block.offset[1] << src.block.offset[2]
        << " pitch " << src.block.pitch << " at " << percentX << " x " << percentY;
}

void expectRotateMatches(OwnedBlock &src, int degrees)
{
    const bool quarterTurn = degrees == 90 || degrees == 270;
    const int width = quarterTurn ? src.block.height : src.block.width;
    const int height = quarterTurn ? src.block.width : src.block.height;
    OwnedBlock expected = makeResult(src.block, width, height);
    OwnedBlock actual = makeResult(src.block, width, height);
    zub::plain::rotateBlock(src.block, expected.block, degrees);
    zub::fast::rotateBlock(src.block, actual.block, degrees);
    ASSERT_EQ(actual.bytes, expected.bytes)
        << src.block.width << "x" << src.block.height << " pixelSize " << src.block.pixelSize
        << " offsets " << src.block.offset[0] << src.block.offset[1] << src.block.offset[2]
        << " by " << degrees;
}

void expectToneMatches(OwnedBlock &src)
{
    const zub::PixelBlock &block = src.block;
    const size_t bytes = static_cast<size_t>(block.width) * block.height;
    std::vector<unsigned char> gray(bytes, 0xA5);
    std::vector<unsigned char> plainGray(bytes, 0x5A);
    zub::fast::grayBlock(block, gray.data());
    zub::plain::grayBlock(block, plainGray.data());
    ASSERT_EQ(gray, plainGray)
        << "gray " << block.width << "x" << block.height << " pixelSize " << block.pixelSize;
    std::vector<unsigned char> bw(bytes, 0xA5);
    std::vector<unsigned char> plainBw(bytes, 0x5A);
    zub::fast::ditherBlock(block, bw.data());
    zub::plain::ditherBlock(block, plainBw.data());
    ASSERT_EQ(bw, plainBw)
        << "bw " << block.width << "x" << block.height << " pixelSize " << block.pixelSize;
}

TEST(Differential, ScaleAtEveryPercentageInEachDirection)
{
    Random random(20240501);
    for (int percent = 1; percent <= 400; ++percent) {
        for (int direction = 0; direction < 2; ++direction) {
            const int other = uniform(random, 1, 400);
            OwnedBlock src = randomBlock(random, uniform(random, 1, 300), uniform(random, 1, 300),
                                         randomPixelSize(random));
            expectScaleMatches(src, direction == 0 ? percent : other,
                               direction == 0 ? other : percent);
            if (HasFatalFailure()) {
                return;
            }
        }
    }
}

TEST(Differential, ScaleLongStripsAndEqualFactors)
{
    Random random(77);
    for (int round = 0; round < 120; ++round) {
        const int length = uniform(random, 1, 2000);
        const int thickness = uniform(random, 1, 4);
        const bool wide = round % 2 == 0;
        OwnedBlock src = randomBlock(random, wide ? length : thickness, wide ? thickness : length,
                                     randomPixelSize(random));
        const int percent = uniform(random, 1, 400);
        const int percentY = round % 3 == 0 ? percent : uniform(random, 1, 400);
        expectScaleMatches(src, percent, percentY);
        if (HasFatalFailure()) {
            return;
        }
    }
    for (int percent : {25, 50, 75, 100, 101, 150, 200, 300}) {
        OwnedBlock src = randomBlock(random, uniform(random, 1, 300), uniform(random, 1, 300), 4);
        expectScaleMatches(src, percent, percent);
    }
}

// Results so large that their rows are written past the cache, with widths
// that start the rows at every alignment, one of them in two strips.
TEST(Differential, ScaleResultsLargerThanTheCaches)
{
    struct Case {
        int width;
        int height;
        int pixelSize;
        std::array<int, 4> offsets;
        int percentX;
        int percentY;
    };
    const Case cases[] = {
        {1001, 2100, 4, {0, 1, 2, 3}, 200, 200},  // every pixel doubled
        {3001, 2000, 4, {2, 1, 0, 3}, 50, 300},   // means of adjacent pairs
        {2800, 1700, 3, {1, 2, 0, 0}, 150, 210},  // single samples of three bytes
    };
    Random random(31);
    for (const Case &c : cases) {
        OwnedBlock src = makeBlock(c.width, c.height, c.pixelSize, c.offsets, 0);
        for (unsigned char &byte : src.bytes) {
            byte = static_cast<unsigned char>(random());
        }
        expectScaleMatches(src, c.percentX, c.percentY);
    }
}

TEST(Differential, RotateByEveryAngle)
{
    Random random(4242);
    for (int round = 0; round < 60; ++round) {
        const auto [width, height] = randomShape(random, round);
        OwnedBlock src = randomBlock(random, width, height, randomPixelSize(random));
        for (int degrees : {90, 180, 270, 0, 45, -90, 360}) {
            expectRotateMatches(src, degrees);
            if (HasFatalFailure()) {
                return;
            }
        }
    }
}

// Results made band by band of rows, as the photo frame puts them, are the
// results made whole: scaling from each band's first row, turns from the
// part of the source that each band of rows comes from.
TEST(Differential, BandsOfRowsMakeTheWholeResult)
{
    Random random(1221);
    for (int round = 0; round < 60; ++round) {
        const auto [width, height] = randomShape(random, round);
        OwnedBlock src = randomBlock(random, width, height, randomPixelSize(random));
        const bool turn = round % 2 == 1;
        const int degrees = turn ? std::array<int, 4>{90, 180, 270, 0}[round / 2 % 4] : 0;
        const int percentX = uniform(random, 1, 300);
        const int percentY = uniform(random, 1, 300);
        int resultWidth = turn && degrees % 180 ? height : width;
        int resultHeight = turn && degrees % 180 ? width : height;
        if (!turn) {
            const zub::ResultSize size = zub::scaledSize(width, height, src.block.pixelSize,
                                                         percentX, percentY);
            ASSERT_EQ(size.limit, zub::SizeLimit::Fits);
            resultWidth = static_cast<int>(size.width);
            resultHeight = static_cast<int>(size.height);
        }
        OwnedBlock whole = makeResult(src.block, resultWidth, resultHeight);
        OwnedBlock banded = makeResult(src.block, resultWidth, resultHeight);
        if (turn) {
            zub::plain::rotateBlock(src.block, whole.block, degrees);
        } else {
            zub::plain::scaleBlock(src.block, whole.block, percentX, percentY);
        }
        for (int y = 0; y < resultHeight;) {
            const int rows = std::min(uniform(random, 1, 40), resultHeight - y);
            zub::PixelBlock band = banded.block;
            band.pixels = banded.pixel(0, y);
            band.height = rows;
            if (turn) {
                zub::fast::rotateBlock(zub::rotationSource(src.block, degrees, y, rows), band,
                                       degrees);
            } else {
                zub::fast::scaleBlock(src.block, band, percentX, percentY, y);
            }
            y += rows;
        }
        ASSERT_EQ(banded.bytes, whole.bytes)
            << width << "x" << height << (turn ? " turned by " : " scaled by ")
            << (turn ? degrees : percentX) << " x " << percentY;
    }
}

TEST(Differential, Opacity)
{
    Random random(2112);
    for (int round = 0; round < 80; ++round) {
        const auto [width, height] = randomShape(random, round);
        OwnedBlock src = randomBlock(random, width, height, round % 5 == 4 ? 3 : 4);
        const bool opaque = round % 3 != 0;
        for (int y = 0; y < height; ++y) {
            for (int x = 0; x < width; ++x) {
                std::array<int, 4> rgba = src.rgba(x, y);
                rgba[3] = opaque ? 255 : uniform(random, 250, 255);
                src.setRgba(x, y, rgba);
            }
        }
        EXPECT_EQ(zub::fast::isOpaque(src.block), zub::plain::isOpaque(src.block))
            << width << "x" << height << " pixelSize " << src.block.pixelSize;
    }
}

// One pixel short of opaque, at every place of rows that end in whole
// sixteens and in tails of every length.
TEST(Differential, OpacityOfOnePixel)
{
    for (int width = 1; width <= 40; ++width) {
        for (int place = 0; place < width; ++place) {
            OwnedBlock src = makeBlock(width, 2, 4, {0, 1, 2, 3}, 4, 255);
            src.pixel(place, 1)[3] = 254;
            EXPECT_FALSE(zub::fast::isOpaque(src.block)) << width << " wide, at " << place;
            EXPECT_FALSE(zub::plain::isOpaque(src.block)) << width << " wide, at " << place;
        }
        OwnedBlock opaque = makeBlock(width, 2, 4, {0, 1, 2, 3}, 4, 255);
        EXPECT_TRUE(zub::fast::isOpaque(opaque.block)) << width << " wide";
    }
}

TEST(Differential, GrayAndBlackAndWhite)
{
    Random random(99);
    for (int round = 0; round < 80; ++round) {
        const auto [width, height] = randomShape(random, round);
        const int pixelSize = round % 5 == 4 ? 1 : randomPixelSize(random);
        OwnedBlock src = randomBlock(random, width, height, pixelSize);
        expectToneMatches(src);
        if (HasFatalFailure()) {
            return;
        }
    }
}

// Every channel sum against every alpha, in Tk's layout.
TEST(Differential, GrayOfEverySumAndAlpha)
{
    const int sums = 766;
    OwnedBlock src = makeBlock(sums, 256);
    for (int alpha = 0; alpha < 256; ++alpha) {
        for (int sum = 0; sum < sums; ++sum) {
            const int red = std::min(sum, 255);
            const int green = std::min(sum - red, 255);
            src.setRgba(sum, alpha, {red, green, sum - red - green, alpha});
        }
    }
    std::vector<unsigned char> gray(static_cast<size_t>(sums) * 256, 0xA5);
    std::vector<unsigned char> plainGray(gray.size(), 0x5A);
    zub::fast::grayBlock(src.block, gray.data());
    zub::plain::grayBlock(src.block, plainGray.data());
    EXPECT_EQ(gray, plainGray);
}

// Smooth levels near the ends make the clamps of the diffusion bite.
TEST(Differential, DitherOfLevelsNearBlackAndWhite)
{
    Random random(5);
    for (int round = 0; round < 20; ++round) {
        OwnedBlock src = makeBlock(uniform(random, 1, 300), uniform(random, 1, 300), 1,
                                   {0, 0, 0, 0}, uniform(random, 0, 5));
        const int base = round % 2 ? 250 : 0;
        for (unsigned char &byte : src.bytes) {
            byte = static_cast<unsigned char>(base + uniform(random, 0, 5));
        }
        expectToneMatches(src);
    }
}

// Black and white in a wavefront of rows on several threads gives the plain
// form's bytes: lone rows and columns, widths around the stretches the
// threads report their progress by, heights of every remainder by the rows
// a thread takes at once, every number of threads up to more than there
// are groups of rows.
TEST(Differential, DitherOnSeveralThreads)
{
    struct Shape {
        int width;
        int height;
    };
    const Shape shapes[] = {{1, 700}, {700, 1}, {3, 50}, {4, 2}, {4, 9}, {5, 3},
                            {255, 40}, {256, 41}, {257, 64}, {258, 7}, {319, 30},
                            {320, 31}, {321, 33}, {511, 18}, {512, 19}, {513, 60},
                            {700, 2}, {1023, 12}, {1024, 9}, {1025, 10}, {1030, 97}};
    Random random(2121);
    for (const Shape &shape : shapes) {
        const int pixelSize = uniform(random, 0, 2) == 0 ? 1 : randomPixelSize(random);
        OwnedBlock src = randomBlock(random, shape.width, shape.height, pixelSize);
        const size_t bytes = static_cast<size_t>(shape.width) * shape.height;
        std::vector<unsigned char> plainBw(bytes, 0x5A);
        zub::plain::ditherBlock(src.block, plainBw.data());
        for (int threads : {1, 2, 3, 4, 8, 40}) {
            std::vector<unsigned char> bw(bytes, 0xA5);
            zub::fast::ditherBlock(src.block, bw.data(), threads);
            ASSERT_EQ(bw, plainBw) << shape.width << "x" << shape.height << " pixelSize "
                                   << pixelSize << " on " << threads << " threads";
        }
    }
}

// What the caller's thread saw of the rows handed over to it.
struct HandedOver {
    const std::vector<unsigned char> *levels;
    const std::vector<unsigned char> *plainBw;
    int width;
    int bandsToTake;
    int endRow;
    int bands;
    bool allFinal;
    bool startAnswer;
    int starts;
    int bandsBeforeStart;
};

bool startTaking(void *context)
{
    HandedOver *seen = static_cast<HandedOver *>(context);
    ++seen->starts;
    seen->bandsBeforeStart = seen->bands;
    return seen->startAnswer;
}

bool takeRows(void *context, int firstRow, int endRow)
{
    HandedOver *seen = static_cast<HandedOver *>(context);
    EXPECT_EQ(firstRow, seen->endRow) << "bands in order, without gaps";
    const auto rows = [&](const std::vector<unsigned char> &bytes) {
        return std::vector<unsigned char>(bytes.begin() + size_t(firstRow) * seen->width,
                                          bytes.begin() + size_t(endRow) * seen->width);
    };
    seen->allFinal = seen->allFinal && rows(*seen->levels) == rows(*seen->plainBw);
    seen->endRow = endRow;
    return ++seen->bands < seen->bandsToTake;
}

// Rows handed to the caller's thread while other threads make the rest are
// final when handed over and come in order from the top; once declined no
// more come; the result is the plain form's however many were taken. With
// no other thread, none are handed over (and the caller does not wait).
// The start, where there is one, comes once before any rows, and rows come
// only when it agrees; the source read for rows that are written over it
// (pushed out of the caches where the processor can) gives the same result.
TEST(Differential, DitherHandsOverFinalRows)
{
    enum class Start { None, Agrees, Declines };
    struct Case {
        int width;
        int height;
        int threads;
        int bandRows;
        int bandsToTake;
        int endRow;  // where the bands handed over end
        Start start;
    };
    const Case cases[] = {{1030, 97, 2, 1, 1000, 96, Start::None},
                          {1030, 97, 4, 7, 1000, 96, Start::Agrees},
                          {2049, 301, 3, 64, 1000, 300, Start::Agrees},
                          {2049, 300, 8, 63, 2, 126, Start::None},
                          {2049, 301, 4, 64, 1000, 0, Start::Declines},
                          {513, 60, 4, 6, 1, 6, Start::Agrees},
                          {513, 61, 1, 6, 1000, 0, Start::Agrees}};
    Random random(2122);
    for (const Case &c : cases) {
        OwnedBlock src = randomBlock(random, c.width, c.height, 4);
        const size_t bytes = static_cast<size_t>(c.width) * c.height;
        std::vector<unsigned char> plainBw(bytes, 0x5A);
        zub::plain::ditherBlock(src.block, plainBw.data());
        std::vector<unsigned char> bw(bytes, 0xA5);
        HandedOver seen{&bw, &plainBw, c.width, c.bandsToTake, 0, 0,
                        true, c.start == Start::Agrees, 0, -1};
        const bool withStart = c.start != Start::None;
        const zub::FinishedRows rows{takeRows, &seen, c.bandRows,
                                     withStart ? startTaking : nullptr};
        zub::fast::ditherBlock(src.block, bw.data(), c.threads, &rows,
                               withStart ? zub::SourceLines::Evicted : zub::SourceLines::Kept);
        const std::string shape = std::to_string(c.width) + "x" + std::to_string(c.height)
                                  + " on " + std::to_string(c.threads) + " threads";
        EXPECT_TRUE(seen.allFinal) << shape;
        EXPECT_EQ(seen.endRow, c.endRow) << shape;
        EXPECT_EQ(seen.starts, withStart && c.threads > 1 ? 1 : 0) << shape;
        if (seen.starts > 0) {
            EXPECT_EQ(seen.bandsBeforeStart, 0) << shape;
        }
        ASSERT_EQ(bw, plainBw) << shape;
    }
}

// Photos large enough to be dithered on several threads by themselves (on
// a machine with more than one processor).
TEST(Differential, DitherOfLargePhotos)
{
    Random random(4096);
    for (const auto &[width, height] : {std::pair{1500, 1100}, std::pair{2049, 701}}) {
        OwnedBlock src = randomBlock(random, width, height, 4);
        expectToneMatches(src);
        if (HasFatalFailure()) {
            return;
        }
    }
}

}  // namespace

namespace {

// Alpha as photos have it: all opaque, random, or opaque but for a few
// transparent pixels.
void randomAlpha(Random &random, OwnedBlock &src)
{
    if (src.block.pixelSize != 4) {
        return;
    }
    const int kind = uniform(random, 0, 2);
    for (int y = 0; y < src.block.height; ++y) {
        for (int x = 0; x < src.block.width; ++x) {
            unsigned char &alpha = src.pixel(x, y)[3];
            if (kind == 0) {
                alpha = 255;
            } else if (kind == 2) {
                alpha = uniform(random, 0, 40) == 0 ? 0 : 255;
            }
        }
    }
}

const zub::Filter RESAMPLE_FILTERS[] = {zub::Filter::Lanczos3, zub::Filter::CatmullRom,
                                        zub::Filter::Triangle, zub::Filter::Box};

// The fast form, on threads and in bands of rows, against the plain form
// made whole.
void expectResampleMatches(OwnedBlock &src, int width, int height, zub::Filter filter,
                           int threads, int bandRows)
{
    const std::unique_ptr<zub::Resampling> resampling = zub::makeResampling(
        src.block.width, src.block.height, width, height, filter, threads);
    ASSERT_TRUE(resampling);
    OwnedBlock expected = makeResult(src.block, width, height);
    OwnedBlock actual = makeResult(src.block, width, height);
    zub::plain::resampleRows(*resampling, src.block, expected.block, 0);
    for (int y = 0; y < height; y += bandRows) {
        zub::PixelBlock band = actual.block;
        band.pixels += static_cast<std::ptrdiff_t>(y) * band.pitch;
        band.height = std::min(bandRows, height - y);
        zub::fast::resampleRows(*resampling, src.block, band, y);
    }
    ASSERT_EQ(expected.bytes, actual.bytes)
        << src.block.width << "x" << src.block.height << " to " << width << "x" << height
        << " filter " << static_cast<int>(filter) << " pixel size " << src.block.pixelSize
        << " offsets " << src.block.offset[0] << src.block.offset[1] << src.block.offset[2]
        << " threads " << threads << " bands of " << bandRows;
}

}  // namespace

TEST(Differential, ResampleToAnySize)
{
    Random random(1303);
    for (int round = 0; round < 400; ++round) {
        const auto [width, height] = randomShape(random, round);
        OwnedBlock src = randomBlock(random, width, height, randomPixelSize(random));
        randomAlpha(random, src);
        const auto toSide = [&](int side) {
            return uniform(random, 0, 2) == 0 ? uniform(random, 1, 400)
                                              : std::max(1, side * uniform(random, 10, 300) / 100);
        };
        const int threads = uniform(random, 1, 5);
        const int toHeight = toSide(height);
        const int bandRows = uniform(random, 0, 1) ? toHeight : uniform(random, 1, 40);
        expectResampleMatches(src, toSide(width), toHeight,
                              RESAMPLE_FILTERS[round % 4], threads, bandRows);
        if (HasFatalFailure()) {
            return;
        }
    }
}

TEST(Differential, ResampleOfLargePhotos)
{
    struct Case {
        int width, height, toWidth, toHeight;
    };
    const Case cases[] = {
        {2001, 1499, 640, 479}, {301, 203, 1503, 1001}, {6000, 3, 800, 1}, {3, 3000, 2, 1999},
        {1024, 768, 1024, 768},
    };
    Random random(8);
    for (const Case &c : cases) {
        OwnedBlock src = makeBlock(c.width, c.height, 4, {0, 1, 2, 3}, 0);
        for (unsigned char &byte : src.bytes) {
            byte = static_cast<unsigned char>(random());
        }
        randomAlpha(random, src);
        expectResampleMatches(src, c.toWidth, c.toHeight, zub::Filter::Lanczos3, 8, c.toHeight);
    }
}
