/*
 * Finds the pupil near a seed circle. FindPupilCore rounds the seed, samples a polar strip around
 * it (one column per ray, one row per radius), turns the strip into validity and edge images, and
 * has FindSectorEdges report one flag and radius per sector. Each found sector becomes a point at
 * the sector's centre angle. FilterRadialOutliers refines the flags, FitCircleRobust keeps the
 * points close to a circle, and StorePupilResult checks the radius and stores centre and contour.
 * BoundaryCandidates is separate: it fits one circle per candidate point list and merges runs of
 * near-identical shapes.
 */
#include "segmentation/pupil_core.h"

#include <algorithm>
#include <cmath>

#include <vigra/flatmorphology.hxx>

#include "imaging/derivative.h"
#include "imaging/exceptions.h"
#include "imaging/math_constants.h"
#include "imaging/median_filter.h"
#include "imaging/median_of.h"
#include "imaging/ray_sampler.h"
#include "imaging/round.h"
#include "segmentation/image_view_checks.h"
#include "imaging/fits.h"
#include "segmentation/sector_edges.h"

namespace Corvane {

namespace {

constexpr int kSeedMargin = 8;       // a seed circle must keep this far from every border
constexpr int kMinStripRows = 8;     // rows beyond inner + reserve the strip keeps at least
constexpr int kValidGreyLimit = 225; // strip pixels at or above this are unusable ...
constexpr int kValidityErosion = 8;  // ... and so is everything within this radius of them
// FilterRadialOutliers keeps a sector only while its neighbour deviation is below 5, or below 2 in
// a strict sector.
constexpr double kNeighbourLimit = 5.0;
constexpr double kStrictNeighbourLimit = 2.0;
// FitCircleRobust's minimum point count and its residual and inlier limits, in pixels.
constexpr std::size_t kMinRobustPoints = 8;
constexpr double kMaxMedianResidual = 10.0;
constexpr double kMaxRmsResidual = 13.0;
constexpr double kInlierDistance = 10.0;
// Compared separately for x, y and r against the first shape of a run.
constexpr double kShapeMergeTolerance = 0.9;

// Validity (pixel below 225, eroded by a disc of radius 8) and edge strength (median, then the absolute
// radial derivative stretched to 0..255) of a polar strip.
void PreparePolarEdges(const CBoundaryFinderParams& p, const vigra::BImage& strip, vigra::BImage& edge,
                       vigra::BImage& validity)
{
    vigra::BImage valid(strip.width(), strip.height());
    for (int y = 0; y < strip.height(); ++y)
        for (int x = 0; x < strip.width(); ++x) valid(x, y) = strip(x, y) < kValidGreyLimit ? 1 : 0;
    validity.resize(strip.width(), strip.height());
    // Rank 0.0 takes the minimum over a disc of radius 8, so a pixel stays valid only if every
    // pixel within that radius is below 225.
    vigra::discRankOrderFilter(vigra::srcImageRange(valid), vigra::destImage(validity), kValidityErosion, 0.0);

    vigra::BImage median;
    // The median smooths the strip before the derivative, so single bright or dark pixels do not
    // turn into edges.
    CMedianFilter(p.medianRows, p.medianColumns).Apply(median, strip);
    edge.resize(strip.width(), strip.height());
    DerivativeResponseToBytes(edge, median);
}

}  // namespace

std::vector<CBoundaryShape> BoundaryCandidates(const std::vector<CPointArray>& candidates)
{
    std::vector<CBoundaryShape> shapes;
    shapes.reserve(candidates.size());
    for (const CPointArray& c : candidates) {
        CCircleRecord circle;
        FitEllipseToPoints(circle, c.points);
        shapes.emplace_back(circle, c);
    }
    // Zero or one shape has nothing to merge with.
    if (shapes.size() <= 1) return shapes;

    std::vector<CBoundaryShape> merged;
    std::size_t start = 0;
    while (start < shapes.size()) {
        const CCircleRecord& first = shapes[start].circle;
        std::size_t best = start;
        std::size_t next = start + 1;
        for (; next < shapes.size(); ++next) {
            const CCircleRecord& c = shapes[next].circle;
            // Runs are measured from their first shape, not the previous one: radii 10, 10.5 and
            // 11.2 give two runs, because 11.2 is 1.2 from 10 even though it is only 0.7 from
            // 10.5.
            if (std::fabs(c.x - first.x) > kShapeMergeTolerance || std::fabs(c.y - first.y) > kShapeMergeTolerance ||
                std::fabs(c.r - first.r) > kShapeMergeTolerance)
                break;
            // Strictly greater, so on a tie the earlier shape stays.
            if (shapes[next].points.size() > shapes[best].points.size()) best = next;
        }
        merged.push_back(shapes[best]);
        // next is the first shape outside the run, or the end of the list.
        start = next;
    }
    return merged;
}

int SeedStripOuterRadius(const CBoundaryFinderParams& p, double r, int R, int X, int Y, int W, int H, int inner,
                         int reserve)
{
    int outer;
    // With the defaults, R = 50 falls in the medium band (45 < R <= 60) and gives outer = 74; R =
    // 30 gives Round(1.65 r).
    if (R > p.largeRadius)
        outer = R + p.hugeMargin;
    else if (R > p.mediumRadius)
        outer = R + p.largeMargin;
    else if (R > p.smallRadius)
        outer = R + p.mediumMargin;
    else
        outer = RoundToInt(p.outerFactor * r);
    // Capping at X and Y keeps the strip from reaching past the left and top borders; the next two
    // lines do the same for the right and bottom.
    outer = std::min({outer, X, Y});
    if (X + outer > W) outer = W - X;
    if (Y + outer > H) outer = H - Y;
    // Runs last, so it overrides the clamps: with inner 5, reserve 5 and outer 12, only 2 rows
    // would be left, so outer becomes 18.
    if (outer - inner - reserve < kMinStripRows) outer = reserve + kMinStripRows + inner;
    return outer;
}

bool UnwrapAroundSeed(const CBoundaryFinderParams& p, const CCircleRecord& seed, const CImageView& image,
                      CSeedStrip& out)
{
    if (!std::isfinite(seed.x) || !std::isfinite(seed.y) || !std::isfinite(seed.r)) return false;
    // The margin test runs on the rounded values in double, so a seed far outside the image (a negative
    // seed read as unsigned) is refused before anything becomes an integer.
    const double Rd = Round(seed.r), Xd = Round(seed.x), Yd = Round(seed.y);
    const double margin = Rd + kSeedMargin;
    // The test uses the seed's rounded radius plus 8, so the whole disc and its margin have to lie
    // inside the image.
    if (Xd - margin < 1 || Yd - margin < 1 || Xd + margin >= image.width || Yd + margin >= image.height) return false;
    if (Rd < 0) return false;  // a negative radius never describes a pupil (and passes the margin test)

    // The casts come after the checks, so every value converted here is finite and inside the
    // image.
    const int R = static_cast<int>(Rd), X = static_cast<int>(Xd), Y = static_cast<int>(Yd);
    // inner uses the unrounded radius, while the bands use the rounded R.
    const int inner = RoundToInt(p.innerFactor * seed.r);
    // The same gap and band height reach FindSectorEdges through the search parameters, so both
    // work with the same reserve.
    const int reserve = p.gap + p.bandHeight;
    const int outer = SeedStripOuterRadius(p, seed.r, R, X, Y, image.width, image.height, inner, reserve);
    if (p.rayCount < 1 || outer < 1) throw ImageFilter::CImageFilterError("pupil core: empty polar strip");

    // Width is the ray count and height is the outer radius in rows.
    out.strip.resize(p.rayCount, outer);
    const CRaySampler sampler(Point2d{double(X), double(Y)});
    sampler.Sample(&out.strip(0, 0), p.rayCount, outer, image.pixels, image.width, image.height);
    out.x = X;
    out.y = Y;
    out.inner = inner;
    out.reserve = reserve;
    return true;
}

namespace {

// How far sector k's radius lies from its flagged neighbours up to 3 sectors away on either side (the
// sectors wrap around): the mean of at most four differences, the median of more; false for a sector
// without a flagged neighbour.
bool NeighbourDeviation(const std::vector<bool>& f, const std::vector<int>& r, int k, double& deviation)
{
    const int n = static_cast<int>(f.size());
    const int offsets[6] = {1, -1, 2, -2, 3, -3};
    std::vector<double> diffs;
    for (int o : offsets) {
        // The double modulo wraps negative offsets: with n = 32, k = 0 and o = -3, j = 29.
        const int j = ((k + o) % n + n) % n;
        if (f[j]) diffs.push_back(std::abs(r[k] - r[j]));
    }
    if (diffs.empty()) return false;
    if (diffs.size() <= 4) {
        double sum = 0.0;
        for (double d : diffs) sum += d;
        deviation = sum / diffs.size();
    } else {
        deviation = MedianOf(diffs);
    }
    return true;
}

// Drops every upper sector when some, but fewer than half, of them are still kept.
void DropLoneUpperSectors(std::vector<bool>& g, const std::vector<std::int32_t>& upperSectors)
{
    const int n = static_cast<int>(g.size());
    int upperKept = 0;
    for (int s : upperSectors)
        if (s >= 0 && s < n && g[s]) ++upperKept;
    // Integer half: with 10 upper sectors, keeping 1 to 4 drops all of them, while keeping 0 or 5
    // or more leaves them as they are.
    if (upperKept > 0 && upperKept < static_cast<int>(upperSectors.size()) / 2)
        for (int s : upperSectors)
            if (s >= 0 && s < n) g[s] = false;
}

}  // namespace

std::vector<bool> FilterRadialOutliers(const std::vector<bool>& f, const std::vector<int>& r,
                                       const std::vector<std::int32_t>& strictSectors,
                                       const std::vector<std::int32_t>& upperSectors)
{
    if (f.empty() || f.size() != r.size())
        throw Segmentation::CSegmentationError("sector flags and radii empty or of different lengths");
    const int n = static_cast<int>(f.size());
    // A copy of f, so sectors that were never found stay false.
    std::vector<bool> g = f;
    // D stays 0 for any sector without a computed deviation, because NeighbourDeviation writes it
    // only when it returns true.
    std::vector<double> D(n, 0.0);
    for (int k = 0; k < n; ++k) {
        if (!f[k]) continue;
        // An isolated sector has nothing to agree with.
        g[k] = NeighbourDeviation(f, r, k, D[k]) && D[k] < kNeighbourLimit;
    }
    for (int s : strictSectors)
        if (s >= 0 && s < n && g[s]) g[s] = D[s] < kStrictNeighbourLimit;
    DropLoneUpperSectors(g, upperSectors);
    return g;
}

bool FitCircleRobust(const CPointArray& points, const std::vector<bool>& f, const std::vector<bool>& g,
                     CPointArray& inliers)
{
    // Cleared first, so no points from an earlier call remain.
    inliers.points.clear();
    std::vector<Point2d> A, B;
    // Bounded by the shortest of the three lists. A takes the found points and B the found points
    // that also survived refinement.
    for (std::size_t k = 0; k < points.size() && k < f.size() && k < g.size(); ++k) {
        if (!f[k]) continue;
        A.push_back(points.points[k]);
        if (g[k]) B.push_back(points.points[k]);
    }
    // A needs at least 9 points and B at least 8.
    if (A.size() <= kMinRobustPoints || B.size() < kMinRobustPoints) return false;

    CCircleRecord all;
    FitEllipseToPoints(all, A);
    const double rms = CircleRmsResidual(A, all);
    double minimum, maximum, mean, median;
    CircleResidualStats(A, minimum, maximum, mean, median, all);
    // Written as a negation, so NaN residuals also fail the test.
    if (!(median < kMaxMedianResidual && rms < kMaxRmsResidual)) return false;

    CCircleRecord consistent;
    FitEllipseToPoints(consistent, B);
    // Inliers are measured against the fit to B alone, not the fit to A.
    for (const Point2d& p : B)
        if (std::fabs(std::hypot(p.x - consistent.x, p.y - consistent.y) - consistent.r) < kInlierDistance)
            inliers.points.push_back(p);
    return inliers.size() >= kMinRobustPoints;
}

void StorePupilResult(const CBoundaryFinderParams& p, CSegmentationResult& result, const CPointArray& inliers)
{
    // Cleared before the try, so both the range return and a caught exception leave the pupil not
    // found.
    result.pupilFound = 0;
    try {
        CCircleRecord circle;
        FitEllipseToPoints(circle, inliers.points);
        const double cx = circle.x, cy = circle.y;
        const double Ri = Round(circle.r);
        // The negated range test also refuses a NaN radius.
        if (!(Ri >= p.minPupilRadius && Ri <= p.maxPupilRadius)) return;
        result.pupilCentreX = cx;
        result.pupilCentreY = cy;
        const std::size_t n = inliers.size();
        // The contour order grows with the evidence: 23 or more inliers give 3, 11 to 22 give 2,
        // fewer give 1.
        const int order = n >= 23 ? 3 : n >= 11 ? 2 : 1;
        result.pupilContour.Fit(inliers, Point2d{cx, cy}, order);
        result.pupilFound = 1;
    } catch (const Utils::CBasicException&) {
        result.pupilFound = 0;
    }
}

void FindPupilCore(const CBoundaryFinderParams& p, CSegmentationResult& result, const CCircleRecord& shape,
                   const CImageView& image)
{
    // Cleared first, so every early return below reports no pupil.
    result.pupilFound = 0;
    RequireCompactView(image);
    CSeedStrip seed;
    if (!UnwrapAroundSeed(p, shape, image, seed)) return;

    vigra::BImage edge, validity;
    PreparePolarEdges(p, seed.strip, edge, validity);

    CBoundarySearchParams search(p.sectorWidth, p.edgeRatio);
    search.minBinWidth = p.minBinWidth;
    search.maxBinWidth = p.maxBinWidth;
    search.targetBins = p.targetBins;
    search.minPeakFraction = p.minPeakFraction;
    search.gap = p.gap;
    search.bandHeight = p.bandHeight;
    search.minPercent = p.minPercent;
    std::vector<bool> flags;
    std::vector<int> radii;
    FindSectorEdges(search, flags, radii, seed.strip, edge, validity, seed.inner, seed.reserve);
    // An empty flag list leaves no sector to build points from.
    if (flags.empty()) return;

    // One point per sector, at the sector's centre angle.
    CPointArray points;
    points.points.resize(radii.size());
    for (std::size_t k = 0; k < radii.size(); ++k) {
        // The centre ray of sector k is k w + w/2, with w/2 in integer division; with w = 8 and
        // 256 rays, sector 0 sits at 4/256 of a turn, π/32.
        const double angle = (double(k) * p.sectorWidth + p.sectorWidth / 2) / p.rayCount * 2.0 * kPi;
        // Placed at the sector's radius from the rounded seed centre, in image coordinates.
        points.points[k] = Point2d{seed.x + radii[k] * std::cos(angle), seed.y + radii[k] * std::sin(angle)};
    }
    const std::vector<bool> refined = FilterRadialOutliers(flags, radii, p.strictSectors, p.upperSectors);
    CPointArray inliers;
    if (!FitCircleRobust(points, flags, refined, inliers)) return;
    StorePupilResult(p, result, inliers);
}

}  // namespace Corvane
