/*
 * Builds AttributeLocator indexes over a dataset header and uses them to move string and
 * relational values from one header's tables into another's. Building stores the allowed attribute
 * positions, then locate() marks which of them have the wanted type and builds a sub-locator for
 * each relation-valued attribute that has a header, and find() turns those marks into positions
 * within the allowed list. remap walks a row's matching values, adds each referenced string or
 * relation to the destination attribute and writes the new table index back into the row,
 * recursing into the rows of nested relations through the sub-locators. Header mismatches raise an
 * alert and return before the row changes.
 */
#include "MachineLearning/datasets/AttributeLocator.h"

#include <cmath>

#include "MachineLearning/datasets/InstancesDataset.h"
#include "platform/core/Alert.h"

namespace velto {

void AttributeLocator::attributeLocator(const InstancesDataset& data, std::int64_t type) {
  // The whole header is covered from 0 to numAttributes() - 1; a header with no attributes gives
  // the range 0..-1, so nothing is allowed.
  attributeLocator(data, type, 0, data.numAttributes() - 1);
}

void AttributeLocator::attributeLocator(const InstancesDataset& data, std::int64_t type, std::int64_t fromIndex,
                                        std::int64_t toIndex) {
  std::vector<std::int64_t> indices;
  // Both ends are included: 2..4 gives {2, 3, 4}.
  for (std::int64_t i = fromIndex; i <= toIndex; ++i) indices.push_back(i);
  initialize(data, type, indices);
}

void AttributeLocator::attributeLocator(const InstancesDataset& data, std::int64_t type,
                                        const std::vector<std::int64_t>& indices) {
  initialize(data, type, indices);
}

void AttributeLocator::initialize(const InstancesDataset& data, std::int64_t type,
                                  const std::vector<std::int64_t>& indices) {
  // Only the address is kept, so the dataset must outlive every use of getData.
  m_Data = &data;
  m_Type = type;
  m_AllowedIndices = indices;
  // locate must run before find, which reads the flags and sub-locators it fills.
  locate();
  m_Indices = find(true);
  m_LocatorIndices = find(false);
}

void AttributeLocator::locate() {
  // Entry k of m_Attributes and m_Locators describes dataset position m_AllowedIndices[k];
  // clearing first keeps them parallel when locate runs again.
  m_Attributes.clear();
  m_Locators.clear();
  for (std::int64_t index : m_AllowedIndices) {
    const auto& a = *m_Data->attributeIndex(index);
    if (a.isRelationValued() && a.relation()) {
      auto sub = std::make_shared<AttributeLocator>();
      // The sub-locator looks for the same type over the whole nested header, so nesting of any
      // depth is covered.
      sub->attributeLocator(*a.relation(), m_Type);
      m_Locators.push_back(std::move(sub));
    } else {
      // A null entry keeps the list aligned for positions without a nested header.
      m_Locators.push_back(nullptr);
    }
    m_Attributes.push_back(a.type() == m_Type);
  }
}

// Returns positions within the allowed list, not dataset indices: with allowed {2, 5, 7} and only
// 5 of the wanted type, find(true) gives {1} and getActualIndex(1) gives 5.
std::vector<std::int64_t> AttributeLocator::find(bool findAtts) const {
  std::vector<std::int64_t> out;
  for (std::size_t k = 0; k < m_AllowedIndices.size(); ++k)
    if (findAtts ? bool(m_Attributes[k]) : m_Locators[k] != nullptr) out.push_back(static_cast<std::int64_t>(k));
  return out;
}

int AttributeLocator::compareTo(const AttributeLocator& other) const {
  // Orders by type, then by number of allowed positions, then by the positions themselves; the
  // dataset and the found positions play no part, so locators over different headers with the same
  // type and positions compare equal.
  if (m_Type != other.m_Type) return m_Type < other.m_Type ? -1 : 1;
  if (m_AllowedIndices.size() != other.m_AllowedIndices.size())
    return m_AllowedIndices.size() < other.m_AllowedIndices.size() ? -1 : 1;
  for (std::size_t k = 0; k < m_AllowedIndices.size(); ++k)
    if (m_AllowedIndices[k] != other.m_AllowedIndices[k]) return m_AllowedIndices[k] < other.m_AllowedIndices[k] ? -1 : 1;
  return 0;
}

std::string AttributeLocator::toString() const {
  std::string out;
  // One character per allowed position: '1' where the attribute has the wanted type.
  for (bool b : m_Attributes) out += b ? '1' : '0';
  return out;
}

namespace {

// The alert texts for one kind of value, so that remap and remapByHeader serve both kinds.
struct Titles {
  const char* title;
  const char* noDataset;
  const char* differentCounts;
  const char* attributeSizes;
  const char* locatorSizes;
};
const Titles kString = {"String Variable Error", "Instance has no dataset assigned -!",
                        "Source and Destination data differ in number of variables -!",
                        "Source and Destination String Indices differ in size -!",
                        "Source and Destination Locator indices differ in size -!"};
const Titles kRelational = {"Relational Attribute Error", "Instance has no dataset assigned!..",
                            "Source data and Destination differ in number of attributes!..",
                            "Source and Destination relational attributes differ in size!..",
                            "Source and Destination indices differ in size!.."};

void remap(Instance& inst, bool compat, const InstancesDataset& src, const AttributeLocator& sl,
           const InstancesDataset& dst, const AttributeLocator& dl, bool strings) {
  const Titles& t = strings ? kString : kRelational;
  // The same dataset on both sides means every index in the row is already valid there.
  if (&src == &dst) return;
  // The i-th match in the source pairs with the i-th match in the destination, so the counts must
  // agree.
  if (sl.getAttributeIndices().size() != dl.getAttributeIndices().size()) {
    runAlert(t.title, t.attributeSizes);
    return;
  }
  if (sl.getLocatorIndices().size() != dl.getLocatorIndices().size()) {
    runAlert(t.title, t.locatorSizes);
    return;
  }
  // compat says the row is laid out like the source, so its positions come from the source
  // locator; otherwise from the destination locator.
  const AttributeLocator& rl = compat ? sl : dl;
  for (std::size_t i = 0; i < sl.getAttributeIndices().size(); ++i) {
    const std::int64_t p = rl.getActualIndex(rl.getAttributeIndices()[i]);
    auto& srcAtt = *src.attributeIndex(sl.getActualIndex(sl.getAttributeIndices()[i]));
    auto& dstAtt = *dst.attributeIndex(dl.getActualIndex(dl.getAttributeIndices()[i]));
    // Positions past the row's end and missing values are skipped.
    if (p >= inst.numValues() || inst.isMissing(p)) continue;
    const auto v = static_cast<std::int64_t>(inst.valueIndex(p));
    // Both add calls return the index of an existing equal entry (equal text, or the same relation
    // object) instead of adding a duplicate; the row then stores that destination index.
    const std::int64_t k = strings ? dstAtt.addStringValue(srcAtt, v) : dstAtt.addRelation(srcAtt.relation(v));
    inst.setValue(p, static_cast<double>(k));
  }
  // For each relation-valued position, the rows of the nested relation are remapped in place
  // against the two sub-locators' headers.
  for (std::size_t i = 0; i < sl.getLocatorIndices().size(); ++i) {
    const std::int64_t p = rl.getActualIndex(rl.getLocatorIndices()[i]);
    if (p >= inst.numValues() || inst.isMissing(p)) continue;
    const AttributeLocator* ssub = sl.getLocator(sl.getLocatorIndices()[i]);
    const AttributeLocator* dsub = dl.getLocator(dl.getLocatorIndices()[i]);
    auto& srcAtt = *src.attributeIndex(sl.getActualIndex(sl.getLocatorIndices()[i]));
    auto nested = srcAtt.relation(static_cast<std::int64_t>(inst.valueIndex(p)));
    // Nothing is done when the nested relation or either sub-locator or its header is missing.
    if (!nested || !ssub || !dsub || !ssub->getData() || !dsub->getData()) continue;
    for (std::int64_t r = 0; r < nested->numInstances(); ++r)
      remap(nested->instance(r), compat, *ssub->getData(), *ssub, *dsub->getData(), *dsub, strings);
  }
}

// The row's own dataset is the source and the one locator serves both sides, so the destination
// must have the same number of attributes.
void remapByHeader(Instance& inst, const InstancesDataset& dest, const AttributeLocator& loc, bool strings) {
  const Titles& t = strings ? kString : kRelational;
  if (!inst.dataset()) {
    runAlert(t.title, t.noDataset);
    return;
  }
  if (inst.dataset()->numAttributes() != dest.numAttributes()) {
    runAlert(t.title, t.differentCounts);
    return;
  }
  remap(inst, true, *inst.dataset(), loc, dest, loc, strings);
}

}  // namespace

void StringLocator::copyStringValues(Instance& inst, const InstancesDataset& destDataset,
                                     const AttributeLocator& strAtts) {
  remapByHeader(inst, destDataset, strAtts, true);
}

void StringLocator::copyStringValues(Instance& inst, bool instSrcCompat, const InstancesDataset& srcDataset,
                                     const AttributeLocator& srcLoc, const InstancesDataset& destDataset,
                                     const AttributeLocator& destLoc) {
  remap(inst, instSrcCompat, srcDataset, srcLoc, destDataset, destLoc, true);
}

void RelationalLocator::copyRelationalValues(Instance& inst, const InstancesDataset& destDataset,
                                             const AttributeLocator& strAtts) {
  remapByHeader(inst, destDataset, strAtts, false);
}

void RelationalLocator::copyRelationalValues(Instance& inst, bool instSrcCompat, const InstancesDataset& srcDataset,
                                             const AttributeLocator& srcLoc, const InstancesDataset& destDataset,
                                             const AttributeLocator& destLoc) {
  remap(inst, instSrcCompat, srcDataset, srcLoc, destDataset, destLoc, false);
}

}  // namespace velto
