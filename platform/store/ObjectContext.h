#pragma once
// Managed objects and the contexts that hold them. A context is a scratch
// pad over the coordinator: inserts, changes and deletes stay in it until
// save() writes them to the store in one unit, or rollback() drops them.
// Other contexts learn of a save by merging its change set.
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "platform/store/PersistentStore.h"
#include "platform/store/Predicate.h"

namespace velto::store {

class ObjectContext;

// Keeps an observer registered while it lives.
class ObserverToken {
 public:
  ObserverToken() = default;
  explicit ObserverToken(std::shared_ptr<void> handle) : handle_(std::move(handle)) {}
  void reset() { handle_.reset(); }
  explicit operator bool() const { return static_cast<bool>(handle_); }

 private:
  std::shared_ptr<void> handle_;
};

class ManagedObject : public std::enable_shared_from_this<ManagedObject> {
 public:
  using ValueObserver = std::function<void(ManagedObject&, const std::string& key)>;

  ManagedObject() = default;
  virtual ~ManagedObject() = default;
  ManagedObject(const ManagedObject&) = delete;
  ManagedObject& operator=(const ManagedObject&) = delete;

  const ObjectID& objectID() const { return id_; }
  const EntityDescription& entity() const { return *entity_; }
  ObjectContext* context() const { return context_; }
  bool isInserted() const { return inserted_; }
  bool isDeleted() const { return deleted_; }
  bool hasChanges() const;

  // Attributes by key.
  Value value(const std::string& key) const;
  std::string text(const std::string& key) const;  // empty when absent or not text
  void setValue(const std::string& key, Value value);

  // To-one relationships.
  std::shared_ptr<ManagedObject> object(const std::string& key) const;
  void setObject(const std::string& key, ManagedObject* destination);
  // To-many relationships (an unordered set).
  std::vector<std::shared_ptr<ManagedObject>> objects(const std::string& key) const;
  void addObject(const std::string& key, ManagedObject& destination);
  void removeObject(const std::string& key, ManagedObject& destination);
  void addObjects(const std::string& key, const std::vector<ManagedObject*>& destinations);
  void removeObjects(const std::string& key, const std::vector<ManagedObject*>& destinations);

  // Observers of a key, including derived keys that depend on it.
  [[nodiscard]] ObserverToken observe(const std::string& key, ValueObserver observer);
  // Derived keys name the stored keys they are computed from.
  virtual std::set<std::string> keyPathsForValuesAffecting(const std::string& key) const;
  // Runs once when the object is first inserted.
  virtual void awakeFromInsert() {}

  // Committed values (as last read from or written to the store).
  Value committedValue(const std::string& key) const;
  StoreRow snapshotRow() const;

 protected:
  void willChange(const std::string& key);
  void didChange(const std::string& key);

 private:
  friend class ObjectContext;
  void load(StoreRow row);
  void commit();
  const Value* find(const std::string& key) const;
  void notify(const std::string& key);
  void setToOneRaw(const std::string& key, const ObjectID* id);
  void addToManyRaw(const std::string& key, const ObjectID& id);
  void removeToManyRaw(const std::string& key, const ObjectID& id);
  void replaceIDs(const std::map<ObjectID, ObjectID>& renamed);

  const EntityDescription* entity_ = nullptr;
  ObjectContext* context_ = nullptr;
  ObjectID id_;
  bool inserted_ = false;
  bool deleted_ = false;
  std::map<std::string, Value> values_;  // changed since the last commit, over committedValues_
  std::map<std::string, std::vector<ObjectID>> relations_;
  std::map<std::string, Value> committedValues_;
  std::map<std::string, std::vector<ObjectID>> committedRelations_;
  std::multimap<std::string, std::weak_ptr<ValueObserver>> observers_;
};

struct FetchRequest {
  std::string entityName;
  std::optional<Predicate> predicate;
  std::vector<SortDescriptor> sortDescriptors;
  std::size_t fetchLimit = 0;  // 0: no limit
  bool includesPendingChanges = true;

  explicit FetchRequest(std::string entity = {}) : entityName(std::move(entity)) {}
};

// What a save wrote: ids of the inserted, updated and deleted objects.
struct ChangeSet {
  std::vector<ObjectID> inserted;
  std::vector<ObjectID> updated;
  std::vector<ObjectID> deleted;
  bool empty() const { return inserted.empty() && updated.empty() && deleted.empty(); }
};

class ObjectContext {
 public:
  enum class Concurrency { MainQueue, PrivateQueue };
  using SaveObserver = std::function<void(ObjectContext& source, const ChangeSet& changes)>;

  explicit ObjectContext(std::shared_ptr<PersistentStoreCoordinator> coordinator,
                         Concurrency concurrency = Concurrency::MainQueue);
  ~ObjectContext();
  ObjectContext(const ObjectContext&) = delete;
  ObjectContext& operator=(const ObjectContext&) = delete;

  PersistentStoreCoordinator& coordinator() const { return *coordinator_; }
  std::shared_ptr<PersistentStoreCoordinator> sharedCoordinator() const { return coordinator_; }
  Concurrency concurrency() const { return concurrency_; }

  // A new object of the entity, inserted into this context.
  Result<std::shared_ptr<ManagedObject>> insertNewObject(const std::string& entityName);
  void deleteObject(ManagedObject& object);
  Result<std::vector<std::shared_ptr<ManagedObject>>> execute(const FetchRequest& request);
  Result<std::size_t> count(const FetchRequest& request);
  // The object with the id (registered or read from its store); empty when gone.
  std::shared_ptr<ManagedObject> objectWithID(const ObjectID& id);
  std::shared_ptr<ManagedObject> registeredObject(const ObjectID& id) const;

  bool hasChanges() const;
  std::vector<std::shared_ptr<ManagedObject>> insertedObjects() const;
  std::vector<std::shared_ptr<ManagedObject>> updatedObjects() const;
  std::vector<std::shared_ptr<ManagedObject>> deletedObjects() const;

  // Writes every pending change to the stores in one unit; on failure the
  // context keeps its changes and the stores are unchanged.
  Result<void> save();
  void rollback();
  // Forgets every registered object (unsaved changes are lost).
  void reset();
  // Brings another context's save into this one: updated objects read their
  // new values (local unsaved changes of other keys stay), deleted ones go.
  void mergeChanges(const ChangeSet& changes);

  // Called after every successful save that changed something.
  [[nodiscard]] ObserverToken observeDidSave(SaveObserver observer);
  // Called after every save of any context on the same coordinator.
  [[nodiscard]] static ObserverToken observeAnyDidSave(SaveObserver observer);

 private:
  friend class ManagedObject;
  std::shared_ptr<ManagedObject> materialize(const EntityDescription& entity, StoreRow row);
  void noteChanged(ManagedObject& object);
  Result<ChangeSet> writeChanges();
  void deleteRecursive(ManagedObject& object, std::set<ObjectID>& seen);

  std::shared_ptr<PersistentStoreCoordinator> coordinator_;
  Concurrency concurrency_;
  std::map<ObjectID, std::shared_ptr<ManagedObject>> registered_;
  std::set<ObjectID> inserted_, updated_, deleted_;
  std::vector<std::weak_ptr<SaveObserver>> saveObservers_;
  std::uint64_t nextTemporary_ = 1;
};

}  // namespace velto::store
