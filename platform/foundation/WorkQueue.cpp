#include "platform/foundation/WorkQueue.h"

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/foundation/MainQueue.h"

namespace velto {

namespace {
// Idle workers end after this long; the next task starts a new one.
constexpr auto kIdleExit = std::chrono::seconds(2);
}

struct WorkQueue::Impl : std::enable_shared_from_this<WorkQueue::Impl> {
  std::string label;
  mutable std::mutex mutex;
  std::condition_variable work;     // workers wait here
  std::condition_variable changed;  // waiters for idle / worker exit
  std::deque<std::function<void()>> tasks;
  std::size_t width = 1;
  std::size_t workers = 0;  // live worker threads
  std::size_t running = 0;
  bool suspended = false;
  bool stopping = false;

  // Mutex held. Wakes free workers and starts new ones (up to the width)
  // until every queued task has a worker that is not busy.
  void growWorkers() {
    if (suspended || tasks.empty()) return;
    work.notify_all();
    while (workers < width && workers - std::min(running, workers) < tasks.size()) {
      ++workers;
      std::thread([self = shared_from_this()] { self->workerLoop(); }).detach();
    }
  }

  void workerLoop() {
    std::unique_lock lock(mutex);
    for (;;) {
      if (workers > width) break;  // the width went down
      if (!suspended && !tasks.empty() && running < width) {
        auto task = std::move(tasks.front());
        tasks.pop_front();
        ++running;
        lock.unlock();
        try {
          task();
        } catch (...) {
          // A task's exception must not end the worker thread (or the process).
        }
        lock.lock();
        --running;
        changed.notify_all();
        continue;
      }
      if (stopping && (tasks.empty() || suspended)) break;
      bool woke = work.wait_for(lock, kIdleExit) == std::cv_status::no_timeout;
      if (!woke && tasks.empty() && !stopping) break;
    }
    --workers;
    changed.notify_all();
    // More than `width` tasks may be waiting while this worker leaves for the
    // lower width; wake a peer if there is work it may take.
    if (!tasks.empty()) work.notify_one();
  }
};

WorkQueue::WorkQueue(std::string label, std::size_t width) : impl_(std::make_shared<Impl>()) {
  impl_->label = std::move(label);
  impl_->width = width == 0 ? 1 : width;
}

WorkQueue& WorkQueue::operator=(WorkQueue&& other) noexcept {
  if (this != &other) {
    WorkQueue replaced(std::move(*this));  // runs and waits as its destructor does
    impl_ = std::move(other.impl_);
  }
  return *this;
}

WorkQueue::~WorkQueue() {
  if (!impl_) return;
  std::unique_lock lock(impl_->mutex);
  impl_->stopping = true;
  if (impl_->suspended) impl_->tasks.clear();
  impl_->growWorkers();
  impl_->work.notify_all();
  impl_->changed.wait(lock, [&] { return impl_->workers == 0; });
}

const std::string& WorkQueue::label() const { return impl_->label; }

std::size_t WorkQueue::width() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->width;
}

void WorkQueue::setWidth(std::size_t width) {
  std::lock_guard lock(impl_->mutex);
  impl_->width = width == 0 ? 1 : width;
  impl_->work.notify_all();  // surplus workers leave after their task
  impl_->growWorkers();
}

void WorkQueue::async(std::function<void()> task) {
  std::lock_guard lock(impl_->mutex);
  impl_->tasks.push_back(std::move(task));
  impl_->growWorkers();
}

void WorkQueue::sync(const std::function<void()>& task) {
  std::mutex m;
  std::condition_variable cv;
  bool finished = false;
  std::exception_ptr error;
  async([&] {
    try {
      task();
    } catch (...) {
      error = std::current_exception();
    }
    std::lock_guard lock(m);
    finished = true;
    cv.notify_all();
  });
  std::unique_lock lock(m);
  cv.wait(lock, [&] { return finished; });
  if (error) std::rethrow_exception(error);
}

void WorkQueue::suspend() {
  std::lock_guard lock(impl_->mutex);
  impl_->suspended = true;
}

void WorkQueue::resume() {
  std::lock_guard lock(impl_->mutex);
  impl_->suspended = false;
  impl_->growWorkers();
}

bool WorkQueue::isSuspended() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->suspended;
}

void WorkQueue::cancelPending() {
  std::lock_guard lock(impl_->mutex);
  impl_->tasks.clear();
  impl_->changed.notify_all();
}

std::size_t WorkQueue::pendingCount() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->tasks.size();
}

std::size_t WorkQueue::runningCount() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->running;
}

bool WorkQueue::waitUntilIdle(std::chrono::milliseconds timeout) {
  std::unique_lock lock(impl_->mutex);
  return impl_->changed.wait_for(lock, timeout, [&] { return impl_->tasks.empty() && impl_->running == 0; });
}

// ---- WorkGroup

struct WorkGroup::Impl {
  std::mutex mutex;
  std::condition_variable empty;
  long count = 0;
  std::vector<std::function<void()>> waiting;  // notifications to hand off at zero
};

WorkGroup::WorkGroup() : impl_(std::make_shared<Impl>()) {}

void WorkGroup::enter() {
  std::lock_guard lock(impl_->mutex);
  ++impl_->count;
}

void WorkGroup::leave() {
  std::vector<std::function<void()>> ready;
  {
    std::lock_guard lock(impl_->mutex);
    if (impl_->count > 0) --impl_->count;  // an unbalanced leave must not go negative
    if (impl_->count != 0) return;
    ready.swap(impl_->waiting);
    impl_->empty.notify_all();
  }
  for (auto& r : ready) r();
}

void WorkGroup::whenEmpty(std::function<void()> action) {
  std::unique_lock lock(impl_->mutex);
  if (impl_->count != 0) {
    impl_->waiting.push_back(std::move(action));
    return;
  }
  lock.unlock();
  action();
}

void WorkGroup::notify(std::function<void()> task) {
  whenEmpty([task = std::move(task)] { MainQueue::async(task); });
}

void WorkGroup::notify(WorkQueue& queue, std::function<void()> task) {
  // The queue must outlive the group's notification, as with any queued task.
  whenEmpty([&queue, task = std::move(task)] { queue.async(task); });
}

bool WorkGroup::wait(std::chrono::milliseconds timeout) {
  std::unique_lock lock(impl_->mutex);
  return impl_->empty.wait_for(lock, timeout, [&] { return impl_->count == 0; });
}

void WorkGroup::async(WorkQueue& queue, std::function<void()> task) {
  enter();
  queue.async([impl = impl_, task = std::move(task)] {
    struct Leave {
      WorkGroup group;
      ~Leave() { group.leave(); }
    };
    WorkGroup g;
    g.impl_ = impl;
    Leave leave{std::move(g)};
    task();
  });
}

// ---- Semaphore

struct Semaphore::Impl {
  std::mutex mutex;
  std::condition_variable cv;
  long value = 0;
};

Semaphore::Semaphore(long value) : impl_(std::make_shared<Impl>()) { impl_->value = value; }

void Semaphore::signal() {
  {
    std::lock_guard lock(impl_->mutex);
    ++impl_->value;
  }
  impl_->cv.notify_one();
}

void Semaphore::wait() {
  std::unique_lock lock(impl_->mutex);
  impl_->cv.wait(lock, [&] { return impl_->value > 0; });
  --impl_->value;
}

bool Semaphore::wait(std::chrono::milliseconds timeout) {
  std::unique_lock lock(impl_->mutex);
  if (!impl_->cv.wait_for(lock, timeout, [&] { return impl_->value > 0; })) return false;
  --impl_->value;
  return true;
}

}  // namespace velto
