#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <vector>

#include "imaging/exceptions.h"
#include "imaging/gray_image.h"
#include "imaging/math_constants.h"
#include "imaging/ray_sampler.h"

using namespace Corvane;

namespace {

// Ramps that name the column (x) or the row (y) of each pixel, so a strip tells which pixel it read.
std::vector<unsigned char> Ramp(int width, int height, bool alongX)
{
    std::vector<unsigned char> image(static_cast<std::size_t>(width) * height);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) image[static_cast<std::size_t>(y) * width + x] = alongX ? x : y;
    return image;
}

struct Pixel {
    int x, y;
};

// The pixel each strip position read, from a pair of ramp strips.
class RampStrips {
public:
    RampStrips(const CRaySampler& sampler, int rays, int rows, int width, int height)
        : m_rays(rays), m_xs(static_cast<std::size_t>(rays) * rows), m_ys(m_xs.size())
    {
        sampler.Sample(m_xs.data(), rays, rows, Ramp(width, height, true).data(), width, height);
        sampler.Sample(m_ys.data(), rays, rows, Ramp(width, height, false).data(), width, height);
    }
    Pixel At(int ray, int row) const
    {
        const std::size_t i = static_cast<std::size_t>(row) * m_rays + ray;
        return {m_xs[i], m_ys[i]};
    }

private:
    int m_rays;
    std::vector<unsigned char> m_xs, m_ys;
};

int TruncClamp(double v, int size) { return std::clamp(static_cast<int>(std::trunc(v)), 0, size - 1); }

}  // namespace

TEST(CRaySampler, SetCentreRefusesNegativeOrNonFinite)
{
    const double inf = std::numeric_limits<double>::infinity();
    const Point2d refused[] = {{-0.5, 10}, {10, -1e-9}, {std::nan(""), 1}, {1, inf}, {inf, 1}};
    for (const Point2d& p : refused) {
        CRaySampler sampler(Point2d{3, 4});
        EXPECT_THROW(sampler.SetCentre(p), ImageFilter::CImageFilterError) << p.x << "," << p.y;
        EXPECT_EQ(sampler.Centre().x, 3.0);
        EXPECT_EQ(sampler.Centre().y, 4.0);
    }
    EXPECT_THROW(CRaySampler(Point2d{-1, 0}), ImageFilter::CImageFilterError);
    try {
        CRaySampler(Point2d{-0.5, 10});
    } catch (const ImageFilter::CImageFilterError& e) {
        EXPECT_STREQ(e.what(), "CAUSE");
    }
    CRaySampler sampler;
    EXPECT_NO_THROW(sampler.SetCentre({0, 0}));
}

TEST(CRaySampler, RaysStartOneStepOutAndRepeatTheBorder)
{
    const RampStrips s(CRaySampler(Point2d{10.0, 10.0}), 256, 16, 20, 20);
    const struct {
        int ray, row;
        Pixel pixel;
    } cases[] = {
        {0, 0, {11, 10}},    // right
        {64, 0, {10, 11}},   // down: y grows downwards
        {128, 0, {9, 10}},   // left
        {192, 0, {10, 9}},   // up
        {0, 8, {19, 10}},    // last column inside
        {0, 15, {19, 10}},   // beyond the right edge: the border repeats
        {64, 15, {10, 19}},  // beyond the bottom edge
        {128, 15, {0, 10}},  // beyond the left edge
        {32, 2, {12, 12}},   // 45 degrees, distance 3: (12.12, 12.12)
        {160, 0, {9, 9}},    // 225 degrees, distance 1: (9.29, 9.29)
    };
    for (const auto& c : cases) {
        const Pixel p = s.At(c.ray, c.row);
        EXPECT_EQ(p.x, c.pixel.x) << "ray " << c.ray << " row " << c.row;
        EXPECT_EQ(p.y, c.pixel.y) << "ray " << c.ray << " row " << c.row;
    }

    // Truncation, not rounding: 10.6 + 1 reads column 11.
    const RampStrips t(CRaySampler(Point2d{10.6, 10.6}), 256, 1, 20, 20);
    EXPECT_EQ(t.At(0, 0).x, 11);
    EXPECT_EQ(t.At(0, 0).y, 10);
}

