#pragma once
// The object model of a store: entities with typed attributes and
// relationships, values, object ids and the error type of store operations.
#include <chrono>
#include <compare>
#include <cstdint>
#include <expected>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace velto::store {

enum class StoreErrorCode {
  InvalidArgument,       // bad request, unknown entity or key
  NoStore,               // the context or coordinator has no store for the entity
  IncompatibleSchema,    // the store's schema cannot be migrated to the model
  Io,                    // file or database failure
  Constraint,            // a uniqueness constraint failed on save
  InternalInconsistency, // the file contradicts itself
  UnknownStoreType,
};

struct StoreError {
  StoreErrorCode code = StoreErrorCode::Io;
  std::string message;
};

template <class T>
using Result = std::expected<T, StoreError>;

inline std::unexpected<StoreError> storeError(StoreErrorCode code, std::string message) {
  return std::unexpected(StoreError{code, std::move(message)});
}

using Date = std::chrono::system_clock::time_point;
using Bytes = std::vector<std::uint8_t>;

// An attribute value; monostate is an absent (nil) value.
using Value = std::variant<std::monostate, std::string, std::int64_t, double, bool, Date, Bytes>;

inline bool isNull(const Value& v) { return std::holds_alternative<std::monostate>(v); }
// The text of a value as its description: strings unchanged, numbers as decimal text.
std::string describe(const Value& v);
// Orders values of one kind; absent values sort first, mixed kinds by kind.
int compareValues(const Value& a, const Value& b);

enum class AttributeType { Integer16, Integer32, Integer64, Decimal, Double, Float, Boolean, String, Date, Binary };

struct AttributeDescription {
  std::string name;
  AttributeType type = AttributeType::String;
  bool transient = false;
  std::string columnName;  // SQL column; empty means the attribute's name
  Value defaultValue{};

  const std::string& column() const { return columnName.empty() ? name : columnName; }
};

enum class DeleteRule { Nullify, Cascade, NoAction };

struct RelationshipDescription {
  std::string name;
  std::string destinationEntity;
  std::string inverseName;  // empty: no inverse
  bool toMany = false;
  DeleteRule deleteRule = DeleteRule::Nullify;
  bool transient = false;
};

class ManagedObject;

class EntityDescription {
 public:
  using Factory = std::function<std::shared_ptr<ManagedObject>()>;

  EntityDescription() = default;
  explicit EntityDescription(std::string name) : name_(std::move(name)) {}

  const std::string& name() const { return name_; }
  EntityDescription& addAttribute(AttributeDescription a);
  EntityDescription& addAttribute(std::string name, AttributeType type = AttributeType::String);
  EntityDescription& addRelationship(RelationshipDescription r);
  // Attributes whose value must be unique among the entity's objects.
  EntityDescription& setUniquenessConstraint(std::vector<std::string> attributes);
  // The record class: made for every object of the entity.
  EntityDescription& setFactory(Factory f);

  const std::vector<AttributeDescription>& attributes() const { return attributes_; }
  const std::vector<RelationshipDescription>& relationships() const { return relationships_; }
  // Property names in declaration order, attributes and relationships interleaved as added.
  const std::vector<std::string>& propertyNames() const { return propertyOrder_; }
  const std::vector<std::string>& uniquenessConstraint() const { return unique_; }
  const AttributeDescription* attribute(std::string_view name) const;
  const RelationshipDescription* relationship(std::string_view name) const;
  std::shared_ptr<ManagedObject> makeObject() const;

 private:
  std::string name_;
  std::vector<AttributeDescription> attributes_;
  std::vector<RelationshipDescription> relationships_;
  std::vector<std::string> propertyOrder_;
  std::vector<std::string> unique_;
  Factory factory_;
};

class ObjectModel {
 public:
  // The version grows with every additive change; stores remember the version they were written with.
  explicit ObjectModel(int version = 1) : version_(version) {}
  EntityDescription& addEntity(EntityDescription e);
  const EntityDescription* entity(std::string_view name) const;
  const std::vector<EntityDescription>& entities() const { return entities_; }
  int version() const { return version_; }
  // Checks that relationships name existing entities and matching inverses.
  Result<void> validate() const;

 private:
  int version_;
  std::vector<EntityDescription> entities_;
};

// Identifies one object: its entity, its store and its reference in the store.
// Objects inserted but not yet saved carry a temporary id.
struct ObjectID {
  std::string entity;
  std::string store;      // store identifier; empty for temporary ids
  std::string reference;  // the store's key (row number or reference text)
  bool temporary = false;

  auto operator<=>(const ObjectID&) const = default;
  bool operator==(const ObjectID&) const = default;
  std::string uriText() const;
};

}  // namespace velto::store
