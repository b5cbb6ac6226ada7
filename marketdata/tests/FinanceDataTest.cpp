/*
 * Checks how FinanceData builds its request addresses, how it downloads from a local HTTP server
 * or a refused port, and how its CSV history parsers work. The fixture sends alerts to a recorder
 * and collects status-line texts in `status`. It also points every service host at a placeholder
 * base that a test can replace with `hosts.set`. Each download test follows one order: build an
 * address with a get...Data call, start a download, then block in waitForDownload before reading
 * flags, body and alerts. The parser tests need no fixture and call the static parsers directly.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "LoopbackServer.h"
#include "TestSupport.h"
#include "marketdata/FinanceData.h"
#include "platform/core/Alert.h"
#include "platform/foundation/MainQueue.h"

using namespace velto;
using namespace velto::marketdata;

namespace {

// Members are initialized in declaration order, so the recorder exists before `scoped` installs
// it. The destructor puts back the status sink captured at construction, so later tests never push
// into this fixture's destroyed vector.
struct FinanceDataTest : ::testing::Test {
  std::shared_ptr<RecordingAlertPresenter> alerts = std::make_shared<RecordingAlertPresenter>();
  ScopedAlertPresenter scoped{alerts};
  std::vector<std::string> status;
  // install returns the sink it replaced. The lambda captures this and ignores the bool, so only
  // the texts are kept.
  StatusLine::Sink previousSink = StatusLine::install([this](const std::string& t, bool) { status.push_back(t); });
  // Construction sets every service base URL key to this placeholder, and destruction removes
  // those keys again.
  velto::testing::ScopedServiceHosts hosts{"https://quotes.example"};
  ~FinanceDataTest() override { StatusLine::install(previousSink); }
};

}  // namespace

TEST_F(FinanceDataTest, AddressesEncodeTheirPartsAndKeepTheirOrder) {
  // A trailing slash on the base must not double up: every expected address below has one slash
  // before v7.
  hosts.set("https://quotes.example/");
  FinanceData fd;
  struct Case {
    std::vector<std::string> symbols;
    std::string expected;
  };
  // Symbols are joined by commas in the given order, and each reserved character is
  // percent-encoded on its own, e.g. ^ to %5E, & to %26, # to %23 and space to %20, while - stays
  // as it is.
  for (const auto& c : std::vector<Case>{
           {{"AAPL"}, "https://quotes.example/v7/finance/quote?symbols=AAPL"},
           {{"MSFT", "AAPL", "BRK-B"}, "https://quotes.example/v7/finance/quote?symbols=MSFT,AAPL,BRK-B"},
           {{"^GSPC", "A&B", "C#D", "E F"},
            "https://quotes.example/v7/finance/quote?symbols=%5EGSPC,A%26B,C%23D,E%20F"},
       }) {
    // With a null delegate, only the address is built and then read back through qurl. Nothing is
    // fetched here.
    fd.getYahooFinanceData(nullptr, c.symbols);
    EXPECT_EQ(fd.qurl(), c.expected);
  }

  fd.getTiingoFinanceData(nullptr, {"AAPL"}, "prices");
  EXPECT_EQ(fd.qurl(), "https://quotes.example/tiingo/daily/AAPL/prices");
  // The Tiingo form joins symbols with +, so a literal + inside a symbol has to become %2B to stay
  // distinct from the separators.
  fd.getTiingoFinanceData(nullptr, {"AAPL", "X+Y", "MSFT"}, "prices");
  EXPECT_EQ(fd.qurl(), "https://quotes.example/tiingo/daily/AAPL+X%2BY+MSFT/prices");

  // The query string lists the tags in the order period1, period2, interval, events.
  nlohmann::json tags{{"period1", 1704153600}, {"period2", 1735689600}, {"interval", "1d"}, {"events", "history"}};
  fd.getYahooFinanceHistoricalData(nullptr, "^GSPC", tags);
  EXPECT_EQ(fd.qurl(),
            "https://quotes.example/v7/finance/download/%5EGSPC?period1=1704153600&period2=1735689600&interval=1d"
            "&events=history");
  // Days as floating-point seconds keep plain digits.
  tags["period1"] = 1600000000.0;
  // The whole-valued double prints as 1600000000 with no decimal point or exponent, while the
  // fractional one keeps its .5.
  tags["period2"] = 1704153600.5;
  fd.getYahooFinanceHistoricalData(nullptr, "IBM", tags);
  EXPECT_EQ(fd.qurl(),
            "https://quotes.example/v7/finance/download/IBM?period1=1600000000&period2=1704153600.5&interval=1d"
            "&events=history");

  // With these arguments the address ends in /prices and carries startDate, endDate and token. The
  // & inside the token becomes %26 so it cannot start a new parameter.
  fd.getTiingoFinanceHistoricalData(nullptr, "AAPL", "daily", "", "2024-01-02", "2024-02-01", "t&k");
  EXPECT_EQ(fd.qurl(),
            "https://quotes.example/tiingo/daily/AAPL/prices?startDate=2024-01-02&endDate=2024-02-01&token=t%26k");
}

// The handlers echo the received symbols in a JSON body and answer FAIL with status 500. They also
// serve a pure ASCII CSV body and a non-ASCII one on the Tiingo paths.
TEST_F(FinanceDataTest, DownloadsKeepTheBodyOnlyWhenTheServerAnsweredWell) {
  velto::testing::LoopbackServer server;
  server.server.Get("/v7/finance/quote", [](const httplib::Request& req, httplib::Response& res) {
    auto symbols = req.get_param_value("symbols");
    if (symbols == "FAIL") {
      res.status = 500;
      res.set_content("oops", "text/plain");
    } else {
      // Echoing the decoded parameter shows that the percent-encoded symbols reach the server
      // intact.
      res.set_content("{\"symbols\":\"" + symbols + "\"}", "application/json");
    }
  });
  server.server.Get("/tiingo/daily/ASCII/t", [](const httplib::Request&, httplib::Response& res) {
    res.set_content("a,b\nc,d\n", "text/csv");
  });
  server.server.Get("/tiingo/daily/LATIN/t", [](const httplib::Request&, httplib::Response& res) {
    res.set_content("caf\xc3\xa9", "text/csv");
  });
  // start has to follow the handler setup. hosts.set then redirects the fixture's hosts to the
  // bound port.
  server.start();
  hosts.set(server.base());

  FinanceData fd;
  fd.getYahooFinanceData(nullptr, {"^GSPC", "A&B"});
  fd.startDownloadingFinancialsURL();
  // This is checked before waiting because startDownloadingFinancialsURL returns while the
  // transfer is still pending.
  EXPECT_TRUE(fd.stillDownloading());
  ASSERT_TRUE(fd.waitForDownload());
  EXPECT_FALSE(fd.errorDownloading());
  EXPECT_FALSE(fd.stillDownloadingWithError());
  EXPECT_EQ(fd.downLoadedData(), "{\"symbols\":\"^GSPC,A&B\"}");
  EXPECT_EQ(alerts->count(), 0u);

  // An error page is a failed download: reported, flagged, and the earlier body not replaced by it.
  fd.getYahooFinanceData(nullptr, {"FAIL"});
  fd.startDownloadingFinancialsURL();
  fd.waitForDownload();
  EXPECT_TRUE(fd.errorDownloading());
  EXPECT_FALSE(fd.stillDownloading());
  EXPECT_EQ(fd.downLoadedData(), "{\"symbols\":\"^GSPC,A&B\"}");
  ASSERT_EQ(alerts->count(), 1u);
  EXPECT_EQ(alerts->shown()[0].messageText, "Download failed! Error - HTTP error 500: internal server error (null)");
  EXPECT_EQ(alerts->shown()[0].informativeText, "Check whether the stock Ticker exists and the internet connection");
  // The failure posts exactly one status-line text; the earlier successful download posted none.
  EXPECT_EQ(status, std::vector<std::string>{"Refresh From the Web Failed"});

  // startDownloadingURL is the path whose result is read through tempFile rather than
  // downLoadedData.
  fd.getTiingoFinanceData(nullptr, {"ASCII"}, "t");
  fd.startDownloadingURL();
  fd.waitForDownload();
  EXPECT_FALSE(fd.errorDownloading());
  EXPECT_EQ(fd.tempFile(), "a,b\nc,d\n");
  fd.getTiingoFinanceData(nullptr, {"LATIN"}, "t");
  fd.startDownloadingURL();
  fd.waitForDownload();
  // The body holding the UTF-8 bytes c3 a9 leaves tempFile empty, while the ASCII body above came
  // through unchanged.
  EXPECT_EQ(fd.tempFile(), "");
}

// closedPortBase gives a port that was bound once and then released with no listener, so
// connections are refused. Both start methods are run against it.
TEST_F(FinanceDataTest, AnOutageIsAFailedDownload) {
  hosts.set(velto::testing::closedPortBase());
  for (bool delegateDriven : {false, true}) {
    alerts->clear();
    // Each pass uses a fresh FinanceData and a cleared recorder, so the single alert belongs to
    // this pass's start method.
    FinanceData fd;
    fd.getYahooFinanceData(nullptr, {"AAPL"});
    delegateDriven ? fd.startDownloadingURL_new_dataTask() : fd.startDownloadingFinancialsURL();
    fd.waitForDownload();
    EXPECT_TRUE(fd.errorDownloading());
    EXPECT_FALSE(fd.stillDownloadingWithError());
    EXPECT_EQ(fd.downLoadedData(), "");
    ASSERT_EQ(alerts->count(), 1u);
    // The delegate-driven start reports a fixed message. The other start prefixes the underlying
    // error text, whose wording comes from the HTTP library, so only that prefix is compared.
    if (delegateDriven)
      EXPECT_EQ(alerts->shown()[0].messageText, "Stock data download cannot be initialized");
    else
      EXPECT_TRUE(alerts->shown()[0].messageText.starts_with("Download failed! Error - "));
  }
}

TEST(FinanceDataParsers, PriceHistoryKeepsLargeVolumesExactAndLeavesOutBadLines) {
  // The fixture directory comes from the VELTO_TEST_FIXTURES compile definition.
  auto history = FinanceData::csvHistoryParser(velto::testing::readFile(std::string(VELTO_TEST_FIXTURES) + "/price-history.csv"));
  std::vector<std::string> days;
  for (const auto& [day, values] : history) days.push_back(day);
  // null prices, a line without a day and a line with a word among its numbers are left out.
  EXPECT_EQ(days, (std::vector<std::string>{"2024-01-02", "2024-01-03", "2024-01-05", "2024-01-08"}));
  // A kept line yields six numbers, one for each column after the date.
  ASSERT_EQ(history["2024-01-02"].size(), 6u);
  EXPECT_DOUBLE_EQ(history["2024-01-02"][0], 187.150002);
  EXPECT_EQ(history["2024-01-02"][5], 82488700.0);
  // 16777217 is the first integer a float cannot hold exactly, and 4294967297 is beyond 32 bits.
  // Both show that volumes reach the result as doubles without narrowing.
  EXPECT_EQ(history["2024-01-05"][5], 16777217.0);  // 2^24 + 1
  EXPECT_EQ(history["2024-01-08"][5], 4294967297.0);

  // A header-only text and an empty text both yield no entries.
  EXPECT_TRUE(FinanceData::csvHistoryParser("Date,Open,High,Low,Close,Adj Close,Volume\n").empty());
  EXPECT_TRUE(FinanceData::csvHistoryParser("").empty());
  // A later line for the same day replaces the earlier one.
  auto twice = FinanceData::csvHistoryParser("h\n2024-01-02,1,2,3,4,5,6\r\n2024-01-02,7,8,9,10,11,12\r\n");
  // Even with \r\n line endings the last value is 12, so a trailing carriage return does not spoil
  // the final field.
  EXPECT_EQ(twice["2024-01-02"], (std::vector<double>{7, 8, 9, 10, 11, 12}));
}

TEST(FinanceDataParsers, OlderHistoryReadsALoneMinusAsZeroAndKeepsNullLines) {
  auto history = FinanceData::csvHistoryParserGoogle(
      "Date,Open,High,Low,Close,Volume\n5-Jan-24,-,2.5,-1.5,2,33554433\n4-Jan-24,null,1,1,1,10\n");
  // The older format has five values per line, with no adjusted close. A lone - reads as 0 while
  // -1.5 stays negative, and null becomes NaN but its line is kept.
  ASSERT_EQ(history.size(), 2u);
  EXPECT_EQ(history["5-Jan-24"], (std::vector<double>{0, 2.5, -1.5, 2, 33554433}));
  EXPECT_TRUE(std::isnan(history["4-Jan-24"][0]));
  EXPECT_EQ(history["4-Jan-24"][4], 10);
  // For this input csvHistoryParserTiingo returns an empty optional. The Tiingo tag group is
  // empty, while the Yahoo group holds seven entries.
  EXPECT_FALSE(FinanceData::csvHistoryParserTiingo("anything").has_value());
  EXPECT_EQ(FinanceData::YahooTagsGroup().size(), 7u);
  EXPECT_TRUE(FinanceData::TiingoTagsGroup().empty());
}
