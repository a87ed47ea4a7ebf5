// Segmenters: own the parameters of a search (iris radius range, pupil ratios, six presets, a shared
// search descriptor) and run the boundary finders up to three times, preset by preset, until pupil and
// iris are found. The result's mode chooses the finder class, the presets and when to stop.
#pragma once

#include <array>
#include <cstdint>
#include <memory>

#include "segmentation/boundary_finders.h"
#include "segmentation/segmentation_presets.h"
#include "segmentation/segmentation_result.h"

namespace Corvane {

// A region of interest: left, top, right, bottom (right and bottom exclusive); all 0 is the whole image.
struct CSegmentationRegion {
    std::int32_t x0 = 0;
    std::int32_t y0 = 0;
    std::int32_t x1 = 0;
    std::int32_t y1 = 0;
};

// Kinds of CSegmenter and CRoiSegmenter: adjustments of the default parameters made at construction.
enum ESegmenterKind : int {
    kSegmenterSmallIris = 0,    // iris radii 45..85, pupil radii 10..65, stricter presets 0 to 2
    kSegmenterDefault = 1,      // the defaults (what CreateSegmenterForRoi makes)
    kSegmenterReducedSize = 2,  // reduced-size search, median window 3 in presets 0 to 2
};

// The segmenter's six presets: the first of the three used in template extraction and in the eye check.
constexpr int kExtractionPresets = 0;
constexpr int kEyeCheckPresets = 3;

// What the three segmenters share: the parameters and the mode dispatch.
class CSegmenterBase : public CFinder {
public:
    // Dispatches by result.mode: 0 the three-attempt search with presets 0..2 and the plain finder; 2, 3,
    // 12, 13 the same with presets 3..5 and the mode finder; 4, 14 the seeded search; anything else no
    // search. Then sets finderName to the segmenter's name (empty). Exceptions of the finders pass through.
    void Find(CSegmentationResult& result, CImageView image) override;

    // The defaults: iris radii 70..170, pupil ratios (0.4918, 0.5, 0.6), full size, pupil radii 10..128,
    // presets A, B, C, A, B, D.
    void SetDefaultParameters();

    std::int32_t maxIrisRadius = 170;
    std::int32_t minIrisRadius = 70;
    std::array<double, 3> pupilRatios{};
    bool reducedSize = false;
    std::int32_t minPupilRadius = 10;
    std::int32_t maxPupilRadius = 128;
    std::array<CSegmentationPreset, 6> presets;  // 0..2 for mode 0, 3..5 for the eye-check modes

protected:
    CSegmenterBase() { SetDefaultParameters(); }
    // Applies the kind's adjustments to the defaults (ESegmenterKind; any other kind changes nothing).
    void ApplyKind(int kind);

    // Loads preset and ratio of one attempt into the descriptor.
    virtual void LoadDescriptor(const CSegmentationPreset& preset, double ratio) = 0;
    // The finder of one attempt on the current descriptor: the plain class for mode 0, the mode class
    // otherwise.
    virtual std::unique_ptr<CBoundaryFinder> MakeFinder(std::int32_t mode) = 0;

private:
    void ThreeAttemptSearch(CSegmentationResult& result, const CImageView& image, int firstPreset);
    void SeededSearch(CSegmentationResult& result, const CImageView& image);
};

// Whole image (CImageFinder / CImageModeFinder).
class CSegmenter : public CSegmenterBase {
public:
    // The defaults adjusted by `kind` (ESegmenterKind), over a shared descriptor.
    CSegmenter(std::shared_ptr<CPupilSearchSettings> searchDescriptor, int kind);
    std::shared_ptr<CPupilSearchSettings> descriptor;

protected:
    void LoadDescriptor(const CSegmentationPreset& preset, double ratio) override;
    std::unique_ptr<CBoundaryFinder> MakeFinder(std::int32_t mode) override;
};

// Region of interest (CRoiFinder / CRoiModeFinder).
class CRoiSegmenter : public CSegmenterBase {
public:
    // The defaults adjusted by `kind` (ESegmenterKind), over a shared descriptor.
    CRoiSegmenter(std::shared_ptr<CRoiDescriptor> searchDescriptor, int kind);
    std::shared_ptr<CRoiDescriptor> descriptor;

protected:
    void LoadDescriptor(const CSegmentationPreset& preset, double ratio) override;
    std::unique_ptr<CBoundaryFinder> MakeFinder(std::int32_t mode) override;
};

// Centred crop (CCentreCropFinder / CCentreCropModeFinder), for the camera-kind paths; keeps the defaults.
class CCameraSegmenter : public CSegmenterBase {
public:
    // The defaults, unadjusted, over a shared descriptor.
    explicit CCameraSegmenter(std::shared_ptr<CCameraDescriptor> searchDescriptor);
    std::shared_ptr<CCameraDescriptor> descriptor;

protected:
    void LoadDescriptor(const CSegmentationPreset& preset, double ratio) override;
    std::unique_ptr<CBoundaryFinder> MakeFinder(std::int32_t mode) override;
};

// The segmenter for a caller's region of a width x height image: a CSegmenter on the whole image for the
// all-zero region, else a CRoiSegmenter on the region (both kSegmenterDefault). A region is valid when x1 != x0,
// y1 != y0, all four values are >= 0, x1 <= width and y1 <= height (an inverted region is accepted; the
// region search refuses it). Raises std::invalid_argument("Invalid ROI") otherwise.
std::unique_ptr<CSegmenterBase> CreateSegmenterForRoi(const CSegmentationRegion& region, int width, int height);

}  // namespace Corvane
