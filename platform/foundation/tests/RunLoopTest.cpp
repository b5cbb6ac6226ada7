#include <gtest/gtest.h>

#include <atomic>
#include <vector>

#include "platform/foundation/RunLoop.h"

using namespace velto;
using namespace std::chrono_literals;

namespace {
struct TimerTest : ::testing::Test {
  void SetUp() override { MainQueue::drain(); }
};
}  // namespace

TEST_F(TimerTest, OneShotFiresOnceOnTheMainQueueThenIsInvalid) {
  int fired = 0;
  auto timer = Timer::scheduledTimer(5ms, false, [&] {
    EXPECT_TRUE(MainQueue::isMainThread());
    ++fired;
  });
  EXPECT_TRUE(timer.isValid());
  EXPECT_TRUE(RunLoop::runUntil([&] { return fired == 1; }, 5s));
  MainQueue::runFor(20ms);
  EXPECT_EQ(fired, 1);
  EXPECT_FALSE(timer.isValid());
}

TEST_F(TimerTest, RepeatingFiresUntilInvalidated) {
  int fired = 0;
  Timer timer;
  timer = Timer::scheduledTimer(2ms, true, [&] {
    if (++fired == 3) timer.invalidate();
  });
  EXPECT_TRUE(RunLoop::runUntil([&] { return !timer.isValid(); }, 5s));
  MainQueue::runFor(20ms);
  EXPECT_EQ(fired, 3);
}

TEST_F(TimerTest, DestroyingOrReplacingTheHandleCancels) {
  int fired = 0;
  {
    auto timer = Timer::scheduledTimer(1ms, true, [&] { ++fired; });
  }
  auto replaced = Timer::scheduledTimer(1ms, false, [&] { fired += 100; });
  replaced = Timer::scheduledTimer(1ms, false, [&] { fired += 10; });
  MainQueue::runFor(30ms);
  EXPECT_EQ(fired, 10);
}

TEST_F(TimerTest, MovingTheFireDateReschedules) {
  int fired = 0;
  auto timer = Timer::scheduledTimer(10min, true, [&] { ++fired; });
  auto later = timer.fireDate();
  EXPECT_GT(later, std::chrono::system_clock::now() + 9min);
  // A date in the past fires at the next turn; a repeating timer then continues from now.
  timer.setFireDate(std::chrono::system_clock::now() - 1h);
  MainQueue::drain();
  EXPECT_EQ(fired, 1);
  EXPECT_TRUE(timer.isValid());
  EXPECT_GT(timer.fireDate(), std::chrono::system_clock::now() + 9min);
  // Moving it out again means the earlier arming no longer fires.
  timer.setFireDate(std::chrono::system_clock::now() + 5ms);
  timer.setFireDate(std::chrono::system_clock::now() + 10min);
  MainQueue::runFor(20ms);
  EXPECT_EQ(fired, 1);
}

TEST_F(TimerTest, FireRunsNowAndEndsAOneShotTimer) {
  int fired = 0;
  auto timer = Timer::scheduledTimer(10min, false, [&] { ++fired; });
  timer.fire();
  EXPECT_EQ(fired, 1);
  EXPECT_FALSE(timer.isValid());
  timer.fire();
  EXPECT_EQ(fired, 1);
}

TEST_F(TimerTest, TheFarthestDatesNeitherOverflowNorFireEarly) {
  using Date = Timer::Date;
  int fired = 0;
  auto timer = Timer::scheduledTimer(10min, true, [&] { ++fired; });
  // The far future parks the timer: it must not wrap round into the past.
  timer.setFireDate(Date::max());
  MainQueue::runFor(20ms);
  EXPECT_EQ(fired, 0);
  EXPECT_TRUE(timer.isValid());
  // The far past fires at the next turn rather than wrapping into the future.
  timer.setFireDate(Date::min());
  MainQueue::drain();
  EXPECT_EQ(fired, 1);
  // A run until a date long gone returns at once.
  RunLoop::runUntilDate(Date::min());
  int later = 0;
  MainQueue::asyncAfter(std::chrono::milliseconds::max(), [&] { ++later; });
  MainQueue::drain();
  EXPECT_EQ(later, 0);
}
