#pragma once
// The one SQLite connection of the news store and the serial queue that owns
// it: every statement runs inside a block handed to the queue, one block at a
// time. Blocks run SQL only; they never call back into the store.
#include <sqlite3.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace velto::news {

using SqlValue = std::variant<std::nullptr_t, std::int64_t, double, std::string>;

class Statement {
 public:
  Statement(sqlite3* db, std::string_view sql);
  ~Statement();
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;

  bool ok() const { return stmt_ != nullptr; }
  // Binds the values to the placeholders 1, 2, ...; false when one does not bind.
  bool bind(const std::vector<SqlValue>& values);
  // Next row: true while there is one. A failing step ends the rows and sets failed().
  bool next();
  // Runs to completion; true when the statement finished without error.
  bool run();
  bool failed() const { return failed_; }
  // Ready to run again with new values.
  void reset();

  std::int64_t intColumn(int i) const;
  double doubleColumn(int i) const;
  std::optional<std::string> textColumn(int i) const;
  bool isNull(int i) const;

 private:
  sqlite3_stmt* stmt_ = nullptr;
  bool failed_ = false;
};

// Runs one statement with its values; true on success.
bool execute(sqlite3* db, std::string_view sql, const std::vector<SqlValue>& values = {});
// The first column of the first row as a number; nothing when the query fails
// or gives no row.
std::optional<std::int64_t> queryInteger(sqlite3* db, std::string_view sql, const std::vector<SqlValue>& values = {});
// The connection's last error message.
std::string lastErrorMessage(sqlite3* db);
// PRAGMA user_version.
std::uint32_t userVersion(sqlite3* db);
bool setUserVersion(sqlite3* db, std::int64_t version);

class DatabaseQueue {
 public:
  // Nothing when the file cannot be opened (or created).
  static std::unique_ptr<DatabaseQueue> open(const std::string& path);
  ~DatabaseQueue();
  DatabaseQueue(const DatabaseQueue&) = delete;
  DatabaseQueue& operator=(const DatabaseQueue&) = delete;

  const std::string& path() const { return path_; }

  template <class F>
  auto inDatabase(F&& block) {
    std::lock_guard lock(mutex_);
    return block(db_);
  }
  // Runs the block in one exclusive transaction: committed when it returns
  // true, rolled back otherwise. True when committed.
  bool inTransaction(const std::function<bool(sqlite3*)>& block);
  void close();
  bool isOpen() const;

 private:
  DatabaseQueue(sqlite3* db, std::string path) : db_(db), path_(std::move(path)) {}
  mutable std::mutex mutex_;
  sqlite3* db_;
  std::string path_;
};

}  // namespace velto::news
