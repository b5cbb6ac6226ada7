/*
 * Keeps managed objects as committed values and relationships with local changes laid over them,
 * keeps both sides of inverse relationships in step, and notifies per-key observers. The context
 * registers objects by id and tracks inserted, updated and deleted ids. It fetches rows through
 * the coordinator's stores and saves, rolls back, resets or merges changes. Objects enter through
 * materialize or insertNewObject, which set entity_, context_ and id_, and every change reports
 * back through noteChanged. Store access holds the coordinator's mutex, and save observers run
 * only after it is released. An object holds a raw context pointer, which the context clears
 * whenever it drops the object.
 */
#include "platform/store/ObjectContext.h"

#include <algorithm>
#include <mutex>

#include "platform/core/Format.h"

namespace velto::store {

namespace {

bool containsID(const std::vector<ObjectID>& ids, const ObjectID& id) {
  return std::find(ids.begin(), ids.end(), id) != ids.end();
}

// A process-wide list filled by observeAnyDidSave. It holds weak references, so an entry lapses
// once its handle has no owner left, and save prunes lapsed entries.
struct GlobalSaveObservers {
  std::mutex mutex;
  std::vector<std::weak_ptr<ObjectContext::SaveObserver>> list;
};

GlobalSaveObservers& globalObservers() {
  static GlobalSaveObservers g;
  return g;
}

// Prunes expired entries, then locks the rest into strong pointers before calling any of them.
// This keeps every observer alive for the whole round even if a callback drops its own handle;
// calls follow registration order.
template <class F>
void callLive(std::vector<std::weak_ptr<F>>& list, auto&... args) {
  std::vector<std::shared_ptr<F>> live;
  std::erase_if(list, [](auto& w) { return w.expired(); });
  for (auto& w : list)
    if (auto s = w.lock()) live.push_back(s);
  for (auto& f : live) (*f)(args...);
}

}  // namespace

// ---- ManagedObject ----

bool ManagedObject::hasChanges() const {
  // values_ holds only real differences, because setValue erases a value set back to its committed
  // one. Relationships are compared with their committed ids.
  return inserted_ || deleted_ || !values_.empty() || relations_ != committedRelations_;
}

// A changed value hides the committed one; null means the key has neither.
const Value* ManagedObject::find(const std::string& key) const {
  if (auto it = values_.find(key); it != values_.end()) return &it->second;
  if (auto it = committedValues_.find(key); it != committedValues_.end()) return &it->second;
  return nullptr;
}

Value ManagedObject::value(const std::string& key) const {
  const Value* v = find(key);
  return v ? *v : Value{};
}

Value ManagedObject::committedValue(const std::string& key) const {
  auto it = committedValues_.find(key);
  return it == committedValues_.end() ? Value{} : it->second;
}

// Strings come back unchanged and other kinds go through describe. An absent key gives empty text.
std::string ManagedObject::text(const std::string& key) const {
  const Value* v = find(key);
  if (!v) return {};
  if (auto s = std::get_if<std::string>(v)) return *s;
  return describe(*v);
}

void ManagedObject::setValue(const std::string& key, Value v) {
  // Ignored when the object has no entity or the key is not one of its attributes.
  if (!entity_ || !entity_->attribute(key)) return;
  const Value* current = find(key);
  // Setting the current value is a no-op, and so is setting absent when there is no value at all.
  if (current ? *current == v : isNull(v)) return;
  // Changed values lie over the committed ones; a value set back to its committed one is no change.
  auto committed = committedValues_.find(key);
  // With committed "a" and a change to "b", setting "a" erases the change, so hasChanges can go
  // false. Inserted objects have no committed values and keep the entry even then.
  bool backToCommitted = committed != committedValues_.end() ? committed->second == v : isNull(v);
  if (backToCommitted && !inserted_)
    values_.erase(key);
  else
    values_[key] = std::move(v);
  // The context records the change before observers run, so they already see it as tracked.
  if (context_) context_->noteChanged(*this);
  didChange(key);
}

// Gives the first id of the relationship, fetched through objectWithID if not yet registered.
// Unlike objects, it does not skip deleted objects.
std::shared_ptr<ManagedObject> ManagedObject::object(const std::string& key) const {
  auto it = relations_.find(key);
  if (it == relations_.end() || it->second.empty() || !context_) return nullptr;
  return context_->objectWithID(it->second.front());
}

std::vector<std::shared_ptr<ManagedObject>> ManagedObject::objects(const std::string& key) const {
  std::vector<std::shared_ptr<ManagedObject>> out;
  auto it = relations_.find(key);
  if (it == relations_.end() || !context_) return out;
  for (const auto& id : it->second)
    if (auto o = context_->objectWithID(id); o && !o->isDeleted()) out.push_back(o);
  return out;
}

// The raw setters change this side only: no entity check and no inverse update. This one notifies
// even when the id is the same as before.
void ManagedObject::setToOneRaw(const std::string& key, const ObjectID* id) {
  auto& ids = relations_[key];
  ids.clear();
  if (id) ids.push_back(*id);
  if (context_) context_->noteChanged(*this);
  didChange(key);
}

// An id already present is ignored with no notification; removeToManyRaw likewise ignores ids not
// present.
void ManagedObject::addToManyRaw(const std::string& key, const ObjectID& id) {
  auto& ids = relations_[key];
  if (containsID(ids, id)) return;
  willChange(key);
  ids.push_back(id);
  if (context_) context_->noteChanged(*this);
  didChange(key);
}

void ManagedObject::removeToManyRaw(const std::string& key, const ObjectID& id) {
  auto& ids = relations_[key];
  auto it = std::find(ids.begin(), ids.end(), id);
  if (it == ids.end()) return;
  willChange(key);
  ids.erase(it);
  if (context_) context_->noteChanged(*this);
  didChange(key);
}

// Works only for to-one relationships of the entity. It returns early when the destination is
// unchanged or when clearing an already empty relationship.
void ManagedObject::setObject(const std::string& key, ManagedObject* destination) {
  const RelationshipDescription* rel = entity_ ? entity_->relationship(key) : nullptr;
  if (!rel || rel->toMany) return;
  auto it = relations_.find(key);
  std::optional<ObjectID> old;
  if (it != relations_.end() && !it->second.empty()) old = it->second.front();
  if (destination && old && *old == destination->objectID()) return;
  if (!destination && !old) return;
  // Holds this object alive while the inverse updates run. The object must be owned by a
  // shared_ptr, or shared_from_this throws.
  std::shared_ptr<ManagedObject> keep = shared_from_this();
  setToOneRaw(key, destination ? &destination->objectID() : nullptr);
  // Without an inverse name or a context, only this side changes.
  if (rel->inverseName.empty() || !context_) return;
  // The old destination lets go of this object: it is removed from a to-many inverse or a to-one
  // inverse is cleared.
  if (old) {
    if (auto previous = context_->objectWithID(*old)) {
      const auto* inv = previous->entity().relationship(rel->inverseName);
      if (inv && inv->toMany) previous->removeToManyRaw(rel->inverseName, id_);
      else if (inv) previous->setToOneRaw(rel->inverseName, nullptr);
    }
  }
  if (destination) {
    const auto* inv = destination->entity().relationship(rel->inverseName);
    if (inv && inv->toMany) {
      destination->addToManyRaw(rel->inverseName, id_);
    } else if (inv) {
      // One-to-one: the destination's previous partner lets go of it.
      if (auto partner = destination->object(rel->inverseName); partner && partner.get() != this)
        partner->setToOneRaw(key, nullptr);
      destination->setToOneRaw(rel->inverseName, &id_);
    }
  }
}

// Works only for to-many relationships. If the destination's inverse is to-one, setObject on the
// destination does the work, so the destination's previous owner loses it first. Example: adding a
// note to a folder removes the note from its old folder's set.
void ManagedObject::addObject(const std::string& key, ManagedObject& destination) {
  const RelationshipDescription* rel = entity_ ? entity_->relationship(key) : nullptr;
  if (!rel || !rel->toMany) return;
  const auto* inv = rel->inverseName.empty() ? nullptr : destination.entity().relationship(rel->inverseName);
  if (inv && !inv->toMany) {
    destination.setObject(rel->inverseName, this);  // updates both sides
    return;
  }
  // With a to-many inverse or no inverse, each side is changed directly.
  addToManyRaw(key, destination.objectID());
  if (inv) destination.addToManyRaw(rel->inverseName, id_);
}

// If the destination's to-one inverse points here, clearing it through setObject also removes it
// from this side. Otherwise only this side's set changes.
void ManagedObject::removeObject(const std::string& key, ManagedObject& destination) {
  const RelationshipDescription* rel = entity_ ? entity_->relationship(key) : nullptr;
  if (!rel || !rel->toMany) return;
  const auto* inv = rel->inverseName.empty() ? nullptr : destination.entity().relationship(rel->inverseName);
  if (inv && !inv->toMany) {
    auto owner = destination.object(rel->inverseName);
    if (owner.get() == this) destination.setObject(rel->inverseName, nullptr);
    else removeToManyRaw(key, destination.objectID());
    return;
  }
  removeToManyRaw(key, destination.objectID());
  if (inv) destination.removeToManyRaw(rel->inverseName, id_);
}

void ManagedObject::addObjects(const std::string& key, const std::vector<ManagedObject*>& destinations) {
  for (auto* d : destinations)
    if (d) addObject(key, *d);
}

void ManagedObject::removeObjects(const std::string& key, const std::vector<ManagedObject*>& destinations) {
  for (auto* d : destinations)
    if (d) removeObject(key, *d);
}

// The stored entry is weak, since notify locks it, so observing stops once the returned handle has
// no owner.
ObserverToken ManagedObject::observe(const std::string& key, ValueObserver observer) {
  auto handle = std::make_shared<ValueObserver>(std::move(observer));
  observers_.emplace(key, handle);
  return ObserverToken(handle);
}

// The base class has none. Overrides return the keys whose change also counts as a change of the
// given key, and notify uses them.
std::set<std::string> ManagedObject::keyPathsForValuesAffecting(const std::string&) const { return {}; }

void ManagedObject::willChange(const std::string&) {}

void ManagedObject::didChange(const std::string& key) { notify(key); }

// Collects live observers first, pruning expired ones, then calls them. Callbacks can therefore
// add or drop observers without disturbing the loop. Each observer receives the key it observed,
// not the key that changed.
void ManagedObject::notify(const std::string& key) {
  if (observers_.empty()) return;
  std::vector<std::pair<std::string, std::shared_ptr<ValueObserver>>> live;
  for (auto it = observers_.begin(); it != observers_.end();) {
    if (auto s = it->second.lock()) {
      if (it->first == key || keyPathsForValuesAffecting(it->first).contains(key)) live.emplace_back(it->first, s);
      ++it;
    } else {
      it = observers_.erase(it);
    }
  }
  for (auto& [observed, f] : live) (*f)(*this, observed);
}

// entity_ must already be set. Every relationship of the entity gets an entry, empty when the row
// lacks it, and any relationship not in the entity is dropped. Local changes are discarded.
void ManagedObject::load(StoreRow row) {
  committedValues_ = std::move(row.attributes);
  for (const auto& r : entity_->relationships()) {
    auto it = row.relationships.find(r.name);
    committedRelations_[r.name] = it == row.relationships.end() ? std::vector<ObjectID>{} : std::move(it->second);
  }
  values_.clear();
  relations_ = committedRelations_;
}

// Folds the changes into the committed state so that hasChanges turns false.
void ManagedObject::commit() {
  for (auto& [k, v] : values_) committedValues_[k] = std::move(v);
  values_.clear();
  committedRelations_ = relations_;
}

// The full current state: committed values with the changes laid over them, plus the current
// relationships.
StoreRow ManagedObject::snapshotRow() const {
  StoreRow row;
  row.id = id_;
  row.attributes = committedValues_;
  for (const auto& [k, v] : values_) row.attributes[k] = v;
  row.relationships = relations_;
  return row;
}

// Only temporary ids are renamed; a permanent id stays as it is even if the map holds it.
void ManagedObject::replaceIDs(const std::map<ObjectID, ObjectID>& renamed) {
  auto swap = [&](ObjectID& id) {
    if (!id.temporary) return;
    if (auto it = renamed.find(id); it != renamed.end()) id = it->second;
  };
  swap(id_);
  for (auto* m : {&relations_, &committedRelations_})
    for (auto& [k, ids] : *m)
      for (auto& id : ids) swap(id);
}

// ---- ObjectContext ----

ObjectContext::ObjectContext(std::shared_ptr<PersistentStoreCoordinator> coordinator, Concurrency concurrency)
    : coordinator_(std::move(coordinator)), concurrency_(concurrency) {}

// Objects may outlive the context through shared_ptr, so they are cut loose before it goes.
ObjectContext::~ObjectContext() {
  for (auto& [id, o] : registered_) o->context_ = nullptr;
}

// An object that is already registered comes back as it is, keeping its pending changes, and the
// row is ignored. The id is copied before load consumes the row.
std::shared_ptr<ManagedObject> ObjectContext::materialize(const EntityDescription& entity, StoreRow row) {
  auto it = registered_.find(row.id);
  if (it != registered_.end()) return it->second;
  auto object = entity.makeObject();
  object->entity_ = &entity;
  object->context_ = this;
  object->id_ = row.id;
  ObjectID id = row.id;
  object->load(std::move(row));
  registered_.emplace(std::move(id), object);
  return object;
}

Result<std::shared_ptr<ManagedObject>> ObjectContext::insertNewObject(const std::string& entityName) {
  const EntityDescription* entity = coordinator_->model().entity(entityName);
  if (!entity) return storeError(StoreErrorCode::InvalidArgument, "no entity named '" + entityName + "'");
  // A temporary id has the entity, an empty store and the per-context counter as its reference.
  ObjectID id{entityName, "", text::formatInteger(static_cast<long long>(nextTemporary_++)), true};
  auto object = entity->makeObject();
  object->entity_ = entity;
  object->context_ = this;
  object->id_ = id;
  // A new object has no committed values; its current ones start at the defaults.
  for (const auto& a : entity->attributes())
    if (!isNull(a.defaultValue)) object->values_.emplace(a.name, a.defaultValue);
  object->inserted_ = true;
  registered_[id] = object;
  inserted_.insert(id);
  // Runs after registration, so the hook already sees the object in the context.
  object->awakeFromInsert();
  return object;
}

void ObjectContext::noteChanged(ManagedObject& object) {
  // Inserted and deleted objects have their own sets. updated_ may hold ids whose changes were
  // undone, so readers check hasChanges.
  if (!object.inserted_ && !object.deleted_) updated_.insert(object.id_);
}

void ObjectContext::deleteRecursive(ManagedObject& object, std::set<ObjectID>& seen) {
  // seen stops cascade cycles; a second visit or an already deleted object returns at once.
  if (!seen.insert(object.id_).second || object.deleted_) return;
  auto keep = object.shared_from_this();
  for (const auto& rel : object.entity().relationships()) {
    // A copy, because inverse updates on destinations can reach back and change this object's
    // relationships during the loop. NoAction, and Nullify without an inverse, leave destinations
    // untouched.
    auto ids = object.relations_[rel.name];
    for (const auto& id : ids) {
      auto dest = objectWithID(id);
      if (!dest) continue;
      if (rel.deleteRule == DeleteRule::Cascade) {
        deleteRecursive(*dest, seen);
      } else if (rel.deleteRule == DeleteRule::Nullify && !rel.inverseName.empty()) {
        const auto* inv = dest->entity().relationship(rel.inverseName);
        if (inv && inv->toMany) dest->removeToManyRaw(rel.inverseName, object.id_);
        else if (inv) dest->setToOneRaw(rel.inverseName, nullptr);
      }
    }
  }
  // The object was never saved, so it is unregistered and detached with nothing for the store to
  // delete.
  if (object.inserted_) {
    // Never saved: it simply goes.
    inserted_.erase(object.id_);
    updated_.erase(object.id_);
    object.deleted_ = true;
    object.inserted_ = false;
    registered_.erase(object.id_);
    object.context_ = nullptr;
    return;
  }
  // A saved object stays registered, marked deleted, until save removes it from the store.
  object.deleted_ = true;
  updated_.erase(object.id_);
  deleted_.insert(object.id_);
}

void ObjectContext::deleteObject(ManagedObject& object) {
  // Objects of another context, or already detached, are ignored.
  if (object.context_ != this) return;
  std::set<ObjectID> seen;
  deleteRecursive(object, seen);
}

std::shared_ptr<ManagedObject> ObjectContext::registeredObject(const ObjectID& id) const {
  auto it = registered_.find(id);
  return it == registered_.end() ? nullptr : it->second;
}

std::shared_ptr<ManagedObject> ObjectContext::objectWithID(const ObjectID& id) {
  if (auto o = registeredObject(id)) return o;
  // An unregistered temporary id names an object that is gone. Otherwise the row is fetched under
  // the coordinator's mutex. A missing store or entity, a fetch error or no row all give null.
  if (id.temporary) return nullptr;
  std::lock_guard lock(coordinator_->mutex());
  PersistentStore* store = coordinator_->storeForIdentifier(id.store);
  const EntityDescription* entity = coordinator_->model().entity(id.entity);
  if (!store || !entity) return nullptr;
  auto row = store->fetchRow(id);
  if (!row || !*row) return nullptr;
  return materialize(*entity, std::move(**row));
}

Result<std::vector<std::shared_ptr<ManagedObject>>> ObjectContext::execute(const FetchRequest& request) {
  const EntityDescription* entity = coordinator_->model().entity(request.entityName);
  if (!entity) return storeError(StoreErrorCode::InvalidArgument, "no entity named '" + request.entityName + "'");
  std::vector<std::shared_ptr<ManagedObject>> found;
  {
    std::lock_guard lock(coordinator_->mutex());
    auto stores = coordinator_->persistentStores();
    if (stores.empty()) return storeError(StoreErrorCode::NoStore, "no persistent stores to fetch from");
    for (PersistentStore* store : stores) {
      // Rows from every store become objects; registered ones come back with their pending
      // changes. Deleted objects are dropped only when includesPendingChanges is set, and a store
      // error ends the fetch.
      auto rows = store->fetchRows(*entity);
      if (!rows) return std::unexpected(rows.error());
      for (auto& row : *rows) {
        auto object = materialize(*entity, std::move(row));
        if (object->deleted_ && request.includesPendingChanges) continue;
        found.push_back(std::move(object));
      }
    }
  }
  // Unsaved inserted objects of this entity join only when pending changes are included. The
  // predicate then runs on objects in memory, so local changes count.
  if (request.includesPendingChanges)
    for (const auto& id : inserted_)
      if (id.entity == entity->name()) found.push_back(registered_[id]);
  if (request.predicate) {
    std::erase_if(found, [&](const auto& o) { return !request.predicate->evaluate(*o); });
  }
  if (!request.sortDescriptors.empty()) {
    // Sort keys are read once per object: folding text is not free.
    std::vector<std::pair<std::vector<Value>, std::shared_ptr<ManagedObject>>> keyed;
    keyed.reserve(found.size());
    for (auto& o : found) {
      std::vector<Value> keys;
      for (const auto& sd : request.sortDescriptors) {
        Value v = valueAtKeyPath(*o, sd.keyPath);
        // Strings are folded with each descriptor's options, and descending reverses the
        // comparison. A later descriptor decides only when all earlier keys are equal. stable_sort
        // keeps fetch order for full ties.
        if (auto s = std::get_if<std::string>(&v)) v = foldText(*s, sd.options);
        keys.push_back(std::move(v));
      }
      keyed.emplace_back(std::move(keys), std::move(o));
    }
    std::stable_sort(keyed.begin(), keyed.end(), [&](const auto& a, const auto& b) {
      for (std::size_t i = 0; i < request.sortDescriptors.size(); ++i) {
        int c = compareValues(a.first[i], b.first[i]);
        if (c != 0) return request.sortDescriptors[i].ascending ? c < 0 : c > 0;
      }
      return false;
    });
    found.clear();
    for (auto& [k, o] : keyed) found.push_back(std::move(o));
  }
  // The limit is applied after sorting; 0 means no limit.
  if (request.fetchLimit && found.size() > request.fetchLimit) found.resize(request.fetchLimit);
  return found;
}

Result<std::size_t> ObjectContext::count(const FetchRequest& request) {
  // Runs the whole fetch, so predicate and pending changes count the same way.
  auto r = execute(request);
  if (!r) return std::unexpected(r.error());
  return r->size();
}

bool ObjectContext::hasChanges() const {
  if (!inserted_.empty() || !deleted_.empty()) return true;
  for (const auto& id : updated_)
    if (auto o = registeredObject(id); o && o->hasChanges()) return true;
  return false;
}

std::vector<std::shared_ptr<ManagedObject>> ObjectContext::insertedObjects() const {
  std::vector<std::shared_ptr<ManagedObject>> out;
  for (const auto& id : inserted_) out.push_back(registeredObject(id));
  return out;
}

std::vector<std::shared_ptr<ManagedObject>> ObjectContext::updatedObjects() const {
  std::vector<std::shared_ptr<ManagedObject>> out;
  for (const auto& id : updated_)
    if (auto o = registeredObject(id); o && o->hasChanges()) out.push_back(o);
  return out;
}

std::vector<std::shared_ptr<ManagedObject>> ObjectContext::deletedObjects() const {
  std::vector<std::shared_ptr<ManagedObject>> out;
  for (const auto& id : deleted_) out.push_back(registeredObject(id));
  return out;
}

Result<ChangeSet> ObjectContext::writeChanges() {
  ChangeSet done;
  std::lock_guard lock(coordinator_->mutex());
  // Every change goes to the one store returned for an empty entity name. The coordinator's mutex
  // is held until the end.
  PersistentStore* store = coordinator_->storeForEntity({});
  if (!store) return storeError(StoreErrorCode::NoStore, "this context has no persistent store to save to");
  // Permanent ids first, so that relationships between new objects are written with them.
  std::vector<std::pair<ObjectID, ObjectID>> renamed;
  std::map<std::string, std::vector<ObjectID>> byEntity;
  // Temporaries are grouped by entity, with one newObjectIDs call per entity; the nth temporary
  // gets the nth id. Any failure here returns before ids change.
  for (const auto& tmp : inserted_)
    if (tmp.temporary) byEntity[tmp.entity].push_back(tmp);
  for (const auto& [entity, temps] : byEntity) {
    auto ids = store->newObjectIDs(registered_[temps.front()]->entity(), temps.size());
    if (!ids) return std::unexpected(ids.error());
    for (std::size_t i = 0; i < temps.size(); ++i) renamed.emplace_back(temps[i], (*ids)[i]);
  }
  if (!renamed.empty()) {
    // The registration is rekeyed and every registered object's ids are replaced, so relationships
    // between new objects are written with permanent ids. If the store save then fails, the new
    // ids stay and the objects remain pending.
    std::map<ObjectID, ObjectID> map(renamed.begin(), renamed.end());
    for (const auto& [from, to] : renamed) {
      auto object = registered_[from];
      registered_.erase(from);
      registered_[to] = object;
      inserted_.erase(from);
      inserted_.insert(to);
    }
    for (auto& [id, o] : registered_) o->replaceIDs(map);
  }
  SaveChanges changes;
  for (const auto& id : inserted_) {
    changes.inserted.push_back(registered_[id]->snapshotRow());
    done.inserted.push_back(id);
  }
  for (const auto& id : updated_) {
    auto o = registeredObject(id);
    // Updated ids with no remaining changes are neither written nor reported.
    if (!o || !o->hasChanges()) continue;
    changes.updated.push_back(o->snapshotRow());
    done.updated.push_back(id);
  }
  for (const auto& id : deleted_) {
    changes.deleted.push_back(id);
    done.deleted.push_back(id);
  }
  if (auto r = store->save(changes); !r) return std::unexpected(r.error());
  // Only after a successful save: inserted and updated objects commit, deleted ones are detached
  // and unregistered, and all sets clear.
  for (const auto& id : inserted_) {
    auto& o = registered_[id];
    o->inserted_ = false;
    o->commit();
  }
  for (const auto& id : updated_)
    if (auto o = registeredObject(id)) o->commit();
  for (const auto& id : deleted_) {
    if (auto o = registeredObject(id)) o->context_ = nullptr;
    registered_.erase(id);
  }
  inserted_.clear();
  updated_.clear();
  deleted_.clear();
  return done;
}

Result<void> ObjectContext::save() {
  // Nothing is written or reported without changes. Observers run only when something was saved,
  // this context's own first.
  if (!hasChanges()) return {};
  auto done = writeChanges();
  if (!done) return std::unexpected(done.error());
  // Observers run once the coordinator is free again: they may wait for a thread that needs it.
  if (!done->empty()) {
    callLive(saveObservers_, *this, *done);
    auto& g = globalObservers();
    // The global list is copied under its mutex and called outside it. A callback can then
    // register through observeAnyDidSave without relocking the non-recursive mutex.
    std::vector<std::weak_ptr<SaveObserver>> list;
    {
      std::lock_guard glock(g.mutex);
      std::erase_if(g.list, [](auto& w) { return w.expired(); });
      list = g.list;
    }
    callLive(list, *this, *done);
  }
  return {};
}

void ObjectContext::rollback() {
  // Unsaved objects are detached, marked deleted and unregistered.
  for (const auto& id : inserted_) {
    if (auto o = registeredObject(id)) {
      o->context_ = nullptr;
      o->deleted_ = true;
    }
    registered_.erase(id);
  }
  // Deleted objects and objects touched by inverse updates were noted through noteChanged, so
  // restoring updated_ and deleted_ also undoes nullified relationships. Keys are collected before
  // the state is restored and notified after, so observers read restored values.
  std::set<ObjectID> touched = updated_;
  touched.insert(deleted_.begin(), deleted_.end());
  for (const auto& id : touched)
    if (auto o = registeredObject(id)) {
      std::set<std::string> keys;
      for (const auto& [k, v] : o->values_) keys.insert(k);
      for (const auto& [k, v] : o->relations_)
        if (o->committedRelations_[k] != v) keys.insert(k);
      o->values_.clear();
      o->relations_ = o->committedRelations_;
      o->deleted_ = false;
      for (const auto& k : keys) o->notify(k);
    }
  inserted_.clear();
  updated_.clear();
  deleted_.clear();
}

void ObjectContext::reset() {
  // Drops every object and pending change without notifying anyone; detached objects keep whatever
  // state they had.
  for (auto& [id, o] : registered_) o->context_ = nullptr;
  registered_.clear();
  inserted_.clear();
  updated_.clear();
  deleted_.clear();
}

void ObjectContext::mergeChanges(const ChangeSet& changes) {
  // A deleted object is dropped, and its id is stripped from every registered object's current and
  // committed relationships, without notification.
  for (const auto& id : changes.deleted) {
    auto o = registeredObject(id);
    if (!o) continue;
    o->deleted_ = true;
    o->context_ = nullptr;
    registered_.erase(id);
    updated_.erase(id);
    deleted_.erase(id);
    for (auto& [rid, other] : registered_)
      for (auto* m : {&other->relations_, &other->committedRelations_})
        for (auto& [k, ids] : *m) std::erase(ids, id);
  }
  std::vector<ObjectID> refresh(changes.updated.begin(), changes.updated.end());
  // New and changed objects may have joined to-many sets of objects held here.
  std::set<std::string> touchedEntities;
  // For each to-many relationship whose destination entity appears in the change set, every saved
  // object of the owning entity is refetched. Example: an inserted Note refreshes each registered
  // Folder that has a to-many relationship to Note.
  for (const auto* list : {&changes.inserted, &changes.updated, &changes.deleted})
    for (const auto& id : *list) touchedEntities.insert(id.entity);
  for (const auto& e : coordinator_->model().entities())
    for (const auto& r : e.relationships())
      if (r.toMany && touchedEntities.contains(r.destinationEntity))
        for (auto& [rid, o] : registered_)
          if (rid.entity == e.name() && !o->inserted_) refresh.push_back(rid);
  std::lock_guard lock(coordinator_->mutex());
  for (const auto& id : refresh) {
    auto o = registeredObject(id);
    if (!o || o->inserted_) continue;
    PersistentStore* store = coordinator_->storeForIdentifier(id.store);
    if (!store) continue;
    auto row = store->fetchRow(id);
    if (!row || !*row) continue;
    std::set<std::string> keys;
    for (const auto& [k, v] : (*row)->attributes) {
      auto& committed = o->committedValues_[k];
      // Observers are told only when the key has no local change and the committed value moved.
      // Attributes missing from the row are left as they were.
      if (!o->values_.contains(k) && committed != v) keys.insert(k);
      committed = v;
      // A local change that now matches the store is no change any more.
      if (auto local = o->values_.find(k); local != o->values_.end() && local->second == v) o->values_.erase(local);
    }
    for (const auto& [k, ids] : (*row)->relationships) {
      // A locally edited relationship keeps its edit. An unedited one follows the store, and in
      // both cases the committed ids are replaced.
      bool local = o->relations_[k] != o->committedRelations_[k];
      if (!local && o->relations_[k] != ids) {
        o->relations_[k] = ids;
        keys.insert(k);
      }
      o->committedRelations_[k] = ids;
    }
    for (const auto& k : keys) o->notify(k);
  }
}

ObserverToken ObjectContext::observeDidSave(SaveObserver observer) {
  auto handle = std::make_shared<SaveObserver>(std::move(observer));
  // Kept as a weak reference and called by save through callLive.
  saveObservers_.push_back(handle);
  return ObserverToken(handle);
}

ObserverToken ObjectContext::observeAnyDidSave(SaveObserver observer) {
  auto handle = std::make_shared<SaveObserver>(std::move(observer));
  auto& g = globalObservers();
  std::lock_guard lock(g.mutex);
  g.list.push_back(handle);
  return ObserverToken(handle);
}

}  // namespace velto::store
