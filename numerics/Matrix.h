/*
 * Keeps the shape in m_ and n_ and the elements in data_, whose size is meant to equal m_ * n_.
 * Every inline accessor below indexes that buffer directly as row * n_ + col, with no range check.
 * The element-wise arithmetic base reaches the same buffer through the private elements() hook, so
 * the base and the accessors share one layout. Row and column names, the error slot matrix_err_
 * and the diagnostic text outputResults_ sit beside the elements as per-object state. The
 * defaulted copy and move members carry all of them along with the data, so a copied matrix starts
 * with the source's names, error code and accumulated text.
 */
#pragma once
// Dense m x n matrix of doubles: one contiguous row-major buffer, element
// access by index without boxing. Carries the text format, and the utility
// family that reports through integer codes, an error slot and a diagnostic
// text instead of alerts.
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "numerics/ElementOps.h"

namespace velto {

// Only declared here, since the archive members below take these types by reference and need no
// full definition in this header.
class KeyedArchiver;
class KeyedUnarchiver;

// The base is instantiated on Matrix itself, and its element-wise operations work on the buffer
// through the elements() hook that the friend declaration below opens to it.
class Matrix : public ElementwiseArithmetic<Matrix> {
 public:
  using IndexList = std::vector<std::int64_t>;
  using RowTable = std::vector<std::vector<double>>;
  using Formatter = std::function<std::string(double)>;

  // Outcome codes of the utility family.
  static constexpr int E_OK = 0;
  // The codes are distinct fixed values and E_OK is 0, so a returned code that converts to true
  // always means some failure.
  static constexpr int E_SQUARE = 1;
  static constexpr int E_DATA = 2;
  static constexpr int E_ALLOC = 13;
  static constexpr int E_NAN = 36;
  static constexpr int E_NONCONF = 37;
  // Returned by members that give a double when they cannot compute.
  static constexpr double NADBL = 1.7976931348623157e308;

  // A default matrix is 0 x 0 with an empty buffer, no names, error slot 0 and empty diagnostic
  // text, all from the member initialisers below.
  Matrix() = default;
  Matrix(std::int64_t rows, std::int64_t cols, double value = 0.0);
  // The destructor is virtual so that a derived class is destroyed completely through a Matrix
  // pointer or reference.
  virtual ~Matrix() = default;
  // Copies are member-wise. A moved-from matrix keeps its m_ and n_ values, but its vectors are
  // left valid but unspecified, so its shape may no longer match data_.size() until it is
  // reassigned.
  Matrix(const Matrix&) = default;
  Matrix& operator=(const Matrix&) = default;
  Matrix(Matrix&&) = default;
  Matrix& operator=(Matrix&&) = default;

  // ---- creation and sizing ----
  void create();
  void matrix(std::int64_t rows, std::int64_t cols);
  void matrix(std::int64_t rows, std::int64_t cols, double val);
  void resize(std::int64_t rows, std::int64_t cols);
  // Copies (i, j) of the table for the current shape.
  void matrix(const RowTable& table);
  void matrix(const RowTable& table, std::int64_t rows, std::int64_t cols);
  // Column-packed array of `sizeval` doubles into `row` rows.
  void matrix(const std::vector<double>& array, std::int64_t sizeval, std::int64_t row);
  void matrixArray(const std::vector<double>& values);
  // The outer list holds the columns.
  void matrixFrom2DArray(const RowTable& columns);
  RowTable matrixTo2DArray() const;

  // ---- copies ----
  Matrix copy() const;
  Matrix clone() const;
  Matrix copyWithZone() const;
  Matrix constructWithCopy(const RowTable& table, std::int64_t rows, std::int64_t cols) const;
  void getArray(const Matrix& other);
  void getArrayCopy(Matrix& other) const;
  std::vector<double> getColumnPackedCopy() const;
  std::vector<double> getRowPackedCopy() const;

  // ---- dimensions and elements ----
  std::int64_t getRowDimension() const { return m_; }
  std::int64_t getColumnDimension() const { return n_; }
  // get and set form the flat index row * n_ + col in 64-bit before the cast, and nothing checks
  // it, so callers must keep 0 <= row < m_ and 0 <= col < n_. For a 3 x 4 matrix, (2, 1) is
  // element 2 * 4 + 1 = 9.
  double get(std::int64_t row, std::int64_t col) const { return data_[static_cast<std::size_t>(row * n_ + col)]; }
  void set(std::int64_t row, std::int64_t col, double val) { data_[static_cast<std::size_t>(row * n_ + col)] = val; }
  // The row-major element buffer (element (i, j) at i * n + j).
  const std::vector<double>& arrayA() const { return data_; }
  // Replaces the elements; the size must be m * n (otherwise nothing changes).
  bool setArrayA(std::vector<double> values);
  // Points at the first element of the row, and that row's n_ elements follow contiguously. The
  // pointer is invalidated whenever data_ reallocates, for example through setArrayA or
  // assignment.
  const double* rowPtr(std::int64_t row) const { return data_.data() + row * n_; }
  double* rowPtr(std::int64_t row) { return data_.data() + row * n_; }

