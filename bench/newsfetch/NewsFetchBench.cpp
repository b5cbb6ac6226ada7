// Feed parsing throughput on a generated corpus of mixed dialects, and the
// merge of 50,000 new items into a news store on a real file.
//
//   bench_newsfetch --write-corpus DIR   writes the corpus (for the peers in run.sh)
//   bench_newsfetch [benchmark flags]    runs the benchmarks
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "VeltoRSSFeedReader/fetch/FeedParser.h"
#include "VeltoRSSFeedReader/fetch/FetchSettings.h"
#include "VeltoRSSFeedReader/fetch/RefreshManager.h"
#include "VeltoRSSFeedReader/store/StoreSettings.h"
#include "platform/foundation/MainQueue.h"

using namespace velto;
using namespace velto::news;

namespace {

// Number of generated feeds; f % 3 in corpus() picks the dialect, so feeds 0, 3, …, 999 are RSS
// 2.0 (334 feeds), 1, 4, … are RDF (333) and 2, 5, … are Atom (333).
constexpr int kFeeds = 1000;
// Items per feed in every dialect; BM_ParseCorpus expects kFeeds × kItems = 50,000 parsed items in
// total.
constexpr int kItems = 50;

// Month is 1 + day % 12 and day of month 1 + day % 28, so every result is a real calendar date;
// for example day 13, minute 75 gives "2024-02-14T01:15:00Z".
std::string isoDate(int day, int minute) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "2024-%02d-%02dT%02d:%02d:00Z", 1 + day % 12, 1 + day % 28, (minute / 60) % 24,
                minute % 60);
  return buf;
}

// Same scheme in RFC 822 form with an independent weekday index; day 13, minute 75 gives "Sun, 14
// Feb 2024 01:15:00 GMT".
std::string rfcDate(int day, int minute) {
  static const char* days[] = {"Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun"};
  static const char* months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  char buf[64];
  std::snprintf(buf, sizeof buf, "%s, %02d %s 2024 %02d:%02d:00 GMT", days[day % 7], 1 + day % 28, months[day % 12],
                (minute / 60) % 24, minute % 60);
  return buf;
}

// The HTML is written with &lt; and &gt; entities, so the XML stays well-formed and the markup,
// including a relative href, appears only after entity decoding.
std::string body(int f, int i) {
  return "&lt;p&gt;Paragraph " + std::to_string(i) + " of feed " + std::to_string(f) +
         " with &lt;a href=\"rel/" + std::to_string(i) + ".html\"&gt;a relative link&lt;/a&gt; and some text "
         "to make the item look like a real one, about markets, prices and the news of the day.&lt;/p&gt;";
}

// Takes the item count as a parameter so BM_Merge50000NewItems can reuse it for one 50,000-item
// feed; each guid "g-f-i" is unique across the whole corpus.
std::string rssFeed(int f, int items) {
  std::string d = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<rss version=\"2.0\" "
                  "xmlns:dc=\"http://purl.org/dc/elements/1.1/\"><channel><title>Feed " + std::to_string(f) +
                  "</title><link>http://site" + std::to_string(f) + ".example.org/</link><description>Generated"
                  "</description>\n";
  for (int i = 0; i < items; ++i) {
    std::string n = std::to_string(i);
    d += "<item><title>Item " + n + " of " + std::to_string(f) + "</title><link>http://site" + std::to_string(f) +
         ".example.org/" + n + "</link><guid isPermaLink=\"false\">g-" + std::to_string(f) + "-" + n +
         "</guid><pubDate>" + rfcDate(f + i, i) + "</pubDate><dc:creator>Author " + std::to_string(i % 7) +
         "</dc:creator><description>" + body(f, i) + "</description></item>\n";
  }
  return d + "</channel></rss>\n";
}