TEST(CRaySampler, EveryRayCountFollowsTheAngleFormula)
{
    // A centre off the pixel grid keeps every sample clear of pixel boundaries, so the stepped rays must
    // read exactly the pixels of centre + (r + 1) (cos 2 pi k / N, sin 2 pi k / N).
    const double cx = 100.37, cy = 80.61;
    const int width = 220, height = 150, rows = 120;
    for (int rays : {256, 512, 300, 7}) {
        const RampStrips s(CRaySampler(Point2d{cx, cy}), rays, rows, width, height);
        int mismatches = 0;
        for (int k = 0; k < rays; ++k) {
            const double angle = 2.0 * kPi * k / rays;
            for (int r = 0; r < rows; ++r) {
                const int x = TruncClamp(cx + (r + 1) * std::cos(angle), width);
                const int y = TruncClamp(cy + (r + 1) * std::sin(angle), height);
                const Pixel p = s.At(k, r);
                if (p.x != x || p.y != y) ++mismatches;
            }
        }
        EXPECT_EQ(mismatches, 0) << rays << " rays";
    }
}

TEST(CRaySampler, UnwrapsConcentricDiscsIntoBands)
{
    // Pupil (distance < 45, grey 30), iris (< 120, grey 110), sclera (200) around (320, 240).
    GRAY_IMAGE* eye = CreateGrayImage(640, 480, false);
    for (int y = 0; y < 480; ++y)
        for (int x = 0; x < 640; ++x) {
            const double d = std::hypot(x - 320.0, y - 240.0);
            eye->data[y * 640 + x] = d < 45 ? 30 : d < 120 ? 110 : 200;
        }
    GRAY_IMAGE* strip = CreateGrayImage(512, 150, true);
    CRaySampler(Point2d{320, 240}).SampleImage(strip, eye);

    auto at = [&](int k, int r) { return strip->data[r * 512 + k]; };
    for (int k : {0, 128, 256, 384}) {  // axis rays: exact band edges
        for (int r = 0; r < 150; ++r) {
            const int expected = r + 1 < 45 ? 30 : r + 1 < 120 ? 110 : 200;
            ASSERT_EQ(at(k, r), expected) << "ray " << k << " row " << r;
        }
    }
    // Every ray: truncation moves a sample by less than sqrt(2), so two rows from an edge the band is sure.
    for (int k = 0; k < 512; ++k) {
        EXPECT_EQ(at(k, 42), 30) << k;
        EXPECT_EQ(at(k, 46), 110) << k;
        EXPECT_EQ(at(k, 117), 110) << k;
        EXPECT_EQ(at(k, 121), 200) << k;
    }
    FreeGrayImage(&strip);
    FreeGrayImage(&eye);
}

TEST(CRaySampler, RefusesEmptyImagesAndStripsBeforeWriting)
{
    const std::vector<unsigned char> image(16, 9);
    std::vector<unsigned char> strip(8 * 4, 77);
    const CRaySampler sampler(Point2d{1, 1});
    const struct {
        const char* name;
        unsigned char* strip;
        int rays, rows;
        const unsigned char* image;
        int width, height;
    } cases[] = {
        {"zero width", strip.data(), 8, 4, image.data(), 0, 4},
        {"zero height", strip.data(), 8, 4, image.data(), 4, 0},
        {"negative width", strip.data(), 8, 4, image.data(), -4, 4},
        {"no image", strip.data(), 8, 4, nullptr, 4, 4},
        {"no strip", nullptr, 8, 4, image.data(), 4, 4},
        {"no rays", strip.data(), 0, 4, image.data(), 4, 4},
        {"no rows", strip.data(), 8, -1, image.data(), 4, 4},
    };
    for (const auto& c : cases) {
        EXPECT_THROW(sampler.Sample(c.strip, c.rays, c.rows, c.image, c.width, c.height),
                     ImageFilter::CImageFilterError)
            << c.name;
    }
    EXPECT_TRUE(std::all_of(strip.begin(), strip.end(), [](unsigned char v) { return v == 77; }));

    GRAY_IMAGE empty{0, 0, nullptr};
    GRAY_IMAGE* out = CreateGrayImage(8, 4, true);
    EXPECT_THROW(sampler.SampleImage(out, &empty), ImageFilter::CImageFilterError);
    EXPECT_THROW(sampler.SampleImage(out, nullptr), ImageFilter::CImageFilterError);
    EXPECT_THROW(sampler.SampleImage(nullptr, out), ImageFilter::CImageFilterError);
    FreeGrayImage(&out);

    // A one-pixel image is enough: every ray repeats it.
    const unsigned char single = 5;
    sampler.Sample(strip.data(), 8, 4, &single, 1, 1);
    EXPECT_TRUE(std::all_of(strip.begin(), strip.end(), [](unsigned char v) { return v == 5; }));
}

TEST(CRaySampler, FarCentreClampsWithoutOverflow)
{
    const RampStrips s(CRaySampler(Point2d{1e300, 3e9}), 16, 3, 10, 10);
    for (int k = 0; k < 16; ++k) {
        EXPECT_EQ(s.At(k, 2).x, 9);
        EXPECT_EQ(s.At(k, 2).y, 9);
    }
}
