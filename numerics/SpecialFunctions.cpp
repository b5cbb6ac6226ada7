/*
 * Computes base-2 logarithms of factorials and of binomial and multinomial coefficients for real
 * counts. It adds and subtracts lnGamma values from the owned Statistics object and divides the
 * total by LN2.
 */
#include "numerics/SpecialFunctions.h"

#include <limits>

#include "MachineLearning/base/Utilities.h"
#include "platform/core/Alert.h"

namespace velto {

// Uses Gamma(x + 1) = x!, so lnFactorial(3) is ln 6. A negative integer x reaches a pole of
// lnGamma, which throws.
double SpecialFunctions::lnFactorial(double x) const { return statistics.lnGamma(x + 1); }

double SpecialFunctions::log2Binomial(double a, double b) const {
  if (Utilities::gr(b, a)) {
    runAlert("Error in  log 2 Binomial Function", "Unable to compute binomial coefficient.");
    return std::numeric_limits<double>::quiet_NaN();
  }
  // For example, log2Binomial(4, 2) is (ln 24 - ln 2 - ln 2) / LN2 = log2 6, about 2.585.
  return (lnFactorial(a) - lnFactorial(b) - lnFactorial(a - b)) / LN2;
}

double SpecialFunctions::log2Multinomial(double a, const std::vector<double>& bs) const {
  double sum = 0;
  for (double b : bs) {
    if (Utilities::gr(b, a)) {
      runAlert("Error in  log 2 Multinomial Function", "Unable to compute multinomial coefficient.");
      return std::numeric_limits<double>::quiet_NaN();
    }
    sum += lnFactorial(b);
  }
  return (lnFactorial(a) - sum) / LN2;
}

}  // namespace velto
