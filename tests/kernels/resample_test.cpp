// The resampling rule: the plain form against a direct evaluation of the
// filter sum in double precision, where a moved impulse lands, flat and
// transparent photos, premultiplied alpha, the weights, and the size that
// fits a box.

#include "block_fixture.h"
#include "resample.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <random>
#include <string>
#include <vector>

namespace {

using zub::Filter;

const Filter FILTERS[] = {Filter::Lanczos3, Filter::CatmullRom, Filter::Triangle, Filter::Box};

std::string nameOf(Filter filter)
{
    switch (filter) {
    case Filter::Lanczos3:
        return "lanczos";
    case Filter::CatmullRom:
        return "bicubic";
    case Filter::Triangle:
        return "triangle";
    case Filter::Box:
        break;
    }
    return "box";
}

OwnedBlock resampled(OwnedBlock &src, int width, int height, Filter filter)
{
    const std::unique_ptr<zub::Resampling> resampling = zub::makeResampling(
        src.block.width, src.block.height, width, height, filter, 1);
    EXPECT_TRUE(resampling);
    OwnedBlock result = makeResult(src.block, width, height);
    zub::plain::resampleRows(*resampling, src.block, result.block, 0);
    return result;
}

// An axis's weights straight from the filter: for each result pixel, every
// source pixel's weight divided by their sum.
std::vector<std::vector<double>> directWeights(int in, int out, Filter filter)
{
    const double scale = static_cast<double>(in) / out;
    const double widening = std::max(scale, 1.0);
    std::vector<std::vector<double>> weights(out, std::vector<double>(in, 0.0));
    for (int i = 0; i < out; ++i) {
        const double centre = (i + 0.5) * scale;
        double sum = 0.0;
        for (int j = 0; j < in; ++j) {
            if (filter == Filter::Box) {
                // Centres on the box's edge in whole numbers: (2j + 1) out
                // within ((2i + 1) in - max(in, out), (2i + 1) in + max(in, out)].
                const long long at = (2ll * j + 1) * out;
                const long long middle = (2ll * i + 1) * in;
                const long long half = std::max(in, out);
                weights[i][j] = at > middle - half && at <= middle + half ? 1.0 : 0.0;
            } else {
                weights[i][j] = zub::filterValue(filter, (j + 0.5 - centre) / widening);
            }
            sum += weights[i][j];
        }
        for (double &weight : weights[i]) {
            weight /= sum;
        }
    }
    return weights;
}

// The largest difference of each result from the filter sum in double
// precision, premultiplied and undone, over the whole result: of alpha, of
// colour where the result's alpha is at least 16, and of colour times
// alpha / 255 elsewhere.
struct Differences {
    double alpha = 0.0;
    double colour = 0.0;
    double premultiplied = 0.0;
};

Differences fromDirectSum(OwnedBlock &src, OwnedBlock &result, Filter filter)
{
    const int width = result.block.width;
    const int height = result.block.height;
    const auto across = directWeights(src.block.width, width, filter);
    const auto down = directWeights(src.block.height, height, filter);
    Differences most;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            double alpha = 0.0;
            double colour[3] = {0.0, 0.0, 0.0};
            for (int j = 0; j < src.block.height; ++j) {
                for (int i = 0; i < src.block.width; ++i) {
                    const double weight = across[x][i] * down[y][j];
                    if (weight == 0.0) {
                        continue;
                    }
                    const std::array<int, 4> pixel = src.rgba(i, j);
                    alpha += weight * pixel[3];
                    for (int c = 0; c < 3; ++c) {
                        colour[c] += weight * pixel[c] * pixel[3];
                    }
                }
            }
            const std::array<int, 4> made = result.rgba(x, y);
            const double expectedAlpha = std::clamp(alpha, 0.0, 255.0);
            most.alpha = std::max(most.alpha, std::fabs(made[3] - expectedAlpha));
            for (int c = 0; c < 3; ++c) {
                const double expected = alpha > 0.0 ? std::clamp(colour[c] / alpha, 0.0, 255.0)
                                                    : 0.0;
                if (made[3] >= 16) {
                    most.colour = std::max(most.colour, std::fabs(made[c] - expected));
                } else {
                    most.premultiplied = std::max(
                        most.premultiplied,
                        std::fabs(made[c] * made[3] - expected * expectedAlpha) / 255.0);
                }
            }
        }
    }
    return most;
}

