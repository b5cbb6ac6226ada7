#include "platform/foundation/MainQueue.h"

#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <queue>
#include <thread>
#include <vector>

namespace velto {

namespace {

using Clock = std::chrono::steady_clock;
constexpr auto kRecheck = std::chrono::milliseconds(10);

// Now plus a delay, saturating at the clock's end instead of overflowing into the past.
Clock::time_point dueAfter(std::chrono::milliseconds delay) {
  auto now = Clock::now();
  if (delay.count() <= 0) return now;
  if (delay >= std::chrono::duration_cast<std::chrono::milliseconds>(Clock::time_point::max() - now))
    return Clock::time_point::max();
  return now + delay;
}

// The headless loop: a FIFO of ready tasks and a heap of timed ones. Timed
// tasks join the FIFO when they come due, so equal due times keep their order.
class HeadlessBackend final : public MainQueueBackend {
 public:
  void post(std::function<void()> task) override {
    {
      std::lock_guard lock(mutex_);
      ready_.push_back(std::move(task));
    }
    wake_.notify_all();
  }

  void postAfter(std::chrono::milliseconds delay, std::function<void()> task) override {
    {
      std::lock_guard lock(mutex_);
      timed_.push(Timed{dueAfter(delay), nextSequence_++, std::move(task)});
    }
    wake_.notify_all();
  }

  // The deadline is looked at only when nothing is ready, so a past deadline
  // runs what is ready now (and what that posts) and returns: a drain.
  bool runUntil(const std::function<bool()>& done, Clock::time_point deadline) override {
    for (;;) {
      if (done()) return true;
      std::function<void()> task;
      {
        std::unique_lock lock(mutex_);
        promoteDue(Clock::now());
        if (ready_.empty()) {
          if (Clock::now() >= deadline) return done();
          auto wakeAt = deadline;
          if (!timed_.empty() && timed_.top().due < wakeAt) wakeAt = timed_.top().due;
          // done() may turn true from another thread without a post: look again soon.
          if (auto soon = Clock::now() + kRecheck; soon < wakeAt) wakeAt = soon;
          wake_.wait_until(lock, wakeAt);
          continue;
        }
        task = std::move(ready_.front());
        ready_.pop_front();
      }
      if (task) task();
    }
  }

 private:
  struct Timed {
    Clock::time_point due;
    unsigned long long sequence;
    std::function<void()> task;
  };
  struct Later {
    bool operator()(const Timed& a, const Timed& b) const {
      return a.due != b.due ? a.due > b.due : a.sequence > b.sequence;
    }
  };

  void promoteDue(Clock::time_point now) {
    while (!timed_.empty() && timed_.top().due <= now) {
      // top() is const; the task is moved out just before the pop discards it.
      ready_.push_back(std::move(const_cast<Timed&>(timed_.top()).task));
      timed_.pop();
    }
  }

  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::function<void()>> ready_;
  std::priority_queue<Timed, std::vector<Timed>, Later> timed_;
  unsigned long long nextSequence_ = 0;
};

struct State {
  std::mutex mutex;
  std::shared_ptr<MainQueueBackend> headless = std::make_shared<HeadlessBackend>();
  std::shared_ptr<MainQueueBackend> backend = headless;
  std::thread::id mainThread;
  bool mainKnown = false;
};

State& state() {
  static State s;
  return s;
}

std::shared_ptr<MainQueueBackend> backend() {
  auto& s = state();
  std::lock_guard lock(s.mutex);
  if (!s.mainKnown) {
    s.mainThread = std::this_thread::get_id();
    s.mainKnown = true;
  }
  return s.backend;
}

// Static initialisation runs on the process's main thread: claim it there so a
// worker that happens to post first does not become the main thread.
[[maybe_unused]] const bool claimedAtStart = [] {
  MainQueue::isMainThread();
  return true;
}();

}  // namespace

void MainQueue::async(std::function<void()> task) { backend()->post(std::move(task)); }

void MainQueue::asyncAfter(std::chrono::milliseconds delay, std::function<void()> task) {
  backend()->postAfter(delay, std::move(task));
}

void MainQueue::sync(const std::function<void()>& task) {
  if (isMainThread()) {
    task();
    return;
  }
  struct Wait {
    std::mutex mutex;
    std::condition_variable cv;
    bool finished = false;
    std::exception_ptr error;
  };
  auto wait = std::make_shared<Wait>();
  backend()->post([wait, &task] {
    try {
      task();
    } catch (...) {
      wait->error = std::current_exception();
    }
    {
      std::lock_guard lock(wait->mutex);
      wait->finished = true;
    }
    wait->cv.notify_all();
  });
  std::unique_lock lock(wait->mutex);
  wait->cv.wait(lock, [&] { return wait->finished; });
  if (wait->error) std::rethrow_exception(wait->error);
}

bool MainQueue::isMainThread() {
  backend();  // claims the main thread on first touch
  auto& s = state();
  std::lock_guard lock(s.mutex);
  return s.mainThread == std::this_thread::get_id();
}

void MainQueue::markCurrentThreadAsMain() {
  auto& s = state();
  std::lock_guard lock(s.mutex);
  s.mainThread = std::this_thread::get_id();
  s.mainKnown = true;
}

bool MainQueue::runUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
  auto deadline = timeout >= waitForever ? Clock::time_point::max() : dueAfter(timeout);
  return backend()->runUntil(done, deadline);
}

void MainQueue::runFor(std::chrono::milliseconds duration) {
  backend()->runUntil([] { return false; }, dueAfter(duration));
}

void MainQueue::drain() { backend()->runUntil([] { return false; }, Clock::now()); }

std::shared_ptr<MainQueueBackend> MainQueue::installBackend(std::shared_ptr<MainQueueBackend> replacement) {
  backend();
  auto& s = state();
  std::lock_guard lock(s.mutex);
  auto previous = s.backend;
  s.backend = replacement ? std::move(replacement) : s.headless;
  return previous;
}

}  // namespace velto
