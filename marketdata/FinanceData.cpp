/*
 * Builds a request URL into qurl_ with one of the get methods, then a start call sends it as one
 * data task and returns at once. The completion writes the body and three atomic flags into a
 * shared State, which callers poll through the flag getters or wait on with waitForDownload from
 * the main thread before reading downLoadedData or tempFile. State is held by shared_ptr and
 * copied into the completion, so it outlives a FinanceData destroyed mid-download. Separately, the
 * csv parsers turn downloaded history text into maps from day text to rows of numbers.
 */
#include "marketdata/FinanceData.h"

#include <atomic>
#include <charconv>
#include <cmath>
#include <ctime>
#include <limits>
#include <mutex>

#include "marketdata/RefreshServices.h"
#include "platform/core/Alert.h"
#include "platform/core/Format.h"
#include "platform/core/Log.h"
#include "platform/foundation/MainQueue.h"
#include "platform/foundation/UrlSession.h"

namespace velto::marketdata {

struct FinanceData::State {
  // The flags are atomics read without the lock; mutex guards only the two strings.
  std::atomic<bool> still{false}, error{false}, retry{false};
  mutable std::mutex mutex;
  std::string data, tempFile;
};

namespace {

constexpr const char* CheckTickerText = "Check whether the stock Ticker exists and the internet connection";

// Each part is percent-encoded on its own and the separator is added raw, so "," or "+" between
// symbols stays a literal separator.
std::string joined(const std::vector<std::string>& parts, const char* separator) {
  std::string out;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (i) out += separator;
    out += percentEncodeComponent(parts[i]);
  }
  return out;
}

// Why a finished GET is unusable, or nothing when it went well.
std::optional<std::string> failureOf(const UrlResult& result) {
  // A transport error takes precedence over the status code.
  if (result.error) return result.error->localizedDescription;
  if (!isSuccessStatus(result.statusCode()))
    return "HTTP error " + std::to_string(result.statusCode()) + ": " +
           UrlResponse::localizedStringForStatusCode(result.statusCode());
  return std::nullopt;
}

bool isAscii(const std::string& text) {
  for (unsigned char c : text)
    if (c > 0x7f) return false;
  return true;
}

bool isSeparator(char c) { return c == ',' || c == ';' || c == ':' || c == '|' || c == ' ' || c == '\t'; }

// Splits at runs of separators, as the history readers always have.
std::vector<std::string> fields(std::string_view line) { return splitAtRuns(line, isSeparator); }

// A "yyyy-MM-dd" day read and written back in the same pattern; nothing when it is no day.
std::optional<std::string> normalisedDay(const std::string& text) {
  auto parts = text::split(text, '-');
  if (parts.size() != 3) return std::nullopt;
  auto y = text::parseInteger(parts[0]), m = text::parseInteger(parts[1]), d = text::parseInteger(parts[2]);
  // Rejects non-numbers and out-of-range fields before building the tm; tm_year counts from 1900
  // and tm_mon from 0.
  if (!y || !m || !d || *y < 0 || *y > 9999 || *m < 1 || *m > 12 || *d < 1 || *d > 31) return std::nullopt;
  std::tm tm{};
  tm.tm_year = static_cast<int>(*y) - 1900;
  tm.tm_mon = static_cast<int>(*m) - 1;
  tm.tm_mday = static_cast<int>(*d);
  tm.tm_hour = 12;
  std::tm check = tm;
  // timegm normalises a day past the month's end into the next month, so a changed tm_mday shows
  // the date did not exist: 2023-02-30 becomes 2 March, and 2 differs from 30.
  if (::timegm(&check) == -1 || check.tm_mday != tm.tm_mday) return std::nullopt;  // 2023-02-30
  // Valid input comes back zero-padded, 2023-1-5 as 2023-01-05.
  return text::format("%04d-%02d-%02d", static_cast<int>(*y), static_cast<int>(*m), static_cast<int>(*d));
}

}  // namespace

FinanceData::FinanceData() : state_(std::make_shared<State>()) {}
FinanceData::~FinanceData() = default;

bool FinanceData::stillDownloading() const { return state_->still.load(); }
bool FinanceData::errorDownloading() const { return state_->error.load(); }
bool FinanceData::stillDownloadingWithError() const { return state_->retry.load(); }
void FinanceData::setStillDownloading(bool v) { state_->still.store(v); }
void FinanceData::setErrorDownloading(bool v) { state_->error.store(v); }
void FinanceData::setStillDownloadingWithError(bool v) { state_->retry.store(v); }

