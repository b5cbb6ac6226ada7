/*
 * Implements the three-dimensional array. Every extent is clamped to be non-negative before a
 * buffer of m * n * k doubles is allocated, and all element traffic goes through get and set on
 * the slice-fastest layout. Block reads and writes turn inclusive ranges into index lists and
 * funnel into the two list-based getMatrix and setMatrix, which the three binding members then use
 * to place operands side by side along one axis. Shape problems in packing, binding, dimension
 * checks and text input raise runAlert, while the archive decoder quietly falls back to an empty
 * array. Text output and input share a tab-separated format in which one line carries a whole row
 * i.
 */
#include "numerics/Matrix3D.h"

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

// Negative extents count as zero wherever a size is formed.
std::int64_t nonNegative(std::int64_t v) { return std::max<std::int64_t>(v, 0); }

// Buffer length for an m x n x k array. For example, cells(2, -1, 3) is 0 because the -1 is
// clamped before the product.
std::size_t cells(std::int64_t m, std::int64_t n, std::int64_t k) {
  return static_cast<std::size_t>(nonNegative(m) * nonNegative(n) * nonNegative(k));
}

std::int64_t count(const Matrix3D::IndexList& list) { return static_cast<std::int64_t>(list.size()); }

}  // namespace

Matrix3D::Matrix3D(std::int64_t rows, std::int64_t cols, std::int64_t slices, double value) {
  matrix(rows, cols, slices, value);
}

// Normalises the stored extents and zero-fills a fresh buffer, discarding every previous element,
// so data_.size() matches m_ * n_ * k_ afterwards.
void Matrix3D::create() {
  m_ = nonNegative(m_);
  n_ = nonNegative(n_);
  k_ = nonNegative(k_);
  data_.assign(cells(m_, n_, k_), 0.0);
}

void Matrix3D::matrix(std::int64_t rows, std::int64_t cols, std::int64_t slices) { matrix(rows, cols, slices, 0.0); }

// create runs before the fill, so a negative request ends as an empty extent rather than a
// negative size, and the fill then covers exactly the new buffer.
void Matrix3D::matrix(std::int64_t rows, std::int64_t cols, std::int64_t slices, double val) {
  m_ = rows;
  n_ = cols;
  k_ = slices;
  create();
  std::fill(data_.begin(), data_.end(), val);
}

// Builds the new array filled with quiet NaN and copies only the overlap of the old and new
// extents, so grown cells read NaN rather than 0. For example, going from 2 x 2 x 2 to 3 x 1 x 2
// keeps (i < 2, j = 0, l < 2), and row 2 is all NaN.
void Matrix3D::resize(std::int64_t rows, std::int64_t cols, std::int64_t slices) {
  Matrix3D fresh(rows, cols, slices, std::numeric_limits<double>::quiet_NaN());
  for (std::int64_t i = 0; i < std::min(m_, fresh.m_); ++i)
    for (std::int64_t j = 0; j < std::min(n_, fresh.n_); ++j)
      for (std::int64_t l = 0; l < std::min(k_, fresh.k_); ++l) fresh.set(i, j, l, get(i, j, l));
  *this = std::move(fresh);
}

// Copies only where the table and the current shape overlap, and ragged or short sub-vectors are
// tolerated. Cells the table lacks keep their old values, and extra table entries are ignored.
void Matrix3D::matrix(const Table& table) {
  for (std::int64_t i = 0; i < m_ && i < static_cast<std::int64_t>(table.size()); ++i)
    for (std::int64_t j = 0; j < n_ && j < static_cast<std::int64_t>(table[i].size()); ++j)
      for (std::int64_t l = 0; l < k_ && l < static_cast<std::int64_t>(table[i][j].size()); ++l)
        set(i, j, l, table[i][j][l]);
}

// Zero-fills to the requested shape first, so cells the table does not reach end up as 0.
void Matrix3D::matrix(const Table& table, std::int64_t rows, std::int64_t cols, std::int64_t slices) {
  matrix(rows, cols, slices);
  matrix(table);
}

