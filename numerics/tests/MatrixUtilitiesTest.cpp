/*
 * Tests Matrix's utility, statistics and random-sampling methods with gtest, each case calling
 * them on a default-constructed Matrix r and comparing results through the table and rows helpers.
 * Failure is reported by an integer return code or an err out-parameter, while pointer-returning
 * methods come back empty, which EXPECT_FALSE checks. Diagnostic text from failing calls collects
 * in r and is read back with outputResults, except for matrix_inscribe_matrix, which writes
 * through the log sink. The random test installs a seeded RandomSource for its scope, so its
 * sampling checks are repeatable.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <set>

#include "numerics/tests/TestSupport.h"
#include "numerics/Matrix.h"
#include "platform/core/Log.h"
#include "platform/core/Random.h"

using namespace velto;
using namespace velto::testing;

namespace {

// Quiet NaN used to probe how selectors, structure tests, equality checks and norms treat
// non-numbers.
const double NaN = std::numeric_limits<double>::quiet_NaN();

// Builds a vector from a flat list; the tests treat the result as n x 1, for example
// covariance_matrix of column({1, 2, 3}) gives a 1 x 1 result.
Matrix column(const std::vector<double>& v) {
  Matrix M;
  M.matrixArray(v);
  return M;
}

// Scope guard: installs a RandomSource seeded with 42 and clears it on destruction, so only the
// test that holds it sees fixed random draws.
struct SeededRandom {
  SeededRandom() { RandomSource::install(std::make_shared<RandomSource>(42)); }
  ~SeededRandom() { RandomSource::install(nullptr); }
};

}  // namespace

TEST(MatrixFamily, ErrorSlotAndTolerance) {
  // The error slot keeps the first code set and is cleared by reading it, so the second get
  // returns 0.
  Matrix r;
  EXPECT_EQ(r.get_matrix_err(), 0);
  r.set_matrix_err(13);
  r.set_matrix_err(2);
  EXPECT_EQ(r.get_matrix_err(), 13);
  EXPECT_EQ(r.get_matrix_err(), 0);
  // Under the default tolerance a relative gap of 1e-13 counts as equal and 1e-11 does not; the
  // mismatch also leaves a message in r's output.
  EXPECT_EQ(r.sneq(1.0, 1.0 + 1e-13), 0);
  EXPECT_EQ(r.sneq(0, 1e-11), 1);
  EXPECT_EQ(r.outputResults(), "relative difference = 1e-11\n");
  // A tolerance of 1e-3 accepts a relative gap of 1e-4, and unsetting it restores the default, so
  // the same pair then fails.
  r.matrix_set_equals_tolerance(1e-3);
  EXPECT_EQ(r.sneq(1.0, 1.0001), 0);
  r.matrix_unset_equals_tolerance();
  EXPECT_EQ(r.sneq(1.0, 1.0001), 1);
}

TEST(MatrixFamily, Construction) {
  Matrix r;
  // Tridiagonal form: -1 off the diagonal, 2 on the inner diagonal and 1 in both corners; size 1
  // collapses to {{1}}.
  EXPECT_EQ(table(r.DW_matrix_new(3)), (Matrix::RowTable{{1, -1, 0}, {-1, 2, -1}, {0, -1, 1}}));
  EXPECT_EQ(table(r.DW_matrix_new(1)), (Matrix::RowTable{{1}}));
  // Each spec map yields one block of nrows x ncols filled with val.
  auto blocks = r.matrix_block_new({{{"nrows", 2}, {"ncols", 3}, {"val", 7}}});
  ASSERT_EQ(blocks.size(), 1u);
  EXPECT_EQ(table(blocks[0]), (Matrix::RowTable{{7, 7, 7}, {7, 7, 7}}));
  r.matrix_block_zero(&blocks);
  EXPECT_EQ(table(blocks[0]), (Matrix::RowTable{{0, 0, 0}, {0, 0, 0}}));
  EXPECT_FALSE(r.identity_matrix_new(0));
  EXPECT_EQ(table(*r.identity_matrix_new(2)), (Matrix::RowTable{{1, 0}, {0, 1}}));
  EXPECT_EQ(table(r.unit_matrix_new(1, 2)), (Matrix::RowTable{{1, 1}}));
  EXPECT_EQ(r.matrix_array_new_with_size(3, 2, 2).size(), 3u);

  int err = 0;
  // A zero step is refused with err 2; a start above the end counts down, and step 0.5 from 1 to 2
  // gives three entries.
  EXPECT_FALSE(r.matrix_seq(0, 1, 0, &err));
  EXPECT_EQ(err, 2);
  EXPECT_EQ(table(*r.matrix_seq(1, 2, 0.5, &err)), (Matrix::RowTable{{1}, {1.5}, {2}}));
  EXPECT_EQ(table(*r.matrix_seq(3, 1, 1, &err)), (Matrix::RowTable{{3}, {2}, {1}}));

  const Matrix M = rows({{1, 2}, {3, 4}});
  EXPECT_EQ(r.matrix_reuse(M, -1, 3).getColumnDimension(), 3);
  // Elements are recycled in row order: 1,2,3,4 fill 3 x 3 as 1,2,3 / 4,1,2 / 3,4,1; zero rows
  // yields nothing.
  EXPECT_EQ(table(*r.matrix_shape(&M, 3, 3)), (Matrix::RowTable{{1, 2, 3}, {4, 1, 2}, {3, 4, 1}}));
  EXPECT_FALSE(r.matrix_shape(&M, 0, 3));
  Matrix donor = M;
  // The donor keeps its row count, but its data is moved out, leaving an empty array.
  auto stolen = r.matrix_steal_data(&donor);
  EXPECT_EQ(table(*stolen), table(M));
  EXPECT_EQ(donor.getRowDimension(), 2);
  EXPECT_TRUE(donor.arrayA().empty());
}

TEST(MatrixFamily, FillingAndScalars) {
  Matrix r;
  Matrix M = rows({{1, 2, 3}, {4, 5, 6}});
  // Zeroing a triangle of a non-square matrix is refused with 37 and leaves it untouched.
  EXPECT_EQ(r.matrix_zero_triangle(&M, 'U'), 37);
  EXPECT_EQ(table(M), (Matrix::RowTable{{1, 2, 3}, {4, 5, 6}}));
  Matrix S = rows({{1, 2}, {3, 4}});
  EXPECT_EQ(r.matrix_zero_upper(&S), 0);
  EXPECT_EQ(table(S), (Matrix::RowTable{{1, 0}, {3, 4}}));
  Matrix empty;
  EXPECT_EQ(r.matrix_zero_lower(&empty), 2);
  // Division by zero returns 1 and changes nothing.
  EXPECT_EQ(r.matrix_divide_by_scalar(&S, 0), 1);
  EXPECT_EQ(table(S), (Matrix::RowTable{{1, 0}, {3, 4}}));
  EXPECT_EQ(r.matrix_divide_by_scalar(&S, 2), 0);
  EXPECT_EQ(table(S), (Matrix::RowTable{{0.5, 0}, {1.5, 2}}));
  // The raise is elementwise: {{0.5,0},{1.5,2}} squares to {{0.25,0},{2.25,4}}, adding 1 gives
  // {{1.25,1},{3.25,5}}, and switching sign gives the expected table.
  r.matrix_raise(&S, 2);
  r.add_scalar_to_matrix(&S, 1);
  r.matrix_switch_sign(&S);
  EXPECT_EQ(table(S), (Matrix::RowTable{{-1.25, -1}, {-3.25, -5}}));
}

TEST(MatrixFamily, CopiesAndRows) {
  Matrix r;
  Matrix a = rows({{1, 2, 3}, {4, 5, 6}});
  Matrix b(3, 2);
  // Plain copies need equal dimensions: 3 x 2 against 2 x 3 fails with 37, a null source gives 2,
  // and a self-copy succeeds.
  EXPECT_EQ(r.matrix_copy_values(&b, &a), 37);
  EXPECT_EQ(r.outputResults(), "matrix_copy_values: targ is 3 x 2 but src is 2 x 3\n");
  EXPECT_EQ(r.matrix_copy_values(&b, nullptr), 2);
  EXPECT_EQ(r.matrix_copy_values(&a, &a), 0);
  // The shaped copy only needs equal element counts and fills the target in row order.
  EXPECT_EQ(r.matrix_copy_values_shaped(&b, &a), 0);
  EXPECT_EQ(table(b), (Matrix::RowTable{{1, 2}, {3, 4}, {5, 6}}));
  Matrix c(2, 3);
  EXPECT_EQ(r.matrix_copy_row(&c, 1, &a, 0), 0);
  EXPECT_EQ(table(c), (Matrix::RowTable{{0, 0, 0}, {1, 2, 3}}));
  EXPECT_EQ(r.matrix_copy_row(&c, 5, &a, 0), 2);  // out of range: refused, nothing read
  // The row copy needs matching column counts, so b with 2 columns cannot take a row of 3.
  EXPECT_EQ(r.matrix_copy_row(&b, 0, &a, 0), 37);
  Matrix v(3, 1);
  EXPECT_EQ(r.matrix_get_row(&a, 1, &v), 0);
  EXPECT_EQ(table(v), (Matrix::RowTable{{4}, {5}, {6}}));
  EXPECT_EQ(table(*r.matrix_reverse_rows(&a)), (Matrix::RowTable{{4, 5, 6}, {1, 2, 3}}));
  EXPECT_EQ(table(*r.matrix_reverse_cols(&a)), (Matrix::RowTable{{3, 2, 1}, {6, 5, 4}}));
  int err = -1;
  // For 2 x 3 the diagonal has min(2, 3) = 2 entries.
  EXPECT_EQ(table(*r.matrix_get_diagonal(&a, &err)), (Matrix::RowTable{{1}, {5}}));
  EXPECT_EQ(err, 0);
  EXPECT_EQ(table(*r.matrix_copy_mod(&a, 1)), table(a.transpose()));
}

TEST(MatrixFamily, TranspositionAndSymmetry) {
  Matrix r;
  Matrix a = rows({{1, 2}, {3, 4}});
  // {{1,2},{3,4}} plus its transpose {{1,3},{2,4}} gives {{2,5},{5,8}}.
  EXPECT_EQ(r.matrix_add_self_transpose(&a), 0);
  EXPECT_EQ(table(a), (Matrix::RowTable{{2, 5}, {5, 8}}));
  Matrix ns = rows({{1, 2, 3}});
  // Both square-only operations fail on 1 x 3, and their messages pile up in call order.
  EXPECT_EQ(r.square_matrix_transpose(&ns), 1);
  EXPECT_EQ(r.matrix_add_self_transpose(&ns), 37);
  EXPECT_EQ(r.outputResults(),
            "square_matrix_transpose: matrix must be square\nmatrix_add_self_transpose: matrix must be square\n");
  Matrix t(3, 1);
  EXPECT_EQ(r.matrix_transpose(&t, &ns), 0);
  EXPECT_EQ(table(t), (Matrix::RowTable{{1}, {2}, {3}}));
  // The in-place transpose also swaps the dimensions, 3 x 1 becoming 1 x 3.
  r.matrix_transpose_in_place(&t);
  EXPECT_EQ(table(t), (Matrix::RowTable{{1, 2, 3}}));
  Matrix x = rows({{1, 2}, {4, 1}});
  // Off-diagonal pairs are averaged: (2 + 4) / 2 = 3.
  r.matrix_xtr_symmetric(&x);
  EXPECT_EQ(table(x), (Matrix::RowTable{{1, 3}, {3, 1}}));
  // Subtracting subtracts the source itself: also for a non-square pair.
  Matrix target = rows({{5, 5, 5}});
  r.matrix_subtract_from(&target, &ns);
  EXPECT_EQ(table(target), (Matrix::RowTable{{4, 3, 2}}));
  Matrix add = rows({{0, 0}, {0, 0}});
  r.matrix_add_transpose_to(&add, &a);
  EXPECT_EQ(table(add), table(a));
  Matrix b = rows({{1, 1}, {1, 1}});
  // b is overwritten with a - b: {{2,5},{5,8}} minus ones gives {{1,4},{4,7}}.
  EXPECT_EQ(r.matrix_subtract_reversed(&a, &b), 0);
  EXPECT_EQ(table(b), (Matrix::RowTable{{1, 4}, {4, 7}}));
  Matrix im = rows({{0.5, 0}, {2, 3}});
  EXPECT_EQ(r.matrix_I_minus(&im), 0);
  EXPECT_EQ(table(im), (Matrix::RowTable{{0.5, 0}, {-2, -2}}));
  EXPECT_FALSE(std::signbit(im.get(0, 1)));
  Matrix big(3, 3);
  EXPECT_EQ(r.matrix_inscribe_I(&big, 1, 1, 2), 0);
  EXPECT_EQ(table(big), (Matrix::RowTable{{0, 0, 0}, {0, 1, 0}, {0, 0, 1}}));
  // A 2 x 2 identity at (2, 2) would overrun the 3 x 3 target.
  EXPECT_EQ(r.matrix_inscribe_I(&big, 2, 2, 2), 37);
}

TEST(MatrixFamily, Vectorisation) {
  Matrix r;
  const Matrix a = rows({{1, 2}, {3, 4}});
  auto v = r.matrix_vectorize_new(&a);
  // Vectorisation stacks columns, so {{1,2},{3,4}} becomes 1, 3, 2, 4.
  EXPECT_EQ(table(*v), (Matrix::RowTable{{1}, {3}, {2}, {4}}));
  Matrix back(2, 2);
  EXPECT_EQ(r.matrix_unvectorize(&back, &*v), 0);
  EXPECT_EQ(table(back), table(a));
  Matrix wrong(3, 1);
  EXPECT_EQ(r.matrix_vectorize(&wrong, &a), 37);
  const Matrix sym = rows({{1, 2}, {2, 3}});
  Matrix h(3, 1);
  // The half-vectorisation keeps the lower triangle column by column: n(n+1)/2 = 3 entries for n =
  // 2.
  EXPECT_EQ(r.matrix_vectorize_h(&h, &sym), 0);
  EXPECT_EQ(table(h), (Matrix::RowTable{{1}, {2}, {3}}));
  Matrix s2(2, 2);
  EXPECT_EQ(r.matrix_unvectorize_h(&s2, &h), 0);
  EXPECT_EQ(table(s2), table(sym));
  Matrix rect = rows({{1, 2, 3}});
  EXPECT_EQ(r.matrix_vectorize_h(&h, &rect), 37);
}

TEST(MatrixFamily, BlocksSelectionExtremes) {
  Matrix r;
  std::string logged;
  // setSink returns the previous sink, which is restored once the logged text has been checked.
  auto previous = log::setSink([&](log::Level, std::string_view m) { logged += m; });
  Matrix targ(3, 3);
  const Matrix blk = rows({{1, 2}, {3, 4}});
  EXPECT_EQ(r.matrix_inscribe_matrix(&targ, &blk, 1, 1, 0), 0);
  // Mode 0 writes the block and mode 3 adds it, so the region ends up at twice the block.
  EXPECT_EQ(r.matrix_inscribe_matrix(&targ, &blk, 1, 1, 3), 0);
  EXPECT_EQ(table(targ), (Matrix::RowTable{{0, 0, 0}, {0, 2, 4}, {0, 6, 8}}));
  EXPECT_EQ(r.matrix_inscribe_matrix(&targ, &blk, 2, 2, 0), 37);
  EXPECT_EQ(logged, "matrix_inscribe_matrix: out of bounds\n");
  log::setSink(previous);
  EXPECT_EQ(r.matrix_inscribe_matrix(&targ, &blk, -1, 0, 0), 37);

  Matrix out(2, 1);
  // Rows 1 and 2 of column 2 are taken; with mode 1 the 2 x 1 output needs a 1 x 2 block starting
  // at column 2, which does not fit.
  EXPECT_EQ(r.matrix_extract_matrix(&out, &targ, 1, 2, 0), 0);
  EXPECT_EQ(table(out), (Matrix::RowTable{{4}, {8}}));
  EXPECT_EQ(r.matrix_extract_matrix(&out, &targ, 1, 2, 1), 37);  // 1 x 2 block beyond column 2
  EXPECT_EQ(r.matrix_extract_matrix(&out, &targ, 3, 0, 0), 37);
  EXPECT_EQ(r.outputResults(),
            "extract_matrix: out of bounds\nextract_matrix: requested starting row=3, but src has 3 rows\n");

  int err = 0;
  // One row is trimmed off the top and one off the bottom of three, leaving the middle row;
  // trimming three rows from three fails with err 2.
  EXPECT_EQ(table(*r.matrix_trim_rows(&targ, 1, 1, &err)), (Matrix::RowTable{{0, 2, 4}}));
  EXPECT_FALSE(r.matrix_trim_rows(&targ, 2, 1, &err));
  EXPECT_EQ(err, 2);

  const Matrix A = rows({{1, 2, 3}, {4, 5, 6}});
  const Matrix colSel = rows({{1, 0, NaN}});
  // Any nonzero selector entry keeps its column, NaN included, so columns 0 and 2 survive.
  EXPECT_EQ(table(*r.matrix_bool_sel(&A, &colSel, false, &err)),
            (Matrix::RowTable{{1, 3}, {4, 6}}));
  const Matrix rowSel = column({0, 1});
  EXPECT_EQ(table(*r.matrix_bool_sel(&A, &rowSel, true, &err)), (Matrix::RowTable{{4, 5, 6}}));
  const Matrix none = column({0, 0});
  // An all-zero row selector gives an empty 0-row matrix, while the same vector used as a column
  // selector fails with err 37.
  EXPECT_EQ(r.matrix_bool_sel(&A, &none, true, &err)->getRowDimension(), 0);
  EXPECT_FALSE(r.matrix_bool_sel(&A, &none, false, &err));
  EXPECT_EQ(err, 37);

  const Matrix col = column({3, 1, 1});
  // With the third flag set a position comes back instead of a value: 2 for the minimum of
  // {3,1,1}, where the minimum 1 occurs twice; the per-row maximum of A is {3, 6}.
  EXPECT_EQ(table(*r.matrix_minmax(&col, 0, 1, 1, &err)), (Matrix::RowTable{{2}}));
  EXPECT_EQ(table(*r.matrix_minmax(&A, 1, 0, 0, &err)), (Matrix::RowTable{{3}, {6}}));
  EXPECT_FALSE(r.matrix_minmax(nullptr, 0, 0, 0, &err));
}

TEST(MatrixFamily, TestsAndNorms) {
  Matrix r;
  struct Case { Matrix::RowTable t; int structure; };
  // The NaN case shows that a NaN above the diagonal does not stop {{1,NaN},{0,1}} getting the
  // same code, 3, as {{1,2},{0,1}}.
  const Case cases[] = {
      {{{5}}, 7},
      {{{1, 0}, {0, 1}}, 6},
      {{{2, 0}, {0, 3}}, 5},
      {{{1, 0}, {2, 1}}, 2},
      {{{1, 2}, {0, 1}}, 3},
      {{{1, 2}, {2, 1}}, 4},
      {{{1, 2}, {3, 1}}, 1},
      {{{1, 2, 3}}, 0},
      {{{1, NaN}, {0, 1}}, 3},
  };
  for (const auto& c : cases) {
    const Matrix M = rows(c.t);
    EXPECT_EQ(r.matrix_get_structure(&M), c.structure);
  }
  const Matrix tall = rows({{1, 0}, {0, 1}, {0, 0}});
  // A 3 x 2 matrix whose top block is the identity and whose extra row is zero still counts as
  // identity.
  EXPECT_EQ(r.is_identity_matrix(&tall), 1);
  const Matrix z(2, 2);
  EXPECT_EQ(r.is_zero_matrix(&z), 1);
  const Matrix withNaN = rows({{1, NaN}});
  EXPECT_TRUE(r.matrix_xna_check(&withNaN));
  int err = 0;
  EXPECT_EQ(table(*r.matrix_isfinite(&withNaN, &err)), (Matrix::RowTable{{1, 0}}));
  // NaN never equals NaN, so a matrix compared with itself gives 0 and the position is reported;
  // dimension mismatch gives -1 with err 37.
  EXPECT_EQ(r.matrices_are_equal(&withNaN, &withNaN, &err), 0);
  EXPECT_EQ(r.outputResults(), "matrices_are_equal:\n a(0,1) = nan but b(0,1) = nan\n");
  EXPECT_EQ(r.matrices_are_equal(&z, &tall, &err), -1);
  EXPECT_EQ(err, 37);
  EXPECT_EQ(r.matrices_are_equal(&z, &z, &err), 1);
  // The trace of a non-square matrix and the norm of a null matrix both come back as NADBL.
  EXPECT_EQ(r.matrix_trace(&tall), Matrix::NADBL);
  EXPECT_EQ(r.matrix_one_norm(nullptr), Matrix::NADBL);
  EXPECT_EQ(r.matrix_infinity_norm(&withNaN), 0);  // a NaN row sum never wins
  // Only the first n labels are measured: the first two give length 4, and n = 0 gives 0.
  EXPECT_EQ(r.max_label_length({"ab", "abcd", "abcdef"}, 2), 4);
  EXPECT_EQ(r.max_label_length({"ab"}, 0), 0);
  EXPECT_EQ(r.max_numchars(&tall), 8);
}

TEST(MatrixStatistics, VectorsAndDeterminants) {
  Matrix r;
  const Matrix v = column({1, Matrix::NADBL, 3});
  // The NADBL entry is skipped: (1 + 3) / 2 = 2; a non-vector gives NADBL.
  EXPECT_EQ(r.vector_mean(&v), 2);
  const Matrix sq(2, 2);
  EXPECT_EQ(r.vector_mean(&sq), Matrix::NADBL);
  const Matrix w = rows({{1, 2, 3, 4}});
  // Divisor n: squared deviations from 2.5 sum to 5, and 5 / 4 = 1.25.
  EXPECT_EQ(r.vector_variance(&w), 1.25);
  EXPECT_EQ(table(r.vector_from_series({5, 6, 7, 8}, 1, 2)), (Matrix::RowTable{{6}, {7}}));
  EXPECT_EQ(r.vector_from_series({5, 6}, 1, 0).getRowDimension(), 0);
  EXPECT_EQ(r.vector_from_series({5, 6}, 1, 4).getRowDimension(), 0);  // beyond the series

  int err = 0;
  const Matrix d2 = rows({{1, 2}, {3, 4}});
  // 1*4 - 2*3 = -2; a NaN entry gives NADBL with err 36.
  EXPECT_EQ(r.det_22(&d2, &err), -2);
  const Matrix bad = rows({{NaN, 2}, {3, 4}});
  EXPECT_EQ(r.det_22(&bad, &err), Matrix::NADBL);
  EXPECT_EQ(err, 36);
  // The cofactor of a01 is a10 a22 - a12 a20.
  struct Case { Matrix::RowTable t; double det; };
  // Fourth case expanded along row 0: 1*(0*1 - 7*4) - 5*(2*1 - 7*3) = -28 + 95 = 67; the second
  // case is singular and the permutation gives -1.
  const Case cases[] = {
      {{{1, 2, 3}, {4, 5, 6}, {7, 8, 10}}, -3},
      {{{2, 0, 1}, {1, 3, 2}, {1, 1, 1}}, 0},
      {{{0, 1, 0}, {1, 0, 0}, {0, 0, 1}}, -1},
      {{{1, 5, 0}, {2, 0, 7}, {3, 4, 1}}, 67},
  };
  for (const auto& c : cases) {
    const Matrix M = rows(c.t);
    err = 0;
    EXPECT_NEAR(r.det_33(&M, &err), c.det, 1e-12);
    EXPECT_EQ(err, 0);
  }
  // Both checks agree with 2^(3-2k) (k!)^2 / ((2k+1) ((2k)!)^2); for k = 1 that is 2 / 12 = 1/6.
  EXPECT_NEAR(r.mexp_error_eps(1), 1.0 / 6.0, 1e-15);
  // k = 8: 2^-13 (8!)^2 / (17 ((16)!)^2).
  const double f8 = 40320.0, f16 = 20922789888000.0;
  EXPECT_NEAR(r.mexp_error_eps(8) / (std::pow(2.0, -13) * f8 * f8 / (17 * f16 * f16)), 1.0, 1e-12);
  EXPECT_GT(r.mexp_error_eps(20), 0);
}

TEST(MatrixStatistics, RegressionFormsAndCovariance) {
  Matrix r;
  int err = 0;
  const Matrix X = rows({{1, 0}, {1, 1}, {1, 2}});
  const Matrix b = column({1, 2});
  const Matrix y = column({1, 3, 5});
  // Fitted values 1 + 2x at x = 0, 1, 2 give exactly 1, 3, 5, so R^2 = 1; a y of the wrong length
  // gives NADBL and err 37.
  EXPECT_NEAR(r.matrix_r_squared(&y, &X, &b, &err), 1.0, 1e-15);
  const Matrix shortY = column({1, 3});
  EXPECT_EQ(r.matrix_r_squared(&shortY, &X, &b, &err), Matrix::NADBL);
  EXPECT_EQ(err, 37);

  Matrix C(3, 4);
  EXPECT_EQ(r.matrix_columnwise_product(&X, &X, &C), 0);
  // The columns hold every product x_i * x_j in the order (0,0), (0,1), (1,0), (1,1); the last row
  // {1,2} gives 1, 2, 2, 4.
  EXPECT_EQ(table(C), (Matrix::RowTable{{1, 0, 0, 0}, {1, 1, 1, 1}, {1, 2, 2, 4}}));

  const Matrix Xsq = rows({{2, 1}, {1, 3}});
  Matrix q(2, 2);
  // With the first mode 0 the result is A X A', 3 x 3 here, so a 2 x 2 destination is refused.
  EXPECT_EQ(r.matrix_qform(&X, 0, &Xsq, &q, 0), 37);  // C must be 3 x 3
  Matrix q3(3, 3);
  EXPECT_EQ(r.matrix_qform(&X, 0, &Xsq, &q3, 0), 0);
  // [1,2] times Xsq is [4,7], and [4,7]·[1,2] = 18.
  EXPECT_EQ(q3.get(2, 2), 2 + 2 * 2 + 12);  // (1,2) X (1,2)'
  Matrix acc(3, 3);
  // Mode 3 adds into the destination, so two calls give twice q3; mode 4 subtracts, so on a zero
  // start it gives the negative.
  r.matrix_qform(&X, 0, &Xsq, &acc, 3);
  r.matrix_qform(&X, 0, &Xsq, &acc, 3);
  EXPECT_EQ(table(acc), table(q3.times(2)));
  Matrix neg(3, 3);
  r.matrix_qform(&X, 0, &Xsq, &neg, 4);
  EXPECT_EQ(table(neg), table(q3.uminus()));
  const Matrix X3(3, 2);
  Matrix c2(2, 2);
  // With the first mode 1 the form is A' X A, which needs X to be 3 x 3, not 3 x 2.
  EXPECT_EQ(r.matrix_qform(&X, 1, &X3, &c2, 0), 37);  // X must be 3 x 3
  EXPECT_EQ(r.outputResults(),
            "matrix_qform: destination matrix not conformable\nmatrix_qform: A' is (2 x 3) but X is (3 x 2)\n");
  EXPECT_EQ(r.scalar_qform(&b, &Xsq, &err), 2 + 4 + 12);
  EXPECT_EQ(err, 0);
  Matrix dxd(2, 2);
  EXPECT_EQ(r.matrix_diagonal_sandwich(&b, &Xsq, &dxd), 0);
  // D Xsq D with D = diag(1, 2): 2*1*1 = 2, 1*1*2 = 2, 3*2*2 = 12.
  EXPECT_EQ(table(dxd), (Matrix::RowTable{{2, 2}, {2, 12}}));

  const Matrix data = column({1, 2, 3});
  // Sample variance of {1,2,3} is 2 / (n - 1) = 1, and correlation with itself is 1.
  EXPECT_EQ(table(*r.covariance_matrix(&data, false, &err)), (Matrix::RowTable{{1}}));
  EXPECT_EQ(table(*r.covariance_matrix(&data, true, &err)), (Matrix::RowTable{{1}}));
  const Matrix constant = rows({{1, 5}, {2, 5}, {3, 5}});
  auto corr = r.covariance_matrix(&constant, true, &err);
  // A constant column has zero variance, and its correlation is set to 0.
  EXPECT_EQ(corr->get(0, 1), 0);
  const Matrix oneRow = rows({{1, 2}});
  EXPECT_FALSE(r.covariance_matrix(&oneRow, false, &err));
  EXPECT_EQ(err, 2);
  Matrix means, sums;
  const Matrix two = rows({{1, 2}, {3, 6}, {5, 10}});
  // Means 3 and 6; the sums are squared deviations, 8 and 32; each divided by n - 1 = 2 gives the
  // covariances, with the cross term 16 / 2 = 8.
  auto cov = r.real_covariance_matrix(&two, false, &means, &sums, &err);
  EXPECT_EQ(table(*cov), (Matrix::RowTable{{4, 8}, {8, 16}}));
  EXPECT_EQ(table(means), (Matrix::RowTable{{3}, {6}}));
  EXPECT_EQ(table(sums), (Matrix::RowTable{{8}, {32}}));

  // With lag 0 and no weights the covariogram is X'X.
  auto V = r.matrix_covariogram(&two, nullptr, nullptr, 0, &err);
  EXPECT_EQ(table(*V), table(*two.transpose().timesMatrix(two)));
  const Matrix u = column({1, 1});
  // A 2-row weight vector does not match the 3 data rows, so the call fails with err 37.
  EXPECT_FALSE(r.matrix_covariogram(&two, &u, nullptr, 1, &err));
  EXPECT_EQ(err, 37);
  auto V1 = r.matrix_covariogram(&two, nullptr, nullptr, 1, &err);
  // Lag 1 adds G + G' with G = sum_t x_t x_{t-1}'.
  Matrix G(2, 2);
  for (int t = 1; t < 3; ++t)
    for (int i = 0; i < 2; ++i)
      for (int j = 0; j < 2; ++j) G.set(i, j, G.get(i, j) + two.get(t, i) * two.get(t - 1, j));
  Matrix expected = *two.transpose().timesMatrix(two);
  expected.plusEquals(G).plusEquals(G.transpose());
  EXPECT_EQ(table(*V1), table(expected));
}

TEST(MatrixStatistics, PolynomialRoots) {
  Matrix r;
  int err = 0;
  const Matrix quad = column({-1, 0, 1});
  // Coefficients run in ascending powers, so {-1,0,1} is x^2 - 1; roots are rounded because they
  // are computed numerically.
  auto roots = r.matrix_polroots(&quad, &err);
  ASSERT_TRUE(roots);
  ASSERT_EQ(roots->getColumnDimension(), 1);
  std::set<double> found{std::round(roots->get(0, 0)), std::round(roots->get(1, 0))};
  EXPECT_EQ(found, (std::set<double>{-1, 1}));
  const Matrix complexPair = column({1, 0, 1});
  // 1 + x^2 has roots ±i, so a second column holds imaginary parts, which must be ±1 and opposite.
  roots = r.matrix_polroots(&complexPair, &err);
  ASSERT_EQ(roots->getColumnDimension(), 2);
  EXPECT_NEAR(std::fabs(roots->get(0, 1)), 1, 1e-9);
  EXPECT_NEAR(roots->get(0, 1), -roots->get(1, 1), 1e-12);
  const Matrix single = column({4});
  // A constant has no roots: nothing is returned and err is 2.
  EXPECT_FALSE(r.matrix_polroots(&single, &err));
  EXPECT_EQ(err, 2);
}

TEST(MatrixStatistics, RandomAndResampling) {
  SeededRandom seed;
  Matrix r;
  Matrix M(4, 5);
  EXPECT_EQ(r.matrix_random_fill(&M, 1), 0);
  // With mode 1 every value lies in [0, 19); mode 3 is refused with 1.
  for (double v : M.arrayA()) EXPECT_TRUE(v >= 0 && v < 19);
  EXPECT_EQ(r.matrix_random_fill(&M, 3), 1);
  EXPECT_EQ(r.random_matrix_new(2, 3, 2)->getColumnDimension(), 3);
  // A negative row count yields nothing, while zero columns give a 3-row matrix with no data.
  EXPECT_FALSE(r.random_matrix_new(-1, 3, 1));
  auto empty = r.random_matrix_new(3, 0, 1);
  EXPECT_EQ(empty->getRowDimension(), 3);
  EXPECT_TRUE(empty->arrayA().empty());

  Matrix data(10, 1);
  for (int i = 0; i < 10; ++i) data.set(i, 0, i);
  int err = 0;
  auto boot = r.matrix_resample(&data, &err);
  // Resampling draws existing rows, so every value is one of 0 to 9.
  for (double v : boot->arrayA()) EXPECT_TRUE(v >= 0 && v <= 9);
  // A block longer than the 10 rows fails with err 2.
  EXPECT_FALSE(r.matrix_block_resample(&data, 11, &err));
  EXPECT_EQ(err, 2);
  // Blocks of 3 over 10 rows: 4 blocks, the last cut to one row, and every
  // start from 0 to 7 inclusive must be reachable.
  std::set<int> starts;
  // Under the fixed seed, 400 repetitions must reach every start from 0 to 10 - 3 = 7, and each
  // block must continue consecutively from its start.
  for (int rep = 0; rep < 400; ++rep) {
    auto R = r.matrix_block_resample(&data, 3, &err);
    ASSERT_EQ(R->getRowDimension(), 10);
    for (int blk = 0; blk < 4; ++blk) {
      const int start = static_cast<int>(R->get(blk * 3, 0));
      starts.insert(start);
      for (int off = 1; off < 3 && blk * 3 + off < 10; ++off) ASSERT_EQ(R->get(blk * 3 + off, 0), start + off);
    }
  }
  EXPECT_EQ(starts, (std::set<int>{0, 1, 2, 3, 4, 5, 6, 7}));
}
