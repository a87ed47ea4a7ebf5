#include "segmentation/contour_tracing.h"

#include <cstdint>
#include <cstring>

#include "imaging/exceptions.h"
#include "imaging/fits.h"
#include "imaging/polygon.h"
#include "segmentation/contour_measures.h"

namespace Corvane {

namespace {

// Neighbour directions, clockwise on the screen starting up and to the right (y grows downwards).
constexpr int kDx[8] = {1, 1, 1, 0, -1, -1, -1, 0};
constexpr int kDy[8] = {-1, 0, 1, 1, 1, 0, -1, -1};

// One tracing run over a binary image whose border rows and columns count as clear, with its visited map.
class CContourScanner {
public:
    CContourScanner(const vigra::BImage& binary, CContourTraceWorkspace& workspace)
        : m_w(binary.width()), m_h(binary.height()), m_pixels(binary.data()), m_visited(workspace.visited)
    {
        m_visited.assign(static_cast<std::size_t>(m_w) * static_cast<std::size_t>(m_h), 0);
        // A boundary pixel is entered from at most 4 sides, so a walk longer than this is a cycle that
        // the stop rules missed; it ends there instead of running on.
        m_stepCap = 8 * m_visited.size() + 8;
    }

    // Calls onContour(points) for every contour in raster order of its start pixel.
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
                    onContour(Follow(x, y));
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
        return x > 0 && x < m_w - 1 && y > 0 && y < m_h - 1 && m_pixels[Index(x, y)] != 0;
    }
    bool Visited(int x, int y) const { return m_visited[Index(x, y)] != 0; }

    // First set pixel of row y at or after x (border columns clear), or w - 1. Level maps are mostly
    // clear, so whole 8-byte words of zeros are skipped at once.
    int NextSetInRow(int x, int y) const
    {
        if (x < 1) x = 1;
        const unsigned char* row = m_pixels + Index(0, y);
        const int end = m_w - 1;
        while (x < end && (x & 7) != 0 && row[x] == 0) ++x;
        while (x + 8 <= end) {
            std::uint64_t word;
            std::memcpy(&word, row + x, sizeof word);
            if (word != 0) break;
            x += 8;
        }
        while (x < end && row[x] == 0) ++x;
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

    CIntPointList Follow(int sx, int sy)
    {
        CIntPointList points;
        points.push_back({sx, sy});
        m_visited[Index(sx, sy)] = 1;
        int cx = sx, cy = sy, dir = 0;
        while (points.size() < m_stepCap) {
            int k = dir;
            bool stop = false;
            for (int turns = 0; !Set(cx + kDx[k], cy + kDy[k]); ++turns) {
                k = (k + 1) % 8;
                if ((cx == sx && cy == sy && k == 0) || turns >= 7) {
                    stop = true;
                    break;
                }
            }
            if (stop) break;
            cx += kDx[k];
            cy += kDy[k];
            m_visited[Index(cx, cy)] = 1;
            points.push_back({cx, cy});
            dir = (k + 5) % 8;
            if (cx == sx && cy == sy && dir == 0) break;
        }
        return points;
    }

    int m_w, m_h;
    const unsigned char* m_pixels;
    std::vector<std::uint8_t>& m_visited;
    std::size_t m_stepCap = 0;
};

}  // namespace

std::vector<CIntPointList> TraceOuterContours(const vigra::BImage& binary)
{
    std::vector<CIntPointList> contours;
    CContourTraceWorkspace workspace;
    CContourScanner scanner(binary, workspace);
    scanner.Scan([&](CIntPointList points) { contours.push_back(std::move(points)); });
    return contours;
}

bool AcceptContour(const CContourFilterParams& params, const CIntPointList& contour, int width, int height,
                   CBoundaryShape& shape)
{
    double area = 0.0, centroidX = 0.0, centroidY = 0.0, circularity = 0.0;
    PolygonMeasures(contour, area, centroidX, centroidY, circularity);
    if (static_cast<int>(contour.size()) < params.minPoints || !(circularity > params.minCircularity)) return false;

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
    out.clear();
    const int w = binary.width(), h = binary.height();
    CContourScanner scanner(binary, workspace);
    scanner.Scan([&](const CIntPointList& points) {
        CBoundaryShape shape;
        if (AcceptContour(params, points, w, h, shape)) out.push_back(std::move(shape));
    });
}

}  // namespace Corvane
