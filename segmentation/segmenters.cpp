/*
 * Builds the segmenters that search a whole image, a region of interest or a centred crop, and
 * picks the one a region needs. CSegmenterBase holds the shared radius limits, the pupil ratios
 * and six presets: 0..2 for template extraction and 3..5 for the eye check. Find dispatches on
 * result.mode to the three-attempt search or the seeded search. Each attempt loads one preset and
 * ratio into the subclass's shared descriptor, makes a new boundary finder from it through
 * MakeFinder and runs it. The seeded search starts from the caller's pupil seed, finds the pupil
 * core and then the limbus around it.
 */
#include "segmentation/segmenters.h"

#include <cstdint>
#include <stdexcept>

#include "segmentation/limbus_search.h"
#include "segmentation/pupil_core.h"

namespace Corvane {

namespace {

// Size limits of the limbus search in the seeded search: iris radii 50..150 in a full-size or reduced
// search.
constexpr int kSeedMinIrisRadius = 50;
constexpr int kSeedMaxIrisRadius = 150;
constexpr int kIrisSizeLimit = 210;
constexpr int kReducedIrisSizeLimit = 140;
constexpr int kSeedMinPupilRadius = 10;
constexpr int kSeedMaxPupilRadius = 144;

// Loads a region or crop descriptor: the preset, and the full-size pupil limit (the pupil search divides
// it by the preset's scale itself).
template <class Descriptor>
void LoadFullSizeDescriptor(Descriptor& descriptor, const CSegmentationPreset& preset, std::int32_t maxIrisRadius,
                            double ratio)
{
    descriptor.preset = preset;
    // The ratio turns the iris limit into a pupil limit: 170 * 0.4918 = 83.6 full-size pixels.
    descriptor.maxPupilRadiusFull = double(maxIrisRadius) * ratio;
}

// The plain finder class in template extraction, the mode class otherwise, on a copy of the descriptor.
template <class Plain, class Mode, class Descriptor>
std::unique_ptr<CBoundaryFinder> FinderForMode(const Descriptor& descriptor, std::int32_t mode)
{
    if (mode == kSearchExtraction) return std::make_unique<Plain>(descriptor);
    // Mode finders also receive the mode, which they copy into their descriptor's kind.
    return std::make_unique<Mode>(descriptor, mode);
}

void ApplyReducedSize(CBoundaryFinderParams& params)
{
    // File-local tuning used only by the seeded search.
    params.outerFactor = 1.2;
    params.innerFactor = 0.8;
    params.medianRows = 3;
    params.medianColumns = 3;
}

}  // namespace

void CSegmenterBase::SetDefaultParameters()
{
    maxIrisRadius = 170;
    minIrisRadius = 70;
    pupilRatios = {0.4918, 0.5, 0.6};
    reducedSize = false;
    minPupilRadius = 10;
    maxPupilRadius = 128;
    // Extraction uses slots A, B, C and the eye check uses A, B and D, the variant of C with the
    // shorter level list.
    const EPresetSlot slots[6] = {EPresetSlot::A, EPresetSlot::B, EPresetSlot::C,
                                  EPresetSlot::A, EPresetSlot::B, EPresetSlot::D};
    for (int i = 0; i < 6; ++i) presets[i] = SegmentationPreset(slots[i]);
}

// The small-iris kind changes the limits and the three extraction presets. The reduced-size kind
// keeps the limits and only narrows the median of those presets. The default kind resets the
// limits but not the presets, and an unknown kind changes nothing.
void CSegmenterBase::ApplyKind(int kind)
{
    switch (kind) {
    case kSegmenterSmallIris: {
        pupilRatios = {0.6, 0.5, 0.4};
        reducedSize = false;
        maxIrisRadius = 85;
        minIrisRadius = 45;
        minPupilRadius = 10;
        maxPupilRadius = 65;
        CSegmentationPreset& p0 = presets[0];
        p0.minPupilRadius = 7.0;
        p0.thresholdFactor = 0.11;
        p0.thresholdLow = 30.0;
        p0.maxDarkDeviation = 15.0;
        CSegmentationPreset& p1 = presets[1];
        p1.minPupilRadius = 6.5;
        p1.thresholdFactor = 0.125;
        p1.thresholdLow = 35.0;
        p1.thresholdOffset = 20.0;
        p1.maxBrightPercent = 40.0;
        p1.minCoverage[0] = 190;
        p1.minCoverage[3] = 140;
        p1.minCoverage[4] = 120;
        p1.coverageRadii = {8.0, 14.0, 16.0, 19.0};
        CSegmentationPreset& p2 = presets[2];
        p2.thresholdFactor = 0.2;
        p2.thresholdLow = 55.0;
        p2.maxBrightPercent = 45.0;
        p2.coverageRadii = {11.0, 13.0, 15.0, 17.0};
        p2.smallCircleResidual = 1.25;
        break;
    }
    case kSegmenterDefault:
        pupilRatios = {0.4918, 0.5, 0.6};
        reducedSize = false;
        minPupilRadius = 10;
        maxPupilRadius = 128;
        minIrisRadius = 70;
        maxIrisRadius = 170;
        break;
    case kSegmenterReducedSize:
        pupilRatios = {0.6, 0.5, 0.4};
        reducedSize = true;
        for (int i = 0; i < 3; ++i) presets[i].medianSize = 3;
        break;
    default:
        break;
    }
}

void CSegmenterBase::Find(CSegmentationResult& result, CImageView image)
{
    // A mode outside these groups, such as 1 or 5, searches nothing and only the finder name
    // changes.
    const std::int32_t mode = result.mode;
    if (mode == kSearchExtraction)
        ThreeAttemptSearch(result, image, kExtractionPresets);
    else if (IsModeFinderSearch(mode))
        ThreeAttemptSearch(result, image, kEyeCheckPresets);
    else if (IsSeededSearch(mode))
        SeededSearch(result, image);
    // Replaces the name RunFinder took from each inner finder, so the result names this segmenter.
    result.finderName = GetName();
}

void CSegmenterBase::ThreeAttemptSearch(CSegmentationResult& result, const CImageView& image, int firstPreset)
{
    for (int attempt = 0; attempt < 3; ++attempt) {
        // Attempt i uses preset firstPreset + i with ratio i; the default eye check's second
        // attempt uses slot B with ratio 0.5.
        LoadDescriptor(presets[firstPreset + attempt], pupilRatios[attempt]);
        // A new finder for each attempt, built from the descriptor as it was just loaded.
        std::unique_ptr<CBoundaryFinder> finder = MakeFinder(result.mode);
        finder->maxIrisRadius = maxIrisRadius;
        finder->minIrisRadius = minIrisRadius;
        finder->reducedSize = reducedSize;
        finder->minPupilRadius = minPupilRadius;
        finder->maxPupilRadius = maxPupilRadius;
        RunFinder(*finder, result, image);
        // Pupil-only modes 3 and 13 stop at the first pupil, other modes need both boundaries;
        // after three failed attempts the last attempt's result stays.
        if (result.pupilFound && (result.irisFound || IsPupilOnlySearch(result.mode))) break;
    }
}

void CSegmenterBase::SeededSearch(CSegmentationResult& result, const CImageView& image)
{
    // The seeds are unsigned: a negative value becomes a large number and places the circle off the image,
    // where the pupil core refuses it before any integer conversion.
    const CCircleRecord seed{double(static_cast<std::uint32_t>(result.seedPupilX)),
                             double(static_cast<std::uint32_t>(result.seedPupilY)),
                             double(static_cast<std::uint32_t>(result.seedPupilRadius))};
    // Searched into a local record that replaces result at the end, so none of the caller's fields
    // survive; mode returns to 0 as well.
    CSegmentationResult local;
    CBoundaryFinderParams params;
    params.minPupilRadius = kSeedMinPupilRadius;
    params.maxPupilRadius = kSeedMaxPupilRadius;
    params.reducedSize = reducedSize;
    if (reducedSize) ApplyReducedSize(params);
    // A gap-free view that keeps the buffer's full length, so searches reading the packed copies
    // after the image can check the size.
    const CImageView view(image.pixels, image.width, image.height, image.length);
    FindPupilCore(params, local, seed, view);
    // The limbus is searched only around a found pupil; otherwise the result carries no
    // boundaries.
    if (local.pupilFound) {
        EdgeIrisFinder iris;
        if (reducedSize) iris.UseReducedSize();
        // Iris radii 50..150, with the size limit 140 when reducedSize is set and 210 otherwise.
        iris.SetMaxSize(kSeedMinIrisRadius, kSeedMaxIrisRadius, reducedSize ? kReducedIrisSizeLimit : kIrisSizeLimit);
        RunFinder(iris, local, view);
    }
    result = local;
}

CSegmenter::CSegmenter(std::shared_ptr<CPupilSearchSettings> searchDescriptor, int kind)
    : descriptor(std::move(searchDescriptor))
{
    ApplyKind(kind);
}

void CSegmenter::LoadDescriptor(const CSegmentationPreset& preset, double ratio)
{
    descriptor->preset = preset;
    descriptor->useEdgeMapA = preset.scale != 4;
    // The whole-image search takes its limit in down-sampled pixels, replacing the preset's own:
    // 170 * 0.4918 / 4 = 20.9 for slot A.
    descriptor->preset.maxPupilRadius = double(maxIrisRadius) * ratio / double(preset.scale);
}

std::unique_ptr<CBoundaryFinder> CSegmenter::MakeFinder(std::int32_t mode)
{
    return FinderForMode<CImageFinder, CImageModeFinder>(*descriptor, mode);
}

CRoiSegmenter::CRoiSegmenter(std::shared_ptr<CRoiDescriptor> searchDescriptor, int kind)
    : descriptor(std::move(searchDescriptor))
{
    ApplyKind(kind);
}

void CRoiSegmenter::LoadDescriptor(const CSegmentationPreset& preset, double ratio)
{
    LoadFullSizeDescriptor(*descriptor, preset, maxIrisRadius, ratio);
}

std::unique_ptr<CBoundaryFinder> CRoiSegmenter::MakeFinder(std::int32_t mode)
{
    return FinderForMode<CRoiFinder, CRoiModeFinder>(*descriptor, mode);
}

CCameraSegmenter::CCameraSegmenter(std::shared_ptr<CCameraDescriptor> searchDescriptor)
    : descriptor(std::move(searchDescriptor))
{
}

void CCameraSegmenter::LoadDescriptor(const CSegmentationPreset& preset, double ratio)
{
    LoadFullSizeDescriptor(*descriptor, preset, maxIrisRadius, ratio);
}

std::unique_ptr<CBoundaryFinder> CCameraSegmenter::MakeFinder(std::int32_t mode)
{
    return FinderForMode<CCentreCropFinder, CCentreCropModeFinder>(*descriptor, mode);
}

std::unique_ptr<CSegmenterBase> CreateSegmenterForRoi(const CSegmentationRegion& region, int width, int height)
{
    // All zeros means no region: the whole-image segmenter gets a fresh settings record.
    if (region.x0 == 0 && region.y0 == 0 && region.x1 == 0 && region.y1 == 0)
        return std::make_unique<CSegmenter>(std::make_shared<CPupilSearchSettings>(), kSegmenterDefault);
    // x1 and y1 must not be negative either: the descriptor refuses them, and that would be no "Invalid ROI".
    const bool valid = region.x1 != region.x0 && region.y1 != region.y0 && region.x0 >= 0 && region.y0 >= 0 &&
                       region.x1 >= 0 && region.y1 >= 0 && region.x1 <= width && region.y1 <= height;
    if (!valid) throw std::invalid_argument("Invalid ROI");
    return std::make_unique<CRoiSegmenter>(
        std::make_shared<CRoiDescriptor>(region.x0, region.y0, region.x1, region.y1), kSegmenterDefault);
}

}  // namespace Corvane
