// Folder records and their article caches, and the article store: storing,
// rewriting, marks, expiry, the trash and the unread counts.
#include <fstream>
#include <set>
#include <thread>

#include "StoreTestSupport.h"
#include "platform/core/Random.h"

namespace velto::news {
namespace {

using testing::NotificationLog;

std::int64_t scalar(Database& db, const std::string& sql, const std::vector<SqlValue>& values = {}) {
  return db.inDatabase([&](sqlite3* c) -> std::int64_t {
    Statement s(c, sql);
    s.bind(values);
    return s.next() ? s.intColumn(0) : -1;
  });
}

std::optional<std::string> textValue(Database& db, const std::string& sql, const std::vector<SqlValue>& values) {
  return db.inDatabase([&](sqlite3* c) {
    Statement s(c, sql);
    s.bind(values);
    return s.next() ? s.textColumn(0) : std::nullopt;
  });
}

TEST(FolderRecord, NewRecordDefaultsAndAttributes) {
  auto f = Folder::initWithId(12, -1, "Feed", MA_RSS_Folder);
  EXPECT_EQ(f->feedDescription(), "");
  EXPECT_EQ(f->homePage(), "");
  EXPECT_FALSE(f->feedURL() || f->username() || f->lastUpdateString() || f->remoteId());
  EXPECT_EQ(f->countOfCachedArticles(), -1);
  EXPECT_EQ(f->lastUpdate(), distantPast());
  EXPECT_EQ(f->description(), "Folder id 12 (Feed)");
  f->setFeedDescription(std::nullopt);
  EXPECT_EQ(f->attributes().at("FeedDescription"), "");
  f->setFeedURL("http://127.0.0.1/x");
  f->setFeedURL(std::nullopt);
  EXPECT_FALSE(f->attributes().contains("FeedURL"));
  EXPECT_FALSE(f->setUnreadCount(-1));
  EXPECT_EQ(f->unreadCount(), 0);
  auto path = f->feedSourceFilePath();
  ASSERT_TRUE(path);
  EXPECT_EQ(std::filesystem::path(*path).filename(), "folder12.xml");
  EXPECT_FALSE(Folder::initWithId(13, -1, "R", MA_OpenReader_Folder)->feedSourceFilePath());
  std::vector<std::shared_ptr<Folder>> v{Folder::initWithId(3, -1, "c", 3), Folder::initWithId(9, -1, "a", 3),
                                         Folder::initWithId(5, -1, "B", 3)};
  std::sort(v.begin(), v.end(), [](auto& a, auto& b) { return a->folderIDCompare(*b) < 0; });
  EXPECT_EQ(v[0]->itemId(), 9);
  EXPECT_EQ(v[2]->itemId(), 3);
  EXPECT_LT(v[1]->folderNameCompare(*v[2]), 0);  // "B" before "c" without regard to case
  EXPECT_EQ(Folder::initWithId(1, -1, "s", MA_Search_Folder)->image().standardName, "smartFolder");
}

TEST(FolderRecord, PasswordIsAskedOnceAndNeedsAUserAndAnAddress) {
  auto f = Folder::initWithId(1, -1, "Feed", MA_RSS_Folder);
  EXPECT_FALSE(f->password());
  EXPECT_TRUE(f->hasPassword());
  f->setUsername("jane");
  f->setFeedURL("http://127.0.0.1/private.xml");
  EXPECT_FALSE(f->password());  // settled already: not retried
  f->setPassword("secret");
  EXPECT_EQ(f->password(), "secret");
  EXPECT_EQ(settings::getPasswordFromKeychain("jane", "http://127.0.0.1/private.xml"), "secret");
  auto again = Folder::initWithId(2, -1, "Feed", MA_RSS_Folder);
  again->setUsername("jane");
  again->setFeedURL("http://127.0.0.1/private.xml");
  EXPECT_EQ(again->password(), "secret");
  auto nobody = Folder::initWithId(3, -1, "Feed", MA_RSS_Folder);
  nobody->setPassword("kept");
  EXPECT_EQ(nobody->password(), "kept");
}

TEST(FolderRecord, IconsComeFromTheIconsFolder) {
  std::filesystem::remove_all(settings::imagesFolder());
  std::filesystem::create_directories(settings::imagesFolder());
  FolderImageData tiff = {'I', 'I', 42, 0, 8, 0, 0, 0, 1, 2};
  std::ofstream(settings::imagesFolder() + "/www_example_org.tiff", std::ios::binary)
      .write(reinterpret_cast<const char*>(tiff.data()), static_cast<std::streamsize>(tiff.size()));
  std::ofstream(settings::imagesFolder() + "/other_org.png") << "png";
  FolderImageCache::defaultCache().reset();
  auto f = Folder::initWithId(1, -1, "Feed", MA_RSS_Folder);
  f->setHomePage("http://www.example.org/news");
  EXPECT_FALSE(f->hasCachedImage());  // no feed address yet
  f->setFeedURL("http://www.example.org/rss");
  EXPECT_TRUE(f->hasCachedImage());
  EXPECT_EQ(*f->image().feedIcon, tiff);
  EXPECT_EQ(f->image().standardName, "rssFeedNew");
  EXPECT_FALSE(FolderImageCache::defaultCache().retrieveImage("other_org"));
  auto g = Folder::initWithId(2, -1, "Other", MA_OpenReader_Folder);
  g->setHomePage("https://feeds.example.net/");
  g->setFeedURL("https://feeds.example.net/atom");
  EXPECT_FALSE(g->image().feedIcon);
  EXPECT_EQ(g->image().standardName, "googleFeed");
  g->setImage(tiff);
  EXPECT_TRUE(g->hasCachedImage());
  EXPECT_TRUE(std::filesystem::exists(settings::imagesFolder() + "/feeds_example_net.tiff"));
  FolderImageCache::defaultCache().reset();
}

class ArticleStore : public testing::StoreTest {
 protected:
  void SetUp() override {
    StoreTest::SetUp();
    feed = addFeed("Feed");
    folder = db->folderFromID(feed);
  }
  std::shared_ptr<Article> store(const std::string& guid, bool read = false) {
    auto a = makeArticle(guid, feed, read);
    EXPECT_TRUE(folder->createArticle(a, db->guidHistoryForFolderId(feed)));
    return a;
  }
  void checkCounts() {
    std::int64_t total = 0;
    for (const auto& f : db->arrayOfAllFolders()) {
      if (f->isRSSFolder() || f->isOpenReaderFolder()) {
        ASSERT_EQ(f->unreadCount(), unreadRows(f->itemId())) << f->description();
        ASSERT_EQ(f->unreadCount(), scalar(*db, "select unread_count from folders where folder_id=?", {f->itemId()}));
        total += f->unreadCount();
      }
    }
    ASSERT_EQ(db->countOfUnread(), total);
    ASSERT_EQ(db->countOfUnread(), unreadRows());
  }
  std::int64_t feed = 0;
  std::shared_ptr<Folder> folder;
};

TEST_F(ArticleStore, StoringFillsMissingTitleDateAndAlwaysSetsTheCreationDate) {
  auto a = Article::initWithGuid("no-title");
  a->setFolderId(feed);
  a->setBody("<p>\n  </p><b>First line</b>\nsecond");
  a->setAuthor("  Jane  ");
  a->setCreatedDate(dateFromSeconds(0));
  auto before = std::chrono::system_clock::now();
  ASSERT_TRUE(db->addArticle(a, feed));
  EXPECT_FALSE(a->title());
  EXPECT_GE(*a->createdDate(), before);
  EXPECT_EQ(textValue(*db, "select title from messages where message_id=?", {std::string("no-title")}), "First line");
  EXPECT_EQ(textValue(*db, "select sender from messages where message_id=?", {std::string("no-title")}), "Jane");
  double date = db->inDatabase([](sqlite3* c) {
    Statement s(c, "select date from messages where message_id='no-title'");
    return s.next() ? s.doubleColumn(0) : 0.0;
  });
  EXPECT_GE(date, secondsSince1970(before) - 1);
  // No unique constraint: a second insert of the guid succeeds too.
  EXPECT_TRUE(db->addArticle(a, feed));
  EXPECT_EQ(scalar(*db, "select count(*) from messages where message_id='no-title'"), 2);
}

TEST_F(ArticleStore, AFailedGuidRowTakesTheArticleRowBackWithIt) {
  db->inDatabase([](sqlite3* c) {
    return execute(c, "create trigger refuse before insert on rss_guids begin select raise(abort, 'full'); end");
  });
  auto a = makeArticle("g", feed);
  EXPECT_FALSE(folder->createArticle(a, {}));
  EXPECT_EQ(scalar(*db, "select count(*) from messages"), 0);
  EXPECT_EQ(folder->unreadCount(), 0);
  EXPECT_FALSE(folder->articleFromGuid("g"));
  db->setReadOnly(true);
  EXPECT_FALSE(db->addArticle(makeArticle("h", feed), feed));
  EXPECT_FALSE(folder->createArticle(makeArticle("h", feed), {}));
  EXPECT_EQ(folder->countOfCachedArticles(), 0);
  EXPECT_EQ(folder->unreadCount(), 0);
}

TEST_F(ArticleStore, RewritesHappenOnlyForChangedArticlesAndWhenAskedFor) {
  auto stored = store("g1");
  db->markArticleRead(feed, "g1", true);
  EXPECT_EQ(folder->unreadCount(), 0);
  auto same = makeArticle("g1", feed);
  EXPECT_FALSE(folder->createArticle(same, {}));  // updates not wanted
  settings::setBoolForKey("CheckForUpdatedArticles", true);
  EXPECT_FALSE(folder->createArticle(same, {}));  // same title and body
  auto changed = makeArticle("g1", feed);
  changed->setBody("<p>New body</p>");
  db->markArticleFlagged(feed, "g1", true);
  ASSERT_TRUE(folder->createArticle(changed, {}));
  EXPECT_EQ(changed->status(), 1);  // it had been read
  EXPECT_FALSE(stored->isRead());
  EXPECT_EQ(folder->unreadCount(), 1);
  EXPECT_EQ(scalar(*db, "select read_flag from messages where message_id='g1'"), 0);
  EXPECT_EQ(scalar(*db, "select marked_flag from messages where message_id='g1'"), 1);
  // Stored during this run (status 1): the incoming revised flag is kept.
  EXPECT_EQ(scalar(*db, "select revised_flag from messages where message_id='g1'"), 0);
  auto again = makeArticle("g1", feed);
  again->setBody("<p>Third body</p>");
  ASSERT_TRUE(folder->createArticle(again, {}));
  EXPECT_EQ(again->status(), 2);  // it was unread
  EXPECT_EQ(folder->unreadCount(), 1);
  // Loaded in an earlier run (status 0): always revised.
  db->close();
  db = openStore(temp.file("messages.db"));
  folder = db->folderFromID(feed);
  db->initFolderArray();
  folder = db->folderFromID(feed);
  double storedDate = db->inDatabase([](sqlite3* c) {
    Statement s(c, "select date from messages where message_id='g1'");
    return s.next() ? s.doubleColumn(0) : 0.0;
  });
  auto fourth = makeArticle("g1", feed);
  fourth->setBody("<p>Fourth</p>");
  fourth->setDate(std::nullopt);  // keeps the stored date, though the cached record has none
  ASSERT_TRUE(folder->createArticle(fourth, {}));
  EXPECT_EQ(scalar(*db, "select revised_flag from messages where message_id='g1'"), 1);
  EXPECT_EQ(scalar(*db, "select count(*) from messages where message_id='g1' and date=?", {storedDate}), 1);
  checkCounts();
}

TEST_F(ArticleStore, TheGuidHistoryKeepsPurgedItemsOut) {
  auto a = store("gone");
  db->markArticleDeleted(a, true);
  db->purgeDeletedArticles();
  EXPECT_EQ(scalar(*db, "select count(*) from messages"), 0);
  EXPECT_EQ(db->guidHistoryForFolderId(feed), std::vector<std::string>{"gone"});
  EXPECT_FALSE(folder->createArticle(makeArticle("gone", feed), db->guidHistoryForFolderId(feed)));
  EXPECT_EQ(scalar(*db, "select count(*) from messages"), 0);
}

TEST_F(ArticleStore, MarksChangeRowsRecordsAndCounts) {
  store("a");
  store("b");
  store("c", true);
  EXPECT_EQ(folder->unreadCount(), 2);
  db->markArticleRead(feed, "c", true);  // already read: nothing
  EXPECT_EQ(folder->unreadCount(), 2);
  db->markArticleRead(feed, "a", true);
  EXPECT_EQ(folder->unreadCount(), 1);
  db->markArticleRead(feed, "a", false);
  EXPECT_EQ(folder->unreadCount(), 2);
  db->markArticleRead(feed, "missing", true);
  db->markArticleRead(424242, "a", true);
  EXPECT_EQ(folder->unreadCount(), 2);

  auto b = folder->articleFromGuid("b");
  db->markArticleDeleted(b, true);
  EXPECT_TRUE(b->isRead());
  EXPECT_TRUE(b->isDeleted());
  EXPECT_EQ(folder->unreadCount(), 1);
  EXPECT_FALSE(folder->articleFromGuid("b"));
  EXPECT_EQ(folder->countOfCachedArticles(), 2);
  db->markArticleDeleted(b, false);
  EXPECT_FALSE(b->isDeleted());
  EXPECT_TRUE(b->isRead());
  EXPECT_EQ(folder->articleFromGuid("b"), b);

  auto a = folder->articleFromGuid("a");
  EXPECT_TRUE(db->deleteArticle(a));
  EXPECT_EQ(folder->unreadCount(), 0);
  EXPECT_FALSE(folder->articleFromGuid("a"));
  auto stray = Article::initWithGuid("x");
  stray->setFolderId(424242);
  EXPECT_FALSE(db->deleteArticle(stray));
  checkCounts();
}

TEST_F(ArticleStore, MarkingAGroupReadReachesEveryFeedBelow) {
  std::int64_t group = db->addFolder(-1, -1, "Group", MA_Group_Folder, true);
  std::int64_t inner = db->addFolder(group, -1, "Inner", MA_Group_Folder, true);
  std::int64_t f1 = addFeed("F1", group), f2 = addFeed("F2", inner);
  for (std::int64_t f : {f1, f2}) {
    for (int i = 0; i < 2; ++i) ASSERT_TRUE(db->folderFromID(f)->createArticle(makeArticle("m" + std::to_string(f) + std::to_string(i), f), {}));
  }
  db->folderFromID(f1)->articles();  // a cache with bodies
  EXPECT_EQ(db->folderFromID(group)->childUnreadCount(), 4);
  EXPECT_TRUE(db->markFolderRead(group));
  EXPECT_EQ(db->folderFromID(group)->childUnreadCount(), 0);
  EXPECT_EQ(db->folderFromID(group)->unreadCount(), 0);
  for (const auto& a : db->folderFromID(f1)->articles()) EXPECT_TRUE(a->isRead());
  EXPECT_FALSE(db->markFolderRead(group));
  checkCounts();
}

TEST_F(ArticleStore, SyncedUnreadAndStarredListsAreBoundNotFormatted) {
  for (const char* g : {"g1", "g2", "g3", "it's"}) store(g, true);
  std::int64_t other = addFeed("Other");
  ASSERT_TRUE(db->folderFromID(other)->createArticle(makeArticle("g1", other), {}));
  db->markUnreadArticlesFromFolder(folder, {"g1", "it's", "missing", "x') or 1=1 --"});
  EXPECT_EQ(folder->unreadCount(), 2);  // the rows that are really unread now
  EXPECT_EQ(unreadRows(feed), 2);
  EXPECT_EQ(scalar(*db, "select read_flag from messages where message_id=?", {std::string("it's")}), 0);
  EXPECT_EQ(db->folderFromID(other)->unreadCount(), 1);
  db->markUnreadArticlesFromFolder(folder, {});
  EXPECT_EQ(folder->unreadCount(), 0);
  db->markStarredArticlesFromFolder(folder, {"g2", "it's"});
  EXPECT_EQ(scalar(*db, "select count(*) from messages where folder_id=? and marked_flag=1", {feed}), 2);
  db->markStarredArticlesFromFolder(folder, {"g3"});
  EXPECT_EQ(scalar(*db, "select count(*) from messages where folder_id=? and marked_flag=1", {feed}), 1);
  db->markStarredArticlesFromFolder(folder, {});
  EXPECT_EQ(scalar(*db, "select count(*) from messages where marked_flag=1"), 0);
  checkCounts();
}

TEST_F(ArticleStore, ExpiryMovesOldReadUnflaggedArticlesToTheTrash) {
  auto now = std::chrono::system_clock::now();
  Date cutoff = addCalendarMonthsAndDays(now, -1, 0);
  struct Row {
    const char* guid;
    Date date;
    bool read, flagged;
    int trashed;
  } rows[] = {{"old-read", cutoff - std::chrono::hours(1), true, false, 1},
              {"new-read", cutoff + std::chrono::hours(1), true, false, 0},
              {"old-flagged", cutoff - std::chrono::hours(1), true, true, 0},
              {"old-unread", cutoff - std::chrono::hours(1), false, false, 0}};
  for (const auto& r : rows) {
    auto a = makeArticle(r.guid, feed, r.read);
    a->setDate(r.date);
    a->markFlagged(r.flagged);
    ASSERT_TRUE(folder->createArticle(a, {}));
  }
  db->purgeArticlesOlderThanTag(0);
  EXPECT_EQ(scalar(*db, "select count(*) from messages where deleted_flag=1"), 0);
  db->purgeArticlesOlderThanTag(1000);
  for (const auto& r : rows) {
    EXPECT_EQ(scalar(*db, "select deleted_flag from messages where message_id=?", {std::string(r.guid)}), r.trashed)
        << r.guid;
  }
  EXPECT_FALSE(db->isTrashEmpty());
  // Two months and fourteen days reach further back than one month.
  EXPECT_LT(addCalendarMonthsAndDays(now, -2, -14), addCalendarMonthsAndDays(now, -2, 0));
  // Day of month clamped: 31 March less one month is the end of February.
  std::tm tm{};
  tm.tm_year = 124;
  tm.tm_mon = 2;
  tm.tm_mday = 31;
  tm.tm_hour = 12;
  tm.tm_isdst = -1;
  std::time_t back = std::chrono::system_clock::to_time_t(
      addCalendarMonthsAndDays(std::chrono::system_clock::from_time_t(std::mktime(&tm)), -1, 0));
  std::tm out{};
  localtime_r(&back, &out);
  EXPECT_EQ(out.tm_mon, 1);
  EXPECT_EQ(out.tm_mday, 29);
}

TEST_F(ArticleStore, EmptyingTheTrashClearsCachesAndAnnouncesTheTrash) {
  store("a");
  auto b = store("b");
  db->markArticleDeleted(b, true);
  NotificationLog log;
  db->purgeDeletedArticles();
  EXPECT_TRUE(db->isTrashEmpty());
  EXPECT_EQ(folder->countOfCachedArticles(), -1);
  EXPECT_EQ(log.ids(MA_Notify_FoldersUpdated).back(), db->trashFolderId());
  checkCounts();
}

TEST_F(ArticleStore, TheLightListCorrectsAWrongUnreadCount) {
  for (const char* g : {"a", "b", "c"}) store(g);
  store("d", true);
  db->close();
  db = openStore(temp.file("messages.db"));
  db->inDatabase([&](sqlite3* c) { return execute(c, "update folders set unread_count=5 where folder_id=?", {feed}); });
  db->initFolderArray();
  folder = db->folderFromID(feed);
  EXPECT_EQ(folder->unreadCount(), 5);
  folder->ensureCache();
  EXPECT_EQ(folder->unreadCount(), 3);
  EXPECT_TRUE(folder->nonPersistedFlags() & MA_FFlag_UnreadCountCorrected);
  EXPECT_EQ(folder->countOfCachedArticles(), 4);
  checkCounts();
}

TEST_F(ArticleStore, UnreadReferencesAndListings) {
  for (const char* g : {"a", "b", "c"}) store(g);
  db->inDatabase([&](sqlite3* c) { return execute(c, "update folders set unread_count=2"); });
  folder->setUnreadCount(2);
  auto refs = folder->arrayOfUnreadArticlesRefs();
  ASSERT_EQ(refs.size(), 2u);
  EXPECT_EQ(refs[0].guid(), "c");
  EXPECT_EQ(refs[1].guid(), "b");
  EXPECT_EQ(db->arrayOfUnreadArticlesRefs(feed)->size(), 3u);
  EXPECT_FALSE(db->arrayOfUnreadArticlesRefs(424242));

  folder->clearCache();
  auto filtered = folder->articlesWithFilter("Body of b");
  ASSERT_EQ(filtered.size(), 1u);
  EXPECT_EQ(folder->countOfCachedArticles(), -1);  // a filter never touches the cache
  auto all = folder->articles();
  EXPECT_EQ(all.size(), 3u);
  EXPECT_TRUE(folder->containsBodies());
  EXPECT_EQ(folder->articles()[0], all[0]);  // served from the cache
  EXPECT_EQ(folder->indexOfArticle(*all[1]), 1u);
  auto trash = db->trashFolder();
  trash->articles();
  EXPECT_EQ(trash->countOfCachedArticles(), -1);
}

TEST_F(ArticleStore, UnreadTotalsMatchARecountOverRandomOperations) {
  std::vector<std::int64_t> feeds{feed, addFeed("Second"), db->addOpenReaderFolder("Remote", -1, -1,
                                                                                    "http://127.0.0.1/r", "r1")};
  settings::setBoolForKey("CheckForUpdatedArticles", true);
  RandomSource random(7);
  int serial = 0;
  for (int step = 0; step < 250; ++step) {
    std::int64_t f = feeds[static_cast<std::size_t>(random.nextInt(3))];
    auto fold = db->folderFromID(f);
    auto listed = db->arrayOfArticles(f, std::string("x")).value_or(std::vector<std::shared_ptr<Article>>());
    listed = fold->articlesWithFilter(random.nextInt(4) == 0 ? "Body" : "");
    auto pickGuid = [&]() -> std::string {
      auto guids = fold->cachedGuids();
      if (guids.empty()) return "none";
      return guids[static_cast<std::size_t>(random.nextInt(static_cast<std::int64_t>(guids.size())))];
    };
    switch (random.nextInt(10)) {
      case 0:
      case 1:
        fold->createArticle(makeArticle("r" + std::to_string(serial++), f, random.nextInt(2) == 0),
                            db->guidHistoryForFolderId(f));
        break;
      case 2: {
        auto update = makeArticle(pickGuid(), f);
        update->setBody("changed " + std::to_string(step));
        fold->createArticle(update, {});
        break;
      }
      case 3:
        db->markArticleRead(f, pickGuid(), random.nextInt(2) == 0);
        break;
      case 4:
        if (auto a = fold->articleFromGuid(pickGuid())) db->markArticleDeleted(a, true);
        break;
      case 5: {
        auto trashed = db->arrayOfArticles(db->trashFolderId(), std::string()).value_or(std::vector<std::shared_ptr<Article>>());
        if (!trashed.empty()) {
          auto a = trashed[static_cast<std::size_t>(random.nextInt(static_cast<std::int64_t>(trashed.size())))];
          if (random.nextInt(2)) {
            db->markArticleDeleted(a, false);
          } else {
            db->deleteArticle(a);
          }
        }
        break;
      }
      case 6:
        if (random.nextInt(3) == 0) db->markFolderRead(f);
        break;
      case 7: {
        std::vector<std::string> unread;
        for (int i = 0; i < 3; ++i) unread.push_back(pickGuid());
        db->markUnreadArticlesFromFolder(fold, unread);
        break;
      }
      case 8:
        if (random.nextInt(4) == 0) db->purgeDeletedArticles();
        break;
      default:
        db->purgeArticlesOlderThanTag(1);
        break;
    }
    ASSERT_NO_FATAL_FAILURE(checkCounts()) << "after step " << step;
  }
}

}  // namespace
}  // namespace velto::news

