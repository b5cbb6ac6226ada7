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

using namespace velto;
using namespace velto::shell;
using namespace velto::shell::testing;
namespace fs = std::filesystem;

namespace {

// A delegate over fakes, with a stock document on a fresh documents folder.
struct Shell : ::testing::Test {
  TempDir docs;
  std::shared_ptr<RecordingAlertPresenter> alerts = std::make_shared<RecordingAlertPresenter>();
  ScopedAlertPresenter scoped{alerts};
  std::shared_ptr<FakeDatabase> db = std::make_shared<FakeDatabase>();
  std::shared_ptr<FakeDownloads> downloads = std::make_shared<FakeDownloads>();
  std::shared_ptr<FakeReader> reader = std::make_shared<FakeReader>();
  std::shared_ptr<FakeSettings> settings = std::make_shared<FakeSettings>();
  FakeWindow window;
  int quits = 0;
  std::unique_ptr<AppDelegate> delegate;
  std::unique_ptr<VeltoMarketScope> document;
  std::vector<int> exits;

  void SetUp() override {
    marketdata::CoreDataController::setDocumentsDirectory(docs.path());
    Bundle::mainBundle().setResourcePath(VELTO_BUILD_RESOURCES_DIR);
    Services s;
    s.database = db;
    s.downloadManager = downloads;
    s.reader = reader;
    delegate = std::make_unique<AppDelegate>(Services::withDefaults(s), settings, [this] { ++quits; });
    MainQueue::markCurrentThreadAsMain();
  }
  void TearDown() override {
    document.reset();
    delegate.reset();
    marketdata::CoreDataController::setDocumentsDirectory({});
  }
  // The platform's launch order, up to the deferred step.
  void launch(bool runDeferred = true) {
    delegate->awakeFromNib(window);
    delegate->applicationWillFinishLaunching();
    document = std::make_unique<VeltoMarketScope>([this](int status) { exits.push_back(status); });
    delegate->applicationDidFinishLaunching();
    if (runDeferred) MainQueue::drain();
  }
  fs::path storeFile() const { return docs / "SharedCoreDataStores" / "LocalStore.sqlite"; }
};

}  // namespace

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
  EXPECT_EQ(alerts->count(), 2u);
  delegate->selectModuleTab("welcome");
  EXPECT_EQ(alerts->count(), 2u);
  EXPECT_EQ(window.windowTitle,
            "VeltoMarketScope™: Stock Research and Investment Solutions for Smart Investors  Welcome");
}

TEST_F(Shell, FirstRunSeedsTheStoreAndPublishesIt) {
  std::vector<std::string> posted;
  auto t1 = NotificationCenter::defaultCenter().addObserver("StoresLoaded", [&](const Notification&) {
    posted.push_back("StoresLoaded");
  });
  auto t2 = NotificationCenter::defaultCenter().addObserver(DataPortfolioDidLoadNotification, [&](const Notification&) {
    posted.push_back(DataPortfolioDidLoadNotification);
    EXPECT_NE(VeltoMarketScope::setManagedObjectContext(), nullptr);  // published before the post
  });
  launch();
  EXPECT_EQ(posted, (std::vector<std::string>{"StoresLoaded", DataPortfolioDidLoadNotification}));
  ASSERT_TRUE(fs::exists(storeFile()));
  EXPECT_FALSE(fs::exists(storeFile().string() + "-wal"));
  auto* local = VeltoMarketScope::localStore();
  ASSERT_NE(local, nullptr);
  EXPECT_EQ(static_cast<store::SQLiteStore*>(local)->pragma("journal_mode"), "delete");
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
  alerts->queueAnswer(AlertSecondButtonReturn);
  delegate->awakeFromNib(window);
  document = std::make_unique<VeltoMarketScope>([this](int status) { exits.push_back(status); });
  EXPECT_EQ(exits, std::vector<int>{1});
  EXPECT_FALSE(fs::exists(storeFile()));
  EXPECT_EQ(document->coreDataController(), nullptr);
  EXPECT_FALSE(window.shown);
}

TEST_F(Shell, DeferredStepRunsOnceAndRestoresTabs) {
  settings->guid = "  ";
  settings->tabs = {"http://a/", "http://b/", "http://c/"};
  settings->titles = {{"http://b/", "Bee"}};
  launch();
  EXPECT_EQ(reader->calls, (std::vector<std::string>{"initialiseFoldersTree", "select 7 -", "tab http://a/ '' background",
                                                     "tab http://b/ 'Bee' background",
                                                     "tab http://c/ '' background"}));
  delegate->doSafeInitialisation();
  EXPECT_EQ(reader->calls.size(), 5u);
  EXPECT_TRUE(delegate->didCompleteInitialisation());
}

TEST_F(Shell, WithoutANewsDatabaseTheApplicationQuits) {
  delegate = std::make_unique<AppDelegate>(Services{}, settings, [this] { ++quits; });
  launch(false);
  EXPECT_EQ(quits, 1);
  EXPECT_FALSE(delegate->dataLoaded());
  EXPECT_FALSE(window.shown);
}

