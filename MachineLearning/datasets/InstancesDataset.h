/*
 * Rows are Instance values kept in a vector, and attributes are AttributeProperties objects held
 * through AttributePtr. A dataset is filled after default construction by one of the set-up
 * operations. The text path runs readHeader first, which fills the relation name and the attribute
 * list, and then one getInstance per data line; getInstance refuses to read while no attribute is
 * declared. PARSE_FAIL is cleared when readHeader starts and is set by a failed header or row, and
 * fromString turns it into an empty optional.
 */
#pragma once
// The workbench's dataset: a relation name, typed attributes, weighted rows and
// the position of the class attribute; it also reads and writes the own text
// format and computes statistics, sorts, folds and resamples.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "MachineLearning/datasets/AttributeProperties.h"
#include "MachineLearning/datasets/Instance.h"
#include "MachineLearning/datasets/TextScanner.h"

namespace velto {

class AttributeStats;
class RandomSource;

class InstancesDataset {
 public:
  // Matched against the lowercased first word of a line, so "@DATASET" and "@Data" are accepted
  // too; toString writes them in this lowercase form.
  inline static const std::string VELTO_RELATION = "@dataset";
  inline static const std::string VELTO_DATA = "@data";

  InstancesDataset() = default;  // no attributes, no rows, class index 0
  InstancesDataset(const InstancesDataset& other);
  InstancesDataset(InstancesDataset&& other) noexcept;
  InstancesDataset& operator=(const InstancesDataset& other);
  InstancesDataset& operator=(InstancesDataset&& other) noexcept;
  ~InstancesDataset() = default;

  // Set-up operations (applied to a dataset made by the default constructor).
  void instances(const InstancesDataset& other);
  void instances(const InstancesDataset& other, std::int64_t capacity);
  void instances(const InstancesDataset& other, std::int64_t first, std::int64_t toCopy);
  void instances(const std::string& relationName, std::vector<AttributePtr> attInfo, std::int64_t capacity);
  // Reads the header and then every data line; the class index becomes -1. A row that fails stops
  // the reading and sets PARSE_FAIL, and the rows read before it stay.
  void instancesScanner(TextScanner& scanner);
  // Reads only the header, and the capacity is used only to refuse a negative value. That refusal
  // raises an alert but leaves PARSE_FAIL unset.
  void instancesScanner(TextScanner& scanner, std::int64_t capacity);
  // Shorthands.
  static InstancesDataset withHeader(const std::string& relationName, std::vector<AttributePtr> attInfo);
  // Reads a whole own-format text; nullopt (after the alerts) when it cannot be read.
  static std::optional<InstancesDataset> fromString(std::string text);

  // Header.
  const std::string& relationName() const { return m_RelationName; }
  void setRelationName(const std::string& name) { m_RelationName = name; }
  std::int64_t numAttributes() const { return static_cast<std::int64_t>(m_Attributes.size()); }
  const AttributePtr& attributeIndex(std::int64_t index) const { return m_Attributes[static_cast<std::size_t>(index)]; }
  AttributePtr attributeName(const std::string& name) const;
  const std::vector<AttributePtr>& enumerateAttributes() const { return m_Attributes; }
  std::int64_t classIndex() const { return m_ClassIndex; }
  void setClassIndex(std::int64_t classIndex);
  // Stores the value as given, with no range check.
  void setM_ClassIndex(std::int64_t classIndex) { m_ClassIndex = classIndex; }
  // Takes the index the attribute object carries, not a lookup by name in this dataset.
  void setClass(const AttributeProperties& att) { m_ClassIndex = att.index(); }
  AttributePtr classAttribute() const;
  std::int64_t numClasses() const;
  bool checkForAttributeType(std::int64_t attType) const;
  bool checkForStringAttributes() const { return checkForAttributeType(AttributeProperties::STRING); }
  void insertAttributeAt(const AttributeProperties& att, std::int64_t position);
  void deleteAttributeAt(std::int64_t position);
  void deleteAttributeType(std::int64_t attType);
  void deleteStringAttributes() { deleteAttributeType(AttributeProperties::STRING); }
  void renameAttributeIndex(std::int64_t att, const std::string& name);
  void renameAttributeAttribute(const AttributeProperties& att, const std::string& name);
  void renameAttributeValueIndex(std::int64_t att, std::int64_t val, const std::string& name);
  void renameAttributeValueAttribute(const AttributeProperties& att, const std::string& val, const std::string& name);
  std::optional<std::string> equalHeadersMsg(const InstancesDataset& other) const;
  bool equalHeaders(const InstancesDataset& other) const { return !equalHeadersMsg(other); }
  bool equalHeadersNull(const InstancesDataset& other) const;
  InstancesDataset stringFreeStructure() const;
  void freshAttributeInfo() {}  // the attribute list is a value: changes never reach another dataset
  const std::vector<AttributePtr>& m_AttributesRef() const { return m_Attributes; }

