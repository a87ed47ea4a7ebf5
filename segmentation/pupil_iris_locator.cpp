/*
 * Finds a pupil, paired with an iris, in a 640 x 480 grey image. It first collects glint circles:
 * gradient edges are thresholded, round contours traced, and only discs brighter than 65% of the
 * image's brightest pixel are kept, the most even first. For each glint, CCircleFinder looks for a
 * circle nearby in two modes. The circle refit to its boundary points is scored by the mean and
 * deviation of its disc with every glint disc cut out, and kept when dark and even enough.
 * BuildBoundaryPairs pairs the kept pupils with irises, and Locate reports the first pair.
 * EvaluateAllModes sets the member darkThreshold, which EvaluateCandidate reads, so it has to run
 * first.
 */
#include "segmentation/pupil_iris_locator.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <numeric>

#include <vigra/inspectimage.hxx>

#include "imaging/derivative.h"
#include "imaging/exceptions.h"
#include "imaging/fits.h"
#include "imaging/round.h"
#include "segmentation/circle_finder.h"
#include "segmentation/contour_tracing.h"
#include "segmentation/coordinates.h"
#include "segmentation/occlusion_masks.h"

namespace Corvane {

namespace {

constexpr int kWidth = 640;
constexpr int kHeight = 480;

// Every public step checks this again, because each can be called on its own.
void RequireFullImage(const GRAY_IMAGE* image)
{
    if (!image || !image->data || image->width != kWidth || image->height != kHeight)
        throw Segmentation::CSegmentationError("pupil and iris locator: the image must be 640 x 480");
}

vigra::BImage ToVigra(const GRAY_IMAGE& image)
{
    vigra::BImage out(static_cast<int>(image.width), static_cast<int>(image.height));
    // Copies width x height bytes as one block, so the rows have to follow each other without
    // gaps.
    std::copy(image.data, image.data + static_cast<std::size_t>(image.width) * image.height, out.begin());
    return out;
}

// Welford's running mean and sum of squared deviations over the pixels of image where mask is set.
void MaskedMeanAndSpread(const vigra::BImage& mask, const unsigned char* pixels, int stride, double& mean, double& m2,
                         long& count)
{
    mean = 0.0;
    m2 = 0.0;
    count = 0;
    for (int y = 0; y < mask.height(); ++y)
        for (int x = 0; x < mask.width(); ++x) {
            if (!mask(x, y)) continue;
            const double v = pixels[static_cast<std::size_t>(y) * static_cast<std::size_t>(stride) + static_cast<std::size_t>(x)];
            ++count;
            // Welford's update: for the values 2 and 4, the mean goes 2, then 3, and m2 goes 0,
            // then 2 x (4 - 3) = 2, so the population variance is 1.
            const double delta = v - mean;
            mean += delta / static_cast<double>(count);
            m2 += delta * (v - mean);
        }
}

// The glints' circles: round contours of the strong gradient edges, in tracing order.
void FindCircleCandidates(std::vector<CCircleRecord>& candidates, const CPupilIrisLocator& locator,
                          const GRAY_IMAGE& image)
{
    CCandidateSearchOptions options;
    options.SetThresholdRatio(locator.edgeRatio);
    options.SetMinCircularity(locator.minCircularity);
    options.SetRadiusRange(locator.minGlintRadius, locator.maxGlintRadius);

    const vigra::BImage source = ToVigra(image);
    vigra::BImage gradient(source.width(), source.height());
    GradientMagnitudeChecked(gradient, source);

    vigra::FindMinMax<vigra::BImage::value_type> range;
    vigra::inspectImage(srcImageRange(gradient), range);
    // For example, a strongest gradient of 200 and a ratio of 0.5 give 100; pixels at or above it
    // become 1 and all others 0.
    const auto threshold = static_cast<unsigned char>(Round(range.max * options.thresholdRatio));
    vigra::BImage edges(gradient.width(), gradient.height());
    std::transform(gradient.begin(), gradient.end(), edges.begin(),
                   [threshold](unsigned char g) { return static_cast<unsigned char>(g >= threshold ? 1 : 0); });

    CContourFilterParams params;
    params.SetMinCircularity(options.minCircularity);
    params.SetRadiusRange(options.minRadius, options.maxRadius);

    // TraceCandidateCircles: every accepted contour's fitted circle.
    std::vector<CBoundaryShape> shapes;
    TraceContours(params, shapes, edges);
    std::vector<CCircleRecord> traced;
    // Only the fitted circles are passed on; the traced point lists are dropped.
    for (const CBoundaryShape& shape : shapes) traced.push_back(shape.circle);

    // FilterCandidatesByGrey appends, so the list is emptied before the call.
    candidates.clear();
    FilterCandidatesByGrey(candidates, traced, CImageView(image.data, kWidth, kHeight));
}

}  // namespace

// ---------------------------------------------------------------------------------------------------
// Helpers.

void RasterizeCircle(vigra::BImage& mask, const CCircleRecord& circle, std::uint8_t value)
{
    // Callers write 1 to mark a disc and 0 to cut one out.
    FillCircleMidpoint(mask, circle, value);
}

void FilterCandidatesByGrey(std::vector<CCircleRecord>& out, const std::vector<CCircleRecord>& candidates,
                            const CImageView& view)
{
    // Pixels are read as y times stride plus x, so a stride shorter than the width is refused.
    if (!view.pixels || view.width <= 0 || view.height <= 0 || view.stride < view.width)
        throw Segmentation::CSegmentationError("glint filter: image view without pixels");
    int brightest = 0;
    for (int y = 0; y < view.height; ++y)
        for (int x = 0; x < view.width; ++x)
            brightest = std::max<int>(brightest, view.pixels[static_cast<std::size_t>(y) * static_cast<std::size_t>(view.stride) + static_cast<std::size_t>(x)]);
    // For example, a brightest pixel of 240 gives 156, and a disc is kept only when its mean grey
    // is above 156.
    const double threshold = Round(0.65 * brightest);

    struct Kept {
        CCircleRecord circle;
        double variance;
    };
    std::vector<Kept> kept;
    for (const CCircleRecord& c : candidates) {
        // A fresh, image-sized mask for each candidate, so no disc carries over into the next.
        vigra::BImage mask(view.width, view.height, static_cast<unsigned char>(0));
        RasterizeCircle(mask, c, 1);
        double mean = 0.0, m2 = 0.0;
        long count = 0;
        MaskedMeanAndSpread(mask, view.pixels, view.stride, mean, m2, count);
        // m2 / count is the population variance of the disc.
        if (count > 0 && mean > threshold) kept.push_back({c, m2 / static_cast<double>(count)});
    }
    // stable_sort puts the most even disc first, and discs with equal variance keep their input
    // order.
    std::stable_sort(kept.begin(), kept.end(), [](const Kept& a, const Kept& b) { return a.variance < b.variance; });
    for (const Kept& k : kept) out.push_back(k.circle);
}

CIntCircle FitCircleLeastSquares(const CPointArray& points)
{
    CCircleRecord circle;
    FitEllipseToPoints(circle, points.points);
    // Each value goes through TruncToCoordinate, while Locate reports its circles with
    // RoundToCoordinate.
    return CIntCircle{TruncToCoordinate(circle.x), TruncToCoordinate(circle.y), TruncToCoordinate(circle.r)};
}

void ScoreCircle(const CIntCircle& circle, const std::vector<CCircleRecord>& candidates, const GRAY_IMAGE& image,
                 double& mean, double& deviation)
{
    if (!image.data || image.width == 0 || image.height == 0)
        throw Segmentation::CSegmentationError("circle score: image without pixels");
    vigra::BImage mask(static_cast<int>(image.width), static_cast<int>(image.height), static_cast<unsigned char>(0));
    DrawFilledCircle(mask, circle);
    // Glint discs are cleared after the disc is drawn, so their bright pixels never count toward
    // the score.
    for (const CCircleRecord& c : candidates) RasterizeCircle(mask, c, 0);

    double m2 = 0.0;
    long count = 0;
    MaskedMeanAndSpread(mask, image.data, static_cast<int>(image.width), mean, m2, count);
    if (count == 0) {
        // No pixel to judge: NaN fails every acceptance test and never becomes a ranking key.
        mean = deviation = std::nan("");
        return;
    }
    // Population standard deviation of the pixels that remain.
    deviation = std::sqrt(m2 / static_cast<double>(count));
}

bool AnyCircleInside(const CIntCircle& circle, const std::vector<CCircleRecord>& candidates)
{
    for (const CCircleRecord& c : candidates) {
        const int x = TruncToCoordinate(c.x), y = TruncToCoordinate(c.y), r = TruncToCoordinate(c.r);
        const double dx = static_cast<double>(circle.x) - x, dy = static_cast<double>(circle.y) - y;
        // True when a glint disc lies strictly inside the circle: circle (100, 100, 30) and glint
        // (110, 100, 5) give 30 > 10 + 5.
        if (circle.r > std::sqrt(dx * dx + dy * dy) + r) return true;
    }
    return false;
}

// ---------------------------------------------------------------------------------------------------
// The pipeline.

bool CPupilIrisLocator::Locate(const GRAY_IMAGE* image, LocatedEye& result, CPointArray& pupilPoints,
                               CPointArray& irisPoints)
{
    std::vector<CPupilIrisPair> pairs;
    if (!GenerateCandidates(image, pairs)) {
        // Only the two flags are cleared; the coordinate fields keep their old values.
        result[0] = result[1] = 0;
        return false;
    }
    const CPupilIrisPair& best = pairs.front();
    const CCircleRecord& p = best.pupil.circle;
    const CCircleRecord& i = best.iris.circle;
    // Two found flags, then pupil x, y, r and iris x, y, r, each rounded.
    result = {1, 1, RoundToCoordinate(p.x), RoundToCoordinate(p.y), RoundToCoordinate(p.r),
              RoundToCoordinate(i.x), RoundToCoordinate(i.y), RoundToCoordinate(i.r)};
    pupilPoints = best.pupil.points;
    irisPoints = best.iris.points;
    return true;
}

bool CPupilIrisLocator::GenerateCandidates(const GRAY_IMAGE* image, std::vector<CPupilIrisPair>& pairs)
{
    RequireFullImage(image);
    pairs.clear();
    std::vector<CCircleRecord> candidates;
    SetupCandidateSearch(candidates, image);
    // Without glints nothing is refined, pairs stays empty and the result is false.
    if (!candidates.empty()) RefineCandidates(candidates, image, pairs);
    return !pairs.empty();
}

void CPupilIrisLocator::SetupCandidateSearch(std::vector<CCircleRecord>& candidates, const GRAY_IMAGE* image)
{
    RequireFullImage(image);
    FindCircleCandidates(candidates, *this, *image);
}

bool CPupilIrisLocator::RefineCandidates(const std::vector<CCircleRecord>& candidates, const GRAY_IMAGE* image,
                                         std::vector<CPupilIrisPair>& pairs)
{
    pairs.clear();
    RequireFullImage(image);
    std::vector<CEvaluatedCandidate> ranked;
    EvaluateCandidates(ranked, candidates, image);
    CCircleFinder().BuildBoundaryPairs(image, ranked, pairs);
    return !candidates.empty() && !pairs.empty();
}

bool CPupilIrisLocator::EvaluateCandidates(std::vector<CEvaluatedCandidate>& ranked,
                                           const std::vector<CCircleRecord>& candidates, const GRAY_IMAGE* image)
{
    ranked.clear();
    RequireFullImage(image);
    if (candidates.empty()) return false;
    std::vector<CEvaluatedCandidate> all;
    EvaluateAllModes(all, candidates, image);
    ranked.insert(ranked.end(), all.begin(), all.end());
    return !ranked.empty();
}

void CPupilIrisLocator::EvaluateAllModes(std::vector<CEvaluatedCandidate>& ranked,
                                         const std::vector<CCircleRecord>& candidates, const GRAY_IMAGE* image)
{
    ranked.clear();
    RequireFullImage(image);
    if (candidates.empty()) return;

    const auto extremes = std::minmax_element(image->data, image->data + static_cast<std::size_t>(kWidth) * kHeight);
    // Example: min 10, max 200 and darkFraction 0.25 give Round(60) = 60. EvaluateCandidate reads
    // this member, so it is set before the loop.
    darkThreshold = Round(*extremes.second * darkFraction + *extremes.first);

    CandidateRanking ranking;
    for (const CCircleRecord& candidate : candidates) {
        // Each glint is tried in both finder modes, and each mode can add one entry.
        EvaluateCandidate(ranking, candidates, candidate, *image, 0);
        EvaluateCandidate(ranking, candidates, candidate, *image, 1);
    }
    for (const auto& entry : ranking) ranked.push_back(entry.second);
}

void CPupilIrisLocator::EvaluateCandidate(CandidateRanking& ranking, const std::vector<CCircleRecord>& candidates,
                                          const CCircleRecord& candidate, const GRAY_IMAGE& image, int mode)
{
    CCircleFinder finder;
    finder.radiusRatio = 0.5;
    CIntCircle seedCircle;
    finder.FindNearSeed(seedCircle, &image, Point2i{TruncToCoordinate(candidate.x), TruncToCoordinate(candidate.y)}, mode);
    // A radius of zero or less means the finder found no circle.
    if (seedCircle.r <= 0) return;

    CFourierContour contour;
    CPointArray points;
    finder.CollectBoundaryPoints(contour, points, &image, seedCircle);
    // More than three boundary points are needed for the circle fit.
    if (points.size() <= 3) return;

    const CIntCircle fitted = FitCircleLeastSquares(points);
    double mean = 0.0, deviation = 0.0;
    ScoreCircle(fitted, candidates, image, mean, deviation);
    // Mean and deviation are rounded before the test, and the negated form refuses the NaN of an
    // empty disc.
    if (!(Round(mean) <= darkThreshold && Round(deviation) <= maxDeviation)) return;
    if (requireGlintInside && !AnyCircleInside(fitted, candidates)) return;

    CCircleRecord pupil;
    // The ranking keeps a floating-point fit of the points, while the score came from the integer
    // circle.
    FitEllipseToPoints(pupil, points.points);
    CEvaluatedCandidate evaluated;
    evaluated.pupil = CBoundaryRecord(pupil, points);
    evaluated.glint = candidate;
    // Keyed by the disc's mean grey.
    ranking.emplace(mean, evaluated);
}

}  // namespace Corvane