void FinanceData::getYahooFinanceData(const void*, const std::vector<std::string>& tickerSymbols) {
  // Only stores the URL; the first argument is unused and nothing is sent until a start call.
  qurl_ = ServiceHosts::quoteBaseURL() + "/v7/finance/quote?symbols=" + joined(tickerSymbols, ",");
}

void FinanceData::getYahooFinanceHistoricalData(const void*, const std::string& ticker, const nlohmann::json& tags,
                                                const std::string&, const std::string&, const std::string&) {
  auto tag = [&](const char* key) {
    // Seconds since 1970 may come as floating-point numbers: written in plain digits, never "1.6e+09".
    auto it = tags.is_object() ? tags.find(key) : tags.end();
    // Finite floating values are written in fixed notation, 1.6e9 as "1600000000"; everything else
    // goes through jsonFieldText and percent encoding.
    if (it != tags.end() && it->is_number_float() && std::isfinite(it->get<double>())) {
      // 400 characters are enough for any finite double in fixed form; should to_chars still fail,
      // the text path below is used.
      char buffer[400];
      auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, it->get<double>(), std::chars_format::fixed);
      if (ec == std::errc()) return std::string(buffer, end);
    }
    return percentEncodeComponent(jsonFieldText(tags, key));
  };
  qurl_ = ServiceHosts::quoteBaseURL() + "/v7/finance/download/" + percentEncodeComponent(ticker) +
          "?period1=" + tag("period1") + "&period2=" + tag("period2") + "&interval=" + tag("interval") +
          "&events=" + tag("events");
  log::info("URL = " + qurl_);
}

void FinanceData::getTiingoFinanceData(const void*, const std::vector<std::string>& tickerSymbols,
                                       const std::string& tiingoTags) {
  qurl_ = ServiceHosts::tiingoBaseURL() + "/tiingo/daily/" + joined(tickerSymbols, "+") + "/" +
          percentEncodeComponent(tiingoTags);
}

void FinanceData::getTiingoFinanceHistoricalData(const void*, const std::string& ticker, const std::string& googleTags,
                                                 const std::string&, const std::string& startDate,
                                                 const std::string& endDate, const std::string& token) {
  // The token is a query parameter like the dates.
  qurl_ = ServiceHosts::tiingoBaseURL() + "/tiingo/" + percentEncodeComponent(googleTags) + "/" +
          percentEncodeComponent(ticker) + "/prices?startDate=" + percentEncodeComponent(startDate) +
          "&endDate=" + percentEncodeComponent(endDate) + "&token=" + percentEncodeComponent(token);
}

// The three starts differ in where the body goes, the timeout handed to UrlRequest, and whether
// they run delegate-driven, which clears old data first and shows a different alert on failure.
void FinanceData::startDownloadingFinancialsURL() { start(BodyTarget::Data, std::chrono::milliseconds(0), false); }
void FinanceData::startDownloadingURL() { start(BodyTarget::AsciiText, std::chrono::milliseconds(0), false); }
void FinanceData::startDownloadingURL_new_dataTask() { start(BodyTarget::Data, std::chrono::seconds(120), true); }

void FinanceData::start(BodyTarget target, std::chrono::milliseconds timeout, bool delegateDriven) {
  // Flags first, so the completion can never be overtaken by them.
  state_->error = false;
  state_->retry = false;
  state_->still = true;
  // Only the delegate-driven path clears data beforehand; the others keep the previous body until
  // a successful completion replaces it.
  if (delegateDriven) {
    std::lock_guard lock(state_->mutex);
    state_->data.clear();
  }
  // The completion holds its own copy of state_, never this, so it may finish after the
  // FinanceData is gone.
  auto state = state_;
  auto task = marketDataSession().dataTask(UrlRequest(qurl_, timeout), [state, target, delegateDriven](UrlResult r) {
    if (auto failure = failureOf(r)) {
      if (delegateDriven) {
        log::error("Failed to downoad: Failed to download data");
        runAlert("Stock data download cannot be initialized",
                 "Check Whether the stockticker exists and the internet connection");
      } else {
        runAlert("Download failed! Error - " + *failure + " " + NullText, CheckTickerText);
      }
      StatusLine::clearMessage("Refresh From the Web Failed");
      // still is cleared last, and the atomics are sequentially consistent, so a caller that sees
      // still false also sees error set.
      state->retry = false;
      state->error = true;
      state->still = false;
      return;
    }
    {
      std::lock_guard lock(state->mutex);
      // The body is stored before the flags change, so a caller that sees still false reads the
      // new body.
      if (target == BodyTarget::Data)
        state->data = std::move(r.data);
      else
        state->tempFile = isAscii(r.data) ? std::move(r.data) : std::string();
    }
    state->error = false;
    state->still = false;
    state->retry = false;
  });
  task->resume();
}