namespace velto::news {
namespace {

// The refresh queues store and mark articles while the main thread lists
// and marks: the counts must still equal the rows at the end.
TEST_F(ArticleStore, ConcurrentRefreshAndMarkingKeepTheCounts) {
  std::vector<std::int64_t> feeds{feed, addFeed("Second"), addFeed("Third")};
  std::vector<std::thread> workers;
  for (int w = 0; w < 3; ++w) {
    workers.emplace_back([&, w] {
      auto f = db->folderFromID(feeds[static_cast<std::size_t>(w)]);
      for (int i = 0; i < 40; ++i) {
        std::string guid = "w" + std::to_string(w) + "-" + std::to_string(i);
        f->createArticle(makeArticle(guid, f->itemId(), i % 3 == 0), {});
        if (i % 4 == 1) db->markArticleRead(f->itemId(), guid, true);
        if (i % 10 == 9) db->markFolderRead(f->itemId());
      }
    });
  }
  for (int i = 0; i < 60; ++i) {
    for (std::int64_t f : feeds) {
      auto fold = db->folderFromID(f);
      auto listed = fold->articles();
      if (!listed.empty()) db->markArticleRead(f, listed.front()->guid(), i % 2 == 0);
    }
    db->countOfUnread();
  }
  for (auto& t : workers) t.join();
  checkCounts();
}

}  // namespace
}  // namespace velto::news
