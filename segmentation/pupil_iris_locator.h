// The glint-based pupil and iris locator for 640 x 480 near-infrared eye images: finds the bright round
// reflections inside the pupil, grows a dark round region around each, ranks the regions by darkness
// and builds the pupil and iris boundaries of the best.
#pragma once

#include <array>
#include <map>
#include <vector>

#include <vigra/stdimage.hxx>

#include "imaging/gray_image.h"
#include "segmentation/boundary_records.h"
#include "segmentation/boundary_values.h"
#include "segmentation/segmentation_result.h"

namespace Corvane {

// Flags and rounded circles of a located eye: pupil found, iris found, pupil x, y, r, iris x, y, r.
using LocatedEye = std::array<int, 8>;

// Candidates ranked by the mean grey of their region, darkest first; equal means keep insertion order.
using CandidateRanking = std::multimap<double, CEvaluatedCandidate>;

class CPupilIrisLocator {
public:
    // Finds the pupil and the iris. On success: result = {1, 1, pupil x, y, r, iris x, y, r} (circles
    // rounded half away from zero), pupilPoints and irisPoints get the 512 boundary points of the darkest
    // pair, and the return is true. Otherwise result[0] = result[1] = 0, the rest of result and both
    // point lists are left, and the return is false. Raises CSegmentationError for a null image or one not
    // 640 x 480; the boundary refinement's int 1 and every other error of the stages pass through.
    bool Locate(const GRAY_IMAGE* image, LocatedEye& result, CPointArray& pupilPoints, CPointArray& irisPoints);

    // Finds the glints and, when there are any, builds the pairs (replacing pairs). True when pairs is
    // not empty. Raises CSegmentationError for a null image or one not 640 x 480.
    bool GenerateCandidates(const GRAY_IMAGE* image, std::vector<CPupilIrisPair>& pairs);

    // The glints: edges of the gradient magnitude above edgeRatio of its maximum, traced into round
    // contours of radius minGlintRadius..maxGlintRadius, then kept when brighter than 0.65 of the image's
    // maximum, least varied first. Replaces candidates. Raises CSegmentationError for a null image or one
    // not 640 x 480.
    void SetupCandidateSearch(std::vector<CCircleRecord>& candidates, const GRAY_IMAGE* image);

    // Ranks the candidates and builds the pairs of the ranked list (cleared first). True when both the
    // candidate list and the pair list are non-empty. Raises CSegmentationError as GenerateCandidates.
    bool RefineCandidates(const std::vector<CCircleRecord>& candidates, const GRAY_IMAGE* image,
                          std::vector<CPupilIrisPair>& pairs);

    // Clears ranked and fills it with the accepted candidates of EvaluateAllModes, darkest first. True
    // when both lists are non-empty. Raises CSegmentationError as GenerateCandidates.
    bool EvaluateCandidates(std::vector<CEvaluatedCandidate>& ranked, const std::vector<CCircleRecord>& candidates,
                            const GRAY_IMAGE* image);

    // Sets the dark threshold from the image (Round(max x darkFraction + min)) and evaluates every
    // candidate with seed mode 0, then mode 1; ranked gets the accepted ones by ascending mean grey.
    // Raises CSegmentationError as GenerateCandidates.
    void EvaluateAllModes(std::vector<CEvaluatedCandidate>& ranked, const std::vector<CCircleRecord>& candidates,
                          const GRAY_IMAGE* image);

    // Evaluates one glint with one seed mode: the pupil near it, its 512-point boundary, and the
    // darkness and evenness of its disc with every glint cut out. An accepted pupil enters ranking under
    // its mean grey. Needs a 640 x 480 image (the seed finder raises CSegmentationError otherwise).
    void EvaluateCandidate(CandidateRanking& ranking, const std::vector<CCircleRecord>& candidates,
                           const CCircleRecord& candidate, const GRAY_IMAGE& image, int mode);

    double edgeRatio = 0.42;
    double minCircularity = 0.7;
    double minGlintRadius = 4.0;
    double maxGlintRadius = 64.0;
    double darkFraction = 0.2;
    double maxDeviation = 30.0;
    // Recomputed from the image by every run before it is used.
    double darkThreshold = 51.0;
    bool requireGlintInside = true;
};

// Appends to out the candidates whose disc (RasterizeCircle) has a mean grey above Round(0.65 x the
// view's maximum), ordered by ascending grey variance (equal variances keep their order). A disc without
// a pixel in the view is dropped. Raises CSegmentationError for a view without pixels.
void FilterCandidatesByGrey(std::vector<CCircleRecord>& out, const std::vector<CCircleRecord>& candidates,
                            const CImageView& view);

// Fills the disc of the circle with x, y and r truncated towards zero (midpoint circle spans, clipped
// to the mask); nothing for a negative radius. Raises CSegmentationError for a non-finite circle.
void RasterizeCircle(vigra::BImage& mask, const CCircleRecord& circle, std::uint8_t value);

// The normalised algebraic circle fit of the points, its centre and radius truncated towards zero.
// Raises CUtilsError when the points have no spread, are collinear or give no finite circle.
CIntCircle FitCircleLeastSquares(const CPointArray& points);

// Mean and population standard deviation of the image's grey inside the disc of circle with every
// candidate's disc cut out. Both are NaN when no pixel remains. Raises CSegmentationError for an image
// without pixels.
void ScoreCircle(const CIntCircle& circle, const std::vector<CCircleRecord>& candidates, const GRAY_IMAGE& image,
                 double& mean, double& deviation);

// Whether some candidate (x, y and r truncated) lies wholly inside circle: circle.r > distance of the
// centres + candidate r.
bool AnyCircleInside(const CIntCircle& circle, const std::vector<CCircleRecord>& candidates);

}  // namespace Corvane
