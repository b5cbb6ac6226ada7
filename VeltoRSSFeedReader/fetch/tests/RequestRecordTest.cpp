/*
 * Tests how requests carry a form body and a record of typed values. Posting a value appends a
 * percent-encoded field and updates Content-Length, but never sets Content-Type. A copied request
 * shares the record until a later merge, after which the copy keeps its own values.
 */
#include <gtest/gtest.h>

#include "VeltoRSSFeedReader/fetch/RequestRecord.h"

namespace velto::news {
namespace {

TEST(RequestRecord, FormBodyEncodesAllButUnreserved) {
  UrlRequest r("http://127.0.0.1/");
  NSMutableURLRequest::setPostValue(r, "a b&c", "Email");
  // "Email=a%20b%26c" is 15 characters; appending "&x=1" makes 19.
  EXPECT_EQ(r.httpBody(), "Email=a%20b%26c");
  EXPECT_EQ(r.valueForHttpHeaderField("Content-Length"), "15");
  NSMutableURLRequest::setPostValue(r, "1", "x");
  EXPECT_EQ(r.httpBody(), "Email=a%20b%26c&x=1");
  EXPECT_EQ(r.valueForHttpHeaderField("Content-Length"), "19");
  EXPECT_FALSE(r.valueForHttpHeaderField("Content-Type"));
}

TEST(RequestRecord, EncodingTable) {
  struct Case {
    const char* in;
    const char* out;
  };
  // Only letters, digits and "-._~" pass unchanged; a multibyte character is encoded byte by byte.
  for (auto c : {Case{"AZaz09-._~", "AZaz09-._~"}, Case{"+", "%2B"}, Case{"/", "%2F"}, Case{"\xc3\xa9", "%C3%A9"},
                 Case{"", ""}}) {
    EXPECT_EQ(percentEncodeUnreserved(c.in), c.out) << c.in;
  }
}

TEST(RequestRecord, RecordTravelsWithCopiesAndMerges) {
  UrlRequest r("http://127.0.0.1/");
  EXPECT_EQ(NSMutableURLRequest::userInfo(r), nullptr);
  NSMutableURLRequest::setInUserInfo(r, std::int64_t{0}, "type");
  UrlRequest copy = r;
  ASSERT_TRUE(NSMutableURLRequest::userInfo(copy));
  EXPECT_EQ(NSMutableURLRequest::userInfo(copy), NSMutableURLRequest::userInfo(r));
  EXPECT_EQ(*NSMutableURLRequest::value<std::int64_t>(copy, "type"), 0);

  NSMutableURLRequest::addInfoFromDictionary(r, {{"type", std::int64_t{2}}, {"url", std::string("u")}});
  EXPECT_EQ(*NSMutableURLRequest::value<std::int64_t>(r, "type"), 2);
  EXPECT_EQ(*NSMutableURLRequest::value<std::string>(r, "url"), "u");
  // The copy made before keeps its own record.
  EXPECT_EQ(*NSMutableURLRequest::value<std::int64_t>(copy, "type"), 0);

  NSMutableURLRequest::setInUserInfo(r, std::any(), "url");
  EXPECT_EQ(NSMutableURLRequest::value<std::string>(r, "url"), nullptr);
  // Clearing a key and reading a key with the wrong type both give null.
  EXPECT_EQ(NSMutableURLRequest::value<std::string>(r, "type"), nullptr);  // wrong type reads as missing

  UrlRequest fresh("http://127.0.0.1/");
  // A request with no record gets one when info is first merged in.
  NSMutableURLRequest::addInfoFromDictionary(fresh, {{"k", 1}});
  EXPECT_EQ(NSMutableURLRequest::userInfo(fresh)->size(), 1u);
}

}  // namespace
}  // namespace velto::news
