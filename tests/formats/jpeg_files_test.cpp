// Many JPEG files decoded at once against one decode each, in several
// numbers of threads, with files that fail among them (one over what a
// photo keeps), one larger than the first buffer a file is read into, and
// a batch stopped part way.

#include "jpeg_codec.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

// Writes a folder of JPEG files, decodes them as a batch with decodeFiles, and compares each
// delivery with a separate decode of the same bytes in memory. The fixture keeps paths, bytes and
// denominators in parallel vectors, so one index means the same file in all three. The separate
// decode fills an Image through the callbacks of a row sink, the size first and the rows after it.
// The batch hands whole files to keep, which copies them into a Delivered.
struct Image {
    int width = 0;
    int height = 0;
    int pixelSize = 0;
    std::vector<unsigned char> pixels;
};

// Replaces the whole Image, so that collectRows appends to an empty vector and finds the row
// length already set.
zubjpeg::Verdict collectSized(void *context, int width, int height, int pixelSize, char *)
{
    Image *image = static_cast<Image *>(context);
    *image = Image{width, height, pixelSize, {}};
    return zubjpeg::Verdict::Done;
}

void skipSegment(void *, int, const unsigned char *, unsigned) {}

zubjpeg::Verdict collectRows(void *context, int, int count, const unsigned char *pixels,
                             int pitch, char *)
{
    Image *image = static_cast<Image *>(context);
    for (int row = 0; row < count; ++row) {
        // Copies only the width x pixelSize bytes of a row and drops what pitch adds, so the
        // result is packed like the pixels that keep copies and the two vectors can be compared
        // whole.
        image->pixels.insert(image->pixels.end(), pixels + row * pitch,
                             pixels + row * pitch + image->width * image->pixelSize);
    }
    return zubjpeg::Verdict::Done;
}

// A w x h JPEG of varied colour, or of noise, which no quality makes small.
std::vector<unsigned char> jpegOf(int width, int height, int quality, bool noise = false)
{
    std::vector<unsigned char> rgb(static_cast<std::size_t>(width) * height * 3);
    unsigned seed = 7;
    for (std::size_t i = 0; i < rgb.size(); ++i) {
        // The fixed seed gives the same bytes on every run. Noise takes bits 16 to 23, since the
        // low bits of such a generator repeat after short cycles and would compress better.
        seed = seed * 1103515245u + 12345u;
        rgb[i] = static_cast<unsigned char>(noise ? seed >> 16 : (i * 7 + i / 97 * 13) & 255);
    }
    const zubjpeg::Picture picture{rgb.data(), width, height, width * 3, 3, {0, 1, 2, -1}};
    const int sampling = noise ? 1 : 2;
    const zubjpeg::Encoding encoding{quality, sampling, sampling, false, nullptr, 0};
    zubcodec::Memory memory{nullptr, 0, 0, false};
    char message[zubjpeg::MESSAGE_BYTES];
    EXPECT_TRUE(zubjpeg::encode(picture, encoding, zubcodec::outputInto(&memory), message))
        << message;
    // The encoded bytes are copied before the encoder's buffer is freed, which is left to the
    // caller.
    std::vector<unsigned char> jpeg(memory.bytes, memory.bytes + memory.size);
    std::free(memory.bytes);
    return jpeg;
}

struct Delivered {
    std::vector<Image> images;
    std::vector<zubjpeg::Verdict> verdicts;
    // The index after which keep asks to stop; -1 matches no index, so the batch runs to its end.
    int stopAfter = -1;
};

bool keep(void *context, int index, const zubjpeg::DecodedFile &file)
{
    Delivered *delivered = static_cast<Delivered *>(context);
    // The number of images stored so far is the next index due, so a file skipped, repeated or out
    // of order fails here.
    EXPECT_EQ(index, static_cast<int>(delivered->images.size()));
    const zubjpeg::Outcome &outcome = file.outcome;
    Image image{outcome.width, outcome.height, file.pixelSize, {}};
    if (outcome.verdict == zubjpeg::Verdict::Done) {
        // Pixels are read only after Done; a failed file is stored with its verdict and no pixels.
        // The leading size_t factor keeps the product from being computed in int.
        image.pixels.assign(file.pixels, file.pixels + std::size_t{1} * outcome.width
                                                           * outcome.height * file.pixelSize);
    }
    delivered->images.push_back(image);
    delivered->verdicts.push_back(outcome.verdict);
    // The file is stored before the answer is given, so the one at stopAfter is still counted.
    return index != delivered->stopAfter;
}

