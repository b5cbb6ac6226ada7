/*
 * Adapts the application's Preferences to the ShellSettings getters the shell reads. Each stored
 * value is converted to the type the interface wants, and a missing or wrongly typed value becomes
 * an empty result instead of an error.
 */
#include "VeltoMarketScope/PreferencesSettings.h"

namespace velto::shell {

int PreferencesSettings::layout() const { return static_cast<int>(prefs_.layout()); }

int PreferencesSettings::emptyTrashNotification() const {
  return static_cast<int>(prefs_.integerForKey(prefs::EmptyTrashNotification));
}

double PreferencesSettings::refreshFrequency() const { return static_cast<double>(prefs_.refreshFrequency()); }

// Empty when nothing is stored under the key or when the stored value is not a date.
std::optional<std::chrono::system_clock::time_point> PreferencesSettings::lastRefreshDate() const {
  auto value = prefs_.objectForKey(prefs::LastRefreshDate);
  if (const auto* date = value.date()) return *date;
  return std::nullopt;
}

bool PreferencesSettings::refreshOnStartup() const { return prefs_.refreshOnStartup(); }

std::int64_t PreferencesSettings::cachedFolderID() const { return prefs_.integerForKey(prefs::CachedFolderID); }

std::string PreferencesSettings::cachedArticleGUID() const {
  return prefs_.stringForKey(prefs::CachedArticleGUID).value_or(std::string());
}

// Keeps only the string entries of the stored array, in their stored order; a missing array yields
// an empty list.
std::vector<std::string> PreferencesSettings::tabList() const {
  std::vector<std::string> out;
  if (auto list = prefs_.arrayForKey(prefs::TabList))
    for (const auto& v : *list)
      if (const auto* s = v.string()) out.push_back(*s);
  return out;
}

// Entries whose value is not a string are dropped, so a key in the stored dictionary can end up
// with no title here.
std::map<std::string, std::string> PreferencesSettings::tabTitleDict() const {
  std::map<std::string, std::string> out;
  auto value = prefs_.objectForKey(prefs::TabTitleDict);
  if (const auto* dict = value.dictionary())
    for (const auto& [k, v] : *dict)
      if (const auto* s = v.string()) out[k] = *s;
  return out;
}

void PreferencesSettings::savePreferences() { prefs_.savePreferences(); }

}  // namespace velto::shell
