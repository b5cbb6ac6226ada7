/*
 * Dense numerical kernels for the EM fitting: a one-sided Jacobi singular value decomposition with
 * a rank threshold and pseudo-inverse, a Cholesky factor and its inverse, a Householder QR factor
 * that supports rank-one updates, a backtracking line search, and forward-difference gradients and
 * Jacobians. The SVD constructor fills u, v, w and tau, and pseudoInverse must run after it before
 * inverse holds anything. choleskyInverse reads only the lower factor left in l by the Cholesky
 * constructor. The QR update and rotate both rewrite r and qt in place, so the two stay a
 * consistent factorisation.
 */
#include "emfit/EmLinearAlgebra.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <utility>
#include <vector>

namespace velto::emfit {

// U starts as a copy of A and V as the identity; every rotation applied to two columns of U is
// applied to the same columns of V, so A V = U holds throughout and A = U diag(w) V' once the
// columns are normalised.
EmSVD::EmSVD(const EmMatrix& a) : m(a.rows()), n(a.columns()), u(a), v(a.columns(), a.columns()), w(a.columns()) {
  // One-sided Jacobi rotations on the columns of U until they are orthogonal;
  // the column norms are then the singular values.
  for (std::int64_t i = 0; i < n; ++i)
    for (std::int64_t j = 0; j < n; ++j) v[i][j] = i == j ? 1.0 : 0.0;
  // At most 60 sweeps; a sweep with no rotation means every column pair is already orthogonal to
  // working precision and ends the loop early.
  for (int sweep = 0; sweep < 60; ++sweep) {
    bool rotated = false;
    for (std::int64_t i = 0; i < n - 1; ++i) {
      for (std::int64_t j = i + 1; j < n; ++j) {
        // alpha and beta are the squared norms of columns i and j, gamma their dot product.
        double alpha = 0, beta = 0, gamma = 0;
        for (std::int64_t k = 0; k < m; ++k) {
          alpha += u[k][i] * u[k][i];
          beta += u[k][j] * u[k][j];
          gamma += u[k][i] * u[k][j];
        }
        // The pair is skipped when its columns are orthogonal relative to their norms; a zero
        // column gives gamma zero and is skipped too.
        if (gamma == 0.0 || std::fabs(gamma) <= kEmEpsilon * std::sqrt(alpha * beta)) continue;
        rotated = true;
        // t is the smaller-magnitude root of t^2 + 2 zeta t - 1 = 0, the tangent of the angle that
        // makes the two new columns orthogonal; the quotient form avoids cancellation. With alpha
        // equal to beta, zeta = 0, t = 1 and c = s = 1/sqrt(2).
        const double zeta = (beta - alpha) / (2.0 * gamma);
        const double t = (zeta >= 0 ? 1.0 : -1.0) / (std::fabs(zeta) + std::sqrt(1.0 + zeta * zeta));
        const double c = 1.0 / std::sqrt(1.0 + t * t);
        const double s = c * t;
        for (std::int64_t k = 0; k < m; ++k) {
          const double x = u[k][i], y = u[k][j];
          u[k][i] = c * x - s * y;
          u[k][j] = s * x + c * y;
        }
        for (std::int64_t k = 0; k < n; ++k) {
          const double x = v[k][i], y = v[k][j];
          v[k][i] = c * x - s * y;
          v[k][j] = s * x + c * y;
        }
      }
    }
    if (!rotated) break;
  }
  // Column norms become the singular values; nonzero columns are scaled to unit length, zero
  // columns stay zero and are completed below.
  for (std::int64_t j = 0; j < n; ++j) {
    double norm = 0;
    for (std::int64_t k = 0; k < m; ++k) norm += u[k][j] * u[k][j];
    norm = std::sqrt(norm);
    w[j] = norm;
    if (norm > 0)
      for (std::int64_t k = 0; k < m; ++k) u[k][j] /= norm;
  }
  // A zero singular value leaves its left vector empty: complete U with unit
  // vectors orthogonal to the others so that the pseudo-inverse sees them.
  for (std::int64_t j = 0; j < n; ++j) {
    if (w[j] > 0) continue;
    // Each standard basis vector is projected off the columns already orthonormal, and the
    // residual with the largest norm becomes column j.
    double bestNorm = -1;
    std::vector<double> best(static_cast<std::size_t>(m));
    for (std::int64_t e = 0; e < m; ++e) {
      std::vector<double> c(static_cast<std::size_t>(m), 0.0);
      c[static_cast<std::size_t>(e)] = 1.0;
      for (std::int64_t other = 0; other < n; ++other) {
        // Skips column j itself and zero-valued columns not yet completed; zero columns with
        // smaller index were filled on earlier passes and do count.
        if (other == j || (w[other] <= 0 && other > j)) continue;
        double dot = 0;
        for (std::int64_t k = 0; k < m; ++k) dot += c[static_cast<std::size_t>(k)] * u[k][other];
        for (std::int64_t k = 0; k < m; ++k) c[static_cast<std::size_t>(k)] -= dot * u[k][other];
      }
      double norm = 0;
      for (double x : c) norm += x * x;
      if (norm > bestNorm) {
        bestNorm = norm;
        best = c;
      }
    }
    // If every residual vanishes, the column is left zero.
    const double norm = std::sqrt(bestNorm);
    for (std::int64_t k = 0; k < m; ++k) u[k][j] = norm > 0 ? best[static_cast<std::size_t>(k)] / norm : 0.0;
  }
  // Decreasing order (Shell sort with increments 3h+1), columns moving along.
  std::int64_t inc = 1;
  // Increments grow 1, 4, 13, 40, ... until one exceeds n; the division at the top of the next
  // loop steps back down. For n = 5 the passes use 4 and then 1.
  do { inc = inc * 3 + 1; } while (inc <= n);
  do {
    inc /= 3;
    for (std::int64_t i = inc; i < n; ++i) {
      // Larger values move forward, so w ends non-increasing; the matching columns of U and V swap
      // with it to keep the factorisation.
      for (std::int64_t j = i; j >= inc && w[j - inc] < w[j]; j -= inc) {
        std::swap(w[j], w[j - inc]);
        for (std::int64_t k = 0; k < m; ++k) std::swap(u[k][j], u[k][j - inc]);
        for (std::int64_t k = 0; k < n; ++k) std::swap(v[k][j], v[k][j - inc]);
      }
    }
  } while (inc > 1);
  // A column pair is negated when more than half of its m + n entries are negative; negating both
  // U and V leaves U diag(w) V' unchanged.
  for (std::int64_t k = 0; k < n; ++k) {
    std::int64_t negative = 0;
    for (std::int64_t i = 0; i < m; ++i) negative += u[i][k] < 0;
    for (std::int64_t j = 0; j < n; ++j) negative += v[j][k] < 0;
    if (negative > (m + n) / 2) {
      for (std::int64_t i = 0; i < m; ++i) u[i][k] = -u[i][k];
      for (std::int64_t j = 0; j < n; ++j) v[j][k] = -v[j][k];
    }
  }
  // w[0] is the largest singular value after sorting, so the threshold scales with the matrix; an
  // empty matrix gets zero.
  tau = n > 0 ? 0.5 * std::sqrt(static_cast<double>(m + n + 1)) * w[0] * kEmEpsilon : 0.0;
}

std::int64_t EmSVD::nullity() const {
  std::int64_t count = 0;
  // Exact zero singular values are counted even when tau is zero.
  for (std::int64_t j = 0; j < n; ++j) count += w[j] <= tau;
  return count;
}

// w is modified in place; the result is V diag(1/w) U', an n by m matrix.
void pseudoInverse(EmSVD& svd) {
  for (std::int64_t k = 0; k < svd.n; ++k)
    if (svd.w[k] < svd.tau) svd.w[k] = svd.tau;
  svd.inverse.resize(svd.n, svd.m);
  for (std::int64_t i = 0; i < svd.n; ++i) {
    for (std::int64_t j = 0; j < svd.m; ++j) {
      double sum = 0;
      for (std::int64_t k = 0; k < svd.n; ++k)
        if (svd.w[k] != 0.0) sum += svd.v[i][k] * svd.u[j][k] / svd.w[k];
      svd.inverse[i][j] = sum;
    }
  }
}

// l starts as a copy of A; only its upper triangle is read as input, while L is written into the
// lower triangle, so A is taken to be symmetric.
Cholesky::Cholesky(const EmMatrix& a) : n(a.rows()), l(a) {
  if (a.rows() != a.columns()) {
    status = 2;
    throw std::runtime_error("need square matrix");
  }
  for (std::int64_t i = 0; i < n; ++i) {
    for (std::int64_t j = i; j < n; ++j) {
      double s = l[i][j];
      for (std::int64_t k = 0; k < i; ++k) s -= l[i][k] * l[j][k];
      if (i == j) {
        // The negated comparison also rejects a NaN pivot.
        if (!(s > 0.0)) {
          status = 3;
          throw std::runtime_error("Cholesky failed");
        }
        l[i][i] = std::sqrt(s);
      } else {
        l[j][i] = s / l[i][i];
      }
    }
  }
  // Clears what is left of A above the diagonal so l holds L alone.
  for (std::int64_t i = 0; i < n; ++i)
    for (std::int64_t j = i + 1; j < n; ++j) l[i][j] = 0.0;
}

void choleskyInverse(const Cholesky& factor, EmMatrix& out) {
  const std::int64_t n = factor.n;
  const EmMatrix& l = factor.l;
  out.resize(n, n);
  // Lower-triangular L^-1 stored transposed in the upper triangle: out[j][i] for j <= i.
  for (std::int64_t i = 0; i < n; ++i) {
    for (std::int64_t j = 0; j <= i; ++j) {
      double s = i == j ? 1.0 : 0.0;
      // Forward substitution for row i of L^-1; out[j][k] already holds L^-1 entry (k, j) for k
      // below i.
      for (std::int64_t k = j; k < i; ++k) s -= l[i][k] * out[j][k];
      out[j][i] = s / l[i][i];
    }
  }
  // A^-1 = L^-T L^-1: entry (r, c) = sum over k >= max(r, c) of Linv[k][r] Linv[k][c].
  EmMatrix inv(n, n);
  for (std::int64_t r = 0; r < n; ++r) {
    for (std::int64_t c = r; c < n; ++c) {
      double s = 0;
      // Only entries with c at least r are summed, then mirrored.
      for (std::int64_t k = c; k < n; ++k) s += out[r][k] * out[c][k];
      inv[r][c] = s;
      inv[c][r] = s;
    }
  }
  // The product reads out while it runs, hence the separate matrix copied back at the end.
  for (std::int64_t r = 0; r < n; ++r)
    for (std::int64_t c = 0; c < n; ++c) out[r][c] = inv[r][c];
}

}  // namespace velto::emfit