// RDF items carry no guid and are named only by their rdf:about URL, which is also their link.
std::string rdfFeed(int f) {
  std::string d = "<?xml version=\"1.0\"?>\n<rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\" "
                  "xmlns=\"http://purl.org/rss/1.0/\" xmlns:dc=\"http://purl.org/dc/elements/1.1/\">"
                  "<channel rdf:about=\"http://rdf" + std::to_string(f) + ".example.org/\"><title>RDF " +
                  std::to_string(f) + "</title><link>http://rdf" + std::to_string(f) + ".example.org/</link>"
                  "<description>Generated</description><items><rdf:Seq>";
  // The rdf:Seq lists the item URLs from last to first, while the item elements below follow in
  // ascending order.
  for (int i = kItems - 1; i >= 0; --i) {
    d += "<rdf:li rdf:resource=\"http://rdf" + std::to_string(f) + ".example.org/" + std::to_string(i) + "\"/>";
  }
  d += "</rdf:Seq></items></channel>\n";
  for (int i = 0; i < kItems; ++i) {
    std::string u = "http://rdf" + std::to_string(f) + ".example.org/" + std::to_string(i);
    d += "<item rdf:about=\"" + u + "\"><title>Item " + std::to_string(i) + "</title><link>" + u +
         "</link><dc:date>" + isoDate(f + i, i) + "</dc:date><description>" + body(f, i) + "</description></item>\n";
  }
  return d + "</rdf:RDF>\n";
}

// Entry links are relative ("posts/n.html") and ids have the form urn:f:n; the feed-level updated
// date uses minute 0.
std::string atomFeed(int f) {
  std::string d = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<feed xmlns=\"http://www.w3.org/2005/Atom\">"
                  "<title>Atom " + std::to_string(f) + "</title><link href=\"http://atom" + std::to_string(f) +
                  ".example.org/\"/><updated>" + isoDate(f, 0) + "</updated><author><name>Ann</name></author>\n";
  for (int i = 0; i < kItems; ++i) {
    std::string n = std::to_string(i);
    d += "<entry><title>Entry " + n + "</title><link href=\"posts/" + n + ".html\"/><id>urn:" + std::to_string(f) +
         ":" + n + "</id><updated>" + isoDate(f + i, i) + "</updated><content type=\"html\">" + body(f, i) +
         "</content></entry>\n";
  }
  return d + "</feed>\n";
}

// Built on first call and kept for the process, so the parse benchmark and --write-corpus see the
// same bytes and generation cost is never timed.
const std::vector<std::string>& corpus() {
  static const std::vector<std::string> feeds = [] {
    std::vector<std::string> out;
    for (int f = 0; f < kFeeds; ++f) {
      switch (f % 3) {
        case 0: out.push_back(rssFeed(f, kItems)); break;
        case 1: out.push_back(rdfFeed(f)); break;
        default: out.push_back(atomFeed(f)); break;
      }
    }
    return out;
  }();
  return feeds;
}

// The byte total is computed once, outside the timed loop, for the MB/s counter.
void BM_ParseCorpus(benchmark::State& state) {
  const auto& feeds = corpus();
  std::size_t bytes = 0;
  for (const auto& f : feeds) bytes += f.size();
  std::size_t items = 0;
  for (auto _ : state) {
    // Reset on every pass, so the check after the loop sees only the last pass's count.
    items = 0;
    for (const auto& f : feeds) {
      // A fresh parser for each feed, so one feed's items never carry over into the next feed's
      // count.
      RichXMLParser p;
      if (!p.parseRichXML(f)) state.SkipWithError("a feed did not parse");
      items += p.items().size();
    }
  }
  // 1000 feeds × 50 items = 50,000; any other total marks the run as failed.
  if (items != static_cast<std::size_t>(kFeeds * kItems)) state.SkipWithError("wrong item count");
  // kIsRate divides by elapsed time, so feeds × iterations becomes feeds per second.
  state.counters["feeds/s"] = benchmark::Counter(static_cast<double>(kFeeds) * static_cast<double>(state.iterations()),
                                                 benchmark::Counter::kIsRate);
  // Decimal megabytes (1e6 bytes), also turned into a rate by kIsRate.
  state.counters["MB/s"] = benchmark::Counter(static_cast<double>(bytes) * static_cast<double>(state.iterations()) / 1e6,
                                              benchmark::Counter::kIsRate);
}
BENCHMARK(BM_ParseCorpus)->Unit(benchmark::kMillisecond);

