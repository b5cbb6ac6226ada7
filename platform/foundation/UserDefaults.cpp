/*
 * Keeps stored values in values_ over registered defaults in registered_, with both maps guarded
 * by mutex_. Reads look in values_ first, then registered_. setObject changes values_, marks
 * dirty_ and then posts a change notice. synchronize takes a snapshot under mutex_ and writes it
 * while holding only writeMutex_, so readers and setters are not blocked during the file write.
 */
#include "platform/foundation/UserDefaults.h"

#include <filesystem>

#include "platform/core/Log.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/Paths.h"

namespace velto {

UserDefaults::UserDefaults(std::string filePath) : path_(std::move(filePath)) {
  std::error_code ec;
  // A missing file, or an error while checking for it, is no error: the object starts with no
  // stored values.
  if (!std::filesystem::exists(path_, ec)) return;
  auto read = PropertyList::readDictionaryFile(path_);
  if (read) {
    values_ = std::move(*read);
    return;
  }
  // A copy kept aside earlier is not replaced: pick the next free name.
  std::string aside = path_ + ".unreadable";
  // Takes the first free name, so if ".unreadable" and ".unreadable.1" both exist, the file goes
  // to ".unreadable.2".
  for (int n = 1; std::filesystem::exists(aside, ec) && n < 1000; ++n)
    aside = path_ + ".unreadable." + std::to_string(n);
  std::filesystem::rename(path_, aside, ec);
  // The rename failed, so the file stays where it is and values_ stays empty.
  if (ec) {
    log::error("Cannot read the user defaults (" + read.error().message + ") nor keep the file aside (" +
               ec.message() + ")");
    return;
  }
  log::error("Cannot read the user defaults (" + read.error().message + "); the file is kept as " + aside);
}

UserDefaults& UserDefaults::standardUserDefaults() {
  // A function-local static, so it is built on the first call only, and that initialization is
  // thread-safe.
  static UserDefaults defaults(paths::configFolder() + "/UserDefaults.plist");
  return defaults;
}

void UserDefaults::registerDefaults(const PlistDictionary& defaults) {
  std::lock_guard lock(mutex_);
  for (auto& [k, v] : defaults) registered_.insert_or_assign(k, v);
}

PlistDictionary UserDefaults::registeredDefaults() const {
  std::lock_guard lock(mutex_);
  return registered_;
}

PropertyListValue UserDefaults::objectForKey(std::string_view key) const {
  std::lock_guard lock(mutex_);
  if (auto it = values_.find(key); it != values_.end()) return it->second;
  if (auto it = registered_.find(key); it != registered_.end()) return it->second;
  return {};
}

bool UserDefaults::hasStoredValue(std::string_view key) const {
  std::lock_guard lock(mutex_);
  return values_.find(key) != values_.end();
}

void UserDefaults::setObject(PropertyListValue value, std::string_view key) {
  {
    std::lock_guard lock(mutex_);
    auto it = values_.find(key);
    if (value.isNone()) {
      // Removing a key that is absent changes nothing, so it neither marks dirty_ nor posts.
      if (it == values_.end()) return;
      values_.erase(it);
    } else if (it == values_.end()) {
      values_.emplace(std::string(key), std::move(value));
    } else {
      it->second = std::move(value);
    }
    dirty_ = true;
  }
  // Posted after the lock is released, so observers may call back into this object without
  // deadlocking on the non-recursive mutex_.
  NotificationCenter::defaultCenter().post(didChangeNotification, std::string(key));
}

void UserDefaults::removeObjectForKey(std::string_view key) { setObject(PropertyListValue(), key); }

std::optional<std::string> UserDefaults::stringForKey(std::string_view key) const {
  auto v = objectForKey(key);
  if (auto* s = v.string()) return *s;
  return std::nullopt;
}

std::optional<PlistArray> UserDefaults::arrayForKey(std::string_view key) const {
  auto v = objectForKey(key);
  // v is a local copy, so moving out of it leaves the stored value untouched.
  if (auto* a = v.array()) return std::move(*a);
  return std::nullopt;
}

std::optional<PlistDictionary> UserDefaults::dictionaryForKey(std::string_view key) const {
  auto v = objectForKey(key);
  if (auto* d = v.dictionary()) return std::move(*d);
  return std::nullopt;
}

std::optional<PlistData> UserDefaults::dataForKey(std::string_view key) const {
  auto v = objectForKey(key);
  if (auto* d = v.data()) return *d;
  return std::nullopt;
}

std::optional<PlistDate> UserDefaults::dateForKey(std::string_view key) const {
  auto v = objectForKey(key);
  if (auto* d = v.date()) return *d;
  return std::nullopt;
}

PlistDictionary UserDefaults::dictionaryRepresentation() const {
  std::lock_guard lock(mutex_);
  PlistDictionary all = registered_;
  // Stored values replace registered ones under the same key.
  for (auto& [k, v] : values_) all.insert_or_assign(k, v);
  return all;
}

std::expected<void, IoError> UserDefaults::synchronize() {
  std::lock_guard writing(writeMutex_);
  PlistDictionary snapshot;
  {
    std::lock_guard lock(mutex_);
    if (!dirty_) return {};
    snapshot = values_;
    // Cleared before the write, so a change made during the write sets dirty_ again and is saved
    // by the next call.
    dirty_ = false;
  }
  auto folder = std::filesystem::path(path_).parent_path().string();
  // An empty parent means a bare file name, so there is no folder to create.
  std::expected<void, IoError> written = folder.empty() ? std::expected<void, IoError>() : paths::createFolder(folder);
  if (written) written = PropertyList::writeFile(PropertyListValue(std::move(snapshot)), path_);
  if (!written) {
    std::lock_guard lock(mutex_);
    dirty_ = true;  // try again at the next synchronize
  }
  return written;
}

}  // namespace velto
