/*
 * Computes eigenvalues and eigenvectors of a real square matrix. eigenvalueDecomposition() checks
 * the shape and that the elements are finite, and records whether the matrix is exactly symmetric.
 * It scales the matrix by a power of two and hands it to runPath(). Symmetric input goes through
 * Householder tridiagonalisation (tred2) and implicit QL (tql2). Other input goes through
 * Hessenberg reduction (orthes) and shifted QR with back-substitution (hqr2). Results end in d_
 * (real parts), e_ (imaginary parts) and V_ (eigenvectors), with H_ and ort_ as work space. On
 * failure, fail() sets the results to NaN and raises an alert.
 */
#include "numerics/EigenvalueDecomposition.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "numerics/ElementOps.h"
#include "platform/core/Alert.h"

namespace velto {

namespace {
// The double-precision machine epsilon, 2^-52; off-diagonal entries count as zero when below kEps
// times a local scale.
constexpr double kEps = 2.220446049250313e-16;
// Iterations allowed per eigenvalue before the run counts as failed; the
// methods converge in a handful.
constexpr int kIterationsPerValue = 60;
}  // namespace

void EigenvalueDecomposition::fail(const char* text) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // Results read after a failed run are NaN rather than values from an earlier run.
  std::fill(d_.begin(), d_.end(), nan);
  std::fill(e_.begin(), e_.end(), nan);
  V_.matrix(n_, n_, nan);
  runAlert("Eigenvalue Decomposition Error", text);
}

bool EigenvalueDecomposition::eigenvalueDecomposition(const Matrix& A) {
  n_ = A.getColumnDimension();
  const std::int64_t n = n_;
  // Outputs are sized before any check, so fail() always has arrays of length n to fill.
  V_.matrix(n, n);
  d_.assign(static_cast<std::size_t>(n), 0.0);
  e_.assign(static_cast<std::size_t>(n), 0.0);
  if (A.getRowDimension() < n) {
    fail("Matrix must be square.");
    return false;
  }
  bool finite = true;
  for (std::int64_t i = 0; i < n && finite; ++i)
    for (std::int64_t j = 0; j < n; ++j)
      if (!std::isfinite(A.get(i, j))) {
        finite = false;
        break;
      }
  // Exact equality: any asymmetry, however small, sends the matrix to the general path.
  issymmetric_ = true;
  for (std::int64_t j = 0; j < n && issymmetric_; ++j)
    for (std::int64_t i = 0; i < n && issymmetric_; ++i) issymmetric_ = A.get(i, j) == A.get(j, i);
  if (!finite) {
    fail("Matrix elements must be finite.");
    return false;
  }
  // An empty matrix succeeds with empty results.
  if (n == 0) return true;
  // Tiny matrices would give wrong eigenvalues and large ones never converge:
  // such a matrix is scaled, which leaves the eigenvectors alone; the
  // eigenvalues are scaled back.
  double largest = 0.0;
  for (std::int64_t i = 0; i < n; ++i)
    for (std::int64_t j = 0; j < n; ++j) largest = std::max(largest, std::fabs(A.get(i, j)));
  const int exponent = elementops::safeScaleExponent(largest);
  // ldexp by a power of two changes only the exponent, so the scaled elements carry no rounding
  // error unless they become subnormal.
  auto element = [&A, exponent](std::int64_t i, std::int64_t j) { return std::ldexp(A.get(i, j), -exponent); };
  if (!runPath(element)) {
    fail("No convergence within the iteration limit.");
    return false;
  }
  for (double& v : d_) v = std::ldexp(v, exponent);
  // e_ holds imaginary parts at the end of either path, so it is scaled back with d_.
  for (double& v : e_) v = std::ldexp(v, exponent);
  return true;
}

// The symmetric path starts with V_ holding the matrix, which tred2 turns into the transformation
// in place. The general path copies the matrix into H_ and leaves V_ for orthes to build.
template <class Element>
bool EigenvalueDecomposition::runPath(const Element& element) {
  const std::int64_t n = n_;
  if (issymmetric_) {
    for (std::int64_t i = 0; i < n; ++i)
      for (std::int64_t j = 0; j < n; ++j) V_.set(i, j, element(i, j));
    tred2();
    return tql2();
  }
  H_.matrix(n, n);
  for (std::int64_t i = 0; i < n; ++i)
    for (std::int64_t j = 0; j < n; ++j) H_.set(i, j, element(i, j));
  ort_.assign(static_cast<std::size_t>(n), 0.0);
  orthes();
  return hqr2();
}

