#pragma once
// The refresh manager's bounded queue of URL tasks: at most `width` tasks run
// at once; the rest wait in order. Main thread only.
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <vector>

#include "platform/foundation/UrlSession.h"

namespace velto::news {

class ConnectionOperation {
 public:
  using Handler = std::function<void(UrlResult)>;
  ConnectionOperation(UrlRequest request, Handler handler)
      : request_(std::move(request)), handler_(std::move(handler)) {}
  // The request the operation was made with (with its record).
  const UrlRequest& request() const { return request_; }
  const std::shared_ptr<UrlSessionTask>& task() const { return task_; }
  bool isCancelled() const { return cancelled_; }
  bool isExecuting() const { return task_ != nullptr && !finished_; }
  bool isFinished() const { return finished_; }

 private:
  friend class ConnectionQueue;
  UrlRequest request_;
  Handler handler_;
  std::shared_ptr<UrlSessionTask> task_;
  bool cancelled_ = false;
  bool finished_ = false;
};

using ConnectionOperationPtr = std::shared_ptr<ConnectionOperation>;

class ConnectionQueue {
 public:
  ConnectionQueue(UrlSession& session, int width);
  ~ConnectionQueue();
  ConnectionQueue(const ConnectionQueue&) = delete;
  ConnectionQueue& operator=(const ConnectionQueue&) = delete;

  // Queues a task; the handler runs on the main queue, then `finished` does
  // (also for an operation cancelled before it started).
  ConnectionOperationPtr add(UrlRequest request, ConnectionOperation::Handler handler, std::function<void()> finished);
  void setWidth(int width);
  int width() const { return width_; }
  void suspend();
  void resume();
  bool isSuspended() const { return suspended_; }
  // Waiting and running operations.
  std::size_t operationCount() const { return operations_.size(); }
  const std::deque<ConnectionOperationPtr>& operations() const { return operations_; }
  void cancel(const ConnectionOperationPtr& operation);
  void cancelAll();

 private:
  void startWaiting();
  void finish(const ConnectionOperationPtr& operation, UrlResult result);

  UrlSession& session_;
  int width_;
  bool suspended_ = false;
  std::deque<ConnectionOperationPtr> operations_;
  std::vector<std::pair<ConnectionOperationPtr, std::function<void()>>> finishers_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace velto::news
