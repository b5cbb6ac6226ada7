#include "platform/store/SQLiteStore.h"

#include <random>
#include <set>

#include "platform/core/Format.h"
#include "platform/core/Log.h"
#include "platform/store/Uuid.h"

namespace velto::store {

// Doubles every embedded quote, so a"b becomes "a""b"; every entity, column and relationship name
// is spliced into SQL through this.
std::string quoteIdentifier(std::string_view name) {
  std::string out = "\"";
  for (char c : name) {
    if (c == '"') out += '"';
    out += c;
  }
  return out + "\"";
}

namespace {

// Maps each attribute type to the column affinity used when tables and columns are created; the
// final return covers values outside the enum.
const char* affinity(AttributeType t) {
  switch (t) {
    case AttributeType::Integer16:
    case AttributeType::Integer32:
    case AttributeType::Integer64:
    case AttributeType::Boolean: return "INTEGER";
    case AttributeType::Decimal:
    case AttributeType::Double:
    case AttributeType::Float:
    case AttributeType::Date: return "REAL";
    case AttributeType::Binary: return "BLOB";
    case AttributeType::String: return "TEXT";
  }
  return "TEXT";
}

bool plainWord(std::string_view s) {
  if (s.empty()) return false;
  for (char c : s)
    if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '-')) return false;
  return true;
}

// SQL NULL becomes an empty Value for every type; otherwise the model's attribute type, not the
// stored storage class, picks the conversion.
Value readColumn(sqlite3_stmt* st, int col, AttributeType type) {
  int kind = sqlite3_column_type(st, col);
  if (kind == SQLITE_NULL) return {};
  switch (type) {
    case AttributeType::Integer16:
    case AttributeType::Integer32:
    case AttributeType::Integer64: return static_cast<std::int64_t>(sqlite3_column_int64(st, col));
    case AttributeType::Boolean: return sqlite3_column_int64(st, col) != 0;
    case AttributeType::Decimal:
    case AttributeType::Double:
    case AttributeType::Float: return sqlite3_column_double(st, col);
    // Dates are stored as double seconds since the epoch, the same form bindValue writes.
    case AttributeType::Date: {
      double secs = sqlite3_column_double(st, col);
      return Date(std::chrono::duration_cast<Date::duration>(std::chrono::duration<double>(secs)));
    }
    case AttributeType::Binary: {
      auto p = static_cast<const std::uint8_t*>(sqlite3_column_blob(st, col));
      int n = sqlite3_column_bytes(st, col);
      // An empty blob can give a null pointer with length 0, which yields empty Bytes.
      return Bytes(p, p + n);
    }
    case AttributeType::String: {
      auto p = reinterpret_cast<const char*>(sqlite3_column_text(st, col));
      int n = sqlite3_column_bytes(st, col);
      return std::string(p ? p : "", static_cast<std::size_t>(n));
    }
  }
  return {};
}

// Returns the SQLite result code of the bind; the callers in this file do not check it.
int bindValue(sqlite3_stmt* st, int index, const Value& v) {
  struct Visitor {
    sqlite3_stmt* st;
    int i;
    int operator()(std::monostate) const { return sqlite3_bind_null(st, i); }
    int operator()(const std::string& s) const {
      // SQLITE_TRANSIENT makes SQLite copy the bytes, so the Value may be a temporary that dies
      // before the statement steps.
      return sqlite3_bind_text64(st, i, s.data(), s.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
    }
    int operator()(std::int64_t n) const { return sqlite3_bind_int64(st, i, n); }
    int operator()(double d) const { return sqlite3_bind_double(st, i, d); }
    // Booleans are stored as 0 or 1 and read back as any non-zero integer.
    int operator()(bool b) const { return sqlite3_bind_int(st, i, b ? 1 : 0); }
    int operator()(Date d) const {
      return sqlite3_bind_double(st, i, std::chrono::duration<double>(d.time_since_epoch()).count());
    }
    int operator()(const Bytes& b) const { return sqlite3_bind_blob64(st, i, b.data(), b.size(), SQLITE_TRANSIENT); }
  };
  return std::visit(Visitor{st, index}, v);
}

// To-many relationships are read through their to-one inverse.
bool storedRelationship(const RelationshipDescription& r) { return !r.toMany && !r.transient; }

}  // namespace