OwnedBlock randomBlock(std::mt19937 &random, int width, int height, bool opaque)
{
    OwnedBlock src = makeBlock(width, height);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const int alpha = opaque ? 255 : static_cast<int>(random() % 4 == 0 ? 0 : random() % 256);
            src.setRgba(x, y, {static_cast<int>(random() % 256), static_cast<int>(random() % 256),
                               static_cast<int>(random() % 256), alpha});
        }
    }
    return src;
}

// Within half a level and the quantisation of the weights (of 2^-14 at
// least, a few sixty-fourths of a level on the sums here) of the exact
// filter sum; colour of nearly transparent pixels is held premultiplied.
TEST(Resample, PlainFormAgainstTheFilterSumInDoublePrecision)
{
    struct Case {
        int width, height, toWidth, toHeight;
    };
    const Case cases[] = {
        {1, 1, 1, 1},   {1, 1, 5, 3},    {1, 9, 1, 4},   {9, 1, 23, 1},  {13, 11, 7, 5},
        {17, 19, 29, 31}, {31, 7, 10, 3}, {23, 29, 23, 29}, {37, 5, 11, 13}, {8, 8, 3, 3},
        {64, 3, 7, 2},  {5, 64, 3, 9},   {12, 12, 17, 5},
    };
    std::mt19937 random(33);
    for (const Case &c : cases) {
        for (const Filter filter : FILTERS) {
            for (const bool opaque : {true, false}) {
                OwnedBlock src = randomBlock(random, c.width, c.height, opaque);
                OwnedBlock result = resampled(src, c.toWidth, c.toHeight, filter);
                const Differences most = fromDirectSum(src, result, filter);
                const std::string where = std::to_string(c.width) + "x" + std::to_string(c.height)
                                          + " to " + std::to_string(c.toWidth) + "x"
                                          + std::to_string(c.toHeight) + " " + nameOf(filter)
                                          + (opaque ? " opaque" : " alpha");
                EXPECT_LE(most.alpha, 0.55) << where;
                EXPECT_LE(most.colour, opaque ? 0.55 : 0.75) << where;
                EXPECT_LE(most.premultiplied, 0.75) << where;
            }
        }
    }
}

// A one-pixel impulse in a row of width in: the centre of mass of its
// result, mapped back into source coordinates, is the impulse's centre, to
// a fraction of a result pixel (half of one for the box, which puts it in
// the result pixel that covers it), and on average over every place to a
// hundredth of a pixel: nothing is shifted.
TEST(Resample, AMovingImpulseLandsWhereTheGeometrySays)
{
    for (const Filter filter : FILTERS) {
        for (const auto [in, out] : {std::pair{40, 17}, std::pair{17, 40}, std::pair{64, 16},
                                     std::pair{30, 45}, std::pair{101, 100}}) {
            const double resultPixel = std::max(1.0, static_cast<double>(in) / out);
            const double tolerance = (filter == Filter::Box ? 0.51 : 0.3) * resultPixel;
            double offsets = 0.0;
            int places = 0;
            for (int at = 6; at < in - 6; ++at) {
                OwnedBlock src = makeBlock(in, 1);
                for (int x = 0; x < in; ++x) {
                    src.setRgba(x, 0, {x == at ? 255 : 0, 0, 0, 255});
                }
                OwnedBlock result = resampled(src, out, 1, filter);
                double mass = 0.0;
                double moment = 0.0;
                for (int x = 0; x < out; ++x) {
                    mass += result.rgba(x, 0)[0];
                    moment += result.rgba(x, 0)[0] * (x + 0.5);
                }
                const std::string where = nameOf(filter) + " " + std::to_string(in) + " to "
                                          + std::to_string(out) + " at " + std::to_string(at);
                ASSERT_GT(mass, 0.0) << where;
                const double offset = moment / mass * in / out - (at + 0.5);
                EXPECT_LE(std::fabs(offset), tolerance) << where;
                offsets += offset;
                ++places;
            }
            // The box enlarges by taking the source pixel whose centre is
            // nearest, the one after on a tie, which no mean can undo.
            if (filter != Filter::Box || in > out) {
                EXPECT_NEAR(offsets / places, 0.0, 0.01 * resultPixel)
                    << nameOf(filter) << " " << in << " to " << out;
            }
        }
    }
}

