// Small dense solvers: Gauss-Jordan elimination, Crout decomposition, inversion and the determinant.
// Matrices are uBLAS row-major matrices of doubles. Numeric failures raise Utils::CUtilsError, so a
// singular system never hands back inf or NaN as if it were a solution.
#pragma once

#include <boost/numeric/ublas/matrix.hpp>
#include <boost/numeric/ublas/vector.hpp>

namespace Corvane {

using DenseMatrix = boost::numeric::ublas::matrix<double>;
using DenseVector = boost::numeric::ublas::vector<double>;

// Solves A x = b by Gauss-Jordan elimination with full pivoting (largest remaining |a_ij|, scanning rows
// then columns, a later equal value winning). b becomes x; A is overwritten with its inverse.
// Needs a non-empty square A of finite values and b of the same order. Raises CUtilsError on a bad shape,
// a non-finite input, a zero pivot, a pivot no larger than the rounding error of its own elimination
// (a numerically singular system), or a non-finite result; A and b are then unspecified.
void GaussJordanSolve(DenseMatrix& A, DenseVector& b);

// Crout decomposition in place, without pivoting: the lower triangle with the diagonal becomes L, the strict
// upper triangle the unit-diagonal U. Needs a non-empty square A of finite values. Raises CUtilsError on a
// bad shape, a non-finite value, or a zero or numerically negligible diagonal of L.
void CroutDecompose(DenseMatrix& A);

// CroutDecompose (A), then forward and back substitution: b becomes the solution of the original A x = b.
// Raises CUtilsError as CroutDecompose does, when b's size differs from A's order, or when the solution
// is not finite.
void SolveCroutLU(DenseMatrix& A, DenseVector& b);

// Writes the inverse of the non-empty square matrix A into inverse (resized to A's order). 2 x 2 in closed
// form, larger ones through LU with partial pivoting. Raises CUtilsError, leaving inverse unspecified, on a
// bad shape, a non-finite value, a singular factorisation, a pivot (or 2 x 2 determinant) no larger than
// its own rounding error, |determinant| < 1e-8, or a non-finite result.
void InvertMatrix(DenseMatrix& inverse, const DenseMatrix& A);

// Determinant of the non-empty square matrix A: closed form for 2 x 2, LU with partial pivoting otherwise;
// 0 when the factorisation is singular. Raises CUtilsError when A is empty or not square.
double Determinant(const DenseMatrix& A);

}  // namespace Corvane
