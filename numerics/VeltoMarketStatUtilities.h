#pragma once
// Array extremes, complex-root holders and the multiple-comparison record.
#include <cstdint>
#include <memory>
#include <vector>

#include "MachineLearning/base/Utilities.h"

namespace velto {

class VeltoMarketStatUtilities {
 public:
  // Each gives 0 for an empty array.
  double findMaximumDouble(const std::vector<double>& values) const;
  double findMinimumDouble(const std::vector<double>& values) const;
  std::int64_t findMaximumInteger(const std::vector<double>& values) const;
  std::int64_t findMinimumInteger(const std::vector<double>& values) const;
  void setResponseClass(bool flag) { yAtrribute = flag; }
  bool responseClass() const { return yAtrribute; }

 private:
  bool yAtrribute = false;
};

// The same holder as cmplx, under its second name.
using cmplxl = cmplx;

// A group of a multiple-comparison test.
class ComparisonGroup {
 public:
  virtual ~ComparisonGroup() = default;
  virtual double getMean() const = 0;
  virtual std::int64_t count() const = 0;
};

class MultipleComparisonTest {
 public:
  using Group = std::shared_ptr<ComparisonGroup>;

  // Changing the group list clears both caches.
  std::vector<Group>& set(std::int64_t index, Group element);
  void add(std::int64_t index, Group element);
  std::vector<Group>& remove(std::int64_t index);
  std::int64_t size() const { return static_cast<std::int64_t>(groups_.size()); }
  Group get(std::int64_t index) const { return groups_.at(static_cast<std::size_t>(index)); }
  std::int64_t getTotalCount() const;
  double getSumSquaredError() const { return sse_; }
  // A cache of 0 counts as not yet computed.
  double getMeanSquaredError();
  MultipleComparisonTest clone() const { return *this; }

  const std::vector<Group>& groups() const { return groups_; }
  void setGroups(std::vector<Group> groups) { groups_ = std::move(groups); }
  double sse() const { return sse_; }
  void setSse(double v) { sse_ = v; }
  double mse() const { return mse_; }
  void setMse(double v) { mse_ = v; }

  // Statistics not settled for this record; they answer zero.
  void add(double, double) {}
  double getMean() const { return 0.0; }
  double getCriticalValue() const { return 0.0; }
  std::int64_t getCount() const { return 0; }
  void computeMeans() {}
  void computeSquareSums() {}
  double compute(std::int64_t, std::int64_t) const { return 0.0; }

 private:
  std::vector<Group> groups_;
  double sse_ = 0.0;
  double mse_ = 0.0;
};

}  // namespace velto
