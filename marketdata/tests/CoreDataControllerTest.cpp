/*
 * Tests how CoreDataController sets up the stock store. The first run copies a seed store from the
 * resources directory into the documents directory, a later run keeps the existing store, and a
 * deleted store is seeded again. The fixture points both directories at temporary folders, records
 * alerts instead of showing them, and counts StoresLoaded notifications and fatal-handler calls;
 * TearDown restores these global settings. Further tests cover a missing seed, a damaged store
 * file, merging of duplicates by deDupe, and the seed built with the program.
 */
#include <gtest/gtest.h>

#include "marketdata/Bundle.h"
#include "marketdata/CoreDataController.h"
#include "marketdata/StockEntities.h"
#include "platform/core/Alert.h"
#include "platform/store/SQLiteStore.h"
#include "TestSupport.h"

using namespace velto;
using namespace velto::marketdata;
using namespace velto::store;
namespace fs = std::filesystem;

namespace {

// A seed store with one listed stock, as the build makes it.
void makeSeed(const fs::path& file, const std::string& symbol) {
  auto psc = std::make_shared<PersistentStoreCoordinator>(stockModel());
  StoreOptions o;
  // Delete journal mode keeps the seed in a single file, with no -wal companion to copy.
  o.sqlitePragmas = {{"journal_mode", "delete"}};
  // An ASSERT in a void helper only returns from the helper, and the calling test goes on.
  ASSERT_TRUE(psc->addPersistentStore(SQLiteStoreType, file, o));
  ObjectContext c(psc);
  auto s = *c.insertNewObject(StockIndustryEntity);
  s->setValue("symbol", symbol);
  ASSERT_TRUE(c.save());
}

struct ControllerTest : ::testing::Test {
  velto::testing::TempDir docs, resources;
  // Captured at construction, before SetUp redirects the bundle, so TearDown can restore it.
  fs::path previousResources = Bundle::mainBundle().resourcePath();
  std::shared_ptr<RecordingAlertPresenter> alerts = std::make_shared<RecordingAlertPresenter>();
  ScopedAlertPresenter scoped{alerts};
  int storesLoaded = 0;
  // The observer is registered when the fixture is built, so every StoresLoaded post during the
  // test is counted.
  NotificationCenter::Token token = NotificationCenter::defaultCenter().addObserver(
      StoresLoadedNotification, [this](const Notification&) { ++storesLoaded; });
  int fatal = 0;

  void SetUp() override {
    CoreDataController::setDocumentsDirectory(docs.path());
    Bundle::mainBundle().setResourcePath(resources.path());
    CoreDataController::setFatalErrorHandler([this] { ++fatal; });
  }
  void TearDown() override {
    CoreDataController::setDocumentsDirectory({});
    Bundle::mainBundle().setResourcePath(previousResources);
    CoreDataController::setFatalErrorHandler(nullptr);
  }
  fs::path storeFile() const { return docs / "SharedCoreDataStores" / "LocalStore.sqlite"; }
  // Dereferences the fetch result, so it is only usable after a store has loaded.
  std::vector<std::string> symbols(CoreDataController& c) {
    std::vector<std::string> out;
    auto all = c.mainThreadContext().execute(FetchRequest(StockIndustryEntity));
    for (auto& o : *all) out.push_back(o->text("symbol"));
    return out;
  }
};

}  // namespace

TEST_F(ControllerTest, FirstRunCopiesTheSeedAndLaterRunsKeepTheStore) {
  makeSeed(resources / "StocksCoreData.sqlite", "AAPL");
  {
    CoreDataController c;
    // No store exists until loadPersistentStores runs.
    EXPECT_EQ(c.localStore(), nullptr);
    c.loadPersistentStores();
    EXPECT_EQ(storesLoaded, 1);
    ASSERT_NE(c.localStore(), nullptr);
    EXPECT_TRUE(fs::exists(storeFile()));
    // The copied store keeps delete journal mode, so no -wal file appears beside it.
    EXPECT_FALSE(fs::exists(storeFile().string() + "-wal"));
    EXPECT_EQ(static_cast<SQLiteStore*>(c.localStore())->pragma("journal_mode"), "delete");
    EXPECT_EQ(symbols(c), std::vector<std::string>{"AAPL"});
    EXPECT_FALSE(c.iCloudAvailable());
    EXPECT_EQ(c.fallbackStore(), nullptr);
    EXPECT_EQ(c.iCloudStore(), nullptr);
    EXPECT_FALSE(CoreDataController::useFallBackStore());
    // A cloud identity change reloads without adding a second store.
    auto* first = c.localStore();
    NotificationCenter::defaultCenter().post(UbiquityIdentityDidChangeNotification);
    EXPECT_EQ(storesLoaded, 2);
    EXPECT_EQ(c.localStore(), first);
    EXPECT_EQ(c.psc()->persistentStores().size(), 1u);
  }
  // A newer seed is not copied over an existing store.
  fs::remove(resources / "StocksCoreData.sqlite");
  makeSeed(resources / "StocksCoreData.sqlite", "MSFT");
  {
    // The MSFT seed exists now, but the AAPL store from the first block is kept.
    CoreDataController c;
    c.loadPersistentStores();
    EXPECT_EQ(symbols(c), std::vector<std::string>{"AAPL"});
  }
  // Deleted by the user: seeded again.
  fs::remove(storeFile());
  {
    CoreDataController c;
    c.loadPersistentStores();
    EXPECT_EQ(symbols(c), std::vector<std::string>{"MSFT"});
  }
  EXPECT_EQ(alerts->count(), 0u);
  EXPECT_EQ(fatal, 0);
}

