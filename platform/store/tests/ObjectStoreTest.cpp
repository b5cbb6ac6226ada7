/*
 * Exercises the object store end to end through a coordinator, an ObjectContext and an SQLite file
 * in a per-test temporary directory. Each test builds a model with makeModel, opens it with
 * openStack, and works only through the context API: it inserts, edits, saves, fetches, rolls
 * back, merges and observes objects. Where a test reopens the same file, it does so after an inner
 * scope has destroyed the first stack, so the second read sees only what was written to disk.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "platform/store/ObjectContext.h"
#include "platform/store/SQLiteStore.h"

using namespace velto::store;
namespace fs = std::filesystem;

namespace {

// Each instance owns a fresh directory whose name is built from the process id and a class-wide
// counter, so instances within one process never share a path; the destructor deletes the
// directory with everything in it.
class TempDir {
 public:
  TempDir() {
    path_ = fs::temp_directory_path() / ("velto-store-" + std::to_string(::getpid()) + "-" + std::to_string(counter_++));
    // Clears anything left at the same path by an earlier process that had the same pid, so each
    // test starts empty.
    fs::remove_all(path_);
    fs::create_directories(path_);
  }
  ~TempDir() { fs::remove_all(path_); }
  fs::path operator/(const std::string& s) const { return path_ / s; }

 private:
  static inline int counter_ = 0;
  fs::path path_;
};

// Owner has one attribute of each type and a to-many cascade relationship to Item, and Item's
// to-one inverse nullifies. Item's code must be unique. Passing extra adds the nickname attribute
// and a Tag entity, which the migration test uses as the newer model.
std::shared_ptr<ObjectModel> makeModel(int version = 1, bool extra = false) {
  auto m = std::make_shared<ObjectModel>(version);
  EntityDescription owner("Owner");
  owner.addAttribute("name");
  owner.addAttribute("age", AttributeType::Integer64);
  owner.addAttribute("score", AttributeType::Double);
  owner.addAttribute("active", AttributeType::Boolean);
  owner.addAttribute("born", AttributeType::Date);
  owner.addAttribute("blob", AttributeType::Binary);
  owner.addRelationship({"items", "Item", "owner", true, DeleteRule::Cascade});
  if (extra) owner.addAttribute("nickname");
  m->addEntity(owner);
  EntityDescription item("Item");
  item.addAttribute("title");
  AttributeDescription code{"code", AttributeType::String, false, "CODE_COLUMN", {}};
  item.addAttribute(code);
  item.setUniquenessConstraint({"code"});
  item.addRelationship({"owner", "Owner", "items", false, DeleteRule::Nullify});
  m->addEntity(item);
  if (extra) {
    EntityDescription tag("Tag");
    tag.addAttribute("label");
    m->addEntity(tag);
  }
  return m;
}

// The coordinator is shared so that further contexts, such as the worker in the merge test, can be
// opened on the same store.
struct Stack {
  std::shared_ptr<PersistentStoreCoordinator> psc;
  std::unique_ptr<ObjectContext> context;
  PersistentStore* store = nullptr;
};

// The failure is recorded with EXPECT rather than ASSERT, so a store that fails to open still
// yields a Stack whose store is null and whose context has no store behind it. The default model
// argument is evaluated on every call, so each call gets its own model.
Stack openStack(const fs::path& file, std::shared_ptr<ObjectModel> model = makeModel(), StoreOptions options = {}) {
  Stack s;
  s.psc = std::make_shared<PersistentStoreCoordinator>(model);
  auto store = s.psc->addPersistentStore(SQLiteStoreType, file, options);
  EXPECT_TRUE(store.has_value()) << (store ? "" : store.error().message);
  if (store) s.store = *store;
  s.context = std::make_unique<ObjectContext>(s.psc);
  return s;
}

// Keeps the order of the results, so comparing the returned vector also checks the sort order.
std::vector<std::string> texts(const std::vector<std::shared_ptr<ManagedObject>>& objects, const std::string& key) {
  std::vector<std::string> out;
  for (auto& o : objects) out.push_back(o->text(key));
  return out;
}

}  // namespace

TEST(ObjectStore, TypedAttributesSurviveSaveAndReopen) {
  TempDir dir;
  // This is 1,600,000,000 seconds after the Date epoch, a whole number of seconds, so equality
  // after reading back is exact.
  auto born = Date(std::chrono::seconds(1'600'000'000));
  {
    auto s = openStack(dir / "a.sqlite");
    auto o = *s.context->insertNewObject("Owner");
    // A new object has a temporary ID until its first save assigns a permanent one.
    EXPECT_TRUE(o->objectID().temporary);
    o->setValue("name", std::string("Zoë"));
    o->setValue("age", std::int64_t{42});
    o->setValue("score", 2.5);
    o->setValue("active", true);
    o->setValue("born", born);
    o->setValue("blob", Bytes{0, 1, 255});
    ASSERT_TRUE(s.context->save());
    EXPECT_FALSE(o->objectID().temporary);
    EXPECT_FALSE(s.context->hasChanges());
  }
  auto s = openStack(dir / "a.sqlite");
  auto all = s.context->execute(FetchRequest("Owner"));
  ASSERT_TRUE(all);
  ASSERT_EQ(all->size(), 1u);
  auto& o = all->front();
  EXPECT_EQ(o->text("name"), "Zoë");
  EXPECT_EQ(std::get<std::int64_t>(o->value("age")), 42);
  EXPECT_DOUBLE_EQ(std::get<double>(o->value("score")), 2.5);
  EXPECT_TRUE(std::get<bool>(o->value("active")));
  EXPECT_EQ(std::get<Date>(o->value("born")), born);
  EXPECT_EQ(std::get<Bytes>(o->value("blob")), (Bytes{0, 1, 255}));
}

TEST(ObjectStore, PredicatesAndSorting) {
  TempDir dir;
  auto s = openStack(dir / "p.sqlite");
  struct Row { const char* name; long age; };
  for (Row r : {Row{"Émile", 30}, Row{"emma", 25}, Row{"Bob", 40}, Row{"N/A fund", 50}, Row{"alice", 35}}) {
    auto o = *s.context->insertNewObject("Owner");
    o->setValue("name", std::string(r.name));
    o->setValue("age", std::int64_t{r.age});
  }
  ASSERT_TRUE(s.context->save());
  struct Case {
    const char* what;
    Predicate predicate;
    // Literal order compares bytes: uppercase comes before lowercase, and the UTF-8 lead byte of
    // "É" sorts after every ASCII letter, so "Bob" < "alice" < "emma" < "Émile".
    std::vector<std::string> expected;  // sorted by name ascending, literal order
  };
  // Both flags are set here, so the comparison ignores case and diacritics; {true, false} further
  // down ignores case only.
  CompareOptions cd{true, true};
  // Worked case for and/or: age > 30 keeps Bob (40), N/A fund (50) and alice (35), while Émile at
  // exactly 30 is excluded; the literal prefixes "B" and "a" then leave Bob and alice.
  std::vector<Case> cases = {
      {"equality", Predicate::equals("name", std::string("Bob")), {"Bob"}},
      {"equality is exact", Predicate::equals("name", std::string("bob")), {}},
      {"IN", Predicate::in("age", {std::int64_t{25}, std::int64_t{40}}), {"Bob", "emma"}},
      {"contains[cd] ignores case and accents", Predicate::contains("name", "EM", cd), {"emma", "Émile"}},
      {"contains is literal by default", Predicate::contains("name", "em"), {"emma"}},
      {"begins-with[c]", Predicate::beginsWith("name", "A", {true, false}), {"alice"}},
      {"not contains", !Predicate::contains("name", "N/A", cd), {"Bob", "alice", "emma", "Émile"}},
      {"and/or", Predicate::greaterThan("age", std::int64_t{30}) && (Predicate::beginsWith("name", "B") ||
                                                                      Predicate::beginsWith("name", "a")),
       {"Bob", "alice"}},
  };
  for (auto& c : cases) {
    FetchRequest req("Owner");
    req.predicate = c.predicate;
    req.sortDescriptors = {{"name", true}};
    auto r = s.context->execute(req);
    ASSERT_TRUE(r) << c.what;
    EXPECT_EQ(texts(*r, "name"), c.expected) << c.what;
  }
  // Ages in descending order are 50, 40, 35, ...; with a limit of 2 only N/A fund and Bob remain.
  FetchRequest byAge("Owner");
  byAge.sortDescriptors = {{"age", false}};
  byAge.fetchLimit = 2;
  EXPECT_EQ(texts(*s.context->execute(byAge), "name"), (std::vector<std::string>{"N/A fund", "Bob"}));
  // Folding case and accents turns "Émile" into "emile", which sorts before "emma" because 'i' <
  // 'm'.
  FetchRequest folded("Owner");
  folded.sortDescriptors = {{"name", true, {true, true}}};
  EXPECT_EQ(texts(*s.context->execute(folded), "name"),
            (std::vector<std::string>{"alice", "Bob", "Émile", "emma", "N/A fund"}));
  // A fetch for an entity that is not in the model fails instead of returning an empty result.
  EXPECT_FALSE(s.context->execute(FetchRequest("Nope")));
}

TEST(ObjectStore, RelationshipsKeepInversesAndPersist) {
  TempDir dir;
  {
    auto s = openStack(dir / "r.sqlite");
    auto a = *s.context->insertNewObject("Owner");
    auto b = *s.context->insertNewObject("Owner");
    a->setValue("name", std::string("A"));
    b->setValue("name", std::string("B"));
    auto i1 = *s.context->insertNewObject("Item");
    auto i2 = *s.context->insertNewObject("Item");
    i1->setValue("code", std::string("1"));
    i2->setValue("code", std::string("2"));
    a->addObjects("items", {i1.get(), i2.get()});
    // Adding an item that is already present does not change the to-many set.
    a->addObject("items", *i1);  // set union: still one copy
    EXPECT_EQ(a->objects("items").size(), 2u);
    EXPECT_EQ(i1->object("owner"), a);
    // Setting the to-one side updates both inverses: i2 leaves A's items and joins B's.
    i2->setObject("owner", b.get());  // moves from A to B
    EXPECT_EQ(a->objects("items").size(), 1u);
    EXPECT_EQ(b->objects("items").size(), 1u);
    ASSERT_TRUE(s.context->save());
  }
  auto s = openStack(dir / "r.sqlite");
  FetchRequest req("Item");
  // The key path crosses the to-one relationship and compares the related owner's name.
  req.predicate = Predicate::equals("owner.name", std::string("B"));
  auto items = *s.context->execute(req);
  ASSERT_EQ(items.size(), 1u);
  EXPECT_EQ(items[0]->text("code"), "2");
  auto owners = *s.context->execute(FetchRequest("Owner"));
  // The fetch has no sort descriptors, so the test picks A by its name instead of by its position.
  auto a = owners[0]->text("name") == "A" ? owners[0] : owners[1];
  ASSERT_EQ(a->objects("items").size(), 1u);
  // Cascade: deleting the owner deletes its items.
  s.context->deleteObject(*a);
  ASSERT_TRUE(s.context->save());
  // A's only remaining item, i1, is removed by the cascade; i2 belongs to B and stays.
  EXPECT_EQ(*s.context->count(FetchRequest("Item")), 1u);
  EXPECT_EQ(*s.context->count(FetchRequest("Owner")), 1u);
}

TEST(ObjectStore, RollbackDropsInsertsAndRestoresValues) {
  TempDir dir;
  auto s = openStack(dir / "rb.sqlite");
  auto o = *s.context->insertNewObject("Owner");
  o->setValue("name", std::string("kept"));
  ASSERT_TRUE(s.context->save());
  o->setValue("name", std::string("changed"));
  auto extra = *s.context->insertNewObject("Owner");
  EXPECT_TRUE(s.context->hasChanges());
  s.context->rollback();
  EXPECT_FALSE(s.context->hasChanges());
  EXPECT_EQ(o->text("name"), "kept");
  // Counts go through the context and include its unsaved state: rollback has dropped the extra
  // insert, so one Owner remains.
  EXPECT_EQ(*s.context->count(FetchRequest("Owner")), 1u);
  s.context->deleteObject(*o);
  // The pending delete is already reflected in the count before any save, and the rollback below
  // brings the object back.
  EXPECT_EQ(*s.context->count(FetchRequest("Owner")), 0u);
  s.context->rollback();
  EXPECT_EQ(*s.context->count(FetchRequest("Owner")), 1u);
}

TEST(ObjectStore, FailedSaveKeepsChangesAndStoreUnchanged) {
  TempDir dir;
  auto s = openStack(dir / "u.sqlite");
  auto i = *s.context->insertNewObject("Item");
  i->setValue("code", std::string("X"));
  ASSERT_TRUE(s.context->save());
  // This Owner is part of the failing save, so its absence from the file shows that none of the
  // save was written.
  auto other = *s.context->insertNewObject("Owner");
  auto dup = *s.context->insertNewObject("Item");
  dup->setValue("code", std::string("X"));
  auto r = s.context->save();
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().code, StoreErrorCode::Constraint);
  EXPECT_TRUE(s.context->hasChanges());
  // Nothing of the failed save reached the file.
  auto fresh = openStack(dir / "u.sqlite");
  EXPECT_EQ(*fresh.context->count(FetchRequest("Owner")), 0u);
  dup->setValue("code", std::string("Y"));
  // The retry succeeds and writes both the corrected item and the Owner held back earlier; the
  // separate stack then counts 2 items from the file.
  EXPECT_TRUE(s.context->save());
  EXPECT_EQ(*fresh.context->count(FetchRequest("Item")), 2u);
}

TEST(ObjectStore, SavesOfOneContextMergeIntoAnother) {
  TempDir dir;
  auto s = openStack(dir / "m.sqlite");
  ObjectContext worker(s.psc, ObjectContext::Concurrency::PrivateQueue);
  auto owner = *s.context->insertNewObject("Owner");
  owner->setValue("name", std::string("main"));
  owner->setValue("age", std::int64_t{1});
  auto gone = *s.context->insertNewObject("Owner");
  ASSERT_TRUE(s.context->save());

  std::vector<ChangeSet> seen;
  // The observer ignores the main context's own saves and merges only changes made by other
  // contexts.
  auto token = s.context->observeAnyDidSave([&](ObjectContext& source, const ChangeSet& c) {
    if (&source != s.context.get()) {
      seen.push_back(c);
      s.context->mergeChanges(c);
    }
  });
  // The unsaved name edit must survive the merge, while the age saved by the worker is applied to
  // the same object.
  owner->setValue("name", std::string("local edit"));  // unsaved here, must survive the merge
  auto theirs = worker.objectWithID(owner->objectID());
  ASSERT_TRUE(theirs);
  theirs->setValue("age", std::int64_t{2});
  auto item = *worker.insertNewObject("Item");
  item->setValue("code", std::string("w"));
  item->setObject("owner", theirs.get());
  worker.deleteObject(*worker.objectWithID(gone->objectID()));
  ASSERT_TRUE(worker.save());
  ASSERT_EQ(seen.size(), 1u);
  // The worker's single save inserts one Item and deletes one Owner; the owner's age edit is a
  // change but neither an insert nor a delete.
  EXPECT_EQ(seen[0].inserted.size(), 1u);
  EXPECT_EQ(seen[0].deleted.size(), 1u);
  EXPECT_EQ(std::get<std::int64_t>(owner->value("age")), 2);
  EXPECT_EQ(owner->text("name"), "local edit");
  EXPECT_EQ(owner->objects("items").size(), 1u);
  EXPECT_TRUE(gone->isDeleted());
  EXPECT_EQ(*s.context->count(FetchRequest("Owner")), 1u);
}

TEST(ObjectStore, ObserversHearValueChangesAndSaves) {
  TempDir dir;
  auto s = openStack(dir / "o.sqlite");
  auto o = *s.context->insertNewObject("Owner");
  std::vector<std::string> heard;
  {
    auto token = o->observe("name", [&](ManagedObject&, const std::string& key) { heard.push_back(key); });
    o->setValue("name", std::string("x"));
    // Setting an equal value causes no callback, so exactly one "name" is recorded.
    o->setValue("name", std::string("x"));  // no change, no call
  }
  o->setValue("name", std::string("y"));  // token gone
  EXPECT_EQ(heard, std::vector<std::string>{"name"});
  int saves = 0;
  auto token = s.context->observeDidSave([&](ObjectContext&, const ChangeSet& c) {
    ++saves;
    EXPECT_EQ(c.inserted.size(), 1u);
  });
  ASSERT_TRUE(s.context->save());
  // A save with nothing pending succeeds without notifying, so saves stays at 1.
  ASSERT_TRUE(s.context->save());  // nothing to save: no notification
  EXPECT_EQ(saves, 1);
}

TEST(ObjectStore, AdditiveMigrationAndVersionChecks) {
  TempDir dir;
  auto file = dir / "v.sqlite";
  {
    auto s = openStack(file, makeModel(1));
    auto o = *s.context->insertNewObject("Owner");
    o->setValue("name", std::string("old"));
    ASSERT_TRUE(s.context->save());
  }
  {
    // With automatic migration off, a file written by model 1 is refused by model 2 even though
    // the change is only additive.
    StoreOptions strict;
    strict.migrateAutomatically = false;
    auto psc = std::make_shared<PersistentStoreCoordinator>(makeModel(2, true));
    auto r = psc->addPersistentStore(SQLiteStoreType, file, strict);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().code, StoreErrorCode::IncompatibleSchema);
  }
  {
    auto s = openStack(file, makeModel(2, true));
    auto owners = *s.context->execute(FetchRequest("Owner"));
    ASSERT_EQ(owners.size(), 1u);
    EXPECT_EQ(owners[0]->text("name"), "old");
    // The column added by migration reads as null for rows written before it existed.
    EXPECT_TRUE(isNull(owners[0]->value("nickname")));
    owners[0]->setValue("nickname", std::string("n"));
    ASSERT_TRUE(*s.context->insertNewObject("Tag"));
    ASSERT_TRUE(s.context->save());
    // Reports the version from before this open, not the model's version 2.
    EXPECT_EQ(static_cast<SQLiteStore*>(s.store)->storedVersion(), 1);
  }
  // The file now records version 2, so opening it with model 1 fails.
  auto psc = std::make_shared<PersistentStoreCoordinator>(makeModel(1));
  auto r = psc->addPersistentStore(SQLiteStoreType, file);
  ASSERT_FALSE(r);  // a newer store is refused, not damaged
  EXPECT_EQ(r.error().code, StoreErrorCode::IncompatibleSchema);
}

TEST(ObjectStore, JournalModeDeleteLeavesNoWriteAheadLog) {
  TempDir dir;
  StoreOptions options;
  options.sqlitePragmas = {{"journal_mode", "delete"}};
  auto s = openStack(dir / "j.sqlite", makeModel(), options);
  ASSERT_TRUE(*s.context->insertNewObject("Owner"));
  ASSERT_TRUE(s.context->save());
  EXPECT_EQ(static_cast<SQLiteStore*>(s.store)->pragma("journal_mode"), "delete");
  EXPECT_FALSE(fs::exists(dir / "j.sqlite-wal"));
  options.sqlitePragmas = {{"journal_mode", "delete; DROP TABLE Owner"}};
  auto psc = std::make_shared<PersistentStoreCoordinator>(makeModel());
  EXPECT_FALSE(psc->addPersistentStore(SQLiteStoreType, dir / "j.sqlite", options));
}

TEST(ObjectStore, BadFilesAndUnknownTypesAreRefused) {
  TempDir dir;
  {
    // The inner scope closes the stream, so the text is on disk before the store tries to open the
    // file.
    std::ofstream(dir / "junk.sqlite") << "this is not a database, just some text that is long enough to matter";
  }
  auto psc = std::make_shared<PersistentStoreCoordinator>(makeModel());
  auto r = psc->addPersistentStore(SQLiteStoreType, dir / "junk.sqlite");
  EXPECT_FALSE(r);
  std::ifstream in(dir / "junk.sqlite");
  std::string kept((std::istreambuf_iterator<char>(in)), {});
  // The first bytes are unchanged, which shows that the refused open did not overwrite the file.
  EXPECT_EQ(kept.substr(0, 12), "this is not ");
  auto u = psc->addPersistentStore("nosuchtype", dir / "x");
  ASSERT_FALSE(u);
  EXPECT_EQ(u.error().code, StoreErrorCode::UnknownStoreType);
  // This coordinator has no store added, so the fetch fails, the insert still succeeds in memory,
  // and the save fails with NoStore.
  ObjectContext empty(psc);
  EXPECT_FALSE(empty.execute(FetchRequest("Owner")));
  ASSERT_TRUE(*empty.insertNewObject("Owner"));
  EXPECT_EQ(empty.save().error().code, StoreErrorCode::NoStore);
}

TEST(ObjectStore, RegisteredStoreTypeIsUsed) {
  TempDir dir;
  bool made = false;
  // The factory wraps SQLiteStore::open and converts its result to a PersistentStore pointer; the
  // made flag shows the coordinator created the store through this registration.
  StoreTypeRegistry::registerStoreType("testsqlite", [&](const ObjectModel& m, const fs::path& p,
                                                         const StoreOptions& o) -> Result<std::unique_ptr<PersistentStore>> {
    made = true;
    auto s = SQLiteStore::open(m, p, o);
    if (!s) return std::unexpected(s.error());
    return std::unique_ptr<PersistentStore>(std::move(*s));
  });
  EXPECT_TRUE(StoreTypeRegistry::isRegistered("testsqlite"));
  auto psc = std::make_shared<PersistentStoreCoordinator>(makeModel());
  EXPECT_TRUE(psc->addPersistentStore("testsqlite", dir / "t.sqlite"));
  EXPECT_TRUE(made);
}
