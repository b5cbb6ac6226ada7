/*
 * Checks the feed parsers on RSS 2.0, RSS 0.91, RDF and Atom input: header fields, item fields,
 * fallbacks to channel values, and the order of items. A table compares RichXMLParser and
 * VeltoXMLParser on which documents each accepts. Further tests show where VeltoXMLParser differs
 * in authors, media groups and untitled items. A last test shows that a second item pass after a
 * parse throws.
 */
#include <gtest/gtest.h>

#include "FetchTestSupport.h"
#include "VeltoRSSFeedReader/fetch/FeedParser.h"

namespace velto::news {
namespace {

using testing::readFixture;

// A missing date maps to -1, so it never equals an expected timestamp and shows as -1 in the
// failure message.
double secs(const std::optional<Date>& d) { return d ? secondsSince1970(*d) : -1; }

TEST(RichXMLParser, Rss2Channel) {
  RichXMLParser p;
  ASSERT_TRUE(p.parseRichXML(readFixture("rss2.xml")));
  // The entity in the channel title comes back decoded.
  EXPECT_EQ(p.title(), "Example & News");
  EXPECT_EQ(p.link(), "http://news.example.org/");
  EXPECT_EQ(p.description(), "All the news");
  EXPECT_EQ(secs(p.lastModified()), 1055217600.0);
  ASSERT_EQ(p.items().size(), 6u);
}

TEST(RichXMLParser, Rss2Items) {
  RichXMLParser p;
  ASSERT_TRUE(p.parseRichXML(readFixture("rss2.xml")));
  // items() is copied into a local, so the references taken below stay valid whatever items()
  // returns.
  auto items = p.items();
  const FeedItem& first = items[0];
  EXPECT_EQ(first.title(), "First story");
  EXPECT_EQ(first.link(), "http://news.example.org/1");
  EXPECT_EQ(first.guid(), "story-1");
  EXPECT_EQ(first.author(), "Ann, Bob");
  EXPECT_EQ(first.enclosure(), "http://news.example.org/a.mp3");
  EXPECT_EQ(secs(first.date()), 1055217600.0);
  // Encoded content wins, and its relative anchor is resolved against the channel link.
  EXPECT_EQ(first.feedItemDescription(), "<p>Full text <a href=\"http://news.example.org/more.html\">more</a></p>");

  const FeedItem& second = items[1];
  EXPECT_EQ(second.feedItemDescription(), "Encoded first");  // a later description is ignored
  EXPECT_EQ(second.link(), "http://news.example.org/permalink/2");
  EXPECT_EQ(second.author(), "Ann");  // "ann" is the same name
  EXPECT_FALSE(second.date());

  const FeedItem& third = items[2];
  EXPECT_EQ(third.link(), "http://news.example.org/");  // the channel's link
  EXPECT_EQ(third.enclosure(), "http://news.example.org/v.mp4");
  EXPECT_EQ(third.feedItemDescription(), "No link here");

  EXPECT_EQ(items[3].title(), "First line");
  // The same escaped text stays escaped in a description but is decoded in a title.
  EXPECT_EQ(items[4].feedItemDescription(), "a &lt; b");
  EXPECT_EQ(items[4].title(), "a < b");
  EXPECT_EQ(items[5].feedItemDescription(), "a < b");
}

TEST(RichXMLParser, Rss091) {
  RichXMLParser p;
  // The DOCTYPE names an external DTD by URL. The parse still succeeds on the data given.
  ASSERT_TRUE(p.parseRichXML(
      "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\n<!DOCTYPE rss PUBLIC \"-//Netscape Communications//DTD RSS 0.91//EN\" "
      "\"http://my.netscape.com/publish/formats/rss-0.91.dtd\">\n<rss version=\"0.91\"><channel><title>Old</title>"
      "<link>http://old.example.org/</link><language>en</language><item><title>One</title>"
      "<link>http://old.example.org/1</link><description>First</description></item><item><title>Two</title>"
      "</item></channel></rss>"));
  auto items = p.items();
  ASSERT_EQ(items.size(), 2u);
  EXPECT_EQ(items[0].link(), "http://old.example.org/1");
  EXPECT_EQ(items[0].feedItemDescription(), "First");
  // Item Two has no link, so it takes the channel link, and with no guid its guid is empty.
  EXPECT_EQ(items[1].link(), "http://old.example.org/");
  EXPECT_EQ(items[1].guid(), "");
}

TEST(RichXMLParser, RdfFollowsTheSequence) {
  RichXMLParser p;
  ASSERT_TRUE(p.parseRichXML(readFixture("rdf.xml")));
  EXPECT_EQ(p.title(), "RDF Site");
  // This is one hour before the item date checked below: 1055217600 − 3600 = 1055214000.
  EXPECT_EQ(secs(p.lastModified()), 1055214000.0);
  auto items = p.items();
  ASSERT_EQ(items.size(), 3u);
  // The expected order is C, A, B, the order set by the RDF sequence.
  EXPECT_EQ(items[0].title(), "C");
  EXPECT_EQ(items[1].title(), "A");
  EXPECT_EQ(items[2].title(), "B");
  EXPECT_EQ(items[0].author(), "Carol");
  EXPECT_EQ(secs(items[1].date()), 1055217600.0);
}

TEST(RichXMLParser, AtomBasesAuthorsAndDates) {
  RichXMLParser p;
  ASSERT_TRUE(p.parseRichXML(readFixture("atom.xml")));
  EXPECT_EQ(p.title(), "Atom & Feed");
  EXPECT_EQ(p.description(), "An Atom test");
  EXPECT_EQ(p.link(), "http://atom.example.org/blog/");
  auto items = p.items();
  ASSERT_EQ(items.size(), 3u);

  const FeedItem& before = items[0];  // precedes the feed's link and author
  // Because this entry comes before the feed's link, its relative href is left as written. It gets
  // no feed author either: feed-level values only reach entries read after them.
  EXPECT_EQ(before.link(), "rel/before.html");
  EXPECT_EQ(before.author(), "");
  EXPECT_EQ(before.guid(), "urn:before");

  const FeedItem& dated = items[1];
  EXPECT_EQ(dated.author(), "Ann");
  EXPECT_EQ(dated.link(), "http://atom.example.org/blog/posts/1.html");
  EXPECT_EQ(dated.enclosure(), "http://atom.example.org/blog/files/a.mp3");
  // 1577923200 is 2020-01-02 00:00:00 UTC, that is 1577836800 + 86400.
  EXPECT_EQ(secs(dated.date()), 1577923200.0);  // the later of updated and created
  EXPECT_EQ(dated.feedItemDescription(), "<img src=\"http://atom.example.org/blog/img/x.png\">");

  const FeedItem& own = items[2];
  // This entry resolves its link against a base on another host, not against the feed link.
  EXPECT_EQ(own.link(), "http://other.example.net/base/page.html");
  EXPECT_EQ(own.author(), "Bob, carol@example.net");
  EXPECT_EQ(secs(own.date()), 1577923200.0);
  // xhtml content is kept as markup, including its own content element.
  EXPECT_NE(own.feedItemDescription().find("<content type=\"xhtml\">"), std::string::npos);
  EXPECT_NE(own.feedItemDescription().find("<p>Hi</p>"), std::string::npos);
}

struct DocumentCase {
  const char* name;
  std::string data;
  bool rich;   // RichXMLParser's answer
  bool velto;  // VeltoXMLParser's answer
};

class DocumentTable : public ::testing::TestWithParam<DocumentCase> {};

TEST_P(DocumentTable, Accepts) {
  const auto& c = GetParam();
  RichXMLParser rich;
  VeltoXMLParser velto;
  // Both parsers read the same data, and each answer is checked separately.
  EXPECT_EQ(rich.parseRichXML(c.data), c.rich) << c.name;
  EXPECT_EQ(velto.parseRichXML(c.data), c.velto) << c.name;
}

// The rich parser accepts an Atom feed that has only a link and a date, while the Velto parser
// needs a title. A channel with items but no header fields is refused by both. caseName turns each
// label into a valid gtest name.
INSTANTIATE_TEST_SUITE_P(
    Documents, DocumentTable,
    ::testing::Values(
        DocumentCase{"html root", "<html><head><title>x</title></head></html>", false, false},
        DocumentCase{"empty", "", false, false},
        DocumentCase{"no channel", "<rss><item><title>x</title></item></rss>", false, false},
        DocumentCase{"empty channel", "<rss><channel><item><title>x</title></item></channel></rss>", false, false},
        // An undeclared entity fails the strict reading; the lenient one repairs it.
        DocumentCase{"undeclared entity",
                     "<rss><channel><title>A &nbsp; B</title><item><title>x</title></item></channel></rss>", true,
                     true},
        // A tag name mismatch (76) ends the parse; the second parser retries it.
        DocumentCase{"tag mismatch", "<rss><channel><title>T</title><item><title>x</item></channel></rss>", false,
                     true},
        DocumentCase{"atom link and date only",
                     "<feed xmlns=\"http://www.w3.org/2005/Atom\"><link href=\"http://a/\"/>"
                     "<updated>2020-01-01T00:00:00Z</updated></feed>",
                     true, false},
        DocumentCase{"atom with title",
                     "<feed xmlns=\"http://www.w3.org/2005/Atom\"><title>T</title><link href=\"http://a/\"/></feed>",
                     true, true}),
    [](const auto& info) { return testing::caseName(info.param.name); });

// Unlike the rich parser, which merged "ann" into "Ann", this one keeps duplicate and untrimmed
// creators and takes no enclosure from media:group.
TEST(VeltoXMLParser, DiffersInAuthorsAndMediaGroups) {
  VeltoXMLParser p;
  ASSERT_TRUE(p.parseRichXML(
      "<rss xmlns:dc=\"http://purl.org/dc/elements/1.1/\" xmlns:media=\"http://search.yahoo.com/mrss/\">"
      "<channel><title>T</title><item><title>x</title><dc:creator>Ann</dc:creator><dc:creator>Ann</dc:creator>"
      "<media:group><media:content url=\"http://m/v.mp4\"/></media:group></item>"
      "<item><title>y</title><dc:creator>  Bob </dc:creator></item></channel></rss>"));
  ASSERT_EQ(p.items().size(), 2u);
  EXPECT_EQ(p.items()[0].author(), "Ann, Ann");
  EXPECT_EQ(p.items()[0].enclosure(), "");
  EXPECT_EQ(p.items()[1].author(), "  Bob ");
}

// For an item without a title, tags are stripped and entities decoded from the description, and
// only its first line becomes the title. An empty item gets the placeholder.
TEST(VeltoXMLParser, UntitledItemTakesTheFirstLineOfItsBody) {
  VeltoXMLParser p;
  ASSERT_TRUE(p.parseRichXML("<rss><channel><title>T</title><item><description>&lt;b&gt;Bold&lt;/b&gt; start\n"
                             "rest</description></item><item/></channel></rss>"));
  ASSERT_EQ(p.items().size(), 2u);
  EXPECT_EQ(p.items()[0].title(), "Bold start");
  EXPECT_EQ(p.items()[1].title(), "(No title)");
}

TEST(FeedDocumentParser, ASecondItemPassIsAProgrammingError) {
  RichXMLParser p;
  ASSERT_TRUE(p.parseRichXML(readFixture("rss2.xml")));
  // The guard fires before the null argument is used. Both entry points are called to show that
  // each is guarded on its own.
  EXPECT_THROW(p.initRSSFeedItems(nullptr), std::logic_error);
  EXPECT_THROW(p.initAtomFeed(nullptr), std::logic_error);
}

}  // namespace
}  // namespace velto::news
