/*
 * Keeps a mutex-guarded list of shared observer entries; post copies the matching entries under
 * the lock and calls them after releasing it, so handlers can add, remove or post without
 * deadlocking on the center. A token's handle owns its entry through a deleter; releasing the
 * handle unregisters the entry when the center still exists and then retires it, blocking until
 * calls on other threads have returned. postOnMainThread holds the center weakly, so a center
 * destroyed before the queued task runs turns the task into a no-op.
 */
#include "platform/foundation/NotificationCenter.h"

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/foundation/MainQueue.h"

namespace velto {

namespace {

// One registered observer. Calls in flight are tracked by thread so that
// removing an observer waits for calls on other threads to finish (the
// handler's captures may die right after), but never for a call on its own
// thread (a handler may remove itself).
struct Entry {
  std::string name;
  NotificationCenter::Handler handler;
  std::mutex mutex;
  std::condition_variable idle;
  bool alive = true;
  // One id per call in progress; a thread appears more than once when a handler posts again and
  // re-enters this entry.
  std::vector<std::thread::id> callers;

  void deliver(const Notification& notification) {
    auto self = std::this_thread::get_id();
    {
      std::lock_guard lock(mutex);
      // A post that copied its targets before removal can still reach a retired entry; this check
      // skips it.
      if (!alive) return;
      callers.push_back(self);
    }
    // Erases this thread's id and wakes retire even when the handler throws.
    struct Leave {
      Entry& e;
      std::thread::id id;
      ~Leave() {
        {
          std::lock_guard lock(e.mutex);
          // Erases only one occurrence, so nested calls on the same thread stay counted.
          e.callers.erase(std::find(e.callers.begin(), e.callers.end(), id));
        }
        e.idle.notify_all();
      }
    } leave{*this, self};
    handler(notification);
  }

  void retire() {
    auto self = std::this_thread::get_id();
    std::unique_lock lock(mutex);
    alive = false;
    // Waits only for other threads: once every id left is the retiring thread's, a handler that
    // removes its own observer proceeds.
    idle.wait(lock, [&] {
      return std::all_of(callers.begin(), callers.end(), [&](auto id) { return id == self; });
    });
  }
};

}  // namespace

struct NotificationCenter::Impl {
  std::mutex mutex;
  std::vector<std::shared_ptr<Entry>> entries;

  void remove(const std::shared_ptr<Entry>& entry) {
    {
      std::lock_guard lock(mutex);
      entries.erase(std::remove(entries.begin(), entries.end(), entry), entries.end());
    }
    // Retired after the center's mutex is released, so a handler running on another thread can
    // still add observers or post while this waits.
    entry->retire();
  }

  void post(const Notification& notification) {
    std::vector<std::shared_ptr<Entry>> targets;
    {
      std::lock_guard lock(mutex);
      for (auto& e : entries)
        if (e->name.empty() || e->name == notification.name) targets.push_back(e);
    }
    // The copied shared pointers keep each target alive even if it is removed during delivery.
    for (auto& e : targets) e->deliver(notification);
  }
};


NotificationCenter::NotificationCenter() : impl_(std::make_shared<Impl>()) {}
NotificationCenter::~NotificationCenter() = default;

NotificationCenter& NotificationCenter::defaultCenter() {
  static NotificationCenter center;
  return center;
}

NotificationCenter::Token NotificationCenter::addObserver(std::string name, Handler handler) {
  auto entry = std::make_shared<Entry>();
  entry->name = std::move(name);
  entry->handler = std::move(handler);
  {
    std::lock_guard lock(impl_->mutex);
    impl_->entries.push_back(entry);
  }
  // The token's handle owns the registration; dropping it removes the observer.
  std::weak_ptr<Impl> center = impl_;
  // The handle only carries this address; the entry's lifetime is held by the deleter's captured
  // shared pointer.
  Entry* raw = entry.get();
  return Token(std::shared_ptr<void>(raw, [center, entry = std::move(entry)](void*) {
    // The token may outlive the center; then the entry is only retired.
    if (auto c = center.lock())
      c->remove(entry);
    else
      entry->retire();
  }));
}

void NotificationCenter::post(const std::string& name, std::any object) {
  impl_->post(Notification{name, std::move(object)});
}

void NotificationCenter::post(const Notification& notification) { impl_->post(notification); }

void NotificationCenter::postOnMainThread(std::string name, std::any object) {
  std::weak_ptr<Impl> weak = impl_;
  MainQueue::async([weak, n = Notification{std::move(name), std::move(object)}] {
    if (auto impl = weak.lock()) impl->post(n);
  });
}

}  // namespace velto
