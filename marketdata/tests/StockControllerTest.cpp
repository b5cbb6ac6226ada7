/*
 * Tests StockController's web refresh of stock quotes against a loopback HTTP server whose quote
 * handler answers according to the fixture's mode. The fixture installs a test reachability
 * backend, a status-line sink, a recording alert presenter and two notification observers. It also
 * wires the controller's activeSymbols and storeHandles callbacks to its own symbol list and
 * SQLite store. Each test lists stocks, calls a controller entry point, then checks the server's
 * request log, the alert titles, the status lines and the quotes read back from the database file.
 * TearDown puts back the previous reachability backend and status sink.
 */
#include <gtest/gtest.h>

#include <atomic>

#include "LoopbackServer.h"
#include "TestSupport.h"
#include "marketdata/StockController.h"
#include "marketdata/StockEntities.h"
#include "platform/core/Alert.h"
#include "platform/core/Format.h"
#include "platform/foundation/MainQueue.h"
#include "platform/store/SQLiteStore.h"

using namespace velto;
using namespace velto::marketdata;
using namespace velto::store;

namespace {

// Every refresh shows this confirmation first, before any reachability check; tests compare it
// exactly.
constexpr const char* Confirm =
    "Are you sure you want to refresh with latest stocks data. Existing Stock and Segment Data Will be Overwritten.";
// Final alert titles of a successful or a failed refresh, matched exactly.
constexpr const char* Finished = "Finished Refreshing Database with the Latest Market Data";
constexpr const char* Failed = "Failed Refreshing Database with the Latest Market Data";

// Both statuses start as reachable via WiFi, so a refresh goes ahead unless a test sets one to
// NotReachable.
class TestReachability final : public ReachabilityBackend {
 public:
  std::atomic<int> internet{ReachableViaWiFi}, wifi{ReachableViaWiFi};
  // The LocalWiFi target reads wifi; every other target reads internet.
  NetworkStatus status(Target t) override {
    return static_cast<NetworkStatus>(t == Target::LocalWiFi ? wifi.load() : internet.load());
  }
};

// Zero-pads below ten so text order matches number order: symbolAt(3) is "S03", which sorts before
// "S10".
std::string symbolAt(int i) { return "S" + std::string(i < 10 ? "0" : "") + std::to_string(i); }

// One quote item as the service sends it; postMarketPrice is left out.
nlohmann::json quoteItem(const std::string& symbol, double price) {
  // Mixes bool, 64-bit integer, int and double fields so the tests can check how each kind is
  // stored as text.
  return {{"symbol", symbol},
          {"language", "en-US"},
          {"quoteType", "EQUITY"},
          {"triggerable", true},
          {"esgPopulated", false},
          {"regularMarketPrice", price},
          {"regularMarketVolume", 12345678901LL},
          {"regularMarketTime", 1700000000},
          {"shortName", "Name " + symbol},
          {"tradeable", true},
          {"priceEpsEstimateNextYear", 3.5}};
}

// FailThirdBatch breaks only the request whose running count is 3; every other mode applies to
// every request.
enum class Mode { Normal, NotJson, ServerError, Maintenance, FailThirdBatch };

// Members are built in declaration order, so the observers, sink and reachability backend are in
// place before the controller, which is declared last.
struct StockControllerTest : ::testing::Test {
  velto::testing::TempDir dir;
  // Each test gets a fresh temp directory and coordinator, so the stored quotes start empty.
  std::shared_ptr<PersistentStoreCoordinator> psc = std::make_shared<PersistentStoreCoordinator>(stockModel());
  PersistentStore* store = nullptr;
  std::shared_ptr<RecordingAlertPresenter> alerts = std::make_shared<RecordingAlertPresenter>();
  ScopedAlertPresenter scoped{alerts};
  std::shared_ptr<TestReachability> reach = std::make_shared<TestReachability>();
  // Installing returns the backend it replaced, which TearDown puts back.
  std::shared_ptr<ReachabilityBackend> previousReach = Reachability::installBackend(reach);
  std::vector<std::string> status;
  // The sink records every status text; the bool argument is ignored.
  StatusLine::Sink previousSink = StatusLine::install([this](const std::string& t, bool) { status.push_back(t); });
  // webRefreshed counts DataBaseWebRefreshNotification posts and didLoad counts
  // DataBaseDidLoadNotification posts.
  int webRefreshed = 0, didLoad = 0;
  NotificationCenter::Token t1 = NotificationCenter::defaultCenter().addObserver(
      DataBaseWebRefreshNotification, [this](const Notification&) { ++webRefreshed; });
  NotificationCenter::Token t2 = NotificationCenter::defaultCenter().addObserver(
      DataBaseDidLoadNotification, [this](const Notification&) { ++didLoad; });

