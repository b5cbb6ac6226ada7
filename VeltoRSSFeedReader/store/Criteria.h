/*
 * Declares the smart-folder operator codes and group conditions, and Criteria and CriteriaTree as
 * plain values compared member by member, which CriteriaTree reads from and writes to XML text.
 */
#pragma once
// Smart-folder criteria: one criterion (field, operator, value) and a
// one-level group joined by "all" or "any", stored as a small XML document.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velto::news {

// The numbers are written as decimal text in stored criteria, so the existing codes must keep
// their values.
enum CriteriaOperator : std::uint64_t {
  MA_CritOper_Is = 1,
  MA_CritOper_IsNot = 2,
  MA_CritOper_IsLessThan = 3,
  MA_CritOper_IsGreaterThan = 4,
  MA_CritOper_IsLessThanOrEqual = 5,
  MA_CritOper_IsGreaterThanOrEqual = 6,
  MA_CritOper_Contains = 7,
  MA_CritOper_NotContains = 8,
  MA_CritOper_IsBefore = 9,
  MA_CritOper_IsAfter = 10,
  MA_CritOper_IsOnOrBefore = 11,
  MA_CritOper_IsOnOrAfter = 12,
  MA_CritOper_Under = 13,
  MA_CritOper_NotUnder = 14,
};

// A group joins its criteria with all when 0 and with any when 1; conditionFromString uses 2 for
// neither.
inline constexpr std::uint64_t MA_CritCondition_All = 0;
inline constexpr std::uint64_t MA_CritCondition_Any = 1;

class Criteria {
 public:
  Criteria() = default;  // init: empty field, operator 0, empty value
  Criteria(std::optional<std::string> field, std::uint64_t op, std::optional<std::string> value);
  static Criteria initWithField(std::optional<std::string> field, std::uint64_t withOperator,
                                std::optional<std::string> withValue);

  const std::optional<std::string>& field() const { return field_; }
  void setField(std::optional<std::string> field) { field_ = std::move(field); }
  const std::optional<std::string>& value() const { return value_; }
  void setValue(std::optional<std::string> value) { value_ = std::move(value); }
  std::uint64_t operatorCriteria() const { return operator_; }
  void setOperatorCriteria(std::uint64_t op) { operator_ = op; }

  static std::optional<std::string> localizedStringFromOperator(std::uint64_t op);
  static std::vector<std::uint64_t> arrayOfOperators();

  bool operator==(const Criteria&) const = default;

 private:
  // Field and value start as empty strings, not nullopt, so Criteria() differs under == from a
  // criterion whose field or value is nullopt.
  std::optional<std::string> field_ = std::string();
  std::uint64_t operator_ = 0;
  std::optional<std::string> value_ = std::string();
};

class CriteriaTree {
 public:
  CriteriaTree() = default;  // init: an empty group, condition "all"
  explicit CriteriaTree(std::string_view xml);  // initWithString:
  static CriteriaTree initWithString(std::string_view xml) { return CriteriaTree(xml); }

  // Gives the XML text that the string_view constructor reads back into an equal tree.
  std::string string() const;

  static std::uint64_t conditionFromString(const std::optional<std::string>& text);
  static std::string conditionToString(std::uint64_t condition);

  std::uint64_t condition() const { return condition_; }
  void setCondition(std::uint64_t condition) { condition_ = condition; }
  void addCriteria(Criteria criteria) { criteria_.push_back(std::move(criteria)); }
  // The criteria in the order added (criteriaEnumerator).
  const std::vector<Criteria>& criteriaEnumerator() const { return criteria_; }

  // Equality compares the condition and every criterion, in order.
  bool operator==(const CriteriaTree&) const = default;

 private:
  std::uint64_t condition_ = MA_CritCondition_All;
  std::vector<Criteria> criteria_;
};

}  // namespace velto::news
