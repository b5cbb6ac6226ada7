#pragma once
// The stock refresh: on the user's command it collects the listed stocks that
// the segment view counts as active, asks the quote service for them in
// batches of 20 through FinanceData, and writes one StockYahooQuotes record
// per symbol. Runs on the main thread; each batch is awaited by turning the
// main queue. The bulk path (comma-separated quotes, label-keyed records)
// shares the controller's flag, store access and downloader.
//
// Headless: the caller supplies the active symbols, the store handles and the
// quit request; spinners and the connection icon are plain state for a view.
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "marketdata/FinanceData.h"
#include "marketdata/Reachability.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/store/ObjectContext.h"

namespace velto::marketdata {

inline constexpr const char* DataBaseWebRefreshNotification = "DataBaseWebRefreshNotification";
inline constexpr const char* DataBaseDidLoadNotification = "DataBaseDidLoadNotification";

// The process-wide stock store handles that the document publishes.
struct StockStoreHandles {
  std::shared_ptr<store::PersistentStoreCoordinator> coordinator;
  store::PersistentStore* localStore = nullptr;
  store::PersistentStore* fallbackStore = nullptr;
  store::PersistentStore* iCloudStore = nullptr;
  bool iCloudAvailable = false;
  bool useFallbackStore = false;
};

// The array controller over the quote records: entity and sort order.
struct QuotesArrayController {
  std::string entityName;
  std::vector<store::SortDescriptor> sortDescriptors;
};

class StockController {
 public:
  using QuoteItem = nlohmann::json;
  using ActiveSymbolsSource = std::function<std::vector<std::string>()>;
  using StoreHandlesSource = std::function<StockStoreHandles()>;

  StockController();
  ~StockController();
  StockController(const StockController&) = delete;
  StockController& operator=(const StockController&) = delete;

  // Where the active symbols come from (the segment view's list); none yet: no symbols.
  ActiveSymbolsSource activeSymbols;
  // The document's store handles.
  StoreHandlesSource storeHandles;
  // Asked to end the application after a fatal store error.
  std::function<void()> quitApplication;
  // Pause after every batch (1 s by default; the main queue is not served meanwhile).
  std::chrono::milliseconds batchPause{std::chrono::seconds(1)};

  void awakeFromNib();
  void observeInternetConnection();
  void reachabilityChanged(const Notification& note);
  void updateInterfaceWithReachability(const Reachability& reach);
  void configureTextField(const Reachability& reach);

  // The user's refresh command. Returns false when a refresh was already running.
  bool refreshDataFromWeb(const void* sender = nullptr);
  void initializeAllKeys();
  void createYahooFinanceData(const void* sender = nullptr);
  // Parses one quote answer into stockDict; false when the answer is unusable.
  bool parseYahooFinancialsHistoryJSON(const std::string& bytes);
  void storeStocksYahooFinancialsHistoryJSON(const std::map<std::string, QuoteItem>& items);
  void errorMessage(const std::string& title, const std::string& infomativeText = {});

  // The bulk path.
  void createTiingoFinanceData(const void* sender = nullptr);
  // Fields taken positionally: an empty field stays in its place.
  static std::map<std::string, std::vector<std::string>> csvYahooStockParser(const std::string& text);
  void addStockToSQLiteDatabase(const std::map<std::string, std::map<std::string, std::string>>& records);

  QuotesArrayController* fetchedResultsController();
  void setFetchedResultsController(std::optional<QuotesArrayController> c) { arrayController_ = std::move(c); }
  store::ObjectContext* managedObjectContext() const { return context_.get(); }
  void setManagedObjectContext(std::unique_ptr<store::ObjectContext> c) { context_ = std::move(c); }
  bool refreshDataError() const { return refreshDataError_; }
  void setRefreshDataError(bool v) { refreshDataError_ = v; }
  void finalizeStatements() {}

  // Price band of a new record from its regularMarketPrice text.
  static std::string priceBand(const std::string& regularMarketPrice);
  // The seventy-three refreshed quote fields, in order.
  static const std::vector<std::string>& refreshedQuoteFields();
  // symbol, the refreshed fields with priceEpsEstimateNextYear, stockSegment.
  static std::vector<std::string> quoteLabels();

  // State for a view and for tests.
  const std::vector<std::string>& stockKeysPerm() const { return stockKeysPerm_; }
  const std::map<std::string, QuoteItem>& stockDict() const { return stockDict_; }
  const std::vector<std::string>& stocksLabels() const { return stocksLabels_; }
  bool refreshFlag() const { return refreshDataFromWeb_; }
  bool isRefreshing() const { return running_; }
  bool progressIndAnimating() const { return progressInd_; }
  bool webRefreshProgressIndAnimating() const { return webRefreshprogressInd_; }
  const std::string& internetConnectionIcon() const { return internetConnectionIcon_; }
  FinanceData* financeYahooDataControl() const { return financeYahooDataControl_.get(); }

 private:
  void storeErrorPath(const std::string& text);
  store::PersistentStore* storeInUse(const StockStoreHandles& h) const;
  enum class Download { Arrived, Retry, Failed };
  // Runs one download of the running downloader and settles its flags.
  Download downloadAndWait(bool asText);
  void failedSave(const store::StoreError& error);

  std::unique_ptr<FinanceData> financeYahooDataControl_;
  std::vector<std::string> stockKeysPerm_;
  std::map<std::string, QuoteItem> stockDict_;
  std::vector<std::string> stocksLabels_;
  bool refreshDataFromWeb_ = false;
  bool refreshDataError_ = false;
  bool running_ = false;
  bool progressInd_ = false;
  bool webRefreshprogressInd_ = false;
  std::string internetConnectionIcon_;
  std::shared_ptr<Reachability> internetReach_, wifiReach_;
  NotificationCenter::Token reachToken_;
  std::unique_ptr<store::ObjectContext> context_;
  std::optional<QuotesArrayController> arrayController_;
};

}  // namespace velto::marketdata
