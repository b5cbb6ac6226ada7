#pragma once
// Small dense linear algebra of the EM program: singular values with a rank
// threshold and pseudo-inverse, Cholesky factor and inverse. Failures raise
// std::runtime_error carrying the message the callers show.
#include <cstdint>

#include "emfit/EmContainers.h"

namespace velto::emfit {

inline constexpr double kEmEpsilon = 2.220446049250313e-16;

class EmSVD {
 public:
  // Decomposes the square (or tall) matrix A = U diag(w) V'; singular values
  // in decreasing order.
  explicit EmSVD(const EmMatrix& a);

  std::int64_t m = 0;
  std::int64_t n = 0;
  EmMatrix u;
  EmMatrix v;
  EmVector w;
  double tau = 0.0;
  EmMatrix inverse;  // filled by pseudoInverse

  // Number of singular values at or below the threshold.
  std::int64_t nullity() const;
};

// Fills the decomposition's pseudo-inverse; values below the threshold are raised to it first.
void pseudoInverse(EmSVD& svd);

class Cholesky {
 public:
  // Factors A = L L'; raises "need square matrix" or "Cholesky failed".
  explicit Cholesky(const EmMatrix& a);

  std::int64_t n = 0;
  EmMatrix l;
  std::int64_t status = 0;  // 0 ok, 2 not square, 3 not positive definite
};

// (L L')^-1 from the factor, written into out (re-shaped to n x n).
void choleskyInverse(const Cholesky& factor, EmMatrix& out);

class QRDecomposition {
 public:
  explicit QRDecomposition(const EmMatrix& a);

  // Solves R x = b; raises "attempting solve in a singular QR".
  void backSubstitution(const EmVector& b, EmVector& x) const;
  // Replaces Q R by the decomposition of Q R + u v'.
  void update(const EmVector& u, const EmVector& v);
  // Jacobi rotation of rows i and i+1 of R and Q'.
  void rotate(std::int64_t i, double a, double b);

  std::int64_t n = 0;
  EmMatrix qt;
  EmMatrix r;
  bool singular = false;
};

// A function of several variables for the line search and the solvers.
class EmFunction {
 public:
  virtual ~EmFunction() = default;
  virtual double value(const EmVector& x) = 0;
  double step = 1e-8;  // forward-difference factor
};

// A vector function of several variables.
class EmVectorFunction {
 public:
  virtual ~EmVectorFunction() = default;
  virtual void values(const EmVector& x, EmVector& f) = 0;
  double step = 1e-8;
};

// Backtracking line search from x0 along p; raises "Roundoff problem in lnsrch.".
void lnsrch(const EmVector& x0, double f0, const EmVector& g, EmVector& p, EmVector& x, double& f,
            double maximumStep, bool& check, EmFunction& function);
void forwardGradient(EmVector& x, double fx, EmVector& gradient, EmFunction& function);
void forwardJacobian(EmVector& x, const EmVector& fx, EmMatrix& jacobian, EmVectorFunction& function);
double halfSumOfSquares(const EmVector& f);

}  // namespace velto::emfit

namespace velto::emfit {
// Quasi-Newton minimiser; raises "too many iterations in dfpmin".
void dfpmin(EmVector& point, std::int64_t& iterations, double& minimum, EmFunction& function, double gtol);
// Broyden's root finder; raises "MAXITS exceeded in broydn", "singular Jacobian in broydn",
// "singular update in broydn".
void broydn(EmVector& point, bool& check, EmVectorFunction& function);
}  // namespace velto::emfit
