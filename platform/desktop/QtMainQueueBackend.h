#pragma once
// The main queue on the Qt event loop: tasks become queued calls on the GUI
// thread, timed tasks single-shot timers, and runUntil a nested event loop.
// Made on the GUI thread once the Qt application object exists.
#include <memory>

#include "platform/foundation/MainQueue.h"

namespace velto {

class QtMainQueueBackend final : public MainQueueBackend {
 public:
  QtMainQueueBackend();
  ~QtMainQueueBackend() override;

  void post(std::function<void()> task) override;
  void postAfter(std::chrono::milliseconds delay, std::function<void()> task) override;
  bool runUntil(const std::function<bool()>& done, std::chrono::steady_clock::time_point deadline) override;

 private:
  struct Impl;
  std::shared_ptr<Impl> impl_;
};

}  // namespace velto
