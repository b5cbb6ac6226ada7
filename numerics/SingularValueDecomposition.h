#pragma once
// Singular-value decomposition A = U S V' (the Golub-Kahan-Reinsch method:
// bidiagonalisation, then implicit-shift QR): U m x nu, V n x n, singular
// values descending. Meant for m >= n; for m < n the result need not
// reproduce A, but nothing is read outside the factors. Non-finite input and a run past the iteration limit are
// reported as a failure (an alert and NaN singular values).
#include <cstdint>
#include <vector>

#include "numerics/Matrix.h"

namespace velto {

class SingularValueDecomposition {
 public:
  SingularValueDecomposition() = default;
  explicit SingularValueDecomposition(const Matrix& A) { decompose(A); }
  // Decomposes a working copy of A; true on success.
  bool decompose(const Matrix& A);

  // m x min(m + 1, n): U whole for m >= n.
  Matrix getU() const { return U_.copy(); }
  Matrix getV() const { return V_.copy(); }
  // The array itself, not a copy.
  std::vector<double>& getSingularValues() { return s_; }
  Matrix getS() const;
  // 0 for an empty matrix.
  double norm2() const;
  // NaN for an empty matrix and for the zero matrix.
  double cond() const;
  std::int64_t rank() const;

 private:
  Matrix U_, V_;
  std::vector<double> s_;
  std::int64_t m_ = 0, n_ = 0;
};

}  // namespace velto
