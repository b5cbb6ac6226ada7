#pragma once
// What the news store tests share: a temporary folder, a recording alert
// presenter, a store opened on a real file, and a log of notifications.
#include <gtest/gtest.h>

#include <any>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "VeltoRSSFeedReader/store/Database.h"
#include "VeltoRSSFeedReader/store/StoreSettings.h"
#include "platform/core/Alert.h"
#include "platform/foundation/MainQueue.h"
#include "platform/foundation/NotificationCenter.h"

namespace velto::news::testing {

class TempFolder {
 public:
  TempFolder();
  ~TempFolder();
  const std::filesystem::path& path() const { return path_; }
  std::string file(const std::string& name) const { return (path_ / name).string(); }

 private:
  std::filesystem::path path_;
};

// Records every notification the store posts, once the main queue has run.
class NotificationLog {
 public:
  NotificationLog();
  struct Entry {
    std::string name;
    std::any object;
    std::int64_t id() const;  // the folder id, or -1 when the object is no id
  };
  // Runs the main queue, then returns what arrived so far.
  const std::vector<Entry>& entries();
  std::vector<std::int64_t> ids(const std::string& name);
  void clear() { entries_.clear(); }

 private:
  std::vector<Entry> entries_;
  NotificationCenter::Token token_;
};

// A store on a new file in a temporary folder, in manual order, with no demo feeds.
class StoreTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;
  std::shared_ptr<Database> openStore(const std::string& path);
  // Adds a feed with the given unread articles, each "g<n>" with a title and body.
  std::int64_t addFeed(const std::string& name, std::int64_t parent = -1);
  std::shared_ptr<Article> makeArticle(const std::string& guid, std::int64_t folder, bool read = false);
  // Unread rows of a folder (or all subscription folders) counted in the file.
  std::int64_t unreadRows(std::int64_t folderId = 0);

  TempFolder temp;
  std::shared_ptr<RecordingAlertPresenter> alerts = std::make_shared<RecordingAlertPresenter>();
  std::unique_ptr<ScopedAlertPresenter> scopedAlerts;
  std::shared_ptr<Database> db;
};

}  // namespace velto::news::testing