// Example: sizeval 12, row 2, column 3 gives 2 slices, and element (1, 2, 1) is read from array[1
// + 2 * (2 + 3 * 1)] = array[11]. A sizeval of 5 with those extents is refused, since 5 / 6 = 0
// slices and 0 != 5.
void Matrix3D::matrix(const std::vector<double>& array, std::int64_t sizeval, std::int64_t row, std::int64_t column) {
  // Integer division gives the slice count. A zero row or column count forces 0 slices, so the
  // check below then accepts only sizeval 0, which yields an empty array.
  const std::int64_t slices = (row != 0 && column != 0) ? sizeval / (row * column) : 0;
  if (row < 0 || column < 0 || sizeval != row * column * slices ||
      sizeval > static_cast<std::int64_t>(array.size())) {
    runAlert("Matrix Error", "Array length must be a multiple of m and n.");
    return;
  }
  // The result is assembled in a separate array and moved in only at the end, so a refused input
  // returns before this array is touched.
  Matrix3D fresh(row, column, slices);
  for (std::int64_t i = 0; i < row; ++i)
    for (std::int64_t j = 0; j < column; ++j)
      for (std::int64_t l = 0; l < slices; ++l) fresh.set(i, j, l, array[i + row * (j + column * l)]);
  *this = std::move(fresh);
}

// The table argument is not read. The result is the leading block of this array, starting at the
// origin and clipped to the requested extents, with negative requests giving 0.
Matrix3D Matrix3D::constructWithCopy(const Table&, std::int64_t rows, std::int64_t cols, std::int64_t slices) const {
  Matrix3D c(std::clamp<std::int64_t>(rows, 0, m_), std::clamp<std::int64_t>(cols, 0, n_),
             std::clamp<std::int64_t>(slices, 0, k_));
  // When a clipped extent is 0, the ranges run 0..-1 and are empty, so nothing is copied and the
  // empty result is returned.
  c.setMatrix(0, c.m_ - 1, 0, c.n_ - 1, 0, c.k_ - 1, getMatrix(0, c.m_ - 1, 0, c.n_ - 1, 0, c.k_ - 1));
  return c;
}

// Reorders the elements so rows vary fastest, then columns, then slices, which is the layout the
// packed-array matrix overload reads. Passing the result back with sizeval data_.size(), row m_
// and column n_ rebuilds the same array when m_ and n_ are nonzero.
std::vector<double> Matrix3D::getColumnPackedCopy() const {
  std::vector<double> out(data_.size());
  for (std::int64_t i = 0; i < m_; ++i)
    for (std::int64_t j = 0; j < n_; ++j)
      for (std::int64_t l = 0; l < k_; ++l) out[i + m_ * (j + n_ * l)] = get(i, j, l);
  return out;
}

bool Matrix3D::setArrayA(std::vector<double> values) {
  if (values.size() != cells(m_, n_, k_)) return false;
  data_ = std::move(values);
  return true;
}

// ---------------------------------------------------------------------- blocks

namespace {
// Inclusive run from..to. When from > to it yields an empty list, which the block members treat as
// an extent of 0.
Matrix3D::IndexList range(std::int64_t from, std::int64_t to) {
  Matrix3D::IndexList out;
  for (std::int64_t v = from; v <= to; ++v) out.push_back(v);
  return out;
}
}  // namespace

// The result's extents are the list lengths, and lists may repeat or reorder indices. Indices are
// used as given, so each must lie inside this array.
Matrix3D Matrix3D::getMatrix(const IndexList& rows, const IndexList& cols, const IndexList& slices) const {
  Matrix3D X(count(rows), count(cols), count(slices));
  for (std::size_t a = 0; a < rows.size(); ++a)
    for (std::size_t b = 0; b < cols.size(); ++b)
      for (std::size_t c = 0; c < slices.size(); ++c) X.set(a, b, c, get(rows[a], cols[b], slices[c]));
  return X;
}

