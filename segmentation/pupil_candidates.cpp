/*
 * Finds pupil candidates. An edge map is thresholded at levels derived from its mean edge
 * strength, and each binary level map is traced into contours. Near-identical circles are merged,
 * and a circle is kept only if its angular coverage and the grey statistics of its disc pass the
 * preset's limits. Survivors are ranked by score and their points appended to candidates, which is
 * never cleared here. The settings carry scratch images reused for every candidate, so they are
 * passed by non-const reference.
 */
#include "segmentation/pupil_candidates.h"

#include <algorithm>
#include <cmath>

#include "imaging/exceptions.h"
#include "imaging/fits.h"
#include "imaging/round.h"
#include "segmentation/contour_measures.h"
#include "segmentation/contour_tracing.h"
#include "segmentation/coordinates.h"
#include "segmentation/edge_maps.h"
#include "segmentation/occlusion_masks.h"

namespace Corvane {

namespace {

// Level maps of the second variant stop the search once the ranking holds more than this many shapes.
constexpr std::size_t kEnoughRankedShapes = 10;

void MinMax(const vigra::BImage& image, int& mn, int& mx)
{
    // An empty image leaves mn = 255 and mx = 0; LocatePupil rejects empty images before calling
    // this.
    mn = 255;
    mx = 0;
    for (auto it = image.begin(); it != image.end(); ++it) {
        mn = std::min<int>(mn, *it);
        mx = std::max<int>(mx, *it);
    }
}

void BuildLevelMap(vigra::BImage& levelMap, const vigra::BImage& edges, std::uint8_t level)
{
    if (levelMap.size() != edges.size()) levelMap.resize(edges.size());
    const std::size_t n = static_cast<std::size_t>(edges.width()) * static_cast<std::size_t>(edges.height());
    const vigra::UInt8* src = edges.data();
    vigra::UInt8* dst = levelMap.begin();
    // Raw pointer walk over both buffers as one block of width x height bytes. A pixel becomes 1
    // when its edge value reaches the level.
    for (std::size_t i = 0; i < n; ++i) dst[i] = src[i] >= level ? 1 : 0;
}

void ResizeScratch(vigra::BImage& scratch, const vigra::BImage& image)
{
    if (scratch.size() != image.size()) scratch.resize(image.size());
}

void AppendRanked(const CPupilRanking& ranking, std::vector<CPointArray>& candidates)
{
    for (const auto& entry : ranking) candidates.push_back(entry.second.points);
}

enum class ELevelWalk { AllLevels, CoveredLevelsWithEarlyStop };

void LocatePupil(CPupilSearchSettings& settings, std::vector<CPointArray>& candidates, const vigra::BImage& image,
                 ELevelWalk walk)
{
    if (image.width() <= 0 || image.height() <= 0) throw Segmentation::CSegmentationError("empty image");
    vigra::BImage edges;
    if (settings.useEdgeMapA)
        BuildEdgeMapA(settings, edges, image);
    else
        BuildEdgeMapB(settings, edges, image);

    int mn = 0, mx = 0;
    MinMax(image, mn, mx);
    // The threshold and the bright mask depend only on the image, so they are computed once and
    // shared by every level.
    const double threshold = DarkThreshold(settings.preset, mn, mx);
    vigra::BImage bright;
    BuildBrightMask(bright, image, mn, mx);

    CPupilRanking ranking;
    vigra::BImage levelMap;
    if (walk == ELevelWalk::AllLevels) {
        for (const std::uint8_t level : ComputeEdgeLevels(settings, edges)) {
            BuildLevelMap(levelMap, edges, level);
            EvaluatePupilCandidates(settings, ranking, levelMap, image, bright, threshold);
        }
    } else {
        for (const std::uint8_t level : ComputeEdgeLevels2(settings, edges)) {
            // CheckMaskCoverage rebuilds levelMap for this level and returns -1 when the map holds
            // too few or too many set pixels. Such a level is skipped without tracing.
            if (CheckMaskCoverage(settings, levelMap, edges, level) < 0) continue;
            EvaluatePupilCandidates(settings, ranking, levelMap, image, bright, threshold);
            // Stops once the ranking holds more than ten shapes; levels are visited in the order
            // of the preset's ratios.
            if (ranking.size() > kEnoughRankedShapes) break;
        }
    }
    // Candidates are appended in the ranking's iteration order, after whatever the caller already
    // stored there.
    AppendRanked(ranking, candidates);
}

}  // namespace

void LocatePupilByThreshold(CPupilSearchSettings& settings, std::vector<CPointArray>& candidates,
                            const vigra::BImage& image)
{
    LocatePupil(settings, candidates, image, ELevelWalk::AllLevels);
}

void LocatePupilByThreshold2(CPupilSearchSettings& settings, std::vector<CPointArray>& candidates,
                             const vigra::BImage& image)
{
    LocatePupil(settings, candidates, image, ELevelWalk::CoveredLevelsWithEarlyStop);
}

double DarkThreshold(const CSegmentationPreset& preset, int mn, int mx)
{
    // Example: mn = 20, mx = 220 and thresholdFactor 0.5 give 20 + 100 x (1 - 20 x 0.0039216) =
    // 112.16, rounded to 112. The offset rule may then raise the value to mn + thresholdOffset,
    // and the result is clamped to the preset's low and high limits.
    double t = Round(mn + (mx - mn) * preset.thresholdFactor * (1.0 - mn * 0.00392156862745098));
    if (mn + preset.thresholdOffset > t) t = mn + preset.thresholdOffset;
    if (t <= preset.thresholdLow) return preset.thresholdLow;
    if (t > preset.thresholdHigh) return preset.thresholdHigh;
    return t;
}

void BuildBrightMask(vigra::BImage& mask, const vigra::BImage& image, int mn, int mx)
{
    // Example: mn = 20, mx = 220 gives limit 20 + Round(60) = 80, so every pixel of 80 or more is
    // marked bright (1).
    const auto limit = static_cast<std::uint8_t>(mn + static_cast<int>(Round((mx - mn) * 0.3)));
    if (mask.size() != image.size()) mask.resize(image.size());
    auto dst = mask.begin();
    for (auto it = image.begin(); it != image.end(); ++it, ++dst) *dst = *it >= limit ? 1 : 0;
}

namespace {

double MeanEdgeStrength(const vigra::BImage& edges)
{
    double sum = 0.0;
    long count = 0;
    for (auto it = edges.begin(); it != edges.end(); ++it)
        if (*it >= 5 && *it <= 245) {
            sum += *it;
            ++count;
        }
    return count > 0 ? sum / static_cast<double>(count) : 0.0;
}

std::uint8_t LevelOf(double ratio, double mean)
{
    // Clamped to 255 before the cast so a large product cannot wrap. Example: ratio 1.5 with mean
    // 40 gives level 60.
    return static_cast<std::uint8_t>(std::min(255.0, Round(ratio * mean)));
}

}  // namespace

std::vector<std::uint8_t> ComputeEdgeLevels(const CPupilSearchSettings& settings, const vigra::BImage& edges)
{
    const double mean = MeanEdgeStrength(edges);
    std::vector<std::uint8_t> levels;
    for (const double ratio : settings.preset.levelRatios) levels.push_back(LevelOf(ratio, mean));
    return levels;
}

std::vector<std::uint8_t> ComputeEdgeLevels2(const CPupilSearchSettings& settings, const vigra::BImage& edges)
{
    const double mean = MeanEdgeStrength(edges);
    std::vector<std::uint8_t> levels;
    for (const double ratio : settings.preset.levelRatios) {
        const std::uint8_t v = LevelOf(ratio, mean);
        // Only consecutive duplicates are dropped: levels 30, 30, 45, 30 become 30, 45, 30.
        if (levels.empty() || levels.back() != v) levels.push_back(v);
    }
    return levels;
}

int CheckMaskCoverage(const CPupilSearchSettings& settings, vigra::BImage& levelMap, const vigra::BImage& edges,
                      std::uint8_t level)
{
    BuildLevelMap(levelMap, edges, level);
    long n = 0;
    for (auto it = levelMap.begin(); it != levelMap.end(); ++it) n += *it;
    const long area = static_cast<long>(levelMap.width()) * levelMap.height();
    // Example: a 300 x 200 map (area 60000) is rejected above 40000 set pixels, which is about two
    // thirds of the area.
    if (n < settings.preset.minContourPoints || n > area - area / 3) return -1;
    return 0;
}

void EvaluatePupilCandidates(CPupilSearchSettings& settings, CPupilRanking& ranking, const vigra::BImage& levelMap,
                             const vigra::BImage& image, const vigra::BImage& brightMask, double darkThreshold)
{
    const CSegmentationPreset& p = settings.preset;
    CContourFilterParams filter;
    filter.SetMinCircularity(-1.0);
    filter.SetMaxResidual(p.maxContourResidual);
    filter.SetRadiusRange(p.minPupilRadius, p.maxPupilRadius);
    filter.SetMinPoints(p.minContourPoints);
    filter.SetSmallCircleLimits(p.smallCircleRadius, p.smallCircleResidual);

    std::vector<CBoundaryShape> traced;
    TraceContours(filter, traced, levelMap, settings.traceScratch);
    for (CBoundaryShape& shape : MergeCircleCandidates(settings, traced)) {
        // The circle is rounded to integer pixels first, so both the coverage and the disc test
        // use the rounded centre and radius.
        const CIntCircle circle{RoundToCoordinate(shape.circle.x), RoundToCoordinate(shape.circle.y),
                                RoundToCoordinate(shape.circle.r)};
        const int coverage = AngularCoverageDegrees(shape.points, Point2i{circle.x, circle.y});
        double q = 0.0;
        if (!CheckCandidateLimits(settings, image, brightMask, circle, darkThreshold, coverage, q)) continue;
        // The score is the cube of the dark pixels' mean grey, divided by coverage times radius.
        // Example: q = 40, coverage 300, r = 50 gives 64000 / 15000 = 4.27.
        const double score = q * q * q / (static_cast<double>(coverage) * circle.r);
        // Moving the shape out is fine because the vector being looped over is a temporary that
        // only this loop uses.
        ranking.emplace(score, std::move(shape));
    }
}

std::vector<CBoundaryShape> MergeCircleCandidates(const CPupilSearchSettings& settings,
                                                  const std::vector<CBoundaryShape>& traced)
{
    const CSegmentationPreset& p = settings.preset;
    // The output starts with every traced shape, and merged shapes are appended without removing
    // the originals. So n inputs can give up to n + n(n-1)/2 outputs.
    std::vector<CBoundaryShape> out(traced);
    const std::size_t n = traced.size();
    if (n <= 1) return out;

    std::vector<int> coverage(n);
    for (std::size_t i = 0; i < n; ++i)
        coverage[i] = AngularCoverageDegrees(traced[i].points, Point2d{traced[i].circle.x, traced[i].circle.y});

    for (std::size_t i = 0; i < n; ++i) {
        // A pair is merged only when both shapes cover more than mergeMinCoverage degrees about
        // their own fitted centres.
        if (coverage[i] <= p.mergeMinCoverage) continue;
        const CCircleRecord& a = traced[i].circle;
        for (std::size_t j = i + 1; j < n; ++j) {
            const CCircleRecord& b = traced[j].circle;
            // Each pair is compared once (j > i), and the centres and radii must each differ by at
            // most mergeTolerance.
            if (!(std::fabs(a.x - b.x) <= p.mergeTolerance && std::fabs(a.y - b.y) <= p.mergeTolerance &&
                  std::fabs(a.r - b.r) <= p.mergeTolerance && coverage[j] > p.mergeMinCoverage))
                continue;
            CPointArray joined(traced[i].points);
            joined.points.insert(joined.points.end(), traced[j].points.points.begin(), traced[j].points.points.end());
            CCircleRecord fitted;
            try {
                FitEllipseToPoints(fitted, joined.points);
            } catch (const Utils::CUtilsError&) {
                fitted = CCircleRecord{0.0, 0.0, 0.0};  // a failed fit counts as radius 0
            }
            // The joined fit must lie between mergeMinRadius and maxPupilRadius. The negated test
            // also rejects a NaN radius, because both comparisons are then false.
            if (!(fitted.r >= p.mergeMinRadius && fitted.r <= p.maxPupilRadius)) continue;
            const double residual = CircleResidual(joined, fitted);
            const double limit = fitted.r >= p.mergeRadiusSplit ? p.mergeResidualLarge : p.mergeResidualSmall;
            if (residual < limit) out.emplace_back(fitted, std::move(joined));
        }
    }
    return out;
}

CCandidateRegionStats MeasureCandidateRegion(CPupilSearchSettings& settings, const vigra::BImage& image,
                                             const vigra::BImage& brightMask, const CIntCircle& circle)
{
    const int w = image.width(), h = image.height();
    vigra::BImage& disc = settings.discImage;
    vigra::BImage& masked = settings.maskedDiscImage;
    vigra::BImage& dark = settings.darkDiscImage;
    // The three scratch images live in settings and are resized only when the size changes, so
    // their old contents survive between candidates. That is why the box is cleared below.
    ResizeScratch(disc, image);
    ResizeScratch(masked, image);
    ResizeScratch(dark, image);

    // Only the box is ever read, and every box excludes the last column and row, so clearing the box is
    // as good as clearing the whole scratch image.
    const long margin = static_cast<long>(circle.r) + 2;
    const int bx0 = static_cast<int>(std::max(0L, circle.x - margin));
    const int bx1 = static_cast<int>(std::min(static_cast<long>(w - 1), circle.x + margin));
    const int by0 = static_cast<int>(std::max(0L, circle.y - margin));
    const int by1 = static_cast<int>(std::min(static_cast<long>(h - 1), circle.y + margin));
    for (int y = by0; y < by1; ++y)
        for (int x = bx0; x < bx1; ++x) disc(x, y) = masked(x, y) = dark(x, y) = 0;
    // DrawFilledCircle writes 0/1 into the cleared box. It clips to the image and throws for a
    // circle beyond the coordinate limit.
    DrawFilledCircle(disc, circle);

    CCandidateRegionStats stats;
    long discPixels = 0, brightPixels = 0;
    double mean = 0.0, squares = 0.0;
    for (int y = by0; y < by1; ++y)
        for (int x = bx0; x < bx1; ++x) {
            // Only disc pixels are counted: masked receives the disc's bright pixels and dark
            // receives the rest.
            if (!disc(x, y)) continue;
            ++discPixels;
            masked(x, y) = brightMask(x, y) ? 1 : 0;
            dark(x, y) = masked(x, y) ? 0 : 1;
            if (masked(x, y)) {
                ++brightPixels;
                continue;
            }
            // Running mean and sum of squared deviations.
            ++stats.darkPixels;
            const double v = image(x, y);
            const double delta = v - mean;
            mean += delta / stats.darkPixels;
            squares += delta * (v - mean);
        }
    if (stats.darkPixels == 0) return stats;
    stats.mean = mean;
    // This is the population deviation, divided by the dark pixel count. For brightPercent, 100
    // disc pixels of which 12 are bright gives 12.
    stats.deviation = std::sqrt(squares / stats.darkPixels);
    stats.brightPercent = static_cast<double>(brightPixels) / static_cast<double>(discPixels) * 100.0;
    return stats;
}

bool CheckCandidateLimits(CPupilSearchSettings& settings, const vigra::BImage& image, const vigra::BImage& brightMask,
                          const CIntCircle& circle, double darkThreshold, int coverage, double& q)
{
    const CSegmentationPreset& p = settings.preset;
    const double r = circle.r;
    bool covered;
    // There are five radius bands, each with its own minimum coverage. Only the third band also
    // accepts a coverage equal to its minimum.
    if (r < p.coverageRadii[0])
        covered = coverage > p.minCoverage[0];
    else if (r < p.coverageRadii[1])
        covered = coverage > p.minCoverage[1];
    else if (r < p.coverageRadii[2])
        covered = coverage >= p.minCoverage[2];
    else if (r < p.coverageRadii[3])
        covered = coverage > p.minCoverage[3];
    else
        covered = coverage > p.minCoverage[4];
    if (!covered) return false;

    const CCandidateRegionStats stats = MeasureCandidateRegion(settings, image, brightMask, circle);
    if (stats.darkPixels == 0) return false;
    // A candidate passes only with a dark enough mean, a small enough spread and few enough bright
    // pixels. q is written only when it passes.
    if (stats.mean <= darkThreshold && stats.deviation <= p.maxDarkDeviation &&
        stats.brightPercent <= p.maxBrightPercent) {
        q = stats.mean;
        return true;
    }
    return false;
}

}  // namespace Corvane
