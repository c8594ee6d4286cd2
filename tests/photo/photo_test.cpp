// The exported transforms on photos of a real Tk, loaded in this process,
// with the results read back through Tk.

// GoogleTest first: X11's headers, pulled in by Tk's, define macros such as
// None that clash with its names.
#include <gtest/gtest.h>

#include <ZUBPhoto.h>
#include <kernels.h>

#include <array>
#include <climits>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

// Shared by all the tests and by the Photo helper; valid from SetUp until TearDown.
Tcl_Interp *interp = nullptr;

class TkEnvironment : public ::testing::Environment {
public:
    void SetUp() override
    {
        interp = Tcl_CreateInterp();
        // The order matters: Tk needs an initialized Tcl, and the photo commands of the extension
        // need Tk. A failure here is fatal, since no test can work without the interpreter.
        ASSERT_EQ(Tcl_Init(interp), TCL_OK) << Tcl_GetStringResult(interp);
        ASSERT_EQ(Tk_Init(interp), TCL_OK) << Tcl_GetStringResult(interp);
        ASSERT_EQ(Zubphoto_Init(interp), TCL_OK) << Tcl_GetStringResult(interp);
    }
    void TearDown() override { Tcl_DeleteInterp(interp); }
};

// Initializing this variable registers the environment before main runs the tests. GoogleTest
// takes ownership of the object and deletes it, so nothing here may.
const auto *const environment = ::testing::AddGlobalTestEnvironment(new TkEnvironment);

// Runs a script and returns its result as a copy, because the next script overwrites the
// interpreter's own string. A script that fails marks the test as failed but doesn't stop it; the
// error message is then returned as the result.
std::string eval(const std::string &script)
{
    EXPECT_EQ(Tcl_Eval(interp, script.c_str()), TCL_OK) << script << ": "
                                                        << Tcl_GetStringResult(interp);
    return Tcl_GetStringResult(interp);
}

using Rgba = std::array<int, 4>;

// A photo of the given pixels, row by row, with alpha.
class Photo {
public:
    // Tk picks the image's name, and the handle is looked up by it. Neither -width nor -height is
    // configured, so the declared size starts as 0 × 0 whatever the pixels are.
    Photo(int width, int height, const std::vector<Rgba> &pixels) : name_("photo")
    {
        name_ = eval("image create photo");
        handle_ = Tk_FindPhoto(interp, name_.c_str());
        std::vector<unsigned char> bytes;
        for (const Rgba &p : pixels) {
            // Each int is cut to a byte here, so values outside 0 to 255 wrap.
            bytes.insert(bytes.end(), p.begin(), p.end());
        }
        Tk_PhotoImageBlock block{bytes.data(), width, height, 4 * width, 4, {0, 1, 2, 3}};
        // COMPOSITE_SET stores the pixels with their alpha as given; the overlay rule would blend
        // them with what the photo holds. Tk copies the data, so the local bytes may go away
        // afterwards.
        EXPECT_EQ(Tk_PhotoPutBlock(interp, handle_, &block, 0, 0, width, height,
                                   TK_PHOTO_COMPOSITE_SET), TCL_OK);
    }
    // Needs the interpreter, so a Photo must not outlive the test that makes it.
    ~Photo() { eval("image delete " + name_); }
    // A copy would delete the same image a second time.
    Photo(const Photo &) = delete;
    Photo &operator=(const Photo &) = delete;

    Tk_PhotoHandle handle() const { return handle_; }
    const std::string &name() const { return name_; }

    std::pair<int, int> size() const
    {
        int width = 0;
        int height = 0;
        Tk_PhotoGetSize(handle_, &width, &height);
        return {width, height};
    }
    // The -width and -height options, as opposed to the size of the pixels that size() reports. An
    // option that was never set reads as 0, which lets the tests see whether a transform recorded
    // the new size.
    std::pair<int, int> declaredSize() const
    {
        return {std::atoi(eval(name_ + " cget -width").c_str()),
                std::atoi(eval(name_ + " cget -height").c_str())};
    }
    std::vector<Rgba> pixels() const
    {
        Tk_PhotoImageBlock block;
        // The block points into the photo's own memory, which a later change to the photo can move
        // or free. The pixels are therefore copied out at once, and a before and after comparison
        // stays valid.
        Tk_PhotoGetImage(handle_, &block);
        std::vector<Rgba> result;
        for (int y = 0; y < block.height; ++y) {
            for (int x = 0; x < block.width; ++x) {
                const unsigned char *p = block.pixelPtr + y * block.pitch + x * block.pixelSize;
                result.push_back({p[block.offset[0]], p[block.offset[1]], p[block.offset[2]],
                                  p[block.offset[3]]});
            }
        }
        return result;
    }

private:
    std::string name_;
    Tk_PhotoHandle handle_;
};

// For small photos the values fit a byte. At 100 × 100 blue and alpha wrap, which does no harm
// there because that test compares two readings of the photo and not this list.
std::vector<Rgba> numbered(int width, int height)
{
    std::vector<Rgba> pixels;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            pixels.push_back({x, y, 10 * x + y, 255 - 3 * x - y});
        }
    }
    return pixels;
}