  // ---- blocks (inclusive ranges) ----
  Matrix getMatrix(std::int64_t i0, std::int64_t i1, std::int64_t j0, std::int64_t j1) const;
  Matrix getMatrix(const IndexList& rows, const IndexList& cols) const;
  Matrix getMatrix(std::int64_t i0, std::int64_t i1, const IndexList& cols) const;
  Matrix getMatrix(const IndexList& rows, std::int64_t j0, std::int64_t j1) const;
  void setMatrix(std::int64_t i0, std::int64_t i1, std::int64_t j0, std::int64_t j1, const Matrix& X);
  void setMatrix(const IndexList& rows, const IndexList& cols, const Matrix& X);
  void setMatrix(const IndexList& rows, std::int64_t j0, std::int64_t j1, const Matrix& X);
  void setMatrix(std::int64_t i0, std::int64_t i1, const IndexList& cols, const Matrix& X);

  // ---- binding, tests, transposition, norms ----
  std::optional<Matrix> rbind(const Matrix& B) const;
  // An empty optional is the failure result here, so callers must test it before dereferencing.
  std::optional<Matrix> cbind(const Matrix& B) const;
  bool isSymmetric() const;
  // Compares only the stored extents, so a 0 x 0 matrix and any k x k matrix count as square.
  bool isSquare() const { return m_ == n_; }
  Matrix transpose() const;
  double norm1() const;
  double normInf() const;
  double normF() const;
  double trace() const;

  // ---- arithmetic ----
  // Alerts "Matrix Error" / "Matrix dimensions must agree." when shapes differ.
  bool checkMatrixDimensions(const Matrix& B) const;
  std::optional<Matrix> timesMatrix(const Matrix& B) const;

  // ---- generators and ordering ----
  Matrix random(std::int64_t rows, std::int64_t cols) const;
  Matrix identity(std::int64_t rows, std::int64_t cols) const;
  void sortTwoColumns();

  // ---- names ----
  void setRowNames(const std::vector<std::string>& names);
  void setColumnNames(const std::vector<std::string>& names);
  // Replaces the column names without a length check.
  void getColumnNames(const std::vector<std::string>& names) { columnNames_ = names; }
  // The getters return references into this object, valid until the names are next replaced or the
  // matrix is destroyed or assigned.
  const std::vector<std::string>& getRowNames() const { return rowNames_; }
  const std::vector<std::string>& getColumnNames() const { return columnNames_; }

  // ---- keyed archive: "m", "n" and the row-major "ArrayA"; names are not archived ----
  static std::string archiveClassName() { return "Matrix"; }
  void encodeWithCoder(KeyedArchiver& coder) const;
  // An archive whose element list does not match its shape gives a 0 x 0 matrix.
  void initWithCoder(KeyedUnarchiver& coder);

  // ---- text input and output ----
  // Appends the matrix text format to `view`.
  void write(std::string& view) const;
  // Reads the matrix text format; alerts on malformed input and keeps what was read.
  void matrixScan(std::string_view text);
  std::string toString() const;
  void print(std::string& view, std::int64_t width, std::int64_t afterDecimal) const;
  void print(std::string& view, const Formatter& format, std::int64_t width) const;

  // ---- utility family: error slot, tolerance, diagnostics ----
  int get_matrix_err();
  // Resets the slot to 0, the E_OK value, and leaves outputResults_ untouched.
  void clear_matrix_err() { matrix_err_ = 0; }
  void set_matrix_err(int code);
  void matrix_set_equals_tolerance(double tolerance);
  void matrix_unset_equals_tolerance();
  int sneq(double x, double y);
  // Returns the text accumulated through the private append hook. No member shown here empties it,
  // so it grows across calls.
  const std::string& outputResults() const { return outputResults_; }

