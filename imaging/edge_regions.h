// Edge keeping: threshold against a fraction of the strongest response, dilate, and keep the
// 8-connected regions whose size lies in a range.
#pragma once

#include <cstdint>

#include <vigra/stdimage.hxx>

#include "imaging/histogram.h"

namespace Corvane {

// Settings of edge keeping. Nothing is checked at construction.
class CEdgeThresholdParams {
public:
    // Note the argument order: ratio first, although the record stores maxRegionSize first.
    CEdgeThresholdParams(double ratio, std::int32_t maxRegionSize, std::int32_t dilationRadius)
        : m_maxRegionSize(maxRegionSize), m_ratio(ratio), m_dilationRadius(dilationRadius)
    {
    }

    // destination = KeepEdgeRegions(source, ThresholdFromMax(source)). Raises CImageFilterError when
    // destination and source differ in size or are empty, before writing anything; a negative
    // dilation radius makes the image library raise its precondition error.
    void ThresholdEdgesChecked(vigra::BImage& destination, const vigra::BImage& source) const;

    // Round(maximum grey value of source * ratio), clamped to 0..255. Raises CImageFilterError for
    // an empty source or a product that is not a number.
    std::uint8_t ThresholdFromMax(const vigra::BImage& source) const;

    // Binary edge map: 1 on the pixels of the 8-connected regions of the dilated map (source >=
    // threshold) that hold fewer than maxRegionSize pixels, 0 elsewhere; destination gets the source's
    // size. Raises CImageFilterError for an empty source; a negative dilation radius makes the image
    // library raise its precondition error (vigra::PreconditionViolation).
    void KeepEdgeRegions(vigra::BImage& destination, const vigra::BImage& source, std::uint8_t threshold) const;

    // The stored settings.
    std::int32_t MaxRegionSize() const { return m_maxRegionSize; }
    double Ratio() const { return m_ratio; }
    std::int32_t DilationRadius() const { return m_dilationRadius; }

private:
    std::int32_t m_maxRegionSize;
    double m_ratio;
    std::int32_t m_dilationRadius;
};

// destination = binary image of the source's size, 1 on the 8-connected regions of non-zero source
// pixels whose pixel count n satisfies range.x < n < range.y, 0 elsewhere. destination may be the
// source. Raises CImageFilterError for an empty source.
void SelectLabelledRegions(const Point2i& range, vigra::BImage& destination, const vigra::BImage& binary);

}  // namespace Corvane
