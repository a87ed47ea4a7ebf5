/*
 * Finds a circular boundary near a seed point in a 640 x 480 grey image. FindNearSeed checks its
 * inputs, subsamples the image by downsampleFactor, scales the seed down and runs one of two
 * searches on the small image. Mode 0 (CHistogramSearch) thresholds a window around the seed at a
 * valley of its dark histogram, grows the dark region from the seed and collects its side and
 * bottom edges. Mode 1 (CPolarGradientSearch) samples 128 rays out of the seed and picks a grey
 * step on each. Both fit a first-order Fourier contour (radius = a + b cos + c sin) with
 * FitFourierContour, take it to full resolution and read a circle off its bounding box. A fit that
 * throws, any other mode, or a circle outside the frame leaves the zero circle.
 */
#include "segmentation/circle_finder.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <limits>
#include <memory>

#include "imaging/exceptions.h"
#include "imaging/math_constants.h"
#include "imaging/median_of.h"
#include "imaging/round.h"
#include "segmentation/coordinates.h"
#include "segmentation/profile_peaks.h"

namespace Corvane {

namespace {

// The only input size FindNearSeed accepts; FitAndConvert also clamps contour points to it.
constexpr int kFullWidth = 640;
constexpr int kFullHeight = 480;

// ---------------------------------------------------------------------------------------------------
// The 3 x 3 normal equations of the first-order contour fit.

// Crout factorisation without pivoting: the lower triangle with the diagonal becomes L, the strict upper
// triangle the unit-diagonal U. A pivot that vanishes against the matrix's scale means the points do not
// determine the fit (all on one or two rays from the centre); that raises CUtilsError instead of
// dividing by (almost) zero.
void GaussJordan3(double a[3][3])
{
    // Largest absolute entry, the scale the pivot test compares against; an all-zero matrix, as
    // from an empty point list, fails at the check below.
    double scale = 0.0;
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) scale = std::max(scale, std::fabs(a[i][j]));
    if (!std::isfinite(scale) || scale == 0.0) ThrowUtilsError();
    // Column j: first finish column j of L (rows j..2), then row j of U right of the diagonal,
    // each step using only entries that are already final.
    for (int j = 0; j < 3; ++j) {
        for (int i = j; i < 3; ++i) {
            double sum = a[i][j];
            for (int k = 0; k < j; ++k) sum -= a[i][k] * a[k][j];
            a[i][j] = sum;
        }
        // Written as !(x > limit) so that a NaN pivot fails as well; with scale 1000 a pivot needs
        // |pivot| > 1e-7.
        if (!(std::fabs(a[j][j]) > 1e-10 * scale)) ThrowUtilsError();
        for (int i = j + 1; i < 3; ++i) {
            double sum = a[j][i];
            for (int k = 0; k < j; ++k) sum -= a[j][k] * a[k][i];
            a[j][i] = sum / a[j][j];
        }
    }
}

// Forward and back substitution with the factors of GaussJordan3; b becomes the solution.
void SolveNormal3(const double lu[3][3], double b[3])
{
    // Forward pass with L, dividing by its diagonal; the back pass needs no division because U has
    // a unit diagonal.
    for (int i = 0; i < 3; ++i) {
        double sum = b[i];
        for (int k = 0; k < i; ++k) sum -= lu[i][k] * b[k];
        b[i] = sum / lu[i][i];
    }
    for (int i = 2; i >= 0; --i)
        for (int k = i + 1; k < 3; ++k) b[i] -= lu[i][k] * b[k];
    // A non-finite solution is rejected like a singular matrix.
    for (int i = 0; i < 3; ++i)
        if (!std::isfinite(b[i])) ThrowUtilsError();
}

// ---------------------------------------------------------------------------------------------------
// Small helpers.

Point2i BoundingBoxMiddle(const std::vector<Point2i>& points)
{
    int minX = std::numeric_limits<int>::max(), maxX = std::numeric_limits<int>::min();
    int minY = minX, maxY = maxX;
    for (const Point2i& p : points) {
        minX = std::min(minX, p.x);
        maxX = std::max(maxX, p.x);
        minY = std::min(minY, p.y);
        maxY = std::max(maxY, p.y);
    }
    // Middle with truncating halves: x from 3 to 8 gives 3 + 5 / 2 = 5.
    return {minX + (maxX - minX) / 2, minY + (maxY - minY) / 2};
}

// The circle of the final full-resolution contour: the points taken as (trunc(x) + 2, trunc(y) + 2),
// their bounding box's middle and the mean of its two half extents.
CIntCircle CircleFromContour(const SeedContourArray& x, const SeedContourArray& y)
{
    std::vector<Point2i> points(kSeedContourSamples);
    for (int k = 0; k < kSeedContourSamples; ++k)
        points[static_cast<std::size_t>(k)] = {TruncToCoordinate(x[static_cast<std::size_t>(k)]) + 2,
                                               TruncToCoordinate(y[static_cast<std::size_t>(k)]) + 2};
    int minX = points[0].x, maxX = minX, minY = points[0].y, maxY = minY;
    for (const Point2i& p : points) {
        minX = std::min(minX, p.x);
        maxX = std::max(maxX, p.x);
        minY = std::min(minY, p.y);
        maxY = std::max(maxY, p.y);
    }
    // After the +2 shift, x from 10 to 30 and y from 20 to 36 give centre (20, 28) and radius (10
    // + 8) / 2 = 9.
    return CIntCircle{minX + (maxX - minX) / 2, minY + (maxY - minY) / 2, ((maxX - minX) / 2 + (maxY - minY) / 2) / 2};
}

void RequirePixels(const GRAY_IMAGE& image)
{
    // width > INT_MAX / height tests width * height against the int range without forming the
    // product.
    if (!image.data || image.width == 0 || image.height == 0 ||
        image.width > static_cast<std::uint32_t>(std::numeric_limits<int>::max()) / image.height)
        throw Segmentation::CSegmentationError("seed circle finder: image without pixels");
}

// ---------------------------------------------------------------------------------------------------
// Mode 0: histogram valley threshold and region growing in a 60 x 60 window.

class CHistogramSearch {
public:
    // Keeps a reference to the small image, so the image must outlive the search.
    CHistogramSearch(const GRAY_IMAGE& small, const Point2i& seed, int factor)
        : m_small(small), m_seed(seed), m_factor(factor)
    {
    }

