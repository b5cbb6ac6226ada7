/*
 * Checks ModelConnect's download and upload, through HomeModelConnect and TiingoModelConnect,
 * against a loopback server. The fixture installs one download handler on both the local download
 * path and the Tiingo path, serving downloadBody with downloadStatus. It also installs an upload
 * handler that records the body, sets uploaded and answers with uploadStatus. Results reach the
 * test through the Collecting delegate, the recorded alerts and a count of StoresLoaded
 * notifications. The download and upload helpers pump the main queue until a result shows up,
 * because delegate calls, alerts and notifications arrive there.
 */
#include <gtest/gtest.h>

#include <atomic>

#include "LoopbackServer.h"
#include "marketdata/ModelConnect.h"
#include "platform/core/Alert.h"
#include "platform/core/Log.h"
#include "platform/foundation/MainQueue.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/UserDefaults.h"

using namespace velto;
using namespace velto::marketdata;

namespace {

// Keeps the last delivered list. An empty optional means itemsDownloaded was never called, which
// is not the same as an empty list.
struct Collecting final : HomeModelProtocol {
  std::optional<std::vector<Segment>> items;
  void itemsDownloaded(const std::vector<Segment>& downloaded) override { items = downloaded; }
};

struct ModelConnectTest : ::testing::Test {
  std::shared_ptr<RecordingAlertPresenter> alerts = std::make_shared<RecordingAlertPresenter>();
  ScopedAlertPresenter scoped{alerts};
  velto::testing::LoopbackServer server;
  // A placeholder base that SetUp replaces with the started server's address.
  velto::testing::ScopedServiceHosts hosts{"http://127.0.0.1:1"};
  std::string downloadBody = "[]";
  int downloadStatus = 200;
  int uploadStatus = 200;
  int storesLoaded = 0;
  // Atomic because the server thread sets it while the test thread polls it.
  std::atomic<bool> uploaded{false};
  // The returned token keeps the observer registered for the fixture's lifetime.
  NotificationCenter::Token token = NotificationCenter::defaultCenter().addObserver(
      "StoresLoaded", [this](const Notification&) { ++storesLoaded; });
  std::shared_ptr<Collecting> delegate = std::make_shared<Collecting>();

  void SetUp() override {
    // The handler reads downloadStatus and downloadBody when each request arrives, so a test sets
    // them before starting a download.
    auto download = [this](const httplib::Request&, httplib::Response& res) {
      res.status = downloadStatus;
      res.set_content(downloadBody, "application/json");
    };
    server.server.Get(LocalDownloadPath, download);
    server.server.Get("/tiingo/daily/", download);
    server.server.Post(LocalUploadPath, [this](const httplib::Request& req, httplib::Response& res) {
      // The server's pre-routing hook records a request before its body is read, so the body is
      // filled in here.
      server.recordBody(req);
      uploaded = true;
      res.status = uploadStatus;
      res.set_content("{\"ok\":true}", "application/json");
    });
    // Routes have to be installed before start.
    server.start();
    hosts.set(server.base());
  }

  // Runs the download and waits for the delegate (or for the failure alert).
  void download(std::shared_ptr<ModelConnect> connect) {
    connect->delegate = delegate;
    connect->downloadItems();
    // The wait stops at the first delivery or alert, with a ten-second limit. drain then runs what
    // is still queued, so a notification posted after the delegate call is counted.
    MainQueue::runUntil([&] { return delegate->items || alerts->count() > 0; }, std::chrono::seconds(10));
    MainQueue::drain();
  }
  // Runs an upload and waits for the server to have answered it.
  void upload(std::shared_ptr<ModelConnect> connect, const UploadCollection& items) {
    connect->uploadItems(items);
    MainQueue::runUntil([&] { return uploaded.load(); }, std::chrono::seconds(10));
    // After the server has answered, a short extra run lets the reply's handling, such as an
    // alert, come through the main queue.
    MainQueue::runFor(std::chrono::milliseconds(50));
  }
};

// The upload test below shows that records whose lastTradeDate is "N/A" or empty are left out of
// the upload.
UploadRecord uploadRecord(const std::string& symbol, const std::string& lastTradeDate) {
  return {{"symbol", symbol}, {"stockName", "Name " + symbol}, {"lastTradeDate", lastTradeDate}, {"bid", "1.5"}};
}

}  // namespace