  std::atomic<Mode> mode{Mode::Normal};
  std::atomic<int> quoteRequests{0};
  velto::testing::LoopbackServer server;
  // Starts at a port with no listener until SetUp points it at the running server.
  velto::testing::ScopedServiceHosts hosts{"http://127.0.0.1:1"};
  std::vector<std::string> active;
  StockController controller;

  void SetUp() override {
    openStore({});
    server.server.Get("/v7/finance/quote", [this](const httplib::Request& req, httplib::Response& res) {
      // The count starts at 1 and is shared by all refreshes in a test, so FailThirdBatch fails
      // the third request overall.
      int n = ++quoteRequests;
      switch (mode.load()) {
        case Mode::NotJson:
          return res.set_content("<html>not json</html>", "text/html");
        case Mode::ServerError:
          res.status = 500;
          return res.set_content("{}", "application/json");
        case Mode::Maintenance:
          return res.set_content("<html>Will be right back</html>", "text/html");
        case Mode::FailThirdBatch:
          if (n == 3) return res.set_content("garbage", "text/plain");
          break;
        case Mode::Normal:
          break;
      }
      // Each symbol is priced 2.5 plus its index in the batch, so the price depends on batch
      // position rather than on the symbol: the fourth symbol gets 5.5.
      nlohmann::json result = nlohmann::json::array();
      for (const auto& s : text::split(req.get_param_value("symbols"), ','))
        result.push_back(quoteItem(s, 2.5 + result.size()));
      // Wraps the items as quoteResponse.result with a null error.
      res.set_content(nlohmann::json{{"quoteResponse", {{"result", result}, {"error", nullptr}}}}.dump(),
                      "application/json");
    });
    server.start();
    hosts.set(server.base());
    // Returns a copy of active on each call, so a test can change the list between refreshes.
    controller.activeSymbols = [this] { return active; };
    // Reads store when called, so a store reopened by openStore is used by the next refresh.
    controller.storeHandles = [this] {
      StockStoreHandles h;
      h.coordinator = psc;
      h.localStore = store;
      return h;
    };
    // No pause between batches keeps the tests fast.
    controller.batchPause = std::chrono::milliseconds(0);
  }
  void TearDown() override {
    Reachability::installBackend(previousReach);
    StatusLine::install(previousSink);
  }

  // Removes the current store first, so the coordinator holds one store on the file; read-only
  // options make later saves fail.
  void openStore(StoreOptions options) {
    if (store) psc->removePersistentStore(store);
    store = *psc->addPersistentStore(SQLiteStoreType, dir / "LocalStore.sqlite", options);
  }

  // Listed stocks S00..S(n-1), all active.
  void listStocks(int n) {
    ObjectContext c(psc);
    // Inserts in descending order, so requests arriving in ascending order show that the
    // controller sorts the symbols itself.
    for (int i = n - 1; i >= 0; --i) {
      auto s = *c.insertNewObject(StockIndustryEntity);
      s->setValue("symbol", symbolAt(i));
      s->setValue("exchange", std::string("NYSE"));
      active.push_back(symbolAt(i));
    }
    ASSERT_TRUE(c.save());
  }

  void addQuote(const std::string& symbol, const std::string& price, const std::string& segment) {
    ObjectContext c(psc);
    auto q = *c.insertNewObject(StockYahooQuotesEntity);
    q->setValue("symbol", symbol);
    q->setValue("regularMarketPrice", price);
    q->setValue("stockSegment", segment);
    ASSERT_TRUE(c.save());
  }