    // Members are filled step by step: window and histogram, threshold map, start row, region,
    // edge points; each step reads what the earlier ones left.
    bool Run(CIntCircle& circle);

private:
    // Maps of the window, row-major; reads outside the window give 0 (clear).
    int& At(std::vector<int>& map, int row, int col) { return map[static_cast<std::size_t>(row * m_w + col)]; }
    int Get(const std::vector<int>& map, int row, int col) const
    {
        // Treating out-of-window reads as clear lets neighbour tests at the window's rim run
        // without bounds checks, and makes rim pixels fail FindStartRow's inner test.
        if (row < 0 || col < 0 || row >= m_h || col >= m_w) return 0;
        return map[static_cast<std::size_t>(row * m_w + col)];
    }

    void CopyWindow();
    std::vector<int> SignificantDarkPeaks();
    // Returns whether the valley threshold between the two peaks gives a usable dark blob; sets
    // m_binary and m_start.
    bool ThresholdAt(int lowPeak, int highPeak);
    int FindStartRow();
    int LargestBlockCount(int top, int bottom) const;
    void GrowRegion();
    // One side's walk over the rows: it stops after maxMisses rows without a stored edge.
    struct CSideWalk {
        // Rows without a stored edge after which the side stops.
        int maxMisses;
        int misses = 0;
        // Last stored edge column, or the first row's edge, that the next edge must stay within 4
        // of.
        int reference = 0;
        bool first = true;
        bool Active() const { return misses < maxMisses; }
    };
    void RegionRows(int& top, int& bottom) const;
    void VisitSideRow(int y, CSideWalk& left, CSideWalk& right);
    void VisitSide(CSideWalk& side, int y, int edge, bool found, bool borderClear, bool isLeft);
    void CollectSidePoints(int top, int mid, int bottom);
    void CollectBottomPoints();
    bool FitAndConvert(CIntCircle& circle) const;

