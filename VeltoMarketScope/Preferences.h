/*
 * Declares the settings object and the Environment that configures its creation. Callers either
 * build an instance from an Environment or use standardPreferences, which builds one shared
 * instance from what setProcessEnvironment left. Each typed getter copies its field through get
 * under mutex_, while the keyed operations bypass the fields and go straight to the backing store,
 * so a value set by key is not seen by the matching typed getter, whose field is loaded only
 * during construction. Setters go through update or setFont, which release the lock before storing
 * and posting.
 */
#pragma once
// The news reader's settings. Each setting is cached in a typed field and
// stored under its key either in the user defaults (factory defaults
// registered as fallbacks) or, with "-profile <folder>", in a dictionary
// written to the profile's settings file by savePreferences. Setters never
// save; most post a "MA_Notify_" notification on the default centre.
// Getters and the keyed operations may be called from any thread.
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "VeltoMarketScope/PreferenceKeys.h"
#include "VeltoMarketScope/PreferenceValues.h"
#include "platform/foundation/PropertyList.h"
#include "platform/foundation/UserDefaults.h"

namespace velto {

// In profile mode it names the settings file: <profile>/org.velto.VeltoMarketScope.plist.
inline constexpr const char* kBundleIdentifier = "org.velto.VeltoMarketScope";

class Preferences {
 public:
  // What creation reads of the process: start arguments, the user defaults,
  // the bundle identifier and version.
  struct Environment {
    // Searched for the first "-profile"; the program name may be included because it never
    // matches.
    std::vector<std::string> arguments;
    UserDefaults* userDefaults = nullptr;  // null: UserDefaults::standardUserDefaults()
    // Used only to name the settings file in profile mode.
    std::string bundleIdentifier = kBundleIdentifier;
    // Must parse as a positive integer for the version keys to be recorded.
    std::string bundleVersion;  // "CFBundleVersion"
  };

  explicit Preferences(Environment environment);
  // Not copyable: standardPreferences hands out references, and the mutex cannot be copied.
  Preferences(const Preferences&) = delete;
  Preferences& operator=(const Preferences&) = delete;

  // The application calls this once, before the first standardPreferences.
  static void setProcessEnvironment(Environment environment);
  static Preferences& standardPreferences();

  // Returns a new dictionary on every call, so changing it affects neither the registered
  // fallbacks nor the profile store.
  static PlistDictionary allocFactoryDefaults();

  // ---- persistence
  void savePreferences();
  // Call just before a restart; it writes the user defaults to disk at once, separately from
  // savePreferences.
  void handleUpdateRestart();
  // Logs, without throwing, when the folder cannot be made or a non-directory sits at its path.
  void createFeedSourcesFolderIfNecessary();
  // Decided once, in the constructor; it never changes afterwards.
  bool isProfileMode() const { return !profilePath_.empty(); }
  const std::string& profilePath() const { return profilePath_; }
  // Empty outside profile mode.
  const std::string& preferencesPath() const { return preferencesPath_; }

  // ---- generic keyed access: no cached field, no notification
  void setBool(bool value, std::string_view key);
  void setInteger(long long value, std::string_view key);
  // An empty optional removes the entry.
  void setString(const std::optional<std::string>& value, std::string_view key);
  void setArray(const std::optional<PlistArray>& value, std::string_view key);
  // A none value removes the key.
  void setObject(const PropertyListValue& value, std::string_view key);
  bool boolForKey(std::string_view key) const;
  long long integerForKey(std::string_view key) const;
  std::optional<std::string> stringForKey(std::string_view key) const;
  std::optional<PlistArray> arrayForKey(std::string_view key) const;
  // Returns a copy, taken under mutex_ in profile mode.
  PropertyListValue objectForKey(std::string_view key) const;

  // ---- read-only values
  std::string imagesFolder() const { return imagesFolder_; }
  std::string pluginsFolder() const { return pluginsFolder_; }
  std::string stylesFolder() const { return stylesFolder_; }
  std::string scriptsFolder() const { return scriptsFolder_; }
  std::string feedSourcesFolder() const { return feedSourcesFolder_; }
  // Read from the store on every call; it has no cached field.
  long long backTrackQueueSize() const { return integerForKey(prefs::BacktrackQueueSize); }

