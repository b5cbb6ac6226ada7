/*
 * Runs the user's stock refresh. It confirms with the user, checks local Wi-Fi and collects the
 * stored industry symbols that are also active. It then downloads their quotes 20 at a time
 * through FinanceData, gathers them by symbol and updates or inserts one quote record per symbol,
 * saving after each. running_ blocks a second run, and refreshDataFromWeb_ is cleared by every
 * failing step, which decides between the success and failure alerts. The bulk path requests
 * comma-separated text per tag group and maps the columns onto quoteLabels positionally. Both
 * paths share fetchedResultsController, which lazily builds the store context.
 */
#include "marketdata/StockController.h"

#include <thread>
#include <unordered_set>

#include "marketdata/RefreshServices.h"
#include "marketdata/StockEntities.h"
#include "platform/core/Alert.h"
#include "platform/core/Log.h"

namespace velto::marketdata {

using store::CompareOptions;
using store::FetchRequest;
using store::Predicate;

namespace {

// Symbols per quote request in createYahooFinanceData; 45 symbols go out as 20, 20 and 5.
constexpr std::size_t BatchSize = 20;
// Bulk path: symbols merged and stored together, each chunk sent as requests of SubBatchSize, so a
// full chunk takes 5 requests per tag group.
constexpr std::size_t ChunkSize = 1000;
constexpr std::size_t SubBatchSize = 200;

// Clears a flag when the scope ends, however it ends.
struct RunningGuard {
  bool& flag;
  explicit RunningGuard(bool& f) : flag(f) { flag = true; }
  ~RunningGuard() { flag = false; }
};

// A zero or negative batchPause skips sleeping entirely.
void pause(std::chrono::milliseconds d) {
  if (d.count() > 0) std::this_thread::sleep_for(d);
}

}  // namespace

StockController::StockController() = default;
StockController::~StockController() = default;

// Built once on first call. The order is the order in which fields are copied from each JSON
// quote, and via quoteLabels it is also the column order the bulk path relies on.
const std::vector<std::string>& StockController::refreshedQuoteFields() {
  static const std::vector<std::string> fields{
      "language", "region", "quoteType", "quoteSourceName", "triggerable", "currency", "postMarketChangePercent",
      "postMarketTime", "postMarketPrice", "postMarketChange", "regularMarketChange", "regularMarketChangePercent",
      "regularMarketTime", "regularMarketPrice", "regularMarketDayHigh", "regularMarketDayRange",
      "regularMarketDayLow", "regularMarketVolume", "regularMarketPreviousClose", "bid", "ask", "bidSize", "askSize",
      "fullExchangeName", "financialCurrency", "regularMarketOpen", "averageDailyVolume3Month",
      "averageDailyVolume10Day", "fiftyTwoWeekLowChange", "fiftyTwoWeekLowChangePercent", "fiftyTwoWeekRange",
      "fiftyTwoWeekHighChange", "fiftyTwoWeekHighChangePercent", "fiftyTwoWeekLow", "fiftyTwoWeekHigh",
      "dividendDate", "earningsTimestamp", "earningsTimestampStart", "earningsTimestampEnd",
      "trailingAnnualDividendRate", "exchange", "shortName", "longName", "messageBoardId", "exchangeTimeZoneName",
      "exchangeTimeZoneShortName", "gmtOffSetMilliseconds", "market", "esgPopulated", "marketState", "trailingPE",
      "trailingAnnualDividendYield", "epsTrailingTwelveMonths", "epsForward", "epsCurrentYear",
      "priceEpsCurrentYear", "sharesOutstanding", "bookValue", "fiftyDayAverage", "fiftyDayAverageChange",
      "fiftyDayAverageChangePercent", "twoHundredDayAverage", "twoHundredDayAverageChange",
      "twoHundredDayAverageChangePercent", "marketCap", "forwardPE", "priceToBook", "sourceInterval",
      "exchangeDataDelayedBy", "tradeable", "firstTradeDateMilliseconds", "priceHint", "displayName"};
  return fields;
}

// Inserts "priceEpsEstimateNextYear" directly before "sharesOutstanding", so labels[k + 1] in the
// bulk path is shifted by one from that point on.
std::vector<std::string> StockController::quoteLabels() {
  std::vector<std::string> labels{"symbol"};
  for (const auto& f : refreshedQuoteFields()) {
    if (f == "sharesOutstanding") labels.push_back("priceEpsEstimateNextYear");
    labels.push_back(f);
  }
  labels.push_back("stockSegment");
  return labels;
}

// The first band whose bound is at or above the price wins. A price read as 42.5 passes 5 and 10
// and stops at 50, giving "2"; exactly 5 gives "0"; anything above 1000 gives "-1".
std::string StockController::priceBand(const std::string& regularMarketPrice) {
  // Read in single precision, as the bands always were.
  float price = static_cast<float>(leadingDouble(regularMarketPrice));
  struct Band {
    float upTo;
    const char* segment;
  };
  static constexpr Band bands[] = {{5, "0"}, {10, "1"}, {50, "2"}, {100, "3"}, {300, "4"}, {500, "5"}, {1000, "6"}};
  for (const auto& b : bands)
    if (price <= b.upTo) return b.segment;
  return "-1";
}

// ---- connection display -------------------------------------------------

void StockController::awakeFromNib() {
  // observeInternetConnection must run before the status check below, because it creates
  // internetReach_ and wifiReach_, which are dereferenced there.
  refreshDataFromWeb_ = false;
  observeInternetConnection();
  stocksLabels_ = quoteLabels();
  if (internetReach_->currentReachabilityStatus() == NotReachable &&
      wifiReach_->currentReachabilityStatus() == NotReachable)
    runAlert("Please check Internet Connection. Otherwise you may not be able to read RSS and access financial web "
             "pages.",
             "See Output Options Tab", {"Ok"});
}

void StockController::observeInternetConnection() {
  // The observer captures this and forwards each reachability notification to reachabilityChanged;
  // the registration is kept in reachToken_.
  reachToken_ = NotificationCenter::defaultCenter().addObserver(
      ReachabilityChangedNotification, [this](const Notification& n) { reachabilityChanged(n); });
  internetReach_ = Reachability::reachabilityForInternetConnection();
  // Its check opens a connection on the main thread, so it runs seldom.
  internetReach_->startNotifier(std::chrono::minutes(1));
  wifiReach_ = Reachability::reachabilityForLocalWiFi();
  wifiReach_->startNotifier();
  // The first display is taken from the Wi-Fi object, not the internet one.
  updateInterfaceWithReachability(*wifiReach_);
}

void StockController::reachabilityChanged(const Notification& note) {
  auto reach = note.objectAs<Reachability*>();
  // A notification with no object, or with an empty pointer, changes nothing.
  if (!reach || !*reach) return;
  updateInterfaceWithReachability(**reach);
}

void StockController::updateInterfaceWithReachability(const Reachability& reach) { configureTextField(reach); }

void StockController::configureTextField(const Reachability& reach) {
  // The line is cleared first; reachable states then set a message, while NotReachable reports
  // through clearMessage, so the sink sees cleared=true.
  StatusLine::clearMessage("");
  switch (reach.currentReachabilityStatus()) {
    case ReachableViaWiFi:
      internetConnectionIcon_ = "Airport.png";
      StatusLine::setMessage("Available  WIFI or LAN Internet Connection");
      break;
    case ReachableViaWWAN:
      internetConnectionIcon_ = "WWAN5.png";
      StatusLine::setMessage("Available  WWAN  Internet Connection");
      break;
    case NotReachable:
      internetConnectionIcon_ = "stop-32.png";
      StatusLine::clearMessage("Internet Access Not Available");
      break;
  }
}

// ---- the refresh command ------------------------------------------------

bool StockController::refreshDataFromWeb(const void*) {
  // A second refresh started from inside the nested wait would share the
  // downloader and the quote map with the running one.
  if (running_) {
    // This is the only false return; every other outcome, including cancel and no Wi-Fi, returns
    // true.
    log::warning("A stock refresh is already running; the new request is ignored");
    return false;
  }
  RunningGuard guard(running_);
  StatusLine::setMessage("Refreshing Data From the Web");
  int answer = runAlert(
      "Are you sure you want to refresh with latest stocks data. Existing Stock and Segment Data Will be Overwritten.",
      "Load Latest Web Stock Data. Must have Web Connection. Please be patient as the database is being refreshed "
      "with the latest information.",
      {"Ok", "Cancel"}, AlertStyle::Informational);
  // Any answer other than the first button (Ok) counts as cancel.
  if (answer != AlertFirstButtonReturn) {
    StatusLine::clearMessage("Stock Profiles");
    refreshDataFromWeb_ = false;
    return true;
  }
  // A fresh Wi-Fi object replaces the one from observeInternetConnection, and only local Wi-Fi is
  // checked here.
  wifiReach_ = Reachability::reachabilityForLocalWiFi();
  wifiReach_->startNotifier();
  if (wifiReach_->currentReachabilityStatus() == NotReachable) {
    runAlert("No Internet Access", "Activate Internet Access and Start Again", {"Ok"});
    progressInd_ = false;
    return true;
  }

  // initializeAllKeys can clear the flag through storeErrorPath, which is why the download only
  // starts if it is still set.
  refreshDataFromWeb_ = true;
  refreshDataError_ = false;
  progressInd_ = false;
  webRefreshprogressInd_ = true;
  initializeAllKeys();
  if (refreshDataFromWeb_) createYahooFinanceData(nullptr);
  progressInd_ = false;
  webRefreshprogressInd_ = false;

  // The flag survives only if every batch parsed and the store step did not fail. An empty active
  // list therefore ends on the failure alert, through "no quote arrived".
  if (refreshDataFromWeb_) {
    runAlert("Finished Refreshing Database with the Latest Market Data",
             "Wait while Updating Tables and Displaying the Latest Data", {"Ok"});
    NotificationCenter::defaultCenter().post(DataBaseWebRefreshNotification);
    StatusLine::clearMessage(
        "Finished Updating and Refreshing Stock Data with Latest Data - You May Refresh Data for Segmentation and "
        "Display");
  } else {
    runAlert("Failed Refreshing Database with the Latest Market Data",
             "Check internet connection or other potential issues");
    StatusLine::clearMessage("Failed to Update and Refresh  Stock Data with Latest Data - Keeping the old data");
  }
  return true;
}

void StockController::initializeAllKeys() {
  // With no activeSymbols source the list is empty, and so is stockKeysPerm_.
  std::vector<std::string> active = activeSymbols ? activeSymbols() : std::vector<std::string>{};
  // Called for its side effect of creating context_ from the store handles.
  fetchedResultsController();
  if (!context_) {
    webRefreshprogressInd_ = false;
    storeErrorPath("Missing Stock Database Store. Quitting!");
    return;
  }
  FetchRequest request(StockIndustryEntity);
  // Records whose symbol contains "N/A", or whose exchange equals "N/A", are never requested.
  request.predicate = !Predicate::contains("symbol", "N/A", CompareOptions{true, true}) &&
                      !Predicate::equals("exchange", std::string("N/A"));
  request.sortDescriptors = {{"symbol", true}};
  auto industries = context_->execute(request);
  if (!industries) {
    storeErrorPath("Missing  or Error in Stock Database Store. Quitting!");
    return;
  }
  std::unordered_set<std::string> activeSet(active.begin(), active.end());
  // The list is rebuilt on each call and keeps the fetch order sorted by symbol. A symbol stored
  // in two industry records is kept twice, although stockDict_ later holds it once.
  stockKeysPerm_.clear();
  for (const auto& record : *industries) {
    auto symbol = record->text("symbol");
    if (activeSet.count(symbol)) stockKeysPerm_.push_back(symbol);
  }
}

void StockController::storeErrorPath(const std::string& text) {
  runAlert("Error Launching the Application.", text, {"Quit"}, AlertStyle::Informational);
  // Nothing of the refresh goes on after a fatal store error.
  refreshDataFromWeb_ = false;
  // Without a quitApplication callback, the alert and the cleared flag are all that happen.
  if (quitApplication) quitApplication();
}

// asText selects the text download used by the bulk path; otherwise the financials download is
// used. On error the error flag is reset. If the downloader did not set stillDownloadingWithError,
// the run fails. Otherwise it returns Retry with that flag left set, so the bulk loop resends the
// previous batch.
StockController::Download StockController::downloadAndWait(bool asText) {
  auto& fd = *financeYahooDataControl_;
  if (asText)
    fd.startDownloadingURL();
  else
    fd.startDownloadingFinancialsURL();
  fd.waitForDownload();
  if (!fd.errorDownloading()) return Download::Arrived;
  fd.setErrorDownloading(false);
  if (!fd.stillDownloadingWithError()) {
    // The downloader has told the user; the run ends here.
    progressInd_ = false;
    refreshDataFromWeb_ = false;
    return Download::Failed;
  }
  fd.setStillDownloading(true);
  return Download::Retry;
}

void StockController::createYahooFinanceData(const void* sender) {
  StatusLine::setMessage("Loading Latest Stock Data.");
  if (!refreshDataFromWeb_) return;
  progressInd_ = true;
  // Each run gets a new downloader, replacing the previous run's one.
  financeYahooDataControl_ = std::make_unique<FinanceData>();
  // Quotes of an earlier refresh are not written again.
  stockDict_.clear();
  if (stockKeysPerm_.empty()) log::warning("Stock refresh: no active listed stock to request");

  auto& fd = *financeYahooDataControl_;
  // For example, with 45 keys first takes 0, 20 and 40, and std::min cuts the last batch to 5
  // symbols.
  for (std::size_t first = 0; first < stockKeysPerm_.size(); first += BatchSize) {
    std::vector<std::string> batch(stockKeysPerm_.begin() + first,
                                   stockKeysPerm_.begin() + std::min(first + BatchSize, stockKeysPerm_.size()));
    // Cleared so that an earlier batch's error state does not carry into this one.
    fd.setStillDownloadingWithError(false);
    fd.getYahooFinanceData(sender, batch);
    auto outcome = downloadAndWait(false);
    if (outcome == Download::Failed) return;
    // A Retry outcome skips parsing, so that batch's quotes are dropped and the loop moves on. An
    // Arrived answer that fails to parse aborts the whole run.
    if (outcome == Download::Arrived && !parseYahooFinancialsHistoryJSON(fd.downLoadedData())) {
      // One unusable answer spoils the refresh: nothing of it is stored.
      progressInd_ = false;
      refreshDataFromWeb_ = false;
      return;
    }
    // The pause also follows the last batch.
    pause(batchPause);
  }
  if (stockDict_.empty()) {
    log::warning("Stock refresh: no quote arrived");
    progressInd_ = false;
    refreshDataFromWeb_ = false;
    return;
  }
  // Only reached with at least one quote.
  storeStocksYahooFinancialsHistoryJSON(stockDict_);
}

bool StockController::parseYahooFinancialsHistoryJSON(const std::string& bytes) {
  // The outage text is checked before parsing, because such a page is not JSON.
  if (bytes.find("Will be right back") != std::string::npos) {
    errorMessage("*** YAHOO! FINANCE IS CURRENTLY DOWN! ***\n");
    return false;
  }
  // Parsing without exceptions yields a discarded value on bad syntax instead of throwing.
  nlohmann::json answer = nlohmann::json::parse(bytes, nullptr, false);
  if (answer.is_discarded()) {
    errorMessage("JSON Data Error");
    return false;
  }
  // Valid JSON that is not an object, such as an array, becomes an empty object, so the lookup
  // below fails with a warning rather than an error.
  if (!answer.is_object()) answer = nlohmann::json::object();
  auto response = answer.find("quoteResponse");
  if (response == answer.end() || !response->is_object() || !response->contains("result") ||
      !(*response)["result"].is_array()) {
    log::warning("Stock refresh: the answer holds no quoteResponse result");
    return false;
  }
  // An empty result array still returns true. Items that are not objects, or have no symbol or a
  // null one, are skipped. A later item with the same symbol text, from any batch, overwrites the
  // earlier one.
  for (const auto& item : (*response)["result"]) {
    if (!item.is_object()) continue;
    auto symbol = item.find("symbol");
    if (symbol == item.end() || symbol->is_null()) continue;
    stockDict_[jsonValueText(&*symbol)] = item;
  }
  return true;
}

// The second parameter is ignored; the informative text is always the fixed hint.
void StockController::errorMessage(const std::string& title, const std::string&) {
  runAlert(title, "Check whether the stock Ticker exists and the internet connection", {"Ok"}, AlertStyle::Critical);
}

// ---- store access -------------------------------------------------------

QuotesArrayController* StockController::fetchedResultsController() {
  // Once built, the controller is returned without checking the stores again.
  if (arrayController_) return &*arrayController_;
  // With no storeHandles source the handles are empty, so the function fails here unless a context
  // was set through setManagedObjectContext.
  StockStoreHandles h = storeHandles ? storeHandles() : StockStoreHandles{};
  if (!context_) {
    if (!h.coordinator) {
      runAlert("Database Update Error", "Unresolved error", {"Ok"}, AlertStyle::Informational);
      return nullptr;
    }
    context_ = std::make_unique<store::ObjectContext>(h.coordinator, store::ObjectContext::Concurrency::MainQueue);
  }
  const char* missing = nullptr;
  // With iCloud available only iCloudStore counts; otherwise either the fallback or the local
  // store is enough. The controller is only cached once these checks pass, so a failed call is
  // retried in full next time.
  if (h.iCloudAvailable) {
    if (!h.iCloudStore) missing = "Error Accessing the Cloud Database - Try again";
  } else if (!h.fallbackStore && !h.localStore) {
    missing = "Error Accessing the Fallback Database - Try again";
  }
  if (missing) {
    runAlert("Error Accessing Stocks Database", missing, {"Ok"}, AlertStyle::Informational);
    refreshDataError_ = true;
    return nullptr;
  }
  arrayController_ = QuotesArrayController{StockYahooQuotesEntity, {{"symbol", true}, {"stockName", true}}};
  return &*arrayController_;
}

// Unlike fetchedResultsController, this one honours useFallbackStore. With iCloud off,
// useFallbackStore true and fallbackStore null it returns null even when localStore exists, and
// the save then fails.
store::PersistentStore* StockController::storeInUse(const StockStoreHandles& h) const {
  if (h.iCloudAvailable) return h.iCloudStore;
  return h.useFallbackStore ? h.fallbackStore : h.localStore;
}

namespace {

using RecordsBySymbol = std::unordered_map<std::string, std::shared_ptr<store::ManagedObject>>;

// The quote records by symbol, the first of each symbol in fetch order. One
// fetch serves the whole pass: a fetch per symbol reads every record again.
store::Result<RecordsBySymbol> quoteRecordsBySymbol(store::ObjectContext& context) {
  auto found = context.execute(FetchRequest(StockYahooQuotesEntity));
  if (!found) return std::unexpected(found.error());
  RecordsBySymbol out;
  // try_emplace keeps the first record of each symbol, so any later duplicate is never updated.
  for (auto& record : *found) out.try_emplace(record->text("symbol"), record);
  return out;
}

}  // namespace

// Each symbol is saved on its own, so records saved before the failure stay. The rollback only
// discards the current, unsaved one.
void StockController::failedSave(const store::StoreError& error) {
  refreshDataError_ = true;
  webRefreshprogressInd_ = false;
  log::error("Failed to update the stock database with message: '" + error.message + "'");
  // The refresh has failed; what was not saved is dropped so a later save
  // does not write it half done.
  refreshDataFromWeb_ = false;
  if (context_) context_->rollback();
}

void StockController::storeStocksYahooFinancialsHistoryJSON(const std::map<std::string, QuoteItem>& items) {
  // Either missing piece ends the store step with the refresh marked failed, without an alert of
  // its own.
  if (!fetchedResultsController() || !context_) {
    refreshDataFromWeb_ = false;
    return;
  }
  // New records go to the one store that holds the entity; the check keeps
  // a missing store from passing as a save.
  if (!storeInUse(storeHandles ? storeHandles() : StockStoreHandles{})) {
    failedSave(store::StoreError{store::StoreErrorCode::Io, "no stock store in use"});
    return;
  }
  auto& context = *context_;
  auto records = quoteRecordsBySymbol(context);
  if (!records) return failedSave(records.error());
  for (const auto& [symbol, item] : items) {
    std::string itemSymbol = jsonFieldText(item, "symbol");
    // Skips any entry whose key is not the item's own symbol text, so only the item's own symbol
    // names a record.
    if (symbol != itemSymbol) continue;
    // operator[] adds a null pointer for an unknown symbol. That pointer marks the record as new
    // and then holds the inserted record for the rest of the pass.
    auto& record = (*records)[symbol];
    bool isNew = !record;
    if (isNew) {
      auto inserted = context.insertNewObject(StockYahooQuotesEntity);
      if (!inserted) return failedSave(inserted.error());
      record = *inserted;
      record->setValue("symbol", itemSymbol);
    }
    // Every refreshed field is overwritten; fields missing from the quote are stored as "(null)".
    for (const auto& field : refreshedQuoteFields()) record->setValue(field, jsonFieldText(item, field));
    // Only new records get a band, and existing records keep theirs. A new record priced "42.5"
    // gets "2".
    if (isNew) record->setValue("stockSegment", priceBand(record->text("regularMarketPrice")));
    if (auto saved = context.save(); !saved) return failedSave(saved.error());
  }
  // Posted only after every item has saved.
  NotificationCenter::defaultCenter().post(DataBaseDidLoadNotification);
}

// ---- the bulk path ------------------------------------------------------

std::map<std::string, std::vector<std::string>> StockController::csvYahooStockParser(const std::string& text) {
  std::map<std::string, std::vector<std::string>> out;
  auto lines = nonEmptyLines(text);

  for (std::size_t i = 1; i < lines.size(); ++i) {
    std::vector<std::string> fields;
    const std::string& l = lines[i];
    std::size_t at = 0;
    while (true) {
      std::string field;
      // For example, the line AAPL,"Apple, Inc.",189.5 yields symbol AAPL and the fields "Apple
      // Inc." (comma turned into a blank) and "189.5". An unclosed quote takes the rest of the
      // line.
      if (at < l.size() && l[at] == '"') {
        // A quoted field runs to the next quote; its commas become blanks.
        auto close = l.find('"', at + 1);
        std::string inner = l.substr(at + 1, close == std::string::npos ? std::string::npos : close - at - 1);
        for (char& ch : inner)
          if (ch == ',') ch = ' ';
        field = inner.empty() ? "N/A" : inner;
        at = close == std::string::npos ? l.size() : close + 1;
        // Anything after the closing quote up to the comma belongs to the field.
        auto comma = l.find(',', at);
        field += l.substr(at, comma == std::string::npos ? std::string::npos : comma - at);
        at = comma;
      } else {
        auto comma = l.find(',', at);
        field = l.substr(at, comma == std::string::npos ? std::string::npos : comma - at);
        if (!field.empty() && field.back() == '"') field.pop_back();
        at = comma;
      }
      fields.push_back(std::move(field));
      if (at == std::string::npos) break;
      ++at;  // past the comma: every comma separates exactly two fields
    }
    // Lines with an empty first field are dropped. A later line with the same symbol replaces the
    // earlier one.
    if (fields.empty() || fields[0].empty()) continue;
    std::string symbol = std::move(fields[0]);
    fields.erase(fields.begin());
    out[symbol] = std::move(fields);
  }
  return out;
}

void StockController::createTiingoFinanceData(const void* sender) {
  StatusLine::setMessage("Loading Latest Stock Data.");
  // Needs the refresh flag set and no run in progress, so it is meant to follow a successful
  // refreshDataFromWeb, not to run inside one.
  if (!refreshDataFromWeb_) return;
  if (running_) {
    log::warning("A stock refresh is already running; the bulk path is not started");
    return;
  }
  RunningGuard guard(running_);
  progressInd_ = true;
  financeYahooDataControl_ = std::make_unique<FinanceData>();
  auto& fd = *financeYahooDataControl_;
  const auto& groups = FinanceData::TiingoTagsGroup();
  const auto labels = stocksLabels_.empty() ? quoteLabels() : stocksLabels_;

  for (std::size_t chunk = 0; chunk < stockKeysPerm_.size(); chunk += ChunkSize) {
    std::size_t chunkEnd = std::min(chunk + ChunkSize, stockKeysPerm_.size());
    fd.setStillDownloadingWithError(false);
    std::map<std::string, std::vector<std::string>> combined;
    for (std::size_t j = 0; j < groups.size(); ++j) {
      std::map<std::string, std::vector<std::string>> groupMap;
      std::vector<std::string> previous;
      for (std::size_t pos = chunk; pos < chunkEnd;) {
        std::vector<std::string> batch;
        // After a Retry the downloader still reports stillDownloadingWithError, so the previous
        // batch is sent again without advancing pos.
        if (fd.stillDownloadingWithError()) {
          fd.setStillDownloadingWithError(false);
          batch = previous;
        } else {
          for (std::size_t k = pos; k < std::min(pos + SubBatchSize, chunkEnd); ++k)
            if (stockKeysPerm_[k].find('+') == std::string::npos) batch.push_back(stockKeysPerm_[k]);
          pos += SubBatchSize;
        }
        previous = batch;
        fd.getTiingoFinanceData(sender, batch, groups[j]);
        auto outcome = downloadAndWait(true);
        if (outcome == Download::Failed) return;
        if (outcome == Download::Arrived)
          for (auto& [symbol, values] : csvYahooStockParser(fd.tempFile())) groupMap[symbol] = std::move(values);
        pause(batchPause);
      }
      // The first group's map becomes the base, and later groups append their columns to each
      // symbol's list in group order.
      if (j == 0) {
        combined = std::move(groupMap);
      } else {
        for (auto& [symbol, values] : groupMap) {
          auto& list = combined[symbol];
          list.insert(list.end(), values.begin(), values.end());
          // Appends "-1" after this group's values when j + 1 equals the size of YahooTagsGroup(),
          // not of the Tiingo groups iterated here.
          if (j + 1 == FinanceData::YahooTagsGroup().size()) list.push_back("-1");
        }
      }
    }
    // Each symbol's texts fill the labels after "symbol", in order.
    std::map<std::string, std::map<std::string, std::string>> records;
    for (const auto& [symbol, values] : combined) {
      auto& record = records[symbol];
      record["symbol"] = symbol;
      // Value k fills labels[k + 1]; values [v0, v1] fill "language" and "region". Extra values
      // are dropped, and labels left without a value are written as "(null)" when the records are
      // stored.
      for (std::size_t k = 0; k < values.size() && k + 1 < labels.size(); ++k) record[labels[k + 1]] = values[k];
    }
    addStockToSQLiteDatabase(records);
    // A failed store step stops the remaining chunks. Chunks already stored stay in the store.
    if (!refreshDataFromWeb_) return;
  }
}

void StockController::addStockToSQLiteDatabase(
    const std::map<std::string, std::map<std::string, std::string>>& records) {
  // The refuse path alerts and flags the error but leaves refreshDataFromWeb_ set, so the bulk
  // loop goes on to the next chunk.
  auto refuse = [this](const char* title, const std::string& text) {
    runAlert(title, text, {"Ok"}, AlertStyle::Informational);
    refreshDataError_ = true;
    webRefreshprogressInd_ = false;
  };
  if (records.empty()) return refuse("No Data to Refresh", "Please Make Sure You Have Connection");
  if (!fetchedResultsController()) return refuse("Stock Update Error", "Unresolved error (null), (null)");
  if (!context_) return refuse("Database Update Error", "Unresolved error (null), (null)");
  const auto labels = stocksLabels_.empty() ? quoteLabels() : stocksLabels_;
  auto& context = *context_;
  auto stored = quoteRecordsBySymbol(context);
  if (!stored) return failedSave(stored.error());
  for (const auto& [symbol, values] : records) {
    // An unknown symbol gets a new record; a known one is updated in place.
    auto& record = (*stored)[symbol];
    if (!record) {
      auto inserted = context.insertNewObject(StockYahooQuotesEntity);
      if (!inserted) return failedSave(inserted.error());
      record = *inserted;
    }
    // Every label is written, and any label absent from the values becomes "(null)".
    for (const auto& label : labels) {
      // The key is the record's symbol whatever the values say.
      if (label == "symbol") {
        record->setValue("symbol", symbol);
        continue;
      }
      auto v = values.find(label);
      record->setValue(label, v == values.end() ? std::string(NullText) : v->second);
    }
    // Since a missing label is already "(null)", this only replaces an empty stockSegment text.
    if (record->text("stockSegment").empty()) record->setValue("stockSegment", std::string("-1"));
    // Saved per symbol, as in the quote path, so a failure keeps the records saved before it.
    if (auto saved = context.save(); !saved) return failedSave(saved.error());
  }
  NotificationCenter::defaultCenter().post(DataBaseDidLoadNotification);
}

}  // namespace velto::marketdata
