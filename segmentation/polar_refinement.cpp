#include "segmentation/polar_refinement.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <vector>

#include "imaging/exceptions.h"
#include "imaging/math_constants.h"
#include "imaging/median_of.h"
#include "imaging/round.h"
#include "segmentation/coordinates.h"
#include "segmentation/profile_peaks.h"

namespace Corvane {

namespace {

constexpr int kSectors = 16;
constexpr int kSectorColumns = 32;
constexpr int kDepth = 40;                // window rows
constexpr int kInvalidAbove = 230;        // brighter pixels (reflections) make their cell unusable
constexpr int kContourSamples = 256;

// Unit direction of each sector: the ray of its column 15, rounded to four decimals.
struct SectorDirection {
    double cos;
    double sin;
};

std::array<SectorDirection, kSectors> SectorDirections()
{
    std::array<SectorDirection, kSectors> table{};
    for (int k = 0; k < kSectors; ++k) {
        const double angle = 2.0 * kPi * (kSectorColumns * k + 15) / kRefinePolarColumns;
        table[static_cast<std::size_t>(k)] = {Round(std::cos(angle) * 1e4) / 1e4, Round(std::sin(angle) * 1e4) / 1e4};
    }
    return table;
}

// Median radial step of each window row over the sector's columns, smoothed, and its peaks.
CSectorPeaks ProfileOfSector(const GRAY_IMAGE& polar, int sector, int rlo)
{
    const int height = static_cast<int>(polar.height);
    const auto pixel = [&](int row, int col) {
        return static_cast<int>(polar.data[static_cast<std::size_t>(row) * kRefinePolarColumns + static_cast<std::size_t>(col)]);
    };

    CSectorPeaks out;
    std::array<std::vector<double>, kDepth - 1> cells;
    for (int col = kSectorColumns * sector; col < kSectorColumns * (sector + 1); ++col) {
        bool clean = true;
        for (int j = 0; j < kDepth - 1; ++j) {
            const int row = rlo + j;
            // A cell needs its row and the next one inside the polar image.
            if (row + 1 >= height || pixel(row, col) > kInvalidAbove) {
                clean = false;
                continue;
            }
            cells[static_cast<std::size_t>(j)].push_back(pixel(row + 1, col) - pixel(row, col));
        }
        if (clean) ++out.cleanColumns;
    }

    std::array<double, kDepth - 1> m{};
    int usable = kDepth - 3;
    for (int j = 0; j < kDepth - 1; ++j) {
        if (cells[static_cast<std::size_t>(j)].empty())
            --usable;
        else
            m[static_cast<std::size_t>(j)] = MedianOf(cells[static_cast<std::size_t>(j)]);
    }
    m[0] = 0.0;
    std::array<double, kDepth - 1> smooth = m;
    for (int j = 1; j <= kDepth - 3; ++j)
        smooth[static_cast<std::size_t>(j)] =
            (m[static_cast<std::size_t>(j) - 1] + m[static_cast<std::size_t>(j)] + m[static_cast<std::size_t>(j) + 1]) / 3.0;
    smooth[kDepth - 2] = 0.0;

    if (usable > 0) FindProfilePeaks(smooth.data(), usable, out.positions, out.values, 0.1);
    return out;
}

}  // namespace

namespace {

// A sector's peaks as the radius rules read them: offset P(i) and value V(i) of peak i, n peaks.
struct CPeakList {
    const CSectorPeaks& peaks;
    std::size_t n;
    int P(std::size_t i) const { return peaks.positions[i]; }
    double V(std::size_t i) const { return peaks.values[i]; }
};

// 16 to 29 clean columns: every rule that matches overrides the earlier ones.
int OffsetWithFewCleanColumns(const CPeakList& k)
{
    int offset = k.P(0);
    if (k.P(0) <= 14 && k.V(1) > 2 * k.V(0) && k.P(1) - k.P(0) < 20) offset = k.P(1);
    if (k.P(0) <= 10 && k.V(0) > 2 * k.V(1)) offset = k.P(1);
    if (k.P(0) <= 9 && k.P(1) - k.P(0) < 25) offset = k.P(1);
    if (k.P(0) <= 5) {
        offset = k.P(1);
        if (k.n >= 3 && k.V(2) > k.V(1)) offset = k.P(2);
    }
    return offset;
}

// 30 or more clean columns: the first band that holds the first peak decides whether the second one,
// stronger and not too far, replaces it.
int OffsetByFirstPeakBand(const CPeakList& k)
{
    const int p0 = k.P(0), p1 = k.P(1);
    const double v0 = k.V(0), v1 = k.V(1);
    bool second = false;
    if (p0 <= 4)
        second = v1 > v0 && p1 < 35;
    else if (p0 <= 6)
        second = v1 > v0 && p1 < 30;
    else if (p0 <= 14)
        second = v1 > 2 * v0 && p1 - p0 < 15;
    else if (p0 <= 15)
        second = v1 > 1.5 * v0 && p1 < 34;
    else if (p0 <= 18)
        second = (v1 > 2.5 * v0 && p1 < 34) || (v1 > v0 + 3.0 && p1 <= 30);
    return second ? p1 : p0;
}

// 30 or more clean columns, after the band: when the first two peaks are about as strong, a clearly
// stronger third (or, past an equally weak third, fourth) peak near the start wins.
int OffsetPastWeakPeaks(const CPeakList& k, int offset)
{
    if (k.n < 3 || !(k.V(1) - k.V(0) <= 2.0)) return offset;
    if (k.V(2) > 2 * k.V(1) && k.P(2) < 24) offset = k.P(2);
    if (k.n >= 4 && k.V(2) - k.V(1) <= 2.0 && k.V(3) > 2 * k.V(2) && k.P(3) < 25) offset = k.P(3);
    return offset;
}

}  // namespace

// Near the window's start a stronger or clearly separated later step usually is the real boundary and the
// first one a shadow or lashes.
int ChooseSectorRadius(const CSectorPeaks& s, int rlo)
{
    const CPeakList peaks{s, std::min(s.positions.size(), s.values.size())};
    if (peaks.n == 0) return 0;
    if (peaks.n == 1) return peaks.P(0) <= 5 ? 0 : peaks.P(0) + rlo;
    if (s.cleanColumns < 16) return 0;
    if (s.cleanColumns < 30) return OffsetWithFewCleanColumns(peaks) + rlo;
    return OffsetPastWeakPeaks(peaks, OffsetByFirstPeakBand(peaks)) + rlo;
}

namespace {

// Middle of the first contour's points, by the running extremes (a coordinate that raises the maximum
// is not also tested against the minimum).
Point2d ContourMiddle(const CPointArray& points)
{
    int minX = 639, minY = 479, maxX = 0, maxY = 0;
    for (const Point2d& p : points.points) {
        const int x = TruncToCoordinate(p.x), y = TruncToCoordinate(p.y);
        if (x > maxX)
            maxX = x;
        else if (x < minX)
            minX = x;
        if (y > maxY)
            maxY = y;
        else if (y < minY)
            minY = y;
    }
    return {static_cast<double>((maxX - minX) / 2 + minX), static_cast<double>((maxY - minY) / 2 + minY)};
}

}  // namespace

void RefineBoundaryOnStrip(const CBoundaryRefineParams& params, CFourierContour& contour, CCircleRecord& circle,
                           const GRAY_IMAGE& polar)
{
    if (!polar.data || polar.width != kRefinePolarColumns || polar.height == 0)
        throw Segmentation::CSegmentationError("boundary refinement: the polar image must be 512 columns wide");
    if (params.variant != 0) throw Segmentation::CSegmentationError("boundary refinement: unknown variant");
    if (!std::isfinite(circle.x) || !std::isfinite(circle.y))
        throw Segmentation::CSegmentationError("boundary refinement: circle centre is not finite");

    const double cx = circle.x, cy = circle.y;
    const int r0 = RoundToCoordinate(circle.r);
    const int rlo = std::max(r0 - params.halfWidth, 0);

    static const std::array<SectorDirection, kSectors> directions = SectorDirections();
    CIntPointList points;
    for (int k = 0; k < kSectors; ++k) {
        const int r = ChooseSectorRadius(ProfileOfSector(polar, k, rlo), rlo);
        if (r == 0) continue;
        const SectorDirection& d = directions[static_cast<std::size_t>(k)];
        points.push_back({TruncToCoordinate(std::ceil(cx + r * d.cos)), TruncToCoordinate(std::ceil(cy + r * d.sin))});
    }
    if (points.size() < 3) throw 1;

    // First fit, and the points' residuals against it at the nearest of its 256 angles.
    const Point2d centre{cx, cy};
    contour.Fit(points, centre, 2);
    CPointArray firstPoints;
    std::vector<double> firstRadii;
    contour.Evaluate(firstPoints, firstRadii, kContourSamples, centre);

    std::vector<double> residuals;
    for (const Point2i& p : points) {
        const double dx = p.x - cx, dy = p.y - cy;
        double a = std::atan2(dy, dx);
        if (a < 0.0) a += 2.0 * kPi;
        const int index = static_cast<int>(Round(a / (2.0 * kPi / kContourSamples))) % kContourSamples;
        residuals.push_back(std::fabs(firstRadii[static_cast<std::size_t>(index)] - std::sqrt(dx * dx + dy * dy)));
    }
    const double limit = MedianOf(residuals) + 4.0;
    CIntPointList inliers;
    for (std::size_t i = 0; i < points.size(); ++i)
        if (residuals[i] < limit) inliers.push_back(points[i]);
    if (inliers.size() < 3) throw 1;

    const Point2d finalCentre = inliers.size() < points.size() ? ContourMiddle(firstPoints) : centre;
    contour.Fit(inliers, finalCentre, inliers.size() == static_cast<std::size_t>(kSectors) ? 3 : 2);
    circle.x = finalCentre.x;
    circle.y = finalCentre.y;
    circle.r = contour.FindHarmonic(0);
}

}  // namespace Corvane
