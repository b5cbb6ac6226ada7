#pragma once
// Logarithms of factorials and of binomial and multinomial coefficients for
// real-valued counts, through the log-gamma function.
#include <vector>

#include "numerics/Statistics.h"

namespace velto {

// ln 2, which turns natural logarithms into bits.
inline constexpr double LN2 = 0.69314718055994530942;

class SpecialFunctions {
 public:
  double lnFactorial(double x) const;
  // Alert and NaN when b exceeds a by more than the tolerance.
  double log2Binomial(double a, double b) const;
  double log2Multinomial(double a, const std::vector<double>& bs) const;

 private:
  Statistics statistics;
};

}  // namespace velto