Matrix3D Matrix3D::getMatrix(std::int64_t i0, std::int64_t i1, std::int64_t j0, std::int64_t j1, std::int64_t l0,
                             std::int64_t l1) const {
  return getMatrix(range(i0, i1), range(j0, j1), range(l0, l1));
}

Matrix3D Matrix3D::getMatrix(std::int64_t i0, std::int64_t i1, const IndexList& cols, const IndexList& slices) const {
  return getMatrix(range(i0, i1), cols, slices);
}

Matrix3D Matrix3D::getMatrix(const IndexList& rows, std::int64_t j0, std::int64_t j1, const IndexList& slices) const {
  return getMatrix(rows, range(j0, j1), slices);
}

// Writes X(a, b, c) to the listed positions, so X must be at least as large as each list. A
// repeated target index keeps the value written last.
void Matrix3D::setMatrix(const IndexList& rows, const IndexList& cols, const IndexList& slices, const Matrix3D& X) {
  for (std::size_t a = 0; a < rows.size(); ++a)
    for (std::size_t b = 0; b < cols.size(); ++b)
      for (std::size_t c = 0; c < slices.size(); ++c) set(rows[a], cols[b], slices[c], X.get(a, b, c));
}

void Matrix3D::setMatrix(std::int64_t i0, std::int64_t i1, std::int64_t j0, std::int64_t j1, std::int64_t l0,
                         std::int64_t l1, const Matrix3D& X) {
  setMatrix(range(i0, i1), range(j0, j1), range(l0, l1), X);
}

void Matrix3D::setMatrix(const IndexList& rows, std::int64_t j0, std::int64_t j1, std::int64_t l0, std::int64_t l1,
                         const Matrix3D& X) {
  setMatrix(rows, range(j0, j1), range(l0, l1), X);
}

void Matrix3D::setMatrix(std::int64_t i0, std::int64_t i1, const IndexList& cols, const IndexList& slices,
                         const Matrix3D& X) {
  setMatrix(range(i0, i1), cols, slices, X);
}

// --------------------------------------------------------------------- binding

std::optional<Matrix3D> Matrix3D::rbind(const Matrix3D& B) const {
  // Columns and slices must match, and the result stacks B's rows under this array's rows.
  if (B.n_ != n_ || B.k_ != k_) {
    runAlert("3D Matrix Row Binding Error", "unequal numbers of columns and slices");
    return std::nullopt;
  }
  Matrix3D R(m_ + B.m_, n_, k_);
  // When m_ is 0 the first range is empty, so only B is copied in.
  R.setMatrix(0, m_ - 1, 0, n_ - 1, 0, k_ - 1, *this);
  R.setMatrix(m_, m_ + B.m_ - 1, 0, n_ - 1, 0, k_ - 1, B);
  return R;
}

std::optional<Matrix3D> Matrix3D::cbind(const Matrix3D& B) const {
  // Rows and slices must match, and B's columns are placed after columns 0..n_-1.
  if (B.m_ != m_ || B.k_ != k_) {
    runAlert("3D Matrix Column Binding Error", "unequal numbers of rows and slices");
    return std::nullopt;
  }
  Matrix3D R(m_, n_ + B.n_, k_);
  R.setMatrix(0, m_ - 1, 0, n_ - 1, 0, k_ - 1, *this);
  R.setMatrix(0, m_ - 1, n_, n_ + B.n_ - 1, 0, k_ - 1, B);
  return R;
}

// Rows and columns must match, and B's slices follow this array's slices along the third axis.
std::optional<Matrix3D> Matrix3D::kbind(const Matrix3D& B) const {
  if (B.m_ != m_ || B.n_ != n_) {
    runAlert("3D Matrix Column Binding Error", "unequal numbers of rows or columns");
    return std::nullopt;
  }
  Matrix3D R(m_, n_, k_ + B.k_);
  R.setMatrix(0, m_ - 1, 0, n_ - 1, 0, k_ - 1, *this);
  R.setMatrix(0, m_ - 1, 0, n_ - 1, k_, k_ + B.k_ - 1, B);
  return R;
}

// ---------------------------------------------------------- tests, reductions

