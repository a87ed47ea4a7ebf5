/*
 * Unwraps the ring between a pupil contour and an iris contour into a rectangular byte strip and
 * blanks what is not iris. Each strip column follows the segment from one inner point to the
 * matching outer point, sampled bilinearly at even steps that skip the inner and outer margins.
 * CNormaliser::Run fixes the order of work: unwrap, zero bright pixels, mask the eyelid arcs, cut
 * along parabolic eyelid curves, then optionally equalise and smooth. NormaliseSegmentedIris
 * builds 512-point boundaries from a segmentation result, fits eyelid curves only when neither
 * eyelid was found, and runs the normaliser.
 */
#include "segmentation/normaliser.h"

#include <algorithm>
#include <cmath>

#include <vigra/error.hxx>

#include "imaging/border_extension.h"
#include "imaging/clahe.h"
#include "imaging/exceptions.h"
#include "imaging/round.h"
#include "imaging/tent_smoothing.h"
#include "segmentation/eyelid_curves.h"
#include "segmentation/eyelid_finder.h"
#include "segmentation/occlusion_masks.h"
#include "segmentation/strip_arc_masking.h"


namespace Corvane {

namespace {

// One strip column per boundary point; NormaliseSegmentedIris samples both contours at this count.
constexpr int kStripColumns = 512;
constexpr int kClaheTilesX = 6;
constexpr int kClaheTilesY = 8;
// CLAHE works on a 6 x 8 tile grid with clip limit 16 over the wrapped strip.
constexpr double kClaheClipLimit = 16.0;

// Coefficients that are all 0 mean no eyelid.
bool HasCurve(const CCurveCoefficients& c) { return c.a != 0.0 || c.b != 0.0 || c.c != 0.0; }

// Nearest valid index at or below v, within [0, size - 1]; v is finite.
int FloorIndex(double v, int size) { return static_cast<int>(std::min(std::max(std::trunc(v), 0.0), double(size - 1))); }

// Bilinear sample at (sx, sy), weights clamped to [0, 1] so that no value is invented beyond the image.
double Sample(const CImageView& image, double sx, double sy)
{
    const int w = image.width, h = image.height;
    const int x0 = FloorIndex(sx, w), x1 = std::min(x0 + 1, w - 1);
    const int y0 = FloorIndex(sy, h), y1 = std::min(y0 + 1, h - 1);
    // For example, sx 10.25 gives x0 10, x1 11, fx 0.25. On the last column x1 equals x0 and fx is
    // 0. A negative sx clamps to column 0 with fx 0.
    const double fx = x1 > x0 ? std::min(std::max((sx - x0) / (x1 - x0), 0.0), 1.0) : 0.0;
    const double fy = y1 > y0 ? std::min(std::max((sy - y0) / (y1 - y0), 0.0), 1.0) : 0.0;
    // Pixels are read row-major: row y starts at y * width.
    auto at = [&](int x, int y) { return double(image.pixels[static_cast<std::size_t>(y) * w + x]); };
    const double left = (1.0 - fy) * at(x0, y0) + fy * at(x0, y1);
    const double right = (1.0 - fy) * at(x1, y0) + fy * at(x1, y1);
    return (1.0 - fx) * left + fx * right;
}

void CutEyelid(const CNormaliser& n, vigra::BImage& strip, const CEyelidCurve& curve)
{
    // Columns and rows are limited to what both point lists and the strip actually hold.
    const int columns = static_cast<int>(std::min({n.inner.size(), n.outer.size(), std::size_t(strip.width())}));
    const int rows = std::min(n.rows, static_cast<std::int32_t>(strip.height()));
    // The full sample span in rows, margins included; t along the inner-outer segment is scaled by
    // this to find the strip row.
    const double multiplier = double(n.innerMargin) + n.rows + n.outerMargin;
    for (int i = 0; i < columns; ++i) {
        const Point2d& p = n.inner.points[i];
        const Point2d& q = n.outer.points[i];
        Point2d s;
        int first = rows;
        if (IntersectParabolaSegment(curve, s, p, q)) {
            const double t = std::hypot(s.x - p.x, s.y - p.y) / std::hypot(q.x - p.x, q.y - p.y);
            // Worked example: innerMargin 5, rows 64, outerMargin 5 gives multiplier 74; a
            // crossing halfway (t 0.5) gives floor(37) - 5 = 32, so rows 32..63 are cleared.
            const double k = std::floor(t * multiplier) - n.innerMargin;
            first = static_cast<int>(std::min(std::max(k, 0.0), double(rows)));
        } else if (curve.SideTest(p, q)) {
            first = 0;
        }
        // Clearing runs from the crossing row outward to the last row.
        for (int r = first; r < rows; ++r) strip(i, r) = 0;
    }
}

void RequireImage(const CImageView& image)
{
    // The length check ensures the buffer holds width * height pixels before any sampling.
    if (!image.pixels || image.width < 1 || image.height < 1 ||
        image.length < CImageView::Area(image.width, image.height))
        throw ImageFilter::CImageFilterError("normaliser: empty image");
}

}  // namespace

CStripFilterSettings::CStripFilterSettings(std::int32_t columnCount, std::int32_t rowCount, std::int32_t inner,
                                           std::int32_t outer)
    : columns(columnCount), rows(rowCount), innerMargin(inner), outerMargin(outer)
{
    // Zero rows or columns, or a negative margin, is rejected when the settings are built, so Run
    // fails here too.
    if (columns <= 0 || rows <= 0 || innerMargin < 0 || outerMargin < 0)
        throw ImageFilter::CImageFilterError("strip settings out of range");
}

void CStripFilterSettings::Unwrap(vigra::BImage& strip, const CImageView& image, const CPointArray& inner,
                                  const CPointArray& outer) const
{
    if (inner.size() != static_cast<std::size_t>(columns) || outer.size() != static_cast<std::size_t>(columns))
        throw ImageFilter::CImageFilterError("strip: wrong number of boundary points");
    RequireImage(image);
    // The strip is resized only when its shape differs, so a caller's correctly sized buffer is
    // reused.
    if (strip.width() != columns || strip.height() != rows) strip.resize(columns, rows);
    NormalizeIrisStrip(*this, strip, image, inner, outer);
}

void NormalizeIrisStrip(const CStripFilterSettings& settings, vigra::BImage& strip, const CImageView& image,
                        const CPointArray& inner, const CPointArray& outer)
{
    // The segment is divided into margins plus rows minus 1 steps. For example, innerMargin 2,
    // rows 10, outerMargin 2 gives d 13: row 0 samples 2/13 of the way out and row 9 samples
    // 11/13.
    const double d = double(settings.innerMargin) + settings.rows + settings.outerMargin - 1;
    const int columns = static_cast<int>(std::min({std::size_t(settings.columns), inner.size(), outer.size(),
                                                   std::size_t(strip.width())}));
    const int rows = std::min(settings.rows, static_cast<std::int32_t>(strip.height()));
    for (int i = 0; i < columns; ++i) {
        const Point2d& p = inner.points[i];
        const Point2d& q = outer.points[i];
        if (!std::isfinite(p.x) || !std::isfinite(p.y) || !std::isfinite(q.x) || !std::isfinite(q.y))
            throw Segmentation::CSegmentationError("strip: boundary point not finite");
        // A one-row strip without margins has no step: it samples the inner point.
        const double dx = d > 0.0 ? (q.x - p.x) / d : 0.0, dy = d > 0.0 ? (q.y - p.y) / d : 0.0;
        for (int r = 0; r < rows; ++r) {
            // Row r sits innerMargin + r steps from the inner point, so the inner margin is
            // skipped; with outerMargin 0 the last row lands on the outer point.
            const double f = settings.innerMargin + r;
            const double v = Sample(image, p.x + f * dx, p.y + f * dy);
            // Samples are clamped into 0..255 before rounding, so the byte conversion cannot wrap.
            strip(i, r) = v < 0.0 ? 0 : v > 255.0 ? 255 : static_cast<vigra::UInt8>(Round(v));
        }
    }
}

CNormaliser::CNormaliser(const CPointArray& innerPoints, const CPointArray& outerPoints)
    : inner(innerPoints), outer(outerPoints)
{
    // Both lists must be non-empty and the same length, because column i pairs inner point i with
    // outer point i.
    if (inner.empty() || outer.empty() || inner.size() != outer.size())
        throw Segmentation::CSegmentationError("normaliser: boundary point lists empty or of different lengths");
}

void CNormaliser::Run(vigra::BImage& strip, const CImageView& image)
{
    const int columns = static_cast<int>(inner.size());
    // Strip width follows the boundary point count, so 512-point contours give 512 columns.
    if (strip.width() != columns || strip.height() != rows) strip.resize(columns, rows);
    const CStripFilterSettings settings(columns, rows, innerMargin, outerMargin);
    settings.Unwrap(strip, image, inner, outer);
    // Bright pixels are zeroed before masking and enhancement, so the later steps already see them
    // as cleared.
    ZeroBrightPixels(strip, kStripBrightLimit);
    if (maskArcs) {
        MaskEyelidsInStrip(upperArc, lowerArc, strip);
        // An arc that was not found is all zero; its "disc" would still clear pixel (0, 0).
        if (upperArc.r > 0.0) FillCircleMidpoint(strip, upperArc, 0);
        if (lowerArc.r > 0.0) FillCircleMidpoint(strip, lowerArc, 0);
    }
    // Zero coefficients mean no eyelid, so that cut is skipped.
    if (HasCurve(upperEyelid)) CutUpperEyelid(*this, strip, upperEyelid);
    if (HasCurve(lowerEyelid)) CutLowerEyelid(*this, strip, lowerEyelid);
    // Enhancement runs last, after every cut, so it works on the masked strip.
    if (enhance) EnhanceStrip(*this, strip);
}

void ZeroBrightPixels(vigra::BImage& strip, int limit)
{
    vigra_precondition(strip.width() > 0 && strip.height() > 0, "ZeroBrightPixels: strip without pixels");
    // The limit is clamped before becoming a byte, so 300 becomes 255 instead of wrapping to 44.
    const vigra::UInt8 threshold = static_cast<vigra::UInt8>(std::min(std::max(limit, 0), 255));
    SaturateAbove(strip.begin(), strip.end(), strip.begin(), threshold, vigra::UInt8(0));
}

void CutUpperEyelid(const CNormaliser& normaliser, vigra::BImage& strip, const CCurveCoefficients& curve)
{
    CutEyelid(normaliser, strip, CUpperEyelidCurve(curve));
}

void CutLowerEyelid(const CNormaliser& normaliser, vigra::BImage& strip, const CCurveCoefficients& curve)
{
    CutEyelid(normaliser, strip, CLowerEyelidCurve(curve));
}

void EnhanceStrip(const CNormaliser& normaliser, vigra::BImage& strip)
{
    if (normaliser.equalise) {
        const int width = strip.width();
        // The wrap padding is a quarter of the width on each side, 128 columns for a 512-column
        // strip, so CLAHE tiles at the strip ends see columns from the other end.
        const int pad = width / 4;
        vigra::BImage extended;
        CBorderExtension(CBorderExtension::kWrap).Extend(extended, strip, pad);
        CClahe(kClaheTilesX, kClaheTilesY, kClaheClipLimit).Apply(extended);
        // Only x is offset by pad when copying back, matching an extension that adds columns but
        // not rows.
        for (int y = 0; y < strip.height(); ++y)
            for (int x = 0; x < width; ++x) strip(x, y) = extended(x + pad, y);
    }
    // Smoothing follows equalisation when both are enabled.
    if (normaliser.smooth) TentSmoothImage(normaliser.rows, strip);
}

void DetectEyelidsOnImage(CSegmentationResult& result, const CImageView& image)
{
    CEyelidCircles circles;
    // Each radius is the contour's zeroth harmonic.
    circles.pupil = CCircleRecord{result.pupilCentreX, result.pupilCentreY, result.pupilContour.FindHarmonic(0)};
    circles.iris = CCircleRecord{result.irisCentreX, result.irisCentreY, result.irisContour.FindHarmonic(0)};
    CCurveCoefficients upper, lower;
    FitEyelidCurves(circles, upper, lower, image);
    // A found flag is only ever set here, never cleared, and a curve of all zero coefficients
    // leaves both the flag and the stored curve untouched.
    if (HasCurve(upper)) {
        result.upperEyelid = upper;
        result.upperEyelidFound = 1;
    }
    if (HasCurve(lower)) {
        result.lowerEyelid = lower;
        result.lowerEyelidFound = 1;
    }
}

void NormaliseSegmentedIris(vigra::BImage& strip, CSegmentationResult& result, const CImageView& image)
{
    if (!result.pupilFound || !result.irisFound)
        throw Segmentation::CSegmentationError("normaliser: pupil and iris must both be found");
    // New eyelid detection runs only when neither eyelid is marked found; if one is, the other is
    // not searched for.
    const bool needEyelids = !result.upperEyelidFound && !result.lowerEyelidFound;
    const CPointArray inner =
        result.pupilContour.ToPoints(kStripColumns, Point2d{result.pupilCentreX, result.pupilCentreY});
    const CPointArray outer =
        result.irisContour.ToPoints(kStripColumns, Point2d{result.irisCentreX, result.irisCentreY});
    // The normaliser is built before eyelid detection, so mismatched point lists throw before any
    // eyelid work is done.
    CNormaliser normaliser(inner, outer);
    if (needEyelids) DetectEyelidsOnImage(result, image);
    // The coefficients are copied after detection, so a curve found just above is used for the
    // cut.
    normaliser.upperEyelid = result.upperEyelid;
    normaliser.lowerEyelid = result.lowerEyelid;
    normaliser.Run(strip, image);
}

}  // namespace Corvane
