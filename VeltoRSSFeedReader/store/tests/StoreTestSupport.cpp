/*
 * Shared setup for the store tests. A global environment runs once per process: it points HOME and
 * the XDG folders at a temporary folder and installs an in-memory keychain before any test runs.
 * TempFolder gives each caller a fresh folder and deletes it when destroyed. NotificationLog
 * records notification names and objects, draining the main queue before each read. StoreTest
 * opens a new store in its own TempFolder for every test, captures alerts and pins settings, then
 * restores the resources folder in TearDown.
 */
#include "StoreTestSupport.h"

#include <atomic>
#include <random>
#include <unistd.h>

#include "platform/foundation/KeyChainBackend.h"

namespace velto::news::testing {

namespace {

// The whole test program runs with its own home and settings folders, so the
// store's icons, feed sources and settings never touch the user's.
class IsolatedHome : public ::testing::Environment {
 public:
  void SetUp() override {
    // The process id keeps test programs running at the same time out of each other's folders.
    folder_ = std::filesystem::temp_directory_path() / ("newsstore-home-" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder_);
    for (const char* name : {"HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME"}) {
      // HOME is the folder itself; each XDG variable gets a subfolder named after it.
      std::filesystem::path p = std::string(name) == "HOME" ? folder_ : folder_ / name;
      std::filesystem::create_directories(p);
      setenv(name, p.c_str(), 1);
    }
    KeyChainBackend::install(std::make_shared<InMemoryKeyChainBackend>());
  }
  void TearDown() override {
    std::error_code ec;
    std::filesystem::remove_all(folder_, ec);
  }

 private:
  std::filesystem::path folder_;
};

// Registration runs during static initialisation, before main. Google Test takes ownership of the
// environment and calls its SetUp before the first test.
[[maybe_unused]] auto* const isolatedHome = ::testing::AddGlobalTestEnvironment(new IsolatedHome);

}  // namespace

TempFolder::TempFolder() {
  // The atomic counter and the process id together keep every TempFolder's path distinct within a
  // run.
  static std::atomic<int> counter{0};
  path_ = std::filesystem::temp_directory_path() /
          ("newsstore-" + std::to_string(::getpid()) + "-" + std::to_string(counter++));
  // Anything left at the path from an earlier run with the same process id is removed first.
  std::filesystem::remove_all(path_);
  std::filesystem::create_directories(path_);
}

TempFolder::~TempFolder() {
  std::error_code ec;
  std::filesystem::remove_all(path_, ec);
}

NotificationLog::NotificationLog() {
  token_ = NotificationCenter::defaultCenter().addObserver(
      "", [this](const Notification& n) { entries_.push_back({n.name, n.object}); });
}

std::int64_t NotificationLog::Entry::id() const {
  // Objects that do not hold an int64 yield -1.
  if (auto v = std::any_cast<std::int64_t>(&object)) return *v;
  return -1;
}

const std::vector<NotificationLog::Entry>& NotificationLog::entries() {
  // Notifications may be queued for the main thread, so draining first makes every posted
  // notification visible.
  MainQueue::drain();
  return entries_;
}

std::vector<std::int64_t> NotificationLog::ids(const std::string& name) {
  std::vector<std::int64_t> out;
  for (const auto& e : entries()) {
    if (e.name == name) out.push_back(e.id());
  }
  return out;
}

void StoreTest::SetUp() {
  // The current thread is marked as main before draining, so queued work runs here.
  MainQueue::markCurrentThreadAsMain();
  MainQueue::drain();
  scopedAlerts = std::make_unique<ScopedAlertPresenter>(alerts);
  // Folder sort order and update checking are pinned for every test.
  settings::setFoldersTreeSortMethod(0);
  settings::setBoolForKey("CheckForUpdatedArticles", false);
  // Resources point at a folder that is never created, and TearDown restores the fixtures folder.
  settings::setResourcesFolder(temp.file("no-resources"));
  db = openStore(temp.file("messages.db"));
  ASSERT_TRUE(db);
}

std::shared_ptr<Database> StoreTest::openStore(const std::string& path) {
  auto store = Database::initWithDatabaseAtPath(path);
  // The tests need no crash safety: skip the disk flushes to stay fast.
  if (store) store->inDatabase([](sqlite3* c) { return execute(c, "PRAGMA synchronous = OFF"); });
  return store;
}

void StoreTest::TearDown() {
  // The store is closed and released before draining, so callbacks it queued run while the alert
  // presenter is still installed.
  if (db) db->close();
  db.reset();
  MainQueue::drain();
  scopedAlerts.reset();
  settings::setResourcesFolder(VELTO_TEST_FIXTURES "/resources");
}


std::int64_t StoreTest::addFeed(const std::string& name, std::int64_t parent) {
  return db->addRSSFolder(name, parent, -1, "http://127.0.0.1/" + name + ".xml");
}

std::shared_ptr<Article> StoreTest::makeArticle(const std::string& guid, std::int64_t folder, bool read) {
  auto a = Article::initWithGuid(guid);
  a->setFolderId(folder);
  a->setTitle("Title " + guid);
  a->setBody("<p>Body of " + guid + "</p>");
  a->setLink("http://127.0.0.1/articles/" + guid + ".html");
  a->setAuthor("Author " + guid);
  a->setDate(std::chrono::system_clock::now());
  a->markRead(read);
  return a;
}

std::int64_t StoreTest::unreadRows(std::int64_t folderId) {
  return db->inDatabase([&](sqlite3* c) -> std::int64_t {
    // Folder 0 counts unread rows in folders of types 4 and 7; any other id counts one folder's
    // unread rows. The result is -1 if no row comes back.
    Statement s(c, folderId == 0 ? "select count(*) from messages m join folders f on m.folder_id=f.folder_id where "
                                   "m.read_flag=0 and f.type in (4,7)"
                                 : "select count(*) from messages where read_flag=0 and folder_id=?");
    if (folderId != 0) s.bind({folderId});
    return s.next() ? s.intColumn(0) : -1;
  });
}

}  // namespace velto::news::testing