SQLiteStore::SQLiteStore(const ObjectModel& model, std::filesystem::path path)
    : model_(model), path_(std::move(path)) {}

// willRemove may already have run from the coordinator; a second call finds no statements and a
// null handle.
SQLiteStore::~SQLiteStore() { willRemove(); }

// Cached statements must be finalised before the connection closes.
void SQLiteStore::willRemove() {
  for (auto& [sql, st] : statements_) sqlite3_finalize(st);
  statements_.clear();
  if (db_) sqlite3_close(db_);
  db_ = nullptr;
}

StoreError SQLiteStore::sqlError(const std::string& what) const {
  int code = db_ ? sqlite3_errcode(db_) : SQLITE_ERROR;
  std::string msg = what + ": " + (db_ ? sqlite3_errmsg(db_) : "no database");
  // Masking with 0xff reduces an extended result code to its primary code, so every constraint
  // variant maps to StoreErrorCode::Constraint.
  StoreErrorCode kind = (code & 0xff) == SQLITE_CONSTRAINT ? StoreErrorCode::Constraint : StoreErrorCode::Io;
  return StoreError{kind, msg};
}

// The failing SQL is appended to SQLite's message.
Result<void> SQLiteStore::exec(const std::string& sql) {
  char* err = nullptr;
  if (sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &err) != SQLITE_OK) {
    std::string msg = err ? err : "unknown error";
    sqlite3_free(err);
    return storeError(StoreErrorCode::Io, msg + " (" + sql + ")");
  }
  return {};
}

// A reused statement is reset and its bindings cleared, so no step state or earlier value carries
// into the next use. The map owns each statement, and the same pointer returns for the same SQL,
// so a caller must finish with it before requesting that text again.
Result<sqlite3_stmt*> SQLiteStore::cached(const std::string& sql) {
  auto it = statements_.find(sql);
  if (it != statements_.end()) {
    sqlite3_reset(it->second);
    sqlite3_clear_bindings(it->second);
    return it->second;
  }
  sqlite3_stmt* st = nullptr;
  if (sqlite3_prepare_v2(db_, sql.c_str(), -1, &st, nullptr) != SQLITE_OK) return std::unexpected(sqlError(sql));
  statements_[sql] = st;
  return st;
}

std::string SQLiteStore::pragma(const std::string& name) const {
  if (!plainWord(name)) return {};
  sqlite3_stmt* st = nullptr;
  std::string out;
  if (sqlite3_prepare_v2(db_, ("PRAGMA " + name).c_str(), -1, &st, nullptr) == SQLITE_OK &&
      sqlite3_step(st) == SQLITE_ROW) {
    auto p = sqlite3_column_text(st, 0);
    out = p ? reinterpret_cast<const char*>(p) : "";
  }
  sqlite3_finalize(st);
  return out;
}

