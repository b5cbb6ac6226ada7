#pragma once
// What the store reads of the application's preferences and keychain. One
// place, so the rest of the store does not depend on how they are kept.
#include <optional>
#include <string>

#include "VeltoRSSFeedReader/store/StoreTypes.h"

namespace velto::news::settings {

// Path of the database file, possibly starting with "~".
std::string defaultDatabase();
void setDefaultDatabase(const std::string& path);
// 0 manual folder order, anything else sorted by name.
long long foldersTreeSortMethod();
void setFoldersTreeSortMethod(long long method);
bool boolForKey(const std::string& key);
void setBoolForKey(const std::string& key, bool value);
std::optional<Date> dateForKey(const std::string& key);
void setDateForKey(const std::string& key, std::optional<Date> value);
std::string imagesFolder();
std::string feedSourcesFolder();
// Folder of the store's bundle resources ("DemoFeeds.plist").
std::string resourcesFolder();
void setResourcesFolder(const std::string& folder);

std::string getPasswordFromKeychain(const std::string& username, const std::string& url);
void setPasswordInKeychain(const std::string& password, const std::string& username, const std::string& url);

}  // namespace velto::news::settings
