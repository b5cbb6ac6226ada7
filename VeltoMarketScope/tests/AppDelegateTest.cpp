/*
 * Drives AppDelegate and the stock document VeltoMarketScope through the platform's launch order
 * and checks what the user and the store files see. The Shell fixture pairs a real news store in a
 * temporary profile folder with fakes for alerts, refresh, downloads, the reader, settings and the
 * window. Several pieces of state are process-wide: the published store handles, the default
 * NotificationCenter, CoreDataController's documents directory, the main bundle's resource path
 * and MainQueue. SetUp and TearDown set and reset them around each test. launch() keeps the order
 * main uses: awakeFromNib, applicationWillFinishLaunching, constructing the document,
 * applicationDidFinishLaunching, and then draining the queued deferred step.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "VeltoMarketScope/AppDelegate.h"
#include "VeltoMarketScope/Modules.h"
#include "VeltoMarketScope/PreferencesSettings.h"
#include "VeltoMarketScope/VeltoMarketScope.h"
#include "ShellTestSupport.h"
#include "marketdata/Bundle.h"
#include "marketdata/StockEntities.h"
#include "platform/core/Alert.h"
#include "platform/foundation/MainQueue.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/store/SQLiteStore.h"
#include "VeltoRSSFeedReader/store/Article.h"
#include "VeltoRSSFeedReader/store/DatabaseQueue.h"

using namespace velto;
using namespace velto::shell;
using namespace velto::shell::testing;
namespace fs = std::filesystem;

namespace {

// A delegate over a real news store in a new profile folder and fakes of the
// other neighbours, with a stock document on a fresh documents folder.
struct Shell : ::testing::Test {
  // Members are built in declaration order, so docs must come before news, whose initialiser calls
  // newsFile() under docs.
  TempDir docs;
  std::shared_ptr<RecordingAlertPresenter> alerts = std::make_shared<RecordingAlertPresenter>();
  // Installs the recording presenter for the fixture's lifetime; it is declared after alerts so it
  // receives the already-made presenter.
  ScopedAlertPresenter scoped{alerts};
  TestNewsStore news{newsFile()};
  std::shared_ptr<FakeRefresh> refresh = std::make_shared<FakeRefresh>();
  std::shared_ptr<FakeDownloads> downloads = std::make_shared<FakeDownloads>();
  std::shared_ptr<FakeReader> reader = std::make_shared<FakeReader>();
  std::shared_ptr<FakeSettings> settings = std::make_shared<FakeSettings>();
  FakeWindow window;
  // Counts calls of the quit callback that makeDelegate hands the delegate in place of
  // QCoreApplication::quit.
  int quits = 0;
  std::unique_ptr<AppDelegate> delegate;
  std::unique_ptr<VeltoMarketScope> document;
  // Status codes the document's exitProcess receives; recording them lets the document's
  // constructor return instead of ending the test process.
  std::vector<int> exits;

  void SetUp() override {
    // Points the stock store at docs, so storeFile() holds it; this must happen before launch
    // constructs the document.
    marketdata::CoreDataController::setDocumentsDirectory(docs.path());
    // Resets the resources folder for each test, because AFatalStoreErrorCleansUpAndQuits points
    // it at a missing folder.
    Bundle::mainBundle().setResourcePath(VELTO_BUILD_RESOURCES_DIR);
    delegate = makeDelegate(news);
    MainQueue::markCurrentThreadAsMain();
  }
  std::unique_ptr<AppDelegate> makeDelegate(TestNewsStore& store) {
    Services s;
    s.openDatabase = store.opener();
    s.refreshManager = refresh;
    s.downloadManager = downloads;
    s.reader = reader;
    // withDefaults supplies the services left unset here; the quit callback only counts, so a
    // refused start-up can be checked afterwards.
    return std::make_unique<AppDelegate>(Services::withDefaults(s), settings, [this] { ++quits; });
  }
  void TearDown() override {
    // The document made last in launch is dropped first, then the delegate, and the documents
    // directory is cleared with an empty path.
    document.reset();
    delegate.reset();
    marketdata::CoreDataController::setDocumentsDirectory({});
  }
  // The platform's launch order, up to the deferred step.
  void launch(bool runDeferred = true) {
    delegate->awakeFromNib(window);
    delegate->applicationWillFinishLaunching();
    // The constructor shows the launching alert and, on its "Cancel", calls the recorder with the
    // status instead of exiting.
    document = std::make_unique<VeltoMarketScope>([this](int status) { exits.push_back(status); });
    delegate->applicationDidFinishLaunching();
    // With runDeferred false the deferred step stays queued on MainQueue, so tests can look at the
    // state before initialisation has completed.
    if (runDeferred) MainQueue::drain();
  }
  // The stock store's SQLite file; getDBPath() is expected to return exactly this path.
  fs::path storeFile() const { return docs / "SharedCoreDataStores" / "LocalStore.sqlite"; }
  // The news store's file; its profile folder does not exist until start-up creates it.
  fs::path newsFile() const { return docs / "profile" / "messages.db"; }
  // Moves a new article of the first feed to the trash.
  void fillTrash() {
    // Counts across every call in the process, so each trashed article gets its own GUID even when
    // one test fills the trash several times.
    static int serial = 0;
    news::Database* store = news.db();
    ASSERT_NE(store, nullptr);
    auto feeds = subscriptionFolders(*store);
    ASSERT_FALSE(feeds.empty());
    auto article = news::Article::initWithGuid("trashed-" + std::to_string(serial++));
    article->setFolderId(feeds[0].itemId);
    article->setTitle("Old news");
    article->setDate(std::chrono::system_clock::now());
    ASSERT_TRUE(store->addArticle(article, feeds[0].itemId));
    // Flagging the article as deleted is what puts it in the trash that isTrashEmpty reports on.
    store->markArticleDeleted(article, true);
    ASSERT_FALSE(store->isTrashEmpty());
  }
};

// Asks the file itself, on a connection of its own.
std::int64_t queryFile(const fs::path& file, const std::string& sql) {
  // Opens a read-only connection of its own, so it sees only what has reached the file and not the
  // delegate's open connection. It returns -1 when the open or the query fails.
  sqlite3* c = nullptr;
  std::int64_t value = -1;
  if (sqlite3_open_v2(file.c_str(), &c, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
    if (auto v = news::queryInteger(c, sql)) value = *v;
  }
  // Called on every path, because sqlite3_open_v2 can hand back a handle even when opening fails,
  // and closing a null handle does nothing.
  sqlite3_close(c);
  return value;
}

// Message texts of every alert shown so far, in the order they appeared.
std::vector<std::string> messages(const RecordingAlertPresenter& alerts) {
  std::vector<std::string> out;
  for (const auto& a : alerts.shown()) out.push_back(a.messageText);
  return out;
}

}  // namespace

// Before launch completes, awakeFromNib shows the welcome module under the plain title. Asking for
// a module is refused with one NotLoaded alert and leaves the window on welcome. Tab selection
// itself is allowed and adds no alert.
TEST_F(Shell, TheGateRefusesModulesUntilLaunchHasCompleted) {
  delegate->awakeFromNib(window);
  EXPECT_EQ(window.module, "welcome");
  EXPECT_EQ(window.windowTitle, PlainWindowTitle);
  EXPECT_EQ(alerts->count(), 0u);
  EXPECT_FALSE(delegate->welcomeSegmentationModule());
  EXPECT_EQ(window.module, "welcome");
  ASSERT_EQ(alerts->count(), 1u);
  EXPECT_EQ(alerts->shown()[0].messageText, NotLoadedMessage);
  EXPECT_EQ(alerts->shown()[0].informativeText, NotLoadedInformativeText);
  EXPECT_TRUE(delegate->tabViewShouldSelectTabViewItem("welcome"));
  EXPECT_TRUE(delegate->tabViewShouldSelectTabViewItem("some_plugin_tab"));
  EXPECT_EQ(alerts->count(), 1u);
}

// After launch, every module shows its introduction alert and sets its own window title. Titles
// are compared character for character, spacing included.
TEST_F(Shell, EachModuleShowsItsIntroductionEveryTime) {
  launch();
  ASSERT_TRUE(delegate->dataLoaded());
  alerts->clear();
  struct Case { const char* id; const char* message; const char* title; };
  std::vector<Case> cases = {
      {"stocks_profile", "Accessing Stocks and Market Profile Module.",
       "VeltoMarketScope™: Stock Research and Investment Solutions for Smart Investors -> Stock Market Profile "},
      {"portfolio_manager", "Accessing Portfolio Manager Module.",
       "VeltoMarketScope™: Stock Research and Investment Solutions for Smart Investors ->Portfolio Manager"},
      {"news_feed", "Accessing RSS and News Feeds Module.",
       "VeltoMarketScope™: Stock Research and Investment Solutions for Smart Investors -> News Feeds"},
      {"segmentation", "Accessing Segmentation Module.",
       "VeltoMarketScope™: Stock Research and Investment Solutions for Smart Investors ->Segmentation"},
      {"rss_bigdata_text", "Accessing  RSS Feeds, Big Data and Text Analytics Module.",
       "VeltoMarketScope™: Stock Research and Investment Solutions for Smart Investors -> Text and Sentiment Analytics"},
  };
  for (const auto& c : cases) {
    // Cleared for each case, so the count of 1 belongs to that single selection.
    alerts->clear();
    EXPECT_TRUE(delegate->selectModuleTab(c.id)) << c.id;
    EXPECT_EQ(window.module, c.id);
    EXPECT_EQ(window.windowTitle, c.title);
    ASSERT_EQ(alerts->count(), 1u) << c.id;
    EXPECT_EQ(alerts->shown()[0].messageText, c.message);
  }
  alerts->clear();
  delegate->selectModuleTab("segmentation");
  delegate->selectModuleTab("segmentation");
  // Selecting the module that is already showing still alerts again, so two selections give two
  // alerts.
  EXPECT_EQ(alerts->count(), 2u);
  delegate->selectModuleTab("welcome");
  // Welcome has no introduction, so the count stays at 2 while the title changes.
  EXPECT_EQ(alerts->count(), 2u);
  EXPECT_EQ(window.windowTitle,
            "VeltoMarketScope™: Stock Research and Investment Solutions for Smart Investors  Welcome");
}

TEST_F(Shell, FirstRunSeedsTheStoreAndPublishesIt) {
  std::vector<std::string> posted;
  // Observers are added before launch so the order of the two posts is recorded.
  auto t1 = NotificationCenter::defaultCenter().addObserver("StoresLoaded", [&](const Notification&) {
    posted.push_back("StoresLoaded");
  });
  auto t2 = NotificationCenter::defaultCenter().addObserver(DataPortfolioDidLoadNotification, [&](const Notification&) {
    posted.push_back(DataPortfolioDidLoadNotification);
    // Checked inside the observer: the context must already be published when
    // DataPortfolioDidLoadNotification is posted.
    EXPECT_NE(VeltoMarketScope::setManagedObjectContext(), nullptr);  // published before the post
  });
  launch();
  EXPECT_EQ(posted, (std::vector<std::string>{"StoresLoaded", DataPortfolioDidLoadNotification}));
  ASSERT_TRUE(fs::exists(storeFile()));
  // No "-wal" companion file, which agrees with the "delete" journal mode checked below.
  EXPECT_FALSE(fs::exists(storeFile().string() + "-wal"));
  auto* local = VeltoMarketScope::localStore();
  ASSERT_NE(local, nullptr);
  EXPECT_EQ(static_cast<store::SQLiteStore*>(local)->pragma("journal_mode"), "delete");
  // The delegate and the document answer the same process-wide context.
  EXPECT_EQ(delegate->managedObjectContext(), VeltoMarketScope::setManagedObjectContext());
  EXPECT_EQ(VeltoMarketScope::fallbackStore(), nullptr);
  EXPECT_FALSE(VeltoMarketScope::iCloudAvailable());
  EXPECT_FALSE(VeltoMarketScope::useFallbackStore());
  EXPECT_EQ(VeltoMarketScope::applicationSupportFolder().rfind("file://", 0), 0u);
  auto dbPath = VeltoMarketScope::getDBPath();
  ASSERT_TRUE(dbPath);
  EXPECT_EQ(*dbPath, storeFile());
  // The seeded stocks are there.
  store::FetchRequest req(marketdata::StockIndustryEntity);
  req.predicate = store::Predicate::equals("symbol", std::string("MSFT"));
  EXPECT_EQ(delegate->managedObjectContext()->execute(req)->size(), 1u);
  // A second "StoresLoaded" publishes again.
  NotificationCenter::defaultCenter().post("StoresLoaded");
  EXPECT_EQ(posted.size(), 4u);
  // The document keeps no data: writing fails with -4, and reading an empty text succeeds without
  // loading anything.
  EXPECT_FALSE(document->dataOfType("x").has_value());
  EXPECT_EQ(document->dataOfType("x").error(), -4);
  EXPECT_TRUE(document->readFromData("", "x"));
  EXPECT_EQ(document->displayName(), "VeltoMarketScope");
  // Start-up reached the deferred step.
  EXPECT_TRUE(delegate->didCompleteInitialisation());
  EXPECT_EQ(window.toolbarItems, toolbarDefaultItemIdentifiers());
  EXPECT_TRUE(window.shown);
  EXPECT_FALSE(delegate->standardURLs().empty());
}

TEST_F(Shell, CancelInTheLaunchingAlertExitsWithStatusOneBeforeAnyStore) {
  // Queued before the document exists, the second button answers the launching alert with
  // "Cancel".
  alerts->queueAnswer(AlertSecondButtonReturn);
  delegate->awakeFromNib(window);
  document = std::make_unique<VeltoMarketScope>([this](int status) { exits.push_back(status); });
  // exitProcess received 1. Because the recorder returns, construction goes on, yet no store file
  // or controller is made and the window is never shown.
  EXPECT_EQ(exits, std::vector<int>{1});
  EXPECT_FALSE(fs::exists(storeFile()));
  EXPECT_EQ(document->coreDataController(), nullptr);
  EXPECT_FALSE(window.shown);
}

TEST_F(Shell, DeferredStepRunsOnceAndRestoresTabs) {
  // A blank cached GUID together with three saved tabs, of which only the second has a saved
  // title.
  settings->guid = "  ";
  settings->tabs = {"http://a/", "http://b/", "http://c/"};
  settings->titles = {{"http://b/", "Bee"}};
  launch();
  // The deferred step builds the folder tree, makes one selection, then reopens each saved tab in
  // the background, in list order, with its saved title or '' when none is saved.
  EXPECT_EQ(reader->calls, (std::vector<std::string>{"initialiseFoldersTree", "select 7 -", "tab http://a/ '' background",
                                                     "tab http://b/ 'Bee' background",
                                                     "tab http://c/ '' background"}));
  // A second run adds no calls: the step only runs once.
  delegate->doSafeInitialisation();
  EXPECT_EQ(reader->calls.size(), 5u);
  EXPECT_TRUE(delegate->didCompleteInitialisation());
}

TEST_F(Shell, StartUpOpensTheNewsStoreInTheProfileFolder) {
  // Makes the deferred step hand the subscriptions to the fake refresh, which records them in
  // requests.
  settings->refreshAtStart = true;
  ASSERT_FALSE(fs::exists(newsFile().parent_path()));
  launch();
  ASSERT_NE(delegate->db(), nullptr);
  EXPECT_EQ(delegate->db(), news.db());
  EXPECT_TRUE(delegate->dataLoaded());
  // Only the stock document's launching alert: the new store asks nothing.
  EXPECT_EQ(alerts->count(), 1u);
  ASSERT_TRUE(fs::exists(newsFile()));
  // The store's version number and the file's user_version must both read 22.
  EXPECT_EQ(delegate->db()->databaseVersion(), 22);
  EXPECT_EQ(queryFile(newsFile(), "PRAGMA user_version"), 22);
  // Each named table must exist exactly once in the new file.
  for (const char* table : {"info", "folders", "messages", "smart_folders", "rss_folders", "rss_guids"})
    EXPECT_EQ(queryFile(newsFile(), std::string("select count(*) from sqlite_master where type='table' and name='") +
                                        table + "'"),
              1)
        << table;
  // The bundle's demo feeds are the subscriptions the start-up refresh is handed, in tree order.
  ASSERT_EQ(refresh->requests.size(), 1u);
  std::vector<std::string> names, urls;
  for (const auto& f : refresh->requests[0]) {
    EXPECT_TRUE(f.isRSSFolder());
    names.push_back(f.name);
    urls.push_back(delegate->db()->folderFromID(f.itemId)->feedURL().value_or(""));
  }
  EXPECT_EQ(names, (std::vector<std::string>{"Federal Reserve Press Releases", "SEC Press Releases"}));
  EXPECT_EQ(urls, (std::vector<std::string>{"https://www.federalreserve.gov/feeds/press_all.xml",
                                            "https://www.sec.gov/news/pressreleases.rss"}));
  EXPECT_EQ(queryFile(newsFile(), "select count(*) from rss_folders"), 2);
}

TEST_F(Shell, TheStartUpRefreshTakesEverySubscriptionInTreeOrder) {
  // The deferred step is left queued, so the store holds only the demo feeds until this test adds
  // its own folders.
  launch(false);
  news::Database* store = news.db();
  ASSERT_NE(store, nullptr);
  std::int64_t group = store->addFolder(-1, 0, "Markets", news::MA_Group_Folder, true);
  std::int64_t bonds = store->addRSSFolder("Bonds", group, -1, "http://127.0.0.1/bonds.xml");
  std::int64_t remote = store->addOpenReaderFolder("Alpha remote", -1, -1, "http://127.0.0.1/alpha.xml", "feed/1");
  ASSERT_GT(bonds, 0);
  ASSERT_GT(remote, 0);
  // Bonds is marked unsubscribed, yet the list below still includes it: subscriptionFolders does
  // not filter on the flag.
  store->setFlag(news::MA_FFlag_Unsubscribed, bonds);  // the refresh itself skips it
  auto names = [&] {
    std::vector<std::string> out;
    for (const auto& f : subscriptionFolders(*store)) out.push_back(f.name);
    return out;
  };
  // Sort method 0 gives tree order: the new Markets group's feed first, then the demo feeds, then
  // the remote feed.
  EXPECT_EQ(names(), (std::vector<std::string>{"Bonds", "Federal Reserve Press Releases", "SEC Press Releases",
                                               "Alpha remote"}));
  news::settings::setFoldersTreeSortMethod(1);
  // Sort method 1 orders by name at the top level, so Bonds falls under its group "Markets",
  // between "Federal…" and "SEC…": A, F, M, S.
  EXPECT_EQ(names(), (std::vector<std::string>{"Alpha remote", "Federal Reserve Press Releases", "Bonds",
                                               "SEC Press Releases"}));
  // Puts the default back, so the records below and the tests that follow see tree order.
  news::settings::setFoldersTreeSortMethod(0);
  auto records = subscriptionFolders(*store);
  EXPECT_EQ(records.front().parentId, group);
  EXPECT_EQ(records.front().flags & Folder::Unsubscribed, Folder::Unsubscribed);
  EXPECT_EQ(records.back().type, Folder::OpenReader);
  EXPECT_EQ(records.back().remoteId, "feed/1");
}

TEST_F(Shell, ANewsStoreThatCannotBeOpenedEndsStartUpWithTheStoresAlert) {
  // Each case prepares a bad news file, launches a fresh delegate over it and expects the store's
  // own alert to end start-up.
  struct Case {
    const char* what;
    fs::path file;
    std::function<void(const fs::path&)> prepare;
    int answer;  // to the store's question, when it asks one
    std::string message;
  };
  // Writes a file with plain SQL, outside the news store, to make files of a chosen version.
  auto rawFile = [](const std::vector<std::string>& sql) {
    return [sql](const fs::path& file) {
      fs::create_directories(file.parent_path());
      sqlite3* c = nullptr;
      ASSERT_EQ(sqlite3_open(file.c_str(), &c), SQLITE_OK);
      for (const auto& statement : sql) EXPECT_TRUE(news::execute(c, statement)) << statement;
      sqlite3_close(c);
    };
  };
  // Cases: the profile's parent path is a file, so the folder cannot be made; the file path is a
  // directory and relocating is cancelled; version 11 in info is too old to upgrade; user_version
  // 12 offers an upgrade that is declined.
  std::vector<Case> cases = {
      {"a folder that cannot be created", docs / "blocker" / "profile" / "messages.db",
       [](const fs::path& file) { writeFile(file.parent_path().parent_path(), "a file, not a folder"); },
       AlertFirstButtonReturn, "Sorry, but VeltoMarketScope was unable to create the database folder"},
      {"a file that cannot be opened, relocation cancelled", docs / "unopenable" / "messages.db",
       [](const fs::path& file) { fs::create_directories(file); }, AlertSecondButtonReturn,
       "Cannot create the database"},
      {"a version too old to upgrade", docs / "old" / "messages.db",
       rawFile({"create table info (version)", "insert into info values (11)"}), AlertFirstButtonReturn,
       "Cannot open database"},
      {"an upgrade the user declines", docs / "declined" / "messages.db", rawFile({"PRAGMA user_version = 12"}),
       AlertSecondButtonReturn, "Database Upgrade"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    c.prepare(c.file);
    TestNewsStore store(c.file);
    delegate = makeDelegate(store);
    // The window and quit counter start fresh, since every case launches into them again.
    window = FakeWindow{};
    quits = 0;
    alerts->clear();
    // Answers are used in order: the first goes to the launching alert, the second to the store's
    // question.
    alerts->queueAnswer(AlertFirstButtonReturn);  // the stock document's launching alert
    alerts->queueAnswer(c.answer);
    launch();
    // A refused store quits exactly once and leaves no database, no completed initialisation, no
    // shown window and no toolbar.
    EXPECT_EQ(quits, 1);
    EXPECT_EQ(delegate->db(), nullptr);
    EXPECT_FALSE(delegate->dataLoaded());
    EXPECT_FALSE(delegate->didCompleteInitialisation());
    EXPECT_FALSE(window.shown);
    EXPECT_TRUE(window.toolbarItems.empty());
    auto shown = messages(*alerts);
    ASSERT_EQ(shown.size(), 2u);
    EXPECT_EQ(shown[1], c.message);
    // The modules stay refused, and quitting needs nothing of the store.
    EXPECT_FALSE(delegate->welcomeNewsFeedModule());
    // With no store open, quitting answers Now without asking anything.
    EXPECT_EQ(delegate->applicationShouldTerminate(), TerminateReply::Now);
    delegate->applicationWillTerminate();
    // Dropped so the next case's launch builds a new document.
    document.reset();
  }
  // Nothing was made of the refused files.
  EXPECT_EQ(queryFile(docs / "old" / "messages.db", "select version from info"), 11);
  EXPECT_EQ(queryFile(docs / "declined" / "messages.db", "PRAGMA user_version"), 12);
  EXPECT_FALSE(fs::exists(docs / "declined" / "messages.db.bak"));
}

TEST_F(Shell, StatusLineShowsMessagesOnlyAfterLaunch) {
  // Before launch the status line has no window to reach, so the text is dropped.
  AppDelegate::setMessage("too early");
  EXPECT_EQ(window.statusText, "");
  launch();
  // After launch, a message shows in blue without the spinner, a cleared message shows in green,
  // and clearing with "" empties the line.
  AppDelegate::setMessage("Loading");
  EXPECT_EQ(window.statusText, "Loading");
  EXPECT_EQ(window.statusColour, StatusColour::Blue);
  EXPECT_FALSE(window.spinning);
  AppDelegate::clearMessage("Done");
  EXPECT_EQ(window.statusText, "Done");
  EXPECT_EQ(window.statusColour, StatusColour::Green);
  AppDelegate::clearMessage("");
  EXPECT_EQ(window.statusText, "");
}

namespace {
// A stock-context save that fails: a second listed stock with a symbol already there.
void makeFailingChange(store::ObjectContext& context) {
  auto dup = *context.insertNewObject(marketdata::StockIndustryEntity);
  dup->setValue("symbol", std::string("AAPL"));
}
}  // namespace

TEST_F(Shell, QuitQuestion) {
  struct Case {
    const char* what;
    std::int64_t downloads;
    bool launched;
    bool failingSave;
    std::vector<int> answers;
    TerminateReply reply;
    std::vector<std::string> titles;
  };
  const std::string anyway = "Could not save changes while quitting. Quit anyway?";
  // Answers go to the alerts in the order they appear. The first case has to come first: only
  // there is the deferred step still queued, so quitting neither saves nor asks. A failed save
  // asks whether to quit anyway, and a second failed save ends with "Save Error".
  std::vector<Case> cases = {
      {"before the deferred step", 0, false, true, {}, TerminateReply::Now, {}},
      {"downloads, cancel", 2, true, false, {AlertSecondButtonReturn}, TerminateReply::Cancel, {"Downloads Running"}},
      {"downloads, quit", 2, true, false, {AlertFirstButtonReturn}, TerminateReply::Now, {"Downloads Running"}},
      {"failed save, cancel", 0, true, true, {AlertFirstButtonReturn, AlertSecondButtonReturn}, TerminateReply::Cancel,
       {"The stock data could not be saved.", anyway}},
      {"failed save, quit anyway twice", 0, true, true,
       {AlertFirstButtonReturn, AlertFirstButtonReturn, AlertFirstButtonReturn, AlertFirstButtonReturn},
       TerminateReply::Now, {"The stock data could not be saved.", anyway, "The stock data could not be saved.", "Save Error"}},
      {"failed save, cancel the second time", 0, true, true,
       {AlertFirstButtonReturn, AlertFirstButtonReturn, AlertFirstButtonReturn, AlertSecondButtonReturn},
       TerminateReply::Cancel, {"The stock data could not be saved.", anyway, "The stock data could not be saved.", "Save Error"}},
  };
  // Launched once for every case; the first case where launched is true drains the deferred step,
  // and later drains find nothing queued.
  launch(false);
  for (const auto& c : cases) {
    auto* context = delegate->managedObjectContext();
    // Discards the previous case's duplicate stock, so only this case's change is pending.
    context->rollback();
    if (c.failingSave) makeFailingChange(*context);
    if (c.launched) MainQueue::drain();
    downloads->active = c.downloads;
    alerts->clear();
    for (int a : c.answers) alerts->queueAnswer(a);
    EXPECT_EQ(delegate->applicationShouldTerminate(), c.reply) << c.what;
    std::vector<std::string> titles;
    for (const auto& a : alerts->shown()) titles.push_back(a.messageText);
    EXPECT_EQ(titles, c.titles) << c.what;
  }
}

TEST_F(Shell, EmptyTrashRules) {
  launch();
  struct Case { int rule; std::vector<bool> answers; bool emptied; int questions; };
  // Rule 0 never empties the trash, rule 1 empties it without asking, and rule 2 asks the reader
  // and follows the answer.
  for (Case c : {Case{0, {}, false, 0}, Case{1, {}, true, 0}, Case{2, {true}, true, 1}, Case{2, {false}, false, 1}}) {
    // Adds to whatever earlier cases left, so the trash is never empty when a rule is tested.
    fillTrash();
    settings->emptyTrash = c.rule;
    reader->calls.clear();
    reader->emptyTrashAnswers = c.answers;
    ASSERT_EQ(delegate->applicationShouldTerminate(), TerminateReply::Now);
    EXPECT_EQ(news.db()->isTrashEmpty(), c.emptied) << c.rule;
    EXPECT_EQ(std::count(reader->calls.begin(), reader->calls.end(), "shouldEmptyTrash"), c.questions) << c.rule;
  }
  // Declined in the quit question: the clean-up asks once more, empties the
  // trash in the file and closes it.
  reader->calls.clear();
  // Rule 2 and a full trash remain from the last case. The first answer declines in the quit
  // question, and the second accepts when the clean-up asks again.
  reader->emptyTrashAnswers = {false, true};
  ASSERT_EQ(delegate->applicationShouldTerminate(), TerminateReply::Now);
  EXPECT_FALSE(news.db()->isTrashEmpty());
  delegate->applicationWillTerminate();
  EXPECT_EQ(std::count(reader->calls.begin(), reader->calls.end(), "shouldEmptyTrash"), 2);
  EXPECT_FALSE(news.isOpen());
  // The file itself has no deleted articles left, so the emptying reached disk before the store
  // closed.
  EXPECT_EQ(queryFile(newsFile(), "select count(*) from messages where deleted_flag=1"), 0);
}

TEST_F(Shell, CleanUpRunsInFullOnceAndNeverAsksAboutDownloads) {
  launch();
  ASSERT_TRUE(news.isOpen());
  // Active downloads are set, yet the clean-up raises no alert about them.
  downloads->active = 3;
  alerts->clear();
  delegate->applicationWillTerminate();
  EXPECT_EQ(alerts->count(), 0u);
  EXPECT_FALSE(news.isOpen());
  EXPECT_EQ(delegate->db(), nullptr);
  EXPECT_FALSE(delegate->getURLHandlerRegistered());
  EXPECT_EQ(settings->saves, 1);
  for (const char* step : {"closeActivityPanel", "saveOpenTabs", "saveTableSettings", "saveFolderSettings"})
    EXPECT_NE(std::find(reader->calls.begin(), reader->calls.end(), step), reader->calls.end()) << step;
  // A second clean-up does nothing more: the settings were saved only once.
  delegate->applicationWillTerminate();
  EXPECT_EQ(settings->saves, 1);
}

TEST_F(Shell, QuittingBeforeTheDeferredStepLeavesTheStoreAlone) {
  // The deferred step never ran, so even rule 1 leaves the trash full, the store open and the
  // settings unsaved.
  launch(false);
  fillTrash();
  settings->emptyTrash = 1;
  ASSERT_EQ(delegate->applicationShouldTerminate(), TerminateReply::Now);
  delegate->applicationWillTerminate();
  EXPECT_FALSE(news.db()->isTrashEmpty());
  EXPECT_TRUE(news.isOpen());
  EXPECT_EQ(settings->saves, 0);
}

TEST_F(Shell, AFatalStoreErrorCleansUpAndQuits) {
  // Without the resources folder the stock store cannot be set up during launch, and the
  // fatal-error handler fires.
  Bundle::mainBundle().setResourcePath(docs / "no-resources");
  // Installed before launch, as in main, and removed right after so later tests have no handler.
  marketdata::CoreDataController::setFatalErrorHandler([this] { delegate->terminateAfterFatalError(); });
  launch();
  marketdata::CoreDataController::setFatalErrorHandler(nullptr);
  EXPECT_EQ(quits, 1);
  EXPECT_TRUE(delegate->cleanedUp());
  // Entry 0 is the launching alert; the store's failure message comes next.
  EXPECT_EQ(alerts->shown().at(1).messageText, "Stock data download cannot be initialized");
}

TEST_F(Shell, BackgroundSavesMergeIntoTheStockContext) {
  launch();
  auto* main = delegate->managedObjectContext();
  auto found = [&] {
    store::FetchRequest req(marketdata::StockYahooQuotesEntity);
    req.predicate = store::Predicate::equals("symbol", std::string("ZZZ"));
    return main->execute(req)->size();
  };
  // Saved first, so the background context can fetch the same object by its ID.
  auto quote = *main->insertNewObject(marketdata::StockYahooQuotesEntity);
  quote->setValue("symbol", std::string("ZZZ"));
  quote->setValue("bid", std::string("1"));
  ASSERT_TRUE(main->save());
  std::atomic<bool> done{false};
  std::thread worker([&] {
    store::ObjectContext background(main->sharedCoordinator(), store::ObjectContext::Concurrency::PrivateQueue);
    auto theirs = background.objectWithID(quote->objectID());
    theirs->setValue("bid", std::string("2"));
    // The worker's save waits until the main thread merges it. The empty async call wakes runUntil
    // so it sees done; the loop gives up after 10 seconds.
    EXPECT_TRUE(background.save());  // waits for the merge on the main thread
    done = true;
    MainQueue::async([] {});  // wakes the waiting loop
  });
  MainQueue::runUntil([&] { return done.load(); }, std::chrono::seconds(10));
  worker.join();
  // The main object now reads bid "2", and there is still only one ZZZ record: the merge updated
  // the object rather than adding one.
  EXPECT_EQ(quote->text("bid"), "2");
  EXPECT_EQ(found(), 1u);
}

TEST(WakeFromSleep, Decisions) {
  using namespace std::chrono;
  auto now = system_clock::now();
  // Arguments are an interval of 1800 s, the last refresh, a flag and now. At 2000 s since the
  // last refresh a refresh is due 15 s from now. At 600 s the fire date moves, and the expected
  // 1215 s equals the 1200 s left plus 15 s.
  auto d = wakeDecision(1800, now - seconds(2000), true, now);
  EXPECT_EQ(d.kind, WakeDecision::Kind::RefreshSoonAndRearm);
  EXPECT_EQ(d.fireDate, now + seconds(15));
  d = wakeDecision(1800, now - seconds(600), true, now);
  EXPECT_EQ(d.kind, WakeDecision::Kind::MoveFireDate);
  EXPECT_EQ(duration_cast<seconds>(d.fireDate - now).count(), 1215);
  // An interval of 0 does nothing; a missing last refresh or a false flag only rearms the timer.
  EXPECT_EQ(wakeDecision(0, now - seconds(600), true, now).kind, WakeDecision::Kind::Nothing);
  EXPECT_EQ(wakeDecision(1800, std::nullopt, true, now).kind, WakeDecision::Kind::RearmTimer);
  EXPECT_EQ(wakeDecision(1800, now, false, now).kind, WakeDecision::Kind::RearmTimer);
}

TEST_F(Shell, MiniaturizeAndReopen) {
  // Reopen is declined until launch.
  EXPECT_FALSE(delegate->applicationShouldHandleReopen());
  launch();
  alerts->clear();
  // Restoring a window that is not minimised only alerts, and a second miniaturize does the same,
  // while the first one disables "Close" and enables "Open...".
  delegate->deminiaturize();
  EXPECT_EQ(alerts->shown().at(0).messageText, "VeltoMarketScope is already open");
  delegate->miniaturize();
  EXPECT_TRUE(window.minimized);
  EXPECT_FALSE(window.enabled["Close"]);
  EXPECT_TRUE(window.enabled["Open..."]);
  delegate->miniaturize();
  EXPECT_EQ(alerts->shown().at(1).messageText, "VeltoMarketScope is already miniaturized");
  // Actions are dispatched by selector name; an unknown name returns false.
  EXPECT_TRUE(delegate->perform("deminiaturize:"));
  EXPECT_FALSE(window.minimized);
  EXPECT_TRUE(window.enabled["Close"]);
  EXPECT_FALSE(delegate->perform("noSuchAction:"));
  EXPECT_TRUE(delegate->applicationShouldHandleReopen());
  // The store's own "Unread Articles" smart folder is selected.
  auto unread = news.db()->folderFromName("Unread Articles");
  ASSERT_NE(unread, nullptr);
  EXPECT_TRUE(unread->isSmartFolder());
  reader->calls.clear();
  window.shown = false;
  // A fetch-completed notification selects the "Unread Articles" smart folder and brings the
  // window forward; any other context does neither.
  delegate->userNotificationDidActivate({{UserNotificationContextKey, UserNotificationFetchCompleted}});
  EXPECT_EQ(reader->calls, std::vector<std::string>{"select " + std::to_string(unread->itemId()) + " -"});
  EXPECT_TRUE(window.shown);
  delegate->userNotificationDidActivate({{UserNotificationContextKey, "other"}});
  EXPECT_EQ(reader->calls.size(), 1u);
  // Without such a folder only the window comes forward.
  ASSERT_TRUE(news.db()->setName("Renamed", unread->itemId()));
  window.shown = false;
  delegate->userNotificationDidActivate({{UserNotificationContextKey, UserNotificationFetchCompleted}});
  EXPECT_EQ(reader->calls.size(), 1u);
  EXPECT_TRUE(window.shown);
}

TEST(PreferencesSettings, ReadsTheDelegatesKeys) {
  TempDir dir;
  // HOME points at a temporary folder while the preferences exist and is put back afterwards. The
  // inner scope destroys them before the restore.
  std::string oldHome = std::getenv("HOME") ? std::getenv("HOME") : "";
  ::setenv("HOME", dir.path().c_str(), 1);
  {
    UserDefaults defaults((dir / "UserDefaults.plist").string());
    Preferences::Environment env;
    env.arguments = {"velto-market-scope"};
    env.userDefaults = &defaults;
    Preferences prefs(std::move(env));
    PreferencesSettings settings(prefs);
    auto when = std::chrono::system_clock::time_point(std::chrono::seconds(1'700'000'000));
    // Values are written through Preferences under the delegate's keys and read back through
    // PreferencesSettings.
    prefs.setInteger(2, prefs::EmptyTrashNotification);
    prefs.setString(std::string("guid-1"), prefs::CachedArticleGUID);
    prefs.setObject(PropertyListValue(when), prefs::LastRefreshDate);
    prefs.setArray(PlistArray{PropertyListValue("http://a/"), PropertyListValue("http://b/")}, prefs::TabList);
    PlistDictionary titles;
    titles["http://b/"] = PropertyListValue("Bee");
    prefs.setObject(PropertyListValue(titles), prefs::TabTitleDict);
    EXPECT_EQ(settings.emptyTrashNotification(), 2);
    EXPECT_EQ(settings.cachedArticleGUID(), "guid-1");
    EXPECT_EQ(settings.lastRefreshDate(), when);
    EXPECT_EQ(settings.tabList(), (std::vector<std::string>{"http://a/", "http://b/"}));
    EXPECT_EQ(settings.tabTitleDict().at("http://b/"), "Bee");
  }
  ::setenv("HOME", oldHome.c_str(), 1);
}
