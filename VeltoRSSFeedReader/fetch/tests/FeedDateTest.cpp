/*
 * Checks NSDate::parseXMLDate against a table of feed date texts. Each text is paired with the
 * expected seconds since 1970 UTC, or with no value when the text must be refused. The cases cover
 * RFC 822 style dates with and without comma, weekday, zone or four-digit year, and ISO 8601 forms
 * with fractional seconds and offsets. They also cover surrounding whitespace, blank or foreign
 * text, and years a Date cannot hold.
 */
#include <gtest/gtest.h>

#include "VeltoRSSFeedReader/fetch/FeedDate.h"

namespace velto::news {
namespace {

struct DateCase {
  const char* text;
  // Empty means the parse must fail. A value is compared with EXPECT_DOUBLE_EQ, so fractions such
  // as .123 must survive the parse.
  std::optional<double> seconds;  // since 1970, UTC
};

class FeedDateTable : public ::testing::TestWithParam<DateCase> {};

TEST_P(FeedDateTable, Parses) {
  const DateCase& c = GetParam();
  auto d = NSDate::parseXMLDate(c.text);
  // A refused case only checks that no date came back and stops there.
  if (!c.seconds) {
    EXPECT_FALSE(d) << c.text;
    return;
  }
  // ASSERT rather than EXPECT, so a missing date ends the case before *d is read.
  ASSERT_TRUE(d) << c.text;
  // The expected values trace as follows. For +0200, 04:00 local is 02:00 UTC, so 1055217600 −
  // 7200 = 1055210400. A missing zone counts as UTC, and a date with no time gives midnight:
  // 1055217600 − 4·3600 = 1055203200.
  EXPECT_DOUBLE_EQ(secondsSince1970(*d), *c.seconds) << c.text;
}

// 2003-06-10 04:00:00 UTC is 1055217600.
INSTANTIATE_TEST_SUITE_P(
    Patterns, FeedDateTable,
    ::testing::Values(DateCase{"Tue, 10 Jun 2003 04:00:00 GMT", 1055217600.0},
                      DateCase{"Tue, 10 Jun 03 04:00:00 GMT", 1055217600.0},
                      DateCase{"Tue, 10 Jun 2003 04:00:00 +0200", 1055210400.0},
                      DateCase{"Tue, 10 Jun 2003 04:00:00", 1055217600.0},
                      DateCase{"Tue 10 Jun 2003 04:00:00 GMT", 1055217600.0},
                      DateCase{"Tue 10 Jun 2003 04:00:00 -0100", 1055221200.0},
                      DateCase{"  Tue, 10 Jun 2003 04:00:00 GMT \n", 1055217600.0},
                      DateCase{"2003-06-10T04:00:00+01:00", 1055214000.0},
                      DateCase{"2003-06-10T04:00:00Z", 1055217600.0},
                      DateCase{"2003-06-10T04:00:00.123Z", 1055217600.123},
                      DateCase{"2003-06-10T04:00:00.500+00:00", 1055217600.5},
                      DateCase{"2003-06-10 04:00:00 +0000", 1055217600.0},
                      DateCase{"2003-06-10 04:00:00 GMT", 1055217600.0},
                      DateCase{"Tuesday 10 June 2003", 1055203200.0},
                      DateCase{"10/06/2003", std::nullopt}, DateCase{"", std::nullopt},
                      // Years a Date cannot hold give no date, not a wrapped one.
                      DateCase{"Tue, 10 Jun 20023 04:00:00 GMT", std::nullopt},
                      DateCase{"2300-06-10T04:00:00Z", std::nullopt},
                      DateCase{"2200-06-10T04:00:00Z", 7271956800.0},
                      DateCase{"not a date at all, really not", std::nullopt},
                      DateCase{"                          ", std::nullopt}));

}  // namespace
}  // namespace velto::news
