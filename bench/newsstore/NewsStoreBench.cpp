// The news store beside the sqlite3 command-line tool doing the same work on
// the same file, as the floor:
//  - 10,000 new articles stored one by one, as a refresh does (one
//    transaction per article: the row and its guid-history row);
//  - the article list of a feed of 50,000 articles, bodies included;
//  - a smart folder "Text contains" search over 100,000 articles.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "VeltoRSSFeedReader/store/Database.h"
#include "VeltoRSSFeedReader/store/StoreSettings.h"
#include "platform/core/Log.h"

namespace fs = std::filesystem;
using namespace velto;
using namespace velto::news;

namespace {

// Articles stored one at a time in the write benchmarks.
constexpr int NewArticles = 10'000;
// Rows in the single feed that the listing benchmarks read.
constexpr int ListedArticles = 50'000;
// Rows spread over four feeds for the smart-folder search.
constexpr int SearchedArticles = 100'000;

// Created once per process and named with the pid; main removes it after all benchmarks have run.
fs::path benchFolder() {
  static fs::path folder = [] {
    fs::path p = fs::temp_directory_path() / ("velto-newsstore-bench-" + std::to_string(::getpid()));
    fs::create_directories(p);
    return p;
  }();
  return folder;
}

// Deletes any leftover file of that name, so each caller opens a new database.
fs::path freshFile(const std::string& name) {
  fs::path p = benchFolder() / name;
  fs::remove(p);
  return p;
}

// Each body holds eight copies of the same sentence; only articles with i % 100 == 7 contain
// "needle", which makes 1,000 of the 100,000 searched rows.
std::string body(int i) {
  std::string text = "<p>Article " + std::to_string(i) + " reports on the markets: ";
  for (int k = 0; k < 8; ++k) text += "shares, bonds and currencies moved in quiet trading; ";
  if (i % 100 == 7) text += "a needle in the haystack; ";
  return text + "</p>";
}

// The guid comes from the index, so article i is the same in every benchmark; its date is i
// minutes before now, so article 0 is the newest.
std::shared_ptr<Article> article(int i, std::int64_t folder) {
  auto a = Article::initWithGuid("http://127.0.0.1/item/" + std::to_string(i));
  a->setFolderId(folder);
  a->setTitle("Headline number " + std::to_string(i));
  a->setAuthor("Desk " + std::to_string(i % 17));
  a->setLink("http://127.0.0.1/item/" + std::to_string(i) + ".html");
  a->setBody(body(i));
  a->setDate(std::chrono::system_clock::now() - std::chrono::minutes(i));
  return a;
}

// A store with its initial folders and one feed; quiet logs; no demo feeds.
std::shared_ptr<Database> openStore(const fs::path& file, std::int64_t& feed) {
  // Installs a sink that discards every log line, so logging does not cost time inside the
  // benchmarks.
  log::setSink([](log::Level, std::string_view) {});
  // The resources path is inside the bench folder and is never created.
  settings::setResourcesFolder((benchFolder() / "none").string());
  auto db = Database::initWithDatabaseAtPath(file.string());
  // A store that fails to open ends the process, since every benchmark depends on one.
  if (!db) std::abort();
  // The new feed's id is handed back through the out parameter.
  feed = db->addRSSFolder("Markets", -1, -1, "http://127.0.0.1/markets.xml");
  return db;
}

// Fills a feed quickly (one transaction) for the read benchmarks.
void fill(Database& db, std::int64_t feed, int count, int firstFolderSpread = 1) {
  // All rows go in through one raw connection inside a single BEGIN…COMMIT, with one prepared
  // statement that is bound, run and reset for each row.
  db.inDatabase([&](sqlite3* c) {
    execute(c, "BEGIN");
    Statement insert(c,
                     "insert into messages (message_id, parent_id, folder_id, sender, link, date, createddate, "
                     "read_flag, marked_flag, deleted_flag, title, text, revised_flag, enclosure, hasenclosure_flag) "
                     "values(?, 0, ?, ?, ?, ?, ?, ?, 0, 0, ?, ?, 0, '', 0)");
    for (int i = 0; i < count; ++i) {
      auto a = article(i, feed);
      // folder_id is feed + i % firstFolderSpread; with a spread of 4 the rows cycle over feed,
      // feed+1, feed+2 and feed+3, which relies on the extra feeds having the next consecutive
      // ids. Every third row (i % 3 == 0) is stored as read.
      insert.bind({a->guid(), feed + i % firstFolderSpread, *a->author(), *a->link(), secondsSince1970(*a->date()),
                   secondsSince1970(*a->date()), std::int64_t(i % 3 == 0), *a->title(), *a->body()});
      insert.run();
      insert.reset();
    }
    // The callback's result is whatever the COMMIT returns.
    return execute(c, "COMMIT");
  });
}

// Runs the sqlite3 shell with the script on standard input and its output thrown away; the status
// from std::system is nonzero on failure, and callers then abort.
int sqliteCli(const fs::path& file, const std::string& sqlFile) {
  std::string command = "sqlite3 '" + file.string() + "' < '" + sqlFile + "' > /dev/null";
  return std::system(command.c_str());
}

// Builds an SQL string literal by doubling each single quote, so O'Neil becomes 'O''Neil'.
std::string sqlText(const std::string& s) {
  std::string out = "'";
  for (char c : s) {
    out += c;
    if (c == '\'') out += '\'';
  }
  return out + "'";
}

// ---------------------------------------------------------------- storing

void BM_StoreNewArticles_Store(benchmark::State& state) {
  // The file, the 10,000 articles and the guid history are prepared untimed; only the
  // createArticle calls are measured.
  for (auto _ : state) {
    state.PauseTiming();
    std::int64_t feed = 0;
    auto db = openStore(freshFile("store.db"), feed);
    auto folder = db->folderFromID(feed);
    std::vector<std::shared_ptr<Article>> items;
    for (int i = 0; i < NewArticles; ++i) items.push_back(article(i, feed));
    // Read once and passed to every createArticle call.
    auto history = db->guidHistoryForFolderId(feed);
    state.ResumeTiming();
    for (const auto& a : items) {
      if (!folder->createArticle(a, history)) std::abort();
    }
    state.PauseTiming();
    // Closing happens outside the timed region.
    db->close();
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * NewArticles);
}

// The untimed part creates the schema through openStore and writes one script; the timed part is a
// whole sqlite3 process, start-up included.
void BM_StoreNewArticles_SqliteCli(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    std::int64_t feed = 0;
    fs::path file = freshFile("cli-store.db");
    openStore(file, feed)->close();
    std::string script = (benchFolder() / "inserts.sql").string();
    {
      std::ofstream out(script);
      for (int i = 0; i < NewArticles; ++i) {
        auto a = article(i, feed);
        // One BEGIN EXCLUSIVE…COMMIT per article holding the message row, its rss_guids row and
        // the folder's unread count, so the shell does the same per-article work as the store.
        out << "BEGIN EXCLUSIVE;\ninsert into messages (message_id, parent_id, folder_id, sender, link, date, "
               "createddate, read_flag, marked_flag, deleted_flag, title, text, revised_flag, enclosure, "
               "hasenclosure_flag) values("
            << sqlText(a->guid()) << ", 0, " << feed << ", " << sqlText(*a->author()) << ", " << sqlText(*a->link())
            << ", " << secondsSince1970(*a->date()) << ", " << secondsSince1970(*a->date()) << ", 0, 0, 0, "
            << sqlText(*a->title()) << ", " << sqlText(*a->body()) << ", 0, '', 0);\n"
            << "insert into rss_guids (message_id, folder_id) values (" << sqlText(a->guid()) << ", " << feed
            << ");\nUPDATE folders set unread_count=" << (i + 1) << " where folder_id=" << feed << ";\nCOMMIT;\n";
      }
    }
    state.ResumeTiming();
    if (sqliteCli(file, script) != 0) std::abort();
  }
  state.SetItemsProcessed(state.iterations() * NewArticles);
}

