#pragma once
// Running weighted statistics of one variable, and the summary of one attribute.
#include <cstdint>
#include <limits>
#include <map>
#include <optional>
#include <string>

namespace velto {

class Stats {
 public:
  double count = 0;
  double sum = 0;
  double sumSq = 0;
  double stdDev = std::numeric_limits<double>::quiet_NaN();
  double mean = std::numeric_limits<double>::quiet_NaN();
  double min = std::numeric_limits<double>::quiet_NaN();
  double max = std::numeric_limits<double>::quiet_NaN();

  void add(double value, double n);
  void add(double value) { add(value, 1); }
  void subtract(double value, double n);
  void subtract(double value) { subtract(value, 1); }
  // Mean and standard deviation; one value (total weight up to 1) has NaN deviation.
  void calculateDerived();
  std::string toString();
};

class AttributeStats {
 public:
  std::int64_t intCount = 0;
  std::int64_t realCount = 0;
  std::int64_t missingCount = 0;
  std::int64_t distinctCount = 0;
  std::int64_t uniqueCount = 0;
  std::int64_t totalCount = 0;
  std::optional<Stats> numericStats;
  // Rows per value index, by ascending index.
  std::optional<std::map<std::int64_t, std::int64_t>> nominalCounts;

  void addDistinct(double value, std::int64_t count);
  std::string toString() const;
  // 100 x / total, rounded half away from zero.
  std::int64_t percent(std::int64_t x) const;
};

}  // namespace velto
