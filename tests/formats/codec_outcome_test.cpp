// The size rule of photos that every codec refuses files by: each side at
// most 32767, and 4 bytes a pixel within 2 GiB, at the edges of both.

#include "codec_outcome.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using zubcodec::Verdict;

// Runs a table of sizes through photoKeeps and checks the verdict, the empty message of a size
// that is kept, and that a refusal gives the size back both as text and as numbers.
TEST(PhotoKeeps, TakesWhatAPhotoKeepsAndNamesTheLimitOfTheRest)
{
    struct Case {
        long long width;
        long long height;
        Verdict verdict;
    };
    // 32767 x 16384 takes 2147418112 bytes at 4 a pixel, just under 2147483648; one more row makes
    // 2147549180. 40000 x 40000 breaks both limits and expects SideLimit, so the sides are judged
    // before the bytes.
    const Case cases[] = {
        {32767, 1, Verdict::Done},          {1, 32767, Verdict::Done},
        {32768, 1, Verdict::SideLimit},     {1, 32768, Verdict::SideLimit},
        {32767, 16384, Verdict::Done},      {16384, 32767, Verdict::Done},
        {32767, 16385, Verdict::BufferLimit}, {16385, 32767, Verdict::BufferLimit},
        {32767, 32767, Verdict::BufferLimit}, {40000, 40000, Verdict::SideLimit},
        {2147483647, 1, Verdict::SideLimit},
    };
    for (const Case &c : cases) {
        const zubcodec::Outcome outcome = zubcodec::photoKeeps(c.width, c.height);
        EXPECT_EQ(outcome.verdict, c.verdict) << c.width << " x " << c.height;
        const std::string size = std::to_string(c.width) + " x " + std::to_string(c.height);
        if (c.verdict == Verdict::Done) {
            EXPECT_STREQ(outcome.message, "");
        } else {
            EXPECT_NE(std::string(outcome.message).find(size), std::string::npos)
                << outcome.message;
            // The casts lose nothing, as the largest side in the table is 2147483647.
            EXPECT_EQ(outcome.width, static_cast<int>(c.width));
            EXPECT_EQ(outcome.height, static_cast<int>(c.height));
        }
    }
}

}  // namespace
