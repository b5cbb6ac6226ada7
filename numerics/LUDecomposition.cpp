/*
 * Factors a copy of A into one array: the multipliers of L sit below the diagonal, with L's unit
 * diagonal left implied, and U sits on and above it. The row permutation is kept in piv_ and its
 * parity in pivsign_. The accessors, det and solve all read that array, so decompose runs first.
 */
#include "numerics/LUDecomposition.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "platform/core/Alert.h"

namespace velto {

namespace {
void luAlert(const char* text) { runAlert("Linear Regression Error", text); }
}  // namespace

void LUDecomposition::decompose(const Matrix& A) {
  LU_ = A.copyWithZone();
  m_ = A.getRowDimension();
  n_ = A.getColumnDimension();
  piv_.resize(static_cast<std::size_t>(m_));
  for (std::int64_t i = 0; i < m_; ++i) piv_[i] = i;
  pivsign_ = 1;
  std::vector<double> col(static_cast<std::size_t>(m_));
  // For [[1,2],[3,4]], column 0 swaps the rows (pivsign -1) and stores 1/3 below 3. Column 1 gives
  // 2 - (1/3)(4) = 2/3, so det = -1 * 3 * 2/3 = -2.
  for (std::int64_t j = 0; j < n_; ++j) {
    for (std::int64_t i = 0; i < m_; ++i) col[i] = LU_.get(i, j);
    for (std::int64_t i = 0; i < m_; ++i) {
      const double* row = LU_.rowPtr(i);
      const std::int64_t kmax = std::min(i, j);
      double s = 0.0;
      for (std::int64_t k = 0; k < kmax; ++k) s += row[k] * col[k];
      col[i] -= s;
      LU_.set(i, j, col[i]);
    }
    std::int64_t p = j;
    for (std::int64_t i = j + 1; i < m_; ++i)
      if (std::fabs(col[i]) > std::fabs(col[p])) p = i;
    if (p != j && p < m_) {
      // The whole row moves, together with its multipliers from earlier columns, so L stays
      // consistent with the permuted rows.
      std::swap_ranges(LU_.rowPtr(p), LU_.rowPtr(p) + n_, LU_.rowPtr(j));
      std::swap(piv_[p], piv_[j]);
      pivsign_ = -pivsign_;
    }
    // A zero pivot leaves the column unscaled instead of dividing by zero, and isNonsingular
    // reports it later.
    if (j < m_ && LU_.get(j, j) != 0.0)
      for (std::int64_t i = j + 1; i < m_; ++i) LU_.set(i, j, LU_.get(i, j) / LU_.get(j, j));
  }
}

bool LUDecomposition::isNonsingular() const {
  // A factor with fewer rows than columns has no full diagonal.
  if (m_ < n_) return false;
  for (std::int64_t j = 0; j < n_; ++j)
    if (LU_.get(j, j) == 0) return false;
  return true;
}

Matrix LUDecomposition::getL() const {
  Matrix L(m_, n_);
  for (std::int64_t i = 0; i < m_; ++i)
    for (std::int64_t j = 0; j < n_; ++j) L.set(i, j, i > j ? LU_.get(i, j) : (i == j ? 1.0 : 0.0));
  return L;
}

Matrix LUDecomposition::getU() const {
  Matrix U(n_, n_);
  for (std::int64_t i = 0; i < std::min(n_, m_); ++i)
    for (std::int64_t j = i; j < n_; ++j) U.set(i, j, LU_.get(i, j));
  return U;
}

std::vector<double> LUDecomposition::getDoublePivot() const { return {piv_.begin(), piv_.end()}; }

double LUDecomposition::det() const {
  if (m_ != n_) {
    luAlert("Matrix must be square.");
    return std::numeric_limits<double>::quiet_NaN();
  }
  // Each row swap flipped pivsign_, so the product of U's diagonal takes the permutation's sign.
  double d = static_cast<double>(pivsign_);
  for (std::int64_t j = 0; j < n_; ++j) d *= LU_.get(j, j);
  return d;
}

std::optional<Matrix> LUDecomposition::solve(const Matrix& B) const {
  if (B.getRowDimension() != m_) {
    luAlert("Matrix row dimensions must agree..");
    return std::nullopt;
  }
  if (!isNonsingular()) {
    luAlert("Matrix is singular.");
    return std::nullopt;
  }
  const std::int64_t nx = B.getColumnDimension();
  // Taking B's rows in pivot order forms P B, so the forward and back substitutions below solve L
  // U X = P B.
  Matrix X = B.getMatrix(piv_, 0, nx - 1);
  for (std::int64_t k = 0; k < n_; ++k)
    for (std::int64_t i = k + 1; i < n_; ++i)
      for (std::int64_t c = 0; c < nx; ++c) X.set(i, c, X.get(i, c) - X.get(k, c) * LU_.get(i, k));
  for (std::int64_t k = n_ - 1; k >= 0; --k) {
    for (std::int64_t c = 0; c < nx; ++c) X.set(k, c, X.get(k, c) / LU_.get(k, k));
    for (std::int64_t i = 0; i < k; ++i)
      for (std::int64_t c = 0; c < nx; ++c) X.set(i, c, X.get(i, c) - X.get(k, c) * LU_.get(i, k));
  }
  return X;
}

}  // namespace velto