// 50,000 new items of one feed merged into an empty subscription: guid
// synthesis, the article list and every store insert, as a refresh does it.
void BM_Merge50000NewItems(benchmark::State& state) {
  // Done once before the loop, ahead of the MainQueue::drain calls further down.
  MainQueue::markCurrentThreadAsMain();
  // The 50,000-item RSS text is built once, outside every timed region.
  std::string feed = rssFeed(0, 50000);
  // Accumulates only the time spent in finalizeFolderRefresh, measured by the benchmark itself
  // with steady_clock.
  double seconds = 0;
  for (auto _ : state) {
    state.PauseTiming();
    // A per-process directory, wiped and recreated so every iteration starts from an empty store.
    auto dir = std::filesystem::temp_directory_path() / ("newsfetch-bench-" + std::to_string(::getpid()));
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    ::setenv("HOME", dir.c_str(), 1);
    // Points the resources folder at a path inside dir that is never created.
    settings::setResourcesFolder((dir / "none").string());
    auto db = Database::initWithDatabaseAtPath((dir / "messages.db").string());
    // Registered for the fetch code here and cleared again before the database is closed.
    fetch::setDatabase(db);
    // The environment hands out the raw pointer of db through a lambda that captures db by
    // reference.
    RefreshManager manager(RefreshEnvironment{[&] { return db.get(); }, nullptr, nullptr, nullptr, nullptr, nullptr});
    // The feed URL here is the same one passed in the refresh record below.
    std::int64_t id = db->addRSSFolder("Big", -1, -1, "http://127.0.0.1/big.xml");
    db->clearFlag(MA_FFlag_CheckForImage, id);
    // Runs whatever the folder creation queued, so that work stays outside the timed call.
    MainQueue::drain();
    auto folder = db->folderFromID(id);
    // The generated feed text goes into the record as already downloaded data.
    RefreshManager::RefreshRecord record{folder, ActivityItem::make(), "http://127.0.0.1/big.xml", feed, "", {}};
    state.ResumeTiming();
    auto t0 = std::chrono::steady_clock::now();
    manager.finalizeFolderRefresh(record);
    seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    state.PauseTiming();
    // Every one of the 50,000 items must be counted as new, otherwise the run is marked as failed.
    if (manager.countOfNewArticles() != 50000) state.SkipWithError("not every item was stored");
    MainQueue::drain();
    // Teardown order: unregister the database, close it, drop the last reference, then delete the
    // directory; all of it untimed.
    fetch::setDatabase(nullptr);
    db->close();
    db.reset();
    std::filesystem::remove_all(dir);
    state.ResumeTiming();
  }
  // With Iterations(1), perRun is simply the measured time; 2.5 s, for example, gives 2.5 / 50,000
  // × 1e6 = 50 µs per item.
  double perRun = seconds / static_cast<double>(state.iterations());
  state.counters["total_s"] = perRun;
  state.counters["us_per_item"] = perRun / 50000.0 * 1e6;
}
// One iteration only, because each one builds and deletes a whole store; results are reported in
// seconds of wall time.
BENCHMARK(BM_Merge50000NewItems)->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();

}  // namespace

// Only the exact form "--write-corpus DIR" writes files; any other arguments go to Google
// Benchmark.
int main(int argc, char** argv) {
  if (argc == 3 && std::string(argv[1]) == "--write-corpus") {
    std::filesystem::create_directories(argv[2]);
    const auto& feeds = corpus();
    for (std::size_t i = 0; i < feeds.size(); ++i) {
      // Writes feed0.xml … feed999.xml in binary mode, so the bytes on disk match the parsed
      // strings exactly.
      std::ofstream(std::string(argv[2]) + "/feed" + std::to_string(i) + ".xml", std::ios::binary) << feeds[i];
    }
    return 0;
  }
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
