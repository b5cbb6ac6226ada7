// The matrix utility family: members that take their matrices as arguments
// and report through codes, the error slot and the diagnostic text.
#include <algorithm>
#include <atomic>
#include <cmath>

#include "MachineLearning/base/Utilities.h"
#include "numerics/Matrix.h"
#include "platform/core/Format.h"
#include "platform/core/Log.h"

namespace velto {

namespace {

// Default relative tolerance of sneq; matrix_unset_equals_tolerance restores it.
constexpr double kDefaultTolerance = 1.5e-12;
// One process-wide value shared by every Matrix; std::atomic keeps concurrent set and read from
// racing.
std::atomic<double> g_tolerance{kDefaultTolerance};

// Null, zero rows and zero columns all count as empty; many members reject these with E_DATA.
bool isEmpty(const Matrix* M) { return M == nullptr || M->getRowDimension() == 0 || M->getColumnDimension() == 0; }

// Length of a vector in either orientation, -1 when it is not one.
std::int64_t vecLen(const Matrix* v) {
  if (v == nullptr) return -1;
  // Columns are tested first, so a 1 x 1 matrix has length 1, a 1 x n matrix has length n, and any
  // other shape gives -1.
  if (v->getColumnDimension() == 1) return v->getRowDimension();
  if (v->getRowDimension() == 1) return v->getColumnDimension();
  return -1;
}

// Picks the orientation the way vecLen does; there is no bounds check, so callers check vecLen
// first.
double vecGet(const Matrix* v, std::int64_t i) { return v->getColumnDimension() == 1 ? v->get(i, 0) : v->get(0, i); }

// The error pointer is optional; null means the caller takes no code.
void setErr(int* err, int code) {
  if (err) *err = code;
}

template <class F>
void forEach(Matrix* M, F f) {
  if (M == nullptr) return;
  for (std::int64_t i = 0; i < M->getRowDimension(); ++i)
    for (std::int64_t j = 0; j < M->getColumnDimension(); ++j) M->set(i, j, f(M->get(i, j)));
}

// Widens for the %lld conversions of text::format.
long long ll(std::int64_t v) { return static_cast<long long>(v); }

}  // namespace

// ------------------------------------------------------ error slot, tolerance

int Matrix::get_matrix_err() {
  // Reading clears the slot, so each code is reported once.
  const int e = matrix_err_;
  matrix_err_ = 0;
  return e;
}

void Matrix::set_matrix_err(int code) {
  // The first code sticks: setting 3 and then 5 makes get_matrix_err return 3, then 0.
  if (matrix_err_ == 0) matrix_err_ = code;
}

void Matrix::matrix_set_equals_tolerance(double tolerance) { g_tolerance = tolerance; }
void Matrix::matrix_unset_equals_tolerance() { g_tolerance = kDefaultTolerance; }

// Divides by the operand on the smaller side, e.g. x = 2, y = 1 gives d = 1. When either operand
// is 0, the other's absolute value is used as d.
int Matrix::sneq(double x, double y) {
  double d;
  if (x == 0) d = std::fabs(y);
  else if (y == 0) d = std::fabs(x);
  else if (x > y) d = std::fabs((x - y) / y);
  else d = std::fabs((y - x) / x);
  if (d > g_tolerance) {
    append(text::format("relative difference = %g\n", d));
    // Returns 1 for "different" and records d in the diagnostic text; 0 means equal within
    // g_tolerance.
    return 1;
  }
  return 0;
}

// ---------------------------------------------------------------- construction

std::optional<Matrix> Matrix::null_matrix_new() { return Matrix(); }

void Matrix::matrix_init(Matrix* M) {
  if (M == nullptr) return;
  M->m_ = 0;
  M->n_ = 0;
  M->data_.clear();
}

Matrix Matrix::zero_matrix_new(std::int64_t rows, std::int64_t cols) { return Matrix(rows, cols, 0.0); }
Matrix Matrix::unit_matrix_new(std::int64_t rows, std::int64_t cols) { return Matrix(rows, cols, 1.0); }
Matrix Matrix::filled_matrix_new(std::int64_t rows, std::int64_t column, double val) {
  return Matrix(rows, column, val);
}

std::optional<Matrix> Matrix::identity_matrix_new(std::int64_t k) {
  // A non-positive order yields nullopt.
  if (k <= 0) return std::nullopt;
  return identity(k, k);
}

Matrix Matrix::DW_matrix_new(std::int64_t k) {
  Matrix D(k, k);
  for (std::int64_t i = 0; i < k; ++i) {
    // The end diagonals are 1 and the interior ones 2, with -1 beside them; k = 3 gives
    // [[1,-1,0],[-1,2,-1],[0,-1,1]]. Other entries stay as Matrix(k, k) makes them.
    D.set(i, i, (i == 0 || i == k - 1) ? 1.0 : 2.0);
    if (i > 0) D.set(i, i - 1, -1.0);
    if (i + 1 < k) D.set(i, i + 1, -1.0);
  }
  return D;
}

std::vector<Matrix> Matrix::matrix_block_new(const std::vector<std::map<std::string, double>>& specs) {
  std::vector<Matrix> out;
  for (const auto& s : specs) {
    auto at = [&](const char* key) {
      auto it = s.find(key);
      // A missing key reads as 0, so a spec without "val" gives a block of zeros; dimensions are
      // truncated to integers.
      return it == s.end() ? 0.0 : it->second;
    };
    out.emplace_back(static_cast<std::int64_t>(at("nrows")), static_cast<std::int64_t>(at("ncols")), at("val"));
  }
  return out;
}

void Matrix::matrix_block_zero(std::vector<Matrix>* list) {
  if (list == nullptr) return;
  for (Matrix& M : *list) matrix_zero(&M);
}

std::vector<Matrix> Matrix::matrix_array_new(std::int64_t count) {
  // A negative count yields an empty vector.
  return std::vector<Matrix>(static_cast<std::size_t>(std::max<std::int64_t>(count, 0)));
}

std::vector<Matrix> Matrix::matrix_array_new_with_size(std::int64_t count, std::int64_t rows, std::int64_t cols) {
  // Every element is a copy of one rows x cols prototype.
  return std::vector<Matrix>(static_cast<std::size_t>(std::max<std::int64_t>(count, 0)), Matrix(rows, cols));
}

// Nothing to release, since the vector owns its matrices.
void Matrix::matrix_array_free(std::vector<Matrix>*, std::int64_t) {}

std::optional<Matrix> Matrix::matrix_seq(double start, double end, double step, int* err) {
  // The negated test also rejects zero, negative and NaN steps.
  if (!(step > 0)) {
    setErr(err, E_DATA);
    return std::nullopt;
  }
  // Counts whole steps, so end is included only when it is hit exactly: start 1, end 2, step 0.3
  // give span 3 and rows 1, 1.3, 1.6, 1.9.
  const double span = std::floor(std::fabs(end - start) / step);
  // Spans above 1e8 steps, or spans that are not finite, are refused with E_ALLOC before any
  // storage is made.
  if (!std::isfinite(span) || span > 1e8) {
    setErr(err, E_ALLOC);
    return std::nullopt;
  }
  const auto rows = static_cast<std::int64_t>(span) + 1;
  // The step is a magnitude and the direction comes from the endpoints, so 5 to 3 with step 1
  // gives 5, 4, 3.
  const double dir = end >= start ? 1.0 : -1.0;
  Matrix S(rows, 1);
  for (std::int64_t i = 0; i < rows; ++i) S.set(i, 0, start + dir * step * static_cast<double>(i));
  return S;
}

Matrix Matrix::matrix_reuse(const Matrix& M, std::int64_t rows, std::int64_t cols) {
  Matrix R = M.copy();
  // -1 keeps that dimension of M; what survives the resize is up to Matrix::resize.
  R.resize(rows == -1 ? M.m_ : rows, cols == -1 ? M.n_ : cols);
  return R;
}

int Matrix::matrix_realloc(Matrix* M, std::int64_t rows, std::int64_t cols) {
  // Resizes only on a shape change and always reports E_OK.
  if (M && (M->m_ != rows || M->n_ != cols)) M->resize(rows, cols);
  return E_OK;
}

void Matrix::matrix_init_full(Matrix* M, std::int64_t rows, std::int64_t cols, const RowTable& table) {
  if (M == nullptr) return;
  // The resize comes first so that the table is written into a rows x cols matrix.
  M->resize(rows, cols);
  M->matrix(table);
}

std::optional<Matrix> Matrix::matrix_shape(const Matrix* M, std::int64_t r, std::int64_t c) {
  if (isEmpty(M) || r <= 0 || c <= 0) return std::nullopt;
  Matrix S(r, c);
  const std::size_t count = M->data_.size();
  // Source values repeat cyclically in buffer order; a 2 x 2 source holding 1, 2, 3, 4 shaped to 3
  // x 2 gives 1, 2, 3, 4, 1, 2. isEmpty has ruled out a zero count for the modulo.
  for (std::size_t k = 0; k < S.data_.size(); ++k) S.data_[k] = M->data_[k % count];
  return S;
}

std::optional<Matrix> Matrix::matrix_steal_data(Matrix* M) {
  if (M == nullptr) return Matrix();
  Matrix R = M->copy();
  // The buffer is cleared and its capacity released, but M's m_ and n_ are left as they were.
  M->data_.clear();
  M->data_.shrink_to_fit();
  return R;
}

// --------------------------------------------------- filling, scalar arithmetic

void Matrix::matrix_fill(Matrix* M, double val) {
  // Writes the buffer directly and keeps the shape.
  if (M) std::fill(M->data_.begin(), M->data_.end(), val);
}

void Matrix::matrix_zero(Matrix* M) {
  if (M) M->matrix(M->m_, M->n_, 0.0);
}

int Matrix::matrix_zero_triangle(Matrix* M, char t) {
  // Empty input gives E_DATA and non-square input gives E_NONCONF; M is untouched in both cases.
  if (isEmpty(M)) return E_DATA;
  if (!M->isSquare()) return E_NONCONF;
  for (std::int64_t i = 0; i < M->m_; ++i)
    for (std::int64_t j = 0; j < M->n_; ++j)
      if ((t == 'U' && j > i) || (t != 'U' && j < i)) M->set(i, j, 0.0);
  return E_OK;
}

int Matrix::matrix_zero_upper(Matrix* M) { return matrix_zero_triangle(M, 'U'); }
int Matrix::matrix_zero_lower(Matrix* M) { return matrix_zero_triangle(M, 'L'); }

void Matrix::matrix_multiply_by_scalar(Matrix* M, double x) {
  if (M) M->timesEquals(x);
}

int Matrix::matrix_divide_by_scalar(Matrix* M, double x) {
  // A zero divisor returns E_SQUARE and leaves M unchanged.
  if (x == 0) return E_SQUARE;
  if (M) M->timesEquals(1.0 / x);
  return E_OK;
}

void Matrix::matrix_switch_sign(Matrix* M) {
  forEach(M, [](double v) { return -v; });
}

void Matrix::matrix_raise(Matrix* M, double p) {
  // Follows std::pow, so a negative element raised to a non-integer p becomes NaN.
  forEach(M, [p](double v) { return std::pow(v, p); });
}

int Matrix::add_scalar_to_matrix(Matrix* M, double x) {
  forEach(M, [x](double v) { return v + x; });
  return E_OK;
}

int Matrix::subtract_scalar_from_matrix(Matrix* M, double x) {
  forEach(M, [x](double v) { return v - x; });
  return E_OK;
}

// ------------------------------------------------------------ copies and rows

std::optional<Matrix> Matrix::matrix_copy(const Matrix* M) {
  if (M == nullptr) return std::nullopt;
  return M->copy();
}

std::optional<Matrix> Matrix::matrix_copy_tmp(const Matrix* M) { return matrix_copy(M); }

std::optional<Matrix> Matrix::matrix_copy_transpose(const Matrix* M) {
  if (M == nullptr) return std::nullopt;
  return M->transpose();
}

std::optional<Matrix> Matrix::matrix_copy_mod(const Matrix* M, int mod) {
  if (M == nullptr) return std::nullopt;
  // mod 1 transposes; any other value copies as is.
  return mod == 1 ? M->transpose() : M->copy();
}

int Matrix::matrix_copy_values(Matrix* targ, const Matrix* src) {
  if (src == nullptr || targ == nullptr) {
    append("matrix_copy_values: src is NULL\n");
    return E_DATA;
  }
  // Copying a matrix onto itself returns at once.
  if (targ == src) return E_OK;
  // Shapes must match exactly; the target is never resized.
  if (targ->m_ == src->m_ && targ->n_ == src->n_) {
    targ->data_ = src->data_;
    return E_OK;
  }
  append(text::format("matrix_copy_values: targ is %lld x %lld but src is %lld x %lld\n", ll(targ->m_), ll(targ->n_),
                      ll(src->m_), ll(src->n_)));
  return E_NONCONF;
}

int Matrix::matrix_copy_data(Matrix* targ, const Matrix* src) { return matrix_copy_values(targ, src); }

int Matrix::vector_copy_values(Matrix* targ, const Matrix* src) {
  // The code from matrix_copy_values is dropped, so this always returns E_OK, though a mismatch
  // still leaves its message in the diagnostic text.
  matrix_copy_values(targ, src);
  return E_OK;
}

int Matrix::matrix_copy_values_shaped(Matrix* targ, const Matrix* src) {
  // Only element counts must agree, so a 2 x 3 source fills a 3 x 2 or 6 x 1 target in buffer
  // order.
  if (targ && src && targ->data_.size() == src->data_.size()) {
    targ->data_ = src->data_;
    return E_OK;
  }
  append(text::format("matrix_copy_values_shaped: targ is %lld x %lld but src is %lld x %lld\n",
                      ll(targ ? targ->m_ : 0), ll(targ ? targ->n_ : 0), ll(src ? src->m_ : 0),
                      ll(src ? src->n_ : 0)));
  return E_NONCONF;
}

int Matrix::matrix_copy_row(Matrix* targ, std::int64_t di, const Matrix* src, std::int64_t si) {
  if (isEmpty(targ) || isEmpty(src)) return E_DATA;
  if (targ->n_ != src->n_) return E_NONCONF;
  // Emptiness and width are checked before the indices, so a width mismatch reports E_NONCONF even
  // when an index is also out of range.
  if (di < 0 || di >= targ->m_ || si < 0 || si >= src->m_) return E_DATA;
  std::copy(src->rowPtr(si), src->rowPtr(si) + src->n_, targ->rowPtr(di));
  return E_OK;
}

int Matrix::matrix_get_row(const Matrix* M, std::int64_t i, Matrix* v) {
  if (M == nullptr || v == nullptr) return E_DATA;
  // v needs one row per column of M; only its column 0 is written.
  if (v->m_ != M->n_ || v->n_ < 1) return E_NONCONF;
  if (i < 0 || i >= M->m_) return E_DATA;
  for (std::int64_t j = 0; j < M->n_; ++j) v->set(j, 0, M->get(i, j));
  return E_OK;
}

std::optional<Matrix> Matrix::matrix_reverse_rows(const Matrix* M) {
  if (M == nullptr) return std::nullopt;
  // A null M gives nullopt, while a non-null empty M gives an empty matrix.
  if (isEmpty(M)) return Matrix();
  Matrix R(M->m_, M->n_);
  for (std::int64_t i = 0; i < M->m_; ++i)
    for (std::int64_t j = 0; j < M->n_; ++j) R.set(i, j, M->get(M->m_ - 1 - i, j));
  return R;
}

std::optional<Matrix> Matrix::matrix_reverse_cols(const Matrix* M) {
  if (M == nullptr) return std::nullopt;
  if (isEmpty(M)) return Matrix();
  Matrix R(M->m_, M->n_);
  for (std::int64_t i = 0; i < M->m_; ++i)
    for (std::int64_t j = 0; j < M->n_; ++j) R.set(i, j, M->get(i, M->n_ - 1 - j));
  return R;
}

std::optional<Matrix> Matrix::matrix_get_diagonal(const Matrix* M, int* err) {
  setErr(err, E_OK);
  if (isEmpty(M)) return Matrix();
  // Takes the shorter dimension, so a 3 x 5 matrix yields 3 diagonal entries.
  const std::int64_t k = std::min(M->m_, M->n_);
  Matrix D(k, 1);
  for (std::int64_t i = 0; i < k; ++i) D.set(i, 0, M->get(i, i));
  return D;
}

// -------------------------------------------------- transposition, symmetry

int Matrix::matrix_transpose_in_place(Matrix* M) {
  if (M) *M = M->transpose();
  return E_OK;
}

int Matrix::matrix_transpose(Matrix* targ, const Matrix* src) {
  if (targ == nullptr || src == nullptr) return E_DATA;
  // The target must already be n x m; it is never reshaped.
  if (targ->m_ != src->n_ || targ->n_ != src->m_) return E_NONCONF;
  for (std::int64_t i = 0; i < src->m_; ++i)
    for (std::int64_t j = 0; j < src->n_; ++j) targ->set(j, i, src->get(i, j));
  return E_OK;
}

int Matrix::square_matrix_transpose(Matrix* M) {
  if (M == nullptr || !M->isSquare()) {
    append("square_matrix_transpose: matrix must be square\n");
    return E_SQUARE;
  }
  *M = M->transpose();
  return E_OK;
}

int Matrix::matrix_add_self_transpose(Matrix* M) {
  if (M == nullptr || !M->isSquare()) {
    append("matrix_add_self_transpose: matrix must be square\n");
    return E_NONCONF;
  }
  // With j starting at i, each pair is visited once and the diagonal doubles: M(0,1) = 2 and
  // M(1,0) = 3 both become 5, and M(0,0) = 4 becomes 8.
  for (std::int64_t i = 0; i < M->m_; ++i)
    for (std::int64_t j = i; j < M->n_; ++j) {
      const double s = M->get(i, j) + M->get(j, i);
      M->set(i, j, s);
      M->set(j, i, s);
    }
  return E_OK;
}

void Matrix::matrix_xtr_symmetric(Matrix* M) {
  if (M == nullptr || !M->isSquare()) return;
  // Each off-diagonal pair is replaced by its average; the diagonal stays, and a non-square matrix
  // is left unchanged.
  for (std::int64_t i = 1; i < M->m_; ++i)
    for (std::int64_t j = 0; j < i; ++j) {
      const double v = (M->get(i, j) + M->get(j, i)) * 0.5;
      M->set(i, j, v);
      M->set(j, i, v);
    }
}

int Matrix::matrix_add_to(Matrix* targ, const Matrix* src) {
  // Reports E_OK even when nothing is added; conformity is left to plusEquals.
  if (targ && src) targ->plusEquals(*src);
  return E_OK;
}

int Matrix::matrix_add_transpose_to(Matrix* targ, const Matrix* src) {
  if (targ && src) targ->plusEquals(src->transpose());
  return E_OK;
}

int Matrix::matrix_subtract_from(Matrix* targ, const Matrix* src) {
  // Subtracts the source itself (not its transpose) from the target.
  if (targ && src) targ->minusEquals(*src);
  return E_OK;
}

int Matrix::matrix_subtract_reversed(const Matrix* a, Matrix* b) {
  if (a == nullptr || b == nullptr || a->m_ != b->m_ || a->n_ != b->n_) return E_NONCONF;
  // The result overwrites b, giving b = a - b element by element.
  for (std::size_t k = 0; k < b->data_.size(); ++k) b->data_[k] = a->data_[k] - b->data_[k];
  return E_OK;
}

int Matrix::matrix_I_minus(Matrix* M) {
  if (M == nullptr || !M->isSquare()) return E_NONCONF;
  for (std::int64_t i = 0; i < M->m_; ++i)
    for (std::int64_t j = 0; j < M->n_; ++j) {
      const double x = M->get(i, j);
      if (i == j) M->set(i, j, 1.0 - x);
      else if (x != 0) M->set(i, j, -x);
    }
  return E_OK;
}

int Matrix::matrix_inscribe_I(Matrix* M, std::int64_t row, std::int64_t col, std::int64_t n) {
  // The n x n block must lie wholly inside M, starting at (row, col).
  if (M == nullptr || row < 0 || col < 0 || n < 1 || row + n > M->m_ || col + n > M->n_) return E_NONCONF;
  for (std::int64_t i = 0; i < n; ++i)
    for (std::int64_t j = 0; j < n; ++j) M->set(row + i, col + j, i == j ? 1.0 : 0.0);
  return E_OK;
}

// ------------------------------------------------------------- vectorisation

int Matrix::matrix_vectorize(Matrix* targ, const Matrix* src) {
  if (isEmpty(targ) || isEmpty(src)) return E_DATA;
  if (targ->n_ != 1 || targ->m_ != src->m_ * src->n_) return E_NONCONF;
  for (std::int64_t j = 0; j < src->n_; ++j)
    for (std::int64_t i = 0; i < src->m_; ++i) targ->set(i + src->m_ * j, 0, src->get(i, j));
  return E_OK;
}

std::optional<Matrix> Matrix::matrix_vectorize_new(const Matrix* M) {
  if (isEmpty(M)) return std::nullopt;
  Matrix v(M->m_ * M->n_, 1);
  matrix_vectorize(&v, M);
  return v;
}

int Matrix::matrix_unvectorize(Matrix* targ, const Matrix* src) {
  if (isEmpty(targ) || isEmpty(src)) return E_DATA;
  if (src->n_ != 1 || src->m_ != targ->m_ * targ->n_) return E_NONCONF;
  for (std::int64_t j = 0; j < targ->n_; ++j)
    for (std::int64_t i = 0; i < targ->m_; ++i) targ->set(i, j, src->get(i + targ->m_ * j, 0));
  return E_OK;
}

int Matrix::matrix_vectorize_h(Matrix* targ, const Matrix* src) {
  if (isEmpty(targ) || isEmpty(src)) return E_DATA;
  const std::int64_t k = src->m_;
  if (!src->isSquare() || targ->n_ != 1 || targ->m_ != k * (k + 1) / 2) return E_NONCONF;
  std::int64_t idx = 0;
  for (std::int64_t i = 0; i < k; ++i)
    for (std::int64_t j = i; j < k; ++j) targ->set(idx++, 0, src->get(i, j));
  return E_OK;
}

int Matrix::matrix_unvectorize_h(Matrix* targ, const Matrix* src) {
  if (isEmpty(targ) || isEmpty(src)) return E_DATA;
  const std::int64_t k = targ->m_;
  if (!targ->isSquare() || src->n_ != 1 || src->m_ != k * (k + 1) / 2) return E_NONCONF;
  std::int64_t idx = 0;
  for (std::int64_t i = 0; i < k; ++i)
    for (std::int64_t j = i; j < k; ++j) {
      const double v = src->get(idx++, 0);
      targ->set(i, j, v);
      targ->set(j, i, v);
    }
  return E_OK;
}

// ------------------------------------------------ blocks, selection, extremes

int Matrix::matrix_inscribe_matrix(Matrix* targ, const Matrix* src, std::int64_t row, std::int64_t col, int mod) {
  if (targ == nullptr || src == nullptr || row < 0 || col < 0) return E_NONCONF;
  // mod 1 places the transpose of src, so the block's dimensions swap; mod 3 adds to the existing
  // entries and any other mod overwrites them.
  const std::int64_t bm = mod == 1 ? src->n_ : src->m_;
  const std::int64_t bn = mod == 1 ? src->m_ : src->n_;
  if (row + bm > targ->m_ || col + bn > targ->n_) {
    // This failure goes to the log rather than the diagnostic text.
    log::warning("matrix_inscribe_matrix: out of bounds\n");
    return E_NONCONF;
  }
  for (std::int64_t i = 0; i < bm; ++i)
    for (std::int64_t j = 0; j < bn; ++j) {
      const double x = mod == 1 ? src->get(j, i) : src->get(i, j);
      targ->set(row + i, col + j, mod == 3 ? targ->get(row + i, col + j) + x : x);
    }
  return E_OK;
}

int Matrix::matrix_extract_matrix(Matrix* targ, const Matrix* src, std::int64_t row, std::int64_t col, int mod) {
  if (targ == nullptr || src == nullptr || row < 0 || col < 0) return E_NONCONF;
  // The block size comes from targ; with mod 1 targ receives the block transposed.
  const std::int64_t bm = mod == 1 ? targ->n_ : targ->m_;
  const std::int64_t bn = mod == 1 ? targ->m_ : targ->n_;
  if (row >= src->m_) {
    append(text::format("extract_matrix: requested starting row=%lld, but src has %lld rows\n", ll(row), ll(src->m_)));
    return E_NONCONF;
  }
  if (col >= src->n_) {
    append(text::format("extract_matrix: requested starting col=%lld, but src has %lld columns \n", ll(col),
                        ll(src->n_)));
    return E_NONCONF;
  }
  if (row + bm > src->m_ || col + bn > src->n_) {
    append("extract_matrix: out of bounds\n");
    return E_NONCONF;
  }
  for (std::int64_t i = 0; i < bm; ++i)
    for (std::int64_t j = 0; j < bn; ++j) {
      const double x = src->get(row + i, col + j);
      if (mod == 1) targ->set(j, i, x);
      else targ->set(i, j, x);
    }
  return E_OK;
}

std::optional<Matrix> Matrix::matrix_trim_rows(const Matrix* M, std::int64_t ttop, std::int64_t tbot, int* err) {
  // At least one row must remain: ttop + tbot < m. For example, 10 rows with ttop 2 and tbot 3
  // keep rows 2..6.
  if (isEmpty(M) || ttop < 0 || tbot < 0 || ttop + tbot >= M->m_) {
    setErr(err, E_DATA);
    return std::nullopt;
  }
  setErr(err, E_OK);
  return M->getMatrix(ttop, M->m_ - tbot - 1, 0, M->n_ - 1);
}

std::optional<Matrix> Matrix::matrix_bool_sel(const Matrix* A, const Matrix* sel, bool rowsel, int* err) {
  setErr(err, E_OK);
  if (isEmpty(A)) return Matrix();
  const std::int64_t need = rowsel ? A->m_ : A->n_;
  // The selector may be a row or a column vector, but its length must equal the count of rows
  // (rowsel) or columns being chosen.
  const bool shapeOk = sel != nullptr && (rowsel ? (sel->n_ <= 1 && sel->m_ == need) || (sel->m_ == 1 && sel->n_ == need)
                                                 : (sel->m_ <= 1 && sel->n_ == need) || (sel->n_ == 1 && sel->m_ == need));
  if (!shapeOk || vecLen(sel) != need) {
    setErr(err, E_NONCONF);
    return std::nullopt;
  }
  IndexList picked;
  for (std::int64_t i = 0; i < need; ++i)
    if (vecGet(sel, i) != 0) picked.push_back(i);
  // Selecting everything returns a copy; selecting nothing returns an empty matrix.
  if (static_cast<std::int64_t>(picked.size()) == need) return A->copy();
  if (picked.empty()) return Matrix();
  return rowsel ? A->getMatrix(picked, 0, A->n_ - 1) : A->getMatrix(0, A->m_ - 1, picked);
}

std::optional<Matrix> Matrix::matrix_minmax(const Matrix* M, int mm, int rc, int idx, int* err) {
  if (isEmpty(M)) {
    setErr(err, E_DATA);
    return std::nullopt;
  }
  // A non-zero rc scans each column and yields a row vector; rc 0 scans each row and yields a
  // column vector.
  const std::int64_t outer = rc != 0 ? M->n_ : M->m_;
  const std::int64_t inner = rc != 0 ? M->m_ : M->n_;
  Matrix R = rc != 0 ? Matrix(1, outer) : Matrix(outer, 1);
  for (std::int64_t a = 0; a < outer; ++a) {
    auto at = [&](std::int64_t b) { return rc != 0 ? M->get(b, a) : M->get(a, b); };
    std::int64_t best = 0;
    for (std::int64_t b = 1; b < inner; ++b) {
      // mm 0 finds the minimum and a positive mm the maximum; strict comparison keeps the earliest
      // of equal values.
      if ((mm == 0 && at(b) < at(best)) || (mm > 0 && at(b) > at(best))) best = b;
    }
    // idx > 0 gives the 1-based position instead of the value, e.g. the minimum of the row [4, 1,
    // 1] gives 2.
    const double value = idx > 0 ? static_cast<double>(best + 1) : at(best);
    if (rc != 0) R.set(0, a, value);
    else R.set(a, 0, value);
  }
  setErr(err, E_OK);
  return R;
}

// --------------------------------------------------------------- tests, norms

int Matrix::matrix_get_structure(const Matrix* M) {
  // Codes: 0 for empty or non-square, 7 for 1 x 1, 6 for identity, 5 for diagonal, 2 for lower and
  // 3 for upper triangular, 4 for symmetric, 1 otherwise.
  if (isEmpty(M) || !M->isSquare()) return 0;
  const std::int64_t k = M->m_;
  if (k == 1) return 7;
  bool lower = true, upper = true, symmetric = true, unit = true;
  // The scan stops once lower, upper and symmetric are all false; unit is then incomplete, but it
  // is read only together with lower and upper.
  for (std::int64_t i = 0; i < k && (lower || upper || symmetric); ++i)
    for (std::int64_t j = 0; j < k && (lower || upper || symmetric); ++j) {
      const double x = M->get(i, j);
      if (j > i && !(x == 0)) lower = false;
      if (j < i && !(x == 0)) upper = false;
      if (j != i && !(x == M->get(j, i))) symmetric = false;
      if (j == i && !(x == 1)) unit = false;
    }
  // Order matters: a diagonal matrix is also symmetric and triangular, but 5 or 6 is returned
  // first.
  if (lower && upper && unit) return 6;
  if (lower && upper) return 5;
  if (lower) return 2;
  if (upper) return 3;
  if (symmetric) return 4;
  return 1;
}

bool Matrix::matrix_xna_check(const Matrix* M) {
  if (M == nullptr) return false;
  // True as soon as any element is NaN.
  return std::any_of(M->data_.begin(), M->data_.end(), [](double v) { return std::isnan(v); });
}

int Matrix::is_identity_matrix(const Matrix* M) {
  if (isEmpty(M)) return 0;
  for (std::int64_t i = 0; i < M->m_; ++i)
    for (std::int64_t j = 0; j < M->n_; ++j)
      if (M->get(i, j) != (i == j ? 1.0 : 0.0)) return 0;
  return 1;
}

int Matrix::is_zero_matrix(const Matrix* M) {
  // An empty matrix counts as not zero.
  if (isEmpty(M)) return 0;
  return std::all_of(M->data_.begin(), M->data_.end(), [](double v) { return v == 0; }) ? 1 : 0;
}

std::optional<Matrix> Matrix::matrix_isfinite(const Matrix* M, int* err) {
  if (M == nullptr) {
    setErr(err, E_DATA);
    return std::nullopt;
  }
  Matrix R = M->copy();
  // Only NaN maps to 0; infinities map to 1. err is left untouched on success.
  for (double& v : R.data_) v = std::isnan(v) ? 0.0 : 1.0;
  return R;
}

int Matrix::matrices_are_equal(const Matrix* a, const Matrix* b, int* err) {
  if (a == nullptr || b == nullptr) {
    setErr(err, E_DATA);
    return -1;
  }
  // -1 means bad input, 0 a differing element and 1 equality. Because of the NaN test, a NaN entry
  // always counts as a difference.
  if (a->m_ != b->m_ || a->n_ != b->n_) {
    setErr(err, E_NONCONF);
    return -1;
  }
  for (std::int64_t i = 0; i < a->m_; ++i)
    for (std::int64_t j = 0; j < a->n_; ++j) {
      const double x = a->get(i, j), y = b->get(i, j);
      if (x != y || std::isnan(x) || std::isnan(y)) {
        append(text::format("matrices_are_equal:\n a(%lld,%lld) = %.15g but b(%lld,%lld) = %.15g\n", ll(i), ll(j), x,
                            ll(i), ll(j), y));
        return 0;
      }
    }
  return 1;
}

// Empty input gives NADBL; the trace also needs a square matrix.
double Matrix::matrix_infinity_norm(const Matrix* M) { return isEmpty(M) ? NADBL : M->normInf(); }
double Matrix::matrix_one_norm(const Matrix* M) { return isEmpty(M) ? NADBL : M->norm1(); }
double Matrix::matrix_trace(const Matrix* M) { return isEmpty(M) || !M->isSquare() ? NADBL : M->trace(); }

// ----------------------------------------------------------------------- names

int Matrix::matrix_set_colnames(Matrix* M, const std::vector<std::string>& names) {
  if (M == nullptr) return E_DATA;
  M->setColumnNames(names);
  return E_OK;
}

int Matrix::matrix_set_rownames(Matrix* M, const std::vector<std::string>& names) {
  if (M == nullptr) return E_DATA;
  M->setRowNames(names);
  return E_OK;
}

std::vector<std::string> Matrix::matrix_get_colnames(const Matrix* M) { return M ? M->columnNames_ : std::vector<std::string>{}; }
std::vector<std::string> Matrix::matrix_get_rownames(const Matrix* M) { return M ? M->rowNames_ : std::vector<std::string>{}; }

std::int64_t Matrix::max_label_length(const std::vector<std::string>& names, std::int64_t n) {
  std::int64_t best = 0;
  // Only the first n names are scanned, and n beyond the list's size is clipped.
  for (std::int64_t i = 0; i < n && i < static_cast<std::int64_t>(names.size()); ++i)
    best = std::max<std::int64_t>(best, static_cast<std::int64_t>(names[i].size()));
  return best;
}

std::int64_t Matrix::max_numchars(const Matrix* M) {
  if (isEmpty(M)) return 0;
  std::int64_t best = 0;
  for (double v : M->data_) {
    best = std::max<std::int64_t>(best, static_cast<std::int64_t>(text::format("%f", v).size()));
    // The scan stops at the first text of six or more characters, whose length is then the result.
    if (best >= 6) break;
  }
  return best;
}

// ------------------------------------------------------ statistics, sampling

Matrix Matrix::vector_from_series(const std::vector<double>& x, std::int64_t startobs, std::int64_t endobs) {
  const std::int64_t rows = endobs - startobs + 1;
  // Both ends are inclusive, so obs 2..4 give 3 rows; a bad range yields a 0 x 1 matrix.
  if (rows <= 0 || startobs < 0 || endobs >= static_cast<std::int64_t>(x.size())) return Matrix(0, 1);
  Matrix v(rows, 1);
  for (std::int64_t i = 0; i < rows; ++i) v.set(i, 0, x[startobs + i]);
  return v;
}

double Matrix::vector_mean(const Matrix* v) {
  const std::int64_t n = isEmpty(v) ? -1 : vecLen(v);
  if (n <= 0) return NADBL;
  double s = 0;
  std::int64_t count = 0;
  for (std::int64_t i = 0; i < n; ++i)
    if (vecGet(v, i) != NADBL) {
      s += vecGet(v, i);
      ++count;
    }
  return count == 0 ? NADBL : s / static_cast<double>(count);
}

double Matrix::vector_variance(const Matrix* v) {
  const double mean = vector_mean(v);
  if (mean == NADBL) return NADBL;
  double s = 0;
  std::int64_t count = 0;
  for (std::int64_t i = 0; i < vecLen(v); ++i)
    if (vecGet(v, i) != NADBL) {
      const double d = vecGet(v, i) - mean;
      s += d * d;
      ++count;
    }
  // Divides by the count of valid entries rather than count - 1: [1, 3] gives 1.
  return s / static_cast<double>(count);
}

int Matrix::matrix_random_fill(Matrix* M, int dist) {
  // Only dist 1 (uniform) and dist 2 (standard normal) are accepted; anything else returns 1.
  if (M == nullptr || (dist != 1 && dist != 2)) return 1;
  const auto N = static_cast<std::int64_t>(M->data_.size());
  if (N == 0) return E_OK;
  // The uniform range grows with the element count: 4 elements draw from 0..3. The buffer is
  // replaced only when draws arrive.
  auto draws = dist == 1 ? Utilities::runiform(N, 0, static_cast<double>(N - 1)) : Utilities::rnorm(N, 0, 1);
  if (draws) M->data_ = std::move(*draws);
  return E_OK;
}

std::optional<Matrix> Matrix::random_matrix_new(std::int64_t rows, std::int64_t cols, int dist) {
  if (rows < 0 || cols < 0 || (dist != 1 && dist != 2)) return std::nullopt;
  // An empty shape is returned without drawing.
  if (rows == 0 || cols == 0) return Matrix(rows, cols);
  if (dist == 1) return random(rows, cols);
  Matrix R(rows, cols);
  for (std::int64_t i = 0; i < rows; ++i) {
    // Normal draws are taken one row at a time.
    auto g = Utilities::rnorm(cols, 0, 1);
    for (std::int64_t j = 0; j < cols; ++j) R.set(i, j, (*g)[j]);
  }
  return R;
}

std::optional<Matrix> Matrix::matrix_resample(const Matrix* M, int* err) {
  if (isEmpty(M)) {
    setErr(err, E_DATA);
    return std::nullopt;
  }
  // Bootstrap: every row drawn uniformly, with replacement.
  Matrix R(M->m_, M->n_);
  auto draws = *Utilities::runiform(M->m_, 0, static_cast<double>(M->m_));
  for (std::int64_t i = 0; i < M->m_; ++i) {
    // A draw is truncated to a row index, e.g. 3.7 picks row 3; the min keeps a draw equal to m_
    // on the last row.
    const auto src = std::min<std::int64_t>(static_cast<std::int64_t>(draws[i]), M->m_ - 1);
    std::copy(M->rowPtr(src), M->rowPtr(src) + M->n_, R.rowPtr(i));
  }
  return R;
}

std::optional<Matrix> Matrix::matrix_block_resample(const Matrix* M, std::int64_t blocklen, int* err) {
  if (isEmpty(M) || blocklen <= 0) {
    setErr(err, E_DATA);
    return std::nullopt;
  }
  // A block length of 1 is the plain row bootstrap.
  if (blocklen == 1) return matrix_resample(M, err);
  const std::int64_t T = M->m_, b = blocklen;
  if (b > T) {
    setErr(err, E_DATA);
    return std::nullopt;
  }
  // ceil(T / b) blocks, e.g. T = 10 and b = 3 give 4 blocks, with the last one cut to 1 row by the
  // s < T test.
  const std::int64_t B = T / b + (T % b != 0 ? 1 : 0);
  // Starts run over 0 .. T - b inclusive, so the last block position can be drawn.
  auto starts = *Utilities::runiform(B, 0, static_cast<double>(T - b + 1));
  Matrix R(T, M->n_);
  std::int64_t s = 0;
  for (std::int64_t blk = 0; blk < B; ++blk) {
    // The clamp keeps every block inside the data.
    const auto start = std::min<std::int64_t>(static_cast<std::int64_t>(starts[blk]), T - b);
    for (std::int64_t off = 0; off < b && s < T; ++off, ++s)
      std::copy(M->rowPtr(start + off), M->rowPtr(start + off) + M->n_, R.rowPtr(s));
  }
  return R;
}

std::optional<Matrix> Matrix::matrix_polroots(const Matrix* coeffs, int* err) {
  setErr(err, E_OK);
  const std::int64_t L = isEmpty(coeffs) ? -1 : vecLen(coeffs);
  // At least two coefficients are needed, i.e. degree 1 or more.
  if (L < 2) {
    setErr(err, E_DATA);
    return std::nullopt;
  }
  const int d = static_cast<int>(L - 1);
  std::vector<double> xcof(static_cast<std::size_t>(L)), work(static_cast<std::size_t>(L));
  for (std::int64_t i = 0; i < L; ++i) xcof[i] = vecGet(coeffs, i);
  std::vector<cmplx> roots(static_cast<std::size_t>(d));
  if (Utilities::polrt(xcof, work, d, roots) != 0) {
    setErr(err, E_DATA);
    return std::nullopt;
  }
  // If any root has an imaginary part, every root gets a second column for it; otherwise there is
  // one real column.
  const bool complexRoots = std::any_of(roots.begin(), roots.end(), [](const cmplx& c) { return c.i != 0; });
  Matrix R(d, complexRoots ? 2 : 1);
  for (int i = 0; i < d; ++i) {
    R.set(i, 0, roots[i].r);
    if (complexRoots) R.set(i, 1, roots[i].i);
  }
  return R;
}

double Matrix::mexp_error_eps(std::int64_t k) {
  // Factorials through lgamma: (2k)! leaves 64-bit integers behind at k = 11.
  const double kk = static_cast<double>(k);
  // Computes 2^(3-2k) (k!)^2 / ((2k+1) ((2k)!)^2) in logs; k = 1 gives 2 / 12 = 1/6.
  const double logValue = (3 - 2 * kk) * std::log(2.0) + 2 * std::lgamma(kk + 1) - std::log(2 * kk + 1) -
                          2 * std::lgamma(2 * kk + 1);
  return std::exp(logValue);
}

double Matrix::det_22(const Matrix* M, int* err) {
  if (M == nullptr || M->m_ < 2 || M->n_ < 2) {
    setErr(err, E_DATA);
    return NADBL;
  }
  // Uses the top-left 2 x 2 block of any larger matrix; [[1,2],[3,4]] gives -2.
  const double d = M->get(0, 0) * M->get(1, 1) - M->get(1, 0) * M->get(0, 1);
  // A NaN result is reported as E_NAN with NADBL rather than returned.
  if (std::isnan(d)) {
    setErr(err, E_NAN);
    return NADBL;
  }
  return d;
}

double Matrix::det_33(const Matrix* M, int* err) {
  if (M == nullptr || M->m_ < 3 || M->n_ < 3) {
    setErr(err, E_DATA);
    return NADBL;
  }
  // Reads only the top-left 3 x 3 block.
  auto a = [M](int i, int j) { return M->get(i, j); };
  // Cofactor expansion along the first row.
  const double d = (a(0, 0) * (a(1, 1) * a(2, 2) - a(1, 2) * a(2, 1)) - a(0, 1) * (a(1, 0) * a(2, 2) - a(1, 2) * a(2, 0))) +
                   a(0, 2) * (a(1, 0) * a(2, 1) - a(1, 1) * a(2, 0));
  if (std::isnan(d)) {
    setErr(err, E_NAN);
    return NADBL;
  }
  return d;
}

double Matrix::matrix_r_squared(const Matrix* y, const Matrix* X, const Matrix* b, int* err) {
  // y needs X's rows and b needs X's columns; only the first columns of y and b are used.
  if (y == nullptr || X == nullptr || b == nullptr || y->m_ != X->m_ || b->m_ != X->n_ || y->n_ < 1 || b->n_ < 1) {
    setErr(err, E_NONCONF);
    return NADBL;
  }
  const double ybar = vector_mean(y);
  double ssr = 0, sst = 0;
  for (std::int64_t i = 0; i < X->m_; ++i) {
    double e = y->get(i, 0);
    for (std::int64_t j = 0; j < X->n_; ++j) e -= X->get(i, j) * b->get(j, 0);
    ssr += e * e;
    sst += (y->get(i, 0) - ybar) * (y->get(i, 0) - ybar);
  }
  // R² = 1 - SSR / SST, with residuals e = y - Xb.
  return 1 - ssr / sst;
}

int Matrix::matrix_columnwise_product(const Matrix* A, const Matrix* B, Matrix* C) {
  if (isEmpty(A) || isEmpty(B) || isEmpty(C)) return E_DATA;
  // Column i * B->n_ + j of C holds A's column i times B's column j elementwise; with B of 3
  // columns, column 4 pairs A's column 1 with B's column 1.
  if (A->m_ != B->m_ || A->m_ != C->m_ || C->n_ != A->n_ * B->n_) return E_NONCONF;
  for (std::int64_t i = 0; i < A->n_; ++i)
    for (std::int64_t j = 0; j < B->n_; ++j)
      for (std::int64_t t = 0; t < A->m_; ++t) C->set(t, i * B->n_ + j, A->get(t, i) * B->get(t, j));
  return E_OK;
}

int Matrix::matrix_qform(const Matrix* A, int amod, const Matrix* X, Matrix* C, int cmod) {
  if (isEmpty(A) || isEmpty(X) || isEmpty(C)) return E_DATA;
  // amod != 0: C = A'XA; otherwise C = AXA'.
  const std::int64_t inner = amod != 0 ? A->m_ : A->n_;
  const std::int64_t outer = amod != 0 ? A->n_ : A->m_;
  if (X->m_ != inner || X->n_ != inner) {
    append(text::format("matrix_qform: %s is (%lld x %lld) but X is (%lld x %lld)\n", amod != 0 ? "A'" : "A",
                        ll(outer), ll(inner), ll(X->m_), ll(X->n_)));
    return E_NONCONF;
  }
  if (C->m_ != outer || C->n_ != outer) {
    append("matrix_qform: destination matrix not conformable\n");
    return E_NONCONF;
  }
  auto a = [&](std::int64_t outerIdx, std::int64_t innerIdx) {
    return amod != 0 ? A->get(innerIdx, outerIdx) : A->get(outerIdx, innerIdx);
  };
  for (std::int64_t i = 0; i < outer; ++i)
    for (std::int64_t j = i; j < outer; ++j) {
      double x = 0;
      for (std::int64_t k = 0; k < inner; ++k) {
        const double aki = a(i, k);
        // Entries of magnitude at most 1e-20 are skipped as zero, and so are NaN entries, since
        // the comparison fails.
        if (!(std::fabs(aki) > 1e-20)) continue;
        // Accumulates x = sum over k, l of a(i,k) X(k,l) a(j,l).
        for (std::int64_t l = 0; l < inner; ++l) x += a(j, l) * (X->get(k, l) * aki);
      }
      // cmod 3 adds to C, cmod 4 subtracts from it, and any other value overwrites.
      if (cmod == 3) x = C->get(i, j) + x;
      else if (cmod == 4) x = C->get(i, j) - x;
      C->set(i, j, x);
      // Only the upper triangle is computed and then mirrored, so C is always symmetric.
      C->set(j, i, x);
    }
  return E_OK;
}

double Matrix::scalar_qform(const Matrix* b, const Matrix* X, int* err) {
  if (isEmpty(b) || isEmpty(X)) {
    setErr(err, E_DATA);
    return NADBL;
  }
  const std::int64_t k = vecLen(b);
  if (k < 0 || X->m_ != k || X->n_ != k) {
    setErr(err, E_NONCONF);
    return NADBL;
  }
  Matrix C(1, 1);
  // A column vector takes amod 1 (b'Xb) and a row vector or 1 x 1 takes amod 0 (bXb'); both give 1
  // x 1.
  const int code = matrix_qform(b, b->m_ > 1 ? 1 : 0, X, &C, 0);
  setErr(err, code);
  return code == E_OK ? C.get(0, 0) : NADBL;
}

int Matrix::matrix_diagonal_sandwich(const Matrix* d, const Matrix* X, Matrix* DXD) {
  const std::int64_t k = vecLen(d);
  if (k < 0 || X == nullptr || DXD == nullptr || X->m_ != k || X->n_ != k || DXD->m_ != k || DXD->n_ != k)
    return E_NONCONF;
  for (std::int64_t i = 0; i < k; ++i)
    for (std::int64_t j = 0; j < k; ++j) DXD->set(i, j, X->get(i, j) * vecGet(d, i) * vecGet(d, j));
  return E_OK;
}

std::optional<Matrix> Matrix::real_covariance_matrix(const Matrix* X, bool corr, Matrix* pxbar, Matrix* pssx,
                                                     int* err) {
  setErr(err, E_OK);
  // Two rows are the minimum, because covariance divides by T - 1.
  if (isEmpty(X) || X->m_ < 2) {
    setErr(err, E_DATA);
    return std::nullopt;
  }
  const std::int64_t T = X->m_, k = X->n_;
  std::vector<double> xbar(static_cast<std::size_t>(k), 0.0), ssx(static_cast<std::size_t>(k), 0.0);
  for (std::int64_t t = 0; t < T; ++t) {
    const double* row = X->rowPtr(t);
    for (std::int64_t i = 0; i < k; ++i) xbar[i] += row[i];
  }
  for (double& v : xbar) v /= static_cast<double>(T);
  // Centre once; the sums below then walk contiguous rows.
  std::vector<double> centred(static_cast<std::size_t>(T * k));
  for (std::int64_t t = 0; t < T; ++t)
    for (std::int64_t i = 0; i < k; ++i) centred[t * k + i] = X->get(t, i) - xbar[i];
  // Sums of squares are built only when correlation or pssx needs them.
  if (corr || pssx)
    for (std::int64_t t = 0; t < T; ++t)
      for (std::int64_t i = 0; i < k; ++i) ssx[i] += centred[t * k + i] * centred[t * k + i];
  std::vector<double> v(static_cast<std::size_t>(k * k), 0.0);
  for (std::int64_t t = 0; t < T; ++t) {
    const double* row = &centred[t * k];
    for (std::int64_t i = 0; i < k; ++i) {
      const double xi = row[i];
      double* out = &v[i * k];
      // Only the upper triangle is accumulated; the pass below mirrors it.
      for (std::int64_t j = i; j < k; ++j) out[j] += row[j] * xi;
    }
  }
  Matrix V(k, k);
  for (std::int64_t i = 0; i < k; ++i)
    for (std::int64_t j = i; j < k; ++j) {
      double x = v[i * k + j];
      // For x = [1,3] and y = [2,6], the centred cross product is 4: the covariance is 4 / 1 = 4
      // and the correlation 4 / sqrt(2 * 8) = 1. A zero cross product gives correlation 0 without
      // dividing.
      if (corr) x = x != 0 ? x / std::sqrt(ssx[i] * ssx[j]) : 0.0;
      else x /= static_cast<double>(T - 1);
      V.set(i, j, x);
      V.set(j, i, x);
    }
  if (pxbar) {
    // The optional outputs are reshaped to k x 1 before they are filled.
    pxbar->matrix(k, 1);
    for (std::int64_t i = 0; i < k; ++i) pxbar->set(i, 0, xbar[i]);
  }
  if (pssx) {
    pssx->matrix(k, 1);
    for (std::int64_t i = 0; i < k; ++i) pssx->set(i, 0, ssx[i]);
  }
  return V;
}

std::optional<Matrix> Matrix::covariance_matrix(const Matrix* X, bool corr, int* err) {
  return real_covariance_matrix(X, corr, nullptr, nullptr, err);
}

void Matrix::xtxlag(Matrix* targ, const Matrix* X, std::int64_t n, std::int64_t t, std::int64_t lag) {
  // Bad arguments return silently and leave targ as it was.
  if (targ == nullptr || X == nullptr || n > X->n_ || targ->m_ < n || targ->n_ < n || t - lag < 0 || t >= X->m_)
    return;
  for (std::int64_t i = 0; i < n; ++i)
    for (std::int64_t j = 0; j < n; ++j) targ->set(i, j, X->get(t - lag, j) * X->get(t, i));
}

std::optional<Matrix> Matrix::matrix_covariogram(const Matrix* X, const Matrix* u, const Matrix* w, std::int64_t p,
                                                 int* err) {
  // An empty X gives nullopt without setting err.
  if (isEmpty(X)) return std::nullopt;
  const std::int64_t T = X->m_, k = X->n_;
  // u must have T entries, w must have p + 1 entries, and p must lie in 0..T.
  if ((u && vecLen(u) != T) || p < 0 || p > T || (w && vecLen(w) != p + 1)) {
    setErr(err, E_NONCONF);
    return std::nullopt;
  }
  Matrix V(k, k), G(k, k), W(k, k);
  for (std::int64_t i = 0; i <= p; ++i) {
    // G is cleared for each lag before that lag's terms are summed.
    matrix_zero(&G);
    for (std::int64_t t = i; t < T; ++t) {
      xtxlag(&W, X, k, t, i);
      // Each term is weighted by u_t times u_(t-i) when u is given.
      if (u) W.timesEquals(vecGet(u, t) * vecGet(u, t - i));
      G.plusEquals(W);
    }
    // For lags above 0, G + G' adds the mirror-image term; lag 0 is counted once.
    if (i > 0) matrix_add_self_transpose(&G);
    // Each lag's sum is scaled by w_i, and V collects lags 0..p.
    if (w) G.timesEquals(vecGet(w, i));
    V.plusEquals(G);
  }
  return V;
}

}  // namespace velto
