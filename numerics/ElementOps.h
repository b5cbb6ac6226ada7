#pragma once
// Element-wise operations over row-major element buffers, shared by Matrix
// and Matrix3D (the caller checks the shapes first).
#include <cmath>
#include <cstddef>
#include <optional>
#include <vector>

namespace velto::elementops {

inline constexpr auto add = [](double a, double b) { return a + b; };
inline constexpr auto sub = [](double a, double b) { return a - b; };
inline constexpr auto mul = [](double a, double b) { return a * b; };
inline constexpr auto rdiv = [](double a, double b) { return a / b; };
inline constexpr auto ldiv = [](double a, double b) { return b / a; };

template <class Op>
void combine(std::vector<double>& a, const std::vector<double>& b, Op op) {
  for (std::size_t k = 0; k < a.size(); ++k) a[k] = op(a[k], b[k]);
}

inline void scale(std::vector<double>& a, double s) {
  for (double& v : a) v *= s;
}

inline void negate(std::vector<double>& a) {
  for (double& v : a) v = -v;
}

// The power of two by which the decompositions divide a matrix whose largest
// magnitude lies outside [2^-256, 2^256] (0 inside it): far from 1, squares
// and products under- or overflow and the negligibility tests misfire.
// Scaling by a power of two is exact.
inline int safeScaleExponent(double largest) {
  constexpr double kSafe = 0x1p+256;
  if (!(largest > 0) || (largest <= kSafe && largest >= 1 / kSafe)) return 0;
  return std::ilogb(largest);
}

}  // namespace velto::elementops

namespace velto {

// The element-wise arithmetic of a matrix type M, which provides copy(),
// arrayA(), checkMatrixDimensions() and (to this base) elements(). A shape
// mismatch gives no result and leaves the receiver unchanged: the operand is
// never read outside its shape.
template <class M>
class ElementwiseArithmetic {
 public:
  std::optional<M> plus(const M& B) const { return combined(B, elementops::add); }
  M& plusEquals(const M& B) { return combinedInPlace(B, elementops::add); }
  std::optional<M> minus(const M& B) const { return combined(B, elementops::sub); }
  M& minusEquals(const M& B) { return combinedInPlace(B, elementops::sub); }
  std::optional<M> arrayTimes(const M& B) const { return combined(B, elementops::mul); }
  M& arrayTimesEquals(const M& B) { return combinedInPlace(B, elementops::mul); }
  std::optional<M> arrayRightDivide(const M& B) const { return combined(B, elementops::rdiv); }
  M& arrayRightDivideEquals(const M& B) { return combinedInPlace(B, elementops::rdiv); }
  std::optional<M> arrayLeftDivide(const M& B) const { return combined(B, elementops::ldiv); }
  M& arrayLeftDivideEquals(const M& B) { return combinedInPlace(B, elementops::ldiv); }
  M uminus() const {
    M C = self().copy();
    elementops::negate(C.elements());
    return C;
  }
  M times(double s) const {
    M C = self().copy();
    elementops::scale(C.elements(), s);
    return C;
  }
  M& timesEquals(double s) {
    elementops::scale(self().elements(), s);
    return self();
  }

 private:
  const M& self() const { return static_cast<const M&>(*this); }
  M& self() { return static_cast<M&>(*this); }
  template <class Op>
  std::optional<M> combined(const M& B, Op op) const {
    if (!self().checkMatrixDimensions(B)) return std::nullopt;
    M C = self().copy();
    elementops::combine(C.elements(), B.arrayA(), op);
    return C;
  }
  template <class Op>
  M& combinedInPlace(const M& B, Op op) {
    if (self().checkMatrixDimensions(B)) elementops::combine(self().elements(), B.arrayA(), op);
    return self();
  }
};

}  // namespace velto
