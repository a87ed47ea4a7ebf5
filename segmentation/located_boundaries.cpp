/*
 * Finds the pupil boundary and, for each pupil candidate, an iris boundary, working on 512-column
 * polar images that CRaySampler samples around a centre in a 640 x 480 grey image.
 * CollectBoundaryPoints samples around a seed circle and passes the strip to
 * SearchPolarEdgePoints, which refines a Fourier contour and turns it into 512 points. For the
 * iris, BuildBoundaryPairs calls ComputeBoundaryContours, which calls TraceBoundaryContours. For
 * each candidate that runs BuildRadiusProfile512 (side radii from the polar image, optional
 * recentring, a radius per column), then RefitSideSectors, then the frame check. A shared flag
 * vector drops each candidate that fails any stage, and the surviving circles and point lists are
 * then compacted so their indices stay aligned.
 */
#include "segmentation/located_boundaries.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdlib>

#include "imaging/exceptions.h"
#include "imaging/fits.h"
#include "imaging/math_constants.h"
#include "imaging/ray_sampler.h"
#include "segmentation/circle_finder.h"
#include "segmentation/coordinates.h"
#include "segmentation/limbus_search.h"

namespace Corvane {

namespace {

// Every boundary stage accepts only a grey image of exactly this size; IsFullImage rejects any
// other.
constexpr int kFullWidth = 640;
constexpr int kFullHeight = 480;
// Polar images have 512 angle columns and 256 radius rows; 512 is also the point count both lists
// need before BuildBoundaryPairs forms a pair.
constexpr int kPolarColumns = 512;
constexpr int kPolarRows = 256;

// A null pointer, missing pixel data or any other size gives false, and the callers then throw
// before sampling anything.
bool IsFullImage(const GRAY_IMAGE* image)
{
    return image && image->data && image->width == kFullWidth && image->height == kFullHeight;
}

void RequirePolar(const GRAY_IMAGE& polar)
{
    // Only the width is fixed; any non-zero height passes.
    if (!polar.data || polar.width != kPolarColumns || polar.height == 0)
        throw Segmentation::CSegmentationError("polar image must be 512 columns wide");
}

CGrayImageOwner SamplePolar(const GRAY_IMAGE& image, int cx, int cy)
{
    // The returned owner holds the new pixel buffer, so the polar image lives as long as the
    // caller keeps it.
    CGrayImageOwner polar(CreateGrayImage(kPolarColumns, kPolarRows, true));
    CRaySampler(Point2d{static_cast<double>(cx), static_cast<double>(cy)}).SampleImage(polar.get(), &image);
    return polar;
}

void ResamplePolar(GRAY_IMAGE& polar, const GRAY_IMAGE& image, int cx, int cy)
{
    // Writes into the caller's existing polar buffer, so after this call that buffer holds rays
    // around the new centre rather than the old one.
    CRaySampler(Point2d{static_cast<double>(cx), static_cast<double>(cy)}).SampleImage(&polar, &image);
}

bool InSideRange(int r) { return r >= kIrisMinSideRadius && r <= kIrisMaxSideRadius; }

}  // namespace

// ---------------------------------------------------------------------------------------------------
// Pure steps.

bool ChooseIrisSideRadii(int a, int b, int& right, int& left)
{
    // Worked cases: (30, 80) gives right 30, left 80; (250, 40) gives right 40, left 40; (30, 5)
    // gives right 30, left 30; (5, 250) returns false.
    if (InSideRange(a))
        right = a;
    else if (InSideRange(b))
        right = b;
    else
        return false;
    // When b is out of range, left copies right, so both sides share the one usable radius.
    left = InSideRange(b) ? b : right;
    return true;
}

// For example, right 100 and left 93 differ by 7 and trigger a recentring; 100 and 95 do not.
bool NeedsRecentring(int right, int left) { return std::abs(right - left) > 5; }

int RecentredCentreX(int cx, int right, int left)
{
    // Worked example: cx 300, right 100, left 80 gives edge 221; (300 + 100 - 221) / 2 = 89.5,
    // ceil 90, new centre 311, midway between the edges 221 and 400.
    const int edge = cx - left + 1;
    return edge + static_cast<int>(std::ceil((cx + right - edge) / 2.0));
}

void MergeRecentredRadii(int a, int b, int& right, int& left)
{
    // Both zero means the second search found nothing, so the first search's radii stay as they
    // were.
    if (a == 0 && b == 0) return;
    right = a != 0 ? a : b;
    left = b != 0 ? b : a;
}

void KeepIrisInsideImage(int cx, int width, int& right, int& left)
{
    // This line runs first and only when the left edge is inside, so an iris that overflows on
    // both sides skips it and only the next line applies. For example, cx 600, width 640, right
    // 60, left 50 gives right 50.
    if (cx - left >= 0 && cx + right > width) right = left;
    if (cx - left < 0) left = right;
}

std::array<int, 512> IrisRadiusProfile512(int right, int left)
{
    std::array<int, 512> r{};
    // For example, right 100 and left 80: column 127 gives (67 * -20 / 135) + 100 = 90.07,
    // truncated to 90. Column 195 reaches left exactly, and column 491 reaches right exactly, so
    // the ramps join the flat runs.
    for (int k = 0; k < 512; ++k) {
        double v;
        if (k < 60)
            v = right;
        else if (k < 196)
            v = (k - 60) * static_cast<double>(left - right) / 135.0 + right;
        else if (k < 276)
            v = left;
        else if (k < 492)
            v = (k - 276) * static_cast<double>(right - left) / 215.0 + left;
        else
            v = right;
        // Truncation drops the fraction, so ramp values never round up past the exact line.
        r[static_cast<std::size_t>(k)] = static_cast<int>(std::trunc(v));
    }
    return r;
}

bool IrisContourWithinFrame(const CPointArray& points)
{
    // The frame test needs the first point as its start, so an empty list is accepted here rather
    // than indexed.
    if (points.empty()) return true;
    int minX = TruncToCoordinate(points.points[0].x), maxX = minX;
    int minY = TruncToCoordinate(points.points[0].y), maxY = minY;
    for (const Point2d& p : points.points) {
        const int x = TruncToCoordinate(p.x), y = TruncToCoordinate(p.y);
        minX = std::min(minX, x);
        maxX = std::max(maxX, x);
        minY = std::min(minY, y);
        maxY = std::max(maxY, y);
    }
    // All four bounds are strict, so a point truncated to exactly -639 or 1278 in x fails the
    // check.
    return minX > -639 && maxX < 1278 && minY > -479 && maxY < 958;
}

// ---------------------------------------------------------------------------------------------------
// The pupil boundary.

void CCircleFinder::CollectBoundaryPoints(CFourierContour& contour, CPointArray& points, const GRAY_IMAGE* image,
                                          const CIntCircle& seed) const
{
    // Sampling assumes the full-size grey image; any other input is an error here rather than a
    // silent failure.
    if (!IsFullImage(image)) throw Segmentation::CSegmentationError("boundary points: the image must be 640 x 480");
    // The seed centre must lie strictly inside: x in 1..639 and y in 1..479; a centre on row or
    // column 0 is rejected.
    if (seed.x <= 0 || seed.x >= kFullWidth || seed.y <= 0 || seed.y >= kFullHeight)
        throw Segmentation::CSegmentationError("boundary points: circle centre outside the image");
    const CGrayImageOwner polar = SamplePolar(*image, seed.x, seed.y);
    // The edge search uses the member radiusRatio as the ratio against the parameter half width.
    SearchPolarEdgePoints(CBoundaryRefineParams{20, 0}, points, contour, seed, *polar, radiusRatio);
}

void CCircleFinder::SearchPolarEdgePoints(const CBoundaryRefineParams& params, CPointArray& points,
                                          CFourierContour& contour, const CIntCircle& seed, const GRAY_IMAGE& polar,
                                          double ratio) const
{
    // The list is cleared before any check, so every early return leaves it empty, and callers can
    // test its size.
    points.points.clear();
    RequirePolar(polar);
    // The negated comparison also returns when the product is NaN, as well as when the seed radius
    // is too small.
    if (!(seed.r > params.halfWidth * ratio)) return;

    CCircleRecord circle{static_cast<double>(seed.x), static_cast<double>(seed.y), static_cast<double>(seed.r)};
    RefineBoundaryOnStrip(params, contour, circle, polar);
    // A zeroth harmonic that is not positive (or is NaN) means no usable contour, and the list
    // stays empty.
    if (!(contour.FindHarmonic(0) > 0.0)) return;
    // The centre passed here is the circle after RefineBoundaryOnStrip, which takes it by
    // reference.
    points = contour.ToPoints(kPolarColumns, Point2d{circle.x, circle.y});
    // Every point is shifted one pixel left after conversion.
    for (Point2d& p : points.points) p.x -= 1.0;
}

// ---------------------------------------------------------------------------------------------------
// The iris boundary of each candidate.

bool CCircleFinder::BuildBoundaryPairs(const GRAY_IMAGE* image, const std::vector<CEvaluatedCandidate>& candidates,
                                       std::vector<CPupilIrisPair>& pairs) const
{
    if (candidates.empty()) return false;
    std::vector<CCircleRecord> pupilCircles, irisCircles;
    std::vector<CPointArray> pupilPoints, irisPoints;
    for (const CEvaluatedCandidate& c : candidates) {
        pupilCircles.push_back(c.pupil.circle);
        pupilPoints.push_back(c.pupil.points);
    }
    // This filters the four vectors down to the candidates that survived, so index i below counts
    // surviving candidates, not entries of candidates.
    const bool any = ComputeBoundaryContours(image, pupilCircles, pupilPoints, irisCircles, irisPoints);
    for (std::size_t i = 0; i < pupilPoints.size(); ++i)
        if (pupilPoints[i].size() == kPolarColumns && irisPoints[i].size() == kPolarColumns)
            pairs.emplace_back(CBoundaryRecord(pupilCircles[i], pupilPoints[i]), CBoundaryRecord(irisCircles[i], irisPoints[i]));
    // The result can be true even when no pair was appended; pairs is only appended to, never
    // cleared.
    return any;
}

bool CCircleFinder::ComputeBoundaryContours(const GRAY_IMAGE* image, std::vector<CCircleRecord>& pupilCircles,
                                            std::vector<CPointArray>& pupilPoints, std::vector<CCircleRecord>& irisCircles,
                                            std::vector<CPointArray>& irisPoints) const
{
    if (!IsFullImage(image)) throw Segmentation::CSegmentationError("boundary contours: the image must be 640 x 480");
    if (pupilPoints.size() != pupilCircles.size())
        throw Segmentation::CSegmentationError("boundary contours: one point list per pupil circle");

    CGrayImageOwner grey(CreateGrayImage(kFullWidth, kFullHeight, false));
    // A failed copy raises the image error instead of tracing on an uninitialised buffer.
    if (!CopyGrayImage(image, grey.get())) ThrowImageError();

    const std::size_t n = pupilCircles.size();
    // Every candidate starts enabled; TraceBoundaryContours clears the flag of each one that
    // fails.
    std::vector<bool> flags(n, true);
    std::vector<CIntCircle> pupils;
    std::vector<CGrayImageOwner> polars;
    for (const CCircleRecord& c : pupilCircles) {
        // Each pupil circle is rounded once, and that same integer circle is used for the polar
        // centre, the iris search and the returned pupil circle.
        pupils.push_back(RoundCircle(c));
        polars.push_back(SamplePolar(*grey, pupils.back().x, pupils.back().y));
    }

    // Cleared so that the block TraceBoundaryContours appends starts at index 0 and lines up with
    // the candidates.
    irisPoints.clear();
    std::vector<CIntCircle> irises;
    const bool result = TraceBoundaryContours(*grey, polars, flags, pupils, irises, pupilPoints, irisPoints);

    std::vector<CCircleRecord> keptPupils, keptIrises;
    std::vector<CPointArray> keptPupilPoints, keptIrisPoints;
    for (std::size_t i = 0; i < n; ++i) {
        if (!flags[i]) continue;
        // Surviving pupil circles come back as the rounded integer values, so any fractional
        // centre or radius is lost.
        keptPupils.push_back(ToDoubleCircle(pupils[i]));
        keptIrises.push_back(ToDoubleCircle(irises[i]));
        keptPupilPoints.push_back(std::move(pupilPoints[i]));
        keptIrisPoints.push_back(std::move(irisPoints[i]));
    }
    pupilCircles = std::move(keptPupils);
    irisCircles = std::move(keptIrises);
    pupilPoints = std::move(keptPupilPoints);
    irisPoints = std::move(keptIrisPoints);
    return result;
}

bool CCircleFinder::TraceBoundaryContours(const GRAY_IMAGE& grey, std::vector<CGrayImageOwner>& polars,
                                          std::vector<bool>& flags, const std::vector<CIntCircle>& pupilCircles,
                                          std::vector<CIntCircle>& irisCircles, const std::vector<CPointArray>& pupilPoints,
                                          std::vector<CPointArray>& irisPoints) const
{
    const std::size_t n = pupilCircles.size();
    // Sized before the argument checks, so the candidate loop can write irisCircles[i] by index.
    irisCircles.resize(n);
    if (!IsFullImage(&grey)) throw Segmentation::CSegmentationError("boundary contours: the grey copy must be 640 x 480");
    if (polars.size() != n || flags.size() != n || pupilPoints.size() != n)
        throw Segmentation::CSegmentationError("boundary contours: one polar image, flag and point list per candidate");
    irisPoints.resize(irisPoints.size() + n);
    // The pointer is taken after the resize, so growing the vector cannot leave it dangling; it
    // addresses the n new lists.
    CPointArray* iris = &irisPoints[irisPoints.size() - n];

    bool any = false;
    for (std::size_t i = 0; i < n; ++i) {
        if (!flags[i]) continue;
        // Each stage runs only if the previous one succeeded; a candidate without a polar image
        // fails at once.
        bool ok = polars[i] && BuildRadiusProfile512(grey, *polars[i], pupilCircles[i], iris[i], irisCircles[i]);
        ok = ok && RefitSideSectors(iris[i], irisCircles[i]);
        ok = ok && IrisContourWithinFrame(iris[i]);
        if (ok) {
            const std::vector<Point2d>& p = iris[i].points;
            // The radius is half the x distance between column 0 (angle 0) and column 256 (half a
            // turn). For example, x 420 and 220 give 100.
            irisCircles[i].r = TruncToCoordinate(std::fabs(p[0].x - p[p.size() / 2].x) * 0.5);
        }
        // A failed candidate is switched off here, so ComputeBoundaryContours leaves it out when
        // compacting.
        flags[i] = ok;
        any = any || ok;
    }
    return any;
}

bool CCircleFinder::BuildRadiusProfile512(const GRAY_IMAGE& grey, GRAY_IMAGE& polar, const CIntCircle& pupil,
                                          CPointArray& irisPoints, CIntCircle& irisCircle) const
{
    std::pair<int, int> radii;
    // The first search allows radii 13..200; the third limit is 60 here and 50 in the second
    // search.
    FindRadiiInPolar(radii, polar, CRadiusSearchLimits{13, 200, 60}, pupil);
    int right = 0, left = 0;
    // Both radii out of range, including the 0, 0 that FindRadiiInPolar reports on failure, ends
    // this candidate.
    if (!ChooseIrisSideRadii(radii.first, radii.second, right, left)) return false;

    int cx = pupil.x;
    const int cy = pupil.y;
    if (NeedsRecentring(right, left)) {
        cx = RecentredCentreX(cx, right, left);
        // The caller's polar image is overwritten, so later users of polars[i] see the recentred
        // rays.
        ResamplePolar(polar, grey, cx, cy);
        FindRadiiInPolar(radii, polar, CRadiusSearchLimits{13, 200, 50}, CIntCircle{cx, cy, pupil.r});
        MergeRecentredRadii(radii.first, radii.second, right, left);
    }
    // Uses the possibly moved cx, so the clamp checks the recentred circle.
    KeepIrisInsideImage(cx, static_cast<int>(grey.width), right, left);

    const std::array<int, 512> profile = IrisRadiusProfile512(right, left);
    irisPoints.points.clear();
    for (int k = 0; k < kPolarColumns; ++k) {
        Point2d p;
        // Column k maps to angle 2πk/512, so column 0 lies along angle 0 and column 256 along half
        // a turn, matching the profile's right and left runs.
        PolarToCartesian(p, 2.0 * kPi * k / kPolarColumns, profile[static_cast<std::size_t>(k)], Point2i{cx, cy});
        irisPoints.points.push_back(p);
    }

    int minX = TruncToCoordinate(irisPoints.points[0].x), maxX = minX;
    for (const Point2d& p : irisPoints.points) {
        minX = std::min(minX, TruncToCoordinate(p.x));
        maxX = std::max(maxX, TruncToCoordinate(p.x));
    }
    // The centre x is the midpoint of the truncated x extent, rounded down; for example, minX 201
    // and maxX 400 give 300.
    irisCircle.x = minX + (maxX - minX) / 2;
    irisCircle.y = cy;
    return true;
}

bool CCircleFinder::RefitSideSectors(CPointArray& irisPoints, const CIntCircle& irisCircle) const
{
    if (irisPoints.size() != kPolarColumns)
        throw Segmentation::CSegmentationError("side refit: the iris boundary must hold 512 points");
    CIntPointList side;
    const auto take = [&](int i) {
        const Point2d& p = irisPoints.points[static_cast<std::size_t>(i)];
        side.push_back({TruncToCoordinate(p.x), TruncToCoordinate(p.y)});
    };
    // This takes 25 points from columns 0..24, 50 from 206..304 and 25 from 462..510, 100 in all,
    // around angle 0 and half a turn; the top and bottom columns are left out of the fit.
    for (int i = 0; i <= 24; ++i) take(i);
    for (int i = 206; i <= 304; i += 2) take(i);
    for (int i = 462; i <= 510; i += 2) take(i);

    const Point2d centre{static_cast<double>(irisCircle.x), static_cast<double>(irisCircle.y)};
    try {
        CFourierContour contour;
        contour.Fit(side, centre, sideRefitOrder);
        // The refit replaces all 512 points, so the upper and lower parts come from the side
        // sectors' Fourier fit.
        irisPoints = contour.ToPoints(kPolarColumns, centre);
    } catch (const Utils::CUtilsError&) {
        irisPoints.points.clear();
        return false;
    }
    return true;
}

void CCircleFinder::FindRadiiInPolar(std::pair<int, int>& radii, const GRAY_IMAGE& polar,
                                     const CRadiusSearchLimits& limits, const CIntCircle& pupil) const
{
    RequirePolar(polar);
    int right = 0, left = 0;
    const CImageView view(polar.data, static_cast<int>(polar.width), static_cast<int>(polar.height));
    // On failure both radii are 0, which lies outside 13..200 and so is rejected by
    // ChooseIrisSideRadii.
    if (!FindRadiiInPolarCore(limits, view, pupil, right, left)) right = left = 0;
    radii = {right, left};
}

}  // namespace Corvane