  // symbol → attribute → text, read afresh from the file.
  std::map<std::string, std::map<std::string, std::string>> storedQuotes() {
    // A second coordinator over the same file sees only what was actually saved. Null values are
    // skipped, so fields.size() counts only the non-null attributes.
    auto other = std::make_shared<PersistentStoreCoordinator>(stockModel());
    EXPECT_TRUE(other->addPersistentStore(SQLiteStoreType, dir / "LocalStore.sqlite"));
    ObjectContext c(other);
    std::map<std::string, std::map<std::string, std::string>> out;
    auto all = c.execute(FetchRequest(StockYahooQuotesEntity));
    EXPECT_TRUE(all);
    if (!all) return out;
    for (auto& q : *all)
      for (const auto& a : stockYahooQuotesAttributes())
        if (!isNull(q->value(a))) out[q->text("symbol")][a] = q->text(a);
    return out;
  }

  // One entry per quote request, in the order sent, giving the number of symbols in each.
  std::vector<std::size_t> requestedBatchSizes() {
    std::vector<std::size_t> sizes;
    for (const auto& r : server.requests())
      if (r.path == "/v7/finance/quote") sizes.push_back(text::split(r.param("symbols"), ',').size());
    return sizes;
  }

  std::vector<std::string> titles() {
    std::vector<std::string> out;
    for (const auto& a : alerts->shown()) out.push_back(a.messageText);
    return out;
  }
};

}  // namespace

// 45 symbols at 20 per batch gives 20, 20 and 5. S03 is fourth in the first batch, so it is priced
// 2.5+3=5.5 and falls in band 1. S02 gets 4.5 and band 0. S44 is fifth in the third batch
// (S40..S44), so it gets 6.5. S00 already has a record, so it keeps segment 5.
TEST_F(StockControllerTest, RefreshOfFortyFiveSymbolsRequestsThreeBatchesAndStoresEveryQuote) {
  listStocks(45);
  addQuote("S00", "900", "5");  // an existing record keeps its segment

  EXPECT_TRUE(controller.refreshDataFromWeb());

  EXPECT_EQ(requestedBatchSizes(), (std::vector<std::size_t>{20, 20, 5}));
  // Sorted by symbol: the first batch starts at S00.
  EXPECT_EQ(text::split(server.requests()[0].param("symbols"), ',')[0], "S00");
  EXPECT_EQ(titles(), (std::vector<std::string>{Confirm, Finished}));
  EXPECT_EQ(alerts->shown()[0].buttons, (std::vector<std::string>{"Ok", "Cancel"}));
  EXPECT_EQ(webRefreshed, 1);
  EXPECT_EQ(didLoad, 1);
  EXPECT_EQ(status.front(), "Refreshing Data From the Web");
  EXPECT_EQ(status.back(),
            "Finished Updating and Refreshing Stock Data with Latest Data - You May Refresh Data for Segmentation and "
            "Display");
  EXPECT_FALSE(controller.progressIndAnimating());
  EXPECT_FALSE(controller.webRefreshProgressIndAnimating());
  EXPECT_FALSE(controller.isRefreshing());

  auto quotes = storedQuotes();
  ASSERT_EQ(quotes.size(), 45u);
  for (const auto& [symbol, fields] : quotes) {
    // symbol, the 73 refreshed fields and the segment.
    EXPECT_EQ(fields.size(), 75u) << symbol;
    EXPECT_EQ(fields.at("symbol"), symbol);
    EXPECT_EQ(fields.at("shortName"), "Name " + symbol);
    EXPECT_EQ(fields.at("postMarketPrice"), "(null)");
    EXPECT_EQ(fields.at("tradeable"), "1");
    EXPECT_EQ(fields.at("esgPopulated"), "0");
    EXPECT_EQ(fields.at("regularMarketVolume"), "12345678901");
    EXPECT_EQ(fields.at("regularMarketTime"), "1700000000");
  }
  EXPECT_EQ(quotes["S00"]["regularMarketPrice"], "2.5");
  EXPECT_EQ(quotes["S00"]["stockSegment"], "5");
  EXPECT_EQ(quotes["S03"]["regularMarketPrice"], "5.5");
  EXPECT_EQ(quotes["S03"]["stockSegment"], "1");
  EXPECT_EQ(quotes["S02"]["stockSegment"], "0");  // 4.5
  EXPECT_EQ(quotes["S44"]["stockSegment"], "1");  // 5th of its batch: 6.5

  // A second refresh updates the same records.
  alerts->clear();
  EXPECT_TRUE(controller.refreshDataFromWeb());
  EXPECT_EQ(storedQuotes().size(), 45u);
  EXPECT_EQ(webRefreshed, 2);

  // The bulk path has no tag groups to walk: nothing is requested and the chunk has no data.
  alerts->clear();
  auto requestsBefore = server.requests().size();
  // createTiingoFinanceData sends no request, shows "No Data to Refresh", sets refreshDataError
  // and leaves the 45 records untouched.
  controller.createTiingoFinanceData();
  EXPECT_EQ(server.requests().size(), requestsBefore);
  EXPECT_EQ(titles(), std::vector<std::string>{"No Data to Refresh"});
  EXPECT_TRUE(controller.refreshDataError());
  EXPECT_EQ(storedQuotes().size(), 45u);
}

