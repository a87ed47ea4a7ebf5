// The column-parallel linear resampling against the image library's resizeImageLinearInterpolation.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

#include <vigra/error.hxx>
#include <vigra/resizeimage.hxx>

#include "imaging/linear_resize.h"

// The test program is compiled as one unit: this file's helpers keep to their own namespace.
namespace LinearResizeTests {

using namespace Corvane;

namespace {

vigra::BImage RandomImage(int width, int height, unsigned seed)
{
    std::mt19937 random(seed);
    std::uniform_int_distribution<int> grey(0, 255);
    vigra::BImage image(width, height);
    for (auto& p : image) p = static_cast<vigra::UInt8>(grey(random));
    return image;
}

}  // namespace

TEST(LinearResize, EqualsTheImageLibrary)
{
    // Reductions by the search scales and by odd factors, enlargements, one side up and the other
    // down, and the smallest images the resampler takes; the strips of columns end inside and at
    // their width.
    const struct { int w, h, nw, nh; } cases[] = {
        {640, 480, 320, 240}, {640, 480, 160, 120}, {333, 257, 111, 85}, {200, 100, 199, 99}, {64, 32, 33, 17},
        {40, 30, 97, 71},     {17, 3, 4, 2},        {2, 2, 5, 3},        {31, 45, 90, 12},   {96, 2, 2, 96},
    };
    std::vector<double> scratch;
    unsigned seed = 1;
    for (const auto& c : cases) {
        const vigra::BImage source = RandomImage(c.w, c.h, seed++);
        vigra::BImage expected(c.nw, c.nh);
        vigra::resizeImageLinearInterpolation(vigra::srcImageRange(source), vigra::destImageRange(expected));
        vigra::BImage out(c.nw, c.nh);
        ResizeLinear(source.data(), c.w, c.h, out.begin(), c.nw, c.nh, scratch);
        EXPECT_TRUE(std::equal(out.begin(), out.end(), expected.begin()))
            << c.w << " x " << c.h << " to " << c.nw << " x " << c.nh;
    }
}

TEST(LinearResize, RefusesImagesNarrowerThanTwo)
{
    std::vector<std::uint8_t> pixels(8, 1), out(8);
    std::vector<double> scratch;
    EXPECT_THROW(ResizeLinear(pixels.data(), 1, 8, out.data(), 2, 2, scratch), vigra::PreconditionViolation);
    EXPECT_THROW(ResizeLinear(pixels.data(), 4, 2, out.data(), 1, 4, scratch), vigra::PreconditionViolation);
}

}  // namespace LinearResizeTests
