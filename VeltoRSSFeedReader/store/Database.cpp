// Location, opening, schema, upgrades and maintenance of the news store.
#include "VeltoRSSFeedReader/store/Database.h"

#include <filesystem>
#include <mutex>

#include "VeltoRSSFeedReader/store/StoreSettings.h"
#include "VeltoRSSFeedReader/store/StringExtensions.h"
#include "VeltoRSSFeedReader/store/XmlSupport.h"
#include "VeltoMarketScope/PreferenceKeys.h"
#include "platform/core/Alert.h"
#include "platform/foundation/Paths.h"
#include "platform/core/Format.h"
#include "platform/core/Log.h"

namespace fs = std::filesystem;

namespace velto::news {

namespace {

// The one feed that moved twice (upgrade steps 18 and 19).
constexpr const char* kMovedFeedOldPattern = "%feeds.veltomarketscope.com%";
// The LIKE patterns match any address containing that part. Step 18 looks for the old host and
// sets the new feed address and home page; step 19 looks for the new address and switches it to
// https.
constexpr const char* kMovedFeedNewURL = "http://news.veltomarketscope.com/feed.xml";
constexpr const char* kMovedFeedNewHomePage = "http://news.veltomarketscope.com/";
constexpr const char* kMovedFeedNewPattern = "%news.veltomarketscope.com/feed.xml%";
constexpr const char* kMovedFeedSecureURL = "https://news.veltomarketscope.com/feed.xml";

// Runs the block in a transaction on a connection the caller already owns.
bool transaction(sqlite3* db, const std::function<bool()>& block) {
  // EXCLUSIVE takes the write lock at BEGIN, so no other writer comes between the block's reads
  // and writes. A block that returns false, or a failed COMMIT, is rolled back and gives false;
  // the result of the rollback itself is not checked.
  if (!execute(db, "BEGIN EXCLUSIVE TRANSACTION")) return false;
  if (block() && execute(db, "COMMIT TRANSACTION")) return true;
  execute(db, "ROLLBACK TRANSACTION");
  return false;
}

// Sender cleaning of step 20: cut at line breaks and tabs, drop the white
// space at the start of each piece, join the pieces.
std::string cleanSender(const std::string& sender) {
  // Separators are dropped and trailing white space in a piece is kept, so "A\n  B\t" becomes
  // "AB". The loop runs through start == size(), so an empty sender, or a separator at the end,
  // yields one more empty piece.
  std::string out;
  std::size_t start = 0;
  while (start <= sender.size()) {
    std::size_t end = sender.find_first_of("\r\n\t", start);
    if (end == std::string::npos) end = sender.size();
    std::string_view piece(sender.data() + start, end - start);
    std::u32string u = toUtf32(piece);
    std::size_t b = 0;
    while (b < u.size() && (u[b] == ' ' || u[b] == 0xA0 || (u[b] >= 0x2000 && u[b] <= 0x200A) || u[b] == 0x3000)) ++b;
    out += toUtf8(std::u32string_view(u).substr(b));
    start = end + 1;
  }
  return out;
}

struct DemoFeed {
  std::string name;
  std::string url;
};

// The bundle's "DemoFeeds.plist": a dictionary from feed name to a dictionary
// whose "URL" holds the feed address, in file order.
std::vector<DemoFeed> readDemoFeeds() {
  using namespace xml;
  // Children are read two at a time; a pair that is not a key followed by a dict is skipped, as is
  // an odd last child. A missing or unreadable file, or a root without exactly one dict, gives no
  // feeds, and entries with an empty name or URL are dropped.
  std::vector<DemoFeed> feeds;
  std::string path = (fs::path(settings::resourcesFolder()) / "DemoFeeds.plist").string();
  DocPtr doc(xmlReadFile(path.c_str(), nullptr, kParseOptions));
  if (!doc) return feeds;
  auto top = children(xmlDocGetRootElement(doc.get()));
  if (top.size() != 1 || !named(top[0], "dict")) return feeds;
  auto items = children(top[0]);
  for (std::size_t i = 0; i + 1 < items.size(); i += 2) {
    if (!named(items[i], "key") || !named(items[i + 1], "dict")) continue;
    auto inner = children(items[i + 1]);
    for (std::size_t k = 0; k + 1 < inner.size(); k += 2) {
      if (named(inner[k], "key") && content(inner[k]) == "URL" && named(inner[k + 1], "string")) {
        std::string name = content(items[i]), url = content(inner[k + 1]);
        if (!name.empty() && !url.empty()) feeds.push_back({name, url});
      }
    }
  }
  return feeds;
}

Database::FolderChooser& folderChooser() {
  // A function-local static, built on first use; callers reach it only under sharedMutex().
  static Database::FolderChooser chooser;
  return chooser;
}

// ":memory:" is SQLite's name for an in-memory database, and an empty name makes SQLite use a
// temporary one.
bool isTransientPath(const std::string& path) { return path.empty() || path == ":memory:"; }

std::mutex& sharedMutex() {
  static std::mutex m;
  return m;
}

}  // namespace

// ---------------------------------------------------------------- location and opening

std::optional<std::string> Database::databasePath() {
  // The folder is created only when it does not exist; a failure shows a critical alert and gives
  // nullopt, so no store is opened.
  std::string path = paths::expandTilde(settings::defaultDatabase());
  fs::path folder = fs::path(path).parent_path();
  std::error_code ec;
  if (!folder.empty() && !fs::exists(folder, ec)) {
    fs::create_directories(folder, ec);
    if (ec || !fs::is_directory(folder)) {
      Alert alert;
      alert.style = AlertStyle::Critical;
      alert.messageText = "Sorry, but VeltoMarketScope was unable to create the database folder";
      alert.informativeText = "VeltoMarketScope was trying to create the folder \"" + folder.string() +
                              "\" but an error occurred. Check the permissions on the folders on the path specified.";
      if (ec) alert.informativeText += " (" + ec.message() + ")";
      runAlert(alert);
      return std::nullopt;
    }
  }
  return path;
}

namespace {
std::shared_ptr<Database>& sharedStore() {
  static std::shared_ptr<Database> store;
  return store;
}
}  // namespace

// call_once opens the store on the first call only. Every later call returns the same pointer,
// which stays null if the folder or the open failed, because the lambda does not run again.
Database* Database::sharedManager() {
  static std::once_flag once;
  std::call_once(once, [] {
    // Without a folder for the file there is no store: running in memory would
    // lose everything at quit.
    if (auto path = databasePath()) sharedStore() = initWithDatabaseAtPath(*path);
  });
  return sharedStore().get();
}

void Database::setFolderChooser(FolderChooser chooser) {
  std::lock_guard lock(sharedMutex());
  folderChooser() = std::move(chooser);
}

std::string Database::untitledFeedFolderName() { return "(Untitled Feed)"; }

Database::Database() = default;

Database::~Database() { close(); }

// Open at the path; if that gives no connection, offer relocation and open the chosen path; then
// check or set up the schema. A failure at any stage gives nullptr.
std::shared_ptr<Database> Database::initWithDatabaseAtPath(const std::string& path) {
  std::shared_ptr<Database> db(new Database());
  db->initaliseFields();
  // No name, or SQLite's name for memory, would give a store that is gone at
  // quit: such a path is treated like one that cannot be opened.
  if (!isTransientPath(path)) db->databaseQueue_ = DatabaseQueue::open(path);
  if (!db->databaseQueue_) {
    if (auto newPath = relocateLockedDatabase(path)) db->databaseQueue_ = DatabaseQueue::open(*newPath);
  }
  if (!db->databaseQueue_) return nullptr;
  if (!db->initialiseDatabase()) return nullptr;
  return db;
}

// Only the first button (Locate…) goes on. The new path keeps the old file name in the chosen
// folder, or the preference's file name when the old path was transient. A throwaway connection
// must open the file and read sqlite_master before the path is saved as the default, and it is
// closed either way.
std::optional<std::string> Database::relocateLockedDatabase(const std::string& path) {
  Alert alert;
  alert.style = AlertStyle::Warning;
  alert.messageText = "Cannot create the database";
  alert.informativeText = "A new  database cannot be created at \"" + path +
                          "\" because the folder is probably located on a remote network share and this version of "
                          "VeltoMarketScope cannot manage remote databases. Please choose an alternative folder that "
                          "is located on your local machine.";
  alert.buttons = {"Locate…", "Cancel"};
  if (runAlert(alert) != AlertFirstButtonReturn) return std::nullopt;
  FolderChooser chooser;
  {
    std::lock_guard lock(sharedMutex());
    // The chooser is copied under the lock and called after the lock is released, so it may itself
    // call setFolderChooser without deadlocking on the non-recursive mutex.
    chooser = folderChooser();
  }
  std::optional<std::string> folder = chooser ? chooser() : std::nullopt;
  if (!folder) return std::nullopt;
  fs::path name = isTransientPath(path) ? fs::path(prefs::DatabaseFileName) : fs::path(path).filename();
  std::string newPath = (fs::path(*folder) / name).string();
  sqlite3* test = nullptr;
  bool opened = sqlite3_open_v2(newPath.c_str(), &test, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) ==
                    SQLITE_OK &&
                execute(test, "SELECT count(*) FROM sqlite_master");
  sqlite3_close(test);
  if (opened) {
    settings::setDefaultDatabase(newPath);
    return newPath;
  }
  runAlert(Alert::ok("Sorry but VeltoMarketScope was unable to open the database",
                     "The database file (" + newPath +
                         ") could not be opened for some reason. It may be corrupted or inaccessible. Please delete "
                         "or rename the database file and restart VeltoMarketScope.",
                     AlertStyle::Critical));
  return std::nullopt;
}

int Database::databaseVersion() {
  // The version is the larger of info.version and the user version, because a store made by
  // setupInitialDatabase leaves info.version NULL and records only the user version. A missing
  // info table, an empty table or a NULL version counts as 0.
  return databaseQueue_->inDatabase([](sqlite3* db) {
    std::int64_t version = 0;
    Statement s(db, "select version from info");
    if (s.ok() && s.next() && !s.isNull(0)) version = s.intColumn(0);
    std::int64_t user = userVersion(db);
    if (user > version) version = user;
    return static_cast<int>(version);
  });
}

// v > MA_Current_DB_Version - 1 means the store is current or newer, and it opens as it is. A
// supported older version is upgraded, a positive version below that range is refused with an
// alert, 0 (an empty file) is set up, and a negative version fails.
bool Database::initialiseDatabase() {
  int v = databaseVersion();
  if (v > MA_Current_DB_Version - 1) return true;
  if (v >= MA_Min_Supported_DB_Version) return upgradeDatabase(v);
  if (v >= 1) {
    Alert alert;
    alert.style = AlertStyle::Informational;
    alert.messageText = "Cannot open database";
    alert.informativeText = "Unrecognised database format text " + databaseQueue_->path();
    alert.buttons = {"Close"};
    runAlert(alert);
    return false;
  }
  if (v == 0) return setupInitialDatabase();
  return false;
}

// A fresh name for the backup: "<file>.bak", or "<file>.<n>.bak" when older
// backups exist, which are never replaced.
static std::string freshBackupPath(const std::string& path) {
  std::error_code ec;
  std::string candidate = path + ".bak";
  for (int n = 1; fs::exists(candidate, ec); ++n) candidate = path + "." + std::to_string(n) + ".bak";
  return candidate;
}

// Quit, the second button, gives false; any other answer goes on. The copy uses copy_options::none
// on a name not yet taken, so no earlier backup is overwritten, and a failed copy stops before the
// store is touched. The steps run on the queue, and the sort preference is set only after leaving
// it.
bool Database::upgradeDatabase(int fromVersion) {
  Alert ask;
  ask.style = AlertStyle::Warning;
  ask.messageText = "Database Upgrade";
  ask.informativeText =
      "VeltoMarketScope must upgrade its database to the latest version. This may take a minute or so. We apologize "
      "for the inconvenience.";
  ask.buttons = {"Upgrade Database", "Quit VeltoMarketScope"};
  if (runAlert(ask) == AlertSecondButtonReturn) return false;

  const std::string path = databaseQueue_->path();
  const std::string backup = freshBackupPath(path);
  std::error_code ec;
  fs::copy_file(path, backup, fs::copy_options::none, ec);
  if (ec) {
    runAlert(Alert::ok("Cannot upgrade database",
                       "The backup copy \"" + backup + "\" could not be made (" + ec.message() +
                           "). The database was not changed.",
                       AlertStyle::Critical));
    return false;
  }
  std::optional<long long> sortMethod;
  auto result = databaseQueue_->inDatabase(
      [&](sqlite3* db) { return migrateSteps(db, fromVersion, MA_Current_DB_Version, sortMethod); });
  // The preference is applied even when a later step failed, since the steps that committed before
  // the failure stay in the store.
  if (sortMethod) settings::setFoldersTreeSortMethod(*sortMethod);
  if (!result) {
    runAlert(Alert::ok("Cannot upgrade database",
                       result.error().message + " The copy made before the upgrade is at \"" + backup + "\".",
                       AlertStyle::Critical));
    return false;
  }
  // Success also needs the version read back to equal the current one.
  return databaseVersion() == MA_Current_DB_Version;
}

// ---------------------------------------------------------------- upgrades

std::expected<void, StoreError> Database::migrateDatabase(sqlite3* db, int fromVersion) {
  return migrateDatabase(db, fromVersion, MA_Current_DB_Version);
}

// Runs the same steps for a caller that already holds a connection and writes the preference right
// after them.
std::expected<void, StoreError> Database::migrateDatabase(sqlite3* db, int fromVersion, int toVersion) {
  std::optional<long long> sortMethod;
  auto result = migrateSteps(db, fromVersion, toVersion, sortMethod);
  if (sortMethod) settings::setFoldersTreeSortMethod(*sortMethod);
  return result;
}

// The steps themselves; a change of the folder sort preference is handed back
// so the caller can make it after leaving the database queue (observers of
// the preference may call the store).
std::expected<void, StoreError> Database::migrateSteps(sqlite3* db, int fromVersion, int toVersion,
                                                       std::optional<long long>& sortMethod) {
  // A version outside the supported range does nothing and succeeds, and toVersion is capped at
  // the current version. Each step commits on its own together with its user version, so after a
  // failure the store stays at the last finished step and the next start resumes from there.
  if (fromVersion < MA_Min_Supported_DB_Version || fromVersion >= MA_Current_DB_Version) return {};
  toVersion = std::min(toVersion, MA_Current_DB_Version);
  for (int from = fromVersion; from < toVersion; ++from) {
    const int to = from + 1;
    std::string failure;
    // After the first failure, run does nothing and returns false, so a step's remaining
    // statements are skipped and failure keeps the first SQL text and message. That is why the
    // switch ignores the return values.
    auto run = [&](std::string_view sql, const std::vector<SqlValue>& values = {}) {
      if (!failure.empty()) return false;
      if (execute(db, sql, values)) return true;
      failure = std::string(sql) + ": " + lastErrorMessage(db);
      return false;
    };
    std::optional<long long> newSortMethod;
    bool ok = true;
    // The user version is written only after VACUUM, so a failure before that leaves version 21
    // and the step is repeated.
    if (from == 21) {
      // VACUUM cannot run inside a transaction; it is atomic by itself.
      ok = run("PRAGMA auto_vacuum = 1") && run("VACUUM") && setUserVersion(db, to);
      // If only setUserVersion failed, no run message exists, so the message is taken from SQLite.
      if (!ok && failure.empty()) failure = "PRAGMA user_version: " + lastErrorMessage(db);
    } else {
      ok = transaction(db, [&] {
        switch (from) {
          case 12:
            run("ALTER TABLE messages ADD COLUMN createddate");
            // Existing messages get the distant-past time as their created date.
            run("UPDATE messages SET createddate = ?", {secondsSince1970(distantPast())});
            run("CREATE INDEX messages_message_idx ON messages (message_id)");
            break;
          case 13:
            run("ALTER TABLE info ADD COLUMN first_folder");
            run("UPDATE info SET first_folder = 0");
            run("ALTER TABLE folders ADD COLUMN next_sibling");
            run("UPDATE folders SET next_sibling = 0");
            run("ALTER TABLE folders ADD COLUMN first_child");
            run("UPDATE folders SET first_child = 0");
            // No manual order exists yet.
            newSortMethod = 1;
            break;
          case 14:
            run("ALTER TABLE info ADD COLUMN folder_sort");
            // Uses the order chosen by step 13 of the same run when there is one, because the
            // preference itself is written only after all steps.
            run("UPDATE info SET folder_sort = ?",
                {static_cast<std::int64_t>(sortMethod.value_or(settings::foldersTreeSortMethod()))});
            break;
          case 15:
            run("ALTER TABLE messages ADD COLUMN revised_flag");
            run("UPDATE messages SET revised_flag = 0");
            break;
          case 16:
            run("ALTER TABLE messages ADD COLUMN hasenclosure_flag");
            run("UPDATE messages SET hasenclosure_flag = 0");
            run("ALTER TABLE messages ADD COLUMN enclosure");
            run("UPDATE messages SET enclosure = ''");
            run("ALTER TABLE messages ADD COLUMN enclosuredownloaded_flag");
            run("UPDATE messages SET enclosuredownloaded_flag = 0");
            break;
          case 17:
            // Fills the guid table with the guid and folder of every stored message.
            run("CREATE TABLE rss_guids AS SELECT message_id, folder_id FROM messages");
            run("CREATE INDEX rss_guids_idx ON rss_guids (folder_id)");
            break;
          case 18:
          case 19: {
            Statement s(db, "SELECT folder_id FROM rss_folders WHERE feed_url LIKE ?");
            s.bind({std::string(from == 18 ? kMovedFeedOldPattern : kMovedFeedNewPattern)});
            std::optional<std::int64_t> folder;
            // Only the first matching folder is changed.
            if (s.next()) folder = s.intColumn(0);
            // A failed SELECT sets failure, which makes the step return false and roll back.
            if (s.failed()) failure = "SELECT folder_id FROM rss_folders: " + lastErrorMessage(db);
            if (folder && from == 18) {
              run("UPDATE rss_folders SET feed_url = ?, home_page = ? WHERE folder_id = ?",
                  {std::string(kMovedFeedNewURL), std::string(kMovedFeedNewHomePage), *folder});
            } else if (folder) {
              run("UPDATE rss_folders SET feed_url = ? WHERE folder_id = ?", {std::string(kMovedFeedSecureURL), *folder});
            }
            break;
          }
          case 20: {
            // Each row by its folder too: one guid may be stored in several folders.
            struct Row {
              std::string guid;
              std::int64_t folder;
              std::string sender;
            };
            std::vector<Row> rows;
            // TRIM(sender) > '' skips NULL and blank senders. All rows are read before any update,
            // so no UPDATE runs while this statement still steps over messages.
            Statement s(db, "SELECT message_id, folder_id, sender FROM messages WHERE TRIM(sender) > ''");
            while (s.next()) rows.push_back({s.textColumn(0).value_or(""), s.intColumn(1), s.textColumn(2).value_or("")});
            if (s.failed() || !s.ok()) failure = "SELECT message_id, sender FROM messages: " + lastErrorMessage(db);
            for (const auto& row : rows) {
              std::string cleaned = cleanSender(row.sender);
              if (cleaned != row.sender) {
                run("UPDATE messages SET sender= ? WHERE message_id = ? AND folder_id = ?",
                    {cleaned, row.guid, row.folder});
              }
            }
            break;
          }
          default:
            break;
        }
        // The user version is set inside the step's transaction, so the schema change and the
        // version number commit or roll back together.
        if (failure.empty() && !setUserVersion(db, to)) failure = "PRAGMA user_version: " + lastErrorMessage(db);
        return failure.empty();
      });
    }
    if (!ok) {
      if (failure.empty()) failure = lastErrorMessage(db);
      // A message reads like "The upgrade to version 17 failed: ALTER TABLE messages ADD COLUMN
      // enclosure: " followed by SQLite's text.
      return std::unexpected(StoreError{"The upgrade to version " + std::to_string(to) + " failed: " + failure + "."});
    }
    if (newSortMethod) sortMethod = newSortMethod;
    log::info("Updated database schema to version " + std::to_string(to) + ".");
  }
  return {};
}

// ---------------------------------------------------------------- new database

bool Database::createTablesOnDatabase(sqlite3* db) {
  // auto_vacuum only takes effect when it is set before the first table is created.
  if (!execute(db, "PRAGMA auto_vacuum = 1")) return false;
  if (!execute(db, "create table info (version, last_opened, first_folder, folder_sort)")) return false;
  static const char* statements[] = {
      "create table folders (folder_id integer primary key, parent_id, foldername, unread_count, last_update, type, "
      "flags, next_sibling, first_child)",
      "create table messages (message_id, folder_id, parent_id, read_flag, marked_flag, deleted_flag, title, sender, "
      "link, createddate, date, text, revised_flag, enclosuredownloaded_flag, hasenclosure_flag, enclosure)",
      "create table smart_folders (folder_id, search_string)",
      "create table rss_folders (folder_id, feed_url, username, last_update_string, description, home_page, "
      "bloglines_id)",
      "create table rss_guids (message_id, folder_id)",
      "create index messages_folder_idx on messages (folder_id)",
      "create index messages_message_idx on messages (message_id)",
      "create index rss_guids_idx on rss_guids (folder_id)",
  };
  bool ok = true;
  // Every statement runs even after one fails, because execute is called before && ok; the result
  // is false if any of them failed.
  for (const char* sql : statements) ok = execute(db, sql) && ok;
  return ok;
}

namespace {

// A smart folder is a top-level folders row (parent -1) plus a smart_folders row holding a
// one-criterion group, linked by the new row id.
bool insertInitialSmartFolder(sqlite3* db, const std::string& name, const Criteria& criteria) {
  if (!execute(db,
               "insert into folders (foldername, parent_id, unread_count, last_update, type, flags, next_sibling, "
               "first_child) values(?, ?, 0, ?, ?, ?, ?, ?)",
               {name, std::int64_t(-1), secondsSince1970(distantPast()), MA_Smart_Folder, std::int64_t(0),
                std::int64_t(0), std::int64_t(0)})) {
    return false;
  }
  std::int64_t id = sqlite3_last_insert_rowid(db);
  CriteriaTree tree;
  tree.addCriteria(criteria);
  return execute(db, "insert into smart_folders (folder_id, search_string) values (?, ?)", {id, tree.string()});
}

// i must be 0, 1 or 2.
const std::pair<const char*, Criteria>& initialSmartFolder(int i) {
  static const std::pair<const char*, Criteria> folders[] = {
      {"Marked Articles", Criteria("Flagged", MA_CritOper_Is, "Yes")},
      {"Unread Articles", Criteria("Read", MA_CritOper_Is, "No")},
      {"Today's Articles", Criteria("Date", MA_CritOper_Is, "today")},
  };
  return folders[i];
}

}  // namespace

void Database::createInitialSmartFolder(const std::string& name, const Criteria& criteria) {
  databaseQueue_->inTransaction([&](sqlite3* db) { return insertInitialSmartFolder(db, name, criteria); });
}

bool Database::setupInitialDatabase() {
  // Everything up to the info row in one transaction: a failure leaves an
  // empty file, which the next start sets up again.
  bool ok = databaseQueue_->inDatabase([&](sqlite3* db) {
    // Must come before the first table, outside a transaction.
    execute(db, "PRAGMA auto_vacuum = 1");
    return transaction(db, [&] {
      if (!createTablesOnDatabase(db)) return false;
      for (int i = 0; i < 3; ++i) {
        if (!insertInitialSmartFolder(db, initialSmartFolder(i).first, initialSmartFolder(i).second)) return false;
      }
      return execute(db,
                     "insert into folders (parent_id, foldername, unread_count, last_update, type, flags, "
                     "next_sibling, first_child) values (-1, ?, 0, 0, ?, 0, 0, 0)",
                     {std::string("Trash"), MA_Trash_Folder}) &&
             setUserVersion(db, MA_Current_DB_Version) &&
             execute(db, "insert into info (first_folder, folder_sort) values (0, ?)", {std::int64_t(0)});
    });
  });
  // After a failure nothing below runs, so no sort setting, folder chain or demo feeds are
  // written.
  if (!ok) {
    log::error("Cannot create the tables of the news database: " +
               databaseQueue_->inDatabase([](sqlite3* db) { return lastErrorMessage(db); }));
    return false;
  }
  // The store starts with sort method 0, the same folder_sort written to the info row.
  settings::setFoldersTreeSortMethod(0);
  initFolderArray();

  // The folders made above are linked in arrayOfAllFolders order: the first is passed to
  // setFirstChild with -1, and each later one is passed to setNextSibling with the folder before
  // it.
  std::vector<std::int64_t> chain;
  for (const auto& folder : arrayOfAllFolders()) chain.push_back(folder->itemId());
  for (std::size_t i = 0; i < chain.size(); ++i) {
    if (i == 0) {
      setFirstChild(chain[0], -1);
    } else {
      setNextSibling(chain[i], chain[i - 1]);
    }
  }
  // The first demo feed is placed after the second-to-last folder of the chain, or after 0 when
  // there are fewer than two. Each created feed becomes the predecessor of the next, so the feeds
  // keep the plist order, and a failed add (id 0 or less) leaves the predecessor as it was.
  std::int64_t predecessor = chain.size() >= 2 ? chain[chain.size() - 2] : 0;
  for (const auto& feed : readDemoFeeds()) {
    std::int64_t id = addRSSFolder(feed.name, -1, predecessor, feed.url);
    if (id > 0) predecessor = id;
  }
  return true;
}

// ---------------------------------------------------------------- maintenance

void Database::compactDatabase() {
  // Both skip a read-only store and ignore the statement's result.
  if (readOnly()) return;
  databaseQueue_->inDatabase([](sqlite3* db) { return execute(db, "vacuum"); });
}

void Database::reindexDatabase() {
  if (readOnly()) return;
  databaseQueue_->inDatabase([](sqlite3* db) { return execute(db, "reindex"); });
}

std::int64_t Database::countOfUnread() {
  // The folder array is loaded before the unread count is read.
  initFolderArray();
  std::lock_guard lock(stateMutex_);
  return countOfUnread_;
}

void Database::syncLastUpdate() {
  bool ok = databaseQueue_->inDatabase([](sqlite3* db) {
    return execute(db, "update info set last_opened=?", {secondsSince1970(std::chrono::system_clock::now())});
  });
  // A failed write of last_opened makes the store read-only, and a later success clears the flag;
  // compactDatabase and reindexDatabase check it.
  setReadOnly(!ok);
}

// Clears the cached folders and the flags that mark the folder and smart-folder maps as built,
// then closes the queue; the destructor calls it.
void Database::close() {
  std::lock_guard lock(stateMutex_);
  foldersDict_.clear();
  smartfoldersDict_.clear();
  trashFolder_.reset();
  searchFolder_.reset();
  initializedfoldersDict_ = false;
  initializedSmartfoldersDict_ = false;
  countOfUnread_ = 0;
  if (databaseQueue_) databaseQueue_->close();
}

bool Database::readOnly() const {
  std::lock_guard lock(stateMutex_);
  return readOnly_;
}

void Database::setReadOnly(bool readOnly) {
  std::lock_guard lock(stateMutex_);
  readOnly_ = readOnly;
}

std::string Database::searchString() const {
  std::lock_guard lock(stateMutex_);
  return searchString_;
}

void Database::setSearchString(std::string searchString) {
  std::lock_guard lock(stateMutex_);
  searchString_ = std::move(searchString);
}

std::shared_ptr<Folder> Database::trashFolder() const {
  std::lock_guard lock(stateMutex_);
  return trashFolder_;
}

std::shared_ptr<Folder> Database::searchFolder() const {
  std::lock_guard lock(stateMutex_);
  return searchFolder_;
}

// A store without a queue reports an empty path.
std::string Database::path() const { return databaseQueue_ ? databaseQueue_->path() : std::string(); }

// ---------------------------------------------------------------- fields

void Database::initaliseFields() {
  // The order of these calls is the order of fieldsOrdered_. Fields absent from titles get no
  // display name here, and "Headlines" has no SQL column.
  fieldsByName_.clear();
  fieldsOrdered_.clear();
  addField("Read", MA_FieldType_Flag, 405, "read_flag", true, 17);
  addField("Flagged", MA_FieldType_Flag, 406, "marked_flag", true, 17);
  addField("HasEnclosure", MA_FieldType_Flag, 417, "hasenclosure_flag", true, 17);
  addField("Deleted", MA_FieldType_Flag, 412, "deleted_flag", false, 15);
  addField("Comments", MA_FieldType_Integer, 410, "comment_flag", false, 15);
  addField("GUID", MA_FieldType_Integer, 400, "message_id", false, 72);
  addField("Subject", MA_FieldType_String, 401, "title", true, 472);
  addField("Folder", MA_FieldType_Folder, 408, "folder_id", false, 130);
  addField("Date", MA_FieldType_Date, 403, "date", true, 152);
  addField("Parent", MA_FieldType_Integer, 404, "parent_id", false, 72);
  addField("Author", MA_FieldType_String, 402, "sender", true, 138);
  addField("Link", MA_FieldType_String, 409, "link", false, 138);
  addField("Text", MA_FieldType_String, 407, "text", false, 152);
  addField("Summary", MA_FieldType_String, 413, "summary", false, 152);
  addField("Headlines", MA_FieldType_String, 411, "", false, 100);
  addField("Enclosure", MA_FieldType_String, 415, "enclosure", false, 100);
  addField("EnclosureDownloaded", MA_FieldType_Flag, 416, "enclosuredownloaded_flag", false, 100);
  static const std::pair<const char*, const char*> titles[] = {
      {"Read", "Read"},         {"Flagged", "Flagged"}, {"HasEnclosure", "Enclosure"}, {"Enclosure", "Enclosure URL"},
      {"Deleted", "Deleted"},   {"Subject", "Subject"}, {"Folder", "Folder"},          {"Date", "Date"},
      {"Author", "Author"},     {"Text", "Text"},       {"Summary", "Summary"},        {"Headlines", "Headlines"},
      {"Link", "Link"},
  };
  // at() throws for a title whose field was not added above, so the two lists must name the same
  // fields.
  for (const auto& [name, title] : titles) fieldsByName_.at(name)->setDisplayName(std::string(title));
}

void Database::addField(const std::string& name, std::int32_t type, std::int64_t tag, const std::string& sqlField,
                        bool visible, std::int64_t width) {
  auto field = std::make_shared<Field>();
  field->setName(name);
  field->setType(type);
  field->setTag(tag);
  field->setVisible(visible);
  field->setWidth(width);
  field->setSqlField(sqlField);
  fieldsOrdered_.push_back(field);
  // A repeated name replaces the map entry but adds a second entry to the ordered list.
  fieldsByName_[name] = field;
}

std::shared_ptr<Field> Database::fieldByName(std::string_view name) const {
  // Finding by string_view needs a transparent comparator on fieldsByName_; an unknown name gives
  // nullptr.
  auto it = fieldsByName_.find(name);
  return it == fieldsByName_.end() ? nullptr : it->second;
}

}  // namespace velto::news