TEST_F(StockControllerTest, FailuresEndWithTheFailureAlertAndKeepTheStoredQuotes) {
  struct Case {
    const char* name;
    Mode mode;
    bool closedPort;
    bool noSymbols;
    std::vector<std::string> alertTitles;
  };
  // Expected titles are listed in order; an empty title means any message starting with "Download
  // failed! Error - ". The no-symbols case shows no error alert between Confirm and Failed.
  // closedPort points the hosts at a port with no listener.
  const std::vector<Case> cases{
      {"outage", Mode::Normal, true, false, {Confirm, "", Failed}},
      {"not JSON", Mode::NotJson, false, false, {Confirm, "JSON Data Error", Failed}},
      {"HTTP 500", Mode::ServerError, false, false, {Confirm, "", Failed}},
      {"maintenance page", Mode::Maintenance, false, false, {Confirm, "*** YAHOO! FINANCE IS CURRENTLY DOWN! ***\n", Failed}},
      {"no symbols", Mode::Normal, false, true, {Confirm, Failed}},
  };
  listStocks(3);
  addQuote("S01", "12", "7");
  // Taken once: every failing case must leave the stored quotes equal to this snapshot.
  auto before = storedQuotes();
  auto allActive = active;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    alerts->clear();
    status.clear();
    mode = c.mode;
    hosts.set(c.closedPort ? velto::testing::closedPortBase() : server.base());
    active = c.noSymbols ? std::vector<std::string>{} : allActive;

    EXPECT_TRUE(controller.refreshDataFromWeb());

    auto shown = titles();
    ASSERT_EQ(shown.size(), c.alertTitles.size());
    for (std::size_t i = 0; i < shown.size(); ++i) {
      if (c.alertTitles[i][0] == '\0')
        EXPECT_TRUE(shown[i].starts_with("Download failed! Error - ")) << shown[i];
      else
        EXPECT_EQ(shown[i], c.alertTitles[i]);
    }
    // The expected text has a double space and is compared exactly.
    EXPECT_EQ(status.back(), "Failed to Update and Refresh  Stock Data with Latest Data - Keeping the old data");
    EXPECT_EQ(storedQuotes(), before);
    EXPECT_EQ(webRefreshed, 0);
    EXPECT_EQ(didLoad, 0);
    EXPECT_FALSE(controller.refreshFlag());
  }
}