// Real eigenvalues go on the diagonal. For a complex pair stored with e_[i] > 0 and then e_[i+1] <
// 0, the imaginary parts go just off the diagonal, so 1 ± 2i gives the block [[1,2],[-2,1]] and
// A·V = V·D.
Matrix EigenvalueDecomposition::getD() const {
  Matrix D(n_, n_);
  for (std::int64_t i = 0; i < n_; ++i) {
    D.set(i, i, d_[i]);
    if (e_[i] > 0 && i + 1 < n_) D.set(i, i + 1, e_[i]);
    else if (e_[i] < 0 && i > 0) D.set(i, i - 1, e_[i]);
  }
  return D;
}

// On return, d_ holds the tridiagonal's diagonal, e_ holds its sub-diagonal with e_[i] coupling
// rows i-1 and i and e_[0] = 0, and V_ holds the accumulated orthogonal transform.
void EigenvalueDecomposition::tred2() {
  const int n = static_cast<int>(n_);
  double* Vd = V_.rowPtr(0);
  // Indexes V_'s storage as one contiguous row-major block starting at rowPtr(0).
  auto V = [&](int i, int j) -> double& { return Vd[i * n + j]; };
  auto& d = d_;
  auto& e = e_;
  for (int j = 0; j < n; ++j) d[j] = V(n - 1, j);
  for (int i = n - 1; i > 0; --i) {
    double scale = 0.0, h = 0.0;
    for (int k = 0; k < i; ++k) scale += std::fabs(d[k]);
    // A zero sum left of the diagonal means row i is already reduced: no reflection is built and
    // e[i] takes d[i-1].
    if (scale == 0.0) {
      e[i] = d[i - 1];
      for (int j = 0; j < i; ++j) {
        d[j] = V(i - 1, j);
        V(i, j) = 0.0;
        V(j, i) = 0.0;
      }
    } else {
      for (int k = 0; k < i; ++k) {
        // Dividing by scale before squaring keeps h from overflowing or underflowing.
        d[k] /= scale;
        h += d[k] * d[k];
      }
      double f = d[i - 1];
      double g = std::sqrt(h);
      // g takes the sign opposite to f, so f - g adds magnitudes instead of cancelling.
      if (f > 0) g = -g;
      e[i] = scale * g;
      h = h - f * g;
      d[i - 1] = f - g;
      for (int j = 0; j < i; ++j) e[j] = 0.0;
      for (int j = 0; j < i; ++j) {
        f = d[j];
        V(j, i) = f;
        g = e[j] + V(j, j) * f;
        for (int k = j + 1; k <= i - 1; ++k) {
          g += V(k, j) * d[k];
          e[k] += V(k, j) * f;
        }
        e[j] = g;
      }
      f = 0.0;
      for (int j = 0; j < i; ++j) {
        e[j] /= h;
        f += e[j] * d[j];
      }
      const double hh = f / (h + h);
      for (int j = 0; j < i; ++j) e[j] -= hh * d[j];
      for (int j = 0; j < i; ++j) {
        f = d[j];
        g = e[j];
        for (int k = j; k <= i - 1; ++k) V(k, j) -= (f * e[k] + g * d[k]);
        d[j] = V(i - 1, j);
        V(i, j) = 0.0;
      }
    }
    // Saves h for the accumulation pass below, which reads it back as d[i + 1].
    d[i] = h;
  }
  // Accumulates the stored reflections into V_, turning its lower part into the orthogonal
  // transform.
  for (int i = 0; i < n - 1; ++i) {
    V(n - 1, i) = V(i, i);
    V(i, i) = 1.0;
    const double h = d[i + 1];
    if (h != 0.0) {
      for (int k = 0; k <= i; ++k) d[k] = V(k, i + 1) / h;
      for (int j = 0; j <= i; ++j) {
        double g = 0.0;
        for (int k = 0; k <= i; ++k) g += V(k, i + 1) * V(k, j);
        for (int k = 0; k <= i; ++k) V(k, j) -= g * d[k];
      }
    }
    for (int k = 0; k <= i; ++k) V(k, i + 1) = 0.0;
  }
  for (int j = 0; j < n; ++j) {
    d[j] = V(n - 1, j);
    V(n - 1, j) = 0.0;
  }
  V(n - 1, n - 1) = 1.0;
  e[0] = 0.0;
}

