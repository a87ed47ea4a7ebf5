#include "imaging/linear_algebra.h"

#include <cmath>
#include <cstddef>
#include <limits>
#include <utility>
#include <vector>

#include <boost/numeric/ublas/lu.hpp>

#include "imaging/exceptions.h"

namespace Corvane {

namespace ublas = boost::numeric::ublas;

namespace {

// Determinants below this make the inversion refuse the matrix.
constexpr double kMinDeterminant = 1e-8;

// A pivot counts as numerically zero when it is no larger than kNoisePivotFactor * n * epsilon times the
// sum of the magnitudes that were added up to produce it: below that it cannot be told from rounding noise.
// Absolute limits would not do: normal matrices of image coordinates span twelve decades. The margin is wide
// both ways: singular parabola systems leave pivots of at most about 3 epsilon * magnitude, a regular
// three-point parabola at the image's right edge about 1000.
constexpr double kNoisePivotFactor = 4.0;

bool IsNoisePivot(double pivot, double magnitude, std::size_t n)
{
    const double noise = kNoisePivotFactor * static_cast<double>(n) * std::numeric_limits<double>::epsilon();
    return pivot == 0.0 || std::fabs(pivot) <= noise * magnitude;
}

void RequireSquare(const DenseMatrix& A)
{
    if (A.size1() == 0 || A.size1() != A.size2())
        throw Utils::CUtilsError("matrix must be square and not empty");
}

bool AllFinite(const DenseMatrix& A)
{
    for (std::size_t i = 0; i < A.size1(); ++i)
        for (std::size_t j = 0; j < A.size2(); ++j)
            if (!std::isfinite(A(i, j))) return false;
    return true;
}

bool AllFinite(const DenseVector& v)
{
    for (std::size_t i = 0; i < v.size(); ++i)
        if (!std::isfinite(v(i))) return false;
    return true;
}

void RequireFiniteInput(const DenseMatrix& A)
{
    if (!AllFinite(A)) throw Utils::CUtilsError("matrix holds a non-finite value");
}

void RequireFiniteResult(bool finite)
{
    if (!finite) throw Utils::CUtilsError("solution is not finite");
}

}  // namespace

namespace {

// The largest remaining element (the last of equal ones) over the rows and columns not yet chosen, as a
// row and column of the full-pivoting elimination. Raises CUtilsError when a column was chosen twice
// (singular) or when no element is left to choose (only NaN remained).
void FindFullPivot(const DenseMatrix& A, const std::vector<int>& timesChosen, std::size_t& pivotRow,
                   std::size_t& pivotColumn)
{
    const std::size_t n = A.size1();
    double largest = 0.0;
    pivotRow = pivotColumn = n;
    for (std::size_t j = 0; j < n; ++j) {
        if (timesChosen[j] == 1) continue;
        for (std::size_t k = 0; k < n; ++k) {
            if (timesChosen[k] == 0) {
                if (std::fabs(A(j, k)) >= largest) {
                    largest = std::fabs(A(j, k));
                    pivotRow = j;
                    pivotColumn = k;
                }
            } else if (timesChosen[k] > 1) {
                ThrowUtilsError();  // a column chosen twice: singular
            }
        }
    }
    if (pivotColumn == n) ThrowUtilsError();  // no pivot, only NaN left
}

// Swaps rows r and s of A, of the magnitudes and of b.
void SwapRows(DenseMatrix& A, DenseMatrix& magnitude, DenseVector& b, std::size_t r, std::size_t s)
{
    for (std::size_t l = 0; l < A.size2(); ++l) {
        std::swap(A(r, l), A(s, l));
        std::swap(magnitude(r, l), magnitude(s, l));
    }
    std::swap(b(r), b(s));
}

// Scales the pivot row p and clears column p from every other row; the pivot slot takes the inverse's
// entry, so A ends as its own inverse. Raises CUtilsError for a pivot that cannot be told from rounding
// noise.
void EliminateWithPivot(DenseMatrix& A, DenseMatrix& magnitude, DenseVector& b, std::size_t p)
{
    const std::size_t n = A.size1();
    const double pivot = A(p, p);
    if (IsNoisePivot(pivot, magnitude(p, p), n)) ThrowUtilsError();  // zero pivot: singular

    const double scale = 1.0 / pivot;
    A(p, p) = 1.0;
    magnitude(p, p) = 1.0;
    for (std::size_t l = 0; l < n; ++l) {
        A(p, l) *= scale;
        magnitude(p, l) *= std::fabs(scale);
    }
    b(p) *= scale;

    for (std::size_t row = 0; row < n; ++row) {
        if (row == p) continue;
        const double factor = A(row, p);
        A(row, p) = 0.0;
        magnitude(row, p) = 0.0;
        for (std::size_t l = 0; l < n; ++l) {
            A(row, l) -= A(p, l) * factor;
            magnitude(row, l) += magnitude(p, l) * std::fabs(factor);
        }
        b(row) -= b(p) * factor;
    }
}

}  // namespace

void GaussJordanSolve(DenseMatrix& A, DenseVector& b)
{
    RequireSquare(A);
    const std::size_t n = A.size1();
    if (b.size() != n) throw Utils::CUtilsError("right-hand side does not match the matrix");
    RequireFiniteInput(A);
    if (!AllFinite(b)) throw Utils::CUtilsError("right-hand side holds a non-finite value");

    // magnitude(i, j) bounds the sum of |terms| that produced A(i, j); it follows every row operation.
    DenseMatrix magnitude(n, n);
    for (std::size_t i = 0; i < n; ++i)
        for (std::size_t j = 0; j < n; ++j) magnitude(i, j) = std::fabs(A(i, j));

    std::vector<std::size_t> rowOfStep(n), columnOfStep(n);
    std::vector<int> timesChosen(n, 0);
    for (std::size_t step = 0; step < n; ++step) {
        std::size_t pivotRow = n, pivotColumn = n;
        FindFullPivot(A, timesChosen, pivotRow, pivotColumn);
        ++timesChosen[pivotColumn];
        if (pivotRow != pivotColumn) SwapRows(A, magnitude, b, pivotRow, pivotColumn);
        rowOfStep[step] = pivotRow;
        columnOfStep[step] = pivotColumn;
        EliminateWithPivot(A, magnitude, b, pivotColumn);
    }

    // Undo the column interchanges in reverse order; b needs none.
    for (std::size_t step = n; step-- > 0;) {
        if (rowOfStep[step] == columnOfStep[step]) continue;
        for (std::size_t k = 0; k < n; ++k) std::swap(A(k, rowOfStep[step]), A(k, columnOfStep[step]));
    }
    RequireFiniteResult(AllFinite(b) && AllFinite(A));
}

void CroutDecompose(DenseMatrix& A)
{
    RequireSquare(A);
    RequireFiniteInput(A);
    const std::size_t n = A.size1();

    if (A(0, 0) == 0.0) ThrowUtilsError();  // zero pivot
    for (std::size_t j = 1; j < n; ++j) A(0, j) /= A(0, 0);

    for (std::size_t k = 1; k < n; ++k) {
        for (std::size_t i = k; i < n; ++i) {
            double sum = 0.0;
            double magnitude = std::fabs(A(i, k));
            for (std::size_t j = 0; j < k; ++j) {
                const double term = A(i, j) * A(j, k);
                sum += term;
                magnitude += std::fabs(term);
            }
            A(i, k) -= sum;
            if (i == k && IsNoisePivot(A(k, k), magnitude, n))
                ThrowUtilsError();  // zero pivot
        }
        for (std::size_t j = k + 1; j < n; ++j) {
            double sum = 0.0;
            for (std::size_t m = 0; m < k; ++m) sum += A(k, m) * A(m, j);
            A(k, j) = (A(k, j) - sum) / A(k, k);
        }
    }
    RequireFiniteResult(AllFinite(A));
}

void SolveCroutLU(DenseMatrix& A, DenseVector& b)
{
    RequireSquare(A);
    const std::size_t n = A.size1();
    if (b.size() != n) throw Utils::CUtilsError("right-hand side does not match the matrix");
    CroutDecompose(A);

    for (std::size_t i = 0; i < n; ++i) {
        double sum = 0.0;
        for (std::size_t j = 0; j < i; ++j) sum += A(i, j) * b(j);
        b(i) = (b(i) - sum) / A(i, i);
    }
    for (std::size_t i = n; i-- > 0;) {
        double sum = 0.0;
        for (std::size_t j = i + 1; j < n; ++j) sum += A(i, j) * b(j);
        b(i) -= sum;
    }
    RequireFiniteResult(AllFinite(b));
}

void InvertMatrix(DenseMatrix& inverse, const DenseMatrix& A)
{
    RequireSquare(A);
    RequireFiniteInput(A);
    const std::size_t n = A.size1();

    if (n == 2) {
        const double det = A(0, 0) * A(1, 1) - A(0, 1) * A(1, 0);
        if (!(std::fabs(det) >= kMinDeterminant)) ThrowUtilsError();  // singular
        if (IsNoisePivot(det, std::fabs(A(0, 0) * A(1, 1)) + std::fabs(A(0, 1) * A(1, 0)), n))
            ThrowUtilsError();  // the determinant is rounding noise
        const double a00 = A(0, 0), a01 = A(0, 1), a10 = A(1, 0), a11 = A(1, 1);  // inverse may be A
        inverse.resize(2, 2, false);
        inverse(0, 0) = a11 / det;
        inverse(0, 1) = -a01 / det;
        inverse(1, 0) = -a10 / det;
        inverse(1, 1) = a00 / det;
        RequireFiniteResult(AllFinite(inverse));
        return;
    }

    DenseMatrix lu(A);
    ublas::permutation_matrix<std::size_t> pivots(n);
    if (ublas::lu_factorize(lu, pivots) != 0) ThrowUtilsError();
    double product = 1.0;
    for (std::size_t k = 0; k < n; ++k) {
        // U(k, k) came from A's entry minus sum of L(k, j) U(j, k): bound its rounding by those terms.
        double magnitude = std::fabs(lu(k, k));
        for (std::size_t j = 0; j < k; ++j) magnitude += std::fabs(lu(k, j) * lu(j, k));
        if (IsNoisePivot(lu(k, k), magnitude, n)) ThrowUtilsError();  // zero pivot
        product *= lu(k, k);
    }
    if (!(std::fabs(product) >= kMinDeterminant)) ThrowUtilsError();

    inverse = ublas::identity_matrix<double>(n);
    ublas::lu_substitute(lu, pivots, inverse);
    RequireFiniteResult(AllFinite(inverse));
}

double Determinant(const DenseMatrix& A)
{
    RequireSquare(A);
    const std::size_t n = A.size1();
    if (n == 2) return A(0, 0) * A(1, 1) - A(0, 1) * A(1, 0);

    DenseMatrix lu(A);
    ublas::permutation_matrix<std::size_t> pivots(n);
    if (ublas::lu_factorize(lu, pivots) != 0) return 0.0;
    double det = 1.0;
    for (std::size_t i = 0; i < n; ++i) {
        det *= lu(i, i);
        if (pivots(i) != i) det = -det;
    }
    return det;
}

}  // namespace Corvane
