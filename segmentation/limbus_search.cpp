/*
 * Finds the iris boundary around an already found pupil. Find takes the pupil from the result,
 * optionally works on a downscaled copy, fits a circle to the pupil contour and calls
 * FindFullSize. FindFullSize samples a polar image along rays from the rounded pupil centre and
 * runs SearchAndValidate on it, then on median-filtered and contrast-equalised copies. Each
 * SearchAndValidate turns the core's right and left radii into a polygon, refits a contour and
 * checks it against the pupil. The shared boundaryPoints list is the success signal: it is cleared
 * on each failure, and the retries run only while it is empty.
 */
#include "segmentation/limbus_search.h"

#include <algorithm>
#include <cmath>

#include "imaging/clahe.h"
#include "imaging/exceptions.h"
#include "imaging/median_filter.h"
#include "imaging/ray_sampler.h"
#include "imaging/round.h"
#include "segmentation/coordinates.h"
#include "segmentation/image_view_checks.h"
#include "segmentation/pupil_search.h"
#include "imaging/fits.h"

namespace Corvane {

namespace {

constexpr int kColumns = 512;

// Clears the point list as well as the contour and centre, because the retry loops read an empty
// list as "not found".
void ClearIris(CSegmentationResult& result, CPointArray& points)
{
    points.points.clear();
    result.irisContour.Clear();
    result.irisCentreX = 0.0;
    result.irisCentreY = 0.0;
}

}  // namespace

CCircleRecord ToDoubleCircle(const CIntCircle& circle)
{
    return CCircleRecord{double(circle.x), double(circle.y), double(circle.r)};
}

CPointArray RefitFromSideSectors(const CPointArray& polygon, const Point2d& centre, CFourierContour& contour)
{
    CIntPointList points;
    // Takes every second polygon point of the range: 0..48 gives 25, 206..304 gives 50 and
    // 462..510 gives 25, so the fit gets 100 points from the two side arcs.
    auto take = [&](int from, int to) {
        for (int i = from; i <= to && i < static_cast<int>(polygon.size()); i += 2)
            points.push_back(Point2i{TruncToCoordinate(polygon.points[i].x), TruncToCoordinate(polygon.points[i].y)});
    };
    take(0, 48);
    take(206, 304);
    take(462, 510);
    contour.Fit(points, centre, 3);
    return contour.ToPoints(kColumns, centre);
}

// ---- The finder ----

EdgeIrisFinder::EdgeIrisFinder() { SetDefaults(); }

std::string EdgeIrisFinder::GetName() const { return "EdgeIrisFinder"; }

void EdgeIrisFinder::SetDefaults()
{
    minIrisRadius = 70;
    maxIrisRadius = 210;
    polarWidth = 512;
    polarHeight = 256;
    mediumPupilRatio = {0.21, 0.65};
    smallPupilRatio = {0.11, 0.59};
    largePupilRatio = {0.2595, 0.75};
    smallPupilRadius = 36;
    largePupilRadius = 60;
    minConcentricity = 0.6;
    minBoundaryRadius = 13;
    maxBoundaryRadius = 200;
    medianWindowSizes = {13, 17};
    clipLimits = {2.0, 8.0};
    scale = 1.0;
    downscale = false;
}

// Example: min 80, max 300, limit 200 gives scale 0.667, minIrisRadius 53 and maxIrisRadius 200.
// Only SetDefaults switches downscale off again.
void EdgeIrisFinder::SetMaxSize(int minRadius, int maxRadius, int limit)
{
    if (maxRadius <= limit) {
        minIrisRadius = minRadius;
        maxIrisRadius = maxRadius;
        return;
    }
    downscale = true;
    scale = double(limit) / double(maxRadius);
    minIrisRadius = RoundToInt(minRadius * scale);
    maxIrisRadius = RoundToInt(maxRadius * scale);
}

void EdgeIrisFinder::UseReducedSize()
{
    polarHeight = 150;
    maxBoundaryRadius = 140;
    medianWindowSizes.clear();
}

void EdgeIrisFinder::ScaleResult(CSegmentationResult& result, double factor)
{
    // Builds a new contour from every cosine and sine coefficient times factor, then replaces the
    // old contour with it.
    auto scaleContour = [factor](CFourierContour& contour) {
        CFourierContour scaled;
        for (const auto& kv : contour.CosineCoefficients()) scaled.SetHarmonic(kv.first, kv.second * factor);
        for (const auto& kv : contour.SineCoefficients()) scaled.SetSineHarmonic(kv.first, kv.second * factor);
        contour = scaled;
    };
    result.pupilCentreX *= factor;
    result.pupilCentreY *= factor;
    result.irisCentreX *= factor;
    result.irisCentreY *= factor;
    scaleContour(result.pupilContour);
    scaleContour(result.irisContour);
}

void EdgeIrisFinder::PrepareImage(vigra::BImage& polar, double clipLimit) { CClahe(4, 4, clipLimit).Apply(polar); }

void EdgeIrisFinder::Find(CSegmentationResult& result, CImageView image)
{
    result.irisFound = 0;
    boundaryPoints.points.clear();
    if (!result.pupilFound) throw Segmentation::CSegmentationError("EdgeIrisFinder: no pupil");
    RequireCompactView(image);

    // In the downscaled mode the search runs on a resized copy, with the result scaled to match and
    // scaled back afterwards; the resize's own factor is not used.
    vigra::BImage resized;
    CImageView work = image;
    if (downscale) {
        double reported = 1.0;
        work = ScaleToTargetSize(RoundToInt(image.width * scale), RoundToInt(image.height * scale), reported, resized,
                                 image);
        // Scales the pupil centre and contour to the resized image, so the pupil circle fitted
        // below matches `work`.
        ScaleResult(result, scale);
    }

    // The pupil contour is evaluated at 512 angles and reduced to one fitted circle for the
    // search.
    const CPointArray pupilPoints =
        result.pupilContour.ToPoints(kColumns, Point2d{result.pupilCentreX, result.pupilCentreY});
    CCircleRecord pupil;
    FitEllipseToPoints(pupil, pupilPoints.points);
    FindFullSize(result, work, pupil);

    if (downscale) {
        // boundaryPoints is not part of result, so it is scaled back separately.
        ScaleResult(result, 1.0 / scale);
        for (Point2d& p : boundaryPoints.points) {
            p.x /= scale;
            p.y /= scale;
        }
    }
    // The iris counts as found only when the contour's zeroth harmonic is above 0.
    if (result.irisContour.FindHarmonic(0) > 0.0) {
        result.irisFound = 1;
        result.finderName += "+";
        result.finderName += GetName();
    }
}

void EdgeIrisFinder::FindFullSize(CSegmentationResult& result, const CImageView& image, const CCircleRecord& pupil)
{
    // The polar image and the core search both use this rounded circle, so row and column
    // positions refer to its centre.
    const CIntCircle ipc{RoundToCoordinate(pupil.x), RoundToCoordinate(pupil.y), RoundToCoordinate(pupil.r)};
    if (polarWidth < 1 || polarHeight < 1) throw ImageFilter::CImageFilterError("EdgeIrisFinder: polar size");
    vigra::BImage polar(polarWidth, polarHeight);
    const CRaySampler sampler(Point2d{double(ipc.x), double(ipc.y)});
    sampler.Sample(&polar(0, 0), polarWidth, polarHeight, image.pixels, image.width, image.height);

    SearchAndValidate(result, polar, ipc);
    // Median retries run first and each filters the original polar image. The equalisation retries
    // follow, each on a fresh copy of the original, with clip limit 2 and then 8. UseReducedSize
    // empties medianWindowSizes, which skips the median retries.
    for (std::size_t i = 0; i < medianWindowSizes.size() && boundaryPoints.empty(); ++i) {
        vigra::BImage filtered;
        CMedianFilter(medianWindowSizes[i], medianWindowSizes[i]).Apply(filtered, polar);
        SearchAndValidate(result, filtered, ipc);
    }
    for (std::size_t i = 0; i < clipLimits.size() && boundaryPoints.empty(); ++i) {
        vigra::BImage equalised = polar;
        PrepareImage(equalised, clipLimits[i]);
        SearchAndValidate(result, equalised, ipc);
    }
}

void EdgeIrisFinder::SearchAndValidate(CSegmentationResult& result, const vigra::BImage& polar, const CIntCircle& pupil)
{
    // A polarWidth other than 512 ends here, since the sector layout assumes 512 rays.
    if (polar.width() != kColumns) throw Segmentation::CSegmentationError("EdgeIrisFinder: polar image not 512 wide");
    const CRadiusSearchLimits limits{minBoundaryRadius, maxBoundaryRadius, 60};
    int right = 0, left = 0;
    const CImageView view(polar.data(), polar.width(), polar.height());
    if (!SearchBoundaryCore(limits, view, pupil, right, left)) {
        ClearIris(result, boundaryPoints);
        return;
    }
    Point2d centre;
    // The centre comes from the polygon's x extent, so unequal side radii shift it horizontally
    // from the pupil.
    const CPointArray polygon = BuildBoundaryPolygon512(right, left, pupil.x, pupil.y, centre);
    result.irisCentreX = centre.x;
    result.irisCentreY = centre.y;
    boundaryPoints = RefitFromSideSectors(polygon, centre, result.irisContour);
    // Validation runs only when the refit produced points; a failed check also resets the centre
    // set above.
    if (!boundaryPoints.empty() && !ValidateCandidate(boundaryPoints, pupil)) ClearIris(result, boundaryPoints);
}

bool EdgeIrisFinder::ValidateCandidate(const CPointArray& points, const CIntCircle& pupil) const
{
    CCircleRecord fitted;
    FitEllipseToPoints(fitted, points.points);
    const double x = fitted.x, y = fitted.y, R = fitted.r;
    if (!(R > minIrisRadius && R < maxIrisRadius)) return false;

    const double r = pupil.r;
    // Example: pupil radius 30 is below 36, so the small pair applies. With R = 100 the ratio is
    // 0.3, which lies inside (0.11, 0.59).
    const std::pair<double, double>& range = pupil.r < smallPupilRadius   ? smallPupilRatio
                                             : pupil.r > largePupilRadius ? largePupilRatio
                                                                          : mediumPupilRatio;
    const double ratio = r / R;
    if (!(ratio > range.first && ratio < range.second)) return false;

    const double d = std::hypot(x - pupil.x, y - pupil.y);
    const double g = std::fabs(r - R);
    // Example: r = 40 and R = 120 give g = 80. With d = 10, q = 70 / 90 = 0.78, which passes 0.6;
    // with d = 30, q = 50 / 110 = 0.45, which fails. When both are 0, q is set to 0 to avoid
    // dividing by zero.
    const double q = (g == 0.0 && d == 0.0) ? 0.0 : (g - d) / (g + d);
    return q > minConcentricity;
}

}  // namespace Corvane