// Each rotation is also applied to V_. Returns false when a block exceeds kIterationsPerValue
// sweeps or no negligible e entry is found. On success, d_ is sorted ascending with the matching
// columns of V_.
bool EigenvalueDecomposition::tql2() {
  const int n = static_cast<int>(n_);
  double* Vd = V_.rowPtr(0);
  auto V = [&](int i, int j) -> double& { return Vd[i * n + j]; };
  auto& d = d_;
  auto& e = e_;
  // Shifts e down so e[i] couples rows i and i+1, the layout the iteration uses.
  for (int i = 1; i < n; ++i) e[i - 1] = e[i];
  e[n - 1] = 0.0;
  double f = 0.0, tst1 = 0.0;
  for (int l = 0; l < n; ++l) {
    // tst1 is the running largest |d| + |e|, the scale for deciding that an e entry is negligible.
    tst1 = std::max(tst1, std::fabs(d[l]) + std::fabs(e[l]));
    int m = l;
    while (m < n) {
      // The first negligible e[m] at or after l splits off the block l..m; e[n-1] is zero, so only
      // NaN values run past the end.
      if (std::fabs(e[m]) <= kEps * tst1) break;
      ++m;
    }
    if (m >= n) return false;
    if (m > l) {
      int iter = 0;
      do {
        if (++iter > kIterationsPerValue) return false;
        double g = d[l];
        // The shift h = d[l] - e[l]/(p + r) comes from the leading 2x2 block, with r taking p's
        // sign to avoid cancellation. It is subtracted from the rest of the diagonal and gathered
        // in f, which is added back once d[l] converges.
        double p = (d[l + 1] - g) / (2.0 * e[l]);
        double r = std::hypot(p, 1.0);
        if (p < 0) r = -r;
        d[l] = e[l] / (p + r);
        d[l + 1] = e[l] * (p + r);
        const double dl1 = d[l + 1];
        double h = g - d[l];
        for (int i = l + 2; i < n; ++i) d[i] -= h;
        f += h;
        p = d[m];
        double c = 1.0, c2 = c, c3 = c;
        const double el1 = e[l + 1];
        double s = 0.0, s2 = 0.0;
        // Givens rotations from m-1 up to l chase the bulge; each also mixes columns i and i+1 of
        // V_.
        for (int i = m - 1; i >= l; --i) {
          c3 = c2;
          c2 = c;
          s2 = s;
          g = c * e[i];
          h = c * p;
          r = std::hypot(p, e[i]);
          e[i + 1] = s * r;
          s = e[i] / r;
          c = p / r;
          p = c * d[i] - s * g;
          d[i + 1] = h + s * (c * g + s * d[i]);
          for (int k = 0; k < n; ++k) {
            h = V(k, i + 1);
            V(k, i + 1) = s * V(k, i) + c * h;
            V(k, i) = c * V(k, i) - s * h;
          }
        }
        // The last correction to e[l] and d[l] uses sines and cosines saved from the final
        // rotations (s2, c3).
        p = -s * s2 * c3 * el1 * e[l] / dl1;
        e[l] = s * p;
        d[l] = c * p;
      } while (std::fabs(e[l]) > kEps * tst1);
    }
    d[l] = d[l] + f;
    e[l] = 0.0;
  }
  // Selection sort into ascending order, swapping eigenvector columns along with the eigenvalues.
  for (int i = 0; i < n - 1; ++i) {
    int k = i;
    double p = d[i];
    for (int j = i + 1; j < n; ++j)
      if (d[j] < p) {
        k = j;
        p = d[j];
      }
    if (k != i) {
      d[k] = d[i];
      d[i] = p;
      for (int j = 0; j < n; ++j) std::swap(V(j, i), V(j, k));
    }
  }
  return true;
}