TEST_F(ModelConnectTest, DownloadedRowsBecomeSegmentRecords) {
  nlohmann::json full = nlohmann::json::object();
  // Every one of the 75 keys, each with its own value.
  const std::vector<std::string> keys{
      "zsymbol", "zlanguage", "zregion", "zquotetype", "zquotesourcename", "ztriggerable", "zcurrency",
      "zpostmarketchangepercent", "zpostmarkettime", "zpostmarketprice", "zpostmarketchange",
      "zregularmarketchange", "zregularmarketchangepercent", "zregularmarkettime", "zregularmarketprice",
      "zregularmarketdayhigh", "zregularmarketdayrange", "zregularmarketdaylow", "zregularmarketvolume",
      "zregularmarketpreviousclose", "zbid", "zask", "zbidsize", "zasksize", "zfullexchangename",
      "zfinancialcurrency", "zregularmarketopen", "zaveragedailyvolume3month", "zaveragedailyvolume10day",
      "zfiftytwoWeeklowchange", "zfiftytwoweeklowchangepercent", "zfiftytwoweekrange", "zfiftytwoweekhighchange",
      "zfiftytwoweekHighchangepercent", "zfiftytwoweeklow", "zfiftytwoweekhigh", "zdividenddate",
      "zearningstimestamp", "zearningstimestampstart", "zearningstimestampend", "ztrailingannualdividendrate",
      "zexchange", "zshortname", "zlongname", "zmessageBoardId", "zexchangetimezonename",
      "zexchangetimezoneshortname", "zgmtoffsetmilliseconds", "zmarket", "zesgpopulated", "zmarketstate",
      "ztrailingpe", "ztrailingannualdividendyield", "zepsTrailingtwelvemonths", "zepsforward", "zepscurrentyear",
      "zpriceepscurrentyear", "zsharesoutstanding", "zbookvalue", "zfiftydayaverage", "zfiftydayaveragechange",
      "zfiftydayaveragechangepercent", "ztwohundreddayaverage", "ztwohundreddayaveragechange",
      "ztwohundreddayaveragechangepercent", "zmarketcap", "zforwardpe", "zpricetobook", "zsourceinterval",
      "zexchangedatadelayedby", "ztradeable", "zfirsttradedatemilliseconds", "zpricehint", "zdisplayname",
      "zstocksegment"};
  ASSERT_EQ(keys.size(), 75u);
  // Each key gets a value derived from its own name, so any field filled from the wrong key shows
  // up as a mismatch.
  for (std::size_t i = 0; i < keys.size(); ++i) full[keys[i]] = keys[i] + "-v";
  // A number, a boolean and an integer beyond 32 bits check that non-string values are turned into
  // their text.
  full["zbid"] = 12.25;
  full["ztradeable"] = true;
  full["zregularmarketvolume"] = 123456789012LL;
  // The second row has only a symbol and an all-lower-case spelling of a key that the full row
  // writes with a capital W.
  nlohmann::json sparse{{"zsymbol", "MSFT"}, {"zfiftytwoweeklowchange", "lower-case spelling"}};
  downloadBody = nlohmann::json::array({full, sparse}).dump();

  download(HomeModelConnect::init());

  ASSERT_TRUE(delegate->items);
  ASSERT_EQ(delegate->items->size(), 2u);
  const Segment& a = (*delegate->items)[0];
  EXPECT_EQ(a.symbol, "zsymbol-v");
  EXPECT_EQ(a.bid, "12.25");
  EXPECT_EQ(a.regularMarketVolume, "123456789012");
  // The field is filled from the key spelled with a capital W, which is why the sparse row's
  // lower-case spelling gives "(null)" below.
  EXPECT_EQ(a.fiftyTwoWeekLowChange, "zfiftytwoWeeklowchange-v");
  EXPECT_EQ(a.fiftyTwoWeekHighChangePercent, "zfiftytwoweekHighchangepercent-v");
  EXPECT_EQ(a.epsTrailingTwelveMonths, "zepsTrailingtwelvemonths-v");
  EXPECT_EQ(a.stockSegment, "zstocksegment-v");
  EXPECT_EQ(a.priceHint, "zpricehint-v");
  EXPECT_EQ(a.exchange, "zexchange-v");
  const Segment& b = (*delegate->items)[1];
  EXPECT_EQ(b.symbol, "MSFT");
  // A missing key becomes the text "(null)", not an empty string.
  EXPECT_EQ(b.bid, "(null)");
  EXPECT_EQ(b.fiftyTwoWeekLowChange, "(null)");

  // A download gives one success alert and one StoresLoaded notification.
  EXPECT_EQ(alerts->lines(), std::vector<std::string>{"Connection Message | Data downloaded."});
  EXPECT_EQ(storesLoaded, 1);
  EXPECT_EQ(server.requests()[0].method, "GET");
}

