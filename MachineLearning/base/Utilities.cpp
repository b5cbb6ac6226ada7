/*
 * Implements the static Utilities routines of the workbench. Tolerant comparisons work within
 * SMALL, and a missing value is a quiet NaN. Index sorting runs quickSort and partition over an
 * index array and leaves the values untouched; orderRuns and sortMissingLast then fix the order of
 * ties and NaNs. Random draws all come from uniform32, which reads the process-wide RandomSource,
 * so every call moves that shared state on. Bad input is reported in one of two ways: some
 * routines show an alert and return NaN, zero or nullopt, while normalize and logs2probs throw
 * NamedException.
 */
#include "MachineLearning/base/Utilities.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <complex>
#include <limits>

#include "platform/core/Alert.h"
#include "platform/core/Format.h"
#include "platform/core/Random.h"

namespace velto {

namespace {

constexpr double kInvSqrt2Pi = 0.3989422804014327;
constexpr double kLogSqrt2Pi = 0.9189385332046727;

// 32-bit uniform draw scaled into [0, 1).
double uniform32() {
  // Keeps the top 32 bits and divides by 2^32, so the result runs from 0 up to 1 − 2^-32 and never
  // reaches 1.
  return static_cast<double>(RandomSource::shared().nextUInt64() >> 32) / 4294967296.0;
}

// Returns true, after showing an alert with the given title, when sd is not positive or is NaN;
// the distribution routines then return missingValue().
bool sigmaBad(double sd, const char* title) {
  if (sd <= 0.0 || std::isnan(sd)) {
    runAlert(title, "Standard deviation is <=0.0");
    return true;
  }
  return false;
}

template <class F>
std::vector<double> mapValues(const std::vector<double>& values, F f) {
  std::vector<double> out;
  out.reserve(values.size());
  for (double v : values) out.push_back(f(v));
  return out;
}

// Puts every run of equal values (by `same`) into ascending order of positions.
template <class Same>
Utilities::Index orderRuns(const std::vector<double>& values, const Utilities::Index& sorted, Same same) {
  // Each run starts at sorted[i] and takes in the following entries whose values are `same` as
  // that first value; the run's positions are then sorted ascending. For example, values {2,1,2}
  // with sorted {1,2,0} become {1,0,2}. This is what makes ties come out stable after quickSort.
  Utilities::Index out(sorted.size());
  std::size_t i = 0;
  while (i < sorted.size()) {
    std::size_t j = i + 1;
    while (j < sorted.size() && same(values[sorted[i]], values[sorted[j]])) ++j;
    std::copy(sorted.begin() + i, sorted.begin() + j, out.begin() + i);
    if (j - i > 1) std::sort(out.begin() + i, out.begin() + j);
    i = j;
  }
  return out;
}

Utilities::Index identity(std::size_t n) {
  Utilities::Index index(n);
  for (std::size_t i = 0; i < n; ++i) index[i] = static_cast<std::int64_t>(i);
  return index;
}

// Sorts the present values (then `finish` on their order) and puts the missing
// ones after them in input order; no stand-in number can outrank a real value.
template <class Finish>
Utilities::Index sortMissingLast(const std::vector<double>& values, Finish finish) {
  // Example: {3, NaN, 1} gives present {3,1}, positions {0,2} and missing {1}. Sorting gives order
  // {1,0}, which maps to {2,0}, and appending the missing position gives {2,0,1}.
  std::vector<double> present;
  Utilities::Index positions, missing;
  for (std::size_t i = 0; i < values.size(); ++i) {
    if (std::isnan(values[i])) {
      missing.push_back(static_cast<std::int64_t>(i));
    } else {
      present.push_back(values[i]);
      positions.push_back(static_cast<std::int64_t>(i));
    }
  }
  Utilities::Index order = identity(present.size());
  // The guard is needed because right = size−1 would be −1 for an empty list.
  if (!present.empty()) Utilities::quickSort(present, order, 0, static_cast<std::int64_t>(present.size()) - 1);
  order = finish(present, order);
  Utilities::Index out;
  out.reserve(values.size());
  for (std::int64_t k : order) out.push_back(positions[static_cast<std::size_t>(k)]);
  out.insert(out.end(), missing.begin(), missing.end());
  return out;
}

bool equalsIgnoringCaseAt(std::string_view text, std::size_t pos, std::string_view part) {
  // The length check comes first so that substr never reads past the end of the text.
  if (pos + part.size() > text.size()) return false;
  return text::equalsIgnoringAsciiCase(text.substr(pos, part.size()), part);
}

// Replaces left to right without overlap and never rescans inserted text, so replacing "\\" with
// "\\\\" does not loop.
std::string replaceAll(std::string_view text, std::string_view from, std::string_view to) {
  std::string out;
  std::size_t pos = 0;
  while (true) {
    std::size_t hit = text.find(from, pos);
    if (hit == std::string_view::npos) break;
    out.append(text.substr(pos, hit - pos));
    out.append(to);
    pos = hit + from.size();
  }
  out.append(text.substr(pos));
  return out;
}

// Rounds the decimal digits of a plain (non-exponent) number text half away
// from zero to the given decimals and drops trailing zeros.
std::string roundDecimalText(const std::string& plain, std::int64_t decimals) {
  // Works on the digits of the magnitude, so rounding is half away from zero. Example: "2.675"
  // with 2 decimals gives digits "267"; the dropped '5' rounds this up to "268", which reads as
  // "2.68".
  bool negative = !plain.empty() && plain[0] == '-';
  std::string body = negative ? plain.substr(1) : plain;
  std::size_t point = body.find('.');
  std::string intPart = point == std::string::npos ? body : body.substr(0, point);
  std::string frac = point == std::string::npos ? "" : body.substr(point + 1);
  // Negative decimal counts are treated as 0, which rounds to a whole number.
  if (decimals < 0) decimals = 0;
  const auto keep = static_cast<std::size_t>(decimals);
  std::string digits = intPart + frac.substr(0, std::min(keep, frac.size()));
  if (frac.size() < keep) digits.append(keep - frac.size(), '0');
  // Only the first dropped digit decides the rounding. Example: "9.96" with 1 decimal carries
  // through both nines, giving "00", then a leading '1', giving "100", which reads as "10".
  if (frac.size() > keep && frac[keep] >= '5') {
    int i = static_cast<int>(digits.size()) - 1;
    while (i >= 0 && digits[i] == '9') digits[i--] = '0';
    if (i < 0) digits.insert(digits.begin(), '1');
    else ++digits[i];
  }
  std::string whole = digits.substr(0, digits.size() - keep);
  std::string fraction = digits.substr(digits.size() - keep);
  while (!fraction.empty() && fraction.back() == '0') fraction.pop_back();
  // Leading zeros are stripped but a lone "0" is kept; "-0.04" with 1 decimal therefore becomes
  // "0", with no minus sign.
  std::size_t nz = whole.find_first_not_of('0');
  whole = nz == std::string::npos ? "0" : whole.substr(nz);
  std::string out = fraction.empty() ? whole : whole + "." + fraction;
  if (negative && out != "0") out.insert(out.begin(), '-');
  return out;
}

}  // namespace

// ---------------------------------------------------------------- comparisons

bool Utilities::isMissingValue(double value) { return std::isnan(value); }
double Utilities::missingValue() { return std::numeric_limits<double>::quiet_NaN(); }
// Equal when the difference is under SMALL either way, so eq(1, 1 + 5e-9) holds. gr and sm need a
// gap of more than SMALL; grOrEq and smOrEq are their negations.
bool Utilities::eq(double a, double b) { return (b - a < SMALL) && (a - b < SMALL); }
bool Utilities::gr(double a, double b) { return a - b > SMALL; }
bool Utilities::sm(double a, double b) { return b - a > SMALL; }
bool Utilities::grOrEq(double a, double b) { return b - a < SMALL; }
bool Utilities::smOrEq(double a, double b) { return a - b < SMALL; }

// ------------------------------------------------------------------- rounding

std::int64_t Utilities::round(double x) {
  // Rounds half away from zero: 2.5 gives 3 and −2.5 gives −3. Zero takes the second branch and
  // yields 0.
  if (x > 0) return static_cast<std::int64_t>(x + 0.5);
  return -static_cast<std::int64_t>(std::fabs(x) + 0.5);
}

// Rounds the magnitude up with a probability equal to its fractional part, so 2.3 becomes 3 about
// 30% of the time and 2 otherwise. The sign is applied afterwards, making the rule symmetric.
std::int64_t Utilities::probRound(double x) {
  const double r = uniform32();
  const double a = std::fabs(x);
  const double f = std::floor(a);
  const auto magnitude = static_cast<std::int64_t>(f) + ((a - f) > r ? 1 : 0);
  return x >= 0 ? magnitude : -magnitude;
}

// Rounds through the decimal text of doubleToString, so the result is the double nearest that
// text. NaN and infinities pass through unchanged, and a parse failure returns the input.
double Utilities::roundDouble(double value, std::int64_t afterDecimalPoint) {
  if (!std::isfinite(value)) return value;
  return text::parseDouble(doubleToString(value, afterDecimalPoint)).value_or(value);
}

// ------------------------------------------------------ logarithms, information

double Utilities::log2(double x) { return static_cast<double>(std::log2(static_cast<float>(x))); }

// log2 works in float precision, so xlogx carries float-level error. n = 0 is special-cased to 0,
// the limit of n·log n.
double Utilities::xlogx(std::int64_t n) {
  if (n == 0) return 0.0;
  return static_cast<double>(n) * log2(static_cast<double>(n));
}

// Each count is truncated to an integer. The result is total·log2(total) − Σ n·log2(n), which is
// the total times the entropy in bits. Example: {2,2} gives 8 − 4 = 4.
double Utilities::info(const std::vector<double>& counts) {
  std::int64_t total = 0;
  double term = 0.0;
  for (double c : counts) {
    const auto n = static_cast<std::int64_t>(c);
    term += xlogx(n);
    total += n;
  }
  return xlogx(total) - term;
}

double Utilities::probToLogOdds(double p) {
  // A probability is out of range only when it lies beyond [0,1] by more than SMALL; in that case
  // the alert is shown and 0 is returned.
  if (gr(p, 1) || sm(p, 0)) {
    runAlert("Error in Calulating Log Odds",
             text::format("probability To Log Odds: probability must be in [0,1] %f", p), {"Cancel", "Ok"});
    return 0.0;
  }
  // Squeezes p into an open interval so that p = 0 and p = 1 both give finite log odds.
  const double q = p * 0.99999998 + SMALL;
  return std::log(q / (1 - q));
}

// ----------------------------------------------------------- array statistics

double Utilities::sum(const std::vector<double>& values) {
  double s = 0.0;
  for (double v : values) s += v;
  return s;
}

std::int64_t Utilities::sumInt(const std::vector<double>& values) {
  std::int64_t s = 0;
  // Each element is truncated toward zero before it is added, so {1.7, 1.7} sums to 2.
  for (double v : values) s += static_cast<std::int64_t>(v);
  return s;
}

double Utilities::mean(const std::vector<double>& values) {
  if (values.empty()) return 0.0;
  return sum(values) / static_cast<double>(values.size());
}

double Utilities::variance(const std::vector<double>& values) {
  if (values.size() < 2) return 0.0;
  double s = 0.0, q = 0.0;
  for (double v : values) {
    s += v;
    q += v * v;
  }
  const double n = static_cast<double>(values.size());
  // The one-pass sample variance uses n−1 in the denominator. Example: {1,2,3} gives s = 6 and q =
  // 14, so (14 − 12)/2 = 1. A slightly negative result caused by cancellation is clamped to 0.
  const double result = (q - s * s / n) / (n - 1);
  return result < 0 ? 0.0 : result;
}

std::int64_t Utilities::maxIndex(const std::vector<double>& values) {
  // Ties keep the first index. An empty array also returns 0, so the caller must check for
  // emptiness before indexing. A NaN at position 0 is never replaced, because comparisons with NaN
  // are false.
  std::int64_t best = 0;
  for (std::size_t i = 1; i < values.size(); ++i)
    if (values[i] > values[best]) best = static_cast<std::int64_t>(i);
  return best;
}

std::int64_t Utilities::minIndex(const std::vector<double>& values) {
  std::int64_t best = 0;
  for (std::size_t i = 1; i < values.size(); ++i)
    if (values[i] < values[best]) best = static_cast<std::int64_t>(i);
  return best;
}

void Utilities::normalize(std::vector<double>& values) { normalize(values, sum(values)); }

void Utilities::normalize(std::vector<double>& values, double sum) {
  // Compared with isnan: an equality test against NaN never holds.
  if (std::isnan(sum)) throw NamedException("Sum is NaN", "Cannot normalize array.");
  // Divides in place. The zero test is exact, so a sum as tiny as 1e-300 still divides.
  if (sum == 0) throw NamedException("Sum is zeno", "Cannot normalize array.");
  for (double& v : values) v /= sum;
}

std::vector<double> Utilities::logs2probs(const std::vector<double>& logs) {
  if (logs.empty()) throw NamedException("Sum is zeno", "Cannot normalize array.");
  // Subtracting the largest log keeps exp from overflowing, and the largest term becomes exactly
  // 1, so the sum is never zero. Example: {1000, 1000} becomes {1, 1}, which normalizes to {0.5,
  // 0.5}.
  const double m = logs[maxIndex(logs)];
  std::vector<double> p = mapValues(logs, [m](double v) { return std::exp(v - m); });
  normalize(p, sum(p));
  return p;
}

double Utilities::correlation(const std::vector<double>& y1, const std::vector<double>& y2, std::int64_t n) {
  // n is capped at the shorter series. Each value is rounded to float before the means and sums
  // are taken.
  n = std::min<std::int64_t>(n, static_cast<std::int64_t>(std::min(y1.size(), y2.size())));
  // No correlation is defined for fewer than two values or a series without spread.
  if (n < 2) return missingValue();
  auto single = [](double v) { return static_cast<double>(static_cast<float>(v)); };
  double mx = 0.0, my = 0.0;
  for (std::int64_t i = 0; i < n; ++i) {
    mx += single(y1[i]);
    my += single(y2[i]);
  }
  mx /= static_cast<double>(n);
  my /= static_cast<double>(n);
  double sxx = 0.0, syy = 0.0, sxy = 0.0;
  for (std::int64_t i = 0; i < n; ++i) {
    const double dx = single(y1[i]) - mx, dy = single(y2[i]) - my;
    sxx += dx * dx;
    syy += dy * dy;
    sxy += dx * dy;
  }
  // Returns NaN when either series has no spread.
  if (sxx * syy == 0) return missingValue();
  return sxy / std::sqrt(std::fabs(sxx * syy));
}

// --------------------------------------------------------- sorting, selection

std::int64_t Utilities::partition(const std::vector<double>& v, Index& I, std::int64_t l, std::int64_t r) {
  // Only the index array is permuted. The pivot is the value at the middle index. quickSort and
  // select treat [l, result] as the low side and [result+1, r] as the high side.
  const double pivot = v[I[(l + r) / 2]];
  while (l < r) {
    while (l < r && v[I[l]] < pivot) ++l;
    while (l < r && v[I[r]] > pivot) --r;
    if (l < r) {
      std::swap(I[l], I[r]);
      ++l;
      --r;
    }
  }
  // When the scans meet on an element above the pivot, the split moves back one step so that
  // element stays on the high side.
  if (l == r && v[I[r]] > pivot) --r;
  return r;
}

void Utilities::quickSort(const std::vector<double>& values, Index& index, std::int64_t left, std::int64_t right) {
  // Recurse on the smaller side, loop on the larger: bounded stack depth.
  while (left < right) {
    // Sorts index[left..right] so that the values it points to ascend.
    const std::int64_t split = partition(values, index, left, right);
    if (split - left < right - split) {
      quickSort(values, index, left, split);
      left = split + 1;
    } else {
      quickSort(values, index, split + 1, right);
      right = split;
    }
  }
}

Utilities::Index Utilities::sort(const std::vector<double>& values) {
  Index index = identity(values.size());
  if (!values.empty()) quickSort(values, index, 0, static_cast<std::int64_t>(values.size()) - 1);
  // Ties use exact equality here. stableSort instead groups values within SMALL and moves NaNs to
  // the end.
  return orderRuns(values, index, [](double a, double b) { return a == b; });
}

Utilities::Index Utilities::sordouble(const std::vector<double>& values) {
  // Ties among present values keep whatever order quickSort leaves them in; only the NaNs are put
  // last, in input order.
  return sortMissingLast(values, [](const std::vector<double>&, const Index& order) { return order; });
}

Utilities::Index Utilities::stableSort(const std::vector<double>& values) {
  return sortMissingLast(values, [](const std::vector<double>& present, const Index& order) {
    // Runs of present values that are eq within SMALL are put in ascending position order.
    return orderRuns(present, order, [](double a, double b) { return eq(a, b); });
  });
}

std::int64_t Utilities::select(const std::vector<double>& values, Index& index, std::int64_t left,
                               std::int64_t right, std::int64_t k) {
  while (left < right) {
    const std::int64_t p = partition(values, index, left, right);
    // k is a 1-based rank within [left, right]. When the low side holds fewer than k entries, it
    // is dropped and k shrinks. Example: with k = 4 and a low side of 2, k becomes 2 and the
    // search goes on in the high side. The return value is the position in index where that rank
    // sits.
    if (p - left + 1 < k) {
      k -= p - left + 1;
      left = p + 1;
    } else {
      right = p;
    }
  }
  return left;
}

double Utilities::kthSmallestValue(const std::vector<double>& values, std::int64_t k) {
  // k counts from 1. An empty array gives NaN.
  if (values.empty()) return missingValue();
  Index index = identity(values.size());
  const std::int64_t s = select(values, index, 0, static_cast<std::int64_t>(values.size()) - 1, k);
  return values[index[s]];
}

// ----------------------------------------------------------- other arithmetic

double Utilities::hypot(double a, double b) {
  // Divides by the larger magnitude so that a*a cannot overflow. Example: hypot(3, 4) takes q =
  // 0.75 and gives 4·√1.5625 = 5.
  if (std::fabs(a) > std::fabs(b)) {
    const double q = b / a;
    return std::fabs(a) * std::sqrt(1 + q * q);
  }
  if (b != 0) {
    const double q = a / b;
    return std::fabs(b) * std::sqrt(1 + q * q);
  }
  return 0.0;
}

double Utilities::square(double x) { return x * x; }

std::uint64_t Utilities::getFactorial(std::int64_t n) {
  static const std::array<std::uint64_t, 13> table = [] {
    std::array<std::uint64_t, 13> t{};
    t[0] = 1;
    for (std::size_t i = 1; i < t.size(); ++i) t[i] = t[i - 1] * i;
    return t;
  }();
  // The table holds 0! through 12!. Any n outside that range returns the largest uint64 instead.
  if (n < 0 || n > 12) return std::numeric_limits<std::uint64_t>::max();
  return table[static_cast<std::size_t>(n)];
}

int Utilities::polrt(std::vector<double>& xcof, std::vector<double>& cof, int m, std::vector<cmplx>& root) {
  using C = std::complex<double>;
  // The status codes match the header, and they are checked before any work area is touched. root
  // is grown to m entries; m roots are written in all when status 0 is returned.
  if (m < 1) return 1;
  if (m > 36) return 2;
  if (xcof.size() < static_cast<std::size_t>(m) + 1) return 1;
  if (xcof[m] == 0.0) return 4;
  if (root.size() < static_cast<std::size_t>(m)) root.resize(m);
  cof.assign(static_cast<std::size_t>(m) + 1, 0.0);
  // Highest power first; `original` keeps the undeflated polynomial for polishing.
  for (int j = 0; j <= m; ++j) cof[m - j] = xcof[j];
  const std::vector<double> original(cof);

  // Newton from x over the polynomial a (highest power first) of degree n.
  auto newton = [](const std::vector<double>& a, int n, C& x, bool& flat) {
    flat = false;
    for (int iter = 0; iter < 500; ++iter) {
      C u = a[0], ud = 0.0;
      for (int k = 1; k <= n; ++k) {
        ud = ud * x + u;
        u = u * x + a[k];
      }
      if (std::norm(ud) == 0.0) {
        flat = true;
        return false;
      }
      const C dx = -u / ud;
      x += dx;
      if (std::fabs(dx.real()) + std::fabs(dx.imag()) < 1e-6) return true;
    }
    return false;
  };

  int n = m;
  std::size_t nroot = 0;
  while (n > 0) {
    C x;
    bool real = false;
    // A zero constant term means 0 is a root, so it is taken without iterating.
    if (cof[n] == 0.0) {
      x = 0.0;
      real = true;
    } else {
      C x0(0.00500101, 0.01000101);
      bool found = false;
      for (int retry = 0; retry < 5 && !found; ++retry) {
        // Each retry moves the start point by swapping and scaling its parts. The first retry, for
        // example, starts at (−0.1000101, −0.0500101).
        x0 = C(-10.0 * x0.imag(), -10.0 * x0.real());
        x = x0;
        bool flat = false;
        found = newton(cof, n, x, flat);
      }
      if (!found) return 3;
      // Near-real roots are snapped to real before they are polished against the original degree-m
      // polynomial. If polishing hits a zero derivative, the unpolished value is kept.
      if (std::fabs(x.imag() / x.real()) < 1e-4) x.imag(0.0);
      const C saved = x;
      bool flat = false;
      newton(original, m, x, flat);
      if (flat) x = saved;
      // The negated form also counts a NaN ratio, which arises when both parts are 0, as real. A
      // single remaining degree is always real.
      real = !(std::fabs(x.imag() / x.real()) >= 1e-5) || n < 2;
    }
    double c, q;
    if (real) {
      x.imag(0.0);
      c = x.real();
      q = 0.0;
      n -= 1;
    } else {
      c = 2 * x.real();
      q = std::norm(x);
      n -= 2;
    }
    // Synthetic division by x − c for a real root (q = 0), or by x² − c·x + q for a conjugate
    // pair. The quotient replaces cof[0..n].
    if (n > 0) cof[1] += c * cof[0];
    for (int j = 1; j < n; ++j) cof[j + 1] += c * cof[j] - q * cof[j - 1];
    root[nroot++] = cmplx{x.real(), x.imag()};
    // Complex roots are stored as conjugate pairs, using two entries.
    if (q != 0.0) root[nroot++] = cmplx{x.real(), -x.imag()};
  }
  return 0;
}

// -------------------------------------------------------------- distributions

double Utilities::pnorm(double x) { return 0.5 * std::erfc(-x / std::sqrt(2.0)); }

double Utilities::pnorm(double x, double mean, double sd) {
  if (sigmaBad(sd, "Cumulative Normal Probabilty Error")) return missingValue();
  // Standardizes the value and reuses the standard normal.
  return pnorm((x - mean) / sd);
}

double Utilities::dnorm(double x) { return kInvSqrt2Pi * std::exp(-x * x / 2); }

double Utilities::dnorm(double x, double mean, double sd) {
  if (sigmaBad(sd, "Density Normal Probabilty Error")) return missingValue();
  // Dividing by sd turns the standard density into the density of the scaled variable.
  return dnorm((x - mean) / sd) / sd;
}

// Computes the log directly, so large |x| gives a large negative number instead of log(0).
double Utilities::dnormLog(double x) { return -x * x / 2 - kLogSqrt2Pi; }

double Utilities::dnormLog(double x, double mean, double sd) {
  if (sigmaBad(sd, "Log Density Normal Probabilty Error")) return missingValue();
  return dnormLog((x - mean) / sd) - std::log(sd);
}

double Utilities::pchisq(double x) {
  // Chi-square with one degree of freedom: P(X ≤ x) = P(−√x ≤ Z ≤ √x). Example: x = 1 gives about
  // 0.6827.
  const double s = std::sqrt(x);
  return pnorm(s) - pnorm(-s);
}

double Utilities::pchisq(double x, double ncp) {
  // The noncentral form shifts Z by √ncp.
  const double s = std::sqrt(x), l = std::sqrt(ncp);
  return pnorm(s - l) - pnorm(-s - l);
}

double Utilities::dchisq(double x) {
  // The one-degree density φ(√x)/√x is unbounded at 0, so infinity is returned there.
  if (x == 0) return std::numeric_limits<double>::infinity();
  const double s = std::sqrt(x);
  return dnorm(s) / s;
}

double Utilities::dchisq(double x, double ncp) {
  // A zero ncp is handed to the central form, which also covers x = 0. With ncp = 0 the general
  // formula reduces to 2φ(s)/(2s), the same density.
  if (ncp == 0) return dchisq(x);
  const double s = std::sqrt(x), l = std::sqrt(ncp);
  return (dnorm(s - l) + dnorm(-s - l)) / (2 * s);
}

double Utilities::dchisqLog(double x) {
  // This mirrors dchisq and returns +infinity at 0.
  if (x == 0) return std::numeric_limits<double>::infinity();
  const double s = std::sqrt(x);
  return dnormLog(s) - std::log(s);
}

double Utilities::dchisqLog(double x, double ncp) {
  if (ncp == 0) return dchisqLog(x);
  const double s = std::sqrt(x), l = std::sqrt(ncp);
  // Takes the log of the same two-term density that dchisq uses.
  return std::log(dnorm(s - l) + dnorm(-s - l)) - std::log(2 * s);
}

std::vector<double> Utilities::pnormArray(const std::vector<double>& values, double mean, double sd) {
  // Each element repeats the sd check, so a bad sd shows one alert per element and yields an array
  // of NaN.
  return mapValues(values, [&](double v) { return pnorm(v, mean, sd); });
}
std::vector<double> Utilities::dnormArray(const std::vector<double>& values, double mean, double sd) {
  return mapValues(values, [&](double v) { return dnorm(v, mean, sd); });
}
std::vector<double> Utilities::dnormLogArray(const std::vector<double>& values, double mean, double sd) {
  return mapValues(values, [&](double v) { return dnormLog(v, mean, sd); });
}
std::vector<double> Utilities::pchisqArray(const std::vector<double>& values, double ncp) {
  return mapValues(values, [&](double v) { return pchisq(v, ncp); });
}
std::vector<double> Utilities::dchisqArray(const std::vector<double>& values, double ncp) {
  return mapValues(values, [&](double v) { return dchisq(v, ncp); });
}
std::vector<double> Utilities::dchisqLogArray(const std::vector<double>& values, double ncp) {
  return mapValues(values, [&](double v) { return dchisqLog(v, ncp); });
}

// ------------------------------------------------------------- random numbers

double Utilities::nextGaussian() {
  double p, q, s;
  // Polar method: draws points until one falls strictly inside the unit circle and not at the
  // origin, where log(0) would fail. Only one of the two normals it yields is returned.
  do {
    p = 2 * uniform32() - 1;
    q = 2 * uniform32() - 1;
    s = p * p + q * q;
  } while (s >= 1 || s == 0);
  return p * std::sqrt(-2 * std::log(s) / s);
}

std::optional<std::vector<double>> Utilities::rnorm(std::int64_t n, double mean, double sd) {
  if (sd < 0) {
    runAlert("Random Normal Error", "Standard deviation is < 0.0");
    return std::nullopt;
  }
  std::vector<double> out;
  // sd = 0 yields the mean without drawing. n ≤ 0 yields an empty vector.
  for (std::int64_t i = 0; i < n; ++i) out.push_back(sd == 0 ? mean : mean + sd * nextGaussian());
  return out;
}

std::optional<std::vector<double>> Utilities::runiform(std::int64_t n, double min, double max) {
  if (min > max) {
    runAlert("Random Uniform Error", "Min > Max");
    return std::nullopt;
  }
  std::vector<double> out;
  // Values lie in [min, max); when min equals max, every value is min.
  for (std::int64_t i = 0; i < n; ++i) out.push_back(min + uniform32() * (max - min));
  return out;
}

std::vector<double> Utilities::rchisq(std::int64_t n, double ncp) {
  std::vector<double> out;
  const double l = std::sqrt(ncp);
  for (std::int64_t i = 0; i < n; ++i) {
    // Squaring a normal shifted by √ncp gives a noncentral chi-square draw with one degree of
    // freedom.
    const double g = nextGaussian() + l;
    out.push_back(g * g);
  }
  return out;
}

// ------------------------------------------------------- quoting and escaping

std::string Utilities::quote(std::string_view text) {
  std::string inner;
  // Text containing a character that needs escaping (or a blank) is escaped and then quoted; text
  // with only braces, commas or question marks is quoted as is; anything else comes back
  // unchanged. Example: a%b becomes "a\%b".
  if (text.find_first_of("\"%\\ \t\n\r\f\v") != std::string_view::npos) inner = backQuoteChars(text);
  else if (text.find_first_of("{,?} ") != std::string_view::npos) inner = std::string(text);
  else return std::string(text);
  std::string out(1, '"');
  out.append(inner).push_back('"');
  return out;
}

std::string Utilities::unquote(std::string_view text) {
  // Only text wrapped in single quotes changes. Its inner part is unescaped only when it contains
  // one of the listed sequences; otherwise the quotes are simply dropped.
  if (text.size() < 2 || text.front() != '\'' || text.back() != '\'') return std::string(text);
  std::string_view inner = text.substr(1, text.size() - 2);
  for (std::string_view seq : {"\\n", "\\r", "\\'", "\"", "\\\\", "\\t", "\\u001E"})
    if (inner.find(seq) != std::string_view::npos) return unbackQuoteChars(inner);
  return std::string(inner);
}

namespace {
// Characters and their escape sequences, in the order they are replaced.
constexpr std::pair<std::string_view, std::string_view> kEscapes[] = {
    {"\\", "\\\\"}, {"'", "\\'"}, {"\t", "\\t"}, {"\"", "\\\""}, {"%", "\\%"}};
}  // namespace

std::string Utilities::backQuoteChars(std::string_view text) {
  std::string out(text);
  // The backslash comes first in the list so that backslashes added by later escapes are not
  // doubled again. Example: ' becomes \' rather than \\'.
  for (const auto& [plain, escaped] : kEscapes) out = replaceAll(out, plain, escaped);
  return convertNewLines(out);
}

std::string Utilities::unbackQuoteChars(std::string_view text) {
  // One pass from the left: replacing sequence after sequence would read the
  // backslash of an escaped backslash as the start of the next escape
  // (an escaped backslash followed by t came back as a tab).
  return decodeEscapes(text);
}

std::string Utilities::convertNewLines(std::string_view text) {
  // Line breaks before a line feed (a CR of a CR LF pair) count as the line
  // feed's; a lone CR becomes \r.
  std::string out;
  std::string_view rest = text;
  while (true) {
    const std::size_t lf = rest.find('\n');
    if (lf == std::string_view::npos) break;
    // While a line feed remains, every \n, \r, \v or \f up to and including it is written as \n.
    // After the last line feed, only \r is escaped. Example: a, \v, b, \n, c, \r, d comes out as
    // a\nb\nc\rd.
    const std::size_t first = rest.find_first_of("\n\r\v\f");
    out.append(rest.substr(0, first));
    out.append("\\n");
    rest.remove_prefix(first + 1);
  }
  while (true) {
    const std::size_t cr = rest.find('\r');
    if (cr == std::string_view::npos) break;
    out.append(rest.substr(0, cr));
    out.append("\\r");
    rest.remove_prefix(cr + 1);
  }
  out.append(rest);
  return out;
}

// ------------------------------------------------------ report strings, numbers

std::string Utilities::removeSubstring(std::string_view text, std::string_view substring) {
  return replaceSubstring(text, substring, "");
}

std::string Utilities::replaceSubstring(std::string_view text, std::string_view substring,
                                        std::string_view replaceString) {
  // An empty pattern returns the text unchanged. Matching ignores ASCII case, runs left to right
  // and does not overlap: "AbAB" with "ab" replaced by "x" gives "xx".
  if (substring.empty()) return std::string(text);
  std::string out;
  std::size_t pos = 0;
  while (pos < text.size()) {
    if (equalsIgnoringCaseAt(text, pos, substring)) {
      out.append(replaceString);
      pos += substring.size();
    } else {
      out.push_back(text[pos++]);
    }
  }
  return out;
}

std::string Utilities::fixStringLength(std::string_view text, std::int64_t length, bool right) {
  // A negative length counts as 0. When right is true, the padding goes on the right.
  const std::size_t width = length < 0 ? 0 : static_cast<std::size_t>(length);
  return right ? text::padRight(text, width) : text::padLeft(text, width);
}

std::string Utilities::padLeft(std::string_view text, std::int64_t length) {
  return fixStringLength(text, length, false);
}

std::string Utilities::padRight(std::string_view text, std::int64_t length) {
  return fixStringLength(text, length, true);
}

std::string Utilities::doubleToString(double value, std::int64_t afterDecimalPoint) {
  if (std::isnan(value)) return "NaN";
  if (std::isinf(value)) return value < 0 ? "-inf" : "inf";
  // The shortest decimal form of the value is what gets rounded.
  char buffer[400];
  // Without a precision, fixed to_chars writes the shortest digits that read back to the same
  // double. Example: 2.675 becomes "2.675" and then rounds to "2.68", not the "2.67" its binary
  // value would give. 400 characters cover the longest fixed form of a double.
  auto res = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed);
  return roundDecimalText(std::string(buffer, res.ptr), afterDecimalPoint);
}

std::string Utilities::doubleToString(double value, std::int64_t width, std::int64_t afterDecimalPoint) {
  // Decimals are clamped to 0..340. Unlike the two-argument overload, this form goes through
  // text::formatFixed and then pads on the left to the given width.
  const int decimals = static_cast<int>(std::clamp<std::int64_t>(afterDecimalPoint, 0, 340));
  return padLeft(text::formatFixed(value, decimals), width);
}

std::string Utilities::arrayToString(const std::vector<double>& values) {
  // Each value goes on its own line, indented four spaces, with a comma after every value but the
  // last; an empty array prints the parentheses on two lines.
  if (values.empty()) return "(\n)";
  std::string out = "(\n";
  for (std::size_t i = 0; i < values.size(); ++i) {
    out += "    " + text::formatShortest(values[i]);
    out += i + 1 < values.size() ? ",\n" : "\n";
  }
  return out + ")";
}

}  // namespace velto
