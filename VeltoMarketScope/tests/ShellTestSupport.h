/*
 * Test scaffolding for the shell: a per-process Preferences on a temporary profile, a news store
 * that each test opens on its own database file, and recording fakes for the downloads, reader,
 * refresh, settings and main-window interfaces. TestNewsStore redirects the preferences' default
 * database while it lives, and its opener() closure is what opens the store. The fakes only record
 * calls, or return fields that a test sets beforehand, so the test can assert on them afterwards.
 */
#pragma once
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "VeltoMarketScope/AppDelegate.h"
#include "VeltoMarketScope/Preferences.h"
#include "VeltoRSSFeedReader/store/Database.h"
#include "VeltoRSSFeedReader/store/StoreSettings.h"
#include "marketdata/tests/TestSupport.h"

namespace velto::shell::testing {

using velto::testing::TempDir;
using velto::testing::writeFile;

// The test program's standard preferences: a temporary profile, unless a test
// built them from its own environment first (they are made once per process).
inline Preferences& testPreferences() {
  // The folder and the defaults are function statics, so every call shares them and they live
  // until the process ends, outliving any Preferences that refers to them.
  static TempDir folder;
  static UserDefaults defaults((folder / "UserDefaults.plist").string());
  static std::once_flag once;
  // call_once installs the environment at most once, even if several tests or threads call this
  // first.
  std::call_once(once, [] {
    Preferences::Environment env;
    env.arguments = {"shell_tests", "-profile", (folder / "profile").string()};
    env.userDefaults = &defaults;
    Preferences::setProcessEnvironment(std::move(env));
  });
  return Preferences::standardPreferences();
}

// A news store opened the way the application opens it (the path from the
// preferences, its folder created, a new file set up with the bundle's demo
// feeds), on a file of the test's own. The process's shared store is made only
// once, so each test opens its own.
class TestNewsStore {
 public:
  explicit TestNewsStore(const std::filesystem::path& databaseFile) {
    Preferences& prefs = testPreferences();
    // The previous default database is saved, and the destructor restores it, so later tests see
    // the preferences unchanged.
    savedDatabase_ = prefs.defaultDatabase();
    prefs.setDefaultDatabase(databaseFile.string());
    // VELTO_BUILD_RESOURCES_DIR is supplied by the build. It points the store at the bundle
    // resources from which a new database is seeded.
    news::settings::setResourcesFolder(VELTO_BUILD_RESOURCES_DIR);
  }
  ~TestNewsStore() {
    // The store is closed before the path is restored, and only if opener() was actually run.
    if (store_) store_->close();
    testPreferences().setDefaultDatabase(savedDatabase_);
  }
  TestNewsStore(const TestNewsStore&) = delete;
  TestNewsStore& operator=(const TestNewsStore&) = delete;

  // The closure captures this, so it must not be called after this object is destroyed. Each call
  // opens a fresh store at the preferences' database path and replaces the one held before; if no
  // path is available it returns null.
  std::function<news::Database*()> opener() {
    return [this]() -> news::Database* {
      auto path = news::Database::databasePath();
      if (!path) return nullptr;
      store_ = news::Database::initWithDatabaseAtPath(*path);
      return store_.get();
    };
  }
  news::Database* db() const { return store_.get(); }
  bool isOpen() const {
    // A store counts as open only if it exists and its connection handle is non-null.
    return store_ && store_->inDatabase([](sqlite3* c) { return c != nullptr; });
  }

