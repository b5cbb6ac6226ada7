// The refresh against a loopback HTTP server and a news store on a real file.
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <fstream>

#include "FetchTestSupport.h"
#include "VeltoRSSFeedReader/fetch/FetchSettings.h"
#include "VeltoRSSFeedReader/fetch/RefreshManager.h"
#include "VeltoRSSFeedReader/fetch/ShellRefreshManager.h"
#include "VeltoRSSFeedReader/store/StringExtensions.h"
#include "platform/foundation/MainQueue.h"

namespace velto::news {
namespace {

// One RSS item for rss(); any empty field other than the title is left out of the generated XML.
struct Item {
  std::string title, link, guid, date;
};

// Builds an RSS 2.0 document by string concatenation, with no escaping, so titles, links and dates
// must be plain text without markup characters. An empty link or channelDate omits that channel
// element.
std::string rss(const std::string& title, const std::string& link, const std::vector<Item>& items,
                const std::string& channelDate = "") {
  std::string d = "<?xml version=\"1.0\"?><rss version=\"2.0\"><channel><title>" + title + "</title>";
  if (!link.empty()) d += "<link>" + link + "</link>";
  if (!channelDate.empty()) d += "<pubDate>" + channelDate + "</pubDate>";
  for (const auto& i : items) {
    d += "<item><title>" + i.title + "</title>";
    if (!i.link.empty()) d += "<link>" + i.link + "</link>";
    if (!i.guid.empty()) d += "<guid>" + i.guid + "</guid>";
    if (!i.date.empty()) d += "<pubDate>" + i.date + "</pubDate>";
    // Every item gets a description, so parsed articles always have a body of the form "Body of
    // <title>".
    d += "<description>Body of " + i.title + "</description></item>";
  }
  return d + "</channel></rss>";
}

// Records which folders the refresh asks credentials for. Once asked, visible stays true until a
// test resets it, which is how the tests see one sheet being shown at a time.
class CredentialsSheet : public FeedCredentialsPresenter {
 public:
  bool isVisible() const override { return visible; }
  void credentialsForFolder(const std::shared_ptr<Folder>& folder) override {
    visible = true;
    asked.push_back(folder->itemId());
  }
  bool visible = false;
  std::vector<std::int64_t> asked;
};

// Logs each refreshFeed call as an (item id, ignoreLimit) pair and counts the reset and load
// calls, so tests can check exactly what was routed to the OpenReader client.
class FakeOpenReader : public OpenReaderClient {
 public:
  void refreshFeed(const std::shared_ptr<Folder>& folder, const ActivityItemPtr&, bool ignoreLimit) override {
    refreshed.emplace_back(folder->itemId(), ignoreLimit);
  }
  void resetCountOfNewArticles() override { ++resets; }
  void loadSubscriptions() override { ++loads; }
  std::vector<std::pair<std::int64_t, bool>> refreshed;
  int resets = 0, loads = 0;
};

class RefreshTest : public testing::FetchStoreTest {
 protected:
  // The concurrency limit is set before any manager exists. The root handler gives the loopback
  // host, which start() names as the redirect probe host, an answer at "/".
  void SetUp() override {
    FetchStoreTest::SetUp();
    fetch::setConcurrentDownloads(10);
    server.server().Get("/", [](const httplib::Request&, httplib::Response& res) { res.set_content("ok", "text/plain"); });
  }
  // The manager goes first so its pending work ends while the database it reaches through
  // env.database still exists.
  void TearDown() override {
    manager.reset();
    FetchStoreTest::TearDown();
  }

  // Must run after every handler is registered, because the server is started here and its port is
  // read only once it is running.
  void start() {
    server.start();
    RefreshEnvironment env;
    // The lambda reads db at each call rather than capturing the pointer, so a test that closes
    // and reopens the store still gives the manager the new database.
    env.database = [this] { return db.get(); };
    env.credentials = sheet;
    env.openReader = openReader;
    int port = server.port();
    env.adjustRedirects = [port](PermanentRedirects::Environment& r) {
      r.probeHostName = "127.0.0.1:" + std::to_string(port);
    };
    // Bounds each request to 10 seconds, so a stalled fetch ends well inside the 20-second idle
    // wait.
    env.adjustSession = [](UrlSessionConfiguration& c) { c.timeoutIntervalForRequest = std::chrono::seconds(10); };
    manager = std::make_unique<RefreshManager>(env);
  }

  // A subscription that looks for no icon unless asked to.
  std::shared_ptr<Folder> feed(const std::string& name, const std::string& path, std::int64_t parent = -1,
                               bool checkIcon = false) {
    // Clearing the icon flag keeps the refresh from asking the server for favicon.ico, so request
    // counts only show the feed paths.
    auto f = addFeed(name, server.url(path), parent);
    if (!checkIcon) db->clearFlag(MA_FFlag_CheckForImage, f->itemId());
    return f;
  }

  // Body and type are captured by value because the handler runs on server threads long after this
  // call returns.
  void serve(const std::string& path, std::string body, std::string type = "application/rss+xml") {
    server.server().Get(path, [body, type](const httplib::Request&, httplib::Response& res) {
      res.set_content(body, type);
    });
  }

