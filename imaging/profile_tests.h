// Row profiles of a masked image and the tests run on them: box smoothing, the single-dominant-peak
// test and the contrast test between the bands of rows on either side of a row.
#pragma once

#include <cstdint>
#include <vector>

#include <vigra/stdimage.hxx>

namespace Corvane {

// Settings of the masked row profile.
class CHistogramFilterParams {
public:
    // Raises CImageFilterError unless 1 <= minBinWidth <= maxBinWidth, 1 <= targetBins <= 256 and
    // 0 <= minPeakFraction <= 1.
    CHistogramFilterParams(std::int32_t minBinWidth, std::int32_t maxBinWidth, std::int32_t targetBins,
                           double minPeakFraction);

    // One value per image row: the index times the count times the width of the row's fullest bin of
    // masked grey values, when that bin holds more than minPeakFraction of the row's masked pixels,
    // else 0. The bins span the grey range of all masked pixels. A mask with no set pixel gives zeros.
    // Raises CImageFilterError unless mask and image are non-empty and of the same size.
    void CheckedMaskedFilter(std::vector<double>& profile, const vigra::BImage& mask,
                             const vigra::BImage& image) const;

    // The stored settings.
    std::int32_t MinBinWidth() const { return m_minBinWidth; }
    std::int32_t MaxBinWidth() const { return m_maxBinWidth; }
    std::int32_t TargetBins() const { return m_targetBins; }
    double MinPeakFraction() const { return m_minPeakFraction; }

private:
    std::int32_t m_minBinWidth;
    std::int32_t m_maxBinWidth;
    std::int32_t m_targetBins;
    double m_minPeakFraction;
};

// A box kernel of n taps, each 1/n.
class CBoxKernel {
public:
    // Raises CImageFilterError unless n is odd and at least 3.
    explicit CBoxKernel(std::int32_t n);

    // result[i] = sum of weight * signal[i - j] over the taps j = -n/2..n/2; taps outside the signal
    // count 0 (the ends are not renormalised). result gets the signal's length and may be the signal.
    // Raises CImageFilterError unless the kernel is shorter than the signal.
    void CheckedConvolve1D(std::vector<double>& result, const std::vector<double>& signal) const;

    // The stored settings.
    std::int32_t Length() const { return m_length; }
    const std::vector<double>& Weights() const { return m_weights; }

private:
    std::int32_t m_length;
    std::vector<double> m_weights;
};

// Settings of the single-dominant-peak test.
class CPeakRunParams {
public:
    // Raises CUtilsError unless 0 < ratio <= 1 and maxDistance >= 1.
    CPeakRunParams(double ratio, std::int32_t maxDistance);

    // peakIndex = first index of the profile's maximum. isPeak is true when that maximum exceeds
    // minPeak and the samples at or above ratio * maximum form runs with 1 or 2 boundaries, or 3 to 8
    // boundaries all within maxDistance of the peak. Raises CUtilsError for an empty profile or a
    // negative (or NaN) minPeak, before writing anything.
    void CheckedProfilePeakTest(bool& isPeak, std::int32_t& peakIndex, const std::vector<double>& profile,
                                double minPeak) const;

    // The stored settings.
    double Ratio() const { return m_ratio; }
    std::int32_t MaxDistance() const { return m_maxDistance; }

private:
    double m_ratio;
    std::int32_t m_maxDistance;
};

// Rows between a chosen row and each band, rows per band, and the contrast the outer band must show.
class CSegmentationRange {
public:
    // Raises CSegmentationError unless gap >= 0, bandHeight >= 1 and minPercent > 0.
    CSegmentationRange(std::int32_t gap, std::int32_t bandHeight, double minPercent);

    // isEdge = the masked median B of the band below the row exceeds the masked median A of the band
    // above it by more than minPercent percent of their sum: (B - A) / (B + A) * 100 > minPercent.
    // False when a band leaves the image, has no masked pixel, or both medians are 0.
    // Raises CSegmentationError unless image and mask are non-empty, of equal size, and
    // 0 <= row <= image height.
    void CheckedSplitStatistics(bool& isEdge, std::int32_t row, const vigra::BImage& image,
                                const vigra::BImage& mask) const;

    // The stored settings.
    std::int32_t Gap() const { return m_gap; }
    std::int32_t BandHeight() const { return m_bandHeight; }
    double MinPercent() const { return m_minPercent; }

private:
    std::int32_t m_gap;
    std::int32_t m_bandHeight;
    double m_minPercent;
};

}  // namespace Corvane
