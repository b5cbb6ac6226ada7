/*
 * Keeps a sampled function as two shared vectors, points and values, which most operations treat
 * as parallel by index. The discreteFunction initializers store the lists they are given and call
 * formalize(). That call replaces a null list with an empty one and, when only points are given,
 * fills values with the uniform weight 1/n. sort() and unique() rewrite both lists in step.
 * clone() makes deep copies, while the initializers and getters share the vectors.
 */
#include "numerics/DiscreteFunction.h"

#include <algorithm>
#include <numeric>

#include "MachineLearning/base/Utilities.h"
#include "platform/core/Alert.h"

namespace velto {

void DiscreteFunction::discreteFunction() { discreteFunction(nullptr, nullptr); }
void DiscreteFunction::discreteFunction(List points) { discreteFunction(std::move(points), nullptr); }

void DiscreteFunction::discreteFunction(List points, List funcVal) {
  points_ = std::move(points);
  values_ = std::move(funcVal);
  formalize();
}

DiscreteFunction& DiscreteFunction::formalize() {
  // Read before null lists are replaced, so an empty list counts like a null one; four points
  // alone get values of 0.25 each.
  const bool hadPoints = points_ && !points_->empty();
  const bool hadValues = values_ && !values_->empty();
  if (!points_) points_ = std::make_shared<std::vector<double>>();
  if (!values_) values_ = std::make_shared<std::vector<double>>();
  if (hadPoints && !hadValues) {
    values_->assign(points_->size(), 1.0 / static_cast<double>(points_->size()));
  } else if (!hadPoints && hadValues) {
    // Values with no points only raise the alert, and both lists stay as given.
    runAlert("Discretize Error", "sizes do not match");
  }
  return *this;
}

DiscreteFunction& DiscreteFunction::normalize() {
  if (!values_ || values_->empty()) return *this;
  const double s = std::accumulate(values_->begin(), values_->end(), 0.0);
  // A zero sum would divide by zero and a sum of exactly 1 needs no change; for values {1,3}, s is
  // 4 and they become 0.25 and 0.75.
  if (s == 0 || s == 1) return *this;
  for (double& v : *values_) v = v * (1 / s);
  return *this;
}

void DiscreteFunction::sort() {
  // Each value moves with its point: sorting only the points would detach them.
  if (!points_ || !values_) return;
  // Only the first n pairs, n being the shorter list's length, are reordered; any longer tail
  // stays in place.
  const std::size_t n = std::min(points_->size(), values_->size());
  std::vector<std::size_t> order(n);
  std::iota(order.begin(), order.end(), 0);
  // Sorts an index permutation, then gathers both lists through it, so pairs stay matched.
  std::stable_sort(order.begin(), order.end(),
                   [this](std::size_t a, std::size_t b) { return (*points_)[a] < (*points_)[b]; });
  std::vector<double> p(n), v(n);
  for (std::size_t k = 0; k < n; ++k) {
    p[k] = (*points_)[order[k]];
    v[k] = (*values_)[order[k]];
  }
  std::copy(p.begin(), p.end(), points_->begin());
  std::copy(v.begin(), v.end(), values_->begin());
}

// Merges runs of equal adjacent points and sums their values, so it combines all duplicates only
// after sort(). For example, points {1,1,2} with values {0.2,0.3,0.5} become {1,2} and {0.5,0.5}.
// Fewer values than points leaves both lists unchanged.
DiscreteFunction& DiscreteFunction::unique() {
  const std::int64_t n = size();
  if (n <= 1 || !values_ || static_cast<std::int64_t>(values_->size()) < n) return *this;
  auto& p = *points_;
  auto& v = *values_;
  std::size_t i = 0;
  for (std::size_t j = 1; j < static_cast<std::size_t>(n); ++j) {
    if (p[i] == p[j]) {
      v[i] += v[j];
    } else {
      ++i;
      p[i] = p[j];
      v[i] = v[j];
    }
  }
  // Both lists shrink to the i + 1 survivors, so values past the points are dropped too.
  p.resize(i + 1);
  v.resize(i + 1);
  return *this;
}

DiscreteFunction DiscreteFunction::clone() const {
  DiscreteFunction c;
  if (points_) c.points_ = std::make_shared<std::vector<double>>(*points_);
  if (values_) c.values_ = std::make_shared<std::vector<double>>(*values_);
  return c;
}

std::int64_t DiscreteFunction::size() const { return points_ ? static_cast<std::int64_t>(points_->size()) : 0; }

DiscreteFunction& DiscreteFunction::plusEquals(const DiscreteFunction& other) {
  // Ensures both own lists exist before appending; other's points and values are appended
  // independently.
  formalize();
  if (other.points_) points_->insert(points_->end(), other.points_->begin(), other.points_->end());
  if (other.values_) values_->insert(values_->end(), other.values_->begin(), other.values_->end());
  return *this;
}

DiscreteFunction DiscreteFunction::plus(const DiscreteFunction& other) const {
  DiscreteFunction c = clone();
  c.plusEquals(other);
  return c;
}

DiscreteFunction& DiscreteFunction::timesEquals(double x) {
  if (values_)
    for (double& v : *values_) v *= x;
  return *this;
}

std::string DiscreteFunction::toString() const {
  // Built by appending (tab-separated fields, one row per point).
  std::string out;
  auto field = [&out](const std::string& text) {
    out.push_back('\t');
    out.append(text);
  };
  field(Utilities::padLeft("Points", 12));
  // The two newlines belong to the padded text, so the header ends with a blank line.
  field(Utilities::padLeft("Values\n\n", 12));
  for (std::int64_t i = 0; i < size(); ++i) {
    field(Utilities::doubleToString(getPointValue(i), 12, 5));
    const bool hasValue = values_ && i < static_cast<std::int64_t>(values_->size());
    // A point with no matching value prints Utilities::missingValue().
    field(Utilities::doubleToString(hasValue ? getFunctionValue(i) : Utilities::missingValue(), 12, 5));
    out.push_back('\n');
  }
  return out;
}

}  // namespace velto
