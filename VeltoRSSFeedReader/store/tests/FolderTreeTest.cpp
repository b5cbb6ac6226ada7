// The folder tree: names, manual order, moves with their unread counts,
// changes that must reach the file and memory together, and deletion.
#include <fstream>
#include <map>
#include <set>

#include "StoreTestSupport.h"
#include "platform/core/Random.h"

namespace velto::news {
namespace {

using testing::NotificationLog;

// Each helper below reads or changes the tree through the same store, so checkInvariants can
// compare memory with the file after any step.
class FolderTree : public testing::StoreTest {
 protected:
  std::int64_t addGroup(const std::string& name, std::int64_t parent = -1, std::int64_t after = -1) {
    // The final true makes a new folder even when the name is taken. With false, an existing group
    // of that name under the same parent is returned instead.
    return db->addFolder(parent, after, name, MA_Group_Folder, true);
  }
  // Stores unread articles in a feed through its cache, as the refresh does.
  void addUnread(std::int64_t feed, int count, const std::string& prefix = "u") {
    auto folder = db->folderFromID(feed);
    for (int i = 0; i < count; ++i) {
      // Guids join the prefix, feed id and index, e.g. "u7-0" and "u7-1" for feed 7, so they never
      // clash across feeds or calls. A failed ASSERT returns only from this helper.
      ASSERT_TRUE(folder->createArticle(makeArticle(prefix + std::to_string(feed) + "-" + std::to_string(i), feed), {}));
    }
  }
  // Children of a parent in manual order, from the file.
  std::vector<std::int64_t> orderInFile(std::int64_t parent) {
    return db->inDatabase([&](sqlite3* c) {
      std::vector<std::int64_t> out;
      std::int64_t id = 0;
      {
        // The top-level chain starts at info.first_folder, and a group's chain starts at its
        // first_child. Id 0 ends a chain.
        Statement s(c, parent == -1 ? "select first_folder from info" : "select first_child from folders where folder_id=?");
        if (parent != -1) s.bind({parent});
        if (s.next()) id = s.intColumn(0);
      }
      // The cap stops a looping chain from hanging the test. The repeated ids it collects then
      // fail the duplicate check.
      while (id != 0 && out.size() < 1000) {
        out.push_back(id);
        Statement s(c, "select next_sibling from folders where folder_id=?");
        s.bind({id});
        id = s.next() ? s.intColumn(0) : 0;
      }
      return out;
    });
  }
  // Every link, count and record agrees with the file and with each other.
  void checkInvariants() {
    auto all = db->arrayOfAllFolders();
    std::map<std::int64_t, std::set<std::int64_t>> childrenByParent;
    for (const auto& f : all) childrenByParent[f->parentId()].insert(f->itemId());
    std::vector<std::int64_t> parents{-1};
    for (const auto& f : all) parents.push_back(f->itemId());
    // The root, -1, is checked with every folder. Comparing sets against parentId catches both a
    // child missing from the chain and a stray link to a folder that is not a child.
    for (std::int64_t parent : parents) {
      auto order = orderInFile(parent);
      std::set<std::int64_t> linked(order.begin(), order.end());
      ASSERT_EQ(linked.size(), order.size()) << "a folder is linked twice under " << parent;
      ASSERT_EQ(linked, childrenByParent[parent]) << "links under " << parent << " do not match the children";
      // The root has no folder record, so only real parents have a first-child link to compare.
      if (parent != -1) {
        ASSERT_EQ(db->folderFromID(parent)->firstChildId(), order.empty() ? 0 : order.front());
      }
      for (std::size_t i = 0; i < order.size(); ++i) {
        ASSERT_EQ(db->folderFromID(order[i])->nextSiblingId(), i + 1 < order.size() ? order[i + 1] : 0);
      }
    }
    std::int64_t total = 0;
    for (const auto& f : all) {
      db->inDatabase([&](sqlite3* c) {
        Statement s(c, "select parent_id, foldername, type from folders where folder_id=?");
        s.bind({f->itemId()});
        ASSERT_TRUE(s.next());
        EXPECT_EQ(s.intColumn(0), f->parentId());
        EXPECT_EQ(s.textColumn(1), f->name());
        EXPECT_EQ(s.intColumn(2), f->type());
      });
      // Only feed folders hold their own unread counts. Each count must match the unread rows, and
      // their sum must match the store total.
      if (f->isRSSFolder() || f->isOpenReaderFolder()) {
        total += f->unreadCount();
        ASSERT_EQ(f->unreadCount(), unreadRows(f->itemId()));
      }
      std::int64_t below = 0;
      // An explicit stack walks every descendant, not only direct children, so a group's child
      // count includes feeds nested at any depth.
      std::vector<std::int64_t> pending{f->itemId()};
      while (!pending.empty()) {
        std::int64_t id = pending.back();
        pending.pop_back();
        for (std::int64_t child : childrenByParent[id]) {
          auto c = db->folderFromID(child);
          if (c->isRSSFolder() || c->isOpenReaderFolder()) below += c->unreadCount();
          pending.push_back(child);
        }
      }
      ASSERT_EQ(f->childUnreadCount(), below) << f->description();
    }
    ASSERT_EQ(db->countOfUnread(), total);
    ASSERT_EQ(db->countOfUnread(), unreadRows());
  }
  // What the folder view does around a move: unlink, move, append.
  bool moveWithLinks(std::int64_t id, std::int64_t newParent) {
    auto folder = db->folderFromID(id);
    std::int64_t oldParent = folder->parentId();
    auto order = orderInFile(oldParent);
    auto lastUnderNew = orderInFile(newParent);
    // setParent changes the parent and counts but not the order links, so the links are rewritten
    // here. If the move is refused, no link is touched.
    if (!db->setParent(newParent, id)) return false;
    auto it = std::find(order.begin(), order.end(), id);
    std::int64_t next = folder->nextSiblingId();
    // The folder's predecessor, or else the old parent's first link, is pointed at the folder's
    // successor. This closes the gap the folder leaves behind.
    if (it == order.begin()) {
      db->setFirstChild(next, oldParent);
    } else {
      db->setNextSibling(next, *(it - 1));
    }
    // The moved folder's own next link is cleared first, because it becomes the last child of the
    // new parent.
    db->setNextSibling(0, id);
    if (lastUnderNew.empty()) {
      db->setFirstChild(id, newParent);
    } else {
      db->setNextSibling(id, lastUnderNew.back());
    }
    return true;
  }
};

TEST_F(FolderTree, NamesGetAnIndexWhenTakenAndOnlyGroupsAreReused) {
  std::int64_t group = addGroup("News");
  EXPECT_EQ(db->folderFromID(addFeed("News"))->name(), "News (1)");
  // "News (1)" is already taken, so the next free index is 2.
  EXPECT_EQ(db->folderFromID(addFeed("News"))->name(), "News (2)");
  // Without an index, a group of that name under the same parent stands in.
  EXPECT_EQ(db->addFolder(-1, -1, "News", MA_Group_Folder, false), group);
  // A feed of that name is no group: a new group with an index.
  std::int64_t feed = addFeed("Markets");
  std::int64_t markets = db->addFolder(-1, -1, "Markets", MA_Group_Folder, false);
  EXPECT_NE(markets, feed);
  EXPECT_EQ(db->folderFromID(markets)->name(), "Markets (1)");
  EXPECT_EQ(db->folderFromID(markets)->type(), MA_Group_Folder);
  // A group under another parent is not reused either.
  std::int64_t inner = db->addFolder(group, -1, "News", MA_Group_Folder, false);
  EXPECT_NE(inner, group);
  EXPECT_EQ(db->folderFromID(inner)->parentId(), group);
  checkInvariants();
}

// An after value of 0 puts the folder first, and so does an unknown predecessor. That is why
// "Lost", added after "First", ends up in front of it. A folder placed after a goes directly
// behind it. firstFolderId follows the head of the chain. A child added to an empty group becomes
// that group's first child.
TEST_F(FolderTree, ManualOrderPlacesNewFolders) {
  std::int64_t a = addGroup("A");
  std::int64_t first = addGroup("First", -1, 0);
  std::int64_t lost = addGroup("Lost", -1, 9999);  // an unknown predecessor means first
  std::int64_t afterA = addGroup("AfterA", -1, a);
  auto top = orderInFile(-1);
  EXPECT_EQ(top.front(), lost);
  EXPECT_EQ(top[1], first);
  EXPECT_EQ(*(std::find(top.begin(), top.end(), a) + 1), afterA);
  EXPECT_EQ(db->firstFolderId(), lost);
  std::int64_t child = addFeed("Child", a);
  EXPECT_EQ(db->folderFromID(a)->firstChildId(), child);
  EXPECT_EQ(orderInFile(a), std::vector<std::int64_t>{child});
  checkInvariants();
}

TEST_F(FolderTree, SortedByNameWritesNoLinks) {
  // In this sort mode, a new folder is not linked into the manual order: the root chain stays as
  // it was, and its own links stay 0.
  settings::setFoldersTreeSortMethod(1);
  auto before = orderInFile(-1);
  std::int64_t g = addGroup("Sorted");
  EXPECT_EQ(orderInFile(-1), before);
  db->inDatabase([&](sqlite3* c) {
    Statement s(c, "select next_sibling, first_child from folders where folder_id=?");
    s.bind({g});
    ASSERT_TRUE(s.next());
    EXPECT_EQ(s.intColumn(0), 0);
    EXPECT_EQ(s.intColumn(1), 0);
  });
}

// The five unread articles count in both groups above the feed. Each refused move leaves every
// count as it was.
TEST_F(FolderTree, MovesCarryUnreadCountsAndRefuseCycles) {
  std::int64_t g1 = addGroup("G1"), g2 = addGroup("G2");
  std::int64_t inner = addGroup("Inner", g1);
  std::int64_t feed = addFeed("Feed", inner);
  addUnread(feed, 5);
  EXPECT_EQ(db->folderFromID(g1)->childUnreadCount(), 5);
  EXPECT_EQ(db->folderFromID(inner)->childUnreadCount(), 5);
  EXPECT_FALSE(db->setParent(inner, g1));    // under its own descendant
  EXPECT_FALSE(db->setParent(g1, g1));       // under itself
  EXPECT_FALSE(db->setParent(inner, feed));  // already there
  EXPECT_FALSE(db->setParent(424242, feed)); // no such parent
  // After the move, the count leaves both old ancestors and arrives at g2. Moving g2 under g1 then
  // carries all five back up.
  ASSERT_TRUE(moveWithLinks(feed, g2));
  EXPECT_EQ(db->folderFromID(g1)->childUnreadCount(), 0);
  EXPECT_EQ(db->folderFromID(inner)->childUnreadCount(), 0);
  EXPECT_EQ(db->folderFromID(g2)->childUnreadCount(), 5);
  ASSERT_TRUE(moveWithLinks(g2, g1));
  EXPECT_EQ(db->folderFromID(g1)->childUnreadCount(), 5);
  checkInvariants();
}

// A setter returns false when nothing changes, such as the same name or the same username, and
// also for a nullopt home page. The three flag calls post one FoldersUpdated each, making three.
// The first entry is FolderAdded, and its object is the folder record itself.
TEST_F(FolderTree, ChangesPostTheirNotificationsAndRespectReadOnly) {
  NotificationLog log;
  std::int64_t feed = addFeed("Feed");
  EXPECT_TRUE(db->setName("Renamed", feed));
  EXPECT_FALSE(db->setName("Renamed", feed));
  EXPECT_TRUE(db->setDescription("About", feed));
  EXPECT_TRUE(db->setHomePage("http://127.0.0.1/", feed));
  EXPECT_FALSE(db->setHomePage(std::nullopt, feed));
  EXPECT_TRUE(db->setFolderUsername(feed, "jane"));
  EXPECT_FALSE(db->setFolderUsername(feed, "jane"));
  db->setFlag(MA_FFlag_CheckForImage, feed);  // already set: written and posted all the same
  db->clearFlag(MA_FFlag_CheckForImage | MA_FFlag_LoadFullHTML, feed);
  db->setFlag(MA_FFlag_LoadFullHTML, feed);
  EXPECT_TRUE(db->folderFromID(feed)->loadsFullHTML());
  const auto& e = log.entries();
  ASSERT_GE(e.size(), 7u);
  EXPECT_EQ(e[0].name, MA_Notify_FolderAdded);
  auto added = std::any_cast<std::shared_ptr<Folder>>(e[0].object);
  EXPECT_EQ(added, db->folderFromID(feed));
  EXPECT_EQ(log.ids(MA_Notify_FolderNameChanged), std::vector<std::int64_t>{feed});
  EXPECT_EQ(log.ids(MA_Notify_FolderDescriptionChanged), std::vector<std::int64_t>{feed});
  EXPECT_EQ(log.ids(MA_Notify_FolderHomePageChanged), std::vector<std::int64_t>{feed});
  EXPECT_EQ(log.ids(MA_Notify_FoldersUpdated).size(), 3u);

  // In read-only mode every change is refused or ignored, including setFlag, and nothing is
  // posted. addFolder reports the refusal as -1.
  db->setReadOnly(true);
  log.clear();
  EXPECT_EQ(addGroup("No"), -1);
  EXPECT_FALSE(db->setName("No", feed));
  EXPECT_FALSE(db->setFeedURL("http://127.0.0.1/x", feed));
  EXPECT_FALSE(db->deleteFolder(feed));
  db->setFlag(MA_FFlag_Unsubscribed, feed);
  EXPECT_FALSE(db->folderFromID(feed)->isUnsubscribed());
  EXPECT_TRUE(log.entries().empty());
}

TEST_F(FolderTree, AFailedWriteLeavesMemoryAsItWas) {
  std::int64_t feed = addFeed("Feed");
  // These triggers abort every update to either table, so each write below fails inside the file.
  db->inDatabase([](sqlite3* c) {
    return execute(c, "create trigger refuse before update on folders begin select raise(abort, 'refused'); end") &&
           execute(c, "create trigger refuse2 before update on rss_folders begin select raise(abort, 'no'); end");
  });
  NotificationLog log;
  // Reading and then clearing the log starts it empty, so the check at the end sees only what the
  // failed writes posted.
  log.entries();
  log.clear();
  EXPECT_FALSE(db->setName("Other", feed));
  EXPECT_EQ(db->folderFromID(feed)->name(), "Feed");
  EXPECT_FALSE(db->setDescription("x", feed));
  EXPECT_EQ(db->folderFromID(feed)->feedDescription(), "");
  db->setFlag(MA_FFlag_Unsubscribed, feed);
  EXPECT_FALSE(db->folderFromID(feed)->isUnsubscribed());
  std::int64_t g = addGroup("G");
  EXPECT_EQ(g, -1);  // the order link cannot be written: nothing is added
  EXPECT_FALSE(db->folderFromName("G"));
  EXPECT_TRUE(log.entries().empty());
}

TEST_F(FolderTree, DeletingAGroupRemovesEverythingBelowAndAnnouncesIt) {
  std::int64_t top = addGroup("Top");
  std::int64_t group = addGroup("Group", top);
  std::int64_t feed = addFeed("Feed", group);
  CriteriaTree criteria;
  criteria.addCriteria(Criteria("Read", 1, "No"));
  // A smart folder and source files inside the group check that deletion reaches records of every
  // kind and their files.
  std::int64_t smart = db->addSmartFolder("Smart", group, criteria);
  addUnread(feed, 3);
  auto source = *db->folderFromID(feed)->feedSourceFilePath();
  std::filesystem::create_directories(std::filesystem::path(source).parent_path());
  std::ofstream(source) << "<rss/>";
  std::ofstream(source + ".bak") << "<rss/>";
  std::int64_t before = db->countOfUnread();
  EXPECT_EQ(db->folderFromID(top)->childUnreadCount(), 3);

  NotificationLog log;
  log.entries();
  log.clear();
  std::vector<bool> existedWhenWarned;
  // The observer records whether each warned folder can still be found at the moment it is warned.
  auto token = NotificationCenter::defaultCenter().addObserver(DatabaseWillDeleteFolder, [&](const Notification& n) {
    existedWhenWarned.push_back(db->folderFromID(*n.objectAs<std::int64_t>()) != nullptr);
  });
  ASSERT_TRUE(db->deleteFolder(group));
  // Warned before anything was deleted, told afterwards.
  EXPECT_EQ(existedWhenWarned, (std::vector<bool>{true, true, true}));
  auto will = log.ids(DatabaseWillDeleteFolder);
  auto did = log.ids(DatabaseDidDeleteFolder);
  EXPECT_EQ(std::set<std::int64_t>(will.begin(), will.end()), (std::set<std::int64_t>{group, feed, smart}));
  EXPECT_EQ(will, did);
  EXPECT_FALSE(db->folderFromID(group) || db->folderFromID(feed) || db->folderFromID(smart));
  EXPECT_EQ(db->countOfUnread(), before - 3);
  EXPECT_EQ(db->folderFromID(top)->childUnreadCount(), 0);
  EXPECT_FALSE(std::filesystem::exists(source));
  EXPECT_FALSE(std::filesystem::exists(source + ".bak"));
  EXPECT_FALSE(db->searchStringForSmartFolder(smart));
  db->inDatabase([&](sqlite3* c) {
    for (const char* table : {"folders", "messages", "rss_guids", "rss_folders", "smart_folders"}) {
      Statement s(c, std::string("select count(*) from ") + table + " where folder_id in (?, ?, ?)");
      s.bind({group, feed, smart});
      ASSERT_TRUE(s.next());
      EXPECT_EQ(s.intColumn(0), 0) << table;
    }
  });
  EXPECT_FALSE(db->deleteFolder(group));
  checkInvariants();
}

// A feed moved into a group made after it sits below a parent with a larger id;
// deleting that group must still lower the counts of the groups above it.
TEST_F(FolderTree, DeletingAGroupOfOlderFeedsLowersTheCountsAboveIt) {
  std::int64_t top = addGroup("Top");
  std::int64_t feed = addFeed("Older feed");
  addUnread(feed, 3);
  std::int64_t group = addGroup("Newer group", top);
  // This keeps the premise that the group's id is larger than the feed's.
  ASSERT_GT(group, feed);
  ASSERT_TRUE(moveWithLinks(feed, group));
  EXPECT_EQ(db->folderFromID(top)->childUnreadCount(), 3);
  std::int64_t before = db->countOfUnread();
  ASSERT_TRUE(db->deleteFolder(group));
  EXPECT_EQ(db->folderFromID(top)->childUnreadCount(), 0);
  EXPECT_EQ(db->countOfUnread(), before - 3);
  checkInvariants();
}

// A damaged file whose groups are each other's parents must not send the
// walks down the tree round for ever.
TEST_F(FolderTree, AStoredCycleOfGroupsIsWalkedOnce) {
  std::int64_t a = addGroup("A"), b = addGroup("B");
  std::int64_t feed = addFeed("Feed", a);
  addUnread(feed, 2);
  // The store is closed and the file is written directly, because setParent would refuse to create
  // a cycle. The store is then reopened on the damaged file.
  db->close();
  auto damage = DatabaseQueue::open(temp.file("messages.db"));
  ASSERT_TRUE(damage);
  damage->inDatabase([&](sqlite3* c) {
    return execute(c, "update folders set parent_id=? where folder_id=?", {b, a}) &&
           execute(c, "update folders set parent_id=? where folder_id=?", {a, b});
  });
  damage->close();
  db = openStore(temp.file("messages.db"));
  ASSERT_TRUE(db);
  ASSERT_FALSE(db->arrayOfAllFolders().empty());
  // The feed's two articles are still found through a. Marking a read clears them, and b then has
  // nothing left to mark, so it returns false.
  EXPECT_EQ(db->folderFromID(a)->articlesWithFilter("").size(), 2u);
  EXPECT_TRUE(db->markFolderRead(a));
  EXPECT_EQ(unreadRows(feed), 0);
  EXPECT_FALSE(db->markFolderRead(b));
  EXPECT_FALSE(db->setParent(b, a));  // already there; and no move may close a cycle
}

// Deleting the store's first folder moves the top link to its successor. Deleting a group's first
// child moves first_child to the next sibling.
TEST_F(FolderTree, DeletingTheFirstFolderMovesTheFirstLink) {
  std::int64_t first = db->firstFolderId();
  std::int64_t second = db->folderFromID(first)->nextSiblingId();
  ASSERT_TRUE(db->deleteFolder(first));
  EXPECT_EQ(db->firstFolderId(), second);
  std::int64_t g = addGroup("G");
  std::int64_t a = addFeed("A", g), b = addFeed("B", g);
  ASSERT_TRUE(db->deleteFolder(a));
  EXPECT_EQ(db->folderFromID(g)->firstChildId(), b);
  checkInvariants();
}

// The first call creates the folder at the top of the tree. Every later call returns the same id.
TEST_F(FolderTree, SearchResultsFolderIsMadeOnceAtTheTop) {
  std::int64_t id = db->searchFolderId();
  ASSERT_GT(id, 0);
  EXPECT_EQ(db->folderFromID(id)->name(), "Search Results");
  EXPECT_EQ(db->folderFromID(id)->type(), MA_Search_Folder);
  EXPECT_EQ(db->firstFolderId(), id);
  EXPECT_EQ(db->searchFolderId(), id);
  checkInvariants();
}

// Name lookup is case-sensitive. A folder made through addOpenReaderFolder takes its name as its
// description. Asked for a feed, arrayOfSubFolders returns only that feed itself.
TEST_F(FolderTree, LookupsByNameUrlAndRemoteId) {
  std::int64_t feed = addFeed("Feed");
  std::int64_t remote = db->addOpenReaderFolder("Remote", -1, -1, "http://127.0.0.1/r.xml", "feed/abc");
  EXPECT_EQ(db->folderFromName("Feed")->itemId(), feed);
  EXPECT_FALSE(db->folderFromName("feed"));
  EXPECT_EQ(db->folderFromFeedURL("http://127.0.0.1/Feed.xml")->itemId(), feed);
  EXPECT_EQ(db->folderFromRemoteId("feed/abc")->itemId(), remote);
  EXPECT_EQ(db->folderFromID(remote)->feedDescription(), "Remote");
  EXPECT_EQ(db->folderFromID(feed)->username(), "");
  auto subs = db->arrayOfSubFolders(db->folderFromID(feed));
  ASSERT_EQ(subs.size(), 1u);
  // After reopening, the same records come back from the file.
  db->close();
  db = openStore(temp.file("messages.db"));
  // Right after reopening, remote ids are not known until initFolderArray loads the records from
  // the file.
  EXPECT_EQ(db->folderFromRemoteId("feed/abc"), nullptr);  // not loaded until asked
  db->initFolderArray();
  EXPECT_EQ(db->folderFromRemoteId("feed/abc")->itemId(), remote);
  EXPECT_EQ(db->folderFromID(feed)->feedURL(), "http://127.0.0.1/Feed.xml");
  EXPECT_EQ(db->folderFromID(feed)->flags(), MA_FFlag_CheckForImage);
}

TEST_F(FolderTree, RandomOperationSequencesKeepTheTreeConsistent) {
  // A fixed seed repeats the same 150 steps on each run.
  RandomSource random(20241212);
  for (int step = 0; step < 150; ++step) {
    auto all = db->arrayOfAllFolders();
    std::vector<std::int64_t> groups{-1};
    for (const auto& f : all) {
      if (f->isGroupFolder()) groups.push_back(f->itemId());
    }
    auto pick = [&](const auto& v) { return v[static_cast<std::size_t>(random.nextInt(static_cast<std::int64_t>(v.size())))]; };
    std::int64_t parent = pick(groups);
    auto siblings = orderInFile(parent);
    // When the parent has no children, or on a one-in-three draw, the predecessor is -1 or 0.
    // Otherwise it is one of the existing siblings.
    std::int64_t after = siblings.empty() || random.nextInt(3) == 0 ? (random.nextInt(2) ? -1 : 0) : pick(siblings);
    // Out of six draws: one adds a group, two add a feed with 0 to 3 unread, one deletes, one
    // moves and one renames. Deletion needs more than two folders. A refused move leaves the tree
    // unchanged, and invariants are checked after every step.
    switch (random.nextInt(6)) {
      case 0:
        addGroup("g" + std::to_string(step), parent, after);
        break;
      case 1:
      case 2: {
        std::int64_t feed = db->addRSSFolder("f" + std::to_string(step), parent, after,
                                             "http://127.0.0.1/f" + std::to_string(step));
        addUnread(feed, static_cast<int>(random.nextInt(4)), "s" + std::to_string(step));
        break;
      }
      case 3:
        if (all.size() > 2) db->deleteFolder(pick(all)->itemId());
        break;
      case 4:
        if (!all.empty()) moveWithLinks(pick(all)->itemId(), parent);
        break;
      default:
        if (!all.empty()) db->setName("n" + std::to_string(step), pick(all)->itemId());
        break;
    }
    ASSERT_NO_FATAL_FAILURE(checkInvariants()) << "after step " << step;
  }
}

}  // namespace
}  // namespace velto::news
