/*
 * Tests the queue and synchronization primitives: serial queues run tasks one at a time in order,
 * concurrent queues keep to a width that can change while tasks wait, suspend holds and
 * cancelPending drops queued tasks, sync carries exceptions back, and destroying or assigning over
 * a queue first runs what it holds. WorkGroup and Semaphore are checked for waiting, timeouts and
 * main-queue notification. Overlap measures how many tasks run at once.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/foundation/MainQueue.h"
#include "platform/foundation/WorkQueue.h"

using namespace velto;
using namespace std::chrono_literals;

namespace {
// Counts how many tasks run at once.
struct Overlap {
  std::atomic<int> now{0}, peak{0};
  void run(std::chrono::milliseconds hold) {
    // Raises peak to n with a compare-exchange loop; a failed exchange reloads p, and the loop
    // ends once the stored peak is at least n.
    int n = ++now;
    int p = peak.load();
    while (n > p && !peak.compare_exchange_weak(p, n)) {
    }
    // Holding the slot for a while lets tasks that start together overlap measurably.
    std::this_thread::sleep_for(hold);
    --now;
  }
};
}  // namespace

TEST(WorkQueue, SerialRunsOneAtATimeInOrder) {
  WorkQueue queue = WorkQueue::serial("serial");
  std::vector<int> order;
  Overlap overlap;
  for (int i = 0; i < 20; ++i)
    queue.async([&, i] {
      overlap.run(0ms);
      order.push_back(i);
    });
  ASSERT_TRUE(queue.waitUntilIdle(10s));
  EXPECT_EQ(overlap.peak, 1);
  ASSERT_EQ(order.size(), 20u);
  for (int i = 0; i < 20; ++i) EXPECT_EQ(order[i], i);
}

TEST(WorkQueue, ConcurrentWidthIsHonouredAndChangesLive) {
  WorkQueue queue = WorkQueue::concurrent("wide", 3);
  Overlap overlap;
  for (int i = 0; i < 12; ++i) queue.async([&] { overlap.run(15ms); });
  ASSERT_TRUE(queue.waitUntilIdle(10s));
  EXPECT_LE(overlap.peak, 3);
  // Twelve 15 ms tasks at width 3 must never exceed 3, while at least 2 overlapping leaves room
  // for start-up timing.
  EXPECT_GE(overlap.peak, 2);

  Overlap narrow;
  queue.setWidth(1);
  for (int i = 0; i < 5; ++i) queue.async([&] { narrow.run(5ms); });
  ASSERT_TRUE(queue.waitUntilIdle(10s));
  EXPECT_EQ(narrow.peak, 1);

  // Widening while tasks wait lets more of them start.
  Overlap wider;
  // Suspending first lets all eight tasks queue before the width changes, so resume can start up
  // to four at once.
  queue.suspend();
  for (int i = 0; i < 8; ++i) queue.async([&] { wider.run(15ms); });
  queue.setWidth(4);
  queue.resume();
  ASSERT_TRUE(queue.waitUntilIdle(10s));
  EXPECT_LE(wider.peak, 4);
  EXPECT_GE(wider.peak, 2);
}

TEST(WorkQueue, SuspendHoldsAndCancelDropsQueuedTasks) {
  WorkQueue queue = WorkQueue::serial("held");
  std::atomic<int> ran{0};
  queue.suspend();
  for (int i = 0; i < 3; ++i) queue.async([&] { ++ran; });
  std::this_thread::sleep_for(10ms);
  EXPECT_EQ(ran, 0);
  EXPECT_EQ(queue.pendingCount(), 3u);
  // Drops the three held tasks; only the one queued afterwards runs, giving 10.
  queue.cancelPending();
  queue.async([&] { ran += 10; });
  queue.resume();
  ASSERT_TRUE(queue.waitUntilIdle(10s));
  EXPECT_EQ(ran, 10);
}

TEST(WorkQueue, SyncWaitsAndCarriesExceptions) {
  WorkQueue queue = WorkQueue::concurrent("sync", 2);
  int value = 0;
  queue.sync([&] { value = 42; });
  EXPECT_EQ(value, 42);
  // sync rethrows a task's exception on the calling thread.
  EXPECT_THROW(queue.sync([] { throw std::runtime_error("x"); }), std::runtime_error);
  // A throwing async task does not take the worker down.
  queue.async([] { throw std::runtime_error("y"); });
  queue.sync([&] { value = 7; });
  EXPECT_EQ(value, 7);
}

TEST(WorkQueue, DestructionRunsQueuedTasksFirst) {
  std::atomic<int> ran{0};
  {
    WorkQueue queue = WorkQueue::serial("end");
    for (int i = 0; i < 5; ++i)
      queue.async([&] {
        std::this_thread::sleep_for(1ms);
        ++ran;
      });
  }
  // The queue's destructor ran all five queued tasks before returning.
  EXPECT_EQ(ran, 5);
}

TEST(WorkGroup, WaitAndNotifyFollowEnterAndLeave) {
  MainQueue::drain();
  WorkQueue queue = WorkQueue::concurrent("group", 4);
  WorkGroup group;
  std::atomic<int> done{0};
  for (int i = 0; i < 10; ++i)
    group.async(queue, [&] {
      std::this_thread::sleep_for(1ms);
      ++done;
    });
  bool notified = false;
  int seenDone = -1;
  // notify runs on the main queue once all entered work has left; seenDone shows it ran after all
  // ten tasks.
  group.notify([&] {
    notified = MainQueue::isMainThread();
    seenDone = done;
  });
  EXPECT_TRUE(group.wait(10s));
  EXPECT_EQ(done, 10);
  EXPECT_TRUE(MainQueue::runUntil([&] { return seenDone >= 0; }, 5s));
  EXPECT_TRUE(notified);
  EXPECT_EQ(seenDone, 10);

  // An empty group notifies at once; a held one times out.
  bool again = false;
  group.notify([&] { again = true; });
  MainQueue::drain();
  EXPECT_TRUE(again);
  group.enter();
  EXPECT_FALSE(group.wait(5ms));
  group.leave();
  // The extra leave does not push the count below zero, so an immediate wait succeeds.
  group.leave();  // unbalanced: ignored
  EXPECT_TRUE(group.wait(0ms));
}

TEST(Semaphore, SignalsWakeWaitersAndWaitsTimeOut) {
  Semaphore sem(0);
  // A semaphore starting at 0 times out until a signal; one starting at 2 grants exactly two
  // immediate waits.
  EXPECT_FALSE(sem.wait(5ms));
  std::thread t([&] { sem.signal(); });
  sem.wait();
  t.join();
  Semaphore two(2);
  EXPECT_TRUE(two.wait(0ms));
  EXPECT_TRUE(two.wait(0ms));
  EXPECT_FALSE(two.wait(0ms));
}

TEST(WorkQueue, AssigningOverAQueueFinishesItsTasks) {
  std::atomic<int> done{0};
  auto queue = velto::WorkQueue::serial("old");
  for (int i = 0; i < 20; ++i)
    queue.async([&] {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
      ++done;
    });
  // Assigning a new queue runs all twenty tasks of the old one before the assignment returns.
  queue = velto::WorkQueue::serial("new");
  EXPECT_EQ(done, 20);
  EXPECT_EQ(queue.label(), "new");
}