Result<std::unique_ptr<SQLiteStore>> SQLiteStore::open(const ObjectModel& model, const std::filesystem::path& path,
                                                       const StoreOptions& options) {
  // The constructor is private, hence new instead of make_unique.
  std::unique_ptr<SQLiteStore> store(new SQLiteStore(model, path));
  int flags = options.readOnly ? SQLITE_OPEN_READONLY : (SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
  // FULLMUTEX opens the connection in serialized mode. On failure the handle SQLite returns still
  // supplies the error message, and the store's destructor closes it.
  if (sqlite3_open_v2(path.c_str(), &store->db_, flags | SQLITE_OPEN_FULLMUTEX, nullptr) != SQLITE_OK) {
    auto err = store->sqlError("cannot open store " + path.string());
    return std::unexpected(err);
  }
  // Waits up to 5000 ms for another connection's lock before a statement reports busy.
  sqlite3_busy_timeout(store->db_, 5000);
  for (const auto& [name, value] : options.sqlitePragmas) {
    if (!plainWord(name) || !plainWord(value))
      return storeError(StoreErrorCode::InvalidArgument, "bad pragma " + name + "=" + value);
    if (auto r = store->exec("PRAGMA " + name + "=" + value); !r) return std::unexpected(r.error());
  }
  // A damaged or foreign file fails here rather than on the first fetch.
  if (auto r = store->exec("CREATE TABLE IF NOT EXISTS Z_METADATA (Z_KEY TEXT PRIMARY KEY, Z_VALUE TEXT)");
      !r && !options.readOnly)
    return std::unexpected(r.error());
  {
    // A metadata read that cannot be prepared is not an error; metadata_ just stays empty.
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(store->db_, "SELECT Z_KEY, Z_VALUE FROM Z_METADATA", -1, &st, nullptr) == SQLITE_OK) {
      while (sqlite3_step(st) == SQLITE_ROW) {
        auto k = sqlite3_column_text(st, 0), v = sqlite3_column_text(st, 1);
        if (k) store->metadata_[reinterpret_cast<const char*>(k)] = v ? reinterpret_cast<const char*>(v) : "";
      }
    }
    sqlite3_finalize(st);
  }
  // A missing or unparsable Z_VERSION counts as 0, which migrate treats as a new store.
  if (auto it = store->metadata_.find("Z_VERSION"); it != store->metadata_.end())
    store->storedVersion_ = static_cast<int>(text::parseInteger(it->second).value_or(0));
  if (auto r = store->migrate(options); !r) return std::unexpected(r.error());
  return store;
}

