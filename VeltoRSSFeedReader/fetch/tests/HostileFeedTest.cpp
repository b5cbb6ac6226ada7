// Documents that are broken or built to hurt: they are refused or read as far
// as they are sound, without a crash, without network access and without
// expanding entities into huge texts.
#include <gtest/gtest.h>

#include <fstream>

#include "FetchTestSupport.h"
#include "VeltoRSSFeedReader/fetch/FeedParser.h"

namespace velto::news {
namespace {

// Each entity i refers ten times to entity i−1. Fully expanded, lol9 would be 10^9 copies of the
// 30-character lol0, about 30 GB per use.
std::string billionLaughs() {
  std::string d = "<?xml version=\"1.0\"?>\n<!DOCTYPE rss [\n<!ENTITY lol0 \"lollollollollollollollollollol\">\n";
  for (int i = 1; i <= 9; ++i) {
    d += "<!ENTITY lol" + std::to_string(i) + " \"";
    for (int k = 0; k < 10; ++k) d += "&lol" + std::to_string(i - 1) + ";";
    d += "\">\n";
  }
  d += "]>\n<rss><channel><title>&lol9;</title><item><title>&lol9;</title><description>&lol9;</description>"
       "</item></channel></rss>";
  return d;
}

TEST(HostileFeed, EntityExpansionStaysSmall) {
  // The same document runs through both parser classes via the base pointer.
  for (bool rich : {true, false}) {
    std::unique_ptr<FeedDocumentParser> p;
    if (rich) p = std::make_unique<RichXMLParser>();
    else p = std::make_unique<VeltoXMLParser>();
    // Refused or read: either way no text grows beyond the document's own size.
    if (p->parseRichXML(billionLaughs())) {
      // The limit is far below full expansion. A refused document passes too.
      EXPECT_LT(p->title().value_or("").size(), 100000u);
    }
  }
}

TEST(HostileFeed, ExternalEntitiesAreNeverLoaded) {
  testing::TempFolder temp;
  std::string secretPath = temp.file("secret.txt");
  {
    // The inner scope closes the file, so its content is on disk before the parse.
    std::ofstream(secretPath) << "TOP-SECRET";
  }
  testing::LoopbackServer server;
  // Any fetch of /x would be answered and recorded.
  server.server().Get("/x", [](const httplib::Request&, httplib::Response& res) {
    res.set_content("REMOTE", "text/plain");
  });
  server.start();
  // The DTD declares a file entity, a remote general entity, and a parameter entity referenced
  // inside the DTD itself, which would be fetched while the DTD is read.
  std::string doc = "<?xml version=\"1.0\"?>\n<!DOCTYPE rss [\n<!ENTITY file SYSTEM \"file://" + secretPath +
                    "\">\n<!ENTITY remote SYSTEM \"" + server.url("/x") + "\">\n<!ENTITY % dtd SYSTEM \"" +
                    server.url("/x") + "\">\n%dtd;\n]>\n<rss><channel><title>T &file; &remote;</title>"
                    "<item><title>&file;</title><description>&remote;</description></item></channel></rss>";
  RichXMLParser p;
  if (p.parseRichXML(doc)) {
    EXPECT_EQ(p.title()->find("TOP-SECRET"), std::string::npos);
    EXPECT_EQ(p.title()->find("REMOTE"), std::string::npos);
    for (const auto& item : p.items()) {
      EXPECT_EQ(item.title().find("TOP-SECRET"), std::string::npos);
      EXPECT_EQ(item.feedItemDescription().find("REMOTE"), std::string::npos);
    }
  }
  // The check that holds whether the document was refused or read: no request of any kind reached
  // the server.
  EXPECT_TRUE(server.requests().empty());
}

TEST(HostileFeed, DeepNestingIsRefusedOrCut) {
  // 100000 nested <a> elements sit inside a description. Return values are ignored, and only
  // finishing without a crash is required.
  std::string doc = "<rss><channel><title>T</title><item><description>";
  for (int i = 0; i < 100000; ++i) doc += "<a>";
  doc += "x";
  for (int i = 0; i < 100000; ++i) doc += "</a>";
  doc += "</description></item></channel></rss>";
  RichXMLParser rich;
  VeltoXMLParser velto;
  rich.parseRichXML(doc);
  velto.parseRichXML(doc);
  SUCCEED();
}

struct BrokenCase {
  const char* name;
  std::string data;
};

class BrokenDocuments : public ::testing::TestWithParam<BrokenCase> {};

TEST_P(BrokenDocuments, DoNotCrash) {
  RichXMLParser rich;
  VeltoXMLParser velto;
  bool r = rich.parseRichXML(GetParam().data);
  bool v = velto.parseRichXML(GetParam().data);
  // What was read is the document's own: a header field or an item.
  if (r) {
    // If accepted, the rich parser must show a header field, and the Velto parser a title or an
    // item, which matches what DocumentTable accepts.
    EXPECT_TRUE(rich.title() || rich.link() || rich.description() || rich.lastModified());
  }
  if (v) {
    EXPECT_TRUE(velto.title() || !velto.items().empty());
  }
}

std::string truncatedFixture() {
  std::string d = testing::readFixture("rss2.xml");
  // Cutting at half leaves elements unclosed.
  return d.substr(0, d.size() / 2);
}

// The strings that contain nuls are built with explicit lengths, 16 and 48, so the std::string
// constructor does not stop at the first nul.
INSTANTIATE_TEST_SUITE_P(
    Cases, BrokenDocuments,
    ::testing::Values(BrokenCase{"truncated", truncatedFixture()},
                      BrokenCase{"binary", std::string("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16)},
                      BrokenCase{"nul inside", std::string("<rss><channel><title>a\0b</title></channel></rss>", 48)},
                      BrokenCase{"unknown encoding",
                                 "<?xml version=\"1.0\" encoding=\"x-unknown-42\"?><rss><channel><title>T</title>"
                                 "</channel></rss>"},
                      BrokenCase{"bad utf8", "<rss><channel><title>\xff\xfe\xc3</title></channel></rss>"},
                      BrokenCase{"only a declaration", "<?xml version=\"1.0\"?>"},
                      BrokenCase{"unclosed cdata", "<rss><channel><title><![CDATA[x</title></channel></rss>"}),
    [](const auto& info) { return testing::caseName(info.param.name); });

TEST(HostileFeed, Latin1DeclaredDocumentIsReadAsUtf8) {
  std::string doc = "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><rss><channel><title>Caf\xe9</title>"
                    "<item><title>Cr\xe8me</title></item></channel></rss>";
  RichXMLParser p;
  ASSERT_TRUE(p.parseRichXML(doc));
  // Each single high byte of the declared encoding comes back as a two-byte UTF-8 sequence.
  EXPECT_EQ(p.title(), "Caf\xc3\xa9");
  ASSERT_EQ(p.items().size(), 1u);
  EXPECT_EQ(p.items()[0].title(), "Cr\xc3\xa8me");
}

}  // namespace
}  // namespace velto::news
