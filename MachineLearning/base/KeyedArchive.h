#pragma once
// The workbench's keyed archive: objects write themselves under string keys,
// and every object is written once and referred to by number afterwards, so
// shared and cyclic references come back as shared and cyclic references.
//
// An archivable class T provides
//   static std::string archiveClassName();
//   void encodeWithCoder(KeyedArchiver&) const;
//   void initWithCoder(KeyedUnarchiver&);
// and is default-constructible. Deep copies go through archive()/unarchive().
#include <cstdint>
#include <expected>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <variant>
#include <vector>

#include "platform/core/OrderedMap.h"

namespace velto {

struct ArchiveRef {
  std::int64_t id = 0;
  bool operator==(const ArchiveRef&) const = default;
};

struct ArchiveValue {
  using Array = std::vector<ArchiveValue>;
  std::variant<std::monostate, bool, std::int64_t, double, std::string, Array, ArchiveRef> data;

  ArchiveValue() = default;
  ArchiveValue(bool v) : data(v) {}
  ArchiveValue(std::int64_t v) : data(v) {}
  ArchiveValue(double v) : data(v) {}
  ArchiveValue(std::string v) : data(std::move(v)) {}
  ArchiveValue(Array v) : data(std::move(v)) {}
  ArchiveValue(ArchiveRef v) : data(v) {}

  bool isNull() const { return std::holds_alternative<std::monostate>(data); }
};

struct ArchivedObject {
  std::string className;
  OrderedMap<std::string, ArchiveValue> fields;
};

class KeyedArchiver {
 public:
  void encodeBool(bool value, std::string_view key) { put(key, ArchiveValue(value)); }
  void encodeInt(std::int64_t value, std::string_view key) { put(key, ArchiveValue(value)); }
  void encodeDouble(double value, std::string_view key) { put(key, ArchiveValue(value)); }
  void encodeString(std::string_view value, std::string_view key) { put(key, ArchiveValue(std::string(value))); }
  void encodeDoubleArray(const std::vector<double>& values, std::string_view key);
  void encodeStringArray(const std::vector<std::string>& values, std::string_view key);
  // A dictionary of texts, kept in the given order (key, value, key, value ...).
  void encodeStringPairs(const std::vector<std::pair<std::string, std::string>>& pairs, std::string_view key);
  void encodeValue(ArchiveValue value, std::string_view key) { put(key, std::move(value)); }

  template <class T>
  void encodeObject(const T* object, std::string_view key) {
    put(key, objectValue(object));
  }
  template <class Ptr>
  void encodeObjectArray(const std::vector<Ptr>& objects, std::string_view key) {
    ArchiveValue::Array array;
    array.reserve(objects.size());
    for (const auto& o : objects) array.push_back(objectValue(std::to_address(o)));
    put(key, ArchiveValue(std::move(array)));
  }

  // The reference to an object, writing it first when it has not been written yet.
  template <class T>
  ArchiveValue objectValue(const T* object) {
    if (object == nullptr) return {};
    if (auto it = ids_.find(static_cast<const void*>(object)); it != ids_.end()) return ArchiveRef{it->second};
    const auto id = static_cast<std::int64_t>(objects_.size());
    ids_.emplace(static_cast<const void*>(object), id);
    objects_.push_back(ArchivedObject{T::archiveClassName(), {}});
    stack_.push_back(id);
    object->encodeWithCoder(*this);
    stack_.pop_back();
    return ArchiveRef{id};
  }

  template <class T>
  void setRoot(const T& root) {
    root_ = objectValue(&root);
  }
  // The archive as text (our own line format, any bytes allowed in strings).
  std::string text() const;

 private:
  void put(std::string_view key, ArchiveValue value);

  std::vector<ArchivedObject> objects_;
  std::unordered_map<const void*, std::int64_t> ids_;
  std::vector<std::int64_t> stack_;
  ArchiveValue root_;
};

class KeyedUnarchiver {
 public:
  // Parses an archive text; a malformed text gives the reason.
  static std::expected<KeyedUnarchiver, std::string> fromText(std::string_view text);

