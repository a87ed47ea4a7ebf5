// Contour tracing of binary images and acceptance of the contours that look like circles.
#pragma once

#include <cstdint>
#include <vector>

#include <vigra/stdimage.hxx>

#include "segmentation/boundary_values.h"

namespace Corvane {

// Acceptance limits of a traced contour.
struct CContourFilterParams {
    double minRadius = 2.0;
    double maxRadius = 32.0;
    int minPoints = 3;
    double maxResidual = 2.5;
    double wideCoverageResidual = 7.5;  // residual limit of a contour covering more than minCoverage
    double minCircularity = 0.75;
    int minCoverage = 300;  // degrees
    double smallCircleRadius = 2.0;
    double smallCircleResidual = 2.5;

    void SetMinCircularity(double value) { minCircularity = value; }
    // Sets the residual limit and the wide-coverage limit (three times the value).
    void SetMaxResidual(double value)
    {
        maxResidual = value;
        wideCoverageResidual = 3.0 * value;
    }
    void SetMinPoints(int value) { minPoints = value; }
    void SetRadiusRange(double minimum, double maximum)
    {
        minRadius = minimum;
        maxRadius = maximum;
    }
    void SetSmallCircleLimits(double radius, double residual)
    {
        smallCircleRadius = radius;
        smallCircleResidual = residual;
    }
};

// Options of the glint candidate search; it fills a CContourFilterParams from them.
struct CCandidateSearchOptions {
    double thresholdRatio = 0.4;  // fraction of the strongest gradient above which a pixel is an edge
    double minCircularity = 0.75;
    double minRadius = 2.0;
    double maxRadius = 32.0;

    void SetThresholdRatio(double value) { thresholdRatio = value; }
    void SetMinCircularity(double value) { minCircularity = value; }
    void SetRadiusRange(double minimum, double maximum)
    {
        minRadius = minimum;
        maxRadius = maximum;
    }
};

// Follows every outer contour of the binary image (non-zero = set) with an 8-neighbour boundary follower
// and appends to out (cleared first), in the order found, each contour that passes the limits: at least
// minPoints points, circularity above the minimum, a fitted circle with minRadius <= r <= maxRadius lying
// inside the image, and a small radial residual (or a moderate one when the contour covers more than
// minCoverage degrees). Each accepted contour is its fitted circle with a copy of its points. Pixels on
// the image border are never part of a contour; holes are not traced.
void TraceContours(const CContourFilterParams& params, std::vector<CBoundaryShape>& out, const vigra::BImage& binary);

// Scratch memory of the tracer (the visited map), kept by a caller that traces many images of one size.
struct CContourTraceWorkspace {
    std::vector<std::uint8_t> visited;
};
// TraceContours with the caller's workspace.
void TraceContours(const CContourFilterParams& params, std::vector<CBoundaryShape>& out, const vigra::BImage& binary,
                   CContourTraceWorkspace& workspace);

// Every contour TraceContours walks, in the order found, before any is tested: the pixel positions the
// follower visits from its start pixel (usually ending back at it). For tests and diagnostics.
std::vector<CIntPointList> TraceOuterContours(const vigra::BImage& binary);

// Whether one traced contour passes the limits of TraceContours in an image of width x height; when it
// does, shape receives the fitted circle and a copy of the points.
bool AcceptContour(const CContourFilterParams& params, const CIntPointList& contour, int width, int height,
                   CBoundaryShape& shape);

}  // namespace Corvane