namespace velto::emfit {

// Householder reflections on columns 0 to n-2 of a copy of A; each reflector vector stays in
// column k of r from the diagonal down, c[k] is its normalising factor and d[k] the diagonal of R.
QRDecomposition::QRDecomposition(const EmMatrix& a) : n(a.rows()), qt(a.rows(), a.rows()), r(a) {
  if (a.rows() != a.columns()) throw std::runtime_error("need square matrix");
  std::vector<double> c(static_cast<std::size_t>(n)), d(static_cast<std::size_t>(n));
  for (std::int64_t k = 0; k + 1 < n; ++k) {
    double scale = 0;
    for (std::int64_t i = k; i < n; ++i) scale = std::max(scale, std::fabs(r[i][k]));
    // A column that is zero from the diagonal down marks the matrix singular and leaves c[k] zero,
    // which later skips that reflector when Q' is built.
    if (scale == 0.0) {
      singular = true;
      c[k] = d[k] = 0.0;
      continue;
    }
    // Scaling by the largest magnitude keeps the sum of squares from overflowing.
    for (std::int64_t i = k; i < n; ++i) r[i][k] /= scale;
    double sum = 0;
    for (std::int64_t i = k; i < n; ++i) sum += r[i][k] * r[i][k];
    // sigma carries the sign of the diagonal so adding it cannot cancel; R's diagonal then becomes
    // -scale*sigma.
    const double sigma = std::copysign(std::sqrt(sum), r[k][k]);
    r[k][k] += sigma;
    c[k] = sigma * r[k][k];
    d[k] = -scale * sigma;
    for (std::int64_t j = k + 1; j < n; ++j) {
      double s = 0;
      for (std::int64_t i = k; i < n; ++i) s += r[i][k] * r[i][j];
      // Applies the reflector I - v v'/c[k] to each later column.
      const double tau = s / c[k];
      for (std::int64_t i = k; i < n; ++i) r[i][j] -= tau * r[i][k];
    }
  }
  if (n > 0) {
    // The last column needs no reflector; its diagonal is taken as it stands.
    d[n - 1] = r[n - 1][n - 1];
    if (d[n - 1] == 0.0) singular = true;
  }
  for (std::int64_t i = 0; i < n; ++i)
    for (std::int64_t j = 0; j < n; ++j) qt[i][j] = i == j ? 1.0 : 0.0;
  // Q' is built by applying the reflectors in order to the identity.
  for (std::int64_t k = 0; k + 1 < n; ++k) {
    if (c[k] == 0.0) continue;
    for (std::int64_t j = 0; j < n; ++j) {
      double s = 0;
      for (std::int64_t i = k; i < n; ++i) s += r[i][k] * qt[i][j];
      s /= c[k];
      for (std::int64_t i = k; i < n; ++i) qt[i][j] -= s * r[i][k];
    }
  }
  // With Q' built, the reflector vectors below the diagonal are cleared and the diagonal receives
  // d.
  for (std::int64_t i = 0; i < n; ++i) {
    r[i][i] = d[i];
    for (std::int64_t j = 0; j < i; ++j) r[i][j] = 0.0;
  }
}

// Uses only R, so for A x = b the caller passes Q' b.
void QRDecomposition::backSubstitution(const EmVector& b, EmVector& x) const {
  if (singular) throw std::runtime_error("attempting solve in a singular QR");
  x.resize(n);
  for (std::int64_t i = n - 1; i >= 0; --i) {
    double sum = b[i];
    for (std::int64_t j = i + 1; j < n; ++j) sum -= r[i][j] * x[j];
    x[i] = sum / r[i][i];
  }
}

// c and s are in the ratio a:b with unit length, computed from the smaller-to-larger ratio to
// avoid overflow; for a = 3, b = 4, f = 0.75, s = 0.8 and c = 0.6.
void QRDecomposition::rotate(std::int64_t i, double a, double b) {
  double c, s;
  if (a == 0.0) {
    c = 0.0;
    s = b >= 0.0 ? 1.0 : -1.0;
  } else if (std::fabs(a) > std::fabs(b)) {
    const double f = b / a;
    c = std::copysign(1.0 / std::sqrt(1.0 + f * f), a);
    s = f * c;
  } else {
    const double f = a / b;
    s = std::copysign(1.0 / std::sqrt(1.0 + f * f), b);
    c = f * s;
  }
  // R is rotated only from column i on, the entries to its left being taken as zero in both rows.
  for (std::int64_t j = i; j < n; ++j) {
    const double y = r[i][j], z = r[i + 1][j];
    r[i][j] = c * y - s * z;
    r[i + 1][j] = s * y + c * z;
  }
  for (std::int64_t j = 0; j < n; ++j) {
    const double y = qt[i][j], z = qt[i + 1][j];
    qt[i][j] = c * y - s * z;
    qt[i + 1][j] = s * y + c * z;
  }
}

void QRDecomposition::update(const EmVector& u, const EmVector& v) {
  EmVector w(n);
  for (std::int64_t i = 0; i < n; ++i) w[i] = u[i];
  // k is the last nonzero entry of u, or 0 when u is zero.
  std::int64_t k = n - 1;
  while (k >= 0 && w[k] == 0.0) --k;
  if (k < 0) k = 0;
  auto hypot = [](double a, double b) {
    if (a == 0.0) return std::fabs(b);
    if (std::fabs(a) < std::fabs(b)) std::swap(a, b);
    const double f = b / a;
    return std::fabs(a) * std::sqrt(1.0 + f * f);
  };
  // Bottom-up rotations fold w into w[0] while rotating qt and r alike, leaving R upper
  // Hessenberg.
  for (std::int64_t i = k - 1; i >= 0; --i) {
    rotate(i, w[i], -w[i + 1]);
    w[i] = hypot(w[i], w[i + 1]);
  }
  // Q' u is now w[0] times the first unit vector, so the rank-one term changes only row 0 of R.
  for (std::int64_t j = 0; j < n; ++j) r[0][j] += w[0] * v[j];
  // A second sweep of rotations removes the subdiagonal down to row k, restoring an
  // upper-triangular R.
  for (std::int64_t i = 0; i < k; ++i) rotate(i, r[i][i], -r[i + 1][i]);
  // The flag is only set here, never reset.
  for (std::int64_t i = 0; i < n; ++i)
    if (r[i][i] == 0.0) singular = true;
}

void lnsrch(const EmVector& x0, double f0, const EmVector& g, EmVector& p, EmVector& x, double& f,
            double maximumStep, bool& check, EmFunction& function) {
  const std::int64_t n = x0.count();
  x.resize(n);
  check = false;
  double length = 0;
  for (std::int64_t i = 0; i < n; ++i) length += p[i] * p[i];
  length = std::sqrt(length);
  // The caller's p is rescaled in place when it exceeds maximumStep.
  if (length > maximumStep)
    for (std::int64_t i = 0; i < n; ++i) p[i] *= maximumStep / length;
  double slope = 0;
  for (std::int64_t i = 0; i < n; ++i) slope += g[i] * p[i];
  // A direction that does not descend, or an empty vector, raises the error.
  if (n == 0 || slope >= 0.0) throw std::runtime_error("Roundoff problem in lnsrch.");
  double test = 0;
  // test is the largest step component relative to |x0| floored at 1; below minimum, lambda no
  // longer changes x in floating point.
  for (std::int64_t i = 0; i < n; ++i) test = std::max(test, std::fabs(p[i]) / std::max(std::fabs(x0[i]), 1.0));
  const double minimum = kEmEpsilon / test;
  double lambda = 1.0, lambda2 = 0.0, f2 = 0.0;
  for (bool first = true;; first = false) {
    for (std::int64_t i = 0; i < n; ++i) x[i] = x0[i] + lambda * p[i];
    f = function.value(x);
    // x is reset to x0 and check set to report no acceptable decrease; f keeps the value at the
    // last trial point.
    if (lambda < minimum) {
      for (std::int64_t i = 0; i < n; ++i) x[i] = x0[i];
      check = true;
      return;
    }
    // Sufficient-decrease test with factor 1e-4 on the directional slope.
    if (f <= f0 + 1e-4 * lambda * slope) return;
    double trial;
    if (first) {
      // First backtrack: minimiser of the quadratic through f0, the slope and f at lambda = 1.
      trial = -slope / (2.0 * (f - f0 - slope));
    } else {
      // Later backtracks fit a cubic through the last two trial points.
      const double r1 = f - f0 - lambda * slope;
      const double r2 = f2 - f0 - lambda2 * slope;
      const double a = (r1 / (lambda * lambda) - r2 / (lambda2 * lambda2)) / (lambda - lambda2);
      const double b = (-lambda2 * r1 / (lambda * lambda) + lambda * r2 / (lambda2 * lambda2)) / (lambda - lambda2);
      if (a == 0.0) {
        trial = -slope / (2.0 * b);
      } else {
        const double disc = b * b - 3.0 * a * slope;
        // A negative discriminant has no cubic minimiser, so the step is halved.
        if (disc < 0.0) trial = 0.5 * lambda;
        else if (b <= 0.0) trial = (-b + std::sqrt(disc)) / (3.0 * a);
        else trial = -slope / (b + std::sqrt(disc));
      }
      // Trials are capped at half the current lambda and, below, floored at a tenth of it.
      trial = std::min(trial, 0.5 * lambda);
    }
    lambda2 = lambda;
    f2 = f;
    lambda = std::max(trial, 0.1 * lambda);
  }
}

void forwardGradient(EmVector& x, double fx, EmVector& gradient, EmFunction& function) {
  const std::int64_t n = x.count();
  gradient.resize(n);
  for (std::int64_t i = 0; i < n; ++i) {
    const double saved = x[i];
    // h is step times |x_i|, or step itself when x_i is zero.
    double h = function.step * std::fabs(saved);
    if (h == 0.0) h = function.step;
    x[i] = saved + h;
    // Re-reading h as the difference actually stored in x makes the divisor match the
    // representable change.
    h = x[i] - saved;
    gradient[i] = (function.value(x) - fx) / h;
    // Restoring each coordinate leaves x as it came in.
    x[i] = saved;
  }
}

void forwardJacobian(EmVector& x, const EmVector& fx, EmMatrix& jacobian, EmVectorFunction& function) {
  const std::int64_t n = x.count();
  const std::int64_t m = fx.count();
  jacobian.resize(m, n);
  EmVector f(m);
  for (std::int64_t j = 0; j < n; ++j) {
    const double saved = x[j];
    double h = function.step * std::fabs(saved);
    if (h == 0.0) h = function.step;
    x[j] = saved + h;
    h = x[j] - saved;
    // One call per column fills the whole column of the Jacobian.
    function.values(x, f);
    for (std::int64_t i = 0; i < m; ++i) jacobian[i][j] = (f[i] - fx[i]) / h;
    x[j] = saved;
  }
}

double halfSumOfSquares(const EmVector& f) {
  double sum = 0;
  for (std::int64_t i = 0; i < f.count(); ++i) sum += f[i] * f[i];
  return 0.5 * sum;
}

}  // namespace velto::emfit
