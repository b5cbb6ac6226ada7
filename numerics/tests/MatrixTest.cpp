/*
 * Checks Matrix and MatrixCore, an element view built over Matrix. Matrix is tested for sizing,
 * filling from packed arrays and tables, copies, block access, binding, norms, elementwise and
 * matrix products, generators, sorting, names, the text format and archiving. MatrixCore holds a
 * separate inner Matrix, which its element, row and whole-matrix calls use, while its own
 * inherited storage stays empty. Failing inputs run under an Alerts object; they must raise the
 * exact alert lines and leave the receiver or result as expected. CostLike shows an override of
 * clone that keeps its subclass in the copy.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>

#include "numerics/tests/TestSupport.h"
#include "MachineLearning/base/KeyedArchive.h"
#include "numerics/Matrix.h"
#include "numerics/MatrixCore.h"
#include "platform/core/Alert.h"
#include "platform/core/Random.h"

using namespace velto;
using namespace velto::testing;

namespace {

const double NaN = std::numeric_limits<double>::quiet_NaN();

}  // namespace

TEST(Matrix, CreationAndSizing) {
  Matrix M;
  // Zero rows with three columns stores nothing.
  M.matrix(0, 3);
  EXPECT_EQ(M.getRowDimension(), 0);
  EXPECT_TRUE(M.arrayA().empty());
  M.matrix(2, 2, 7.0);
  EXPECT_EQ(table(M), (Matrix::RowTable{{7, 7}, {7, 7}}));
  M.set(0, 1, 3);
  // Resizing keeps the overlapping block and fills new cells with NaN; shrinking keeps only the
  // leading block.
  M.resize(3, 3);
  EXPECT_EQ(M.get(0, 1), 3);
  EXPECT_TRUE(std::isnan(M.get(2, 2)) && std::isnan(M.get(0, 2)) && std::isnan(M.get(2, 0)));
  M.resize(1, 1);
  EXPECT_EQ(table(M), (Matrix::RowTable{{7}}));
  M.matrix(-2, 3);  // a negative count gives an empty matrix, never a huge buffer
  EXPECT_TRUE(M.arrayA().empty());
}

TEST(Matrix, FillingFromOutsideData) {
  Alerts alerts;
  Matrix M;
  // Packed input is column-packed: six values with m = 2 give three columns, so 1 and 2 form
  // column 0.
  M.matrix(std::vector<double>{1, 2, 3, 4, 5, 6}, 6, 2);
  EXPECT_EQ(table(M), (Matrix::RowTable{{1, 3, 5}, {2, 4, 6}}));
  // 5 is not a multiple of 2, so the call alerts and the matrix keeps its earlier contents.
  M.matrix(std::vector<double>{1, 2, 3, 4, 5}, 5, 2);
  EXPECT_EQ(alerts.lines(), (std::vector<std::string>{"Matrix Error | Array length must be a multiple of m."}));
  EXPECT_EQ(table(M), (Matrix::RowTable{{1, 3, 5}, {2, 4, 6}}));
  // A length beyond the array is refused too.
  M.matrix(std::vector<double>{1, 2}, 4, 2);
  EXPECT_EQ(alerts.rec->count(), 2u);

  Matrix F;
  // Each inner list becomes a column: two lists of three give a 3 × 2 matrix, and matrixTo2DArray
  // returns the lists in their original form.
  F.matrixFrom2DArray({{1, 2, 3}, {4, 5, 6}});
  EXPECT_EQ(table(F), (Matrix::RowTable{{1, 4}, {2, 5}, {3, 6}}));
  EXPECT_EQ(F.matrixTo2DArray(), (Matrix::RowTable{{1, 2, 3}, {4, 5, 6}}));
  Matrix ragged = F;
  // Ragged lists leave the receiver as it was.
  ragged.matrixFrom2DArray({{1, 2, 3}, {4}});
  EXPECT_EQ(table(ragged), table(F));

  Matrix v;
  // A single list gives a column vector.
  v.matrixArray({4, 5});
  EXPECT_EQ(v.getRowDimension(), 2);
  EXPECT_EQ(v.getColumnDimension(), 1);
}

TEST(Matrix, CopiesAndPackedForms) {
  Matrix A = rows({{1, 2}, {3, 4}});
  // The column-packed copy reads down each column; the row-packed copy reads across each row.
  EXPECT_EQ(A.getColumnPackedCopy(), (std::vector<double>{1, 3, 2, 4}));
  EXPECT_EQ(A.getRowPackedCopy(), (std::vector<double>{1, 2, 3, 4}));
  // This getColumnNames overload stores the names; copy() does not carry them over.
  A.getColumnNames(std::vector<std::string>{"a", "b"});
  Matrix C = A.copy();
  EXPECT_TRUE(C.getColumnNames().empty());
  C.set(0, 0, 9);
  EXPECT_EQ(A.get(0, 0), 1);
  // With an empty table, constructWithCopy gives the receiver's leading block of the requested
  // size, here the first row.
  EXPECT_EQ(table(A.constructWithCopy({}, 1, 2)), (Matrix::RowTable{{1, 2}}));
  Matrix target;
  A.getArrayCopy(target);
  EXPECT_EQ(table(target), table(A));
  // matrix(2, 2) on a MatrixCore sizes its inner matrix only, so copyWithZone, which copies the
  // inherited storage, has no rows.
  MatrixCore view;
  view.matrix(2, 2);
  Matrix plain = view.copyWithZone();
  EXPECT_EQ(plain.getRowDimension(), 0);  // the inherited storage is empty
}

TEST(Matrix, BlocksTable) {
  const Matrix A = rows({{1, 2, 3}, {4, 5, 6}, {7, 8, 9}});
  EXPECT_EQ(table(A.getMatrix(1, 2, 0, 1)), (Matrix::RowTable{{4, 5}, {7, 8}}));
  EXPECT_EQ(table(A.getMatrix(Matrix::IndexList{2, 0}, Matrix::IndexList{1})), (Matrix::RowTable{{8}, {2}}));
  // An empty row list selects every row.
  EXPECT_EQ(table(A.getMatrix(Matrix::IndexList{}, Matrix::IndexList{2})), (Matrix::RowTable{{3}, {6}, {9}}));
  // A repeated index repeats the column.
  EXPECT_EQ(table(A.getMatrix(0, 1, Matrix::IndexList{2, 2})), (Matrix::RowTable{{3, 3}, {6, 6}}));
  EXPECT_EQ(table(A.getMatrix(Matrix::IndexList{1}, 1, 2)), (Matrix::RowTable{{5, 6}}));
  Matrix B(3, 3);
  // Each setMatrix overload writes one block, by ranges, lists or a mix, and together they fill B
  // as the final table shows.
  B.setMatrix(0, 1, 1, 2, rows({{1, 2}, {3, 4}}));
  B.setMatrix(Matrix::IndexList{2}, Matrix::IndexList{0}, rows({{5}}));
  B.setMatrix(Matrix::IndexList{2}, 1, 2, rows({{6, 7}}));
  B.setMatrix(0, 1, Matrix::IndexList{0}, rows({{8}, {9}}));
  EXPECT_EQ(table(B), (Matrix::RowTable{{8, 1, 2}, {9, 3, 4}, {5, 6, 7}}));
}

TEST(Matrix, BindingMismatchGivesNoResultAndReadsNothing) {
  Alerts alerts;
  const Matrix A = rows({{1, 2}, {3, 4}});
  // rbind stacks rows and needs equal column counts; cbind places columns side by side and needs
  // equal row counts.
  auto r = A.rbind(rows({{5, 6}}));
  ASSERT_TRUE(r);
  EXPECT_EQ(table(*r), (Matrix::RowTable{{1, 2}, {3, 4}, {5, 6}}));
  auto c = A.cbind(rows({{5}, {6}}));
  ASSERT_TRUE(c);
  EXPECT_EQ(table(*c), (Matrix::RowTable{{1, 2, 5}, {3, 4, 6}}));
  EXPECT_FALSE(A.rbind(rows({{1, 2, 3}})));
  EXPECT_FALSE(A.cbind(rows({{1}})));
  EXPECT_EQ(alerts.lines(), (std::vector<std::string>{"Matrix Row Binding Error | unequal numbers of columns",
                                                      "Matrix Column Binding Error | unequal numbers of rows"}));
}

TEST(Matrix, TestsNormsAndTrace) {
  // Empty and 1 × 1 matrices count as symmetric. A NaN pair off the diagonal does not, since NaN ≠
  // NaN, and neither does the 1 × 3 matrix.
  EXPECT_TRUE(Matrix().isSymmetric());
  EXPECT_TRUE(rows({{5}}).isSymmetric());
  EXPECT_TRUE(rows({{1, 2}, {2, 1}}).isSymmetric());
  EXPECT_FALSE(rows({{1, NaN}, {NaN, 1}}).isSymmetric());
  EXPECT_FALSE(rows({{1, 2, 3}}).isSymmetric());
  const Matrix A = rows({{1, -2, 3}, {-4, 5, -6}});
  // norm1 is the largest column sum of magnitudes: 5, 7, 9 → 9. normInf is the largest row sum: 6,
  // 15 → 15. normF = √(1+4+9+16+25+36) = √91, and trace runs along the shorter dimension: 1 + 5 =
  // 6.
  EXPECT_EQ(A.norm1(), 9);
  EXPECT_EQ(A.normInf(), 15);
  EXPECT_NEAR(A.normF(), std::sqrt(91.0), 1e-14);
  EXPECT_EQ(A.trace(), 6);
  // All four give 0 on an empty matrix.
  EXPECT_EQ(Matrix().norm1(), 0);
  EXPECT_EQ(Matrix().normInf(), 0);
  EXPECT_EQ(Matrix().normF(), 0);
  EXPECT_EQ(Matrix().trace(), 0);
  // Squaring 1e200 overflows, so normF must accumulate in a scaled way to equal hypot.
  EXPECT_EQ(rows({{1e200, 1e200}}).normF(), std::hypot(1e200, 1e200));
  EXPECT_EQ(table(A.transpose()), (Matrix::RowTable{{1, -4}, {-2, 5}, {3, -6}}));
}

TEST(Matrix, ElementwiseArithmeticTable) {
  const Matrix a = rows({{1, 2}, {4, 8}});
  const Matrix b = rows({{2, 4}, {2, 2}});
  struct Case {
    const char* name;
    // The copying form returns an optional; inPlace changes the receiver and returns it.
    std::optional<Matrix> (Matrix::*op)(const Matrix&) const;
    Matrix& (Matrix::*inPlace)(const Matrix&);
    Matrix::RowTable expected;
  };
  // Left divide puts the argument over the receiver, b / a, for example 2 / 8 = 0.25; right divide
  // is a / b.
  const Case cases[] = {
      {"plus", &Matrix::plus, &Matrix::plusEquals, {{3, 6}, {6, 10}}},
      {"minus", &Matrix::minus, &Matrix::minusEquals, {{-1, -2}, {2, 6}}},
      {"arrayTimes", &Matrix::arrayTimes, &Matrix::arrayTimesEquals, {{2, 8}, {8, 16}}},
      {"arrayRightDivide", &Matrix::arrayRightDivide, &Matrix::arrayRightDivideEquals, {{0.5, 0.5}, {2, 4}}},
      {"arrayLeftDivide", &Matrix::arrayLeftDivide, &Matrix::arrayLeftDivideEquals, {{2, 2}, {0.5, 0.25}}},
  };
  const Matrix wrong = rows({{1, 2, 3}});
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh alert record per case, so each case's two failing calls must add exactly two lines.
    Alerts alerts;
    auto result = (a.*c.op)(b);
    ASSERT_TRUE(result);
    EXPECT_EQ(table(*result), c.expected);
    Matrix receiver = a;
    Matrix& returned = (receiver.*c.inPlace)(b);
    EXPECT_EQ(&returned, &receiver);
    EXPECT_EQ(table(receiver), c.expected);
    // A shape mismatch: one alert each, no result, receiver untouched.
    EXPECT_FALSE((a.*c.op)(wrong));
    Matrix untouched = a;
    (untouched.*c.inPlace)(wrong);
    EXPECT_EQ(table(untouched), table(a));
    EXPECT_EQ(alerts.lines(), (std::vector<std::string>(2, "Matrix Error | Matrix dimensions must agree.")));
  }
  Matrix t = a;
  EXPECT_EQ(table(a.times(2)), (Matrix::RowTable{{2, 4}, {8, 16}}));
  // timesEquals scales the receiver and returns it.
  EXPECT_EQ(table(t.timesEquals(0.5)), (Matrix::RowTable{{0.5, 1}, {2, 4}}));
  // Negating 0.0 yields −0.0.
  const Matrix z = rows({{0.0}}).uminus();
  EXPECT_TRUE(std::signbit(z.get(0, 0)));
}

TEST(Matrix, Product) {
  Alerts alerts;
  const Matrix a = rows({{1, 2, 3}, {4, 5, 6}});
  const Matrix b = rows({{1, 0}, {0, 1}, {1, 1}});
  // 2 × 3 times 3 × 2: row 0 gives 1·1 + 3·1 = 4 and 2·1 + 3·1 = 5.
  auto c = a.timesMatrix(b);
  ASSERT_TRUE(c);
  EXPECT_EQ(table(*c), (Matrix::RowTable{{4, 5}, {10, 11}}));
  // a × a pairs 3 columns with 2 rows and is refused with one alert.
  EXPECT_FALSE(a.timesMatrix(a));
  EXPECT_EQ(alerts.lines(), (std::vector<std::string>{"Matrix Error | Matrix inner dimensions must agree."}));
}

TEST(Matrix, GeneratorsOrderingAndNames) {
  Alerts alerts;
  // Installs a seeded shared source for random(); it is removed at the end so later tests do not
  // draw from it.
  RandomSource::install(std::make_shared<RandomSource>(3));
  const Matrix r = Matrix().random(3, 4);
  // random fills the matrix with whole numbers between 0 and 2147483647.
  for (double v : r.arrayA()) EXPECT_TRUE(v >= 0 && v <= 2147483647.0 && v == std::floor(v));
  // identity accepts a rectangular shape.
  EXPECT_EQ(table(Matrix().identity(2, 3)), (Matrix::RowTable{{1, 0, 0}, {0, 1, 0}}));
  Matrix s = rows({{1, 5}, {0, 5}, {7, 2}});
  // Rows are sorted by column 1 ascending, with ties broken by column 0 ascending: (7,2) comes
  // first, then (0,5) before (1,5).
  s.sortTwoColumns();
  EXPECT_EQ(table(s), (Matrix::RowTable{{7, 2}, {0, 5}, {1, 5}}));
  Matrix one = rows({{3}, {1}});
  one.sortTwoColumns();
  // A one-column matrix is left as it was.
  EXPECT_EQ(table(one), (Matrix::RowTable{{3}, {1}}));
  Matrix third = rows({{2, 2, 10}, {1, 1, 20}});
  third.sortTwoColumns();
  // The sort keys on columns 1 and 0; column 2 stays in place, so 10 and 20 keep their rows.
  EXPECT_EQ(table(third), (Matrix::RowTable{{1, 1, 10}, {2, 2, 20}}));  // only two columns move

  Matrix n(2, 2);
  // setColumnNames checks the length against the column count, so one name for two columns alerts
  // and stores nothing. The getColumnNames overload below stores without that check.
  n.setColumnNames({"a"});
  EXPECT_TRUE(n.getColumnNames().empty());
  n.getColumnNames(std::vector<std::string>{"a"});
  EXPECT_EQ(n.getColumnNames().size(), 1u);
  n.setRowNames({"x", "y"});
  EXPECT_EQ(n.getRowNames().size(), 2u);
  // One row name for two rows alerts.
  n.setRowNames({"x"});
  const std::string text = "The length of the row array must be equal to the numer of  matrix columns";
  EXPECT_EQ(alerts.lines(),
            (std::vector<std::string>{"Matrix Error - Cannot set column names | " + text,
                                      "Matrix Error - Cannot set row names | " + text}));
  RandomSource::install(nullptr);
}

// ------------------------------------------------------------ text format

TEST(MatrixText, WriteScanRoundTripKeepsRowsThatBeginWithZero) {
  // A cost matrix with a zero diagonal: its first row begins with 0.
  const Matrix cost = rows({{0, 1.5, 2}, {1, 0, 3.25}, {0, 0, 0}, {4, -5, 0}});
  // write appends to the given string instead of replacing it.
  std::string text = "earlier text\n";
  cost.write(text);
  // Values have six decimals and each is followed by a tab; header lines begin with %.
  EXPECT_TRUE(text.starts_with("earlier text\n% Rows\tColumns\n4\t3\n% Matrix elements\n0.000000\t1.500000\t2.000000\t\n"));
  Matrix back;
  // Skips the prefix before scanning; the first row, led by 0, must come back as data.
  back.matrixScan(text.substr(std::string("earlier text\n").size()));
  EXPECT_EQ(table(back), table(cost));
}

TEST(MatrixText, WriteFormat) {
  std::string view;
  rows({{1, 2}, {3, 4}}).write(view);
  EXPECT_EQ(view, "% Rows\tColumns\n2\t2\n% Matrix elements\n1.000000\t2.000000\t\n3.000000\t4.000000\t\n");
}

TEST(MatrixText, ScanSeparatorsAndLayouts) {
  struct Case { const char* text; Matrix::RowTable expected; };
  // Headers and values accept commas, semicolons, spaces, tabs and CRLF, and % and blank lines are
  // skipped. Values flow across lines into rows of n, so "2 2 / 1 2 3 4" fills two rows. Whole
  // missing rows become zero without an alert. A token that is not a number reads as 0, and 2.5e1
  // reads as 25.
  const Case cases[] = {
      {"2,3\n1 2 3\n4 5 6\n", {{1, 2, 3}, {4, 5, 6}}},
      {"2;3\n1;2;3\n4;5;6\n", {{1, 2, 3}, {4, 5, 6}}},
      {"2 , 3\n1, 2, 3\n4 ,5 ,6\n", {{1, 2, 3}, {4, 5, 6}}},
      {"2\t3\n1\t2\t3\r\n4\t5\t6", {{1, 2, 3}, {4, 5, 6}}},
      {"2 3 1 2 3\n4 5 6\n", {{1, 2, 3}, {4, 5, 6}}},
      {"% head\n\n2 2\n% between\n  0 1\n\n1 0\n", {{0, 1}, {1, 0}}},
      {"2 2\n1 2 3 4\n", {{1, 2}, {3, 4}}},
      {"3 1\n1\n", {{1}, {0}, {0}}},
      {"1 2\nx 2.5e1\n", {{0, 25}}},
  };
  for (const auto& c : cases) {
    Alerts alerts;
    Matrix M;
    M.matrixScan(c.text);
    EXPECT_EQ(table(M), c.expected) << c.text;
    EXPECT_EQ(alerts.rec->count(), 0u) << c.text;
  }
}

TEST(MatrixText, ScanErrorsAlertAndKeepWhatWasRead) {
  struct Case { const char* text; const char* message; Matrix::RowTable kept; };
  // The too-few alert comes when input ends partway through a row; the part read stays and the
  // rest of the matrix is zero.
  const Case cases[] = {
      {"5\n1 2\n", "Expect number of columns at the first row of the input data", {}},
      {"2 2\n1 2\n3 4\n5 6\n", "Too many rows provided", {{1, 2}, {3, 4}}},
      {"2 3\n1 2\n", "too few matrix elements provided", {{1, 2, 0}, {0, 0, 0}}},
      {"-2 3\n", "Expect number of columns at the first row of the input data", {}},
      {"999999999 999999999\n", "Expect number of columns at the first row of the input data", {}},
  };
  for (const auto& c : cases) {
    // A fresh Alerts per case, so each case must raise its one line alone.
    Alerts alerts;
    Matrix M;
    M.matrixScan(c.text);
    EXPECT_EQ(alerts.lines(), (std::vector<std::string>{std::string("Matrix Error Data Input | ") + c.message}))
        << c.text;
    EXPECT_EQ(table(M), c.kept) << c.text;
  }
}

TEST(MatrixText, RowCountsWithoutColumnsAreBoundedAndEndAtOnce) {
  // A huge row count with no columns allocates nothing, but reading and
  // writing such a matrix would walk every row.
  {
    Alerts alerts;
    Matrix M;
    // A huge row count with no columns is refused at the header.
    M.matrixScan("99999999999 0\n1\n");
    EXPECT_EQ(alerts.lines(), (std::vector<std::string>{
                                  "Matrix Error Data Input | Expect number of columns at the first row of the input data"}));
    EXPECT_EQ(M.getRowDimension(), 0);
  }
  Alerts alerts;
  Matrix M;
  // 100000000 × 0 is accepted. With no values per row, every row is complete at once, so the line
  // "1 2" counts as too many rows.
  M.matrixScan("100000000 0\n1 2\n");  // rows without values are all complete at once
  EXPECT_EQ(alerts.lines(), (std::vector<std::string>{"Matrix Error Data Input | Too many rows provided"}));
  EXPECT_EQ(M.getRowDimension(), 100000000);
  EXPECT_EQ(M.getColumnDimension(), 0);
}

TEST(MatrixText, ToStringWidthAndDecimals) {
  // Each value is right-aligned to one shared width after a space, as the −1 row shows with 2
  // padded to two characters.
  EXPECT_EQ(rows({{1, 2}, {3, 4}}).toString(), " 1 2\n 3 4\n");
  EXPECT_EQ(rows({{0.5}}).toString(), " 0.50\n");  // fractional, width 3 (log10(0.5) + 4)
  EXPECT_EQ(rows({{100.25}}).toString(), " 100.25\n");  // width 6
  // -1 counts as 11 for the width: log10(11) + 1 = 2.
  EXPECT_EQ(rows({{-1, 2}}).toString(), " -1  2\n");
  EXPECT_EQ(rows({{0, 0}}).toString(), " 0 0\n");
}

TEST(MatrixText, PrintPadding) {
  std::string view;
  rows({{3.14159, 100.5, 1000.5}}).print(view, 6, 2);  // width 8 after the + 2
  // Values shorter than the width of 8 are left-aligned and padded with spaces.
  EXPECT_EQ(view, "Matrix: \n=================================================\n3.14    100.50  1000.50 \n\n");
  // 1234567.50 is wider than 8 and prints unpadded; print appends, so the earlier output comes
  // first.
  rows({{1234567.5}}).print(view, 6, 2);
  EXPECT_TRUE(view.ends_with("\n\n\nMatrix: \n=================================================\n1234567.50\n\n"));
}

// ------------------------------------------------------------- element view

TEST(MatrixCoreView, WithoutInnerMatrixAnswersZero) {
  MatrixCore v;
  // Without an inner matrix, reads give 0 and writes are dropped.
  EXPECT_EQ(v.numRows(), 0);
  EXPECT_EQ(v.numColumns(), 0);
  EXPECT_EQ(v.getElement(0, 0), 0.0);
  v.setElement(0, 0, 5);
  v.addElement(0, 0, 5);
  EXPECT_EQ(v.getElement(0, 0), 0.0);
  EXPECT_FALSE(v.isSymmetric());
  // toString gives an empty result, not text.
  EXPECT_FALSE(v.toString());
  EXPECT_EQ(v.getMatrix(), nullptr);
  EXPECT_EQ(v.clone()->getMatrix(), nullptr);
}

TEST(MatrixCoreView, ElementsRowsColumns) {
  MatrixCore v;
  // matrix(3, 2) sizes the inner matrix only; the inherited dimensions stay 0.
  v.matrix(3, 2);
  EXPECT_EQ(v.numRows(), 3);
  EXPECT_EQ(v.numColumns(), 2);
  EXPECT_EQ(v.getRowDimension(), 0);
  // addElement adds to the current value: 1.5 + 1.5 = 3.
  v.addElement(1, 1, 1.5);
  v.addElement(1, 1, 1.5);
  EXPECT_EQ(v.getElement(1, 1), 3.0);

  MatrixCore w;
  w.matrix(Matrix::RowTable{{1, 2, 3}, {4, 5, 6}});
  EXPECT_EQ(w.getRow(1), (std::vector<double>{4, 5, 6}));
  EXPECT_EQ(w.getColumn(2), (std::vector<double>{3, 6}));
  // A shorter row overwrites only the leading entries.
  w.setRow(0, {7, 8});
  EXPECT_EQ(w.getRow(0), (std::vector<double>{7, 8, 3}));
  w.setColumn(0, {0, 0});
  EXPECT_EQ(w.getColumn(0), (std::vector<double>{0, 0}));

  auto inner = w.getMatrix();
  // getMatrix returns the same shared inner object on each call.
  EXPECT_EQ(inner, w.getMatrix());
  // matrix() installs a new inner object instead of resizing the old one.
  w.matrix(1, 1);
  EXPECT_EQ(inner->getRowDimension(), 2);  // the earlier inner matrix is untouched
}

TEST(MatrixCoreView, WholeMatrixOperations) {
  Alerts alerts;
  MatrixCore a, b, c;
  a.matrix(Matrix::RowTable{{1, 2, 3}, {4, 5, 6}});
  b.matrix(Matrix::RowTable{{1, 1, 1}, {1, 1, 1}});
  EXPECT_EQ(a.transpose().numRows(), 3);
  EXPECT_EQ(a.add(b).getRow(1), (std::vector<double>{5, 6, 7}));
  c.matrix(3, 4);
  // 2 × 3 by 3 × 4 gives four columns.
  EXPECT_EQ(a.multiply(c).numColumns(), 4);
  EXPECT_EQ(a.multiply(a).getMatrix(), nullptr);  // refused product: a view without an inner matrix
  // The single alert comes from the refused product.
  EXPECT_EQ(alerts.rec->count(), 1u);
  // clone copies the elements, so writes to the copy leave a unchanged.
  auto copy = a.clone();
  copy->setElement(0, 0, 100);
  EXPECT_EQ(a.getElement(0, 0), 1);
  // hypot avoids the overflow that squaring 1e200 would cause.
  EXPECT_DOUBLE_EQ(a.hypot(1e200, 1e200), std::sqrt(2.0) * 1e200);

  MatrixCore scanned;
  scanned.matrixScan("2 2\n0 1\n1 0\n");
  EXPECT_TRUE(scanned.isSymmetric());
  std::string view;
  scanned.write(view);
  EXPECT_TRUE(view.starts_with("% Rows"));
}

namespace {
// A MatrixCore subclass with its own field. Its clone override copies the inner matrix with
// copyInnerInto and then the label, so the copy keeps both the subclass and its data.
class CostLike : public MatrixCore {
 public:
  std::string label;
  std::unique_ptr<MatrixCore> clone() const override {
    auto c = std::make_unique<CostLike>();
    copyInnerInto(*c);
    c->label = label;
    return c;
  }
};
}  // namespace

TEST(MatrixCoreView, CloneKeepsSubclass) {
  CostLike cost;
  cost.label = "cost";
  cost.matrix(2, 2);
  cost.setElement(0, 1, 4);
  auto c = cost.clone();
  auto* typed = dynamic_cast<CostLike*>(c.get());
  ASSERT_NE(typed, nullptr);
  EXPECT_EQ(typed->label, "cost");
  EXPECT_EQ(typed->getElement(0, 1), 4);
}

// ------------------------------------------------------------------ archiving

TEST(MatrixArchive, RoundTripKeepsShapeAndValuesDropsNames) {
  // NaN and 1e300 must survive archiving as values.
  Matrix A = rows({{1, -2.5, NaN}, {0, 1e300, 4}});
  A.getColumnNames(std::vector<std::string>{"a", "b", "c"});
  const std::string text = archivedText(A);
  auto back = unarchiveText<Matrix>(text);
  ASSERT_TRUE(back);
  EXPECT_EQ((*back)->getRowDimension(), 2);
  EXPECT_EQ((*back)->get(0, 1), -2.5);
  EXPECT_TRUE(std::isnan((*back)->get(0, 2)));
  EXPECT_EQ((*back)->get(1, 1), 1e300);
  EXPECT_TRUE((*back)->getColumnNames().empty());
  // deepCopy carries all six elements.
  auto copy = deepCopy(A);
  EXPECT_EQ(copy->arrayA().size(), 6u);

  MatrixCore view;
  view.matrix(2, 2);
  view.setElement(0, 0, 3);
  auto viewBack = unarchiveText<MatrixCore>(archivedText(view));
  ASSERT_TRUE(viewBack);
  EXPECT_EQ((*viewBack)->numRows(), 0);  // only the empty inherited storage is archived
}

TEST(MatrixArchive, InconsistentArchiveGivesAnEmptyMatrix) {
  // An archive whose element list does not fit its shape must not be read past its end.
  KeyedArchiver archiver;
  // Writes an archive under the class name Matrix with a 3 × 3 shape but only two elements.
  struct Fake {
    static std::string archiveClassName() { return "Matrix"; }
    void encodeWithCoder(KeyedArchiver& c) const {
      c.encodeInt(3, "m");
      c.encodeInt(3, "n");
      c.encodeDoubleArray({1, 2}, "ArrayA");
    }
  } fake;
  archiver.setRoot(fake);
  auto back = unarchiveText<Matrix>(archiver.text());
  ASSERT_TRUE(back);
  // Unarchiving still yields an object, but an empty one, instead of reading nine elements.
  EXPECT_EQ((*back)->getRowDimension(), 0);
  EXPECT_TRUE((*back)->arrayA().empty());
}
