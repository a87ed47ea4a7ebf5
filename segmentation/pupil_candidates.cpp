#include "segmentation/pupil_candidates.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>

#include "imaging/byte_vectors.h"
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

// The circles measured so far in one search, with what MeasureCandidateRegion found: the same circle
// comes back at many levels, and its measure depends only on the image and the bright mask.
struct CMeasuredCircle {
    CIntCircle circle;
    CCandidateRegionStats stats;
};
using CMeasuredCircles = std::vector<CMeasuredCircle>;

CCandidateRegionStats Measured(CPupilSearchSettings& settings, const vigra::BImage& image,
                               const vigra::BImage& brightMask, const CIntCircle& circle, CMeasuredCircles& measured)
{
    for (const CMeasuredCircle& m : measured)
        if (m.circle.x == circle.x && m.circle.y == circle.y && m.circle.r == circle.r) return m.stats;
    const CCandidateRegionStats stats = MeasureCandidateRegion(settings, image, brightMask, circle);
    measured.push_back(CMeasuredCircle{circle, stats});
    return stats;
}

bool CheckLimits(CPupilSearchSettings& settings, const vigra::BImage& image, const vigra::BImage& brightMask,
                 const CIntCircle& circle, double darkThreshold, int coverage, double& q, CMeasuredCircles& measured);

void MinMax(const vigra::BImage& image, int& mn, int& mx)
{
    std::uint8_t smallest = 255, largest = 0;
    ByteRange(image.data(), static_cast<std::size_t>(image.width()) * static_cast<std::size_t>(image.height()),
              smallest, largest);
    mn = smallest;
    mx = largest;
}

void BuildLevelMap(vigra::BImage& levelMap, const vigra::BImage& edges, std::uint8_t level)
{
    if (levelMap.size() != edges.size()) levelMap.resize(edges.size());
    const std::size_t n = static_cast<std::size_t>(edges.width()) * static_cast<std::size_t>(edges.height());
    const vigra::UInt8* src = edges.data();
    vigra::UInt8* dst = levelMap.begin();
    const ByteVector levels = SplatBytes(level), ones = SplatBytes(1);
    std::size_t i = 0;
    for (; i + kByteLanes <= n; i += kByteLanes) StoreBytes(dst + i, AtLeastMask(LoadBytes(src + i), levels) & ones);
    for (; i < n; ++i) dst[i] = src[i] >= level ? 1 : 0;
}

// How many edge pixels hold each strength.
using CEdgeHistogram = std::array<std::uint64_t, 256>;

CEdgeHistogram HistogramOf(const vigra::BImage& edges)
{
    // Four partial histograms: runs of equal strengths (most of an edge map is 0) would otherwise
    // wait on the same counter.
    std::uint32_t partial[4][256] = {};
    const std::size_t n = static_cast<std::size_t>(edges.width()) * static_cast<std::size_t>(edges.height());
    const vigra::UInt8* p = edges.data();
    std::size_t i = 0;
    for (; i + 4 <= n; i += 4) {
        ++partial[0][p[i]];
        ++partial[1][p[i + 1]];
        ++partial[2][p[i + 2]];
        ++partial[3][p[i + 3]];
    }
    for (; i < n; ++i) ++partial[0][p[i]];
    CEdgeHistogram histogram{};
    for (int v = 0; v < 256; ++v)
        histogram[v] = std::uint64_t{partial[0][v]} + partial[1][v] + partial[2][v] + partial[3][v];
    return histogram;
}

// The mean strength over the pixels in [5, 245], 0 when there is none. The sum of whole numbers is
// exact in a double, so summing by strength gives the same mean as summing pixel by pixel.
double MeanEdgeStrength(const CEdgeHistogram& histogram)
{
    double sum = 0.0;
    std::uint64_t count = 0;
    for (int v = 5; v <= 245; ++v) {
        sum += static_cast<double>(v) * static_cast<double>(histogram[v]);
        count += histogram[v];
    }
    return count > 0 ? sum / static_cast<double>(count) : 0.0;
}

// Pixels at or above level.
long PixelsAtLeast(const CEdgeHistogram& histogram, std::uint8_t level)
{
    std::uint64_t n = 0;
    for (int v = level; v < 256; ++v) n += histogram[v];
    return static_cast<long>(n);
}

void ClearBorder(vigra::BImage& image)
{
    const int w = image.width(), h = image.height();
    std::fill(&image(0, 0), &image(0, 0) + w, std::uint8_t{0});
    std::fill(&image(0, h - 1), &image(0, h - 1) + w, std::uint8_t{0});
    for (int y = 1; y < h - 1; ++y) image(0, y) = image(w - 1, y) = 0;
}

