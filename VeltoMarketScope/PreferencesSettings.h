/*
 * Every getter reads through the borrowed Preferences on each call, so nothing is cached here and
 * changes made elsewhere show at once. The Preferences object must outlive this one.
 */
#pragma once
// The delegate's settings read from the application's preferences.
#include "VeltoMarketScope/AppDelegate.h"
#include "VeltoMarketScope/Preferences.h"

namespace velto::shell {

class PreferencesSettings final : public ShellSettings {
 public:
  // Holds only a reference; the preferences are neither copied nor owned.
  explicit PreferencesSettings(Preferences& preferences) : prefs_(preferences) {}
  int layout() const override;
  int emptyTrashNotification() const override;
  double refreshFrequency() const override;
  std::optional<std::chrono::system_clock::time_point> lastRefreshDate() const override;
  bool refreshOnStartup() const override;
  std::int64_t cachedFolderID() const override;
  std::string cachedArticleGUID() const override;
  std::vector<std::string> tabList() const override;
  std::map<std::string, std::string> tabTitleDict() const override;
  void savePreferences() override;

 private:
  Preferences& prefs_;
};

}  // namespace velto::shell
