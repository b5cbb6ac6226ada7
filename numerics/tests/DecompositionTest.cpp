/*
 * Checks the LU, eigenvalue and singular value decompositions two ways: against small matrices
 * worked by hand, and against residual identities on larger random, Hilbert and rank-deficient
 * inputs. Helpers in the anonymous namespace build inputs from a seeded RandomSource. They also
 * wrap the optional-returning product and the Frobenius norm of a difference. Residual tolerances
 * scale with the input's norm. An Alerts object captures the error lines that shape, singularity
 * and non-finite input must raise, in their order. The last test scales one matrix from 1e-308 up
 * to 1e300 and expects the results to scale with it.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>

#include "numerics/tests/TestSupport.h"
#include "numerics/EigenvalueDecomposition.h"
#include "numerics/LUDecomposition.h"
#include "numerics/Matrix.h"
#include "numerics/SingularValueDecomposition.h"
#include "platform/core/Alert.h"
#include "platform/core/Random.h"

using namespace velto;
using namespace velto::testing;

namespace {

const double NaN = std::numeric_limits<double>::quiet_NaN();
const double Inf = std::numeric_limits<double>::infinity();

// Dereferences the optional product, so callers must pass shapes whose inner dimensions agree.
Matrix product(const Matrix& a, const Matrix& b) { return *a.timesMatrix(b); }
// Frobenius norm of a − b; the tests compare it with a tolerance times a norm of the expected
// side.
double diffNorm(const Matrix& a, const Matrix& b) { return a.minus(b)->normF(); }

Matrix randomMatrix(int m, int n, std::uint64_t seed) {
  // Each draw x is mapped to 2x − 1 so the entries are centred on zero.
  RandomSource rng(seed);
  Matrix A(m, n);
  for (int i = 0; i < m; ++i)
    for (int j = 0; j < n; ++j) A.set(i, j, rng.nextDouble() * 2 - 1);
  return A;
}

Matrix symmetric(int n, std::uint64_t seed) {
  Matrix A = randomMatrix(n, n, seed);
  // Adding A to its transpose gives an exactly symmetric result, because a_ij + a_ji and a_ji +
  // a_ij are the same floating-point sum. The eigen tests need exact symmetry to take the
  // symmetric path.
  return *A.plus(A.transpose());
}

Matrix hilbert(int n) {
  Matrix H(n, n);
  for (int i = 0; i < n; ++i)
    for (int j = 0; j < n; ++j) H.set(i, j, 1.0 / (i + j + 1));
  return H;
}

// Rank 2 in 4 x 4: rows are combinations of two vectors.
Matrix singular4() { return rows({{1, 2, 3, 4}, {2, 4, 6, 8}, {1, 0, 1, 0}, {3, 2, 5, 4}}); }

}  // namespace

// ------------------------------------------------------------------------- LU

TEST(LU, DocumentedFactorisations) {
  // Partial pivoting picks row 1 because |6| > |4|. Then L(1,0) = 4/6, U(1,1) = 3 − (2/3)·3 = 1,
  // and det = −1 (one swap) · 6 · 1 = −6. Solving 4x + 3y = 1, 6x + 3y = 1 gives x = 0, y = 1/3.
  LUDecomposition lu(rows({{4, 3}, {6, 3}}));
  EXPECT_EQ(lu.getPivot(), (std::vector<std::int64_t>{1, 0}));
  EXPECT_EQ(lu.getDoublePivot(), (std::vector<double>{1, 0}));
  EXPECT_NEAR(lu.getL().get(1, 0), 0.6666666666666666, 1e-15);
  EXPECT_EQ(lu.getU().get(0, 0), 6);
  EXPECT_NEAR(lu.getU().get(1, 1), 1, 1e-15);
  EXPECT_NEAR(lu.det(), -6, 1e-14);
  auto x = lu.solve(rows({{1}, {1}}));
  EXPECT_NEAR(x->get(0, 0), 0, 1e-15);
  EXPECT_NEAR(x->get(1, 0), 1.0 / 3.0, 1e-15);

  // |1| and |−1| tie and the pivot stays on row 0, so there is no swap: L(1,0) = −1/1 and U(1,1) =
  // 3 − (−1)·2 = 5.
  LUDecomposition tie(rows({{1, 2}, {-1, 3}}));
  EXPECT_EQ(tie.getPivot(), (std::vector<std::int64_t>{0, 1}));
  EXPECT_EQ(tie.getL().get(1, 0), -1);
  EXPECT_EQ(tie.getU().get(1, 1), 5);

  // Row 2, led by 7, becomes the first pivot. det = 1·(50 − 48) − 2·(40 − 42) + 3·(32 − 35) = −3.
  LUDecomposition three(rows({{1, 2, 3}, {4, 5, 6}, {7, 8, 10}}));
  EXPECT_EQ(three.getPivot(), (std::vector<std::int64_t>{2, 0, 1}));
  EXPECT_NEAR(three.det(), -3, 1e-13);
}

TEST(LU, SolvesByResidualOnRandomHilbertAndSingular) {
  // Each case has its own residual tolerance, relative to ‖B‖F; the Hilbert case needs the
  // loosest.
  struct Case { const char* name; Matrix A; double tol; };
  const Case cases[] = {
      {"random", randomMatrix(12, 12, 1), 1e-12},
      {"symmetric", symmetric(9, 2), 1e-12},
      {"hilbert", hilbert(8), 1e-6},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    LUDecomposition lu(c.A);
    ASSERT_TRUE(lu.isNonsingular());
    const Matrix B = randomMatrix(static_cast<int>(c.A.getRowDimension()), 3, 9);
    auto X = lu.solve(B);
    ASSERT_TRUE(X);
    EXPECT_LT(diffNorm(product(c.A, *X), B), c.tol * B.normF());
    // P A = L U
    const Matrix PA = c.A.getMatrix(lu.getPivot(), 0, c.A.getColumnDimension() - 1);
    EXPECT_LT(diffNorm(PA, product(lu.getL(), lu.getU())), 1e-13 * c.A.normF());
  }
  // Only one alert is expected below, from the zero matrix's refused solve. Factoring singular4
  // and asking for its determinant raise none.
  Alerts alerts;
  LUDecomposition zero(Matrix(2, 2));
  EXPECT_FALSE(zero.isNonsingular());
  EXPECT_EQ(zero.det(), 0);
  EXPECT_FALSE(zero.solve(rows({{1}, {1}})));
  LUDecomposition sing(singular4());
  // singular4 has rank 2, so its determinant only has to round to zero.
  EXPECT_NEAR(sing.det(), 0, 1e-12);
  EXPECT_EQ(alerts.rec->lines(), (std::vector<std::string>{"Linear Regression Error | Matrix is singular."}));
}

TEST(LU, ShapeErrorsAndWideMatrices) {
  // The expected alert order follows the calls: det on the wide matrix, then its solve, then the
  // zero matrix's solve with a right-hand side of the wrong height.
  Alerts alerts;
  LUDecomposition wide(rows({{1, 2, 3}, {4, 5, 6}}));
  EXPECT_TRUE(std::isnan(wide.det()));
  // Fewer rows than columns: no full diagonal, so singular, and nothing read beyond the factor.
  EXPECT_FALSE(wide.isNonsingular());
  // U is still 3 × 3, and the entry past the factored rows reads as zero.
  EXPECT_EQ(wide.getU().getRowDimension(), 3);
  EXPECT_EQ(wide.getU().get(2, 2), 0);
  EXPECT_FALSE(wide.solve(rows({{1}, {2}})));
  LUDecomposition zero(Matrix(2, 2));
  EXPECT_FALSE(zero.solve(rows({{1}})));  // the row check comes first
  EXPECT_EQ(alerts.rec->lines(), (std::vector<std::string>{"Linear Regression Error | Matrix must be square.",
                                                           "Linear Regression Error | Matrix is singular.",
                                                           "Linear Regression Error | Matrix row dimensions must agree.."}));
  // getPivot hands back a copy, so writing into it leaves the factorisation's pivot as it was.
  auto pivot = zero.getPivot();
  pivot[0] = 7;
  EXPECT_EQ(zero.getPivot()[0], 0);
}

// ---------------------------------------------------------------------- eigen

TEST(Eigen, SymmetricResidualsAscendingAndOrthogonal) {
  struct Case { const char* name; Matrix A; double tol; };
  const Case cases[] = {
      {"random", symmetric(15, 3), 1e-13},
      {"hilbert", hilbert(10), 1e-13},
      {"singular", *singular4().transpose().timesMatrix(singular4()), 1e-13},
      {"diagonal", rows({{3, 0, 0}, {0, 1, 0}, {0, 0, 2}}), 1e-15},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case checks the residual ‖A V − V D‖, ascending real eigenvalues, zero imaginary parts,
    // and Vᵀ V = I.
    EigenvalueDecomposition eig(c.A);
    ASSERT_TRUE(eig.isSymmetric());
    const Matrix V = eig.getV(), D = eig.getD();
    // The bound is the case's tol × max(1, ‖A‖F) × 10, so small matrices are not held to a tighter
    // absolute bound.
    EXPECT_LT(diffNorm(product(c.A, V), product(V, D)), c.tol * std::max(1.0, c.A.normF()) * 10);
    const auto& d = eig.getRealEigenvalues();
    for (std::size_t i = 1; i < d.size(); ++i) EXPECT_LE(d[i - 1], d[i]);
    for (double e : eig.getImagEigenvalues()) EXPECT_EQ(e, 0);
    const Matrix I = Matrix().identity(V.getRowDimension(), V.getRowDimension());
    EXPECT_LT(diffNorm(product(V.transpose(), V), I), 1e-13);
  }
}

TEST(Eigen, DocumentedSymmetricCases) {
  // A 1 × 1 input is its own eigenvalue, with eigenvector 1.
  EigenvalueDecomposition one(rows({{4.5}}));
  EXPECT_EQ(one.getRealEigenvalues(), std::vector<double>{4.5});
  EXPECT_EQ(one.getV().get(0, 0), 1);
  EigenvalueDecomposition diag(rows({{3, 0, 0}, {0, 1, 0}, {0, 0, 2}}));
  // Eigenvalues are returned ascending, so the columns of V are unit vectors in permuted order: 1
  // belongs to e1, 2 to e2 and 3 to e0.
  EXPECT_EQ(diag.getRealEigenvalues(), (std::vector<double>{1, 2, 3}));
  const Matrix V = diag.getV();
  // Compared by absolute value because an eigenvector's sign is not fixed.
  const Matrix::RowTable perm{{0, 0, 1}, {1, 0, 0}, {0, 1, 0}};
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) EXPECT_EQ(std::fabs(V.get(i, j)), perm[i][j]);
  // [[2,1],[1,2]] has eigenvalues 2 ∓ 1 with eigenvectors (1, ∓1)/√2, hence the 0.7071… component.
  EigenvalueDecomposition two(rows({{2, 1}, {1, 2}}));
  EXPECT_NEAR(two.getRealEigenvalues()[0], 1, 1e-15);
  EXPECT_NEAR(two.getRealEigenvalues()[1], 3, 1e-15);
  EXPECT_NEAR(std::fabs(two.getV().get(0, 0)), 0.7071067811865475, 1e-15);
  // For the zero matrix both eigenvalues are 0 and V stays the identity.
  EigenvalueDecomposition zero(Matrix(2, 2));
  EXPECT_EQ(zero.getRealEigenvalues(), (std::vector<double>{0, 0}));
  EXPECT_EQ(zero.getV().get(0, 0), 1);
  // The same array object every time; getV copies.
  EXPECT_EQ(&two.getRealEigenvalues(), &two.getRealEigenvalues());
  Matrix v1 = two.getV();
  v1.set(0, 0, 99);
  EXPECT_NE(two.getV().get(0, 0), 99);
  // A 0 × 0 input gives empty results without failing.
  EigenvalueDecomposition empty(Matrix(0, 0));
  EXPECT_TRUE(empty.getRealEigenvalues().empty());
  EXPECT_EQ(empty.getD().getRowDimension(), 0);
}

TEST(Eigen, GeneralPathResidualsAndDocumentedCases) {
  struct Case { const char* name; Matrix A; };
  const Case cases[] = {
      {"random", randomMatrix(14, 14, 5)},
      {"rotation", rows({{0, 1}, {-1, 0}})},
      {"pair in the middle", rows({{0, 1, 0}, {-1, 0, 0}, {0, 0, 2}})},
      {"1234", rows({{1, 2}, {3, 4}})},
      {"defective", rows({{1, 1}, {0, 1}})},
      {"companion", rows({{0, 0, 0, -24}, {1, 0, 0, 50}, {0, 1, 0, -35}, {0, 0, 1, 10}})},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EigenvalueDecomposition eig(c.A);
    // No input here is exactly symmetric, so the general path runs. Only A V = V D is checked,
    // since these V need not be orthogonal.
    EXPECT_FALSE(eig.isSymmetric());
    const Matrix V = eig.getV(), D = eig.getD();
    EXPECT_LT(diffNorm(product(c.A, V), product(V, D)), 1e-12 * std::max(1.0, c.A.normF()));
  }
  EigenvalueDecomposition rot(rows({{0, 1}, {-1, 0}}));
  // A plane rotation has eigenvalues ±i. D carries the pair as a 2 × 2 block with D(0,1) = 1 and
  // D(1,0) = −1.
  EXPECT_EQ(rot.getImagEigenvalues(), (std::vector<double>{1, -1}));
  EXPECT_EQ(rot.getD().get(0, 1), 1);
  EXPECT_EQ(rot.getD().get(1, 0), -1);
  EigenvalueDecomposition mid(rows({{0, 1, 0}, {-1, 0, 0}, {0, 0, 2}}));
  // The complex pair keeps the first two positions and the real eigenvalue 2 comes last; this path
  // does not sort.
  EXPECT_EQ(mid.getRealEigenvalues(), (std::vector<double>{0, 0, 2}));
  EXPECT_EQ(mid.getImagEigenvalues(), (std::vector<double>{1, -1, 0}));
  EigenvalueDecomposition g(rows({{1, 2}, {3, 4}}));
  // The eigenvalues of [[1,2],[3,4]] are (5 ∓ √33)/2, about −0.372 and 5.372.
  EXPECT_NEAR(g.getRealEigenvalues()[0], -0.3722813232690143, 1e-14);
  EXPECT_NEAR(g.getRealEigenvalues()[1], 5.372281323269014, 1e-14);
  EXPECT_NEAR(g.getV().get(0, 0), -0.8245648401323937, 1e-14);
  EXPECT_NEAR(g.getV().get(1, 1), -0.9230523142501933, 1e-14);
  EigenvalueDecomposition g3(rows({{1, 2, 3}, {4, 5, 6}, {7, 8, 10}}));
  // The order 16.7, −0.906, 0.198 again shows that the general path leaves eigenvalues unsorted.
  EXPECT_NEAR(g3.getRealEigenvalues()[0], 16.707493316124744, 1e-12);
  EXPECT_NEAR(g3.getRealEigenvalues()[1], -0.9057401795217597, 1e-12);
  EXPECT_NEAR(g3.getRealEigenvalues()[2], 0.19824686339700953, 1e-12);
  // One unit in the last place off symmetric takes this path.
  Matrix almost = rows({{2, 1}, {1, 2}});
  almost.set(0, 1, std::nextafter(1.0, 2.0));
  EXPECT_FALSE(EigenvalueDecomposition(almost).isSymmetric());
  // A default-constructed object is used only for cdiv, which leaves the quotient in cdivr and
  // cdivi.
  EigenvalueDecomposition cd;
  // (1 + 0i) / (0 + 1i) = −i, so the real part is 0 and the imaginary part −1.
  cd.cdiv(1, 0, 0, 1);
  EXPECT_EQ(cd.cdivr(), 0);
  EXPECT_EQ(cd.cdivi(), -1);
}

TEST(Eigen, NonFiniteInputEndsWithAReportedFailure) {
  const Matrix::RowTable inputs[] = {
      {{NaN, 1}, {1, 2}},
      {{1, Inf}, {Inf, 2}},
      {{1, 2, 3}, {4, NaN, 6}, {7, 8, 9}},
  };
  // A fresh Alerts per input, so each case must raise exactly one line of its own.
  for (const auto& t : inputs) {
    Alerts alerts;
    EigenvalueDecomposition eig;
    // On failure the call returns false and leaves the first real eigenvalue NaN.
    EXPECT_FALSE(eig.eigenvalueDecomposition(rows(t)));
    EXPECT_TRUE(std::isnan(eig.getRealEigenvalues()[0]));
    EXPECT_EQ(alerts.rec->lines(),
              (std::vector<std::string>{"Eigenvalue Decomposition Error | Matrix elements must be finite."}));
  }
  Alerts alerts;
  EigenvalueDecomposition wide;
  // A 1 × 3 input is refused too; its alert text is not checked.
  EXPECT_FALSE(wide.eigenvalueDecomposition(rows({{1, 2, 3}})));
}

// ------------------------------------------------------------------------ SVD

TEST(SVD, ReconstructsRandomHilbertAndSingular) {
  struct Case { const char* name; Matrix A; };
  const Case cases[] = {
      {"square", randomMatrix(10, 10, 7)},
      {"tall", randomMatrix(15, 6, 8)},
      {"hilbert", hilbert(9)},
      {"singular", singular4()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Matrix before = c.A;
    // `before` holds a copy of the input so the test can confirm the decomposition leaves c.A
    // unchanged.
    SingularValueDecomposition svd(c.A);
    const Matrix U = svd.getU(), S = svd.getS(), V = svd.getV();
    // U S Vᵀ must rebuild A. The singular values must come out descending, and V must be
    // orthonormal.
    EXPECT_LT(diffNorm(product(product(U, S), V.transpose()), c.A), 1e-13 * std::max(1.0, c.A.normF()));
    const auto& s = svd.getSingularValues();
    for (std::size_t i = 1; i < s.size(); ++i) EXPECT_GE(s[i - 1], s[i]);
    const std::int64_t n = V.getRowDimension();
    EXPECT_LT(diffNorm(product(V.transpose(), V), Matrix().identity(n, n)), 1e-13);
    EXPECT_EQ(c.A.arrayA(), before.arrayA());
  }
  // Two of singular4's singular values vanish, leaving rank 2.
  EXPECT_EQ(SingularValueDecomposition(singular4()).rank(), 2);
}

TEST(SVD, DocumentedCases) {
  SingularValueDecomposition d(rows({{3, 0}, {0, 4}}));
  // Singular values are sorted descending, so the diagonal 3, 4 comes back as 4, 3. norm2 is the
  // largest, 4, and cond is 4/3.
  EXPECT_EQ(d.getSingularValues(), (std::vector<double>{4, 3}));
  EXPECT_EQ(d.norm2(), 4);
  EXPECT_NEAR(d.cond(), 1.3333333333333333, 1e-15);
  EXPECT_EQ(d.rank(), 2);
  SingularValueDecomposition g(rows({{1, 2}, {3, 4}}));
  EXPECT_NEAR(g.getSingularValues()[0], 5.464985704219043, 1e-14);
  EXPECT_NEAR(g.getSingularValues()[1], 0.3659661906262574, 1e-14);
  // cond = 5.46498… / 0.36597… ≈ 14.933.
  EXPECT_NEAR(g.cond(), 14.933034373659, 1e-9);
  SingularValueDecomposition ones(rows({{1, 1}, {1, 1}}));
  // The all-ones 2 × 2 has singular values 2 and 0, so its rank is 1.
  EXPECT_NEAR(ones.getSingularValues()[0], 2, 1e-15);
  EXPECT_EQ(ones.rank(), 1);
  SingularValueDecomposition tall(rows({{1, 0}, {0, 1}, {1, 1}}));
  // For this 3 × 2 input AᵀA = [[2,1],[1,2]], with eigenvalues 3 and 1, so the singular values are
  // √3 and 1. U has one column per column of A.
  EXPECT_NEAR(tall.getSingularValues()[0], std::sqrt(3.0), 1e-15);
  EXPECT_NEAR(tall.getSingularValues()[1], 1, 1e-15);
  EXPECT_EQ(tall.getU().getColumnDimension(), 2);
  SingularValueDecomposition zero(Matrix(2, 2));
  // With every singular value zero, rank and norm2 are 0 and cond is 0/0 = NaN.
  EXPECT_EQ(zero.rank(), 0);
  EXPECT_EQ(zero.norm2(), 0);
  EXPECT_TRUE(std::isnan(zero.cond()));
  // getSingularValues returns a reference to the stored values, not a fresh vector.
  EXPECT_EQ(&g.getSingularValues(), &g.getSingularValues());
}

TEST(SVD, WideEmptyAndNonFiniteStayInBounds) {
  // m < n: U gets min(m + 1, n) columns and S reads only the values there are.
  SingularValueDecomposition wide(rows({{1, 2, 3, 4}, {5, 6, 7, 8}}));
  EXPECT_EQ(wide.getU().getColumnDimension(), 3);
  EXPECT_EQ(wide.getSingularValues().size(), 3u);
  // S is n × n (4 × 4) even though only three values exist, and its last diagonal entry stays 0.
  EXPECT_EQ(wide.getS().getRowDimension(), 4);
  EXPECT_EQ(wide.getS().get(3, 3), 0);
  // A 0 × 3 input behaves like the zero case: norm2 and rank are 0 and cond is NaN.
  SingularValueDecomposition empty(Matrix(0, 3));
  EXPECT_EQ(empty.norm2(), 0);
  EXPECT_EQ(empty.rank(), 0);
  EXPECT_TRUE(std::isnan(empty.cond()));
  Alerts alerts;
  SingularValueDecomposition bad;
  // decompose reports failure on NaN input, leaves norm2 NaN and raises one alert.
  EXPECT_FALSE(bad.decompose(rows({{1, NaN}, {0, 1}})));
  EXPECT_TRUE(std::isnan(bad.norm2()));
  EXPECT_EQ(alerts.rec->count(), 1u);
}

// ------------------------------------------------------- extreme magnitudes

TEST(Decompositions, TinyAndHugeMatricesGiveTheScaledResults) {
  // Far from 1 the squares under- or overflow: without care tiny matrices give
  // wrong values and huge ones fail. The results must scale with the matrix.
  const Matrix base = rows({{1, 2, -1}, {0.5, 1, 1}, {-1, 0.3, 1}});
  // sym is exactly symmetric for the same reason as in symmetric(); base is not, so both eigen
  // paths run.
  const Matrix sym = *base.plus(base.transpose());
  // The unscaled results are computed once; each scaled result, divided by scale, must match them.
  EigenvalueDecomposition eigBase(base), eigSym(sym);
  SingularValueDecomposition svdBase(base);
  // Squares of 1e300 and 1e160 overflow and those of 1e-160 and below underflow. 1e-308 is itself
  // below the smallest normal double, about 2.2e-308.
  for (double scale : {1e300, 1e160, 1e-160, 1e-200, 1e-300, 1e-308}) {
    SCOPED_TRACE(scale);
    Alerts alerts;
    EigenvalueDecomposition general(base.times(scale)), symmetricEig(sym.times(scale));
    SingularValueDecomposition svd(base.times(scale));
    for (std::size_t i = 0; i < 3; ++i) {
      EXPECT_NEAR(general.getRealEigenvalues()[i] / scale, eigBase.getRealEigenvalues()[i], 1e-12);
      EXPECT_NEAR(general.getImagEigenvalues()[i] / scale, eigBase.getImagEigenvalues()[i], 1e-12);
      EXPECT_NEAR(symmetricEig.getRealEigenvalues()[i] / scale, eigSym.getRealEigenvalues()[i], 1e-12);
      EXPECT_NEAR(svd.getSingularValues()[i] / scale, svdBase.getSingularValues()[i], 1e-12);
    }
    // The general path's vectors are fixed only up to scaling: check A V = V D.
    const Matrix V = general.getV();
    // V from the scaled matrix is checked through base: A V = V D with D divided by scale.
    EXPECT_LT(diffNorm(product(base, V), product(V, general.getD().times(1 / scale))), 1e-12);
    // Symmetric eigenvectors and U do not change with scale, so they are compared directly.
    EXPECT_LT(diffNorm(symmetricEig.getV(), eigSym.getV()), 1e-12);
    EXPECT_LT(diffNorm(svd.getU(), svdBase.getU()), 1e-12);
    EXPECT_EQ(svd.rank(), 3);
    // No scale may raise an alert.
    EXPECT_TRUE(alerts.lines().empty());
  }
}
