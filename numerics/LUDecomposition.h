#pragma once
// LU factorisation with partial pivoting (P A = L U), left-looking Crout /
// Doolittle form, with determinant and solution of A X = B.
#include <cstdint>
#include <optional>
#include <vector>

#include "numerics/Matrix.h"

namespace velto {

class LUDecomposition {
 public:
  LUDecomposition() = default;
  explicit LUDecomposition(const Matrix& A) { decompose(A); }
  // Factors a copy of A; replaces every field.
  void decompose(const Matrix& A);

  // NO for a zero pivot, and for fewer rows than columns.
  bool isNonsingular() const;
  Matrix getL() const;
  Matrix getU() const;
  std::vector<std::int64_t> getPivot() const { return piv_; }
  std::vector<double> getDoublePivot() const;
  // Alerts and gives NaN for a non-square factorisation.
  double det() const;
  // Alerts and gives no result on a row-count mismatch or a singular factor.
  std::optional<Matrix> solve(const Matrix& B) const;

 private:
  Matrix LU_;
  std::int64_t m_ = 0;
  std::int64_t n_ = 0;
  std::int64_t pivsign_ = 1;
  std::vector<std::int64_t> piv_;
};

}  // namespace velto