    const GRAY_IMAGE& m_small;
    Point2i m_seed;
    int m_factor;
    // Window corner and size in the small image; since the corner is at least 1, the window never
    // includes row or column 0.
    int m_x0 = 0, m_y0 = 0, m_w = 0, m_h = 0;
    int m_col = 0;  // seed column in the window
    int m_row = 0;  // seed row in the window
    // Region's start row in the seed column, -1 until ThresholdAt finds one.
    int m_start = -1;
    std::vector<int> m_window;
    std::vector<int> m_histogram;
    // 1 where the window's grey is at most the threshold; FindStartRow clears some of its pixels.
    std::vector<int> m_binary;
    std::vector<int> m_region;
    std::vector<int> m_rowEdge;  // per row the last side edge stored in it, -1 for none
    // Edge points in window coordinates, shifted by 1 in Run before the fit.
    std::vector<Point2i> m_points;
    bool m_anyLeft = false, m_anyRight = false;
    // Extremes of the stored left and right edges, meaningful only when m_anyLeft or m_anyRight is
    // set; they bound the bottom scan.
    int m_minLeft = 0, m_maxRight = 0;
};

void CHistogramSearch::CopyWindow()
{
    const int W = static_cast<int>(m_small.width), H = static_cast<int>(m_small.height);
    // The window spans seed - 30 to seed + 30, exclusive at the top end, cut at 1 and at the image
    // size: seed (80, 60) in a 160 x 120 image gives corner (50, 30), size 60 x 60 and the seed at
    // (30, 30).
    m_x0 = std::max(m_seed.x - 30, 1);
    m_y0 = std::max(m_seed.y - 30, 1);
    m_w = std::min(m_seed.x + 30, W) - m_x0;
    m_h = std::min(m_seed.y + 30, H) - m_y0;
    m_col = m_seed.x - m_x0;
    m_row = m_seed.y - m_y0;
    // An empty window leaves the maps unset; Run rejects it before anything reads them.
    if (m_w <= 0 || m_h <= 0) return;
    m_window.assign(static_cast<std::size_t>(m_w * m_h), 0);
    m_histogram.assign(256, 0);
    for (int r = 0; r < m_h; ++r)
        for (int c = 0; c < m_w; ++c) {
            const int v = m_small.data[static_cast<std::size_t>(m_y0 + r) * m_small.width + static_cast<std::size_t>(m_x0 + c)];
            At(m_window, r, c) = v;
            // Each sample indexes one of the 256 bins directly.
            ++m_histogram[static_cast<std::size_t>(v)];
        }
}

// Shapes a copy of the histogram and returns, ascending, the bins 1..173 that are local maxima of
// it and not too small; the shaped copy replaces m_histogram.
std::vector<int> CHistogramSearch::SignificantDarkPeaks()
{
    std::vector<int> h = m_histogram;
    const auto H = [&h](int i) -> int& { return h[static_cast<std::size_t>(i)]; };
    // Bin 128 becomes the truncated mean of its neighbours, e.g. 40 and 51 give 45.
    H(128) = static_cast<int>(std::trunc((H(127) + H(129)) * 0.5));
    // Shifts bins 0..174 up by one, from the top down so nothing is overwritten before it moves;
    // bin b then holds old bin b - 1 and bin 0 becomes 0.
    for (int i = 174; i >= 0; --i) H(i + 1) = H(i);
    H(0) = 0;
    // Two passes of a 3-bin integer mean over bins 1..254; each pass reads the previous pass's
    // values through H, not the partly updated g.
    for (int pass = 0; pass < 2; ++pass) {
        std::vector<int> g = h;
        for (int i = 1; i <= 254; ++i) g[static_cast<std::size_t>(i)] = (H(i - 1) + H(i) + H(i + 1)) / 3;
        h = g;
    }

    // Slope signs of bins 0..174 only, so peaks are sought among the darker part of the histogram.
    std::vector<int> s(174);
    for (int i = 0; i <= 173; ++i) s[static_cast<std::size_t>(i)] = (H(i + 1) > H(i)) - (H(i + 1) < H(i));
    std::vector<int> peaks;
    for (int b = 1; b <= 173; ++b) {
        // A peak is where the slope sign drops (+1 to 0 or -1, or 0 to -1), and it must be the
        // highest bin within 3 on each side, ties allowed.
        if (s[static_cast<std::size_t>(b)] - s[static_cast<std::size_t>(b - 1)] >= 0) continue;
        bool dominated = false;
        for (int j = std::max(b - 3, 0); j <= std::min(b + 3, 174); ++j) dominated = dominated || H(j) > H(b);
        if (!dominated) peaks.push_back(b);
    }
    std::vector<int> distinct;
    int previous = -1;
    for (int b : peaks) {
        // Of neighbouring equal-height peaks under 3 bins apart only the first survives; previous
        // moves on each time, so equal peaks at 40, 41 and 42 keep only 40.
        const bool twin = previous >= 0 && H(b) == H(previous) && b - previous < 3;
        previous = b;
        if (!twin) distinct.push_back(b);
    }
    int top = 0;
    for (int b : distinct) top = std::max(top, H(b));
    std::vector<int> kept;
    // Peaks at most 5% of the tallest are dropped: with a tallest peak of 200, a peak needs more
    // than 10.
    for (int b : distinct)
        if (H(b) > 0.05 * top) kept.push_back(b);
    // The valley search reads the shaped histogram.
    m_histogram = h;
    return kept;
}

// Looks in the seed column, first downwards from the seed row, then upwards, for a dark pixel
// whose lower, right and left neighbours are dark too; dark pixels that fail are cleared from
// m_binary, which the bounding rows and region growing later see.
int CHistogramSearch::FindStartRow()
{
    const auto set = [this](int r, int c) { return Get(m_binary, r, c) != 0; };
    const auto inner = [&](int r) { return set(r + 1, m_col) && set(r, m_col + 1) && set(r, m_col - 1); };
    for (int r = m_row; r < m_h; ++r) {
        if (set(r, m_col) && !inner(r)) At(m_binary, r, m_col) = 0;
        if (set(r, m_col)) return r;
    }
    if (set(m_row, m_col)) return m_row;
    for (int r = m_row; r >= 0; --r) {
        if (!set(r, m_col)) continue;
        if (inner(r)) return r;
        At(m_binary, r, m_col) = 0;
    }
    // -1 when the column has no such pixel; ThresholdAt then rejects the threshold.
    return -1;
}

// Most dark pixels in any 15 x 15 block whose centre row lies in top..bottom and centre column in
// 7..m_w - 8, so every block lies inside the window.
int CHistogramSearch::LargestBlockCount(int top, int bottom) const
{
    // Summed-area table of the binary map.
    std::vector<int> sum(static_cast<std::size_t>((m_w + 1) * (m_h + 1)), 0);
    // S(r, c) counts dark pixels in rows < r and columns < c; the table is one larger each way so
    // its row and column 0 are zero.
    const auto S = [&](int r, int c) -> int& { return sum[static_cast<std::size_t>(r * (m_w + 1) + c)]; };
    for (int r = 0; r < m_h; ++r)
        for (int c = 0; c < m_w; ++c) S(r + 1, c + 1) = Get(m_binary, r, c) + S(r, c + 1) + S(r + 1, c) - S(r, c);
    // Each block covers rows r - 7..r + 7 and columns c - 7..c + 7 from four table reads; callers
    // keep top >= 7 and bottom <= m_h - 8 so the reads stay in the table.
    int best = 0;
    for (int r = top; r <= bottom; ++r)
        for (int c = 7; c <= m_w - 8; ++c)
            best = std::max(best, S(r + 8, c + 8) - S(r - 7, c + 8) - S(r + 8, c - 7) + S(r - 7, c - 7));
    return best;
}

bool CHistogramSearch::ThresholdAt(int lowPeak, int highPeak)
{
    // The threshold is the lowest shaped-histogram bin between the two peaks, the first one on
    // ties because of the strict <.
    int threshold = lowPeak;
    for (int b = lowPeak; b <= highPeak; ++b)
        if (m_histogram[static_cast<std::size_t>(b)] < m_histogram[static_cast<std::size_t>(threshold)]) threshold = b;
    m_binary.assign(m_window.size(), 0);
    for (std::size_t i = 0; i < m_window.size(); ++i) m_binary[i] = m_window[i] <= threshold ? 1 : 0;

    m_start = FindStartRow();
    if (m_start < 0) return false;

    // First and last rows with a dark pixel, taken after FindStartRow's clearing.
    int top = -1, bottom = -1;
    for (int r = 0; r < m_h; ++r)
        for (int c = 0; c < m_w; ++c)
            if (Get(m_binary, r, c)) {
                if (top < 0) top = r;
                bottom = r;
            }
    if (top < 0) return false;
    // Clipped so that every 15 x 15 block centred on rows top..bottom fits; a window under 15 rows
    // high fails here.
    top = std::max(top, 7);
    bottom = std::min(bottom, m_h - 8);
    if (top > bottom) return false;
    // Accepts when some 15 x 15 block has at least 80 of its 225 pixels dark and the start row is
    // not the window's first or last.
    return LargestBlockCount(top, bottom) >= 80 && m_start != 0 && m_start != m_h - 1;
}

// 4-connected flood fill of the dark map from the start pixel over rows 1..m_h - 2 and columns
// 1..m_w - 2 only, so the window's rim never joins the region apart from the start pixel itself.
void CHistogramSearch::GrowRegion()
{
    m_region.assign(m_window.size(), 0);
    At(m_region, m_start, m_col) = 1;
    // Passes update in place, so growth runs far down and right within one pass but only one pixel
    // per pass up or left; it stops when a pass changes nothing or after 1000 passes.
    for (int pass = 0; pass < 1000; ++pass) {
        bool changed = false;
        for (int r = 1; r <= m_h - 2; ++r)
            for (int c = 1; c <= m_w - 2; ++c) {
                const int grown = Get(m_binary, r, c) && (Get(m_region, r, c) || Get(m_region, r - 1, c) ||
                                                          Get(m_region, r + 1, c) || Get(m_region, r, c - 1) ||
                                                          Get(m_region, r, c + 1));
                if (grown != Get(m_region, r, c)) {
                    At(m_region, r, c) = grown;
                    changed = true;
                }
            }
        if (!changed) break;
    }
}

// A side's edge of row y is stored when it was found, the border pixel on that side is clear and, after
// the side's first row, it lies within 4 of the side's last stored edge; otherwise the row counts as a
// miss. An inactive side stores nothing.
void CHistogramSearch::VisitSide(CSideWalk& side, int y, int edge, bool found, bool borderClear, bool isLeft)
{
    if (!side.Active()) return;
    bool store = found && borderClear;
    // The first row sets the reference even when its edge is not stored, so later edges are
    // compared to it.
    if (side.first) {
        side.reference = edge;
        side.first = false;
    } else {
        // With reference 20, edges 16..24 are stored and 25 is a miss.
        store = store && std::abs(side.reference - edge) <= 4;
    }
    if (!store) {
        ++side.misses;
        return;
    }
    side.reference = edge;
    // Remembered per row so the bottom scan does not add the same point again; when both sides
    // store in one row, the right edge is the one kept.
    m_rowEdge[static_cast<std::size_t>(y)] = edge;
    m_points.push_back({edge, y});
    if (isLeft) {
        m_minLeft = m_anyLeft ? std::min(m_minLeft, edge) : edge;
        m_anyLeft = true;
    } else {
        m_maxRight = m_anyRight ? std::max(m_maxRight, edge) : edge;
        m_anyRight = true;
    }
}

// The region's left edge of row y (its first change from column 1 on) and its right edge (its last
// fall), each offered to its side.
void CHistogramSearch::VisitSideRow(int y, CSideWalk& left, CSideWalk& right)
{
    // Defaults for rows without a change; they matter only through the found flags, which then
    // make the row a miss.
    int leftEdge = m_w - 2, rightEdge = 0;
    bool leftFound = false, rightFound = false;
    for (int j = 0; j <= m_w - 2; ++j) {
        const int d = Get(m_region, y, j + 1) - Get(m_region, y, j);
        // The left edge is the first change at column 1 or later, rise or fall; for a rise it is
        // the clear column just left of the region.
        if (!leftFound && j >= 1 && d != 0) {
            leftEdge = j;
            leftFound = true;
        }
        // The right edge is the clear column just right of the region's last run.
        if (d == -1) {
            rightEdge = j + 1;
            rightFound = true;
        }
    }
    // A side whose border column (1 or m_w - 2) is in the region counts the row as a miss.
    VisitSide(left, y, leftEdge, leftFound, Get(m_region, y, 1) == 0, true);
    VisitSide(right, y, rightEdge, rightFound, Get(m_region, y, m_w - 2) == 0, false);
}

// Walks up from `mid` to `top` (each side may miss 3 rows), then down from mid + 1 to `bottom` (the left
// side may miss 1 row, the right 3), storing the region's side edges.
void CHistogramSearch::CollectSidePoints(int top, int mid, int bottom)
{
    m_rowEdge.assign(static_cast<std::size_t>(m_h), -1);
    // The upward walk includes mid; when mid lies above top it is skipped and only the downward
    // walk runs.
    if (mid >= top) {
        CSideWalk left{3}, right{3};
        for (int y = mid; y >= top && (left.Active() || right.Active()); --y) VisitSideRow(y, left, right);
    }
    // The downward walk gets fresh sides: the left stops after one miss, the right after three.
    CSideWalk left{1}, right{3};
    for (int y = mid + 1; y <= bottom && (left.Active() || right.Active()); ++y) VisitSideRow(y, left, right);
}

// Adds, per column near the seed, the first region boundary met going up from the window's bottom.
void CHistogramSearch::CollectBottomPoints()
{
    int lo = m_w, hi = -1;
    for (int r = 0; r < m_h; ++r)
        for (int c = 0; c < m_w; ++c)
            if (Get(m_region, r, c)) {
                lo = std::min(lo, c);
                hi = std::max(hi, c);
            }
    // Columns are limited to the region's extent, to 12 either side of the seed column and to the
    // stored side edges: seed column 30, region 10..50 and edges 18 and 41 give 18..41.
    lo = std::max(lo, m_col - 12);
    hi = std::min(hi, m_col + 12);
    if (m_anyLeft) lo = std::max(lo, m_minLeft);
    if (m_anyRight) hi = std::min(hi, m_maxRight);

    const auto scanColumn = [this](int col) {
        // A column whose bottom row is in the region gives no point.
        if (Get(m_region, m_h - 1, col)) return;
        for (int m = m_h - 2; m >= 1; --m) {
            // The first change going up from row m_h - 2 adds the lower pixel of the pair, unless
            // that row's stored side edge is this very column.
            if (Get(m_region, m, col) == Get(m_region, m + 1, col)) continue;
            if (m_rowEdge[static_cast<std::size_t>(m + 1)] != col) m_points.push_back({col, m + 1});
            return;
        }
    };
    // Seed column first, then leftwards, then rightwards; the order only sets the points' order.
    for (int col = m_col; col >= lo; --col) scanColumn(col);
    for (int col = m_col + 1; col <= hi; ++col) scanColumn(col);
}

// Fits the contour to the edge points, refines its centre, drops outliers and maps the result to
// full resolution; a fit that cannot be solved throws CUtilsError.
bool CHistogramSearch::FitAndConvert(CIntCircle& circle) const
{
    SeedContourArray x{}, y{}, radius{};
    // Middle of the current contour samples' bounding box; with clamp each sample is first limited
    // to the full image size.
    const auto contourMiddle = [&](bool clamp) {
        std::vector<Point2i> pts(kSeedContourSamples);
        for (int k = 0; k < kSeedContourSamples; ++k) {
            int px = TruncToCoordinate(x[static_cast<std::size_t>(k)]);
            int py = TruncToCoordinate(y[static_cast<std::size_t>(k)]);
            if (clamp) {
                px = std::clamp(px, 0, kFullWidth - 1);
                py = std::clamp(py, 0, kFullHeight - 1);
            }
            pts[static_cast<std::size_t>(k)] = {px, py};
        }
        return BoundingBoxMiddle(pts);
    };

    // Two fits: first about the points' box middle, then about the middle of that fit's contour.
    const Point2i c1 = BoundingBoxMiddle(m_points);
    FitFourierContour(m_points, c1.x, c1.y, x, y, radius);
    const Point2i c2 = contourMiddle(false);
    FitFourierContour(m_points, c2.x, c2.y, x, y, radius);

    std::vector<double> distance(m_points.size());
    std::vector<int> angleIndex(m_points.size());
    for (std::size_t i = 0; i < m_points.size(); ++i) {
        const double dx = m_points[i].x - c2.x, dy = m_points[i].y - c2.y;
        distance[i] = std::sqrt(dx * dx + dy * dy);
        double a = std::atan2(dy, dx);
        if (a < 0.0) a += 2.0 * kPi;
        // Nearest contour sample angle, taken modulo the sample count so an angle rounding to 2π
        // maps to sample 0.
        angleIndex[i] = static_cast<int>(Round(a / (2.0 * kPi / kSeedContourSamples))) % kSeedContourSamples;
    }

    // Three rounds of dropping the points far from the contour. The distances stay those about c2.
    Point2i c = c2;
    for (int round = 0; round < 3; ++round) {
        std::vector<double> residual(m_points.size());
        for (std::size_t i = 0; i < m_points.size(); ++i)
            residual[i] = std::fabs(radius[static_cast<std::size_t>(angleIndex[i])] - distance[i]);
        // Points with residual below median + 1 stay; each round filters all of m_points again,
        // against the radii of the previous fit.
        const double limit = MedianOf(residual) + 1.0;
        std::vector<Point2i> kept;
        for (std::size_t i = 0; i < m_points.size(); ++i)
            if (residual[i] < limit) kept.push_back(m_points[i]);
        // The refit centre starts at c2 and becomes the clamped middle of each new contour.
        FitFourierContour(kept, c.x, c.y, x, y, radius);
        c = contourMiddle(true);
    }

    // Back to full resolution (window coordinates plus the window's corner, times the factor, less half
    // of it: 4 x - 2 for the factor 4).
    const int half = m_factor / 2;
    std::vector<Point2i> full(kSeedContourSamples);
    for (int k = 0; k < kSeedContourSamples; ++k)
        full[static_cast<std::size_t>(k)] = {(TruncToCoordinate(x[static_cast<std::size_t>(k)]) + m_x0) * m_factor - half,
                                             (TruncToCoordinate(y[static_cast<std::size_t>(k)]) + m_y0) * m_factor - half};
    // The centre is mapped the same way and floored: factor 4, corner x 50 and c.x 20 give 70 * 4
    // - 2 = 278.
    const double fx = std::floor((m_x0 + c.x) * static_cast<double>(m_factor) - half);
    const double fy = std::floor((m_y0 + c.y) * static_cast<double>(m_factor) - half);
    // A last fit of the full-resolution samples about that centre gives the contour the circle is
    // read from.
    FitFourierContour(full, fx, fy, x, y, radius);
    circle = CircleFromContour(x, y);
    // Reaching here means every fit succeeded; failures leave by exceptions.
    return true;
}

// The first and last rows that hold a region pixel (-1 for none).
void CHistogramSearch::RegionRows(int& top, int& bottom) const
{
    // Callers pass top and bottom as -1; only a negative top is replaced by the first region row.
    for (int r = 0; r < m_h; ++r)
        for (int c = 0; c < m_w; ++c)
            if (Get(m_region, r, c)) {
                if (top < 0) top = r;
                bottom = r;
            }
}

bool CHistogramSearch::Run(CIntCircle& circle)
{
    CopyWindow();
    // The walks below look at the seed's column and row; a seed outside the window has neither.
    if (m_w <= 0 || m_h <= 0 || m_col < 0 || m_col >= m_w || m_row < 0 || m_row >= m_h) return false;

    const std::vector<int> peaks = SignificantDarkPeaks();
    bool found = false;
    // Tries adjacent peak pairs in order, (0, 1) up to (4, 5) at most, and keeps the first
    // threshold ThresholdAt accepts; fewer than two peaks means no try.
    for (std::size_t k = 1; k < peaks.size() && k <= 5 && !found; ++k) found = ThresholdAt(peaks[k - 1], peaks[k]);
    if (!found) return false;

    GrowRegion();
    int top = -1, bottom = -1;
    RegionRows(top, bottom);
    // A region reaching more than 9 rows above the seed is walked only from 5 above it: seed row
    // 30 with top 15 gives top 25.
    if (top < m_row - 9) top = m_row - 5;
    int mid = m_row + 5;
    // mid is 5 rows below the seed unless that reaches the region's bottom or the region touches
    // either border column there; then the upward walk starts from the bottom.
    if (mid >= bottom || Get(m_region, mid, 1) || Get(m_region, mid, m_w - 2)) mid = bottom;

    CollectSidePoints(top, mid, bottom);
    CollectBottomPoints();
    for (Point2i& p : m_points) {
        ++p.x;
        ++p.y;
    }
    // At least three points are needed; fewer returns no circle instead of fitting.
    if (m_points.size() <= 2) return false;
    return FitAndConvert(circle);
}

// ---------------------------------------------------------------------------------------------------
// Mode 1: radial steps on 128 rays.

constexpr int kRays = 128;
// Samples per ray, radii 0..63 in small-image pixels.
constexpr int kRadii = 64;

class CPolarGradientSearch {
public:
    // Keeps a reference to the small image, which must outlive the search.
    CPolarGradientSearch(const GRAY_IMAGE& small, const Point2i& seed, int factor)
        : m_small(small), m_seed(seed), m_factor(factor)
    {
    }

