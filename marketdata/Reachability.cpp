/*
 * Decides whether the network can be reached, through a swappable backend, and watches for
 * changes. A process-wide backend slot, guarded by one mutex, is filled lazily with
 * ConnectCheckReachability. Each Reachability asks that backend about its own target. While its
 * notifier runs, it re-checks on the main queue after each interval and posts the change
 * notification only when the answer differs from the last one seen.
 */
#include "marketdata/Reachability.h"

#include <fcntl.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <mutex>

#include "marketdata/RefreshServices.h"
#include "platform/foundation/MainQueue.h"
#include "platform/foundation/NotificationCenter.h"

namespace velto::marketdata {

namespace {

std::mutex backendMutex;
std::shared_ptr<ReachabilityBackend>& backendSlot() {
  static std::shared_ptr<ReachabilityBackend> backend;
  return backend;
}

std::shared_ptr<ReachabilityBackend> backend() {
  std::lock_guard lock(backendMutex);
  // A null slot, whether never set or cleared by installBackend(nullptr), is refilled with the
  // default on the next call.
  if (!backendSlot()) backendSlot() = std::make_shared<ConnectCheckReachability>();
  return backendSlot();
}

bool hasLocalLink() {
  ifaddrs* list = nullptr;
  if (::getifaddrs(&list) != 0) return false;
  bool found = false;
  for (auto* a = list; a && !found; a = a->ifa_next) {
    // Scanning stops at the first up, non-loopback interface with an IPv4 or IPv6 address; a
    // getifaddrs failure counts as no link.
    if (!a->ifa_addr || (a->ifa_flags & IFF_LOOPBACK) || !(a->ifa_flags & IFF_UP)) continue;
    found = a->ifa_addr->sa_family == AF_INET || a->ifa_addr->sa_family == AF_INET6;
  }
  ::freeifaddrs(list);
  return found;
}

// host and port of a base address such as "https://host:port/path".
std::pair<std::string, std::string> hostAndPort(const std::string& url) {
  auto scheme = url.find("://");
  std::string rest = scheme == std::string::npos ? url : url.substr(scheme + 3);
  rest = rest.substr(0, rest.find('/'));
  std::string port = url.rfind("https", 0) == 0 ? "443" : "80";
  if (auto colon = rest.rfind(':'); colon != std::string::npos && rest.find(']') == std::string::npos) {
    port = rest.substr(colon + 1);
    rest.resize(colon);
  }
  return {rest, port};
}

bool canConnect(const std::string& host, const std::string& port) {
  addrinfo hints{};
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* res = nullptr;
  if (::getaddrinfo(host.c_str(), port.c_str(), &hints, &res) != 0) return false;
  bool ok = false;
  for (auto* r = res; r && !ok; r = r->ai_next) {
    // Tries a non-blocking connect to each resolved address in turn. On EINPROGRESS it waits up to
    // one second for the socket to become writable, and SO_ERROR then tells whether the connect
    // succeeded. Each try can block the calling thread that long.
    int fd = ::socket(r->ai_family, r->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, r->ai_protocol);
    if (fd < 0) continue;
    if (::connect(fd, r->ai_addr, r->ai_addrlen) == 0) {
      ok = true;
    } else if (errno == EINPROGRESS) {
      pollfd p{fd, POLLOUT, 0};
      int err = 0;
      socklen_t len = sizeof err;
      ok = ::poll(&p, 1, 1000) == 1 && ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len) == 0 && err == 0;
    }
    ::close(fd);
  }
  ::freeaddrinfo(res);
  return ok;
}

}  // namespace

NetworkStatus ConnectCheckReachability::status(Target target) {
  // Without a local link both targets are unreachable, and this backend never answers
  // ReachableViaWWAN.
  if (!hasLocalLink()) return NotReachable;
  if (target == Target::LocalWiFi) return ReachableViaWiFi;
  auto [host, port] = hostAndPort(ServiceHosts::quoteBaseURL());
  return canConnect(host, port) ? ReachableViaWiFi : NotReachable;
}

std::shared_ptr<Reachability> Reachability::reachabilityForInternetConnection() {
  return std::make_shared<Reachability>(Target::InternetConnection);
}

std::shared_ptr<Reachability> Reachability::reachabilityForLocalWiFi() {
  return std::make_shared<Reachability>(Target::LocalWiFi);
}

NetworkStatus Reachability::currentReachabilityStatus() const { return backend()->status(target_); }

std::shared_ptr<ReachabilityBackend> Reachability::installBackend(std::shared_ptr<ReachabilityBackend> b) {
  std::lock_guard lock(backendMutex);
  auto previous = std::move(backendSlot());
  backendSlot() = std::move(b);
  return previous;
}

bool Reachability::recheck() {
  auto now = currentReachabilityStatus();
  if (now == last_) return false;
  last_ = now;
  NotificationCenter::defaultCenter().post(ReachabilityChangedNotification, this);
  return true;
}

bool Reachability::startNotifier(std::chrono::milliseconds interval) {
  // A second start adds no second timer. last_ is seeded here so that the first re-check posts
  // only on a real change.
  if (notifying_) return true;
  notifying_ = true;
  last_ = currentReachabilityStatus();
  schedule(interval);
  return true;
}

void Reachability::schedule(std::chrono::milliseconds interval) {
  // The weak pointer lets the monitor be destroyed while a re-check is pending; the chain ends
  // then, or once stopNotifier has run.
  std::weak_ptr<Reachability> weak = weak_from_this();
  MainQueue::asyncAfter(interval, [weak, interval] {
    auto self = weak.lock();
    if (!self || !self->notifying_) return;
    self->recheck();
    self->schedule(interval);
  });
}

}  // namespace velto::marketdata