// ---------------------------------------------------------------- listing

struct Prepared {
  // Fields shared by the listing and search fixtures; smart is set only by searching().
  fs::path file;
  std::shared_ptr<Database> db;
  std::int64_t feed = 0;
  std::int64_t smart = 0;
};

// Built on first use with 50,000 rows and kept open for the rest of the process, so both listing
// benchmarks read the same file.
Prepared& listing() {
  static Prepared p = [] {
    Prepared r;
    r.file = freshFile("list.db");
    r.db = openStore(r.file, r.feed);
    fill(*r.db, r.feed, ListedArticles);
    return r;
  }();
  return p;
}

// Four feeds with 100,000 rows spread over them, plus one smart folder whose only criterion is
// Text contains "needle".
Prepared& searching() {
  static Prepared p = [] {
    Prepared r;
    r.file = freshFile("search.db");
    r.db = openStore(r.file, r.feed);
    // Spread over four feeds.
    for (int k = 1; k < 4; ++k) r.db->addRSSFolder("Feed " + std::to_string(k), -1, -1, "http://127.0.0.1/" + std::to_string(k));
    fill(*r.db, r.feed, SearchedArticles, 4);
    CriteriaTree tree;
    tree.addCriteria(Criteria("Text", MA_CritOper_Contains, "needle"));
    // The smart folder's id is what BM_SmartFolderSearch_Store reads from.
    r.smart = r.db->addSmartFolder("Needles", -1, tree);
    return r;
  }();
  return p;
}