// Batches one and two succeed, but nothing is stored once the third fails. The later S07-only
// refresh then stores a single record, which shows that the quotes from those earlier batches were
// not kept for later.
TEST_F(StockControllerTest, AFailedBatchStoresNothingAndItsQuotesAreNotWrittenLater) {
  listStocks(45);
  mode = Mode::FailThirdBatch;
  controller.refreshDataFromWeb();
  EXPECT_EQ(requestedBatchSizes().size(), 3u);
  EXPECT_TRUE(storedQuotes().empty());
  EXPECT_EQ(titles().back(), Failed);

  // The next refresh asks for one stock: only that stock is written.
  mode = Mode::Normal;
  active = {"S07"};
  controller.refreshDataFromWeb();
  auto quotes = storedQuotes();
  ASSERT_EQ(quotes.size(), 1u);
  EXPECT_TRUE(quotes.count("S07"));
  EXPECT_EQ(titles().back(), Finished);
}

// AlertSecondButtonReturn answers Cancel, leaving the status at "Stock Profiles" with no request
// sent. Afterwards only wifi is made unreachable, which is enough to stop the refresh after
// Confirm.
TEST_F(StockControllerTest, CancelAndNoLinkRequestNothing) {
  listStocks(2);
  alerts->queueAnswer(AlertSecondButtonReturn);
  controller.refreshDataFromWeb();
  EXPECT_EQ(titles(), std::vector<std::string>{Confirm});
  EXPECT_EQ(status.back(), "Stock Profiles");
  EXPECT_FALSE(controller.refreshFlag());

  alerts->clear();
  reach->wifi = NotReachable;
  controller.refreshDataFromWeb();
  EXPECT_EQ(titles(), (std::vector<std::string>{Confirm, "No Internet Access"}));
  EXPECT_EQ(alerts->shown()[1].informativeText, "Activate Internet Access and Start Again");
  EXPECT_EQ(status.back(), "Refreshing Data From the Web");
  EXPECT_TRUE(server.requests().empty());
  EXPECT_TRUE(storedQuotes().empty());
}

// The queued nested refresh has run by the time the outer call returns, so the outer call
// processes the main queue while it waits. The nested call is refused with false, and only one
// batch is requested.
TEST_F(StockControllerTest, ASecondRefreshInsideTheWaitIsRefused) {
  listStocks(3);
  std::optional<bool> nested;
  MainQueue::async([&] { nested = controller.refreshDataFromWeb(); });
  EXPECT_TRUE(controller.refreshDataFromWeb());
  ASSERT_TRUE(nested.has_value());
  EXPECT_FALSE(*nested);
  EXPECT_EQ(requestedBatchSizes().size(), 1u);
  EXPECT_EQ(titles(), (std::vector<std::string>{Confirm, Finished}));
  EXPECT_EQ(storedQuotes().size(), 3u);
}

// A read-only store makes the save fail: the error flag is set and nothing is written. After
// reopening writable and clearing the controller's context and fetched results controller, the
// next refresh writes to the new store and clears the error.
TEST_F(StockControllerTest, AFailedSaveIsShownAndTheErrorIsClearedByTheNextRefresh) {
  listStocks(3);
  StoreOptions readOnly;
  readOnly.readOnly = true;
  openStore(readOnly);
  controller.refreshDataFromWeb();
  EXPECT_TRUE(controller.refreshDataError());
  EXPECT_FALSE(controller.refreshFlag());
  EXPECT_EQ(titles().back(), Failed);
  EXPECT_EQ(webRefreshed, 0);
  EXPECT_TRUE(storedQuotes().empty());

  openStore({});
  controller.setManagedObjectContext(nullptr);
  controller.setFetchedResultsController(std::nullopt);
  controller.refreshDataFromWeb();
  EXPECT_FALSE(controller.refreshDataError());
  EXPECT_EQ(titles().back(), Finished);
  EXPECT_EQ(storedQuotes().size(), 3u);
}