// Householder reflections bring H_ to upper Hessenberg form and keep their vectors in ort_; V_ is
// then built as the product of the reflections. low and high cover the whole range 0..n-1.
void EigenvalueDecomposition::orthes() {
  const int n = static_cast<int>(n_);
  const int low = 0, high = n - 1;
  double* Hd = H_.rowPtr(0);
  double* Vd = V_.rowPtr(0);
  auto H = [&](int i, int j) -> double& { return Hd[i * n + j]; };
  auto V = [&](int i, int j) -> double& { return Vd[i * n + j]; };
  auto& ort = ort_;
  for (int m = low + 1; m <= high - 1; ++m) {
    double scale = 0.0;
    for (int i = m; i <= high; ++i) scale += std::fabs(H(i, m - 1));
    // A zero column below the subdiagonal is already reduced and needs no reflection.
    if (scale != 0.0) {
      double h = 0.0;
      for (int i = high; i >= m; --i) {
        ort[i] = H(i, m - 1) / scale;
        h += ort[i] * ort[i];
      }
      double g = std::sqrt(h);
      if (ort[m] > 0) g = -g;
      h = h - ort[m] * g;
      ort[m] = ort[m] - g;
      // Applied from the left to rows m..high and then from the right to columns m..high, a
      // similarity transform that keeps the eigenvalues.
      for (int j = m; j < n; ++j) {
        double f = 0.0;
        for (int i = high; i >= m; --i) f += ort[i] * H(i, j);
        f = f / h;
        for (int i = m; i <= high; ++i) H(i, j) -= f * ort[i];
      }
      for (int i = 0; i <= high; ++i) {
        double f = 0.0;
        for (int j = high; j >= m; --j) f += ort[j] * H(i, j);
        f = f / h;
        for (int j = m; j <= high; ++j) H(i, j) -= f * ort[j];
      }
      // The reflection vector stays stored scaled by scale in ort[m] and in column m-1, where the
      // accumulation below reads it back.
      ort[m] = scale * ort[m];
      H(m, m - 1) = scale * g;
    }
  }
  for (int i = 0; i < n; ++i)
    for (int j = 0; j < n; ++j) V(i, j) = (i == j ? 1.0 : 0.0);
  // Builds V_ from the identity by applying the reflections from the last back to the first.
  for (int m = high - 1; m >= low + 1; --m) {
    if (H(m, m - 1) != 0.0) {
      for (int i = m + 1; i <= high; ++i) ort[i] = H(i, m - 1);
      for (int j = m; j <= high; ++j) {
        double g = 0.0;
        for (int i = m; i <= high; ++i) g += ort[i] * V(i, j);
        // ort[m] times H(m,m-1) equals -h times scale squared, matching the scale of the reloaded
        // ort entries, so this applies I - u·uᵀ/h.
        g = (g / ort[m]) / H(m, m - 1);
        for (int i = m; i <= high; ++i) V(i, j) += g * ort[i];
      }
    }
  }
}

// Divides by the larger part of the divisor so the intermediate terms neither overflow nor lose
// precision; (1 + 0i)/(0 + 1i) takes the second branch and gives 0 - 1i.
void EigenvalueDecomposition::cdiv(double xr, double xi, double yr, double yi) {
  double r, dd;
  if (std::fabs(yr) > std::fabs(yi)) {
    r = yi / yr;
    dd = yr + r * yi;
    cdivr_ = (xr + r * xi) / dd;
    cdivi_ = (xi - r * xr) / dd;
  } else {
    r = yr / yi;
    dd = yi + r * yr;
    cdivr_ = (r * xr + xi) / dd;
    cdivi_ = (r * xi - xr) / dd;
  }
}

