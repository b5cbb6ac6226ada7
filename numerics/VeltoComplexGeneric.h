/*
 * Provides a concrete double complex value, generic arithmetic for any type with Element, real and
 * imag members, and two such generic types. Generic operators build their results through the
 * type's (real, imag) constructor. The ComplexFloat functions pass each element through asDouble,
 * the C math library and fromDouble, so float elements are computed in double and rounded back.
 * Most complex functions are composed from exp, log, sqrt and multipliedByI. GaussianInt codes
 * itself through any coder with keyed encode and decode, and std::hash is specialised for all
 * three value types.
 */
#pragma once
// The complex-number library: the plain value Complex, the generic protocols
// (ComplexNumeric, FloatingPointMath, ComplexFloat, ComplexInt) as concepts,
// the arithmetic every ComplexNumeric type obtains, the elementary functions
// of ComplexFloat types, and the generic values ComplexNumberQuant and
// GaussianInt with the Gaussian integers' keyed coding.
#include <bit>
#include <cmath>
#include <concepts>
#include <cstdint>
#include <expected>
#include <functional>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "platform/core/Format.h"

namespace velto {

// ============================================================== Complex value

class Complex {
 public:
  double x = 0.0;
  double y = 0.0;

  constexpr Complex() = default;
  constexpr Complex(double re, double im) : x(re), y(im) {}
  // Whole numbers and doubles stand wherever a Complex is expected.
  template <std::integral I>
  constexpr Complex(I n) : x(static_cast<double>(n)), y(0.0) {}
  constexpr Complex(double d) : x(d), y(0.0) {}
  static constexpr Complex imaginary(double v) { return {0.0, v}; }

  // 0 gives x, 1 gives y; any other index throws std::out_of_range("only 0 and 1 are allowed").
  double operator[](std::int64_t i) const;

  // Squared modulus with no square root; modulus is its root.
  double norm() const { return x * x + y * y; }
  double modulus() const { return std::sqrt(x * x + y * y); }
  // Principal argument in [-pi, pi], from atan2.
  double argument() const { return std::atan2(y, x); }
  Complex conjugate() const { return {x, -y}; }
  Complex adding(const Complex& o) const { return {x + o.x, y + o.y}; }
  Complex subtracting(const Complex& o) const { return {x - o.x, y - o.y}; }
  Complex multiplied(double s) const { return {x * s, y * s}; }
  Complex multiplied(const Complex& o) const { return {x * o.x - y * o.y, y * o.x + x * o.y}; }
  Complex divided(const Complex& o) const;
  Complex divided(double s) const { return {x / s, y / s}; }
  Complex raised(double e) const;
  template <std::integral I>
  Complex raised(I n) const {
    return raisedInteger(static_cast<std::int64_t>(n));
  }
  std::string description() const;

  // Each mutating form assigns the result of the matching value-returning method.
  void conjugateInPlace() { y = -y; }
  void add(const Complex& o) { *this = adding(o); }
  void subtract(const Complex& o) { *this = subtracting(o); }
  void multiply(double s) { *this = multiplied(s); }
  void multiply(const Complex& o) { *this = multiplied(o); }
  void divide(const Complex& o) { *this = divided(o); }
  void divide(double s) { *this = divided(s); }

  // Compares both parts exactly, so +0 equals -0 and NaN is unequal to itself; hashValue agrees
  // with this for the zeros.
  bool operator==(const Complex& o) const { return x == o.x && y == o.y; }
  std::size_t hashValue() const;

