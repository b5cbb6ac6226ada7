/*
 * Checks Matrix3D, a three-index matrix. It covers row-packed storage and resizing, filling from
 * column-packed arrays and nested tables, and block reads and writes by ranges or index lists. It
 * also covers binding along each axis, elementwise arithmetic, symmetry and trace, archiving, and
 * the text write and scan format. numbered() gives each element a value built from its own
 * indices, so a read result shows where it came from. same() compares shape and elements and lets
 * NaN match NaN. Failing calls run under an Alerts object, and the tests check both the alert text
 * and what the matrix holds afterwards.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>

#include "numerics/tests/TestSupport.h"
#include "MachineLearning/base/KeyedArchive.h"
#include "numerics/Matrix3D.h"
#include "platform/core/Alert.h"

using namespace velto;
using namespace velto::testing;

namespace {

const double NaN = std::numeric_limits<double>::quiet_NaN();

// m x n x k with element (i, j, l) = 100 i + 10 j + l + base.
Matrix3D numbered(std::int64_t m, std::int64_t n, std::int64_t k, double base = 0) {
  // For example, element (1, 2, 0) of numbered(…, 0.5) is 120.5.
  Matrix3D M(m, n, k);
  for (std::int64_t i = 0; i < m; ++i)
    for (std::int64_t j = 0; j < n; ++j)
      for (std::int64_t l = 0; l < k; ++l) M.set(i, j, l, 100 * i + 10 * j + l + base);
  return M;
}

// Shape first, then elements; NaN counts as equal to NaN so that resized or NaN-bearing matrices
// can be compared.
bool same(const Matrix3D& a, const Matrix3D& b) {
  if (a.getRowDimension() != b.getRowDimension() || a.getColumnDimension() != b.getColumnDimension() ||
      a.getSliceDimension() != b.getSliceDimension())
    return false;
  const auto& x = a.arrayA();
  const auto& y = b.arrayA();
  for (std::size_t i = 0; i < x.size(); ++i)
    if (!(x[i] == y[i] || (std::isnan(x[i]) && std::isnan(y[i])))) return false;
  return true;
}

}  // namespace

TEST(Matrix3DTest, StorageAndSizing) {
  Matrix3D M(2, 3, 4);
  // 2·3·4 = 24 doubles in one flat array.
  EXPECT_EQ(M.arrayA().size(), 24u);
  M.set(1, 0, 2, 5.0);
  // Storage is row-packed with slices innermost: (1, 0, 2) sits at 1·(3·4) + 0·4 + 2 = 14, and (1,
  // 2, 3) at 12 + 8 + 3 = 23.
  EXPECT_EQ(M.arrayA()[14], 5.0);
  EXPECT_EQ(M.get(1, 0, 2), 5.0);
  M.set(1, 2, 3, 9.0);
  EXPECT_EQ(M.arrayA()[23], 9.0);
  EXPECT_EQ(M.getRowPackedCopy(), M.arrayA());

  Matrix3D r(1, 1, 1, 7);
  // Growing keeps the existing element and fills every new position with NaN.
  r.resize(2, 1, 2);
  EXPECT_EQ(r.get(0, 0, 0), 7);
  EXPECT_TRUE(std::isnan(r.get(1, 0, 0)) && std::isnan(r.get(0, 0, 1)) && std::isnan(r.get(1, 0, 1)));

  Matrix3D p;
  // Packed input is column-packed: length 4 with m = 2, n = 1 gives 4/(2·1) = 2 slices, and
  // element (i, j, l) comes from position i + m·j + m·n·l.
  p.matrix({1, 2, 3, 4}, 4, 2, 1);
  EXPECT_EQ(p.getSliceDimension(), 2);
  EXPECT_EQ(p.getColumnPackedCopy(), (std::vector<double>{1, 2, 3, 4}));
  std::vector<double> twelve;
  for (int v = 1; v <= 12; ++v) twelve.push_back(v);
  Matrix3D q;
  q.matrix(twelve, 12, 2, 3);
  // Here m = 2 and n = 3, so there are 2 slices. (1, 2, 1) reads position 1 + 4 + 6 = 11, which
  // holds 12; (0, 1, 0) reads position 2, which holds 3.
  EXPECT_EQ(q.get(1, 2, 1), 12);
  EXPECT_EQ(q.get(0, 1, 0), 3);
  Alerts alerts;
  // 10 is not a multiple of 2·3, and n = 0 is refused the same way; after both calls q keeps its
  // two slices.
  q.matrix(twelve, 10, 2, 3);
  q.matrix(twelve, 12, 0, 3);
  EXPECT_EQ(alerts.rec->lines(), (std::vector<std::string>(2, "Matrix Error | Array length must be a multiple of m and n.")));
  EXPECT_EQ(q.getSliceDimension(), 2);
  Matrix3D t;
  // The table is indexed [row][column][slice], so {3, 4} is column 1.
  t.matrix(Matrix3D::Table{{{1, 2}, {3, 4}}}, 1, 2, 2);
  EXPECT_EQ(t.get(0, 1, 0), 3);
  // With an empty table, constructWithCopy is expected to equal the receiver's leading 1 × 1 × 2
  // block.
  EXPECT_TRUE(same(t.constructWithCopy({}, 1, 1, 2), t.getMatrix(0, 0, 0, 0, 0, 1)));
}

TEST(Matrix3DTest, BlocksAndSlices) {
  const Matrix3D M = numbered(3, 3, 2);
  // Index lists and ranges mix per axis: row 1, columns 0–2 and slice 0 give 100, 110, 120.
  const Matrix3D slice = M.getMatrix(Matrix3D::IndexList{1}, 0, 2, Matrix3D::IndexList{0});
  EXPECT_EQ(slice.getRowDimension(), 1);
  EXPECT_EQ(slice.getColumnDimension(), 3);
  EXPECT_EQ(slice.getSliceDimension(), 1);
  EXPECT_EQ(slice.arrayA(), (std::vector<double>{100, 110, 120}));
  EXPECT_EQ(M.getMatrix(1, 2, 1, 1, 1, 1).arrayA(), (std::vector<double>{111, 211}));
  // Columns listed as 2 then 0 come back in that order: 21, then 1.
  EXPECT_EQ(M.getMatrix(0, 0, Matrix3D::IndexList{2, 0}, Matrix3D::IndexList{1}).arrayA(), (std::vector<double>{21, 1}));
  // An empty row list selects no rows.
  EXPECT_EQ(M.getMatrix(Matrix3D::IndexList{}, Matrix3D::IndexList{0}, Matrix3D::IndexList{0}).getRowDimension(), 0);
  Matrix3D W(3, 3, 2);
  // Row 2 of M is copied into row 0 of W, so W(0, 2, 1) takes M's 221.
  W.setMatrix(0, 0, 0, 2, 0, 1, M.getMatrix(2, 2, 0, 2, 0, 1));
  EXPECT_EQ(W.get(0, 2, 1), 221);
  W.setMatrix(Matrix3D::IndexList{2}, Matrix3D::IndexList{1}, Matrix3D::IndexList{0}, Matrix3D(1, 1, 1, 5));
  W.setMatrix(Matrix3D::IndexList{1}, 0, 0, 1, 1, Matrix3D(1, 1, 1, 6));
  W.setMatrix(1, 2, Matrix3D::IndexList{2}, Matrix3D::IndexList{0}, Matrix3D(2, 1, 1, 7));
  EXPECT_EQ(W.get(2, 1, 0), 5);
  EXPECT_EQ(W.get(1, 0, 1), 6);
  EXPECT_EQ(W.get(2, 2, 0), 7);
}

TEST(Matrix3DTest, BindAlongEachAxis) {
  const Matrix3D a = numbered(2, 2, 1), b = numbered(2, 2, 1, 0.5);
  struct Case {
    const char* name;
    // A pointer to the bind member under test, so one loop covers all three axes.
    std::optional<Matrix3D> (Matrix3D::*bind)(const Matrix3D&) const;
    std::int64_t m, n, k;
    std::int64_t bi, bj, bl;  // where b's (0, 0, 0) lands
  };
  const Case cases[] = {
      {"rbind", &Matrix3D::rbind, 4, 2, 1, 2, 0, 0},
      {"cbind", &Matrix3D::cbind, 2, 4, 1, 0, 2, 0},
      {"kbind", &Matrix3D::kbind, 2, 2, 2, 0, 0, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto r = (a.*c.bind)(b);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->getRowDimension(), c.m);
    EXPECT_EQ(r->getColumnDimension(), c.n);
    EXPECT_EQ(r->getSliceDimension(), c.k);
    // a's (1,1,0) = 110 keeps its place, and b's elements, each 0.5 above a's, follow along the
    // bound axis.
    EXPECT_EQ(r->get(1, 1, 0), 110);  // the receiver comes first
    EXPECT_EQ(r->get(c.bi, c.bj, c.bl), 0.5);
    EXPECT_EQ(r->get(c.bi + 1, c.bj + 1, c.bl), 110.5);
  }
  Alerts alerts;
  const Matrix3D odd(3, 3, 3);
  // odd matches a on no axis, so each bind fails and raises its own alert.
  EXPECT_FALSE(a.rbind(odd));
  EXPECT_FALSE(a.cbind(odd));
  EXPECT_FALSE(a.kbind(odd));
  EXPECT_EQ(alerts.rec->lines(),
            (std::vector<std::string>{"3D Matrix Row Binding Error | unequal numbers of columns and slices",
                                      "3D Matrix Column Binding Error | unequal numbers of rows and slices",
                                      "3D Matrix Column Binding Error | unequal numbers of rows or columns"}));
}

TEST(Matrix3DTest, ArithmeticAndMismatch) {
  Matrix3D a = numbered(2, 2, 2, 1);
  // In-place operators return the receiver itself.
  Matrix3D& same2 = a.plusEquals(a);
  EXPECT_EQ(&same2, &a);
  // Doubling 112 = 100 + 10 + 1 + 1.
  EXPECT_EQ(a.get(1, 1, 1), 2 * 112);
  EXPECT_EQ(&a.arrayRightDivideEquals(numbered(2, 2, 2, 1)), &a);
  EXPECT_EQ(a.get(0, 1, 0), 2);
  // Left divide puts the argument over the receiver: 4 / 2 = 2.
  EXPECT_EQ(a.arrayLeftDivide(Matrix3D(2, 2, 2, 4))->get(0, 0, 0), 2);
  EXPECT_EQ(a.times(3).get(0, 0, 0), 6);
  // Negating +0 gives −0, so uminus flips the sign instead of subtracting from zero.
  EXPECT_TRUE(std::signbit(Matrix3D(1, 1, 1).uminus().get(0, 0, 0)));
  Alerts alerts;
  const Matrix3D small(1, 1, 1, 9);
  // On a shape mismatch the copying forms return no result and the in-place forms leave the
  // receiver unchanged; each of the four calls raises one alert.
  EXPECT_FALSE(a.plus(small));
  EXPECT_FALSE(a.arrayTimes(small));
  const Matrix3D before = a;
  a.minusEquals(small);
  a.arrayTimesEquals(small);
  EXPECT_TRUE(same(a, before));
  EXPECT_EQ(alerts.rec->count(), 4u);
}

TEST(Matrix3DTest, TestsGeneratorsArchive) {
  // A 5 × 3 × 3 shape counts as square.
  EXPECT_TRUE(Matrix3D(5, 3, 3).isSquare());
  // Trace adds the elements whose three indices are equal: (0,0,0) = 0 and (1,1,1) = 111.
  EXPECT_EQ(numbered(2, 3, 4).trace(), 0 + 111);
  EXPECT_EQ(Matrix3D().trace(), 0);
  Matrix3D sym(2, 2, 2);
  sym.set(0, 0, 1, 4);
  sym.set(0, 1, 0, 4);
  // (0,0,1) and (0,1,0) mirror each other and both hold 4.
  EXPECT_TRUE(sym.isSymmetric());
  // A NaN never equals its mirror, so symmetry fails.
  sym.set(1, 1, 0, NaN);
  sym.set(1, 0, 1, NaN);
  EXPECT_FALSE(sym.isSymmetric());
  EXPECT_FALSE(Matrix3D(2, 2, 3).isSymmetric());
  const Matrix3D I = Matrix3D().identity(2, 2, 2);
  double ones = 0;
  for (double v : I.arrayA()) ones += v;
  // identity sets only (i, i, i), giving two ones in 2 × 2 × 2.
  EXPECT_EQ(ones, 2);
  EXPECT_EQ(I.get(1, 1, 1), 1);
  const Matrix3D rnd = Matrix3D().random(2, 2, 2);
  // random fills the matrix with nonnegative whole numbers.
  for (double v : rnd.arrayA()) EXPECT_TRUE(v >= 0 && v == std::floor(v));

  const Matrix3D M = numbered(2, 3, 2, 0.25);
  auto back = unarchiveText<Matrix3D>(archivedText(M));
  ASSERT_TRUE(back);
  EXPECT_TRUE(same(**back, M));
}

TEST(Matrix3DText, WriteScanRoundTripKeepsRowsThatBeginWithZero) {
  Matrix3D M(3, 2, 2);
  M.set(0, 1, 1, 2.5);  // row 0 begins with 0
  M.set(1, 0, 0, -1);
  M.set(2, 0, 0, 0);
  M.set(2, 1, 0, 7.125);
  std::string text = "kept\n";
  // write appends after the existing text. Each row line lists columns with their slices inside,
  // so row 0 prints (0,0,0), (0,0,1), (0,1,0), (0,1,1).
  M.write(text);
  EXPECT_TRUE(text.starts_with("kept\n% Rows\tColumns\tSlices\n3\t2\t2\n% Matrix elements\n"
                               "0.000000\t0.000000\t0.000000\t2.500000\t\n"));
  Matrix3D back;
  // Drops the five characters of "kept\n" before scanning the text back.
  back.matrixScan(text.substr(5));
  EXPECT_TRUE(same(back, M));
}

TEST(Matrix3DText, ScanLayoutsAndErrors) {
  Matrix3D a;
  // After the header of rows, columns and slices, each line is one row with slices innermost, so 2
  // lands at (0,0,1) and 3 at (0,1,0).
  a.matrixScan("2 2 2\n1 2 3 4\n5 6 7 8\n");
  EXPECT_EQ(a.get(0, 0, 1), 2);
  EXPECT_EQ(a.get(0, 1, 0), 3);
  EXPECT_EQ(a.get(1, 1, 1), 8);
  Matrix3D b;
  // The header and the elements may share a line.
  b.matrixScan("2 1 2 1 2 3 4\n");
  EXPECT_EQ(b.arrayA(), (std::vector<double>{1, 2, 3, 4}));
  Matrix3D c;
  // A % line and a blank line are skipped, and commas and semicolons separate values: the header
  // is 1, 1, 2.
  c.matrixScan("% x\n1;1,2\n\n0 0\n");
  EXPECT_EQ(c.arrayA(), (std::vector<double>{0, 0}));
  struct Case { const char* text; const char* message; std::vector<double> kept; };
  // Each case lists what the matrix holds afterwards: a partial row padded with zero, extra rows
  // dropped, or nothing at all when the header is refused.
  const Case cases[] = {
      {"3 4\n", "Expect number of rows, columns and slices at the first row of the input data", {}},
      {"1 2 2\n1 2 3\n", "too few matrix elements provided", {1, 2, 3, 0}},
      {"2 1 1\n1\n2\n3\n", "Too many rows provided", {1, 2}},
      {"100000 100000 100000\n", "Expect number of rows, columns and slices at the first row of the input data", {}},
      // With a zero count the product is 0, but a huge row count is still refused.
      {"99999999999 0 3\n1\n", "Expect number of rows, columns and slices at the first row of the input data", {}},
      // Rows without values are all complete at once.
      {"100000000 2 0\n1\n", "Too many rows provided", {}},
  };
  // A fresh Alerts per case, so each must raise exactly its one line.
  for (const auto& cs : cases) {
    Alerts alerts;
    Matrix3D M;
    M.matrixScan(cs.text);
    EXPECT_EQ(alerts.rec->lines(), (std::vector<std::string>{std::string("Matrix Error Data Input | ") + cs.message}))
        << cs.text;
    EXPECT_EQ(M.arrayA(), cs.kept) << cs.text;
  }
}

TEST(Matrix3DText, ListingsAndPrint) {
  Matrix3D M(1, 1, 2);
  M.set(0, 0, 0, 1);
  M.set(0, 0, 1, 2);
  // Elements are printed with a leading space, slice after slice along the row.
  EXPECT_EQ(M.toString(), " 1 2\n");
  Matrix3D neg(1, 1, 1, -1);
  EXPECT_EQ(neg.toString(), " -1\n");  // width 2 from 11
  EXPECT_EQ(Matrix3D().toString(), "");
  std::string view;
  Matrix3D p(1, 1, 2);
  p.set(0, 0, 0, 3.14159);
  p.set(0, 0, 1, 12345.678);
  // Padding is to width 6 + 2 = 8: "3.14" gets four spaces and "12345.68" one.
  p.print(view, 6, 2);
  EXPECT_EQ(view, "Matrix: \n=================================================\n0:\n3.14    \n12345.68 \n\n\n\n");
}