  // ---- utility family: construction ----
  std::optional<Matrix> null_matrix_new();
  void matrix_init(Matrix* M);
  Matrix zero_matrix_new(std::int64_t rows, std::int64_t cols);
  Matrix unit_matrix_new(std::int64_t rows, std::int64_t cols);
  Matrix filled_matrix_new(std::int64_t rows, std::int64_t column, double val);
  std::optional<Matrix> identity_matrix_new(std::int64_t k);
  Matrix DW_matrix_new(std::int64_t k);
  std::vector<Matrix> matrix_block_new(const std::vector<std::map<std::string, double>>& specs);
  void matrix_block_zero(std::vector<Matrix>* list);
  std::vector<Matrix> matrix_array_new(std::int64_t count);
  std::vector<Matrix> matrix_array_new_with_size(std::int64_t count, std::int64_t rows, std::int64_t cols);
  void matrix_array_free(std::vector<Matrix>* list, std::int64_t n);
  std::optional<Matrix> matrix_seq(double start, double end, double step, int* err);
  Matrix matrix_reuse(const Matrix& M, std::int64_t rows, std::int64_t cols);
  int matrix_realloc(Matrix* M, std::int64_t rows, std::int64_t cols);
  void matrix_init_full(Matrix* M, std::int64_t rows, std::int64_t cols, const RowTable& table);
  std::optional<Matrix> matrix_shape(const Matrix* M, std::int64_t r, std::int64_t c);
  std::optional<Matrix> matrix_steal_data(Matrix* M);

  // ---- utility family: filling and scalar arithmetic ----
  void matrix_fill(Matrix* M, double val);
  void matrix_zero(Matrix* M);
  int matrix_zero_triangle(Matrix* M, char t);
  int matrix_zero_upper(Matrix* M);
  int matrix_zero_lower(Matrix* M);
  void matrix_multiply_by_scalar(Matrix* M, double x);
  int matrix_divide_by_scalar(Matrix* M, double x);
  void matrix_switch_sign(Matrix* M);
  void matrix_raise(Matrix* M, double p);
  int add_scalar_to_matrix(Matrix* M, double x);
  int subtract_scalar_from_matrix(Matrix* M, double x);

  // ---- utility family: copies and rows ----
  std::optional<Matrix> matrix_copy(const Matrix* M);
  // Like the other optional-returning members of the family, a result without a value must be
  // checked before use.
  std::optional<Matrix> matrix_copy_tmp(const Matrix* M);
  std::optional<Matrix> matrix_copy_transpose(const Matrix* M);
  std::optional<Matrix> matrix_copy_mod(const Matrix* M, int mod);
  int matrix_copy_values(Matrix* targ, const Matrix* src);
  int matrix_copy_data(Matrix* targ, const Matrix* src);
  int vector_copy_values(Matrix* targ, const Matrix* src);
  int matrix_copy_values_shaped(Matrix* targ, const Matrix* src);
  int matrix_copy_row(Matrix* targ, std::int64_t di, const Matrix* src, std::int64_t si);
  int matrix_get_row(const Matrix* M, std::int64_t i, Matrix* v);
  std::optional<Matrix> matrix_reverse_rows(const Matrix* M);
  std::optional<Matrix> matrix_reverse_cols(const Matrix* M);
  std::optional<Matrix> matrix_get_diagonal(const Matrix* M, int* err);

  // ---- utility family: transposition and symmetry ----
  int matrix_transpose_in_place(Matrix* M);
  int matrix_transpose(Matrix* targ, const Matrix* src);
  int square_matrix_transpose(Matrix* M);
  int matrix_add_self_transpose(Matrix* M);
  void matrix_xtr_symmetric(Matrix* M);
  int matrix_add_to(Matrix* targ, const Matrix* src);
  int matrix_add_transpose_to(Matrix* targ, const Matrix* src);
  int matrix_subtract_from(Matrix* targ, const Matrix* src);
  int matrix_subtract_reversed(const Matrix* a, Matrix* b);
  int matrix_I_minus(Matrix* M);
  int matrix_inscribe_I(Matrix* M, std::int64_t row, std::int64_t col, std::int64_t n);

  // ---- utility family: vectorisation ----
  int matrix_vectorize(Matrix* targ, const Matrix* src);
  std::optional<Matrix> matrix_vectorize_new(const Matrix* M);
  int matrix_unvectorize(Matrix* targ, const Matrix* src);
  int matrix_vectorize_h(Matrix* targ, const Matrix* src);
  int matrix_unvectorize_h(Matrix* targ, const Matrix* src);

