/*
 * Evaluates normal, chi-squared and F distribution functions and the gamma, error and incomplete
 * gamma and beta functions in double precision. Each public entry reduces its argument to a range
 * where a rational approximation works, or else a power series or a continued fraction; the
 * rational approximations are built by polevl and p1evl over the coefficient tables. Functions
 * call each other for complements: normalProbability uses the error functions,
 * chiSquaredProbability the complemented incomplete gamma, and FProbability the incomplete beta.
 * No method keeps state, so calls may come in any order. Bad parameters reach domainError (an
 * alert and NaN), while poles and overflow in lnGamma throw through lnGammaError.
 */
#include "numerics/Statistics.h"

#include <cmath>
#include <limits>

#include "MachineLearning/base/Utilities.h"
#include "platform/core/Alert.h"

namespace velto {

namespace {

// Quiet NaN handed back by domainError.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Raises an alert with the given text and yields NaN, so a caller can write return
// domainError(...).
double domainError(const char* text) {
  runAlert("Error in Statistics Parameters", text);
  return kNaN;
}

// Throws instead of returning, so lnGamma never hands back a value for a pole or overflow; callers
// must catch NamedException.
[[noreturn]] void lnGammaError(const char* name) { throw NamedException(name, "Error in Statistics Parameters"); }

// ndtri
constexpr double P0[] = {-5.99633501014107895267e1, 9.80010754185999661536e1, -5.66762857469070293439e1,
                         1.39312609387279679503e1, -1.23916583867381258016e0};
// Denominator tables read by p1evl omit the leading 1, so Q0's 8 entries describe a degree-8
// polynomial, while the numerator P0 needs all 5 entries for degree 4.
constexpr double Q0[] = {1.95448858338141759834e0,  4.67627912898881538453e0,  8.63602421390890590575e1,
                         -2.25462687854119370527e2, 2.00260212380060660359e2,  -8.20372256168333339912e1,
                         1.59056225126211695515e1,  -1.18331621121330003142e0};
constexpr double P1[] = {4.05544892305962419923e0,  3.15251094599893866154e1,  5.71628192246421288162e1,
                         4.40805073893200834700e1,  1.46849561928858024014e1,  2.18663306850790267539e0,
                         -1.40256079171354495875e-1, -3.50424626827848203418e-2, -8.57456785154685413611e-4};
constexpr double Q1[] = {1.57799883256466749731e1,  4.53907635128879210584e1,   4.13172038254672030440e1,
                         1.50425385692907503408e1,  2.50464946208309415979e0,   -1.42182922854787788574e-1,
                         -3.80806407691578277194e-2, -9.33259480895457427372e-4};
constexpr double P2[] = {3.23774891776946035970e0,  6.91522889068984211695e0,  3.93881025292474443415e0,
                         1.33303460815807542389e0,  2.01485389549179081538e-1, 1.23716634817820021358e-2,
                         3.01581553508235416007e-4, 2.65806974686737550832e-6, 6.23974539184983293730e-9};
constexpr double Q2[] = {6.02427039364742014255e0,  3.67983563856160859403e0,  1.37702099489081330271e0,
                         2.16236993594496635890e-1, 1.34204006088543189037e-2, 3.28014464682127739104e-4,
                         2.89247864745380683936e-6, 6.79019408009981274425e-9};
// lgam
constexpr double A[] = {8.11614167470508450300e-4, -5.95061904284301438324e-4, 7.93650340457716943945e-4,
                        -2.77777777730099687205e-3, 8.33333333333331927722e-2};
// B has 6 entries, read by polevl as degree 5; C has 6 entries, read by p1evl as a monic
// polynomial of degree 6.
constexpr double B[] = {-1.37825152569120859100e3, -3.88016315134637840924e4, -3.31612992738871184744e5,
                        -1.16237097492762307383e6, -1.72173700820839662146e6, -8.53555664245765465627e5};
constexpr double C[] = {-3.51815701436523470549e2, -1.70642106651881159223e4, -2.20528590553854454839e5,
                        -1.13933444367982507207e6, -2.53252307177582951285e6, -2.01889141433532773231e6};
// gamma
constexpr double GP[] = {1.60119522476751861407e-4, 1.19135147006586384913e-3, 1.04213797561761569935e-2,
                         4.76367800457137231464e-2, 2.07448227648435975150e-1, 4.94214826801497100753e-1,
                         9.99999999999999996796e-1};
// Both gamma tables are read with polevl, so GP is degree 6 and GQ degree 7, each with an explicit
// leading term.
constexpr double GQ[] = {-2.31581873324120129819e-5, 5.39605580493303397842e-4, -4.45641913851797240494e-3,
                         1.18139785222060435552e-2,  3.58236398605498653373e-2, -2.34591795718243348568e-1,
                         7.14304917030273074085e-2,  1.00000000000000000320e0};
constexpr double STIR[] = {7.87311395793093628397e-4, -2.29549961613378126380e-4, -2.68132617805781232825e-3,
                           3.47222221605458667310e-3, 8.33333333333482257126e-2};
// erf / erfc
constexpr double T[] = {9.60497373987051638749e0, 9.00260197203842689217e1, 2.23200534594684319226e3,
                        7.00332514112805075473e3, 5.55923013010394962768e4};
constexpr double U[] = {3.35617141647503099647e1, 5.21357949780152679795e2, 4.59432382970980127987e3,
                        2.26290000613890934246e4, 4.92673942608635921086e4};
// EP has 9 entries for polevl at degree 8; EQ's 8 entries pair with p1evl at degree 8.
constexpr double EP[] = {2.46196981473530512524e-10, 5.64189564831068821977e-1, 7.46321056442269912687e0,
                         4.86371970985681366614e1,   1.96520832956077098242e2,  5.26445194995477358631e2,
                         9.34528527171957607540e2,   1.02755188689515710272e3,  5.57535335369399327526e2};
constexpr double EQ[] = {1.32281951154744992508e1, 8.67072140885989742329e1, 3.54937778887819891062e2,
                         9.75708501743205489753e2, 1.82390916687909736289e3, 2.24633760818710981792e3,
                         1.65666309194161350182e3, 5.57535340817727675546e2};
constexpr double ER[] = {5.64189583547755073984e-1, 1.27536670759978104416e0, 5.01905042251180477414e0,
                         6.16021097993053585195e0,  7.40974269950448939160e0, 2.97886665372100240670e0};
constexpr double ES[] = {2.26052863220117276590e0, 9.39603524938001434673e0, 1.20489539808096656605e1,
                         1.70814450747565897222e1, 9.60896809063285878198e0, 3.36907645100081516050e0};

}  // namespace

// Standard error sqrt(p(1-p)/n) of a proportion; n = 0 gives 0 instead of a division by zero. For
// p = 0.5 and n = 100 it is sqrt(0.0025) = 0.05.
double Statistics::binomialStandardError(double p, std::int64_t n) const {
  if (n == 0) return 0;
  return std::sqrt((p * (1 - p)) / static_cast<double>(n));
}

// Upper tail of chi-squared with v degrees of freedom, taken as the complemented incomplete gamma
// at (v/2, x/2). A negative x or fewer than one degree gives 0.
double Statistics::chiSquaredProbability(double x, double v) const {
  if (x < 0.0 || v < 1.0) return 0.0;
  return incompleteGammaComplement(v / 2.0, x / 2.0);
}

// Upper-tail F probability from the incomplete beta, with the degrees swapped and x = d2 / (d2 +
// d1 F). F = 0 gives x = 1 and so 1. A zero df1 or df2 makes a beta parameter 0, which alerts and
// returns NaN.
double Statistics::FProbability(double F, std::int64_t df1, std::int64_t df2) const {
  const double d1 = static_cast<double>(df1), d2 = static_cast<double>(df2);
  return incompleteBeta(d2 / 2.0, d1 / 2.0, d2 / (d2 + d1 * F));
}

// Standard normal CDF with x = a * SQRTH. Near the centre it uses 0.5 + 0.5 erf(x); otherwise it
// uses half of erfc(|x|), mirrored for positive x, so the small tail value is not lost in a
// subtraction from 1.
double Statistics::normalProbability(double a) const {
  const double x = a * SQRTH;
  const double z = std::fabs(x);
  if (z < SQRTH) return 0.5 + 0.5 * errorFunction(x);
  const double y = 0.5 * errorFunctionComplemented(z);
  return x > 0 ? 1.0 - y : y;
}

double Statistics::normalInverse(double y0) const {
  constexpr double s2pi = 2.50662827463100050242e0;
  // The comparisons are negated so that NaN, 0 and 1 all fail and go to domainError.
  if (!(y0 > 0.0) || !(y0 < 1.0)) return domainError("Parameters out of bound");
  // negate starts true because the reduced y is a lower-tail probability, whose quantile is
  // negative. The upper tail is mirrored to 1 - y and keeps the positive sign.
  bool negate = true;
  double y = y0;
  if (y > 1.0 - 0.1353352832366127) {
    y = 1.0 - y;
    negate = false;
  }
  // Central region: the quantile is a rational function of y - 0.5 and its square, scaled by s2pi.
  if (y > 0.1353352832366127) {
    y = y - 0.5;
    const double y2 = y * y;
    const double x = y + y * (y2 * polevl(y2, P0, 4) / p1evl(y2, Q0, 8));
    return x * s2pi;
  }
  // Tail region: start from x = sqrt(-2 ln y) and subtract ln(x)/x. Then subtract a rational
  // correction in 1/x, whose table depends on whether x is below 8.
  double x = std::sqrt(-2.0 * std::log(y));
  const double x0 = x - std::log(x) / x;
  const double z = 1.0 / x;
  const double x1 = x < 8.0 ? z * polevl(z, P1, 8) / p1evl(z, Q1, 8) : z * polevl(z, P2, 8) / p1evl(z, Q2, 8);
  x = x0 - x1;
  return negate ? -x : x;
}

double Statistics::lnGamma(double x) const {
  // Reflection for large negative x: ln|Gamma(x)| = LOGPI - ln|q sin(pi z)| - lnGamma(q), where q
  // = -x and z is the distance from q to the nearer integer.
  if (x < -34.0) {
    const double q = -x;
    const double w = lnGamma(q);
    const double p = std::floor(q);
    // An integral q is a pole of Gamma.
    if (p == q) lnGammaError("Ln Gamma: Overflow - NAN");
    double z = q - p;
    if (z > 0.5) z = p + 1.0 - q;
    z = q * std::sin(M_PI * z);
    if (z == 0.0) lnGammaError("Ln Gamma: Overflow - NAN");
    return LOGPI - std::log(z) - w;
  }
  // Moderate x: the recurrence shifts x into [2, 3) and collects the factors in z, then a rational
  // approximation at x - 2 is added. For 4.5, z becomes 3.5 * 2.5 = 8.75 and x becomes 2.5.
  if (x < 13.0) {
    double z = 1.0;
    while (x >= 3.0) {
      x -= 1.0;
      z *= x;
    }
    while (x < 2.0) {
      // Stepping upward hits zero only when x started as a non-positive integer, which is a pole.
      if (x == 0.0) lnGammaError("Ln Gamma: Overflow- NAN");
      z /= x;
      x += 1.0;
    }
    // Only |Gamma| enters the logarithm, so a negative product from the negative steps has its
    // sign flipped.
    if (z < 0.0) z = -z;
    if (x == 2.0) return std::log(z);
    x -= 2.0;
    const double p = x * polevl(x, B, 5) / p1evl(x, C, 6);
    return std::log(z) + p;
  }
  // Large x uses Stirling's series. Past 1e8 the correction terms are dropped, and from 1000 on a
  // fixed three-term form replaces the A table.
  if (x > 2.556348e305) lnGammaError("Ln Gamma: Overflow - NAN");
  double q = (x - 0.5) * std::log(x) - x + 0.91893853320467274178;
  if (x > 1.0e8) return q;
  const double p = 1.0 / (x * x);
  if (x >= 1000.0)
    q += ((7.9365079365079365079365e-4 * p - 2.7777777777777777777778e-3) * p + 0.0833333333333333333333) / x;
  else
    q += polevl(p, A, 4) / x;
  return q;
}

// For |x| > 33 the Stirling formula is used, with reflection for negative x. There the sign
// alternates with the parity of floor(|x|): the result is negative when the floor is even.
double Statistics::gamma(double x) const {
  const double q = std::fabs(x);
  if (q > 33.0) {
    if (x >= 0.0) return stirlingFormula(x);
    const double p = std::floor(q);
    if (p == q) return domainError("Gamma: Overflow");
    const auto i = static_cast<long long>(p);
    double z = q - p;
    if (z > 0.5) z = q - (p + 1.0);
    z = q * std::sin(M_PI * z);
    if (z == 0.0) return domainError("Gamma: Overflow");
    z = std::fabs(z);
    z = M_PI / (z * stirlingFormula(q));
    return (i & 1) == 0 ? -z : z;
  }
  double z = 1.0;
  // When x is within 1e-9 of zero, Gamma is approximated as z / ((1 + c x) x), with c the constant
  // shown; exact zero is a singularity.
  auto small = [&]() {
    if (x == 0.0) return domainError("Gamma: singular");
    return z / ((1.0 + 0.5772156649015329 * x) * x);
  };
  while (x >= 3.0) {
    x -= 1.0;
    z *= x;
  }
  // Negative x is stepped up by one, dividing z each time, until it is non-negative. A value in
  // (-1e-9, 0) on the way switches to the small-argument form.
  while (x < 0.0) {
    if (x > -1.0e-9) return small();
    z /= x;
    x += 1.0;
  }
  // Then x is raised into [2, 3) the same way; landing exactly on 0 means the input was a
  // non-positive integer.
  while (x < 2.0) {
    if (x == 0.0) return domainError("Gamma: singular");
    if (x < 1.0e-9) return small();
    z /= x;
    x += 1.0;
  }
  // Exactly 2 needs no polynomial, since Gamma(2) = 1. NaN skips every loop and is returned
  // unchanged.
  if (x == 2.0 || std::isnan(x)) return std::isnan(x) ? x : z;
  x -= 2.0;
  return z * polevl(x, GP, 6) / polevl(x, GQ, 7);
}

// Computes SQTPI * x^(x-1/2) * e^-x * (1 + w P(w)) with w = 1/x. Above MAXSTIR the power is split
// into two equal factors v, so neither it nor its quotient by e^x is ever formed whole.
double Statistics::stirlingFormula(double x) const {
  constexpr double MAXSTIR = 143.01608;
  const double w = 1.0 / x;
  double y = std::exp(x);
  const double p = polevl(w, STIR, 4);
  if (x > MAXSTIR) {
    const double v = std::pow(x, 0.5 * x - 0.25);
    y = v * (v / y);
  } else {
    y = std::pow(x, x - 0.5) / y;
  }
  return SQTPI * y * (1.0 + w * p);
}

// Computes erf by a rational function of x² when |x| <= 1. Larger |x| uses 1 - erfc, and erfc
// sends |x| < 1 back here, so the mutual call stops after one hop.
double Statistics::errorFunction(double x) const {
  if (std::fabs(x) > 1.0) return 1.0 - errorFunctionComplemented(x);
  const double z = x * x;
  return x * polevl(z, T, 4) / p1evl(z, U, 5);
}

double Statistics::errorFunctionComplemented(double a) const {
  const double x = std::fabs(a);
  if (x < 1.0) return 1.0 - errorFunction(a);
  double z = -a * a;
  // When a² exceeds MAXLOG, exp(-a²) would underflow, so the limits 0 (for a > 0) and 2 (for a <
  // 0) are returned.
  if (z < -MAXLOG) return a < 0 ? 2.0 : 0.0;
  z = std::exp(z);
  double y;
  // Different rational fits in |x| multiply exp(-x²) below 8 and from 8 on. A negative a uses
  // erfc(a) = 2 - erfc(|a|).
  if (x < 8.0) y = z * polevl(x, EP, 8) / p1evl(x, EQ, 8);
  else y = z * polevl(x, ER, 5) / p1evl(x, ES, 6);
  if (a < 0) y = 2.0 - y;
  // A result that underflowed to 0 is mapped to the same limits.
  if (y == 0.0) return a < 0 ? 2.0 : 0.0;
  return y;
}

// Lower regularized incomplete gamma P(a, x), summed as a power series. It is 0 for non-positive a
// or x. When x > 1 and x > a it returns 1 - Q, which uses the continued fraction.
double Statistics::incompleteGamma(double a, double x) const {
  if (x <= 0 || a <= 0) return 0.0;
  if (x > 1.0 && x > a) return 1.0 - incompleteGammaComplement(a, x);
  // ax is the log of the prefactor x^a e^-x / Gamma(a). Below -MAXLOG the prefactor would
  // underflow, so the result is 0.
  const double ax = a * std::log(x) - x - lnGamma(a);
  if (ax < -MAXLOG) return 0.0;
  // From 2^53 on the term index no longer advances, so the series would
  // never end: no value.
  if (a + 1.0 == a) return std::numeric_limits<double>::quiet_NaN();
  const double eax = std::exp(ax);
  double r = a, c = 1.0, ans = 1.0;
  // Terms x^k / ((a+1)...(a+k)) are added until the newest is below MACHEP relative to the sum.
  do {
    r += 1.0;
    c *= x / r;
    ans += c;
  } while (c / ans > MACHEP);
  return ans * eax / a;
}

// Upper regularized incomplete gamma Q(a, x). It is 1 for non-positive a or x, and 1 - P when x <
// 1 or x < a.
double Statistics::incompleteGammaComplement(double a, double x) const {
  if (x <= 0 || a <= 0) return 1.0;
  if (x < 1.0 || x < a) return 1.0 - incompleteGamma(a, x);
  const double ax = a * std::log(x) - x - lnGamma(a);
  if (ax < -MAXLOG) return 0.0;
  const double eax = std::exp(ax);
  // Evaluates a continued fraction by three-term recurrences for the numerator pk and denominator
  // qk. ans is their ratio, and iteration stops once the relative change t is at most MACHEP.
  double y = 1.0 - a, z = x + y + 1.0, c = 0.0;
  double pkm2 = 1.0, qkm2 = x, pkm1 = x + 1.0, qkm1 = z * x;
  double ans = pkm1 / qkm1, t;
  do {
    c += 1.0;
    y += 1.0;
    z += 2.0;
    const double yc = y * c;
    const double pk = pkm1 * z - pkm2 * yc;
    const double qk = qkm1 * z - qkm2 * yc;
    // A zero denominator skips the update and forces another pass.
    if (qk != 0) {
      const double r = pk / qk;
      t = std::fabs((ans - r) / r);
      ans = r;
    } else {
      t = 1.0;
    }
    pkm2 = pkm1;
    pkm1 = pk;
    qkm2 = qkm1;
    qkm1 = qk;
    // Once pk grows past big, all four recurrence values are scaled by biginv. Their ratio stays
    // the same while overflow is avoided.
    if (std::fabs(pk) > big) {
      pkm2 *= biginv;
      pkm1 *= biginv;
      qkm2 *= biginv;
      qkm1 *= biginv;
    }
  } while (t > MACHEP);
  return ans * eax;
}

// Regularized incomplete beta I_x(aa, bb). Both parameters must be positive; x below 0 or above 1
// alerts, while the ends 0 and 1 give 0 and 1 exactly.
double Statistics::incompleteBeta(double aa, double bb, double xx) const {
  if (aa <= 0.0 || bb <= 0.0) return domainError("ibeta: Domain error!");
  if (xx <= 0.0 || xx >= 1.0) {
    if (xx == 0.0) return 0.0;
    if (xx == 1.0) return 1.0;
    return domainError("ibeta: Domain error!");
  }
  // For small bb·x with x at most 0.95, the power series alone suffices.
  if (bb * xx <= 1.0 && xx <= 0.95) return powerSeries(aa, bb, xx);
  double a, b, x, xc;
  bool flag = false;
  const double w0 = aa / (aa + bb);
  // For x above the mean aa/(aa+bb), the symmetry I_x(a, b) = 1 - I_{1-x}(b, a) is used; flag
  // records that the result must be complemented.
  if (xx > w0) {
    flag = true;
    a = bb;
    b = aa;
    xc = xx;
    x = 1.0 - xx;
  } else {
    a = aa;
    b = bb;
    xc = 1.0 - xx;
    x = xx;
  }
  double t;
  if (flag && b * x <= 1.0 && x <= 0.95) {
    t = powerSeries(a, b, x);
    // A complement at or below MACHEP is reported as 1 - MACHEP rather than 1.
    return t <= MACHEP ? 1.0 - MACHEP : 1.0 - t;
  }
  // The sign of y = x(a+b-2) - (a-1) chooses between the two continued fractions; the second is
  // divided by xc = 1 - x.
  double y = x * (a + b - 2.0) - (a - 1.0);
  const double w = y < 0.0 ? incompleteBetaFraction1(a, b, x) : incompleteBetaFraction2(a, b, x) / xc;
  y = a * std::log(x);
  t = b * std::log(xc);
  // The factor x^a (1-x)^b Gamma(a+b) / (a Gamma(a) Gamma(b)) is formed directly when a + b <
  // MAXGAM and both logs are in range. Otherwise it is formed in logs through lnGamma and flushed
  // to 0 below MINLOG.
  if (a + b < MAXGAM && std::fabs(y) < MAXLOG && std::fabs(t) < MAXLOG) {
    t = std::pow(xc, b);
    t *= std::pow(x, a);
    t /= a;
    t *= w;
    t *= gamma(a + b) / (gamma(a) * gamma(b));
  } else {
    y += t + lnGamma(a + b) - lnGamma(a) - lnGamma(b);
    y += std::log(w / a);
    t = y < MINLOG ? 0.0 : std::exp(y);
  }
  if (flag) t = t <= MACHEP ? 1.0 - MACHEP : 1.0 - t;
  return t;
}

namespace {

// Shared driver of the two continued fractions: two recurrence steps per
// iteration with the step factors given by `first` and `second`.
template <class First, class Second, class Advance>
double betaFraction(First first, Second second, Advance advance) {
  // Each iteration takes two recurrence steps, one with first() and one with second(), then
  // compares the new ratio with the last. It has converged once the relative change falls below 3
  // MACHEP; after 300 iterations the last ratio is returned.
  constexpr double thresh = 3.0 * Statistics::MACHEP;
  double pkm2 = 0.0, qkm2 = 1.0, pkm1 = 1.0, qkm1 = 1.0, ans = 1.0, r = 1.0;
  for (int n = 0; n < 300; ++n) {
    double xk = first();
    double pk = pkm1 + pkm2 * xk;
    double qk = qkm1 + qkm2 * xk;
    pkm2 = pkm1;
    pkm1 = pk;
    qkm2 = qkm1;
    qkm1 = qk;
    xk = second();
    pk = pkm1 + pkm2 * xk;
    qk = qkm1 + qkm2 * xk;
    pkm2 = pkm1;
    pkm1 = pk;
    qkm2 = qkm1;
    qkm1 = qk;
    // A zero qk keeps the previous r.
    if (qk != 0) r = pk / qk;
    double t;
    if (r != 0) {
      t = std::fabs((ans - r) / r);
      ans = r;
    } else {
      t = 1.0;
    }
    if (t < thresh) return ans;
    // advance moves the caller's k counters only after a pass that has not converged, so first and
    // second see the next terms on the following pass.
    advance();
    // Rescaling by biginv or big keeps the recurrence values inside double range without changing
    // pk/qk.
    if (std::fabs(qk) + std::fabs(pk) > Statistics::big) {
      pkm2 *= Statistics::biginv;
      pkm1 *= Statistics::biginv;
      qkm2 *= Statistics::biginv;
      qkm1 *= Statistics::biginv;
    }
    if (std::fabs(qk) < Statistics::biginv || std::fabs(pk) < Statistics::biginv) {
      pkm2 *= Statistics::big;
      pkm1 *= Statistics::big;
      qkm2 *= Statistics::big;
      qkm1 *= Statistics::big;
    }
  }
  return ans;
}

}  // namespace

// First continued fraction for the incomplete beta. Its counters k1 to k8 start from a and b and
// advance by 1 or 2 for each new pair of terms.
double Statistics::incompleteBetaFraction1(double a, double b, double x) const {
  double k1 = a, k2 = a + b, k3 = a, k4 = a + 1.0, k5 = 1.0, k6 = b - 1.0, k7 = a + 1.0, k8 = a + 2.0;
  return betaFraction([&] { return -(x * k1 * k2) / (k3 * k4); }, [&] { return (x * k5 * k6) / (k7 * k8); },
                      [&] {
                        k1 += 1.0;
                        k2 += 1.0;
                        k3 += 2.0;
                        k4 += 2.0;
                        k5 += 1.0;
                        k6 -= 1.0;
                        k7 += 2.0;
                        k8 += 2.0;
                      });
}

// Second continued fraction, in z = x / (1 - x); incompleteBeta divides its result by 1 - x.
double Statistics::incompleteBetaFraction2(double a, double b, double x) const {
  const double z = x / (1.0 - x);
  double k1 = a, k2 = b - 1.0, k3 = a, k4 = a + 1.0, k5 = 1.0, k6 = a + b, k7 = a + 1.0, k8 = a + 2.0;
  return betaFraction([&] { return -(z * k1 * k2) / (k3 * k4); }, [&] { return (z * k5 * k6) / (k7 * k8); },
                      [&] {
                        k1 += 1.0;
                        k2 -= 1.0;
                        k3 += 2.0;
                        k4 += 2.0;
                        k5 += 1.0;
                        k6 += 1.0;
                        k7 += 2.0;
                        k8 += 2.0;
                      });
}

// Power series for I_x(a, b): terms are added until one is below MACHEP / a. The sum, including
// 1/a, is then scaled by x^a Gamma(a+b) / (Gamma(a) Gamma(b)), either directly or in logs as in
// incompleteBeta.
double Statistics::powerSeries(double a, double b, double x) const {
  const double ai = 1.0 / a;
  double u = (1.0 - b) * x;
  double v = u / (a + 1.0);
  const double t1 = v;
  double t = u, n = 2.0, s = 0.0;
  const double z = MACHEP * ai;
  while (std::fabs(v) > z) {
    u = (n - b) * x / n;
    t *= u;
    v = t / (a + n);
    s += v;
    n += 1.0;
  }
  s += t1;
  s += ai;
  u = a * std::log(x);
  if (a + b < MAXGAM && std::fabs(u) < MAXLOG) {
    t = gamma(a + b) / (gamma(a) * gamma(b));
    return s * t * std::pow(x, a);
  }
  t = lnGamma(a + b) - lnGamma(a) - lnGamma(b) + u + std::log(s);
  return t < MINLOG ? 0.0 : std::exp(t);
}

// Horner evaluation of coef[0] x^N + ... + coef[N], reading N + 1 entries. For example, polevl(2,
// {1, 2, 3}, 2) = (1·2 + 2)·2 + 3 = 11.
double Statistics::polevl(double x, const double* coef, std::int64_t N) const {
  double ans = coef[0];
  for (std::int64_t i = 1; i <= N; ++i) ans = ans * x + coef[i];
  return ans;
}

// Same evaluation with an implicit leading coefficient 1, reading only N entries. For example,
// p1evl(2, {2, 3}, 2) = (2 + 2)·2 + 3 = 11, the value of x² + 2x + 3.
double Statistics::p1evl(double x, const double* coef, std::int64_t N) const {
  double ans = x + coef[0];
  for (std::int64_t i = 1; i < N; ++i) ans = ans * x + coef[i];
  return ans;
}

}  // namespace velto