TEST_F(Shell, StatusLineShowsMessagesOnlyAfterLaunch) {
  AppDelegate::setMessage("too early");
  EXPECT_EQ(window.statusText, "");
  launch();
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
  launch(false);
  for (const auto& c : cases) {
    auto* context = delegate->managedObjectContext();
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
  struct Case { int rule; std::vector<bool> answers; int purges; int questions; };
  for (Case c : {Case{0, {}, 0, 0}, Case{1, {}, 1, 0}, Case{2, {true}, 1, 1}}) {
    db->trashEmpty = false;
    db->purges = 0;
    settings->emptyTrash = c.rule;
    reader->calls.clear();
    reader->emptyTrashAnswers = c.answers;
    ASSERT_EQ(delegate->applicationShouldTerminate(), TerminateReply::Now);
    EXPECT_EQ(db->purges, c.purges) << c.rule;
    EXPECT_EQ(std::count(reader->calls.begin(), reader->calls.end(), "shouldEmptyTrash"), c.questions) << c.rule;
  }
  // Declined in the quit question: the clean-up asks once more.
  db->trashEmpty = false;
  db->purges = 0;
  reader->calls.clear();
  reader->emptyTrashAnswers = {false, true};
  ASSERT_EQ(delegate->applicationShouldTerminate(), TerminateReply::Now);
  EXPECT_EQ(db->purges, 0);
  delegate->applicationWillTerminate();
  EXPECT_EQ(db->purges, 1);
  EXPECT_EQ(std::count(reader->calls.begin(), reader->calls.end(), "shouldEmptyTrash"), 2);
}

TEST_F(Shell, CleanUpRunsInFullOnceAndNeverAsksAboutDownloads) {
  launch();
  downloads->active = 3;
  alerts->clear();
  delegate->applicationWillTerminate();
  EXPECT_EQ(alerts->count(), 0u);
  EXPECT_TRUE(db->closed);
  EXPECT_FALSE(delegate->getURLHandlerRegistered());
  EXPECT_EQ(settings->saves, 1);
  for (const char* step : {"closeActivityPanel", "saveOpenTabs", "saveTableSettings", "saveFolderSettings"})
    EXPECT_NE(std::find(reader->calls.begin(), reader->calls.end(), step), reader->calls.end()) << step;
  delegate->applicationWillTerminate();
  EXPECT_EQ(settings->saves, 1);
}

TEST_F(Shell, AFatalStoreErrorCleansUpAndQuits) {
  Bundle::mainBundle().setResourcePath(docs / "no-resources");
  marketdata::CoreDataController::setFatalErrorHandler([this] { delegate->terminateAfterFatalError(); });
  launch();
  marketdata::CoreDataController::setFatalErrorHandler(nullptr);
  EXPECT_EQ(quits, 1);
  EXPECT_TRUE(delegate->cleanedUp());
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
  auto quote = *main->insertNewObject(marketdata::StockYahooQuotesEntity);
  quote->setValue("symbol", std::string("ZZZ"));
  quote->setValue("bid", std::string("1"));
  ASSERT_TRUE(main->save());
  std::atomic<bool> done{false};
  std::thread worker([&] {
    store::ObjectContext background(main->sharedCoordinator(), store::ObjectContext::Concurrency::PrivateQueue);
    auto theirs = background.objectWithID(quote->objectID());
    theirs->setValue("bid", std::string("2"));
    EXPECT_TRUE(background.save());  // waits for the merge on the main thread
    done = true;
    MainQueue::async([] {});  // wakes the waiting loop
  });
  MainQueue::runUntil([&] { return done.load(); }, std::chrono::seconds(10));
  worker.join();
  EXPECT_EQ(quote->text("bid"), "2");
  EXPECT_EQ(found(), 1u);
}

TEST(WakeFromSleep, Decisions) {
  using namespace std::chrono;
  auto now = system_clock::now();
  auto d = wakeDecision(1800, now - seconds(2000), true, now);
  EXPECT_EQ(d.kind, WakeDecision::Kind::RefreshSoonAndRearm);
  EXPECT_EQ(d.fireDate, now + seconds(15));
  d = wakeDecision(1800, now - seconds(600), true, now);
  EXPECT_EQ(d.kind, WakeDecision::Kind::MoveFireDate);
  EXPECT_EQ(duration_cast<seconds>(d.fireDate - now).count(), 1215);
  EXPECT_EQ(wakeDecision(0, now - seconds(600), true, now).kind, WakeDecision::Kind::Nothing);
  EXPECT_EQ(wakeDecision(1800, std::nullopt, true, now).kind, WakeDecision::Kind::RearmTimer);
  EXPECT_EQ(wakeDecision(1800, now, false, now).kind, WakeDecision::Kind::RearmTimer);
}

TEST_F(Shell, MiniaturizeAndReopen) {
  EXPECT_FALSE(delegate->applicationShouldHandleReopen());
  launch();
  alerts->clear();
  delegate->deminiaturize();
  EXPECT_EQ(alerts->shown().at(0).messageText, "VeltoMarketScope is already open");
  delegate->miniaturize();
  EXPECT_TRUE(window.minimized);
  EXPECT_FALSE(window.enabled["Close"]);
  EXPECT_TRUE(window.enabled["Open..."]);
  delegate->miniaturize();
  EXPECT_EQ(alerts->shown().at(1).messageText, "VeltoMarketScope is already miniaturized");
  EXPECT_TRUE(delegate->perform("deminiaturize:"));
  EXPECT_FALSE(window.minimized);
  EXPECT_TRUE(window.enabled["Close"]);
  EXPECT_FALSE(delegate->perform("noSuchAction:"));
  EXPECT_TRUE(delegate->applicationShouldHandleReopen());
  Folder unread;
  unread.itemId = 4;
  unread.name = "Unread Articles";
  unread.type = Folder::Smart;
  db->folders = {unread};
  reader->calls.clear();
  delegate->userNotificationDidActivate({{UserNotificationContextKey, UserNotificationFetchCompleted}});
  EXPECT_EQ(reader->calls, std::vector<std::string>{"select 4 -"});
  delegate->userNotificationDidActivate({{UserNotificationContextKey, "other"}});
  EXPECT_EQ(reader->calls.size(), 1u);
}

TEST(PreferencesSettings, ReadsTheDelegatesKeys) {
  TempDir dir;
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