TEST_F(ControllerTest, MissingSeedAlertsRunsTheCleanUpAndStillPosts) {
  CoreDataController c;
  c.loadPersistentStores();
  // With no seed the controller shows one alert, calls the fatal handler once, still posts
  // StoresLoaded and creates no store file; fetches then fail.
  ASSERT_EQ(alerts->count(), 1u);
  EXPECT_EQ(alerts->shown()[0].messageText, "Stock data download cannot be initialized");
  EXPECT_EQ(fatal, 1);
  EXPECT_EQ(storesLoaded, 1);
  EXPECT_EQ(c.localStore(), nullptr);
  EXPECT_FALSE(fs::exists(storeFile()));
  EXPECT_FALSE(c.mainThreadContext().execute(FetchRequest(StockIndustryEntity)));
}

TEST_F(ControllerTest, DamagedStoreIsLoggedAndLeftAlone) {
  fs::create_directories(storeFile().parent_path());
  // 4096 bytes of x are not a database. The file must come back byte for byte unchanged, not
  // replaced by the seed.
  velto::testing::writeFile(storeFile(), std::string(4096, 'x'));
  makeSeed(resources / "StocksCoreData.sqlite", "AAPL");
  CoreDataController c;
  c.loadPersistentStores();
  EXPECT_EQ(c.localStore(), nullptr);
  EXPECT_EQ(storesLoaded, 1);
  EXPECT_EQ(velto::testing::readFile(storeFile()), std::string(4096, 'x'));
}

TEST_F(ControllerTest, DeDupeMergesDuplicates) {
  makeSeed(resources / "StocksCoreData.sqlite", "AAPL");
  CoreDataController c;
  c.loadPersistentStores();
  auto& ctx = c.mainThreadContext();
  auto quote = [&](const char* symbol, const char* time) {
    auto q = *ctx.insertNewObject(StockYahooQuotesEntity);
    q->setValue("symbol", std::string(symbol));
    q->setValue("regularMarketTime", std::string(time));
  };
  // Three IBM quotes with times 100, 300 and 200; only the one with 300 may remain.
  quote("IBM", "100");
  quote("IBM", "300");
  quote("IBM", "200");
  quote("KO", "1");
  auto portfolio = [&](const char* name) {
    auto p = *ctx.insertNewObject(PortfolioEntity);
    p->setValue("portfolioName", std::string(name));
    return p;
  };
  auto position = [&](ManagedObject& owner, const char* ticker) {
    auto s = *ctx.insertNewObject(StockPortfolioEntity);
    s->setValue("stockTicker", std::string(ticker));
    s->setValue("stockName", std::string(ticker));
    s->setObject("portfolio", &owner);
  };
  // Two portfolios share the name Growth and must merge into one that holds both their positions.
  auto growth1 = portfolio("Growth"), growth2 = portfolio("Growth"), income = portfolio("Income");
  position(*growth1, "IBM");
  position(*growth2, "KO");
  position(*income, "IBM");  // the same stock in another portfolio stays
  position(*income, "IBM");  // a true duplicate goes
  ASSERT_TRUE(ctx.save());
  c.deDupe();

  ObjectContext fresh(c.psc());
  auto quotes = *fresh.execute(FetchRequest(StockYahooQuotesEntity));
  ASSERT_EQ(quotes.size(), 2u);
  for (auto& q : quotes) {
    if (q->text("symbol") == "IBM") {
      EXPECT_EQ(q->text("regularMarketTime"), "300");
    }
  }
  FetchRequest byName(PortfolioEntity);
  // Ascending name order puts Growth at index 0 and Income at index 1.
  byName.sortDescriptors = {{"portfolioName", true}};
  auto portfolios = *fresh.execute(byName);
  ASSERT_EQ(portfolios.size(), 2u);
  EXPECT_EQ(portfolios[0]->objects("stocks").size(), 2u);  // Growth kept both positions
  EXPECT_EQ(portfolios[1]->objects("stocks").size(), 1u);  // Income: one IBM
  // Five positions before and three after: IBM and KO in Growth, and one IBM in Income.
  EXPECT_EQ(*fresh.count(FetchRequest(StockPortfolioEntity)), 3u);
}

TEST(BuildResources, SeedStoreHoldsTheStockList) {
  // This is the seed built with the program. The test opens a copy, so the build output is never
  // opened by the store.
  fs::path seed = fs::path(VELTO_BUILD_RESOURCES_DIR) / "StocksCoreData.sqlite";
  ASSERT_TRUE(fs::exists(seed)) << seed;
  velto::testing::TempDir dir;
  fs::copy_file(seed, dir / "copy.sqlite");
  auto psc = std::make_shared<PersistentStoreCoordinator>(stockModel());
  ASSERT_TRUE(psc->addPersistentStore(SQLiteStoreType, dir / "copy.sqlite"));
  ObjectContext c(psc);
  FetchRequest req(StockIndustryEntity);
  req.predicate = Predicate::equals("symbol", std::string("AAPL"));
  auto found = *c.execute(req);
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0]->text("exchange"), "NASDAQ");
  EXPECT_GE(*c.count(FetchRequest(StockIndustryEntity)), 200u);
}
