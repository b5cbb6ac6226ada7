// Quote refresh of 5,000 symbols served from a loopback server in batches of
// 20 (no pause): download and parse, parse alone, the store pass (one fetch
// and one save per symbol, as the refresh does), and the same rows written
// through the SQLite C API in one transaction.
#include <benchmark/benchmark.h>
// The server writes head and body apart; without this Nagle waits for a delayed ACK.
#define CPPHTTPLIB_TCP_NODELAY true
#include <httplib.h>
#include <sqlite3.h>

#include <filesystem>
#include <thread>

#include "marketdata/FinanceData.h"
#include "marketdata/RefreshServices.h"
#include "marketdata/StockController.h"
#include "marketdata/StockEntities.h"
#include "platform/core/Alert.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/store/SQLiteStore.h"

using namespace velto;
using namespace velto::marketdata;
namespace fs = std::filesystem;

namespace {

// 5,000 symbols in batches of 20 make 250 requests per full download.
constexpr int Symbols = 5000;
constexpr std::size_t Batch = 20;

// Gives "SYM10000" to "SYM14999", all the same length.
std::string symbolAt(int i) { return "SYM" + std::to_string(10000 + i); }

// Cycles the value type over the refreshed fields by k % 4: double, integer, string, bool; k is
// increased before the value is computed, so for i = 2 the first field gets 100 + 0.5 + 1 = 101.5.
nlohmann::json quoteItem(const std::string& symbol, int i) {
  nlohmann::json item{{"symbol", symbol}};
  int k = 0;
  for (const auto& field : StockController::refreshedQuoteFields()) {
    switch (k++ % 4) {
      case 0: item[field] = 100.0 + i * 0.25 + k; break;
      case 1: item[field] = static_cast<long long>(i) * 1000 + k; break;
      case 2: item[field] = field + " " + symbol; break;
      default: item[field] = (i + k) % 2 == 0; break;
    }
  }
  return item;
}

// A loopback HTTP server that answers quote requests with generated JSON; the constructor returns
// only once it is running, and it sets the quote base URL default so downloads go to it.
struct Server {
  httplib::Server http;
  std::thread thread;
  int port = 0;
  Server() {
    // One request per connection: an idle keep-alive connection costs the server a poll interval.
    http.set_keep_alive_max_count(1);
    // Splits the symbols parameter at commas; i counts positions within one request, so values
    // repeat from batch to batch while symbols differ.
    http.Get("/v7/finance/quote", [](const httplib::Request& req, httplib::Response& res) {
      nlohmann::json result = nlohmann::json::array();
      int i = 0;
      for (const auto& s : splitAtRuns(req.get_param_value("symbols"), [](char c) { return c == ','; }))
        result.push_back(quoteItem(s, i++));
      res.set_content(nlohmann::json{{"quoteResponse", {{"result", result}}}}.dump(), "application/json");
    });
    port = http.bind_to_any_port("127.0.0.1");
    thread = std::thread([this] { http.listen_after_bind(); });
    while (!http.is_running()) std::this_thread::yield();
    UserDefaults::standardUserDefaults().setString("http://127.0.0.1:" + std::to_string(port),
                                                   QuoteServiceBaseURLKey);
  }
  // Removes the URL default first, then stops the server and joins its thread.
  ~Server() {
    UserDefaults::standardUserDefaults().removeObjectForKey(QuoteServiceBaseURLKey);
    http.stop();
    thread.join();
  }
};

// Started on first use and kept until the process exits.
Server& server() {
  static Server s;
  return s;
}

// Consecutive groups of up to 20 symbols; the std::min bound lets a last, shorter batch form when
// the count is not a multiple of 20.
std::vector<std::vector<std::string>> batches() {
  std::vector<std::vector<std::string>> out;
  for (int i = 0; i < Symbols; i += Batch) {
    out.emplace_back();
    for (int k = i; k < std::min<int>(i + Batch, Symbols); ++k) out.back().push_back(symbolAt(k));
  }
  return out;
}

// The answers of every batch, downloaded once.
const std::vector<std::string>& answers() {
  // Starts the server first, then downloads every batch once, one after another, through
  // FinanceData; the bodies are reused by the parse, store and raw SQLite benchmarks.
  static const std::vector<std::string> bodies = [] {
    server();
    std::vector<std::string> out;
    FinanceData fd;
    for (const auto& b : batches()) {
      fd.getYahooFinanceData(nullptr, b);
      fd.startDownloadingFinancialsURL();
      fd.waitForDownload();
      out.push_back(fd.downLoadedData());
    }
    return out;
  }();
  return bodies;
}

// Fixed names in the temp folder; the database and its -journal file are both deleted.
fs::path freshFile(const char* name) {
  auto p = fs::temp_directory_path() / name;
  fs::remove(p);
  fs::remove(p.string() + "-journal");
  return p;
}

// Holds a ScopedAlertPresenter built over a RecordingAlertPresenter for as long as the object
// lives.
struct QuietAlerts {
  ScopedAlertPresenter scoped{std::make_shared<RecordingAlertPresenter>()};
};

void BM_DownloadAndParse(benchmark::State& state) {
  QuietAlerts quiet;
  server();
  auto all = batches();
  for (auto _ : state) {
    // A new controller and downloader each pass, so all 250 round trips and parses are timed every
    // time.
    StockController c;
    FinanceData fd;
    for (const auto& b : all) {
      fd.getYahooFinanceData(nullptr, b);
      fd.startDownloadingFinancialsURL();
      fd.waitForDownload();
      c.parseYahooFinancialsHistoryJSON(fd.downLoadedData());
    }
    // All 5,000 symbols must end up in the controller's dictionary.
    if (c.stockDict().size() != Symbols) state.SkipWithError("quotes missing");
  }
  state.counters["symbols"] = Symbols;
}
BENCHMARK(BM_DownloadAndParse)->Unit(benchmark::kMillisecond);

void BM_ParseQuoteAnswers(benchmark::State& state) {
  QuietAlerts quiet;
  const auto& bodies = answers();
  std::size_t bytes = 0;
  for (const auto& b : bodies) bytes += b.size();
  for (auto _ : state) {
    // Parses the cached bodies only, with no network; bytes processed is the summed body size per
    // pass.
    StockController c;
    for (const auto& b : bodies) c.parseYahooFinancialsHistoryJSON(b);
    benchmark::DoNotOptimize(c.stockDict().size());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(bytes * state.iterations()));
}
BENCHMARK(BM_ParseQuoteAnswers)->Unit(benchmark::kMillisecond);

void BM_StorePass(benchmark::State& state) {
  QuietAlerts quiet;
  const auto& bodies = answers();
  for (auto _ : state) {
    state.PauseTiming();
    auto file = freshFile("velto-bench-refresh.sqlite");
    auto psc = std::make_shared<store::PersistentStoreCoordinator>(stockModel());
    store::StoreOptions o;
    o.sqlitePragmas = {{"journal_mode", "delete"}};
    // The store file and coordinator are new on each pass; the local store pointer is handed to
    // the controller through storeHandles.
    auto* local = *psc->addPersistentStore(store::SQLiteStoreType, file, o);
    StockController c;
    c.storeHandles = [&] {
      StockStoreHandles h;
      h.coordinator = psc;
      h.localStore = local;
      return h;
    };
    // Parsing is done untimed here; only the store pass below is measured.
    for (const auto& b : bodies) c.parseYahooFinancialsHistoryJSON(b);
    state.ResumeTiming();
    c.storeStocksYahooFinancialsHistoryJSON(c.stockDict());
    if (c.refreshDataError()) state.SkipWithError("store pass failed");
  }
  state.counters["symbols"] = Symbols;
}
BENCHMARK(BM_StorePass)->Unit(benchmark::kMillisecond)->Iterations(1);

// Parses every answer and builds the CREATE and INSERT text outside the timed loop; the table has
// an id column plus one TEXT column per attribute.
void BM_SQLiteOneTransaction(benchmark::State& state) {
  const auto& bodies = answers();
  std::vector<nlohmann::json> items;
  for (const auto& b : bodies) {
    auto answer = nlohmann::json::parse(b);
    for (const auto& item : answer["quoteResponse"]["result"]) items.push_back(item);
  }
  const auto& attributes = stockYahooQuotesAttributes();
  std::string create = "CREATE TABLE quotes (id INTEGER PRIMARY KEY";
  // NULL fills the INTEGER PRIMARY KEY, so SQLite assigns the id.
  std::string insert = "INSERT INTO quotes VALUES (NULL";
  for (const auto& a : attributes) {
    create += ", \"" + a + "\" TEXT";
    insert += ", ?";
  }
  create += ")";
  insert += ")";
  for (auto _ : state) {
    state.PauseTiming();
    auto file = freshFile("velto-bench-refresh-c.sqlite");
    sqlite3* db = nullptr;
    sqlite3_open(file.c_str(), &db);
    sqlite3_exec(db, "PRAGMA journal_mode=delete", nullptr, nullptr, nullptr);
    sqlite3_exec(db, create.c_str(), nullptr, nullptr, nullptr);
    state.ResumeTiming();
    sqlite3_stmt* stmt = nullptr;
    sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
    sqlite3_prepare_v2(db, insert.c_str(), -1, &stmt, nullptr);
    for (const auto& item : items) {
      for (std::size_t k = 0; k < attributes.size(); ++k) {
        // stockSegment is not read from the answer but derived from regularMarketPrice through
        // priceBand; every other column is the field's text.
        std::string v = attributes[k] == "stockSegment"
                            ? StockController::priceBand(jsonFieldText(item, "regularMarketPrice"))
                            : jsonFieldText(item, attributes[k]);
        sqlite3_bind_text(stmt, static_cast<int>(k + 1), v.c_str(), static_cast<int>(v.size()), SQLITE_TRANSIENT);
      }
      sqlite3_step(stmt);
      sqlite3_reset(stmt);
    }
    sqlite3_finalize(stmt);
    sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
    // Closing the connection is untimed.
    state.PauseTiming();
    sqlite3_close(db);
    state.ResumeTiming();
  }
  // Number of quote items parsed from the answers, 5,000 when every batch returned all of its
  // symbols.
  state.counters["symbols"] = static_cast<double>(items.size());
}
BENCHMARK(BM_SQLiteOneTransaction)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
