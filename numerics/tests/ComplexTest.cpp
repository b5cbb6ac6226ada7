/*
 * Tests the Complex value type, the generic arithmetic over ComplexNumeric types, and the
 * elementary functions of complexfloat. It also covers Gaussian integers with their keyed coding.
 * CD and CF adopt ComplexFloat by declaring an Element type and real and imag fields. The
 * complexfloat functions are checked against std::complex over a grid that includes signed zeros,
 * and also at named values, zeros and infinities. A small in-memory coder shows how encode and
 * decode pass coder errors through.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <functional>
#include <limits>
#include <map>
#include <stdexcept>
#include <unordered_set>

#include "MachineLearning/base/KeyedArchive.h"
#include "numerics/VeltoComplexGeneric.h"

using namespace velto;

namespace {

const double NaN = std::numeric_limits<double>::quiet_NaN();
const double Inf = std::numeric_limits<double>::infinity();
// The suffix that Complex's description writes after an imaginary part; the expected texts below
// are built with it.
const std::string i = "\xF0\x9D\x92\x8A";

// A ComplexFloat adopter for the tests (no type of the system adopts it).
struct CD {
  using Element = double;
  double real = 0, imag = 0;
  CD() = default;
  CD(double r, double im) : real(r), imag(im) {}
  bool operator==(const CD& o) const { return real == o.real && imag == o.imag; }
  std::string description() const { return complexfloat::description(*this); }
};
struct CF {
  using Element = float;
  float real = 0, imag = 0;
  CF() = default;
  CF(float r, float im) : real(r), imag(im) {}
  bool operator==(const CF& o) const { return real == o.real && imag == o.imag; }
  std::string description() const { return complexfloat::description(*this); }
};
// These checks fail the build if a concept accepts or rejects the wrong type. Complex and
// std::complex must stay outside ComplexNumeric.
static_assert(ComplexFloat<CD> && ComplexFloat<CF>);
static_assert(ComplexInt<GaussianInt<int>> && ComplexNumeric<ComplexNumberQuant<double>>);
static_assert(!ComplexNumeric<Complex> && !ComplexNumeric<std::complex<double>>);

using SC = std::complex<double>;

// Infinities must match exactly, including sign, and NaN matches only NaN. Otherwise the gap may
// be 1e-12 times scale, where scale is at least 1: a reference with modulus 1000 allows 1e-9.
bool sameValue(double a, double b, double scale) {
  if (std::isinf(a) || std::isinf(b)) return a == b;
  if (std::isnan(a) || std::isnan(b)) return std::isnan(a) && std::isnan(b);
  return std::fabs(a - b) <= 1e-12 * scale;
}

}  // namespace

// ------------------------------------------------------------- Complex value

TEST(ComplexValue, TextForms) {
  struct Case { Complex z; std::string text; };
  // Both signed zeros print as "0", and a zero real part is left out. A NaN imaginary part is
  // dropped when the real part is nonzero.
  const Case cases[] = {
      {{0, 0}, "0"}, {{-0.0, -0.0}, "0"}, {{0, -2}, "-2" + i}, {{3, 0}, "3"}, {{1, NaN}, "1"},
      {{0, NaN}, "nan" + i}, {{1.5, 2}, "1.5+2" + i}, {{1.5, -2}, "1.5-2" + i}, {{NaN, 1}, "nan+1" + i},
  };
  for (const auto& c : cases) EXPECT_EQ(c.z.description(), c.text);
}

TEST(ComplexValue, ArithmeticPowersEqualityHash) {
  const Complex a(1, 2), b(3, -1);
  EXPECT_EQ(a.adding(b), Complex(4, 1));
  EXPECT_EQ(Complex(5).subtracting(2), Complex(3, 0));
  // (1+2i)(3-i) = 3 - i + 6i + 2 = 5 + 5i.
  EXPECT_EQ(a.multiplied(b), Complex(5, 5));
  EXPECT_EQ(a.multiplied(2.0), Complex(2, 4));
  EXPECT_EQ(Complex(4).divided(Complex(2)), Complex(2, 0));
  // (1+2i)/(3-i) = (1+2i)(3+i)/10 = (1+7i)/10.
  const Complex q = a.divided(b);
  EXPECT_NEAR(q.x, 0.1, 1e-15);
  EXPECT_NEAR(q.y, 0.7, 1e-15);
  EXPECT_EQ(a.divided(2.0), Complex(0.5, 1));
  // norm is the squared modulus, 1 + 4, while modulus is its square root.
  EXPECT_EQ(a.norm(), 5);
  EXPECT_NEAR(Complex(3, 4).modulus(), 5, 1e-15);
  EXPECT_EQ(Complex(0, 1).argument(), M_PI / 2);
  EXPECT_EQ(a.conjugate(), Complex(1, -2));
  EXPECT_EQ(Complex::imaginary(3), Complex(0, 3));
  EXPECT_EQ(a[0], 1);
  EXPECT_EQ(a[1], 2);
  // Any index other than 0 or 1 must throw out_of_range with this exact message.
  for (std::int64_t bad : {2, -1}) {
    try {
      (void)a[bad];
      FAIL();
    } catch (const std::out_of_range& e) {
      EXPECT_STREQ(e.what(), "only 0 and 1 are allowed");
    }
  }
  // Zero to the power 0 is 1, and zero to a negative power gives NaN parts.
  EXPECT_EQ(Complex(0, 0).raised(0), Complex(1, 0));
  EXPECT_EQ(Complex(0, 1).raised(2), Complex(-1, 0));
  EXPECT_EQ(a.raised(1), a);
  const Complex inv = Complex(0, 0).raised(-1);
  EXPECT_TRUE(std::isnan(inv.x) && std::isnan(inv.y));
  const Complex m2 = a.raised(-2);  // 1 / (-3 + 4i) = (-3 - 4i) / 25
  EXPECT_NEAR(m2.x, -0.12, 1e-15);
  EXPECT_NEAR(m2.y, -0.16, 1e-15);
  const Complex cube = Complex(0, 1).raised(3);
  // The cube is expected to come from the polar form: its real part is cos(3·π/2) in doubles,
  // which is not exactly 0, whereas raised(2) above is exact.
  EXPECT_EQ(cube.x, std::cos(3 * std::atan2(1.0, 0.0)));
  EXPECT_NE(cube.x, 0.0);
  EXPECT_EQ(cube.y, -1);
  EXPECT_EQ(Complex(0, 0).raised(0.0), Complex(1, 0));
  // Each in-place step is undone by the next, so only the conjugation remains, within rounding.
  Complex z = a;
  z.add(b);
  z.subtract(b);
  z.multiply(b);
  z.divide(b);
  z.multiply(2.0);
  z.divide(2.0);
  z.conjugateInPlace();
  EXPECT_NEAR(z.x, 1, 1e-15);
  EXPECT_NEAR(z.y, -2, 1e-15);
  EXPECT_EQ(Complex(-0.0, 0), Complex(0, 0));
  // Negative zero compares equal to zero and must hash the same. NaN never compares equal to
  // itself.
  EXPECT_EQ(std::hash<Complex>{}(Complex(-0.0, 0)), std::hash<Complex>{}(Complex(0, -0.0)));
  EXPECT_FALSE(Complex(NaN, 0) == Complex(NaN, 0));
}

// ------------------------------------------------------- generic arithmetic

TEST(ComplexGeneric, ArithmeticOfComplexNumericTypes) {
  using Q = ComplexNumberQuant<double>;
  const Q z(1, 2);
  // Two multiplications by i negate the value.
  EXPECT_EQ(multipliedByI(multipliedByI(z)), Q(-1, -2));
  EXPECT_EQ(norm(Q(3, 4)), 25);
  // 2 - (1+i) = 1 - i.
  EXPECT_EQ(2.0 - Q(1, 1), Q(1, -1));
  EXPECT_EQ(z + Q(1, 1), Q(2, 3));
  EXPECT_EQ(z + 1.0, Q(2, 2));
  EXPECT_EQ(1.0 + z, Q(2, 2));
  EXPECT_EQ(z - 1.0, Q(0, 2));
  EXPECT_EQ(z * Q(3, -1), Q(5, 5));
  EXPECT_EQ(z * 2.0, Q(2, 4));
  EXPECT_EQ(-z, Q(-1, -2));
  EXPECT_EQ(+z, z);
  EXPECT_EQ(conjugate(z), Q(1, -2));
  EXPECT_EQ(fromReal<Q>(4.0), Q(4, 0));
  Q w = z;
  // (1+2i) + (1+i) = 2+3i, minus 1 gives 1+3i, and times i gives -3+i.
  w += Q(1, 1);
  w -= 1.0;
  w *= Q(0, 1);
  EXPECT_EQ(w, Q(-3, 1));
  // Swapping the parts must change the hash.
  EXPECT_NE(std::hash<Q>{}(Q(1, 2)), std::hash<Q>{}(Q(2, 1)));
}

TEST(ComplexGeneric, FloatingPointMathAdopters) {
  EXPECT_TRUE(std::isnan(fpmath::log(-1.0f)));
  EXPECT_EQ(fpmath::atan2(1.0f, 0.0f), static_cast<float>(M_PI / 2));
  EXPECT_EQ(fpmath::atan2(1.0, 0.0), M_PI / 2);
  // fromDouble narrows 0.1 to the float 0.1f, and asDouble widens it back to a double that is not
  // 0.1.
  const float tenth = fromDouble<float>(0.1);
  EXPECT_EQ(tenth, 0.1f);
  EXPECT_NE(asDouble(tenth), 0.1);
  EXPECT_EQ(fpmath::hypot(3.0, 4.0), 5.0);
  EXPECT_EQ(fpmath::pow(2.0f, 10.0f), 1024.0f);
  EXPECT_EQ(fpmath::cbrt(27.0), 3.0);
}

// ---------------------------------------------------- elementary functions

TEST(ComplexFloatFunctions, AgreeWithStdComplexOnAGridWithCutsAndZeros) {
  // Signed zeros sit on the branch cuts, and 1e-300 probes tiny inputs.
  const std::vector<double> parts{-2, -1, -0.5, -0.0, 0.0, 0.5, 1, 2, 1e-300, 3.5};
  struct F {
    const char* name;
    std::function<CD(const CD&)> ours;
    std::function<SC(const SC&)> ref;
  };
  namespace cf = complexfloat;
  const F fs[] = {
      {"exp", [](const CD& z) { return cf::exp(z); }, [](const SC& z) { return std::exp(z); }},
      {"log", [](const CD& z) { return cf::log(z); }, [](const SC& z) { return std::log(z); }},
      {"log10", [](const CD& z) { return cf::log10(z); }, [](const SC& z) { return std::log10(z); }},
      {"sqrt", [](const CD& z) { return cf::sqrt(z); }, [](const SC& z) { return std::sqrt(z); }},
      {"sin", [](const CD& z) { return cf::sin(z); }, [](const SC& z) { return std::sin(z); }},
      {"cos", [](const CD& z) { return cf::cos(z); }, [](const SC& z) { return std::cos(z); }},
      {"tan", [](const CD& z) { return cf::tan(z); }, [](const SC& z) { return std::tan(z); }},
      {"sinh", [](const CD& z) { return cf::sinh(z); }, [](const SC& z) { return std::sinh(z); }},
      {"cosh", [](const CD& z) { return cf::cosh(z); }, [](const SC& z) { return std::cosh(z); }},
      {"tanh", [](const CD& z) { return cf::tanh(z); }, [](const SC& z) { return std::tanh(z); }},
      {"asin", [](const CD& z) { return cf::asin(z); }, [](const SC& z) { return std::asin(z); }},
      {"atan", [](const CD& z) { return cf::atan(z); }, [](const SC& z) { return std::atan(z); }},
      {"asinh", [](const CD& z) { return cf::asinh(z); }, [](const SC& z) { return std::asinh(z); }},
      {"acosh", [](const CD& z) { return cf::acosh(z); }, [](const SC& z) { return std::acosh(z); }},
      {"atanh", [](const CD& z) { return cf::atanh(z); }, [](const SC& z) { return std::atanh(z); }},
      {"pow 1.5-0.5i", [](const CD& z) { return cf::pow(z, CD(1.5, -0.5)); },
       [](const SC& z) { return std::pow(z, SC(1.5, -0.5)); }},
  };
  for (const auto& f : fs) {
    for (double a : parts)
      for (double b : parts) {
        if (std::string(f.name).starts_with("pow") && a == 0 && b == 0) continue;  // log 0 times w
        const CD r = f.ours(CD(a, b));
        const SC s = f.ref(SC(a, b));
        // Scaling by the reference modulus makes the tolerance relative for large results and
        // absolute near zero.
        const double scale = std::max(1.0, std::abs(s));
        EXPECT_TRUE(sameValue(r.real, s.real(), scale) && sameValue(r.imag, s.imag(), scale))
            << f.name << "(" << a << ", " << b << ") = " << r.description() << " against " << s;
      }
  }
}

TEST(ComplexFloatFunctions, AcosAndTheDerivedForms) {
  namespace cf = complexfloat;
  // On the cut below -1 the formula lands on the other side (-pi instead of
  // pi); both are inverses there.
  for (double a : {-2.0, -0.5, 0.0, 0.5, 2.0})
    for (double b : {-1.0, 0.0, 1.0}) {
      const CD r = cf::acos(CD(a, b));
      const SC s = std::acos(SC(a, b));
      // cos(acos z) must return z everywhere, including the cut where the direct comparison is
      // skipped.
      const CD back = cf::cos(r);
      EXPECT_NEAR(back.real, a, 1e-12);
      EXPECT_NEAR(back.imag, b, 1e-12);
      // Compare with std::acos except on the real axis below -1.
      if (!(a < -1 && b == 0)) {
        EXPECT_NEAR(r.real, s.real(), 1e-12);
        EXPECT_NEAR(r.imag, s.imag(), 1e-12);
      }
    }
  const CD z(0.3, -0.7);
  const SC sz(0.3, -0.7);
  const CD em1 = cf::expm1(z);
  EXPECT_NEAR(em1.real, (std::exp(sz) - 1.0).real(), 1e-15);
  EXPECT_NEAR(em1.imag, (std::exp(sz) - 1.0).imag(), 1e-15);
  const CD l1p = cf::log1p(z);
  EXPECT_NEAR(l1p.real, std::log(1.0 + sz).real(), 1e-15);
  EXPECT_NEAR(l1p.imag, std::log(1.0 + sz).imag(), 1e-15);
  const CD l2 = cf::log2(z);
  EXPECT_NEAR(l2.real, (std::log(sz) / std::log(2.0)).real(), 1e-15);
  // Real inputs 3 and 4 give a hypotenuse of 5, and atan2 of 1 over 1 gives π/4.
  const CD h = cf::hypot(CD(3, 0), CD(4, 0));
  EXPECT_NEAR(h.real, 5, 1e-15);
  const CD at2 = cf::atan2(CD(1, 0), CD(1, 0));
  EXPECT_NEAR(at2.real, M_PI / 4, 1e-15);
}

TEST(ComplexFloatFunctions, DocumentedValuesZerosAndInfinities) {
  namespace cf = complexfloat;
  // The sign of the zero imaginary part picks the branch: +0 gives 2i and -0 gives -2i.
  EXPECT_EQ(cf::sqrt(CD(-4, 0)), CD(0, 2));
  EXPECT_EQ(cf::sqrt(CD(-4, -0.0)), CD(0, -2));
  EXPECT_EQ(cf::sqrt(CD(4, 0)), CD(2, 0));
  // The real-argument log of -1 gives iπ.
  const CD logm1 = cf::log<CD>(-1.0);
  EXPECT_EQ(logm1.real, 0);
  EXPECT_EQ(logm1.imag, M_PI);
  // The real-argument log1p of -2 is expected to give a NaN real part with imaginary part 0, not
  // iπ.
  const CD l1p = cf::log1p<CD>(-2.0);
  EXPECT_TRUE(std::isnan(l1p.real));
  EXPECT_EQ(l1p.imag, 0);
  EXPECT_EQ(CD(3, 4) / CD(2, 0), CD(1.5, 2));
  const CD byZero = CD(1, 1) / CD(0, 0);
  // Dividing by zero yields a value isInfinite accepts.
  EXPECT_TRUE(cf::isInfinite(byZero));
  EXPECT_EQ(cf::modulus(CD(-3, 0)), 3);
  EXPECT_EQ(cf::modulus(CD(3, 4)), 5);
  // An infinite real part projects to infinity, and the sign of the imaginary part survives as a
  // negative zero.
  const CD p1 = cf::projection(CD(Inf, -3));
  EXPECT_EQ(p1.real, Inf);
  EXPECT_TRUE(std::signbit(p1.imag));
  const CD p2 = cf::projection(CD(NaN, 1));
  EXPECT_EQ(p2.real, Inf);
  EXPECT_FALSE(std::signbit(p2.imag));
  EXPECT_EQ(cf::projection(CD(1, 2)), CD(1, 2));
  // A NaN imaginary part means the value is not zero.
  EXPECT_FALSE(cf::isZero(CD(0, NaN)));
  EXPECT_TRUE(cf::isNaN(CD(1, NaN)));
  EXPECT_TRUE(cf::isInfinite(cf::infinity<CD>()));
  EXPECT_TRUE(cf::isNaN(cf::nan<CD>()));
  EXPECT_TRUE(cf::isZero(cf::zero<CD>()));
  // The text keeps the sign of a negative zero.
  EXPECT_EQ(CD(1, -0.0).description(), "(1-0.i)");
  EXPECT_EQ(CD(1.5, 2).description(), "(1.5+2.i)");
  CD m(0, 1);
  // The argument is kept and the length becomes 2. The real part comes from cos(π/2) in doubles,
  // so it is not exactly 0.
  cf::setModulus(m, 2.0);
  EXPECT_NEAR(m.imag, 2, 1e-15);
  EXPECT_NE(m.real, 0);
  CD zero(0, 0);
  // A zero value takes its new modulus on the positive real axis.
  cf::setModulus(zero, 3.0);
  EXPECT_EQ(zero, CD(3, 0));
  CD stays(0, 0);
  // Setting the argument of zero leaves it zero.
  cf::setArgument(stays, 1.0);
  EXPECT_TRUE(cf::isZero(stays));
  const CD t = cf::tan<CD>(0.5);
  // For a real argument, tan is exactly sin / cos, with no imaginary part.
  EXPECT_EQ(t.real, std::sin(0.5) / std::cos(0.5));
  EXPECT_EQ(t.imag, 0);
  // Infinite arguments follow the formulas: exp(+inf) has an infinite real part.
  const CD e = cf::exp(CD(Inf, 0));
  EXPECT_EQ(e.real, Inf);
  EXPECT_EQ(cf::exp(CD(-Inf, 0)), CD(0, 0));
  EXPECT_EQ(cf::log(CD(Inf, 0)).real, Inf);
  EXPECT_EQ(cf::log(CD(0, 0)).real, -Inf);
  EXPECT_EQ(cf::sqrt(CD(Inf, 0)).real, Inf);
  EXPECT_EQ(cf::exp<CD>(1.0).real, std::exp(1.0));
  EXPECT_EQ(cf::pow<CD>(2.0, 3.0), CD(8, 0));
  // The float adopter narrows only at the end.
  const CF fz = cf::sqrt(CF(-4.0f, 0.0f));
  EXPECT_EQ(fz, CF(0, 2));
  // realAsDouble widens the float part without any rounding back to 0.1.
  EXPECT_EQ(cf::realAsDouble(CF(0.1f, 0)), static_cast<double>(0.1f));
}

// ------------------------------------------------------ Gaussian integers

namespace {

// An in-memory keyed coder with the error passing of a platform coder.
struct MapCoder {
  // Pairs are kept in the order they are written, and decode reads the first match.
  std::vector<std::pair<std::string, long long>> entries;
  std::string failOn;
  template <class T>
  std::expected<void, std::string> encode(T value, std::string_view key) {
    // A refused key fails before anything is stored.
    if (key == failOn) return std::unexpected("cannot encode " + std::string(key));
    entries.emplace_back(std::string(key), static_cast<long long>(value));
    return {};
  }
  template <class T>
  std::expected<T, std::string> decode(std::string_view key) {
    for (const auto& [k, v] : entries)
      if (k == key) {
        // Values outside T's range are rejected instead of being narrowed.
        if (v < std::numeric_limits<T>::min() || v > std::numeric_limits<T>::max())
          return std::unexpected("value for " + k + " is not a " + typeid(T).name());
        return static_cast<T>(v);
      }
    return std::unexpected("keyNotFound: " + std::string(key));
  }
};

}  // namespace

TEST(GaussianIntTest, TextEqualityHash) {
  // The integer forms print as numbers, including int8 -128 and the smallest int64.
  EXPECT_EQ(GaussianInt<int>(3, -4).description(), "(3-4.i)");
  EXPECT_EQ(GaussianInt<int>(-3, 4).description(), "(-3+4.i)");
  EXPECT_EQ(GaussianInt<int>(0, 0).description(), "(0+0.i)");
  EXPECT_EQ(GaussianInt<std::int8_t>(5, -128).description(), "(5-128.i)");
  EXPECT_EQ(GaussianInt<std::int64_t>(1, std::numeric_limits<std::int64_t>::min()).description(),
            "(1-9223372036854775808.i)");
  EXPECT_NE(GaussianInt<int>(1, 2), GaussianInt<int>(1, 3));
  EXPECT_EQ(std::hash<GaussianInt<int>>{}(GaussianInt<int>(1, 2)), std::hash<GaussianInt<int>>{}(GaussianInt<int>(1, 2)));
  const auto five = GaussianInt<int>::imaginary(5);
  EXPECT_EQ(five, GaussianInt<int>(0, 5));
  EXPECT_EQ(multipliedByI(five), GaussianInt<int>(-5, 0));
  EXPECT_EQ(GaussianInt<int>(1, 2) * GaussianInt<int>(3, -1), GaussianInt<int>(5, 5));
  EXPECT_EQ(norm(GaussianInt<int>(3, 4)), 25);
  // Equal values hash and compare the same, so the set keeps 2.
  std::unordered_set<GaussianInt<int>> set{{1, 2}, {1, 2}, {2, 1}};
  EXPECT_EQ(set.size(), 2u);
}

TEST(GaussianIntTest, KeyedCodingRoundTripsAndPassesErrors) {
  MapCoder coder;
  // encode writes "real" and then "imag", and decode reads both back.
  ASSERT_TRUE(GaussianInt<int>(3, -4).encode(coder));
  ASSERT_EQ(coder.entries.size(), 2u);
  EXPECT_EQ(coder.entries[0].first, "real");
  EXPECT_EQ(coder.entries[1].first, "imag");
  auto back = GaussianInt<int>::decode(coder);
  ASSERT_TRUE(back);
  EXPECT_EQ(*back, GaussianInt<int>(3, -4));

  MapCoder missing;
  missing.entries = {{"real", 3}};
  auto failed = GaussianInt<int>::decode(missing);
  ASSERT_FALSE(failed);
  // The coder's own error is passed through unchanged.
  EXPECT_EQ(failed.error(), "keyNotFound: imag");
  MapCoder narrow;
  narrow.entries = {{"real", 1000}, {"imag", 1}};
  // 1000 does not fit an int8, so decode fails.
  EXPECT_FALSE(GaussianInt<std::int8_t>::decode(narrow));
  MapCoder refusing;
  refusing.failOn = "real";
  // The first key is refused, so encoding stops with that error and stores nothing.
  auto encoded = GaussianInt<int>(1, 1).encode(refusing);
  ASSERT_FALSE(encoded);
  EXPECT_EQ(encoded.error(), "cannot encode real");
  EXPECT_TRUE(refusing.entries.empty());

  // Only the exact lowercase names map to keys, and any other text gives an empty result.
  EXPECT_EQ(gaussianIntCodingKey("real"), GaussianIntCodingKey::real);
  EXPECT_EQ(gaussianIntCodingKey("imag"), GaussianIntCodingKey::imag);
  EXPECT_FALSE(gaussianIntCodingKey("Real"));
  EXPECT_FALSE(gaussianIntCodingKey("0"));

  PrimeNumbers primes;
  // firstPrimes_ is a public vector and can be set directly.
  primes.firstPrimes_ = {2, 3, 5};
  EXPECT_EQ(primes.firstPrimes_.size(), 3u);
}
