/*
 * Turns an edge-strength image into a binary edge map in three steps: a threshold set at a
 * fraction of the strongest pixel, a disc dilation that joins nearby edge pixels, and a size
 * filter over the 8-connected regions. ThresholdEdgesChecked runs ThresholdFromMax and then
 * KeepEdgeRegions. KeepEdgeRegions passes the dilated map to SelectLabelledRegions, which labels
 * the regions, counts their pixels through the histogram helpers and keeps only the regions whose
 * size lies strictly inside the range.
 */
#include "imaging/edge_regions.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include <vigra/flatmorphology.hxx>
#include <vigra/labelimage.hxx>

#include "imaging/exceptions.h"
#include "imaging/round.h"

namespace Corvane {

namespace {

bool IsEmpty(const vigra::BImage& image) { return image.width() < 1 || image.height() < 1; }

}  // namespace

std::uint8_t CEdgeThresholdParams::ThresholdFromMax(const vigra::BImage& source) const
{
    if (IsEmpty(source)) ThrowImageFilterError();
    // With ratio 0.5 and a strongest pixel of 200 the product is 100, so pixels of 100 and above
    // pass.
    const std::uint8_t largest = *std::max_element(source.begin(), source.end());
    const double threshold = Round(largest * m_ratio);
    if (std::isnan(threshold)) ThrowImageFilterError();
    // A ratio above 1 would otherwise wrap around the 8-bit range.
    return static_cast<std::uint8_t>(std::clamp(threshold, 0.0, 255.0));
}

void CEdgeThresholdParams::KeepEdgeRegions(vigra::BImage& destination, const vigra::BImage& source,
                                           std::uint8_t threshold) const
{
    if (IsEmpty(source)) ThrowImageFilterError();
    vigra::BImage binary(source.width(), source.height());
    std::transform(source.begin(), source.end(), binary.begin(),
                   [threshold](std::uint8_t v) { return static_cast<std::uint8_t>(v >= threshold ? 1 : 0); });
    vigra::BImage dilated(source.width(), source.height());
    // The map holds only 0 and 1, so the dilation keeps it binary while widening each edge by the
    // radius.
    vigra::discDilation(vigra::srcImageRange(binary), vigra::destImage(dilated), m_dilationRadius);
    // Every labelled region has at least one pixel, so the lower bound 0 removes nothing and only
    // maxRegionSize filters.
    SelectLabelledRegions(Point2i{0, m_maxRegionSize}, destination, dilated);
}

void CEdgeThresholdParams::ThresholdEdgesChecked(vigra::BImage& destination, const vigra::BImage& source) const
{
    if (destination.width() != source.width() || destination.height() != source.height() || IsEmpty(source))
        ThrowImageFilterError();
    KeepEdgeRegions(destination, source, ThresholdFromMax(source));
}

void SelectLabelledRegions(const Point2i& range, vigra::BImage& destination, const vigra::BImage& binary)
{
    if (IsEmpty(binary)) ThrowImageFilterError();
    vigra::UInt32Image labels(binary.width(), binary.height());
    const unsigned int labelCount = vigra::labelImageWithBackground(
        vigra::srcImageRange(binary), vigra::destImage(labels), true, vigra::UInt8(0));

    // Labels are taken before destination is resized or cleared, which is what lets destination be
    // the same image as binary.
    if (destination.width() != binary.width() || destination.height() != binary.height())
        destination.resize(binary.width(), binary.height());
    std::fill(destination.begin(), destination.end(), std::uint8_t{0});
    if (labelCount == 0) return;

    std::vector<std::uint32_t> counts;
    CountPixelsPerLabel(counts, labels, labelCount);
    std::vector<bool> kept;
    MarkValuesInRange(range, kept, counts);
    auto out = destination.begin();
    for (auto label = labels.begin(); label != labels.end(); ++label, ++out)
        if (*label != 0 && kept[*label - 1]) *out = 1;
}

}  // namespace Corvane