Result<void> SQLiteStore::migrate(const StoreOptions& options) {
  // A store stamped with a newer model version is refused outright, before any schema change.
  if (storedVersion_ > model_.version())
    return storeError(StoreErrorCode::IncompatibleSchema,
                      text::format("the store was written by a newer model (version %d, this is %d)", storedVersion_,
                                   model_.version()));
  // A to-many relationship has no column of its own; readRows finds its members through the
  // destination's to-one inverse column, so that inverse must exist.
  for (const auto& e : model_.entities())
    for (const auto& r : e.relationships())
      if (r.toMany && !r.transient) {
        const auto* dest = model_.entity(r.destinationEntity);
        const auto* inv = dest ? dest->relationship(r.inverseName) : nullptr;
        if (!inv || inv->toMany)
          return storeError(StoreErrorCode::InvalidArgument,
                            "to-many relationship '" + r.name + "' needs a to-one inverse in an SQLite store");
      }
  // Work out what is missing.
  std::vector<std::string> statements;
  for (const auto& e : model_.entities()) {
    std::set<std::string> columns;
    {
      sqlite3_stmt* st = nullptr;
      // table_info yields no rows for a missing table, which is how a new table is detected below.
      std::string sql = "PRAGMA table_info(" + quoteIdentifier(e.name()) + ")";
      if (sqlite3_prepare_v2(db_, sql.c_str(), -1, &st, nullptr) != SQLITE_OK) return std::unexpected(sqlError(sql));
      while (sqlite3_step(st) == SQLITE_ROW)
        columns.insert(text::asciiLower(reinterpret_cast<const char*>(sqlite3_column_text(st, 1))));
      sqlite3_finalize(st);
    }
    if (columns.empty()) {
      // Declaring Z_PK as INTEGER PRIMARY KEY makes it the rowid, which reads, updates and deletes
      // address.
      std::string sql = "CREATE TABLE " + quoteIdentifier(e.name()) + " (Z_PK INTEGER PRIMARY KEY";
      for (const auto& a : e.attributes())
        if (!a.transient) sql += ", " + quoteIdentifier(a.column()) + " " + affinity(a.type);
      for (const auto& r : e.relationships())
        if (storedRelationship(r)) sql += ", " + quoteIdentifier(r.name) + " INTEGER";
      // The entity's uniqueness constraint becomes a table-level UNIQUE over the attributes'
      // columns; a violation on save reports StoreErrorCode::Constraint.
      if (!e.uniquenessConstraint().empty()) {
        std::vector<std::string> cols;
        for (const auto& u : e.uniquenessConstraint()) cols.push_back(quoteIdentifier(e.attribute(u)->column()));
        sql += ", UNIQUE(" + text::join(cols, ",") + ")";
      }
      statements.push_back(sql + ")");
      continue;
    }
    // Existing tables only gain missing columns; columns no longer in the model are not dropped or
    // retyped.
    for (const auto& a : e.attributes())
      if (!a.transient && !columns.contains(text::asciiLower(a.column())))
        statements.push_back("ALTER TABLE " + quoteIdentifier(e.name()) + " ADD COLUMN " +
                             quoteIdentifier(a.column()) + " " + affinity(a.type));
    for (const auto& r : e.relationships())
      if (storedRelationship(r) && !columns.contains(text::asciiLower(r.name)))
        statements.push_back("ALTER TABLE " + quoteIdentifier(e.name()) + " ADD COLUMN " + quoteIdentifier(r.name) +
                             " INTEGER");
  }
  bool versionChanges = storedVersion_ != model_.version();
  // Nothing to add, the same version and a recorded UUID: the store opens with no write at all.
  if (statements.empty() && !versionChanges && metadata_.contains("Z_UUID")) {
    identifier_ = metadata_["Z_UUID"];
    return {};
  }
  // A non-zero stored version means the file was written by a model before, so added columns count
  // as a migration.
  bool existing = storedVersion_ > 0;
  // Schema changes to an existing store go ahead only when both automatic options are on.
  if (existing && !statements.empty() && (!options.migrateAutomatically || !options.inferMappingAutomatically))
    return storeError(StoreErrorCode::IncompatibleSchema,
                      "the model used to open the store is incompatible with the one used to create the store");
  // Nothing is written to a read-only store. If it has no UUID, each open makes a fresh identifier
  // that is never saved.
  if (options.readOnly) {
    if (!statements.empty())
      return storeError(StoreErrorCode::IncompatibleSchema, "a read-only store cannot be migrated");
    identifier_ = metadata_.count("Z_UUID") ? metadata_["Z_UUID"] : makeUuid();
    return {};
  }
  // BEGIN IMMEDIATE takes the write lock up front, so the schema statements and metadata commit or
  // roll back together.
  if (auto r = exec("BEGIN IMMEDIATE"); !r) return r;
  for (const auto& sql : statements)
    if (auto r = exec(sql); !r) {
      (void)exec("ROLLBACK");
      return storeError(StoreErrorCode::IncompatibleSchema, "migration failed: " + r.error().message);
    }
  // A UUID, once written, is kept across migrations; the version is always restamped.
  if (!metadata_.contains("Z_UUID")) metadata_["Z_UUID"] = makeUuid();
  metadata_["Z_VERSION"] = text::formatInteger(model_.version());
  identifier_ = metadata_["Z_UUID"];
  // The statement's prepare result is not checked; a failed step rolls the whole migration back.
  for (const auto& key : {std::string("Z_UUID"), std::string("Z_VERSION")}) {
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(db_, "INSERT OR REPLACE INTO Z_METADATA (Z_KEY, Z_VALUE) VALUES (?, ?)", -1, &st, nullptr);
    bindValue(st, 1, key);
    bindValue(st, 2, metadata_[key]);
    int rc = sqlite3_step(st);
    sqlite3_finalize(st);
    if (rc != SQLITE_DONE) {
      auto err = sqlError("cannot write store metadata");
      (void)exec("ROLLBACK");
      return std::unexpected(err);
    }
  }
  if (auto r = exec("COMMIT"); !r) {
    (void)exec("ROLLBACK");
    return r;
  }
  if (existing && !statements.empty())
    log::info(text::format("Migrated store %s from model version %d to %d", path_.c_str(), storedVersion_,
                           model_.version()));
  return {};
}