// Francis double-shift QR on H_ deflates one real eigenvalue or one 2x2 block at a time from the
// bottom. It then back-substitutes in the quasi-triangular result for eigenvectors and maps them
// through V_. In each complex pair the positive imaginary part comes first.
bool EigenvalueDecomposition::hqr2() {
  const int nn = static_cast<int>(n_);
  int n = nn - 1;
  const int low = 0, high = nn - 1;
  double* Hd = H_.rowPtr(0);
  double* Vd = V_.rowPtr(0);
  auto H = [&](int i, int j) -> double& { return Hd[i * nn + j]; };
  auto V = [&](int i, int j) -> double& { return Vd[i * nn + j]; };
  auto& d = d_;
  auto& e = e_;
  double exshift = 0.0;
  double p = 0, q = 0, r = 0, s = 0, z = 0, t = 0, w = 0, x = 0, y = 0;

  // Sum of |H| on and above the subdiagonal; it serves as a fallback scale and as the size of the
  // tiny pivot used in back-substitution.
  double norm = 0.0;
  for (int i = 0; i < nn; ++i)
    for (int j = std::max(i - 1, 0); j < nn; ++j) norm += std::fabs(H(i, j));

  int iter = 0;
  long totalIter = 0;
  // A budget over the whole run, for example 60 × 10 = 600 for any matrix up to 10 by 10.
  const long maxIter = static_cast<long>(kIterationsPerValue) * std::max(nn, 10);
  while (n >= low) {
    int l = n;
    // Searches upward for a negligible subdiagonal entry, judged against its two diagonal
    // neighbours or against norm when both are zero; l becomes the top of the active block.
    while (l > low) {
      s = std::fabs(H(l - 1, l - 1)) + std::fabs(H(l, l));
      if (s == 0.0) s = norm;
      if (std::fabs(H(l, l - 1)) < kEps * s) break;
      --l;
    }
    // One real root: add back the accumulated exceptional shifts.
    if (l == n) {
      H(n, n) = H(n, n) + exshift;
      d[n] = H(n, n);
      e[n] = 0.0;
      --n;
      iter = 0;
    } else if (l == n - 1) {
      w = H(n, n - 1) * H(n - 1, n);
      p = (H(n - 1, n - 1) - H(n, n)) / 2.0;
      q = p * p + w;
      z = std::sqrt(std::fabs(q));
      H(n, n) = H(n, n) + exshift;
      H(n - 1, n - 1) = H(n - 1, n - 1) + exshift;
      x = H(n, n);
      if (q >= 0) {
        // z takes p's sign to avoid cancellation, and the second root comes from the product of
        // the roots, x - w/z.
        z = p >= 0 ? p + z : p - z;
        d[n - 1] = x + z;
        d[n] = d[n - 1];
        if (z != 0.0) d[n] = x - w / z;
        e[n - 1] = 0.0;
        e[n] = 0.0;
        x = H(n, n - 1);
        s = std::fabs(x) + std::fabs(z);
        p = x / s;
        q = z / s;
        r = std::sqrt(p * p + q * q);
        p = p / r;
        q = q / r;
        // The rotation that makes the real 2x2 block triangular is applied to its rows, its
        // columns and V_.
        for (int j = n - 1; j < nn; ++j) {
          z = H(n - 1, j);
          H(n - 1, j) = q * z + p * H(n, j);
          H(n, j) = q * H(n, j) - p * z;
        }
        for (int i = 0; i <= n; ++i) {
          z = H(i, n - 1);
          H(i, n - 1) = q * z + p * H(i, n);
          H(i, n) = q * H(i, n) - p * z;
        }
        for (int i = low; i <= high; ++i) {
          z = V(i, n - 1);
          V(i, n - 1) = q * z + p * V(i, n);
          V(i, n) = q * V(i, n) - p * z;
        }
      } else {
        d[n - 1] = x + p;
        d[n] = x + p;
        e[n - 1] = z;
        e[n] = -z;
      }
      n = n - 2;
      iter = 0;
    } else {
      // Only sweeps that do not deflate count against the budget.
      if (++totalIter > maxIter) return false;
      x = H(n, n);
      y = H(n - 1, n - 1);
      w = H(n, n - 1) * H(n - 1, n);
      // Exceptional shifts at the 10th and 30th sweep on one block break cycles where the standard
      // double shift stalls.
      if (iter == 10) {
        exshift += x;
        for (int i = low; i <= n; ++i) H(i, i) -= x;
        s = std::fabs(H(n, n - 1)) + std::fabs(H(n - 1, n - 2));
        x = y = 0.75 * s;
        w = -0.4375 * s * s;
      }
      if (iter == 30) {
        s = (y - x) / 2.0;
        s = s * s + w;
        if (s > 0) {
          s = std::sqrt(s);
          if (y < x) s = -s;
          s = x - w / ((y - x) / 2.0 + s);
          for (int i = low; i <= n; ++i) H(i, i) -= s;
          exshift += s;
          x = y = w = 0.964;
        }
      }
      ++iter;
      // Looks for two consecutive small subdiagonal entries, so the bulge can start at row m
      // instead of l.
      int m = n - 2;
      while (m >= l) {
        z = H(m, m);
        r = x - z;
        s = y - z;
        p = (r * s - w) / H(m + 1, m) + H(m, m + 1);
        q = H(m + 1, m + 1) - z - r - s;
        r = H(m + 2, m + 1);
        s = std::fabs(p) + std::fabs(q) + std::fabs(r);
        p = p / s;
        q = q / s;
        r = r / s;
        if (m == l) break;
        if (std::fabs(H(m, m - 1)) * (std::fabs(q) + std::fabs(r)) <
            kEps * (std::fabs(p) * (std::fabs(H(m - 1, m - 1)) + std::fabs(z) + std::fabs(H(m + 1, m + 1)))))
          break;
        --m;
      }
      // Clears fill below the subdiagonal left over from the previous sweep.
      for (int i = m + 2; i <= n; ++i) {
        H(i, i - 2) = 0.0;
        if (i > m + 2) H(i, i - 3) = 0.0;
      }
      // Chases the bulge down with three-element reflections (two-element at the last step),
      // applied to H_ from both sides and to V_.
      for (int k = m; k <= n - 1; ++k) {
        const bool notlast = (k != n - 1);
        if (k != m) {
          p = H(k, k - 1);
          q = H(k + 1, k - 1);
          r = notlast ? H(k + 2, k - 1) : 0.0;
          x = std::fabs(p) + std::fabs(q) + std::fabs(r);
          if (x != 0.0) {
            p = p / x;
            q = q / x;
            r = r / x;
          }
        }
        // A zero column needs no reflection, and the sweep ends there.
        if (x == 0.0) break;
        s = std::sqrt(p * p + q * q + r * r);
        if (p < 0) s = -s;
        if (s != 0) {
          if (k != m) H(k, k - 1) = -s * x;
          else if (l != m) H(k, k - 1) = -H(k, k - 1);
          p = p + s;
          x = p / s;
          y = q / s;
          z = r / s;
          q = q / p;
          r = r / p;
          for (int j = k; j < nn; ++j) {
            p = H(k, j) + q * H(k + 1, j);
            if (notlast) {
              p = p + r * H(k + 2, j);
              H(k + 2, j) = H(k + 2, j) - p * z;
            }
            H(k, j) = H(k, j) - p * x;
            H(k + 1, j) = H(k + 1, j) - p * y;
          }
          for (int i = 0; i <= std::min(n, k + 3); ++i) {
            p = x * H(i, k) + y * H(i, k + 1);
            if (notlast) {
              p = p + z * H(i, k + 2);
              H(i, k + 2) = H(i, k + 2) - p * r;
            }
            H(i, k) = H(i, k) - p;
            H(i, k + 1) = H(i, k + 1) - p * q;
          }
          for (int i = low; i <= high; ++i) {
            p = x * V(i, k) + y * V(i, k + 1);
            if (notlast) {
              p = p + z * V(i, k + 2);
              V(i, k + 2) = V(i, k + 2) - p * r;
            }
            V(i, k) = V(i, k) - p;
            V(i, k + 1) = V(i, k + 1) - p * q;
          }
        }
      }
    }
  }

  // A zero matrix leaves V_ as accumulated and skips back-substitution.
  if (norm == 0.0) return true;

  // Works up from the last eigenvalue: a real p solves (H - pI)x = 0 in the quasi-triangular H_,
  // with x stored in column n.
  for (n = nn - 1; n >= 0; --n) {
    p = d[n];
    q = e[n];
    if (q == 0) {
      int l = n;
      H(n, n) = 1.0;
      for (int i = n - 1; i >= 0; --i) {
        w = H(i, i) - p;
        r = 0.0;
        for (int j = l; j <= n; ++j) r = r + H(i, j) * H(j, n);
        // e[i] < 0 marks the second row of a complex block; its terms are kept in z and s and
        // solved together with the block's first row.
        if (e[i] < 0.0) {
          z = w;
          s = r;
        } else {
          l = i;
          if (e[i] == 0.0) {
            // A zero pivot becomes kEps times norm, keeping the division finite.
            H(i, n) = w != 0.0 ? -r / w : -r / (kEps * norm);
          } else {
            x = H(i, i + 1);
            y = H(i + 1, i);
            q = (d[i] - p) * (d[i] - p) + e[i] * e[i];
            t = (x * s - z * r) / q;
            H(i, n) = t;
            H(i + 1, n) = std::fabs(x) > std::fabs(z) ? (-r - w * t) / x : (-s - y * t) / z;
          }
          t = std::fabs(H(i, n));
          // Rescales the partial vector once t passes 1/sqrt(kEps), so later entries do not
          // overflow.
          if ((kEps * t) * t > 1)
            for (int j = i; j <= n; ++j) H(j, n) = H(j, n) / t;
        }
      }
    } else if (q < 0) {
      // The complex pair's vector has its real part in column n-1 and its imaginary part in column
      // n.
      int l = n - 1;
      if (std::fabs(H(n, n - 1)) > std::fabs(H(n - 1, n))) {
        H(n - 1, n - 1) = q / H(n, n - 1);
        H(n - 1, n) = -(H(n, n) - p) / H(n, n - 1);
      } else {
        cdiv(0.0, -H(n - 1, n), H(n - 1, n - 1) - p, q);
        H(n - 1, n - 1) = cdivr_;
        H(n - 1, n) = cdivi_;
      }
      H(n, n - 1) = 0.0;
      H(n, n) = 1.0;
      for (int i = n - 2; i >= 0; --i) {
        double ra = 0.0, sa = 0.0, vr, vi;
        for (int j = l; j <= n; ++j) {
          ra = ra + H(i, j) * H(j, n - 1);
          sa = sa + H(i, j) * H(j, n);
        }
        w = H(i, i) - p;
        if (e[i] < 0.0) {
          z = w;
          r = ra;
          s = sa;
        } else {
          l = i;
          if (e[i] == 0) {
            cdiv(-ra, -sa, w, q);
            H(i, n - 1) = cdivr_;
            H(i, n) = cdivi_;
          } else {
            x = H(i, i + 1);
            y = H(i + 1, i);
            vr = (d[i] - p) * (d[i] - p) + e[i] * e[i] - q * q;
            vi = (d[i] - p) * 2.0 * q;
            // A singular 2x2 system gets a tiny divisor instead of zero.
            if (vr == 0.0 && vi == 0.0)
              vr = kEps * norm * (std::fabs(w) + std::fabs(q) + std::fabs(x) + std::fabs(y) + std::fabs(z));
            cdiv(x * r - z * ra + q * sa, x * s - z * sa - q * ra, vr, vi);
            H(i, n - 1) = cdivr_;
            H(i, n) = cdivi_;
            if (std::fabs(x) > (std::fabs(z) + std::fabs(q))) {
              H(i + 1, n - 1) = (-ra - w * H(i, n - 1) + q * H(i, n)) / x;
              H(i + 1, n) = (-sa - w * H(i, n) - q * H(i, n - 1)) / x;
            } else {
              cdiv(-r - y * H(i, n - 1), -s - y * H(i, n), z, q);
              H(i + 1, n - 1) = cdivr_;
              H(i + 1, n) = cdivi_;
            }
          }
          t = std::max(std::fabs(H(i, n - 1)), std::fabs(H(i, n)));
          if ((kEps * t) * t > 1)
            for (int j = i; j <= n; ++j) {
              H(j, n - 1) = H(j, n - 1) / t;
              H(j, n) = H(j, n) / t;
            }
        }
      }
    }
  }

  // Maps the eigenvectors of the quasi-triangular H_ back to the original matrix. j runs downward
  // because column j reads columns 0..j of V_, which still hold their old values.
  for (int j = nn - 1; j >= low; --j)
    for (int i = low; i <= high; ++i) {
      z = 0.0;
      for (int k = low; k <= std::min(j, high); ++k) z = z + V(i, k) * H(k, j);
      V(i, j) = z;
    }
  return true;
}

}  // namespace velto
