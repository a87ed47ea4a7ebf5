/*
 * Tests that grey images survive a save and load as PNG and binary PGM, and that refused loads and
 * failed saves raise ImageFileError whose message starts with the path. They also check
 * conversions to and from the engine's GRAY_IMAGE, vigra's BImage and bottom-up BGR camera frames,
 * and that each conversion refuses an inconsistent image. TempFile guards give each test process
 * its own file names and delete the files afterwards. Pattern supplies deterministic pixel content
 * for all of these. A last test checks that the real eye fixture loads with a pupil clearly darker
 * than its iris.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include <unistd.h>

#include "imaging/exceptions.h"
#include "testsupport/image_io.h"

using namespace Corvane;
using namespace Corvane::testsupport;

namespace {

// A file name in the test temporary folder, unique per process, removed when the guard goes.
class TempFile {
public:
    // Only builds the name and creates no file; the process id keeps test processes running side
    // by side from writing to the same path.
    explicit TempFile(const std::string& name)
        : m_path(::testing::TempDir() + "iris_ts_" + std::to_string(::getpid()) + "_" + name)
    {
    }
    // The return value of std::remove is ignored, so a guard whose file was never written, as
    // after a refused save, is destroyed quietly.
    ~TempFile() { std::remove(m_path.c_str()); }
    const std::string& path() const { return m_path; }

private:
    std::string m_path;
};

// Odd sizes catch row padding (BMP rows are padded to 4 bytes); every grey 0..255 appears.
GreyImage Pattern(int width, int height)
{
    GreyImage image(width, height);
    // Each pixel is (7x + 31y + xy) mod 256; for example x=2, y=3 gives 14 + 93 + 6 = 113.
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) image.at(x, y) = static_cast<std::uint8_t>((x * 7 + y * 31 + x * y) % 256);
    return image;
}

}  // namespace

TEST(ImageIo, SavedFilesLoadBackExactly)
{
    const GreyImage image = Pattern(37, 23);
    // The two formats the loader accepts, each written and read back through the same guarded
    // path.
    for (const char* ext : {"png", "pgm"}) {
        TempFile file(std::string("roundtrip.") + ext);
        SaveGreyImage(image, file.path());
        const GreyImage back = LoadGreyImage(file.path());
        EXPECT_EQ(back.width, 37) << ext;
        EXPECT_EQ(back.height, 23) << ext;
        // The pixel vectors are compared whole, so a lossy step or a shifted row fails here.
        EXPECT_EQ(back.pixels, image.pixels) << ext;
    }
}

TEST(ImageIo, RefusedFilesRaiseWithTheirNameAndReason)
{
    TempFile garbage("garbage.png");
    // Plain text under a .png name, so the refusal must come from the content and not the
    // extension.
    std::ofstream(garbage.path()) << "not an image at all";
    TempFile bmp("old.bmp");
    // Starts with the BMP signature, so the loader can name it a BMP instead of an unknown format.
    std::ofstream(bmp.path(), std::ios::binary) << "BM" << std::string(60, '\0');
    // Never created, which gives the "no such file" reason.
    const std::string missing = ::testing::TempDir() + "iris_ts_no_such_file.png";
    const std::pair<std::string, const char*> cases[] = {
        {missing, "no such file"},
        {garbage.path(), "not an image of an accepted format; only PNG and binary PGM (P5) images are accepted"},
        {bmp.path(), "BMP image: only PNG and binary PGM (P5) images are accepted"},
    };
    for (const auto& [path, reason] : cases) {
        try {
            LoadGreyImage(path);
            ADD_FAILURE() << "no error for " << path;
        } catch (const ImageFileError& e) {
            // The whole message is fixed: the path, a colon and a blank, then the reason.
            EXPECT_EQ(std::string(e.what()), path + ": " + reason);
        }
    }
}

TEST(ImageIo, FailedSavesRaiseWithTheirName)
{
    const std::string noFolder = ::testing::TempDir() + "iris_ts_no_such_folder/eye.png";
    const std::string badExtension = ::testing::TempDir() + "iris_ts_eye.bmp";
    for (const std::string& path : {noFolder, badExtension}) {
        try {
            SaveGreyImage(Pattern(4, 4), path);
            ADD_FAILURE() << "no error for " << path;
        } catch (const ImageFileError& e) {
            // rfind with position 0 only tests the prefix "path: "; the reason after it may be any
            // text.
            EXPECT_EQ(std::string(e.what()).rfind(path + ": ", 0), 0u) << e.what();
        }
        // A failed save must leave no file behind, not even a partial one.
        EXPECT_FALSE(std::ifstream(path).good()) << path;
    }
    // A default GreyImage holds no pixels, and saving it must raise too.
    EXPECT_THROW(SaveGreyImage(GreyImage(), ::testing::TempDir() + "iris_ts_empty.png"), ImageFileError);
}

TEST(GreyImage, ConversionsRefuseAnInconsistentImage)
{
    GreyImage image(5, 3, 9);
    // 14 pixels are left for a 5×3 size that needs 15.
    image.pixels.pop_back();  // size and pixel count now disagree
    EXPECT_THROW(ToVigraImage(image), std::invalid_argument);
    EXPECT_THROW(ToGrayImage(image), std::invalid_argument);
    EXPECT_THROW(ToBottomUpBgr24(image), std::invalid_argument);
}

TEST(GreyImage, ConvertsToAndFromEngineAndVigraImages)
{
    const GreyImage image = Pattern(13, 7);

    // The buffer is row-major, so pixel (12, 6) is at 6·13 + 12 = 90.
    const GrayImagePtr gray = ToGrayImage(image);
    ASSERT_EQ(gray->width, 13u);
    ASSERT_EQ(gray->height, 7u);
    EXPECT_EQ(gray->data[6 * 13 + 12], image.at(12, 6));
    EXPECT_EQ(FromGrayImage(*gray).pixels, image.pixels);

    const vigra::BImage vimage = ToVigraImage(image);
    ASSERT_EQ(vimage.width(), 13);
    // vigra indexes as (x, y), the same order as GreyImage::at.
    EXPECT_EQ(vimage(12, 6), image.at(12, 6));
    EXPECT_EQ(FromVigraImage(vimage).pixels, image.pixels);

    // The size says 3×3 but there is no pixel data behind it.
    const GRAY_IMAGE broken{3, 3, nullptr};
    EXPECT_THROW(FromGrayImage(broken), std::invalid_argument);
}

TEST(CameraFrame, BottomUpBgrHoldsTheGreyInEveryChannel)
{
    GreyImage image(640, 480);
    for (int y = 0; y < 480; ++y)
        for (int x = 0; x < 640; ++x) image.at(x, y) = static_cast<std::uint8_t>((x + 3 * y) % 251);
    const std::vector<std::uint8_t> frame = ToBottomUpBgr24(image);
    // 640 · 480 pixels at 3 bytes each gives 921600.
    ASSERT_EQ(frame.size(), 921600u);
    // Buffer row 0 is image row 479; within a row, pixel x starts at byte 3x.
    for (const auto& [x, y] : {std::pair{0, 479}, std::pair{639, 479}, std::pair{5, 0}, std::pair{321, 200}}) {
        // For (321, 200): (479 − 200) · 1920 + 963 = 536643.
        const std::size_t at = static_cast<std::size_t>(479 - y) * 640 * 3 + static_cast<std::size_t>(x) * 3;
        for (int c = 0; c < 3; ++c) EXPECT_EQ(frame[at + c], image.at(x, y)) << x << "," << y << " channel " << c;
    }
    EXPECT_EQ(FromBottomUpBgr24(frame.data(), frame.size(), 640, 480).pixels, image.pixels);

    // One byte short of a full 640×480 frame, so both the write and the read must refuse it.
    std::vector<std::uint8_t> shortFrame(921599);
    EXPECT_THROW(WriteBottomUpBgr24(image, shortFrame.data(), shortFrame.size()), std::invalid_argument);
    EXPECT_THROW(FromBottomUpBgr24(shortFrame.data(), shortFrame.size(), 640, 480), std::invalid_argument);
    EXPECT_THROW(ToBottomUpBgr24(GreyImage()), std::invalid_argument);
}

// The real near-infrared eye later segmentation tests build on: check it loads and looks like an eye.
TEST(Fixture, RealEyeImageLoadsWithADarkPupil)
{
    // IRIS_FIXTURE_DIR is a compile definition naming the fixture folder.
    const std::string path = std::string(IRIS_FIXTURE_DIR) + "/eye-nir-640x480.png";
    // The test is skipped, not failed, when the fixture is missing.
    if (!std::ifstream(path)) GTEST_SKIP() << "fixture folder absent: " << path;
    const GreyImage eye = LoadGreyImage(path);
    ASSERT_EQ(eye.width, 640);
    ASSERT_EQ(eye.height, 480);

    // Medians, so the highlight in the pupil and the lashes over the iris do not matter.
    auto medianOver = [&](double cx, double cy, double r0, double r1) {
        // Collects every pixel whose distance from (cx, cy) lies in [r0, r1], so a ring is read
        // with r0 > 0 and a disc with r0 = 0.
        std::vector<int> values;
        for (int y = 0; y < eye.height; ++y)
            for (int x = 0; x < eye.width; ++x) {
                const double d = std::hypot(x - cx, y - cy);
                if (d >= r0 && d <= r1) values.push_back(eye.at(x, y));
            }
        // nth_element puts the middle value in place without a full sort; for an even count this
        // is the upper of the two middle values.
        std::nth_element(values.begin(), values.begin() + values.size() / 2, values.end());
        return values[values.size() / 2];
    };
    // A disc of radius 30 for the pupil, and a ring 95–105 from a centre 4 pixels to the left for
    // the iris.
    const int pupil = medianOver(328, 233, 0, 30);
    const int irisRing = medianOver(324, 233, 95, 105);
    // The pupil's median must be more than 40 grey levels below the ring's median.
    EXPECT_LT(pupil + 40, irisRing) << "pupil " << pupil << ", iris ring " << irisRing;
}
