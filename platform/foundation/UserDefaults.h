#pragma once
// Per-user settings: stored values over registered (factory) defaults that are
// never written. Backed by a property-list file, written atomically by
// synchronize. Safe from several threads.
#include <expected>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "platform/foundation/PropertyList.h"

namespace velto {

class UserDefaults {
 public:
  // Posted on the default notification centre after a stored value changes,
  // with the key (std::string) as object.
  static constexpr const char* didChangeNotification = "UserDefaultsDidChange";

  // Reads the file when it exists. An unreadable file is kept aside as
  // "<file>.unreadable" (so the next write does not destroy it) and logged.
  explicit UserDefaults(std::string filePath);
  UserDefaults(const UserDefaults&) = delete;
  UserDefaults& operator=(const UserDefaults&) = delete;

  // The process's defaults: <config folder>/UserDefaults.plist.
  static UserDefaults& standardUserDefaults();

  const std::string& path() const { return path_; }

  // Adds to the registered defaults (later registrations win per key).
  void registerDefaults(const PlistDictionary& defaults);
  PlistDictionary registeredDefaults() const;

  // The stored value, else the registered one, else nothing (a None value).
  PropertyListValue objectForKey(std::string_view key) const;
  // True when a value is stored (registered defaults do not count).
  bool hasStoredValue(std::string_view key) const;
  // Storing a None value removes the entry.
  void setObject(PropertyListValue value, std::string_view key);
  void removeObjectForKey(std::string_view key);

  bool boolForKey(std::string_view key) const { return objectForKey(key).boolValue(); }
  long long integerForKey(std::string_view key) const { return objectForKey(key).integerValue(); }
  double doubleForKey(std::string_view key) const { return objectForKey(key).realValue(); }
  float floatForKey(std::string_view key) const { return static_cast<float>(doubleForKey(key)); }
  std::optional<std::string> stringForKey(std::string_view key) const;
  std::optional<PlistArray> arrayForKey(std::string_view key) const;
  std::optional<PlistDictionary> dictionaryForKey(std::string_view key) const;
  std::optional<PlistData> dataForKey(std::string_view key) const;
  std::optional<PlistDate> dateForKey(std::string_view key) const;

  void setBool(bool value, std::string_view key) { setObject(value, key); }
  void setInteger(long long value, std::string_view key) { setObject(value, key); }
  void setDouble(double value, std::string_view key) { setObject(value, key); }
  void setFloat(float value, std::string_view key) { setObject(static_cast<double>(value), key); }
  void setString(std::string value, std::string_view key) { setObject(std::move(value), key); }

  // Registered defaults overlaid by the stored values.
  PlistDictionary dictionaryRepresentation() const;
  // Writes pending changes to the file (creating its folder); nothing to do is success.
  std::expected<void, IoError> synchronize();

 private:
  std::string path_;
  mutable std::mutex mutex_;
  std::mutex writeMutex_;  // one synchronize at a time, so writes land in order
  PlistDictionary values_;
  PlistDictionary registered_;
  bool dirty_ = false;
};

}  // namespace velto