  // ---- utility family: blocks, selection, extremes ----
  int matrix_inscribe_matrix(Matrix* targ, const Matrix* src, std::int64_t row, std::int64_t col, int mod);
  int matrix_extract_matrix(Matrix* targ, const Matrix* src, std::int64_t row, std::int64_t col, int mod);
  std::optional<Matrix> matrix_trim_rows(const Matrix* M, std::int64_t ttop, std::int64_t tbot, int* err);
  std::optional<Matrix> matrix_bool_sel(const Matrix* A, const Matrix* sel, bool rowsel, int* err);
  std::optional<Matrix> matrix_minmax(const Matrix* M, int mm, int rc, int idx, int* err);

  // ---- utility family: tests and norms ----
  int matrix_get_structure(const Matrix* M);
  bool matrix_xna_check(const Matrix* M);
  int is_identity_matrix(const Matrix* M);
  int is_zero_matrix(const Matrix* M);
  std::optional<Matrix> matrix_isfinite(const Matrix* M, int* err);
  int matrices_are_equal(const Matrix* a, const Matrix* b, int* err);
  double matrix_infinity_norm(const Matrix* M);
  double matrix_one_norm(const Matrix* M);
  double matrix_trace(const Matrix* M);

  // ---- utility family: names ----
  int matrix_set_colnames(Matrix* M, const std::vector<std::string>& names);
  int matrix_set_rownames(Matrix* M, const std::vector<std::string>& names);
  std::vector<std::string> matrix_get_colnames(const Matrix* M);
  std::vector<std::string> matrix_get_rownames(const Matrix* M);
  std::int64_t max_label_length(const std::vector<std::string>& names, std::int64_t n);
  std::int64_t max_numchars(const Matrix* M);

  // ---- statistics and sampling ----
  Matrix vector_from_series(const std::vector<double>& x, std::int64_t startobs, std::int64_t endobs);
  double vector_mean(const Matrix* v);
  double vector_variance(const Matrix* v);
  int matrix_random_fill(Matrix* M, int dist);
  std::optional<Matrix> random_matrix_new(std::int64_t rows, std::int64_t cols, int dist);
  std::optional<Matrix> matrix_resample(const Matrix* M, int* err);
  std::optional<Matrix> matrix_block_resample(const Matrix* M, std::int64_t blocklen, int* err);
  std::optional<Matrix> matrix_polroots(const Matrix* coeffs, int* err);
  double mexp_error_eps(std::int64_t k);
  double det_22(const Matrix* M, int* err);
  double det_33(const Matrix* M, int* err);
  double matrix_r_squared(const Matrix* y, const Matrix* X, const Matrix* b, int* err);
  int matrix_columnwise_product(const Matrix* A, const Matrix* B, Matrix* C);
  int matrix_qform(const Matrix* A, int amod, const Matrix* X, Matrix* C, int cmod);
  double scalar_qform(const Matrix* b, const Matrix* X, int* err);
  int matrix_diagonal_sandwich(const Matrix* d, const Matrix* X, Matrix* DXD);
  std::optional<Matrix> real_covariance_matrix(const Matrix* X, bool corr, Matrix* pxbar, Matrix* pssx, int* err);
  std::optional<Matrix> covariance_matrix(const Matrix* X, bool corr, int* err);
  void xtxlag(Matrix* targ, const Matrix* X, std::int64_t n, std::int64_t t, std::int64_t lag);
  std::optional<Matrix> matrix_covariogram(const Matrix* X, const Matrix* u, const Matrix* w, std::int64_t p,
                                           int* err);

 protected:
  // The row and column extents are protected, so a derived class can read and change them
  // directly. It must then keep data_.size() equal to m_ * n_ for get, set and rowPtr to stay
  // inside the buffer.
  std::int64_t m_ = 0;
  std::int64_t n_ = 0;
  // Row-major storage shared by the accessors, the block members and the arithmetic base.
  std::vector<double> data_;

 private:
  // Grants the CRTP base use of elements(), the one member that hands out the whole vector for
  // modification rather than single elements.
  friend class ElementwiseArithmetic<Matrix>;
  std::vector<double>& elements() { return data_; }
  // Concatenates onto outputResults_, so diagnostics pile up across calls instead of replacing
  // each other.
  void append(const std::string& text) { outputResults_ += text; }

  std::vector<std::string> columnNames_;
  std::vector<std::string> rowNames_;
  // Holds the code last stored in the slot, or 0 after clear_matrix_err. Being per object, it
  // travels with copies.
  int matrix_err_ = 0;
  std::string outputResults_;
};

}  // namespace velto
