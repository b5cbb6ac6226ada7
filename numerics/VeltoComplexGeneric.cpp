/*
 * Holds the out-of-line Complex members (indexing, division, powers, text and hashing), the shared
 * hashCombine mixer and the parser of GaussianInt coding keys. Division and the negative powers
 * multiply by a reciprocal built from the squared modulus. General powers go through polar form.
 */
#include "numerics/VeltoComplexGeneric.h"

#include <stdexcept>

namespace velto {

double Complex::operator[](std::int64_t i) const {
  if (i == 0) return x;
  if (i == 1) return y;
  throw std::out_of_range("only 0 and 1 are allowed");
}

// Multiplies by conj(o)/|o|²: (1+2i)/(0+1i) becomes (1+2i)(0-1i) = 2 - 1i. A zero divisor makes d
// zero and both parts non-finite.
Complex Complex::divided(const Complex& o) const {
  const double d = o.x * o.x + o.y * o.y;
  return multiplied(Complex(o.x / d, -o.y / d));
}

// Uses polar form |z|^e (cos et + i sin et), with |z|^e taken as norm^(e/2). Results carry
// rounding: i raised to 2.0 gives -1 with a tiny imaginary part.
Complex Complex::raised(double e) const {
  const double m = std::pow(x * x + y * y, 0.5 * e);
  const double t = e * std::atan2(y, x);
  return {m * std::cos(t), m * std::sin(t)};
}

// Exponents 0, ±1 and ±2 use plain arithmetic instead of trigonometry, so (1+1i) squared is
// exactly 0 + 2i. Any other exponent falls back on raised.
Complex Complex::raisedInteger(std::int64_t n) const {
  switch (n) {
    case 0:
      return {1.0, 0.0};
    case 1:
      return *this;
    case 2:
      return {x * x - y * y, x * y + x * y};
    case -1: {
      const double d = x * x + y * y;
      return Complex(1.0, 0.0).multiplied(Complex(x / d, -y / d));
    }
    case -2: {
      const Complex sq = raisedInteger(2);
      const double e = sq.x * sq.x + sq.y * sq.y;
      return Complex(1.0, 0.0).multiplied(Complex(sq.x / e, -sq.y / e));
    }
    default:
      return raised(static_cast<double>(n));
  }
}

std::string Complex::description() const {
  const std::string i = "\xF0\x9D\x92\x8A";  // U+1D48A
  // Both parts zero give "0". A zero real part gives only the imaginary term, and a zero imaginary
  // part only the real one.
  if (x == 0 && y == 0) return "0";
  if (x == 0) return text::formatShortest(y) + i;
  if (y > 0) return text::formatShortest(x) + "+" + text::formatShortest(y) + i;
  if (y < 0) return text::formatShortest(x) + "-" + text::formatShortest(-y) + i;
  return text::formatShortest(x);
}

std::size_t hashCombine(std::size_t seed, std::size_t value) {
  return seed ^ (value + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2));
}

std::size_t Complex::hashValue() const {
  // Both zeros feed the pattern of +0, so equal values hash alike.
  auto bits = [](double v) { return std::bit_cast<std::uint64_t>(v == 0.0 ? 0.0 : v); };
  return hashCombine(hashCombine(0, std::hash<std::uint64_t>{}(bits(x))), std::hash<std::uint64_t>{}(bits(y)));
}

std::optional<GaussianIntCodingKey> gaussianIntCodingKey(std::string_view text) {
  if (text == "real") return GaussianIntCodingKey::real;
  if (text == "imag") return GaussianIntCodingKey::imag;
  return std::nullopt;
}

}  // namespace velto