// Only AA and ZZ are requested. Symbols containing n/a in any case, the N/A exchange, an active
// symbol that is not listed and a listed symbol that is not active are all left out, and the rest
// are sorted.
TEST_F(StockControllerTest, OnlyListedActiveStocksOffNAAreRequested) {
  ObjectContext c(psc);
  auto list = [&](const std::string& symbol, const std::string& exchange) {
    auto s = *c.insertNewObject(StockIndustryEntity);
    s->setValue("symbol", symbol);
    s->setValue("exchange", exchange);
  };
  list("ZZ", "NYSE");
  list("AA", "NASDAQ");
  list("XN/AY", "NYSE");
  list("abn/a", "NYSE");
  list("NAEX", "N/A");
  list("NOTACTIVE", "NYSE");
  ASSERT_TRUE(c.save());
  active = {"ZZ", "AA", "XN/AY", "abn/a", "NAEX", "UNLISTED"};
  controller.refreshDataFromWeb();
  EXPECT_EQ(controller.stockKeysPerm(), (std::vector<std::string>{"AA", "ZZ"}));
  ASSERT_EQ(server.requests().size(), 1u);
  EXPECT_EQ(server.requests()[0].param("symbols"), "AA,ZZ");
}

// With no store handles the controller shows the store error and the quit alert, calls
// quitApplication once, and sends no request.
TEST_F(StockControllerTest, WithoutAStoreTheStoreErrorPathAsksToQuit) {
  int quits = 0;
  controller.quitApplication = [&] { ++quits; };
  controller.storeHandles = nullptr;
  active = {"AA"};
  controller.refreshDataFromWeb();
  EXPECT_EQ(titles(), (std::vector<std::string>{Confirm, "Database Update Error", "Error Launching the Application.",
                                                Failed}));
  EXPECT_EQ(alerts->shown()[2].informativeText, "Missing Stock Database Store. Quitting!");
  EXPECT_EQ(alerts->shown()[2].buttons, std::vector<std::string>{"Quit"});
  EXPECT_EQ(quits, 1);
  EXPECT_TRUE(server.requests().empty());
}

// Bands come from the price text: "(null)" and negative prices fall in band 0, 10 is still band 1,
// 1000 is band 6, and anything above 1000 is -1.
TEST(StockControllerBands, PriceBandsOfNewRecords) {
  struct Case {
    const char* price;
    const char* band;
  };
  for (const auto& c : std::vector<Case>{{"(null)", "0"},
                                         {"5", "0"},
                                         {"7.5", "1"},
                                         {"10", "1"},
                                         {"50", "2"},
                                         {"99.9", "3"},
                                         {"300", "4"},
                                         {"500", "5"},
                                         {"1000", "6"},
                                         {"1000.01", "-1"},
                                         {"-3", "0"}})
    EXPECT_EQ(StockController::priceBand(c.price), c.band) << c.price;

  // The label order is fixed: symbol first, stockSegment last, and priceEpsEstimateNextYear sits
  // between priceEpsCurrentYear and sharesOutstanding.
  auto labels = StockController::quoteLabels();
  ASSERT_EQ(labels.size(), 76u);
  EXPECT_EQ(labels.front(), "symbol");
  EXPECT_EQ(labels.back(), "stockSegment");
  auto at = std::find(labels.begin(), labels.end(), "priceEpsEstimateNextYear");
  ASSERT_NE(at, labels.end());
  EXPECT_EQ(*(at - 1), "priceEpsCurrentYear");
  EXPECT_EQ(*(at + 1), "sharesOutstanding");
}

// The header row is dropped and rows are keyed by their first column, so the later AAPL row
// replaces the earlier one. An empty quoted field becomes "N/A" and a CRLF ending is accepted. In
// the single-row call the quoted comma comes back as a space, giving "Apple  Inc.".
TEST(StockControllerBulk, CommaSeparatedQuotesKeepEveryFieldInItsPlace) {
  auto parsed = StockController::csvYahooStockParser(
      "symbol,name,bid,ask,note\n"
      "AAPL,\"Apple, Inc.\",1.5,,x\n"
      "MSFT,Microsoft,,2.5,\n"
      "IBM,\"\",3,4,\"quoted\"\r\n"
      "AAPL,\"Apple Inc\",9,9,later\n");
  ASSERT_EQ(parsed.size(), 3u);
  EXPECT_EQ(parsed["AAPL"], (std::vector<std::string>{"Apple Inc", "9", "9", "later"}));
  EXPECT_EQ(parsed["MSFT"], (std::vector<std::string>{"Microsoft", "", "2.5", ""}));
  EXPECT_EQ(parsed["IBM"], (std::vector<std::string>{"N/A", "3", "4", "quoted"}));
  auto first = StockController::csvYahooStockParser("h\nAAPL,\"Apple, Inc.\",1.5,,x\n");
  EXPECT_EQ(first["AAPL"], (std::vector<std::string>{"Apple  Inc.", "1.5", "", "x"}));
  EXPECT_TRUE(StockController::csvYahooStockParser("only a header\n").empty());
}

