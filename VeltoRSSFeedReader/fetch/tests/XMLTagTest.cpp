/*
 * Tests the tag scanner XMLTag::parserFromData and VeltoXMLParser::extractFeeds on short HTML
 * snippets. The table checks which tag names the scanner yields: names come out lowercased,
 * closing tags keep a leading "/", comments and declarations are skipped, and scanning stops at
 * control characters other than tab, newline and carriage return. The other tests check attribute
 * parsing. They also check that extractFeeds returns the hrefs of the feed links in the head, in
 * page order, and gives false when there are none or when the document is itself a feed.
 */
#include <gtest/gtest.h>

#include "VeltoRSSFeedReader/fetch/FeedParser.h"
#include "VeltoRSSFeedReader/fetch/XMLTag.h"

namespace velto::news {
namespace {

struct TagCase {
  const char* data;
  std::vector<std::string> names;
};

class TagScannerTable : public ::testing::TestWithParam<TagCase> {};

TEST_P(TagScannerTable, Names) {
  std::vector<std::string> names;
  for (const auto& t : XMLTag::parserFromData(GetParam().data)) names.push_back(t.name);
  EXPECT_EQ(names, GetParam().names) << GetParam().data;
}

// "<h1>" yields "h", so a tag name ends at the first digit; "<br/>" yields plain "br".
INSTANTIATE_TEST_SUITE_P(
    Cases, TagScannerTable,
    ::testing::Values(TagCase{"<head></head>", {"head", "/head"}}, TagCase{"<!-- c --><p>", {"p"}},
                      TagCase{"<!DOCTYPE html><HTML>", {"html"}}, TagCase{"<h1>x</h1>", {"h", "/h"}},
                      TagCase{"<a title=\"x>y\">", {"a"}},  // ">" ends the tag even inside quotes
                      TagCase{"\"<b>\"<i>", {"i"}},           // "<" inside quotes starts nothing
                      TagCase{"<br/>", {"br"}}, TagCase{"", {}},
                      TagCase{"<a>\x01\x02\x03\x04\x05\x06\x07\x08\x0b\x0c<b>", {"a"}},  // not text: stop
                      TagCase{"<a>\t\n\r<b>", {"a", "b"}}));

TEST(XMLTag, LinkTagAttributes) {
  auto tags = XMLTag::parserFromData(
      "<LINK REL=\"alternate\" type=\"application/rss+xml\" href=\"http://h/feed.xml\" title=\"A B\">");
  ASSERT_EQ(tags.size(), 1u);
  // Tag names and attribute names alike come out in lower case ("LINK", "REL").
  EXPECT_EQ(tags[0].name, "link");
  EXPECT_EQ(tags[0].attributes.at("rel"), "alternate");
  EXPECT_EQ(tags[0].attributes.at("type"), "application/rss+xml");
  EXPECT_EQ(tags[0].attributes.at("href"), "http://h/feed.xml");
  EXPECT_EQ(tags[0].attributes.at("title"), "A B");
}

TEST(XMLTag, ValueRulesAndRepeatedNames) {
  // Spaces around "=" are allowed, an unquoted value runs up to white space, and a repeated name
  // keeps its last value.
  auto tags = XMLTag::parserFromData("<meta a = x b=\"1\" b=\"2\" c=/path>");
  ASSERT_EQ(tags.size(), 1u);
  EXPECT_EQ(tags[0].attributes.at("a"), "x");
  EXPECT_EQ(tags[0].attributes.at("b"), "2");
  EXPECT_EQ(tags[0].attributes.at("c"), "");  // an unquoted "/" ends the value
}

TEST(ExtractFeeds, HeadLinksInPageOrder) {
  std::vector<std::string> feeds;
  EXPECT_TRUE(VeltoXMLParser::extractFeeds(
      "<html><head><link rel=alternate type=\"application/rss+xml\" href=\"/rss.xml\">"
      "<link type=\"application/atom+xml\" href=\"comments.atom\"><link type=\"Application/RSS+XML\" href=\"x\">"
      "</head><body><link type=\"application/rss+xml\" href=\"late.xml\"></body></html>",
      feeds));
  // The type is matched exactly, so "Application/RSS+XML" is skipped, and the link in the body
  // lies past the head and is ignored; hrefs are returned as written, not resolved.
  EXPECT_EQ(feeds, (std::vector<std::string>{"/rss.xml", "comments.atom"}));
}

TEST(ExtractFeeds, FeedsAfterTheHeadAndFeedDocumentsGiveFalse) {
  std::vector<std::string> feeds;
  EXPECT_FALSE(VeltoXMLParser::extractFeeds(
      "<html><head></head><body><link type=\"application/rss+xml\" href=\"late.xml\"></body>", feeds));
  // A false result leaves the output vector empty here.
  EXPECT_TRUE(feeds.empty());
  // An rss root or an Atom feed root is a feed itself, so there is no page to extract links from.
  EXPECT_FALSE(VeltoXMLParser::extractFeeds("<?xml version=\"1.0\"?><rss><channel></channel></rss>", feeds));
  EXPECT_FALSE(VeltoXMLParser::extractFeeds("<feed xmlns=\"http://www.w3.org/2005/Atom\"></feed>", feeds));
}

}  // namespace
}  // namespace velto::news
