/*
 * Checks the dense linear-algebra routines on small matrices whose factors and inverses can be
 * worked out by hand: SVD values, threshold and nullity, Cholesky factors and failures, QR solve
 * and rank-one update, and a forward-difference gradient with a line search. Each test builds its
 * input with the local square helper, runs one routine and reads the result fields directly (w, u,
 * v, tau, inverse, l, qt, r), so the tests also fix where each class keeps its output.
 */
#include <cmath>
#include <stdexcept>

#include "EmfitTestSupport.h"
#include "emfit/EmLinearAlgebra.h"

using namespace emfit_test;

namespace {
// Fills a matrix row by row from a nested brace list. The column count comes from the first row,
// so the list must not be empty and every row must have that length.
EmMatrix square(std::initializer_list<std::initializer_list<double>> rows) {
  EmMatrix m(static_cast<std::int64_t>(rows.size()), static_cast<std::int64_t>(rows.begin()->size()));
  std::int64_t i = 0;
  for (const auto& row : rows) {
    std::int64_t j = 0;
    for (double v : row) m[i][j++] = v;
    ++i;
  }
  return m;
}
}  // namespace

TEST(EmLinearAlgebra, IdentityHasFullRankAndUnitFactor) {
  EmMatrix a = square({{1, 0}, {0, 1}});
  EmSVD svd(a);
  EXPECT_DOUBLE_EQ(svd.w[0], 1.0);
  EXPECT_DOUBLE_EQ(svd.w[1], 1.0);
  // The threshold is compared exactly, so any change in how tau is derived shows up here.
  EXPECT_DOUBLE_EQ(svd.tau, 0.5 * std::sqrt(5.0) * kEmEpsilon);
  EXPECT_EQ(svd.nullity(), 0);
  Cholesky c(a);
  EXPECT_EQ(c.status, 0);
  EXPECT_DOUBLE_EQ(c.l[0][0], 1.0);
  EXPECT_DOUBLE_EQ(c.l[1][0], 0.0);
}

TEST(EmLinearAlgebra, CholeskyFactorInverseAndPseudoInverseAgree) {
  // Worked case: 4 = 2·2, 2 = 1·2 and 3 = 1·1 + √2·√2 give the factor checked below. The
  // determinant is 4·3 − 2·2 = 8, so the inverse is (1/8)[[3, −2], [−2, 4]], which is the expected
  // table.
  EmMatrix a = square({{4, 2}, {2, 3}});
  Cholesky c(a);
  EXPECT_DOUBLE_EQ(c.l[0][0], 2.0);
  EXPECT_DOUBLE_EQ(c.l[1][0], 1.0);
  EXPECT_DOUBLE_EQ(c.l[1][1], std::sqrt(2.0));
  // The upper entry must be zero, so l holds only the lower-triangular factor.
  EXPECT_DOUBLE_EQ(c.l[0][1], 0.0);
  EmMatrix inverse;
  choleskyInverse(c, inverse);
  ASSERT_EQ(inverse.rows(), 2);
  const double expected[2][2] = {{0.375, -0.25}, {-0.25, 0.5}};
  EmSVD svd(a);
  pseudoInverse(svd);
  for (int i = 0; i < 2; ++i)
    for (int j = 0; j < 2; ++j) {
      EXPECT_NEAR(inverse[i][j], expected[i][j], 1e-15);
      EXPECT_NEAR(svd.inverse[i][j], expected[i][j], 1e-14);
    }
}

TEST(EmLinearAlgebra, SingularMatrixHasNullityAndFailsCholesky) {
  // The singular values of this matrix are exactly 2 and 0, so one direction counts as null.
  EmMatrix a = square({{1, 1}, {1, 1}});
  EmSVD svd(a);
  EXPECT_NEAR(svd.w[0], 2.0, 1e-15);
  EXPECT_NEAR(svd.w[1], 0.0, 1e-15);
  EXPECT_EQ(svd.nullity(), 1);
  pseudoInverse(svd);
  EXPECT_GT(std::fabs(svd.inverse[0][0]), 1e10);
  // try, FAIL and catch are used instead of EXPECT_THROW so that the exact message can be checked
  // as well as the type.
  try {
    Cholesky c(a);
    FAIL() << "expected a failure";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "Cholesky failed");
  }
}

