/*
 * Implements the kernel's matrix shapes: dense general (row-major d×d), symmetric (lower triangle
 * packed row by row, entry (i, j≤i) at i(i+1)/2+j), diagonal (a vector) and spherical (one scalar
 * s_). The base class refuses every operation a shape lacks by throwing: wrongType when a shape is
 * asked for a store it doesn't have, notImplemented otherwise. Mixed-shape updates use double
 * dispatch: target.addMatrix(m) calls m.addXValues on the target's store, so the source writes
 * into the target's layout. A diagonal added into a symmetric store touches only diagonal slots,
 * and a symmetric matrix assigned into a spherical one stores trace/d. Pairings with no override
 * throw.
 */
#include "MachineLearning/MixModel/Matrix/KernelMatrix.h"

#include <newmat/newmat.h>
#include <newmat/newmatap.h>

#include <bit>
#include <cctype>
#include <cfloat>
#include <cstdint>
#include <cmath>
#include <iostream>

namespace MixKernel {
namespace {
constexpr const char* kSourceName = "MachineLearning/MixModel/Matrix/KernelMatrix";
}

// ---- base: refusals ----
void KernelMatrix::wrongType() const { MIXKERNEL_THROW(OtherException, 2); }
void KernelMatrix::notImplemented() const { MIXKERNEL_THROW(OtherException, 4); }

void KernelMatrix::computeInverse(std::unique_ptr<KernelMatrix>&) const { notImplemented(); }
void KernelMatrix::addDividedBy(const KernelMatrix&, double) { notImplemented(); }
double KernelMatrix::quadraticForm(const double*) const { notImplemented(); }
double KernelMatrix::computeDeterminant(const Exception&) const { notImplemented(); }
double KernelMatrix::computeTrace() const { notImplemented(); }
void KernelMatrix::assignDividedBy(const KernelMatrix&, double) { notImplemented(); }
void KernelMatrix::assignMultipliedBy(const KernelMatrix&, double) { notImplemented(); }
void KernelMatrix::addWeightedOuterProduct(const double*, double) { notImplemented(); }
void KernelMatrix::divideBy(double) { notImplemented(); }
void KernelMatrix::multiplyBy(double) { notImplemented(); }
double KernelMatrix::putSphericalValue(double&) const { wrongType(); }
double KernelMatrix::addSphericalValue(double&) const { wrongType(); }
double KernelMatrix::getSphericalValue() const { wrongType(); }
void KernelMatrix::putDiagonalValues(double*) const { wrongType(); }
void KernelMatrix::addDiagonalValues(double*) const { wrongType(); }
double* KernelMatrix::getDiagonalStore() const { wrongType(); }
void KernelMatrix::putSymmetricValues(double*) const { wrongType(); }
void KernelMatrix::addSymmetricValues(double*) const { wrongType(); }
double* KernelMatrix::getSymmetricStore() const { wrongType(); }
void KernelMatrix::putGeneralValues(double*) const { wrongType(); }
void KernelMatrix::addGeneralValues(double*) const { wrongType(); }
double* KernelMatrix::getGeneralStore() const { wrongType(); }
double KernelMatrix::diagonalProduct(const Exception&) const { notImplemented(); }
void KernelMatrix::eigenDecomposition(KernelMatrix&, KernelMatrix&) const { notImplemented(); }
void KernelMatrix::assignScaledOSOt(double, const KernelMatrix&, const KernelMatrix&) { notImplemented(); }
double KernelMatrix::traceWithOSinvOt(const KernelMatrix&, const KernelMatrix&) const { notImplemented(); }
double KernelMatrix::traceOfProduct(const KernelMatrix&) const { notImplemented(); }
void KernelMatrix::diagonalOfOtAO(KernelMatrix&, const KernelMatrix&, double) const { notImplemented(); }
void KernelMatrix::setSymmetricStore(const double*) { wrongType(); }
void KernelMatrix::setGeneralStore(const double*) { wrongType(); }
void KernelMatrix::setDiagonalStore(const double*) { wrongType(); }
void KernelMatrix::setSphericalValue(double) { wrongType(); }

// Expands to d×d through toFullArray, so every shape prints as a full matrix, one tab-prefixed row
// per line; the string argument is ignored.
void KernelMatrix::write(std::ostream& out, const std::string&) const {
  const FullArray full = toFullArray();
  for (const auto& row : full) {
    out << "\t";
    for (double v : row) putDoubleInStream(out, v, " ");
    out << "\n";
  }
}

namespace {
double checkedDeterminant(double value, const Exception& error) {
  // The negated test also rejects NaN, zero, negatives and subnormals, e.g. 1e-320, by rethrowing
  // a copy of the caller's exception.
  if (!(value >= DBL_MIN)) rethrowCopy(error);
  return value;
}
}  // namespace

// ---- general ----
GeneralMatrix::GeneralMatrix(Int64 d) : KernelMatrix(d), value_(std::make_unique<NEWMAT::Matrix>(d, d)) {
  // A new general matrix starts as the identity.
  assignScalarIdentity(1.0);
}
GeneralMatrix::GeneralMatrix(const GeneralMatrix& other)
    : KernelMatrix(other), value_(std::make_unique<NEWMAT::Matrix>(*other.value_)) {}
GeneralMatrix::~GeneralMatrix() = default;
double* GeneralMatrix::store() const { return value_->Store(); }

void GeneralMatrix::assignScalarIdentity(double x) {
  double* s = store();
  for (Int64 i = 0; i < d_; ++i)
    for (Int64 j = 0; j < d_; ++j) s[i * d_ + j] = (i == j) ? x : 0.0;
}
// The source writes its values into this row-major store; only a source that provides
// addGeneralValues is accepted.
void GeneralMatrix::addMatrix(const KernelMatrix& m) { m.addGeneralValues(store()); }
void GeneralMatrix::assignMatrix(const KernelMatrix& m) { m.putGeneralValues(store()); }
void GeneralMatrix::readFromStream(std::istream& in) {
  double* s = store();
  for (Int64 i = 0; i < d_ * d_; ++i) s[i] = getDoubleFromStream(in);
}
void GeneralMatrix::assignFromArray(const FullArray& values) {
  double* s = store();
  for (Int64 i = 0; i < d_; ++i)
    for (Int64 j = 0; j < d_; ++j) s[i * d_ + j] = values[i][j];
}
void GeneralMatrix::putGeneralValues(double* a) const {
  const double* s = store();
  for (Int64 i = 0; i < d_ * d_; ++i) a[i] = s[i];
}
void GeneralMatrix::addGeneralValues(double* a) const {
  const double* s = store();
  for (Int64 i = 0; i < d_ * d_; ++i) a[i] += s[i];
}
double* GeneralMatrix::getGeneralStore() const { return store(); }
FullArray GeneralMatrix::toFullArray() const {
  FullArray full(d_, std::vector<double>(d_));
  for (Int64 i = 0; i < d_; ++i)
    for (Int64 j = 0; j < d_; ++j) full[i][j] = at(i, j);
  return full;
}
void GeneralMatrix::setGeneralStore(const double* a) {
  double* s = store();
  for (Int64 i = 0; i < d_ * d_; ++i) s[i] = a[i];
}
// Forms the d_×n product of a d_×2 factor (v[i] and v[d_+i]) and the first two rows of m. The
// result is written with row stride n, so for d_ = 3 and n = 2 it fills slots 0..5 and leaves the
// rest of the store unchanged.
void GeneralMatrix::assignTwoTermProduct(const double* v, Int64 n, const GeneralMatrix& m) {
  double* s = store();
  const double* ms = m.store();
  for (Int64 i = 0; i < d_; ++i)
    for (Int64 k = 0; k < n; ++k) s[i * n + k] = v[i] * ms[k] + v[d_ + i] * ms[d_ + k];
}
// Writes the first n columns of each of the d_ rows, comma separated, between prefix and suffix;
// in hex mode each value is written as its raw 64-bit pattern.
void GeneralMatrix::writeRowValues(std::ostream& out, const std::string& prefix, const std::string& suffix,
                                   Int64 n) const {
  for (Int64 i = 0; i < d_; ++i) {
    out << prefix;
    for (Int64 k = 0; k < n; ++k) {
      if (k > 0) out << ",";
      // The reader takes numbers in the kernel's number form, so the writer uses it too.
      if (hexNumericIO == 1) out << std::hex << std::bit_cast<std::uint64_t>(at(i, k));
      else out << at(i, k);
    }
    out << suffix;
  }
}
// Reads n values per row into a row-major d_-wide store and zero-fills columns n and beyond; with
// n ≥ d_ every row is read in full.
void GeneralMatrix::readColumns(std::istream& in, Int64 n) {
  double* s = store();
  for (Int64 i = 0; i < d_; ++i)
    for (Int64 k = 0; k < d_; ++k) {
      if (k >= n) {
        s[i * d_ + k] = 0.0;
        continue;
      }
      // Values may be separated by white space or by the "," that writeRowValues puts.
      while (in && (std::isspace(in.peek()) || in.peek() == ',')) in.get();
      s[i * d_ + k] = getDoubleFromStream(in);
    }
}

// ---- symmetric ----
SymmetricMatrix::SymmetricMatrix(Int64 d, double x)
    : KernelMatrix(d), value_(std::make_unique<NEWMAT::SymmetricMatrix>(d)) {
  // Starts as x times the identity.
  assignScalarIdentity(x);
}
SymmetricMatrix::SymmetricMatrix(const SymmetricMatrix& other)
    : KernelMatrix(other), value_(std::make_unique<NEWMAT::SymmetricMatrix>(*other.value_)) {}
SymmetricMatrix::~SymmetricMatrix() = default;
double* SymmetricMatrix::store() const { return value_->Store(); }

// A null result becomes a new symmetric matrix; an existing result of another shape rejects
// setSymmetricStore with wrongType.
void SymmetricMatrix::computeInverse(std::unique_ptr<KernelMatrix>& result) const {
  if (!result) result = std::make_unique<SymmetricMatrix>(d_, 1.0);
  NEWMAT::SymmetricMatrix inverse(d_);
  inverse << value_->i();
  result->setSymmetricStore(inverse.Store());
}
// m must expose a packed symmetric store of the same size.
void SymmetricMatrix::addDividedBy(const KernelMatrix& m, double x) {
  double* s = store();
  const double* ms = m.getSymmetricStore();
  for (Int64 i = 0; i < storeSize(); ++i) s[i] += ms[i] / x;
}
// v^T S v from the packed triangle, counting each off-diagonal term once and doubling. For S =
// [[2,1],[1,3]] and v = (1,1): 5 + 2*1 = 7.
double SymmetricMatrix::quadraticForm(const double* v) const {
  const double* s = store();
  double diagonal = 0.0, off = 0.0;
  for (Int64 i = 0; i < d_; ++i) {
    const double* row = s + i * (i + 1) / 2;
    for (Int64 j = 0; j < i; ++j) off += v[i] * v[j] * row[j];
    diagonal += v[i] * v[i] * row[i];
  }
  return diagonal + 2.0 * off;
}
// Rebuilds the determinant from its log and sign; any library failure, or a result that fails
// checkedDeterminant, surfaces as the caller's error.
double SymmetricMatrix::computeDeterminant(const Exception& error) const {
  double value = 0.0;
  try {
    const NEWMAT::LogAndSign ls = value_->LogDeterminant();
    value = ls.Sign() * std::exp(ls.LogValue());
  } catch (...) {
    rethrowCopy(error);
  }
  return checkedDeterminant(value, error);
}
double SymmetricMatrix::computeTrace() const {
  double t = 0.0;
  for (Int64 i = 0; i < d_; ++i) t += at(i, i);
  return t;
}
void SymmetricMatrix::assignDividedBy(const KernelMatrix& m, double x) {
  m.putSymmetricValues(store());
  divideBy(x);
}
// Only the stored lower triangle (j ≤ i) is updated; symmetry supplies the rest.
void SymmetricMatrix::addWeightedOuterProduct(const double* v, double w) {
  double* s = store();
  for (Int64 i = 0; i < d_; ++i) {
    double* row = s + i * (i + 1) / 2;
    const double wi = w * v[i];
    for (Int64 j = 0; j <= i; ++j) row[j] += wi * v[j];
  }
}
void SymmetricMatrix::assignScalarIdentity(double x) {
  double* s = store();
  for (Int64 i = 0; i < d_; ++i)
    for (Int64 j = 0; j <= i; ++j) s[i * (i + 1) / 2 + j] = (i == j) ? x : 0.0;
}
void SymmetricMatrix::divideBy(double x) {
  double* s = store();
  for (Int64 i = 0; i < storeSize(); ++i) s[i] /= x;
}
void SymmetricMatrix::multiplyBy(double x) {
  double* s = store();
  for (Int64 i = 0; i < storeSize(); ++i) s[i] *= x;
}
void SymmetricMatrix::addMatrix(const KernelMatrix& m) { m.addSymmetricValues(store()); }
void SymmetricMatrix::assignMatrix(const KernelMatrix& m) { m.putSymmetricValues(store()); }
// Consumes a full d×d block but keeps only entries with j ≤ i; upper values are read and dropped.
void SymmetricMatrix::readFromStream(std::istream& in) {
  double* s = store();
  for (Int64 i = 0; i < d_; ++i)
    for (Int64 j = 0; j < d_; ++j) {
      const double v = getDoubleFromStream(in);
      if (j <= i) s[i * (i + 1) / 2 + j] = v;
    }
}
void SymmetricMatrix::assignFromArray(const FullArray& values) {
  double* s = store();
  for (Int64 i = 0; i < d_; ++i)
    for (Int64 j = 0; j <= i; ++j) s[i * (i + 1) / 2 + j] = values[i][j];
}
// The spherical value is the mean diagonal entry, e.g. trace 6 with d = 3 gives 2.
double SymmetricMatrix::putSphericalValue(double& t) const { return t = computeTrace() / static_cast<double>(d_); }
double SymmetricMatrix::addSphericalValue(double& t) const { return t += computeTrace() / static_cast<double>(d_); }
void SymmetricMatrix::putDiagonalValues(double* a) const {
  for (Int64 i = 0; i < d_; ++i) a[i] = at(i, i);
}
void SymmetricMatrix::addDiagonalValues(double* a) const {
  for (Int64 i = 0; i < d_; ++i) a[i] += at(i, i);
}
void SymmetricMatrix::putSymmetricValues(double* p) const {
  const double* s = store();
  for (Int64 i = 0; i < storeSize(); ++i) p[i] = s[i];
}
void SymmetricMatrix::addSymmetricValues(double* p) const {
  const double* s = store();
  for (Int64 i = 0; i < storeSize(); ++i) p[i] += s[i];
}
double* SymmetricMatrix::getSymmetricStore() const { return store(); }
// Returns the same packed lower-triangle store as getSymmetricStore.
double* SymmetricMatrix::getGeneralStore() const { return store(); }
FullArray SymmetricMatrix::toFullArray() const {
  FullArray full(d_, std::vector<double>(d_));
  for (Int64 i = 0; i < d_; ++i)
    for (Int64 j = 0; j <= i; ++j) full[i][j] = full[j][i] = at(i, j);
  return full;
}
// Product of the diagonal entries only, under the same positivity check as the determinant.
double SymmetricMatrix::diagonalProduct(const Exception& error) const {
  double p = 1.0;
  for (Int64 i = 0; i < d_; ++i) p *= at(i, i);
  return checkedDeterminant(p, error);
}
// Runs an SVD on a full copy; for a symmetric positive semi-definite matrix the singular values
// and left singular vectors are its eigenpairs. s must take a diagonal store and o a general one,
// with vectors as o's columns.
void SymmetricMatrix::eigenDecomposition(KernelMatrix& s, KernelMatrix& o) const {
  NEWMAT::Matrix full(d_, d_);
  full << *value_;
  NEWMAT::DiagonalMatrix values(d_);
  NEWMAT::Matrix vectors(d_, d_);
  NEWMAT::SVD(full, values, vectors, true);
  s.setDiagonalStore(values.Store());
  o.setGeneralStore(vectors.Store());
}
// Sets this to m * O diag(s) O^T, filling only the lower triangle.
void SymmetricMatrix::assignScaledOSOt(double m, const KernelMatrix& o, const KernelMatrix& s) {
  const double* os = o.getGeneralStore();
  const double* ss = s.getDiagonalStore();
  double* st = store();
  for (Int64 i = 0; i < d_; ++i)
    for (Int64 j = 0; j <= i; ++j) {
      double sum = 0.0;
      for (Int64 k = 0; k < d_; ++k) sum += os[i * d_ + k] * os[j * d_ + k] * ss[k];
      st[i * (i + 1) / 2 + j] = m * sum;
    }
}
// trace(A O S^-1 O^T): both factors are symmetric, so off-diagonal products are doubled over the
// lower triangle.
double SymmetricMatrix::traceWithOSinvOt(const KernelMatrix& o, const KernelMatrix& s) const {
  const double* os = o.getGeneralStore();
  const double* ss = s.getDiagonalStore();
  double total = 0.0;
  for (Int64 i = 0; i < d_; ++i)
    for (Int64 j = 0; j <= i; ++j) {
      double sum = 0.0;
      for (Int64 l = 0; l < d_; ++l) sum += os[i * d_ + l] * os[j * d_ + l] / ss[l];
      total += (i == j ? 1.0 : 2.0) * at(i, j) * sum;
    }
  return total;
}
// trace(A C) of two symmetric matrices equals the sum of A_ij C_ij; each stored off-diagonal pair
// counts twice. c must provide a packed symmetric store.
double SymmetricMatrix::traceOfProduct(const KernelMatrix& c) const {
  const double* cs = c.getSymmetricStore();
  const double* s = store();
  double total = 0.0;
  for (Int64 i = 0; i < d_; ++i)
    for (Int64 j = 0; j <= i; ++j) {
      const Int64 p = i * (i + 1) / 2 + j;
      total += (i == j ? 1.0 : 2.0) * s[p] * cs[p];
    }
  return total;
}
// Writes, for each column c of o, the Rayleigh quotient o_c^T A o_c divided by divisor into s's
// diagonal; this costs d^3 operations.
void SymmetricMatrix::diagonalOfOtAO(KernelMatrix& s, const KernelMatrix& o, double divisor) const {
  const double* os = o.getGeneralStore();
  double* ss = s.getDiagonalStore();
  for (Int64 c = 0; c < d_; ++c) {
    double sum = 0.0;
    for (Int64 i = 0; i < d_; ++i)
      for (Int64 j = 0; j < d_; ++j) sum += os[i * d_ + c] * at(i, j) * os[j * d_ + c];
    ss[c] = sum / divisor;
  }
}
void SymmetricMatrix::setSymmetricStore(const double* p) {
  double* s = store();
  for (Int64 i = 0; i < storeSize(); ++i) s[i] = p[i];
}
// Reads v as d_ rows of length/d_ values and adds V V^T; e.g. d_ = 2 and length 6 give rows of 3.
// Lengths below 2 add nothing.
void SymmetricMatrix::addVVt(const double* v, Int64 length) {
  if (length < 2) return;
  const Int64 m = length / d_;
  double* s = store();
  for (Int64 i = 0; i < d_; ++i)
    for (Int64 j = 0; j <= i; ++j) {
      double sum = 0.0;
      for (Int64 k = 0; k < m; ++k) sum += v[i * m + k] * v[j * m + k];
      s[i * (i + 1) / 2 + j] += sum;
    }
}
// Sets this to O diag(v) O^T over the lower triangle.
void SymmetricMatrix::assignODOt(const GeneralMatrix& o, const double* v) {
  double* s = store();
  for (Int64 i = 0; i < d_; ++i)
    for (Int64 j = 0; j <= i; ++j) {
      double sum = 0.0;
      for (Int64 k = 0; k < d_; ++k) sum += o.at(i, k) * o.at(j, k) * v[k];
      s[i * (i + 1) / 2 + j] = sum;
    }
}
// Fills the store in upper-triangle row order (row i, then j from i), which productWithVector
// reads back; only the first n columns of m enter each sum.
void SymmetricMatrix::assignMMt(const GeneralMatrix& m, Int64 n) {
  double* s = store();
  for (Int64 i = 0; i < storeSize(); ++i) s[i] = 0.0;
  Int64 p = 0;
  for (Int64 i = 0; i < d_; ++i)
    for (Int64 j = i; j < d_; ++j) {
      double sum = 0.0;
      for (Int64 k = 0; k < n; ++k) sum += m.at(i, k) * m.at(j, k);
      s[p++] = sum;
    }
}
void SymmetricMatrix::productWithVector(const SymmetricMatrix& m, const double* v) {
  // m's store is read as its upper triangle row by row (the order assignMMt writes).
  const double* ms = m.store();
  std::vector<double> full(static_cast<std::size_t>(d_ * d_));
  Int64 p = 0;
  for (Int64 i = 0; i < d_; ++i)
    for (Int64 j = i; j < d_; ++j) full[i * d_ + j] = full[j * d_ + i] = ms[p++];
  // The d_ entries of M v are written to the first d_ slots of this store, so it is used as a
  // vector here.
  double* s = store();
  for (Int64 i = 0; i < d_; ++i) {
    double sum = 0.0;
    for (Int64 j = 0; j < d_; ++j) sum += full[i * d_ + j] * v[j];
    s[i] = sum;
  }
}

// ---- diagonal ----
DiagMatrix::DiagMatrix(Int64 d, double x) : KernelMatrix(d), values_(static_cast<std::size_t>(d), x) {}

// Element-wise reciprocals; a null result becomes a new diagonal matrix.
void DiagMatrix::computeInverse(std::unique_ptr<KernelMatrix>& result) const {
  if (!result) result = std::make_unique<DiagMatrix>(d_, 1.0);
  std::vector<double> inverse(values_.size());
  for (std::size_t i = 0; i < values_.size(); ++i) inverse[i] = 1.0 / values_[i];
  result->setDiagonalStore(inverse.data());
}
double DiagMatrix::quadraticForm(const double* v) const {
  double sum = 0.0;
  for (Int64 i = 0; i < d_; ++i) sum += v[i] * v[i] * values_[i];
  return sum;
}
double DiagMatrix::computeDeterminant(const Exception& error) const {
  double p = 1.0;
  for (double v : values_) p *= v;
  return checkedDeterminant(p, error);
}
double DiagMatrix::computeTrace() const {
  double t = 0.0;
  for (double v : values_) t += v;
  return t;
}
// A symmetric source contributes only its diagonal; off-diagonal values are dropped.
void DiagMatrix::assignDividedBy(const KernelMatrix& m, double x) {
  m.putDiagonalValues(values_.data());
  divideBy(x);
}
void DiagMatrix::assignMultipliedBy(const KernelMatrix& m, double x) {
  m.putDiagonalValues(values_.data());
  multiplyBy(x);
}
// Only the squared components v_i^2 are accumulated, since off-diagonal terms have no slot.
void DiagMatrix::addWeightedOuterProduct(const double* v, double w) {
  for (Int64 i = 0; i < d_; ++i) values_[i] += w * v[i] * v[i];
}
void DiagMatrix::assignScalarIdentity(double x) {
  for (double& v : values_) v = x;
}
void DiagMatrix::divideBy(double x) {
  for (double& v : values_) v /= x;
}
void DiagMatrix::multiplyBy(double x) {
  for (double& v : values_) v *= x;
}
void DiagMatrix::addMatrix(const KernelMatrix& m) { m.addDiagonalValues(values_.data()); }
void DiagMatrix::assignMatrix(const KernelMatrix& m) { m.putDiagonalValues(values_.data()); }
// Consumes a full d×d block but keeps only the diagonal.
void DiagMatrix::readFromStream(std::istream& in) {
  for (Int64 i = 0; i < d_; ++i)
    for (Int64 j = 0; j < d_; ++j) {
      const double v = getDoubleFromStream(in);
      if (i == j) values_[i] = v;
    }
}
void DiagMatrix::assignFromArray(const FullArray& values) {
  for (Int64 i = 0; i < d_; ++i) values_[i] = values[i][i];
}
double DiagMatrix::putSphericalValue(double& t) const { return t = computeTrace() / static_cast<double>(d_); }
double DiagMatrix::addSphericalValue(double& t) const { return t += computeTrace() / static_cast<double>(d_); }
void DiagMatrix::putDiagonalValues(double* a) const {
  for (Int64 i = 0; i < d_; ++i) a[i] = values_[i];
}
void DiagMatrix::addDiagonalValues(double* a) const {
  for (Int64 i = 0; i < d_; ++i) a[i] += values_[i];
}
double* DiagMatrix::getDiagonalStore() const { return values_.data(); }
// Writes an explicit zero off the diagonal, while addSymmetricValues touches only diagonal slots.
void DiagMatrix::putSymmetricValues(double* p) const {
  for (Int64 i = 0; i < d_; ++i)
    for (Int64 j = 0; j <= i; ++j) p[i * (i + 1) / 2 + j] = (i == j) ? values_[i] : 0.0;
}
void DiagMatrix::addSymmetricValues(double* p) const {
  for (Int64 i = 0; i < d_; ++i) p[i * (i + 1) / 2 + i] += values_[i];
}
FullArray DiagMatrix::toFullArray() const {
  FullArray full(d_, std::vector<double>(d_, 0.0));
  for (Int64 i = 0; i < d_; ++i) full[i][i] = values_[i];
  return full;
}
double DiagMatrix::diagonalProduct(const Exception& error) const { return computeDeterminant(error); }
void DiagMatrix::setDiagonalStore(const double* a) {
  for (Int64 i = 0; i < d_; ++i) values_[i] = a[i];
}
// Selection sort into decreasing order, d^2 comparisons; (1, 3, 2) becomes (3, 2, 1).
void DiagMatrix::sortDecreasing() {
  for (std::size_t p = 0; p + 1 < values_.size(); ++p) {
    std::size_t best = p;
    for (std::size_t q = p + 1; q < values_.size(); ++q)
      if (values_[q] > values_[best]) best = q;
    std::swap(values_[p], values_[best]);
  }
}

// ---- spherical ----
void SphericalMatrix::computeInverse(std::unique_ptr<KernelMatrix>& result) const {
  // A null result becomes a new spherical matrix holding 1/s_.
  if (!result) result = std::make_unique<SphericalMatrix>(d_, 1.0);
  result->setSphericalValue(1.0 / s_);
}
// s_ times the squared norm, e.g. s_ = 2 and v = (1, 2) give 10.
double SphericalMatrix::quadraticForm(const double* v) const {
  double sum = 0.0;
  for (Int64 i = 0; i < d_; ++i) sum += v[i] * v[i];
  return s_ * sum;
}
double SphericalMatrix::computeDeterminant(const Exception& error) const {
  // s_^d, e.g. s_ = 0.5 and d = 3 give 0.125, then the positivity check.
  return checkedDeterminant(std::pow(s_, static_cast<double>(d_)), error);
}
double SphericalMatrix::computeTrace() const { return static_cast<double>(d_) * s_; }
// The symmetric and diagonal classes here do not override getSphericalValue, so passing them
// reaches the base refusal.
void SphericalMatrix::assignDividedBy(const KernelMatrix& m, double x) { s_ = m.getSphericalValue() / x; }
void SphericalMatrix::assignMultipliedBy(const KernelMatrix& m, double x) {
  double t = 0.0;
  // Takes the source's mean diagonal entry via a throw-away accumulator and scales it by x.
  s_ = m.putSphericalValue(t) * x;
}
void SphericalMatrix::addWeightedOuterProduct(const double* v, double w) {
  double sum = 0.0;
  for (Int64 i = 0; i < d_; ++i) sum += v[i] * v[i];
  // Adds the outer product's trace divided by d; v = (1, 2), w = 1, d = 2 adds 2.5.
  s_ += w * sum / static_cast<double>(d_);
}
void SphericalMatrix::addMatrix(const KernelMatrix& m) { m.addSphericalValue(s_); }
void SphericalMatrix::assignMatrix(const KernelMatrix& m) { m.putSphericalValue(s_); }
// Consumes a full d×d block and keeps only its first value.
void SphericalMatrix::readFromStream(std::istream& in) {
  for (Int64 i = 0; i < d_ * d_; ++i) {
    const double v = getDoubleFromStream(in);
    if (i == 0) s_ = v;
  }
}
void SphericalMatrix::assignFromArray(const FullArray& values) { s_ = values[0][0]; }
FullArray SphericalMatrix::toFullArray() const {
  FullArray full(d_, std::vector<double>(d_, 0.0));
  for (Int64 i = 0; i < d_; ++i) full[i][i] = s_;
  return full;
}

}  // namespace MixKernel