TEST_F(ModelConnectTest, EmptyOddOrBrokenDownloads) {
  struct Case {
    const char* name;
    std::string body;
    int status;
    bool delivered;
    std::size_t alertCount;
    const char* lastAlert;
  };
  // Each case gives the body, the HTTP status, whether a list is delivered, the alert count and
  // the fixed last alert if there is one. An object and a non-JSON body both deliver, the latter
  // with a second alert, while a 500 delivers nothing.
  for (const auto& c : std::vector<Case>{
           {"empty array", "[]", 200, true, 1, "Connection Message | Data downloaded."},
           {"object", "{\"a\":1}", 200, true, 1, "Connection Message | Data downloaded."},
           {"not JSON", "<html>", 200, true, 2, nullptr},
           {"server error", "[{\"zsymbol\":\"X\"}]", 500, false, 1, "Connection Message | Failed to download data."},
       }) {
    SCOPED_TRACE(c.name);
    alerts->clear();
    // A fresh delegate for each case makes has_value reflect only this case's download.
    delegate = std::make_shared<Collecting>();
    storesLoaded = 0;
    downloadBody = c.body;
    downloadStatus = c.status;
    download(HomeModelConnect::init());
    // A short extra run lets a late alert or notification arrive before the counts are checked.
    MainQueue::runFor(std::chrono::milliseconds(20));
    EXPECT_EQ(delegate->items.has_value(), c.delivered);
    if (c.delivered) {
      // Every delivering case here yields an empty list.
      EXPECT_TRUE(delegate->items->empty());
    }
    EXPECT_EQ(storesLoaded, c.delivered ? 1 : 0);
    ASSERT_EQ(alerts->count(), c.alertCount);
    if (c.lastAlert) {
      EXPECT_EQ(alerts->lines().back(), c.lastAlert);
    }
  }
}

TEST_F(ModelConnectTest, AnOutageIsToldAndDeliversNothing) {
  // Connections to this port are refused, so the download fails with no HTTP response at all.
  hosts.set(velto::testing::closedPortBase());
  download(HomeModelConnect::init());
  MainQueue::runFor(std::chrono::milliseconds(20));
  EXPECT_FALSE(delegate->items);
  EXPECT_EQ(storesLoaded, 0);
  EXPECT_EQ(alerts->lines(), std::vector<std::string>{"Connection Message | Failed to download data."});
}

TEST_F(ModelConnectTest, UploadSendsTheSegmentRowsWithItsHeaders) {
  UserDefaults::standardUserDefaults().removeObjectForKey(TimeoutIntervalKey);
  // With the key removed the timeout falls back to 60 seconds, and a stored integer overrides it.
  EXPECT_EQ(ModelConnect::uploadTimeoutSeconds(), 60);
  UserDefaults::standardUserDefaults().setInteger(5, TimeoutIntervalKey);
  EXPECT_EQ(ModelConnect::uploadTimeoutSeconds(), 5);
  UserDefaults::standardUserDefaults().removeObjectForKey(TimeoutIntervalKey);

  // The records with lastTradeDate "N/A" and empty are dropped, so only B and C are sent, with B
  // first.
  upload(HomeModelConnect::init(), {{"B", uploadRecord("B", "2024-01-02")},
                                    {"A", uploadRecord("A", "N/A")},
                                    {"C", uploadRecord("C", "2024-01-03")},
                                    {"D", uploadRecord("D", "")}});

  auto requests = server.requests();
  ASSERT_EQ(requests.size(), 1u);
  const auto& r = requests[0];
  EXPECT_EQ(r.method, "POST");
  EXPECT_EQ(r.path, LocalUploadPath);
  // The home upload sends this Authorization value; the Tiingo upload below sends none.
  EXPECT_EQ(r.header("Authorization"), "plumvexed");
  EXPECT_EQ(r.header("Content-Type"), "application/json");
  EXPECT_EQ(r.header("Accept"), "application/json");

  // The body is a single JSON object whose only member, segment, holds the rows as a
  // pretty-printed JSON string, so it has to be parsed twice.
  auto body = nlohmann::json::parse(r.body);
  ASSERT_TRUE(body.is_object());
  ASSERT_EQ(body.size(), 1u);
  ASSERT_TRUE(body["segment"].is_string());
  const std::string segmentText = body["segment"];
  EXPECT_NE(segmentText.find("\n  {"), std::string::npos);  // pretty-printed
  auto rows = nlohmann::json::parse(segmentText);
  ASSERT_EQ(rows.size(), 2u);
  // Every row has 45 keys whatever its record holds, and keys the record lacks carry "(null)", as
  // zpegRatio shows.
  for (const auto& row : rows) EXPECT_EQ(row.size(), 45u);
  EXPECT_EQ(rows[0]["zsymbol"], "B");
  EXPECT_EQ(rows[1]["zsymbol"], "C");
  EXPECT_EQ(rows[0]["zstockname"], "Name B");
  // The stock name is written under two spellings of the key.
  EXPECT_EQ(rows[0]["zstockName"], "Name B");
  EXPECT_EQ(rows[0]["zbid"], "1.5");
  EXPECT_EQ(rows[0]["zpegRatio"], "(null)");
  // A successful upload shows no alert.
  EXPECT_TRUE(alerts->shown().empty());
}

