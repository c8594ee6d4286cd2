/*
 * Checks the scaling kernel and the size arithmetic that has to come before it. Most pixel tests
 * go through scaled(), which computes the result's sides from the percentages, allocates a result
 * in the source's layout and runs the kernel with the same percentages. The expected pixels follow
 * two rules: at 50 and 25 percent source pixels are averaged, while at the other factors tested
 * one source pixel is taken for each result pixel. The size tests call the size functions alone,
 * so they can use sides far too large to allocate.
 */
#include "block_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <vector>

namespace {

// Scales a block into a fresh result. The limit field of the computed size is deliberately not
// looked at, so a row of millions of pixels can be scaled here although scaledSize reports such a
// side as too long. The checks are EXPECT and not ASSERT because ASSERT returns without a value,
// which a function with a result can't do.
OwnedBlock scaled(OwnedBlock &src, int percentX, int percentY)
{
    // Kernels take sides past what a photo keeps: only the buffer must fit.
    const zub::ResultSize size = zub::scaledSize(src.block.width, src.block.height,
                                                 src.block.pixelSize, percentX, percentY);
    // The sides come back wider than int, so they are checked before the casts below could cut
    // them.
    EXPECT_TRUE(size.width <= INT_MAX && size.height <= INT_MAX);
    const int width = static_cast<int>(size.width);
    const int height = static_cast<int>(size.height);
    EXPECT_GE(zub::bufferBytes(width, height, src.block.pixelSize), 0);
    OwnedBlock result = makeResult(src.block, width, height);
    zub::scaleBlock(src.block, result.block, percentX, percentY);
    return result;
}

// One row whose red and green bytes hold the column number.
OwnedBlock numberedRow(int width)
{
    // Two bytes hold column numbers up to 65535; one byte would repeat after 256 columns. Column
    // 300 is stored as red 44 and green 1, and columnOf puts it together again as 44 + 256.
    OwnedBlock row = makeBlock(width, 1);
    for (int x = 0; x < width; ++x) {
        row.setRgba(x, 0, {x & 0xFF, x >> 8, 0, 255});
    }
    return row;
}

int columnOf(OwnedBlock &row, int x)
{
    const auto value = row.rgba(x, 0);
    return value[0] | (value[1] << 8);
}

struct SamplingCase {
    int width;
    int percent;
    int resultWidth;
    std::vector<std::pair<int, int>> resultToSource;
};

class Sampling : public ::testing::TestWithParam<SamplingCase> {};

// The source column is the result column divided by the factor, rounded down, but worked out in
// single precision. At 75 percent column 3 takes 3 / 0.75 = 4. At 99 percent column 99 would be
// exactly 100 on paper, yet the table expects 99, because the float lands just below. Column 69 at
// 115 percent likewise gives 59 and not 60. More exact arithmetic in the kernel would break these
// entries.
TEST_P(Sampling, TakesTheSingleSourceColumnOfTheSinglePrecisionRule)
{
    const SamplingCase &c = GetParam();
    OwnedBlock src = numberedRow(c.width);
    OwnedBlock result = scaled(src, c.percent, 100);
    ASSERT_EQ(result.block.width, c.resultWidth);
    ASSERT_EQ(result.block.height, 1);
    for (const auto &[resultColumn, sourceColumn] : c.resultToSource) {
        EXPECT_EQ(columnOf(result, resultColumn), sourceColumn) << "column " << resultColumn;
    }
}

INSTANTIATE_TEST_SUITE_P(Factors, Sampling, ::testing::Values(
    SamplingCase{10, 75, 7, {{0, 0}, {1, 1}, {2, 2}, {3, 4}, {4, 5}, {5, 6}, {6, 8}}},
    SamplingCase{200, 99, 198, {{98, 98}, {99, 99}, {100, 101}, {197, 198}}},
    SamplingCase{100, 115, 115, {{67, 58}, {68, 59}, {69, 59}, {70, 60}, {114, 99}}},
    SamplingCase{50, 101, 50, {{0, 0}, {1, 0}, {2, 1}, {3, 2}, {49, 48}}},
    SamplingCase{7, 100, 7, {{0, 0}, {3, 3}, {6, 6}}},
    SamplingCase{3, 300, 9, {{0, 0}, {2, 0}, {3, 1}, {8, 2}}}));

TEST(Scale, NinetyNinePercentNeverSamplesSomeColumns)
{
    OwnedBlock src = numberedRow(200);
    OwnedBlock result = scaled(src, 99, 100);
    std::vector<bool> sampled(200, false);
    for (int x = 0; x < result.block.width; ++x) {
        sampled[columnOf(result, x)] = true;
    }
    // Result column 99 takes 99 and column 100 takes 101, so 100 is skipped. The last result
    // column, 197, takes 198, so 199 is never reached.
    EXPECT_FALSE(sampled[100]);
    EXPECT_FALSE(sampled[199]);
    // With 198 result columns and just two of 200 source columns left out, no source column is
    // taken twice.
    EXPECT_EQ(std::count(sampled.begin(), sampled.end(), false), 2);
}

TEST(Scale, QuarterAveragesColumnsFourApartByTwo)
{
    // Red = 8x: the mean of columns 4X and 4X + 2, each counted twice, is
    // 8 * (4X + 1); columns 4X + 1 and 4X + 3 would move it.
    OwnedBlock src = makeBlock(24, 1);
    for (int x = 0; x < 24; ++x) {
        src.setRgba(x, 0, {8 * x, 0, 0, 255});
    }
    // Result column 1 reads columns 4 and 6, red 32 and 48, and gets 40. A mean over columns 4 to
    // 7 would be 44.
    OwnedBlock result = scaled(src, 25, 100);
    ASSERT_EQ(result.block.width, 6);
    for (int x = 0; x < 6; ++x) {
        EXPECT_EQ(result.rgba(x, 0)[0], 8 * (4 * x + 1)) << "column " << x;
    }
}

TEST(Scale, HalfIsTheMeanOfEachTwoByTwoBlock)
{
    OwnedBlock src = makeBlock(4, 4);
    for (int y = 0; y < 4; ++y) {
        for (int x = 0; x < 4; ++x) {
            src.setRgba(x, y, {10 * x + y, 40 * y, x * y * 8, 60 * x});
        }
    }
    OwnedBlock result = scaled(src, 50, 50);
    ASSERT_EQ(result.block.width, 2);
    ASSERT_EQ(result.block.height, 2);
    // (2,0), (3,0), (2,1), (3,1)
    EXPECT_EQ(result.rgba(1, 0), (std::array<int, 4>{(20 + 30 + 21 + 31) / 4, 20,
                                                      (0 + 0 + 16 + 24) / 4, 150}));
}

TEST(Scale, ThreeByThreeHalvedIgnoresTheLastRowAndColumn)
{
    OwnedBlock src = makeBlock(3, 3);
    for (int y = 0; y < 3; ++y) {
        for (int x = 0; x < 3; ++x) {
            // The four pixels that count hold 0, 4, 8 and 12, mean 6. The 255s in the last row and
            // column would raise the result if they were read.
            const int v = (x == 2 || y == 2) ? 255 : 4 * (x + 2 * y);
            src.setRgba(x, y, {v, v, v, v});
        }
    }
    OwnedBlock result = scaled(src, 50, 50);
    ASSERT_EQ(result.block.width, 1);
    EXPECT_EQ(result.rgba(0, 0), (std::array<int, 4>{6, 6, 6, 6}));
}

// The sums are divided by four and the fraction dropped: red 3 / 4 gives 0, blue 1019 / 4 gives
// 254 and alpha 258 / 4 gives 64. Weighting by alpha would let the nearly opaque last pixel
// dominate and make red 2.
TEST(Scale, MeansRoundDownAndAlphaIsAveragedUnweighted)
{
    OwnedBlock src = makeBlock(2, 2);
    src.setRgba(0, 0, {0, 1, 255, 0});
    src.setRgba(1, 0, {0, 1, 255, 1});
    src.setRgba(0, 1, {0, 1, 255, 2});
    src.setRgba(1, 1, {3, 0, 254, 255});
    OwnedBlock result = scaled(src, 50, 50);
    EXPECT_EQ(result.rgba(0, 0), (std::array<int, 4>{0, 0, 254, 64}));
}

TEST(Scale, DoubleFillsTwoByTwoSquares)
{
    OwnedBlock src = makeBlock(2, 2);
    for (int i = 0; i < 4; ++i) {
        src.setRgba(i % 2, i / 2, {i, 10 + i, 20 + i, 30 + i});
    }
    OwnedBlock result = scaled(src, 200, 200);
    ASSERT_EQ(result.block.width, 4);
    ASSERT_EQ(result.block.height, 4);
    for (int y = 0; y < 4; ++y) {
        for (int x = 0; x < 4; ++x) {
            EXPECT_EQ(result.rgba(x, y), src.rgba(x / 2, y / 2)) << x << "," << y;
        }
    }
}

TEST(Scale, PerAxisCopiesColumnsAndAveragesRowPairs)
{
    OwnedBlock src = makeBlock(4, 4);
    for (int y = 0; y < 4; ++y) {
        for (int x = 0; x < 4; ++x) {
            src.setRgba(x, y, {x, 10 * y, 0, 255});
        }
    }
    OwnedBlock result = scaled(src, 100, 50);
    ASSERT_EQ(result.block.width, 4);
    ASSERT_EQ(result.block.height, 2);
    for (int x = 0; x < 4; ++x) {
        // Rows 0 and 1 have green 0 and 10, mean 5; rows 2 and 3 have 20 and 30, mean 25. Red
        // stays x, since at 100 percent no columns are mixed.
        EXPECT_EQ(result.rgba(x, 0), (std::array<int, 4>{x, 5, 0, 255}));
        EXPECT_EQ(result.rgba(x, 1), (std::array<int, 4>{x, 25, 0, 255}));
    }
}

// With three-byte pixels the alpha offset 3 lies outside the pixel. Writing alpha there would hit
// the blue byte of the next pixel or, after the last one, the guard byte, and both are checked
// below.
TEST(Scale, OtherLayoutsKeepTheirOffsetsAndWriteNoAlpha)
{
    // Three-byte BGR pixels with padded rows, and BGRA with padding.
    for (int pixelSize : {3, 4}) {
        OwnedBlock src = makeBlock(4, 2, pixelSize, {2, 1, 0, 3}, 3);
        for (int y = 0; y < 2; ++y) {
            for (int x = 0; x < 4; ++x) {
                src.setRgba(x, y, {4 * x, 8 * y, 100, 40});
            }
        }
        OwnedBlock result = scaled(src, 50, 50);
        // The result's rows are packed even though the source's rows are padded.
        ASSERT_EQ(result.block.pitch, 2 * pixelSize);
        // A pixel without an alpha byte reads back as opaque.
        const int alpha = pixelSize == 4 ? 40 : 255;
        EXPECT_EQ(result.rgba(0, 0), (std::array<int, 4>{2, 4, 100, alpha}));
        EXPECT_EQ(result.rgba(1, 0), (std::array<int, 4>{10, 4, 100, alpha}));
        EXPECT_EQ(result.bytes.back(), 0xA5) << "wrote past the result";
        EXPECT_EQ(result.pixel(1, 0)[0], 100) << "blue at offset 0";
    }
}

TEST(Scale, ResultSizesTruncateAndRejectWhatCannotBeMade)
{
    using zub::SizeLimit;
    struct Case {
        int width, height, pixelSize, percentX, percentY;
        long long resultWidth, resultHeight;
        SizeLimit limit;
    };
    // Sides are side * percent / 100 with the fraction dropped, so 10 at 5 percent is 0. The
    // longest side that fits is 32767. The side limit is reported ahead of the buffer limit: 60000
    // × 60000 breaks both and gives Side, while 30000 × 30000 at four bytes passes the side check
    // and needs 3.6 billion bytes, more than an int holds.
    const Case cases[] = {
        {10, 10, 4, 5, 5, 0, 0, SizeLimit::Fits},
        {1, 1, 4, 99, 199, 0, 1, SizeLimit::Fits},
        {4, 4, 4, 0, 100, 0, 4, SizeLimit::Fits},
        {100, 100, 4, INT_MAX, INT_MAX, 2147483647, 2147483647, SizeLimit::Side},
        {100, 100, 4, 30000000, 100, 30000000, 100, SizeLimit::Side},
        {100, 100, 4, 60000, 60000, 60000, 60000, SizeLimit::Side},
        {100, 100, 4, -50, 100, -50, 100, SizeLimit::Side},
        {100, 100, 4, 32767, 100, 32767, 100, SizeLimit::Fits},
        {100, 100, 4, 32768, 100, 32768, 100, SizeLimit::Side},
        {100, 100, 4, 30000, 30000, 30000, 30000, SizeLimit::Buffer},
        // A side past INT_MAX is refused whichever side it is, also where
        // the other one is empty; as an int it would wrap to 2.
        {100, 300, 4, 100, 1431655766, 100, 4294967298, SizeLimit::Side},
        {300, 100, 4, 1431655766, 100, 4294967298, 100, SizeLimit::Side},
        {1, 300, 4, 50, 1431655766, 0, 4294967298, SizeLimit::Side},
        // Other results without pixels fit whatever their other side.
        {1, 100, 4, 50, 40000, 0, 40000, SizeLimit::Fits},
    };
    for (const Case &c : cases) {
        const zub::ResultSize size = zub::scaledSize(c.width, c.height, c.pixelSize,
                                                     c.percentX, c.percentY);
        EXPECT_EQ(size.width, c.resultWidth) << c.width << "x" << c.height << " at " << c.percentX;
        EXPECT_EQ(size.height, c.resultHeight) << c.width << "x" << c.height << " at " << c.percentY;
        EXPECT_EQ(size.limit, c.limit) << c.width << "x" << c.height << " at " << c.percentX
                                       << " x " << c.percentY;
    }
    // Exactly INT_MAX bytes still fits a buffer; one pixel row more does not.
    EXPECT_EQ(zub::bufferBytes(INT_MAX, 1, 1), INT_MAX);
    EXPECT_EQ(zub::bufferBytes(INT_MAX, 2, 1), -1);
}

TEST(Sizes, TurnsSwapTheSidesAndKeptSizesMeetOnlyTheBufferLimit)
{
    using zub::SizeLimit;
    const zub::ResultSize quarter = zub::turnedSize(1, 40000, 4, 90);
    EXPECT_EQ(quarter.width, 40000);
    EXPECT_EQ(quarter.height, 1);
    EXPECT_EQ(quarter.limit, SizeLimit::Side);
    // A half turn doesn't swap the sides, but the side limit still applies to it.
    EXPECT_EQ(zub::turnedSize(1, 40000, 4, 180).limit, SizeLimit::Side);
    EXPECT_EQ(zub::turnedSize(3, 2, 4, 270).width, 2);
    EXPECT_EQ(zub::turnedSize(20000, 30000, 4, 90).limit, SizeLimit::Buffer);
    EXPECT_EQ(zub::keptSize(1, 40000, 1).limit, SizeLimit::Fits);
    // 65536 × 65536 is 2^32, which 32-bit arithmetic would wrap to 0 and take for a fit.
    EXPECT_EQ(zub::keptSize(65536, 65536, 1).limit, SizeLimit::Buffer);
}

TEST(Scale, ZeroSizedResultComputesNothing)
{
    OwnedBlock src = makeBlock(1, 1);
    // A block without pixels still owns its one guard byte, the whole buffer compared below.
    OwnedBlock result = makeResult(src.block, 0, 0);
    zub::scaleBlock(src.block, result.block, 99, 99);
    EXPECT_EQ(result.bytes, std::vector<unsigned char>(1, 0xA5));
}

TEST(Scale, SamplesStayInsideTheSourceAtMillionsOfColumns)
{
    // At 91 % of this width, single-precision rounding puts the last result
    // column's product on the source width itself.
    const int width = 12253600;
    OwnedBlock src = makeBlock(width, 1, 1, {0, 0, 0, 0});
    // The byte just past the row and the last pixel get different values, so the result tells
    // which of them was read.
    src.bytes.back() = 0xEE;
    src.pixel(width - 1, 0)[0] = 0x11;
    OwnedBlock result = scaled(src, 91, 100);
    ASSERT_EQ(result.block.width, 11150776);
    // Reading at the rounded product would give 0xEE; the column has to be held to the last one,
    // width - 1.
    EXPECT_EQ(result.pixel(result.block.width - 1, 0)[0], 0x11);
}

}  // namespace
