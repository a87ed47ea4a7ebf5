/*
 * Builds the two edge maps of the pupil search. Each smooths with a square median, takes the
 * gradient magnitude, thins with non-maximum suppression of radius 4, and zeroes pixels set in the
 * bright-spot mask from the preset's glint fields. The two builders differ only in whether masking
 * comes before or after thinning.
 */
#include "segmentation/edge_maps.h"

#include "imaging/derivative.h"
#include "imaging/edge_regions.h"
#include "imaging/median_filter.h"
#include "imaging/non_maximum.h"

namespace Corvane {

namespace {

// Radius of the non-maximum suppression that thins both edge maps.
constexpr int kSuppressionRadius = 4;

// The smoothed image is local, so each call redoes the median and the gradient.
void GradientOfMedian(const CPupilSearchSettings& settings, vigra::BImage& gradient, const vigra::BImage& image)
{
    const CMedianFilter median(settings.preset.medianSize, settings.preset.medianSize);
    vigra::BImage smoothed;
    median.Apply(smoothed, image);
    gradient.resize(image.size());
    GradientMagnitudeChecked(gradient, smoothed);
}

void BrightSpots(const CPupilSearchSettings& settings, vigra::BImage& spots, const vigra::BImage& image)
{
    const CSegmentationPreset& p = settings.preset;
    const CEdgeThresholdParams glint(p.glintRatio, p.glintMaxRegion, p.glintDilation);
    spots.resize(image.size());
    glint.ThresholdEdgesChecked(spots, image);
}

// Walks both images in raster order, so image must hold at least as many pixels as mask; in
// BuildEdgeMapB both take image.size().
void ClearWhereSet(vigra::BImage& image, const vigra::BImage& mask)
{
    auto dst = image.begin();
    for (auto m = mask.begin(); m != mask.end(); ++m, ++dst)
        if (*m != 0) *dst = 0;
}

}  // namespace

void BuildEdgeMapA(const CPupilSearchSettings& settings, vigra::BImage& destination, const vigra::BImage& image)
{
    vigra::BImage gradient, spots;
    GradientOfMedian(settings, gradient, image);
    CNonMaximumSuppression(kSuppressionRadius).SuppressNonMaximaChecked(destination, gradient);
    BrightSpots(settings, spots, image);
    // Masking after thinning also drops maxima that border a reflection.
    ClearWhereSet(destination, spots);
}

void BuildEdgeMapB(const CPupilSearchSettings& settings, vigra::BImage& destination, const vigra::BImage& image)
{
    vigra::BImage gradient, spots;
    GradientOfMedian(settings, gradient, image);
    BrightSpots(settings, spots, image);
    // Masked before thinning, so edges next to a removed reflection can survive.
    ClearWhereSet(gradient, spots);
    CNonMaximumSuppression(kSuppressionRadius).SuppressNonMaximaChecked(destination, gradient);
}

}  // namespace Corvane