bool Matrix3D::isSymmetric() const {
  // Symmetry here is within each row's n x k plane: (i, j, l) must equal (i, l, j) for every row
  // i, which needs n_ == k_. Only pairs below the diagonal (l < j) are compared, and the negated
  // equality makes any NaN among them give false.
  if (n_ != k_) return false;
  for (std::int64_t i = 0; i < m_; ++i)
    for (std::int64_t j = 0; j < n_; ++j)
      for (std::int64_t l = 0; l < j; ++l)
        if (!(get(i, j, l) == get(i, l, j))) return false;
  return true;
}

// Sums the main-diagonal cells (i, i, i) up to the smallest extent, so any zero extent gives 0.
double Matrix3D::trace() const {
  double t = 0;
  for (std::int64_t i = 0; i < std::min({m_, n_, k_}); ++i) t += get(i, i, i);
  return t;
}

// ------------------------------------------------------------------ arithmetic

bool Matrix3D::checkMatrixDimensions(const Matrix3D& B) const {
  // All three extents must agree, and the alert is raised before false is returned.
  if (B.m_ != m_ || B.n_ != n_ || B.k_ != k_) {
    runAlert("Matrix Error", "Matrix dimensions must agree.");
    return false;
  }
  return true;
}


// ------------------------------------------------------------------ generators

Matrix3D Matrix3D::random(std::int64_t rows, std::int64_t cols, std::int64_t slices) const {
  Matrix3D R(rows, cols, slices);
  // Each cell gets the top 31 bits of a 64-bit draw, an integer in [0, 2^31 - 1], not a value
  // scaled to [0, 1).
  for (double& v : R.data_) v = static_cast<double>(RandomSource::shared().nextUInt64() >> 33);
  return R;
}

Matrix3D Matrix3D::identity(std::int64_t rows, std::int64_t cols, std::int64_t slices) const {
  // Starts zero-filled from the constructor and puts 1.0 at (i, i, i) for each i below the
  // smallest extent, so a 2 x 3 x 4 result holds exactly two ones.
  Matrix3D I(rows, cols, slices);
  for (std::int64_t i = 0; i < std::min({rows, cols, slices}); ++i) I.set(i, i, i, 1.0);
  return I;
}

// ------------------------------------------------------------------- archiving

void Matrix3D::encodeWithCoder(KeyedArchiver& coder) const {
  // The element list is written in the internal slice-fastest order, the same order initWithCoder
  // moves straight into data_.
  coder.encodeInt(m_, "m");
  coder.encodeInt(n_, "n");
  coder.encodeInt(k_, "k");
  coder.encodeDoubleArray(data_, "ArrayA");
}

void Matrix3D::initWithCoder(KeyedUnarchiver& coder) {
  *this = Matrix3D();
  // Any early return below therefore leaves the empty 0 x 0 x 0 array set by the reset just above.
  const std::int64_t m = coder.decodeInt("m"), n = coder.decodeInt("n"), k = coder.decodeInt("k");
  std::vector<double> values = coder.decodeDoubleArray("ArrayA");
  // Example: m = 2, n = 3, k = 4 with 24 values passes, since 24 / 12 = 2 is not below m, 24 / 4 =
  // 6 is not below n, and cells gives 24. A zero n or k skips the divisions and then requires the
  // list to be empty.
  const auto size = static_cast<std::int64_t>(values.size());
  // The shape must account for the list exactly; overflowing products are refused first.
  if (m < 0 || n < 0 || k < 0 || (n > 0 && k > 0 && m > size / (n * k)) || (k > 0 && n > size / k) ||
      values.size() != cells(m, n, k))
    return;
  m_ = m;
  n_ = n;
  k_ = k;
  data_ = std::move(values);
}

// ------------------------------------------------------------------------ text

