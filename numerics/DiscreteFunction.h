#pragma once
// A function given by samples: points and a parallel list of values. The
// lists handed in are kept, not copied, so the caller sees later changes.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace velto {

class DiscreteFunction {
 public:
  using List = std::shared_ptr<std::vector<double>>;

  void discreteFunction();
  void discreteFunction(List points);
  void discreteFunction(List points, List funcVal);
  DiscreteFunction& formalize();
  DiscreteFunction& normalize();
  // Orders the (point, value) pairs by ascending point; equal points keep their order.
  void sort();
  DiscreteFunction& unique();
  DiscreteFunction clone() const;
  std::int64_t size() const;
  bool isEmpty() const { return size() == 0; }
  double getPointValue(std::int64_t index) const { return (*points_)[static_cast<std::size_t>(index)]; }
  double getFunctionValue(std::int64_t index) const { return (*values_)[static_cast<std::size_t>(index)]; }
  void setPointValue(std::int64_t index, double point) { (*points_)[static_cast<std::size_t>(index)] = point; }
  void setFunctionValue(std::int64_t index, double value) { (*values_)[static_cast<std::size_t>(index)] = value; }
  List getPointValues() const { return points_; }
  List getFunctionValues() const { return values_; }
  DiscreteFunction& plusEquals(const DiscreteFunction& other);
  DiscreteFunction plus(const DiscreteFunction& other) const;
  DiscreteFunction& timesEquals(double x);
  std::string toString() const;

 private:
  List points_;
  List values_;
};

}  // namespace velto