TEST_F(ModelConnectTest, AFailedUploadIsToldAndTheAuthorizationNeverLogged) {
  std::string logged;
  // setSink returns the previous sink, which is put back once the failure has been told.
  auto previous = log::setSink([&](log::Level, std::string_view m) { logged += std::string(m) + "\n"; });
  uploadStatus = 500;
  // An empty collection still sends a request, so the 500 answer is observed.
  upload(HomeModelConnect::init(), {});
  MainQueue::runUntil([&] { return alerts->count() > 0; }, std::chrono::seconds(5));
  log::setSink(previous);
  EXPECT_EQ(alerts->lines(), std::vector<std::string>{"Connection Message | Failed to upload data."});
  // The error is logged, but the Authorization value must not appear anywhere in the logged text.
  EXPECT_NE(logged.find("Error = "), std::string::npos);
  EXPECT_EQ(logged.find("plumvexed"), std::string::npos);
  // Every record skipped: an empty array goes up.
  auto body = nlohmann::json::parse(server.requests()[0].body);
  // The segment string parses to an empty JSON array.
  EXPECT_EQ(nlohmann::json::parse(body["segment"].get<std::string>()), nlohmann::json::array());
}

TEST_F(ModelConnectTest, TiingoReadsFundamentalsAndUploadsWithoutAuthorization) {
  // Tiingo rows use their own keys: entrepriseVal lands in bookValue and peRatio in peRatio, and a
  // row without peRatio gets "(null)".
  downloadBody = R"([{"tickerSymbol":"AAPL","entrepriseVal":123.5,"peRatio":30.1,"date":"2024-01-02"},
                     {"tickerSymbol":"MSFT","entrepriseVal":7}])";
  download(TiingoModelConnect::init());
  ASSERT_TRUE(delegate->items);
  ASSERT_EQ(delegate->items->size(), 2u);
  EXPECT_EQ((*delegate->items)[0].bookValue, "123.5");
  EXPECT_EQ((*delegate->items)[0].peRatio, "30.1");
  EXPECT_EQ((*delegate->items)[1].bookValue, "7");
  EXPECT_EQ((*delegate->items)[1].peRatio, "(null)");
  EXPECT_EQ(storesLoaded, 1);
  // The Tiingo connect requests the Tiingo daily path, which the shared download handler serves.
  EXPECT_EQ(server.requests()[0].path, "/tiingo/daily/");

  auto tiingo = TiingoModelConnect::init();
  // parseTiingoPricesJSON reads the data member directly, with no download involved.
  tiingo->data = R"([{"tickerSymbol":"AAPL","close":1}])";
  EXPECT_EQ(tiingo->parseTiingoPricesJSON().size(), 1u);

  alerts->clear();
  // The upload goes to the same path as the home upload but carries no Authorization header.
  tiingo->uploadItems({{"A", uploadRecord("A", "2024-01-02")}});
  MainQueue::runUntil([&] { return uploaded.load(); }, std::chrono::seconds(10));
  MainQueue::runFor(std::chrono::milliseconds(50));
  auto r = server.requests().back();
  EXPECT_EQ(r.path, LocalUploadPath);
  EXPECT_EQ(r.header("Authorization"), "");
  EXPECT_EQ(r.header("Content-Type"), "application/json");
  EXPECT_EQ(r.header("Accept"), "application/json");
}
