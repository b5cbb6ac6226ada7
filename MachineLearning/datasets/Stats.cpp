/*
 * Keeps weighted running sums for one variable and derives the mean and the sample standard
 * deviation on demand. It also builds the per-attribute summary table. add and subtract change
 * count, sum and sumSq by the weight n, but only add moves min and max. mean and stdDev stay stale
 * until calculateDerived runs, which toString calls itself. addDistinct is fed one distinct value
 * at a time with its row count and keeps the integer/real split, the nominal counts and the
 * numeric Stats current.
 */
#include "MachineLearning/datasets/Stats.h"

#include <cmath>

#include "MachineLearning/base/Utilities.h"
#include "platform/core/Format.h"

namespace velto {

void Stats::add(double value, double n) {
  sumSq += value * value * n;
  count += n;
  sum += value * n;
  // min starts as NaN, so the first value sets both bounds. After that a call moves at most one
  // bound.
  if (std::isnan(min)) {
    min = max = value;
  } else if (value < min) {
    min = value;
  } else if (value > max) {
    max = value;
  }
}

// min and max are left as they are, because a removed extreme cannot be recovered from the sums.
void Stats::subtract(double value, double n) {
  sumSq -= value * value * n;
  count -= n;
  sum -= value * n;
}

void Stats::calculateDerived() {
  mean = stdDev = std::numeric_limits<double>::quiet_NaN();
  if (count > 0) {
    mean = sum / count;
    // This is the sample variance from the sums. For values 1, 2 and 3 with weight 1, sumSq is 14,
    // sum is 6 and count is 3, giving (14 - 12) / 2 = 1, so stdDev is 1. The max with 0 keeps
    // rounding error from putting a small negative under the root.
    if (count > 1) stdDev = std::sqrt(std::max(0.0, (sumSq - sum * sum / count) / (count - 1)));
  }
}

std::string Stats::toString() {
  calculateDerived();
  return text::format("Count    %lf\nMin     %lf\n Max    %lf\nSum     %lf\nSumSq   %lf\nMean    %lf\nStdDev  %lf\n", count,
                      min, max, sum, sumSq, mean, stdDev);
}

void AttributeStats::addDistinct(double value, std::int64_t count) {
  if (count > 0) {
    // uniqueCount counts only the values that occur in exactly one row.
    if (count == 1) ++uniqueCount;
    const double whole = std::trunc(value);
    // The split is by rows: a value of 3.0 adds its count to intCount, while 3.5 adds to
    // realCount.
    if (Utilities::eq(value, whole))
      intCount += count;
    else
      realCount += count;
    // The value's whole part serves as the nominal index. Assigning to it means a repeated index
    // is overwritten, not added to.
    if (nominalCounts) (*nominalCounts)[static_cast<std::int64_t>(whole)] = count;
    if (numericStats) {
      numericStats->add(value, static_cast<double>(count));
      // Recomputing here keeps mean and stdDev current after every distinct value.
      numericStats->calculateDerived();
    }
  }
  // This counts every call, including those whose count is 0 or less and which change nothing
  // else.
  ++distinctCount;
}

std::int64_t AttributeStats::percent(std::int64_t x) const {
  // With no rows every percentage is 0, which also avoids dividing by zero. For example, x of 1
  // with a total of 3 gives round(33.33), which is 33.
  if (totalCount == 0) return 0;
  return static_cast<std::int64_t>(std::round(100.0 * static_cast<double>(x) / static_cast<double>(totalCount)));
}

std::string AttributeStats::toString() const {
  auto pad = [](const std::string& s, int w) { return Utilities::padLeft(s, w); };
  auto num = [](std::int64_t v) { return std::to_string(v); };
  std::string out = pad("Type", 4) + pad("Nom", 5) + pad("Int", 5) + pad("Real", 5) + pad("Missing", 12) +
                    pad("Unique", 12) + pad("Dist", 6);
  if (nominalCounts) {
    out += ' ';
    for (std::size_t i = 0; i < nominalCounts->size(); ++i) out += pad("C[ " + std::to_string(i) + " ]", 5);
  }
  out += "\n";
  // Integer values are reported under Nom for nominal attributes and under Int otherwise, and the
  // other of those two columns is fixed at 0%.
  if (nominalCounts)
    out += pad("Nom", 4) + " " + pad(num(percent(intCount)), 3) + "% " + pad("0", 3) + "% ";
  else
    out += pad("Num", 4) + " " + pad("0", 3) + "% " + pad(num(percent(intCount)), 3) + "% ";
  out += pad(num(percent(realCount)), 3) + "% ";
  out += pad(num(missingCount), 5) + " /" + pad(num(percent(missingCount)), 3) + "% ";
  out += pad(num(uniqueCount), 5) + " /" + pad(num(percent(uniqueCount)), 3) + "% ";
  out += pad(num(distinctCount), 5) + " ";
  if (nominalCounts)
    for (const auto& [index, count] : *nominalCounts) out += pad(num(count), 5);
  out += "\n";
  return out;
}

}  // namespace velto
