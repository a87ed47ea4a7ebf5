/*
 * Checks the dense linear-algebra routines: Gauss-Jordan and Crout solving, Crout decomposition,
 * inversion and determinants. Helpers build matrices from nested lists, seeded diagonally dominant
 * matrices and normal matrices of a parabola fit. kSolvers puts both solvers and the inversion
 * behind one callback, so each failure table runs every case through all three. Results are
 * checked against known solutions and identities. Singular, nearly singular, badly shaped,
 * non-finite and overflowing input must raise CUtilsError, sometimes with an exact message
 * compared through UtilsErrorText.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "imaging/exceptions.h"
#include "imaging/linear_algebra.h"

using namespace Corvane;

namespace {

// The column count comes from the first row, so every row is expected to have that length; an
// empty list gives a 0 x 0 matrix.
DenseMatrix MakeMatrix(const std::vector<std::vector<double>>& rows)
{
    DenseMatrix m(rows.size(), rows.empty() ? 0 : rows[0].size());
    for (std::size_t i = 0; i < rows.size(); ++i)
        for (std::size_t j = 0; j < rows[i].size(); ++j) m(i, j) = rows[i][j];
    return m;
}

DenseVector MakeVector(const std::vector<double>& values)
{
    DenseVector v(values.size());
    for (std::size_t i = 0; i < values.size(); ++i) v(i) = values[i];
    return v;
}

// Seeded matrix with a heavy diagonal: well conditioned, and safe for Crout without pivoting.
DenseMatrix RandomDominant(std::size_t n, unsigned seed)
{
    // A fixed seed draws the same matrix on every run, so a failure names a reproducible case.
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> value(-1.0, 1.0);
    DenseMatrix m(n, n);
    for (std::size_t i = 0; i < n; ++i)
        for (std::size_t j = 0; j < n; ++j) m(i, j) = value(rng) + (i == j ? 4.0 * static_cast<double>(n) : 0.0);
    return m;
}

// Normal matrix of the parabola basis (1, x, x^2) over the given x values.
DenseMatrix ParabolaNormalMatrix(const std::vector<double>& xs)
{
    // The matrix starts from zero because the loop below only accumulates.
    DenseMatrix m = boost::numeric::ublas::zero_matrix<double>(3, 3);
    // Each x adds the outer product of its basis, so entry (i, j) ends as the sum of x^(i+j). For
    // xs {1, 2}, m(1, 2) = 1 + 8 = 9.
    for (double x : xs) {
        const double basis[3] = {1.0, x, x * x};
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j) m(i, j) += basis[i] * basis[j];
    }
    return m;
}

void ExpectNear(const DenseMatrix& a, const DenseMatrix& b, double tolerance)
{
    // ASSERT leaves the helper on a shape mismatch, so the loops never index b past its size.
    ASSERT_EQ(a.size1(), b.size1());
    ASSERT_EQ(a.size2(), b.size2());
    for (std::size_t i = 0; i < a.size1(); ++i)
        for (std::size_t j = 0; j < a.size2(); ++j) EXPECT_NEAR(a(i, j), b(i, j), tolerance) << i << "," << j;
}

// The text of the CUtilsError that f raises, or a marker when it raises none.
template <class F>
std::string UtilsErrorText(F&& f)
{
    // Only CUtilsError is caught, so other exceptions still fail the test. A normal return yields
    // the marker, which makes the comparison fail with readable text.
    try {
        f();
    } catch (const Utils::CUtilsError& e) {
        return e.what();
    }
    return "<no CUtilsError>";
}

using Solver = std::function<void(DenseMatrix&, DenseVector&)>;

// Every solver and the inversion, behind one signature, for the failure tables.
const struct {
    const char* name;
    Solver solve;
} kSolvers[] = {
    {"GaussJordanSolve", [](DenseMatrix& A, DenseVector& b) { GaussJordanSolve(A, b); }},
    {"SolveCroutLU", [](DenseMatrix& A, DenseVector& b) { SolveCroutLU(A, b); }},
    {"InvertMatrix", [](DenseMatrix& A, DenseVector&) {
         // The right-hand side is unused: this entry only checks whether inverting A raises.
         DenseMatrix inverse;
         InvertMatrix(inverse, A);
     }},
};

}  // namespace

TEST(GaussJordanSolve, SwapsRowsAndLeavesTheInverseInA)
{
    // The zero first pivot forces a row exchange. The swap matrix is its own inverse, so A must
    // come back unchanged.
    DenseMatrix A = MakeMatrix({{0, 1}, {1, 0}});
    DenseVector b = MakeVector({2, 3});
    GaussJordanSolve(A, b);
    EXPECT_EQ(b(0), 3.0);
    EXPECT_EQ(b(1), 2.0);
    ExpectNear(A, MakeMatrix({{0, 1}, {1, 0}}), 0.0);

    // A non-symmetric system whose pivots move rows and columns: the column swaps are undone in A only.
    const DenseMatrix original = MakeMatrix({{1, 2, 0}, {0, 1, 5}, {3, 0, 1}});
    DenseMatrix work = original;
    // Row sums give the right side: 1 + 4 = 5, 2 + 15 = 17, 3 + 3 = 6.
    DenseVector x = MakeVector({5, 17, 6});  // solution (1, 2, 3)
    GaussJordanSolve(work, x);
    EXPECT_NEAR(x(0), 1.0, 1e-14);
    EXPECT_NEAR(x(1), 2.0, 1e-14);
    EXPECT_NEAR(x(2), 3.0, 1e-14);
    // work now holds the inverse of original, so their product must be the identity; an unrestored
    // column swap would permute it.
    ExpectNear(DenseMatrix(boost::numeric::ublas::prod(original, work)),
               DenseMatrix(boost::numeric::ublas::identity_matrix<double>(3)), 1e-14);
}

TEST(Solvers, SolveSeededSystems)
{
    // The seeds give sizes 3 to 7.
    for (unsigned seed = 1; seed <= 5; ++seed) {
        const std::size_t n = 2 + seed;
        const DenseMatrix A = RandomDominant(n, seed);
        DenseVector expected(n);
        for (std::size_t i = 0; i < n; ++i) expected(i) = static_cast<double>(i) - 1.5;
        // b is built from a known solution, so each solver's answer can be compared entry by
        // entry.
        const DenseVector b = boost::numeric::ublas::prod(A, expected);

        // Each solver gets its own copies because both overwrite A and b.
        DenseMatrix gjA = A;
        DenseVector gjX = b;
        GaussJordanSolve(gjA, gjX);
        DenseMatrix crA = A;
        DenseVector crX = b;
        SolveCroutLU(crA, crX);
        for (std::size_t i = 0; i < n; ++i) {
            EXPECT_NEAR(gjX(i), expected(i), 1e-12) << "seed " << seed;
            EXPECT_NEAR(crX(i), expected(i), 1e-12) << "seed " << seed;
        }
    }
}

TEST(CroutDecompose, LowerTimesUnitUpperRebuildsTheMatrix)
{
    const DenseMatrix A = MakeMatrix({{4, 2, 8}, {2, 5, 1}, {6, 1, 9}});
    // After decomposition, lu holds L on and below the diagonal and U's strict upper part; U's
    // unit diagonal is implied.
    DenseMatrix lu = A;
    CroutDecompose(lu);
    DenseMatrix L = boost::numeric::ublas::zero_matrix<double>(3, 3);
    DenseMatrix U = boost::numeric::ublas::identity_matrix<double>(3);
    for (std::size_t i = 0; i < 3; ++i)
        for (std::size_t j = 0; j < 3; ++j) (j <= i ? L(i, j) : U(i, j)) = lu(i, j);
    EXPECT_EQ(lu(0, 0), 4.0);  // no pivoting: the first column is A's
    // U(0, 1) = A(0, 1) / L(0, 0) = 2 / 4.
    EXPECT_EQ(lu(0, 1), 0.5);
    ExpectNear(DenseMatrix(boost::numeric::ublas::prod(L, U)), A, 1e-13);
}

TEST(InvertMatrix, InvertsSmallAndLargerMatrices)
{
    for (unsigned seed = 11; seed <= 13; ++seed) {
        // Sizes 2, 3 and 4 come from seeds 11 to 13.
        const std::size_t n = seed - 9;  // 2, 3, 4: closed form and LU
        const DenseMatrix A = RandomDominant(n, seed);
        DenseMatrix inverse;
        InvertMatrix(inverse, A);
        ExpectNear(DenseMatrix(boost::numeric::ublas::prod(A, inverse)),
                   DenseMatrix(boost::numeric::ublas::identity_matrix<double>(n)), 1e-13);

        // The argument doubles as the result and must give the same inverse as the separate call.
        DenseMatrix inPlace = A;  // the result may overwrite the argument
        InvertMatrix(inPlace, inPlace);
        ExpectNear(inPlace, inverse, 1e-15);
    }
}

TEST(Determinant, ClosedFormLuSignAndSingular)
{
    const struct {
        const char* name;
        DenseMatrix A;
        double det;
    } cases[] = {
        {"2x2", MakeMatrix({{3, 1}, {4, 2}}), 2.0},
        {"1x1", MakeMatrix({{-7}}), -7.0},
        {"permutation", MakeMatrix({{0, 1, 0}, {1, 0, 0}, {0, 0, 1}}), -1.0},
        {"3x3", MakeMatrix({{6, 1, 1}, {4, -2, 5}, {2, 8, 7}}), -306.0},
        {"cyclic 4x4", MakeMatrix({{0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}, {1, 0, 0, 0}}), -1.0},
        {"singular", MakeMatrix({{1, 2, 3}, {2, 4, 6}, {1, 0, 1}}), 0.0},
    };
    // 3x3 case: 6(-14 - 40) - 1(28 - 10) + 1(32 + 4) = -306. The cyclic shift is an odd
    // permutation, so -1. In the singular case the second row is twice the first.
    for (const auto& c : cases) EXPECT_NEAR(Determinant(c.A), c.det, 1e-12) << c.name;
    // Non-square and empty matrices have no determinant and must raise.
    EXPECT_THROW(Determinant(DenseMatrix(2, 3)), Utils::CUtilsError);
    EXPECT_THROW(Determinant(DenseMatrix(0, 0)), Utils::CUtilsError);
}

TEST(Solvers, RefuseSingularAndTinyPivots)
{
    // The entries 0.1 to 0.9 are not exact in binary, so elimination can leave a tiny non-zero
    // pivot instead of zero, yet every solver must still refuse.
    const struct {
        const char* name;
        DenseMatrix A;
    } cases[] = {
        {"zero", DenseMatrix(boost::numeric::ublas::zero_matrix<double>(3, 3))},
        {"rank one 2x2", MakeMatrix({{1, 2}, {2, 4}})},
        {"rank two 3x3", MakeMatrix({{1, 2, 3}, {4, 5, 6}, {7, 8, 9}})},
        {"rank two, inexact", MakeMatrix({{0.1, 0.2, 0.3}, {0.4, 0.5, 0.6}, {0.7, 0.8, 0.9}})},
        // Parabola normal matrices of points that fix no parabola: the last pivot is pure rounding noise.
        {"one x value far out", ParabolaNormalMatrix(std::vector<double>(10, 600.0))},
        {"two x values far out", ParabolaNormalMatrix({600, 601, 600, 601, 600})},
        {"two x values apart", ParabolaNormalMatrix({300, 620, 300, 620})},
    };
    for (const auto& c : cases) {
        for (const auto& solver : kSolvers) {
            // A and b are fresh for each solver because a failed call may leave them changed.
            DenseMatrix A = c.A;
            DenseVector b(A.size1(), 1.0);
            // A singular system has nothing more to say than its class.
            EXPECT_EQ(UtilsErrorText([&] { solver.solve(A, b); }), "CAUSE") << c.name << " / " << solver.name;
        }
    }
}

TEST(Solvers, AcceptIllConditionedButRegularParabolaSystems)
{
    // Three points far out in the image: regular, though the normal matrix spans 12 decades.
    for (const auto& xs : {std::vector<double>{637, 638, 639}, std::vector<double>{598, 599, 600, 601, 602}}) {
        // Only the two solvers run here: the inversion entry leaves b untouched, so there would be
        // no solution to check.
        for (const auto& solver : {kSolvers[0], kSolvers[1]}) {
            DenseMatrix A = ParabolaNormalMatrix(xs);
            DenseVector b(3);
            // Right-hand side of y = 0.5 x^2 - 3 x + 7.
            for (int i = 0; i < 3; ++i) {
                b(i) = 0.0;
                // b(i) sums x^i * y over the points, the right side of the normal equations. The
                // points lie exactly on the parabola, so the solution is (7, -3, 0.5).
                for (double x : xs) b(i) += std::pow(x, i) * (0.5 * x * x - 3.0 * x + 7.0);
            }
            ASSERT_NO_THROW(solver.solve(A, b)) << solver.name;
            EXPECT_NEAR(b(2), 0.5, 1e-4) << solver.name;  // the normal equations lose about 11 digits
        }
    }
}

TEST(Solvers, RefuseZeroPivotWithoutPivoting)
{
    // Regular, but Crout does not pivot: its zero leading entry must raise, not divide by zero.
    DenseMatrix A = MakeMatrix({{0, 1}, {1, 0}});
    // This matrix is regular, but its leading entry is zero.
    EXPECT_EQ(UtilsErrorText([&] { CroutDecompose(A); }), "CAUSE");
    // L(1, 1) = 1 - L(1, 0) * U(0, 1) = 1 - 1 * 1 = 0.
    DenseMatrix B = MakeMatrix({{1, 1, 0}, {1, 1, 1}, {0, 1, 1}});  // zero appears at the second step
    DenseVector b(3, 1.0);
    EXPECT_THROW(SolveCroutLU(B, b), Utils::CUtilsError);
}

TEST(InvertMatrix, RefusesDeterminantBelowLimit)
{
    // Both matrices have determinant 1e-9, and the 2x2 below with 1e-8 is accepted, so the refusal
    // limit lies between them.
    const DenseMatrix cases[] = {
        MakeMatrix({{1, 0}, {0, 1e-9}}),
        MakeMatrix({{1e-3, 0, 0}, {0, 1e-3, 0}, {0, 0, 1e-3}}),  // regular, but det 1e-9
    };
    for (const auto& A : cases) {
        DenseMatrix inverse;
        EXPECT_EQ(UtilsErrorText([&] { InvertMatrix(inverse, A); }), "CAUSE");
    }
    DenseMatrix inverse;
    EXPECT_NO_THROW(InvertMatrix(inverse, MakeMatrix({{1, 0}, {0, 1e-8}})));
}

TEST(Solvers, RefuseBadShapesAndNonFiniteInput)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    const struct {
        const char* name;
        DenseMatrix A;
        DenseVector b;
    } cases[] = {
        {"empty", DenseMatrix(0, 0), DenseVector(0)},
        {"not square", DenseMatrix(2, 3, 1.0), DenseVector(2, 1.0)},
        {"NaN entry", MakeMatrix({{1, 0}, {0, nan}}), DenseVector(2, 1.0)},
        {"infinite entry", MakeMatrix({{inf, 0, 0}, {0, 1, 0}, {0, 0, 1}}), DenseVector(3, 1.0)},
    };
    for (const auto& c : cases) {
        for (const auto& solver : kSolvers) {
            DenseMatrix A = c.A;
            DenseVector b = c.b;
            EXPECT_THROW(solver.solve(A, b), Utils::CUtilsError) << c.name << " / " << solver.name;
        }
    }
    // Only the solvers read b, so the short and NaN right-hand sides are tried on them alone.
    for (const auto& solver : {kSolvers[0], kSolvers[1]}) {
        DenseMatrix A = MakeMatrix({{2, 0}, {0, 2}});
        DenseVector shortB(1, 1.0);
        EXPECT_THROW(solver.solve(A, shortB), Utils::CUtilsError) << solver.name;
        DenseVector nanB = MakeVector({1, nan});
        // A is rebuilt since the failed call may have changed it.
        A = MakeMatrix({{2, 0}, {0, 2}});
        EXPECT_THROW(solver.solve(A, nanB), Utils::CUtilsError) << solver.name;
    }
}

TEST(Solvers, RefuseResultsThatOverflow)
{
    // Regular with sound pivots, but the solution does not fit in a double.
    DenseMatrix A = MakeMatrix({{1e-300, 0}, {0, 1}});
    // x(0) = 1e300 / 1e-300 = 1e600, far beyond the largest double, about 1.8e308.
    DenseVector b = MakeVector({1e300, 1});
    EXPECT_THROW(GaussJordanSolve(A, b), Utils::CUtilsError);
    A = MakeMatrix({{1e-300, 0}, {0, 1}});
    b = MakeVector({1e300, 1});
    EXPECT_THROW(SolveCroutLU(A, b), Utils::CUtilsError);
}