    bool Run(CIntCircle& circle);

private:
    // Grey at radius i on ray k; samples are stored radius-major, kRays per radius.
    int P(int i, int k) const { return m_polar[static_cast<std::size_t>(i * kRays + k)]; }
    // Rays 96..127 and 0..31, angles from 270° up to just under 90°, where the cosine is not
    // negative: the right half with x to the right.
    static bool InRightHalf(int k) { return k >= 96 || k <= 31; }
    // The band a ray's validity is judged in: rays next to the halves' borders belong to neither.
    static int BandOf(int k)
    {
        // Rays 31, 95 and 127 are never valid after the first pass.
        if (k == 31 || k == 95 || k == 127) return -1;
        return InRightHalf(k) ? 0 : 1;
    }

    void Sample();
    int HalfRadius(const std::vector<bool>& valid, bool right) const;
    bool BothHalfRadii(const std::vector<bool>& valid, int& right, int& left) const;
    bool RayIsClear(int k, int radius) const;
    int RayStepRadius(int k, int halfRadius) const;
    std::vector<int> RaysWithTypicalGrey(const std::vector<int>& rays, const std::vector<int>& rayRadius) const;
    CIntCircle FitRays(const std::vector<int>& rays, const std::vector<int>& rayRadius) const;

    const GRAY_IMAGE& m_small;
    Point2i m_seed;
    int m_factor;
    std::vector<int> m_polar;
};

// Peak choice: the first peak, unless it sits in the first 4 samples with a weak value and a second
// peak exists.
int ChoosePeak(const std::vector<int>& positions, const std::vector<double>& values)
{
    if (positions.empty()) return -1;
    // Positions {2, 9} with values {3.0, 12.0} choose 9; with a first value of 5.0 they choose 2.
    if (positions.size() >= 2 && positions[0] < 4 && values[0] < 5.0) return positions[1];
    return positions[0];
}

// k = 32 gives π/2, pointing down since y grows downwards.
double Theta(int k) { return 2.0 * kPi * k / kRays; }

void CPolarGradientSearch::Sample()
{
    const int W = static_cast<int>(m_small.width), H = static_cast<int>(m_small.height);
    m_polar.assign(static_cast<std::size_t>(kRadii * kRays), 0);
    for (int k = 0; k < kRays; ++k)
        for (int i = 0; i < kRadii; ++i) {
            // Each sample is rounded to the nearest pixel and clamped to the image, so a ray
            // leaving the image repeats its border pixel.
            const double px = std::clamp(Round(i * std::cos(Theta(k)) + m_seed.x), 0.0, W - 1.0);
            const double py = std::clamp(Round(i * std::sin(Theta(k)) + m_seed.y), 0.0, H - 1.0);
            m_polar[static_cast<std::size_t>(i * kRays + k)] =
                m_small.data[static_cast<std::size_t>(py) * m_small.width + static_cast<std::size_t>(px)];
        }
}

// Radius estimate for one half: the median over its valid rays of each radial step, smoothed, then
// the chosen peak of that profile; 0 when the half has no valid rays or no peak.
int CPolarGradientSearch::HalfRadius(const std::vector<bool>& valid, bool right) const
{
    std::vector<int> rays;
    for (int k = 0; k < kRays; ++k)
        if (valid[static_cast<std::size_t>(k)] && InRightHalf(k) == right) rays.push_back(k);
    if (rays.empty()) return 0;

    std::vector<double> m(60);
    for (int j = 0; j < 60; ++j) {
        std::vector<double> steps;
        // Entry j is the median step from radius j + 2 to j + 3.
        for (int k : rays) steps.push_back(P(j + 3, k) - P(j + 2, k));
        m[static_cast<std::size_t>(j)] = MedianOf(steps);
    }
    std::vector<double> smooth = m;
    // Entries 1..58 become 3-point means of the unsmoothed values; entries 0 and 59 stay as they
    // are.
    for (int j = 0; j <= 57; ++j)
        smooth[static_cast<std::size_t>(j) + 1] =
            (m[static_cast<std::size_t>(j)] + m[static_cast<std::size_t>(j) + 1] + m[static_cast<std::size_t>(j) + 2]) / 3.0;
    std::vector<int> positions;
    std::vector<double> values;
    FindProfilePeaks(smooth.data(), 60, positions, values, 0.1);
    return std::max(ChoosePeak(positions, values), 0);
}

bool CPolarGradientSearch::BothHalfRadii(const std::vector<bool>& valid, int& right, int& left) const
{
    right = HalfRadius(valid, true);
    left = HalfRadius(valid, false);
    // Fails only when neither half finds a radius; a half without one borrows the other's.
    if (right == 0 && left == 0) return false;
    if (right == 0) right = left;
    if (left == 0) left = right;
    return true;
}

// False when any sample from 13 below to 12 above the radius, clipped to radii 2..63, on this ray
// or the two rays either side (wrapping round) is brighter than 220.
bool CPolarGradientSearch::RayIsClear(int k, int radius) const
{
    for (int dk = -2; dk <= 2; ++dk) {
        const int kk = (k + dk + kRays) % kRays;
        for (int i = std::max(radius - 13, 2); i <= std::min(radius + 12, kRadii - 1); ++i)
            if (P(i, kk) > 220) return false;
    }
    return true;
}

// The step on ray k searched near its half's radius: the radius of the chosen peak of the smoothed
// radial differences from max(R - 8, 2) on, or -1 when there is none.
int CPolarGradientSearch::RayStepRadius(int k, int halfRadius) const
{
    // R = 20 gives radii 12..32 and n = 18 steps, from 12 to 13 up to 29 to 30.
    const int lo = std::max(halfRadius - 8, 2), hi = std::min(halfRadius + 12, kRadii - 1);
    const int n = hi - lo - 2;
    if (n < 1) return -1;
    std::vector<double> e(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i) e[static_cast<std::size_t>(i)] = P(lo + i + 1, k) - P(lo + i, k);
    std::vector<double> smooth = e;
    // Only interior steps are smoothed; the first and last stay raw.
    for (int i = 1; i <= n - 2; ++i)
        smooth[static_cast<std::size_t>(i)] =
            (e[static_cast<std::size_t>(i) - 1] + e[static_cast<std::size_t>(i)] + e[static_cast<std::size_t>(i) + 1]) / 3.0;
    std::vector<int> positions;
    std::vector<double> values;
    FindProfilePeaks(smooth.data(), n, positions, values, 0.1);
    const int position = ChoosePeak(positions, values);
    // A peak at position p is the step from radius lo + p to lo + p + 1, reported as lo + p.
    return position < 0 ? -1 : lo + position;
}

// The rays whose grey just inside and just outside the step lies near the medians over all rays: within
// 6 and 8, or within 8 and 11 when that keeps fewer than 30 rays.
std::vector<int> CPolarGradientSearch::RaysWithTypicalGrey(const std::vector<int>& rays,
                                                           const std::vector<int>& rayRadius) const
{
    std::vector<int> inner, outer;
    for (int k : rays) {
        const int r = rayRadius[static_cast<std::size_t>(k)];
        // Truncated means of the two samples inside and the two outside the step.
        inner.push_back((P(r - 1, k) + P(r - 2, k)) / 2);
        outer.push_back((P(r + 1, k) + P(r + 2, k)) / 2);
    }
    const int medianIn = MedianOf(inner), medianOut = MedianOf(outer);
    const auto keepWithin = [&](int inTolerance, int outTolerance) {
        std::vector<int> kept;
        for (std::size_t i = 0; i < rays.size(); ++i)
            if (std::abs(inner[i] - medianIn) < inTolerance && std::abs(outer[i] - medianOut) < outTolerance)
                kept.push_back(rays[i]);
        return kept;
    };
    std::vector<int> kept = keepWithin(6, 8);
    // The tolerances are strict: 6 allows a difference of at most 5.
    if (kept.size() < 30) kept = keepWithin(8, 11);
    return kept;
}

// The circle of a contour fitted to the rays' step points, at full resolution around the seed.
CIntCircle CPolarGradientSearch::FitRays(const std::vector<int>& rays, const std::vector<int>& rayRadius) const
{
    const int W = static_cast<int>(m_small.width), H = static_cast<int>(m_small.height);
    std::vector<Point2i> points;
    for (int k : rays) {
        const int r = rayRadius[static_cast<std::size_t>(k)];
        const double px = std::clamp(Round(r * std::cos(Theta(k)) + m_seed.x), 0.0, W - 1.0);
        const double py = std::clamp(Round(r * std::sin(Theta(k)) + m_seed.y), 0.0, H - 1.0);
        // Step points are rounded and clamped to the small image, then multiplied by the factor: r
        // = 15 on ray 0 from seed (40, 30) gives (55, 30), then (220, 120) at factor 4.
        points.push_back({static_cast<int>(px) * m_factor, static_cast<int>(py) * m_factor});
    }
    SeedContourArray x{}, y{}, radius{};
    // The contour is fitted about the seed at full resolution, not about the points' middle.
    FitFourierContour(points, static_cast<double>(m_factor) * m_seed.x, static_cast<double>(m_factor) * m_seed.y, x, y,
                      radius);
    return CircleFromContour(x, y);
}

bool CPolarGradientSearch::Run(CIntCircle& circle)
{
    Sample();
    std::vector<bool> valid(kRays, true);
    int right = 0, left = 0;
    // A first pass over all rays sets the half radii that the clear-ray test is judged against.
    if (!BothHalfRadii(valid, right, left)) return false;

    for (int k = 0; k < kRays; ++k) {
        const int band = BandOf(k);
        // Rays in no band or near a bright sample lose validity; the half radii are then
        // recomputed from the rest.
        valid[static_cast<std::size_t>(k)] = band >= 0 && RayIsClear(k, band == 0 ? right : left);
    }
    if (!BothHalfRadii(valid, right, left)) return false;

    // The step on each valid ray, then the rays whose grey around it agrees with the others.
    std::vector<int> rayRadius(kRays, 0);
    std::vector<int> rays;
    for (int k = 0; k < kRays; ++k) {
        if (!valid[static_cast<std::size_t>(k)]) continue;
        const int r = RayStepRadius(k, InRightHalf(k) ? right : left);
        if (r < 0) continue;
        rayRadius[static_cast<std::size_t>(k)] = r;
        rays.push_back(k);
    }
    if (rays.empty()) return false;
    const std::vector<int> kept = RaysWithTypicalGrey(rays, rayRadius);
    // At least six rays are needed for a circle.
    if (kept.size() <= 5) return false;
    circle = FitRays(kept, rayRadius);
    return true;
}

}  // namespace

