/*
 * Checks the rotation kernel on small pixel blocks held in memory. The tests build a source whose
 * pixels encode their own position, rotated() sizes a result for the angle and runs the kernel
 * into it, and pixels are then compared at the places a separate mapping predicts. The result
 * buffer ends in one extra byte of 0xA5, so a write past the last pixel shows up as a changed
 * final byte.
 */
#include "block_fixture.h"

#include <gtest/gtest.h>

namespace {

// Every pixel distinct, alpha included.
OwnedBlock numbered(int width, int height, int pixelSize = 4,
                    std::array<int, 4> offsets = {0, 1, 2, 3}, int rowPadding = 0)
{
    // Red and green carry the coordinates themselves, so a misplaced pixel tells where it came
    // from. Alpha has to stay within a byte: in a 7 × 4 block it goes down to 200 - 6 - 60 = 134.
    OwnedBlock block = makeBlock(width, height, pixelSize, offsets, rowPadding);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            block.setRgba(x, y, {x, y, 7 * x + 3 * y, 200 - x - 20 * y});
        }
    }
    return block;
}

OwnedBlock rotated(OwnedBlock &src, int degrees)
{
    // Only 90 and 270 swap the sides. Other angles keep the source's shape, and -90 is not taken
    // as 270: like 0, 45 and 360 it is expected to give an unturned copy.
    const bool quarter = degrees == 90 || degrees == 270;
    OwnedBlock result = makeResult(src.block, quarter ? src.block.height : src.block.width,
                                   quarter ? src.block.width : src.block.height);
    zub::rotateBlock(src.block, result.block, degrees);
    return result;
}

// Where source pixel (x, y) of a width × height block lands.
std::pair<int, int> landing(int degrees, int x, int y, int width, int height)
{
    // In a 5 × 3 block, (0,0) goes to (2,0) at 90 and to (0,4) at 270.
    switch (degrees) {
    case 90: return {height - 1 - y, x};
    case 180: return {width - 1 - x, height - 1 - y};
    case 270: return {y, width - 1 - x};
    default: return {x, y};
    }
}

TEST(Rotate, EveryPixelMovesByTheMappingOfItsAngle)
{
    struct Layout { int pixelSize; std::array<int, 4> offsets; int rowPadding; };
    for (const Layout layout : {Layout{4, {0, 1, 2, 3}, 0}, Layout{4, {2, 1, 0, 3}, 5},
                                Layout{3, {0, 1, 2, 0}, 1}, Layout{3, {1, 2, 0, 0}, 0}}) {
        for (int degrees : {90, 180, 270, 0, 45, -90, 360}) {
            OwnedBlock src = numbered(5, 3, layout.pixelSize, layout.offsets, layout.rowPadding);
            OwnedBlock result = rotated(src, degrees);
            for (int y = 0; y < 3; ++y) {
                for (int x = 0; x < 5; ++x) {
                    const auto [column, row] = landing(degrees, x, y, 5, 3);
                    EXPECT_EQ(result.rgba(column, row), src.rgba(x, y))
                        << degrees << " degrees, pixel size " << layout.pixelSize
                        << ", source " << x << "," << y;
                }
            }
            EXPECT_EQ(result.bytes.back(), 0xA5) << "wrote past the result";
        }
    }
}

TEST(Rotate, QuarterTurnsOfThreeByTwo)
{
    OwnedBlock src = numbered(3, 2);
    OwnedBlock clockwise = rotated(src, 90);
    EXPECT_EQ(clockwise.block.width, 2);
    EXPECT_EQ(clockwise.block.height, 3);
    EXPECT_EQ(clockwise.rgba(1, 0), src.rgba(0, 0));
    EXPECT_EQ(clockwise.rgba(0, 2), src.rgba(2, 1));
    OwnedBlock counter = rotated(src, 270);
    EXPECT_EQ(counter.rgba(0, 2), src.rgba(0, 0));
}

TEST(Rotate, RoundTripsGiveBackEveryByte)
{
    OwnedBlock src = numbered(7, 4);
    OwnedBlock there = rotated(src, 90);
    OwnedBlock back = rotated(there, 270);
    EXPECT_EQ(back.bytes, src.bytes);

    OwnedBlock turned = rotated(src, 90);
    // Three more turns after the first make 360 degrees.
    for (int i = 0; i < 3; ++i) {
        turned = rotated(turned, 90);
    }
    EXPECT_EQ(turned.bytes, src.bytes);

    OwnedBlock half = rotated(src, 180);
    EXPECT_EQ(rotated(half, 180).bytes, src.bytes);
}

TEST(Rotate, SingleColumnBecomesSingleRow)
{
    OwnedBlock src = numbered(1, 6);
    OwnedBlock result = rotated(src, 90);
    ASSERT_EQ(result.block.width, 6);
    ASSERT_EQ(result.block.height, 1);
    for (int y = 0; y < 6; ++y) {
        EXPECT_EQ(result.rgba(5 - y, 0), src.rgba(0, y));
    }
}

}  // namespace
