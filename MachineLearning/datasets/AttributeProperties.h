#pragma once
// One attribute (column) of a dataset: name, type, position, the value list
// of a nominal or string attribute, the date pattern of a date attribute, the
// nested header of a relational attribute, and metadata-derived properties.
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/core/OrderedMap.h"

namespace velto {

class InstancesDataset;
class KeyedArchiver;
class KeyedUnarchiver;
class DateFormatter;

using Metadata = OrderedMap<std::string, std::string>;

class AttributeProperties {
 public:
  static constexpr std::int64_t NUMERIC = 0;
  static constexpr std::int64_t NOMINAL = 1;
  static constexpr std::int64_t STRING = 2;
  static constexpr std::int64_t DATE = 3;
  static constexpr std::int64_t RELATIONAL = 4;
  static constexpr const char* DEFAULT_DATE_FORMAT = "yyyy-MM-dd'T'HH:mm:ss";

  AttributeProperties();

  // Set-up operations, applied to a new attribute (index -1 unless given).
  void attribute(const std::string& name, const Metadata& metadata = {});
  void attribute(const std::string& name, std::int64_t index);
  void attributeDateFormat(const std::string& name, const std::optional<std::string>& dateFormat,
                           const Metadata& metadata = {});
  void attributeDateFormat(const std::string& name, const std::optional<std::string>& dateFormat,
                           std::int64_t index);
  // Labels make a nominal attribute (also an empty list); none makes a string attribute.
  // A repeated label is refused with an alert and leaves a numeric attribute without type change.
  bool attributeAttributeValues(const std::string& name, const std::vector<std::string>* labels,
                                const Metadata& metadata = {});
  bool attributeAttributeValues(const std::string& name, const std::vector<std::string>* labels,
                                std::int64_t index);
  void attributeHeader(const std::string& name, std::shared_ptr<InstancesDataset> header,
                       const Metadata& metadata = {});
  void attributeHeader(const std::string& name, std::shared_ptr<InstancesDataset> header, std::int64_t index);

  // Shorthands for code that builds headers.
  static std::shared_ptr<AttributeProperties> numeric(const std::string& name);
  static std::shared_ptr<AttributeProperties> nominal(const std::string& name, const std::vector<std::string>& labels);
  static std::shared_ptr<AttributeProperties> string(const std::string& name);
  static std::shared_ptr<AttributeProperties> date(const std::string& name,
                                                   const std::string& pattern = DEFAULT_DATE_FORMAT);
  static std::shared_ptr<AttributeProperties> relational(const std::string& name,
                                                         std::shared_ptr<InstancesDataset> header);

  // Type and identity.
  std::int64_t type() const { return m_Type; }
  void setType(std::int64_t type) { m_Type = type; }
  bool isNumeric() const { return m_Type == NUMERIC || m_Type == DATE; }
  bool isNominal() const { return m_Type == NOMINAL; }
  bool isString() const { return m_Type == STRING; }
  bool isDate() const { return m_Type == DATE; }
  bool isRelationValued() const { return m_Type == RELATIONAL; }
  static std::string typeToStringType(std::int64_t type);
  static std::string typeToString(const AttributeProperties& attribute) { return typeToStringType(attribute.type()); }
  const std::string& name() const { return m_Name; }
  void setM_Name(const std::string& name) { m_Name = name; }
  std::int64_t index() const { return m_Index; }
  void setIndex(std::int64_t index) { m_Index = index; }

  // Values.
  std::int64_t numValues() const;
  std::string value(std::int64_t valIndex) const;
  std::int64_t indexOfValue(std::string_view value) const;
  std::vector<std::string> enumerateValues() const;
  std::int64_t addStringValue(std::string_view value);
  std::int64_t addStringValue(const AttributeProperties& src, std::int64_t index);
  void setStringValue(const std::string& value);
  void forceAddValue(std::string_view value);
  void addValue(const std::string& value);
  void setValue(std::int64_t index, const std::string& string);
  void deleteValue(std::int64_t index);  // "delete:"
  std::shared_ptr<InstancesDataset> relation() const;
  std::shared_ptr<InstancesDataset> relation(std::int64_t index) const;
  std::int64_t addRelation(std::shared_ptr<InstancesDataset> value);
  void setValue(std::int64_t index, std::shared_ptr<InstancesDataset> data);
  // Entries of the value table (labels, or nested datasets of a relational attribute).
  std::int64_t hashtableSize() const;