 private:
  Complex raisedInteger(std::int64_t n) const;
};

// ====================================================== protocols as concepts

template <class T>
concept SignedNumeric = requires(T a, T b) {
  { a + b } -> std::convertible_to<T>;
  { a - b } -> std::convertible_to<T>;
  { a * b } -> std::convertible_to<T>;
  { -a } -> std::convertible_to<T>;
  { a == b } -> std::convertible_to<bool>;
  // Besides the operators, T must be constructible from 0. std::is_signed_v limits T to signed
  // arithmetic types, either integral or floating.
  T(0);
} && std::is_signed_v<T>;

// A complex type needs an Element typedef satisfying SignedNumeric, public real and imag members
// convertible to it, and a constructor from two elements.
template <class C>
concept ComplexNumeric = requires(C z, typename C::Element e) {
  requires SignedNumeric<typename C::Element>;
  { z.real } -> std::convertible_to<typename C::Element>;
  { z.imag } -> std::convertible_to<typename C::Element>;
  C(e, e);
  { z == z } -> std::convertible_to<bool>;
};

// An element that goes through the double-precision math library.
inline double asDouble(double v) { return v; }
// asDouble is declared for float and double only, and FloatingPointMath below requires it.
inline double asDouble(float v) { return static_cast<double>(v); }
template <class E>
E fromDouble(double d) {
  return static_cast<E>(d);  // float: nearest, ties to even
}

template <class E>
concept FloatingPointMath = std::floating_point<E> && requires(E e, double d) {
  { asDouble(e) } -> std::same_as<double>;
  { fromDouble<E>(d) } -> std::same_as<E>;
};

// ComplexFloat and ComplexInt both add a description() requirement and split by element kind:
// floating elements with double math, or signed integers.
template <class C>
concept ComplexFloat = ComplexNumeric<C> && FloatingPointMath<typename C::Element> && requires(const C z) {
  { z.description() } -> std::convertible_to<std::string>;
};

template <class C>
concept ComplexInt = ComplexNumeric<C> && std::signed_integral<typename C::Element> && requires(const C z) {
  { z.description() } -> std::convertible_to<std::string>;
};

// ====================================================== generic arithmetic

template <ComplexNumeric C>
C fromReal(typename C::Element s) {
  // Lifts a real element to (s, 0).
  return C(s, typename C::Element(0));
}
template <ComplexNumeric C>
C operator+(const C& z) {
  // Unary plus rebuilds a copy through the two-element constructor.
  return C(z.real, z.imag);
}
template <ComplexNumeric C>
C operator-(const C& z) {
  return C(-z.real, -z.imag);
}
template <ComplexNumeric C>
C operator+(const C& z, const C& w) {
  return C(z.real + w.real, z.imag + w.imag);
}
template <ComplexNumeric C>
C operator+(const C& z, typename C::Element s) {
  // The mixed forms with a bare element change only the real part.
  return C(z.real + s, z.imag);
}
template <ComplexNumeric C>
C operator+(typename C::Element s, const C& z) {
  return z + s;
}
template <ComplexNumeric C>
C operator-(const C& z, const C& w) {
  return C(z.real - w.real, z.imag - w.imag);
}
template <ComplexNumeric C>
C operator-(const C& z, typename C::Element s) {
  return C(z.real - s, z.imag);
}
template <ComplexNumeric C>
C operator-(typename C::Element s, const C& z) {
  // s - z is computed as (-z) + s, so the imaginary part becomes -z.imag.
  return (-z) + s;
}
template <ComplexNumeric C>
C operator*(const C& z, const C& w) {
  // (a+bi)(c+di) = (ac - bd) + (ad + bc)i; for example, (1+2i)(3+4i) = -5 + 10i.
  return C(z.real * w.real - z.imag * w.imag, z.real * w.imag + z.imag * w.real);
}
template <ComplexNumeric C>
C operator*(const C& z, typename C::Element s) {
  return C(z.real * s, z.imag * s);
}
template <ComplexNumeric C>
C operator*(typename C::Element s, const C& z) {
  return z * s;
}
template <ComplexNumeric C>
C multipliedByI(const C& z) {
  // i(a+bi) = -b + ai: a swap with one sign change and no multiplication. The hyperbolic and
  // inverse functions below are built on it.
  return C(-z.imag, z.real);
}
template <ComplexNumeric C>
typename C::Element norm(const C& z) {
  // Squared modulus in the element type; for GaussianInt it is an exact integer that can exceed
  // T's range.
  return z.real * z.real + z.imag * z.imag;
}
template <ComplexNumeric C>
C conjugate(const C& z) {
  return C(z.real, -z.imag);
}
template <ComplexNumeric C, class O>
C& operator+=(C& z, const O& o) requires requires { z + o; } {
  // The result is built before the assignment, so o may refer to z itself. The requires-clause
  // admits only operands for which the binary operator exists.
  const C result = z + o;
  return z = result;
}
template <ComplexNumeric C, class O>
C& operator-=(C& z, const O& o) requires requires { z - o; } {
  const C result = z - o;
  return z = result;
}
template <ComplexNumeric C, class O>
C& operator*=(C& z, const O& o) requires requires { z * o; } {
  const C result = z * o;
  return z = result;
}

// ======================================== FloatingPointMath element functions

namespace fpmath {
// Each wrapper converts to double, calls the std function and converts back with fromDouble, so
// float results are the double results rounded to nearest.
#define VELTO_FPMATH_UNARY(name) \
  template <FloatingPointMath F>  \
  F name(F v) {                   \
    return fromDouble<F>(std::name(asDouble(v))); \
  }
VELTO_FPMATH_UNARY(acos)
VELTO_FPMATH_UNARY(acosh)
VELTO_FPMATH_UNARY(asin)
VELTO_FPMATH_UNARY(asinh)
VELTO_FPMATH_UNARY(atan)
VELTO_FPMATH_UNARY(atanh)
VELTO_FPMATH_UNARY(cos)
VELTO_FPMATH_UNARY(cbrt)
VELTO_FPMATH_UNARY(cosh)
VELTO_FPMATH_UNARY(exp)
VELTO_FPMATH_UNARY(exp2)
VELTO_FPMATH_UNARY(expm1)
VELTO_FPMATH_UNARY(log)
VELTO_FPMATH_UNARY(log2)
VELTO_FPMATH_UNARY(log10)
VELTO_FPMATH_UNARY(log1p)
VELTO_FPMATH_UNARY(sin)
VELTO_FPMATH_UNARY(sinh)
VELTO_FPMATH_UNARY(sqrt)
VELTO_FPMATH_UNARY(tan)
VELTO_FPMATH_UNARY(tanh)
#undef VELTO_FPMATH_UNARY
#define VELTO_FPMATH_BINARY(name) \
  template <FloatingPointMath F>   \
  F name(F a, F b) {               \
    return fromDouble<F>(std::name(asDouble(a), asDouble(b))); \
  }
VELTO_FPMATH_BINARY(atan2)
VELTO_FPMATH_BINARY(hypot)
VELTO_FPMATH_BINARY(pow)
#undef VELTO_FPMATH_BINARY
}  // namespace fpmath

// ================================================ ComplexFloat operations

// Division of ComplexFloat values (z / w through the conjugate unless w is real).
template <ComplexFloat C>
C operator/(const C& z, typename C::Element x) {
  // Dividing by an element scales both parts.
  return C(z.real / x, z.imag / x);
}
template <ComplexFloat C>
C operator/(const C& z, const C& w) {
  // A real divisor divides the parts directly. Otherwise the result is z·conj(w)/|w|²:
  // (1+2i)/(0+1i) = (2 - 1i)/1. A zero divisor follows IEEE rules and gives infinities or NaN.
  if (w.imag == typename C::Element(0)) return C(z.real / w.real, z.imag / w.real);
  return (z * conjugate(w)) / norm(w);
}
template <ComplexFloat C>
C operator/(typename C::Element x, const C& w) {
  // x / w lifts x to x + 0i first.
  return fromReal<C>(x) / w;
}
template <ComplexFloat C, class O>
C& operator/=(C& z, const O& o) requires requires { z / o; } {
  const C result = z / o;
  return z = result;
}

namespace complexfloat {

// E<C> is shorthand for the element type within this namespace.
template <ComplexFloat C>
using E = typename C::Element;

template <ComplexFloat C>
C fromDoubleValue(double v) {
  return C(fromDouble<E<C>>(v), E<C>(0));
}
template <ComplexFloat C>
C polar(E<C> r, E<C> t) {
  // Builds r(cos t + i sin t), with the trig done in double and rounded to the element type.
  return C(r * fromDouble<E<C>>(std::cos(asDouble(t))), r * fromDouble<E<C>>(std::sin(asDouble(t))));
}
template <ComplexFloat C>
E<C> modulus(const C& z) {
  // A real z takes |real| exactly. Otherwise std::hypot is used, which avoids overflow and
  // underflow when squaring the parts.
  if (z.imag == E<C>(0)) return std::fabs(z.real);
  return fromDouble<E<C>>(std::hypot(asDouble(z.real), asDouble(z.imag)));
}
template <ComplexFloat C>
E<C> magnitude(const C& z) {
  return modulus(z);
}
template <ComplexFloat C>
E<C> argument(const C& z) {
  return fromDouble<E<C>>(std::atan2(asDouble(z.imag), asDouble(z.real)));
}
template <ComplexFloat C>
void setModulus(C& z, E<C> r) {
  // Replaces the modulus and keeps the argument. A zero z = 0 + 0i has argument atan2(0, 0) = 0,
  // so it becomes r + 0i.
  z = polar<C>(r, argument(z));
}
template <ComplexFloat C>
void setArgument(C& z, E<C> t) {
  // Replaces the argument and keeps the modulus.
  z = polar<C>(modulus(z), t);
}
template <ComplexFloat C>
double realAsDouble(const C& z) {
  return asDouble(z.real);
}
template <ComplexFloat C>
C projection(const C& z) {
  // Finite values are returned unchanged. Any infinite or NaN part maps to +infinity with an
  // imaginary zero signed like z.imag, so (NaN, -1) becomes (inf, -0).
  if (std::isfinite(z.real) && std::isfinite(z.imag)) return z;
  return C(std::numeric_limits<E<C>>::infinity(), std::copysign(E<C>(0), z.imag));
}
template <ComplexFloat C>
C zero() {
  return C(E<C>(0), E<C>(0));
}
template <ComplexFloat C>
C nan() {
  return C(std::numeric_limits<E<C>>::quiet_NaN(), std::numeric_limits<E<C>>::quiet_NaN());
}
template <ComplexFloat C>
C infinity() {
  return C(std::numeric_limits<E<C>>::infinity(), std::numeric_limits<E<C>>::infinity());
}
template <ComplexFloat C>
bool isZero(const C& z) {
  // -0 counts as zero, because the parts are compared by value.
  return z.real == E<C>(0) && z.imag == E<C>(0);
}
template <ComplexFloat C>
bool isNaN(const C& z) {
  return std::isnan(z.real) || std::isnan(z.imag);
}
template <ComplexFloat C>
bool isInfinite(const C& z) {
  return std::isinf(z.real) || std::isinf(z.imag);
}
// "(" re, the sign of im ("-" for a negative sign, -0 included), |im| ".i)".
template <ComplexFloat C>
std::string description(const C& z) {
  return "(" + text::formatShortest(asDouble(z.real)) + (std::signbit(z.imag) ? "-" : "+") +
         text::formatShortest(asDouble(std::fabs(z.imag))) + ".i)";
}

template <ComplexFloat C>
C exp(const C& z) {
  // e^(a+bi) = e^a (cos b + i sin b). Each factor is computed in double and rounded to the element
  // type before the multiply.
  const E<C> e = fromDouble<E<C>>(std::exp(asDouble(z.real)));
  return C(e * fromDouble<E<C>>(std::cos(asDouble(z.imag))), e * fromDouble<E<C>>(std::sin(asDouble(z.imag))));
}
template <ComplexFloat C>
C log(const C& z) {
  // Principal logarithm ln|z| + i arg z. z = 0 gives a real part of -infinity from std::log(0).
  return C(fromDouble<E<C>>(std::log(asDouble(modulus(z)))), argument(z));
}
template <ComplexFloat C>
C sqrt(const C& z) {
  // Half-angle square root: u = sqrt((|z| + re)/2) and v = sqrt((|z| - re)/2), and v takes the
  // sign bit of the imaginary part. So sqrt(-4 + 0i) = 0 + 2i and sqrt(-4 - 0i) = 0 - 2i.
  const E<C> a = modulus(z);
  const E<C> u = fromDouble<E<C>>(std::sqrt(asDouble((a + z.real) / E<C>(2))));
  const E<C> v = fromDouble<E<C>>(std::sqrt(asDouble((a - z.real) / E<C>(2))));
  return std::signbit(z.imag) ? C(u, -v) : C(u, v);
}
template <ComplexFloat C>
C sin(const C& z) {
  const double re = asDouble(z.real), im = asDouble(z.imag);
  // sin(a+bi) = sin a cosh b + i cos a sinh b.
  return C(fromDouble<E<C>>(std::sin(re)) * fromDouble<E<C>>(std::cosh(im)),
           fromDouble<E<C>>(std::cos(re)) * fromDouble<E<C>>(std::sinh(im)));
}
template <ComplexFloat C>
C cos(const C& z) {
  const double re = asDouble(z.real), im = asDouble(z.imag);
  // cos(a+bi) = cos a cosh b - i sin a sinh b.
  return C(fromDouble<E<C>>(std::cos(re)) * fromDouble<E<C>>(std::cosh(im)),
           (-fromDouble<E<C>>(std::sin(re))) * fromDouble<E<C>>(std::sinh(im)));
}
template <ComplexFloat C>
C tan(const C& z) {
  // tan and tanh are quotients, so they use operator/ and its real-divisor shortcut.
  return sin(z) / cos(z);
}
template <ComplexFloat C>
C sinh(const C& z) {
  // sinh z = -i sin(iz) and cosh z = cos(iz), reusing sin and cos.
  return -multipliedByI(sin(multipliedByI(z)));
}
template <ComplexFloat C>
C cosh(const C& z) {
  return cos(multipliedByI(z));
}
template <ComplexFloat C>
C tanh(const C& z) {
  return sinh(z) / cosh(z);
}
template <ComplexFloat C>
C expm1(const C& z) {
  return ((-exp(z / E<C>(2))) * E<C>(2)) * multipliedByI(sin(multipliedByI(z) / E<C>(2)));
}
template <ComplexFloat C>
C atanh(const C& z) {
  // atanh z = (ln(1+z) - ln(1-z)) / 2.
  return (log(z + E<C>(1)) - log(E<C>(1) - z)) / E<C>(2);
}
template <ComplexFloat C>
C log1p(const C& z) {
  // log(1 + z) = 2 atanh(z / (z + 2)), since (1 + u)/(1 - u) = z + 1 when u = z/(z + 2).
  return atanh(z / (z + E<C>(2))) * E<C>(2);
}
template <ComplexFloat C>
C log2(const C& z) {
  // Changes base by dividing by ln 2 (ln 10 in log10), computed in double.
  return log(z) / fromDouble<E<C>>(std::log(asDouble(E<C>(2))));
}
template <ComplexFloat C>
C log10(const C& z) {
  return log(z) / fromDouble<E<C>>(std::log(asDouble(E<C>(10))));
}
template <ComplexFloat C>
C pow(const C& z, const C& w) {
  // z^w = exp(w ln z), on the principal branch of log.
  return exp(log(z) * w);
}
template <ComplexFloat C>
C asin(const C& z) {
  // asin z = -i ln(iz + sqrt(1 - z²)).
  return -multipliedByI(log(multipliedByI(z) + sqrt(E<C>(1) - z * z)));
}
template <ComplexFloat C>
C acos(const C& z) {
  // acos z = i ln(z - i sqrt(1 - z²)).
  return multipliedByI(log(z - multipliedByI(sqrt(E<C>(1) - z * z))));
}
template <ComplexFloat C>
C atan(const C& z) {
  // atan z = i(ln(1 - iz) - ln(1 + iz)) / 2.
  return multipliedByI(log(E<C>(1) - multipliedByI(z)) - log(multipliedByI(z) + E<C>(1))) / E<C>(2);
}
template <ComplexFloat C>
C asinh(const C& z) {
  return log(z + sqrt(z * z + E<C>(1)));
}
template <ComplexFloat C>
C acosh(const C& z) {
  return log(z + sqrt(z + E<C>(1)) * sqrt(z - E<C>(1)));
}
template <ComplexFloat C>
C hypot(const C& z, const C& w) {
  return sqrt(z * z + w * w);
}
template <ComplexFloat C>
C atan2(const C& z, const C& w) {
  return atan(z / w);
}

// Real-argument forms: the complex function of the lifted value, except
// exp, expm1 and log1p, which lift the real function's result.
#define VELTO_COMPLEX_OF_REAL(name)  \
  template <ComplexFloat C>          \
  C name(E<C> x) {                   \
    return name(fromReal<C>(x));     \
  }
// Each real-argument overload lifts x to x + 0i and calls the complex form, so sqrt(-4.0) gives 0
// + 2i. C cannot be deduced from E<C>, so callers name it, as in sqrt<C>(x).
VELTO_COMPLEX_OF_REAL(sqrt)
VELTO_COMPLEX_OF_REAL(log)
VELTO_COMPLEX_OF_REAL(log2)
VELTO_COMPLEX_OF_REAL(log10)
VELTO_COMPLEX_OF_REAL(sin)
VELTO_COMPLEX_OF_REAL(cos)
VELTO_COMPLEX_OF_REAL(tan)
VELTO_COMPLEX_OF_REAL(sinh)
VELTO_COMPLEX_OF_REAL(cosh)
VELTO_COMPLEX_OF_REAL(tanh)
VELTO_COMPLEX_OF_REAL(asin)
VELTO_COMPLEX_OF_REAL(acos)
VELTO_COMPLEX_OF_REAL(atan)
VELTO_COMPLEX_OF_REAL(asinh)
VELTO_COMPLEX_OF_REAL(acosh)
VELTO_COMPLEX_OF_REAL(atanh)
#undef VELTO_COMPLEX_OF_REAL
#define VELTO_LIFT_REAL(name)                                     \
  template <ComplexFloat C>                                       \
  C name(E<C> x) {                                                \
    return fromReal<C>(fromDouble<E<C>>(std::name(asDouble(x)))); \
  }
VELTO_LIFT_REAL(exp)
VELTO_LIFT_REAL(expm1)
VELTO_LIFT_REAL(log1p)
#undef VELTO_LIFT_REAL
#define VELTO_COMPLEX_BINARY(name)                                         \
  template <ComplexFloat C>                                                \
  C name(const C& z, E<C> x) {                                             \
    return name(z, fromReal<C>(x));                                        \
  }                                                                        \
  template <ComplexFloat C>                                                \
  C name(E<C> x, const C& w) {                                             \
    return name(fromReal<C>(x), w);                                        \
  }                                                                        \
  template <ComplexFloat C>                                                \
  C name(E<C> x, E<C> y) {                                                 \
    return fromReal<C>(fromDouble<E<C>>(std::name(asDouble(x), asDouble(y)))); \
  }
VELTO_COMPLEX_BINARY(pow)
VELTO_COMPLEX_BINARY(hypot)
VELTO_COMPLEX_BINARY(atan2)
#undef VELTO_COMPLEX_BINARY

}  // namespace complexfloat

// ============================================================ generic values

template <class T>
  requires SignedNumeric<T>
struct ComplexNumberQuant {
  using Element = T;
  T real{};
  T imag{};
  // Has no description(), so it satisfies ComplexNumeric and gets the generic arithmetic, but none
  // of the ComplexFloat or ComplexInt functions.
  constexpr ComplexNumberQuant() = default;
  constexpr ComplexNumberQuant(T re, T im) : real(re), imag(im) {}
  bool operator==(const ComplexNumberQuant& o) const { return real == o.real && imag == o.imag; }
};

// "(" real, "-" when imag < 0 else "+", |imag| (in the unsigned magnitude type) ".i)".
template <ComplexInt C>
std::string complexIntDescription(const C& z) {
  using T = typename C::Element;
  using U = std::make_unsigned_t<T>;
  // The magnitude is negated in the unsigned type, so the most negative value still fits: for
  // int8_t -128, U(0) - U(-128) is 128.
  const U magnitude = z.imag < 0 ? static_cast<U>(U(0) - static_cast<U>(z.imag)) : static_cast<U>(z.imag);
  // The real part goes through long long and the magnitude through unsigned long long, so any
  // signed integral T prints in full.
  return "(" + std::to_string(static_cast<long long>(z.real)) + (z.imag < 0 ? "-" : "+") +
         std::to_string(static_cast<unsigned long long>(magnitude)) + ".i)";
}

// Gaussian integer over a signed integral T. It meets ComplexInt, so the generic arithmetic
// applies, but operator/ does not, since that needs ComplexFloat.
template <std::signed_integral T>
struct GaussianInt {
  using Element = T;
  T real{};
  T imag{};
  constexpr GaussianInt() = default;
  constexpr GaussianInt(T re, T im) : real(re), imag(im) {}
  // Pure imaginary value 0 + n i.
  static constexpr GaussianInt imaginary(T n) { return {T(0), n}; }
  bool operator==(const GaussianInt& o) const { return real == o.real && imag == o.imag; }
  std::string description() const { return complexIntDescription(*this); }