TEST(EmLinearAlgebra, NonSquareMatrixIsRefused) {
  EmMatrix a(3, 2);
  try {
    Cholesky c(a);
    FAIL() << "expected a failure";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "need square matrix");
  }
}

TEST(EmLinearAlgebra, SvdReconstructsAndOrdersDecreasing) {
  // The reconstruction below reads v[j][k], so column k of v pairs with column k of u and A = U
  // diag(w) V'.
  EmMatrix a = square({{5, 1, 0.5}, {1, 3, 0.2}, {0.5, 0.2, 0.1}});
  EmSVD svd(a);
  EXPECT_GE(svd.w[0], svd.w[1]);
  EXPECT_GE(svd.w[1], svd.w[2]);
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) {
      double sum = 0;
      for (int k = 0; k < 3; ++k) sum += svd.u[i][k] * svd.w[k] * svd.v[j][k];
      EXPECT_NEAR(sum, a[i][j], 1e-12);
    }
}

TEST(EmLinearAlgebra, QrSolvesAndUpdates) {
  EmMatrix a = square({{4, 1, 2}, {1, 3, 0}, {2, 0, 5}});
  QRDecomposition qr(a);
  EXPECT_FALSE(qr.singular);
  EmVector b(3), x;
  b[0] = 1;
  b[1] = 2;
  b[2] = 3;
  // R x = Q' b solves A x = b.
  EmVector qtb(3);
  // qt stores Q transposed, so row i of qt times b is (Q'b)[i]. qtb is only added to, so it relies
  // on EmVector(3) starting at zero.
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) qtb[i] += qr.qt[i][j] * b[j];
  qr.backSubstitution(qtb, x);
  for (int i = 0; i < 3; ++i) {
    double sum = 0;
    for (int j = 0; j < 3; ++j) sum += a[i][j] * x[j];
    EXPECT_NEAR(sum, b[i], 1e-12);
  }
  EmVector u(3), v(3);
  u[0] = 0.5;
  u[2] = -1;
  v[1] = 2;
  v[2] = 1;
  // A copy is needed because update rewrites qt, and the check below needs the old Q to form Q u.
  const EmMatrix qtBefore = qr.qt;
  qr.update(u, v);
  // Q R now equals the old Q (R + u v'), that is A + (Q u) v'.
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) {
      double sum = 0, qu = 0;
      for (int k = 0; k < 3; ++k) {
        // qt[k][i] is Q[i][k], so this sums (Q R)[i][j] from the updated factors.
        sum += qr.qt[k][i] * qr.r[k][j];
        qu += qtBefore[k][i] * u[k];
      }
      EXPECT_NEAR(sum, a[i][j] + qu * v[j], 1e-12);
    }
  // The second column is zero, so R has a zero pivot and back substitution must throw rather than
  // divide by it.
  QRDecomposition singular(square({{1, 0}, {2, 0}}));
  EXPECT_TRUE(singular.singular);
  EXPECT_THROW(singular.backSubstitution(b, x), std::runtime_error);
}

namespace {
struct Quadratic : EmFunction {
  // The minimum is at (1, −2). At the origin f = 1 + 40 = 41 and the exact gradient (2(x0 − 1),
  // 20(x1 + 2)) is (−2, 40), which the forward differences must match to 1e-5.
  double value(const EmVector& x) override { return (x[0] - 1) * (x[0] - 1) + 10 * (x[1] + 2) * (x[1] + 2); }
};
}  // namespace

TEST(EmLinearAlgebra, LineSearchDecreasesAndRefusesAscent) {
  Quadratic q;
  EmVector x0(2), g, x;
  const double f0 = q.value(x0);
  forwardGradient(x0, f0, g, q);
  EXPECT_NEAR(g[0], -2, 1e-5);
  EXPECT_NEAR(g[1], 40, 1e-5);
  EmVector p(2);
  p[0] = -g[0];
  p[1] = -g[1];
  double f = 0;
  // check starts true, so the expectation below shows that lnsrch clears it on this descent step.
  bool check = true;
  lnsrch(x0, f0, g, p, x, f, 100.0, check, q);
  EXPECT_FALSE(check);
  EXPECT_LT(f, f0);
  EmVector up(2);
  up[0] = g[0];
  up[1] = g[1];
  // Moving along +g gives the positive slope g·p = 4 + 1600, so lnsrch refuses the step by
  // throwing.
  EXPECT_THROW(lnsrch(x0, f0, g, up, x, f, 100.0, check, q), std::runtime_error);
}