  // Dates, metadata, range.
  std::string getDateFormat() const;
  // Seconds since 1970 (UTC); NaN after an alert when the text does not fit the pattern.
  double parseDate(const std::string& string) const;
  std::optional<std::string> formatDate(double date) const;
  const Metadata& getMetadata() const { return m_Metadata; }
  void setMetadata(const Metadata& metadata);
  std::int64_t ordering() const { return m_Ordering; }
  bool isRegular() const { return m_IsRegular; }
  bool isAveragable() const { return m_IsAveragable; }
  bool hasZeropoint() const { return m_HasZeropoint; }
  double weight() const { return m_Weight; }
  void setWeight(double weight);
  double getLowerNumericBound() const { return m_LowerBound; }
  bool lowerNumericBoundIsOpen() const { return m_LowerBoundIsOpen; }
  double getUpperNumericBound() const { return m_UpperBound; }
  bool upperNumericBoundIsOpen() const { return m_UpperBoundIsOpen; }
  void setNumericRange(const std::optional<std::string>& rangeString);
  bool isInRange(double value) const;

  // Comparison and copies.
  std::optional<std::string> equalsMsg(const AttributeProperties* other) const;
  bool equals(const AttributeProperties* other) const { return !equalsMsg(other); }
  bool equalsMsgNull(const AttributeProperties* other) const;
  std::shared_ptr<AttributeProperties> copy() const;
  std::shared_ptr<AttributeProperties> copy(const std::string& newName) const;
  std::string toString() const;

  static std::string archiveClassName() { return "AttributeProperties"; }
  void encodeWithCoder(KeyedArchiver& coder) const;
  void initWithCoder(KeyedUnarchiver& coder);

 private:
  // Labels live in a deque, whose elements never move when it grows, so the
  // index can look them up by views of the stored texts.
  struct ValueTable {
    std::deque<std::string> labels;
    std::unordered_map<std::string_view, std::int64_t> index;
    std::vector<std::shared_ptr<InstancesDataset>> relations;
    std::unordered_map<const InstancesDataset*, std::int64_t> relationIndex;

    ValueTable() = default;
    ValueTable(const ValueTable& other)
        : labels(other.labels), relations(other.relations), relationIndex(other.relationIndex) {
      reindex();
    }
    ValueTable& operator=(const ValueTable&) = delete;
    void reindex() {
      index.clear();
      for (std::size_t i = 0; i < labels.size(); ++i) index[labels[i]] = static_cast<std::int64_t>(i);
    }
  };
  void ownValues();  // gives this attribute its own copy of the shared value table
  void setBasics(const std::string& name, std::int64_t type);

  std::string m_Name;
  std::int64_t m_Type = NUMERIC;
  std::shared_ptr<ValueTable> m_Values;  // shared with copies
  Metadata m_Metadata;
  std::shared_ptr<InstancesDataset> m_Header;
  std::shared_ptr<DateFormatter> m_DateFormat;
  std::int64_t m_Index = 0;
  std::int64_t m_Ordering = 0;
  bool m_IsRegular = false;
  bool m_IsAveragable = false;
  bool m_HasZeropoint = false;
  double m_Weight = 0.0;
  double m_LowerBound = 0.0;
  bool m_LowerBoundIsOpen = false;
  double m_UpperBound = 0.0;
  bool m_UpperBoundIsOpen = false;
};

using AttributePtr = std::shared_ptr<AttributeProperties>;

}  // namespace velto