bool FinanceData::waitForDownload() {
  // Off the main thread it returns false at once without waiting; on it, the main queue keeps
  // running until the completion clears still, and runUntil's result is returned.
  if (!MainQueue::isMainThread()) return false;
  auto state = state_;
  return MainQueue::runUntil([state] { return !state->still.load(); });
}

std::string FinanceData::downLoadedData() const {
  // Returns a copy taken under the lock, because the completion may be writing from another
  // thread.
  std::lock_guard lock(state_->mutex);
  return state_->data;
}

std::string FinanceData::tempFile() const {
  std::lock_guard lock(state_->mutex);
  return state_->tempFile;
}

const std::vector<std::string>& FinanceData::YahooTagsGroup() {
  static const std::vector<std::string> groups{"saa2bb4cc1c8dd1",    "see7e8e9ghjk",   "sj1j3j4j5j6k4k5ll1",
                                               "smm3m4m5m6m7m8",     "sopp2p5p6q",     "srr1r5r6r7",
                                               "st8vww1w4xyn"};
  return groups;
}

const std::vector<std::string>& FinanceData::TiingoTagsGroup() {
  static const std::vector<std::string> none;
  return none;
}

FinanceData::HistoryMap FinanceData::csvHistoryParser(const std::string& text) {
  HistoryMap out;
  auto all = nonEmptyLines(text);
  // Starts at 1: the first non-empty line is a header and is skipped.
  for (std::size_t i = 1; i < all.size(); ++i) {
    auto f = fields(all[i]);
    if (f.empty()) continue;
    const std::string& dayText = f[0];
    // The day's own text is taken out before looking for "null".
    std::string rest = all[i];
    // Every occurrence of the day text is erased, so "null" is found only among the values:
    // 2023-01-05,1.5,null,2 is skipped.
    for (auto at = rest.find(dayText); at != std::string::npos; at = rest.find(dayText)) rest.erase(at, dayText.size());
    if (rest.find("null") != std::string::npos) continue;
    auto day = normalisedDay(dayText);
    if (!day) {
      // Logged line numbers count from 1 over non-empty lines, so blank lines are not counted.
      log::warning("Price history: line " + std::to_string(i + 1) + " has no day; left out");
      continue;
    }
    std::vector<double> values;
    bool ok = true;
    // One unparseable value drops the whole row, as does a row holding only a day.
    for (std::size_t k = 1; k < f.size() && ok; ++k) {
      auto v = text::parseDouble(f[k]);
      ok = v.has_value();
      if (ok) values.push_back(*v);
    }
    if (!ok || values.empty()) {
      log::warning("Price history: line " + std::to_string(i + 1) + " is not a row of numbers; left out");
      continue;
    }
    // Keyed by the normalised day, so a later row for the same day replaces the earlier one.
    out[*day] = std::move(values);
  }
  return out;
}

FinanceData::HistoryMap FinanceData::csvHistoryParserGoogle(const std::string& text) {
  HistoryMap out;
  auto all = nonEmptyLines(text);
  // Also skips the header, but keeps each row under its raw first field with no day check; a
  // repeated first field keeps the later row.
  for (std::size_t i = 1; i < all.size(); ++i) {
    auto f = fields(all[i]);
    if (f.empty()) continue;
    std::vector<double> values;
    for (std::size_t k = 1; k < f.size(); ++k) {
      if (f[k] == "-") {
        values.push_back(0.0);  // a missing value
      } else {
        auto v = text::parseDouble(f[k]);
        // An unparseable value becomes NaN and the row is kept, unlike in csvHistoryParser.
        values.push_back(v ? *v : std::numeric_limits<double>::quiet_NaN());
      }
    }
    out[f[0]] = std::move(values);
  }
  return out;
}

std::optional<FinanceData::HistoryMap> FinanceData::csvHistoryParserTiingo(const std::string&) { return std::nullopt; }

}  // namespace velto::marketdata