void Matrix3D::write(std::string& view) const {
  // The % lines are comments in the text format. After the size line, each row i takes one line of
  // n_ * k_ tab-terminated %f values, with j outer and l inner, so an empty array writes only the
  // three header lines.
  std::string text = "% Rows\tColumns\tSlices\n";
  text += text::format("%lld\t%lld\t%lld\n", static_cast<long long>(m_), static_cast<long long>(n_),
                       static_cast<long long>(k_));
  text += "% Matrix elements\n";
  for (std::int64_t i = 0; i < m_; ++i) {
    for (std::int64_t j = 0; j < n_; ++j)
      for (std::int64_t l = 0; l < k_; ++l) text += text::format("%f\t", get(i, j, l));
    text += "\n";
  }
  view += text;
}

void Matrix3D::matrixScan(std::string_view text) {
  using namespace matrixtext;
  const char* title = "Matrix Error Data Input";
  // counter stays -1 until the size triple is read, then holds the index of the next row to fill.
  std::int64_t counter = -1;
  forEachDataLine(text, [&](LineScanner& scan) {
    while (!scan.atEnd()) {
      if (counter < 0) {
        std::int64_t size[3];
        for (std::int64_t& s : size) {
          auto value = scan.next();
          // A missing token becomes -1, so the check below refuses it together with negative
          // counts.
          s = value ? leadingInteger(*value) : -1;
        }
        // Each count is bounded on its own too: with a zero count the product says nothing.
        const bool ok = size[0] >= 0 && size[1] >= 0 && size[2] >= 0 && size[0] <= kMaxElements &&
                        size[1] <= kMaxElements && size[2] <= kMaxElements &&
                        static_cast<double>(size[0]) * static_cast<double>(size[1]) * static_cast<double>(size[2]) <=
                            static_cast<double>(kMaxElements);
        if (!ok) {
          runAlert(title, "Expect number of rows, columns and slices at the first row of the input data");
          return false;
        }
        // Sizing zero-fills the array, so rows the input never supplies stay 0, and too few rows
        // raises no alert.
        matrix(size[0], size[1], size[2]);
        counter = 0;
        // continue keeps scanning the same line, so tokens after the size triple are read as row
        // 0.
        continue;
      }
      // Any value after the last row is refused, and when m_ is 0 that is any value after the size
      // triple.
      if (counter == m_) {
        runAlert(title, "Too many rows provided");
        return false;
      }
      if (n_ == 0 || k_ == 0) {
        // Rows without values are all complete at once (see Matrix::matrixScan).
        counter = m_;
        continue;
      }
      // All n_ * k_ values of a row must come from the current line, because running out of tokens
      // mid-row is refused. One line may still hold several rows.
      for (std::int64_t j = 0; j < n_; ++j)
        for (std::int64_t l = 0; l < k_; ++l) {
          auto value = scan.next();
          if (!value) {
            runAlert(title, "too few matrix elements provided");
            return false;
          }
          set(counter, j, l, leadingDouble(*value));
        }
      ++counter;
    }
    // Each alert path returns false to forEachDataLine, and elements already stored stay in place.
    return true;
  });
}

// Lists the raw buffer in its slice-fastest order, with m_ passed as the row count.
std::string Matrix3D::toString() const { return matrixtext::listingText(data_, m_); }

void Matrix3D::print(std::string& view, std::int64_t width, std::int64_t afterDecimal) const {
  // The requested width is widened by two before each fixed-format value is padded.
  print(view, matrixtext::fixedFormatter(afterDecimal), width + 2);
}

// Lays out a "i:" heading per row, then every (j, l) value padded on its own line, with a blank
// line after each column's slices and another after each row.
void Matrix3D::print(std::string& view, const Formatter& format, std::int64_t width) const {
  std::string body;
  for (std::int64_t i = 0; i < m_; ++i) {
    body += std::to_string(i) + ":\n";
    for (std::int64_t j = 0; j < n_; ++j) {
      for (std::int64_t l = 0; l < k_; ++l) body += matrixtext::padded(format(get(i, j, l)), width) + "\n";
      body += "\n";
    }
    body += "\n";
  }
  // The body is fully built before beginPrint is applied to the view, and is then appended with a
  // final newline.
  matrixtext::beginPrint(view);
  view += body + "\n";
}

}  // namespace velto
