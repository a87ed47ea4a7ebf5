/*
 * Runs segmentation for images that carry grey marks. The camera segmenter finds iris and pupil,
 * eyelid parabolas are fitted to the edges of the mid-grey marks, the iris is checked against a
 * circle voted on the boundary of the 200-grey field, and then the iris is unwrapped into a strip.
 * CEyelidDetector works lazily: its first reader calls Compute, which runs DetectEyelids; that
 * function builds the mask, fits both eyelids, calls HoughCircleOnEdges and only then sets
 * m_computed. SegmentCameraKind3 turns any exception into a false return.
 */
#include "segmentation/kind3_segmentation.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <memory>

#include <vigra/flatmorphology.hxx>

#include "imaging/circle_grid.h"
#include "imaging/edge_regions.h"
#include "imaging/exceptions.h"
#include "imaging/fits.h"
#include "imaging/round.h"
#include "segmentation/circle_voting.h"
#include "segmentation/normaliser.h"
#include "segmentation/segmenters.h"

namespace Corvane {

namespace {

void RequirePixels(const CImageView& image)
{
    if (!image.pixels || image.width <= 0 || image.height <= 0 || image.stride < image.width)
        throw Segmentation::CSegmentationError("camera-kind-3 path: image view without pixels");
}

// 1 where keep(grey) holds, else 0.
template <typename Keep>
vigra::BImage Marks(const CImageView& image, Keep keep)
{
    vigra::BImage marks(image.width, image.height);
    for (int y = 0; y < image.height; ++y)
        for (int x = 0; x < image.width; ++x)
            marks(x, y) = keep(image.pixels[static_cast<std::size_t>(y) * static_cast<std::size_t>(image.stride) +
                                            static_cast<std::size_t>(x)])
                              ? 1
                              : 0;
    return marks;
}

// Erosion with a disc of one radius, then dilation with a disc of another (rank-order filters that see
// only pixels inside the image, so a region touching the border keeps touching it).
vigra::BImage ErodeThenDilate(const vigra::BImage& source, int erodeRadius, int dilateRadius)
{
    vigra::BImage eroded(source.size()), dilated(source.size());
    // Rank 0.0 takes the minimum over the disc (erosion) and rank 1.0 the maximum (dilation); on a
    // 0/1 map this drops marks thinner than the erode disc and grows the rest.
    vigra::discRankOrderFilter(srcImageRange(source), destImage(eroded), erodeRadius, 0.0);
    vigra::discRankOrderFilter(srcImageRange(eroded), destImage(dilated), dilateRadius, 1.0);
    return dilated;
}

// 1 on the pixels where the 3 x 3 Sobel gradient of the binary map is not zero (the boundary between
// marked and unmarked areas); borders reflect, so the image's edge itself is no boundary.
vigra::BImage SobelEdges(const vigra::BImage& map)
{
    const int w = map.width(), h = map.height();
    // Mirrors without repeating the edge: -1 maps to 1 and n maps to n - 2; the clamps keep a
    // one-pixel-wide image in range.
    const auto reflect = [](int i, int n) { return i < 0 ? std::min(-i, n - 1) : (i >= n ? std::max(2 * n - 2 - i, 0) : i); };
    const auto at = [&](int x, int y) { return static_cast<int>(map(reflect(x, w), reflect(y, h))); };
    vigra::BImage edges(w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const int gx = (at(x + 1, y - 1) + 2 * at(x + 1, y) + at(x + 1, y + 1)) -
                           (at(x - 1, y - 1) + 2 * at(x - 1, y) + at(x - 1, y + 1));
            const int gy = (at(x - 1, y + 1) + 2 * at(x, y + 1) + at(x + 1, y + 1)) -
                           (at(x - 1, y - 1) + 2 * at(x, y - 1) + at(x + 1, y - 1));
            // On a 0/1 map both pixels beside a straight boundary get a non-zero gradient, so
            // edges are two pixels wide.
            edges(x, y) = (gx != 0 || gy != 0) ? 1 : 0;
        }
    return edges;
}

}  // namespace

// ---------------------------------------------------------------------------------------------------
// The detector.

void CEyelidDetector::Compute()
{
    // m_computed is set only at the end of DetectEyelids, so if detection throws, the next reader
    // runs it again.
    if (!m_computed) DetectEyelids(*this);
}

bool CEyelidDetector::UpperFound()
{
    Compute();
    return m_upperFound;
}

bool CEyelidDetector::LowerFound()
{
    Compute();
    return m_lowerFound;
}

bool CEyelidDetector::CircleFound()
{
    Compute();
    return m_circleFound;
}

const CCurveCoefficients& CEyelidDetector::Upper()
{
    Compute();
    return m_upper;
}

const CCurveCoefficients& CEyelidDetector::Lower()
{
    Compute();
    return m_lower;
}

const CCircleRecord& CEyelidDetector::Circle()
{
    Compute();
    return m_circle;
}

void OcclusionMask(const CEyelidDetector& detector, vigra::BImage& mask)
{
    const CImageView& image = detector.Image();
    RequirePixels(image);
    const vigra::BImage marks = Marks(image, [](unsigned char g) { return g >= 127 && g <= 129; });
    // Eroding by 3 and dilating by 6 removes specks thinner than a radius-3 disc and grows the
    // kept marks by a net 3 pixels.
    mask = ErodeThenDilate(marks, 3, 6);
    const int w = image.width;
    // The area is computed in 64 bits and clamped, so a large image cannot overflow the int32
    // argument.
    const long long area = static_cast<long long>(image.width) * image.height;
    SelectLabelledRegions(Point2i{w, static_cast<std::int32_t>(std::min<long long>(area + 1, INT32_MAX))}, mask, mask);
}

void CollectMaskTopEdge(CPointArray& points, const vigra::BImage& mask)
{
    points.points.clear();
    const int h = mask.height();
    for (int x = 0; x < mask.width(); ++x) {
        int y = 0;
        while (y < h && mask(x, y)) ++y;
        // y = 0 (top pixel unset) and y = h (whole column set) are skipped; with h = 10 and rows
        // 0..3 set, y = 4 is kept.
        if (y >= 1 && y < h) points.points.push_back({static_cast<double>(x), static_cast<double>(y)});
    }
}

void CollectMaskBottomEdge(CPointArray& points, const vigra::BImage& mask)
{
    points.points.clear();
    const int h = mask.height();
    for (int x = 0; x < mask.width(); ++x) {
        int y = h - 1;
        while (y >= 0 && mask(x, y)) --y;
        // With h = 10 and rows 7..9 set, y stops at 6, the last unset row above the mark.
        if (y >= 0 && y < h - 1) points.points.push_back({static_cast<double>(x), static_cast<double>(y)});
    }
}

void DetectEyelids(CEyelidDetector& detector)
{
    vigra::BImage mask;
    OcclusionMask(detector, mask);
    // The division truncates; for width below 8 the threshold is 0, so a side's flag is set and
    // its fit runs even on an empty point list.
    const std::size_t minPoints = static_cast<std::size_t>(detector.m_image.width / 8);

    CPointArray points;
    CollectMaskTopEdge(points, mask);
    detector.m_upperFound = points.size() >= minPoints;
    if (detector.m_upperFound) FitQuadraticLeastSquares(detector.m_upper, points.points);

    // The collector clears points, so upper-edge points never reach the lower fit.
    CollectMaskBottomEdge(points, mask);
    detector.m_lowerFound = points.size() >= minPoints;
    if (detector.m_lowerFound) FitQuadraticLeastSquares(detector.m_lower, points.points);

    HoughCircleOnEdges(detector);
    detector.m_computed = true;
}

void HoughCircleOnEdges(CEyelidDetector& detector)
{
    const CImageView& image = detector.m_image;
    RequirePixels(image);
    // Everything that is not grey 199..201 is marked, so the boundary of the 200 field becomes the
    // edge set.
    const vigra::BImage outside = Marks(image, [](unsigned char g) { return g < 199 || g > 201; });
    const vigra::BImage edges = SobelEdges(ErodeThenDilate(outside, 3, 3));

    const int w = image.width, h = image.height;
    const int m = std::min(w, h);
    // Centres lie within 20% of width and height of the image centre and radii run from 0.375 to
    // 0.525 of the shorter side; 640 x 480 gives x 192..448, y 144..336, radius 180..252.
    const int dx = RoundToInt(0.2 * w), dy = RoundToInt(0.2 * h);
    CCircleSearchGrid grid(w / 2 - dx, w / 2 + dx, h / 2 - dy, h / 2 + dy, RoundToInt(0.75 * 0.5 * m),
                           RoundToInt(1.05 * 0.5 * m));
    HoughVoteEdges(grid, edges);
    CCircleRecord circle;
    SelectHoughCircle(grid, circle);
    // A zero radius means no circle; m_circle then keeps its previous value.
    detector.m_circleFound = circle.r != 0.0;
    if (detector.m_circleFound) detector.m_circle = circle;
}

bool ValidateSegmentation(const CSegmentationResult& result, CEyelidDetector& detector)
{
    if (!detector.CircleFound()) return false;
    const CCircleRecord& c = detector.Circle();
    // The centre tests allow exactly 20 px, the radius test less than 20; FindHarmonic(0) is the
    // contour's mean radius.
    return std::fabs(c.x - result.irisCentreX) <= 20.0 && std::fabs(c.y - result.irisCentreY) <= 20.0 &&
           std::fabs(c.r - result.irisContour.FindHarmonic(0)) < 20.0;
}

bool SegmentCameraKind3(vigra::BImage& strip, CSegmentationResult& result, const CImageView& image)
{
    try {
        CCameraSegmenter segmenter(std::make_shared<CCameraDescriptor>());
        RunFinder(segmenter, result, image);
        if (!result.irisFound || !result.pupilFound) return false;

        CEyelidDetector detector(image);
        // The first reader runs the whole detection, including the circle that the validation
        // uses.
        result.upperEyelidFound = detector.UpperFound() ? 1 : 0;
        if (result.upperEyelidFound) result.upperEyelid = detector.Upper();
        result.lowerEyelidFound = detector.LowerFound() ? 1 : 0;
        if (result.lowerEyelidFound) result.lowerEyelid = detector.Lower();

        if (!ValidateSegmentation(result, detector)) {
            // Only a failed validation resets result; the early return above keeps what RunFinder
            // wrote.
            result = CSegmentationResult();
            return false;
        }

        // Both boundaries are sampled at the same 512 angles around their own centres, so inner
        // point i and outer point i share a direction.
        const CPointArray inner = result.pupilContour.ToPoints(512, Point2d{result.pupilCentreX, result.pupilCentreY});
        const CPointArray outer = result.irisContour.ToPoints(512, Point2d{result.irisCentreX, result.irisCentreY});
        CNormaliser normaliser(inner, outer);
        // Eyelids go to the normaliser only when found; otherwise those fields stay as
        // constructed.
        if (result.lowerEyelidFound) normaliser.lowerEyelid = result.lowerEyelid;
        if (result.upperEyelidFound) normaliser.upperEyelid = result.upperEyelid;
        normaliser.Run(strip, image);
        return true;
    } catch (...) {
        // Whatever a step throws (the finders, the fits, the image library, the normaliser) means no strip.
        return false;
    }
}

}  // namespace Corvane
