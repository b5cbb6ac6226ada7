/*
 * Implements the array reductions and elementwise arithmetic declared in the header. Scalar
 * operations go through map, which returns a new vector. Two-array operations go through pairwise,
 * which returns an optional new vector, or pairwiseInPlace, which overwrites the first argument.
 * On a count mismatch both raise an alert through runAlert with a per-operation title instead of
 * throwing. Random filling draws from the shared RandomSource.
 */
#include "numerics/QueueAdditions.h"

#include <cmath>

#include "MachineLearning/base/Utilities.h"
#include "platform/core/Alert.h"

namespace velto::QueueAdditions {

namespace {

// Applies op to each element in order and returns a vector of the same count; an empty input gives
// an empty output.
template <class Op>
Vector map(const Vector& x, Op op) {
  Vector out;
  out.reserve(x.size());
  for (double v : x) out.push_back(op(v));
  return out;
}

// On unequal counts it alerts under `title` with "Unequal Dimension" and returns nothing, so no
// partial result ever escapes.
template <class Op>
std::optional<Vector> pairwise(const Vector& x, const Vector& y, const char* title, Op op) {
  if (x.size() != y.size()) {
    runAlert(title, "Unequal Dimension");
    return std::nullopt;
  }
  Vector out(x.size());
  for (std::size_t i = 0; i < x.size(); ++i) out[i] = op(x[i], y[i]);
  return out;
}

// On unequal counts it alerts and returns with x untouched; the alert text is passed in so each
// caller picks its own wording.
template <class Op>
void pairwiseInPlace(Vector& x, const Vector& y, const char* title, const char* text, Op op) {
  if (x.size() != y.size()) {
    runAlert(title, text);
    return;
  }
  for (std::size_t i = 0; i < x.size(); ++i) x[i] = op(x[i], y[i]);
}

// The element operations shared by the array functions; quo does not check the divisor, so a zero
// gives the floating-point infinity or NaN.
constexpr auto add = [](double a, double b) { return a + b; };
constexpr auto sub = [](double a, double b) { return a - b; };
constexpr auto mul = [](double a, double b) { return a * b; };
constexpr auto quo = [](double a, double b) { return a / b; };

}  // namespace

double sum(const Vector& x) {
  double s = 0.0;
  for (double v : x) s += v;
  return s;
}

double sum2(const Vector& x) {
  double s = 0.0;
  for (double v : x) s += v * v;
  return s;
}

// Sum of absolute values, e.g. [3, -4] gives 7, while norm2 gives 5.
double norm1(const Vector& x) {
  double s = 0.0;
  for (double v : x) s += std::fabs(v);
  return s;
}

double norm2(const Vector& x) { return std::sqrt(sum2(x)); }
double norm(const Vector& x) { return norm2(x); }

// Squared Euclidean distance; on unequal counts minusArray alerts and the result is 0.0, the same
// value equal arrays give.
double sum2Array(const Vector& x, const Vector& y) {
  auto d = minusArray(x, y);
  return d ? sum2(*d) : 0.0;
}

// Unequal counts alert and yield 0.0 rather than a partial sum.
double innerProduct(const Vector& x, const Vector& y) {
  if (x.size() != y.size()) {
    runAlert("Array innerproduct error", "Unequal Dimension");
    return 0.0;
  }
  double s = 0.0;
  for (std::size_t i = 0; i < x.size(); ++i) s += x[i] * y[i];
  return s;
}

Vector plus(const Vector& x, double s) { return map(x, [s](double v) { return v + s; }); }
// The in-place scalar forms build a new vector and assign it back to x.
void plusEquals(Vector& x, double s) { x = plus(x, s); }
Vector minus(const Vector& x, double s) { return map(x, [s](double v) { return v - s; }); }
void minusEquals(Vector& x, double s) { x = minus(x, s); }
Vector times(const Vector& x, double s) { return map(x, [s](double v) { return v * s; }); }
void timesEquals(Vector& x, double s) { x = times(x, s); }

std::optional<Vector> plusArray(const Vector& x, const Vector& y) { return pairwise(x, y, "Array addition error", add); }
void plusEqualsArray(Vector& x, const Vector& y) {
  pairwiseInPlace(x, y, "Array addition in place error", "Unequal Dimension", add);
}
std::optional<Vector> minusArray(const Vector& x, const Vector& y) {
  return pairwise(x, y, "Array substraction error", sub);
}
void minusEqualsArray(Vector& x, const Vector& y) {
  pairwiseInPlace(x, y, "Array substraction in place error", "Unequal Dimension", sub);
}
std::optional<Vector> timesArray(const Vector& x, const Vector& y) {
  return pairwise(x, y, "Array multiplication error", mul);
}
void timesEqualsArray(Vector& x, const Vector& y) {
  pairwiseInPlace(x, y, "Array multiplication in place error", "Unequal Dimension", mul);
}
std::optional<Vector> dividedByArray(const Vector& x, const Vector& y) {
  return pairwise(x, y, "Array division error", quo);
}
void dividedByEqualsArray(Vector& x, const Vector& y) {
  pairwiseInPlace(x, y, "Array division in place error", "Unequal dimension", quo);
}

// NaN maps to 0, because both comparisons are false for it.
std::vector<int> sign(const Vector& x) {
  std::vector<int> out;
  out.reserve(x.size());
  for (double v : x) out.push_back(v > 0 ? 1 : (v < 0 ? -1 : 0));
  return out;
}

Vector squareArray(const Vector& x) { return map(x, [](double v) { return v * v; }); }
Vector sqrtArray(const Vector& x) { return map(x, [](double v) { return std::sqrt(v); }); }

// Running sum that starts at index 1, so empty and one-element arrays are left as they are; [1, 2,
// 3] becomes [1, 3, 6].
void cumulateInPlace(Vector& x) {
  for (std::size_t i = 1; i < x.size(); ++i) x[i] += x[i - 1];
}

Vector cumulate(const Vector& x) {
  Vector out(x);
  cumulateInPlace(out);
  return out;
}

// Forward differences taken left to right, so x[i + 1] is still the original value when it is
// read; the count is kept and the last slot becomes 0, e.g. [1, 4, 9] becomes [3, 5, 0]. The empty
// check guards x.back().
void diffInPlace(Vector& x) {
  if (x.empty()) return;
  for (std::size_t i = 0; i + 1 < x.size(); ++i) x[i] = x[i + 1] - x[i];
  x.back() = 0.0;
}

Vector diff(const Vector& x) {
  Vector out(x);
  diffInPlace(out);
  return out;
}

void initialize(Vector& x) { x.assign(x.size(), 0.0); }

// Keeps the top 31 bits of each draw, giving whole numbers from 0 to 2^31 - 1 that are not scaled
// to the unit interval.
void initializeRandom(Vector& x) {
  for (double& v : x) v = static_cast<double>(RandomSource::shared().nextUInt64() >> 33);
}

// Only the first min(index.size(), x.size()) pairs are used; indices outside 0 .. length - 1 are
// skipped, and a repeated index keeps the later value. For example, x = [7, 8], index = [2, 0] and
// length 3 give [8, 0, 7].
std::optional<Vector> unpivoting(const Vector& x, const std::vector<std::int64_t>& index, std::int64_t length) {
  if (static_cast<std::int64_t>(index.size()) > length) {
    runAlert("Array pivoting error", "index.size() > length");
    return std::nullopt;
  }
  // A negative length with an empty index passes the check above and gives an empty array.
  Vector out(static_cast<std::size_t>(std::max<std::int64_t>(length, 0)), 0.0);
  for (std::size_t k = 0; k < index.size() && k < x.size(); ++k)
    if (index[k] >= 0 && index[k] < length) out[static_cast<std::size_t>(index[k])] = x[k];
  return out;
}

// Joins the elements with commas and always ends with a newline, so an empty array gives just
// "\n".
std::string toString(const Vector& x) {
  std::string out;
  for (std::size_t i = 0; i < x.size(); ++i) {
    if (i) out += ",";
    out += Utilities::doubleToString(x[i], 6);
  }
  return out + "\n";
}

}  // namespace velto::QueueAdditions
