/*
 * Computes the singular value decomposition A = U S V' of a copied matrix. It reduces the copy to
 * bidiagonal form with alternating column and row Householder reflections, then accumulates those
 * reflections into U and V. Implicit-shift QR sweeps then drive the superdiagonal to zero and
 * store the singular values in descending order. decompose fills m_, n_, s_, U_ and V_, which
 * getS, norm2, cond and rank read afterwards. On failure it alerts, fills s_ with NaN and returns
 * false.
 */
#include "numerics/SingularValueDecomposition.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "numerics/ElementOps.h"
#include "platform/core/Alert.h"

namespace velto {

namespace {
// Together, kEps and kTiny set the threshold under which an e or s entry counts as zero relative
// to its neighbours; kSweepsPerValue sets the QR step budget.
constexpr double kEps = 2.220446049250313e-16;
constexpr double kTiny = 1.6033346880071782e-291;
constexpr int kSweepsPerValue = 75;
}  // namespace

bool SingularValueDecomposition::decompose(const Matrix& Arg) {
  Matrix work = Arg.copy();
  const int m = static_cast<int>(Arg.getRowDimension());
  const int n = static_cast<int>(Arg.getColumnDimension());
  m_ = m;
  n_ = n;
  const int nu = std::min(m, n);
  // For m < n the sweeps touch column m of U, so U keeps min(m + 1, n) columns.
  const int ucols = std::min(m + 1, n);
  s_.assign(static_cast<std::size_t>(std::max(ucols, 0)), 0.0);
  U_.matrix(m, std::max(ucols, 0));
  V_ = V_.identity(n, n);
  // An empty matrix returns true with zeroed singular values, an identity V and no sweeps.
  if (m == 0 || n == 0) return true;
  for (double v : Arg.arrayA())
    if (!std::isfinite(v)) {
      // s_ is set to NaN so that the accessors also reflect the failure.
      std::fill(s_.begin(), s_.end(), std::numeric_limits<double>::quiet_NaN());
      runAlert("Singular Value Decomposition Error", "Matrix elements must be finite.");
      return false;
    }
  // Below the negligibility threshold every element would count as zero, and
  // large elements overflow the sums of squares: such a matrix is scaled,
  // which leaves U and V alone; the singular values are scaled back.
  double largest = 0.0;
  for (double v : Arg.arrayA()) largest = std::max(largest, std::fabs(v));
  // Scaling by a power of two through ldexp changes only exponents, so the relative precision of
  // the elements is kept, and the loop near the end multiplies the singular values back.
  const int exponent = elementops::safeScaleExponent(largest);
  double* Ad = work.rowPtr(0);
  if (exponent != 0)
    for (std::size_t k = 0; k < Arg.arrayA().size(); ++k) Ad[k] = std::ldexp(Ad[k], -exponent);
  double* Ud = U_.rowPtr(0);
  double* Vd = V_.rowPtr(0);
  // Row-major accessors; U strides by ucols, not n.
  auto A = [&](int i, int j) -> double& { return Ad[i * n + j]; };
  auto U = [&](int i, int j) -> double& { return Ud[i * ucols + j]; };
  auto V = [&](int i, int j) -> double& { return Vd[i * n + j]; };
  auto& s = s_;
  std::vector<double> e(static_cast<std::size_t>(n), 0.0), wk(static_cast<std::size_t>(m), 0.0);

  // nct counts the column reflections and nrt the row reflections; m = 4, n = 3 gives nct = 3 and
  // nrt = 1.
  const int nct = std::min(m - 1, n);
  const int nrt = std::max(0, std::min(n - 2, m));
  for (int k = 0; k < std::max(nct, nrt); ++k) {
    // s[k] takes the norm of column k from row k down, with the sign of A(k, k) so that adding 1
    // below cannot cancel; the scaled column is the reflection vector, and the negated s[k] is the
    // new diagonal entry.
    if (k < nct) {
      s[k] = 0;
      for (int i = k; i < m; ++i) s[k] = std::hypot(s[k], A(i, k));
      if (s[k] != 0.0) {
        if (A(k, k) < 0.0) s[k] = -s[k];
        for (int i = k; i < m; ++i) A(i, k) /= s[k];
        A(k, k) += 1.0;
      }
      s[k] = -s[k];
    }
    // Applies the column reflection to the columns to the right; row k of the result lands in e,
    // where the row reflection works on it.
    for (int j = k + 1; j < n; ++j) {
      if (k < nct && s[k] != 0.0) {
        double t = 0;
        for (int i = k; i < m; ++i) t += A(i, k) * A(i, j);
        t = -t / A(k, k);
        for (int i = k; i < m; ++i) A(i, j) += t * A(i, k);
      }
      e[j] = A(k, j);
    }
    if (k < nct)
      for (int i = k; i < m; ++i) U(i, k) = A(i, k);
    // Same construction on e, applied to the lower-right block of A through the accumulator wk;
    // the vector is kept in column k of V, and e[k] becomes the superdiagonal.
    if (k < nrt) {
      e[k] = 0;
      for (int i = k + 1; i < n; ++i) e[k] = std::hypot(e[k], e[i]);
      if (e[k] != 0.0) {
        if (e[k + 1] < 0.0) e[k] = -e[k];
        for (int i = k + 1; i < n; ++i) e[i] /= e[k];
        e[k + 1] += 1.0;
      }
      e[k] = -e[k];
      if (k + 1 < m && e[k] != 0.0) {
        for (int i = k + 1; i < m; ++i) wk[i] = 0.0;
        for (int j = k + 1; j < n; ++j)
          for (int i = k + 1; i < m; ++i) wk[i] += e[j] * A(i, j);
        for (int j = k + 1; j < n; ++j) {
          const double t = -e[j] / e[k + 1];
          for (int i = k + 1; i < m; ++i) A(i, j) += t * wk[i];
        }
      }
      for (int i = k + 1; i < n; ++i) V(i, k) = e[i];
    }
  }

  int p = std::min(n, m + 1);
  if (nct < n) s[nct] = A(nct, nct);
  if (m < p) s[p - 1] = 0.0;
  if (nrt + 1 < p) e[nrt] = A(nrt, p - 1);
  e[p - 1] = 0.0;

  for (int j = nct; j < nu; ++j) {
    for (int i = 0; i < m; ++i) U(i, j) = 0.0;
    U(j, j) = 1.0;
  }
  // Applies the stored reflections from last to first so that each later column is already formed;
  // a zero s[k] means no reflection and leaves an identity column.
  for (int k = nct - 1; k >= 0; --k) {
    if (s[k] != 0.0) {
      for (int j = k + 1; j < nu; ++j) {
        double t = 0;
        for (int i = k; i < m; ++i) t += U(i, k) * U(i, j);
        t = -t / U(k, k);
        for (int i = k; i < m; ++i) U(i, j) += t * U(i, k);
      }
      for (int i = k; i < m; ++i) U(i, k) = -U(i, k);
      U(k, k) = 1.0 + U(k, k);
      for (int i = 0; i < k - 1; ++i) U(i, k) = 0.0;
    } else {
      for (int i = 0; i < m; ++i) U(i, k) = 0.0;
      U(k, k) = 1.0;
    }
  }
  // Each V column is reset to an identity column only after its reflection has been applied to the
  // columns to its right.
  for (int k = n - 1; k >= 0; --k) {
    if (k < nrt && e[k] != 0.0) {
      for (int j = k + 1; j < nu; ++j) {
        double t = 0;
        for (int i = k + 1; i < n; ++i) t += V(i, k) * V(i, j);
        t = -t / V(k + 1, k);
        for (int i = k + 1; i < n; ++i) V(i, j) += t * V(i, k);
      }
    }
    for (int i = 0; i < n; ++i) V(i, k) = 0.0;
    V(k, k) = 1.0;
  }

  const int pp = p - 1;
  long sweeps = 0;
  // e.g. p = 3 allows 75 * 10 = 750 QR steps.
  const long maxSweeps = static_cast<long>(kSweepsPerValue) * std::max(p, 10);
  // Each pass works on the bottom of the active block 0 .. p - 1; p shrinks by one only when case
  // 4 settles a value.
  while (p > 0) {
    int k, kase;
    // Searches upward for a negligible superdiagonal entry and zeroes it; k = -1 means none was
    // found.
    for (k = p - 2; k >= -1; --k) {
      if (k == -1) break;
      if (std::fabs(e[k]) <= kTiny + kEps * (std::fabs(s[k]) + std::fabs(s[k + 1]))) {
        e[k] = 0.0;
        break;
      }
    }
    // Case 4: e[p-2] is negligible, so s[p-1] has converged. Case 1: s[p-1] is negligible, so
    // e[p-2] is chased out on the right. Case 2: an inner s[ks] is negligible, so the block splits
    // there. Case 3: a QR step on the unreduced block.
    if (k == p - 2) {
      kase = 4;
    } else {
      int ks;
      for (ks = p - 1; ks >= k; --ks) {
        if (ks == k) break;
        const double t = (ks != p ? std::fabs(e[ks]) : 0.) + (ks != k + 1 ? std::fabs(e[ks - 1]) : 0.);
        if (std::fabs(s[ks]) <= kTiny + kEps * t) {
          s[ks] = 0.0;
          break;
        }
      }
      if (ks == k) kase = 3;
      else if (ks == p - 1) kase = 1;
      else {
        kase = 2;
        k = ks;
      }
    }
    // k now indexes the first row of the block being processed.
    ++k;
    switch (kase) {
      // Right rotations from the bottom up push e[p-2] out of the block, updating only V.
      case 1: {
        double f = e[p - 2];
        e[p - 2] = 0.0;
        for (int j = p - 2; j >= k; --j) {
          double t = std::hypot(s[j], f);
          const double cs = s[j] / t, sn = f / t;
          s[j] = t;
          if (j != k) {
            f = -sn * e[j - 1];
            e[j - 1] = cs * e[j - 1];
          }
          for (int i = 0; i < n; ++i) {
            t = cs * V(i, j) + sn * V(i, p - 1);
            V(i, p - 1) = -sn * V(i, j) + cs * V(i, p - 1);
            V(i, j) = t;
          }
        }
      } break;
      // Left rotations push e[k-1] along row k - 1 until it vanishes, updating only U.
      case 2: {
        double f = e[k - 1];
        e[k - 1] = 0.0;
        for (int j = k; j < p; ++j) {
          double t = std::hypot(s[j], f);
          const double cs = s[j] / t, sn = f / t;
          s[j] = t;
          f = -sn * e[j];
          e[j] = cs * e[j];
          for (int i = 0; i < m; ++i) {
            t = cs * U(i, j) + sn * U(i, k - 1);
            U(i, k - 1) = -sn * U(i, j) + cs * U(i, k - 1);
            U(i, j) = t;
          }
        }
      } break;
      case 3: {
        // The budget counts only QR steps; the splitting and deflating cases do not use it.
        if (++sweeps > maxSweeps) {
          std::fill(s_.begin(), s_.end(), std::numeric_limits<double>::quiet_NaN());
          runAlert("Singular Value Decomposition Error", "No convergence within the iteration limit.");
          return false;
        }
        // Dividing by the largest entry keeps the squares from overflowing. The shift comes from
        // the trailing 2x2 block and is written as c / (b + sign(b) sqrt(b^2 + c)) so the
        // denominator never subtracts near-equal numbers; b = c = 0 gives no shift.
        const double scale = std::max({std::fabs(s[p - 1]), std::fabs(s[p - 2]), std::fabs(e[p - 2]),
                                       std::fabs(s[k]), std::fabs(e[k])});
        const double sp = s[p - 1] / scale, spm1 = s[p - 2] / scale, epm1 = e[p - 2] / scale;
        const double sk = s[k] / scale, ek = e[k] / scale;
        const double b = ((spm1 + sp) * (spm1 - sp) + epm1 * epm1) / 2.0;
        const double c = (sp * epm1) * (sp * epm1);
        double shift = 0.0;
        if (b != 0.0 || c != 0.0) {
          shift = std::sqrt(b * b + c);
          if (b < 0.0) shift = -shift;
          shift = c / (b + shift);
        }
        double f = (sk + sp) * (sk - sp) + shift;
        double g = sk * ek;
        // Chases the bulge g down the block with alternating right (V) and left (U) rotations that
        // restore bidiagonal form; the final f becomes e[p-2].
        for (int j = k; j < p - 1; ++j) {
          double t = std::hypot(f, g);
          double cs = f / t, sn = g / t;
          if (j != k) e[j - 1] = t;
          f = cs * s[j] + sn * e[j];
          e[j] = cs * e[j] - sn * s[j];
          g = sn * s[j + 1];
          s[j + 1] = cs * s[j + 1];
          for (int i = 0; i < n; ++i) {
            t = cs * V(i, j) + sn * V(i, j + 1);
            V(i, j + 1) = -sn * V(i, j) + cs * V(i, j + 1);
            V(i, j) = t;
          }
          t = std::hypot(f, g);
          cs = f / t;
          sn = g / t;
          s[j] = t;
          f = cs * e[j] + sn * s[j + 1];
          s[j + 1] = -sn * e[j] + cs * s[j + 1];
          g = sn * e[j + 1];
          e[j + 1] = cs * e[j + 1];
          if (j < m - 1)
            for (int i = 0; i < m; ++i) {
              t = cs * U(i, j) + sn * U(i, j + 1);
              U(i, j + 1) = -sn * U(i, j) + cs * U(i, j + 1);
              U(i, j) = t;
            }
        }
        e[p - 2] = f;
      } break;
      case 4: {
        // Flips a negative value positive together with its V column, so the product U S V' is
        // unchanged.
        if (s[k] <= 0.0) {
          s[k] = (s[k] < 0.0 ? -s[k] : 0.0);
          for (int i = 0; i <= pp; ++i) V(i, k) = -V(i, k);
        }
        // Moves the settled value down past smaller neighbours, swapping the matching U and V
        // columns, so s ends in descending order.
        while (k < pp) {
          if (s[k] >= s[k + 1]) break;
          std::swap(s[k], s[k + 1]);
          if (k < n - 1)
            for (int i = 0; i < n; ++i) std::swap(V(i, k + 1), V(i, k));
          if (k < m - 1)
            for (int i = 0; i < m; ++i) std::swap(U(i, k + 1), U(i, k));
          ++k;
        }
        --p;
      } break;
    }
  }
  // Undoes the scaling: an exponent of 3 multiplies each value by 8.
  for (double& v : s_) v = std::ldexp(v, exponent);
  return true;
}

// The loop stops at both n_ and the size of s_, so only the stored values reach the diagonal.
Matrix SingularValueDecomposition::getS() const {
  Matrix S(n_, n_);
  for (std::int64_t i = 0; i < n_ && i < static_cast<std::int64_t>(s_.size()); ++i) S.set(i, i, s_[i]);
  return S;
}

// With s_ in descending order, the first value is the largest.
double SingularValueDecomposition::norm2() const { return s_.empty() ? 0.0 : s_[0]; }

// Ratio of the largest value to the min(m, n)-th; a zero smallest value gives infinity by
// floating-point division.
double SingularValueDecomposition::cond() const {
  const std::int64_t last = std::min(m_, n_) - 1;
  if (last < 0 || s_.empty()) return std::numeric_limits<double>::quiet_NaN();
  return s_[0] / s_[static_cast<std::size_t>(last)];
}

std::int64_t SingularValueDecomposition::rank() const {
  if (s_.empty()) return 0;
  // e.g. m = 4, n = 3 and s_[0] = 10 give tol = 4 * 10 * kEps, about 8.9e-15; the count runs over
  // every stored slot of s_.
  const double tol = static_cast<double>(std::max(m_, n_)) * s_[0] * kEps;
  std::int64_t r = 0;
  for (double v : s_)
    if (v > tol) ++r;
  return r;
}

}  // namespace velto
