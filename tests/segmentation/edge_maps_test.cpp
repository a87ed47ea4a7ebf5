#include <gtest/gtest.h>

#include <cmath>

#include "imaging/edge_regions.h"
#include "imaging/math_constants.h"
#include "segmentation/edge_maps.h"

using namespace Corvane;

namespace {

// A dark disc on a grey field with a bright square just outside the disc's right edge.
vigra::BImage DiscWithSpot()
{
    vigra::BImage image(100, 80, vigra::UInt8(100));
    for (int y = 0; y < 80; ++y)
        for (int x = 0; x < 100; ++x) {
            if (std::hypot(x - 40.0, y - 40.0) <= 15.0) image(x, y) = 20;
            if (x >= 58 && x <= 62 && y >= 38 && y <= 42) image(x, y) = 255;
        }
    return image;
}

CPupilSearchSettings Settings()
{
    CPupilSearchSettings s;
    s.preset.medianSize = 3;
    s.preset.glintRatio = 0.9;
    s.preset.glintMaxRegion = 500;
    s.preset.glintDilation = 1;
    return s;
}

// Largest edge value within +-2 px of radius 15 along the ray at angle `deg` from the disc centre.
int EdgeOnRay(const vigra::BImage& edges, double deg)
{
    int best = 0;
    for (double r = 13.0; r <= 17.0; r += 0.5) {
        const int x = static_cast<int>(std::lround(40 + r * std::cos(deg * kPi / 180)));
        const int y = static_cast<int>(std::lround(40 + r * std::sin(deg * kPi / 180)));
        best = std::max<int>(best, edges(x, y));
    }
    return best;
}

}  // namespace

TEST(EdgeMaps, BothKeepTheDiscAndDropTheReflection)
{
    const vigra::BImage image = DiscWithSpot();
    const CPupilSearchSettings settings = Settings();
    vigra::BImage a, b, spots(image.size());
    BuildEdgeMapA(settings, a, image);
    BuildEdgeMapB(settings, b, image);
    ASSERT_EQ(a.size(), image.size());
    ASSERT_EQ(b.size(), image.size());

    CEdgeThresholdParams(0.9, 500, 1).ThresholdEdgesChecked(spots, image);
    int masked = 0, differing = 0;
    for (int y = 0; y < 80; ++y)
        for (int x = 0; x < 100; ++x) {
            if (spots(x, y)) {
                ++masked;
                EXPECT_EQ(a(x, y), 0);
                EXPECT_EQ(b(x, y), 0);
            }
            differing += a(x, y) != b(x, y);
        }
    EXPECT_GE(masked, 25);
    for (double deg = 90; deg <= 270; deg += 15) {
        EXPECT_GT(EdgeOnRay(a, deg), 0) << deg;
        EXPECT_GT(EdgeOnRay(b, deg), 0) << deg;
    }
    // Thinning before or after removing the reflection changes the map beside it.
    EXPECT_GT(differing, 0);
    // Beside the reflection, thinning after masking keeps disc edge that thinning first removes.
    EXPECT_GT(EdgeOnRay(b, 0), EdgeOnRay(a, 0));
}