// The caller cannot change Z_UUID or Z_VERSION: both are forced to the store's current values
// before the table is replaced.
void SQLiteStore::setMetadata(Metadata m) {
  m["Z_UUID"] = identifier_;
  m["Z_VERSION"] = text::formatInteger(model_.version());
  // The whole table is deleted and rewritten. metadata_ changes only after COMMIT succeeds; any
  // failure rolls back and is only logged.
  if (exec("BEGIN IMMEDIATE") && exec("DELETE FROM Z_METADATA")) {
    for (const auto& [k, v] : m) {
      auto st = cached("INSERT INTO Z_METADATA (Z_KEY, Z_VALUE) VALUES (?, ?)");
      if (!st) break;
      bindValue(*st, 1, k);
      bindValue(*st, 2, v);
      sqlite3_step(*st);
    }
    if (exec("COMMIT")) {
      metadata_ = std::move(m);
      return;
    }
  }
  (void)exec("ROLLBACK");
  log::error("Unable to write store metadata: " + std::string(sqlite3_errmsg(db_)));
}

// where is either empty, for all rows, or " WHERE rowid = ?1", with pk bound to ?1.
Result<std::vector<StoreRow>> SQLiteStore::readRows(const EntityDescription& e, const std::string& where,
                                                    std::int64_t pk) {
  // rowid comes first, then the stored attributes and then the to-one columns; the column counter
  // below walks the same order.
  std::string sql = "SELECT rowid";
  std::vector<const AttributeDescription*> attrs;
  std::vector<const RelationshipDescription*> toOne;
  for (const auto& a : e.attributes())
    if (!a.transient) {
      sql += ", " + quoteIdentifier(a.column());
      attrs.push_back(&a);
    }
  for (const auto& r : e.relationships())
    if (storedRelationship(r)) {
      sql += ", " + quoteIdentifier(r.name);
      toOne.push_back(&r);
    }
  sql += " FROM " + quoteIdentifier(e.name()) + where;
  auto st = cached(sql);
  if (!st) return std::unexpected(st.error());
  if (!where.empty()) sqlite3_bind_int64(*st, 1, pk);
  std::vector<StoreRow> rows;
  std::map<std::int64_t, std::size_t> byPk;
  int rc;
  while ((rc = sqlite3_step(*st)) == SQLITE_ROW) {
    StoreRow row;
    std::int64_t key = sqlite3_column_int64(*st, 0);
    // Ids carry this store's identifier, the rowid as decimal text, and are never temporary.
    row.id = ObjectID{e.name(), identifier_, text::formatInteger(key), false};
    int col = 1;
    for (auto* a : attrs) row.attributes[a->name] = readColumn(*st, col++, a->type);
    for (auto* r : toOne) {
      if (sqlite3_column_type(*st, col) != SQLITE_NULL)
        row.relationships[r->name] = {
            ObjectID{r->destinationEntity, identifier_, text::formatInteger(sqlite3_column_int64(*st, col)), false}};
      else
        row.relationships[r->name] = {};
      ++col;
    }
    // byPk maps each rowid to its index in rows, so the to-many pass can attach members to their
    // owner.
    byPk[key] = rows.size();
    rows.push_back(std::move(row));
  }
  if (rc != SQLITE_DONE) return std::unexpected(sqlError("cannot read " + e.name()));
  for (const auto& r : e.relationships()) {
    if (!r.toMany || r.transient) continue;
    // Every row gets the relationship key, even with no members.
    for (auto& row : rows) row.relationships[r.name] = {};
    // With a single-row read the owner's pk is bound to the inverse column, so only its own
    // members come back; otherwise every destination row with a non-null inverse is read.
    std::string q = "SELECT rowid, " + quoteIdentifier(r.inverseName) + " FROM " +
                    quoteIdentifier(r.destinationEntity) + " WHERE " + quoteIdentifier(r.inverseName) +
                    (where.empty() ? " IS NOT NULL" : " = ?1");
    auto rs = cached(q);
    if (!rs) return std::unexpected(rs.error());
    if (!where.empty()) sqlite3_bind_int64(*rs, 1, pk);
    while ((rc = sqlite3_step(*rs)) == SQLITE_ROW) {
      auto it = byPk.find(sqlite3_column_int64(*rs, 1));
      // Destination rows whose inverse points at a row outside this result are skipped.
      if (it == byPk.end()) continue;
      rows[it->second].relationships[r.name].push_back(
          ObjectID{r.destinationEntity, identifier_, text::formatInteger(sqlite3_column_int64(*rs, 0)), false});
    }
    if (rc != SQLITE_DONE) return std::unexpected(sqlError("cannot read " + r.destinationEntity));
  }
  return rows;
}

