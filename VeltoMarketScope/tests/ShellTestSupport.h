#pragma once
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "VeltoMarketScope/AppDelegate.h"
#include "marketdata/tests/TestSupport.h"

namespace velto::shell::testing {

using velto::testing::TempDir;
using velto::testing::writeFile;

struct FakeDatabase final : NewsDatabase {
  bool trashEmpty = true;
  int purges = 0;
  bool closed = false;
  std::vector<Folder> folders;
  bool readOnly() const override { return false; }
  std::int64_t countOfUnread() override { return 0; }
  bool isTrashEmpty() override { return trashEmpty; }
  void purgeDeletedArticles() override {
    ++purges;
    trashEmpty = true;
  }
  void purgeArticlesOlderThanTag(unsigned) override {}
  void compactDatabase() override {}
  void reindexDatabase() override {}
  void close() override { closed = true; }
  std::optional<Folder> folderFromID(std::int64_t) override { return std::nullopt; }
  std::optional<Folder> folderFromName(const std::string& name) override {
    for (auto& f : folders)
      if (f.name == name) return f;
    return std::nullopt;
  }
  std::vector<Folder> arrayOfFolders(std::int64_t) override { return folders; }
  std::vector<Folder> arrayOfAllFolders() override { return folders; }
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
  bool shouldEmptyTrash() override {
    calls.push_back("shouldEmptyTrash");
    bool answer = !emptyTrashAnswers.empty() && emptyTrashAnswers.front();
    if (!emptyTrashAnswers.empty()) emptyTrashAnswers.erase(emptyTrashAnswers.begin());
    return answer;
  }
};

struct FakeSettings final : ShellSettings {
  int emptyTrash = 0;
  std::string guid;
  std::vector<std::string> tabs;
  std::map<std::string, std::string> titles;
  int saves = 0;
  int emptyTrashNotification() const override { return emptyTrash; }
  std::string cachedArticleGUID() const override { return guid; }
  std::int64_t cachedFolderID() const override { return 7; }
  std::vector<std::string> tabList() const override { return tabs; }
  std::map<std::string, std::string> tabTitleDict() const override { return titles; }
  void savePreferences() override { ++saves; }
};

struct FakeWindow final : MainWindowView, StatusLine {
  std::string windowTitle, module = "";
  std::vector<std::string> toolbarItems;
  std::vector<MenuItem> menus;
  std::map<std::string, bool> enabled;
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