// ---------------------------------------------------------------------------------------------------

void FitFourierContour(const std::vector<Point2i>& points, double cx, double cy, SeedContourArray& x,
                       SeedContourArray& y, SeedContourArray& radius)
{
    // Least squares for rho = b0 + b1 cos(phi) + b2 sin(phi) over the points' polar coordinates
    // about (cx, cy): a collects the basis products and b the rho-weighted basis.
    double a[3][3] = {};
    double b[3] = {};
    for (const Point2i& p : points) {
        const double dx = p.x - cx, dy = p.y - cy;
        const double rho = std::sqrt(dx * dx + dy * dy);
        // A point at the centre has atan2(0, 0) = 0 and rho 0; it still adds to the sums.
        const double phi = std::atan2(dy, dx);
        const double basis[3] = {1.0, std::cos(phi), std::sin(phi)};
        for (int i = 0; i < 3; ++i) {
            for (int j = 0; j < 3; ++j) a[i][j] += basis[i] * basis[j];
            b[i] += rho * basis[i];
        }
    }
    // Points all on one or two rays from the centre make a singular system and throw CUtilsError
    // here.
    GaussJordan3(a);
    SolveNormal3(a, b);
    for (int k = 0; k < kSeedContourSamples; ++k) {
        const double theta = k * 2.0 * kPi / kSeedContourSamples;
        // Sample k lies at angle 2πk / kSeedContourSamples; x and y are truncated toward zero
        // while the radius is kept exact.
        const double r = b[0] + b[1] * std::cos(theta) + b[2] * std::sin(theta);
        radius[static_cast<std::size_t>(k)] = r;
        x[static_cast<std::size_t>(k)] = std::trunc(cx + r * std::cos(theta));
        y[static_cast<std::size_t>(k)] = std::trunc(cy + r * std::sin(theta));
    }
}