  // ASSERT inside this void helper only returns from the helper, so the calling test carries on
  // after a timeout. Draining the main queue afterwards runs the posted merges and notifications
  // before the test checks results.
  void refresh(const RefreshManager::FolderList& folders, bool ignoring = false) {
    manager->refreshSubscriptions(folders, ignoring);
    ASSERT_TRUE(manager->waitUntilIdle(std::chrono::seconds(20)));
    MainQueue::drain();
  }

  ActivityItemPtr logOf(const std::shared_ptr<Folder>& f) {
    // Log entries are keyed by folder name, and a folder without a name is looked up as "".
    return ActivityLog::defaultLog().itemByName(f->name().value_or(""));
  }

  std::size_t articleCount(const std::shared_ptr<Folder>& f) { return f->articles().size(); }

  testing::LoopbackServer server;
  std::shared_ptr<CredentialsSheet> sheet = std::make_shared<CredentialsSheet>();
  std::shared_ptr<FakeOpenReader> openReader = std::make_shared<FakeOpenReader>();
  // Null until start() builds it.
  std::unique_ptr<RefreshManager> manager;
};

TEST_F(RefreshTest, RefreshOfAFolderTreeFetchesEverySubscribedFeedOnTheBoundedQueue) {
  // running counts handlers active at this moment and most keeps the highest value seen, which
  // tests the download bound.
  std::atomic<int> running{0}, most{0};
  std::string base = "";
  auto slow = [&](const std::string& body) {
    return [&, body](const httplib::Request&, httplib::Response& res) {
      int now = ++running;
      int seen = most.load();
      // On failure compare_exchange_weak reloads seen, so the loop ends once most is at least now.
      // For example, most 1 and now 2 stores 2, while most 2 and now 1 never enters the loop.
      while (now > seen && !most.compare_exchange_weak(seen, now)) {
      }
      // The 30 ms sleep makes concurrent fetches overlap in time, so most reflects how many really
      // ran together.
      std::this_thread::sleep_for(std::chrono::milliseconds(30));
      --running;
      res.set_content(body, "application/rss+xml");
    };
  };
  for (int i = 0; i < 5; ++i) {
    std::string n = std::to_string(i);
    server.server().Get("/feed" + n, slow(rss("Feed " + n, "", {{"A" + n, "http://127.0.0.1/a" + n, "", ""},
                                                                 {"B" + n, "http://127.0.0.1/b" + n, "", ""}})));
  }
  serve("/off", rss("Off", "", {{"x", "", "", ""}}));
  start();
  // The limit is lowered to 2 after the manager is built; the check on most then expects at most 2
  // simultaneous requests.
  fetch::setConcurrentDownloads(2);
  // Tree: Group holds feeds 0 to 3, the unsubscribed "Tree off" and Inner, and Inner holds feed 4,
  // so the refresh must recurse one level.
  auto group = db->folderFromID(db->addFolder(-1, -1, "Group", MA_Group_Folder, false));
  auto inner = db->folderFromID(db->addFolder(group->itemId(), -1, "Inner", MA_Group_Folder, false));
  std::vector<std::shared_ptr<Folder>> feeds;
  for (int i = 0; i < 4; ++i) feeds.push_back(feed("Tree " + std::to_string(i), "/feed" + std::to_string(i), group->itemId()));
  feeds.push_back(feed("Tree 4", "/feed4", inner->itemId()));
  auto off = feed("Tree off", "/off", group->itemId());
  db->setFlag(MA_FFlag_Unsubscribed, off->itemId());

  testing::NotificationRecorder recorder;
  // When the end is announced every merge is done and nothing is connecting.
  std::vector<std::pair<bool, std::uint64_t>> seen;
  // Captures state at each status notification. The second, the end one, must show no connection
  // and 10 new articles (5 feeds of 2 items each).
  auto token = NotificationCenter::defaultCenter().addObserver(MA_Notify_RefreshStatus, [&](const Notification&) {
    seen.emplace_back(manager->isConnecting(), manager->countOfNewArticles());
  });
  refresh({group}, true);  // groups never refresh unsubscribed feeds, whatever the caller asks
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[1], std::make_pair(false, std::uint64_t{10}));

  EXPECT_EQ(server.requestsFor("/off").size(), 0u);
  for (int i = 0; i < 5; ++i) {
    auto reqs = server.requestsFor("/feed" + std::to_string(i));
    ASSERT_EQ(reqs.size(), 1u) << i;
    EXPECT_EQ(reqs[0].header("User-Agent"), "Mozilla/5.0 VeltoRSSFeedReader/VeltoMarketScope");
    EXPECT_NE(reqs[0].header("Accept").find("application/rss+xml"), std::string::npos);
    // A first fetch has no stored Last-Modified, so the request is unconditional.
    EXPECT_EQ(reqs[0].header("If-Modified-Since"), "");
    EXPECT_EQ(articleCount(feeds[static_cast<std::size_t>(i)]), 2u);
  }
  EXPECT_LE(most.load(), 2);
  EXPECT_EQ(manager->countOfNewArticles(), 10u);
  // Items without guid get "<folder id>-<link>-<title>".
  auto guid = std::to_string(feeds[0]->itemId()) + "-http://127.0.0.1/a0-A0";
  EXPECT_TRUE(feeds[0]->articleFromGuid(guid));