  // ---- typed accessors
  bool useJavaScript() const { return get(useJavaScript_); }
  void setUseJavaScript(bool v);
  bool useWebPlugins() const { return get(useWebPlugins_); }
  void setUseWebPlugins(bool v);
  unsigned long long concurrentDownloads() const { return get(concurrentDownloads_); }
  void setConcurrentDownloads(unsigned long long v);
  long long minimumFontSize() const { return get(minimumFontSize_); }
  void setMinimumFontSize(long long v);
  bool enableMinimumFontSize() const { return get(enableMinimumFontSize_); }
  void setEnableMinimumFontSize(bool v);
  bool showFolderImages() const { return get(showFolderImages_); }
  void setShowFolderImages(bool v);
  long long autoExpireDuration() const { return get(autoExpireDuration_); }
  void setAutoExpireDuration(long long v);
  std::string downloadFolder() const { return get(downloadFolder_); }
  void setDownloadFolder(const std::string& v);
  long long layout() const { return get(layout_); }
  void setLayout(long long v);
  SearchMethod searchMethod() const { return get(searchMethod_); }
  void setSearchMethod(const SearchMethod& v);
  long long refreshFrequency() const { return get(refreshFrequency_); }
  void setRefreshFrequency(long long v);
  bool refreshOnStartup() const { return get(refreshOnStartup_); }
  void setRefreshOnStartup(bool v);
  // Lasts for this run only: it starts false and is never stored.
  bool checkForNewOnStartup() const { return get(checkForNewOnStartup_); }
  void setCheckForNewOnStartup(bool v);
  bool alwaysAcceptBetas() const { return get(alwaysAcceptBetas_); }
  void setAlwaysAcceptBetas(bool v);
  float markReadInterval() const { return get(markReadInterval_); }
  void setMarkReadInterval(float v);
  long long filterMode() const { return get(filterMode_); }
  void setFilterMode(long long v);
  bool openLinksInVeltoRSSFeedReader() const { return get(openLinksInVeltoRSSFeedReader_); }
  void setOpenLinksInVeltoRSSFeedReader(bool v);
  bool openLinksInBackground() const { return get(openLinksInBackground_); }
  void setOpenLinksInBackground(bool v);
  bool markUpdatedAsNew() const { return get(markUpdatedAsNew_); }
  void setMarkUpdatedAsNew(bool v);
  std::string displayStyle() const { return get(displayStyle_); }
  // Posts the style change; the two-argument form can skip it.
  void setDisplayStyle(const std::string& v) { setDisplayStyle(v, true); }
  void setDisplayStyle(const std::string& v, bool withNotification);
  double textSizeMultiplier() const { return get(textSizeMultiplier_); }
  void setTextSizeMultiplier(double v);
  // Font name (empty when the stored font could not be read) and whole points.
  std::string folderListFont() const;
  // Zero when the stored font could not be read.
  int folderListFontSize() const;
  void setFolderListFont(const std::string& name);
  void setFolderListFontSize(int size);
  std::string articleListFont() const;
  int articleListFontSize() const;
  void setArticleListFont(const std::string& name);
  void setArticleListFontSize(int size);
  // Empty when the stored list could not be read.
  std::optional<std::vector<SortDescriptor>> articleSortDescriptors() const { return get(articleSortDescriptors_); }
  void setArticleSortDescriptors(const std::vector<SortDescriptor>& v);
  long long foldersTreeSortMethod() const { return get(foldersTreeSortMethod_); }
  void setFoldersTreeSortMethod(long long v);
  long long newArticlesNotification() const { return get(newArticlesNotification_); }
  void setNewArticlesNotification(long long v);
  bool showAppInStatusBar() const { return get(showAppInStatusBar_); }
  void setShowAppInStatusBar(bool v);
  bool showStatusBar() const { return get(showStatusBar_); }
  void setShowStatusBar(bool v);
  bool showFilterBar() const { return get(showFilterBar_); }
  void setShowFilterBar(bool v);
  bool shouldSaveFeedSource() const { return get(shouldSaveFeedSource_); }
  void setShouldSaveFeedSource(bool v);
  bool syncGoogleReader() const { return get(syncGoogleReader_); }
  void setSyncGoogleReader(bool v);
  bool prefersGoogleNewSubscription() const { return get(prefersGoogleNewSubscription_); }
  void setPrefersGoogleNewSubscription(bool v);
  std::string syncServer() const { return get(syncServer_); }
  void setSyncServer(const std::string& v);
  std::string syncingUser() const { return get(syncingUser_); }
  void setSyncingUser(const std::string& v);
  // These three setters change only the cached field; the stored value is left as it was.
  std::string userAgentName() const { return get(userAgentName_); }
  void setUserAgentName(const std::string& v);
  std::string syncingAppId() const { return get(syncingAppId_); }
  void setSyncingAppId(const std::string& v);
  std::string syncingAppKey() const { return get(syncingAppKey_); }
  void setSyncingAppKey(const std::string& v);
  std::string defaultDatabase() const { return get(defaultDatabase_); }
  void setDefaultDatabase(const std::string& v);

