/*
 * Runs run-loop waits and timers on the main queue. The waits forward to MainQueue. Each Timer
 * handle owns a shared State that posts its firings with MainQueue::asyncAfter. A posted firing
 * holds only a weak reference, so once the handle is destroyed, the State goes away and pending
 * firings do nothing. Every arming and every invalidation bumps a generation counter, so a firing
 * posted earlier sees a newer generation and returns. State fields are touched only under its
 * mutex; the action runs outside it.
 */
#include "platform/foundation/RunLoop.h"

#include <mutex>

namespace velto {

namespace {

// Time left until a date, never negative; subtracting first would overflow
// for the clock's extreme dates (the far past would land in the future).
std::chrono::milliseconds timeUntil(std::chrono::system_clock::time_point date) {
  auto now = std::chrono::system_clock::now();
  // The past case is checked first; a future date is converted normally, e.g. now + 1500 ms gives
  // 1500 ms.
  if (date <= now) return std::chrono::milliseconds(0);
  return std::chrono::duration_cast<std::chrono::milliseconds>(date - now);
}

}  // namespace

bool RunLoop::runUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
  return MainQueue::runUntil(done, timeout);
}

void RunLoop::runUntilDate(std::chrono::system_clock::time_point date) {
  // A date already passed gives runFor a zero duration.
  MainQueue::runFor(timeUntil(date));
}

struct Timer::State : std::enable_shared_from_this<Timer::State> {
  mutable std::mutex mutex;
  std::chrono::milliseconds interval{0};
  bool repeats = false;
  bool valid = true;
  Date fireDate{};
  // Each arming gets a new generation; a posted firing of an older one is stale.
  unsigned long long generation = 0;
  std::function<void()> action;

  // Called with the mutex held.
  void arm(Date date) {
    fireDate = date;
    // Incrementing before the capture makes any earlier posted firing stale. For example, a
    // setFireDate after arming at generation 1 makes the generation-1 firing return without
    // acting.
    auto gen = ++generation;
    auto delay = timeUntil(date);
    // Requires the State to be owned by a shared_ptr already, which scheduledTimer ensures before
    // its first arm.
    std::weak_ptr<State> weak = shared_from_this();
    MainQueue::asyncAfter(delay, [weak, gen] {
      if (auto self = weak.lock()) self->fireScheduled(gen);
    });
  }

  void fireScheduled(unsigned long long gen) {
    std::function<void()> run;
    {
      std::lock_guard lock(mutex);
      if (!valid || gen != generation) return;
      // Re-arming happens before the action runs, so an invalidate or setFireDate called from
      // inside the action overrides the next firing.
      advance();
      // The action is copied and run after the lock is released, so it may call back into the
      // timer without deadlocking on the non-recursive mutex.
      run = action;
    }
    if (run) run();
  }

  // After a firing: a repeating timer re-arms, a one-shot one ends. Mutex held.
  void advance() {
    // A repeating timer with a zero or negative interval ends like a one-shot timer. The next date
    // counts from now, not from the previous fire date.
    if (repeats && interval.count() > 0)
      arm(std::chrono::system_clock::now() + interval);
    else
      valid = false;
  }
};

Timer& Timer::operator=(Timer&& other) noexcept {
  if (this != &other) {
    // Cancels the timer this handle held before taking over the other's state; the moved-from
    // handle is left empty.
    invalidate();
    state_ = std::move(other.state_);
  }
  return *this;
}

Timer::~Timer() { invalidate(); }

Timer Timer::scheduledTimer(std::chrono::milliseconds interval, bool repeats, std::function<void()> action) {
  auto state = std::make_shared<State>();
  state->interval = interval;
  state->repeats = repeats;
  state->action = std::move(action);
  {
    std::lock_guard lock(state->mutex);
    state->arm(std::chrono::system_clock::now() + interval);
  }
  return Timer(std::move(state));
}

void Timer::invalidate() {
  if (!state_) return;
  std::lock_guard lock(state_->mutex);
  state_->valid = false;
  // Bumping the generation makes a firing already posted to the queue return early.
  ++state_->generation;
}

bool Timer::isValid() const {
  if (!state_) return false;
  std::lock_guard lock(state_->mutex);
  return state_->valid;
}

std::chrono::milliseconds Timer::interval() const {
  if (!state_) return {};
  std::lock_guard lock(state_->mutex);
  return state_->interval;
}

Timer::Date Timer::fireDate() const {
  if (!state_) return {};
  std::lock_guard lock(state_->mutex);
  return state_->valid ? state_->fireDate : Date{};
}

void Timer::setFireDate(Date date) {
  if (!state_) return;
  std::lock_guard lock(state_->mutex);
  // An invalidated timer is not revived by a new date.
  if (state_->valid) state_->arm(date);
}

void Timer::fire() {
  if (!state_) return;
  std::function<void()> run;
  {
    std::lock_guard lock(state_->mutex);
    if (!state_->valid) return;
    // A repeating timer keeps its schedule; its armed firing still comes at its date.
    if (!state_->repeats) {
      state_->valid = false;
      ++state_->generation;
    }
    run = state_->action;
  }
  if (run) run();
}

}  // namespace velto
