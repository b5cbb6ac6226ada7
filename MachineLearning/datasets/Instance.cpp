/*
 * Implements a data row: a vector of double attribute values and a weight. The row is linked by a
 * raw pointer to the InstancesDataset that gives its header, and it may keep that dataset alive
 * through a shared pointer. A missing value is any NaN, tested with std::isnan. Lookups that need
 * the header go through requireDataset, which raises an alert and lets the caller return a
 * fallback such as null, -1, 0, false or none. Text labels become value indices through the
 * attribute. The text form quotes non-numeric values and appends any weight other than 1.
 * Attributes can be inserted or deleted only while the row is detached.
 */
#include "MachineLearning/datasets/Instance.h"

#include <cmath>

#include "MachineLearning/base/KeyedArchive.h"
#include "MachineLearning/base/Utilities.h"
#include "MachineLearning/datasets/InstancesDataset.h"
#include "platform/core/Alert.h"

namespace velto {

namespace {
void instanceAlert(const std::string& text) { runAlert("Instance Error", text); }
void noDatasetAlert() { instanceAlert("Instance doesn't have access to a dataset!"); }
}  // namespace

bool Instance::requireDataset() const {
  if (m_Dataset) return true;
  noDatasetAlert();
  return false;
}

void Instance::instanceAttribute(std::int64_t numAttributes) {
  // A negative count gives an empty row instead of failing the size conversion. Every slot starts
  // as MISSING_VALUE and the row is left detached.
  m_AttValues.assign(static_cast<std::size_t>(numAttributes > 0 ? numAttributes : 0), MISSING_VALUE);
  m_Weight = 1.0;
  setDataset(nullptr);
}

void Instance::instance(double weight, std::vector<double> attValues) {
  m_AttValues = std::move(attValues);
  m_Weight = weight;
  setDataset(nullptr);
}

// Copies the values and the weight but not the dataset link, so the copy must be attached again
// before any header lookup.
void Instance::instance(const Instance& other) {
  m_AttValues = other.m_AttValues;
  m_Weight = other.m_Weight;
  setDataset(nullptr);
}

// Appends the other row's values to this one's, so [1,2] and [3] give [1,2,3]. The weight is 1
// whatever either row had.
Instance Instance::mergeInstance(const Instance& other) const {
  std::vector<double> values = m_AttValues;
  values.insert(values.end(), other.m_AttValues.begin(), other.m_AttValues.end());
  return Instance(1.0, std::move(values));
}

void Instance::setDataset(InstancesDataset* dataset) {
  m_Dataset = dataset;
  // Dropping the owned pointer releases this row's share, and the dataset is destroyed here if no
  // other holder remains.
  m_OwnedDataset.reset();
}

void Instance::setOwnedDataset(std::shared_ptr<InstancesDataset> dataset) {
  // get() must be read before the move, because the moved-from pointer is empty afterwards and
  // m_Dataset would end up null.
  m_Dataset = dataset.get();
  m_OwnedDataset = std::move(dataset);
}

AttributePtr Instance::attribute(std::int64_t index) const {
  if (!requireDataset()) return nullptr;
  return m_Dataset->attributeIndex(index);
}

AttributePtr Instance::classAttribute() const {
  if (!requireDataset()) return nullptr;
  return m_Dataset->classAttribute();
}

std::int64_t Instance::classIndex() const {
  if (!requireDataset()) return -1;
  return m_Dataset->classIndex();
}

std::int64_t Instance::numClasses() const {
  if (!requireDataset()) return 0;
  return m_Dataset->numClasses();
}

bool Instance::equalHeaders(const Instance& other) const {
  if (!requireDataset()) return false;
  // A detached other row gives false without an alert; only this row's missing dataset is
  // reported.
  if (!other.m_Dataset) return false;
  return m_Dataset->equalHeaders(*other.m_Dataset);
}

std::optional<std::string> Instance::equalHeadersMsg(const InstancesDataset& dataset) const {
  // Checks the class index, then the attribute count, then each attribute in turn, and returns the
  // first difference with positions shown 1-based. For example, class indices 2 and 3 read "Class
  // index differ: 3 != 4". None means the headers match. A detached row returns its message
  // instead of raising an alert.
  if (!m_Dataset) return std::string("Instance doesn't have access to a dataset!");
  if (m_Dataset->classIndex() != dataset.classIndex())
    return "Class index differ: " + std::to_string(m_Dataset->classIndex() + 1) +
           " != " + std::to_string(dataset.classIndex() + 1);
  if (m_Dataset->numAttributes() != dataset.numAttributes())
    return "Different number of attributes: " + std::to_string(m_Dataset->numAttributes()) +
           " != " + std::to_string(dataset.numAttributes());
  for (std::int64_t p = 0; p < dataset.numAttributes(); ++p)
    if (auto m = m_Dataset->attributeIndex(p)->equalsMsg(dataset.attributeIndex(p).get()))
      return "Attributes differ at position " + std::to_string(p + 1) + ":\n " + *m;
  return std::nullopt;
}

bool Instance::hasMissingValue() const {
  if (!requireDataset()) return false;
  // The class attribute is skipped, so a row missing only its class value counts as complete. With
  // no class (-1), every attribute is checked.
  const std::int64_t cls = m_Dataset->classIndex();
  for (std::int64_t i = 0; i < numAttributes(); ++i)
    if (i != cls && isMissing(i)) return true;
  return false;
}

void Instance::setValueIndex(std::int64_t attIndex, const std::string& value) {
  if (!requireDataset()) return;
  storeLabel(*m_Dataset->attributeIndex(attIndex), attIndex, value);
}

void Instance::setValueAttributeString(AttributeProperties& att, const std::string& value) {
  storeLabel(att, att.index(), value);
}

// A nominal attribute must already define the label, while a string attribute gets it appended
// first. For string values {a,b}, "c" is added, found at index 2, and 2.0 is stored.
void Instance::storeLabel(AttributeProperties& att, std::int64_t attIndex, const std::string& value) {
  if (!att.isNominal() && !att.isString()) {
    instanceAlert("Attribute neither nominal nor string!");
    return;
  }
  std::int64_t k = att.indexOfValue(value);
  if (k == -1) {
    if (att.isNominal()) {
      instanceAlert("Value not defined for given nominal attribute!");
      return;
    }
    att.forceAddValue(value);
    k = att.indexOfValue(value);
  }
  setValue(attIndex, static_cast<double>(k));
}

void Instance::replaceMissingValues(const std::vector<double>& array) {
  if (array.size() != m_AttValues.size()) {
    instanceAlert("Unequal number of attributes");
    return;
  }
  // Only NaN slots take the replacement, so [1,NaN,3] with [9,8,7] becomes [1,8,3]. A size
  // mismatch changes nothing.
  for (std::size_t p = 0; p < m_AttValues.size(); ++p)
    if (std::isnan(m_AttValues[p])) m_AttValues[p] = array[p];
}

bool Instance::isMissing(std::int64_t attIndex) const { return std::isnan(valueIndex(attIndex)); }
bool Instance::isMissingValue(double value) { return std::isnan(value); }

double Instance::classValue() const {
  // On a detached row, classIndex() raises its own alert and returns -1, so the caller sees two
  // alerts before getting MISSING_VALUE.
  const std::int64_t cls = m_Dataset ? m_Dataset->classIndex() : classIndex();
  if (cls < 0) {
    instanceAlert("Class Value is not set!");
    return MISSING_VALUE;
  }
  return valueIndex(cls);
}

void Instance::setClassValue(double value) {
  const std::int64_t cls = m_Dataset ? m_Dataset->classIndex() : classIndex();
  if (cls < 0) {
    runAlert("Record Error", "Unable to set the value of the dependent/classification variable!");
    return;
  }
  setValue(cls, value);
}

void Instance::setClassValueString(const std::string& value) {
  const std::int64_t cls = m_Dataset ? m_Dataset->classIndex() : classIndex();
  if (cls < 0) {
    instanceAlert("Class Value is not set!");
    return;
  }
  // A nominal or string class looks the label up; other classes read a number.
  const AttributeProperties& att = *m_Dataset->attributeIndex(cls);
  if (att.isNominal() || att.isString()) {
    setValueIndex(cls, value);
    return;
  }
  // Any class type other than nominal or string stores the value that leadingNumber reads from the
  // text.
  setValue(cls, InstancesDataset::leadingNumber(value));
}

bool Instance::classIsMissing() const {
  const std::int64_t cls = m_Dataset ? m_Dataset->classIndex() : classIndex();
  if (cls < 0) {
    runAlert("Record Error", "Dependent Variable is Missing! Dependent/Classification Variable is not set!");
    // False here does not mean the class is present: it is also returned, after the alert, when no
    // class index is set.
    return false;
  }
  return isMissing(cls);
}

void Instance::setClassMissing() {
  const std::int64_t cls = m_Dataset ? m_Dataset->classIndex() : classIndex();
  if (cls < 0) {
    runAlert("Record Error", "Dependent Variable is Missing! Dependent/Classification Variable cannot be set!");
    return;
  }
  setMissing(cls);
}

std::optional<std::string> Instance::stringValueAttribute(const AttributeProperties& att) const {
  const double v = valueIndex(att.index());
  // A missing value prints as ? for every type. Nominal and string values are read by index, dates
  // are formatted, and relational values print the nested dataset without its header, or nothing
  // if there is none. Numeric attributes fall through to the alert.
  if (std::isnan(v)) return std::string("?");
  switch (att.type()) {
    case AttributeProperties::NOMINAL:
    case AttributeProperties::STRING: return att.value(static_cast<std::int64_t>(v));
    case AttributeProperties::DATE: return att.formatDate(v);
    case AttributeProperties::RELATIONAL: {
      auto nested = att.relation(static_cast<std::int64_t>(v));
      return nested ? nested->stringWithoutHeader() : std::string();
    }
    default: instanceAlert("Attribute isn't nominal, string or date!"); return std::nullopt;
  }
}

std::optional<std::string> Instance::stringValue(const AttributeProperties& att) const {
  if (!requireDataset()) return std::nullopt;
  return stringValueAttribute(att);
}

std::optional<std::string> Instance::stringValueIndex(std::int64_t attIndex) const {
  if (!requireDataset()) return std::nullopt;
  return stringValueAttribute(*m_Dataset->attributeIndex(attIndex));
}

std::shared_ptr<InstancesDataset> Instance::relationalValueAttribute(const AttributeProperties& att) const {
  if (!att.isRelationValued()) {
    instanceAlert("Attribute isn't relation-valued!");
    return nullptr;
  }
  const double v = valueIndex(att.index());
  // A missing relational value returns null without an alert, unlike a wrong attribute type.
  if (std::isnan(v)) return nullptr;
  return att.relation(static_cast<std::int64_t>(v));
}

std::shared_ptr<InstancesDataset> Instance::relationalValueIndex(std::int64_t attIndex) const {
  if (!requireDataset()) return nullptr;
  return relationalValueAttribute(*m_Dataset->attributeIndex(attIndex));
}

std::optional<std::string> Instance::toStringIndex(std::int64_t attIndex) const {
  const double v = valueIndex(attIndex);
  if (std::isnan(v)) return std::string("?");
  // Without a dataset the type is unknown, so the value prints as a plain number, the same way a
  // numeric attribute does.
  if (!m_Dataset) return Utilities::doubleToString(v, 6);
  const AttributeProperties& att = *m_Dataset->attributeIndex(attIndex);
  switch (att.type()) {
    case AttributeProperties::NUMERIC: return Utilities::doubleToString(v, 6);
    case AttributeProperties::NOMINAL:
    case AttributeProperties::STRING:
    case AttributeProperties::DATE:
    case AttributeProperties::RELATIONAL: {
      auto text = stringValueAttribute(att);
      if (!text) return std::nullopt;
      // Label-like values go through quoteText; a missing value has already returned as a bare,
      // unquoted ?.
      return InstancesDataset::quoteText(*text);
    }
    default: instanceAlert("Unknown attribute type!"); return std::nullopt;
  }
}

std::string Instance::toStringNoWeight() const {
  std::string out;
  for (std::int64_t i = 0; i < numAttributes(); ++i) {
    if (i) out += ',';
    // A field that cannot be printed shows as ?, so one field is written for each attribute.
    out += toStringIndex(i).value_or("?");
  }
  return out;
}

std::string Instance::toString() const {
  std::string out = toStringNoWeight();
  // Rows of weight 1 print exactly as toStringNoWeight does.
  if (m_Weight != 1.0) out += ",{," + Utilities::doubleToString(m_Weight, 6) + "}";
  return out;
}

void Instance::insertAttributeAt(std::int64_t position) {
  if (m_Dataset) {
    instanceAlert("Instance has access to a dataset!");
    return;
  }
  // position may equal numAttributes, which appends the new attribute at the end.
  if (position < 0 || position > numAttributes()) {
    instanceAlert("Can't insert attribute: index out of a range!");
    return;
  }
  forceInsertAttributeAt(position);
}

void Instance::deleteAttributeAt(std::int64_t position) {
  if (m_Dataset) {
    instanceAlert("Instance has access to a dataset!");
    return;
  }
  // Unlike insertAttributeAt there is no range alert here: forceDeleteAttributeAt silently ignores
  // an out-of-range position.
  forceDeleteAttributeAt(position);
}

void Instance::forceInsertAttributeAt(std::int64_t position) {
  // The force variants skip the detached check and quietly ignore out-of-range positions.
  if (position < 0 || position > numAttributes()) return;
  m_AttValues.insert(m_AttValues.begin() + position, MISSING_VALUE);
}

void Instance::forceDeleteAttributeAt(std::int64_t position) {
  if (position < 0 || position >= numAttributes()) return;
  m_AttValues.erase(m_AttValues.begin() + position);
}

void Instance::encodeWithCoder(KeyedArchiver& coder) const {
  coder.encodeDoubleArray(m_AttValues, "AttributeValues");
  coder.encodeObject(m_Dataset, "Dataset");
  coder.encodeDouble(m_Weight, "Weight");  // full precision: a deep copy keeps the weight
}

void Instance::initWithCoder(KeyedUnarchiver& coder) {
  m_AttValues = coder.decodeDoubleArray("AttributeValues");
  m_Weight = coder.decodeDouble("Weight");
  // The dataset is kept alive by this row only when nothing else holds it;
  // a dataset that reads its own rows back re-links them to itself.
  setOwnedDataset(coder.decodeObject<InstancesDataset>("Dataset"));
}

}  // namespace velto