  auto status = recorder.named(MA_Notify_RefreshStatus);
  EXPECT_EQ(status.size(), 2u);  // start and end
  auto changes = recorder.named(MA_Notify_ArticleListContentChange);
  std::size_t perFolder = 0, plain = 0;
  // Article-list changes carrying a folder id are per-folder, one for each of the 5 refreshed
  // feeds; the one without an id is the overall change.
  for (const auto& n : changes) {
    if (n.objectAs<std::int64_t>()) ++perFolder;
    else ++plain;
  }
  EXPECT_EQ(perFolder, 5u);
  EXPECT_EQ(plain, 1u);
  EXPECT_FALSE(manager->isConnecting());
  EXPECT_EQ(manager->statusMessage(), "Refresh completed");
  EXPECT_EQ(*logOf(feeds[0])->status(), "2 new articles retrieved");
  for (const auto& f : feeds) EXPECT_FALSE(f->isUpdating());

  // The same feed again adds nothing.
  refresh({feeds[0]});
  EXPECT_EQ(articleCount(feeds[0]), 2u);
  EXPECT_EQ(manager->countOfNewArticles(), 0u);
  EXPECT_EQ(*logOf(feeds[0])->status(), "No new articles available");
}

// A damaged file whose groups are each other's parents: every refresh walk
// visits the cycle once instead of recursing until the stack runs out.
TEST_F(RefreshTest, AStoredCycleOfGroupsIsWalkedOnce) {
  // The feed is created with icon checking on, so the icon walk below also has to reach it through
  // the cycle.
  serve("/looped", rss("Looped", "", {{"l", "http://127.0.0.1/l", "l1", ""}}));
  start();
  std::int64_t a = db->addFolder(-1, -1, "Cycle A", MA_Group_Folder, false);
  std::int64_t b = db->addFolder(a, -1, "Cycle B", MA_Group_Folder, false);
  std::int64_t looped = feed("Looped", "/looped", b, true)->itemId();
  // SQL sets A's parent to B after B was created under A, so the two groups are each other's
  // parent.
  db->inDatabase([&](sqlite3* c) { return execute(c, "update folders set parent_id=? where folder_id=?", {b, a}); });
  // Reopening the file makes the folder tree load from the stored cycle rather than from the
  // in-memory state.
  db->close();
  db = Database::initWithDatabaseAtPath(temp.file("messages.db"));
  ASSERT_TRUE(db);
  // The fetch layer is handed the reopened database.
  fetch::setDatabase(db);
  ASSERT_FALSE(db->arrayOfAllFolders().empty());
  auto group = db->folderFromID(a);
  ASSERT_TRUE(group);
  ASSERT_EQ(group->parentId(), b);
  refresh({group});
  EXPECT_EQ(server.requestsFor("/looped").size(), 1u);
  EXPECT_EQ(articleCount(db->folderFromID(looped)), 1u);
  // The forced refresh and the icon refresh also walk the cyclic group; both must finish within
  // the idle wait.
  manager->forceRefreshSubscriptionForFolders({group});
  manager->refreshFolderIconCacheForSubscriptions({group});
  ASSERT_TRUE(manager->waitUntilIdle(std::chrono::seconds(10)));
  MainQueue::drain();
  // The cleared icon flag shows the icon walk reached the feed inside the cycle.
  EXPECT_EQ(db->folderFromID(looped)->flags() & MA_FFlag_CheckForImage, 0u);
}

TEST_F(RefreshTest, ConditionalRequestsAndStatusCodes) {
  std::atomic<int> hits{0};
  server.server().Get("/cond", [&](const httplib::Request& req, httplib::Response& res) {
    // The first hit always gets the full feed plus Last-Modified. Later hits that send that date
    // back get an empty 304.
    if (++hits > 1 && req.get_header_value("If-Modified-Since") == "Tue, 10 Jun 2003 04:00:00 GMT") {
      res.status = 304;
      return;
    }
    res.set_header("Last-Modified", "Tue, 10 Jun 2003 04:00:00 GMT");
    res.set_content(rss("Cond", "", {{"one", "http://127.0.0.1/1", "g1", ""}}), "application/rss+xml");
  });
  for (int code : {404, 500, 410}) {
    server.server().Get("/status" + std::to_string(code), [code](const httplib::Request&, httplib::Response& res) {
      res.status = code;
      res.set_content("no", "text/plain");
    });
  }
  serve("/empty", "");
  serve("/garbage", "this is not a feed", "text/plain");
  serve("/noitems", rss("Empty", "", {}));
  start();
  auto cond = feed("Cond", "/cond");
  refresh({cond});
  EXPECT_EQ(cond->lastUpdateString(), "Tue, 10 Jun 2003 04:00:00 GMT");
  // A non-persisted error flag is set so the 304 refresh can be seen to clear it.
  cond->setNonPersistedFlag(MA_FFlag_Error);
  refresh({cond});
  auto reqs = server.requestsFor("/cond");
  ASSERT_EQ(reqs.size(), 2u);
  EXPECT_EQ(reqs[1].header("If-Modified-Since"), "Tue, 10 Jun 2003 04:00:00 GMT");
  // The conditional request also asks for delta feed encoding.
  EXPECT_EQ(reqs[1].header("A-IM"), "feed");
  EXPECT_EQ(*logOf(cond)->status(), "No new articles available");
  EXPECT_FALSE(cond->isError());
  EXPECT_EQ(articleCount(cond), 1u);

  struct Case {
    std::string path;
    std::string status;
    bool error;
  };
  // Expected log status and error flag for each case. A 410 is not an error but unsubscribes the
  // feed; an empty body counts as no new articles, while a feed with no items is an error.
  for (const auto& c : {Case{"/status404", "Error", true}, Case{"/status500", "Error", true},
                        Case{"/status410", "Feed gone, unsubscribed", false}, Case{"/empty", "No new articles available", false},
                        Case{"/garbage", "Error parsing XML data in feed", true},
                        Case{"/noitems", "No articles in feed", true}}) {
    // The name drops the leading slash, so "/status410" becomes "Statusstatus410", which is looked
    // up by that name below.
    auto f = feed("Status" + c.path.substr(1), c.path);
    refresh({f});
    EXPECT_EQ(logOf(f)->status(), c.status) << c.path;
    EXPECT_EQ(f->isError(), c.error) << c.path;
    EXPECT_FALSE(f->isUpdating()) << c.path;
  }
  auto gone = db->folderFromName("Statusstatus410");
  EXPECT_TRUE(gone->isUnsubscribed());
  EXPECT_NE(logOf(gone)->details().find("HTTP code 410"), std::string::npos);
  refresh({gone});
  // The one request is from the 410 case itself; the unsubscribed feed is not fetched again.
  EXPECT_EQ(server.requestsFor("/status410").size(), 1u);  // skipped from now on
  EXPECT_NE(logOf(db->folderFromName("Statusstatus404"))->details().find("HTTP code 404 reported from server"),
            std::string::npos);
}

TEST_F(RefreshTest, BasicAuthenticationAndTheCredentialsQueue) {
  auto needsAuth = [](const httplib::Request& req, httplib::Response& res) {
    // Only the exact header for user "ann" and password "secret" gets the feed; anything else gets
    // a 401 Basic challenge.
    if (req.get_header_value("Authorization") != "Basic " + NSString::toBase64String("ann:secret")) {
      res.status = 401;
      res.set_header("WWW-Authenticate", "Basic realm=\"feeds\"");
      return;
    }
    res.set_content(rss("Private", "", {{"p", "http://127.0.0.1/p", "p1", ""}}), "application/rss+xml");
  };
  server.server().Get("/private", needsAuth);
  server.server().Get("/private2", needsAuth);
  server.server().Get("/private3", needsAuth);
  start();
  auto withUser = feed("With user", "/private");
  ASSERT_TRUE(db->setFolderUsername(withUser->itemId(), "ann"));
  withUser->setPassword("secret");
  refresh({withUser});
  auto reqs = server.requestsFor("/private");
  // A single request shows the credentials went out with the first request, with no 401 round
  // trip.
  ASSERT_EQ(reqs.size(), 1u);  // sent with the header from the start
  EXPECT_EQ(articleCount(withUser), 1u);

  fetch::setConcurrentDownloads(1);  // the challenges then come in queue order
  auto first = feed("No user 1", "/private2");
  auto second = feed("No user 2", "/private3");
  refresh({first, second});
  EXPECT_EQ(articleCount(first), 0u);
  // While the sheet is visible only the first folder is asked for; the second waits in the auth
  // queue, which then holds both.
  EXPECT_EQ(sheet->asked, std::vector<std::int64_t>{first->itemId()});  // one sheet at a time
  EXPECT_EQ(manager->authQueue().size(), 2u);
  EXPECT_FALSE(first->isError());  // the challenge was cancelled, not failed

  // Hiding the sheet and then cancelling the first folder lets the queue move on and ask for the
  // second.
  sheet->visible = false;
  NotificationCenter::defaultCenter().post(MA_Notify_CancelAuthenticationForFolder, first);
  EXPECT_EQ(sheet->asked, (std::vector<std::int64_t>{first->itemId(), second->itemId()}));

  // The answer for the second: credentials stored, the folder fetched at once.
  sheet->visible = false;
  ASSERT_TRUE(db->setFolderUsername(second->itemId(), "ann"));
  second->setPassword("secret");
  // Posting the answer for the second folder starts its fetch straight away with the stored
  // credentials.
  NotificationCenter::defaultCenter().post(MA_Notify_GotAuthenticationForFolder, second);
  ASSERT_TRUE(manager->waitUntilIdle(std::chrono::seconds(20)));
  EXPECT_EQ(articleCount(second), 1u);
  EXPECT_TRUE(manager->authQueue().empty());

  // A folder flagged as needing credentials is not fetched at all.
  auto flagged = feed("Flagged", "/private");
  // With the need-credentials flag set, the request makes no connection and the folder is appended
  // to the auth queue.
  db->setFlag(MA_FFlag_NeedCredentials, flagged->itemId());
  manager->refreshSubscriptions({flagged}, false);
  EXPECT_FALSE(manager->isConnecting());
  EXPECT_EQ(manager->authQueue().back(), flagged);
}

TEST_F(RefreshTest, RedirectsAndPermanentAddresses) {
  std::string body = rss("Moved", "", {{"m", "http://127.0.0.1/m", "m1", ""}});
  server.server().Get("/temp", [](const httplib::Request&, httplib::Response& res) { res.set_redirect("/target", 302); });
  server.server().Get("/perm", [](const httplib::Request&, httplib::Response& res) { res.set_redirect("/target", 301); });
  server.server().Get("/chain", [](const httplib::Request&, httplib::Response& res) {
    res.set_redirect("/chain-step", 301);
  });
  server.server().Get("/chain-step", [](const httplib::Request&, httplib::Response& res) {
    res.set_redirect("/target", 302);
  });
  serve("/target", body);
  start();
  auto temp = feed("Temp", "/temp");
  auto perm = feed("Perm", "/perm");
  auto chain = feed("Chain", "/chain");
  refresh({temp, perm, chain});
  // A 302 leaves the stored address alone while the feed is still read from the target.
  EXPECT_EQ(temp->feedURL(), server.url("/temp"));
  EXPECT_EQ(articleCount(temp), 1u);
  // A 301 rewrites the stored address and logs the new one.
  EXPECT_EQ(perm->feedURL(), server.url("/target"));
  EXPECT_NE(logOf(perm)->details().find("Feed URL updated to " + server.url("/target")), std::string::npos);
  // The 301's own target is stored, not the temporary one after it.
  EXPECT_EQ(chain->feedURL(), server.url("/chain-step"));
  // No permanent-redirect decision is recorded by these fetches.
  EXPECT_EQ(manager->permanentRedirects().redirect301Status(), PermanentRedirects::Undecided);
}

TEST_F(RefreshTest, MetaRefreshIsFollowedAndALoopStops) {
  // A meta refresh page in front of the real feed; the stored address remains "/page" after
  // following it.
  serve("/page", "<html><head><meta http-equiv=\"refresh\" content=\"0; url=/real\"></head></html>", "text/html");
  serve("/real", rss("Real", "", {{"r", "http://127.0.0.1/r", "r1", ""}}));
  // Two pages that refresh to each other; the loop must be caught after one request to each, with
  // an error naming the repeated address.
  serve("/loop-a", "<html><meta http-equiv=\"Refresh\" content=\"0;URL=/loop-b\"></html>", "text/html");
  serve("/loop-b", "<html><meta http-equiv=\"refresh\" content=\"0;url=/loop-a\"></html>", "text/html");
  start();
  auto page = feed("Page", "/page");
  auto loop = feed("Loop", "/loop-a");
  refresh({page, loop});
  EXPECT_EQ(articleCount(page), 1u);
  EXPECT_EQ(page->feedURL(), server.url("/page"));
  EXPECT_EQ(server.requestsFor("/loop-a").size(), 1u);
  EXPECT_EQ(server.requestsFor("/loop-b").size(), 1u);
  EXPECT_TRUE(loop->isError());
  EXPECT_NE(logOf(loop)->details().find("Improper infinitely looping URL redirect to " + server.url("/loop-a")),
            std::string::npos);
}

// A feed server can point neither a meta refresh nor a permanent redirect at a
// local file: the file is never read and the subscription keeps its address.
TEST_F(RefreshTest, WebFeedsNeverLeadToLocalFiles) {
  // A readable feed file the web server tries to send the reader to.
  std::string local = temp.file("local.xml");
  {
    std::ofstream out(local);
    out << rss("Local", "", {{"secret", "http://127.0.0.1/s", "s1", ""}});
  }
  // Meta refresh to the file: refused, logged as an error, no articles.
  serve("/to-file", "<html><meta http-equiv=\"refresh\" content=\"0;url=file://" + local + "\"></html>",
        "text/html");
  // 301 to the file: treated as temporary, so the address is not rewritten and the file is not
  // read.
  server.server().Get("/moved-to-file", [local](const httplib::Request&, httplib::Response& res) {
    res.set_redirect("file://" + local, 301);
  });
  start();
  auto meta = feed("Meta", "/to-file");
  auto moved = feed("MovedAway", "/moved-to-file");
  refresh({meta, moved});
  EXPECT_EQ(articleCount(meta), 0u);
  EXPECT_TRUE(meta->isError());
  EXPECT_EQ(logOf(meta)->status(), "Error");
  EXPECT_NE(logOf(meta)->details().find("Refused URL redirect to file://" + local), std::string::npos);
  EXPECT_EQ(meta->feedURL(), server.url("/to-file"));
  EXPECT_EQ(moved->feedURL(), server.url("/moved-to-file"));
  EXPECT_EQ(articleCount(moved), 0u);
  EXPECT_NE(logOf(moved)->details().find("Redirection attempt treated as temporary for safety concern"),
            std::string::npos);
  // A later refresh still asks the web server, not the file.
  refresh({moved});
  // Two requests in total: both refreshes went to the web address.
  EXPECT_EQ(server.requestsFor("/moved-to-file").size(), 2u);
  EXPECT_EQ(articleCount(moved), 0u);
}

TEST(MetaRefresh, Detection) {
  struct Case {
    const char* data;
    std::optional<std::string> url;
  };
  // Matching ignores case and spaces inside the tag name, the URL ends at the first space ("a b"
  // gives "a"), and a document opening with an XML prolog, a refresh with no url, an unterminated
  // attribute or an empty string gives nothing.
  for (const auto& c : {Case{"<html><meta http-equiv=\"refresh\" content=\"0;url=http://x/y\">", "http://x/y"},
                        Case{"  < H T M L ><head></head><META HTTP-EQUIV = \"REFRESH\" CONTENT=\"5; URL=/z\">", "/z"},
                        Case{"<html><meta name=\"x\"><meta http-equiv=\"refresh\" content=\"0;url=a b\">", "a"},
                        Case{"<?xml?><html><meta http-equiv=\"refresh\" content=\"0;url=/z\">", std::nullopt},
                        Case{"<html><meta http-equiv=\"refresh\" content=\"0\">", std::nullopt},
                        Case{"<html><meta http-equiv=\"refresh\" content=\"0;url=/unterminated", std::nullopt},
                        Case{"", std::nullopt}}) {
    EXPECT_EQ(RefreshManager::getRedirectURL(c.data), c.url) << c.data;
  }
  // Meta tags without end, many of them: read in one pass.
  std::string page = "<html>";
  // 50000 unterminated "<meta x" fragments; the scan must finish without reading the tail once per
  // tag.
  for (int i = 0; i < 50000; ++i) page += "<meta x";
  EXPECT_EQ(RefreshManager::getRedirectURL(page), std::nullopt);
  EXPECT_EQ(RefreshManager::getRedirectURL(page + "<meta http-equiv=\"refresh\" content=\"0;url=/z\">"),
            "/z");  // the first meta tag runs to the refresh's ">"
  // A meta tag opened inside an unfinished one still yields the inner refresh URL.
  EXPECT_EQ(RefreshManager::getRedirectURL("<html><meta a <meta http-equiv=\"refresh\" content=\"1;url=/y\">"), "/y");
}

TEST_F(RefreshTest, DeletingAFolderCancelsItsFetch) {
  // Holds the response until release(), which keeps the fetch in flight while the folder is
  // deleted.
  testing::HeldAnswer held;
  server.server().Get("/hang", held.handler(rss("Hang", "", {{"h", "http://127.0.0.1/h", "h1", ""}}),
                                            "application/rss+xml"));
  start();
  auto doomed = feed("Doomed", "/hang");
  manager->refreshSubscriptions({doomed}, false);
  // Waits until the server has the request, so the deletion happens during the fetch and not
  // before it.
  ASSERT_TRUE(MainQueue::runUntil([&] { return !server.requestsFor("/hang").empty(); }, std::chrono::seconds(5)));
  std::int64_t id = doomed->itemId();
  ASSERT_TRUE(db->deleteFolder(id));
  // The manager goes idle while the answer is still held, so deleting the folder ended its fetch
  // rather than waiting for it.
  EXPECT_TRUE(manager->waitUntilIdle(std::chrono::seconds(10)));
  held.release();
  EXPECT_FALSE(doomed->isError());
  EXPECT_FALSE(db->folderFromID(id));

  // A feed that still arrives for the deleted folder leaves no saved source behind.
  fetch::setShouldSaveFeedSource(true);
  // A finished fetch for the deleted folder, built by hand and handed to the same final step a
  // real fetch uses.
  RefreshManager::RefreshRecord late{doomed, logOf(doomed), server.url("/hang"),
                                     rss("Hang", "", {{"h", "http://127.0.0.1/h", "h1", ""}}), "", {}};
  manager->finalizeFolderRefresh(late);
  MainQueue::drain();
  // The folder still reports a source path, but no file is written there.
  ASSERT_TRUE(doomed->feedSourceFilePath());
  EXPECT_FALSE(std::filesystem::exists(*doomed->feedSourceFilePath()));
  EXPECT_EQ(manager->countOfNewArticles(), 0u);
}

TEST_F(RefreshTest, FileFeedsSourcesGuidsDatesAndNames) {
  std::string path = temp.file("local.xml");
  // Two items share title and link but differ in date; u1 has a relative link, u2 none, and u1 and
  // u3 no date, so they fall back to the channel date.
  std::ofstream(path) << rss("News", "http://127.0.0.1:1/home",
                             {{"Same", "http://127.0.0.1/s", "", "Tue, 10 Jun 2003 04:00:00 GMT"},
                              {"Same", "http://127.0.0.1/s", "", "Wed, 11 Jun 2003 04:00:00 GMT"},
                              {"u1", "rel/1", "", ""},
                              {"u2", "", "", ""},
                              {"u3", "http://127.0.0.1/3", "", ""}},
                             "Tue, 10 Jun 2003 04:00:00 GMT");
  start();
  fetch::setShouldSaveFeedSource(true);
  fetch::setShouldSaveFeedSourceBackup(true);
  // A group already named "News" forces the untitled feed folder to a unique name, "News (1)".
  db->addFolder(-1, -1, "News", MA_Group_Folder, false);
  auto local = db->folderFromID(db->addRSSFolder(Database::untitledFeedFolderName(), -1, -1, "file://" + path));
  db->clearFlag(MA_FFlag_CheckForImage, local->itemId());
  auto missing = feed("Missing", "/unused");
  // A file address that does not exist is reported as HTTP code 404.
  ASSERT_TRUE(db->setFeedURL("file://" + temp.file("absent.xml"), missing->itemId()));
  refresh({local, missing});
  EXPECT_EQ(logOf(missing)->status(), "Error");
  EXPECT_NE(logOf(missing)->details().find("HTTP code 404"), std::string::npos);

  EXPECT_EQ(local->name(), "News (1)");
  EXPECT_EQ(local->homePage(), "http://127.0.0.1:1/home");
  EXPECT_FALSE(local->lastUpdateString().value_or("").empty());
  auto articles = local->articles();
  ASSERT_EQ(articles.size(), 5u);
  std::string id = std::to_string(local->itemId());
  // With no guid, dated items include the date in seconds with three decimals: 1055217600 is the
  // first pubDate and 1055304000 is one day (86400 s) later, so the two "Same" items stay apart.
  auto a = local->articleFromGuid(id + "-1055217600.000-http://127.0.0.1/s-Same");
  auto b = local->articleFromGuid(id + "-1055304000.000-http://127.0.0.1/s-Same");
  ASSERT_TRUE(a);
  ASSERT_TRUE(b);
  EXPECT_EQ(secondsSince1970(*a->date()), 1055217600.0);
  auto u1 = local->articleFromGuid(id + "-rel/1-u1");
  auto u2 = local->articleFromGuid(id + "-" + "http://127.0.0.1:1/home" + "-u2");
  auto u3 = local->articleFromGuid(id + "-http://127.0.0.1/3-u3");
  ASSERT_TRUE(u1);
  ASSERT_TRUE(u3);
  EXPECT_EQ(secondsSince1970(*u1->date()), 1055217600.0);
  // u3, two items after u1, is dated two seconds before the channel date, keeping dateless items
  // in order.
  EXPECT_EQ(secondsSince1970(*u3->date()), 1055217598.0);
  // A relative item link is resolved against the feed file's directory.
  EXPECT_EQ(u1->link(), "file://" + temp.path().string() + "/rel/1");
  // An item without a link gets the feed's home page (its guid keeps the empty link).
  auto u2plain = local->articleFromGuid(id + "--u2");
  ASSERT_TRUE(u2plain || u2);
  EXPECT_EQ((u2plain ? u2plain : u2)->link(), "http://127.0.0.1:1/home");

  std::string saved = *local->feedSourceFilePath();
  ASSERT_TRUE(std::filesystem::exists(saved));
  // With backups on, a second refresh keeps the previous source as ".bak", and the stored articles
  // are not duplicated.
  refresh({local});
  EXPECT_TRUE(std::filesystem::exists(saved + ".bak"));
  EXPECT_EQ(local->articles().size(), 5u);
}

TEST_F(RefreshTest, FolderIconFromTheHomePageIsFetchedOnceAndCached) {
  std::string icon = testing::readFixture("favicon.tiff");
  server.server().Get("/favicon.ico", [icon](const httplib::Request&, httplib::Response& res) {
    res.set_content(icon, "image/tiff");
  });
  server.server().Get("/iconfeed", [this](const httplib::Request&, httplib::Response& res) {
    // The home page is in a subdirectory, while the icon is expected at the server root,
    // "/favicon.ico".
    res.set_content(rss("Icons", server.url("/site/index.html"), {{"i", server.url("/i"), "i1", ""}}),
                    "application/rss+xml");
  });
  start();
  auto f = feed("Icon feed", "/iconfeed", -1, true);
  refresh({f});
  ASSERT_TRUE(manager->waitUntilIdle(std::chrono::seconds(10)));
  MainQueue::drain();
  EXPECT_EQ(server.requestsFor("/favicon.ico").size(), 1u);
  EXPECT_TRUE(f->hasCachedImage()) << logOf(f)->details() << " home " << f->homePage() << " flags " << f->flags();
  EXPECT_EQ(f->flags() & MA_FFlag_CheckForImage, 0u);
  // With the icon cached, asking again only clears the flag.
  manager->refreshFavIconForFolder(f);
  manager->refreshFavIconForFolder(f);
  ASSERT_TRUE(manager->waitUntilIdle(std::chrono::seconds(10)));
  EXPECT_EQ(server.requestsFor("/favicon.ico").size(), 1u);
}

// A feed that names a local file (or a device such as /dev/zero) as its home
// page gets no icon request: only web sites are asked for favicon.ico.
TEST_F(RefreshTest, FolderIconsComeOnlyFromWebSites) {
  std::string local = temp.file("icon.tiff");
  {
    std::ofstream out(local, std::ios::binary);
    out << testing::readFixture("favicon.tiff");
  }
  // The home page is a file address with a trailing "#"; the icon file beside it must never be
  // read.
  serve("/localhome", rss("Local home", "file://" + local + "#", {{"l", server.url("/l"), "l1", ""}}));
  start();
  auto f = feed("Local home feed", "/localhome", -1, true);
  refresh({f});
  ASSERT_TRUE(manager->waitUntilIdle(std::chrono::seconds(10)));
  MainQueue::drain();
  EXPECT_EQ(articleCount(f), 1u);
  EXPECT_NE(f->homePage().find("file://"), std::string::npos);
  EXPECT_FALSE(f->hasCachedImage());
  EXPECT_EQ(f->flags() & MA_FFlag_CheckForImage, 0u);
  EXPECT_EQ(logOf(f)->details().find("Retrieving folder image"), std::string::npos) << logOf(f)->details();
  // Asking for the icon directly also makes no connection.
  manager->pumpFolderIconRefresh(f);
  EXPECT_FALSE(manager->isConnecting());
}

TEST_F(RefreshTest, OpenReaderSubscriptionsGoToTheClientAndOnlyTheyAreForced) {
  start();
  auto group = db->folderFromID(db->addFolder(-1, -1, "Synced", MA_Group_Folder, false));
  // An OpenReader subscription under the same group as a locally fetched feed.
  auto remote = db->folderFromID(
      db->addOpenReaderFolder("Remote", group->itemId(), -1, "http://127.0.0.1:1/remote", "feed/1"));
  auto local = feed("Local", "/local", group->itemId());
  // A forced refresh of the group sends only the OpenReader feed to the client, with ignoreLimit
  // true, resets its new-article count once, and fetches nothing over HTTP.
  manager->forceRefreshSubscriptionForFolders({group});
  EXPECT_EQ(openReader->refreshed, (std::vector<std::pair<std::int64_t, bool>>{{remote->itemId(), true}}));
  EXPECT_EQ(openReader->resets, 1);
  EXPECT_TRUE(server.requestsFor("/local").empty());
  EXPECT_FALSE(manager->isConnecting());
  // With sync on, the follow-up after a refresh of everything reloads subscriptions once and
  // refreshes the remote feed with ignoreLimit false.
  fetch::setSyncGoogleReader(true);
  manager->refreshSubscriptionsAfterRefreshAll({remote}, false);
  fetch::setSyncGoogleReader(false);
  EXPECT_EQ(openReader->loads, 1);
  EXPECT_EQ(openReader->refreshed.back(), std::make_pair(remote->itemId(), false));
  (void)local;
}

TEST_F(RefreshTest, TheShellRefreshesThroughItsInterface) {
  serve("/shell", rss("Shell", "", {{"s", "http://127.0.0.1/s", "s1", ""}}));
  start();
  auto f = feed("Shell feed", "/shell");
  // The shell takes rows that carry only an item id and works through the wrapped manager.
  ShellRefreshManager shell(*manager);
  shell::Folder row;
  row.itemId = f->itemId();
  shell::Folder gone;
  // An id the test store has no folder for.
  gone.itemId = 424242;
  shell.refreshSubscriptions({row, gone}, false);
  EXPECT_TRUE(shell.isConnecting());
  ASSERT_TRUE(manager->waitUntilIdle(std::chrono::seconds(20)));
  EXPECT_FALSE(shell.isConnecting());
  // A count of 1 shows only the real row produced articles.
  EXPECT_EQ(shell.countOfNewArticles(), 1u);
  EXPECT_EQ(articleCount(f), 1u);
}

TEST_F(RefreshTest, CancelAllLeavesNoErrorFlags) {
  testing::HeldAnswer held;
  // Both feeds hang on the same held path.
  server.server().Get("/wait", held.handler("x", "text/plain"));
  start();
  // With one download at a time, b stays queued behind a.
  fetch::setConcurrentDownloads(1);
  auto a = feed("Wait a", "/wait");
  auto b = feed("Wait b", "/wait");
  manager->refreshSubscriptions({a, b}, false);
  EXPECT_TRUE(manager->isRefreshingFolder(a, MA_Refresh_Feed));
  manager->refreshSubscriptions({a}, false);  // already queued: nothing more
  ASSERT_TRUE(MainQueue::runUntil([&] { return !server.requestsFor("/wait").empty(); }, std::chrono::seconds(5)));
  // Cancelling while a is in flight and b is queued must leave neither flagged as an error.
  manager->cancelAll();
  EXPECT_TRUE(manager->waitUntilIdle(std::chrono::seconds(10)));
  held.release();
  EXPECT_FALSE(a->isError());
  EXPECT_FALSE(b->isError());
  // One request in total: b never started.
  EXPECT_EQ(server.requestsFor("/wait").size(), 1u);
}

}  // namespace
}  // namespace velto::news
