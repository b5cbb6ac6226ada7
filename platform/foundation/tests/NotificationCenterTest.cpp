/*
 * Tests the notification center. Observers register by name, with an empty name hearing every
 * post; post calls them synchronously with the object attached, and resetting a token stops them.
 * Other tests cover observers that change the list or post during a delivery, self-removal, tokens
 * outliving the center, and removal that waits for a handler running on another thread. The rest
 * cover concurrent posting and registration, delivery on the main queue through postOnMainThread,
 * and one default center per process.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <optional>
#include <thread>
#include <vector>

#include "platform/foundation/MainQueue.h"
#include "platform/foundation/NotificationCenter.h"

using namespace velto;
using namespace std::chrono_literals;

TEST(NotificationCenter, DeliversByNameWithTheObjectAndStopsWhenTheTokenDies) {
  NotificationCenter center;
  std::vector<int> got;
  int all = 0;
  auto t1 = center.addObserver("MA_Notify_X", [&](const Notification& n) {
    ASSERT_NE(n.objectAs<int>(), nullptr);
    got.push_back(*n.objectAs<int>());
  });
  // With an empty name this observer hears every post, whatever its name.
  auto t2 = center.addObserver("", [&](const Notification&) { ++all; });
  center.post("MA_Notify_X", 7);
  center.post("MA_Notify_Y");
  EXPECT_EQ(got, std::vector<int>{7});
  // The catch-all counted both posts, while only X reached the first observer.
  EXPECT_EQ(all, 2);
  // Resetting the token unregisters its observer.
  t1.reset();
  center.post("MA_Notify_X", 8);
  EXPECT_EQ(got, std::vector<int>{7});
  EXPECT_EQ(all, 3);
}

TEST(NotificationCenter, ObserversMayChangeTheListAndPostDuringDelivery) {
  NotificationCenter center;
  std::vector<std::string> log;
  NotificationCenter::Token second, added;
  auto first = center.addObserver("A", [&](const Notification&) {
    log.push_back("first");
    second.reset();  // removed before its turn: not called
    if (!added) added = center.addObserver("A", [&](const Notification&) { log.push_back("added"); });
    // A nested post is delivered at once, before the outer post goes on to its remaining
    // observers.
    center.post("B");
  });
  second = center.addObserver("A", [&](const Notification&) { log.push_back("second"); });
  auto b = center.addObserver("B", [&](const Notification&) { log.push_back("B"); });
  center.post("A");
  // Observers added during a post hear the next one only.
  EXPECT_EQ(log, (std::vector<std::string>{"first", "B"}));
  log.clear();
  center.post("A");
  // On the second post "added" comes last, because the first observer posts B before delivery
  // reaches the added one.
  EXPECT_EQ(log, (std::vector<std::string>{"first", "B", "added"}));
}

TEST(NotificationCenter, AnObserverMayRemoveItself) {
  NotificationCenter center;
  int calls = 0;
  std::optional<NotificationCenter::Token> self;
  self = center.addObserver("A", [&](const Notification&) {
    ++calls;
    self.reset();
  });
  center.post("A");
  center.post("A");
  // The observer reset its own token during its first call, so the second post reached no one.
  EXPECT_EQ(calls, 1);
}

TEST(NotificationCenter, TokensMayOutliveTheCenter) {
  NotificationCenter::Token token;
  {
    NotificationCenter center;
    token = center.addObserver("A", [](const Notification&) {});
  }
  // Resetting after the center is gone must not use it; the test passes by not crashing.
  token.reset();
  SUCCEED();
}

TEST(NotificationCenter, RemovalWaitsForACallInFlightOnAnotherThread) {
  NotificationCenter center;
  std::atomic<bool> entered{false}, release{false}, finished{false};
  auto token = center.addObserver("slow", [&](const Notification&) {
    entered = true;
    while (!release) std::this_thread::yield();
    finished = true;
  });
  std::thread poster([&] { center.post("slow"); });
  while (!entered) std::this_thread::yield();
  std::thread releaser([&] {
    std::this_thread::sleep_for(10ms);
    release = true;
  });
  // Blocks until the handler on the poster thread returns, which first needs the releaser to set
  // release after 10ms.
  token.reset();
  EXPECT_TRUE(finished);  // the handler's captures are no longer in use
  poster.join();
  releaser.join();
}

TEST(NotificationCenter, ConcurrentPostsAndRegistrationsAreSafe) {
  NotificationCenter center;
  std::atomic<int> delivered{0};
  auto token = center.addObserver("N", [&](const Notification&) { ++delivered; });
  std::vector<std::thread> threads;
  for (int i = 0; i < 4; ++i)
    threads.emplace_back([&] {
      for (int j = 0; j < 200; ++j) {
        auto t = center.addObserver("other", [](const Notification&) {});
        center.post("N");
      }
    });
  for (auto& t : threads) t.join();
  // 4 threads times 200 posts gives 800. Registrations made under another name at the same time do
  // not cost a single delivery.
  EXPECT_EQ(delivered, 800);
}

TEST(NotificationCenter, PostOnMainThreadDeliversOnTheMainQueue) {
  MainQueue::drain();
  NotificationCenter center;
  std::atomic<bool> onMain{false};
  std::atomic<int> calls{0};
  auto token = center.addObserver("M", [&](const Notification& n) {
    onMain = MainQueue::isMainThread();
    EXPECT_EQ(*n.objectAs<std::string>(), "folder");
    ++calls;
  });
  std::thread([&] { center.postOnMainThread("M", std::string("folder")); }).join();
  // The post only queued the delivery, so nothing has run before the main loop does.
  EXPECT_EQ(calls, 0);
  EXPECT_TRUE(MainQueue::runUntil([&] { return calls == 1; }, 5s));
  EXPECT_TRUE(onMain);
}

TEST(NotificationCenter, DefaultCenterIsOnePerProcess) {
  EXPECT_EQ(&NotificationCenter::defaultCenter(), &NotificationCenter::defaultCenter());
}
