/*
 * Checks FeedDiscoverer, which finds feed links in an HTML page and resolves them against the page
 * address. A table puts one tag into a fixed page head and compares the absolute URLs found.
 * Single tests cover titles, links in the body, documentHasFeeds, logging of an empty buffer, and
 * reading random bytes without a crash.
 */
#include <gtest/gtest.h>

#include "VeltoRSSFeedReader/fetch/FeedDiscoverer.h"
#include "platform/core/Log.h"

namespace velto::news {
namespace {

// The base is a page inside /blog/, so "feed.xml" resolves to /blog/feed.xml while "/feed.rss"
// resolves to the site root. The parse result is dereferenced unchecked because the literal is
// fixed.
Url base() { return *Url::parse("http://site.example.org/blog/index.html"); }

// Builds a new discoverer for each page and returns the absolute strings in the order they were
// found, duplicates included.
std::vector<std::string> found(const std::string& page) {
  FeedDiscoverer d(page, base());
  std::vector<std::string> out;
  for (const auto& f : d.feedURLs()) out.push_back(f.absoluteURL().absoluteString());
  return out;
}

struct LinkCase {
  const char* link;
  std::vector<std::string> expected;
};

class DiscoveryTable : public ::testing::TestWithParam<LinkCase> {};

TEST_P(DiscoveryTable, Finds) {
  // The link under test is placed in the head between a title and an empty body.
  std::string page = std::string("<html><head><title>t</title>") + GetParam().link + "</head><body></body></html>";
  EXPECT_EQ(found(page), GetParam().expected) << GetParam().link;
}

// Attribute names and values match whatever their case. A rel of " alternate " is trimmed, but
// "alternate stylesheet" is refused. text/xml is accepted and text/html is not. The RDF link is
// kept for one path and dropped for the other. A missing or space-containing href and any <a> tag
// give nothing. A scheme-relative href takes http from the base. A link given twice is reported
// twice.
INSTANTIATE_TEST_SUITE_P(
    Links, DiscoveryTable,
    ::testing::Values(
        LinkCase{"<link REL=\"Alternate\" TYPE=\"Application/RSS+XML\" href=\"/feed.rss\">",
                 {"http://site.example.org/feed.rss"}},
        LinkCase{"<link rel=\"alternate\" type=\"application/atom+xml\" href=\"feed.xml\">",
                 {"http://site.example.org/blog/feed.xml"}},
        LinkCase{"<link rel=\"alternate\" type=\"application/rdf+xml\" href=\"/data/index.rdf\">", {}},
        LinkCase{"<link rel=\"alternate\" type=\"application/rdf+xml\" href=\"/RSS/index.rdf\">",
                 {"http://site.example.org/RSS/index.rdf"}},
        LinkCase{"<link rel=\"alternate\" type=\"text/xml\" href=\"comments-feed.xml\">",
                 {"http://site.example.org/blog/comments-feed.xml"}},
        LinkCase{"<link rel=\"alternate\" type=\"text/html\" href=\"feed.html\">", {}},
        LinkCase{"<link rel=\"alternate stylesheet\" type=\"application/rss+xml\" href=\"f.xml\">", {}},
        LinkCase{"<link rel=\"alternate\" type=\"application/rss+xml\">", {}},
        LinkCase{"<link rel=\"alternate\" type=\"application/rss+xml\" href=\"a b\">", {}},
        LinkCase{"<link rel=\" alternate \" type=\"application/rss+xml\" href=\"//cdn.example.net/f\">",
                 {"http://cdn.example.net/f"}},
        LinkCase{"<a rel=\"alternate\" type=\"application/rss+xml\" href=\"/a.xml\">x</a>", {}},
        LinkCase{"<link rel=\"alternate\" type=\"application/rss+xml\" href=\"/1\">"
                 "<link rel=\"alternate\" type=\"application/rss+xml\" href=\"/1\">",
                 {"http://site.example.org/1", "http://site.example.org/1"}}));

TEST(FeedDiscoverer, TitleIsTrimmedAndLinksInTheBodyCount) {
  // The link has unquoted attributes and sits in the body after an unclosed <p>. Its title is
  // trimmed only at the ends, so the inner double space stays.
  FeedDiscoverer d("<html><body><p><link rel=alternate type=application/rss+xml href=http://x.org/f "
                   "title=\"  My  feed \"></body></html>",
                   base());
  const auto& feeds = d.feedURLs();
  ASSERT_EQ(feeds.size(), 1u);
  EXPECT_EQ(feeds[0].title(), "My  feed");
  EXPECT_EQ(feeds[0].absoluteURL().absoluteString(), "http://x.org/f");
}

TEST(FeedDiscoverer, DocumentHasFeedsStopsAtTheFirst) {
  std::string page = "<html><head>";
  for (int i = 0; i < 3; ++i) {
    page += "<link rel=\"alternate\" type=\"application/rss+xml\" href=\"/f" + std::to_string(i) + "\">";
  }
  page += "</head></html>";
  // documentHasFeeds is asked on its own object. A second object serves feedURLs, so the count of
  // three does not depend on what the first query left behind.
  FeedDiscoverer d(page, base());
  EXPECT_TRUE(d.documentHasFeeds());
  FeedDiscoverer all(page, base());
  EXPECT_EQ(all.feedURLs().size(), 3u);
  FeedDiscoverer none("<html><head></head><body>nothing</body></html>", base());
  EXPECT_FALSE(none.documentHasFeeds());
}

TEST(FeedDiscoverer, EmptyBufferIsLogged) {
  std::vector<std::string> lines;
  // setSink returns the previous sink. It is restored before the ASSERT, so an early return on
  // failure leaves no sink writing into the local vector.
  auto old = log::setSink([&](log::Level, std::string_view m) { lines.emplace_back(m); });
  FeedDiscoverer d("", base());
  EXPECT_TRUE(d.feedURLs().empty());
  log::setSink(old);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_NE(lines[0].find("Buffer data count is 0"), std::string::npos);
}

TEST(FeedDiscoverer, GarbageIsReadWithoutCrash) {
  std::string junk;
  // 5000 bytes, starting with a nul and varying across the byte range. The feed link after them
  // carries no expectation: the test only requires that reading ends without a crash.
  for (int i = 0; i < 5000; ++i) junk += static_cast<char>((i * 7919) % 256);
  FeedDiscoverer d(junk + "<link rel=alternate type=application/rss+xml href=/z>", base());
  d.feedURLs();
  SUCCEED();
}

}  // namespace
}  // namespace velto::news
