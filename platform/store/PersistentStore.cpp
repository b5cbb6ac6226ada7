/*
 * Keeps a process-wide table from store type names to factories, guarded by its own mutex, and
 * implements the coordinator that owns the opened stores. The SQLite type is entered the first
 * time the table is used, so it needs no registration call. addPersistentStore validates the
 * model, builds a store through the table and keeps it. The raw pointers the coordinator hands out
 * stay valid until removePersistentStore or the coordinator's destruction, and both call
 * willRemove first. Every coordinator method takes the coordinator's recursive mutex.
 */
#include "platform/store/PersistentStore.h"

#include <algorithm>

#include "platform/store/SQLiteStore.h"

namespace velto::store {

namespace {
// The built-in SQLite factory unwraps SQLiteStore::open and converts its result to the abstract
// store type.
struct Registry {
  std::mutex mutex;
  std::map<std::string, StoreFactory> factories;
  Registry() {
    factories[SQLiteStoreType] = [](const ObjectModel& model, const std::filesystem::path& path,
                                    const StoreOptions& options) -> Result<std::unique_ptr<PersistentStore>> {
      auto store = SQLiteStore::open(model, path, options);
      if (!store) return std::unexpected(store.error());
      return std::unique_ptr<PersistentStore>(std::move(*store));
    };
  }
};

// A function-local static, so the table and its SQLite entry exist before the first register,
// lookup or make call, whichever comes first.
Registry& registry() {
  static Registry r;
  return r;
}
}  // namespace

// Registering an existing name replaces its factory.
void StoreTypeRegistry::registerStoreType(const std::string& type, StoreFactory factory) {
  std::lock_guard lock(registry().mutex);
  registry().factories[type] = std::move(factory);
}

bool StoreTypeRegistry::isRegistered(const std::string& type) {
  std::lock_guard lock(registry().mutex);
  return registry().factories.contains(type);
}

Result<std::unique_ptr<PersistentStore>> StoreTypeRegistry::make(const std::string& type, const ObjectModel& model,
                                                                 const std::filesystem::path& path,
                                                                 const StoreOptions& options) {
  // The factory is copied out under the lock and called after it is released, so the table is not
  // locked while a store opens.
  StoreFactory factory;
  {
    std::lock_guard lock(registry().mutex);
    auto it = registry().factories.find(type);
    if (it == registry().factories.end())
      return storeError(StoreErrorCode::UnknownStoreType, "unknown store type '" + type + "'");
    factory = it->second;
  }
  return factory(model, path, options);
}

PersistentStoreCoordinator::PersistentStoreCoordinator(std::shared_ptr<const ObjectModel> model)
    : model_(std::move(model)) {}

PersistentStoreCoordinator::~PersistentStoreCoordinator() {
  for (auto& s : stores_) s->willRemove();
}

Result<PersistentStore*> PersistentStoreCoordinator::addPersistentStore(const std::string& type,
                                                                        const std::filesystem::path& path,
                                                                        const StoreOptions& options) {
  // The model is validated before the coordinator lock is taken; an invalid model adds no store.
  if (auto valid = model_->validate(); !valid) return std::unexpected(valid.error());
  std::lock_guard lock(mutex_);
  auto store = StoreTypeRegistry::make(type, *model_, path, options);
  if (!store) return std::unexpected(store.error());
  stores_.push_back(std::move(*store));
  // The coordinator keeps ownership; the returned pointer lives as long as the store stays in
  // stores_.
  return stores_.back().get();
}

void PersistentStoreCoordinator::removePersistentStore(PersistentStore* store) {
  std::lock_guard lock(mutex_);
  auto it = std::find_if(stores_.begin(), stores_.end(), [&](auto& s) { return s.get() == store; });
  // A pointer this coordinator does not hold is ignored.
  if (it == stores_.end()) return;
  (*it)->willRemove();
  stores_.erase(it);
}

std::vector<PersistentStore*> PersistentStoreCoordinator::persistentStores() const {
  std::lock_guard lock(mutex_);
  std::vector<PersistentStore*> out;
  for (auto& s : stores_) out.push_back(s.get());
  return out;
}

PersistentStore* PersistentStoreCoordinator::storeForIdentifier(const std::string& identifier) const {
  std::lock_guard lock(mutex_);
  for (auto& s : stores_)
    if (s->identifier() == identifier) return s.get();
  return nullptr;
}

PersistentStore* PersistentStoreCoordinator::storeForEntity(const std::string&) const {
  std::lock_guard lock(mutex_);
  // Every store serves the whole model; the first one added takes new objects.
  return stores_.empty() ? nullptr : stores_.front().get();
}

}  // namespace velto::store