 private:
  std::string savedDatabase_;
  std::shared_ptr<news::Database> store_;
};

struct FakeDownloads final : DownloadManager {
  std::int64_t active = 0;
  std::int64_t activeDownloads() const override { return active; }
};

struct FakeReader final : ReaderInterface {
  std::vector<std::string> calls;
  std::vector<bool> emptyTrashAnswers;
  void initialiseFoldersTree() override { calls.push_back("initialiseFoldersTree"); }
  void saveFolderSettings() override { calls.push_back("saveFolderSettings"); }
  void saveTableSettings() override { calls.push_back("saveTableSettings"); }
  void saveOpenTabs() override { calls.push_back("saveOpenTabs"); }
  void selectFolderAndArticle(std::int64_t id, const std::optional<std::string>& guid) override {
    calls.push_back("select " + std::to_string(id) + " " + guid.value_or("-"));
  }
  void createNewTab(const std::string& url, const std::string& title, bool background) override {
    calls.push_back("tab " + url + " '" + title + "'" + (background ? " background" : ""));
  }
  void closeActivityPanel() override { calls.push_back("closeActivityPanel"); }
  // Answers are consumed front first and fall back to false once the queue is empty; for example,
  // {true, false} gives true, then false, then false.
  bool shouldEmptyTrash() override {
    calls.push_back("shouldEmptyTrash");
    bool answer = !emptyTrashAnswers.empty() && emptyTrashAnswers.front();
    if (!emptyTrashAnswers.empty()) emptyTrashAnswers.erase(emptyTrashAnswers.begin());
    return answer;
  }
};

struct FakeRefresh final : RefreshManager {
  std::vector<std::vector<Folder>> requests;
  bool isConnecting() const override { return false; }
  unsigned countOfNewArticles() const override { return 0; }
  void refreshSubscriptions(const std::vector<Folder>& folders, bool ignoring) override {
    // Any refresh requested with the ignoring flag set fails the running test.
    EXPECT_FALSE(ignoring);
    requests.push_back(folders);
  }
  void cancelAll() override {}
};

struct FakeSettings final : ShellSettings {
  int emptyTrash = 0;
  bool refreshAtStart = false;
  bool refreshOnStartup() const override { return refreshAtStart; }
  std::string guid;
  std::vector<std::string> tabs;
  std::map<std::string, std::string> titles;
  int saves = 0;
  int emptyTrashNotification() const override { return emptyTrash; }
  std::string cachedArticleGUID() const override { return guid; }
  // The folder ID is fixed at 7, so tests can expect that folder to be selected.
  std::int64_t cachedFolderID() const override { return 7; }
  std::vector<std::string> tabList() const override { return tabs; }
  std::map<std::string, std::string> tabTitleDict() const override { return titles; }
  void savePreferences() override { ++saves; }
};

// A single object plays both the window and its status line. statusLine() returns itself, so
// status messages land in statusText and statusColour.
struct FakeWindow final : MainWindowView, StatusLine {
  std::string windowTitle, module = "";
  std::vector<std::string> toolbarItems;
  std::vector<MenuItem> menus;
  std::map<std::string, bool> enabled;
  // spinning starts true so that a test can see stopSpinner() clear it.
  bool minimized = false, shown = false, spinning = true;
  std::string statusText;
  StatusColour statusColour = StatusColour::Blue;
  void setTitle(const std::string& t) override { windowTitle = t; }
  std::string title() const override { return windowTitle; }
  void setMinimumSize(int, int) override {}
  std::string selectedModule() const override { return module; }
  void showModule(const std::string& id) override { module = id; }
  void installMenus(const std::vector<MenuItem>& m) override { menus = m; }
  void setMenuItemEnabled(const std::string& t, bool e) override { enabled[t] = e; }
  void installToolbar(const std::vector<std::string>& ids) override { toolbarItems = ids; }
  StatusLine* statusLine() override { return this; }
  void showMainWindow() override { shown = true; }
  bool isMiniaturized() const override { return minimized; }
  void miniaturize() override { minimized = true; }
  void deminiaturize() override { minimized = false; }
  void applyActiveColours(bool) override {}
  void show(const std::string& text, StatusColour c) override {
    statusText = text;
    statusColour = c;
  }
  void stopSpinner() override { spinning = false; }
};

}  // namespace velto::shell::testing