CIntCircle RoundCircle(const CCircleRecord& circle)
{
    // Centre and radius are each rounded on their own.
    return CIntCircle{RoundToCoordinate(circle.x), RoundToCoordinate(circle.y), RoundToCoordinate(circle.r)};
}

bool IsCircleInsideRect(const CIntCircle& circle, const CIntRect& rect)
{
    // The radius may be at most half the rectangle's height, 240 for 0..480, and the centre must
    // lie strictly inside.
    if (circle.r > (rect.y1 - rect.y0) / 2) return false;
    return rect.x0 < circle.x && circle.x < rect.x1 && rect.y0 < circle.y && circle.y < rect.y1;
}

bool CCircleFinder::FindByHistogram(const GRAY_IMAGE& small, const Point2i& seed, CIntCircle& circle) const
{
    // Outside the try, so an image without pixels raises to the caller instead of returning false.
    RequirePixels(small);
    try {
        CHistogramSearch search(small, seed, downsampleFactor);
        return search.Run(circle);
    } catch (const Utils::CUtilsError&) {
        return false;  // a degenerate fit
    } catch (const Segmentation::CSegmentationError&) {
        return false;  // a fitted contour far outside any image
    }
}

bool CCircleFinder::FindByPolarGradient(const GRAY_IMAGE& small, const Point2i& seed, CIntCircle& circle) const
{
    RequirePixels(small);
    try {
        CPolarGradientSearch search(small, seed, downsampleFactor);
        return search.Run(circle);
    } catch (const Utils::CUtilsError&) {
        return false;
    } catch (const Segmentation::CSegmentationError&) {
        return false;
    }
}

