/*
 * Finds eyelid arcs in a 512 x 72 normalised strip. MaskEyelidsInStrip copies the strip's outer 36
 * rows into a work image, RemoveSpecularReflections blanks bright spots there, BuildReflectionMask
 * turns the remaining ridges into a binary mask, and CollectEdgePointsAndFit fits one circle to
 * the left half of that mask and one to the right half. DetectBrightBlobs is the spot finder of
 * the blanking step and is rerun each round, because blanked spots lower the image mean and with
 * it the brightness threshold.
 */
#include "segmentation/strip_arc_masking.h"

#include <algorithm>
#include <cmath>

#include <vigra/labelimage.hxx>

#include "imaging/exceptions.h"
#include "imaging/fits.h"
#include "imaging/median_filter.h"
#include "imaging/non_maximum.h"

namespace Corvane {

namespace {

constexpr int kStripWidth = 512;
constexpr int kStripHeight = 72;
// Rows from 36 down are the outer half of the strip; only they are searched, and rows 0..35 of the
// final mask stay 0.
constexpr int kOuterHalfRow = 36;
constexpr int kReflectionRounds = 5;
constexpr int kMaxRegions = 100;
constexpr int kMinArcPoints = 8;
constexpr double kArcInner = -2.0;  // kept points: distance to the circle minus its radius in (-2, 36)
constexpr double kArcOuter = 36.0;
constexpr int kArcCentreTolerance = 30;  // trunc(0.06 * 512)

}  // namespace

std::array<CBrightBlob, 5> DetectBrightBlobs(const vigra::BImage& image)
{
    std::array<CBrightBlob, 5> out{};
    const int w = image.width(), h = image.height();
    // An empty image yields five all-zero records.
    if (w < 1 || h < 1) return out;
    long long sum = 0;
    for (auto it = image.begin(); it != image.end(); ++it) sum += *it;
    const long long mean = sum / (static_cast<long long>(w) * h);
    // Example: a mean of 100 gives 180; any mean of 170 or more hits the cap of 250.
    const long long limit = std::min(mean + 80, 250LL);

    vigra::BImage bright(w, h);
    // Border rows and columns are never set, so no blob includes an edge pixel.
    for (int y = 1; y < h - 1; ++y)
        for (int x = 1; x < w - 1; ++x) bright(x, y) = image(x, y) >= limit ? 1 : 0;
    vigra::IImage labels(w, h);
    const unsigned count =
        vigra::labelImageWithBackground(vigra::srcImageRange(bright), vigra::destImage(labels), true, 0);

    // Labels above 100 are skipped in the tally below, so only the first 100 regions in scan order
    // can be returned.
    const int regions = static_cast<int>(std::min<unsigned>(count, kMaxRegions));
    std::vector<CBrightBlob> blobs(regions);
    std::vector<double> sx(regions, 0.0), sy(regions, 0.0);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const int label = labels(x, y);
            if (label < 1 || label > regions) continue;
            ++blobs[label - 1].count;
            sx[label - 1] += x;
            sy[label - 1] += y;
        }
    for (int i = 0; i < regions; ++i) {
        blobs[i].x = sx[i] / blobs[i].count;
        blobs[i].y = sy[i] / blobs[i].count;
    }
    std::stable_sort(blobs.begin(), blobs.end(), [](const CBrightBlob& a, const CBrightBlob& b) { return a.count > b.count; });
    for (std::size_t i = 0; i < out.size() && i < blobs.size(); ++i) out[i] = blobs[i];
    return out;
}

void RemoveSpecularReflections(vigra::BImage& work)
{
    for (int round = 0; round < kReflectionRounds; ++round) {
        // Each round rescans the image: blanking lowers the mean, and so the threshold, which lets
        // dimmer spots surface in later rounds.
        for (const CBrightBlob& blob : DetectBrightBlobs(work)) {
            if (blob.count <= 0) continue;
            // Example: a blob of 50 pixels gives half = trunc(7.07 x 0.5 + 0.5) = 4, clearing rows
            // cy-4..cy+3 and columns cx-4..cx+3, an 8 x 8 square clipped to the image.
            const int half = static_cast<int>(std::sqrt(double(blob.count)) * 0.5 + 0.5);
            const int cx = static_cast<int>(blob.x), cy = static_cast<int>(blob.y);
            const int w = work.width(), h = work.height();
            for (int y = std::max(cy - half, 0); y < std::min(cy + half, h); ++y)
                for (int x = std::max(cx - half, 0); x < std::min(cx + half, w); ++x) work(x, y) = 0;
        }
    }
}

