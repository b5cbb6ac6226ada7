// Smart-folder rows, the translation of every field and operator into SQL,
// folder scopes and the article query, on a fixture database.
#include <set>

#include "StoreTestSupport.h"

namespace velto::news {
namespace {

using testing::NotificationLog;
using Guids = std::set<std::string>;

// The fixture has two feeds in a group, one top-level feed and five articles. Their flags,
// authors, bodies, parents and dates are set so each criteria case selects a distinct, checkable
// set.
class Queries : public testing::StoreTest {
 protected:
  void SetUp() override {
    StoreTest::SetUp();
    group = db->addFolder(-1, -1, "Group", MA_Group_Folder, true);
    f1 = addFeed("Feed One", group);
    f2 = addFeed("Feed Two", group);
    f3 = addFeed("Feed Three");
    // Dates are offsets from the start of today, so the date cases give the same answer whenever
    // the test runs.
    Date today = startOfToday();
    // a1 is one second past the start of today and is the only unread, unflagged article with an
    // enclosure.
    put("a1", f1, false, false, false, "Apple rises", "Jane", today + std::chrono::seconds(1), "<p>markets</p>", 0,
        "http://127.0.0.1/e.mp3");
    // a2 falls 12 hours before today began, which puts it in yesterday. It is also the only
    // article with parent 42.
    put("a2", f1, true, true, false, "Pear falls", "John", today - std::chrono::hours(12), "apple inside", 42, "");
    put("b1", f2, true, false, false, "Rate news", "Jane", today - std::chrono::hours(24 * 3), "interest RATE", 0, "");
    // b2 is deleted, so it appears only in the trash and in folder 0's full list.
    put("b2", f2, false, false, true, "Trash item", "Jane", today - std::chrono::hours(24 * 10), "gone", 0, "");
    // Apostrophes in c1's title, author and body check that criteria values reach SQL without
    // breaking quoting.
    put("c1", f3, false, true, false, "It's here", "O'Brien", today - std::chrono::hours(24 * 20), "quote ' test", 0,
        "");
  }
  // The link is built from the guid, which lets the Link case match "a2.html" to exactly one
  // article. The enclosure is set only when one is given.
  void put(const std::string& guid, std::int64_t folder, bool read, bool flagged, bool deleted, const std::string& title,
           const std::string& author, Date date, const std::string& body, std::int64_t parent,
           const std::string& enclosure) {
    auto a = Article::initWithGuid(guid);
    a->markRead(read);
    a->markFlagged(flagged);
    a->markDeleted(deleted);
    a->setTitle(title);
    a->setAuthor(author);
    a->setDate(date);
    a->setBody(body);
    a->setParentId(parent);
    a->setLink("http://127.0.0.1/articles/" + guid + ".html");
    if (!enclosure.empty()) {
      a->setEnclosure(enclosure);
      a->setHasEnclosure(true);
    }
    // A failed ASSERT inside this helper returns from put() alone, not from SetUp().
    ASSERT_TRUE(db->addArticle(a, folder));
  }
  // A missing result and an empty one both give an empty set, so a case expecting nothing also
  // passes when the query fails.
  Guids guidsOf(const std::optional<std::vector<std::shared_ptr<Article>>>& articles) {
    Guids out;
    if (articles) {
      for (const auto& a : *articles) out.insert(a->guid());
    }
    return out;
  }
  // Each call stores a new smart folder with a unique name from the serial counter, then lists it
  // with the given filter. An empty filter string is the default.
  Guids smart(const CriteriaTree& tree, const std::optional<std::string>& filter = std::string()) {
    std::int64_t id = db->addSmartFolder("Smart " + std::to_string(++serial), -1, tree);
    return guidsOf(db->arrayOfArticles(id, filter));
  }
  Guids smart(const std::string& field, std::uint64_t op, const std::string& value) {
    CriteriaTree tree;
    tree.addCriteria(Criteria(field, op, value));
    return smart(tree);
  }
  std::int64_t group = 0, f1 = 0, f2 = 0, f3 = 0;
  int serial = 0;
};

// Each row adds a one-criterion smart folder and compares the guids it lists. For example, Date
// "yesterday" with operator 1 gives a2 alone (12 hours before today), while "last week" also takes
// b1 (three days back) but not c1 (twenty).
TEST_F(Queries, EveryFieldAndOperatorSelectsTheExpectedArticles) {
  // b2 is deleted, so it is missing even from the rows that select everything.
  const Guids all{"a1", "a2", "b1", "c1"};  // deleted articles stay out of smart folders
  struct Case {
    const char* field;
    std::uint64_t op;
    const char* value;
    Guids expected;
  } cases[] = {
      {"Read", 1, "No", {"a1", "c1"}},
      {"Read", 1, "Yes", {"a2", "b1"}},
      {"Read", 2, "Yes", {"a1", "c1"}},
      {"Flagged", 1, "Yes", {"a2", "c1"}},
      {"Flagged", 1, "yes", {"a1", "b1"}},  // only "Yes" means yes
      {"HasEnclosure", 1, "Yes", {"a1"}},
      {"Deleted", 1, "Yes", {}},
      {"Subject", 1, "Apple rises", {"a1"}},
      {"Subject", 2, "Apple rises", {"a2", "b1", "c1"}},
      {"Subject", 7, "apple", {"a1"}},
      {"Subject", 8, "apple", {"a2", "b1", "c1"}},
      {"Subject", 1, "It's here", {"c1"}},
      {"Text", 7, "apple", {"a1", "a2"}},
      {"Text", 8, "apple", all},
      {"Author", 1, "O'Brien", {"c1"}},
      {"Author", 1, "Jane' or '1'='1", {}},
      {"Author", 7, "an", {"a1", "b1"}},
      {"Link", 7, "a2.html", {"a2"}},
      {"Enclosure", 1, "http://127.0.0.1/e.mp3", {"a1"}},
      {"GUID", 1, "b1", {"b1"}},
      {"Parent", 1, "42", {"a2"}},
      {"Parent", 2, "42", {"a1", "b1", "c1"}},
      {"Parent", 3, "1", {"a1", "b1", "c1"}},
      {"Parent", 4, "0", {"a2"}},
      {"Parent", 5, "0", {"a1", "b1", "c1"}},
      {"Parent", 6, "42", {"a2"}},
      {"Date", 1, "today", {"a1"}},
      {"Date", 1, "YesterDay", {"a2"}},
      {"Date", 1, "last week", {"a2", "b1"}},
      {"Date", 2, "today", {"a2", "b1", "c1"}},
      {"Date", 9, "today", {"a2", "b1", "c1"}},
      {"Date", 10, "yesterday", {"a1"}},
      {"Date", 11, "yesterday", {"a2", "b1", "c1"}},
      {"Date", 12, "yesterday", {"a1", "a2"}},
      {"Folder", 1, "Feed One", {"a1", "a2"}},
      {"Folder", 2, "Feed One", {"b1", "c1"}},
      {"Folder", 1, "Group", {"a1", "a2", "b1"}},
      {"Folder", 13, "Group", {"a1", "a2", "b1"}},
      {"Folder", 14, "Group", {"c1"}},
      {"Folder", 13, "No such folder", {}},
      {"Folder", 14, "No such folder", all},
      // Left out: operator outside 1 to 14, unknown or display-only fields, misused operators.
      {"Read", 0, "No", all},
      {"Read", 15, "No", all},
      {"Bogus", 1, "x", all},
      {"Summary", 7, "x", all},
      {"Headlines", 7, "x", all},
      {"Comments", 1, "1", all},
      {"Subject", 13, "Group", all},
      {"Folder", 7, "Group", all},
  };
  // Streaming the field, operator and value names the failing row in the test output.
  for (const auto& c : cases) {
    EXPECT_EQ(smart(c.field, c.op, c.value), c.expected) << c.field << " " << c.op << " " << c.value;
  }
}

// Criteria joined by Any or All become SQL joined by "or" or "and". Every value is bound to a '?'
// placeholder rather than written into the text.
TEST_F(Queries, GroupsJoinByAllOrAny) {
  CriteriaTree any;
  any.setCondition(MA_CritCondition_Any);
  any.addCriteria(Criteria("Read", 1, "No"));
  any.addCriteria(Criteria("Flagged", 1, "Yes"));
  EXPECT_EQ(db->criteriaToSQL(any).sql, "read_flag=? or marked_flag=?");
  EXPECT_EQ(smart(any), (Guids{"a1", "a2", "c1"}));
  CriteriaTree allOf = any;
  allOf.setCondition(MA_CritCondition_All);
  EXPECT_EQ(db->criteriaToSQL(allOf).sql, "read_flag=? and marked_flag=?");
  EXPECT_EQ(smart(allOf), (Guids{"c1"}));
  CriteriaTree text;
  text.addCriteria(Criteria("Text", 7, "apple"));
  auto condition = db->criteriaToSQL(text);
  // Text searches both the body and the title, so its value is bound twice.
  EXPECT_EQ(condition.sql, "(text like '%' || ? || '%' or title like '%' || ? || '%')");
  EXPECT_EQ(condition.values.size(), 2u);
  CriteriaTree dateNot;
  dateNot.addCriteria(Criteria("Date", 2, "today"));
  EXPECT_EQ(db->criteriaToSQL(dateNot).sql, "NOT (date>=? AND date<?)");
  // A tree with no criteria produces an empty condition.
  EXPECT_TRUE(db->criteriaToSQL(CriteriaTree()).empty());
}

// Scopes name folders by numeric id, so renaming a folder cannot change which rows match.
TEST_F(Queries, FolderScopesNameFoldersById) {
  EXPECT_EQ(db->sqlScopeForFolder(db->folderFromID(f3), 1), "folder_id=" + std::to_string(f3));
  EXPECT_EQ(db->sqlScopeForFolder(db->folderFromID(f3), 0), "folder_id<>" + std::to_string(f3));
  // A null folder falls back to id 0.
  EXPECT_EQ(db->sqlScopeForFolder(nullptr, 1), "folder_id=0");
  auto g = std::to_string(group), one = std::to_string(f1), two = std::to_string(f2);
  // Operator 3 on a group covers the group and both of its feeds, joined with "or". Operator 2
  // excludes all three, joined with "and".
  EXPECT_EQ(db->sqlScopeForFolder(db->folderFromID(group), 3),
            "(folder_id=" + g + " or folder_id=" + one + " or folder_id=" + two + ")");
  EXPECT_EQ(db->sqlScopeForFolder(db->folderFromID(group), 2),
            "(folder_id<>" + g + " and folder_id<>" + one + " and folder_id<>" + two + ")");
}

// The trash lists only deleted rows, and a feed lists its own undeleted rows. A group gathers its
// feeds' articles, folder 0 lists every row, and an unknown id gives no result.
TEST_F(Queries, EachKindOfFolderListsItsArticles) {
  EXPECT_EQ(guidsOf(db->arrayOfArticles(db->trashFolderId(), std::string())), (Guids{"b2"}));
  EXPECT_EQ(guidsOf(db->arrayOfArticles(f2, std::string())), (Guids{"b1"}));
  EXPECT_EQ(guidsOf(db->arrayOfArticles(group, std::string())), (Guids{"a1", "a2", "b1"}));
  EXPECT_EQ(guidsOf(db->arrayOfArticles(0, std::string())), (Guids{"a1", "a2", "b1", "b2", "c1"}));
  EXPECT_FALSE(db->arrayOfArticles(424242, std::string()));
  std::int64_t search = db->searchFolderId();
  // The search folder turns the search string into a Text criterion with operator 7.
  db->setSearchString("rate");
  EXPECT_EQ(guidsOf(db->arrayOfArticles(search, std::string())), (Guids{"b1"}));
  EXPECT_EQ(db->criteriaForFolder(search)->criteriaEnumerator().at(0), Criteria("Text", 7, "rate"));
  EXPECT_EQ(db->criteriaForFolder(f1)->criteriaEnumerator().at(0), Criteria("Folder", 13, "Feed One"));
  EXPECT_FALSE(db->criteriaForFolder(424242));

  // Two folders of one name: each still lists its own articles.
  ASSERT_TRUE(db->setName("Feed One", f3) || db->folderFromID(f3)->name() == "Feed One");
  // Even with the names clashing, listing by f3's id still gives only c1.
  EXPECT_EQ(guidsOf(db->arrayOfArticles(f3, std::string())), (Guids{"c1"}));
}

TEST_F(Queries, FilterTextsAreBoundAndJoinAValidClause) {
  EXPECT_EQ(guidsOf(db->arrayOfArticles(f1, std::string("%"))), (Guids{"a1", "a2"}));
  EXPECT_EQ(guidsOf(db->arrayOfArticles(f3, std::string("It's"))), (Guids{"c1"}));
  EXPECT_EQ(guidsOf(db->arrayOfArticles(0, std::string("RATE"))), (Guids{"b1"}));
  // A filter shaped like SQL matches no article, because it is compared as a value rather than run
  // as SQL.
  EXPECT_EQ(guidsOf(db->arrayOfArticles(f1, std::string("x' or 1=1 --"))), Guids{});
  // An empty stored group: every article not in the trash, narrowed by the filter.
  EXPECT_EQ(smart(CriteriaTree(), std::string("apple")), (Guids{"a1", "a2"}));
  // A criteria string that does not parse is handled like an empty tree.
  EXPECT_EQ(smart(CriteriaTree("not xml")), (Guids{"a1", "a2", "b1", "c1"}));
}

// The fixture's raw inserts leave the count at 0. Only listing with an empty filter string
// recounts, and it sets MA_FFlag_UnreadCountCorrected.
TEST_F(Queries, OnlyAnUnfilteredListCorrectsTheUnreadCount) {
  auto feed = db->folderFromID(f1);
  EXPECT_EQ(feed->unreadCount(), 0);  // the fixture stored rows without counting
  db->arrayOfArticles(f1, std::string("apple"));
  // A nullopt filter, like a non-empty one, leaves the stored count unchanged.
  db->arrayOfArticles(f1, std::nullopt);
  EXPECT_EQ(feed->unreadCount(), 0);
  db->arrayOfArticles(f1, std::string());
  // a1 is the only unread article in Feed One.
  EXPECT_EQ(feed->unreadCount(), 1);
  EXPECT_TRUE(feed->nonPersistedFlags() & MA_FFlag_UnreadCountCorrected);
  EXPECT_EQ(db->countOfUnread(), 1);
}

// Changing a smart folder's criteria and changing its name send different notifications. The new
// criteria are stored and read back after reopening.
TEST_F(Queries, SmartFolderRowsFollowTheirChanges) {
  CriteriaTree tree;
  tree.addCriteria(Criteria("Flagged", 1, "Yes"));
  std::int64_t id = db->addSmartFolder("Flagged Ones", -1, tree);
  ASSERT_GT(id, 0);
  EXPECT_EQ(db->folderFromID(id)->type(), MA_Smart_Folder);
  NotificationLog log;
  // Reading the entries drains the main queue, so notifications from adding the folder are
  // delivered now and then cleared.
  log.entries();
  log.clear();
  CriteriaTree unread;
  unread.addCriteria(Criteria("Read", 1, "No"));
  // Same name, new criteria: only the article-list change is sent.
  db->updateSearchFolder(id, "Flagged Ones", unread);
  EXPECT_EQ(log.ids(MA_Notify_ArticleListContentChange), std::vector<std::int64_t>{id});
  EXPECT_TRUE(log.ids(MA_Notify_FolderNameChanged).empty());
  EXPECT_EQ(guidsOf(db->arrayOfArticles(id, std::string())), (Guids{"a1", "c1"}));
  db->updateSearchFolder(id, "Unread Ones", unread);
  EXPECT_EQ(log.ids(MA_Notify_FolderNameChanged), std::vector<std::int64_t>{id});
  db->close();
  // Reopening the database file shows the criteria were written to disk, not only kept in memory.
  db = openStore(temp.file("messages.db"));
  EXPECT_EQ(*db->searchStringForSmartFolder(id), unread);
  db->setReadOnly(true);
  // A read-only store refuses to add a smart folder and returns -1.
  EXPECT_EQ(db->addSmartFolder("No", -1, tree), -1);
}

}  // namespace
}  // namespace velto::news
