/*
 * Tests the activity log. They check that there is one entry per name whatever its case, kept in
 * creation order, and that details written from another thread land only after the main queue
 * drains. They also cover sorting, and removal of an entry when its folder is about to be deleted.
 */
#include <gtest/gtest.h>

#include "FetchTestSupport.h"
#include "VeltoRSSFeedReader/fetch/ActivityLog.h"
#include "platform/foundation/MainQueue.h"

namespace velto::news {
namespace {

TEST(ActivityLog, ItemByNameMakesOneEntryPerNameWhateverTheCase) {
  // Marks this thread as the main one, the thread the log's updates are expected on.
  MainQueue::markCurrentThreadAsMain();
  ActivityLog log;
  auto other = log.itemByName("Zed");
  auto item = log.itemByName("Example Feed");
  EXPECT_EQ(item->name(), "Example Feed");
  EXPECT_FALSE(item->status());
  EXPECT_EQ(item->details(), "");
  // Lookup ignores case and returns the same shared item, adding no third entry.
  EXPECT_EQ(log.itemByName("EXAMPLE feed"), item);
  ASSERT_EQ(log.allItems().size(), 2u);
  // Entries stay in creation order, not name order, so "Zed" comes first.
  EXPECT_EQ(log.allItems()[0], other);
  EXPECT_EQ(log.allItems()[1], item);
}

TEST(ActivityLog, DetailsArriveOnTheMainQueueInOrder) {
  MainQueue::markCurrentThreadAsMain();
  testing::NotificationRecorder recorder;
  auto item = ActivityItem::make();
  std::thread writer([&] {
    item->appendDetail("a");
    item->appendDetail("b");
  });
  writer.join();
  // The writer thread only queues its appends, so nothing shows before the drain.
  EXPECT_EQ(item->details(), "");
  MainQueue::drain();
  // Each detail is followed by a newline, and each append posts one update.
  EXPECT_EQ(item->details(), "a\nb\n");
  EXPECT_EQ(recorder.named(ActivityItemDetailsUpdated).size(), 2u);
  item->clearDetails();
  EXPECT_EQ(item->details(), "");
  item->setStatus("Error");
  auto status = recorder.named(ActivityItemStatusUpdated);
  ASSERT_EQ(status.size(), 1u);
  // The status notification carries the item itself as its object.
  EXPECT_EQ(*status[0].objectAs<ActivityItemPtr>(), item);
  EXPECT_EQ(item->description(), "{'', 'Error'}");
}

TEST(ActivityLog, SortKeepsOrderWithoutDescriptors) {
  ActivityLog log;
  log.itemByName("b");
  log.itemByName("a");
  // An empty descriptor list leaves the entries in insertion order.
  log.sortUsingDescriptors({});
  EXPECT_EQ(log.allItems()[0]->name(), "b");
  log.sortUsingDescriptors({[](const ActivityItemPtr& x, const ActivityItemPtr& y) { return x->name() < y->name(); }});
  EXPECT_EQ(log.allItems()[0]->name(), "a");
}

class ActivityLogStoreTest : public testing::FetchStoreTest {};

TEST_F(ActivityLogStoreTest, DeletingAFolderRemovesItsEntryAndAlwaysPosts) {
  auto folder = addFeed("Doomed", "http://127.0.0.1:9/doomed.xml");
  auto keep = addFeed("Kept", "http://127.0.0.1:9/kept.xml");
  ActivityLog log;
  log.itemByName("Doomed");
  log.itemByName("Kept");
  testing::NotificationRecorder recorder;
  // The notification's object is the folder id, and the entry named after that folder goes.
  log.handleWillDeleteFolder(Notification{DatabaseWillDeleteFolder, folder->itemId()});
  ASSERT_EQ(log.allItems().size(), 1u);
  EXPECT_EQ(log.allItems()[0]->name(), "Kept");
  // A folder already gone leaves the log as it was, and still tells the window.
  log.handleWillDeleteFolder(Notification{DatabaseWillDeleteFolder, std::int64_t{987654}});
  EXPECT_EQ(log.allItems().size(), 1u);
  auto posted = recorder.named(ActivityItemStatusUpdated);
  ASSERT_EQ(posted.size(), 2u);
  // For an unknown folder, the posted notification carries no object.
  EXPECT_FALSE(posted[1].object.has_value());
  (void)keep;
}

}  // namespace
}  // namespace velto::news
