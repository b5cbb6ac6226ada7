/*
 * Decides for each 301 whether a feed's new address is stored. Targets that are not web addresses
 * are refused, targets on the feed's own host are applied, and the rest wait in waitQueue_ on a
 * status that one probe settles for all of them. Safe applies the queue; Unsafe drains it as
 * temporary and holds, with a one-day timer and the recorded network address, until the timer or a
 * wake on another address sets Undecided again.
 */
#include "VeltoRSSFeedReader/fetch/PermanentRedirects.h"

#include <algorithm>

#include "VeltoRSSFeedReader/fetch/RequestRecord.h"
#include "VeltoRSSFeedReader/store/StringExtensions.h"
#include "platform/core/Log.h"

namespace velto::news {
namespace {

// Empty when the address does not parse, so an unparsable location never counts as same-host.
std::string hostOf(const std::string& url) {
  auto u = Url::parse(url);
  return u ? u->host() : std::string();
}

// Falls back to "http" when there is no scheme, so the probe address always has one.
std::string schemeOf(const std::string& url) {
  auto u = Url::parse(url);
  return u && u->scheme ? *u->scheme : std::string("http");
}

}  // namespace

PermanentRedirects::PermanentRedirects(Environment environment) : env_(std::move(environment)) {}

PermanentRedirects::~PermanentRedirects() { cancelTimer(); }

void PermanentRedirects::verify301Status(PendingRedirect redirect) {
  // A task redirected again replaces its earlier pending entry instead of being queued twice.
  waitQueue_.erase(std::remove_if(waitQueue_.begin(), waitQueue_.end(),
                                  [&](const PendingRedirect& r) { return r.taskId == redirect.taskId; }),
                   waitQueue_.end());
  // A server never gets to point a subscription at anything but a web
  // address (a local file, say), whatever the trust state.
  if (!isWebAddress(redirect.location)) {
    if (env_.treatAsTemporary) env_.treatAsTemporary(redirect);
    return;
  }
  // Within the feed's own host the redirect is trusted, for itself only.
  std::string host = hostOf(redirect.location);
  if (!host.empty() && host == hostOf(redirect.firstUrl)) {
    if (env_.apply) env_.apply(redirect);
    return;
  }
  // Taken before the redirect is moved into the queue.
  std::string scheme = schemeOf(redirect.firstUrl);
  waitQueue_.push_back(std::move(redirect));
  switch (status_) {
    case Safe:
      process301WaitQueue();
      break;
    case Unsafe:
      purge301WaitQueue();
      break;
    case ProbeRunning:
      break;
    case Undecided: {
      status_ = ProbeRunning;
      // With no way to probe, the network is treated as one that redirects by itself.
      if (!env_.sendProbe) {
        void301WaitQueue();
        break;
      }
      std::weak_ptr<bool> alive = alive_;
      std::string probeHostName = env_.probeHostName;
      env_.sendProbe(scheme + "://" + probeHostName, [this, alive, probeHostName](ProbeAnswer answer) {
        if (alive.expired()) return;
        if (answer.failed) {
          log::info("Redirect probe failed: " + answer.logText);
          void301WaitQueue();
        } else if (hostOf(answer.responseUrl) == hostOf("http://" + probeHostName)) {
          validate301WaitQueue();
        } else {
          void301WaitQueue();
        }
      });
      break;
    }
  }
}

void PermanentRedirects::validate301WaitQueue() {
  status_ = Safe;
  process301WaitQueue();
}

void PermanentRedirects::void301WaitQueue() {
  status_ = Unsafe;
  cancelTimer();
  if (env_.scheduleTimer) {
    std::weak_ptr<bool> alive = alive_;
    timer_ = env_.scheduleTimer(unsafePeriod, [this, alive] {
      if (alive.expired()) return;
      timer_.reset();
      reset301Status();
    });
  }
  riskyIPAddress_ = env_.currentAddress ? env_.currentAddress() : std::string();
  purge301WaitQueue();
}

void PermanentRedirects::purge301WaitQueue() {
  while (!waitQueue_.empty()) {
    // Drained from the back, so the newest redirect is handled first.
    PendingRedirect r = std::move(waitQueue_.back());
    waitQueue_.pop_back();
    if (env_.treatAsTemporary) env_.treatAsTemporary(r);
  }
}

void PermanentRedirects::process301WaitQueue() {
  while (!waitQueue_.empty()) {
    PendingRedirect r = std::move(waitQueue_.back());
    waitQueue_.pop_back();
    if (env_.apply) env_.apply(r);
  }
}

void PermanentRedirects::reset301Status() {
  status_ = Undecided;
  cancelTimer();
}

void PermanentRedirects::handleDidWake() {
  std::string now = env_.currentAddress ? env_.currentAddress() : std::string();
  // Waking on the address of the failed probe keeps the Unsafe hold; a new address, or none
  // recorded, forces a fresh probe.
  if (!riskyIPAddress_ || *riskyIPAddress_ != now) {
    status_ = Undecided;
    cancelTimer();
  }
}

void PermanentRedirects::cancelTimer() {
  if (timer_ && env_.cancelTimer) env_.cancelTimer(*timer_);
  timer_.reset();
}

}  // namespace velto::news