std::vector<Rgba> opaqueGray(const std::vector<int> &levels)
{
    std::vector<Rgba> pixels;
    for (int v : levels) {
        pixels.push_back({v, v, v, 255});
    }
    return pixels;
}

TEST(PhotoScale, HalvesAndRecordsTheDeclaredSize)
{
    Photo photo(4, 4, numbered(4, 4));
    ASSERT_EQ(ZUB_scaleTkImg(photo.handle(), 50), TCL_OK);
    EXPECT_EQ(photo.size(), std::make_pair(2, 2));
    EXPECT_EQ(photo.declaredSize(), std::make_pair(2, 2));
    // Mean of (2,0), (3,0), (2,1), (3,1), alpha included.
    EXPECT_EQ(photo.pixels()[1], (Rgba{2, 0, (20 + 30 + 21 + 31) / 4, (249 + 246 + 248 + 245) / 4}));
}

TEST(PhotoScale, PerAxisEnlargesOneWayAndShrinksTheOther)
{
    Photo photo(2, 4, numbered(2, 4));
    ASSERT_EQ(ZUB_scaleXYTkImg(photo.handle(), 200, 50), TCL_OK);
    EXPECT_EQ(photo.size(), std::make_pair(4, 2));
    EXPECT_EQ(photo.declaredSize(), std::make_pair(4, 2));
    const auto pixels = photo.pixels();
    // At 200 percent, result columns 0 and 1 both come from source column 0.
    EXPECT_EQ(pixels[0], pixels[1]);
    // Green is the mean of 0 and 1, blue of 10 and 11, alpha of 252 and 251, each rounded down.
    EXPECT_EQ(pixels[3], (Rgba{1, 0, 10, 251}));  // rows 0 and 1 of column 1
}

// A result with no pixels counts as success, not as an error. 10 × 1 at 50 percent would be 5 × 0,
// and 1 × 10 at 50 by 200 percent would be 0 × 20; in both cases the photo keeps its pixels and
// its size.
TEST(PhotoScale, ZeroSizedResultsLeaveThePhotoAsItWas)
{
    struct Case { int width, height, percentX, percentY; };
    // Also when only one side is zero: resizing would crop the other side.
    for (const Case c : {Case{10, 10, 5, 5}, Case{1, 1, 99, 99}, Case{4, 4, 0, 100},
                         Case{10, 1, 50, 50}, Case{1, 10, 50, 200}}) {
        Photo photo(c.width, c.height, numbered(c.width, c.height));
        // Just one of the two options is set, so the check on the declared size below catches a
        // transform that writes either of them: width must stay as configured and height must stay
        // 0.
        eval(photo.name() + " configure -width " + std::to_string(c.width));
        const auto before = photo.pixels();
        EXPECT_EQ(ZUB_scaleXYTkImg(photo.handle(), c.percentX, c.percentY), TCL_OK);
        EXPECT_EQ(photo.size(), std::make_pair(c.width, c.height));
        EXPECT_EQ(photo.declaredSize(), std::make_pair(c.width, 0));
        EXPECT_EQ(photo.pixels(), before);
    }
}

TEST(PhotoScale, ResultsThatCannotBeMadeFailAndTouchNothing)
{
    struct Case { int percentX, percentY; };
    // Two results with both sides too long, two with one side too long, and one with a negative
    // width. They have to be refused before the photo is resized, as the checks after the call
    // show.
    for (const Case c : {Case{60000, 60000}, Case{INT_MAX, INT_MAX}, Case{30000000, 100},
                         Case{100, INT_MAX}, Case{-50, 100}}) {
        Photo photo(100, 100, numbered(100, 100));
        const auto before = photo.pixels();
        EXPECT_EQ(ZUB_scaleXYTkImg(photo.handle(), c.percentX, c.percentY), TCL_ERROR)
            << c.percentX << " x " << c.percentY;
        EXPECT_EQ(photo.size(), std::make_pair(100, 100));
        EXPECT_EQ(photo.pixels(), before);
    }
}

TEST(PhotoRotate, QuarterTurnSwapsTheSizeAndMovesEveryPixel)
{
    Photo photo(3, 2, numbered(3, 2));
    const auto before = photo.pixels();
    ASSERT_EQ(ZUB_rotateTkImg(photo.handle(), 90), TCL_OK);
    EXPECT_EQ(photo.size(), std::make_pair(2, 3));
    EXPECT_EQ(photo.declaredSize(), std::make_pair(2, 3));
    const auto turned = photo.pixels();
    EXPECT_EQ(turned[0 * 2 + 1], before[0]);      // (0,0) -> column 1, row 0
    EXPECT_EQ(turned[2 * 2 + 0], before[1 * 3 + 2]);  // (2,1) -> column 0, row 2

    // 270 undoes the 90 above, so size and pixels must be the original ones again.
    ASSERT_EQ(ZUB_rotateTkImg(photo.handle(), 270), TCL_OK);
    EXPECT_EQ(photo.size(), std::make_pair(3, 2));
    EXPECT_EQ(photo.pixels(), before);
}

