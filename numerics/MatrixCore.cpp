/*
 * Wraps a shared inner Matrix and routes every element, shape, arithmetic and text request to it.
 * When the inner matrix is absent, reads fall back to 0, empty rows, false or nullopt, and writes
 * do nothing. Each construct call builds a fresh inner matrix and only then swaps it in, so a
 * handle taken earlier through getMatrix keeps the old one alive. add, multiply and transpose
 * return a new MatrixCore that lacks an inner matrix when either operand lacks one or the inner
 * operation yields no result. clone deep-copies through copyInnerInto.
 */
#include "numerics/MatrixCore.h"

#include <cmath>

namespace velto {

void MatrixCore::matrix(std::int64_t rows, std::int64_t cols) {
  auto inner = std::make_shared<Matrix>();
  inner->matrix(rows, cols);
  // Installed only after it is fully built; earlier holders of the shared pointer keep the
  // previous matrix.
  m_Matrix = std::move(inner);
}

void MatrixCore::matrixScan(std::string_view text) {
  auto inner = std::make_shared<Matrix>();
  inner->matrixScan(text);
  m_Matrix = std::move(inner);
}

void MatrixCore::matrix(const RowTable& table) {
  std::int64_t rows = static_cast<std::int64_t>(table.size());
  // The column count comes from the first row only; an empty table gives 0 x 0.
  std::int64_t cols = table.empty() ? 0 : static_cast<std::int64_t>(table[0].size());
  // An existing inner matrix's shape wins over the table's. For example, an inner 3 x 2 with a 2 x
  // 2 table still gives a 3 x 2 matrix, which Matrix::matrix then fills from the table.
  if (m_Matrix) {
    rows = m_Matrix->getRowDimension();
    cols = m_Matrix->getColumnDimension();
  }
  auto inner = std::make_shared<Matrix>(rows, cols);
  inner->matrix(table);
  m_Matrix = std::move(inner);
}

void MatrixCore::copyInnerInto(MatrixCore& target) const {
  // Builds a separate Matrix from copy(), so the clone shares no elements with this object; an
  // absent inner stays absent.
  target.m_Matrix = m_Matrix ? std::make_shared<Matrix>(m_Matrix->copy()) : nullptr;
}

std::unique_ptr<MatrixCore> MatrixCore::clone() const {
  auto c = std::make_unique<MatrixCore>();
  copyInnerInto(*c);
  return c;
}

double MatrixCore::getElement(std::int64_t row, std::int64_t col) const {
  return m_Matrix ? m_Matrix->get(row, col) : 0.0;
}

void MatrixCore::setElement(std::int64_t row, std::int64_t col, double val) {
  if (m_Matrix) m_Matrix->set(row, col, val);
}

void MatrixCore::addElement(std::int64_t row, std::int64_t col, double val) {
  // A read-modify-write through get and set, e.g. 2 plus 0.5 stores 2.5.
  if (m_Matrix) m_Matrix->set(row, col, m_Matrix->get(row, col) + val);
}

std::int64_t MatrixCore::numRows() const { return m_Matrix ? m_Matrix->getRowDimension() : 0; }
std::int64_t MatrixCore::numColumns() const { return m_Matrix ? m_Matrix->getColumnDimension() : 0; }

std::vector<double> MatrixCore::getRow(std::int64_t row) const {
  std::vector<double> out;
  // Without an inner matrix numColumns is 0, so the result is empty; the row index is passed on
  // unchecked.
  for (std::int64_t j = 0; j < numColumns(); ++j) out.push_back(getElement(row, j));
  return out;
}

std::vector<double> MatrixCore::getColumn(std::int64_t col) const {
  std::vector<double> out;
  for (std::int64_t i = 0; i < numRows(); ++i) out.push_back(getElement(i, col));
  return out;
}

void MatrixCore::setRow(std::int64_t row, const std::vector<double>& values) {
  // Writes min(values.size(), numColumns()) entries: with 3 columns and 5 values the last two are
  // dropped, and a shorter vector leaves the rest of the row unchanged.
  for (std::size_t i = 0; i < values.size() && static_cast<std::int64_t>(i) < numColumns(); ++i)
    setElement(row, static_cast<std::int64_t>(i), values[i]);
}

void MatrixCore::setColumn(std::int64_t col, const std::vector<double>& values) {
  for (std::int64_t i = 0; i < numRows() && i < static_cast<std::int64_t>(values.size()); ++i)
    setElement(i, col, values[i]);
}

MatrixCore MatrixCore::add(const MatrixCore& other) const {
  MatrixCore out;
  // out keeps no inner matrix when either side lacks one or plus yields no result.
  if (m_Matrix && other.m_Matrix)
    if (auto sum = m_Matrix->plus(*other.m_Matrix)) out.m_Matrix = std::make_shared<Matrix>(std::move(*sum));
  return out;
}

MatrixCore MatrixCore::multiply(const MatrixCore& other) const {
  MatrixCore out;
  if (m_Matrix && other.m_Matrix)
    if (auto product = m_Matrix->timesMatrix(*other.m_Matrix))
      out.m_Matrix = std::make_shared<Matrix>(std::move(*product));
  return out;
}

MatrixCore MatrixCore::transpose() const {
  MatrixCore out;
  if (m_Matrix) out.m_Matrix = std::make_shared<Matrix>(m_Matrix->transpose());
  return out;
}

bool MatrixCore::isSymmetric() const { return m_Matrix && m_Matrix->isSymmetric(); }

std::optional<std::string> MatrixCore::toString() const {
  // nullopt tells "no inner matrix" apart from an empty listing.
  if (!m_Matrix) return std::nullopt;
  return m_Matrix->toString();
}

void MatrixCore::write(std::string& view) const {
  if (m_Matrix) m_Matrix->write(view);
}

// Uses std::hypot, which avoids overflow in the intermediate squares; the matrix is not consulted.
double MatrixCore::hypot(double a, double b) const { return std::hypot(a, b); }

}  // namespace velto
