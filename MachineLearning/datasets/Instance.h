#pragma once
// One row of a dataset: one double per attribute, a weight, and a link to the
// dataset whose header gives the values their meaning (missing = NaN).
#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "MachineLearning/datasets/AttributeProperties.h"

namespace velto {

class InstancesDataset;

class Instance {
 public:
  static constexpr double MISSING_VALUE = std::numeric_limits<double>::quiet_NaN();

  Instance() = default;  // no values, weight 0
  // Shorthand: a row with these values and weight, without a dataset.
  Instance(double weight, std::vector<double> attValues) { instance(weight, std::move(attValues)); }

  void instanceAttribute(std::int64_t numAttributes);
  void instance(double weight, std::vector<double> attValues);
  void instance(const Instance& other);
  Instance copy() const { return *this; }
  Instance mergeInstance(const Instance& other) const;

  // Header access through the dataset.
  AttributePtr attribute(std::int64_t index) const;
  AttributePtr attributeSparse(std::int64_t index) const { return attribute(index); }
  AttributePtr classAttribute() const;
  std::int64_t classIndex() const;  // -1 without a dataset (after the alert)
  std::int64_t numClasses() const;  // 0 without a dataset (after the alert)
  bool equalHeaders(const Instance& other) const;
  std::optional<std::string> equalHeadersMsg(const InstancesDataset& dataset) const;
  bool hasMissingValue() const;

  // Values.
  std::int64_t numAttributes() const { return static_cast<std::int64_t>(m_AttValues.size()); }
  std::int64_t numValues() const { return numAttributes(); }
  std::int64_t index(std::int64_t position) const { return position; }
  double valueIndex(std::int64_t attIndex) const { return m_AttValues[static_cast<std::size_t>(attIndex)]; }
  double valueSparse(std::int64_t attIndex) const { return valueIndex(attIndex); }
  double valueAttribute(const AttributeProperties& att) const { return valueIndex(att.index()); }
  std::vector<double> toDoubleArray() const { return m_AttValues; }
  void setValue(std::int64_t attIndex, double value) { m_AttValues[static_cast<std::size_t>(attIndex)] = value; }
  void setValueSparse(std::int64_t attIndex, double value) { setValue(attIndex, value); }
  void setValueAttribute(const AttributeProperties& att, double value) { setValue(att.index(), value); }
  void setValueIndex(std::int64_t attIndex, const std::string& value);
  void setValueAttributeString(AttributeProperties& att, const std::string& value);
  void setMissing(std::int64_t attIndex) { setValue(attIndex, MISSING_VALUE); }
  void setMissingAttribute(const AttributeProperties& att) { setMissing(att.index()); }
  void replaceMissingValues(const std::vector<double>& array);
  const std::vector<double>& m_AttValuesRef() const { return m_AttValues; }
  void setM_AttValues(std::vector<double> values) { m_AttValues = std::move(values); }

  // Missing values.
  bool isMissing(std::int64_t attIndex) const;
  bool isMissingSparse(std::int64_t attIndex) const { return isMissing(attIndex); }
  bool isMissingAttribute(const AttributeProperties& att) const { return isMissing(att.index()); }
  static bool isMissingValue(double value);
  static double missingValue() { return MISSING_VALUE; }

  // Class value.
  double classValue() const;
  void setClassValue(double value);
  void setClassValueString(const std::string& value);
  bool classIsMissing() const;
  void setClassMissing();

  // Texts.
  std::optional<std::string> stringValueAttribute(const AttributeProperties& att) const;
  std::optional<std::string> stringValue(const AttributeProperties& att) const;
  std::optional<std::string> stringValueIndex(std::int64_t attIndex) const;
  std::shared_ptr<InstancesDataset> relationalValueAttribute(const AttributeProperties& att) const;
  std::shared_ptr<InstancesDataset> relationalValueIndex(std::int64_t attIndex) const;
  std::optional<std::string> toStringIndex(std::int64_t attIndex) const;
  std::optional<std::string> toString(const AttributeProperties& att) const { return toStringIndex(att.index()); }
  std::string toString() const;
  std::string toStringNoWeight() const;

  // Shape of the value array.
  void insertAttributeAt(std::int64_t position);
  void deleteAttributeAt(std::int64_t position);
  void forceInsertAttributeAt(std::int64_t position);
  void forceDeleteAttributeAt(std::int64_t position);

  // Weight and dataset link (the link does not own the dataset).
  double weight() const { return m_Weight; }
  void setWeight(double weight) { m_Weight = weight; }
  InstancesDataset* dataset() const { return m_Dataset; }
  void setDataset(InstancesDataset* dataset);
  // Links to a dataset that this row keeps alive (a row read back alone from an archive).
  void setOwnedDataset(std::shared_ptr<InstancesDataset> dataset);

  static std::string archiveClassName() { return "Instance"; }
  void encodeWithCoder(KeyedArchiver& coder) const;
  void initWithCoder(KeyedUnarchiver& coder);

 private:
  bool requireDataset() const;
  void storeLabel(AttributeProperties& att, std::int64_t attIndex, const std::string& value);

  InstancesDataset* m_Dataset = nullptr;
  std::shared_ptr<InstancesDataset> m_OwnedDataset;
  std::vector<double> m_AttValues;
  double m_Weight = 0.0;
};

}  // namespace velto