  // Rows.
  std::int64_t numInstances() const { return static_cast<std::int64_t>(m_Instances.size()); }
  // No bounds check; the index must lie in [0, numInstances()).
  Instance& instance(std::int64_t index) { return m_Instances[static_cast<std::size_t>(index)]; }
  const Instance& instance(std::int64_t index) const { return m_Instances[static_cast<std::size_t>(index)]; }
  // Undefined on an empty dataset, unlike lastInstance, which gives nullptr.
  Instance& firstInstance() { return m_Instances.front(); }
  const Instance* lastInstance() const { return m_Instances.empty() ? nullptr : &m_Instances.back(); }
  const std::vector<Instance>& enumerateInstances() const { return m_Instances; }
  void add(const Instance& instance);
  void add(Instance&& instance);
  void copyInstances(std::int64_t from, InstancesDataset& dest, std::int64_t num) const;
  void deleteAll();                      // "delete"
  void deleteInstance(std::int64_t index);  // "delete:"
  // Releases spare row capacity; instancesScanner calls it once reading ends.
  void compactify() { m_Instances.shrink_to_fit(); }
  void swap(std::int64_t first, std::int64_t second);
  void deleteWithMissingIndex(std::int64_t attIndex);
  void deleteWithMissingAttribute(const AttributeProperties& att) { deleteWithMissingIndex(att.index()); }
  void deleteWithMissingClass();
  bool checkInstance(const Instance& instance) const;
  std::optional<InstancesDataset> mergeInstances(const InstancesDataset& first, const InstancesDataset& second) const;
  std::string instancesAndWeights() const;
  // The flag passed to getInstance is ignored there, so both entry points read the same way.
  bool readInstance(TextScanner& scanner);
  // A negative count reserves nothing rather than being cast to a huge size.
  void reserve(std::int64_t rows) { m_Instances.reserve(static_cast<std::size_t>(rows < 0 ? 0 : rows)); }

  // The own text format.
  bool readHeader(TextScanner& scanner);
  bool getInstance(TextScanner& scanner, bool flag);
  std::string toString() const;
  std::string stringWithoutHeader() const;
  // True after a header or row failure since the last readHeader, which clears the flag when it
  // starts.
  bool parseFailed() const { return PARSE_FAIL; }
  // The quoting the writer uses for names and values (reads back unchanged).
  static std::string quoteText(std::string_view text);
  // The number a text begins with (sign, digits, point, exponent); 0 without one.
  static double leadingNumber(std::string_view text);

  // Statistics, sorting, folds and resampling.
  double meanOrModeIndex(std::int64_t attIndex) const;
  double meanOrModeAttribute(const AttributeProperties& att) const { return meanOrModeIndex(att.index()); }
  double varianceIndex(std::int64_t attIndex) const;
  double variance(const AttributeProperties& att) const { return varianceIndex(att.index()); }
  std::int64_t numDistinctValuesIndex(std::int64_t attIndex) const;
  std::int64_t numDistinctValuesAttribute(const AttributeProperties& att) const {
    return numDistinctValuesIndex(att.index());
  }
  std::vector<double> attributeToDoubleArray(std::int64_t index) const;
  AttributeStats attributeStats(std::int64_t index) const;
  double sumOfWeights() const;
  double kthSmallestValueIndex(std::int64_t attIndex, std::int64_t k);
  double kthSmallestValueAttribute(const AttributeProperties& att, std::int64_t k) {
    return kthSmallestValueIndex(att.index(), k);
  }
  void sort(std::int64_t attIndex);
  void sortAttribute(const AttributeProperties& att) { sort(att.index()); }
  void sortAttributes(const std::vector<std::string>& names);
  void quickSort(std::int64_t attIndex, std::int64_t left, std::int64_t right);
  std::int64_t partition(std::int64_t attIndex, std::int64_t l, std::int64_t r);
  std::int64_t select(std::int64_t attIndex, std::int64_t left, std::int64_t right, std::int64_t k);
  void randomize();
  void randomize(RandomSource& random);
  void stratify(std::int64_t numFolds);
  void stratStep(std::int64_t numFolds);
  std::optional<InstancesDataset> testCV(std::int64_t numFolds, std::int64_t numFold) const;
  std::optional<InstancesDataset> trainCV(std::int64_t numFolds, std::int64_t numFold) const;
  std::optional<InstancesDataset> trainCVRand(std::int64_t numFolds, std::int64_t numFold) const;
  InstancesDataset resample() const;
  InstancesDataset resample(RandomSource& random) const;
  std::optional<InstancesDataset> resampleWithWeights() const;
  std::optional<InstancesDataset> resampleWithWeights(const std::vector<double>& weights) const;
  std::optional<InstancesDataset> resampleWithWeights(const std::vector<double>& weights, RandomSource& random) const;
  std::string toSummaryString() const;

  static std::string archiveClassName() { return "InstancesDataset"; }
  void encodeWithCoder(KeyedArchiver& coder) const;
  void initWithCoder(KeyedUnarchiver& coder);

 private:
  void repointRows();
  void renumberAttributes();
  std::int64_t moveMissingLast(std::int64_t attIndex);
  // depth counts enclosing relational declarations and is capped by kMaxNesting.
  bool parseAttribute(std::string_view line, TextScanner& scanner, std::vector<AttributePtr>& into, int depth);
  // endName is null for the top-level list, which must end at @data; for a relational block it
  // names the "@end" that closes it.
  bool readDeclarations(TextScanner& scanner, std::vector<AttributePtr>& into, const std::string* endName, int depth);
  // lineHint is not used.
  bool readRow(std::string_view line, Instance& row, std::int64_t lineHint) const;

  std::string m_RelationName;
  std::vector<AttributePtr> m_Attributes;
  std::vector<Instance> m_Instances;
  // 0 after default construction; instancesScanner sets -1, which stands for no class attribute.
  std::int64_t m_ClassIndex = 0;
  bool PARSE_FAIL = false;
};

}  // namespace velto
