#pragma once
// A matrix view that keeps its elements in an inner Matrix and offers them
// under element, row and column names; the base of the evaluation's
// confusion and cost matrices and the holder of the minimiser's factor.
// The storage inherited from Matrix stays 0 x 0.
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "numerics/Matrix.h"

namespace velto {

class MatrixCore : public Matrix {
 public:
  MatrixCore() = default;

  // Each construct operation installs a new inner matrix.
  void matrix(std::int64_t rows, std::int64_t cols);
  void matrixScan(std::string_view text);
  // Copies the table into a new inner matrix of the previous inner matrix's
  // shape (the table's own shape when there was none).
  void matrix(const RowTable& table);
  virtual std::unique_ptr<MatrixCore> clone() const;

  double getElement(std::int64_t row, std::int64_t col) const;
  void setElement(std::int64_t row, std::int64_t col, double val);
  void addElement(std::int64_t row, std::int64_t col, double val);
  std::int64_t numRows() const;
  std::int64_t numColumns() const;
  std::vector<double> getRow(std::int64_t row) const;
  std::vector<double> getColumn(std::int64_t col) const;
  void setRow(std::int64_t row, const std::vector<double>& values);
  void setColumn(std::int64_t col, const std::vector<double>& values);
  // The inner matrix itself, shared (null without one).
  std::shared_ptr<Matrix> getMatrix() const { return m_Matrix; }

  MatrixCore add(const MatrixCore& other) const;
  MatrixCore multiply(const MatrixCore& other) const;
  MatrixCore transpose() const;

  bool isSymmetric() const;
  std::optional<std::string> toString() const;
  void write(std::string& view) const;
  double hypot(double a, double b) const;

 protected:
  // Copies the inner matrix into `target` (used by clone in subclasses).
  void copyInnerInto(MatrixCore& target) const;

 private:
  std::shared_ptr<Matrix> m_Matrix;
};

}  // namespace velto