void CCircleFinder::FindNearSeed(CIntCircle& circle, const GRAY_IMAGE* image, const Point2i& seed, int mode) const
{
    if (!image || !image->data || image->width != kFullWidth || image->height != kFullHeight)
        throw Segmentation::CSegmentationError("seed circle finder: the image must be 640 x 480");
    if (seed.x <= 0 || seed.x >= kFullWidth || seed.y <= 0 || seed.y >= kFullHeight)
        throw Segmentation::CSegmentationError("seed circle finder: seed outside the image");
    if (downsampleFactor < 1)
        throw Segmentation::CSegmentationError("seed circle finder: downsample factor below 1");

    const auto factor = static_cast<std::uint32_t>(downsampleFactor);
    // The small image is width / factor by height / factor, truncated, and the deleter frees it on
    // every exit, thrown errors included.
    std::unique_ptr<GRAY_IMAGE, void (*)(GRAY_IMAGE*)> small(CreateGrayImage(image->width / factor, image->height / factor, false),
                                                            [](GRAY_IMAGE* p) { FreeGrayImage(&p); });
    // A subsampling failure raises the image library's error.
    if (!SubsampleGrayImage(image, downsampleFactor, small.get())) ThrowImageError();
    // The seed is scaled down and truncated: (321, 241) at factor 4 gives (80, 60).
    const Point2i smallSeed{static_cast<int>(static_cast<double>(seed.x) / downsampleFactor),
                            static_cast<int>(static_cast<double>(seed.y) / downsampleFactor)};

    CIntCircle found;
    bool ok = false;
    // Modes other than 0 and 1 find nothing.
    if (mode == 0)
        ok = FindByHistogram(*small, smallSeed, found);
    else if (mode == 1)
        ok = FindByPolarGradient(*small, smallSeed, found);
    // A circle with its centre outside the full frame or a radius above 240 is discarded like a
    // failed search, so the caller gets either the found circle or all zeros.
    ok = ok && IsCircleInsideRect(found, {0, 0, kFullWidth, kFullHeight});
    circle = ok ? found : CIntCircle{};
}

}  // namespace Corvane
