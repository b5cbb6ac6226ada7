#include "platform/desktop/QtMainQueueBackend.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QThread>
#include <QTimer>

#include <atomic>
#include <climits>

namespace velto {

using Clock = std::chrono::steady_clock;

struct QtMainQueueBackend::Impl {
  // Lives on the GUI thread; queued calls to it run there in posting order.
  QPointer<QObject> receiver;
  // Posted tasks that have not run yet: a drain runs until none is left.
  std::shared_ptr<std::atomic<long>> pending = std::make_shared<std::atomic<long>>(0);

  void post(std::function<void()> task) {
    ++*pending;
    QMetaObject::invokeMethod(
        receiver.data(),
        [pending = pending, task = std::move(task)] {
          --*pending;
          task();
        },
        Qt::QueuedConnection);
  }
};

namespace {

int clampedMs(Clock::duration d) {
  auto ms = std::chrono::ceil<std::chrono::milliseconds>(d).count();
  return ms <= 0 ? 0 : ms >= INT_MAX ? INT_MAX : static_cast<int>(ms);
}

// Arms a Qt timer for the due time. One Qt timer holds at most INT_MAX ms
// (under 25 days); a later due time waits that long and then looks again.
void startTimer(QPointer<QObject> receiver, Clock::time_point due, std::function<void()> task) {
  if (!receiver) return;
  const int ms = clampedMs(due - Clock::now());
  if (ms < INT_MAX) {
    QTimer::singleShot(ms, Qt::PreciseTimer, receiver.data(), std::move(task));
    return;
  }
  QTimer::singleShot(ms, Qt::PreciseTimer, receiver.data(), [receiver, due, task] { startTimer(receiver, due, task); });
}

}  // namespace

QtMainQueueBackend::QtMainQueueBackend() : impl_(std::make_shared<Impl>()) {
  auto* receiver = new QObject;  // deleted in the destructor (deleteLater when off the GUI thread)
  if (auto* app = QCoreApplication::instance()) receiver->moveToThread(app->thread());
  impl_->receiver = receiver;
}

QtMainQueueBackend::~QtMainQueueBackend() {
  if (QObject* receiver = impl_->receiver.data()) {
    if (QCoreApplication::instance() && receiver->thread() != QThread::currentThread()) receiver->deleteLater();
    else delete receiver;
  }
}

void QtMainQueueBackend::post(std::function<void()> task) { impl_->post(std::move(task)); }

void QtMainQueueBackend::postAfter(std::chrono::milliseconds delay, std::function<void()> task) {
  // The timer is made on the GUI thread; it counts from the moment of posting.
  auto now = Clock::now();
  auto due = delay.count() <= 0 ? now
             : delay >= std::chrono::duration_cast<std::chrono::milliseconds>(Clock::time_point::max() - now)
                 ? Clock::time_point::max()  // saturate rather than overflow into the past
                 : now + delay;
  QPointer<QObject> receiver = impl_->receiver;
  impl_->post([receiver, due, task = std::move(task)] { startTimer(receiver, due, task); });
}

bool QtMainQueueBackend::runUntil(const std::function<bool()>& done, Clock::time_point deadline) {
  QEventLoop loop;
  QTimer wake;  // ends the wait for events at the deadline
  wake.setSingleShot(true);
  wake.setTimerType(Qt::PreciseTimer);
  if (deadline != Clock::time_point::max()) wake.start(clampedMs(deadline - Clock::now()));
  QTimer poll;  // done() may turn true on another thread without posting anything
  poll.start(10);
  for (;;) {
    if (done()) return true;
    if (Clock::now() >= deadline) {
      // Past the deadline: run what is ready, and what that posts, then stop.
      for (int round = 0; round < 10000 && *impl_->pending > 0 && !done(); ++round) loop.processEvents(QEventLoop::AllEvents);
      loop.processEvents(QEventLoop::AllEvents);
      return done();
    }
    loop.processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
  }
}

}  // namespace velto
