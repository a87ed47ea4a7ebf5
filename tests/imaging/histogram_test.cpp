/*
 * Tests the histogram classes and the image statistics built on them. CHistogram spreads a real
 * range over equal bins, and CIntHistogram spreads an integer range whose number of values must
 * divide evenly into its bins. Values outside the range fall into the end bins, and degenerate
 * ranges are refused at construction with CStatisticsError. The median is taken from bin centres
 * and is used by the masked, row-limited statistics over vigra images. Per-label pixel counts and
 * range flags over label values are tested as well.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include "imaging/exceptions.h"
#include "imaging/histogram.h"
#include "testsupport/image_builders.h"

using namespace Corvane;
using testsupport::ImageFromRows;
using Statistics::CStatisticsError;

namespace {

// Builds a histogram over [lo, hi] with the given bin count and adds every value in order.
CIntHistogram Filled(std::int32_t lo, std::int32_t hi, std::uint32_t bins, const std::vector<int>& values)
{
    CIntHistogram histogram(lo, hi, bins);
    for (int v : values) histogram.Add(v);
    return histogram;
}

}  // namespace

TEST(Histogram, RealBinsClampBelowAndAbove)
{
    CHistogram histogram(0.0, 10.0, 5);  // bins 2 wide
    EXPECT_DOUBLE_EQ(histogram.BinWidth(), 2.0);
    const double inf = std::numeric_limits<double>::infinity();
    // Lower bin edges are inclusive: 2.0 opens bin 1. Values below the range, up to -infinity, go
    // to bin 0, and values at or above 10, up to +infinity, go to bin 4; only NaN is refused.
    const struct { double value; std::uint32_t bin; } cases[] = {
        {-1.0, 0}, {0.0, 0}, {1.99, 0}, {2.0, 1}, {9.99, 4}, {10.0, 4}, {1e300, 4}, {inf, 4}, {-inf, 0},
    };
    for (const auto& c : cases) EXPECT_EQ(histogram.BinOf(c.value), c.bin) << c.value;
    EXPECT_THROW(histogram.Add(std::nan("")), CStatisticsError);

    histogram.Add(3.0);
    histogram.Add(3.5);
    EXPECT_EQ(histogram.Total(), 2u);
    EXPECT_EQ(histogram.Counts()[1], 2u);
    // Clear zeroes both the total and the per-bin counts.
    histogram.Clear();
    EXPECT_EQ(histogram.Total(), 0u);
    EXPECT_EQ(histogram.Counts()[1], 0u);
}

TEST(Histogram, ConstructionRefusesBadRanges)
{
    EXPECT_THROW(CHistogram(5.0, 4.0, 3), CStatisticsError);
    EXPECT_THROW(CHistogram(4.0, 4.0, 3), CStatisticsError);  // bins of width 0
    EXPECT_THROW(CHistogram(0.0, 4.0, 0), CStatisticsError);
    EXPECT_THROW(CHistogram(std::nan(""), 4.0, 3), CStatisticsError);

    // The integer range covers hi - lo + 1 values: 256 for 0..255, which 100 bins cannot split
    // evenly, just as 3 values cannot fill 10 bins.
    EXPECT_THROW(CIntHistogram(0, 255, 100), CStatisticsError);  // 256 / 100 is not whole
    EXPECT_THROW(CIntHistogram(1, 3, 10), CStatisticsError);
    EXPECT_THROW(CIntHistogram(0, 0, 100000), CStatisticsError);  // width 1e-5 would round to 0
    EXPECT_THROW(CIntHistogram(3, 2, 1), CStatisticsError);
    EXPECT_THROW(CIntHistogram(0, 255, 0), CStatisticsError);
    // The whole int32 range, 2^32 values, in a single bin must be accepted.
    EXPECT_NO_THROW(CIntHistogram(std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max(), 1));
}

TEST(Histogram, IntegerBins)
{
    // The 256 values of 0..255 over 64 bins make bins 4 wide, with the last index 63.
    CIntHistogram histogram(0, 255, 64);  // bins 4 wide
    EXPECT_EQ(histogram.BinWidth(), 4);
    EXPECT_EQ(histogram.LastIndex(), 63u);
    const struct { int value; std::uint32_t bin; } cases[] = {{-5, 0}, {0, 0}, {3, 0}, {4, 1}, {255, 63}, {300, 63}};
    for (const auto& c : cases) EXPECT_EQ(histogram.BinOf(c.value), c.bin) << c.value;
}

TEST(Histogram, MedianTakesBinCentres)
{
    // Each median is an integer bin centre. With an even count it is the mean of the two middle
    // centres, so 10 and 20 give 15, and the order in which values are added does not matter.
    const struct { std::int32_t lo, hi; std::uint32_t bins; std::vector<int> values; std::int32_t median; } cases[] = {
        {0, 255, 256, {10, 20}, 15},
        {0, 255, 256, {10, 20, 30}, 20},
        {0, 255, 256, {7}, 7},
        {0, 255, 256, {0, 0, 255}, 0},
        {0, 255, 256, {30, 10, 20, 40}, 25},
        {0, 255, 64, {8}, 10},      // centre of the bin [8, 12)
        {0, 255, 64, {8, 9}, 8},    // both in bin 2: (2 + 2) * 4 / 2
        {-10, 9, 20, {-3}, -2},     // (15 - 20) / 2 truncates toward zero
        {0, 9, 1, {}, 4},           // a single bin gives the middle of its range, even empty
        {0, 9, 1, {0, 0, 0}, 4},
    };
    for (const auto& c : cases)
        EXPECT_EQ(HistogramMedian(Filled(c.lo, c.hi, c.bins, c.values)), c.median) << c.values.size() << " values";
    // An empty histogram with many bins has no median and throws, while the single-bin case above
    // still returns its middle.
    EXPECT_THROW(HistogramMedian(CIntHistogram(0, 255, 256)), CStatisticsError);
}

TEST(Histogram, MaskedMedianAndCount)
{
    // Any nonzero mask value selects a pixel, the 9 included, so the selected values are 10, 30,
    // 20 and 40.
    const vigra::BImage image = ImageFromRows({{10, 200, 30}, {20, 250, 40}});
    const vigra::BImage mask = ImageFromRows({{1, 0, 1}, {9, 0, 1}});
    std::int32_t median = -1;
    std::uint32_t count = 0;
    HistogramStatistics(median, count, image, mask);
    EXPECT_EQ(count, 4u);
    EXPECT_EQ(median, 25);  // of 10, 20, 30, 40

    // With an all-zero mask the count drops to 0 and the median keeps whatever the caller had in
    // it.
    const vigra::BImage none(3, 2, vigra::UInt8(0));
    median = -1;
    HistogramStatistics(median, count, image, none);
    EXPECT_EQ(count, 0u);
    EXPECT_EQ(median, -1);  // not written without pixels

    // Rows run from 1 up to, but not including, 2, so only the second row, with 20 and 40, is
    // counted.
    HistogramStatisticsRows(median, count, image, mask, 1, 2);
    EXPECT_EQ(count, 2u);
    EXPECT_EQ(median, 30);  // of 20, 40

    // A mask of another size, a row end past the image height of 2, and a negative start row are
    // all refused.
    EXPECT_THROW(HistogramStatistics(median, count, image, vigra::BImage(2, 2)), CStatisticsError);
    EXPECT_THROW(HistogramStatisticsRows(median, count, image, mask, 1, 3), CStatisticsError);
    EXPECT_THROW(HistogramStatisticsRows(median, count, image, mask, -1, 1), CStatisticsError);
}

TEST(Histogram, PixelsPerLabel)
{
    // Labels 1, 1, 3, 3, 3 give counts of 2, 0 and 3 for labels 1 to 3; label 0 is not counted.
    vigra::UInt32Image labels(4, 2);
    const unsigned int values[] = {0, 1, 1, 3, 0, 3, 3, 0};
    std::copy(std::begin(values), std::end(values), labels.begin());
    std::vector<std::uint32_t> counts;
    CountPixelsPerLabel(counts, labels, 3);
    EXPECT_EQ(counts, (std::vector<std::uint32_t>{2, 0, 3}));
    EXPECT_THROW(CountPixelsPerLabel(counts, labels, 0), CStatisticsError);
}

TEST(Histogram, MarkValuesStrictlyInsideRange)
{
    // Both bounds of the Point2i are exclusive: 0 and 10 are out and 1 and 9 are in. 4000000000 is
    // out too, as it must not wrap to a negative int.
    const std::vector<std::uint32_t> values = {0, 1, 9, 10, 11, 4000000000u};
    std::vector<bool> flags(2, true);
    // The flags are resized to the value count and fully rewritten, so the earlier true entries do
    // not carry over.
    MarkValuesInRange(Point2i{0, 10}, flags, values);
    EXPECT_EQ(flags, (std::vector<bool>{false, true, true, false, false, false}));
    MarkValuesInRange(Point2i{-1, 1}, flags, values);
    EXPECT_EQ(flags, (std::vector<bool>{true, false, false, false, false, false}));
}
