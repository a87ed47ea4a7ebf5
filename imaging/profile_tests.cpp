/*
 * Computes and tests row profiles of masked grey images. CheckedMaskedFilter turns each row into
 * one number from a histogram of its masked pixels, CBoxKernel smooths a profile, and
 * CheckedProfilePeakTest looks for one dominant peak. CheckedSplitStatistics compares the bands of
 * rows above and below a row. Constructors validate settings, and each Checked method validates
 * its inputs before writing output.
 */
#include "imaging/profile_tests.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "imaging/exceptions.h"
#include "imaging/histogram.h"
#include "imaging/round.h"

namespace Corvane {

namespace {

// Both images are walked with the image's width as the row stride, so their sizes must match
// exactly.
bool SameNonEmptySize(const vigra::BImage& a, const vigra::BImage& b)
{
    return a.width() > 0 && a.height() > 0 && a.width() == b.width() && a.height() == b.height();
}

}  // namespace

// ---- Row profile -------------------------------------------------------------------------------

CHistogramFilterParams::CHistogramFilterParams(std::int32_t minBinWidth, std::int32_t maxBinWidth,
                                               std::int32_t targetBins, double minPeakFraction)
{
    // Every check throws before any member is set; the negated fraction test also rejects NaN.
    if (maxBinWidth < 1 || minBinWidth < 1 || minBinWidth > maxBinWidth) ThrowImageFilterError();
    if (targetBins < 1 || targetBins > 256) ThrowImageFilterError();
    if (!(minPeakFraction >= 0.0 && minPeakFraction <= 1.0)) ThrowImageFilterError();
    m_minBinWidth = minBinWidth;
    m_maxBinWidth = maxBinWidth;
    m_targetBins = targetBins;
    m_minPeakFraction = minPeakFraction;
}

void CHistogramFilterParams::CheckedMaskedFilter(std::vector<double>& profile, const vigra::BImage& mask,
                                                 const vigra::BImage& image) const
{
    if (!SameNonEmptySize(mask, image)) ThrowImageFilterError();
    const std::ptrdiff_t width = image.width();
    const std::ptrdiff_t height = image.height();

    // This first pass over the whole image finds the masked grey range. highest stays -1 when no
    // mask pixel is set, which gives an all-zero profile of height entries.
    int lowest = 256;
    int highest = -1;
    for (std::ptrdiff_t i = 0; i < width * height; ++i) {
        if (mask.data()[i] == 0) continue;
        lowest = std::min<int>(lowest, image.data()[i]);
        highest = std::max<int>(highest, image.data()[i]);
    }
    std::vector<double> rows(static_cast<std::size_t>(height), 0.0);
    if (highest < 0) {
        profile.swap(rows);
        return;
    }

    const int range = highest - lowest;
    // Example: masked values 20..220 give range 200; with 16 target bins, 12.5 rounds to 13 before
    // clamping. Then bins = 200 / 13 + 1 = 16, spanning 20 to 228. bins * binWidth always exceeds
    // range.
    const int binWidth = std::clamp(static_cast<int>(Round(static_cast<double>(range) / m_targetBins)),
                                    m_minBinWidth, m_maxBinWidth);
    const int bins = range / binWidth + 1;
    CHistogram histogram(lowest, lowest + static_cast<double>(bins) * binWidth, static_cast<std::uint32_t>(bins));

    for (std::ptrdiff_t y = 0; y < height; ++y) {
        histogram.Clear();
        const vigra::UInt8* pixels = image.data() + y * width;
        const vigra::UInt8* maskRow = mask.data() + y * width;
        for (std::ptrdiff_t x = 0; x < width; ++x)
            if (maskRow[x] != 0) histogram.Add(pixels[x]);
        const std::uint32_t n = histogram.Total();
        if (n == 0) continue;
        const auto& counts = histogram.Counts();
        const auto fullest = std::max_element(counts.begin(), counts.end());  // first one on ties
        const double k = static_cast<double>(fullest - counts.begin());
        const double c = *fullest;
        // The test is strict, so a minPeakFraction of 1 never passes. A fullest bin at index 0
        // gives 0 even when it passes.
        if (c > n * m_minPeakFraction) rows[static_cast<std::size_t>(y)] = k * c * binWidth;
    }
    profile.swap(rows);
}

// ---- Box smoothing -----------------------------------------------------------------------------

CBoxKernel::CBoxKernel(std::int32_t n)
{
    if (n < 3 || n % 2 == 0) ThrowImageFilterError();
    m_length = n;
    m_weights.assign(static_cast<std::size_t>(n), 1.0 / n);
}

void CBoxKernel::CheckedConvolve1D(std::vector<double>& result, const std::vector<double>& signal) const
{
    // The kernel must be strictly shorter than the signal, so an empty signal is refused too.
    if (static_cast<std::size_t>(m_length) >= signal.size()) ThrowImageFilterError();
    const std::ptrdiff_t n = static_cast<std::ptrdiff_t>(signal.size());
    const std::ptrdiff_t half = m_length / 2;
    std::vector<double> out(signal.size(), 0.0);
    for (std::ptrdiff_t i = 0; i < n; ++i) {
        double sum = 0.0;
        for (std::ptrdiff_t j = -half; j <= half; ++j) {
            const std::ptrdiff_t at = i - j;
            // Missing taps add nothing. For example, n = 3 at i = 0 gives (signal[0] + signal[1])
            // / 3.
            if (at >= 0 && at < n) sum += m_weights[static_cast<std::size_t>(j + half)] * signal[at];
        }
        out[static_cast<std::size_t>(i)] = sum;
    }
    // Results go into a local vector and are swapped in last, so result may be the same vector as
    // signal.
    result.swap(out);
}

// ---- Peak test ---------------------------------------------------------------------------------

CPeakRunParams::CPeakRunParams(double ratio, std::int32_t maxDistance)
{
    if (!(ratio > 0.0 && ratio <= 1.0) || maxDistance < 1) ThrowUtilsError();
    m_ratio = ratio;
    m_maxDistance = maxDistance;
}

void CPeakRunParams::CheckedProfilePeakTest(bool& isPeak, std::int32_t& peakIndex,
                                            const std::vector<double>& profile, double minPeak) const
{
    if (profile.empty() || !(minPeak >= 0.0)) ThrowUtilsError();

    const auto top = std::max_element(profile.begin(), profile.end());  // first one on ties
    const std::ptrdiff_t p = top - profile.begin();
    peakIndex = static_cast<std::int32_t>(p);
    isPeak = false;
    // peakIndex is set even when the maximum does not exceed minPeak and isPeak stays false.
    if (*top <= minPeak) return;

    // Boundaries between runs of samples at or above the level and runs below it.
    const double level = m_ratio * *top;
    std::vector<std::ptrdiff_t> boundaries;
    // A boundary at i marks a crossing between samples i and i + 1. Example: the profile 0, 5, 10,
    // 5, 0 with ratio 0.5 gives level 5 and boundaries 0 and 3, so it is a peak.
    for (std::size_t i = 0; i + 1 < profile.size(); ++i)
        if ((profile[i] >= level) != (profile[i + 1] >= level)) boundaries.push_back(static_cast<std::ptrdiff_t>(i));

    const std::size_t b = boundaries.size();
    // No boundary means every sample reaches the level, and 9 or more means too many runs; both
    // give no peak.
    if (b == 0 || b >= 9) return;
    if (b <= 2) {
        isPeak = true;
        return;
    }
    // With 3 to 8 boundaries, a single one farther than maxDistance from the peak index rejects
    // the peak.
    for (std::ptrdiff_t boundary : boundaries)
        if (std::abs(p - boundary) > m_maxDistance) return;
    isPeak = true;
}

// ---- Split contrast test -----------------------------------------------------------------------

CSegmentationRange::CSegmentationRange(std::int32_t gap, std::int32_t bandHeight, double minPercent)
{
    if (gap < 0 || bandHeight < 1 || !(minPercent > 0.0)) throw Segmentation::CSegmentationError();
    m_gap = gap;
    m_bandHeight = bandHeight;
    m_minPercent = minPercent;
}

void CSegmentationRange::CheckedSplitStatistics(bool& isEdge, std::int32_t row, const vigra::BImage& image,
                                                const vigra::BImage& mask) const
{
    if (!SameNonEmptySize(image, mask) || row < 0 || row > image.height())
        throw Segmentation::CSegmentationError();

    isEdge = false;
    // The sum is computed in 64 bits so gap + bandHeight cannot overflow int32.
    const std::int64_t reach = static_cast<std::int64_t>(m_gap) + m_bandHeight;
    // Both bands, row - reach to row - gap and row + gap to row + reach, must lie within 0 ..
    // height, or no edge is reported.
    if (row - reach < 0 || row + reach > image.height()) return;

    std::int32_t above = 0, below = 0;
    std::uint32_t countAbove = 0, countBelow = 0;
    HistogramStatisticsRows(above, countAbove, image, mask, row - reach, row - m_gap);
    HistogramStatisticsRows(below, countBelow, image, mask, static_cast<std::int64_t>(row) + m_gap, row + reach);
    if (countAbove == 0 || countBelow == 0) return;

    // In double: integer medians would truncate the contrast to 0 or +-100, and two dark bands
    // would divide by zero.
    const double sum = static_cast<double>(below) + above;
    if (sum == 0.0) return;
    const double contrast = (static_cast<double>(below) - above) / sum * 100.0;
    // Example: above 40 and below 60 give 20 / 100 * 100 = 20, which is an edge when minPercent is
    // below 20. A darker band below gives a negative contrast and never an edge.
    isEdge = contrast > m_minPercent;
}

}  // namespace Corvane
