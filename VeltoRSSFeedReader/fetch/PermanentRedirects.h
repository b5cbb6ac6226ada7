#pragma once
// Trust in permanent (301) redirects of feeds. A 301 to another host is
// applied only once a probe shows that the network does not redirect requests
// by itself; otherwise such redirects are treated as temporary for a day.
// A 301 within the host of the feed's address applies to itself alone.
// Timers and the probe are injected, so the rules run on a fake clock.
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "VeltoRSSFeedReader/fetch/ActivityLog.h"
#include "VeltoRSSFeedReader/store/Folder.h"

namespace velto::news {

// A feed request that got a 301.
struct PendingRedirect {
  std::uint64_t taskId = 0;
  std::shared_ptr<Folder> folder;
  ActivityItemPtr log;
  std::string firstUrl;  // the address the request was made for
  std::string location;  // where the 301 points
};

struct ProbeAnswer {
  bool failed = false;
  std::string responseUrl;  // the address that finally answered
  std::string logText;      // header fields and body, for the log on failure
};

class PermanentRedirects {
 public:
  enum Status : std::int64_t { Undecided = 0, ProbeRunning = 1, Unsafe = 2, Safe = 3 };
  static constexpr std::chrono::seconds unsafePeriod{86400};
  // A reserved documentation host: it never redirects.
  static constexpr const char* probeHost = "www.example.com";

  struct Environment {
    // Sends the probe ("<scheme>://<probe host>") and calls back with the answer.
    std::function<void(const std::string& url, std::function<void(ProbeAnswer)>)> sendProbe;
    // One-shot timer; the id cancels it.
    std::function<std::uint64_t(std::chrono::seconds, std::function<void()>)> scheduleTimer;
    std::function<void(std::uint64_t)> cancelTimer;
    // The machine's network address now.
    std::function<std::string()> currentAddress;
    // Stores the new feed address and logs it.
    std::function<void(const PendingRedirect&)> apply;
    // Logs that the redirect was treated as temporary.
    std::function<void(const PendingRedirect&)> treatAsTemporary;
    // The probe's own host (tests point it at a loopback server).
    std::string probeHostName = probeHost;
  };

  explicit PermanentRedirects(Environment environment);
  ~PermanentRedirects();
  PermanentRedirects(const PermanentRedirects&) = delete;
  PermanentRedirects& operator=(const PermanentRedirects&) = delete;

  void verify301Status(PendingRedirect redirect);
  void validate301WaitQueue();
  void void301WaitQueue();
  void purge301WaitQueue();
  void process301WaitQueue();
  void reset301Status();
  void handleDidWake();

  Status redirect301Status() const { return status_; }
  void setRedirect301Status(Status status) { status_ = status; }
  const std::vector<PendingRedirect>& redirect301WaitQueue() const { return waitQueue_; }
  bool hasUnsafe301RedirectionTimer() const { return timer_.has_value(); }
  const std::optional<std::string>& riskyIPAddress() const { return riskyIPAddress_; }

 private:
  void cancelTimer();

  Environment env_;
  Status status_ = Undecided;
  std::vector<PendingRedirect> waitQueue_;
  std::optional<std::uint64_t> timer_;
  std::optional<std::string> riskyIPAddress_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace velto::news
