/*
 * Checks the two tone kernels: gray levels, and the black and white dither built on such levels.
 * Both write one byte per pixel into a packed buffer supplied by the caller. The gray tests
 * compare single pixels and a padded block with known levels. The dither tests mostly feed levels
 * in directly as one-byte pixels, so the spreading of errors can be followed by hand.
 */
#include "block_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace {

int grayOf(std::array<int, 4> rgba, int pixelSize = 4)
{
    OwnedBlock src = makeBlock(1, 1, pixelSize, {0, 1, 2, 3});
    src.setRgba(0, 0, rgba);
    unsigned char gray = 0;
    zub::grayBlock(src.block, &gray);
    return gray;
}

// The mean of the three colors is blended with white by alpha. An opaque mean of 20.33 drops to
// 20, but a partly transparent blend rounds toward white: gray 100 at alpha 200 is 255 - 155 * 200
// / 255, where the quotient 121.6 is cut to 121, giving 134.
TEST(Gray, ValuesOfThePlainMeanOverWhite)
{
    struct Case { std::array<int, 4> rgba; int gray; };
    for (const Case c : {Case{{10, 20, 31, 255}, 20}, Case{{255, 255, 255, 255}, 255},
                         Case{{0, 0, 0, 255}, 0}, Case{{0, 0, 0, 0}, 255},
                         Case{{12, 200, 7, 0}, 255}, Case{{0, 0, 0, 128}, 127},
                         Case{{100, 100, 100, 200}, 134}, Case{{255, 0, 0, 255}, 85},
                         Case{{100, 100, 100, 128}, 178}, Case{{178, 178, 178, 255}, 178}}) {
        EXPECT_EQ(grayOf(c.rgba), c.gray) << c.rgba[0] << "," << c.rgba[1] << ","
                                          << c.rgba[2] << "," << c.rgba[3];
    }
}

TEST(Gray, PixelsWithoutAlphaCountAsOpaque)
{
    // The same color with an alpha byte of 0 gives 255 above.
    EXPECT_EQ(grayOf({0, 0, 0, 0}, 3), 0);
    EXPECT_EQ(grayOf({10, 20, 31, 0}, 3), 20);
}

TEST(Gray, RowsArePackedWhateverTheSourcePitch)
{
    OwnedBlock src = makeBlock(3, 2, 4, {2, 1, 0, 3}, 7);
    for (int y = 0; y < 2; ++y) {
        for (int x = 0; x < 3; ++x) {
            src.setRgba(x, y, {30 * x, 30 * y, 0, 255});
        }
    }
    // Six levels and one guard byte.
    std::vector<unsigned char> gray(7, 0xA5);
    zub::grayBlock(src.block, gray.data());
    EXPECT_EQ(gray, (std::vector<unsigned char>{0, 10, 20, 10, 20, 30, 0xA5}));
}

// Black and white of one-byte pixels holding the levels.
std::vector<int> dithered(const std::vector<int> &levels, int width)
{
    OwnedBlock src = makeBlock(width, static_cast<int>(levels.size()) / width, 1, {0, 0, 0, 0});
    // One-byte pixels without padding let the levels be copied straight in. Their number must be a
    // multiple of width.
    std::copy(levels.begin(), levels.end(), src.bytes.begin());
    std::vector<unsigned char> bytes(levels.size());
    zub::ditherBlock(src.block, bytes.data());
    return std::vector<int>(bytes.begin(), bytes.end());
}

const int W = 255;
const int B = 0;

// Levels from 128 up turn white. The error is first divided by 16, dropping the fraction, then
// multiplied by 7 for the right neighbor and by 3, 5 and 1 for the row below. So 250 leaves -5 /
// 16 = 0 and 128 after it stays white. In {128, 5, 130} the 5 sinks to -44 and is held at 0;
// carrying -44 on would turn 130 black.
TEST(Dither, ErrorSpreadsInSixteenthsWithClamps)
{
    struct Case { const char *what; int width; std::vector<int> levels; std::vector<int> result; };
    const Case cases[] = {
        {"threshold", 2, {128, 127}, {W, B}},
        {"small errors spread nothing", 2, {250, 128}, {W, W}},
        {"one row of 128", 4, {128, 128, 128, 128}, {W, B, W, B}},
        {"two by two of 128", 2, {128, 128, 128, 128}, {W, B, B, W}},
        {"three by three of 100", 3, {100, 100, 100, 100, 100, 100, 100, 100, 100},
         {B, W, B, B, B, W, W, B, B}},
        {"sums above 255 clamp", 2, {127, 250}, {B, W}},
        {"sums below 0 clamp", 3, {128, 5, 130}, {W, B, W}},
        {"below-left, below, below-right", 3, {100, 100, 100, 130, 122, 126},
         {B, W, B, W, B, W}},
        {"one column", 1, {100, 100, 100}, {B, W, B}},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(dithered(c.levels, c.width), c.result) << c.what;
    }
}

TEST(Dither, LevelsAreGrayOrTheFirstByteOfOneBytePixels)
{
    // Black at alpha 100 is gray 155, so white; red is gray 85, black.
    OwnedBlock rgba = makeBlock(2, 1);
    rgba.setRgba(0, 0, {0, 0, 0, 100});
    rgba.setRgba(1, 0, {255, 0, 0, 255});
    unsigned char levels[2];
    zub::ditherBlock(rgba.block, levels);
    EXPECT_EQ(std::vector<int>(levels, levels + 2), (std::vector<int>{W, B}));

    EXPECT_EQ(dithered({7, 130, 255}, 3), (std::vector<int>{B, W, W}));
}

}  // namespace
