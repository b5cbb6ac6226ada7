/*
 * Wraps SQLite prepared statements in Statement, which finalizes on destruction, binds a vector of
 * variant values, steps rows and keeps a failure flag that stays set until reset. The free helpers
 * execute, queryInteger and the user_version pair are each built on one short-lived Statement.
 * DatabaseQueue::open checks that the file really reads as a database before handing out the
 * connection. After that, inDatabase and inTransaction pass the raw handle to blocks while mutex_
 * is held, so blocks run one after another.
 */
#include "VeltoRSSFeedReader/store/DatabaseQueue.h"

#include "platform/core/Log.h"

namespace velto::news {

Statement::Statement(sqlite3* db, std::string_view sql) {
  // On a null db or a prepare error the statement stays null and failed_ is set. ok() then reports
  // false, and bind, next and run return false at once. Passing sql.size() lets SQLite read the
  // view by length rather than looking for a terminating zero.
  if (!db || sqlite3_prepare_v2(db, sql.data(), static_cast<int>(sql.size()), &stmt_, nullptr) != SQLITE_OK) {
    if (stmt_) sqlite3_finalize(stmt_);
    stmt_ = nullptr;
    failed_ = true;
  }
}

Statement::~Statement() {
  if (stmt_) sqlite3_finalize(stmt_);
}

// Placeholders are numbered from 1 while the vector is indexed from 0. For example, {int64 5,
// "abc"} binds ?1 = 5 and ?2 = 'abc'. Any bind error sets failed_, so a later next() or run()
// refuses to step until reset().
bool Statement::bind(const std::vector<SqlValue>& values) {
  if (!stmt_) return false;
  int i = 1;
  for (const auto& v : values) {
    int rc = SQLITE_OK;
    if (std::holds_alternative<std::nullptr_t>(v)) {
      rc = sqlite3_bind_null(stmt_, i);
    } else if (auto n = std::get_if<std::int64_t>(&v)) {
      rc = sqlite3_bind_int64(stmt_, i, *n);
    } else if (auto d = std::get_if<double>(&v)) {
      rc = sqlite3_bind_double(stmt_, i, *d);
    } else {
      const auto& s = std::get<std::string>(v);
      // SQLITE_TRANSIENT makes SQLite copy the text, so the caller's vector may go away before the
      // statement is stepped.
      rc = sqlite3_bind_text(stmt_, i, s.data(), static_cast<int>(s.size()), SQLITE_TRANSIENT);
    }
    if (rc != SQLITE_OK) {
      failed_ = true;
      return false;
    }
    ++i;
  }
  return true;
}

bool Statement::next() {
  if (!stmt_ || failed_) return false;
  int rc = sqlite3_step(stmt_);
  if (rc == SQLITE_ROW) return true;
  // SQLITE_DONE ends the rows cleanly; any other code, such as busy after the timeout or a
  // constraint error, marks the statement failed.
  if (rc != SQLITE_DONE) failed_ = true;
  return false;
}

// Steps through every row and discards it; the result tells a clean SQLITE_DONE apart from a
// failing step.
bool Statement::run() {
  if (!stmt_ || failed_) return false;
  while (next()) {
  }
  return !failed_;
}

// Bindings are cleared as well, so values must be bound again before the next run; the failure
// flag is cleared too.
void Statement::reset() {
  if (!stmt_) return;
  sqlite3_reset(stmt_);
  sqlite3_clear_bindings(stmt_);
  failed_ = false;
}

// Column readers index from 0 and are meaningful only after next() has returned true.
std::int64_t Statement::intColumn(int i) const { return sqlite3_column_int64(stmt_, i); }

double Statement::doubleColumn(int i) const { return sqlite3_column_double(stmt_, i); }

std::optional<std::string> Statement::textColumn(int i) const {
  const unsigned char* t = sqlite3_column_text(stmt_, i);
  if (!t) return std::nullopt;
  // The length is taken after the text call, and from column_bytes, so text containing zero bytes
  // keeps its full size.
  return std::string(reinterpret_cast<const char*>(t), static_cast<std::size_t>(sqlite3_column_bytes(stmt_, i)));
}

bool Statement::isNull(int i) const { return sqlite3_column_type(stmt_, i) == SQLITE_NULL; }

bool execute(sqlite3* db, std::string_view sql, const std::vector<SqlValue>& values) {
  Statement s(db, sql);
  if (!s.ok()) return false;
  // An empty vector skips binding, so statements without placeholders run as they are.
  if (!values.empty() && !s.bind(values)) return false;
  return s.run();
}

std::optional<std::int64_t> queryInteger(sqlite3* db, std::string_view sql, const std::vector<SqlValue>& values) {
  Statement s(db, sql);
  if (!values.empty() && !s.bind(values)) return std::nullopt;
  // No separate ok() check is needed: next() returns false for a statement that failed to prepare,
  // and that gives nothing here.
  if (!s.next()) return std::nullopt;
  return s.intColumn(0);
}

std::string lastErrorMessage(sqlite3* db) { return db ? sqlite3_errmsg(db) : "no database"; }

std::uint32_t userVersion(sqlite3* db) {
  // A failing read gives 0, the same value a fresh database reports.
  return static_cast<std::uint32_t>(queryInteger(db, "PRAGMA user_version").value_or(0));
}

bool setUserVersion(sqlite3* db, std::int64_t version) {
  // The version is formatted into the SQL text; as an integer it can only add digits and a minus
  // sign.
  return execute(db, "PRAGMA user_version = " + std::to_string(version));
}

std::unique_ptr<DatabaseQueue> DatabaseQueue::open(const std::string& path) {
  sqlite3* db = nullptr;
  // CREATE makes a missing file. FULLMUTEX opens the connection in SQLite's serialized threading
  // mode.
  int rc = sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX,
                           nullptr);
  if (rc != SQLITE_OK) {
    log::error("Cannot open database at " + path + ": " + lastErrorMessage(db));
    // sqlite3_open_v2 may hand back a handle even when it fails, so the handle is closed here;
    // closing a null handle does nothing.
    sqlite3_close(db);
    return nullptr;
  }
  // A locked database is retried for up to 5000 ms before a statement fails as busy.
  sqlite3_busy_timeout(db, 5000);
  // Opening is lazy: make sure the file is really a usable database.
  if (!execute(db, "SELECT count(*) FROM sqlite_master")) {
    log::error("Cannot read database at " + path + ": " + lastErrorMessage(db));
    sqlite3_close(db);
    return nullptr;
  }
  // The constructor is private, so make_unique cannot reach it.
  return std::unique_ptr<DatabaseQueue>(new DatabaseQueue(db, path));
}

DatabaseQueue::~DatabaseQueue() { close(); }

bool DatabaseQueue::inTransaction(const std::function<bool(sqlite3*)>& block) {
  std::lock_guard lock(mutex_);
  // The lock is held from BEGIN through COMMIT or ROLLBACK, so no other block can run inside the
  // transaction.
  if (!db_ || !execute(db_, "BEGIN EXCLUSIVE TRANSACTION")) return false;
  bool keep = block(db_);
  // A block returning false and a failed COMMIT both end in the rollback below, and the caller
  // gets false.
  if (keep && execute(db_, "COMMIT TRANSACTION")) return true;
  execute(db_, "ROLLBACK TRANSACTION");
  return false;
}

void DatabaseQueue::close() {
  std::lock_guard lock(mutex_);
  if (db_) {
    // Once db_ is null, later inDatabase blocks receive a null handle, and execute on it fails at
    // prepare.
    sqlite3_close_v2(db_);
    db_ = nullptr;
  }
}

bool DatabaseQueue::isOpen() const {
  std::lock_guard lock(mutex_);
  return db_ != nullptr;
}

}  // namespace velto::news
