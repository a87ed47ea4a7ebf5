/*
 * Implements the Fourier contour as two sparse maps of cosine and sine coefficients by harmonic
 * index. Both Fit overloads end in FitRealPoints, which clears the maps and then builds and solves
 * least-squares normal equations for radius against angle, so a failed fit leaves the contour
 * empty. Evaluate and ToPoints read the maps only through FindHarmonic and FindSineHarmonic, so an
 * absent coefficient counts as zero, and sample the series at evenly spaced angles.
 */
#include "segmentation/fourier_contour.h"

#include <cmath>

#include "imaging/exceptions.h"
#include "imaging/linear_algebra.h"
#include "imaging/math_constants.h"

namespace Corvane {

namespace {
}  // namespace

double CFourierContour::FindHarmonic(int k) const
{
    const auto it = m_cosine.find(k);
    return it == m_cosine.end() ? 0.0 : it->second;
}

double CFourierContour::FindSineHarmonic(int k) const
{
    const auto it = m_sine.find(k);
    return it == m_sine.end() ? 0.0 : it->second;
}

int CFourierContour::HarmonicCount() const
{
    // With no cosine coefficient the count is 0 even when sine coefficients exist, so Evaluate
    // then gives radius 0 and puts every point on the centre.
    if (m_cosine.empty()) return 0;
    int largest = m_cosine.rbegin()->first;
    if (!m_sine.empty() && m_sine.rbegin()->first > largest) largest = m_sine.rbegin()->first;
    // Example: cosine keys {0, 2} and sine key {3} give 4.
    return largest + 1;
}

void CFourierContour::SetHarmonic(int k, double value)
{
    if (k < 0) ThrowUtilsError();
    // Erasing on 0.0 keeps the maps free of zeros, so the largest key that HarmonicCount reads
    // always holds a non-zero coefficient.
    if (value == 0.0)
        m_cosine.erase(k);
    else
        m_cosine[k] = value;
}

void CFourierContour::SetSineHarmonic(int k, double value)
{
    // Harmonic 0 has no sine term because sin 0 = 0, so sine indices start at 1.
    if (k < 1) ThrowUtilsError();
    if (value == 0.0)
        m_sine.erase(k);
    else
        m_sine[k] = value;
}

void CFourierContour::Clear()
{
    m_cosine.clear();
    m_sine.clear();
}

void CFourierContour::Fit(const CPointArray& points, const Point2d& centre, int order)
{
    FitRealPoints(points.points, centre, order);
}

void CFourierContour::Fit(const CIntPointList& points, const Point2d& centre, int order)
{
    std::vector<Point2d> real;
    real.reserve(points.size());
    for (const Point2i& p : points) real.push_back({static_cast<double>(p.x), static_cast<double>(p.y)});
    FitRealPoints(real, centre, order);
}

void CFourierContour::FitRealPoints(const std::vector<Point2d>& points, const Point2d& centre, int order)
{
    // Clearing comes before the order check, so a bad order or a failing solve also discards the
    // previous coefficients.
    Clear();
    if (order < 1) ThrowUtilsError();
    if (points.empty()) return;

    // Unknowns a_0 .. a_(n-1), then b_1 .. b_(n-1).
    const auto n = static_cast<std::size_t>(order);
    // Order n gives n cosine and n - 1 sine unknowns, with b_k at index n + k - 1; order 3 gives 5
    // unknowns: a_0, a_1, a_2, b_1, b_2.
    const std::size_t unknowns = 2 * n - 1;
    DenseMatrix normal(unknowns, unknowns);
    DenseVector rhs(unknowns);
    normal.clear();
    rhs.clear();
    std::vector<double> basis(unknowns);
    for (const Point2d& p : points) {
        const double dx = p.x - centre.x, dy = p.y - centre.y;
        const double r = std::sqrt(dx * dx + dy * dy);
        // A point on the centre has no angle, so this raises before the division by r.
        if (std::fabs(r) < 1e-8) ThrowUtilsError();
        const double cosTheta = dx / r, sinTheta = dy / r;
        // (c, s) is rotated by theta once per harmonic (angle addition), giving cos k theta and
        // sin k theta without a trig call each.
        double c = 1.0, s = 0.0;
        for (std::size_t k = 0; k < n; ++k) {
            basis[k] = c;
            if (k > 0) basis[n + k - 1] = s;
            const double nc = c * cosTheta - s * sinTheta;
            const double ns = s * cosTheta + c * sinTheta;
            c = nc;
            s = ns;
        }
        // The normal equations are summed point by point, so their size stays (2n - 1)^2 whatever
        // the number of points.
        for (std::size_t i = 0; i < unknowns; ++i) {
            rhs(i) += r * basis[i];
            for (std::size_t j = 0; j < unknowns; ++j) normal(i, j) += basis[i] * basis[j];
        }
    }
    // Raises CUtilsError for a singular or numerically negligible pivot and for a non-finite solution,
    // so the contour never stores NaN (it stays empty).
    SolveCroutLU(normal, rhs);

    // The coefficients are read from rhs after the solve; exact zeros are skipped to keep the
    // no-zero rule.
    for (std::size_t k = 0; k < n; ++k)
        if (rhs(k) != 0.0) m_cosine[static_cast<int>(k)] = rhs(k);
    for (std::size_t k = 1; k < n; ++k)
        if (rhs(n + k - 1) != 0.0) m_sine[static_cast<int>(k)] = rhs(n + k - 1);
}

void CFourierContour::Evaluate(CPointArray& points, std::vector<double>& radii, int n, const Point2d& centre) const
{
    points.points.clear();
    radii.clear();
    if (n < 1) return;

    // Every harmonic the contour holds takes part, not only the first three.
    const int count = HarmonicCount();
    // Gaps in the maps read as 0, and b[0] is always 0 because sine keys start at 1.
    std::vector<double> a(static_cast<std::size_t>(count)), b(static_cast<std::size_t>(count));
    for (int k = 0; k < count; ++k) {
        a[static_cast<std::size_t>(k)] = FindHarmonic(k);
        b[static_cast<std::size_t>(k)] = FindSineHarmonic(k);
    }

    points.points.reserve(static_cast<std::size_t>(n));
    radii.reserve(static_cast<std::size_t>(n));

    // The angle advances by a renormalised rotation, so every caller sees bit-identical points.
    const double step = 2.0 * kPi / n;
    const double beta = std::sin(step);
    const double half = std::sin(step / 2.0);
    // alpha equals cos(step) - 1, taken from the half-angle sine so it keeps precision when step
    // is small; for n = 4: step = pi/2, half = 0.7071, alpha = -1, beta = 1.
    const double alpha = -2.0 * half * half;
    double cosAngle = 1.0, sinAngle = 0.0;
    for (int i = 0; i < n; ++i) {
        // The inner loop rotates (c, s) by the current angle, giving cos k theta and sin k theta
        // for each harmonic in turn.
        double c = 1.0, s = 0.0, sum = 0.0;
        for (int k = 0; k < count; ++k) {
            sum += a[static_cast<std::size_t>(k)] * c + b[static_cast<std::size_t>(k)] * s;
            const double nc = c * cosAngle - s * sinAngle;
            const double ns = s * cosAngle + c * sinAngle;
            c = nc;
            s = ns;
        }
        radii.push_back(sum);
        points.points.push_back({sum * cosAngle + centre.x, sum * sinAngle + centre.y});

        const double nc = cosAngle * alpha + cosAngle - sinAngle * beta;
        const double ns = sinAngle * alpha + sinAngle + cosAngle * beta;
        // f = 1.5 - |v|^2 / 2 is one Newton step towards 1 / |v|; it pulls the rotated vector back
        // to unit length, so rounding cannot make the radius scale drift over many steps.
        const double f = 1.5 - (nc * nc + ns * ns) / 2.0;
        cosAngle = nc * f;
        sinAngle = ns * f;
    }
}

CPointArray CFourierContour::ToPoints(int n, const Point2d& centre) const
{
    CPointArray points;
    std::vector<double> radii;
    Evaluate(points, radii, n, centre);
    return points;
}

}  // namespace Corvane
