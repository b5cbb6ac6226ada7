/*
 * Gives the fetch tests their shared setup. A namespace-scope object moves HOME and the XDG
 * folders into a per-process temporary folder. Helpers read fixtures and build test names. A
 * loopback HTTP server records every request, and a handler can be held open until released. A
 * notification recorder delivers queued notifications before filtering them. FetchStoreTest opens
 * a fresh database file and hands it to the fetch code, then detaches it in the reverse order.
 */
#include "FetchTestSupport.h"

#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "VeltoMarketScope/Preferences.h"
#include "VeltoRSSFeedReader/fetch/FetchSettings.h"
#include "VeltoRSSFeedReader/store/StoreSettings.h"
#include "platform/foundation/MainQueue.h"

namespace velto::news::testing {
namespace {

// The whole program runs with its home, configuration and caches in one
// temporary folder, set before anything reads the preferences.
struct ProcessHome {
  // The process id in the folder name keeps test processes that run in parallel apart.
  std::filesystem::path path = std::filesystem::temp_directory_path() /
                               ("newsfetch-home-" + std::to_string(::getpid()));
  ProcessHome() {
    std::filesystem::create_directories(path);
    ::setenv("HOME", path.c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", (path / "config").c_str(), 1);
    ::setenv("XDG_CACHE_HOME", (path / "cache").c_str(), 1);
    ::setenv("XDG_DATA_HOME", (path / "data").c_str(), 1);
  }
  ~ProcessHome() {
    std::error_code ec;
    // The error_code overload keeps the removal at exit from throwing.
    std::filesystem::remove_all(path, ec);
  }
};
ProcessHome processHome;

}  // namespace

std::string readFixture(const std::string& name) {
  // A missing fixture gives an empty string, because nothing is read from a stream that failed to
  // open.
  std::ifstream in(std::string(VELTO_TEST_FIXTURES) + "/" + name, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

std::string caseName(std::string name) {
  for (char& ch : name) {
    // The cast is needed because passing a negative char value to isalnum is undefined.
    if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
  }
  return name;
}

httplib::Server::Handler HeldAnswer::handler(std::string body, std::string type) {
  // The shared state is captured by value, so a handler still running on the server thread stays
  // valid even if the HeldAnswer is destroyed first.
  return [m = mutex_, cv = cv_, released = released_, body, type](const httplib::Request&, httplib::Response& res) {
    std::unique_lock lock(*m);
    // The predicate covers a release that came before the wait, as well as spurious wakeups. After
    // 5 s the body is sent anyway, so a test that never releases cannot hang.
    cv->wait_for(lock, std::chrono::seconds(5), [&] { return *released; });
    res.set_content(body, type);
  };
}

void HeldAnswer::release() {
  {
    // The flag is set under the lock so that a handler between its check and its wait cannot miss
    // it.
    std::lock_guard lock(*mutex_);
    *released_ = true;
  }
  cv_->notify_all();
}

std::string RecordedRequest::header(const std::string& name) const {
  auto it = headers.find(name);
  // A header that is absent gives an empty string rather than an error.
  return it == headers.end() ? std::string() : it->second;
}

LoopbackServer::LoopbackServer() {
  // One request per connection: stopping the server then never waits for idle clients.
  server_.set_keep_alive_max_count(1);
  // Every request is recorded before routing. Returning Unhandled lets the normal routes answer,
  // so paths with no route are recorded too.
  server_.set_pre_routing_handler([this](const httplib::Request& req, httplib::Response&) {
    std::lock_guard lock(mutex_);
    requests_.push_back({req.method, req.path, req.headers});
    return httplib::Server::HandlerResponse::Unhandled;
  });
}

void LoopbackServer::start() {
  // Binds only the loopback address, on a free port picked at bind time.
  port_ = server_.bind_to_any_port("127.0.0.1");
  // start() returns only once the server is listening, so a request sent right after it is not
  // refused.
  thread_ = std::thread([this] { server_.listen_after_bind(); });
  while (!server_.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

LoopbackServer::~LoopbackServer() {
  // stop() must come first, or join would wait for a listen loop that never ends.
  server_.stop();
  if (thread_.joinable()) thread_.join();
}

std::string LoopbackServer::url(const std::string& path) const {
  return "http://127.0.0.1:" + std::to_string(port_) + path;
}

std::vector<RecordedRequest> LoopbackServer::requests() {
  std::lock_guard lock(mutex_);
  // The copy is made under the lock because the server thread appends concurrently.
  return requests_;
}

std::vector<RecordedRequest> LoopbackServer::requestsFor(const std::string& path) {
  std::vector<RecordedRequest> out;
  // Filtering works on the copy, so the lock is not held during the loop.
  for (auto& r : requests()) {
    if (r.path == path) out.push_back(r);
  }
  return out;
}

NotificationRecorder::NotificationRecorder() {
  token_ = NotificationCenter::defaultCenter().addObserver("", [this](const Notification& n) { entries_.push_back(n); });
}

std::vector<Notification> NotificationRecorder::named(const std::string& name) {
  // The queue is drained first, so notifications posted for the main thread are recorded before
  // filtering.
  MainQueue::drain();
  std::vector<Notification> out;
  for (const auto& n : entries_) {
    if (n.name == name) out.push_back(n);
  }
  return out;
}

void FetchStoreTest::SetUp() {
  // The thread is marked as main before draining, so queued work runs on this thread.
  MainQueue::markCurrentThreadAsMain();
  MainQueue::drain();
  scopedAlerts = std::make_unique<ScopedAlertPresenter>(alerts);
  std::error_code ec;
  // Removes folders left by earlier tests. The error_code form ignores folders that do not exist.
  std::filesystem::remove_all(Preferences::standardPreferences().feedSourcesFolder(), ec);
  std::filesystem::remove_all(Preferences::standardPreferences().imagesFolder(), ec);
  settings::setFoldersTreeSortMethod(0);
  settings::setBoolForKey("CheckForUpdatedArticles", false);
  settings::setResourcesFolder(temp.file("no-resources"));
  FolderImageCache::defaultCache().reset();
  db = Database::initWithDatabaseAtPath(temp.file("messages.db"));
  ASSERT_TRUE(db);
  // Turning off synchronous writes spares the disk syncs, which these throwaway files do not need.
  db->inDatabase([](sqlite3* c) { return execute(c, "PRAGMA synchronous = OFF"); });
  fetch::setDatabase(db);
  fetch::setShouldSaveFeedSource(false);
  fetch::setShouldSaveFeedSourceBackup(false);
}

void FetchStoreTest::TearDown() {
  // Work still queued runs while the fetch code has its database. Then the database is detached
  // and closed, and whatever that queued is drained before the alert presenter goes.
  MainQueue::drain();
  fetch::setDatabase(nullptr);
  if (db) db->close();
  db.reset();
  MainQueue::drain();
  scopedAlerts.reset();
  FolderImageCache::defaultCache().reset();
}

std::shared_ptr<Folder> FetchStoreTest::addFeed(const std::string& name, const std::string& url,
                                                std::int64_t parent) {
  // Draining after the insert lets work queued by adding the folder finish before it is read back.
  std::int64_t id = db->addRSSFolder(name, parent, -1, url);
  MainQueue::drain();
  return db->folderFromID(id);
}

}  // namespace velto::news::testing
