#pragma once
// Queue and stack access at the two ends of an array, and vector arithmetic
// on arrays of doubles.
//
// push/pop work at the end (last in, first out: an operator stack);
// enqueue/dequeue form a first-in, first-out queue, and peek shows the element
// dequeue would take. A first-in, first-out output queue (the filters')
// therefore adds with push or enqueue and takes with dequeue, never with pop.
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/core/Random.h"

namespace velto::QueueAdditions {

using Vector = std::vector<double>;

template <class C>
void enqueue(C& array, typename C::value_type value) {
  array.push_back(std::move(value));
}

template <class C>
void push(C& array, typename C::value_type value) {
  array.push_back(std::move(value));
}

template <class C>
std::optional<typename C::value_type> dequeue(C& array) {
  if (array.empty()) return std::nullopt;
  typename C::value_type first = std::move(array.front());
  array.erase(array.begin());
  return first;
}

template <class C>
std::optional<typename C::value_type> pop(C& array) {
  if (array.empty()) return std::nullopt;
  typename C::value_type last = array.back();
  array.pop_back();
  return last;
}

template <class C>
std::optional<typename C::value_type> peek(const C& array) {
  if (array.empty()) return std::nullopt;
  return array.front();
}

template <class C>
C cat(const C& array, const C& other) {
  C out(array);
  out.insert(out.end(), other.begin(), other.end());
  return out;
}

// Each element inserted at a uniform position 0 .. count of the result so far.
template <class C>
C randomize(const C& array) {
  C out;
  for (const auto& element : array) {
    const auto u = RandomSource::shared().nextUInt64() >> 32;
    const auto pos = static_cast<std::ptrdiff_t>(u % (out.size() + 1));
    out.insert(out.begin() + pos, element);
  }
  return out;
}

// Reductions.
double sum(const Vector& x);
double sum2(const Vector& x);
double norm1(const Vector& x);
double norm2(const Vector& x);
double norm(const Vector& x);
double sum2Array(const Vector& x, const Vector& y);
double innerProduct(const Vector& x, const Vector& y);

// With a scalar.
Vector plus(const Vector& x, double s);
void plusEquals(Vector& x, double s);
Vector minus(const Vector& x, double s);
void minusEquals(Vector& x, double s);
Vector times(const Vector& x, double s);
void timesEquals(Vector& x, double s);

// With a second array of the same count (alert and no result otherwise).
std::optional<Vector> plusArray(const Vector& x, const Vector& y);
void plusEqualsArray(Vector& x, const Vector& y);
std::optional<Vector> minusArray(const Vector& x, const Vector& y);
void minusEqualsArray(Vector& x, const Vector& y);
std::optional<Vector> timesArray(const Vector& x, const Vector& y);
void timesEqualsArray(Vector& x, const Vector& y);
std::optional<Vector> dividedByArray(const Vector& x, const Vector& y);
void dividedByEqualsArray(Vector& x, const Vector& y);

// On one array.
std::vector<int> sign(const Vector& x);
Vector squareArray(const Vector& x);
Vector sqrtArray(const Vector& x);
void cumulateInPlace(Vector& x);
Vector cumulate(const Vector& x);
void diffInPlace(Vector& x);
Vector diff(const Vector& x);
void initialize(Vector& x);
void initializeRandom(Vector& x);

// Scatters x[k] to position index[k] of a new array of `length` zeros.
std::optional<Vector> unpivoting(const Vector& x, const std::vector<std::int64_t>& index, std::int64_t length);

std::string toString(const Vector& x);

}  // namespace velto::QueueAdditions
