#include "segmentation/contour_tracing.h"

#include <cstdint>
#include <cstring>

#include "imaging/byte_vectors.h"
#include "imaging/exceptions.h"
#include "imaging/fits.h"
#include "imaging/polygon.h"
#include "segmentation/contour_measures.h"

namespace Corvane {

namespace {

// Neighbour directions, clockwise on the screen starting up and to the right (y grows downwards).
constexpr int kDx[8] = {1, 1, 1, 0, -1, -1, -1, 0};
constexpr int kDy[8] = {-1, 0, 1, 1, 1, 0, -1, -1};

// One tracing run over the pixels >= level of an image whose border rows and columns count as clear,
// with its visited map. BorderClear: the caller guarantees that no border pixel is set, so a pixel's neighbours need no
// bounds tests (every pixel the tracer stands on is then an inner one).
template <bool BorderClear>
class CContourScanner {
public:
    // Traces the pixels >= level of image.
    CContourScanner(const vigra::BImage& image, std::uint8_t level, CContourTraceWorkspace& workspace)
        : m_w(image.width()), m_h(image.height()), m_pixels(image.data()), m_level(level),
          m_visited(workspace.visited), m_points(workspace.points)
    {
        const std::size_t area = static_cast<std::size_t>(m_w) * static_cast<std::size_t>(m_h);
        // A new stamp marks this trace's visits; the map is cleared when it is new or the stamps run out.
        if (m_visited.size() != area || workspace.stamp == 255) {
            m_visited.assign(area, 0);
            workspace.stamp = 0;
        }
        m_stamp = ++workspace.stamp;
        // A boundary pixel is entered from at most 4 sides, so a walk longer than this is a cycle that
        // the stop rules missed; it ends there instead of running on.
        m_stepCap = 8 * area + 8;
        for (int k = 0; k < 8; ++k) m_offset[k] = static_cast<std::ptrdiff_t>(kDy[k]) * m_w + kDx[k];
    }

    // Calls onContour(points) for every contour in raster order of its start pixel; points is valid
    // during the call only.
    template <typename OnContour>
    void Scan(OnContour onContour)
    {
        if (m_w < 3 || m_h < 3) return;
        // Row 0 and the last row count as clear: no contour starts there.
        for (int y = 1; y < m_h - 1; ++y) {
            int x = 0;
            while (x < m_w - 1) {
                x = NextSetInRow(x, y);
                if (x >= m_w - 1) break;
                if (!Set(x + 1, y) && !Set(x, y - 1) && !Set(x, y + 1)) {
                    ++x;  // isolated to the right, above and below: no contour starts here
                } else if (!Visited(x, y)) {
                    Follow(x, y);
                    onContour(static_cast<const CIntPointList&>(m_points));
                    x = SkipRun(x, y, false);
                } else {
                    x = SkipRun(x, y, true);
                }
            }
        }
    }

private:
    std::size_t Index(int x, int y) const
    {
        return static_cast<std::size_t>(y) * static_cast<std::size_t>(m_w) + static_cast<std::size_t>(x);
    }
    bool Set(int x, int y) const
    {
        if constexpr (BorderClear)
            return m_pixels[Index(x, y)] >= m_level;
        else
            return x > 0 && x < m_w - 1 && y > 0 && y < m_h - 1 && m_pixels[Index(x, y)] >= m_level;
    }
    // Neighbour k of the pixel at (x, y), index i.
    bool NeighbourSet(int x, int y, std::size_t i, int k) const
    {
        if constexpr (BorderClear)
            return m_pixels[static_cast<std::ptrdiff_t>(i) + m_offset[k]] >= m_level;
        else
            return Set(x + kDx[k], y + kDy[k]);
    }
    bool Visited(int x, int y) const { return m_visited[Index(x, y)] == m_stamp; }

    // First set pixel of row y at or after x (border columns clear), or w - 1. Level maps are mostly
    // clear, so 16 pixels are tested at once.
    int NextSetInRow(int x, int y) const
    {
        if (x < 1) x = 1;
        const unsigned char* row = m_pixels + Index(0, y);
        const int end = m_w - 1;
        const ByteVector levels = SplatBytes(m_level);
        for (; x + kByteLanes <= end; x += kByteLanes) {
            const std::uint32_t set = MaskBits(AtLeastMask(LoadBytes(row + x), levels));
            if (set != 0) return x + __builtin_ctz(set);
        }
        while (x < end && row[x] < m_level) ++x;
        return x;
    }

    int SkipRun(int x, int y, bool onePast) const
    {
        while (x < m_w - 1 && Set(x, y)) ++x;
        if (Visited(x - 1, y)) return x;
        int q = x;
        while (q < m_w - 1 && !Visited(q, y)) ++q;
        if (q < m_w - 1) return onePast ? q + 1 : q;
        return x;
    }

