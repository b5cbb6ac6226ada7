/*
 * Builds, caches and persists the application's settings. The constructor settles a profile folder
 * from the start arguments or a restart hand-off, then picks the backing store: a private
 * dictionary seeded with factory values and overlaid with the profile's file, or the user defaults
 * with the factory values registered as fallbacks. loadCachedFields then copies the stored values
 * into typed fields, so the typed getters read only those fields under mutex_. Setters change a
 * field under the lock, then write through setObject and post outside it. standardPreferences
 * lazily builds one shared instance, from the environment given to setProcessEnvironment or from
 * /proc/self/cmdline.
 */
#include "VeltoMarketScope/Preferences.h"

#include <filesystem>
#include <fstream>

#include "platform/core/Format.h"
#include "platform/core/Log.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/Paths.h"

namespace velto {

namespace fs = std::filesystem;

namespace {

// Puts exactly one slash between folder and name: join("a", "b") and join("a/", "b") both give
// "a/b", and an empty folder gives just the name.
std::string join(const std::string& folder, const std::string& name) {
  if (folder.empty() || folder.back() == '/') return folder + name;
  return folder + "/" + name;
}

// The start arguments of this process, when the application did not pass them.
std::vector<std::string> processArguments() {
  // Linux keeps the arguments as NUL-terminated strings; the final NUL ends the last argument
  // without adding an empty one, and a failed open leaves the vector empty because the first
  // getline fails at once.
  std::ifstream in("/proc/self/cmdline", std::ios::binary);
  std::vector<std::string> args;
  std::string arg;
  while (std::getline(in, arg, '\0')) args.push_back(arg);
  return args;
}

// Process-wide state behind standardPreferences; the mutex serialises setProcessEnvironment and
// the lazy construction, so two first callers cannot build two instances.
struct Standard {
  std::mutex mutex;
  std::optional<Preferences::Environment> environment;
  std::unique_ptr<Preferences> instance;
};
Standard& standard() {
  // A function-local static is built on first use, so it does not depend on the order in which
  // statics of other translation units are initialised.
  static Standard s;
  return s;
}

}  // namespace

// ---- creation

PlistDictionary Preferences::allocFactoryDefaults() {
  // One value shared by both list fonts; each key gets its own encoded archive of it.
  const FontDescription font{"LucidaGrande", 11.0};
  // Every key that loadCachedFields reads has an entry here except SyncServer and SyncingUser,
  // which therefore read as empty strings until something is stored under them.
  return PlistDictionary{
      {prefs::MessageListFont, archive::encode(font)},
      {prefs::AutomaticallySortFoldersTree, 0},
      {prefs::CheckForUpdatedArticles, false},
      {prefs::ShowUnreadArticlesInBold, true},
      {prefs::FolderFont, archive::encode(font)},
      {prefs::CachedFolderID, 1},
      {prefs::DefaultDatabase, join(prefs::BaseFolder, prefs::DatabaseFileName)},
      {prefs::DownloadsFolder, paths::downloadsFolder()},
      {prefs::SortColumn, "Date"},
      {prefs::CheckFrequencyInSeconds, 10800},
      {prefs::CheckForNewMessagesOnStartup, true},
      {prefs::ActiveStyle, prefs::DefaultStyleName},
      {prefs::TextSizeMultiplier, 1.0},
      {prefs::BacktrackQueueSize, 20},
      {prefs::MarkReadInterval, 0.5f},
      {prefs::OpenLinksInVeltoRSSFeedReader, true},
      {prefs::OpenLinksInBackground, true},
      {prefs::MinimumFontSize, 9},
      {prefs::UseMinimumFontSize, false},
      {prefs::AutoExpireFrequency, 0},
      {prefs::ShowFolderImages, true},
      {prefs::UseJavaScript, true},
      {prefs::UseWebPlugins, true},
      {prefs::ArticleSortDescriptors, archive::encode(std::vector<SortDescriptor>{})},
      {prefs::FilterMode, 0},
      {prefs::LastRefreshDate, PropertyListValue::distantPast()},
      {prefs::Layout, 1},
      {prefs::NewArticlesNotification, 1},
      {prefs::EmptyTrashNotification, 2},
      {prefs::ShowAppInStatusBar, false},
      {prefs::ShowStatusBar, true},
      {prefs::ShowFilterBar, true},
      {prefs::LastVeltoRSSFeedReaderVersionRun, 0},
      {prefs::HighestVeltoRSSFeedReaderVersionRun, 0},
      {prefs::ShouldSaveFeedSource, true},
      {prefs::ShouldSaveFeedSourceBackup, false},
      {prefs::SearchMethod, archive::encode(SearchMethod::searchAllArticlesMethod())},
      {prefs::SyncGoogleReader, false},
      {prefs::GoogleNewSubscription, false},
      {prefs::ConcurrentDownloads, 10},
      {prefs::SyncingAppId, "7264820417"},
      {prefs::SyncingAppKey, "Kp7TwqBz3NdYmVh8GcXr6JuoFe9LsQ2i"},
      {prefs::AlwayAcceptBetas, false},
      {prefs::UserAgentName, "VeltoMarketScope"},
  };
}

// The order of steps matters: the profile must be settled before the store is chosen, and
// loadCachedFields must come after that choice because it reads through objectForKey, which
// consults profileStore_ first.
Preferences::Preferences(Environment env) {
  // Set first because the hand-off lookup and its removal below use the user defaults even when a
  // profile is chosen.
  userDefaults_ = env.userDefaults ? env.userDefaults : &UserDefaults::standardUserDefaults();

  // The first "-profile" (any case) ends the walk; "default" after it means none.
  std::string profile;
  // For {"app", "-PROFILE", "/tmp/p"} the profile is "/tmp/p". For {"app", "-profile", "default"},
  // or "-profile" as the last argument, there is none and the walk still stops, so a later
  // "-profile" is ignored and the hand-off may still supply one. The match on "-profile" ignores
  // case, the one on "default" does not.
  for (std::size_t i = 0; i < env.arguments.size(); ++i) {
    if (text::asciiLower(env.arguments[i]) != "-profile") continue;
    if (i + 1 < env.arguments.size() && env.arguments[i + 1] != "default") profile = env.arguments[i + 1];
    break;
  }
  // The one-shot hand-off of a restart.
  if (profile.empty())
    if (auto handedOver = userDefaults_->stringForKey(prefs::ProfilePath)) profile = *handedOver;
  // Removed whether or not the arguments already chose a profile, so a leftover hand-off cannot
  // affect a later start.
  userDefaults_->removeObjectForKey(prefs::ProfilePath);

  PlistDictionary defaults = allocFactoryDefaults();

  if (!profile.empty()) {
    std::error_code ec;
    // Normalising turns "./p/../q/" into an absolute ".../q/"; the next line cuts that trailing
    // slash, but leaves the root "/" whole.
    profile = fs::absolute(profile, ec).lexically_normal().string();
    if (!profile.empty() && profile.size() > 1 && profile.back() == '/') profile.pop_back();
    // A profile folder that cannot be created drops the profile, so the start goes on with the
    // user defaults instead of failing.
    if (auto made = paths::createFolder(profile); !made) {
      log::error("Cannot create profile folder " + profile + ": " + made.error().message);
      profile.clear();
    }
  }

  if (!profile.empty()) {
    profilePath_ = profile;
    preferencesPath_ = join(profile, env.bundleIdentifier + ".plist");
    // The factory values form the base and the file's entries overwrite them key by key, so a key
    // the file lacks still has its factory value.
    PlistDictionary store = std::move(defaults);
    if (fs::exists(preferencesPath_)) {
      if (auto file = PropertyList::readDictionaryFile(preferencesPath_)) {
        for (auto& [k, v] : *file) store.insert_or_assign(k, v);
      } else {
        // The next save would replace it: keep the user's file aside instead of losing it.
        const std::string aside = preferencesPath_ + ".unreadable";
        std::error_code ec;
        fs::rename(preferencesPath_, aside, ec);
        log::error("Cannot read the preferences (" + file.error().message + "); factory settings are used and the file is kept as " + aside);
      }
    }
    // From here on, profileStore_ being set is what routes every keyed read and write to this
    // dictionary.
    profileStore_ = std::move(store);
    // In profile mode the database path is always rebuilt inside the profile, whatever
    // DefaultDatabase holds, and the resource folders sit beside it.
    defaultDatabase_ = join(profile, prefs::DatabaseFileName);
    imagesFolder_ = paths::expandTilde(join(profile, prefs::ImagesFolderName));
    stylesFolder_ = paths::expandTilde(join(profile, prefs::StylesFolderName));
    scriptsFolder_ = paths::expandTilde(join(profile, prefs::ScriptsFolderName));
    pluginsFolder_ = paths::expandTilde(join(profile, prefs::PluginsFolderName));
    feedSourcesFolder_ = paths::expandTilde(join(profile, prefs::SourcesFolderName));
  } else {
    // Registered as fallbacks, so the DefaultDatabase read on the next line already sees the
    // factory path when nothing is stored.
    userDefaults_->registerDefaults(defaults);
    defaultDatabase_ = stringForKey(prefs::DefaultDatabase).value_or("");
    imagesFolder_ = paths::expandTilde(join(prefs::BaseFolder, prefs::ImagesFolderName));
    stylesFolder_ = paths::expandTilde(join(prefs::BaseFolder, prefs::StylesFolderName));
    // The scripts folder comes from its own configured path rather than from a join with the base
    // folder.
    scriptsFolder_ = paths::expandTilde(prefs::ScriptsFolder);
    pluginsFolder_ = paths::expandTilde(join(prefs::BaseFolder, prefs::PluginsFolderName));
    feedSourcesFolder_ = paths::expandTilde(join(prefs::BaseFolder, prefs::SourcesFolderName));
  }

  // shouldSaveFeedSource_ is only meaningful after loadCachedFields has run, hence this order.
  loadCachedFields();
  if (shouldSaveFeedSource_) createFeedSourcesFolderIfNecessary();
  // Goes through setInteger, so in profile mode the version keys land in profileStore_ and reach
  // disk only with the next savePreferences.
  recordVersion(env.bundleVersion);
}

// Reads through the keyed accessors without holding mutex_ around the fields; it is called from
// the constructor, before the object is handed out.
void Preferences::loadCachedFields() {
  markReadInterval_ = static_cast<float>(objectForKey(prefs::MarkReadInterval).realValue());
  minimumFontSize_ = integerForKey(prefs::MinimumFontSize);
  refreshFrequency_ = integerForKey(prefs::CheckFrequencyInSeconds);
  autoExpireDuration_ = integerForKey(prefs::AutoExpireFrequency);
  filterMode_ = integerForKey(prefs::FilterMode);
  layout_ = integerForKey(prefs::Layout);
  newArticlesNotification_ = integerForKey(prefs::NewArticlesNotification);
  foldersTreeSortMethod_ = integerForKey(prefs::AutomaticallySortFoldersTree);
  refreshOnStartup_ = boolForKey(prefs::CheckForNewMessagesOnStartup);
  // Not read from storage: it starts false on every run, and its setter never stores it.
  checkForNewOnStartup_ = false;
  alwaysAcceptBetas_ = boolForKey(prefs::AlwayAcceptBetas);
  enableMinimumFontSize_ = boolForKey(prefs::UseMinimumFontSize);
  openLinksInVeltoRSSFeedReader_ = boolForKey(prefs::OpenLinksInVeltoRSSFeedReader);
  openLinksInBackground_ = boolForKey(prefs::OpenLinksInBackground);
  showFolderImages_ = boolForKey(prefs::ShowFolderImages);
  useJavaScript_ = boolForKey(prefs::UseJavaScript);
  useWebPlugins_ = boolForKey(prefs::UseWebPlugins);
  showAppInStatusBar_ = boolForKey(prefs::ShowAppInStatusBar);
  showStatusBar_ = boolForKey(prefs::ShowStatusBar);
  showFilterBar_ = boolForKey(prefs::ShowFilterBar);
  shouldSaveFeedSource_ = boolForKey(prefs::ShouldSaveFeedSource);
  syncGoogleReader_ = boolForKey(prefs::SyncGoogleReader);
  prefersGoogleNewSubscription_ = boolForKey(prefs::GoogleNewSubscription);
  markUpdatedAsNew_ = boolForKey(prefs::CheckForUpdatedArticles);
  downloadFolder_ = stringForKey(prefs::DownloadsFolder).value_or("");
  displayStyle_ = stringForKey(prefs::ActiveStyle).value_or("");
  textSizeMultiplier_ = objectForKey(prefs::TextSizeMultiplier).realValue();
  folderFont_ = archive::decodeFont(objectForKey(prefs::FolderFont));
  articleFont_ = archive::decodeFont(objectForKey(prefs::MessageListFont));
  articleSortDescriptors_ = archive::decodeSortDescriptors(objectForKey(prefs::ArticleSortDescriptors));
  if (auto method = archive::decodeSearchMethod(objectForKey(prefs::SearchMethod))) {
    searchMethod_ = *method;
  } else {
    // Every caller expects a search method: fall back to the factory one.
    log::warning("The stored search method cannot be read; using \"Search all articles\"");
    searchMethod_ = SearchMethod::searchAllArticlesMethod();
  }
  // A zero or negative stored count becomes 0 instead of being cast, where -1 would wrap to
  // 18446744073709551615.
  auto downloads = integerForKey(prefs::ConcurrentDownloads);
  concurrentDownloads_ = downloads > 0 ? static_cast<unsigned long long>(downloads) : 0;
  syncServer_ = stringForKey(prefs::SyncServer).value_or("");
  syncingUser_ = stringForKey(prefs::SyncingUser).value_or("");
  userAgentName_ = stringForKey(prefs::UserAgentName).value_or("");
  syncingAppId_ = stringForKey(prefs::SyncingAppId).value_or("");
  syncingAppKey_ = stringForKey(prefs::SyncingAppKey).value_or("");
}

// With version "2910" and a stored highest of 2850, both keys become 2910; a later "2700" sets the
// last-run key to 2700 and leaves the highest at 2910. An unparsable, zero or negative version
// changes neither.
void Preferences::recordVersion(const std::string& bundleVersion) {
  auto v = text::parseInteger(bundleVersion);
  if (!v || *v <= 0) return;
  if (integerForKey(prefs::HighestVeltoRSSFeedReaderVersionRun) < *v)
    setInteger(*v, prefs::HighestVeltoRSSFeedReaderVersionRun);
  setInteger(*v, prefs::LastVeltoRSSFeedReaderVersionRun);
}

// Has an effect only before the first standardPreferences; once the instance exists, the stored
// environment is not read again.
void Preferences::setProcessEnvironment(Environment environment) {
  auto& s = standard();
  std::lock_guard lock(s.mutex);
  s.environment = std::move(environment);
}

Preferences& Preferences::standardPreferences() {
  auto& s = standard();
  std::lock_guard lock(s.mutex);
  // Construction runs under the lock, so the constructor must not call standardPreferences, or it
  // would block on this non-recursive mutex.
  if (!s.instance) {
    Environment env;
    if (s.environment)
      env = *s.environment;
    else
      env.arguments = processArguments();
    // The instance lives until exit, so the returned reference stays valid for all callers.
    s.instance = std::make_unique<Preferences>(std::move(env));
  }
  return *s.instance;
}

// ---- persistence

void Preferences::savePreferences() {
  // The dictionary is copied under the lock and written outside it, so other threads' keyed reads
  // and writes do not wait on file I/O.
  if (profileStore_) {
    PlistDictionary snapshot;
    {
      std::lock_guard lock(mutex_);
      snapshot = *profileStore_;
    }
    // Written through a temporary file and a rename: a crash mid-write keeps the old settings.
    auto written = paths::createFolder(profilePath_);
    // The write runs only when the profile folder exists or could be made; either failure ends in
    // the same log line.
    if (written) written = PropertyList::writeFile(PropertyListValue(std::move(snapshot)), preferencesPath_);
    if (!written) log::error("Failed to update preferences to " + preferencesPath_);
    return;
  }
  if (auto written = userDefaults_->synchronize(); !written)
    log::error("Failed to update preferences to " + userDefaults_->path() + ": " + written.error().message);
}

// Passes the profile to the next start through the user defaults, even in profile mode, because
// the next start reads the hand-off before it knows any profile; without a profile, any leftover
// entry is cleared so the restart uses the user defaults.
void Preferences::handleUpdateRestart() {
  if (profilePath_.empty())
    userDefaults_->removeObjectForKey(prefs::ProfilePath);
  else
    userDefaults_->setString(profilePath_, prefs::ProfilePath);
  // The restart follows at once: the hand-off must be on disk.
  if (auto written = userDefaults_->synchronize(); !written)
    log::error("Failed to update preferences to " + userDefaults_->path() + ": " + written.error().message);
}

void Preferences::createFeedSourcesFolderIfNecessary() {
  std::error_code ec;
  const auto& path = feedSourcesFolder_;
  // symlink_status counts a dangling link as existing, so such a link is reported below as a
  // non-directory instead of being created through.
  if (!fs::exists(fs::symlink_status(path, ec))) {
    fs::create_directories(path, ec);
    if (ec) log::error("Could not create feed sources folder at path '" + path + "'. Error: " + ec.message());
  } else if (!fs::is_directory(path, ec)) {
    log::error("Could not create feed sources folder, because a non-directory file already exists at path '" +
               path + "'.");
  }
}

// ---- generic keyed access

void Preferences::setObject(const PropertyListValue& value, std::string_view key) {
  // A none value erases the key; this is how setString and setArray with an empty optional remove
  // an entry.
  if (profileStore_) {
    std::lock_guard lock(mutex_);
    if (value.isNone())
      profileStore_->erase(std::string(key));
    else
      profileStore_->insert_or_assign(std::string(key), value);
    return;
  }
  userDefaults_->setObject(value, key);
}

PropertyListValue Preferences::objectForKey(std::string_view key) const {
  if (profileStore_) {
    std::lock_guard lock(mutex_);
    auto it = profileStore_->find(key);
    // A missing key yields a default-constructed value, the same kind that setObject treats as a
    // removal.
    return it == profileStore_->end() ? PropertyListValue() : it->second;
  }
  return userDefaults_->objectForKey(key);
}

void Preferences::setBool(bool value, std::string_view key) { setObject(value, key); }
void Preferences::setInteger(long long value, std::string_view key) { setObject(value, key); }
void Preferences::setString(const std::optional<std::string>& value, std::string_view key) {
  setObject(value ? PropertyListValue(*value) : PropertyListValue(), key);
}
void Preferences::setArray(const std::optional<PlistArray>& value, std::string_view key) {
  setObject(value ? PropertyListValue(*value) : PropertyListValue(), key);
}
bool Preferences::boolForKey(std::string_view key) const { return objectForKey(key).boolValue(); }
long long Preferences::integerForKey(std::string_view key) const { return objectForKey(key).integerValue(); }
std::optional<std::string> Preferences::stringForKey(std::string_view key) const {
  auto v = objectForKey(key);
  // A value of another type, such as a number, reads as nothing rather than being converted.
  if (auto* s = v.string()) return *s;
  return std::nullopt;
}
std::optional<PlistArray> Preferences::arrayForKey(std::string_view key) const {
  auto v = objectForKey(key);
  if (auto* a = v.array()) return *a;
  return std::nullopt;
}

// ---- typed accessors

void Preferences::post(const char* name) const { NotificationCenter::defaultCenter().post(name); }

// The comparison means an unchanged value neither rewrites the store nor posts. The lock is
// released before setObject, which takes mutex_ again in profile mode; keeping it would block, and
// posting outside it lets observers call getters.
template <class T>
void Preferences::update(T& field, const T& value, std::string_view key, const char* notification) {
  {
    std::lock_guard lock(mutex_);
    if (field == value) return;
    field = value;
  }
  setObject(PropertyListValue(value), key);
  if (notification) post(notification);
}

void Preferences::setUseJavaScript(bool v) { update(useJavaScript_, v, prefs::UseJavaScript, notify::UseJavaScriptChange); }
void Preferences::setUseWebPlugins(bool v) { update(useWebPlugins_, v, prefs::UseWebPlugins, notify::UseWebPluginsChange); }
void Preferences::setConcurrentDownloads(unsigned long long v) {
  update(concurrentDownloads_, v, prefs::ConcurrentDownloads, notify::ConcurrentDownloadsChange);
}
void Preferences::setMinimumFontSize(long long v) {
  update(minimumFontSize_, v, prefs::MinimumFontSize, notify::MinimumFontSizeChange);
}
void Preferences::setEnableMinimumFontSize(bool v) {
  update(enableMinimumFontSize_, v, prefs::UseMinimumFontSize, notify::MinimumFontSizeChange);
}
void Preferences::setShowFolderImages(bool v) {
  update(showFolderImages_, v, prefs::ShowFolderImages, notify::ShowFolderImages);
}
void Preferences::setAutoExpireDuration(long long v) {
  update(autoExpireDuration_, v, prefs::AutoExpireFrequency, nullptr);
}
void Preferences::setDownloadFolder(const std::string& v) {
  update(downloadFolder_, v, prefs::DownloadsFolder, notify::PreferenceChange);
}
void Preferences::setLayout(long long v) { update(layout_, v, prefs::Layout, notify::ReadingPaneChange); }
// Stores on every call, even for an equal method, and posts nothing; since == compares only
// friendly names, this also keeps a changed query string under an unchanged name.
void Preferences::setSearchMethod(const SearchMethod& v) {
  {
    std::lock_guard lock(mutex_);
    searchMethod_ = v;
  }
  setObject(archive::encode(v), prefs::SearchMethod);
}
void Preferences::setRefreshFrequency(long long v) {
  update(refreshFrequency_, v, prefs::CheckFrequencyInSeconds, notify::CheckFrequencyChange);
}
void Preferences::setRefreshOnStartup(bool v) {
  update(refreshOnStartup_, v, prefs::CheckForNewMessagesOnStartup, notify::PreferenceChange);
}
// Only the cached field changes: nothing is stored under a key and nothing is posted, so the value
// lasts for this run.
void Preferences::setCheckForNewOnStartup(bool v) {
  std::lock_guard lock(mutex_);
  checkForNewOnStartup_ = v;
}
void Preferences::setAlwaysAcceptBetas(bool v) {
  update(alwaysAcceptBetas_, v, prefs::AlwayAcceptBetas, notify::PreferenceChange);
}
void Preferences::setMarkReadInterval(float v) {
  update(markReadInterval_, v, prefs::MarkReadInterval, notify::PreferenceChange);
}
void Preferences::setFilterMode(long long v) { update(filterMode_, v, prefs::FilterMode, nullptr); }
void Preferences::setOpenLinksInVeltoRSSFeedReader(bool v) {
  update(openLinksInVeltoRSSFeedReader_, v, prefs::OpenLinksInVeltoRSSFeedReader, notify::PreferenceChange);
}
void Preferences::setOpenLinksInBackground(bool v) {
  update(openLinksInBackground_, v, prefs::OpenLinksInBackground, notify::PreferenceChange);
}
void Preferences::setMarkUpdatedAsNew(bool v) {
  update(markUpdatedAsNew_, v, prefs::CheckForUpdatedArticles, notify::PreferenceChange);
}
// With withNotification false the style is still cached and stored, but no style change is posted.
void Preferences::setDisplayStyle(const std::string& v, bool withNotification) {
  update(displayStyle_, v, prefs::ActiveStyle, withNotification ? notify::StyleChange : nullptr);
}
void Preferences::setTextSizeMultiplier(double v) {
  update(textSizeMultiplier_, v, prefs::TextSizeMultiplier, notify::StyleChange);
}
void Preferences::setFoldersTreeSortMethod(long long v) {
  update(foldersTreeSortMethod_, v, prefs::AutomaticallySortFoldersTree, notify::AutoSortFoldersTreeChange);
}
void Preferences::setNewArticlesNotification(long long v) {
  update(newArticlesNotification_, v, prefs::NewArticlesNotification, notify::PreferenceChange);
}
void Preferences::setShowAppInStatusBar(bool v) {
  update(showAppInStatusBar_, v, prefs::ShowAppInStatusBar, notify::ShowAppInStatusBarChanged);
}
void Preferences::setShowStatusBar(bool v) { update(showStatusBar_, v, prefs::ShowStatusBar, nullptr); }
void Preferences::setShowFilterBar(bool v) {
  update(showFilterBar_, v, prefs::ShowFilterBar, notify::FilterBarChanged);
}
void Preferences::setShouldSaveFeedSource(bool v) {
  // The folder is made before the flag turns on, and only on a change from false to true.
  if (v && !shouldSaveFeedSource()) createFeedSourcesFolderIfNecessary();
  update(shouldSaveFeedSource_, v, prefs::ShouldSaveFeedSource, notify::PreferenceChange);
}
void Preferences::setSyncGoogleReader(bool v) {
  update(syncGoogleReader_, v, prefs::SyncGoogleReader, notify::SyncGoogleReaderChange);
}
void Preferences::setPrefersGoogleNewSubscription(bool v) {
  update(prefersGoogleNewSubscription_, v, prefs::GoogleNewSubscription, notify::GoogleReaderNewSubscriptionChange);
}
void Preferences::setSyncServer(const std::string& v) {
  update(syncServer_, v, prefs::SyncServer, notify::SyncGoogleReaderChange);
}
void Preferences::setSyncingUser(const std::string& v) {
  update(syncingUser_, v, prefs::SyncingUser, notify::SyncGoogleReaderChange);
}
void Preferences::setUserAgentName(const std::string& v) {
  // Only the cached field changes; the stored value stays, so the next start reads the stored or
  // factory value again.
  std::lock_guard lock(mutex_);
  userAgentName_ = v;
}
void Preferences::setSyncingAppId(const std::string& v) {
  std::lock_guard lock(mutex_);
  syncingAppId_ = v;
}
void Preferences::setSyncingAppKey(const std::string& v) {
  std::lock_guard lock(mutex_);
  syncingAppKey_ = v;
}
void Preferences::setDefaultDatabase(const std::string& v) {
  // In profile mode the stored value is ignored at the next start, where the path is rebuilt from
  // the profile folder.
  update(defaultDatabase_, v, prefs::DefaultDatabase, nullptr);
}

void Preferences::setArticleSortDescriptors(const std::vector<SortDescriptor>& v) {
  {
    std::lock_guard lock(mutex_);
    // When the stored list could not be read, nothing is cached, so any list counts as a change
    // and is stored.
    if (articleSortDescriptors_ && *articleSortDescriptors_ == v) return;
    articleSortDescriptors_ = v;
  }
  setObject(archive::encode(v), prefs::ArticleSortDescriptors);
  post(notify::PreferenceChange);
}

// ---- fonts

std::string Preferences::folderListFont() const {
  std::lock_guard lock(mutex_);
  return folderFont_ ? folderFont_->family : std::string();
}
int Preferences::folderListFontSize() const {
  std::lock_guard lock(mutex_);
  // pointSize is truncated toward zero: 11.9 reads as 11.
  return folderFont_ ? static_cast<int>(folderFont_->pointSize) : 0;
}
std::string Preferences::articleListFont() const {
  std::lock_guard lock(mutex_);
  return articleFont_ ? articleFont_->family : std::string();
}
int Preferences::articleListFontSize() const {
  std::lock_guard lock(mutex_);
  return articleFont_ ? static_cast<int>(articleFont_->pointSize) : 0;
}

// Builds the new font from the given name or size and the current other half,
// stores it and posts with the font, on every call.
void Preferences::setFont(std::optional<FontDescription>& field, std::optional<std::string> name,
                          std::optional<int> size, const char* key, const char* notification) {
  // setFolderListFontSize(13) with a cached {"LucidaGrande", 11.0} stores {"LucidaGrande", 13};
  // with nothing cached, the family is empty and the size is 13, and a name-only change keeps the
  // old size truncated to whole points.
  FontDescription font;
  {
    std::lock_guard lock(mutex_);
    font.family = name ? *name : (field ? field->family : std::string());
    font.pointSize = size ? *size : (field ? static_cast<int>(field->pointSize) : 0);
    field = font;
  }
  setObject(archive::encode(font), key);
  NotificationCenter::defaultCenter().post(notification, font);
}

void Preferences::setFolderListFont(const std::string& name) {
  setFont(folderFont_, name, std::nullopt, prefs::FolderFont, notify::FolderFontChange);
}
void Preferences::setFolderListFontSize(int size) {
  setFont(folderFont_, std::nullopt, size, prefs::FolderFont, notify::FolderFontChange);
}
void Preferences::setArticleListFont(const std::string& name) {
  setFont(articleFont_, name, std::nullopt, prefs::MessageListFont, notify::ArticleListFontChange);
}
void Preferences::setArticleListFontSize(int size) {
  setFont(articleFont_, std::nullopt, size, prefs::MessageListFont, notify::ArticleListFontChange);
}

}  // namespace velto
