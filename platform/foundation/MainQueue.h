#pragma once
// The main queue: the one thread on which the application's control flow,
// notifications, timers and URL-loading completions run. Headless it is our
// own loop; the desktop application installs a backend on the Qt event loop.
// runUntil spins the loop (nested when called from a task) until a condition
// holds: the modal wait that alerts and synchronous downloads use.
#include <chrono>
#include <functional>
#include <memory>

namespace velto {

class MainQueueBackend {
 public:
  virtual ~MainQueueBackend() = default;
  // Both are safe from any thread.
  virtual void post(std::function<void()> task) = 0;
  virtual void postAfter(std::chrono::milliseconds delay, std::function<void()> task) = 0;
  // Runs queued and due tasks until done() is true or the deadline passes; returns done().
  virtual bool runUntil(const std::function<bool()>& done, std::chrono::steady_clock::time_point deadline) = 0;
};

class MainQueue {
 public:
  static constexpr std::chrono::milliseconds waitForever{std::chrono::hours(24 * 365)};

  static void async(std::function<void()> task);
  static void asyncAfter(std::chrono::milliseconds delay, std::function<void()> task);
  // Runs the task now when called on the main thread, otherwise posts it and waits for it.
  static void sync(const std::function<void()>& task);

  // The main thread is the one that first touched the queue, or the one that
  // called markCurrentThreadAsMain (the application does at start).
  static bool isMainThread();
  static void markCurrentThreadAsMain();

  // Runs the loop until done() holds or the time-out passes; returns done().
  // Must be called on the main thread.
  static bool runUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout = waitForever);
  // Runs for the given time (tasks that come due run), then returns.
  static void runFor(std::chrono::milliseconds duration);
  // Runs every task that is ready now, and those they post, then returns.
  static void drain();

  // Replaces the backend (null restores the headless loop) and returns the previous one.
  static std::shared_ptr<MainQueueBackend> installBackend(std::shared_ptr<MainQueueBackend> backend);
};

}  // namespace velto
