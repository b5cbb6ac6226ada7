// The store's view of the application's preferences and keychain.
#include "VeltoRSSFeedReader/store/StoreSettings.h"

#include <mutex>

#include "VeltoMarketScope/KeyChain.h"
#include "VeltoMarketScope/Preferences.h"

namespace velto::news::settings {
namespace {

// Every setting below goes through the application's standard preferences object.
Preferences& preferences() { return Preferences::standardPreferences(); }

// The resources folder starts as the build-time VELTO_NEWSSTORE_RESOURCES value and can be
// replaced at run time. The mutex guards reads against a concurrent setResourcesFolder.
struct Resources {
  std::mutex mutex;
  std::string folder = VELTO_NEWSSTORE_RESOURCES;
};

Resources& resources() {
  // A function-local static, created on first use.
  static Resources r;
  return r;
}

}  // namespace

std::string defaultDatabase() { return preferences().defaultDatabase(); }
void setDefaultDatabase(const std::string& path) { preferences().setDefaultDatabase(path); }
long long foldersTreeSortMethod() { return preferences().foldersTreeSortMethod(); }
void setFoldersTreeSortMethod(long long method) { preferences().setFoldersTreeSortMethod(method); }
bool boolForKey(const std::string& key) { return preferences().boolForKey(key); }
void setBoolForKey(const std::string& key, bool value) { preferences().setBool(value, key); }

// Only an entry that holds a date gives a value. A missing key or a value of another type gives
// nullopt.
std::optional<Date> dateForKey(const std::string& key) {
  PropertyListValue value = preferences().objectForKey(key);
  if (const PlistDate* date = value.date()) return *date;
  return std::nullopt;
}

// nullopt stores a default-constructed PropertyListValue in place of a date, so dateForKey returns
// nullopt for that key afterwards.
void setDateForKey(const std::string& key, std::optional<Date> value) {
  preferences().setObject(value ? PropertyListValue(*value) : PropertyListValue(), key);
}

std::string imagesFolder() { return preferences().imagesFolder(); }
std::string feedSourcesFolder() { return preferences().feedSourcesFolder(); }

// Returns a copy taken under the lock, so the caller's string is unaffected by later changes.
std::string resourcesFolder() {
  std::lock_guard lock(resources().mutex);
  return resources().folder;
}

void setResourcesFolder(const std::string& folder) {
  std::lock_guard lock(resources().mutex);
  resources().folder = folder;
}

// Passes straight through to the keychain, with the arguments in the same order.
std::string getPasswordFromKeychain(const std::string& username, const std::string& url) {
  return KeyChain::getPasswordFromKeychain(username, url);
}

void setPasswordInKeychain(const std::string& password, const std::string& username, const std::string& url) {
  KeyChain::setPasswordInKeychain(password, username, url);
}

}  // namespace velto::news::settings
