/*
 * Tests of tent smoothing. TentKernel fills a vigra kernel with an odd number of triangular taps,
 * either normalised to sum to one or peaking at one. TentSmoothImage derives a tent from its first
 * argument and runs it down the columns of an 8-bit image while keeping zero pixels at zero.
 * ConvolveSeparableChecked checks both kernels against the image before convolving. The refusal
 * tests also check that a thrown error leaves the destination, image or kernel as it was.
 */
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "imaging/exceptions.h"
#include "imaging/tent_smoothing.h"

// The test program is compiled as one unit: this file's helpers keep to their own namespace.
namespace TentSmoothingTests {

using namespace Corvane;
using ImageFilter::CImageFilterError;

namespace {

// Copying into ints makes a failed comparison print numbers rather than raw bytes.
std::vector<int> Pixels(const vigra::BImage& image) { return std::vector<int>(image.begin(), image.end()); }

std::vector<int> Column(const vigra::BImage& image, int x)
{
    std::vector<int> column;
    for (int y = 0; y < image.height(); ++y) column.push_back(image(x, y));
    return column;
}

}  // namespace

TEST(TentKernel, Taps)
{
    vigra::Kernel1D<double> kernel;
    // Eleven taps rise 1..6 and fall back to 1, summing to 36, so each normalised tap is its
    // weight over 36.
    TentKernel(kernel, 11, true);
    ASSERT_EQ(kernel.left(), -5);
    ASSERT_EQ(kernel.right(), 5);
    EXPECT_EQ(kernel.borderTreatment(), vigra::BORDER_TREATMENT_REFLECT);
    const double weights[] = {1, 2, 3, 4, 5, 6, 5, 4, 3, 2, 1};
    for (int j = -5; j <= 5; ++j) EXPECT_NEAR(kernel[j], weights[j + 5] / 36.0, 1e-15) << j;

    // Unnormalised, the peak is exactly 1 and each step out loses a third: 1/3, 2/3, 1, 2/3, 1/3.
    TentKernel(kernel, 5, false);
    ASSERT_EQ(kernel.size(), 5);
    EXPECT_DOUBLE_EQ(kernel[-2], 1.0 / 3.0);
    EXPECT_DOUBLE_EQ(kernel[-1], 2.0 / 3.0);
    EXPECT_DOUBLE_EQ(kernel[0], 1.0);
    EXPECT_DOUBLE_EQ(kernel[2], 1.0 / 3.0);

    TentKernel(kernel, 1, true);
    ASSERT_EQ(kernel.size(), 1);
    EXPECT_DOUBLE_EQ(kernel[0], 1.0);

    // Zero, negative and even tap counts all throw, and the kernel keeps the single tap it had
    // before.
    for (int n : {0, -3, 4}) EXPECT_THROW(TentKernel(kernel, n, true), CImageFilterError) << n;
    EXPECT_EQ(kernel.size(), 1);
}

// Constant 100 with one pixel changed in the middle column at row 5; 11 taps (k/36) down the columns, and
// the top border mirrored without repeating row 0, so row 0 sees row 5 twice (as rows 5 and -5).
TEST(TentSmoothImage, SmoothsDownTheColumnsOnly)
{
    const struct {
        int centre;
        std::vector<int> column;
    } cases[] = {
        // 100 + 136 w: 1/36 -> 103.8, 2/36 -> 107.6, 3/36 -> 111.3, 4/36 -> 115.1, 5/36 -> 118.9, 6/36 -> 122.7
        {236, {108, 108, 111, 115, 119, 123, 119, 115, 111, 108, 104, 100}},
        // A zero stays 0 and darkens its neighbours: 100 - 100 w.
        {0, {94, 94, 92, 89, 86, 0, 86, 89, 92, 94, 97, 100}},
    };
    for (const auto& c : cases) {
        vigra::BImage image(3, 12, vigra::UInt8(100));
        image(1, 5) = static_cast<vigra::UInt8>(c.centre);
        // Row 0 reaches offsets -5..5, and with the mirrored border both ends land on row 5, each
        // weighing 1/36: 100 + 2 * 136 / 36 = 107.6 gives 108, and 100 - 2 * 100 / 36 = 94.4 gives
        // 94. Row 11 is six rows from the change and stays 100.
        TentSmoothImage(72, image);
        EXPECT_EQ(Column(image, 1), c.column) << c.centre;
        // The outer columns never see the changed pixel, so no smoothing runs along the rows.
        EXPECT_EQ(Column(image, 0), std::vector<int>(12, 100));
        EXPECT_EQ(Column(image, 2), std::vector<int>(12, 100));
    }
}

TEST(TentSmoothImage, KeepsEveryZeroOfAStrip)
{
    std::mt19937 rng(72);
    vigra::BImage strip(512, 72);
    // Values 1..240 make every pixel nonzero until zeros are placed on purpose.
    for (auto it = strip.begin(); it != strip.end(); ++it) *it = static_cast<vigra::UInt8>(1 + rng() % 240);
    for (int y = 40; y < 72; ++y)  // an eyelid
        for (int x = 100; x < 180; ++x) strip(x, y) = 0;
    // Draws may repeat, so up to 300 distinct pixels are zeroed.
    for (int i = 0; i < 300; ++i) strip(rng() % 512, rng() % 72) = 0;  // scattered bright-pixel marks
    const vigra::BImage original = strip;

    TentSmoothImage(72, strip);
    int changed = 0;
    for (int y = 0; y < 72; ++y)
        for (int x = 0; x < 512; ++x) {
            // Each zero must survive, even when all its neighbours are bright.
            if (original(x, y) == 0) {
                ASSERT_EQ(strip(x, y), 0) << x << "," << y;
            }
            changed += strip(x, y) != original(x, y);
        }
    // More than half of the pixels changing shows that keeping zeros did not stop the smoothing
    // elsewhere.
    EXPECT_GT(changed, 512 * 72 / 2);
}

TEST(TentSmoothImage, RefusesTooShortImages)
{
    vigra::BImage image(4, 10, vigra::UInt8(9));
    // The refusal happens before any pixel is written, so the image is still all 9 at the check
    // below.
    EXPECT_THROW(TentSmoothImage(72, image), CImageFilterError);  // 11 taps, 10 rows
    EXPECT_THROW(TentSmoothImage(-72, image), CImageFilterError);
    EXPECT_EQ(Pixels(image), std::vector<int>(40, 9));
    vigra::BImage empty;
    EXPECT_THROW(TentSmoothImage(72, empty), CImageFilterError);

    // A short strip gets a shorter tent: 1 tap leaves the image as it is.
    image(2, 3) = 200;
    const std::vector<int> before = Pixels(image);
    // Here the tent has one tap, so even the 200 pixel is copied unchanged.
    TentSmoothImage(10, image);
    EXPECT_EQ(Pixels(image), before);
}

TEST(ConvolveSeparableChecked, RowsUseTheXKernel)
{
    vigra::BImage row(11, 1, vigra::UInt8(100));
    row(5, 0) = 236;
    vigra::Kernel1D<double> tent, identity;
    TentKernel(tent, 11, true);
    vigra::BImage result;
    // A default vigra kernel is the single tap 1.0. The 11-tap tent exactly spans the 11-pixel
    // row, and position 10 reflects its +5 offset back onto column 5, so both ends read 108.
    ConvolveSeparableChecked(result, row, tent, identity);  // kernel as long as the row is allowed
    EXPECT_EQ(Pixels(result), (std::vector<int>{108, 108, 111, 115, 119, 123, 119, 115, 111, 108, 108}));

    // Running in place must give the same result as writing into a separate image.
    ConvolveSeparableChecked(row, row, tent, identity);  // in place
    EXPECT_EQ(Pixels(row), Pixels(result));
}

TEST(ConvolveSeparableChecked, RefusesBadKernelsBeforeWriting)
{
    vigra::Kernel1D<double> three, even, identity;
    TentKernel(three, 3, true);
    // Two taps at -1 and 0 make an even-length kernel.
    even.initExplicitly(-1, 0) = 0.5, 0.5;
    const vigra::BImage source(2, 5, vigra::UInt8(50));
    const vigra::BImage empty;
    const struct {
        const vigra::Kernel1D<double>& kx;
        const vigra::Kernel1D<double>& ky;
        const vigra::BImage& image;
    } cases[] = {
        {three, identity, source},     // longer than the width
        {identity, even, source},      // even length
        {even, identity, source},      //
        {identity, identity, empty},
    };
    for (const auto& c : cases) {
        // A 1x1 destination holding 3 shows whether a refused call touched it.
        vigra::BImage destination(1, 1, vigra::UInt8(3));
        EXPECT_THROW(ConvolveSeparableChecked(destination, c.image, c.kx, c.ky), CImageFilterError);
        EXPECT_EQ(Pixels(destination), std::vector<int>{3});
    }
    vigra::Kernel1D<double> seven;
    TentKernel(seven, 7, true);
    vigra::BImage destination;
    // Seven taps exceed the five rows, so the y kernel is checked against the height; three taps
    // fit.
    EXPECT_THROW(ConvolveSeparableChecked(destination, source, identity, seven), CImageFilterError);
    EXPECT_NO_THROW(ConvolveSeparableChecked(destination, source, identity, three));
}

}  // namespace TentSmoothingTests