  // Keyed coding: "real" before "imag"; the coder's first error is passed on unchanged.
  template <class Encoder>
  std::expected<void, std::string> encode(Encoder& encoder) const {
    // Encodes real and then imag under fixed keys; a failure on real stops before imag is written.
    if (auto r = encoder.encode(real, "real"); !r) return r;
    return encoder.encode(imag, "imag");
  }
  template <class Decoder>
  static std::expected<GaussianInt, std::string> decode(Decoder& decoder) {
    // Decodes in the same key order and returns the first failing key's error; the value is built
    // only when both keys succeed.
    auto re = decoder.template decode<T>("real");
    if (!re) return std::unexpected(re.error());
    auto im = decoder.template decode<T>("imag");
    if (!im) return std::unexpected(im.error());
    return GaussianInt(*re, *im);
  }
};

// The coding keys of GaussianInt: only the exact texts name a key.
enum class GaussianIntCodingKey { real, imag };
std::optional<GaussianIntCodingKey> gaussianIntCodingKey(std::string_view text);

// Holder of two integer lists kept with the library.
class PrimeNumbers {
 public:
  std::vector<std::int64_t> firstPrimes_;
  std::vector<std::int64_t> primeNumbers_;
};

// Mixer shared by Complex::hashValue and the std::hash specialisations below.
std::size_t hashCombine(std::size_t seed, std::size_t value);

}  // namespace velto

// Uses hashValue, so Complex values that are equal under ==, +0 and -0 included, hash alike.
template <>
struct std::hash<velto::Complex> {
  std::size_t operator()(const velto::Complex& z) const { return z.hashValue(); }
};
template <class T>
struct std::hash<velto::ComplexNumberQuant<T>> {
  std::size_t operator()(const velto::ComplexNumberQuant<T>& z) const {
    // Hashes real and then imag and folds them with hashCombine. The seed and value enter it
    // differently, so the order of the parts matters.
    return velto::hashCombine(velto::hashCombine(0, std::hash<T>{}(z.real)), std::hash<T>{}(z.imag));
  }
};
template <class T>
struct std::hash<velto::GaussianInt<T>> {
  std::size_t operator()(const velto::GaussianInt<T>& z) const {
    return velto::hashCombine(velto::hashCombine(0, std::hash<T>{}(z.real)), std::hash<T>{}(z.imag));
  }
};
