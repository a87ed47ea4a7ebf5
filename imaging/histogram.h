// Histogram records, the masked median of an image, and per-label pixel counts.
#pragma once

#include <cstdint>
#include <vector>

#include <vigra/stdimage.hxx>

#include "imaging/point.h"

namespace Corvane {

// Counts of real-valued samples over [lo, hi] in equal bins. A sample below lo goes to bin 0, one at
// or above the top of the last bin goes to the last bin.
class CHistogram {
public:
    // Raises CStatisticsError when lo > hi, when lo == hi (bins of width 0), when either bound is not
    // finite, or when bins is 0.
    CHistogram(double lo, double hi, std::uint32_t bins);

    // Adds one sample; raises CStatisticsError for a NaN sample (it has no bin).
    void Add(double value);
    // Sets every count and the total back to 0.
    void Clear();
    // Bin a sample falls into; raises CStatisticsError for NaN.
    std::uint32_t BinOf(double value) const;

    // The record's fields: samples added, counts per bin, bins - 1, range and bin width.
    std::uint32_t Total() const { return m_total; }
    const std::vector<std::uint32_t>& Counts() const { return m_counts; }
    std::uint32_t LastIndex() const { return m_lastIndex; }
    double Lo() const { return m_lo; }
    double Hi() const { return m_hi; }
    double BinWidth() const { return m_binWidth; }

private:
    std::uint32_t m_total = 0;
    std::vector<std::uint32_t> m_counts;
    std::uint32_t m_lastIndex;
    double m_lo;
    double m_hi;
    double m_binWidth;
};

// Counts of integer samples over the inclusive range [lo, hi] in bins of a whole width.
class CIntHistogram {
public:
    // Raises CStatisticsError when lo > hi, when bins is 0, or when (hi - lo + 1) / bins is not a whole
    // number (within 1e-5).
    CIntHistogram(std::int32_t lo, std::int32_t hi, std::uint32_t bins);

    // Adds one sample: below lo to bin 0, past the last bin to the last bin.
    void Add(std::int64_t value);
    // Sets every count and the total back to 0.
    void Clear();
    // Bin a sample falls into, by the rule of Add.
    std::uint32_t BinOf(std::int64_t value) const;

    // The record's fields: samples added, counts per bin, bins - 1, inclusive range and bin width.
    std::uint32_t Total() const { return m_total; }
    const std::vector<std::uint32_t>& Counts() const { return m_counts; }
    std::uint32_t LastIndex() const { return m_lastIndex; }
    std::int32_t Lo() const { return m_lo; }
    std::int32_t Hi() const { return m_hi; }
    std::int32_t BinWidth() const { return m_binWidth; }

private:
    std::uint32_t m_total = 0;
    std::vector<std::uint32_t> m_counts;
    std::uint32_t m_lastIndex;
    std::int32_t m_lo;
    std::int32_t m_hi;
    std::int32_t m_binWidth;
};

// Median of a histogram, as the centre of the median bin (odd totals) or the middle of the two middle
// bins (even totals), truncated. A single-bin histogram gives the middle of its range whatever it holds.
// Raises CStatisticsError for an empty histogram of more than one bin (it has no median).
std::int32_t HistogramMedian(const CIntHistogram& histogram);

// Median grey value and number of the pixels of `image` whose `mask` pixel is non-zero. `median` is
// written only when count > 0. Raises CStatisticsError when image and mask differ in size.
void HistogramStatistics(std::int32_t& median, std::uint32_t& count, const vigra::BImage& image,
                         const vigra::BImage& mask);

// As HistogramStatistics, over the rows [rowBegin, rowEnd) of image and mask only. Raises
// CStatisticsError when the sizes differ or the rows do not lie inside the images.
void HistogramStatisticsRows(std::int32_t& median, std::uint32_t& count, const vigra::BImage& image,
                             const vigra::BImage& mask, std::int64_t rowBegin, std::int64_t rowEnd);

// counts[i] = number of pixels labelled i + 1, for labels 1..labelCount; label 0 is background.
// A label above labelCount is counted with labelCount. Raises CStatisticsError when labelCount < 1.
void CountPixelsPerLabel(std::vector<std::uint32_t>& counts, const vigra::UInt32Image& labels,
                         std::uint32_t labelCount);

// flags[i] = (range.x < values[i] < range.y); flags gets the length of values.
void MarkValuesInRange(const Point2i& range, std::vector<bool>& flags, const std::vector<std::uint32_t>& values);

}  // namespace Corvane
