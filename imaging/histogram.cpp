/*
 * Bins real and integer samples into fixed-width histograms and derives from them the masked
 * median grey value of an image and the pixel count of each region label. Both histogram classes
 * clamp out-of-range samples into the first or last bin instead of rejecting them, so every Add
 * raises the total by one. HistogramStatisticsRows feeds masked 8-bit pixels into a 256-bin
 * integer histogram for HistogramMedian; CountPixelsPerLabel uses one bin per label.
 */
#include "imaging/histogram.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "imaging/exceptions.h"
#include "imaging/round.h"

namespace Corvane {

namespace {

[[noreturn]] void ThrowStatisticsError() { throw Statistics::CStatisticsError(); }

}  // namespace

CHistogram::CHistogram(double lo, double hi, std::uint32_t bins)
{
    // Equal bounds would make every bin 0 wide and the bin index a division by zero.
    if (!std::isfinite(lo) || !std::isfinite(hi) || !(lo < hi) || bins == 0) ThrowStatisticsError();
    m_counts.assign(bins, 0);
    m_lastIndex = bins - 1;
    m_lo = lo;
    m_hi = hi;
    // Example: lo 0, hi 10 and 4 bins give width 2.5, so 7.3 falls in bin 2, 10 in bin 3 and -1 in
    // bin 0.
    m_binWidth = (hi - lo) / bins;
}

std::uint32_t CHistogram::BinOf(double value) const
{
    if (std::isnan(value)) ThrowStatisticsError();
    if (value < m_lo) return 0;
    // Clamp in double before converting, so a far-away sample cannot overflow the index.
    const double bin = std::floor((value - m_lo) / m_binWidth);
    return bin >= m_lastIndex ? m_lastIndex : static_cast<std::uint32_t>(bin);
}

void CHistogram::Add(double value)
{
    ++m_counts[BinOf(value)];
    ++m_total;
}

void CHistogram::Clear()
{
    std::fill(m_counts.begin(), m_counts.end(), 0u);
    m_total = 0;
}

CIntHistogram::CIntHistogram(std::int32_t lo, std::int32_t hi, std::uint32_t bins)
{
    if (lo > hi || bins == 0) ThrowStatisticsError();
    // The width is computed in double so hi - lo + 1 cannot overflow int32; 0..255 in 256 bins
    // gives 1, while 100 bins would give 2.56 and raise.
    const double width = (static_cast<double>(hi) - lo + 1.0) / bins;
    // A width that rounds to 0 would pass the whole-number test and then divide by zero.
    if (std::fabs(width - Round(width)) > 1e-5 || Round(width) < 1.0) ThrowStatisticsError();
    m_counts.assign(bins, 0);
    m_lastIndex = bins - 1;
    m_lo = lo;
    m_hi = hi;
    m_binWidth = static_cast<std::int32_t>(Round(width));
}

std::uint32_t CIntHistogram::BinOf(std::int64_t value) const
{
    if (value < m_lo) return 0;
    // With lo 0 and width 1 the bin is the value itself, e.g. 200 goes to bin 200.
    const std::int64_t bin = (value - m_lo) / m_binWidth;
    return bin >= m_lastIndex ? m_lastIndex : static_cast<std::uint32_t>(bin);
}

void CIntHistogram::Add(std::int64_t value)
{
    ++m_counts[BinOf(value)];
    ++m_total;
}

void CIntHistogram::Clear()
{
    std::fill(m_counts.begin(), m_counts.end(), 0u);
    m_total = 0;
}

std::int32_t HistogramMedian(const CIntHistogram& histogram)
{
    const std::int64_t lo = histogram.Lo();
    const std::int64_t width = histogram.BinWidth();
    // A single bin says nothing about where its samples lie, so the middle of the range is
    // returned: 0..9 gives 4.
    if (histogram.LastIndex() == 0) return static_cast<std::int32_t>(lo + (histogram.Hi() - lo) / 2);

    const std::uint64_t n = histogram.Total();
    if (n == 0) ThrowStatisticsError();

    // First bin whose cumulative count reaches `rank` (1-based).
    const auto& counts = histogram.Counts();
    auto firstReaching = [&counts](std::uint64_t rank) {
        std::uint64_t cumulative = 0;
        for (std::size_t k = 0; k < counts.size(); ++k) {
            cumulative += counts[k];
            if (cumulative >= rank) return static_cast<std::int64_t>(k);
        }
        return static_cast<std::int64_t>(counts.size() - 1);  // not reached: the counts sum to n
    };

    // Integer division truncates toward zero, as the bin-centre rule asks.
    if (n % 2 == 1) {
        // Example with lo 0 and width 1: samples 3, 4, 4 give n = 3, rank 2 is reached in bin 4,
        // and (9 * 1 + 0) / 2 = 4.
        const std::int64_t k = firstReaching((n + 1) / 2);
        return static_cast<std::int32_t>(((2 * k + 1) * width + 2 * lo) / 2);
    }
    // The two middle ranks may fall in different bins: samples 3 and 4 give bins 3 and 4, and (7 +
    // 0) / 2 = 3.
    const std::int64_t k1 = firstReaching(n / 2);
    const std::int64_t k2 = firstReaching(n / 2 + 1);
    return static_cast<std::int32_t>(((k1 + k2) * width + 2 * lo) / 2);
}

void HistogramStatisticsRows(std::int32_t& median, std::uint32_t& count, const vigra::BImage& image,
                             const vigra::BImage& mask, std::int64_t rowBegin, std::int64_t rowEnd)
{
    if (image.width() != mask.width() || image.height() != mask.height()) ThrowStatisticsError();
    // Rows are read by pointer arithmetic from data(), so the range must lie inside the image
    // before any row is touched.
    if (rowBegin < 0 || rowBegin > rowEnd || rowEnd > image.height()) ThrowStatisticsError();

    CIntHistogram histogram(0, 255, 256);
    const std::ptrdiff_t width = image.width();
    for (std::int64_t y = rowBegin; y < rowEnd; ++y) {
        const vigra::UInt8* pixels = image.data() + y * width;
        const vigra::UInt8* maskRow = mask.data() + y * width;
        for (std::ptrdiff_t x = 0; x < width; ++x)
            if (maskRow[x] != 0) histogram.Add(pixels[x]);
    }
    count = histogram.Total();
    // An empty mask leaves median as it was and keeps HistogramMedian from raising on an empty
    // histogram.
    if (count > 0) median = HistogramMedian(histogram);
}

void HistogramStatistics(std::int32_t& median, std::uint32_t& count, const vigra::BImage& image,
                         const vigra::BImage& mask)
{
    HistogramStatisticsRows(median, count, image, mask, 0, image.height());
}

void CountPixelsPerLabel(std::vector<std::uint32_t>& counts, const vigra::UInt32Image& labels,
                         std::uint32_t labelCount)
{
    if (labelCount < 1 || labelCount > static_cast<std::uint32_t>(std::numeric_limits<std::int32_t>::max()))
        ThrowStatisticsError();
    // Range 1..labelCount in labelCount bins gives width 1, so bin i holds label i + 1.
    CIntHistogram histogram(1, static_cast<std::int32_t>(labelCount), labelCount);
    for (auto it = labels.begin(); it != labels.end(); ++it)
        if (*it != 0) histogram.Add(*it);
    counts = histogram.Counts();
}

void MarkValuesInRange(const Point2i& range, std::vector<bool>& flags, const std::vector<std::uint32_t>& values)
{
    flags.resize(values.size());
    // Widening to int64 makes a negative bound compare as a number rather than converting to a
    // huge unsigned value; range {0, 50} flags values 1 to 49.
    const std::int64_t low = range.x;
    const std::int64_t high = range.y;
    for (std::size_t i = 0; i < values.size(); ++i) flags[i] = low < values[i] && values[i] < high;
}

}  // namespace Corvane
