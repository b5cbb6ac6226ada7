/*
 * Finds the largest or smallest entry of a double array, either as a double or after conversion to
 * a 64-bit integer. It also edits the group list of a multiple-comparison test whose squared-error
 * sum and mean are cached, and each edit of the list resets both caches to 0.
 */
#include "numerics/VeltoMarketStatUtilities.h"

#include <algorithm>

namespace velto {

namespace {
template <class T, class Better>
T extreme(const std::vector<double>& values, Better better) {
  if (values.empty()) return T{};
  T best = static_cast<T>(values[0]);
  for (double v : values)
    if (better(static_cast<T>(v), best)) best = static_cast<T>(v);
  return best;
}
}  // namespace

double VeltoMarketStatUtilities::findMaximumDouble(const std::vector<double>& values) const {
  return extreme<double>(values, [](double a, double b) { return a > b; });
}
double VeltoMarketStatUtilities::findMinimumDouble(const std::vector<double>& values) const {
  return extreme<double>(values, [](double a, double b) { return a < b; });
}
std::int64_t VeltoMarketStatUtilities::findMaximumInteger(const std::vector<double>& values) const {
  return extreme<std::int64_t>(values, [](std::int64_t a, std::int64_t b) { return a > b; });
}
std::int64_t VeltoMarketStatUtilities::findMinimumInteger(const std::vector<double>& values) const {
  return extreme<std::int64_t>(values, [](std::int64_t a, std::int64_t b) { return a < b; });
}

std::vector<MultipleComparisonTest::Group>& MultipleComparisonTest::set(std::int64_t index, Group element) {
  sse_ = mse_ = 0.0;
  // An index outside 0..size()-1 changes nothing, but the caches above are cleared anyway.
  if (index >= 0 && index < size()) groups_[static_cast<std::size_t>(index)] = std::move(element);
  return groups_;
}

void MultipleComparisonTest::add(std::int64_t index, Group element) {
  sse_ = mse_ = 0.0;
  // An index below 0 inserts at the front, and any index past size() appends.
  index = std::clamp<std::int64_t>(index, 0, size());
  groups_.insert(groups_.begin() + index, std::move(element));
}

std::vector<MultipleComparisonTest::Group>& MultipleComparisonTest::remove(std::int64_t index) {
  sse_ = mse_ = 0.0;
  if (index >= 0 && index < size()) groups_.erase(groups_.begin() + index);
  return groups_;
}

std::int64_t MultipleComparisonTest::getTotalCount() const {
  std::int64_t total = 0;
  for (const auto& g : groups_) total += g ? g->count() : 0;
  return total;
}

double MultipleComparisonTest::getMeanSquaredError() {
  if (mse_ != 0) return mse_;
  if (size() == 0) return 0.0;
  // Divides by the number of groups: a sum of 6 over 3 groups stores 2. Later setSse calls leave
  // that value until the list changes.
  mse_ = getSumSquaredError() / static_cast<double>(size());
  return mse_;
}

}  // namespace velto
