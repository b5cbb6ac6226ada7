#pragma once
// Fetch predicates and sort descriptors. Key paths may follow to-one
// relationships ("portfolio.portfolioName"). Text comparisons can ignore
// case and diacritics, as "contains[cd]" does.
#include <memory>
#include <string>
#include <vector>

#include "platform/store/Model.h"

namespace velto::store {

class ManagedObject;

struct CompareOptions {
  bool caseInsensitive = false;
  bool diacriticInsensitive = false;
};

class Predicate {
 public:
  enum class Kind { True, Equal, NotEqual, In, Contains, BeginsWith, EndsWith, Less, Greater, Not, And, Or };

  static Predicate always();
  static Predicate equals(std::string keyPath, Value value, CompareOptions o = {});
  static Predicate notEquals(std::string keyPath, Value value, CompareOptions o = {});
  static Predicate in(std::string keyPath, std::vector<Value> values);
  static Predicate contains(std::string keyPath, std::string text, CompareOptions o = {});
  static Predicate beginsWith(std::string keyPath, std::string text, CompareOptions o = {});
  static Predicate endsWith(std::string keyPath, std::string text, CompareOptions o = {});
  static Predicate lessThan(std::string keyPath, Value value);
  static Predicate greaterThan(std::string keyPath, Value value);
  static Predicate negate(Predicate p);
  static Predicate allOf(std::vector<Predicate> ps);
  static Predicate anyOf(std::vector<Predicate> ps);

  Predicate operator!() const { return negate(*this); }
  Predicate operator&&(const Predicate& o) const { return allOf({*this, o}); }
  Predicate operator||(const Predicate& o) const { return anyOf({*this, o}); }

  bool evaluate(const ManagedObject& object) const;
  Kind kind() const { return kind_; }

 private:
  Kind kind_ = Kind::True;
  std::string keyPath_;
  std::vector<Value> values_;
  CompareOptions options_;
  std::vector<Predicate> children_;
};

struct SortDescriptor {
  std::string keyPath;
  bool ascending = true;
  CompareOptions options{};
};

// Folds text for comparison: lower case and/or without combining marks (NFD).
std::string foldText(std::string_view text, CompareOptions options);

// The value at a key path: attributes, to-one relationships followed by dots.
Value valueAtKeyPath(const ManagedObject& object, std::string_view keyPath);

}  // namespace velto::store