Result<std::vector<StoreRow>> SQLiteStore::fetchRows(const EntityDescription& entity) {
  return readRows(entity, "", 0);
}

Result<std::optional<StoreRow>> SQLiteStore::fetchRow(const ObjectID& id) {
  const EntityDescription* e = model_.entity(id.entity);
  auto pk = text::parseInteger(id.reference);
  // An unknown entity, a non-numeric reference or a temporary id means no row, not an error.
  if (!e || !pk || id.temporary) return std::optional<StoreRow>{};
  auto rows = readRows(*e, " WHERE rowid = ?1", *pk);
  if (!rows) return std::unexpected(rows.error());
  if (rows->empty()) return std::optional<StoreRow>{};
  return std::optional<StoreRow>(std::move(rows->front()));
}

Result<ObjectID> SQLiteStore::newObjectID(const EntityDescription& entity) {
  auto ids = newObjectIDs(entity, 1);
  if (!ids) return std::unexpected(ids.error());
  return ids->front();
}

// Example: the table's largest rowid is 40 and 42 was handed out before, so next becomes 43; a
// count of 3 yields 43, 44 and 45 and records 45.
Result<std::vector<ObjectID>> SQLiteStore::newObjectIDs(const EntityDescription& entity, std::size_t count) {
  // Other connections may add rows too (the stock-list import does), so the
  // numbers start past the table's largest and past those handed out before.
  auto st = cached("SELECT ifnull(max(rowid), 0) FROM " + quoteIdentifier(entity.name()));
  if (!st) return std::unexpected(st.error());
  if (sqlite3_step(*st) != SQLITE_ROW) return std::unexpected(sqlError("cannot number " + entity.name()));
  std::int64_t next = sqlite3_column_int64(*st, 0) + 1;
  // Reset so the cached max(rowid) query holds no read on the table after this call.
  sqlite3_reset(*st);
  auto& last = handedOut_[entity.name()];
  if (next <= last) next = last + 1;
  std::vector<ObjectID> ids;
  ids.reserve(count);
  for (std::size_t i = 0; i < count; ++i)
    ids.push_back(ObjectID{entity.name(), identifier_, text::formatInteger(next + static_cast<std::int64_t>(i)), false});
  // A count of zero returns no ids and leaves the recorded number as it was.
  if (count) last = next + static_cast<std::int64_t>(count) - 1;
  return ids;
}

// Builds the insert and update SQL for an entity once and keeps it in shapes_. The shape stores
// pointers into the entity description, so the model must outlive the store.
const SQLiteStore::WriteShape& SQLiteStore::writeShape(const EntityDescription& e) {
  auto [it, fresh] = shapes_.try_emplace(e.name());
  WriteShape& shape = it->second;
  if (!fresh) return shape;
  std::vector<std::string> cols;
  for (const auto& a : e.attributes())
    if (!a.transient) {
      cols.push_back(quoteIdentifier(a.column()));
      shape.attributes.push_back(&a);
    }
  for (const auto& r : e.relationships())
    if (storedRelationship(r)) {
      cols.push_back(quoteIdentifier(r.name));
      shape.toOne.push_back(&r);
    }
  shape.insertSQL = "INSERT INTO " + quoteIdentifier(e.name()) + " (Z_PK";
  for (auto& c : cols) shape.insertSQL += ", " + c;
  shape.insertSQL += ") VALUES (?1";
  // ?1 is always the primary key and the columns follow from ?2 in one order for both statements,
  // so write binds insert and update with one loop.
  for (std::size_t i = 0; i < cols.size(); ++i) shape.insertSQL += text::format(", ?%zu", i + 2);
  shape.insertSQL += ")";
  shape.updateSQL = "UPDATE " + quoteIdentifier(e.name()) + " SET ";
  for (std::size_t i = 0; i < cols.size(); ++i)
    shape.updateSQL += (i ? ", " : "") + cols[i] + text::format(" = ?%zu", i + 2);
  // An entity with no stored columns still gets a valid UPDATE through a no-op assignment.
  if (cols.empty()) shape.updateSQL += "Z_PK = Z_PK";
  shape.updateSQL += " WHERE rowid = ?1";
  return shape;
}