 private:
  // Returns by value, so the caller keeps a consistent copy after the lock is dropped.
  template <class T>
  T get(const T& field) const {
    std::lock_guard lock(mutex_);
    return field;
  }
  // Caches and stores the value when it differs; posts when a name is given.
  template <class T>
  void update(T& field, const T& value, std::string_view key, const char* notification);
  // Posts without a payload on the default centre.
  void post(const char* name) const;
  void setFont(std::optional<FontDescription>& field, std::optional<std::string> name, std::optional<int> size,
               const char* key, const char* notification);
  void loadCachedFields();
  void recordVersion(const std::string& bundleVersion);

  // Not recursive: no code may call setObject or objectForKey while holding it.
  mutable std::mutex mutex_;  // guards the fields and the profile dictionary
  // Never null after construction.
  UserDefaults* userDefaults_ = nullptr;
  // Its presence, not profilePath_, routes keyed access; the constructor sets both together.
  std::optional<PlistDictionary> profileStore_;  // set in profile mode
  std::string profilePath_;
  std::string preferencesPath_;

  float markReadInterval_ = 0;
  long long minimumFontSize_ = 0;
  long long refreshFrequency_ = 0;
  long long autoExpireDuration_ = 0;
  long long filterMode_ = 0;
  long long layout_ = 0;
  long long newArticlesNotification_ = 0;
  long long foldersTreeSortMethod_ = 0;
  bool refreshOnStartup_ = false;
  bool checkForNewOnStartup_ = false;
  bool alwaysAcceptBetas_ = false;
  bool enableMinimumFontSize_ = false;
  bool openLinksInVeltoRSSFeedReader_ = false;
  bool openLinksInBackground_ = false;
  bool showFolderImages_ = false;
  bool useJavaScript_ = false;
  bool useWebPlugins_ = false;
  bool showAppInStatusBar_ = false;
  bool showStatusBar_ = false;
  bool showFilterBar_ = false;
  bool shouldSaveFeedSource_ = false;
  bool syncGoogleReader_ = false;
  bool prefersGoogleNewSubscription_ = false;
  bool markUpdatedAsNew_ = false;
  std::string downloadFolder_;
  std::string displayStyle_;
  // 1.0 only until loadCachedFields reads the stored multiplier.
  double textSizeMultiplier_ = 1.0;
  std::string defaultDatabase_;
  std::string imagesFolder_, scriptsFolder_, stylesFolder_, pluginsFolder_, feedSourcesFolder_;
  // Nothing when the stored archive could not be decoded.
  std::optional<FontDescription> folderFont_, articleFont_;
  std::optional<std::vector<SortDescriptor>> articleSortDescriptors_;
  // Always a usable method, because loadCachedFields falls back to the factory one.
  SearchMethod searchMethod_;
  // 0 also stands for a stored count that was zero or negative.
  unsigned long long concurrentDownloads_ = 0;
  std::string syncServer_, syncingUser_;
  std::string userAgentName_, syncingAppId_, syncingAppKey_;
};

}  // namespace velto
