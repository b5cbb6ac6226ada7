#pragma once
// Property-list values and the XML property-list format: dict, array, string,
// integer, real, true/false, date and data. Reading is on libxml2 with entity
// substitution and network access off; files are written atomically.
#include <chrono>
#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace velto {

struct IoError {
  std::string message;
};

class PropertyListValue;
using PlistArray = std::vector<PropertyListValue>;
using PlistDictionary = std::map<std::string, PropertyListValue, std::less<>>;
using PlistData = std::vector<std::uint8_t>;
using PlistDate = std::chrono::system_clock::time_point;

class PropertyListValue {
 public:
  enum class Type { None, Boolean, Integer, Real, String, Date, Data, Array, Dictionary };

  PropertyListValue() = default;
  PropertyListValue(bool v) : v_(v) {}
  PropertyListValue(int v) : v_(static_cast<long long>(v)) {}
  PropertyListValue(long v) : v_(static_cast<long long>(v)) {}
  PropertyListValue(long long v) : v_(v) {}
  PropertyListValue(unsigned long v) : v_(static_cast<long long>(v)) {}
  PropertyListValue(unsigned long long v) : v_(static_cast<long long>(v)) {}
  PropertyListValue(float v) : v_(static_cast<double>(v)) {}
  PropertyListValue(double v) : v_(v) {}
  PropertyListValue(std::string v) : v_(std::move(v)) {}
  PropertyListValue(const char* v) : v_(std::string(v)) {}
  PropertyListValue(std::string_view v) : v_(std::string(v)) {}
  PropertyListValue(PlistDate v) : v_(v) {}
  PropertyListValue(PlistData v) : v_(std::move(v)) {}
  PropertyListValue(PlistArray v) : v_(std::move(v)) {}
  PropertyListValue(PlistDictionary v) : v_(std::move(v)) {}

  Type type() const { return static_cast<Type>(v_.index()); }
  bool isNone() const { return type() == Type::None; }
  bool isNumber() const { return type() == Type::Boolean || type() == Type::Integer || type() == Type::Real; }

  // Numbers convert among themselves (true is 1); a string is parsed as a
  // number ("YES"/"true" are true); anything else gives false or 0.
  bool boolValue() const;
  long long integerValue() const;
  double realValue() const;

  // The held value or null when the value is of another type.
  const std::string* string() const { return std::get_if<std::string>(&v_); }
  const PlistDate* date() const { return std::get_if<PlistDate>(&v_); }
  const PlistData* data() const { return std::get_if<PlistData>(&v_); }
  const PlistArray* array() const { return std::get_if<PlistArray>(&v_); }
  const PlistDictionary* dictionary() const { return std::get_if<PlistDictionary>(&v_); }
  PlistArray* array() { return std::get_if<PlistArray>(&v_); }
  PlistDictionary* dictionary() { return std::get_if<PlistDictionary>(&v_); }

  // Dictionary lookup; null when this is no dictionary or the key is missing.
  const PropertyListValue* find(std::string_view key) const;

  // A date before any the format writes; written as "0001-01-01T00:00:00Z".
  static PlistDate distantPast() { return PlistDate::min(); }
  static PlistDate distantFuture() { return PlistDate::max(); }

  friend bool operator==(const PropertyListValue&, const PropertyListValue&) = default;

 private:
  std::variant<std::monostate, bool, long long, double, std::string, PlistDate, PlistData, PlistArray,
               PlistDictionary>
      v_;
};

class PropertyList {
 public:
  static std::expected<PropertyListValue, IoError> parse(std::string_view xml);
  static std::string serialize(const PropertyListValue& value);

  static std::expected<PropertyListValue, IoError> readFile(const std::string& path);
  // The root must be a dictionary.
  static std::expected<PlistDictionary, IoError> readDictionaryFile(const std::string& path);
  // Writes a temporary file in the same folder and renames it over the target,
  // so a crash leaves either the old file or the new one.
  static std::expected<void, IoError> writeFile(const PropertyListValue& value, const std::string& path);

  // Dates as the format writes them: "2026-12-12T02:30:31Z".
  static std::string formatDate(PlistDate date);
  static std::optional<PlistDate> parseDate(std::string_view text);
  static std::string base64Encode(const PlistData& data);
  static std::optional<PlistData> base64Decode(std::string_view text);
};

// Writes bytes to a file through a temporary file in the same folder and a
// rename; the folder must exist.
std::expected<void, IoError> writeFileAtomically(const std::string& path, std::string_view bytes);

}  // namespace velto
