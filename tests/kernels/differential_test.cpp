// Every kernel against a plain reference written from the rules, on random
// blocks with fixed seeds: random sizes and long strips, every percentage
// in each direction, three- and four-byte pixels in permuted and irregular
// layouts, random alpha, padded rows. Results must match to the byte,
// including the bytes a kernel must leave alone.

#include "block_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <random>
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

const unsigned char *at(const zub::PixelBlock &block, int x, int y)
{
    return block.pixels + y * block.pitch + x * block.pixelSize;
}

unsigned char *at(OwnedBlock &owned, int x, int y)
{
    return owned.pixel(x, y);
}

// The rules, pixel by pixel.

void referenceScale(const zub::PixelBlock &src, OwnedBlock &dst, int percentX, int percentY)
{
    if (dst.block.width <= 0 || dst.block.height <= 0) {
        return;
    }
    const float stepX = 100.0f / static_cast<float>(percentX);
    const float halfX = 0.5f * stepX;
    const float stepY = 100.0f / static_cast<float>(percentY);
    const float halfY = 0.5f * stepY;
    for (int y = 0; y < dst.block.height; ++y) {
        const int y0 = std::min(static_cast<int>(static_cast<float>(y) * stepY), src.height - 1);
        const int y1 = std::min(static_cast<int>(static_cast<float>(y0) + halfY), src.height - 1);
        for (int x = 0; x < dst.block.width; ++x) {
            const int x0 = std::min(static_cast<int>(static_cast<float>(x) * stepX), src.width - 1);
            const int x1 = std::min(static_cast<int>(static_cast<float>(x0) + halfX), src.width - 1);
            const unsigned char *samples[4] = {at(src, x0, y0), at(src, x1, y0), at(src, x0, y1),
                                               at(src, x1, y1)};
            unsigned char *out = at(dst, x, y);
            for (int c = 0; c < 4; ++c) {
                if (c == 3 && src.pixelSize != 4) {
                    break;
                }
                const int offset = c == 3 ? 3 : src.offset[c];
                int sum = 0;
                for (const unsigned char *sample : samples) {
                    sum += sample[offset];
                }
                out[offset] = static_cast<unsigned char>(sum >> 2);
            }
        }
    }
}

void referenceRotate(const zub::PixelBlock &src, OwnedBlock &dst, int degrees)
{
    const int w = src.width;
    const int h = src.height;
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            int column = x;
            int row = y;
            if (degrees == 90) {
                column = h - 1 - y;
                row = x;
            } else if (degrees == 180) {
                column = w - 1 - x;
                row = h - 1 - y;
            } else if (degrees == 270) {
                column = y;
                row = w - 1 - x;
            }
            const unsigned char *in = at(src, x, y);
            unsigned char *out = at(dst, column, row);
            for (int c = 0; c < 3; ++c) {
                out[src.offset[c]] = in[src.offset[c]];
            }
            if (src.pixelSize == 4) {
                out[3] = in[3];
            }
        }
    }
}

int referenceGray(const unsigned char *pixel, const zub::PixelBlock &src)
{
    const int mean = (pixel[src.offset[0]] + pixel[src.offset[1]] + pixel[src.offset[2]]) / 3;
    const int alpha = src.pixelSize == 4 ? pixel[3] : 255;
    return 255 - ((255 - mean) * alpha) / 255;
}

std::vector<unsigned char> bytesOf(const std::vector<int> &levels)
{
    return std::vector<unsigned char>(levels.begin(), levels.end());
}

std::vector<int> referenceGrayLevels(const zub::PixelBlock &src)
{
    std::vector<int> levels;
    for (int y = 0; y < src.height; ++y) {
        for (int x = 0; x < src.width; ++x) {
            levels.push_back(referenceGray(at(src, x, y), src));
        }
    }
    return levels;
}

std::vector<int> referenceDither(const zub::PixelBlock &src)
{
    std::vector<int> levels;
    if (src.pixelSize >= 2) {
        levels = referenceGrayLevels(src);
    } else {
        for (int y = 0; y < src.height; ++y) {
            for (int x = 0; x < src.width; ++x) {
                levels.push_back(*at(src, x, y));
            }
        }
    }
    const int w = src.width;
    const int h = src.height;
    const auto add = [&](int x, int y, int amount) {
        int &level = levels[y * w + x];
        level = std::clamp(level + amount, 0, 255);
    };
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            const int value = levels[y * w + x];
            const int result = value >= 128 ? 255 : 0;
            levels[y * w + x] = result;
            const int error = (value - result) / 16;
            if (y + 1 < h) {
                if (x > 0) {
                    add(x - 1, y + 1, 3 * error);
                }
                add(x, y + 1, 5 * error);
                if (x + 1 < w) {
                    add(x + 1, y + 1, error);
                }
            }
            if (x + 1 < w) {
                add(x + 1, y, 7 * error);
            }
        }
    }
    return levels;
}

// One comparison of each kind.

void expectScaleMatches(OwnedBlock &src, int percentX, int percentY)
{
    int width = 0;
    int height = 0;
    ASSERT_TRUE(zub::scaledSize(src.block.width, src.block.height, src.block.pixelSize,
                                percentX, percentY, &width, &height));
    OwnedBlock expected = makeResult(src.block, width, height);
    OwnedBlock actual = makeResult(src.block, width, height);
    referenceScale(src.block, expected, percentX, percentY);
    zub::scaleBlock(src.block, actual.block, percentX, percentY);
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
    referenceRotate(src.block, expected, degrees);
    zub::rotateBlock(src.block, actual.block, degrees);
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
    zub::grayBlock(block, gray.data());
    ASSERT_EQ(gray, bytesOf(referenceGrayLevels(block)))
        << "gray " << block.width << "x" << block.height << " pixelSize " << block.pixelSize;
    std::vector<unsigned char> bw(bytes, 0xA5);
    zub::ditherBlock(block, bw.data());
    ASSERT_EQ(bw, bytesOf(referenceDither(block)))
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
    std::vector<unsigned char> gray(static_cast<size_t>(sums) * 256);
    zub::grayBlock(src.block, gray.data());
    EXPECT_EQ(gray, bytesOf(referenceGrayLevels(src.block)));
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

}  // namespace