// The coverage check of CheckMaskCoverage from a count of set pixels.
bool CoverageFits(const CPupilSearchSettings& settings, long setPixels, long area)
{
    return !(setPixels < settings.preset.minContourPoints || setPixels > area - area / 3);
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

std::uint8_t LevelOf(double ratio, double mean)
{
    return static_cast<std::uint8_t>(std::min(255.0, Round(ratio * mean)));
}

std::vector<std::uint8_t> LevelsOf(const CPupilSearchSettings& settings, double mean, bool skipRepeats)
{
    std::vector<std::uint8_t> levels;
    for (const double ratio : settings.preset.levelRatios) {
        const std::uint8_t v = LevelOf(ratio, mean);
        if (!skipRepeats || levels.empty() || levels.back() != v) levels.push_back(v);
    }
    return levels;
}

// EvaluatePupilCandidates on the level map (edges >= level) without building it.
void EvaluateLevel(CPupilSearchSettings& settings, CPupilRanking& ranking, const vigra::BImage& edges,
                   std::uint8_t level, bool borderClear, const vigra::BImage& image, const vigra::BImage& brightMask,
                   double darkThreshold, CMeasuredCircles& measured);

void LocatePupil(CPupilSearchSettings& settings, std::vector<CPointArray>& candidates, const vigra::BImage& image,
                 ELevelWalk walk)
{
    if (image.width() <= 0 || image.height() <= 0) throw Segmentation::CSegmentationError("empty image");
    CPupilSearchImages& scratch = settings.images;
    vigra::BImage& edges = scratch.edges;
    if (settings.useEdgeMapA)
        BuildEdgeMapA(settings, edges, image, scratch);
    else
        BuildEdgeMapB(settings, edges, image, scratch);

    int mn = 0, mx = 0;
    MinMax(image, mn, mx);
    const double threshold = DarkThreshold(settings.preset, mn, mx);
    vigra::BImage& bright = scratch.bright;
    BuildBrightMask(bright, image, mn, mx);

    // Every level map is edges >= level: the tracer reads the edge map at the level, and the coverage
    // check counts from the strength histogram.
    const CEdgeHistogram histogram = HistogramOf(edges);
    const double mean = MeanEdgeStrength(histogram);
    // The tracer never starts or walks on the border; with it cleared (after the histogram has
    // counted it) the tracer needs no bounds tests.
    ClearBorder(edges);
    const long area = static_cast<long>(edges.width()) * edges.height();
    CPupilRanking ranking;
    CMeasuredCircles measured;
    if (walk == ELevelWalk::AllLevels) {
        for (const std::uint8_t level : LevelsOf(settings, mean, false))
            EvaluateLevel(settings, ranking, edges, level, true, image, bright, threshold, measured);
    } else {
        for (const std::uint8_t level : LevelsOf(settings, mean, true)) {
            if (!CoverageFits(settings, PixelsAtLeast(histogram, level), area)) continue;
            EvaluateLevel(settings, ranking, edges, level, true, image, bright, threshold, measured);
            if (ranking.size() > kEnoughRankedShapes) break;
        }
    }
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
    double t = Round(mn + (mx - mn) * preset.thresholdFactor * (1.0 - mn * 0.00392156862745098));
    if (mn + preset.thresholdOffset > t) t = mn + preset.thresholdOffset;
    if (t <= preset.thresholdLow) return preset.thresholdLow;
    if (t > preset.thresholdHigh) return preset.thresholdHigh;
    return t;
}

void BuildBrightMask(vigra::BImage& mask, const vigra::BImage& image, int mn, int mx)
{
    const auto limit = static_cast<std::uint8_t>(mn + static_cast<int>(Round((mx - mn) * 0.3)));
    if (mask.size() != image.size()) mask.resize(image.size());
    const std::size_t n = static_cast<std::size_t>(image.width()) * static_cast<std::size_t>(image.height());
    const vigra::UInt8* src = image.data();
    vigra::UInt8* dst = mask.begin();
    const ByteVector limits = SplatBytes(limit), ones = SplatBytes(1);
    std::size_t i = 0;
    for (; i + kByteLanes <= n; i += kByteLanes) StoreBytes(dst + i, AtLeastMask(LoadBytes(src + i), limits) & ones);
    for (; i < n; ++i) dst[i] = src[i] >= limit ? 1 : 0;
}

std::vector<std::uint8_t> ComputeEdgeLevels(const CPupilSearchSettings& settings, const vigra::BImage& edges)
{
    return LevelsOf(settings, MeanEdgeStrength(HistogramOf(edges)), false);
}

std::vector<std::uint8_t> ComputeEdgeLevels2(const CPupilSearchSettings& settings, const vigra::BImage& edges)
{
    return LevelsOf(settings, MeanEdgeStrength(HistogramOf(edges)), true);
}

int CheckMaskCoverage(const CPupilSearchSettings& settings, vigra::BImage& levelMap, const vigra::BImage& edges,
                      std::uint8_t level)
{
    BuildLevelMap(levelMap, edges, level);
    long n = 0;
    for (auto it = levelMap.begin(); it != levelMap.end(); ++it) n += *it;
    const long area = static_cast<long>(levelMap.width()) * levelMap.height();
    return CoverageFits(settings, n, area) ? 0 : -1;
}

void EvaluatePupilCandidates(CPupilSearchSettings& settings, CPupilRanking& ranking, const vigra::BImage& levelMap,
                             const vigra::BImage& image, const vigra::BImage& brightMask, double darkThreshold)
{
    CMeasuredCircles measured;
    EvaluateLevel(settings, ranking, levelMap, 1, false, image, brightMask, darkThreshold, measured);
}

namespace {

void EvaluateLevel(CPupilSearchSettings& settings, CPupilRanking& ranking, const vigra::BImage& edges,
                   std::uint8_t level, bool borderClear, const vigra::BImage& image, const vigra::BImage& brightMask,
                   double darkThreshold, CMeasuredCircles& measured)
{
    const CSegmentationPreset& p = settings.preset;
    CContourFilterParams filter;
    filter.SetMinCircularity(-1.0);
    filter.SetMaxResidual(p.maxContourResidual);
    filter.SetRadiusRange(p.minPupilRadius, p.maxPupilRadius);
    filter.SetMinPoints(p.minContourPoints);
    filter.SetSmallCircleLimits(p.smallCircleRadius, p.smallCircleResidual);

    std::vector<CBoundaryShape> traced;
    TraceContoursAtLevel(filter, traced, edges, level, settings.traceScratch, borderClear);
    for (CBoundaryShape& shape : MergeCircleCandidates(settings, traced)) {
        const CIntCircle circle{RoundToCoordinate(shape.circle.x), RoundToCoordinate(shape.circle.y),
                                RoundToCoordinate(shape.circle.r)};
        const int coverage = AngularCoverageDegrees(shape.points, Point2i{circle.x, circle.y});
        double q = 0.0;
        if (!CheckLimits(settings, image, brightMask, circle, darkThreshold, coverage, q, measured)) continue;
        const double score = q * q * q / (static_cast<double>(coverage) * circle.r);
        ranking.emplace(score, std::move(shape));
    }
}

}  // namespace

std::vector<CBoundaryShape> MergeCircleCandidates(const CPupilSearchSettings& settings,
                                                  const std::vector<CBoundaryShape>& traced)
{
    const CSegmentationPreset& p = settings.preset;
    std::vector<CBoundaryShape> out(traced);
    const std::size_t n = traced.size();
    if (n <= 1) return out;

    std::vector<int> coverage(n);
    for (std::size_t i = 0; i < n; ++i)
        coverage[i] = AngularCoverageDegrees(traced[i].points, Point2d{traced[i].circle.x, traced[i].circle.y});

    for (std::size_t i = 0; i < n; ++i) {
        if (coverage[i] <= p.mergeMinCoverage) continue;
        const CCircleRecord& a = traced[i].circle;
        for (std::size_t j = i + 1; j < n; ++j) {
            const CCircleRecord& b = traced[j].circle;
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
    const auto boxWidth = static_cast<std::size_t>(std::max(0, bx1 - bx0));
    for (int y = by0; y < by1 && boxWidth > 0; ++y) {
        std::memset(&disc(bx0, y), 0, boxWidth);
        std::memset(&masked(bx0, y), 0, boxWidth);
        std::memset(&dark(bx0, y), 0, boxWidth);
    }
    DrawFilledCircle(disc, circle);

    CCandidateRegionStats stats;
    long discPixels = 0, brightPixels = 0;
    double mean = 0.0, squares = 0.0;
    for (int y = by0; y < by1; ++y) {
        // The disc covers one span of each row; only that span is visited, in the same order.
        int first = bx0, last = bx1 - 1;
        while (first <= last && !disc(first, y)) ++first;
        while (last >= first && !disc(last, y)) --last;
        for (int x = first; x <= last; ++x) {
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
    }
    if (stats.darkPixels == 0) return stats;
    stats.mean = mean;
    stats.deviation = std::sqrt(squares / stats.darkPixels);
    stats.brightPercent = static_cast<double>(brightPixels) / static_cast<double>(discPixels) * 100.0;
    return stats;
}

bool CheckCandidateLimits(CPupilSearchSettings& settings, const vigra::BImage& image, const vigra::BImage& brightMask,
                          const CIntCircle& circle, double darkThreshold, int coverage, double& q)
{
    CMeasuredCircles measured;
    return CheckLimits(settings, image, brightMask, circle, darkThreshold, coverage, q, measured);
}

namespace {

bool CheckLimits(CPupilSearchSettings& settings, const vigra::BImage& image, const vigra::BImage& brightMask,
                 const CIntCircle& circle, double darkThreshold, int coverage, double& q, CMeasuredCircles& measured)
{
    const CSegmentationPreset& p = settings.preset;
    const double r = circle.r;
    bool covered;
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

    const CCandidateRegionStats stats = Measured(settings, image, brightMask, circle, measured);
    if (stats.darkPixels == 0) return false;
    if (stats.mean <= darkThreshold && stats.deviation <= p.maxDarkDeviation &&
        stats.brightPercent <= p.maxBrightPercent) {
        q = stats.mean;
        return true;
    }
    return false;
}

}  // namespace

}  // namespace Corvane
