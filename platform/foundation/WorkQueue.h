#pragma once
// Work queues on std::thread: a serial queue runs one task at a time in order;
// a concurrent queue runs up to its width at once (the width may change while
// tasks run). Queues can be suspended (queued tasks wait) and cancelled (queued
// tasks are dropped; running ones finish). Results go back with MainQueue::async.
#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>

namespace velto {

class WorkQueue {
 public:
  explicit WorkQueue(std::string label, std::size_t width = 1);
  WorkQueue(WorkQueue&&) noexcept = default;
  // The queue replaced finishes as on destruction.
  WorkQueue& operator=(WorkQueue&& other) noexcept;
  // Runs what is queued (unless suspended, then drops it) and waits for running tasks.
  ~WorkQueue();

  static WorkQueue serial(std::string label) { return WorkQueue(std::move(label), 1); }
  static WorkQueue concurrent(std::string label, std::size_t width) { return WorkQueue(std::move(label), width); }

  const std::string& label() const;
  std::size_t width() const;
  // A width of 0 is taken as 1.
  void setWidth(std::size_t width);

  void async(std::function<void()> task);
  // Queues the task and waits for it; exceptions come back to the caller.
  void sync(const std::function<void()>& task);

  void suspend();
  void resume();
  bool isSuspended() const;
  // Drops every queued task that has not started.
  void cancelPending();
  std::size_t pendingCount() const;
  std::size_t runningCount() const;
  // Waits until nothing is queued or running (queued tasks of a suspended queue count).
  bool waitUntilIdle(std::chrono::milliseconds timeout = std::chrono::hours(24));

 private:
  struct Impl;
  std::shared_ptr<Impl> impl_;
};

// Tracks a set of tasks: enter before one starts, leave when it ends; notify
// runs once the count falls to zero.
class WorkGroup {
 public:
  WorkGroup();
  void enter();
  void leave();
  // Runs the task on the main queue when the group is (or next becomes) empty.
  void notify(std::function<void()> task);
  // Runs the task on the given queue when the group is (or next becomes) empty.
  void notify(WorkQueue& queue, std::function<void()> task);
  // Waits until the group is empty; false on time-out.
  bool wait(std::chrono::milliseconds timeout = std::chrono::hours(24));
  // enter, run the task on the queue, leave.
  void async(WorkQueue& queue, std::function<void()> task);

 private:
  // Runs the action now when the group is empty, else when it next becomes empty.
  void whenEmpty(std::function<void()> action);
  struct Impl;
  std::shared_ptr<Impl> impl_;
};

class Semaphore {
 public:
  explicit Semaphore(long value = 0);
  void signal();
  void wait();
  // False on time-out.
  bool wait(std::chrono::milliseconds timeout);

 private:
  struct Impl;
  std::shared_ptr<Impl> impl_;
};

}  // namespace velto