class JpegFiles : public ::testing::Test {
protected:
    void SetUp() override
    {
        // An array and not a pointer to a literal, because mkdtemp writes the final name over the
        // X's.
        char folder[] = "/tmp/zubjpeg-files-XXXXXX";
        ASSERT_NE(mkdtemp(folder), nullptr);
        folder_ = folder;
        const int sizes[][2] = {{37, 29}, {480, 320}, {8, 8}, {300, 501}, {129, 77}, {64, 400}};
        for (int n = 0; n < 12; ++n) {
            const std::vector<unsigned char> jpeg = jpegOf(sizes[n % 6][0], sizes[n % 6][1], 50 + n);
            // Denominators run 1, 2, 4, 8, 2, 4, 1, 8, 4, 1, 2, 8 over the twelve files, so
            // neighbours in a batch mostly differ in scale.
            add(jpeg, n % 4 == 3 ? 8 : 1 << (n % 3));
        }
        // A file cut short, one that is not there, one wider than a photo
        // keeps, and one larger than the megabyte a file is first read into.
        std::vector<unsigned char> cut = jpegOf(100, 80, 90);
        cut.resize(cut.size() / 2);
        add(cut, 1);
        paths_.push_back(folder_ + "/missing.jpg");
        // The empty entry keeps the vectors in step and tells decodeAlone to expect Unreadable.
        files_.emplace_back();
        denominators_.push_back(1);
        add(jpegOf(40000, 2, 75), 1);
        const std::vector<unsigned char> large = jpegOf(900, 700, 100, true);
        // Makes sure that the noise really came out above 1048576 bytes; otherwise the case of the
        // larger file would go untested unnoticed.
        ASSERT_GT(large.size(), std::size_t{1} << 20);
        add(large, 2);
    }

    void TearDown() override
    {
        // The files go first because rmdir removes only an empty folder. Removing the missing path
        // merely fails.
        for (const std::string &path : paths_) {
            std::remove(path.c_str());
        }
        rmdir(folder_.c_str());
    }

    void add(const std::vector<unsigned char> &jpeg, int denominator)
    {
        // The name is the file's index, and the missing file uses up 13, so the next one written
        // is 14.jpg.
        paths_.push_back(folder_ + "/" + std::to_string(paths_.size()) + ".jpg");
        std::FILE *file = std::fopen(paths_.back().c_str(), "wb");
        ASSERT_NE(file, nullptr);
        std::fwrite(jpeg.data(), 1, jpeg.size(), file);
        std::fclose(file);
        files_.push_back(jpeg);
        denominators_.push_back(denominator);
    }

    // One decode of file index, as the batch should give it.
    zubjpeg::Verdict decodeAlone(std::size_t index, Image *image)
    {
        if (files_[index].empty()) {
            return zubjpeg::Verdict::Unreadable;
        }
        const zubjpeg::RowSink sink{image, collectSized, skipSegment, collectRows};
        const zubjpeg::Reading reading{denominators_[index], false, false};
        return zubjpeg::decode(files_[index].data(), files_[index].size(), reading, sink).verdict;
    }

    bool decodeAll(int threads, Delivered *delivered)
    {
        // These pointers lead into the strings of paths_, which must not change until decodeFiles
        // returns.
        std::vector<const char *> names;
        for (const std::string &path : paths_) {
            names.push_back(path.c_str());
        }
        const zubjpeg::FileBatch batch{names.data(), denominators_.data(), false,
                                       static_cast<int>(names.size()), threads, delivered, keep};
        return zubjpeg::decodeFiles(batch);
    }

    std::string folder_;
    std::vector<std::string> paths_;
    std::vector<std::vector<unsigned char>> files_;  // none for the missing file
    std::vector<int> denominators_;
};

TEST_F(JpegFiles, GivesEachFileAsOneDecodeInOrderInAnyNumberOfThreads)
{
    // One thread up to sixteen, which is one for each file of the fixture.
    for (int threads : {1, 2, 5, 16}) {
        Delivered delivered;
        ASSERT_TRUE(decodeAll(threads, &delivered));
        ASSERT_EQ(delivered.images.size(), paths_.size());
        std::vector<zubjpeg::Verdict> verdicts;
        for (std::size_t i = 0; i < paths_.size(); ++i) {
            Image alone;
            verdicts.push_back(decodeAlone(i, &alone));
            EXPECT_EQ(delivered.verdicts[i], verdicts.back()) << threads << " threads, file " << i;
            if (verdicts.back() == zubjpeg::Verdict::Done) {
                EXPECT_EQ(delivered.images[i].pixels, alone.pixels) << threads << " threads, file " << i;
                EXPECT_EQ(delivered.images[i].width, alone.width);
            }
        }
        // Agreement alone would also pass if both ways were wrong alike, so the last four files,
        // in the order SetUp adds them, are held to fixed verdicts.
        const std::vector<zubjpeg::Verdict> last(verdicts.end() - 4, verdicts.end());
        EXPECT_EQ(last, (std::vector<zubjpeg::Verdict>{zubjpeg::Verdict::Damaged,
                                                       zubjpeg::Verdict::Unreadable,
                                                       zubjpeg::Verdict::SideLimit,
                                                       zubjpeg::Verdict::Done}));
    }
}

TEST_F(JpegFiles, StopsWhereDeliverSaysAndFreesTheRest)
{
    for (int threads : {1, 4}) {
        Delivered delivered;
        delivered.stopAfter = 3;
        EXPECT_FALSE(decodeAll(threads, &delivered));
        // Stopping at index 3 leaves files 0 to 3 delivered, with four threads as with one.
        EXPECT_EQ(delivered.images.size(), 4u);
    }
    Delivered none;
    // A batch of no files succeeds with null arrays and never calls keep.
    const zubjpeg::FileBatch empty{nullptr, nullptr, false, 0, 4, &none, keep};
    EXPECT_TRUE(zubjpeg::decodeFiles(empty));
    EXPECT_TRUE(none.images.empty());
}

}  // namespace
