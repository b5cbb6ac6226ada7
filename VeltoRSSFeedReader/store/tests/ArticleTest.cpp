// The article record, its references and the template tags of the article view.
#include "StoreTestSupport.h"
#include "VeltoRSSFeedReader/store/Article.h"

namespace velto::news {
namespace {

// A record made from a guid alone starts in folder -1 with parent 0, status 0 and every flag
// clear. Its summary is derived from the body with the markup removed, so "<p>First</p> text"
// reads back as "First text". The summary follows each later setBody.
TEST(ArticleRecord, NewRecordDefaultsAndSummary) {
  auto a = Article::initWithGuid("g1");
  EXPECT_EQ(a->guid(), "g1");
  EXPECT_EQ(a->folderId(), -1);
  EXPECT_EQ(a->parentId(), 0);
  EXPECT_EQ(a->status(), 0);
  EXPECT_FALSE(a->isRead() || a->isRevised() || a->isFlagged() || a->isDeleted() || a->hasEnclosure() ||
               a->enclosureDownloaded() || a->hasComments());
  EXPECT_EQ(a->summary(), "");
  a->setBody("<p>First</p> text");
  EXPECT_EQ(a->summary(), "First text");
  a->setBody("Second");
  EXPECT_EQ(a->summary(), "Second");
  a->setTitle("Title");
  // Key paths resolve only under the "articleData." prefix. An unset author gives the empty
  // variant, and so does a bare "Subject" without the prefix.
  EXPECT_EQ(std::get<std::string>(a->valueForKeyPath("articleData.Subject")), "Title");
  EXPECT_EQ(std::get<std::string>(a->valueForKeyPath("articleData.Summary")), "Second");
  EXPECT_TRUE(std::holds_alternative<std::monostate>(a->valueForKeyPath("articleData.Author")));
  EXPECT_TRUE(std::holds_alternative<std::monostate>(a->valueForKeyPath("Subject")));
  // Passing nullopt clears the title rather than storing an empty text, so title() then tests
  // false.
  a->setTitle(std::nullopt);
  EXPECT_FALSE(a->title());
}

// A reference built from an article equals one built from the same guid and folder id. Its
// description joins the two as "<guid> in folder <id>".
TEST(ArticleReference, MadeFromArticlesAndGuids) {
  Article a("guid-7");
  a.setFolderId(12);
  auto ref = ArticleReference::makeReference(a);
  EXPECT_EQ(ref, ArticleReference::makeReferenceFromGUID("guid-7", 12));
  EXPECT_EQ(ref.description(), "guid-7 in folder 12");
}

// Each test gets a feed whose title, description and home page hold text that needs escaping or
// rewriting.
class TemplateTags : public testing::StoreTest {
 protected:
  std::shared_ptr<Article> article() {
    auto a = Article::initWithGuid("t1");
    // The store and folder id are how the feed tags find the feed's title, description and home
    // page.
    a->setStore(db);
    a->setFolderId(feed);
    return a;
  }
  void SetUp() override {
    StoreTest::SetUp();
    feed = addFeed("Feed & Co");
    db->setDescription("<b>Markets</b> & more", feed);
    db->setHomePage("http://127.0.0.1/home/", feed);
  }
  std::int64_t feed = 0;
};

// With true, a piece whose every tag expanded to a blank value is dropped: the author span becomes
// "". With false, the same markup is kept around nothing. An unset enclosure link counts as no
// value, so its piece stays as "<a></a>". One filled tag beside a blank one also keeps the piece.
// A nullopt template gives "", and dollar signs that open no known tag are copied as they are.
TEST_F(TemplateTags, ConditionalPiecesVanishOnlyWhenEveryValueWasBlank) {
  auto a = article();
  a->setTitle("Headline");
  EXPECT_EQ(a->expandTags("<span>$ArticleAuthor$</span>", true), "");
  EXPECT_EQ(a->expandTags("<span>$ArticleAuthor$</span>", false), "<span></span>");
  EXPECT_EQ(a->expandTags("<a>$ArticleEnclosureLink$</a>", true), "<a></a>");
  EXPECT_EQ(a->expandTags("$ArticleAuthor$ - $ArticleTitle$", true), " - Headline");
  EXPECT_EQ(a->expandTags(std::nullopt, true), "");
  EXPECT_EQ(a->expandTags("costs $5 and $ArticleTitle$ $", false), "costs $5 and Headline $");
}

// Inserted values are escaped and their dollar signs are altered before insertion. "$ArticleBody$"
// inside the title comes out as "$_%$%_ArticleBody$", so the body is never substituted into it.
// The characters &, < and > become entities.
TEST_F(TemplateTags, InsertedValuesAreNeverExpandedAgain) {
  auto a = article();
  a->setTitle("About $ArticleBody$ & <tags>");
  a->setBody("SECRET BODY");
  std::string out = a->expandTags("<h1>$ArticleTitle$</h1>", false);
  EXPECT_EQ(out, "<h1>About $_%$%_ArticleBody$ &amp; &lt;tags&gt;</h1>");
  EXPECT_EQ(out.find("SECRET"), std::string::npos);
}

// The feed description's own markup is shown as text, not rendered. The feed link is inserted
// unescaped.
TEST_F(TemplateTags, FeedTextsAndTheAuthorAreEscapedLikeTheTitle) {
  auto a = article();
  a->setAuthor("Tom & <Jerry>");
  EXPECT_EQ(a->expandTags("$ArticleAuthor$", false), "Tom &amp; &lt;Jerry&gt;");
  EXPECT_EQ(a->expandTags("$FeedDescription$", false), "&lt;b&gt;Markets&lt;/b&gt; &amp; more");
  EXPECT_EQ(a->expandTags("$FeedTitle$", false), "Feed &amp; Co");
  EXPECT_EQ(a->expandTags("$FeedLink$", false), "http://127.0.0.1/home/");
  // An article whose folder id names no folder gets empty feed tags instead of failing.
  auto orphan = Article::initWithGuid("o");
  orphan->setStore(db);
  orphan->setFolderId(9999);
  EXPECT_EQ(orphan->expandTags("[$FeedDescription$][$FeedTitle$]", false), "[][]");
}

// Relative body links resolve against the article link. "pic.png" resolved against
// .../news/2024/item.html gives .../news/2024/pic.png, and "/x" resolves from the host root. The
// enclosure filename is the last path part, percent-decoded and then escaped. The enclosure link
// keeps its encoding.
TEST_F(TemplateTags, BodyLinksBecomeAbsoluteAndEnclosuresGiveTheirNames) {
  auto a = article();
  a->setLink("http://127.0.0.1/news/2024/item.html");
  a->setBody("<img src=\"pic.png\"> <a href=\"/x\">x</a>");
  EXPECT_EQ(a->expandTags("$ArticleBody$", false),
            "<img src=\"http://127.0.0.1/news/2024/pic.png\"> <a href=\"http://127.0.0.1/x\">x</a>");
  EXPECT_EQ(a->expandTags("$ArticleLink$", false), "http://127.0.0.1/news/2024/item.html");
  a->setEnclosure("http://127.0.0.1/media/My%20Show.mp3");
  EXPECT_EQ(a->expandTags("$ArticleEnclosureFilename$", false), "My Show.mp3");
  a->setEnclosure("http://127.0.0.1/media/%3Cscript%3E%26%22.mp3");
  EXPECT_EQ(a->expandTags("$ArticleEnclosureFilename$", false), "&lt;script&gt;&amp;&quot;.mp3");
  a->setEnclosure("http://127.0.0.1/media/My%20Show.mp3");
  EXPECT_EQ(a->expandTags("$ArticleEnclosureLink$", false), "http://127.0.0.1/media/My%20Show.mp3");
  // A link that does not parse as a URL expands to nothing.
  a->setLink("not a url");
  EXPECT_EQ(a->expandTags("[$ArticleLink$]", false), "[]");
}

// A row stored without a link or home page reads back with the empty text:
// the tag has no value, so a conditional piece holding only it is kept.
TEST_F(TemplateTags, AnEmptyLinkIsNoLink) {
  auto a = article();
  a->setLink(std::string());
  EXPECT_EQ(a->expandTags("<a href=\"$ArticleLink$\">link</a>", true), "<a href=\"\">link</a>");
  std::int64_t bare = addFeed("Bare");
  a->setFolderId(bare);
  EXPECT_EQ(a->expandTags("<a href=\"$FeedLink$\">feed</a>", true), "<a href=\"\">feed</a>");
  a->setEnclosure(std::string());
  // Both enclosure tags are empty texts with no value, so the piece holding only them is kept as
  // "<i></i>".
  EXPECT_EQ(a->expandTags("<i>$ArticleEnclosureFilename$$ArticleEnclosureLink$</i>", true), "<i></i>");
}

// An article dated now uses the relative form, so its date text starts with "Today ". rfind at
// position 0 tests only for that prefix.
TEST_F(TemplateTags, DateUsesTheRelativeForm) {
  auto a = article();
  a->setDate(std::chrono::system_clock::now());
  EXPECT_EQ(a->expandTags("$ArticleDate$", false).rfind("Today ", 0), 0u);
}

}  // namespace
}  // namespace velto::news