  bool containsKey(std::string_view key) const { return valueForKey(key) != nullptr; }
  const ArchiveValue* valueForKey(std::string_view key) const;

  bool decodeBool(std::string_view key, bool fallback = false);
  std::int64_t decodeInt(std::string_view key, std::int64_t fallback = 0);
  double decodeDouble(std::string_view key, double fallback = 0.0);
  std::string decodeString(std::string_view key);
  std::vector<double> decodeDoubleArray(std::string_view key);
  std::vector<std::string> decodeStringArray(std::string_view key);
  std::vector<std::pair<std::string, std::string>> decodeStringPairs(std::string_view key);
  template <class T, class Take>
  std::vector<T> decodeArray(std::string_view key, const char* what, Take take);

  template <class T>
  std::shared_ptr<T> decodeObject(std::string_view key) {
    const ArchiveValue* v = valueForKey(key);
    return v ? objectFromValue<T>(*v) : nullptr;
  }
  template <class T>
  std::vector<std::shared_ptr<T>> decodeObjectArray(std::string_view key) {
    std::vector<std::shared_ptr<T>> out;
    const ArchiveValue* v = valueForKey(key);
    if (!v) return out;
    const auto* array = std::get_if<ArchiveValue::Array>(&v->data);
    if (!array) {
      fail("an array was expected");
      return out;
    }
    for (const auto& element : *array) out.push_back(objectFromValue<T>(element));
    return out;
  }

  template <class T>
  std::shared_ptr<T> objectFromValue(const ArchiveValue& value) {
    if (value.isNull()) return nullptr;
    const auto* ref = std::get_if<ArchiveRef>(&value.data);
    if (!ref || ref->id < 0 || ref->id >= static_cast<std::int64_t>(objects_.size())) {
      fail("an object reference was expected");
      return nullptr;
    }
    const auto id = static_cast<std::size_t>(ref->id);
    if (objects_[id].className != T::archiveClassName()) {
      fail("object " + std::to_string(id) + " is a " + objects_[id].className + ", not a " + T::archiveClassName());
      return nullptr;
    }
    if (decoded_[id]) return std::static_pointer_cast<T>(decoded_[id]);
    auto object = std::make_shared<T>();
    decoded_[id] = object;
    stack_.push_back(id);
    object->initWithCoder(*this);
    stack_.pop_back();
    return object;
  }

  template <class T>
  std::shared_ptr<T> decodeRoot() {
    return objectFromValue<T>(root_);
  }

  // Set when a value had the wrong kind or a reference was bad.
  bool failed() const { return !error_.empty(); }
  const std::string& error() const { return error_; }
  // Objects that find their decoded state inconsistent report it here.
  void fail(std::string reason) {
    if (error_.empty()) error_ = std::move(reason);
  }

 private:
  std::vector<ArchivedObject> objects_;
  std::vector<std::shared_ptr<void>> decoded_;
  std::vector<std::size_t> stack_;
  ArchiveValue root_;
  std::string error_;
};

// The archive text of an object graph.
template <class T>
std::string archivedText(const T& root) {
  KeyedArchiver archiver;
  archiver.setRoot(root);
  return archiver.text();
}

// Reads an object graph back; a malformed archive or a wrong root class gives the reason.
template <class T>
std::expected<std::shared_ptr<T>, std::string> unarchiveText(std::string_view text) {
  auto unarchiver = KeyedUnarchiver::fromText(text);
  if (!unarchiver) return std::unexpected(unarchiver.error());
  auto root = unarchiver->template decodeRoot<T>();
  if (unarchiver->failed()) return std::unexpected(unarchiver->error());
  if (!root) return std::unexpected(std::string("the archive holds no object"));
  return root;
}

// A deep copy made by writing to a keyed archive and reading back.
template <class T>
std::shared_ptr<T> deepCopy(const T& object) {
  auto copy = unarchiveText<T>(archivedText(object));
  return copy ? *copy : nullptr;
}

}  // namespace velto
