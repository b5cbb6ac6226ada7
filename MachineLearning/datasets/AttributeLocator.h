/*
 * Declares AttributeLocator and its two subclasses, which fix the type code passed to the building
 * calls. One of the attributeLocator overloads fills a locator; after that the getters give the
 * allowed positions, the positions of matching attributes and the positions holding sub-locators.
 * getActualIndex and getLocator take positions within the allowed list, which is what
 * getAttributeIndices and getLocatorIndices return. The static copy methods of the subclasses use
 * a pair of locators to move values between headers.
 */
#pragma once
// Finds the attributes of one type (string or relational) among allowed
// positions of a header, and re-maps such values when rows change header.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace velto {

class InstancesDataset;
class Instance;
class KeyedArchiver;
class KeyedUnarchiver;

class AttributeLocator {
 public:
  AttributeLocator() = default;
  virtual ~AttributeLocator() = default;

  void attributeLocator(const InstancesDataset& data, std::int64_t type);
  void attributeLocator(const InstancesDataset& data, std::int64_t type, std::int64_t fromIndex, std::int64_t toIndex);
  void attributeLocator(const InstancesDataset& data, std::int64_t type, const std::vector<std::int64_t>& indices);
  void initialize(const InstancesDataset& data, std::int64_t type, const std::vector<std::int64_t>& indices);
  void locate();
  std::vector<std::int64_t> find(bool findAtts) const;

  std::int64_t getType() const { return m_Type; }
  const InstancesDataset* getData() const { return m_Data; }
  const std::vector<std::int64_t>& getAllowedIndices() const { return m_AllowedIndices; }
  const std::vector<std::int64_t>& getAttributeIndices() const { return m_Indices; }
  const std::vector<std::int64_t>& getLocatorIndices() const { return m_LocatorIndices; }
  // index must be below the number of allowed positions; operator[] does not check it.
  std::int64_t getActualIndex(std::int64_t index) const { return m_AllowedIndices[static_cast<std::size_t>(index)]; }
  const AttributeLocator* getLocator(std::int64_t index) const {
    // Null where the allowed position is not a relation-valued attribute with a header.
    return m_Locators[static_cast<std::size_t>(index)].get();
  }
  int compareTo(const AttributeLocator& other) const;
  // Uses compareTo, so the datasets are not compared.
  bool equals(const AttributeLocator& other) const { return compareTo(other) == 0; }
  std::string toString() const;

 protected:
  std::vector<std::int64_t> m_AllowedIndices;
  // Parallel to m_AllowedIndices: true where that attribute has type m_Type.
  std::vector<bool> m_Attributes;
  // Parallel to m_AllowedIndices; entries are null where there is no nested header.
  std::vector<std::shared_ptr<AttributeLocator>> m_Locators;
  // -1 until a building call sets the type.
  std::int64_t m_Type = -1;
  const InstancesDataset* m_Data = nullptr;  // the header the locator was built on
  // Positions within m_AllowedIndices whose attribute has the wanted type, in ascending order.
  std::vector<std::int64_t> m_Indices;
  // Positions within m_AllowedIndices that hold a sub-locator, in ascending order.
  std::vector<std::int64_t> m_LocatorIndices;
};

class StringLocator : public AttributeLocator {
 public:
  void stringLocator(const InstancesDataset& data) { attributeLocator(data, 2); }
  void stringLocator(const InstancesDataset& data, std::int64_t fromIndex, std::int64_t toIndex) {
    attributeLocator(data, 2, fromIndex, toIndex);
  }
  void stringLocator(const InstancesDataset& data, const std::vector<std::int64_t>& indices) {
    attributeLocator(data, 2, indices);
  }
  // A copy is a new, empty locator: it is rebuilt from its header when needed.
  StringLocator copy() const { return {}; }

  static void copyStringValues(Instance& inst, const InstancesDataset& destDataset, const AttributeLocator& strAtts);
  static void copyStringValues(Instance& inst, bool instSrcCompat, const InstancesDataset& srcDataset,
                               const AttributeLocator& srcLoc, const InstancesDataset& destDataset,
                               const AttributeLocator& destLoc);

  static std::string archiveClassName() { return "StringLocator"; }
  // Encoding and decoding store nothing, so an archived locator comes back empty and must be built
  // again.
  void encodeWithCoder(KeyedArchiver&) const {}
  void initWithCoder(KeyedUnarchiver&) {}
};

class RelationalLocator : public AttributeLocator {
 public:
  void relationalLocator(const InstancesDataset& data) { attributeLocator(data, 4); }
  void relationalLocator(const InstancesDataset& data, std::int64_t fromIndex, std::int64_t toIndex) {
    attributeLocator(data, 4, fromIndex, toIndex);
  }
  void relationalLocator(const InstancesDataset& data, const std::vector<std::int64_t>& indices) {
    attributeLocator(data, 4, indices);
  }
  // Like StringLocator::copy, returns an empty locator.
  RelationalLocator copy() const { return {}; }

  static void copyRelationalValues(Instance& inst, const InstancesDataset& destDataset,
                                   const AttributeLocator& strAtts);
  static void copyRelationalValues(Instance& inst, bool instSrcCompat, const InstancesDataset& srcDataset,
                                   const AttributeLocator& srcLoc, const InstancesDataset& destDataset,
                                   const AttributeLocator& destLoc);

  static std::string archiveClassName() { return "RelationalLocator"; }
  // As for StringLocator, archiving carries no state.
  void encodeWithCoder(KeyedArchiver&) const {}
  void initWithCoder(KeyedUnarchiver&) {}
};

}  // namespace velto
