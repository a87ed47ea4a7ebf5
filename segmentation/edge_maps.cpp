#include "segmentation/edge_maps.h"

#include "imaging/byte_vectors.h"
#include "imaging/derivative.h"
#include "imaging/edge_regions.h"
#include "imaging/median_filter.h"
#include "imaging/non_maximum.h"

namespace Corvane {

namespace {

// Radius of the non-maximum suppression that thins both edge maps.
constexpr int kSuppressionRadius = 4;

void Fit(vigra::BImage& image, const vigra::Size2D& size)
{
    if (image.size() != size) image.resize(size);
}

void GradientOfMedian(const CPupilSearchSettings& settings, CPupilSearchImages& scratch, const vigra::BImage& image)
{
    const CMedianFilter median(settings.preset.medianSize, settings.preset.medianSize);
    median.Apply(scratch.smoothed, image);
    Fit(scratch.gradient, image.size());
    GradientMagnitudeChecked(scratch.gradient, scratch.smoothed, scratch.squares);
}

void BrightSpots(const CPupilSearchSettings& settings, CPupilSearchImages& scratch, const vigra::BImage& image)
{
    const CSegmentationPreset& p = settings.preset;
    const CEdgeThresholdParams glint(p.glintRatio, p.glintMaxRegion, p.glintDilation);
    Fit(scratch.spots, image.size());
    glint.ThresholdEdgesChecked(scratch.spots, image, scratch.spotRuns);
}

// image = 0 wherever mask is non-zero; both of one size.
void ClearWhereSet(vigra::BImage& image, const vigra::BImage& mask)
{
    const std::size_t n = static_cast<std::size_t>(image.width()) * static_cast<std::size_t>(image.height());
    std::uint8_t* dst = image.begin();
    const std::uint8_t* m = mask.data();
    std::size_t i = 0;
    for (; i + kByteLanes <= n; i += kByteLanes)
        StoreBytes(dst + i, LoadBytes(dst + i) & LessEqualMask(LoadBytes(m + i), SplatBytes(0)));
    for (; i < n; ++i)
        if (m[i] != 0) dst[i] = 0;
}

}  // namespace

void BuildEdgeMapA(const CPupilSearchSettings& settings, vigra::BImage& destination, const vigra::BImage& image)
{
    CPupilSearchImages scratch;
    BuildEdgeMapA(settings, destination, image, scratch);
}

void BuildEdgeMapB(const CPupilSearchSettings& settings, vigra::BImage& destination, const vigra::BImage& image)
{
    CPupilSearchImages scratch;
    BuildEdgeMapB(settings, destination, image, scratch);
}

void BuildEdgeMapA(const CPupilSearchSettings& settings, vigra::BImage& destination, const vigra::BImage& image,
                   CPupilSearchImages& scratch)
{
    GradientOfMedian(settings, scratch, image);
    CNonMaximumSuppression(kSuppressionRadius).SuppressNonMaximaChecked(destination, scratch.gradient);
    BrightSpots(settings, scratch, image);
    ClearWhereSet(destination, scratch.spots);
}

void BuildEdgeMapB(const CPupilSearchSettings& settings, vigra::BImage& destination, const vigra::BImage& image,
                   CPupilSearchImages& scratch)
{
    GradientOfMedian(settings, scratch, image);
    BrightSpots(settings, scratch, image);
    // Masked before thinning, so edges next to a removed reflection can survive.
    ClearWhereSet(scratch.gradient, scratch.spots);
    CNonMaximumSuppression(kSuppressionRadius).SuppressNonMaximaChecked(destination, scratch.gradient);
}

}  // namespace Corvane
