#pragma once
// Network reachability: whether the internet or the local link can be
// reached. The default backend checks for an up, non-loopback interface
// (local link) or opens a TCP connection to the quote service's host
// (internet); tests install their own backend. Changes are noticed by
// re-checking on the main queue while the notifier runs and are posted as
// "kNetworkReachabilityChangedNotification" with the monitor (Reachability*)
// as object.
#include <chrono>
#include <memory>
#include <string>

namespace velto::marketdata {

enum NetworkStatus { NotReachable = 0, ReachableViaWWAN = 1, ReachableViaWiFi = 2 };

inline constexpr const char* ReachabilityChangedNotification = "kNetworkReachabilityChangedNotification";

class ReachabilityBackend {
 public:
  enum class Target { InternetConnection, LocalWiFi };
  virtual ~ReachabilityBackend() = default;
  virtual NetworkStatus status(Target target) = 0;
};

class Reachability : public std::enable_shared_from_this<Reachability> {
 public:
  using Target = ReachabilityBackend::Target;

  static std::shared_ptr<Reachability> reachabilityForInternetConnection();
  static std::shared_ptr<Reachability> reachabilityForLocalWiFi();

  // Asks the backend now.
  NetworkStatus currentReachabilityStatus() const;
  // Re-checks every interval on the main queue and posts the change
  // notification when the status changed; stops when the monitor goes.
  bool startNotifier(std::chrono::milliseconds interval = std::chrono::seconds(5));
  void stopNotifier() { notifying_ = false; }
  // One re-check (what the notifier runs); true when the status changed.
  bool recheck();
  Target target() const { return target_; }

  // Replaces the backend (null restores the default) and returns the previous one.
  static std::shared_ptr<ReachabilityBackend> installBackend(std::shared_ptr<ReachabilityBackend> backend);

  explicit Reachability(Target target) : target_(target) {}

 private:
  void schedule(std::chrono::milliseconds interval);

  Target target_;
  bool notifying_ = false;
  NetworkStatus last_ = NotReachable;
};

// The default backend.
class ConnectCheckReachability final : public ReachabilityBackend {
 public:
  NetworkStatus status(Target target) override;
};

}  // namespace velto::marketdata
