/*
 * Keeps a named table of rows: a header of shared attribute descriptions, the rows themselves, and
 * the index of the class attribute (negative while unset). Every row kept here links back to this
 * dataset, so each copy, move, add and reorder ends by pointing rows at the owner that now holds
 * them. Header edits and row reshaping go together: an attribute inserted or deleted here is also
 * forced into or out of every row, and the class index shifts with it. Bad arguments raise an
 * alert and return early, or return an empty optional, instead of throwing. On top of this sit
 * weighted statistics, in-place sorting and selection, stratified cross-validation folds,
 * resampling and archiving.
 */
#include "MachineLearning/datasets/InstancesDataset.h"

#include <algorithm>
#include <cmath>

#include "MachineLearning/base/KeyedArchive.h"
#include "MachineLearning/base/Utilities.h"
#include "MachineLearning/datasets/Stats.h"
#include "platform/core/Alert.h"
#include "platform/core/Format.h"
#include "platform/core/Random.h"

namespace velto {

namespace {
// Title shared by every data alert raised in this file.
const std::string kDataTitle = "Error in the data";
void dataAlert(const std::string& text) { runAlert(kDataTitle, text); }
void noClassAlert() { dataAlert("Class index is negative (not set)!"); }
}  // namespace

// ------------------------------------------------------------ value semantics

InstancesDataset::InstancesDataset(const InstancesDataset& other)
    : m_RelationName(other.m_RelationName),
      m_Attributes(other.m_Attributes),
      m_Instances(other.m_Instances),
      m_ClassIndex(other.m_ClassIndex) {
  // Copied rows still point at the source dataset; they must point here, or header lookups would
  // go through the other object.
  repointRows();
}

// PARSE_FAIL is carried over here and in move assignment, but not by the copy constructor or copy
// assignment.
InstancesDataset::InstancesDataset(InstancesDataset&& other) noexcept
    : m_RelationName(std::move(other.m_RelationName)),
      m_Attributes(std::move(other.m_Attributes)),
      m_Instances(std::move(other.m_Instances)),
      m_ClassIndex(other.m_ClassIndex),
      PARSE_FAIL(other.PARSE_FAIL) {
  // Moving the vector keeps the row objects, so their links still name the moved-from dataset
  // until repointed.
  repointRows();
}

InstancesDataset& InstancesDataset::operator=(const InstancesDataset& other) {
  // Self-assignment is skipped so the members are not copied onto themselves.
  if (this != &other) {
    m_RelationName = other.m_RelationName;
    m_Attributes = other.m_Attributes;
    m_Instances = other.m_Instances;
    m_ClassIndex = other.m_ClassIndex;
    repointRows();
  }
  return *this;
}

// Same order as the copy assignment: members first, then row links.
InstancesDataset& InstancesDataset::operator=(InstancesDataset&& other) noexcept {
  if (this != &other) {
    m_RelationName = std::move(other.m_RelationName);
    m_Attributes = std::move(other.m_Attributes);
    m_Instances = std::move(other.m_Instances);
    m_ClassIndex = other.m_ClassIndex;
    PARSE_FAIL = other.PARSE_FAIL;
    repointRows();
  }
  return *this;
}

void InstancesDataset::repointRows() {
  // Non-owning links only; the dataset must outlive any row that still points at it.
  for (auto& row : m_Instances) row.setDataset(this);
}

// Attribute i reports index i; an attribute that another header shares is
// replaced by a copy rather than re-numbered under that header's feet.
void InstancesDataset::renumberAttributes() {
  // Attributes that already carry the right index, and null entries, are left untouched, so a
  // header already in order is not copied.
  for (std::size_t i = 0; i < m_Attributes.size(); ++i) {
    auto& a = m_Attributes[i];
    if (!a || a->index() == static_cast<std::int64_t>(i)) continue;
    // Example: a header shared with another dataset holds an attribute at slot 2 reporting index
    // 3; this slot gets a private copy set to 2 and the other header still sees 3.
    if (a.use_count() > 1) a = a->copy();
    a->setIndex(static_cast<std::int64_t>(i));
  }
}

// ---------------------------------------------------------------- constructors

void InstancesDataset::instances(const InstancesDataset& other) {
  // Header first (which empties the rows), then all rows of the other dataset are copied in as new
  // rows linked here.
  instances(other, 0);
  other.copyInstances(0, *this, other.numInstances());
  // Restates the class index already set by the header copy.
  m_ClassIndex = other.m_ClassIndex;
}

// The capacity argument is ignored. The attribute pointers are shared with the other dataset, not
// copied, and any existing rows are dropped.
void InstancesDataset::instances(const InstancesDataset& other, std::int64_t /*capacity*/) {
  m_ClassIndex = other.m_ClassIndex;
  m_RelationName = other.m_RelationName;
  m_Attributes = other.m_Attributes;
  m_Instances.clear();
}

// Example: with 10 rows, first 8 and toCopy 2 copies rows 8 and 9; toCopy 3 alerts and leaves an
// empty dataset with the header.
void InstancesDataset::instances(const InstancesDataset& other, std::int64_t first, std::int64_t toCopy) {
  instances(other, 0);
  if (first >= 0 && toCopy >= 0 && first + toCopy <= other.numInstances())
    other.copyInstances(first, *this, toCopy);
  else
    dataAlert("Parameters first and/or toCopy out of range");
}

// Starts a fresh, empty dataset with no class attribute; the given attributes are renumbered to
// their positions here.
void InstancesDataset::instances(const std::string& relationName, std::vector<AttributePtr> attInfo,
                                 std::int64_t /*capacity*/) {
  m_RelationName = relationName;
  m_Attributes = std::move(attInfo);
  m_Instances.clear();
  m_ClassIndex = -1;
  renumberAttributes();
}

// Convenience factory around the header-only initialiser.
InstancesDataset InstancesDataset::withHeader(const std::string& relationName, std::vector<AttributePtr> attInfo) {
  InstancesDataset d;
  d.instances(relationName, std::move(attInfo), 0);
  return d;
}

// ---------------------------------------------------------------------- header

AttributePtr InstancesDataset::attributeName(const std::string& name) const {
  // Linear search; the first attribute with the name wins and null means no match.
  for (const auto& a : m_Attributes)
    if (a->name() == name) return a;
  return nullptr;
}

// Only the upper bound is checked: a negative index is accepted and means no class.
void InstancesDataset::setClassIndex(std::int64_t classIndex) {
  if (classIndex >= numAttributes()) {
    dataAlert("Invalid class index: " + std::to_string(classIndex));
    return;
  }
  m_ClassIndex = classIndex;
}

AttributePtr InstancesDataset::classAttribute() const {
  // An unset or stale class index gives an alert and null; callers must check the result.
  if (m_ClassIndex < 0 || m_ClassIndex >= numAttributes()) {
    noClassAlert();
    return nullptr;
  }
  return attributeIndex(m_ClassIndex);
}

// Without a class attribute this is 0. A nominal class gives its number of labels; any other class
// gives hashtableSize(), raised to at least 1.
std::int64_t InstancesDataset::numClasses() const {
  auto cls = classAttribute();
  if (!cls) return 0;
  if (cls->isNominal()) return cls->numValues();
  const std::int64_t n = cls->hashtableSize();
  return n == 0 ? 1 : n;
}

// True as soon as one attribute has the given type code.
bool InstancesDataset::checkForAttributeType(std::int64_t attType) const {
  return std::any_of(m_Attributes.begin(), m_Attributes.end(), [&](const auto& a) { return a->type() == attType; });
}

// Position may equal numAttributes(), which appends at the end.
void InstancesDataset::insertAttributeAt(const AttributeProperties& att, std::int64_t position) {
  if (position < 0 || position > numAttributes()) {
    dataAlert("Index out range!");
    return;
  }
  // The inserted attribute is a copy, so the caller's object keeps its own index.
  auto copy = att.copy();
  copy->setIndex(position);
  m_Attributes.insert(m_Attributes.begin() + position, std::move(copy));
  renumberAttributes();
  // Every row gets a new value slot at the same position, so row length keeps matching the header.
  for (auto& row : m_Instances) row.forceInsertAttributeAt(position);
  // Example: class at 3, insert at 3 moves the class to 4; insert at 4 leaves it at 3.
  if (m_ClassIndex >= position) ++m_ClassIndex;
}

void InstancesDataset::deleteAttributeAt(std::int64_t position) {
  if (position < 0 || position >= numAttributes()) {
    dataAlert("Index out of range");
    return;
  }
  // The class attribute cannot be removed; the class index has to be moved or cleared first.
  if (position == m_ClassIndex) {
    runAlert("Error updating data", "Can't delete class attribute");
    return;
  }
  // Adjusted before the erase, while the class index still refers to the old layout.
  if (m_ClassIndex > position) --m_ClassIndex;
  m_Attributes.erase(m_Attributes.begin() + position);
  renumberAttributes();
  for (auto& row : m_Instances) row.forceDeleteAttributeAt(position);
}

// Scans by index: after a delete the same index holds the next attribute, so i only advances when
// nothing was removed.
void InstancesDataset::deleteAttributeType(std::int64_t attType) {
  // The class attribute is refused by deleteAttributeAt and then stepped over.
  std::int64_t i = 0;
  while (i < numAttributes()) {
    // Row i of the header, so attributeIndex(i) here must not be null.
    if (attributeIndex(i)->type() == attType && i != m_ClassIndex)
      deleteAttributeAt(i);
    else
      ++i;
  }
}

// Replaces the slot with a renamed copy, so other headers sharing the old attribute keep the old
// name.
void InstancesDataset::renameAttributeIndex(std::int64_t att, const std::string& name) {
  m_Attributes[static_cast<std::size_t>(att)] = attributeIndex(att)->copy(name);
}

void InstancesDataset::renameAttributeAttribute(const AttributeProperties& att, const std::string& name) {
  renameAttributeIndex(att.index(), name);
}

// Copy-on-write as above: the label is changed on a fresh copy, then the slot is swapped.
void InstancesDataset::renameAttributeValueIndex(std::int64_t att, std::int64_t val, const std::string& name) {
  auto copy = attributeIndex(att)->copy();
  copy->setValue(val, name);
  m_Attributes[static_cast<std::size_t>(att)] = std::move(copy);
}

void InstancesDataset::renameAttributeValueAttribute(const AttributeProperties& att, const std::string& val,
                                                     const std::string& name) {
  // The label is looked up on the passed attribute, but the rename is applied to this dataset's
  // attribute at that attribute's index.
  const std::int64_t v = att.indexOfValue(val);
  if (v == -1) {
    dataAlert(val + " not found");
    return;
  }
  renameAttributeValueIndex(att.index(), v, name);
}

// Returns the first difference only, with positions and class indices shown counting from 1;
// nullopt means the headers match.
std::optional<std::string> InstancesDataset::equalHeadersMsg(const InstancesDataset& other) const {
  if (m_ClassIndex != other.m_ClassIndex)
    return "Class index differ:  " + std::to_string(m_ClassIndex + 1) + " != " + std::to_string(other.m_ClassIndex + 1);
  if (numAttributes() != other.numAttributes())
    return "Different number of variables:  " + std::to_string(numAttributes()) +
           " != " + std::to_string(other.numAttributes());
  for (std::int64_t i = 0; i < numAttributes(); ++i)
    if (auto m = attributeIndex(i)->equalsMsg(other.attributeIndex(i).get()))
      return "Variables differ at position " + std::to_string(i + 1) + ":\n" + *m;
  return std::nullopt;
}

// Compares the attribute pointers, not their contents, so two headers with equal but separate
// attribute objects are unequal here.
bool InstancesDataset::equalHeadersNull(const InstancesDataset& other) const {
  return m_ClassIndex == other.m_ClassIndex && m_Attributes == other.m_Attributes;
}

// Builds a header with no rows whose string attributes are rebuilt from their names and whose
// relational attributes get a header-only nested dataset; the other attributes are shared with
// this dataset.
InstancesDataset InstancesDataset::stringFreeStructure() const {
  std::vector<AttributePtr> atts;
  for (const auto& a : m_Attributes) {
    if (a->isString()) {
      auto s = AttributeProperties::string(a->name());
      atts.push_back(s);
    } else if (a->isRelationValued()) {
      auto nested = std::make_shared<InstancesDataset>();
      // A relational attribute without a nested dataset keeps an empty one.
      if (a->relation()) nested->instances(*a->relation(), 0);
      atts.push_back(AttributeProperties::relational(a->name(), nested));
    } else {
      atts.push_back(a);
    }
  }
  InstancesDataset d;
  d.instances(m_RelationName, std::move(atts), 0);
  // Set after instances(), which always clears the class index.
  d.m_ClassIndex = m_ClassIndex;
  return d;
}

// ------------------------------------------------------------------------ rows

void InstancesDataset::add(const Instance& instance) {
  // The row is copied, then relinked so it reads this dataset's header.
  m_Instances.push_back(instance);
  m_Instances.back().setDataset(this);
}

void InstancesDataset::add(Instance&& instance) {
  m_Instances.push_back(std::move(instance));
  m_Instances.back().setDataset(this);
}

// Rows from..from+num-1 must exist; there is no range check here.
void InstancesDataset::copyInstances(std::int64_t from, InstancesDataset& dest, std::int64_t num) const {
  for (std::int64_t i = 0; i < num; ++i) dest.add(instance(from + i));
}

void InstancesDataset::deleteAll() { m_Instances.clear(); }

// Index must be in range; the erase shifts every later row down by one.
void InstancesDataset::deleteInstance(std::int64_t index) { m_Instances.erase(m_Instances.begin() + index); }

void InstancesDataset::swap(std::int64_t first, std::int64_t second) {
  std::swap(m_Instances[static_cast<std::size_t>(first)], m_Instances[static_cast<std::size_t>(second)]);
}

// Rows are matched by value slot, so attIndex must be within every row's length.
void InstancesDataset::deleteWithMissingIndex(std::int64_t attIndex) {
  // Every row missing the value means every row goes.
  std::erase_if(m_Instances, [&](const Instance& row) { return row.isMissing(attIndex); });
}

// Only the unset case is checked here; the alert comes from this method.
void InstancesDataset::deleteWithMissingClass() {
  if (m_ClassIndex < 0) {
    noClassAlert();
    return;
  }
  deleteWithMissingIndex(m_ClassIndex);
}

// A row is rejected when its length differs from the header or when a present nominal or string
// value falls outside 0..numValues-1; numeric values are not checked.
bool InstancesDataset::checkInstance(const Instance& instance) const {
  if (instance.numValues() != numAttributes()) return false;
  for (std::int64_t i = 0; i < numAttributes(); ++i) {
    const auto& a = *attributeIndex(i);
    if (instance.isMissing(i) || !(a.isNominal() || a.isString())) continue;
    const double v = instance.valueIndex(i);
    // Example: a nominal attribute with 3 labels accepts 0, 1, 2 (and 1.5), rejects 3 and -1.
    if (v < 0 || v >= static_cast<double>(a.numValues())) return false;
  }
  return true;
}

// Joins two datasets column-wise, row i with row i; the result has no class attribute and its name
// joins both names with an underscore.
std::optional<InstancesDataset> InstancesDataset::mergeInstances(const InstancesDataset& first,
                                                                 const InstancesDataset& second) const {
  if (first.numInstances() != second.numInstances()) {
    runAlert("Instance DataSet Problem", "Instance sets must be of the same size");
    return std::nullopt;
  }
  std::vector<AttributePtr> atts = first.m_Attributes;
  atts.insert(atts.end(), second.m_Attributes.begin(), second.m_Attributes.end());
  InstancesDataset merged;
  // instances() renumbers the joined header, so second's attributes take indices after first's,
  // copied where they are shared.
  merged.instances(first.relationName() + "_" + second.relationName(), std::move(atts), first.numInstances());
  merged.reserve(first.numInstances());
  for (std::int64_t i = 0; i < first.numInstances(); ++i)
    merged.add(first.instance(i).mergeInstance(second.instance(i)));
  return merged;
}

// One line per row: the row text, two spaces, then its weight.
std::string InstancesDataset::instancesAndWeights() const {
  std::string out;
  for (std::size_t i = 0; i < m_Instances.size(); ++i) {
    if (i) out += "\n";
    out += m_Instances[i].toString() + "  " + text::format("%lf", m_Instances[i].weight());
  }
  return out;
}

// ------------------------------------------------------------------ statistics

double InstancesDataset::meanOrModeIndex(std::int64_t attIndex) const {
  // Only present values count, each multiplied by its row weight; no present values gives 0.
  const auto& a = *attributeIndex(attIndex);
  // Date attributes fall through to the final return 0.
  if (a.isNumeric() && !a.isDate()) {
    double sum = 0, weights = 0;
    for (const auto& row : m_Instances) {
      if (row.isMissing(attIndex)) continue;
      sum += row.weight() * row.valueIndex(attIndex);
      weights += row.weight();
    }
    return weights > 0 ? sum / weights : 0;
  }
  if (a.isNominal()) {
    // Counts keep fractional weights.
    std::vector<double> counts(static_cast<std::size_t>(a.numValues()), 0.0);
    for (const auto& row : m_Instances) {
      if (row.isMissing(attIndex)) continue;
      // Labels outside the attribute's range are skipped rather than counted.
      const auto v = static_cast<std::size_t>(row.valueIndex(attIndex));
      if (v < counts.size()) counts[v] += row.weight();
    }
    // The mode is returned as a label index, from Utilities::maxIndex over the weighted counts.
    return counts.empty() ? 0 : static_cast<double>(Utilities::maxIndex(counts));
  }
  return 0;
}

// Weighted sample variance over present values; nominal attributes are accepted and their label
// indices are treated as numbers.
double InstancesDataset::varianceIndex(std::int64_t attIndex) const {
  const auto& a = *attributeIndex(attIndex);
  if (!(a.isNumeric() && !a.isDate()) && !a.isNominal()) {
    dataAlert("Can't compute variance because attribute " + a.name() + " is not numeric!");
    return 0;
  }
  if (m_Instances.empty()) return 0;
  double w = 0, s = 0, q = 0;
  for (const auto& row : m_Instances) {
    if (row.isMissing(attIndex)) continue;
    const double v = row.valueIndex(attIndex);
    w += row.weight();
    s += row.weight() * v;
    q += row.weight() * v * v;
  }
  // Total weight of 1 or less leaves no degrees of freedom, so 0 is returned.
  if (w <= 1) return 0;
  // Example: values 1 and 3 with weight 1 each: w 2, s 4, q 10, so (10 - 16/2) / 1 = 2.
  const double result = (q - s * s / w) / (w - 1);
  // Rounding in q - s*s/w can dip just below zero; that is reported as 0.
  return result < 0 ? 0 : result;
}

// Non-numeric types report their declared number of values; numeric attributes count distinct
// present values from the rows.
std::int64_t InstancesDataset::numDistinctValuesIndex(std::int64_t attIndex) const {
  const auto& a = *attributeIndex(attIndex);
  if (!(a.type() == AttributeProperties::NUMERIC)) return a.numValues();
  const auto values = attributeToDoubleArray(attIndex);
  const auto order = Utilities::stableSort(values);
  std::int64_t count = 0;
  double prev = 0;
  for (std::size_t k = 0; k < order.size(); ++k) {
    const double v = values[static_cast<std::size_t>(order[k])];
    // The scan stops at the first missing value, treating everything after it as missing too.
    if (std::isnan(v)) break;
    // Example: values 3, 1, 3, missing sort to 1, 3, 3, missing and give 2.
    if (k == 0 || v > prev) ++count;
    prev = v;
  }
  return count;
}

// Raw slot values in row order, missing values included as NaN.
std::vector<double> InstancesDataset::attributeToDoubleArray(std::int64_t index) const {
  std::vector<double> out;
  out.reserve(m_Instances.size());
  for (const auto& row : m_Instances) out.push_back(row.valueIndex(index));
  return out;
}

// Walks the sorted values in runs of equal values, handing each finished run to the stats object.
AttributeStats InstancesDataset::attributeStats(std::int64_t index) const {
  AttributeStats result;
  const auto& a = *attributeIndex(index);
  if (a.isNominal()) result.nominalCounts.emplace();
  if (a.isNumeric()) result.numericStats.emplace();
  result.totalCount = numInstances();
  const auto values = attributeToDoubleArray(index);
  const auto order = Utilities::stableSort(values);  // missing values last
  // Starting from missing makes the first present value open a new run.
  double prev = Utilities::missingValue();
  std::int64_t run = 0;
  for (std::size_t j = 0; j < order.size(); ++j) {
    const double v = values[static_cast<std::size_t>(order[j])];
    if (std::isnan(v)) {
      // j present values were seen, so the rest are missing. Example: 2, 2, 5, missing gives
      // missingCount 4 - 3 = 1 and runs (2, 2) and (5, 1).
      result.missingCount = numInstances() - static_cast<std::int64_t>(j);
      break;
    }
    if (std::isnan(prev) || v != prev) {
      result.addDistinct(prev, run);
      prev = v;
      run = 1;
    } else {
      ++run;
    }
  }
  // Flushes the last run, which the loop never hands over itself.
  result.addDistinct(prev, run);
  --result.distinctCount;  // the opening call for the missing value counted one too many
  return result;
}

// Plain sum of row weights; 0 for an empty dataset.
double InstancesDataset::sumOfWeights() const {
  double sum = 0;
  for (const auto& row : m_Instances) sum += row.weight();
  return sum;
}

// Two-pointer pass that swaps missing rows to the end and returns the index of the last present
// row, -1 when every row is missing.
std::int64_t InstancesDataset::moveMissingLast(std::int64_t attIndex) {
  std::int64_t i = 0, j = numInstances() - 1;
  while (i <= j) {
    // A missing row at j is already in place, so only j moves.
    if (instance(j).isMissing(attIndex)) {
      --j;
    } else if (instance(i).isMissing(attIndex)) {
      // Missing at i and present at j: exchanging them settles both ends.
      swap(i, j);
      --j;
      ++i;
    } else {
      ++i;
    }
  }
  return j;
}

// Reorders the rows: missing values go last and the present part is partitioned around the
// selected rank.
double InstancesDataset::kthSmallestValueIndex(std::int64_t attIndex, std::int64_t k) {
  if (!attributeIndex(attIndex)->isNumeric()) {
    dataAlert("Instances: attribute must be numeric to compute kth-smallest value.");
    return 0;
  }
  const std::int64_t j = moveMissingLast(attIndex);
  // Ranks count from 1 (0 also gives the smallest); j + 1 is the largest.
  if (k < 0 || k > j + 1 || j < 0) {
    dataAlert("Instances: value for k for computing kth-smallest value too large.");
    return 0;
  }
  // select counts ranks from 1 within rows 0..j and returns a row position.
  return instance(select(attIndex, 0, j, std::max<std::int64_t>(k, 1))).valueIndex(attIndex);
}

void InstancesDataset::sort(std::int64_t attIndex) {
  // Only rows 0..j are sorted; missing rows stay at the end, in the order moveMissingLast left
  // them.
  const std::int64_t j = moveMissingLast(attIndex);
  quickSort(attIndex, 0, j);
}

void InstancesDataset::sortAttributes(const std::vector<std::string>& names) {
  // Names are applied last to first, so the first listed name is sorted last; unknown names are
  // skipped.
  for (auto it = names.rbegin(); it != names.rend(); ++it)
    if (auto a = attributeName(*it)) sort(a->index());
}

// Range is inclusive at both ends; partition splits it into left..middle and middle+1..right.
void InstancesDataset::quickSort(std::int64_t attIndex, std::int64_t left, std::int64_t right) {
  if (left < right) {
    const std::int64_t middle = partition(attIndex, left, right);
    quickSort(attIndex, left, middle);
    quickSort(attIndex, middle + 1, right);
  }
}

// Splits rows l..r around the value of the middle row, swapping pairs found on the wrong side, and
// returns the last index of the left part.
std::int64_t InstancesDataset::partition(std::int64_t attIndex, std::int64_t l, std::int64_t r) {
  // The pivot value is read once, so later swaps do not change it.
  const double pivot = instance((l + r) / 2).valueIndex(attIndex);
  while (l < r) {
    while (l < r && instance(l).valueIndex(attIndex) < pivot) ++l;
    while (l < r && instance(r).valueIndex(attIndex) > pivot) --r;
    if (l < r) {
      swap(l, r);
      ++l;
      --r;
    }
  }
  // When the scans meet on a row above the pivot, that row belongs to the right part, so the split
  // moves one left.
  if (l == r && instance(r).valueIndex(attIndex) > pivot) --r;
  return r;
}

// k is a rank counting from 1 inside left..right; the result is the row position holding that
// rank.
std::int64_t InstancesDataset::select(std::int64_t attIndex, std::int64_t left, std::int64_t right, std::int64_t k) {
  if (left == right) return left;
  const std::int64_t middle = partition(attIndex, left, right);
  // Example: left 0, middle 3 gives a left part of 4 rows; k 6 continues on the right with k 2.
  if (middle - left + 1 < k) return select(attIndex, middle + 1, right, k - (middle - left + 1));
  return select(attIndex, left, middle, k);
}

// Uses the shared random source; the overload takes one for repeatable shuffles.
void InstancesDataset::randomize() { randomize(RandomSource::shared()); }

void InstancesDataset::randomize(RandomSource& random) {
  // Fisher-Yates: position p is exchanged with a position drawn from 0..p.
  for (std::int64_t p = numInstances() - 1; p > 0; --p) swap(p, random.nextInt(p + 1));
}

// Groups rows by class and then deals them out across folds so each fold gets a similar class mix;
// a non-nominal class leaves the order as it is.
void InstancesDataset::stratify(std::int64_t numFolds) {
  if (numFolds <= 1) {
    dataAlert("Number of folds must be greater than 1");
    return;
  }
  if (m_ClassIndex < 0) {
    noClassAlert();
    return;
  }
  if (!classAttribute()->isNominal()) return;
  const std::int64_t n = numInstances();
  // Rows before index - 1 already form finished groups; row index - 1 is the reference of the
  // group being gathered.
  std::int64_t index = 1;
  while (index < n) {
    const Instance& reference = instance(index - 1);
    const double refClass = reference.valueIndex(m_ClassIndex);
    const bool refMissing = std::isnan(refClass);
    for (std::int64_t j = index; j < n; ++j) {
      const double c = instance(j).valueIndex(m_ClassIndex);
      // NaN never equals NaN, so missing classes are grouped through the explicit missing test.
      if ((refMissing && std::isnan(c)) || c == refClass) {
        swap(index, j);
        ++index;
      }
    }
    // index now sits one past the group, so this step makes the first unmatched row the next
    // reference.
    ++index;
  }
  stratStep(numFolds);
}

// Deals rows out round-robin: positions start, start+k, start+2k, and so on, for start 0, 1, 2.
// Example: 5 rows and 2 folds give the order 0, 2, 4, 1, 3.
void InstancesDataset::stratStep(std::int64_t numFolds) {
  std::vector<Instance> reordered;
  reordered.reserve(m_Instances.size());
  const auto n = static_cast<std::int64_t>(m_Instances.size());
  std::int64_t start = 0;
  while (static_cast<std::int64_t>(reordered.size()) < n) {
    for (std::int64_t j = start; j < n; j += numFolds) reordered.push_back(std::move(m_Instances[static_cast<std::size_t>(j)]));
    ++start;
  }
  m_Instances = std::move(reordered);
  // The reordered rows were moved into a new vector, so their links are set again.
  repointRows();
}

namespace {
// Shared argument check for testCV and trainCV; false means an alert was already shown.
bool checkFolds(std::int64_t numFolds, std::int64_t n, std::int64_t numFold) {
  if (numFolds <= 1) {
    dataAlert("Number of folds must be at least 2!");
    return false;
  }
  if (n < numFolds) {
    dataAlert("Can't have more folds than instances!");
    return false;
  }
  // A fold outside 0 .. k-1 would copy rows past the end.
  if (numFold < 0 || numFold >= numFolds) {
    dataAlert("Fold number " + std::to_string(numFold) + " out of range 0 to " + std::to_string(numFolds - 1));
    return false;
  }
  return true;
}
}  // namespace

namespace {
// The first row and the size of fold f of k over n rows: the first n mod k
// folds hold one row more, and the folds follow each other in row order.
std::pair<std::int64_t, std::int64_t> foldBounds(std::int64_t k, std::int64_t f, std::int64_t n) {
  // Example: 10 rows and 3 folds give base size 3 and remainder 1, so the folds are rows 0..3,
  // 4..6 and 7..9.
  std::int64_t size = n / k, offset = n % k;
  if (f < n % k) {
    ++size;
    offset = f;
  }
  return {f * (n / k) + offset, size};
}
}  // namespace

// Copies the rows of fold numFold, in order, into a dataset with the same header.
std::optional<InstancesDataset> InstancesDataset::testCV(std::int64_t numFolds, std::int64_t numFold) const {
  const std::int64_t n = numInstances();
  if (!checkFolds(numFolds, n, numFold)) return std::nullopt;
  const auto [first, size] = foldBounds(numFolds, numFold, n);
  InstancesDataset test;
  test.instances(*this, size);
  copyInstances(first, test, size);
  return test;
}

// All rows except those of fold numFold: the rows before the fold, then the rows after it.
std::optional<InstancesDataset> InstancesDataset::trainCV(std::int64_t numFolds, std::int64_t numFold) const {
  const std::int64_t n = numInstances();
  if (!checkFolds(numFolds, n, numFold)) return std::nullopt;
  const auto [first, size] = foldBounds(numFolds, numFold, n);
  InstancesDataset train;
  train.instances(*this, n - size);
  copyInstances(0, train, first);
  copyInstances(first + size, train, n - first - size);
  return train;
}

// Same rows as trainCV, shuffled with the shared random source.
std::optional<InstancesDataset> InstancesDataset::trainCVRand(std::int64_t numFolds, std::int64_t numFold) const {
  auto train = trainCV(numFolds, numFold);
  if (train) train->randomize();
  return train;
}

InstancesDataset InstancesDataset::resample() const { return resample(RandomSource::shared()); }

// Draws numInstances() rows with replacement; each copy keeps its own weight.
InstancesDataset InstancesDataset::resample(RandomSource& random) const {
  InstancesDataset out;
  out.instances(*this, numInstances());
  const std::int64_t n = numInstances();
  for (std::int64_t i = 0; i < n; ++i) out.add(instance(random.nextInt(n)));
  return out;
}

// Uses the rows' own weights as the sampling weights.
std::optional<InstancesDataset> InstancesDataset::resampleWithWeights() const {
  std::vector<double> weights;
  for (const auto& row : m_Instances) weights.push_back(row.weight());
  return resampleWithWeights(weights);
}

std::optional<InstancesDataset> InstancesDataset::resampleWithWeights(const std::vector<double>& weights) const {
  return resampleWithWeights(weights, RandomSource::shared());
}

std::optional<InstancesDataset> InstancesDataset::resampleWithWeights(const std::vector<double>& weights,
                                                                      RandomSource& random) const {
  // The weights must line up one-to-one with the rows.
  const auto n = static_cast<std::int64_t>(m_Instances.size());
  if (static_cast<std::int64_t>(weights.size()) != n) {
    dataAlert("weights length != numInstances.");
    return std::nullopt;
  }
  InstancesDataset out;
  out.instances(*this, n);
  // An empty dataset gives an empty sample without checking or drawing anything.
  if (n == 0) return out;
  double sumW = 0;
  for (double w : weights) {
    // Zero weights are allowed here; such rows just can never be drawn.
    if (w < 0 || std::isnan(w)) {
      dataAlert("Weights have to be positive.");
      return std::nullopt;
    }
    sumW += w;
  }
  if (!(sumW > 0)) {
    dataAlert("Weights have to be positive.");  // all zero: nothing can be drawn
    return std::nullopt;
  }
  // Sorted uniform draws laid over the cumulative weights.
  std::vector<double> p(static_cast<std::size_t>(n));
  double s = 0;
  for (auto& v : p) {
    // The small offset keeps every step positive, so the points strictly increase and s cannot be
    // 0.
    s += random.nextDouble() + 1e-12;
    v = s;
  }
  // Scales the points onto 0..sumW; the sorted points then fall into rows in proportion to their
  // weights.
  for (auto& v : p) v = v / s * sumW;
  // Pinned to sumW so rounding cannot leave the last point above the running total.
  p.back() = sumW;
  std::int64_t k = 0, l = 0;
  double acc = 0;
  out.reserve(n);
  // l walks the rows and k the points; a row is copied once for each point that its weight range
  // covers.
  while (k < n && l < n) {
    // acc adds the same weights in the same order as sumW, so at the last weighted row it equals
    // sumW and every point is used.
    acc += weights[static_cast<std::size_t>(l)];
    while (k < n && acc >= p[static_cast<std::size_t>(k)] && weights[static_cast<std::size_t>(l)] > 0) {
      Instance copy = instance(l);
      // Drawn copies carry weight 1; the original weights are spent in the drawing.
      copy.setWeight(1.0);
      out.add(std::move(copy));
      ++k;
    }
    ++l;
  }
  return out;
}

// Fixed-width table with one line per attribute, built from attributeStats; percentages come from
// the stats object.
std::string InstancesDataset::toSummaryString() const {
  auto padL = [](const std::string& s, int w) { return Utilities::padLeft(s, w); };
  auto padR = [](const std::string& s, int w) { return Utilities::padRight(s, w); };
  std::string out = "Relation Name:  " + m_RelationName + "\nNum Instances:  " + std::to_string(numInstances()) +
                    "\nNum Attributes:" + std::to_string(numAttributes()) + "\n\n";
  out += "     " + padR("Name", 25) + padL("Type", 5) + padR("Nom", 5) + padL("Int", 5) + padR("Real", 5) +
         padL("Missing", 12) + padL("Unique", 12) + padL("Dist", 6) + "\n";
  for (std::int64_t i = 0; i < numAttributes(); ++i) {
    const auto& a = *attributeIndex(i);
    const AttributeStats s = attributeStats(i);
    auto pct = [&](std::int64_t x) { return std::to_string(s.percent(x)); };
    out += padL(std::to_string(i + 1), 4) + " " + padR(a.name(), 25) + " ";
    // Numeric, date and type codes below 0 or above 4 take the numeric layout, with 0 in the
    // nominal column.
    if (a.type() == AttributeProperties::NUMERIC || a.type() == AttributeProperties::DATE ||
        a.type() < 0 || a.type() > 4) {
      const char* t = a.type() == AttributeProperties::NUMERIC ? "Num" : a.type() == AttributeProperties::DATE ? "Dat" : "???";
      out += padL(t, 4) + " " + padL("0", 3) + "% " + padL(pct(s.intCount), 3) + "% " + padL(pct(s.realCount), 3) + "% ";
    } else {
      // Nominal, string and relational attributes put their integer share in the nominal column
      // and 0 in the integer column.
      const char* t = a.isNominal() ? "Nom" : a.isString() ? "Str" : "Rel";
      out += padL(t, 4) + " " + padL(pct(s.intCount), 3) + "% " + padL("0", 3) + "% " + padL(pct(s.realCount), 3) + "% ";
    }
    out += padL(std::to_string(s.missingCount), 5) + " /" + padL(pct(s.missingCount), 3) + "% " +
           padL(std::to_string(s.uniqueCount), 5) + " /" + padL(pct(s.uniqueCount), 5) + "% " +
           padL(std::to_string(s.distinctCount), 5) + " \n";
  }
  return out;
}

// --------------------------------------------------------------------- archive

void InstancesDataset::encodeWithCoder(KeyedArchiver& coder) const {
  // Header first, then rows, name and class index, each under its own key.
  coder.encodeObjectArray(m_Attributes, "Attributes");
  ArchiveValue::Array rows;
  rows.reserve(m_Instances.size());
  for (const auto& row : m_Instances) rows.push_back(coder.objectValue(&row));
  coder.encodeValue(ArchiveValue(std::move(rows)), "Instances");
  coder.encodeString(m_RelationName, "RelationName");
  coder.encodeInt(m_ClassIndex, "ClassIndex");
}

void InstancesDataset::initWithCoder(KeyedUnarchiver& coder) {
  // Null attributes from the archive are dropped, so the header only holds decodable entries.
  m_Attributes.clear();
  for (auto& a : coder.decodeObjectArray<AttributeProperties>("Attributes"))
    if (a) m_Attributes.push_back(std::move(a));
  renumberAttributes();  // a damaged archive must not point an attribute past the rows' values
  m_Instances.clear();
  for (auto& row : coder.decodeObjectArray<Instance>("Instances")) {
    if (!row) continue;
    // Rows are checked against the header just decoded; a length mismatch is reported to the coder
    // and the row is left out.
    if (row->numValues() != numAttributes()) {
      coder.fail("a row of " + std::to_string(row->numValues()) + " values in a dataset of " +
                 std::to_string(numAttributes()) + " attributes");
      continue;
    }
    // The row is copied in and relinked to this dataset.
    add(*row);
  }
  m_RelationName = coder.decodeString("RelationName");
  m_ClassIndex = coder.decodeInt("ClassIndex", -1);
  // Only an index past the header is reset; a negative one already means no class.
  if (m_ClassIndex >= numAttributes()) m_ClassIndex = -1;
}

}  // namespace velto
