// OPML export and import, checked against a second OPML reader when one is installed.
#include <cstdio>
#include <fstream>

#include "StoreTestSupport.h"
#include "VeltoRSSFeedReader/store/Opml.h"

namespace velto::news {
namespace {

// The fixture builds a group at the top level. The group holds an RSS feed whose name, URL and
// description contain XML-significant characters and non-ASCII bytes, plus an Open Reader feed and
// a smart folder. A separate plain feed sits at the top level. Only the ids the tests check are
// kept.
class Opml : public testing::StoreTest {
 protected:
  void SetUp() override {
    StoreTest::SetUp();
    // A parent of -1 puts the group at the top level, which topLevel() later lists through
    // arrayOfFolders(-1).
    group = db->addFolder(-1, -1, "R&D <News>", MA_Group_Folder, true);
    // The ampersand, the quotes and the '&' between query parameters must each come out escaped
    // exactly once in the exported attributes.
    feedA = db->addRSSFolder("Caf\xC3\xA9 & \"Bar\"", group, -1, "http://127.0.0.1/caf\xC3\xA9.xml?a=1&b=2");
    db->setHomePage("http://127.0.0.1/home", feedA);
    // The "<b>" must survive as plain text, both in the description attribute and after reimport.
    db->setDescription("D\xC3\xA9j\xC3\xA0 vu <b>", feedA);
    // This feed is exported with type "rss" and comes back from import as an ordinary RSS folder.
    feedB = db->addOpenReaderFolder("Remote", group, -1, "http://127.0.0.1/remote.xml", "feed/1");
    CriteriaTree tree;
    tree.addCriteria(Criteria("Read", 1, "No"));
    // The smart folder is not a subscription, so it never adds to the exported or imported counts.
    db->addSmartFolder("Smart inside", group, tree);
    plain = addFeed("Plain");
  }
  std::vector<std::shared_ptr<Folder>> topLevel() { return db->arrayOfFolders(-1); }
  std::int64_t group = 0, feedA = 0, feedB = 0, plain = 0;
};

// When groups are written, the group becomes a text-only outline wrapping its feeds. When they are
// not, only the feeds are written.
TEST_F(Opml, ExportWithAndWithoutGroups) {
  std::int64_t count = 0;
  // The count is an out parameter. It is 2 here, for feedA and feedB; the smart folder in the
  // group is not counted.
  std::string grouped = Export::opmlDocumentFromFolders({db->folderFromID(group)}, true, count);
  EXPECT_EQ(count, 2);
  EXPECT_NE(grouped.find("<outline text=\"R&amp;D &lt;News&gt;\">"), std::string::npos) << grouped;
  EXPECT_EQ(grouped.find("&amp;amp;"), std::string::npos);  // escaped once
  EXPECT_NE(grouped.find("caf\xC3\xA9.xml?a=1&amp;b=2"), std::string::npos);  // Unicode kept
  EXPECT_NE(grouped.find("type=\"rss\" text=\"Remote\""), std::string::npos);
  EXPECT_NE(grouped.find("<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>"), std::string::npos);
  EXPECT_NE(grouped.find("<dateCreated>"), std::string::npos);
  // The count is still 2 without groups: flattening drops the group's outline but none of its
  // feeds.
  std::string flat = Export::opmlDocumentFromFolders({db->folderFromID(group)}, false, count);
  EXPECT_EQ(count, 2);
  EXPECT_EQ(flat.find("R&amp;D"), std::string::npos);
  EXPECT_NE(flat.find("htmlUrl=\"\""), std::string::npos);  // the Open Reader feed has no home page
}

// The round trip goes through a file into a second, empty store, then checks names, nesting, URLs,
// home page and description.
TEST_F(Opml, ExportThenImportGivesTheSameSubscriptions) {
  std::string file = temp.file("subs.opml");
  auto written = Export::exportToFile(file, topLevel(), true);
  ASSERT_TRUE(written);
  // Three subscriptions: the two feeds in the group plus the top-level Plain feed.
  EXPECT_EQ(*written, 3);

  // The second store lives in its own temporary folder, so both databases stay open side by side.
  testing::TempFolder other;
  auto fresh = openStore(other.file("messages.db"));
  ASSERT_TRUE(fresh);
  // Clearing first leaves the import's summary as the only alert to check.
  alerts->clear();
  auto imported = Import::importFromFile(file, *fresh);
  ASSERT_TRUE(imported);
  EXPECT_EQ(*imported, 3);
  ASSERT_EQ(alerts->count(), 1u);
  EXPECT_EQ(alerts->shown()[0].messageText, "3 subscriptions successfully imported");
  // Finding folders by their unescaped names shows import reversed every entity that export wrote.
  auto g = fresh->folderFromName("R&D <News>");
  ASSERT_TRUE(g);
  EXPECT_EQ(g->type(), MA_Group_Folder);
  auto a = fresh->folderFromName("Caf\xC3\xA9 & \"Bar\"");
  ASSERT_TRUE(a);
  EXPECT_EQ(a->parentId(), g->itemId());
  EXPECT_EQ(a->feedURL(), "http://127.0.0.1/caf\xC3\xA9.xml?a=1&b=2");
  EXPECT_EQ(a->homePage(), "http://127.0.0.1/home");
  EXPECT_EQ(a->feedDescription(), "D\xC3\xA9j\xC3\xA0 vu <b>");
  EXPECT_EQ(fresh->folderFromName("Remote")->type(), MA_RSS_Folder);
  // Plain was exported outside any group, so it is imported at the top level.
  EXPECT_EQ(fresh->folderFromName("Plain")->parentId(), -1);
  fresh->close();
}

// The exported file is read by an external Python script using lxml; the test is skipped when that
// module cannot be imported.
TEST_F(Opml, ASecondReaderSeesWhatWeWrote) {
  if (std::system("/usr/bin/python3 -c 'import lxml' >/dev/null 2>&1") != 0) GTEST_SKIP() << "python3-lxml missing";
  std::string file = temp.file("subs.opml");
  ASSERT_TRUE(Export::exportToFile(file, topLevel(), true));
  // VELTO_TEST_FIXTURES is a string-literal macro, so it joins the neighbouring literals at
  // compile time.
  std::string command = std::string("/usr/bin/python3 ") + VELTO_TEST_FIXTURES "/read_opml.py " + file;
  FILE* pipe = popen(command.c_str(), "r");
  ASSERT_TRUE(pipe);
  std::string out;
  char buffer[512];
  while (fgets(buffer, sizeof buffer, pipe)) out += buffer;
  // A non-zero exit from the script fails the test and prints whatever it wrote.
  ASSERT_EQ(pclose(pipe), 0) << out;
  // The script prints one line per outline, with its nesting depth second. The smart folder has no
  // line, and Plain's URL comes from addFeed's name-based pattern.
  EXPECT_EQ(out,
            "group|0|R&D <News>\n"
            "feed|1|rss|Caf\xC3\xA9 & \"Bar\"|http://127.0.0.1/caf\xC3\xA9.xml?a=1&b=2|http://127.0.0.1/home|"
            "D\xC3\xA9j\xC3\xA0 vu <b>\n"
            "feed|1|rss|Remote|http://127.0.0.1/remote.xml||Remote\n"
            "feed|0|rss|Plain|http://127.0.0.1/Plain.xml||\n");
}

// The imported file overlaps the existing store, so this checks how new outlines are matched
// against, or added beside, what is already there.
TEST_F(Opml, ImportMergesWithWhatIsThere) {
  std::string file = temp.file("in.opml");
  std::ofstream(file) << R"(<?xml version="1.0" encoding="UTF-8"?>
<opml version="1.0"><head><title>x</title></head><body>
  <outline text="R&amp;D &lt;News&gt;">
    <outline text="Known" xmlUrl="http://127.0.0.1/remote.xml" htmlUrl="http://127.0.0.1/new-home" description="New"/>
    <outline text="  Spaced &amp;eacute;  " xmlUrl="http://127.0.0.1/spaced.xml"/>
  </outline>
  <outline text="Plain" xmlUrl="http://127.0.0.1/other-plain.xml" description="Caf&#233;"/>
  <outline text="" title="By Title" xmlUrl="http://127.0.0.1/title.xml"/>
  <outline text="" xmlUrl="http://127.0.0.1/empty.xml"/>
  <outline xmlUrl="http://127.0.0.1/nameless.xml"><outline text="Inside" xmlUrl="http://127.0.0.1/inside.xml"/></outline>
</body></opml>)";
  auto result = Import::importFromFile(file, *db);
  ASSERT_TRUE(result);
  // Four new feeds: spaced, other-plain, title and empty. The Known outline updates feedB instead
  // of adding, and the outline without a text attribute is dropped along with its child.
  EXPECT_EQ(*result, 4);
  // The feed is matched by its URL, so it keeps its stored name "Remote" but takes the file's home
  // page and description.
  auto known = db->folderFromID(feedB);
  EXPECT_EQ(known->name(), "Remote");
  EXPECT_EQ(known->homePage(), "http://127.0.0.1/new-home");
  EXPECT_EQ(known->feedDescription(), "New");
  auto spaced = db->folderFromFeedURL("http://127.0.0.1/spaced.xml");
  ASSERT_TRUE(spaced);
  // The name has its surrounding spaces trimmed. The HTML entity left over after XML unescaping is
  // then decoded as well.
  EXPECT_EQ(spaced->name(), "Spaced \xC3\xA9");
  // The enclosing outline matched the existing group by name, so no second group was created.
  EXPECT_EQ(spaced->parentId(), group);
  auto second = db->folderFromFeedURL("http://127.0.0.1/other-plain.xml");
  // A new feed whose name is already taken gets the suffix " (1)".
  EXPECT_EQ(second->name(), "Plain (1)");
  EXPECT_EQ(second->feedDescription(), "Caf\xC3\xA9");
  // With an empty text attribute, the title attribute supplies the name.
  EXPECT_EQ(db->folderFromFeedURL("http://127.0.0.1/title.xml")->name(), "By Title");
  EXPECT_EQ(db->folderFromFeedURL("http://127.0.0.1/empty.xml")->name(), "");
  // An outline lacking a text attribute is skipped even though it has an xmlUrl, and so are the
  // outlines nested inside it.
  EXPECT_FALSE(db->folderFromFeedURL("http://127.0.0.1/nameless.xml"));
  EXPECT_FALSE(db->folderFromFeedURL("http://127.0.0.1/inside.xml"));
}

// Failures show a critical alert and return no value. A well-formed file with no outlines succeeds
// with 0, and read-only stores import nothing.
TEST_F(Opml, BadFilesAreReportedAndChangeNothing) {
  auto before = db->arrayOfAllFolders().size();
  // A missing file yields no value and one critical alert whose informative text names the file.
  auto missing = Import::importFromFile(temp.file("missing.opml"), *db);
  ASSERT_FALSE(missing);
  ASSERT_EQ(alerts->count(), 1u);
  EXPECT_EQ(alerts->shown()[0].style, AlertStyle::Critical);
  EXPECT_NE(alerts->shown()[0].informativeText.find("missing.opml"), std::string::npos);

  // The outline element is never closed, so the XML parser fails.
  std::ofstream(temp.file("broken.opml")) << "<opml><body><outline text='x' xmlUrl='http://127.0.0.1/x'></body>";
  EXPECT_FALSE(Import::importFromFile(temp.file("broken.opml"), *db));
  EXPECT_EQ(alerts->count(), 2u);
  // The error alert: its message from the "body" key, its text from the "title" key, one "Ok".
  EXPECT_EQ(alerts->shown()[1].messageText, "Error importing subscriptions");
  EXPECT_EQ(alerts->shown()[1].informativeText.rfind("The subscription list could not be read.", 0), 0u);
  EXPECT_EQ(alerts->shown()[1].buttons, (std::vector<std::string>{"Ok"}));
  EXPECT_EQ(alerts->shown()[1].style, AlertStyle::Critical);

  // Well-formed XML that is not OPML is not an error: it imports 0 and still reports the count.
  std::ofstream(temp.file("other.xml")) << "<rss><channel/></rss>";
  auto none = Import::importFromFile(temp.file("other.xml"), *db);
  ASSERT_TRUE(none);
  EXPECT_EQ(*none, 0);
  EXPECT_EQ(alerts->shown().back().messageText, "0 subscriptions successfully imported");
  EXPECT_EQ(db->arrayOfAllFolders().size(), before);

  // A read-only source store can still be exported.
  db->setReadOnly(true);
  std::string file = temp.file("subs.opml");
  ASSERT_TRUE(Export::exportToFile(file, topLevel(), false));
  testing::TempFolder other;
  auto fresh = openStore(other.file("messages.db"));
  fresh->setReadOnly(true);
  // A read-only target imports 0 rather than failing; value_or(-1) makes a failure show up as -1.
  EXPECT_EQ(Import::importFromFile(file, *fresh).value_or(-1), 0);
  fresh->close();

  // A file under folders that do not exist cannot be written, and export returns an empty result.
  EXPECT_FALSE(Export::exportToFile(temp.file("no/such/folder/subs.opml"), topLevel(), true));
}

}  // namespace
}  // namespace velto::news
