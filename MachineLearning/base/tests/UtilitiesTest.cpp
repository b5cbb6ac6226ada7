/*
 * Exercises the static helpers of Utilities with GoogleTest: tolerance comparisons, rounding, logs
 * and entropy, array statistics, index sorting and selection, polynomial roots, normal and
 * chi-square distributions, random draws, and text quoting and number formatting. Tests that draw
 * random numbers install a seeded RandomSource and put the previous source back at the end, so
 * their results repeat. Tests of error paths hold an AlertScope, which sends alerts to a recording
 * presenter for the test's lifetime so that the count, text and buttons of each alert can be
 * checked.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <limits>
#include <memory>

#include "MachineLearning/base/Utilities.h"
#include "platform/core/Alert.h"
#include "platform/core/Random.h"

using namespace velto;

namespace {
// Probes how comparisons, index searches and sorts treat a missing value, since any comparison
// with NaN is false.
const double NaN = std::numeric_limits<double>::quiet_NaN();
const double Inf = std::numeric_limits<double>::infinity();

// Holding one of these for a test routes alerts to rec; rec is declared before scope so it already
// exists when scope is built from it.
struct AlertScope {
  std::shared_ptr<RecordingAlertPresenter> rec = std::make_shared<RecordingAlertPresenter>();
  ScopedAlertPresenter scope{rec};
};
}  // namespace

TEST(UtilitiesCompare, ToleranceTable) {
  // Each row lists a pair and the expected answer of each comparison; a gap of 5e-9 counts as
  // equal while 2e-8 does not, so the tolerance lies between the two, and NaN fails every test.
  struct Case { double a, b; bool eq, gr, sm, grOrEq, smOrEq; };
  const Case cases[] = {
      {1, 1 + 5e-9, true, false, false, true, true},
      {1, 1 + 2e-8, false, false, true, true, true},
      {1 + 2e-8, 1, false, true, false, true, false},
      {NaN, NaN, false, false, false, false, false},
      {0, 0, true, false, false, true, true},
  };
  for (const auto& c : cases) {
    // Tags any failure inside the loop with the pair being compared.
    SCOPED_TRACE(testing::Message() << c.a << " vs " << c.b);
    EXPECT_EQ(Utilities::eq(c.a, c.b), c.eq);
    EXPECT_EQ(Utilities::gr(c.a, c.b), c.gr);
    EXPECT_EQ(Utilities::sm(c.a, c.b), c.sm);
    EXPECT_EQ(Utilities::smOrEq(c.a, c.b), c.smOrEq);
  }
  // grOrEq is checked with values far apart, so no tolerance is involved.
  EXPECT_TRUE(Utilities::grOrEq(2, 1));
  EXPECT_FALSE(Utilities::grOrEq(1, 2));
  // The missing-value marker must be recognised, and an ordinary 0 must not be.
  EXPECT_TRUE(Utilities::isMissingValue(Utilities::missingValue()));
  EXPECT_FALSE(Utilities::isMissingValue(0.0));
}

TEST(UtilitiesRounding, RoundAndRoundDouble) {
  // Halves round away from zero (2.5 to 3, -2.5 to -3), and -0.4 rounds to 0.
  EXPECT_EQ(Utilities::round(2.5), 3);
  EXPECT_EQ(Utilities::round(-2.5), -3);
  EXPECT_EQ(Utilities::round(-0.4), 0);
  EXPECT_EQ(Utilities::round(0.0), 0);
  // roundDouble keeps the given number of decimals with the same away-from-zero rule, so 0.125
  // becomes 0.13.
  EXPECT_DOUBLE_EQ(Utilities::roundDouble(0.125, 2), 0.13);
  EXPECT_DOUBLE_EQ(Utilities::roundDouble(-0.125, 2), -0.13);
  EXPECT_DOUBLE_EQ(Utilities::roundDouble(1.23456, 3), 1.235);
}

TEST(UtilitiesRounding, ProbRoundStaysBetweenNeighbours) {
  // install returns the source it replaces, which is put back at the end; seed 7 makes the 2000
  // draws repeat on every run.
  auto previous = RandomSource::install(std::make_shared<RandomSource>(7));
  int up = 0;
  for (int i = 0; i < 2000; ++i) {
    auto r = Utilities::probRound(2.25);
    ASSERT_TRUE(r == 2 || r == 3);
    up += r == 3;
    auto n = Utilities::probRound(-2.25);
    ASSERT_TRUE(n == -2 || n == -3);
  }
  // probRound(2.25) must give 3 about a quarter of the time, the fractional part, within 0.05 over
  // 2000 draws.
  EXPECT_NEAR(up / 2000.0, 0.25, 0.05);
  // A whole number never moves to a neighbour.
  EXPECT_EQ(Utilities::probRound(4.0), 4);
  RandomSource::install(previous);
}

TEST(UtilitiesInformation, LogsAndEntropy) {
  EXPECT_EQ(Utilities::xlogx(0), 0.0);
  // xlogx(4) is 8, so the log is base 2 (4 * 2); info({2,2}) is expected to equal xlogx(4) -
  // xlogx(2) - xlogx(2) = 8 - 2 - 2 = 4.
  EXPECT_DOUBLE_EQ(Utilities::xlogx(4), 8.0);
  EXPECT_DOUBLE_EQ(Utilities::info({2, 2}), 4.0);
  EXPECT_NEAR(Utilities::log2(10.0), std::log2(10.0), 1e-6);
  // Probabilities of exactly 0 and 1 give finite log odds of about -18.42 and 18.42 rather than
  // infinities.
  EXPECT_NEAR(Utilities::probToLogOdds(0.0), -18.42, 0.01);
  EXPECT_NEAR(Utilities::probToLogOdds(1.0), 18.42, 0.01);
  EXPECT_NEAR(Utilities::probToLogOdds(0.5), 0.0, 1e-12);
}

TEST(UtilitiesInformation, LogOddsOutsideUnitIntervalAlerts) {
  AlertScope a;
  // A probability outside [0,1] returns 0 and raises exactly one alert.
  EXPECT_EQ(Utilities::probToLogOdds(1.5), 0.0);
  ASSERT_EQ(a.rec->count(), 1u);
  // The recorded line joins title and message with " | " and prints the value with six decimals.
  EXPECT_EQ(a.rec->lines()[0],
            "Error in Calulating Log Odds | probability To Log Odds: probability must be in [0,1] 1.500000");
  EXPECT_EQ(a.rec->shown()[0].buttons, (std::vector<std::string>{"Cancel", "Ok"}));
}

TEST(UtilitiesArrays, Statistics) {
  // Empty input gives 0 for sum and mean rather than an error.
  EXPECT_EQ(Utilities::sum({}), 0.0);
  EXPECT_EQ(Utilities::sum({1, 2, 3.5}), 6.5);
  // 1.7 + 2.2 = 3.9 comes back as 3, so the fractional part is dropped, not rounded.
  EXPECT_EQ(Utilities::sumInt({1.7, 2.2}), 3);
  EXPECT_EQ(Utilities::mean({}), 0.0);
  EXPECT_EQ(Utilities::mean({1, 2, 6}), 3.0);
  EXPECT_EQ(Utilities::variance({5}), 0.0);
  // Mean 2, squared deviations 1 + 0 + 1 = 2, divided by n - 1 = 2 gives 1; a single value gives
  // 0.
  EXPECT_DOUBLE_EQ(Utilities::variance({1, 2, 3}), 1.0);
  // Ties return the first index, and an empty array gives 0.
  EXPECT_EQ(Utilities::maxIndex({3, 7, 7}), 1);
  EXPECT_EQ(Utilities::maxIndex({}), 0);
  // A leading NaN makes maxIndex return 0 even though 5 is larger, while a NaN in the middle does
  // not stop it finding 5 at index 2.
  EXPECT_EQ(Utilities::maxIndex({NaN, 5}), 0);
  EXPECT_EQ(Utilities::maxIndex({1, NaN, 5}), 2);
  EXPECT_EQ(Utilities::minIndex({3, 1, 1}), 1);
}

TEST(UtilitiesArrays, NormalizeRaisesNamedErrors) {
  std::vector<double> v{1, 3};
  // Each value is divided by the sum: {1,3} has sum 4 and becomes {0.25, 0.75}.
  Utilities::normalize(v);
  EXPECT_EQ(v, (std::vector<double>{0.25, 0.75}));
  std::vector<double> zero{1, -1};
  try {
    // A zero sum raises NamedException and the vector must be left as it was.
    Utilities::normalize(zero);
    FAIL() << "no error";
  } catch (const NamedException& e) {
    EXPECT_EQ(e.name(), "Sum is zeno");
    EXPECT_EQ(e.reason(), "Cannot normalize array.");
  }
  EXPECT_EQ(zero, (std::vector<double>{1, -1}));
  // A NaN sum must be caught: equality with NaN never holds.
  std::vector<double> w{1, 2};
  try {
    // The second argument supplies the sum to divide by; NaN is rejected before any value changes.
    Utilities::normalize(w, NaN);
    FAIL() << "no error";
  } catch (const NamedException& e) {
    EXPECT_EQ(e.name(), "Sum is NaN");
  }
  EXPECT_EQ(w, (std::vector<double>{1, 2}));
  EXPECT_THROW(Utilities::logs2probs({}), NamedException);
  // Both entries must come out 0.5 even though exp(-1000) underflows to 0 in double precision.
  auto p = Utilities::logs2probs({-1000, -1000});
  EXPECT_DOUBLE_EQ(p[0], 0.5);
  EXPECT_DOUBLE_EQ(p[1], 0.5);
}

TEST(UtilitiesArrays, Correlation) {
  // An exact linear relation gives 1 and a reversed one gives -1; the third argument is the number
  // of values to use.
  EXPECT_NEAR(Utilities::correlation({1, 2, 3}, {2, 4, 6}, 3), 1.0, 1e-12);
  // A constant series or fewer than two values has no correlation.
  EXPECT_TRUE(std::isnan(Utilities::correlation({1, 2, 3}, {5, 5, 5}, 3)));
  EXPECT_TRUE(std::isnan(Utilities::correlation({1, 2, 3}, {3, 2, 1}, 1)));
  EXPECT_TRUE(std::isnan(Utilities::correlation({}, {}, 0)));
  EXPECT_NEAR(Utilities::correlation({1, 2, 3}, {3, 2, 1}, 3), -1.0, 1e-12);
  // n beyond the arrays reads only what is there.
  EXPECT_NEAR(Utilities::correlation({1, 2}, {2, 4}, 10), 1.0, 1e-12);
}

TEST(UtilitiesSorting, IndexSorts) {
  using I = Utilities::Index;
  // Indices come back in ascending order of value, with ties in input order: {3,1,3,2} gives 1
  // (value 1), 3 (value 2), then 0 and 2 (the two 3s).
  EXPECT_EQ(Utilities::sort({3, 1, 3, 2}), (I{1, 3, 0, 2}));
  EXPECT_EQ(Utilities::sort({}), I{});
  // stableSort puts NaN after every number.
  EXPECT_EQ(Utilities::stableSort({2, NaN, 1}), (I{2, 0, 1}));
  // 1 + 1e-9 and 1 are kept in input order although 1 is smaller, so values within the comparison
  // tolerance count as ties.
  EXPECT_EQ(Utilities::stableSort({1 + 1e-9, 1, 0}), (I{2, 0, 1}));
  auto s = Utilities::sordouble({NaN, 2, 1});
  // sordouble also puts the NaN at index 0 last.
  EXPECT_EQ(s.back(), 0);
  // Values beyond the single-precision range still sort before missing ones.
  EXPECT_EQ(Utilities::stableSort({NaN, 1e300, 1, NaN}), (I{2, 1, 0, 3}));
  EXPECT_EQ(Utilities::sordouble({NaN, 1e300, 1}), (I{2, 1, 0}));
  EXPECT_EQ(Utilities::stableSort({NaN, NaN}), (I{0, 1}));
  // Many ties and a long input: ascending values, ties in input order.
  std::vector<double> values;
  // (i * 37) % 11 gives 500 values in 0..10 with many repeats; the loop checks that the values
  // ascend and that tied values keep rising indices.
  for (int i = 0; i < 500; ++i) values.push_back((i * 37) % 11);
  auto idx = Utilities::sort(values);
  for (std::size_t i = 1; i < idx.size(); ++i) {
    ASSERT_LE(values[idx[i - 1]], values[idx[i]]);
    if (values[idx[i - 1]] == values[idx[i]]) {
      ASSERT_LT(idx[i - 1], idx[i]);
    }
  }
}

TEST(UtilitiesSorting, Selection) {
  // k counts from 1, so k = 2 gives the second smallest, 4; k = 0 gives the smallest and k = 9,
  // beyond the size, the largest.
  EXPECT_EQ(Utilities::kthSmallestValue({5, 1, 4}, 2), 4.0);
  EXPECT_EQ(Utilities::kthSmallestValue({5, 1, 4}, 0), 1.0);
  EXPECT_EQ(Utilities::kthSmallestValue({5, 1, 4}, 9), 5.0);
  std::vector<double> v{9, 3, 7, 1, 8, 2};
  // Compares every k against a fully sorted copy.
  for (int k = 1; k <= 6; ++k) {
    auto sorted = v;
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(Utilities::kthSmallestValue(v, k), sorted[k - 1]);
  }
}

TEST(UtilitiesArithmetic, HypotSquareFactorial) {
  // The sign of either side makes no difference.
  EXPECT_DOUBLE_EQ(Utilities::hypot(3, 4), 5.0);
  EXPECT_DOUBLE_EQ(Utilities::hypot(-4, 3), 5.0);
  EXPECT_EQ(Utilities::hypot(0, 0), 0.0);
  // Squaring 1e200 directly would overflow a double, so the exact result shows that hypot avoids
  // that overflow.
  EXPECT_DOUBLE_EQ(Utilities::hypot(1e200, 1e200), std::sqrt(2.0) * 1e200);
  EXPECT_EQ(Utilities::square(-3), 9.0);
  // 0! is 1; for 13 and for -1 the result is the largest uint64.
  EXPECT_EQ(Utilities::getFactorial(0), 1u);
  EXPECT_EQ(Utilities::getFactorial(5), 120u);
  EXPECT_EQ(Utilities::getFactorial(12), 479001600u);
  EXPECT_EQ(Utilities::getFactorial(13), std::numeric_limits<std::uint64_t>::max());
  EXPECT_EQ(Utilities::getFactorial(-1), std::numeric_limits<std::uint64_t>::max());
}

TEST(UtilitiesArithmetic, PolynomialRoots) {
  using C = std::complex<double>;
  // cof lists coefficients from the constant term upward, so {-6, 11, -6, 1} is x^3 - 6x^2 + 11x -
  // 6; an empty roots list marks a case expected to fail.
  struct Case { std::vector<double> cof; std::vector<C> roots; };
  const Case cases[] = {
      {{-6, 11, -6, 1}, {1, 2, 3}},        // (x-1)(x-2)(x-3)
      {{1, 0, 1}, {C(0, 1), C(0, -1)}},    // x^2 + 1
      {{0, -1, 1}, {0, 1}},                // x^2 - x: a zero root
      {{-2, 1}, {2}},
      {{2, -2, 1, 0, 0, 0}, {}},           // leading coefficient 0
  };
  for (const auto& c : cases) {
    // The degree is one less than the number of coefficients.
    const int m = static_cast<int>(c.cof.size()) - 1;
    std::vector<double> xcof = c.cof, work;
    std::vector<cmplx> roots;
    const int status = Utilities::polrt(xcof, work, m, roots);
    if (c.roots.empty()) {
      // A zero leading coefficient must give status 4.
      EXPECT_EQ(status, 4);
      continue;
    }
    ASSERT_EQ(status, 0);
    for (const C& expected : c.roots) {
      // Roots may come in any order, so each expected root is looked for among the first m results
      // within 1e-6.
      bool found = std::any_of(roots.begin(), roots.begin() + m, [&](const cmplx& r) {
        return std::abs(C(r.r, r.i) - expected) < 1e-6;
      });
      EXPECT_TRUE(found) << expected;
    }
  }
  std::vector<double> xcof{1}, work;
  std::vector<cmplx> roots;
  // A degree-0 polynomial gives status 1, and degree 39 gives status 2.
  EXPECT_EQ(Utilities::polrt(xcof, work, 0, roots), 1);
  std::vector<double> big(40, 1.0);
  EXPECT_EQ(Utilities::polrt(big, work, 39, roots), 2);
}

TEST(UtilitiesDistributions, NormalAndChiSquare) {
  EXPECT_NEAR(Utilities::pnorm(0), 0.5, 1e-15);
  EXPECT_NEAR(Utilities::pnorm(1.96), 0.9750021048517795, 1e-12);
  // (12 - 10) / 2 = 1, so this equals pnorm(1).
  EXPECT_NEAR(Utilities::pnorm(12, 10, 2), 0.8413447460685429, 1e-12);
  EXPECT_NEAR(Utilities::dnorm(0), 0.3989422804014327, 1e-15);
  EXPECT_NEAR(Utilities::dnorm(1, 0, 2), 0.17603266338214976, 1e-12);
  EXPECT_NEAR(Utilities::dnormLog(1, 0, 2), std::log(0.17603266338214976), 1e-12);
  // 3.8414588 is the 95% point of the chi-square with one degree of freedom.
  EXPECT_NEAR(Utilities::pchisq(3.841458820694124), 0.95, 1e-9);
  EXPECT_NEAR(Utilities::pchisq(2, 1), 0.6527565366822697, 1e-9);  // noncentral chi-square, 1 df
  // The one-degree density grows without bound at 0, and so does its log form here.
  EXPECT_EQ(Utilities::dchisq(0), Inf);
  EXPECT_EQ(Utilities::dchisqLog(0), Inf);
  EXPECT_NEAR(Utilities::dchisq(1), 0.24197072451914337, 1e-12);
  // A second argument of 0 gives the same density as the one-argument call.
  EXPECT_EQ(Utilities::dchisq(1, 0), Utilities::dchisq(1));
  EXPECT_NEAR(Utilities::dchisqLog(2, 1), std::log(Utilities::dchisq(2, 1)), 1e-12);
  // pchisqArray evaluates every entry, and the value at 0 is 0.
  auto arr = Utilities::pchisqArray({0, 1}, 0);
  EXPECT_EQ(arr.size(), 2u);
  EXPECT_EQ(arr[0], 0.0);
}

TEST(UtilitiesDistributions, BadSigmaAlertsAndGivesNaN) {
  AlertScope a;
  // A standard deviation of 0 or below gives NaN and an alert instead of dividing by it.
  EXPECT_TRUE(std::isnan(Utilities::pnorm(1, 0, 0)));
  EXPECT_TRUE(std::isnan(Utilities::dnorm(1, 0, -1)));
  EXPECT_TRUE(std::isnan(Utilities::dnormLog(1, 0, 0)));
  auto arr = Utilities::dnormArray({1, 2}, 0, 0);
  EXPECT_TRUE(std::isnan(arr[0]) && std::isnan(arr[1]));
  auto lines = a.rec->lines();
  // Four calls give five alerts, so the array call accounts for two.
  ASSERT_EQ(lines.size(), 5u);
  EXPECT_EQ(lines[0], "Cumulative Normal Probabilty Error | Standard deviation is <=0.0");
  EXPECT_EQ(lines[1], "Density Normal Probabilty Error | Standard deviation is <=0.0");
  EXPECT_EQ(lines[2], "Log Density Normal Probabilty Error | Standard deviation is <=0.0");
}

TEST(UtilitiesRandom, DrawsAndTheirErrors) {
  AlertScope a;
  auto previous = RandomSource::install(std::make_shared<RandomSource>(11));
  // Bad parameters return an empty result with one alert each, in call order.
  EXPECT_FALSE(Utilities::rnorm(3, 0, -1));
  EXPECT_FALSE(Utilities::runiform(3, 2, 1));
  EXPECT_EQ(a.rec->lines(), (std::vector<std::string>{"Random Normal Error | Standard deviation is < 0.0",
                                                      "Random Uniform Error | Min > Max"}));
  // A standard deviation of 0 makes every draw equal to the mean.
  EXPECT_EQ(*Utilities::rnorm(2, 5, 0), (std::vector<double>{5, 5}));
  auto u = *Utilities::runiform(5000, 2, 4);
  // Uniform draws fall in [min, max), so 4 itself never appears.
  for (double x : u) ASSERT_TRUE(x >= 2 && x < 4);
  EXPECT_NEAR(Utilities::mean(u), 3.0, 0.05);
  auto g = *Utilities::rnorm(20000, 1, 2);
  EXPECT_NEAR(Utilities::mean(g), 1.0, 0.05);
  EXPECT_NEAR(std::sqrt(Utilities::variance(g)), 2.0, 0.05);
  // Chi-square draws with a second argument of 0 must have a mean near 1.
  auto c = Utilities::rchisq(20000, 0);
  EXPECT_NEAR(Utilities::mean(c), 1.0, 0.05);
  RandomSource::install(previous);
}

TEST(UtilitiesText, QuoteAndEscape) {
  struct Case { const char* in; const char* quoted; };
  // Text gains double quotes when it holds a comma, percent sign, newline, space or double quote;
  // inside them %, newline and the double quote are escaped with a backslash, while an apostrophe
  // or empty text stays bare.
  const Case cases[] = {
      {"abc", "abc"},
      {"a,b", "\"a,b\""},
      {"50%", "\"50\\%\""},
      {"a\nb", "\"a\\nb\""},
      {"a b", "\"a b\""},
      {"it's", "it's"},
      {"", ""},
      {"q\"t", "\"q\\\"t\""},
  };
  for (const auto& c : cases) EXPECT_EQ(Utilities::quote(c.in), c.quoted) << c.in;
  EXPECT_EQ(Utilities::backQuoteChars("'\"x\\"), "\\'\\\"x\\\\");
  // unquote strips single quotes and turns escapes back into characters, but text in double quotes
  // is returned untouched.
  EXPECT_EQ(Utilities::unquote("'a\\tb'"), "a\tb");
  EXPECT_EQ(Utilities::unquote("'plain'"), "plain");
  EXPECT_EQ(Utilities::unquote("\"kept\""), "\"kept\"");
  EXPECT_EQ(Utilities::convertNewLines("a\r\nb\rc"), "a\\n\\nb\\rc");
  // unbackQuoteChars must undo backQuoteChars exactly, even when the text already contains
  // backslashes.
  for (const char* s : {"x\\y", "tab\there", "50%", "q\"'", "line\nfeed"})
    EXPECT_EQ(Utilities::unbackQuoteChars(Utilities::backQuoteChars(s)), s) << s;
  // A backslash that is part of the text stays, whatever follows it.
  for (const char* s : {"C:\\temp\\new", "a\\tb", "\\'", "\\\"x", "50\\%", "end\\"})
    EXPECT_EQ(Utilities::unbackQuoteChars(Utilities::backQuoteChars(s)), s) << s;
  // An escaped backslash inside single quotes comes back as one backslash.
  EXPECT_EQ(Utilities::unquote("'dir\\\\new'"), "dir\\new");
}

TEST(UtilitiesText, SubstringsAndPadding) {
  // removeSubstring matches case exactly, so the capital X stays, while replaceSubstring ignores
  // case and replaces both spellings of hello.
  EXPECT_EQ(Utilities::removeSubstring("aXbxc", "x"), "abc");
  EXPECT_EQ(Utilities::replaceSubstring("Hello hello", "HELLO", "bye"), "bye bye");
  EXPECT_EQ(Utilities::padLeft("ab", 5), "   ab");
  // Padding never shortens text that is already longer than the width.
  EXPECT_EQ(Utilities::padLeft("ab", 1), "ab");
  EXPECT_EQ(Utilities::padRight("ab", 4), "ab  ");
  // A negative length leaves the text unchanged.
  EXPECT_EQ(Utilities::fixStringLength("ab", -3, true), "ab");
}

TEST(UtilitiesText, NumbersAsText) {
  struct Case { double v; int d; const char* text; };
  const Case cases[] = {
      {2.0, 2, "2"}, {0.125, 2, "0.13"}, {-0.125, 2, "-0.13"}, {2.5, 6, "2.5"},
      {9.995, 2, "10"},  // rounds the shortest decimal form, not the binary value
      {99.96, 1, "100"}, {-0.001, 2, "0"}, {1e21, 0, "1000000000000000000000"}, {NaN, 3, "NaN"},
  };
  for (const auto& c : cases) EXPECT_EQ(Utilities::doubleToString(c.v, c.d), c.text) << c.v;
  // The three-argument form is value, width and decimals: 0.5 with 3 decimals is "0.500", padded
  // on the left to width 6.
  EXPECT_EQ(Utilities::doubleToString(0.5, 6, 3), " 0.500");
  EXPECT_EQ(Utilities::doubleToString(-12.25, 3, 2), "-12.25");
  EXPECT_EQ(Utilities::doubleToString(3.0, 5, 0), "    3");
  // Arrays print one value per indented line between parentheses.
  EXPECT_EQ(Utilities::arrayToString({1, 2.5}), "(\n    1,\n    2.5\n)");
}
