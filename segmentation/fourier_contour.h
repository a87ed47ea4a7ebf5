// A closed boundary held as a Fourier series of radius over angle around a centre kept by its owner.
#pragma once

#include <map>
#include <vector>

#include "segmentation/boundary_values.h"

namespace Corvane {

// r(theta) = sum over k of (a_k cos k theta + b_k sin k theta). Angles grow from +x towards +y (down on
// the screen). Coefficients that are exactly 0.0 are never stored; absent ones read as 0.0.
class CFourierContour {
public:
    CFourierContour() = default;
    CFourierContour(const CFourierContour&) = default;
    CFourierContour& operator=(const CFourierContour&) = default;
    virtual ~CFourierContour() = default;

    // Cosine coefficient of harmonic k (k = 0: the constant term, the mean radius); 0.0 when absent.
    double FindHarmonic(int k) const;
    // Sine coefficient of harmonic k; 0.0 when absent.
    double FindSineHarmonic(int k) const;
    // 1 + the largest harmonic index held in either map; 0 whenever the cosine map is empty.
    int HarmonicCount() const;

    // Least-squares fit of order n >= 1 (a constant and n - 1 harmonics) to the points, around centre.
    // Clears the contour first; an empty list leaves it empty. Raises CUtilsError for n < 1, for a point
    // within 1e-8 of the centre, and when the normal equations are singular or give a non-finite
    // coefficient (the contour is then left empty).
    void Fit(const CPointArray& points, const Point2d& centre, int order);
    void Fit(const CIntPointList& points, const Point2d& centre, int order);

    // Clears both outputs, then appends N points and N radii at the angles 2 pi i / N (point 0 on the
    // +x side, the points running towards +y). Nothing is appended when N < 1.
    void Evaluate(CPointArray& points, std::vector<double>& radii, int n, const Point2d& centre) const;
    // The N evaluated points as a new list.
    CPointArray ToPoints(int n, const Point2d& centre) const;

    // Stores one coefficient (0.0 removes it), for callers that build a contour by hand. Raises CUtilsError
    // for k < 0 (cosine) or k < 1 (sine).
    void SetHarmonic(int k, double value);
    void SetSineHarmonic(int k, double value);
    // Empties both maps.
    void Clear();

    // The coefficient maps, by harmonic index.
    const std::map<int, double>& CosineCoefficients() const { return m_cosine; }
    const std::map<int, double>& SineCoefficients() const { return m_sine; }

private:
    void FitRealPoints(const std::vector<Point2d>& points, const Point2d& centre, int order);

    std::map<int, double> m_cosine;
    std::map<int, double> m_sine;
};

}  // namespace Corvane
