#pragma once
// Timers on the main queue and the run-loop waits built on it. A Timer is an
// RAII handle: destroying it (or invalidate) cancels the timer. Fire dates are
// wall-clock dates so a timer can be moved relative to a stored date.
#include <chrono>
#include <functional>
#include <memory>

#include "platform/foundation/MainQueue.h"

namespace velto {

class RunLoop {
 public:
  // The modal wait: runs the main queue until done() holds or the time-out passes.
  static bool runUntil(const std::function<bool()>& done,
                       std::chrono::milliseconds timeout = MainQueue::waitForever);
  // Runs the main queue until the given date.
  static void runUntilDate(std::chrono::system_clock::time_point date);
};

class Timer {
 public:
  using Date = std::chrono::system_clock::time_point;

  Timer() = default;  // no timer
  Timer(Timer&&) noexcept = default;
  Timer& operator=(Timer&& other) noexcept;
  Timer(const Timer&) = delete;
  Timer& operator=(const Timer&) = delete;
  ~Timer();

  // Fires the action on the main queue after the interval; a repeating timer
  // then fires every interval until invalidated. Must outlive its firings:
  // the handle owns the timer.
  [[nodiscard]] static Timer scheduledTimer(std::chrono::milliseconds interval, bool repeats,
                                            std::function<void()> action);

  void invalidate();
  bool isValid() const;
  std::chrono::milliseconds interval() const;
  // The next firing; the epoch when the timer is not valid.
  Date fireDate() const;
  // Moves the next firing (a date in the past fires at the next turn of the
  // queue); a repeating timer continues every interval from there.
  void setFireDate(Date date);
  // Fires now, outside the schedule; a one-shot timer is then invalid.
  void fire();

 private:
  struct State;
  explicit Timer(std::shared_ptr<State> state) : state_(std::move(state)) {}
  std::shared_ptr<State> state_;
};

}  // namespace velto
