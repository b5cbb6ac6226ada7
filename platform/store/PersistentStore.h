#pragma once
// Persistent stores and the coordinator over them. A store hands out rows
// (an object's id with its attribute and relationship values) and saves
// changes as one unit. Store types are registered by name: "sqlite" is built
// in, modules register their own (an atomic store that reads and writes
// whole files, for example).
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/store/Model.h"

namespace velto::store {

struct StoreRow {
  ObjectID id;
  std::map<std::string, Value> attributes;
  // Relationship name to destination ids (at most one for a to-one).
  std::map<std::string, std::vector<ObjectID>> relationships;
};

struct SaveChanges {
  std::vector<StoreRow> inserted;
  std::vector<StoreRow> updated;
  std::vector<ObjectID> deleted;
};

struct StoreOptions {
  std::map<std::string, std::string> sqlitePragmas;  // e.g. {"journal_mode", "delete"}
  bool migrateAutomatically = true;
  bool inferMappingAutomatically = true;
  bool readOnly = false;
};

using Metadata = std::map<std::string, std::string>;

class PersistentStore {
 public:
  virtual ~PersistentStore() = default;
  virtual std::string type() const = 0;
  virtual std::string identifier() const = 0;
  virtual const std::filesystem::path& path() const = 0;
  virtual Result<std::vector<StoreRow>> fetchRows(const EntityDescription& entity) = 0;
  virtual Result<std::optional<StoreRow>> fetchRow(const ObjectID& id) = 0;
  // A permanent id for an object about to be inserted.
  virtual Result<ObjectID> newObjectID(const EntityDescription& entity) = 0;
  // Several at once (a store may number them in one step).
  virtual Result<std::vector<ObjectID>> newObjectIDs(const EntityDescription& entity, std::size_t count) {
    std::vector<ObjectID> ids;
    for (std::size_t i = 0; i < count; ++i) {
      auto id = newObjectID(entity);
      if (!id) return std::unexpected(id.error());
      ids.push_back(std::move(*id));
    }
    return ids;
  }
  // Writes the changes as one unit: all or nothing.
  virtual Result<void> save(const SaveChanges& changes) = 0;
  virtual Metadata metadata() const = 0;
  virtual void setMetadata(Metadata m) = 0;
  // Called when the coordinator lets go of the store.
  virtual void willRemove() {}
};

// Builds a store of a registered type.
using StoreFactory = std::function<Result<std::unique_ptr<PersistentStore>>(
    const ObjectModel& model, const std::filesystem::path& path, const StoreOptions& options)>;

class StoreTypeRegistry {
 public:
  static void registerStoreType(const std::string& type, StoreFactory factory);
  static bool isRegistered(const std::string& type);
  static Result<std::unique_ptr<PersistentStore>> make(const std::string& type, const ObjectModel& model,
                                                       const std::filesystem::path& path,
                                                       const StoreOptions& options);
};

inline constexpr const char* SQLiteStoreType = "sqlite";

// Serves object contexts: routes each entity to the first store added, and
// serialises store access between threads.
class PersistentStoreCoordinator {
 public:
  explicit PersistentStoreCoordinator(std::shared_ptr<const ObjectModel> model);
  ~PersistentStoreCoordinator();

  const ObjectModel& model() const { return *model_; }
  std::shared_ptr<const ObjectModel> sharedModel() const { return model_; }

  Result<PersistentStore*> addPersistentStore(const std::string& type, const std::filesystem::path& path,
                                              const StoreOptions& options = {});
  void removePersistentStore(PersistentStore* store);
  std::vector<PersistentStore*> persistentStores() const;
  PersistentStore* storeForIdentifier(const std::string& identifier) const;
  PersistentStore* storeForEntity(const std::string& entity) const;

  std::recursive_mutex& mutex() { return mutex_; }

 private:
  std::shared_ptr<const ObjectModel> model_;
  std::vector<std::unique_ptr<PersistentStore>> stores_;
  mutable std::recursive_mutex mutex_;
};

}  // namespace velto::store