// An empty map shows "No Data to Refresh" and sets the error. Records are keyed by the map key,
// not by a "symbol" entry, so NEW is stored under NEW. Unset attributes read "(null)", and an
// empty stockSegment is stored as "-1".
TEST_F(StockControllerTest, LabelKeyedStorePass) {
  addQuote("OLD", "1", "");
  controller.addStockToSQLiteDatabase({});
  EXPECT_EQ(titles(), std::vector<std::string>{"No Data to Refresh"});
  EXPECT_TRUE(controller.refreshDataError());

  controller.addStockToSQLiteDatabase({{"NEW", {{"bid", "1.5"}, {"symbol", "WRONG"}}},
                                       {"OLD", {{"ask", "2"}, {"stockSegment", ""}}}});
  auto quotes = storedQuotes();
  ASSERT_EQ(quotes.size(), 2u);
  EXPECT_EQ(quotes["NEW"]["bid"], "1.5");
  EXPECT_EQ(quotes["NEW"]["ask"], "(null)");
  EXPECT_EQ(quotes["NEW"]["stockSegment"], "(null)");
  EXPECT_EQ(quotes["OLD"]["ask"], "2");
  EXPECT_EQ(quotes["OLD"]["stockSegment"], "-1");
  EXPECT_EQ(didLoad, 1);
}

// awakeFromNib picks the icon and status line from the WiFi status without showing any alert;
// configureTextField maps each status to its icon and line.
TEST_F(StockControllerTest, ConnectionStateIsShownAndFollowsChanges) {
  controller.awakeFromNib();
  EXPECT_EQ(controller.internetConnectionIcon(), "Airport.png");
  EXPECT_EQ(status.back(), "Available  WIFI or LAN Internet Connection");
  EXPECT_EQ(controller.stocksLabels().size(), 76u);
  EXPECT_EQ(alerts->count(), 0u);

  struct Case {
    NetworkStatus status;
    const char* icon;
    const char* line;
  };
  for (const auto& c : std::vector<Case>{{ReachableViaWWAN, "WWAN5.png", "Available  WWAN  Internet Connection"},
                                         {NotReachable, "stop-32.png", "Internet Access Not Available"},
                                         {ReachableViaWiFi, "Airport.png", "Available  WIFI or LAN Internet Connection"}}) {
    reach->wifi = c.status;
    controller.configureTextField(*Reachability::reachabilityForLocalWiFi());
    EXPECT_EQ(controller.internetConnectionIcon(), c.icon);
    EXPECT_EQ(status.back(), c.line);
  }

  // A change noticed by a monitor reaches the display through the notification.
  auto monitor = Reachability::reachabilityForLocalWiFi();
  monitor->startNotifier();
  reach->wifi = ReachableViaWWAN;
  // recheck returns true when the status has changed and posts the notification the controller
  // follows; the second call finds no change.
  EXPECT_TRUE(monitor->recheck());
  EXPECT_EQ(controller.internetConnectionIcon(), "WWAN5.png");
  EXPECT_FALSE(monitor->recheck());

  // Neither link: the start warns.
  reach->wifi = NotReachable;
  reach->internet = NotReachable;
  StockController other;
  other.awakeFromNib();
  EXPECT_EQ(titles().back(),
            "Please check Internet Connection. Otherwise you may not be able to read RSS and access financial web "
            "pages.");
}
