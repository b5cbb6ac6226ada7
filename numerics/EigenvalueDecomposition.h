#pragma once
// Eigenvalues and eigenvectors of a real square matrix. An exactly symmetric
// matrix takes Householder tridiagonalisation and the implicit QL iteration
// (eigenvalues ascending, V orthogonal); any other matrix takes the
// Hessenberg reduction and the shifted double-QR iteration to real Schur form.
// Non-finite input and a run past the iteration limit are reported as a
// failure (an alert, a false answer and NaN results) instead of looping.
#include <cstdint>
#include <vector>

#include "numerics/Matrix.h"

namespace velto {

class EigenvalueDecomposition {
 public:
  EigenvalueDecomposition() = default;
  explicit EigenvalueDecomposition(const Matrix& A) { eigenvalueDecomposition(A); }

  // Decomposes the leading n x n block (n = the column count); true on success.
  bool eigenvalueDecomposition(const Matrix& A);

  Matrix getV() const { return V_.copy(); }
  // The eigenvalue arrays themselves, not copies.
  std::vector<double>& getRealEigenvalues() { return d_; }
  std::vector<double>& getImagEigenvalues() { return e_; }
  Matrix getD() const;
  bool isSymmetric() const { return issymmetric_; }

  // Complex division (xr + i xi) / (yr + i yi) into cdivr / cdivi.
  void cdiv(double xr, double xi, double yr, double yi);
  double cdivr() const { return cdivr_; }
  double cdivi() const { return cdivi_; }

 private:
  // Copies the (scaled) elements in and runs the symmetric or general path.
  template <class Element>
  bool runPath(const Element& element);
  void tred2();
  bool tql2();
  void orthes();
  bool hqr2();
  void fail(const char* text);

  std::int64_t n_ = 0;
  bool issymmetric_ = false;
  std::vector<double> d_, e_;
  Matrix V_;
  Matrix H_;
  std::vector<double> ort_;
  double cdivr_ = 0.0, cdivi_ = 0.0;
};

}  // namespace velto