// clearCache runs inside the timed loop, so its cost is part of every pass.
void BM_ListFolder_Store(benchmark::State& state) {
  auto& p = listing();
  auto folder = p.db->folderFromID(p.feed);
  for (auto _ : state) {
    folder->clearCache();
    auto articles = folder->articles();
    // Anything other than exactly 50,000 articles ends the process.
    if (articles.size() != ListedArticles) std::abort();
    benchmark::DoNotOptimize(articles.data());
  }
  state.SetItemsProcessed(state.iterations() * ListedArticles);
}

// The script repeats the column list of the store's listing for the same feed and is written once;
// every pass starts a new sqlite3 process.
void BM_ListFolder_SqliteCli(benchmark::State& state) {
  auto& p = listing();
  std::string script = (benchFolder() / "list.sql").string();
  std::ofstream(script) << "select message_id, folder_id, parent_id, read_flag, marked_flag, deleted_flag, title, "
                           "sender, link, createddate, date, text, revised_flag, hasenclosure_flag, enclosure from "
                           "messages where (folder_id="
                        << p.feed << ");\n";
  for (auto _ : state) {
    if (sqliteCli(p.file, script) != 0) std::abort();
  }
  state.SetItemsProcessed(state.iterations() * ListedArticles);
}

// found keeps the size from the last pass and is reported as a counter.
void BM_SmartFolderSearch_Store(benchmark::State& state) {
  auto& p = searching();
  std::size_t found = 0;
  for (auto _ : state) {
    auto articles = p.db->arrayOfArticles(p.smart, std::string());
    found = articles->size();
    benchmark::DoNotOptimize(articles->data());
  }
  state.counters["found"] = static_cast<double>(found);
  state.SetItemsProcessed(state.iterations() * SearchedArticles);
}

// Matches body or title with LIKE; given the generated bodies and titles, this returns the 1,000
// "needle" rows.
void BM_SmartFolderSearch_SqliteCli(benchmark::State& state) {
  auto& p = searching();
  std::string script = (benchFolder() / "search.sql").string();
  std::ofstream(script) << "select message_id, folder_id, parent_id, read_flag, marked_flag, deleted_flag, title, "
                           "sender, link, createddate, date, text, revised_flag, hasenclosure_flag, enclosure from "
                           "messages where ((text like '%needle%' or title like '%needle%'));\n";
  for (auto _ : state) {
    if (sqliteCli(p.file, script) != 0) std::abort();
  }
  state.SetItemsProcessed(state.iterations() * SearchedArticles);
}

}  // namespace

// The write benchmarks run exactly two iterations, each on a new file; the read benchmarks let the
// library choose the count.
BENCHMARK(BM_StoreNewArticles_Store)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);
BENCHMARK(BM_StoreNewArticles_SqliteCli)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);
BENCHMARK(BM_ListFolder_Store)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ListFolder_SqliteCli)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_SmartFolderSearch_Store)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_SmartFolderSearch_SqliteCli)->Unit(benchmark::kMillisecond)->UseRealTime();

// Removes the bench folder after all benchmarks; the error_code overload keeps a failed removal
// from throwing.
int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  std::error_code ec;
  fs::remove_all(benchFolder(), ec);
  return 0;
}
