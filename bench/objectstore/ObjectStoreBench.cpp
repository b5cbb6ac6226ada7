// 10,000 quote records: one insert-and-save through the object store against
// the floor of one SQLite transaction with a prepared statement, and a fetch
// of all quotes sorted by symbol.
#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <unistd.h>

#include <filesystem>

#include "marketdata/StockEntities.h"
#include "platform/core/Format.h"
#include "platform/store/SQLiteStore.h"

namespace fs = std::filesystem;
using namespace velto;
using namespace velto::marketdata;
using namespace velto::store;

namespace {

// Quote rows written and fetched by every benchmark in this file.
constexpr int Rows = 10'000;
// Set on every inserted quote and also used as the column list of the raw INSERT, so each name
// must be a column of StockYahooQuotes.
const std::vector<std::string> Fields = {"symbol", "regularMarketPrice", "regularMarketTime", "bid", "ask",
                                         "currency", "exchange", "shortName", "marketCap", "stockSegment"};

// i = 0 gives "S10000" and i = 9999 gives "S1"; every other field gives "field-i", such as
// "bid-42".
std::string value(const std::string& field, int i) {
  if (field == "symbol") return "S" + text::formatInteger(Rows - i);  // inserted out of order
  return field + "-" + text::formatInteger(i);
}

// The pid and suffix keep files from different benchmarks and processes apart; any leftover file
// is deleted first.
fs::path freshFile(const char* name) {
  fs::path p = fs::temp_directory_path() / (std::string("velto-bench-") + std::to_string(::getpid()) + name);
  fs::remove(p);
  return p;
}

// Both the store benchmarks and the raw SQLite floor use journal_mode=delete; a store that fails
// to open ends the process.
std::shared_ptr<PersistentStoreCoordinator> openStore(const fs::path& file) {
  auto psc = std::make_shared<PersistentStoreCoordinator>(stockModel());
  StoreOptions o;
  o.sqlitePragmas = {{"journal_mode", "delete"}};
  if (!psc->addPersistentStore(SQLiteStoreType, file, o)) std::abort();
  return psc;
}

// All 10,000 objects are inserted first and then written by a single save, which must succeed.
void insertThroughStore(ObjectContext& context) {
  for (int i = 0; i < Rows; ++i) {
    auto q = *context.insertNewObject(StockYahooQuotesEntity);
    for (const auto& f : Fields) q->setValue(f, value(f, i));
  }
  if (!context.save()) std::abort();
}

void BM_ObjectStoreInsertSave(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    // Creating the file and coordinator is untimed; context creation, inserts and save are timed.
    fs::path file = freshFile("-store.sqlite");
    auto psc = openStore(file);
    state.ResumeTiming();
    ObjectContext context(psc);
    insertThroughStore(context);
    state.PauseTiming();
    fs::remove(file);
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * Rows);
}
BENCHMARK(BM_ObjectStoreInsertSave)->Unit(benchmark::kMillisecond);

void BM_SQLiteInsertFloor(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    fs::path file = freshFile("-floor.sqlite");
    // The coordinator is dropped straight away; it is used only to create the table.
    openStore(file);  // the same schema
    state.ResumeTiming();
    sqlite3* db = nullptr;
    sqlite3_open(file.c_str(), &db);
    sqlite3_exec(db, "PRAGMA journal_mode=delete", nullptr, nullptr, nullptr);
    // Builds "INSERT INTO StockYahooQuotes (symbol,…) VALUES (?,?,…)" with one placeholder per
    // field, ten in all.
    std::string sql = "INSERT INTO StockYahooQuotes (" + text::join(Fields, ",") + ") VALUES (?";
    for (std::size_t i = 1; i < Fields.size(); ++i) sql += ",?";
    sql += ")";
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(db, sql.c_str(), -1, &st, nullptr);
    sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
    for (int i = 0; i < Rows; ++i) {
      for (std::size_t f = 0; f < Fields.size(); ++f) {
        std::string v = value(Fields[f], i);
        // SQLITE_TRANSIENT makes SQLite copy the text, because v is destroyed at the end of each
        // loop step.
        sqlite3_bind_text(st, static_cast<int>(f + 1), v.c_str(), static_cast<int>(v.size()), SQLITE_TRANSIENT);
      }
      sqlite3_step(st);
      sqlite3_reset(st);
    }
    sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
    sqlite3_finalize(st);
    sqlite3_close(db);
    state.PauseTiming();
    fs::remove(file);
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * Rows);
}
BENCHMARK(BM_SQLiteInsertFloor)->Unit(benchmark::kMillisecond);

void BM_FetchAllSortedBySymbol(benchmark::State& state) {
  // The file is filled once, before the timed loop, and deleted after it.
  fs::path file = freshFile("-fetch.sqlite");
  auto psc = openStore(file);
  {
    ObjectContext context(psc);
    insertThroughStore(context);
  }
  for (auto _ : state) {
    ObjectContext context(psc);  // nothing registered yet: every row is read
    FetchRequest request(StockYahooQuotesEntity);
    request.sortDescriptors = {{"symbol", true}};
    auto all = context.execute(request);
    // A failed fetch, or any count other than 10,000, ends the process.
    if (!all || all->size() != Rows) std::abort();
    benchmark::DoNotOptimize(all);
  }
  state.SetItemsProcessed(state.iterations() * Rows);
  fs::remove(file);
}
BENCHMARK(BM_FetchAllSortedBySymbol)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
