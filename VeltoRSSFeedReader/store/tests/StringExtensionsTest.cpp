/*
 * Unit tests for the news store's string helpers: HTML stripping and its 600-character cap, entity
 * decoding and encoding, trimming and word helpers, searching, paths and hex, URL base, host,
 * cleaning and relative resolution, Base64, in-place replacement and link fixing, and delayed
 * notification delivery. Each test calls the static helpers of NSString or NSMutableString with
 * fixed inputs and compares whole outputs, so any change to a helper's rules shows up as an exact
 * mismatch. Only the notification test uses the main queue: it marks the test thread as main and
 * drains queued work before and after posting.
 */
#include "VeltoRSSFeedReader/store/StringExtensions.h"

#include <gtest/gtest.h>

#include "platform/foundation/MainQueue.h"
#include "platform/foundation/NotificationCenter.h"

namespace velto::news {
namespace {

TEST(RemovingHTML, TagsBecomeLineEndsOrDisappear) {
  // The </p> and <br/> between the two words come out as a single space in the summary.
  EXPECT_EQ(NSString::summaryTextFromHTML("<p>First</p><br/>Second"), "First Second");
  // The empty div leaves a blank first line, so the title comes from the next line, with tags
  // removed and the trailing spaces trimmed; the third line is dropped.
  EXPECT_EQ(NSString::titleTextFromHTML("<div></div>\n  <b>Hello</b> world  \nmore"), "Hello world");
  // Break tags match in any letter case.
  EXPECT_EQ(NSString::stringByRemovingHTML("a<BR>b"), "a\nb");
  EXPECT_EQ(NSString::stringByRemovingHTML("a</br >b"), "a\nb");
  EXPECT_EQ(NSString::stringByRemovingHTML("<P>x"), "x");                 // line end at the start is trimmed
  EXPECT_EQ(NSString::stringByRemovingHTML("a<p class=\"c\">b"), "ab");   // only the bare <p> counts
  EXPECT_EQ(NSString::stringByRemovingHTML("x <> y"), "x <> y");          // an empty tag stays
  EXPECT_EQ(NSString::stringByRemovingHTML("a < b and more"), "a < b and more");  // unclosed keeps the rest
  EXPECT_EQ(NSString::stringByRemovingHTML("say \"<b>\" now"), "say \"<b>\" now");  // markup inside quotes stays
  // Entities are decoded as part of removing HTML.
  EXPECT_EQ(NSString::stringByRemovingHTML("Tom &amp; Jerry"), "Tom & Jerry");
}

TEST(RemovingHTML, KeepsOnlyTheFirst600Characters) {
  std::string plain(1000, 'x');
  EXPECT_EQ(NSString::stringByRemovingHTML(plain).size(), 600u);
  // Characters, not bytes: 700 two-byte letters keep 600 letters.
  std::string accented;
  for (int i = 0; i < 700; ++i) accented += "\xC3\xA9";
  // 700 letters of two bytes each are 1400 bytes in; the 600 letters kept are 1200 bytes, so the
  // cut falls between characters.
  EXPECT_EQ(NSString::stringByRemovingHTML(accented).size(), 1200u);
}

// A feed body that opens with a great many tags (an inline drawing, say):
// removing each tag must not move the whole rest of the text again.
TEST(RemovingHTML, ManyLeadingTagsCostOnlyTheirOwnLength) {
  std::string body;
  // 200,000 tags of three bytes put 600,000 bytes before the text. They all vanish, so the
  // 600-character cap applies to the output and not to the input.
  for (int i = 0; i < 200000; ++i) body += "<i>";
  body += "Text<br>after";
  EXPECT_EQ(NSString::stringByRemovingHTML(body), "Text\nafter");
  EXPECT_EQ(NSString::summaryTextFromHTML(body), "Text after");
}

// Leading and trailing blanks around a reference are trimmed, as the &euro; case shows, and every
// value that is no valid code point maps to the same replacement sequence.
TEST(Entities, NumericAndNamedReferences) {
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {
      {"&#65;", "A"},
      {"&#x41;", "A"},
      {"&#X41;", "A"},          // capital X is hexadecimal too
      {"x&#10;y", "x y"},       // 32 and below become a space
      {"&hellip;", "..."},
      {"a&nbsp;b", "a b"},
      {"&unknown;", "&unknown;"},
      {"&#128512;", "\xF0\x9F\x98\x80"},  // beyond U+FFFF: the whole code point
      {"&#x1F600;", "\xF0\x9F\x98\x80"},
      {"&#xD800;", "\xEF\xBF\xBD"},       // no surrogate halves
      {"&#99999999999;", "\xEF\xBF\xBD"},
      {"&eacute;t&eacute;", "\xC3\xA9t\xC3\xA9"},
      {"&Acirc;", "&Acirc;"},             // not in the table
      {"&amp;lt;", "&lt;"},               // a replacement is not decoded again
      {"  &euro;  ", "\xE2\x82\xAC"},
  };
  // Streaming c.in names the failing input in the message.
  for (const auto& c : cases) EXPECT_EQ(NSString::stringByUnescapingExtendedCharacters(c.in), c.out) << c.in;
}

TEST(Entities, EscapingRoundTripAndHtmlEscapes) {
  // Each non-ASCII character becomes one decimal reference to its whole code point; unescaping
  // that result restores the original.
  EXPECT_EQ(NSString::stringByEscapingExtendedCharacters("caf\xC3\xA9"), "caf&#233;");
  EXPECT_EQ(NSString::stringByUnescapingExtendedCharacters(NSString::stringByEscapingExtendedCharacters("caf\xC3\xA9")),
            "caf\xC3\xA9");
  EXPECT_EQ(NSString::stringByEscapingExtendedCharacters("\xF0\x9F\x98\x80"), "&#128512;");
  // Only the markup characters are escaped, & included; letters and spaces pass through unchanged.
  EXPECT_EQ(NSString::stringByConvertingHTMLEntities("<a href=\"x\">Tom & 'J'</a>"),
            "&lt;a href=&quot;x&quot;&gt;Tom &amp; &apos;J&apos;&lt;/a&gt;");
}

TEST(Text, TrimBlankLinesWordsAndWhiteSpace) {
  EXPECT_EQ(NSString::trim(" \t\n x y \r\n"), "x y");
  // The two-byte sequence at both ends also counts as white space for trim.
  EXPECT_EQ(NSString::trim("\xC2\xA0x\xC2\xA0"), "x");
  EXPECT_TRUE(NSString::isBlank(" \n\t"));
  EXPECT_FALSE(NSString::isBlank(" a "));
  // Runs of blanks collapse to one space; leading blanks go, but one trailing space stays.
  EXPECT_EQ(NSString::normalised("  a \t\n b  c "), "a b c ");
  // normalised leaves the same two-byte sequence inside the text untouched.
  EXPECT_EQ(NSString::normalised("a\xC2\xA0\xC2\xA0" "b"), "a\xC2\xA0\xC2\xA0" "b");
  EXPECT_EQ(NSString::firstNonBlankLine(" \t\n\r  first line \t\nsecond"), "first line");
  // A string with no nonblank line gives an empty result.
  EXPECT_EQ(NSString::firstNonBlankLine(" \n \t "), "");
  EXPECT_EQ(NSString::firstWord("   hello world"), "hello");
  EXPECT_EQ(NSString::firstWord("single"), "single");
}

TEST(Text, SearchesPathsAndNumbers) {
  // The search starts at the given index and includes it.
  EXPECT_EQ(NSString::indexOfCharacterInString("abc", 'c', 2), 2u);
  EXPECT_EQ(NSString::indexOfCharacterInString("abc", 'c', 3), NotFound);
  // Characters before the start index are never seen.
  EXPECT_EQ(NSString::indexOfCharacterInString("abc", 'a', 1), NotFound);
  EXPECT_TRUE(NSString::hasCharacter("x", 'x'));
  EXPECT_FALSE(NSString::hasCharacter("", 'x'));
  EXPECT_EQ(NSString::convertStringToValidPath("www.example.com"), "www_example_com");
  EXPECT_EQ(NSString::convertStringToValidPath("a:b/c?d*e"), "a_b_c_d_e");
  // Reading stops at the first non-hex character: "1f" is 16 + 15 = 31, and an empty string gives
  // 0.
  EXPECT_EQ(NSString::hexValue("1fZ"), 31);
  EXPECT_EQ(NSString::hexValue(""), 0);
  // The join always has exactly one slash; with an empty base, the component loses its leading
  // slash.
  EXPECT_EQ(NSString::stringByAppendingURLComponent("http://h/", "/x"), "http://h/x");
  EXPECT_EQ(NSString::stringByAppendingURLComponent("http://h", "x"), "http://h/x");
  EXPECT_EQ(NSString::stringByAppendingURLComponent("", "/x"), "x");
  // Case is ignored and digit runs compare as numbers, so 9 sorts before 10.
  EXPECT_LT(NSString::numericCompare("file9", "File10"), 0);
  EXPECT_EQ(NSString::numericCompare("ABC", "abc"), 0);
  EXPECT_GT(NSString::numericCompare("b", "a2"), 0);
  // A prefix sorts before the longer string.
  EXPECT_LT(NSString::numericCompare("a", "ab"), 0);
}

TEST(Urls, BaseHostAndCleaning) {
  // Only the scheme and host are kept; port, path and query are dropped.
  EXPECT_EQ(NSString::baseURL("https://www.example.com:8080/a/b?q=1"), "https://www.example.com");
  EXPECT_EQ(NSString::baseURL("not a url"), "not a url");
  EXPECT_EQ(NSString::host("http://user@feeds.example.org:81/rss"), "feeds.example.org");
  EXPECT_EQ(NSString::host("plain"), "plain");
  // A raw space makes cleaning fail, and failure gives an empty string, as does an absent input.
  EXPECT_EQ(NSString::stringByCleaningURLString(std::string("http://x.org/a b")), "");
  EXPECT_EQ(NSString::stringByCleaningURLString(std::nullopt), "");
  EXPECT_EQ(NSString::stringByCleaningURLString(std::string("http://x.org/a%20b")), "http://x.org/a%20b");
  // An invalid percent escape also fails.
  EXPECT_EQ(NSString::stringByCleaningURLString(std::string("http://x.org/a%zz")), "");
}

TEST(Urls, RelativeReferencesFollowRfc3986) {
  // Every reference resolves against this one base. Dot segments are removed, ../ above the root
  // stops at the root, and a reference with its own scheme comes back as is.
  auto base = Url::parse("http://a/b/c/d;p?q");
  ASSERT_TRUE(base);
  struct Case {
    const char* ref;
    const char* out;
  } cases[] = {{"g", "http://a/b/c/g"},         {"./g", "http://a/b/c/g"},    {"g/", "http://a/b/c/g/"},
               {"/g", "http://a/g"},            {"//g", "http://g"},          {"?y", "http://a/b/c/d;p?y"},
               {"#s", "http://a/b/c/d;p?q#s"},  {"", "http://a/b/c/d;p?q"},   {"../g", "http://a/b/g"},
               {"../../../g", "http://a/g"},    {"g;x=1/../y", "http://a/b/c/y"}, {"https:x", "https:x"}};
  for (const auto& c : cases) {
    auto ref = Url::parse(c.ref);
    // ASSERT inside the loop ends the test at the first reference that does not parse.
    ASSERT_TRUE(ref) << c.ref;
    EXPECT_EQ(base->resolve(*ref).absoluteString(), c.out) << c.ref;
  }
}

TEST(Base64, EncodesAndRejects) {
  EXPECT_EQ(NSString::toBase64String("user:pass"), "dXNlcjpwYXNz");
  EXPECT_EQ(NSString::toBase64String("ab"), "YWI=");
  EXPECT_EQ(NSString::toBase64String("a"), "YQ==");
  EXPECT_EQ(NSString::fromBase64String("dXNlcjpwYXNz"), "user:pass");
  EXPECT_EQ(NSString::fromBase64String("YQ=="), "a");
  // Short padding and characters outside the alphabet both give an empty result.
  EXPECT_FALSE(NSString::fromBase64String("YQ="));
  EXPECT_FALSE(NSString::fromBase64String("!!!!"));
  EXPECT_FALSE(NSString::fromBase64String("/w=="));  // 0xFF is not UTF-8
}

TEST(MutableString, ReplaceAndFixRelativeLinks) {
  std::string s = "aXbXc";
  // Inserted text is not scanned again, so each X is replaced once.
  NSMutableString::replaceString(s, "X", "XX");
  EXPECT_EQ(s, "aXXbXXc");

  std::string html =
      "<IMG src=\"pic.png\"><img src=\"data:image/png;base64,AA\"><img src=\"\">"
      "<a href=\"#top\">t</a><a href=\"../up.html\">u</a><iframe src=\"/embed\"></iframe>"
      "<img src='single.png'>";
  std::string base = "http://127.0.0.1/news/item.html";
  // The base's last segment is dropped when resolving, so pic.png lands in /news/.
  NSMutableString::fixupRelativeImgTags(html, base);
  NSMutableString::fixupRelativeIframeTags(html, base);
  NSMutableString::fixupRelativeAnchorTags(html, base);
  // The upper-case IMG tag is fixed like the lower-case ones.
  EXPECT_NE(html.find("src=\"http://127.0.0.1/news/pic.png\""), std::string::npos) << html;
  EXPECT_NE(html.find("src=\"data:image/png;base64,AA\""), std::string::npos);
  // An empty src resolves to the base page itself.
  EXPECT_NE(html.find("<img src=\"http://127.0.0.1/news/item.html\">"), std::string::npos) << html;
  EXPECT_NE(html.find("href=\"#top\""), std::string::npos);
  // ../ climbs out of /news/ to the host root.
  EXPECT_NE(html.find("href=\"http://127.0.0.1/up.html\""), std::string::npos) << html;
  EXPECT_NE(html.find("src=\"http://127.0.0.1/embed\""), std::string::npos) << html;
  // Single-quoted attributes are left untouched.
  EXPECT_NE(html.find("src='single.png'"), std::string::npos);
}

TEST(Notifications, PostedOnTheMainQueueAfterTheCallerReturns) {
  // Marking the thread as main lets drain run the queued deliveries here; the first drain clears
  // work left by earlier tests.
  MainQueue::markCurrentThreadAsMain();
  MainQueue::drain();
  int calls = 0;
  std::int64_t seen = 0;
  auto token = NotificationCenter::defaultCenter().addObserver("StoreTestNote", [&](const Notification& n) {
    ++calls;
    if (auto id = n.objectAs<std::int64_t>()) seen = *id;
  });
  NSNotificationCenter::postNotificationOnMainThreadWithName("StoreTestNote", std::int64_t(42));
  // Posting only queues the delivery, so the observer has not run yet.
  EXPECT_EQ(calls, 0);
  MainQueue::drain();
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(seen, 42);
}

}  // namespace
}  // namespace velto::news