// Every source column counts, the last one too: an impulse in it reaches
// the last result column.
TEST(Resample, TheLastColumnAndRowCount)
{
    for (const Filter filter : FILTERS) {
        for (const auto [in, out] : {std::pair{264, 200}, std::pair{264, 256}, std::pair{7, 2},
                                     std::pair{1000, 3}, std::pair{101, 100}}) {
            OwnedBlock src = makeBlock(in, in == 1000 ? 1 : in);
            for (int y = 0; y < src.block.height; ++y) {
                for (int x = 0; x < in; ++x) {
                    const bool last = x == in - 1 || y == src.block.height - 1;
                    src.setRgba(x, y, {last ? 255 : 0, 0, 0, 255});
                }
            }
            OwnedBlock result = resampled(src, out, in == 1000 ? 1 : out, filter);
            EXPECT_GT(result.rgba(out - 1, 0)[0], 0) << nameOf(filter) << " " << in << " to " << out;
            EXPECT_GT(result.rgba(0, result.block.height - 1)[0], 0)
                << nameOf(filter) << " " << in << " to " << out;
        }
    }
}

// A flat photo stays flat to the byte, whatever the sizes; so does one of
// even partial alpha, and a transparent one gives transparent black.
TEST(Resample, AFlatPhotoStaysFlatToTheByte)
{
    const std::array<int, 4> colours[] = {{200, 17, 99, 255}, {0, 0, 0, 255}, {255, 255, 255, 255},
                                          {12, 240, 128, 130}, {77, 1, 254, 40}, {9, 9, 9, 0}};
    for (const Filter filter : FILTERS) {
        for (const auto &colour : colours) {
            for (const auto [w, h, toW, toH] : {std::array{37, 23, 101, 7}, std::array{50, 50, 7, 7},
                                                std::array{3, 200, 1, 33}, std::array{1, 1, 9, 9}}) {
                OwnedBlock src = makeBlock(w, h);
                for (int y = 0; y < h; ++y) {
                    for (int x = 0; x < w; ++x) {
                        src.setRgba(x, y, colour);
                    }
                }
                OwnedBlock result = resampled(src, toW, toH, filter);
                const std::array<int, 4> expected = colour[3] == 0 ? std::array{0, 0, 0, 0} : colour;
                for (int y = 0; y < toH; ++y) {
                    for (int x = 0; x < toW; ++x) {
                        ASSERT_EQ(result.rgba(x, y), expected)
                            << nameOf(filter) << " " << w << "x" << h << " to " << toW << "x" << toH;
                    }
                }
            }
        }
    }
}

// A result of the source's own size is the source, in every filter.
TEST(Resample, TheSameSizeGivesTheSource)
{
    std::mt19937 random(5);
    for (const Filter filter : FILTERS) {
        OwnedBlock src = randomBlock(random, 31, 17, true);
        OwnedBlock result = resampled(src, 31, 17, filter);
        EXPECT_EQ(std::vector<unsigned char>(src.bytes.begin(), src.bytes.end() - 1),
                  std::vector<unsigned char>(result.bytes.begin(), result.bytes.end() - 1))
            << nameOf(filter);
    }
}

// A white disc on transparency: transparent pixels give no colour, so its
// edge is white of partial alpha, not gray; a black one's edge is black.
TEST(Resample, TransparentPixelsGiveNoColour)
{
    for (const int level : {255, 0}) {
        OwnedBlock src = makeBlock(64, 64);
        for (int y = 0; y < 64; ++y) {
            for (int x = 0; x < 64; ++x) {
                const double dx = x + 0.5 - 32;
                const double dy = y + 0.5 - 32;
                const bool inside = dx * dx + dy * dy <= 24 * 24;
                src.setRgba(x, y, inside ? std::array{level, level, level, 255}
                                         : std::array{255 - level, 255 - level, 255 - level, 0});
            }
        }
        for (const Filter filter : FILTERS) {
            OwnedBlock result = resampled(src, 21, 21, filter);
            int partial = 0;
            for (int y = 0; y < 21; ++y) {
                for (int x = 0; x < 21; ++x) {
                    const std::array<int, 4> pixel = result.rgba(x, y);
                    if (pixel[3] > 0) {
                        ASSERT_EQ(pixel, (std::array{level, level, level, pixel[3]}))
                            << nameOf(filter) << " at " << x << "," << y;
                    }
                    partial += pixel[3] > 0 && pixel[3] < 255;
                }
            }
            EXPECT_GT(partial, 8) << nameOf(filter);
        }
    }
}

