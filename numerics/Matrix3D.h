#pragma once
// Dense m x n x k array of doubles in one contiguous buffer, element (i, j, l)
// at (i * n + j) * k + l (slices fastest), with the design of Matrix:
// sizing, block access by ranges and index lists, binding along each axis,
// element-wise arithmetic, packed copies, archiving and a text format.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "numerics/ElementOps.h"

namespace velto {

class KeyedArchiver;
class KeyedUnarchiver;

class Matrix3D : public ElementwiseArithmetic<Matrix3D> {
 public:
  using IndexList = std::vector<std::int64_t>;
  using Table = std::vector<std::vector<std::vector<double>>>;
  using Formatter = std::function<std::string(double)>;

  Matrix3D() = default;
  Matrix3D(std::int64_t rows, std::int64_t cols, std::int64_t slices, double value = 0.0);

  // ---- creation and sizing ----
  void create();
  void matrix(std::int64_t rows, std::int64_t cols, std::int64_t slices);
  void matrix(std::int64_t rows, std::int64_t cols, std::int64_t slices, double val);
  void resize(std::int64_t rows, std::int64_t cols, std::int64_t slices);
  void matrix(const Table& table);
  void matrix(const Table& table, std::int64_t rows, std::int64_t cols, std::int64_t slices);
  // Column-packed within each slice, slice after slice; alerts when the
  // length is not rows * cols * slices.
  void matrix(const std::vector<double>& array, std::int64_t sizeval, std::int64_t row, std::int64_t column);

  // ---- copies ----
  Matrix3D copy() const { return *this; }
  Matrix3D clone() const { return *this; }
  Matrix3D constructWithCopy(const Table& table, std::int64_t rows, std::int64_t cols, std::int64_t slices) const;
  void getArray(const Matrix3D& other) { *this = other; }
  void getArrayCopy(Matrix3D& other) const { other = *this; }
  std::vector<double> getColumnPackedCopy() const;
  std::vector<double> getRowPackedCopy() const { return data_; }

  // ---- dimensions and elements ----
  std::int64_t getRowDimension() const { return m_; }
  std::int64_t getColumnDimension() const { return n_; }
  std::int64_t getSliceDimension() const { return k_; }
  double get(std::int64_t row, std::int64_t col, std::int64_t slice) const { return data_[index(row, col, slice)]; }
  void set(std::int64_t row, std::int64_t col, std::int64_t slice, double val) { data_[index(row, col, slice)] = val; }
  const std::vector<double>& arrayA() const { return data_; }
  // Replaces the elements; the size must be m * n * k (otherwise nothing changes).
  bool setArrayA(std::vector<double> values);

  // ---- blocks (inclusive ranges; an empty list is an extent of 0) ----
  Matrix3D getMatrix(std::int64_t i0, std::int64_t i1, std::int64_t j0, std::int64_t j1, std::int64_t l0,
                     std::int64_t l1) const;
  Matrix3D getMatrix(const IndexList& rows, const IndexList& cols, const IndexList& slices) const;
  Matrix3D getMatrix(std::int64_t i0, std::int64_t i1, const IndexList& cols, const IndexList& slices) const;
  Matrix3D getMatrix(const IndexList& rows, std::int64_t j0, std::int64_t j1, const IndexList& slices) const;
  void setMatrix(std::int64_t i0, std::int64_t i1, std::int64_t j0, std::int64_t j1, std::int64_t l0, std::int64_t l1,
                 const Matrix3D& X);
  void setMatrix(const IndexList& rows, const IndexList& cols, const IndexList& slices, const Matrix3D& X);
  void setMatrix(const IndexList& rows, std::int64_t j0, std::int64_t j1, std::int64_t l0, std::int64_t l1,
                 const Matrix3D& X);
  void setMatrix(std::int64_t i0, std::int64_t i1, const IndexList& cols, const IndexList& slices, const Matrix3D& X);

  // ---- binding: no result (after the alert) when the other axes differ ----
  std::optional<Matrix3D> rbind(const Matrix3D& B) const;
  std::optional<Matrix3D> cbind(const Matrix3D& B) const;
  std::optional<Matrix3D> kbind(const Matrix3D& B) const;

  // ---- tests and reductions ----
  bool isSquare() const { return n_ == k_; }
  bool isSymmetric() const;
  double trace() const;

  // ---- arithmetic ----
  bool checkMatrixDimensions(const Matrix3D& B) const;

  // ---- generators ----
  Matrix3D random(std::int64_t rows, std::int64_t cols, std::int64_t slices) const;
  Matrix3D identity(std::int64_t rows, std::int64_t cols, std::int64_t slices) const;

  // ---- keyed archive: "m", "n", "k", "ArrayA" ----
  static std::string archiveClassName() { return "Matrix3D"; }
  void encodeWithCoder(KeyedArchiver& coder) const;
  void initWithCoder(KeyedUnarchiver& coder);

  // ---- text ----
  // Appends the text format: comments, the size line "m\tn\tk", then one
  // line per row (columns in order, each column's slices in order).
  void write(std::string& view) const;
  void matrixScan(std::string_view text);
  std::string toString() const;
  void print(std::string& view, std::int64_t width, std::int64_t afterDecimal) const;
  void print(std::string& view, const Formatter& format, std::int64_t width) const;

 private:
  std::size_t index(std::int64_t i, std::int64_t j, std::int64_t l) const {
    return static_cast<std::size_t>((i * n_ + j) * k_ + l);
  }
  friend class ElementwiseArithmetic<Matrix3D>;
  std::vector<double>& elements() { return data_; }

  std::int64_t m_ = 0, n_ = 0, k_ = 0;
  std::vector<double> data_;
};

}  // namespace velto
