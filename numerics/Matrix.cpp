/*
 * A dense matrix of doubles, stored row-major in one buffer of m_ * n_ elements, with element (i,
 * j) at i * n_ + j. Every operation reads or rewrites that buffer together with the two
 * dimensions. Matrices are built from row tables, column tables and column-packed arrays. They can
 * be sliced into blocks, bound, transposed, multiplied and measured, and passed through a keyed
 * archive and a tab-separated text form. Shape errors raise an alert and either give no result or
 * leave the receiver as it was.
 */
#include "numerics/Matrix.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "MachineLearning/base/KeyedArchive.h"
#include "MachineLearning/base/Utilities.h"
#include "numerics/ElementOps.h"
#include "numerics/MatrixText.h"
#include "platform/core/Alert.h"
#include "platform/core/Format.h"
#include "platform/core/Random.h"

namespace velto {

namespace {

// Negative dimensions count as zero, so a negative request gives an empty buffer rather than a
// huge size_t.
std::size_t cells(std::int64_t m, std::int64_t n) {
  return static_cast<std::size_t>(std::max<std::int64_t>(m, 0) * std::max<std::int64_t>(n, 0));
}

void dimensionAlert() { runAlert("Matrix Error", "Matrix dimensions must agree."); }

}  // namespace

Matrix::Matrix(std::int64_t rows, std::int64_t cols, double value) { matrix(rows, cols, value); }

// ------------------------------------------------------------ creation, sizing

void Matrix::create() {
  // The stored dimensions are clamped as well, so m_ and n_ match the zero-filled buffer.
  m_ = std::max<std::int64_t>(m_, 0);
  n_ = std::max<std::int64_t>(n_, 0);
  data_.assign(cells(m_, n_), 0.0);
}

void Matrix::matrix(std::int64_t rows, std::int64_t cols) { matrix(rows, cols, 0.0); }

void Matrix::matrix(std::int64_t rows, std::int64_t cols, double val) {
  m_ = rows;
  n_ = cols;
  create();
  std::fill(data_.begin(), data_.end(), val);
}

// Keeps the overlapping top-left block and fills every new cell with NaN. Going from 2 x 3 to 3 x
// 2, elements (0..1, 0..1) survive and row 2 is NaN.
void Matrix::resize(std::int64_t rows, std::int64_t cols) {
  rows = std::max<std::int64_t>(rows, 0);
  cols = std::max<std::int64_t>(cols, 0);
  std::vector<double> fresh(cells(rows, cols), std::numeric_limits<double>::quiet_NaN());
  const std::int64_t keepRows = std::min(rows, m_), keepCols = std::min(cols, n_);
  for (std::int64_t i = 0; i < keepRows; ++i)
    for (std::int64_t j = 0; j < keepCols; ++j) fresh[i * cols + j] = get(i, j);
  data_ = std::move(fresh);
  m_ = rows;
  n_ = cols;
}

// Overlays the table on the current shape without resizing. Cells a ragged table lacks keep their
// values, and extra cells are ignored.
void Matrix::matrix(const RowTable& table) {
  for (std::int64_t i = 0; i < m_ && i < static_cast<std::int64_t>(table.size()); ++i)
    for (std::int64_t j = 0; j < n_ && j < static_cast<std::int64_t>(table[i].size()); ++j) set(i, j, table[i][j]);
}

void Matrix::matrix(const RowTable& table, std::int64_t rows, std::int64_t cols) {
  m_ = rows;
  n_ = cols;
  create();
  matrix(table);
}

// Reads a column-packed array where element (i, j) is array[i + j * row]. [1,2,3,4,5,6] with
// sizeval 6 and row 2 gives rows 1 3 5 and 2 4 6. The result is built aside first, so a rejected
// size only alerts and leaves the receiver unchanged.
void Matrix::matrix(const std::vector<double>& array, std::int64_t sizeval, std::int64_t row) {
  // A row count of 0 avoids dividing by zero, and the check below then accepts only sizeval 0.
  const std::int64_t cols = row == 0 ? 0 : sizeval / row;
  if (row < 0 || sizeval != row * cols || sizeval > static_cast<std::int64_t>(array.size())) {
    runAlert("Matrix Error", "Array length must be a multiple of m.");
    return;
  }
  Matrix fresh(row, cols);
  for (std::int64_t i = 0; i < row; ++i)
    for (std::int64_t j = 0; j < cols; ++j) fresh.set(i, j, array[i + j * row]);
  m_ = row;
  n_ = cols;
  data_ = std::move(fresh.data_);
}

void Matrix::matrixArray(const std::vector<double>& values) {
  m_ = static_cast<std::int64_t>(values.size());
  n_ = 1;
  data_ = values;
}

// The table holds columns, and the length of the first column sets the row count. Longer columns
// lose their extra entries, while an empty table or any shorter column keeps the receiver
// unchanged.
void Matrix::matrixFrom2DArray(const RowTable& columns) {
  if (columns.empty()) return;
  const auto rows = static_cast<std::int64_t>(columns[0].size());
  const auto cols = static_cast<std::int64_t>(columns.size());
  for (const auto& c : columns)
    if (static_cast<std::int64_t>(c.size()) < rows) return;  // ragged input: keep the receiver
  matrix(rows, cols);
  for (std::int64_t j = 0; j < cols; ++j)
    for (std::int64_t i = 0; i < rows; ++i) set(i, j, columns[j][i]);
}

Matrix::RowTable Matrix::matrixTo2DArray() const {
  RowTable out(static_cast<std::size_t>(n_));
  for (std::int64_t j = 0; j < n_; ++j) {
    out[j].reserve(static_cast<std::size_t>(m_));
    for (std::int64_t i = 0; i < m_; ++i) out[j].push_back(get(i, j));
  }
  return out;
}

// ---------------------------------------------------------------------- copies

Matrix Matrix::copy() const {
  // A fresh matrix takes only the shape and the elements, so row and column names are not carried
  // over.
  Matrix c;
  c.m_ = m_;
  c.n_ = n_;
  c.data_ = data_;
  return c;
}

Matrix Matrix::clone() const { return copy(); }
Matrix Matrix::copyWithZone() const { return copy(); }

// The table argument is unused. The copy is the receiver's top-left block, with both counts
// clamped to the receiver's shape.
Matrix Matrix::constructWithCopy(const RowTable&, std::int64_t rows, std::int64_t cols) const {
  rows = std::clamp<std::int64_t>(rows, 0, m_);
  cols = std::clamp<std::int64_t>(cols, 0, n_);
  Matrix c(rows, cols);
  for (std::int64_t i = 0; i < rows; ++i)
    for (std::int64_t j = 0; j < cols; ++j) c.set(i, j, get(i, j));
  return c;
}

void Matrix::getArray(const Matrix& other) {
  m_ = other.m_;
  n_ = other.n_;
  data_ = other.data_;
}

void Matrix::getArrayCopy(Matrix& other) const { other.getArray(*this); }

// Element (i, j) goes to i + j * m_, the layout matrix(array, sizeval, row) reads. In a 2 x 3
// matrix, (0, 1) lands at index 2.
std::vector<double> Matrix::getColumnPackedCopy() const {
  std::vector<double> out(data_.size());
  for (std::int64_t i = 0; i < m_; ++i)
    for (std::int64_t j = 0; j < n_; ++j) out[i + j * m_] = get(i, j);
  return out;
}

std::vector<double> Matrix::getRowPackedCopy() const { return data_; }

// Only a buffer of exactly m_ * n_ values is taken. Otherwise the receiver stays unchanged and the
// answer is false.
bool Matrix::setArrayA(std::vector<double> values) {
  if (values.size() != cells(m_, n_)) return false;
  data_ = std::move(values);
  return true;
}

// ---------------------------------------------------------------------- blocks

Matrix Matrix::getMatrix(std::int64_t i0, std::int64_t i1, std::int64_t j0, std::int64_t j1) const {
  // Both index ranges are inclusive, so i0 = i1 gives one row.
  Matrix X(i1 - i0 + 1, j1 - j0 + 1);
  for (std::int64_t i = i0; i <= i1; ++i)
    for (std::int64_t j = j0; j <= j1; ++j) X.set(i - i0, j - j0, get(i, j));
  return X;
}

namespace {
// An empty list stands for every index 0 .. count - 1. Only the two-list getMatrix uses this, so
// an empty list anywhere else selects nothing.
Matrix::IndexList allOr(const Matrix::IndexList& list, std::int64_t count) {
  if (!list.empty()) return list;
  Matrix::IndexList all(static_cast<std::size_t>(std::max<std::int64_t>(count, 0)));
  for (std::size_t k = 0; k < all.size(); ++k) all[k] = static_cast<std::int64_t>(k);
  return all;
}
}  // namespace

Matrix Matrix::getMatrix(const IndexList& rowsIn, const IndexList& colsIn) const {
  const IndexList rows = allOr(rowsIn, m_), cols = allOr(colsIn, n_);
  Matrix X(static_cast<std::int64_t>(rows.size()), static_cast<std::int64_t>(cols.size()));
  for (std::size_t a = 0; a < rows.size(); ++a)
    for (std::size_t b = 0; b < cols.size(); ++b) X.set(a, b, get(rows[a], cols[b]));
  return X;
}

Matrix Matrix::getMatrix(std::int64_t i0, std::int64_t i1, const IndexList& cols) const {
  Matrix X(i1 - i0 + 1, static_cast<std::int64_t>(cols.size()));
  for (std::int64_t i = i0; i <= i1; ++i)
    for (std::size_t b = 0; b < cols.size(); ++b) X.set(i - i0, b, get(i, cols[b]));
  return X;
}

Matrix Matrix::getMatrix(const IndexList& rows, std::int64_t j0, std::int64_t j1) const {
  Matrix X(static_cast<std::int64_t>(rows.size()), j1 - j0 + 1);
  for (std::size_t a = 0; a < rows.size(); ++a)
    for (std::int64_t j = j0; j <= j1; ++j) X.set(a, j - j0, get(rows[a], j));
  return X;
}

// X is read from its own origin: target (i, j) takes X(i - i0, j - j0).
void Matrix::setMatrix(std::int64_t i0, std::int64_t i1, std::int64_t j0, std::int64_t j1, const Matrix& X) {
  for (std::int64_t i = i0; i <= i1; ++i)
    for (std::int64_t j = j0; j <= j1; ++j) set(i, j, X.get(i - i0, j - j0));
}

void Matrix::setMatrix(const IndexList& rows, const IndexList& cols, const Matrix& X) {
  for (std::size_t a = 0; a < rows.size(); ++a)
    for (std::size_t b = 0; b < cols.size(); ++b) set(rows[a], cols[b], X.get(a, b));
}

void Matrix::setMatrix(const IndexList& rows, std::int64_t j0, std::int64_t j1, const Matrix& X) {
  for (std::size_t a = 0; a < rows.size(); ++a)
    for (std::int64_t j = j0; j <= j1; ++j) set(rows[a], j, X.get(a, j - j0));
}

void Matrix::setMatrix(std::int64_t i0, std::int64_t i1, const IndexList& cols, const Matrix& X) {
  for (std::int64_t i = i0; i <= i1; ++i)
    for (std::size_t b = 0; b < cols.size(); ++b) set(i, cols[b], X.get(i - i0, b));
}

// ---------------------------------------------- binding, tests, transposition

std::optional<Matrix> Matrix::rbind(const Matrix& B) const {
  if (B.n_ != n_) {
    runAlert("Matrix Row Binding Error", "unequal numbers of columns");
    return std::nullopt;
  }
  Matrix R = copy();
  R.m_ = m_ + B.m_;
  // With row-major storage, B's rows simply follow the receiver's rows in the same buffer.
  R.data_.insert(R.data_.end(), B.data_.begin(), B.data_.end());
  return R;
}

std::optional<Matrix> Matrix::cbind(const Matrix& B) const {
  if (B.m_ != m_) {
    runAlert("Matrix Column Binding Error", "unequal numbers of rows");
    return std::nullopt;
  }
  // Each result row is the receiver's row followed by B's row of the same index.
  Matrix R(m_, n_ + B.n_);
  for (std::int64_t i = 0; i < m_; ++i) {
    std::copy(rowPtr(i), rowPtr(i) + n_, R.rowPtr(i));
    std::copy(B.rowPtr(i), B.rowPtr(i) + B.n_, R.rowPtr(i) + n_);
  }
  return R;
}

bool Matrix::isSymmetric() const {
  if (m_ != n_) return false;
  // Uses exact equality, and any NaN off the diagonal makes the answer false.
  for (std::int64_t i = 1; i < m_; ++i)
    for (std::int64_t j = 0; j < i; ++j)
      if (!(get(i, j) == get(j, i))) return false;
  return true;
}

Matrix Matrix::transpose() const {
  Matrix T(n_, m_);
  for (std::int64_t i = 0; i < m_; ++i)
    for (std::int64_t j = 0; j < n_; ++j) T.set(j, i, get(i, j));
  return T;
}

namespace {
// The largest sum of absolute values along the inner index; a NaN sum never wins.
template <class At>
double largestAbsSum(std::int64_t outer, std::int64_t inner, At at) {
  // f starts at 0, and s > f is false for a NaN sum, so an empty or all-NaN matrix gives 0.
  double f = 0;
  for (std::int64_t a = 0; a < outer; ++a) {
    double s = 0;
    for (std::int64_t b = 0; b < inner; ++b) s += std::fabs(at(a, b));
    if (s > f) f = s;
  }
  return f;
}
}  // namespace

// The lambda swaps the indices so the outer loop runs over columns, giving the largest absolute
// column sum.
double Matrix::norm1() const {
  return largestAbsSum(n_, m_, [this](std::int64_t j, std::int64_t i) { return get(i, j); });
}

double Matrix::normInf() const {
  return largestAbsSum(m_, n_, [this](std::int64_t i, std::int64_t j) { return get(i, j); });
}

double Matrix::normF() const {
  double f = 0;
  // hypot accumulates the root of the sum of squares without squaring, so huge or tiny elements do
  // not overflow or underflow. For example, 3 and 4 give 5.
  for (double v : data_) f = std::hypot(f, v);
  return f;
}

double Matrix::trace() const {
  double t = 0;
  for (std::int64_t i = 0; i < std::min(m_, n_); ++i) t += get(i, i);
  return t;
}

// ------------------------------------------------------------------ arithmetic

bool Matrix::checkMatrixDimensions(const Matrix& B) const {
  // ElementwiseArithmetic calls this before combining, and a mismatch alerts here.
  if (B.m_ != m_ || B.n_ != n_) {
    dimensionAlert();
    return false;
  }
  return true;
}


std::optional<Matrix> Matrix::timesMatrix(const Matrix& B) const {
  if (B.m_ != n_) {
    runAlert("Matrix Error", "Matrix inner dimensions must agree.");
    return std::nullopt;
  }
  Matrix C(m_, B.n_);
  // Column j of B is copied once into a contiguous buffer, so each dot product walks two
  // contiguous arrays. A 2 x 3 times a 3 x 2 gives 2 x 2.
  std::vector<double> column(static_cast<std::size_t>(n_));
  for (std::int64_t j = 0; j < B.n_; ++j) {
    for (std::int64_t k = 0; k < n_; ++k) column[k] = B.get(k, j);
    for (std::int64_t i = 0; i < m_; ++i) {
      const double* row = rowPtr(i);
      double s = 0;
      for (std::int64_t k = 0; k < n_; ++k) s += row[k] * column[k];
      C.set(i, j, s);
    }
  }
  return C;
}

// ------------------------------------------------------- generators, ordering

Matrix Matrix::random(std::int64_t rows, std::int64_t cols) const {
  Matrix R(rows, cols);
  // Each element is the top 31 bits of a 64-bit draw, an integer in [0, 2^31 - 1] rather than a
  // fraction. The receiver is not used.
  for (double& v : R.data_) v = static_cast<double>(RandomSource::shared().nextUInt64() >> 33);
  return R;
}

Matrix Matrix::identity(std::int64_t rows, std::int64_t cols) const {
  Matrix I(rows, cols);
  for (std::int64_t i = 0; i < std::min(rows, cols); ++i) I.set(i, i, 1.0);
  return I;
}

void Matrix::sortTwoColumns() {
  if (n_ < 2) return;
  // Bubble sort on the first two columns only, ordered by column 1 and then column 0, ascending;
  // other columns stay where they are. Rows (5, 2), (1, 2), (0, 1) become (0, 1), (1, 2), (5, 2).
  for (std::int64_t p = 0; p < m_ - 1; ++p)
    for (std::int64_t j = 1; j < m_ - p; ++j) {
      const bool swap = get(j - 1, 1) > get(j, 1) || (get(j, 1) == get(j - 1, 1) && get(j - 1, 0) > get(j, 0));
      if (!swap) continue;
      for (int c = 0; c < 2; ++c) {
        const double t = get(j - 1, c);
        set(j - 1, c, get(j, c));
        set(j, c, t);
      }
    }
}

// ----------------------------------------------------------------------- names

void Matrix::setRowNames(const std::vector<std::string>& names) {
  if (static_cast<std::int64_t>(names.size()) != m_) {
    runAlert("Matrix Error - Cannot set row names",
             "The length of the row array must be equal to the numer of  matrix columns");
    return;
  }
  rowNames_ = names;
}

void Matrix::setColumnNames(const std::vector<std::string>& names) {
  if (static_cast<std::int64_t>(names.size()) != n_) {
    runAlert("Matrix Error - Cannot set column names",
             "The length of the row array must be equal to the numer of  matrix columns");
    return;
  }
  columnNames_ = names;
}

// --------------------------------------------------------------- archiving

void Matrix::encodeWithCoder(KeyedArchiver& coder) const {
  // Writes the row-major elements under ArrayA, beside the two dimensions.
  coder.encodeInt(m_, "m");
  coder.encodeInt(n_, "n");
  coder.encodeDoubleArray(data_, "ArrayA");
}

// The receiver is reset to an empty matrix first, so a rejected archive leaves it empty rather
// than partly loaded.
void Matrix::initWithCoder(KeyedUnarchiver& coder) {
  *this = Matrix();
  const std::int64_t m = coder.decodeInt("m"), n = coder.decodeInt("n");
  std::vector<double> values = coder.decodeDoubleArray("ArrayA");
  // m > size / n rejects a row count whose product with n could overflow, before the exact size
  // check runs. With n = 3 and 6 values, m can be at most 2.
  if (m < 0 || n < 0 || (n > 0 && m > static_cast<std::int64_t>(values.size()) / n) ||
      values.size() != cells(m, n))
    return;
  m_ = m;
  n_ = n;
  data_ = std::move(values);
}

// ------------------------------------------------------------- text format

void Matrix::write(std::string& view) const {
  // Header lines hold the two counts, then comes one line per row, each value printed with %f and
  // followed by a tab. The text is appended to view.
  std::string text = "% Rows\tColumns\n";
  text += text::format("%lld\t%lld\n", static_cast<long long>(m_), static_cast<long long>(n_));
  text += "% Matrix elements\n";
  for (std::int64_t i = 0; i < m_; ++i) {
    for (std::int64_t j = 0; j < n_; ++j) text += text::format("%f\t", get(i, j));
    text += "\n";
  }
  view += text;
}

void Matrix::matrixScan(std::string_view text) {
  using namespace matrixtext;
  const char* title = "Matrix Error Data Input";
  // counter is -1 until the header is read, and after that it is the index of the next row to
  // fill.
  std::int64_t counter = -1;
  forEachDataLine(text, [&](LineScanner& scan) {
    while (!scan.atEnd()) {
      if (counter < 0) {
        // The row count and the column count must both come from the first scanner. A missing
        // column count reads as -1 and is rejected.
        const std::int64_t rows = leadingInteger(*scan.next());
        auto colText = scan.next();
        const std::int64_t cols = colText ? leadingInteger(*colText) : -1;
        // A row count alone can be huge when there are no columns: bounded too.
        if (rows < 0 || cols < 0 || rows > kMaxElements || cols > kMaxElements ||
            (cols > 0 && rows > kMaxElements / cols)) {
          runAlert(title, "Expect number of columns at the first row of the input data");
          return false;
        }
        // The matrix is resized and zero-filled only after the bounds checks, so a bad header
        // leaves the receiver untouched. A later error keeps the rows already read and leaves the
        // rest zero.
        matrix(rows, cols);
        counter = 0;
        continue;
      }
      if (counter == m_) {
        runAlert(title, "Too many rows provided");
        return false;
      }
      if (n_ == 0) {
        // Rows without columns take no values: all of them are complete at
        // once, rather than one per pass over a huge announced row count.
        counter = m_;
        continue;
      }
      // All n_ values of a row must come from this scanner, and running short alerts and returns
      // false. Because of the while loop, one scanner can fill several rows.
      for (std::int64_t j = 0; j < n_; ++j) {
        auto value = scan.next();
        if (!value) {
          runAlert(title, "too few matrix elements provided");
          return false;
        }
        set(counter, j, leadingDouble(*value));
      }
      ++counter;
    }
    return true;
  });
}

std::string Matrix::toString() const { return matrixtext::listingText(data_, m_); }

void Matrix::print(std::string& view, std::int64_t width, std::int64_t afterDecimal) const {
  // Each field is two characters wider than the requested width, with afterDecimal fixed digits.
  print(view, matrixtext::fixedFormatter(afterDecimal), width + 2);
}

void Matrix::print(std::string& view, const Formatter& format, std::int64_t width) const {
  std::string body;
  for (std::int64_t i = 0; i < m_; ++i) {
    for (std::int64_t j = 0; j < n_; ++j) body += matrixtext::padded(format(get(i, j)), width);
    body += "\n";
  }
  // The whole body is formatted before beginPrint, then appended with a trailing blank line.
  matrixtext::beginPrint(view);
  view += body + "\n";
}

}  // namespace velto
