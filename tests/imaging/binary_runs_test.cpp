// The run-based disc dilation, labelling and bright-spot regions against the image library's own
// discDilation and labelImageWithBackground, on seeded random images.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

#include <vigra/error.hxx>
#include <vigra/flatmorphology.hxx>
#include <vigra/labelimage.hxx>

#include "imaging/binary_runs.h"
#include "imaging/edge_regions.h"
#include "imaging/exceptions.h"

using namespace Corvane;

namespace {

// 0/1 image with about `percent` per cent set pixels, some of them in short horizontal streaks so
// that runs longer than one pixel, touching runs and diagonal contacts all occur.
vigra::BImage RandomBinary(int width, int height, int percent, unsigned seed)
{
    std::mt19937 random(seed);
    std::uniform_int_distribution<int> hundred(0, 99), streak(1, 6);
    vigra::BImage image(width, height, vigra::UInt8(0));
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            if (hundred(random) >= percent) continue;
            const int length = hundred(random) < 20 ? streak(random) : 1;
            for (int i = 0; i < length && x + i < width; ++i) image(x + i, y) = 1;
        }
    return image;
}

vigra::BImage RandomGrey(int width, int height, unsigned seed)
{
    std::mt19937 random(seed);
    std::uniform_int_distribution<int> grey(0, 255);
    vigra::BImage image(width, height);
    for (auto& p : image) p = static_cast<vigra::UInt8>(grey(random));
    return image;
}

struct SizeCase {
    int width, height;
};
const SizeCase kSizes[] = {{1, 1}, {1, 9}, {13, 1}, {3, 17}, {40, 30}, {64, 64}, {131, 97}, {300, 5}};
const int kPercents[] = {2, 30, 75};

// The bright-spot regions as the image library computes them: threshold, discDilation,
// labelImageWithBackground and the size range 0 < n < maxRegionSize.
vigra::BImage LibraryKeepEdgeRegions(const vigra::BImage& source, std::uint8_t threshold, int radius, int maxRegion)
{
    const int w = source.width(), h = source.height();
    vigra::BImage binary(w, h), dilated(w, h), out(w, h, vigra::UInt8(0));
    std::transform(source.begin(), source.end(), binary.begin(),
                   [threshold](vigra::UInt8 v) { return static_cast<vigra::UInt8>(v >= threshold ? 1 : 0); });
    vigra::discDilation(vigra::srcImageRange(binary), vigra::destImage(dilated), radius);
    vigra::UInt32Image labels(w, h, 0u);
    const unsigned count =
        vigra::labelImageWithBackground(vigra::srcImageRange(dilated), vigra::destImage(labels), true, vigra::UInt8(0));
    std::vector<long> sizes(count + 1, 0);
    for (auto label : labels) ++sizes[label];
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const unsigned label = labels(x, y);
            if (label != 0 && sizes[label] > 0 && sizes[label] < maxRegion) out(x, y) = 1;
        }
    return out;
}

}  // namespace

TEST(BinaryRuns, DiscDilationEqualsTheImageLibrary)
{
    unsigned seed = 1;
    for (const SizeCase& size : kSizes)
        for (const int percent : kPercents)
            for (const int radius : {0, 1, 2, 3, 5, 8, 40}) {
                const vigra::BImage binary = RandomBinary(size.width, size.height, percent, seed++);
                vigra::BImage expected(size.width, size.height);
                vigra::discDilation(vigra::srcImageRange(binary), vigra::destImage(expected), radius);
                vigra::BImage out(1, 1);
                DilateBinaryByDisc(out, binary, radius);
                ASSERT_EQ(out.size(), binary.size());
                EXPECT_TRUE(std::equal(out.begin(), out.end(), expected.begin()))
                    << size.width << " x " << size.height << ", " << percent << "%, radius " << radius;
            }
    vigra::BImage out;
    EXPECT_THROW(DilateBinaryByDisc(out, vigra::BImage(4, 4), -1), vigra::PreconditionViolation);
    EXPECT_THROW(DilateBinaryByDisc(out, vigra::BImage(), 1), ImageFilter::CImageFilterError);
}

TEST(BinaryRuns, LabelsEqualTheImageLibrary)
{
    // Same regions, same numbering (raster order of each region's first pixel), same count.
    unsigned seed = 100;
    for (const SizeCase& size : kSizes)
        for (const int percent : kPercents) {
            const vigra::BImage binary = RandomBinary(size.width, size.height, percent, seed++);
            vigra::UInt32Image expected(size.width, size.height, 0u);
            const unsigned expectedCount = vigra::labelImageWithBackground(
                vigra::srcImageRange(binary), vigra::destImage(expected), true, vigra::UInt8(0));
            vigra::UInt32Image labels;
            EXPECT_EQ(LabelBinaryRegions8(labels, binary), expectedCount)
                << size.width << " x " << size.height << ", " << percent << "%";
            ASSERT_EQ(labels.size(), binary.size());
            EXPECT_TRUE(std::equal(labels.begin(), labels.end(), expected.begin()))
                << size.width << " x " << size.height << ", " << percent << "%";
        }
}

TEST(BinaryRuns, RunsOfAStridedRowAtALevel)
{
    // Two rows of 20 pixels in a buffer of stride 24; the padding is never read as pixels.
    std::vector<std::uint8_t> pixels(48, 255);
    for (int x = 0; x < 20; ++x) {
        pixels[static_cast<std::size_t>(x)] = static_cast<std::uint8_t>(x < 3 || (x >= 7 && x < 9) || x == 19 ? 50 : 49);
        pixels[static_cast<std::size_t>(24 + x)] = 0;
    }
    CRunImage runs;
    RunsAtLeast(runs, pixels.data(), 20, 2, 24, 50);
    ASSERT_EQ(runs.rowBegin, (std::vector<std::size_t>{0, 3, 3}));
    const int expected[3][2] = {{0, 3}, {7, 9}, {19, 20}};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(runs.runs[i].x0, expected[i][0]);
        EXPECT_EQ(runs.runs[i].x1, expected[i][1]);
    }
    EXPECT_THROW(RunsAtLeast(runs, pixels.data(), 20, 2, 19, 50), ImageFilter::CImageFilterError);
    EXPECT_THROW(RunsAtLeast(runs, nullptr, 20, 2, 24, 50), ImageFilter::CImageFilterError);
}

TEST(BinaryRuns, BrightSpotRegionsEqualTheImageLibraryPipeline)
{
    // Grey images thresholded at several levels (sparse to dense), every dilation radius of the presets
    // and a few more, region limits from "none kept" to "all kept"; one scratch serves every call.
    CRunScratch scratch;
    unsigned seed = 200;
    for (const SizeCase& size : kSizes)
        for (const int threshold : {250, 200, 128, 1, 0})
            for (const int radius : {0, 1, 2, 4})
                for (const int maxRegion : {0, 1, 10, 75, 2500}) {
                    const vigra::BImage source = RandomGrey(size.width, size.height, seed++);
                    const vigra::BImage expected =
                        LibraryKeepEdgeRegions(source, static_cast<std::uint8_t>(threshold), radius, maxRegion);
                    vigra::BImage out(3, 3, vigra::UInt8(9));
                    CEdgeThresholdParams(0.5, maxRegion, radius)
                        .KeepEdgeRegions(out, source, static_cast<std::uint8_t>(threshold), scratch);
                    ASSERT_EQ(out.size(), source.size());
                    EXPECT_TRUE(std::equal(out.begin(), out.end(), expected.begin()))
                        << size.width << " x " << size.height << " at " << threshold << ", radius " << radius
                        << ", regions below " << maxRegion;
                }
}
