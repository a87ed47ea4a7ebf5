#include "imaging/edge_regions.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include <vigra/labelimage.hxx>

#include "imaging/binary_runs.h"
#include "imaging/byte_vectors.h"
#include "imaging/exceptions.h"
#include "imaging/round.h"

namespace Corvane {

namespace {

bool IsEmpty(const vigra::BImage& image) { return image.width() < 1 || image.height() < 1; }

}  // namespace

std::uint8_t CEdgeThresholdParams::ThresholdFromMax(const vigra::BImage& source) const
{
    if (IsEmpty(source)) ThrowImageFilterError();
    std::uint8_t smallest = 0, largest = 0;
    ByteRange(source.data(), static_cast<std::size_t>(source.width()) * static_cast<std::size_t>(source.height()),
              smallest, largest);
    const double threshold = Round(largest * m_ratio);
    if (std::isnan(threshold)) ThrowImageFilterError();
    // A ratio above 1 would otherwise wrap around the 8-bit range.
    return static_cast<std::uint8_t>(std::clamp(threshold, 0.0, 255.0));
}

void CEdgeThresholdParams::KeepEdgeRegions(vigra::BImage& destination, const vigra::BImage& source,
                                           std::uint8_t threshold) const
{
    CRunScratch scratch;
    KeepEdgeRegions(destination, source, threshold, scratch);
}

void CEdgeThresholdParams::KeepEdgeRegions(vigra::BImage& destination, const vigra::BImage& source,
                                           std::uint8_t threshold, CRunScratch& scratch) const
{
    if (IsEmpty(source)) ThrowImageFilterError();
    // Thresholded, dilated and labelled as row runs: the same regions as the image library's
    // discDilation and labelImageWithBackground, without their full-size intermediate images.
    const std::int32_t w = source.width(), h = source.height();
    RunsAtLeast(scratch.set, source.data(), w, h, w, threshold);
    DilateRunsByDisc(scratch.dilated, scratch.set, m_dilationRadius, scratch.bits);
    const CRunImage& dilated = scratch.dilated;
    std::vector<std::uint32_t>& labels = scratch.labels;
    const std::uint32_t regions = LabelRuns8(labels, dilated, scratch.parent);
    std::vector<std::uint32_t>& sizes = scratch.sizes;
    sizes.assign(regions, 0);
    for (std::size_t i = 0; i < labels.size(); ++i)
        sizes[labels[i] - 1] += static_cast<std::uint32_t>(dilated.runs[i].x1 - dilated.runs[i].x0);
    std::vector<bool> kept;
    MarkValuesInRange(Point2i{0, m_maxRegionSize}, kept, sizes);

    if (destination.width() != w || destination.height() != h) destination.resize(w, h);
    std::fill(destination.begin(), destination.end(), std::uint8_t{0});
    for (std::int32_t y = 0; y < h; ++y)
        for (std::size_t i = dilated.rowBegin[y]; i < dilated.rowBegin[y + 1]; ++i)
            if (kept[labels[i] - 1])
                std::fill(&destination(dilated.runs[i].x0, y), &destination(dilated.runs[i].x1 - 1, y) + 1,
                          std::uint8_t{1});
}

void CEdgeThresholdParams::ThresholdEdgesChecked(vigra::BImage& destination, const vigra::BImage& source) const
{
    CRunScratch scratch;
    ThresholdEdgesChecked(destination, source, scratch);
}

void CEdgeThresholdParams::ThresholdEdgesChecked(vigra::BImage& destination, const vigra::BImage& source,
                                                 CRunScratch& scratch) const
{
    if (destination.width() != source.width() || destination.height() != source.height() || IsEmpty(source))
        ThrowImageFilterError();
    KeepEdgeRegions(destination, source, ThresholdFromMax(source), scratch);
}

void SelectLabelledRegions(const Point2i& range, vigra::BImage& destination, const vigra::BImage& binary)
{
    if (IsEmpty(binary)) ThrowImageFilterError();
    vigra::UInt32Image labels(binary.width(), binary.height());
    const unsigned int labelCount = vigra::labelImageWithBackground(
        vigra::srcImageRange(binary), vigra::destImage(labels), true, vigra::UInt8(0));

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
