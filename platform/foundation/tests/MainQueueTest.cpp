/*
 * Tests the main queue. Tasks posted with async or asyncAfter run only when drain or runUntil
 * turns the loop on the calling thread, and that thread counts as main. Posts from worker threads
 * wake the loop, and sync runs inline on main or blocks a worker until main has run it, carrying
 * exceptions back. The fixture drains before and after each test so that due tasks left by one
 * test run before the next test begins. The last test installs a recording backend to check that
 * posts go to it until it is removed with nullptr.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "platform/foundation/MainQueue.h"

using namespace velto;
using namespace std::chrono_literals;

namespace {
struct MainQueueTest : ::testing::Test {
  void SetUp() override { MainQueue::drain(); }
  void TearDown() override { MainQueue::drain(); }
};
}  // namespace

TEST_F(MainQueueTest, TheTestThreadIsMain) {
  EXPECT_TRUE(MainQueue::isMainThread());
  bool other = true;
  // A plain std::thread is not the main thread, so the flag turns false.
  std::thread([&] { other = MainQueue::isMainThread(); }).join();
  EXPECT_FALSE(other);
}

TEST_F(MainQueueTest, TasksRunInOrderOnlyWhenTheLoopRuns) {
  std::vector<int> order;
  MainQueue::async([&] { order.push_back(1); });
  MainQueue::async([&] {
    order.push_back(2);
    MainQueue::async([&] { order.push_back(4); });  // posted while draining: runs in the same drain
  });
  MainQueue::async([&] { order.push_back(3); });
  // Nothing runs at post time: the tasks wait for the loop.
  EXPECT_TRUE(order.empty());
  MainQueue::drain();
  // Task 4 was posted during the drain yet still ran in that same drain, after task 3, which was
  // queued before it.
  EXPECT_EQ(order, (std::vector<int>{1, 2, 3, 4}));
}

TEST_F(MainQueueTest, TimedTasksRunByDueTimeAndNotBefore) {
  std::vector<int> order;
  MainQueue::asyncAfter(30ms, [&] { order.push_back(2); });
  MainQueue::asyncAfter(5ms, [&] { order.push_back(1); });
  MainQueue::asyncAfter(10min, [&] { order.push_back(99); });  // not due: never runs here
  // Tasks run by due time, not by post order: the 5ms task runs before the 30ms one. runUntil
  // returns true once both have run.
  EXPECT_TRUE(MainQueue::runUntil([&] { return order.size() == 2; }, 5s));
  MainQueue::drain();
  EXPECT_EQ(order, (std::vector<int>{1, 2}));
}

TEST_F(MainQueueTest, RunUntilTimesOutWhenTheConditionNeverHolds) {
  EXPECT_FALSE(MainQueue::runUntil([] { return false; }, 20ms));
}

TEST_F(MainQueueTest, PostsFromWorkerThreadsWakeTheLoop) {
  std::atomic<int> ran{0};
  std::vector<std::thread> workers;
  for (int i = 0; i < 4; ++i)
    workers.emplace_back([&] {
      for (int j = 0; j < 50; ++j)
        MainQueue::async([&] {
          EXPECT_TRUE(MainQueue::isMainThread());
          ++ran;
        });
    });
  // 4 workers times 50 posts gives 200. runUntil keeps serving the loop until all of them have run
  // or 10s pass.
  EXPECT_TRUE(MainQueue::runUntil([&] { return ran == 200; }, 10s));
  for (auto& w : workers) w.join();
}

TEST_F(MainQueueTest, NestedRunUntilKeepsServingTasks) {
  std::vector<std::string> log;
  bool answered = false;
  MainQueue::async([&] {
    log.push_back("outer start");
    MainQueue::asyncAfter(5ms, [&] { answered = true; });
    // A modal wait inside a task: the queue keeps running underneath it.
    EXPECT_TRUE(MainQueue::runUntil([&] { return answered; }, 5s));
    log.push_back("outer end");
  });
  MainQueue::async([&] { log.push_back("second"); });
  MainQueue::drain();
  // The nested runUntil ran "second" before the outer task finished, so the loop serves queued
  // tasks beneath a task that is still running.
  EXPECT_EQ(log, (std::vector<std::string>{"outer start", "second", "outer end"}));
}

TEST_F(MainQueueTest, SyncRunsInlineOnMainAndWaitsFromAWorker) {
  int value = 0;
  // On the main thread sync runs the task at once, so value is 1 without a drain.
  MainQueue::sync([&] { value = 1; });
  EXPECT_EQ(value, 1);

  std::atomic<bool> workerDone{false};
  bool ranOnMain = false;
  std::thread worker([&] {
    MainQueue::sync([&] { ranOnMain = MainQueue::isMainThread(); });
    workerDone = true;
  });
  // The worker stays blocked in sync until this runUntil runs its task, and workerDone is set only
  // after that.
  EXPECT_TRUE(MainQueue::runUntil([&] { return workerDone.load(); }, 10s));
  worker.join();
  EXPECT_TRUE(ranOnMain);
}

TEST_F(MainQueueTest, SyncCarriesAnExceptionBackToTheWorker) {
  std::atomic<bool> caught{false};
  std::thread worker([&] {
    try {
      MainQueue::sync([] { throw std::runtime_error("boom"); });
    } catch (const std::runtime_error&) {
      caught = true;
    }
  });
  // The exception thrown on main is rethrown from the worker's sync call, which is what sets
  // caught.
  EXPECT_TRUE(MainQueue::runUntil([&] { return caught.load(); }, 10s));
  worker.join();
}

namespace {
// A backend that records posts and runs them when asked, standing in for the desktop loop.
struct RecordingBackend : MainQueueBackend {
  std::vector<std::function<void()>> tasks;
  void post(std::function<void()> t) override { tasks.push_back(std::move(t)); }
  void postAfter(std::chrono::milliseconds, std::function<void()> t) override { tasks.push_back(std::move(t)); }
  // Ignores the deadline and every due time: runs all that was posted so far in one pass, then
  // reports done.
  bool runUntil(const std::function<bool()>& done, std::chrono::steady_clock::time_point) override {
    auto pending = std::move(tasks);
    for (auto& t : pending) t();
    return done();
  }
};
}  // namespace

TEST_F(MainQueueTest, AnInstalledBackendReceivesTheTasksUntilRemoved) {
  auto backend = std::make_shared<RecordingBackend>();
  auto previous = MainQueue::installBackend(backend);
  int ran = 0;
  MainQueue::async([&] { ++ran; });
  // The post went to the backend's list and has not run.
  EXPECT_EQ(backend->tasks.size(), 1u);
  MainQueue::drain();
  EXPECT_EQ(ran, 1);
  // Passing nullptr removes the backend, so later posts go to the built-in queue again.
  MainQueue::installBackend(nullptr);
  MainQueue::async([&] { ++ran; });
  EXPECT_TRUE(backend->tasks.empty());
  MainQueue::drain();
  EXPECT_EQ(ran, 2);
  (void)previous;
}
