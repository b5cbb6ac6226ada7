#pragma once
// What the fetch tests share: temporary folders, fixtures, a news store on a
// real file, and a loopback HTTP server that records the requests it gets.
#include <gtest/gtest.h>
#include <httplib.h>

#include <condition_variable>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "VeltoRSSFeedReader/store/Database.h"
#include "VeltoRSSFeedReader/store/tests/StoreTestSupport.h"
#include "platform/core/Alert.h"
#include "platform/foundation/NotificationCenter.h"

namespace velto::news::testing {

std::string readFixture(const std::string& name);

// A test name from a case name: letters and digits, the rest "_".
std::string caseName(std::string name);

// A server handler that holds its answer until released (or 5 s have passed).
class HeldAnswer {
 public:
  httplib::Server::Handler handler(std::string body, std::string type);
  void release();

 private:
  std::shared_ptr<std::mutex> mutex_ = std::make_shared<std::mutex>();
  std::shared_ptr<std::condition_variable> cv_ = std::make_shared<std::condition_variable>();
  std::shared_ptr<bool> released_ = std::make_shared<bool>(false);
};

struct RecordedRequest {
  std::string method, path;
  httplib::Headers headers;
  std::string header(const std::string& name) const;
};

class LoopbackServer {
 public:
  LoopbackServer();
  ~LoopbackServer();
  httplib::Server& server() { return server_; }
  int port() const { return port_; }
  std::string url(const std::string& path) const;
  std::vector<RecordedRequest> requests();
  std::vector<RecordedRequest> requestsFor(const std::string& path);
  void start();

 private:
  httplib::Server server_;
  int port_ = 0;
  std::thread thread_;
  std::mutex mutex_;
  std::vector<RecordedRequest> requests_;
};

// Every notification, once the main queue has run.
class NotificationRecorder {
 public:
  NotificationRecorder();
  std::vector<Notification> named(const std::string& name);
  void clear() { entries_.clear(); }

 private:
  std::vector<Notification> entries_;
  NotificationCenter::Token token_;
};

// A store on a new file, set as the store the refresh works on.
class FetchStoreTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;
  std::shared_ptr<Folder> addFeed(const std::string& name, const std::string& url, std::int64_t parent = -1);

  TempFolder temp;
  std::shared_ptr<RecordingAlertPresenter> alerts = std::make_shared<RecordingAlertPresenter>();
  std::unique_ptr<ScopedAlertPresenter> scopedAlerts;
  std::shared_ptr<Database> db;
};

}  // namespace velto::news::testing
