#pragma once
// URL loading: a session runs its tasks on one worker thread (libcurl's multi
// interface) and delivers every completion and every redirect or challenge
// question on the main queue; nothing here blocks the main queue.
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/foundation/UrlRequest.h"
#include "platform/foundation/UrlResponse.h"

namespace velto {

struct UrlSessionConfiguration {
  // Longest wait for the next byte of a task, unless its request sets its own.
  std::chrono::milliseconds timeoutIntervalForRequest{std::chrono::seconds(60)};
  // Longest a task may take as a whole, redirects included.
  std::chrono::milliseconds timeoutIntervalForResource{std::chrono::hours(24 * 7)};
  // Tasks beyond this many per scheme, host and port wait for a free slot
  // (their waiting does not count against the request time-out).
  int httpMaximumConnectionsPerHost = 6;
  // Lets several requests share one connection where the protocol allows (HTTP/2).
  bool httpShouldUsePipelining = false;
  // Sent with every request unless the request sets the same field ("User-Agent" among them).
  HttpHeaderFields httpAdditionalHeaders;
  // Redirects one task follows before it fails with HttpTooManyRedirects.
  int maximumRedirects = 16;
  // Challenges one task answers with credentials before the 401 is delivered as it is.
  int maximumAuthenticationAttempts = 3;

  static UrlSessionConfiguration defaultSessionConfiguration() { return {}; }
};

enum class UrlAuthChallengeDisposition {
  UseCredential,           // retry with the answer's credential
  PerformDefaultHandling,  // deliver the 401 response as it is
  CancelAuthenticationChallenge,  // end the task with Cancelled
  RejectProtectionSpace,   // deliver the 401 response as it is
};

struct UrlAuthenticationChallenge {
  std::string host;
  int port = 0;
  std::string authenticationMethod;  // "Basic" or "Digest"
  std::string realm;
  int previousFailureCount = 0;  // credentials already refused for this task
  UrlResponse failureResponse;
};

struct UrlAuthenticationAnswer {
  UrlAuthChallengeDisposition disposition = UrlAuthChallengeDisposition::PerformDefaultHandling;
  std::optional<UrlCredential> credential;
};

class UrlSession;

class UrlSessionTask {
 public:
  enum class State { Suspended, Running, Canceling, Completed };

  std::uint64_t taskIdentifier() const;
  // The request the task was made with, and the one after redirects.
  UrlRequest originalRequest() const;
  UrlRequest currentRequest() const;
  // The last response received (a redirect response while a redirect is being decided).
  std::optional<UrlResponse> response() const;
  State state() const;

  // A new task waits until resumed.
  void resume();
  // Ends the task with a Cancelled error (delivered like any completion).
  void cancel();

  struct Shared;
  explicit UrlSessionTask(std::shared_ptr<Shared> shared) : shared_(std::move(shared)) {}

 private:
  std::shared_ptr<Shared> shared_;
};

class UrlSession {
 public:
  using CompletionHandler = std::function<void(UrlResult)>;
  // Asked on the main queue before each redirect (301, 302, 303, 307, 308) with
  // the redirect response and the request that would follow; returns that
  // request, another one, or none to stop and deliver the redirect response.
  using RedirectHandler =
      std::function<std::optional<UrlRequest>(UrlSessionTask& task, const UrlResponse& response, UrlRequest proposed)>;
  // Asked on the main queue when a server answers 401 with a Basic or Digest challenge.
  using ChallengeHandler =
      std::function<UrlAuthenticationAnswer(UrlSessionTask& task, const UrlAuthenticationChallenge& challenge)>;

  explicit UrlSession(UrlSessionConfiguration configuration = UrlSessionConfiguration::defaultSessionConfiguration());
  // Cancels what is still running (invalidateAndCancel).
  ~UrlSession();
  UrlSession(const UrlSession&) = delete;
  UrlSession& operator=(const UrlSession&) = delete;

  const UrlSessionConfiguration& configuration() const;
  void setRedirectHandler(RedirectHandler handler);
  void setChallengeHandler(ChallengeHandler handler);

  // A suspended task; resume() starts it. The completion runs on the main queue.
  std::shared_ptr<UrlSessionTask> dataTask(UrlRequest request, CompletionHandler completion);
  std::shared_ptr<UrlSessionTask> dataTask(std::string url, CompletionHandler completion);

  // Runs a task and waits for it: on the main thread by running the main
  // queue (so other main-queue work goes on), elsewhere by blocking.
  UrlResult sendSynchronousRequest(UrlRequest request);

  // Cancels every task; the session takes no new ones afterwards.
  void invalidateAndCancel();

  struct Impl;

 private:
  std::shared_ptr<Impl> impl_;
};

}  // namespace velto
