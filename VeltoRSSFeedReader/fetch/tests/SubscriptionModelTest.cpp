/*
 * Checks that SubscriptionModel::verifiedFeedURLFromURL turns a web page address into the feed the
 * page advertises. It runs against a local HTTP server whose handlers serve pages with and without
 * alternate links. The first usable link on a page wins, relative hrefs are resolved against the
 * page, and a link to a local file is passed over. Pages without a usable link, missing pages and
 * unreachable hosts give back the address unchanged, and addresses that already look like feeds
 * come back as given.
 */
#include <gtest/gtest.h>

#include "FetchTestSupport.h"
#include "VeltoRSSFeedReader/fetch/SubscriptionModel.h"
#include "platform/foundation/MainQueue.h"

namespace velto::news {
namespace {

TEST(SubscriptionModel, CompletesSiteAddressesToTheirFeed) {
  MainQueue::markCurrentThreadAsMain();
  testing::LoopbackServer server;
  server.server().Get("/site/page", [](const httplib::Request&, httplib::Response& res) {
    res.set_content("<html><head><link rel=alternate type=application/atom+xml href=\"feeds/first.atom\">"
                    "<link rel=alternate type=application/rss+xml href=\"/second.rss\"></head></html>",
                    "text/html");
  });
  // A local address first: a web page never subscribes the user to a file.
  server.server().Get("/sneaky", [](const httplib::Request&, httplib::Response& res) {
    res.set_content("<html><head><link rel=alternate type=application/rss+xml href=\"file:///etc/passwd\">"
                    "<link rel=alternate type=application/rss+xml href=\"/real.rss\"></head></html>",
                    "text/html");
  });
  server.server().Get("/only-local", [](const httplib::Request&, httplib::Response& res) {
    res.set_content("<html><head><link rel=alternate type=application/rss+xml href=\"file:///etc/passwd\">"
                    "</head></html>",
                    "text/html");
  });
  server.server().Get("/plain", [](const httplib::Request&, httplib::Response& res) {
    res.set_content("<html><body>no feeds</body></html>", "text/html");
  });
  server.start();
  SubscriptionModel model;
  // "feeds/first.atom" is relative to /site/page, so it resolves to /site/feeds/first.atom; the
  // "/second.rss" link after it is not used.
  EXPECT_EQ(model.verifiedFeedURLFromURL(server.url("/site/page")), server.url("/site/feeds/first.atom"));
  // The same page named without a scheme still reaches the server and gives the same feed.
  std::string hostOnly = "127.0.0.1:" + std::to_string(server.port()) + "/site/page";
  EXPECT_EQ(model.verifiedFeedURLFromURL(hostOnly), server.url("/site/feeds/first.atom"));
  EXPECT_EQ(model.verifiedFeedURLFromURL(server.url("/sneaky")), server.url("/real.rss"));
  // When the only link points to a local file, no feed is chosen and the page address comes back.
  EXPECT_EQ(model.verifiedFeedURLFromURL(server.url("/only-local")), server.url("/only-local"));
  EXPECT_EQ(model.verifiedFeedURLFromURL(server.url("/plain")), server.url("/plain"));
  // No handler is registered for /missing, so the fetch fails and the address is returned.
  EXPECT_EQ(model.verifiedFeedURLFromURL(server.url("/missing")), server.url("/missing"));
  std::size_t before = server.requests().size();
  // These are returned as given: a feed: scheme, or a path ending in .rss, .rdf or .xml.
  for (const char* unchanged : {"feed://127.0.0.1/news", "http://127.0.0.1:1/a.rss", "http://127.0.0.1:1/a.rdf",
                                "http://127.0.0.1:1/a.xml"}) {
    EXPECT_EQ(model.verifiedFeedURLFromURL(unchanged), unchanged);
  }
  EXPECT_EQ(server.requests().size(), before);
  // Nothing listens on port 1: a network error gives back the address.
  EXPECT_EQ(model.verifiedFeedURLFromURL("http://127.0.0.1:1/page"), "http://127.0.0.1:1/page");
}

}  // namespace
}  // namespace velto::news
