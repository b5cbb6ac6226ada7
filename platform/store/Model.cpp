/*
 * Turns values into text and orders them, builds entity descriptions step by step, looks entities
 * up by name, checks a model's relationships and uniqueness constraints, and renders object ids as
 * URI text. Every lookup is a linear scan that returns a pointer into a vector, or null when
 * nothing matches. Adding more entries to that vector can move its elements, so such pointers and
 * the reference from addEntity are only good until the next add.
 */
#include "platform/store/Model.h"

#include <cmath>

#include "platform/core/Format.h"
#include "platform/store/ObjectContext.h"

namespace velto::store {

std::string describe(const Value& v) {
  struct Visitor {
    std::string operator()(std::monostate) const { return {}; }
    std::string operator()(const std::string& s) const { return s; }
    std::string operator()(std::int64_t i) const { return text::formatInteger(i); }
    std::string operator()(double d) const { return text::formatShortest(d); }
    // Booleans describe as "1" or "0". Dates become seconds since the clock's epoch as a double,
    // written with formatShortest.
    std::string operator()(bool b) const { return b ? "1" : "0"; }
    std::string operator()(Date d) const {
      return text::formatShortest(std::chrono::duration<double>(d.time_since_epoch()).count());
    }
    // Bytes are copied out as raw characters, with no encoding.
    std::string operator()(const Bytes& b) const { return std::string(b.begin(), b.end()); }
  };
  return std::visit(Visitor{}, v);
}

namespace {
template <class T>
int cmp(const T& a, const T& b) {
  // Needs only operator<, so any type with it works; returns 0 when neither side is less.
  return a < b ? -1 : (b < a ? 1 : 0);
}
}  // namespace

int compareValues(const Value& a, const Value& b) {
  // Kinds differ: int64, double and bool compare by numeric value, so int64 3 against double 2.5
  // gives 1, and true against int64 1 gives 0. Any other mix orders by variant index, so an absent
  // value (index 0) sorts before a string (index 1).
  if (a.index() != b.index()) {
    // Numbers of different kinds still compare by value.
    auto num = [](const Value& v) -> std::optional<double> {
      if (auto i = std::get_if<std::int64_t>(&v)) return static_cast<double>(*i);
      if (auto d = std::get_if<double>(&v)) return *d;
      if (auto b = std::get_if<bool>(&v)) return *b ? 1.0 : 0.0;
      return std::nullopt;
    };
    auto x = num(a), y = num(b);
    if (x && y) return cmp(*x, *y);
    return cmp(a.index(), b.index());
  }
  // Same kind: two absent values are equal; other kinds use their own operator<, and Bytes (index
  // 6) compare element by element.
  switch (a.index()) {
    case 0: return 0;
    case 1: return cmp(std::get<1>(a), std::get<1>(b));
    case 2: return cmp(std::get<2>(a), std::get<2>(b));
    case 3: return cmp(std::get<3>(a), std::get<3>(b));
    case 4: return cmp(std::get<4>(a), std::get<4>(b));
    case 5: return cmp(std::get<5>(a), std::get<5>(b));
    default: return cmp(std::get<6>(a), std::get<6>(b));
  }
}

// The name also goes into propertyOrder_, which keeps attributes and relationships in call order.
// Names are not checked for duplicates; lookups find the first match.
EntityDescription& EntityDescription::addAttribute(AttributeDescription a) {
  propertyOrder_.push_back(a.name);
  attributes_.push_back(std::move(a));
  return *this;
}

EntityDescription& EntityDescription::addAttribute(std::string name, AttributeType type) {
  AttributeDescription a;
  a.name = std::move(name);
  a.type = type;
  return addAttribute(std::move(a));
}

EntityDescription& EntityDescription::addRelationship(RelationshipDescription r) {
  propertyOrder_.push_back(r.name);
  relationships_.push_back(std::move(r));
  return *this;
}

EntityDescription& EntityDescription::setUniquenessConstraint(std::vector<std::string> attributes) {
  unique_ = std::move(attributes);
  return *this;
}

EntityDescription& EntityDescription::setFactory(Factory f) {
  factory_ = std::move(f);
  return *this;
}

const AttributeDescription* EntityDescription::attribute(std::string_view name) const {
  for (const auto& a : attributes_)
    if (a.name == name) return &a;
  return nullptr;
}

const RelationshipDescription* EntityDescription::relationship(std::string_view name) const {
  for (const auto& r : relationships_)
    if (r.name == name) return &r;
  return nullptr;
}

// With no factory set, objects are plain ManagedObject instances.
std::shared_ptr<ManagedObject> EntityDescription::makeObject() const {
  if (factory_) return factory_();
  return std::make_shared<ManagedObject>();
}

EntityDescription& ObjectModel::addEntity(EntityDescription e) {
  entities_.push_back(std::move(e));
  return entities_.back();
}

const EntityDescription* ObjectModel::entity(std::string_view name) const {
  for (const auto& e : entities_)
    if (e.name() == name) return &e;
  return nullptr;
}

// Returns the first problem found; an empty model passes. A named inverse must exist on the
// destination entity, name this relationship back and point at this entity. Uniqueness names must
// be attributes; relationship names fail.
Result<void> ObjectModel::validate() const {
  for (const auto& e : entities_) {
    for (const auto& r : e.relationships()) {
      const EntityDescription* dest = entity(r.destinationEntity);
      if (!dest)
        return storeError(StoreErrorCode::InvalidArgument,
                          "relationship '" + r.name + "' of '" + e.name() + "' names no entity");
      if (!r.inverseName.empty()) {
        const RelationshipDescription* inv = dest->relationship(r.inverseName);
        if (!inv || inv->inverseName != r.name || inv->destinationEntity != e.name())
          return storeError(StoreErrorCode::InvalidArgument,
                            "relationship '" + r.name + "' of '" + e.name() + "' has no matching inverse");
      }
    }
    for (const auto& u : e.uniquenessConstraint())
      if (!e.attribute(u))
        return storeError(StoreErrorCode::InvalidArgument, "uniqueness constraint names no attribute: " + u);
  }
  return {};
}

std::string ObjectID::uriText() const {
  return std::string(temporary ? "x-temporary://" : "x-store://") + store + "/" + entity + "/" + reference;
}

}  // namespace velto::store