// Nothing moves at these angles, but the call still sets the declared size, which was 0 × 0 before
// it.
TEST(PhotoRotate, OtherAnglesKeepEveryByteAndDeclareTheSize)
{
    for (int degrees : {0, 45, -90, 360}) {
        Photo photo(3, 2, numbered(3, 2));
        const auto before = photo.pixels();
        EXPECT_EQ(ZUB_rotateTkImg(photo.handle(), degrees), TCL_OK);
        EXPECT_EQ(photo.declaredSize(), std::make_pair(3, 2));
        EXPECT_EQ(photo.pixels(), before);
    }
}

TEST(PhotoGray, ConvertsToOpaqueGrayOverWhite)
{
    Photo photo(4, 1, {{10, 20, 31, 255}, {0, 0, 0, 128}, {100, 100, 100, 200}, {9, 9, 9, 0}});
    // The last pixel is fully transparent, so its color 9 doesn't count and it ends as white. All
    // four end with alpha 255.
    EXPECT_EQ(ZUB_grayTkImg(photo.handle()), TCL_OK);
    EXPECT_EQ(photo.size(), std::make_pair(4, 1));
    EXPECT_EQ(photo.pixels(), opaqueGray({20, 127, 134, 255}));
}

TEST(PhotoBlackAndWhite, DithersTheGrayLevels)
{
    // The first 100 turns black and its error, 100 / 16 = 6, adds 7 * 6 = 42 to the next pixel,
    // which reaches 142 and turns white.
    Photo photo(3, 3, opaqueGray({100, 100, 100, 100, 100, 100, 100, 100, 100}));
    ZUB_BWTkImg(photo.handle());
    EXPECT_EQ(photo.pixels(), opaqueGray({0, 255, 0, 0, 0, 255, 255, 0, 0}));
}

TEST(PhotoBlackAndWhite, TransparencyTurnsLighterFirst)
{
    // Black at alpha 100 is gray 155, so white; its error of -6 sixteenths
    // pushes the opaque neighbour of 131 below the threshold.
    Photo photo(2, 1, {{0, 0, 0, 100}, {131, 131, 131, 255}});
    // 131 - 7 * 6 = 89, so the second pixel is black; by itself it would be white.
    ZUB_BWTkImg(photo.handle());
    EXPECT_EQ(photo.pixels(), opaqueGray({255, 0}));
}

// Photos large enough for the rows to be made on several threads and put
// as they become final end as the rule makes them in one piece, at their
// size: opaque ones, and ones with transparent or partly transparent
// pixels near the bottom, which Tk keeps track of.
TEST(PhotoBlackAndWhite, LargePhotosEndAsInOnePiece)
{
    const int width = 2100;
    const int height = 1001;
    struct Case {
        const char *what;
        int alpha;
    };
    for (const Case &c : {Case{"opaque", 255}, Case{"transparent", 0}, Case{"partial", 77}}) {
        std::vector<Rgba> pixels;
        for (int y = 0; y < height; ++y) {
            for (int x = 0; x < width; ++x) {
                // The alpha under test goes to every fifth pixel of the second row from the
                // bottom, row 999. The rest of the photo is opaque, so transparency first appears
                // after nearly all rows are done.
                pixels.push_back({(x * 7 + y) & 255, (x * y) & 255, (x + 3 * y) & 255,
                                  y == height - 2 && x % 5 == 0 ? c.alpha : 255});
            }
        }
        std::vector<unsigned char> bytes;
        for (const Rgba &p : pixels) {
            bytes.insert(bytes.end(), p.begin(), p.end());
        }
        const zub::PixelBlock block{bytes.data(), width, height, 4 * width, 4, {0, 1, 2, 3}};
        std::vector<unsigned char> levels(static_cast<size_t>(width) * height);
        // The expected levels come from the plain kernel run once over the input bytes,
        // independent of Tk and of how the transform divides its work.
        zub::plain::ditherBlock(block, levels.data());

        Photo photo(width, height, pixels);
        // Unlike scaling and rotating, black and white must leave the declared size as it is.
        const auto declared = photo.declaredSize();
        ZUB_BWTkImg(photo.handle());
        EXPECT_EQ(photo.size(), std::make_pair(width, height)) << c.what;
        EXPECT_EQ(photo.declaredSize(), declared) << c.what;
        EXPECT_TRUE(photo.pixels() == opaqueGray(std::vector<int>(levels.begin(), levels.end())))
            << c.what;
    }
}

// No transform may fail or give the photo a size when there are no pixels to work on.
TEST(PhotoEmpty, EveryTransformAcceptsAnEmptyPhoto)
{
    Photo photo(0, 0, {});
    EXPECT_EQ(ZUB_scaleTkImg(photo.handle(), 50), TCL_OK);
    EXPECT_EQ(ZUB_rotateTkImg(photo.handle(), 90), TCL_OK);
    EXPECT_EQ(ZUB_grayTkImg(photo.handle()), TCL_OK);
    ZUB_BWTkImg(photo.handle());
    EXPECT_EQ(photo.size(), std::make_pair(0, 0));
}

}  // namespace
