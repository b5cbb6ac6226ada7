/*
 * Keeps a process-wide map from class names to factories, guarded by one mutex. create copies the
 * factory under the lock and calls it after the lock is released, and classNames lists the names
 * in the map's sorted order.
 */
#include "MachineLearning/base/ClassRegistry.h"

namespace velto {

ClassRegistry& ClassRegistry::sharedRegistry() {
  // A function-local static, so the registry is built on first use and the language makes that
  // construction thread-safe.
  static ClassRegistry registry;
  return registry;
}

void ClassRegistry::registerClass(const std::string& className, Factory factory) {
  std::lock_guard lock(mutex_);
  factories_[className] = std::move(factory);
}

bool ClassRegistry::contains(std::string_view className) const {
  std::lock_guard lock(mutex_);
  return factories_.find(className) != factories_.end();
}

std::unique_ptr<WorkbenchObject> ClassRegistry::create(std::string_view className) const {
  Factory factory;
  {
    std::lock_guard lock(mutex_);
    auto it = factories_.find(className);
    if (it == factories_.end()) return nullptr;
    factory = it->second;
  }
  // Running the factory outside the lock lets a factory use the registry itself without
  // deadlocking on the non-recursive mutex.
  return factory();
}

std::vector<std::string> ClassRegistry::classNames() const {
  std::lock_guard lock(mutex_);
  std::vector<std::string> out;
  for (const auto& [name, f] : factories_) out.push_back(name);
  return out;
}

}  // namespace velto
