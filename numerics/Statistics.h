#pragma once
// Distribution functions and special functions (normal and its inverse,
// chi-squared and F tails, gamma and log-gamma, error functions, incomplete
// gamma and beta integrals) by rational approximations, series and
// continued fractions.
// Domain errors of normalInverse, gamma and incompleteBeta alert and give
// NaN; lnGamma throws NamedException at a pole or on overflow.
#include <cstdint>

namespace velto {

class Statistics {
 public:
  static constexpr double MACHEP = 1.11022302462515654042e-16;
  static constexpr double MAXLOG = 7.09782712893383996732e2;
  static constexpr double MINLOG = -7.451332191019412076235e2;
  static constexpr double MAXGAM = 171.624376956302725;
  static constexpr double SQTPI = 2.50662827463100050242e0;
  static constexpr double SQRTH = 7.07106781186547524401e-1;
  static constexpr double LOGPI = 1.14472988584940017414;
  static constexpr double big = 4.503599627370496e15;
  static constexpr double biginv = 2.22044604925031308085e-16;

  double binomialStandardError(double p, std::int64_t n) const;
  double chiSquaredProbability(double x, double v) const;
  double FProbability(double F, std::int64_t df1, std::int64_t df2) const;
  double normalProbability(double a) const;
  double normalInverse(double y0) const;
  double lnGamma(double x) const;
  double gamma(double x) const;
  double errorFunction(double x) const;
  double errorFunctionComplemented(double a) const;
  double incompleteGamma(double a, double x) const;
  double incompleteGammaComplement(double a, double x) const;
  double incompleteBeta(double aa, double bb, double xx) const;
  double incompleteBetaFraction1(double a, double b, double x) const;
  double incompleteBetaFraction2(double a, double b, double x) const;
  double powerSeries(double a, double b, double x) const;
  double stirlingFormula(double x) const;
  double polevl(double x, const double* coef, std::int64_t N) const;
  double p1evl(double x, const double* coef, std::int64_t N) const;
};

}  // namespace velto
