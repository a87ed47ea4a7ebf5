/*
 * Runs the shared boundary search for every finder family: a family only supplies its pupil
 * search, and Find turns its candidates into shapes, tries the pupil core on each in order and
 * runs the limbus search around the first pupil found. The search works on a local result copied
 * back at the end, so result is untouched when a step throws.
 */
#include "segmentation/boundary_finders.h"

#include "segmentation/limbus_search.h"
#include "segmentation/pupil_core.h"
#include "segmentation/pupil_search.h"

namespace Corvane {

namespace {

// Size limits handed to the limbus search: 210 for full-size searches, 140 for reduced-size ones.
constexpr int kIrisSizeLimit = 210;
constexpr int kReducedIrisSizeLimit = 140;

}  // namespace

void CBoundaryFinder::Find(CSegmentationResult& result, CImageView image)
{
    // Only the seeds and the mode carry over; every other field starts from its default, so an
    // earlier run's findings do not leak into this one.
    CSegmentationResult local;
    local.seedPupilX = result.seedPupilX;
    local.seedPupilY = result.seedPupilY;
    local.seedPupilRadius = result.seedPupilRadius;
    local.seedIrisX = result.seedIrisX;
    local.seedIrisY = result.seedIrisY;
    local.seedIrisRadius = result.seedIrisRadius;
    local.mode = result.mode;

    std::vector<CPointArray> candidates;
    ListPupilCandidates(candidates, image);
    const std::vector<CBoundaryShape> shapes = BoundaryCandidates(candidates);

    const CImageView view(image.pixels, image.width, image.height, image.length);
    for (const CBoundaryShape& shape : shapes) {
        // A found iris ends the loop; a shape whose core finds no pupil moves on to the next shape
        // without the limbus search.
        if (local.irisFound) break;
        CBoundaryFinderParams params;
        params.minPupilRadius = minPupilRadius;
        params.maxPupilRadius = maxPupilRadius;
        params.reducedSize = reducedSize;
        // Reduced-size searches use factors 1.2 and 0.8 and a 3 by 3 median window; full-size
        // searches keep the params' defaults.
        if (reducedSize) {
            params.outerFactor = 1.2;
            params.innerFactor = 0.8;
            params.medianRows = 3;
            params.medianColumns = 3;
        }
        FindPupilCore(params, local, shape.circle, view);
        if (!local.pupilFound) continue;
        if (StopsAtPupil()) break;

        EdgeIrisFinder iris;
        if (reducedSize) iris.UseReducedSize();
        iris.SetMaxSize(minIrisRadius, maxIrisRadius, reducedSize ? kReducedIrisSizeLimit : kIrisSizeLimit);
        iris.Find(local, view);
    }
    result = local;
}

CImageFinder::CImageFinder(const CPupilSearchSettings& descriptor) : search(descriptor)
{
    // The kind is set to kSearchExtraction whatever the descriptor held; TModeFinder later
    // overwrites it with the mode.
    search.kind = kSearchExtraction;
}

void CImageFinder::ListPupilCandidates(std::vector<CPointArray>& candidates, const CImageView& image)
{
    SearchPupilScaledB(search, candidates, image);
}

CRoiFinder::CRoiFinder(const CRoiDescriptor& descriptor) : search(descriptor) {}

void CRoiFinder::ListPupilCandidates(std::vector<CPointArray>& candidates, const CImageView& image)
{
    SearchPupilInRoi(search, candidates, image);
}

CCentreCropFinder::CCentreCropFinder(const CCameraDescriptor& descriptor) : search(descriptor) {}

void CCentreCropFinder::ListPupilCandidates(std::vector<CPointArray>& candidates, const CImageView& image)
{
    SegmentWithMinimumSize(search, candidates, image);
}

}  // namespace Corvane
