/*
 * Checks that a new FeedItem gives empty strings for every text field and no date. It also checks
 * that passing nullopt to a setter clears the author back to empty and the date back to absent.
 */
#include <gtest/gtest.h>

#include "VeltoRSSFeedReader/fetch/FeedItem.h"

namespace velto::news {
namespace {

TEST(FeedItem, StringsAreNeverAbsentAndTheDateClears) {
  FeedItem item;
  for (const std::string* s : {&item.title(), &item.feedItemDescription(), &item.author(), &item.guid(), &item.link(),
                               &item.enclosure()}) {
    EXPECT_EQ(*s, "");
  }
  EXPECT_FALSE(item.date());
  item.setAuthor("Ann");
  item.setAuthor(std::nullopt);
  EXPECT_EQ(item.author(), "");
  item.setDate(Date(std::chrono::seconds(5)));
  ASSERT_TRUE(item.date());
  item.setDate(std::nullopt);
  EXPECT_FALSE(item.date());
}

}  // namespace
}  // namespace velto::news