Result<void> SQLiteStore::save(const SaveChanges& changes) {
  if (auto r = exec("BEGIN IMMEDIATE"); !r) return r;
  auto fail = [&](StoreError err) -> Result<void> {
    (void)exec("ROLLBACK");
    return std::unexpected(std::move(err));
  };
  // Deletes run first. Ids of an unknown entity or with a non-numeric reference are skipped
  // without error.
  for (const auto& id : changes.deleted) {
    if (!model_.entity(id.entity)) continue;
    auto pk = text::parseInteger(id.reference);
    if (!pk) continue;
    auto st = cached("DELETE FROM " + quoteIdentifier(id.entity) + " WHERE rowid = ?1");
    if (!st) return fail(st.error());
    sqlite3_bind_int64(*st, 1, *pk);
    if (sqlite3_step(*st) != SQLITE_DONE) return fail(sqlError("cannot delete from " + id.entity));
  }
  auto write = [&](const StoreRow& row, bool insert) -> Result<void> {
    const EntityDescription* e = model_.entity(row.id.entity);
    if (!e) return storeError(StoreErrorCode::InvalidArgument, "unknown entity " + row.id.entity);
    auto pk = text::parseInteger(row.id.reference);
    // A row whose id reference is not a number, such as a temporary id, fails the whole save.
    if (!pk) return storeError(StoreErrorCode::InvalidArgument, "object has no permanent id");
    const WriteShape& shape = writeShape(*e);
    auto st = cached(insert ? shape.insertSQL : shape.updateSQL);
    if (!st) return std::unexpected(st.error());
    sqlite3_bind_int64(*st, 1, *pk);
    int i = 2;
    // An attribute missing from the row is written as NULL.
    static const Value none{};
    for (const auto* a : shape.attributes) {
      auto it = row.attributes.find(a->name);
      bindValue(*st, i++, it == row.attributes.end() ? none : it->second);
    }
    for (const auto* r : shape.toOne) {
      auto it = row.relationships.find(r->name);
      std::optional<long long> dest;
      // A to-one uses its first destination id; an absent, empty or non-numeric one is written as
      // NULL.
      if (it != row.relationships.end() && !it->second.empty()) dest = text::parseInteger(it->second.front().reference);
      if (dest) sqlite3_bind_int64(*st, i++, *dest);
      else sqlite3_bind_null(*st, i++);
    }
    if (sqlite3_step(*st) != SQLITE_DONE) {
      auto err = sqlError(std::string(insert ? "cannot insert into " : "cannot update ") + e->name());
      // The statement is reset on failure too, so the cached statement is not left mid-step for
      // its next use.
      sqlite3_reset(*st);
      return std::unexpected(err);
    }
    sqlite3_reset(*st);
    return {};
  };
  // All inserts are written before any update; the first failure rolls back every delete and write
  // already made.
  for (const auto& row : changes.inserted)
    if (auto r = write(row, true); !r) return fail(r.error());
  for (const auto& row : changes.updated)
    if (auto r = write(row, false); !r) return fail(r.error());
  // A failed COMMIT is rolled back too, so the store stays unchanged.
  if (auto r = exec("COMMIT"); !r) return fail(r.error());
  return {};
}

}  // namespace velto::store
