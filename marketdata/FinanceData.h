#pragma once
// The downloader of the market-data side: builds the request address of one
// of the market-data services into qurl, runs one GET at a time and keeps the
// answer's body. Callers poll its three flags while the main queue turns
// (waitForDownload is that wait). It also reads price-history answers in
// comma-separated form.
#include <chrono>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace velto::marketdata {

class FinanceData {
 public:
  // Day text → open, high, low, close, adjusted close, volume.
  using HistoryMap = std::map<std::string, std::vector<double>>;

  FinanceData();
  ~FinanceData();
  FinanceData(const FinanceData&) = delete;
  FinanceData& operator=(const FinanceData&) = delete;

  // Address builders; each replaces qurl. The sender is not used.
  void getYahooFinanceData(const void* sender, const std::vector<std::string>& tickerSymbols);
  // yahooTags: "period1" and "period2" numbers (seconds since 1970), "interval" and "events" texts.
  void getYahooFinanceHistoricalData(const void* sender, const std::string& ticker, const nlohmann::json& yahooTags,
                                     const std::string& histPeriod = {}, const std::string& startDate = {},
                                     const std::string& endDate = {});
  void getTiingoFinanceData(const void* sender, const std::vector<std::string>& tickerSymbols,
                            const std::string& tiingoTags);
  void getTiingoFinanceHistoricalData(const void* sender, const std::string& ticker, const std::string& googleTags,
                                      const std::string& histPeriod, const std::string& startDate,
                                      const std::string& endDate, const std::string& token);

  // GET of qurl; the body goes to downLoadedData.
  void startDownloadingFinancialsURL();
  // GET of qurl; the body, when it is 7-bit ASCII, goes to tempFile.
  void startDownloadingURL();
  // GET of qurl with a 120-second time-out; the body goes to downLoadedData.
  void startDownloadingURL_new_dataTask();

  // Turns the main queue until the running download has ended. Returns false
  // when called off the main thread.
  bool waitForDownload();

  const std::string& qurl() const { return qurl_; }
  bool stillDownloading() const;
  bool errorDownloading() const;
  bool stillDownloadingWithError() const;
  void setStillDownloading(bool v);
  void setErrorDownloading(bool v);
  void setStillDownloadingWithError(bool v);
  // Read once stillDownloading is clear.
  std::string downLoadedData() const;
  std::string tempFile() const;

  // Only their number is used.
  static const std::vector<std::string>& YahooTagsGroup();
  // The bulk path's tag groups: none.
  static const std::vector<std::string>& TiingoTagsGroup();

  // History answer: header line, then date, open, high, low, close, adjusted close, volume.
  static HistoryMap csvHistoryParser(const std::string& text);
  // Older form: header line, then date, open, high, low, close, volume; "-" reads as 0.
  static HistoryMap csvHistoryParserGoogle(const std::string& text);
  // Reads nothing.
  static std::optional<HistoryMap> csvHistoryParserTiingo(const std::string& text);

  struct State;

 private:
  enum class BodyTarget { Data, AsciiText };
  void start(BodyTarget target, std::chrono::milliseconds timeout, bool delegateDriven);

  std::string qurl_;
  std::shared_ptr<State> state_;
};

}  // namespace velto::marketdata
