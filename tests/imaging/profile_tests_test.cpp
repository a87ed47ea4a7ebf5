/*
 * Checks four checked operations. A masked histogram filter turns each image row into one value, a
 * box kernel smooths a 1D signal, a peak test decides from run boundaries whether a profile has
 * one peak, and a split test compares band medians above and below a row. Each group checks the
 * constructor's parameter limits, worked examples and refusal of bad arguments. Refused calls must
 * leave their output arguments untouched.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "imaging/exceptions.h"
#include "imaging/profile_tests.h"
#include "testsupport/image_builders.h"

using namespace Corvane;
using testsupport::ImageFromRows;
using ImageFilter::CImageFilterError;
using Segmentation::CSegmentationError;
using Utils::CUtilsError;

namespace {

}  // namespace

// ---- Row profile -------------------------------------------------------------------------------

TEST(MaskedFilter, ParameterLimits)
{
    // Accepted limits: 1 <= minWidth <= maxWidth, bins from 1 to 256 and fraction in [0, 1]. NaN
    // fails the range check.
    const struct { int minWidth, maxWidth, bins; double fraction; bool valid; } cases[] = {
        {8, 16, 8, 0.45, true}, {1, 1, 1, 0.0, true}, {1, 1, 256, 1.0, true},
        {0, 16, 8, 0.45, false}, {17, 16, 8, 0.45, false}, {8, 16, 0, 0.45, false}, {8, 16, 257, 0.45, false},
        {8, 16, 8, -0.01, false}, {8, 16, 8, 1.01, false}, {8, 16, 8, std::nan(""), false},
    };
    for (const auto& c : cases) {
        if (c.valid)
            EXPECT_NO_THROW(CHistogramFilterParams(c.minWidth, c.maxWidth, c.bins, c.fraction));
        else
            EXPECT_THROW(CHistogramFilterParams(c.minWidth, c.maxWidth, c.bins, c.fraction), CImageFilterError)
                << c.minWidth << " " << c.maxWidth << " " << c.bins << " " << c.fraction;
    }
}

TEST(MaskedFilter, RowValueIsBinTimesCountTimesWidth)
{
    // Masked grey range 0..80: bin width Round(80 / 8) = 10, nine bins over [0, 90].
    const vigra::BImage image = ImageFromRows({
        {25, 25, 25, 25, 25, 25, 0, 80},   // bin 2 holds 6 of 8 > 0.45: 2 * 6 * 10
        {0, 10, 20, 30, 40, 50, 60, 70},   // spread evenly: no bin holds enough
        {15, 15, 15, 15, 35, 35, 35, 35},  // bins 1 and 3 tie: the first wins, 1 * 4 * 10
        {99, 99, 99, 99, 99, 99, 99, 99},  // masked out
        {255, 80, 80, 80, 1, 1, 30, 50},   // 255 masked out: bin 8 holds 3 of 7, not above 0.45
    });
    vigra::BImage mask(8, 5, vigra::UInt8(1));
    for (int x = 0; x < 8; ++x) mask(x, 3) = 0;
    // Masking out row 3 and the 255 pixel keeps the masked grey range at 0..80.
    mask(0, 4) = 0;
    std::vector<double> profile;
    CHistogramFilterParams(8, 16, 8, 0.45).CheckedMaskedFilter(profile, mask, image);
    EXPECT_EQ(profile, (std::vector<double>{120.0, 0.0, 40.0, 0.0, 0.0}));
}

TEST(MaskedFilter, BinWidthRoundsTheRealQuotient)
{
    // Range 36 over 8 bins: Round(4.5) = 5 (an integer quotient would give 4, putting 12 in bin 3).
    const vigra::BImage image = ImageFromRows({{0, 36, 12, 12, 12, 12, 12, 12}});
    const vigra::BImage mask(8, 1, vigra::UInt8(1));
    std::vector<double> profile;
    CHistogramFilterParams(4, 16, 8, 0.35).CheckedMaskedFilter(profile, mask, image);
    // With width 5, 12 falls in bin 2, which holds 6 of 8 pixels (0.75 > 0.35), so 2 * 6 * 5 = 60.
    EXPECT_EQ(profile, std::vector<double>{2.0 * 6.0 * 5.0});
}

TEST(MaskedFilter, EmptyMaskGivesZerosAndSizesAreChecked)
{
    const vigra::BImage image(4, 3, vigra::UInt8(50));
    const vigra::BImage mask(4, 3, vigra::UInt8(0));
    const CHistogramFilterParams params(8, 16, 8, 0.45);
    // Starting from one entry shows that the profile is resized to one entry per row and
    // overwritten.
    std::vector<double> profile = {7.0};
    params.CheckedMaskedFilter(profile, mask, image);
    EXPECT_EQ(profile, std::vector<double>(3, 0.0));

    // One grey level everywhere: a single bin, holding every pixel.
    params.CheckedMaskedFilter(profile, vigra::BImage(4, 3, vigra::UInt8(1)), image);
    // The range is zero, so every pixel lands in bin 0 and the product is 0 even though that bin
    // holds them all.
    EXPECT_EQ(profile, std::vector<double>(3, 0.0));  // bin index 0

    profile = {7.0};
    EXPECT_THROW(params.CheckedMaskedFilter(profile, vigra::BImage(4, 2), image), CImageFilterError);
    EXPECT_THROW(params.CheckedMaskedFilter(profile, vigra::BImage(), vigra::BImage()), CImageFilterError);
    // Both refused calls leave the profile as it was.
    EXPECT_EQ(profile, std::vector<double>{7.0});
}

// ---- Box smoothing -----------------------------------------------------------------------------

TEST(BoxKernel, LengthMustBeOddAndAtLeastThree)
{
    // Even lengths and lengths below 3 are refused.
    for (int n : {-3, 0, 1, 2, 4}) EXPECT_THROW(CBoxKernel{n}, CImageFilterError) << n;
    const CBoxKernel kernel(5);
    EXPECT_EQ(kernel.Weights(), std::vector<double>(5, 0.2));
}

TEST(BoxKernel, MissingNeighboursCountZero)
{
    // Neighbours past either end count as zero. For n = 3, the last entry is (9 + 12 + 0) / 3 = 7,
    // and the edge spike of 5 spreads as 5 / 5 over the three positions that reach it.
    const struct { int n; std::vector<double> signal, expected; } cases[] = {
        {3, {3, 6, 9, 12}, {3, 6, 9, 7}},
        {5, {5, 0, 0, 0, 0, 0}, {1, 1, 1, 0, 0, 0}},
        {5, {0, 0, 0, 0, 0, 5}, {0, 0, 0, 1, 1, 1}},
        {3, {0, 0, 9, 0, 0}, {0, 3, 3, 3, 0}},
    };
    for (const auto& c : cases) {
        std::vector<double> result;
        CBoxKernel(c.n).CheckedConvolve1D(result, c.signal);
        ASSERT_EQ(result.size(), c.expected.size());
        for (std::size_t i = 0; i < result.size(); ++i) EXPECT_NEAR(result[i], c.expected[i], 1e-12) << i;
    }
    std::vector<double> inPlace = {3, 6, 9, 12};
    // In place, the results match the separate output, so smoothed values do not feed back into
    // later sums.
    CBoxKernel(3).CheckedConvolve1D(inPlace, inPlace);
    EXPECT_NEAR(inPlace[3], 7.0, 1e-12);
    EXPECT_NEAR(inPlace[0], 3.0, 1e-12);
}

TEST(BoxKernel, SignalMustBeLongerThanKernel)
{
    std::vector<double> result = {1.0};
    // The signal must be strictly longer than the kernel, and an empty signal is refused too.
    EXPECT_THROW(CBoxKernel(3).CheckedConvolve1D(result, {1, 2, 3}), CImageFilterError);
    EXPECT_THROW(CBoxKernel(3).CheckedConvolve1D(result, {}), CImageFilterError);
    EXPECT_EQ(result, std::vector<double>{1.0});
}

// ---- Peak test ---------------------------------------------------------------------------------

TEST(PeakTest, ParameterLimits)
{
    EXPECT_NO_THROW(CPeakRunParams(1.0, 1));
    // The ratio must lie in (0, 1], so 0, negatives, values above 1 and NaN are refused, as is a
    // distance of 0.
    for (double ratio : {0.0, -0.5, 1.01, std::nan("")}) EXPECT_THROW(CPeakRunParams(ratio, 15), CUtilsError) << ratio;
    EXPECT_THROW(CPeakRunParams(0.95, 0), CUtilsError);
}

TEST(PeakTest, CountsRunBoundaries)
{
    // Runs at or above 0.95 * 10 = 9.5: [10, 12] and [14, 15], boundaries 9, 12, 13, 15.
    std::vector<double> fourBoundaries(30, 1.0);
    fourBoundaries[10] = 10.0;
    for (int i : {11, 12, 14, 15}) fourBoundaries[i] = 9.6;
    // Boundaries 1..8 around the peak at 2; a last run from 17 adds a ninth at 16.
    std::vector<double> eight(20, 0.0), nine(20, 0.0);
    for (int i : {2, 4, 6, 8}) eight[i] = nine[i] = 5.0;
    for (int i : {17, 18, 19}) nine[i] = 5.0;

    // Traced boundaries are the index before a run starts and the last index of a run that ends
    // before the profile does. A profile passes with at most eight boundaries, all within
    // maxDistance of the first maximum. Alternating gives nine, constant gives none, and "not
    // above minPeak" still reports the peak index.
    const struct { const char* name; std::vector<double> profile; double minPeak; int maxDistance; bool isPeak; int peak; } cases[] = {
        {"single hill", {1, 5, 9, 5, 1}, 0.0, 15, true, 2},
        {"one boundary", {1, 1, 9, 9}, 0.0, 15, true, 2},
        {"alternating", {9, 1, 9, 1, 9, 1, 9, 1, 9, 1}, 0.0, 15, false, 0},
        {"constant", {4, 4, 4, 4}, 0.0, 15, false, 0},
        {"not above minPeak", {1, 5, 9, 5, 1}, 9.0, 15, false, 2},
        {"four within reach", fourBoundaries, 0.0, 5, true, 10},
        {"four, one too far", fourBoundaries, 0.0, 4, false, 10},
        {"eight", eight, 0.0, 6, true, 2},
        {"eight, one too far", eight, 0.0, 5, false, 2},
        {"nine", nine, 0.0, 100, false, 2},
    };
    for (const auto& c : cases) {
        // Outputs start at values the test does not expect, so each must be written.
        bool isPeak = !c.isPeak;
        std::int32_t peak = -1;
        CPeakRunParams(0.95, c.maxDistance).CheckedProfilePeakTest(isPeak, peak, c.profile, c.minPeak);
        EXPECT_EQ(isPeak, c.isPeak) << c.name;
        EXPECT_EQ(peak, c.peak) << c.name;
    }
}

TEST(PeakTest, RefusesEmptyProfileAndNegativeMinimum)
{
    const CPeakRunParams params(0.95, 15);
    bool isPeak = true;
    std::int32_t peak = 77;
    EXPECT_THROW(params.CheckedProfilePeakTest(isPeak, peak, {}, 0.0), CUtilsError);
    EXPECT_THROW(params.CheckedProfilePeakTest(isPeak, peak, {1, 2}, -1.0), CUtilsError);
    EXPECT_THROW(params.CheckedProfilePeakTest(isPeak, peak, {1, 2}, std::nan("")), CUtilsError);
    // The refused calls leave both outputs as they were.
    EXPECT_TRUE(isPeak);
    EXPECT_EQ(peak, 77);
}

// ---- Split contrast test -----------------------------------------------------------------------

TEST(SplitStatistics, RangeLimits)
{
    // Around row 5, (1, 4) gives bands [0, 4) and [6, 10), so the first argument is the gap beside
    // the row and the second the band height. A negative gap, a height below the gap, or a percent
    // that is zero or NaN is refused.
    EXPECT_NO_THROW(CSegmentationRange(0, 1, 0.001));
    EXPECT_THROW(CSegmentationRange(-1, 4, 4.8), CSegmentationError);
    EXPECT_THROW(CSegmentationRange(1, 0, 4.8), CSegmentationError);
    EXPECT_THROW(CSegmentationRange(1, 4, 0.0), CSegmentationError);
    EXPECT_THROW(CSegmentationRange(1, 4, std::nan("")), CSegmentationError);
}

TEST(SplitStatistics, ComparesBandMedians)
{
    // 20 rows: 40 above row 10, 60 from row 10 on; a dark pair of rows at 0 for the zero case.
    vigra::BImage image(4, 20, vigra::UInt8(40));
    for (int y = 10; y < 20; ++y)
        for (int x = 0; x < 4; ++x) image(x, y) = 60;
    const vigra::BImage mask(4, 20, vigra::UInt8(1));
    vigra::BImage dark(4, 20, vigra::UInt8(0));
    vigra::BImage inverted(4, 20, vigra::UInt8(60));
    for (int y = 10; y < 20; ++y)
        for (int x = 0; x < 4; ++x) inverted(x, y) = 40;
    vigra::BImage halfMask(4, 20, vigra::UInt8(1));
    for (int y = 11; y < 15; ++y)
        for (int x = 0; x < 4; ++x) halfMask(x, y) = 0;

    const struct { const char* name; const vigra::BImage* image; const vigra::BImage* mask; int row; double minPercent; bool isEdge; } cases[] = {
        {"contrast 20 > 4.8", &image, &mask, 10, 4.8, true},  // integer arithmetic would give 0
        {"contrast 20 is not > 20", &image, &mask, 10, 20.0, false},
        {"band above leaves the image", &image, &mask, 4, 4.8, false},
        {"band below leaves the image", &image, &mask, 16, 4.8, false},
        {"row at the height is accepted", &image, &mask, 20, 4.8, false},
        {"both medians 0", &dark, &mask, 10, 4.8, false},
        {"darker outside", &inverted, &mask, 10, 4.8, false},
        {"band below without mask", &image, &halfMask, 10, 4.8, false},
    };
    for (const auto& c : cases) {
        // isEdge starts at the opposite value, so each call must set it.
        bool isEdge = !c.isEdge;
        CSegmentationRange(1, 4, c.minPercent).CheckedSplitStatistics(isEdge, c.row, *c.image, *c.mask);
        EXPECT_EQ(isEdge, c.isEdge) << c.name;
    }
    // Bands just fitting: rows [0, 4) and [6, 10) around row 5.
    bool isEdge = false;
    CSegmentationRange(1, 4, 4.8).CheckedSplitStatistics(isEdge, 5, image, mask);
    EXPECT_FALSE(isEdge);  // both 40
}

TEST(SplitStatistics, RefusesBadArguments)
{
    const vigra::BImage image(4, 20, vigra::UInt8(40));
    const CSegmentationRange range(1, 4, 4.8);
    bool isEdge = true;
    // Rows past the height or below zero, a mask of another size and empty images are refused, and
    // isEdge keeps its value.
    EXPECT_THROW(range.CheckedSplitStatistics(isEdge, 21, image, image), CSegmentationError);
    EXPECT_THROW(range.CheckedSplitStatistics(isEdge, -1, image, image), CSegmentationError);
    EXPECT_THROW(range.CheckedSplitStatistics(isEdge, 10, image, vigra::BImage(4, 19)), CSegmentationError);
    EXPECT_THROW(range.CheckedSplitStatistics(isEdge, 0, vigra::BImage(), vigra::BImage()), CSegmentationError);
    EXPECT_TRUE(isEdge);
}