    // Writes the coordinates in place: a point built on the stack and copied as one 8-byte value stalls
    // on its two 4-byte halves, and this runs for every step of every contour.
    static void Append(CIntPointList& points, int x, int y)
    {
        points.emplace_back();
        points.back().x = x;
        points.back().y = y;
    }

    // Walks the contour from (sx, sy) into m_points.
    void Follow(int sx, int sy)
    {
        CIntPointList& points = m_points;
        points.clear();
        Append(points, sx, sy);
        std::size_t i = Index(sx, sy);
        m_visited[i] = m_stamp;
        int cx = sx, cy = sy, dir = 0;
        while (points.size() < m_stepCap) {
            int k = dir;
            bool stop = false;
            const bool atStart = cx == sx && cy == sy;
            for (int turns = 0; !NeighbourSet(cx, cy, i, k); ++turns) {
                k = (k + 1) % 8;
                if ((atStart && k == 0) || turns >= 7) {
                    stop = true;
                    break;
                }
            }
            if (stop) break;
            cx += kDx[k];
            cy += kDy[k];
            i = Index(cx, cy);
            m_visited[i] = m_stamp;
            Append(points, cx, cy);
            dir = (k + 5) % 8;
            if (cx == sx && cy == sy && dir == 0) break;
        }
    }

    int m_w, m_h;
    const unsigned char* m_pixels;
    std::uint8_t m_level;
    std::vector<std::uint8_t>& m_visited;
    CIntPointList& m_points;
    std::uint8_t m_stamp = 1;
    std::size_t m_stepCap = 0;
    std::ptrdiff_t m_offset[8] = {};
};

template <bool BorderClear>
void TraceAndAccept(const CContourFilterParams& params, std::vector<CBoundaryShape>& out, const vigra::BImage& image,
                    std::uint8_t level, CContourTraceWorkspace& workspace)
{
    const int w = image.width(), h = image.height();
    CContourScanner<BorderClear> scanner(image, level, workspace);
    scanner.Scan([&](const CIntPointList& points) {
        CBoundaryShape shape;
        if (AcceptContour(params, points, w, h, shape)) out.push_back(std::move(shape));
    });
}

}  // namespace

std::vector<CIntPointList> TraceOuterContours(const vigra::BImage& binary)
{
    std::vector<CIntPointList> contours;
    CContourTraceWorkspace workspace;
    CContourScanner<false> scanner(binary, 1, workspace);
    scanner.Scan([&](const CIntPointList& points) { contours.push_back(points); });
    return contours;
}

bool AcceptContour(const CContourFilterParams& params, const CIntPointList& contour, int width, int height,
                   CBoundaryShape& shape)
{
    if (static_cast<int>(contour.size()) < params.minPoints) return false;
    // A circularity is never negative, so a negative minimum needs no polygon measures.
    if (params.minCircularity >= 0.0) {
        double area = 0.0, centroidX = 0.0, centroidY = 0.0, circularity = 0.0;
        PolygonMeasures(contour, area, centroidX, centroidY, circularity);
        if (!(circularity > params.minCircularity)) return false;
    }

    CCircleRecord circle;
    try {
        FitEllipseToPoints(circle, contour);
    } catch (const Utils::CUtilsError&) {
        circle = CCircleRecord{0.0, 0.0, 0.0};  // no spread: fails any positive minimum radius
    }
    const double x = circle.x, y = circle.y, r = circle.r;
    // Written so that a NaN circle fails every test.
    if (!(r >= params.minRadius && r <= params.maxRadius)) return false;
    if (!(x - r >= 0.0 && x + r < width && y - r >= 0.0 && y + r < height)) return false;

    const double residual = CircleResidual(contour, circle);
    bool accept;
    if (r < params.smallCircleRadius) {
        accept = residual < params.smallCircleResidual;
    } else {
        accept = residual < params.maxResidual ||
                 (AngularCoverageDegrees(contour, Point2d{x, y}) > params.minCoverage &&
                  residual < params.wideCoverageResidual);
    }
    if (accept) shape = CBoundaryShape(circle, CPointArray(contour));
    return accept;
}

void TraceContours(const CContourFilterParams& params, std::vector<CBoundaryShape>& out, const vigra::BImage& binary)
{
    CContourTraceWorkspace workspace;
    TraceContours(params, out, binary, workspace);
}

void TraceContours(const CContourFilterParams& params, std::vector<CBoundaryShape>& out, const vigra::BImage& binary,
                   CContourTraceWorkspace& workspace)
{
    TraceContoursAtLevel(params, out, binary, 1, workspace);
}

void TraceContoursAtLevel(const CContourFilterParams& params, std::vector<CBoundaryShape>& out,
                          const vigra::BImage& image, std::uint8_t level, CContourTraceWorkspace& workspace,
                          bool borderClear)
{
    out.clear();
    // A border of zeros stays clear only at a level above 0.
    if (borderClear && level > 0)
        TraceAndAccept<true>(params, out, image, level, workspace);
    else
        TraceAndAccept<false>(params, out, image, level, workspace);
}

}  // namespace Corvane