// Each result pixel's weights add up to 2^precision exactly, in 16 bits,
// within the source; taps of weight 0 at the ends are dropped.
TEST(Resample, WeightsAreNormalisedAtTheEdges)
{
    for (const Filter filter : FILTERS) {
        for (const auto [in, out] : {std::pair{1, 7}, std::pair{7, 1}, std::pair{32767, 1},
                                     std::pair{1000, 999}, std::pair{13, 64}, std::pair{6000, 800}}) {
            const std::unique_ptr<zub::Resampling> resampling =
                zub::makeResampling(in, 1, out, 1, filter, 1);
            ASSERT_TRUE(resampling);
            const zub::AxisWeights &axis = resampling->rows;
            EXPECT_GE(axis.precision, zub::FEWEST_WEIGHT_BITS);
            EXPECT_LE(axis.precision, zub::MOST_WEIGHT_BITS);
            for (int i = 0; i < out; ++i) {
                const zub::Taps &taps = axis.taps[i];
                ASSERT_GE(taps.count, 1);
                ASSERT_GE(taps.first, 0);
                ASSERT_LE(taps.first + taps.count, in);
                long long sum = 0;
                for (int k = 0; k < taps.count; ++k) {
                    sum += axis.weights[taps.offset + k];
                }
                EXPECT_EQ(sum, 1ll << axis.precision) << nameOf(filter) << " " << in << " to " << out;
                EXPECT_NE(axis.weights[taps.offset], 0);
                EXPECT_NE(axis.weights[taps.offset + taps.count - 1], 0);
            }
        }
    }
}

TEST(Resample, FilterValues)
{
    EXPECT_DOUBLE_EQ(zub::filterValue(Filter::Lanczos3, 0.0), 1.0);
    EXPECT_NEAR(zub::filterValue(Filter::Lanczos3, 1.0), 0.0, 1e-15);
    EXPECT_NEAR(zub::filterValue(Filter::Lanczos3, 0.5), 0.6079271018540267, 1e-12);
    EXPECT_EQ(zub::filterValue(Filter::Lanczos3, 3.0), 0.0);
    EXPECT_DOUBLE_EQ(zub::filterValue(Filter::CatmullRom, 0.5), 0.5625);
    EXPECT_DOUBLE_EQ(zub::filterValue(Filter::CatmullRom, 1.5), -0.0625);
    EXPECT_DOUBLE_EQ(zub::filterValue(Filter::Triangle, 0.25), 0.75);
    EXPECT_EQ(zub::filterValue(Filter::Box, 0.5), 1.0);
    EXPECT_EQ(zub::filterValue(Filter::Box, -0.5), 0.0);
}

// The box rule, to the sizes Pillow's thumbnail() gives.
TEST(FittedSize, LargestInsideTheBoxKeepingTheShape)
{
    struct Case {
        int width, height, boxWidth, boxHeight, fittedWidth, fittedHeight;
    };
    const Case cases[] = {
        {6000, 4000, 800, 800, 800, 533}, {4000, 6000, 800, 800, 533, 800},
        {6000, 4000, 256, 256, 256, 171}, {4032, 3024, 200, 200, 200, 150},
        {1920, 1080, 200, 200, 200, 113}, {747, 1512, 374, 588, 291, 588},
        {6695, 5190, 938, 519, 670, 519}, {100, 1, 10, 10, 10, 1},
        {1, 100, 10, 10, 1, 10},          {50, 40, 100, 100, 50, 40},
        {50, 40, 50, 30, 37, 30},         {3, 2, 2, 2, 2, 1},
        {10000, 3, 200, 200, 200, 1},     {5, 7, 1, 1, 1, 1},
        {0, 0, 5, 5, 0, 0},               {800, 533, 800, 533, 800, 533},
        {0, 9, 5, 5, 0, 9},
    };
    for (const Case &c : cases) {
        const zub::ResultSize size = zub::fittedSize(c.width, c.height, c.boxWidth, c.boxHeight, 4);
        EXPECT_EQ(size.limit, zub::SizeLimit::Fits);
        EXPECT_EQ(size.width, c.fittedWidth) << c.width << "x" << c.height << " in " << c.boxWidth
                                             << "x" << c.boxHeight;
        EXPECT_EQ(size.height, c.fittedHeight) << c.width << "x" << c.height << " in "
                                               << c.boxWidth << "x" << c.boxHeight;
    }
}

}  // namespace
