#pragma once
// Named notifications. Observers hold an RAII token: destroying it removes the
// observer. A notification carries at most an object (often a folder id);
// posting is synchronous on the calling thread, postOnMainThread hands the
// delivery to the main queue.
#include <any>
#include <functional>
#include <memory>
#include <string>

namespace velto {

struct Notification {
  std::string name;
  std::any object;  // empty when the poster passes none

  template <class T>
  const T* objectAs() const {
    return std::any_cast<T>(&object);
  }
};

class NotificationCenter {
 public:
  using Handler = std::function<void(const Notification&)>;

  // Keeps the observer registered while it lives; move-only.
  class Token {
   public:
    Token() = default;
    Token(Token&&) noexcept = default;
    Token& operator=(Token&&) noexcept = default;
    ~Token() = default;
    void reset() { handle_.reset(); }
    explicit operator bool() const { return static_cast<bool>(handle_); }

   private:
    friend class NotificationCenter;
    explicit Token(std::shared_ptr<void> handle) : handle_(std::move(handle)) {}
    std::shared_ptr<void> handle_;
  };

  NotificationCenter();
  ~NotificationCenter();
  NotificationCenter(const NotificationCenter&) = delete;
  NotificationCenter& operator=(const NotificationCenter&) = delete;

  static NotificationCenter& defaultCenter();

  // An empty name observes every notification.
  [[nodiscard]] Token addObserver(std::string name, Handler handler);
  // Delivers synchronously to the observers registered at the time of the call.
  // Observers may add or remove observers (and post) while being called.
  void post(const std::string& name, std::any object = {});
  void post(const Notification& notification);
  // Delivers on the main queue, from any thread.
  void postOnMainThread(std::string name, std::any object = {});

 private:
  struct Impl;
  std::shared_ptr<Impl> impl_;
};

}  // namespace velto
