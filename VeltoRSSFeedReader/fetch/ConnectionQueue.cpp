/*
 * Runs URL tasks from a session with at most width_ of them in flight, and keeps waiting
 * operations in the order they were added. startWaiting starts waiting operations whenever a slot
 * may have opened. The session's completion callback goes to finish, which runs the handler,
 * removes the operation, starts the next ones and posts the matching `finished` callback to the
 * main queue. finishers_ pairs each operation with that callback. The alive_ token lets callbacks
 * that arrive after destruction do nothing.
 */
#include "VeltoRSSFeedReader/fetch/ConnectionQueue.h"

#include <algorithm>

#include "platform/foundation/MainQueue.h"

namespace velto::news {

// A width of 0 or less becomes 1, so the queue can always make progress.
ConnectionQueue::ConnectionQueue(UrlSession& session, int width) : session_(session), width_(std::max(1, width)) {}

// The token is reset before cancelling, so completions that the cancels raise are ignored.
ConnectionQueue::~ConnectionQueue() {
  alive_.reset();
  for (auto& op : operations_) {
    if (op->task_) op->task_->cancel();
  }
}

ConnectionOperationPtr ConnectionQueue::add(UrlRequest request, ConnectionOperation::Handler handler,
                                            std::function<void()> finished) {
  auto op = std::make_shared<ConnectionOperation>(std::move(request), std::move(handler));
  operations_.push_back(op);
  finishers_.emplace_back(op, std::move(finished));
  startWaiting();
  return op;
}

void ConnectionQueue::setWidth(int width) {
  width_ = std::max(1, width);
  startWaiting();
}

void ConnectionQueue::suspend() { suspended_ = true; }

void ConnectionQueue::resume() {
  suspended_ = false;
  startWaiting();
}

// Finished operations are removed from the list, so an operation with a task counts as running.
// Cancelled operations that never started are skipped until their queued result removes them.
void ConnectionQueue::startWaiting() {
  if (suspended_) return;
  int running = 0;
  for (const auto& op : operations_) {
    if (op->task_) ++running;
  }
  std::weak_ptr<bool> alive = alive_;
  for (const auto& op : operations_) {
    if (running >= width_) break;
    if (op->task_ || op->cancelled_) continue;
    std::weak_ptr<ConnectionOperation> weakOp = op;
    op->task_ = session_.dataTask(op->request_, [this, alive, weakOp](UrlResult result) {
      if (alive.expired()) return;
      if (auto o = weakOp.lock()) finish(o, std::move(result));
    });
    ++running;
    op->task_->resume();
  }
}

// finished_ makes a second completion for the same operation a no-op. Free slots are refilled
// before `finished` is posted, which therefore runs later on the main queue.
void ConnectionQueue::finish(const ConnectionOperationPtr& op, UrlResult result) {
  if (op->finished_) return;
  op->finished_ = true;
  if (op->handler_) op->handler_(std::move(result));
  operations_.erase(std::remove(operations_.begin(), operations_.end(), op), operations_.end());
  std::function<void()> finished;
  for (auto it = finishers_.begin(); it != finishers_.end(); ++it) {
    if (it->first == op) {
      finished = std::move(it->second);
      finishers_.erase(it);
      break;
    }
  }
  startWaiting();
  if (finished) {
    std::weak_ptr<bool> alive = alive_;
    MainQueue::async([alive, finished = std::move(finished)] {
      if (!alive.expired()) finished();
    });
  }
}

// A running task is cancelled and its own completion finishes the operation. A waiting operation
// gets a made-up Cancelled result, delivered on the main queue so that `finished` still runs.
void ConnectionQueue::cancel(const ConnectionOperationPtr& op) {
  if (op->finished_ || op->cancelled_) return;
  op->cancelled_ = true;
  if (op->task_) {
    op->task_->cancel();  // the completion arrives with Cancelled
    return;
  }
  UrlResult result;
  result.error = UrlError{UrlErrorCode::Cancelled, UrlError::descriptionFor(UrlErrorCode::Cancelled),
                          op->request_.url(), ""};
  std::weak_ptr<bool> alive = alive_;
  MainQueue::async([this, alive, op, result = std::move(result)]() mutable {
    if (!alive.expired()) finish(op, std::move(result));
  });
}

// Loops over a copy, so removals made by finishing operations cannot invalidate the loop.
void ConnectionQueue::cancelAll() {
  auto ops = operations_;
  for (const auto& op : ops) cancel(op);
}

}  // namespace velto::news