vigra::BImage BuildReflectionMask(const vigra::BImage& work)
{
    const int w = work.width(), h = work.height();
    vigra::BImage median;
    CMedianFilter(3, 9).Apply(median, work);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            // Every zero pixel of the work image, such as those blanked by
            // RemoveSpecularReflections, also zeroes the median around it, so the step at the edge
            // of a blanked square gives no response.
            if (work(x, y) != 0) continue;
            for (int dy = -3; dy <= 2; ++dy)
                for (int dx = -3; dx <= 2; ++dx) {
                    const int u = x + dx, v = y + dy;
                    if (u >= 0 && v >= 0 && u < w && v < h) median(u, v) = 0;
                }
        }

    vigra::BImage rows(w, h), columns(w, h);
    SuppressNonMaximaLines(&median(0, 0), w, h, &rows(0, 0), 'H', 1);
    SuppressNonMaximaLines(&median(0, 0), w, h, &columns(0, 0), 'V', 1);
    vigra::BImage response(w, h);
    double sum = 0.0, sumSquares = 0.0;
    long long n = 0;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const int v = std::max(rows(x, y), columns(x, y));
            response(x, y) = static_cast<vigra::UInt8>(v);
            // Only non-zero responses enter the mean and the sample deviation.
            if (v == 0) continue;
            sum += v;
            sumSquares += double(v) * v;
            ++n;
        }
    double mean = 0.0, sd = 0.0;
    // With fewer than two non-zero responses, mean and sd stay 0, the threshold becomes trunc(0.5)
    // = 0 and every non-zero response is kept.
    if (n >= 2) {
        mean = sum / n;
        sd = std::sqrt(std::max((sumSquares - n * mean * mean) / (n - 1), 0.0));
    }
    // Example: mean 20 and sd 8 give trunc(60 + 6 + 0.5) = 66, so responses of 67 or more are set.
    const double threshold = std::max(std::trunc(3.0 * mean + 0.75 * sd + 0.5), 0.0);
    vigra::BImage mask(w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) mask(x, y) = response(x, y) > threshold ? 1 : 0;
    return mask;
}

void CollectEdgePointsAndFit(CCircleRecord& arc, const vigra::BImage& mask, int firstColumn, int lastColumn,
                             int middleColumn)
{
    // The arc is reset first, so every exit that fails the checks below leaves it zero.
    arc = CCircleRecord{};
    std::vector<Point2d> points;
    for (int y = kOuterHalfRow; y < mask.height(); ++y)
        for (int x = std::max(firstColumn, 0); x <= std::min(lastColumn, int(mask.width()) - 1); ++x)
            if (mask(x, y)) points.push_back(Point2d{double(x), double(y)});

    CCircleRecord circle;
    bool fitted = false;
    std::size_t removed = 1;
    // Fit, drop the points off the band, refit, until 8 or fewer points remain or a round drops
    // none; fitted records whether any fit ran, since with 8 or fewer points from the start circle
    // holds no fit.
    while (points.size() > kMinArcPoints && removed > 0) {
        FitEllipseToPoints(circle, points);
        fitted = true;
        const std::size_t before = points.size();
        points.erase(std::remove_if(points.begin(), points.end(),
                                    [&](const Point2d& p) {
                                        const double d = std::hypot(p.x - circle.x, p.y - circle.y) - circle.r;
                                        // A point is kept from 2 pixels inside the circle to 36
                                        // outside it; all others, far outliers included, are
                                        // dropped before the next fit.
                                        return !(d > kArcInner && d < kArcOuter);
                                    }),
                     points.end());
        removed = before - points.size();
    }
    // Example for upperArc: middle column 384 accepts centres with 354 < x < 414; y > 72 puts the
    // centre below the strip's last row, and at least 8 points must survive the final round.
    if (fitted && circle.y > kStripHeight && std::fabs(circle.x - middleColumn) < kArcCentreTolerance && circle.r > 0 &&
        points.size() > kMinArcPoints - 1)
        arc = circle;
}

void MaskEyelidsInStrip(CCircleRecord& upperArc, CCircleRecord& lowerArc, const vigra::BImage& strip)
{
    // The size is fixed because the row offset and the column ranges below are absolute.
    if (strip.width() != kStripWidth || strip.height() != kStripHeight)
        throw EyelidFinder::CEyelidFinderError("arc masking needs a 512 x 72 strip");
    // work holds strip rows 36..71 as its rows 0..35.
    vigra::BImage work(kStripWidth, kStripHeight - kOuterHalfRow);
    for (int y = 0; y < work.height(); ++y)
        for (int x = 0; x < kStripWidth; ++x) work(x, y) = strip(x, y + kOuterHalfRow);
    RemoveSpecularReflections(work);
    const vigra::BImage ridges = BuildReflectionMask(work);

    vigra::BImage mask(kStripWidth, kStripHeight);
    // The ridges are copied back to rows 36..71, so the points and circles are in strip
    // coordinates.
    for (int y = 0; y < ridges.height(); ++y)
        for (int x = 0; x < kStripWidth; ++x) mask(x, y + kOuterHalfRow) = ridges(x, y);
    // Columns 3..252 (left half, middle 128) give lowerArc and 259..508 (right half, middle 384)
    // upperArc; a few columns at each edge and around the middle are left out.
    CollectEdgePointsAndFit(lowerArc, mask, 3, 252, 128);
    CollectEdgePointsAndFit(upperArc, mask, 259, 508, 384);
}

}  // namespace Corvane
