// Smart-folder rows, the translation of criteria into SQL, and the one
// article query every folder lists its articles through. Values enter SQL as
// bound parameters only.
#include <algorithm>
#include <set>

#include "VeltoRSSFeedReader/store/Database.h"
#include "VeltoRSSFeedReader/store/StringExtensions.h"
#include "platform/core/Format.h"
#include "platform/core/Log.h"

namespace velto::news {

namespace {

// Columns of messages a criterion may name; the display-only fields have none.
bool isMessagesColumn(const std::string& column) {
  // Column names are spliced into the SQL text rather than bound, so a criterion's column is
  // accepted only if it is in this fixed set. The static set is built once, on the first call.
  static const std::set<std::string> columns = {
      "message_id", "folder_id",   "parent_id", "read_flag", "marked_flag",  "deleted_flag",
      "title",      "sender",      "link",      "createddate", "date",       "text",
      "revised_flag", "enclosuredownloaded_flag", "hasenclosure_flag", "enclosure"};
  return columns.contains(column);
}

// Date operators share the numeric symbols because dates are bound as seconds since 1970.
// Contains, not-contains and the folder operators return nullptr here; fragment and the folder
// branch of criteriaToSQL handle those first.
const char* comparison(std::uint64_t op) {
  switch (op) {
    case MA_CritOper_Is: return "=";
    case MA_CritOper_IsNot: return "<>";
    case MA_CritOper_IsLessThan: return "<";
    case MA_CritOper_IsGreaterThan: return ">";
    case MA_CritOper_IsLessThanOrEqual: return "<=";
    case MA_CritOper_IsGreaterThanOrEqual: return ">=";
    case MA_CritOper_IsBefore: return "<";
    case MA_CritOper_IsAfter: return ">";
    case MA_CritOper_IsOnOrBefore: return "<=";
    case MA_CritOper_IsOnOrAfter: return ">=";
    default: return nullptr;
  }
}

// The fragment after the column, with one placeholder.
std::string fragment(std::uint64_t op) {
  // The bound value is wrapped in % through SQLite's || concatenation, so Contains "rust" tests
  // like '%rust%'. Any % or _ inside the value still acts as a LIKE wildcard.
  if (op == MA_CritOper_Contains) return " like '%' || ? || '%'";
  if (op == MA_CritOper_NotContains) return " not like '%' || ? || '%'";
  return std::string(comparison(op)) + "?";
}

// A value that parses as an integer, such as "42", is bound as 42 so that numeric columns compare
// as numbers. Any other value is bound as text.
SqlValue integerOrText(const std::string& value) {
  if (auto n = text::parseInteger(value)) return static_cast<std::int64_t>(*n);
  return value;
}

// The column order here fixes the indices 0 to 14 that arrayOfArticles reads.
// enclosuredownloaded_flag is accepted in criteria but is not selected.
const char* const kArticleColumns =
    "select message_id, folder_id, parent_id, read_flag, marked_flag, deleted_flag, title, sender, link, "
    "createddate, date, text, revised_flag, hasenclosure_flag, enclosure from messages";

}  // namespace

// ---------------------------------------------------------------- smart-folder rows

void Database::initSmartfoldersDict() {
  // The Locked variant expects stateMutex_ to be held already, so callers that hold the lock call
  // it directly.
  std::lock_guard lock(stateMutex_);
  initSmartfoldersDictLocked();
}

void Database::initSmartfoldersDictLocked() {
  // The flag is set only after a successful load, so a call made without a queue returns early and
  // a later call tries again.
  if (initializedSmartfoldersDict_) return;
  if (!databaseQueue_) {
    log::error("Database queue not assigned for this item");
    return;
  }
  std::vector<std::pair<std::int64_t, std::string>> rows;
  databaseQueue_->inDatabase([&](sqlite3* db) {
    Statement s(db, "select folder_id, search_string from smart_folders");
    while (s.next()) rows.emplace_back(s.intColumn(0), s.textColumn(1).value_or(""));
    return true;
  });
  // Rows are parsed after the closure returns, so the database is not in use while each
  // CriteriaTree is built; an id that is already cached is overwritten.
  for (const auto& [id, xml] : rows) smartfoldersDict_[id] = CriteriaTree(xml);
  initializedSmartfoldersDict_ = true;
}

// Returns a copy of the cached tree, or nullopt when no smart_folders row exists for the id.
std::optional<CriteriaTree> Database::searchStringForSmartFolder(std::int64_t folderId) {
  std::lock_guard lock(stateMutex_);
  initSmartfoldersDictLocked();
  auto it = smartfoldersDict_.find(folderId);
  if (it == smartfoldersDict_.end()) return std::nullopt;
  return it->second;
}

std::int64_t Database::addSmartFolder(const std::string& folderName, std::int64_t underParent,
                                      const CriteriaTree& withQuery) {
  // addFolder runs before stateMutex_ is taken; its -1 result means no folder was created and
  // nothing more is done.
  std::int64_t id = addFolder(underParent, 0, folderName, MA_Smart_Folder, false);
  if (id == -1) return -1;
  std::lock_guard lock(stateMutex_);
  initSmartfoldersDictLocked();
  if (!runUpdate("insert into smart_folders (folder_id, search_string) values (?, ?)", {id, withQuery.string()})) {
    log::error("Cannot store the criteria of smart folder " + std::to_string(id));
  }
  // The cache entry is set even when the insert fails; the failure is only logged.
  smartfoldersDict_[id] = withQuery;
  return id;
}

void Database::updateSearchFolder(std::int64_t folderId, const std::string& withFolder, const CriteriaTree& withQuery) {
  auto folder = folderFromID(folderId);
  // The folder is renamed only when it exists and its name differs.
  if (folder && folder->name() != withFolder) setName(withFolder, folderId);
  {
    std::lock_guard lock(stateMutex_);
    initSmartfoldersDictLocked();
    if (!runUpdate("update smart_folders set search_string=? where folder_id=?", {withQuery.string(), folderId})) {
      log::error("Cannot store the criteria of smart folder " + std::to_string(folderId));
    }
    smartfoldersDict_[folderId] = withQuery;
  }
  // The notification is posted after the scoped lock is released and carries the folder id.
  NSNotificationCenter::postNotificationOnMainThreadWithName(MA_Notify_ArticleListContentChange, folderId);
}

// ---------------------------------------------------------------- criteria of a folder

std::optional<CriteriaTree> Database::criteriaForFolder(std::int64_t folderId) {
  // A search folder matches the current search string in Text, the trash matches Deleted is "Yes",
  // a smart folder returns its stored tree (nullopt if none is stored), and every other folder
  // type matches Folder Under its own name.
  auto folder = folderFromID(folderId);
  if (!folder) return std::nullopt;
  CriteriaTree tree;
  switch (folder->type()) {
    case MA_Search_Folder:
      tree.addCriteria(Criteria("Text", MA_CritOper_Contains, searchString()));
      return tree;
    case MA_Trash_Folder:
      tree.addCriteria(Criteria("Deleted", MA_CritOper_Is, "Yes"));
      return tree;
    case MA_Smart_Folder:
      return searchStringForSmartFolder(folderId);
    default:
      tree.addCriteria(Criteria("Folder", MA_CritOper_Under, folder->name()));
      return tree;
  }
}

// Each criterion becomes one clause, and its values are appended in placeholder order. A criterion
// with an unknown field or a bad operator is skipped after logging, so the result can be empty.
// For example, an All tree holding a flag Is "Yes" and a string Contains "x" gives "<flag>=? and
// <col> like '%' || ? || '%'" with the values [1, "x"].
SqlCondition Database::criteriaToSQL(const CriteriaTree& criteriaTree) const {
  SqlCondition out;
  const char* joiner = criteriaTree.condition() == MA_CritCondition_All ? " and " : " or ";
  for (const Criteria& c : criteriaTree.criteriaEnumerator()) {
    std::uint64_t op = c.operatorCriteria();
    auto field = c.field() ? fieldByName(*c.field()) : nullptr;
    if (!field || !field->sqlField() || !isMessagesColumn(*field->sqlField())) {
      log::error("Criteria field " + c.field().value_or("(null)") + " does not have an associated database field");
      continue;
    }
    // Operators outside the range 1 to 14 are dropped without a log entry.
    if (op < 1 || op > 14) continue;
    const std::int32_t type = field->type();
    // Under and NotUnder are accepted only on folder fields, and folder fields accept only Is,
    // IsNot, Under and NotUnder.
    if ((op == MA_CritOper_Under || op == MA_CritOper_NotUnder) && type != MA_FieldType_Folder) {
      log::error("Under operators only valid for folder field types");
      continue;
    }
    if (type == MA_FieldType_Folder && op != MA_CritOper_Is && op != MA_CritOper_IsNot && op != MA_CritOper_Under &&
        op != MA_CritOper_NotUnder) {
      log::error("Invalid operator for folder field type");
      continue;
    }
    const std::string& column = *field->sqlField();
    const std::string value = c.value().value_or("");
    std::string clause;
    std::vector<SqlValue> values;
    switch (type) {
      case MA_FieldType_String:
        // For the field tagged 407, the same test is ORed with the Subject column, so the value is
        // bound twice.
        if (field->tag() == 407) {
          auto subject = fieldByName("Subject");
          clause = "(" + column + fragment(op) + " or " + *subject->sqlField() + fragment(op) + ")";
          values = {value, value};
        } else {
          clause = column + fragment(op);
          values = {value};
        }
        break;
      case MA_FieldType_Flag:
        clause = column + fragment(op);
        // "Yes" binds 1; any other value, including an empty one, binds 0.
        values = {std::int64_t(value == "Yes" ? 1 : 0)};
        break;
      case MA_FieldType_Date: {
        // Only "yesterday" and "last week" are recognised, ignoring case; any other value means
        // today. The range runs from the start of the day to one day later. For "last week", start
        // is seven days before today's start and end is today's start.
        std::string lower = text::asciiLower(value);
        Date today = startOfToday();
        Date start = today, end = addCalendarMonthsAndDays(today, 0, 1);
        if (lower == "yesterday") {
          start = addCalendarMonthsAndDays(today, 0, -1);
          end = today;
        } else if (lower == "last week") {
          start = addCalendarMonthsAndDays(today, 0, -7);
          end = today;
        }
        // Is keeps dates in the half-open range [start, end), and IsNot keeps dates outside it.
        if (op == MA_CritOper_Is) {
          clause = "(" + column + ">=? and " + column + "<?)";
          values = {secondsSince1970(start), secondsSince1970(end)};
        } else if (op == MA_CritOper_IsNot) {
          clause = "NOT (" + column + ">=? AND " + column + "<?)";
          values = {secondsSince1970(start), secondsSince1970(end)};
        } else if (op == MA_CritOper_IsAfter || op == MA_CritOper_IsOnOrBefore) {
          clause = column + fragment(op);
          values = {secondsSince1970(addCalendarMonthsAndDays(start, 0, 1))};
        } else {
          clause = column + fragment(op);
          values = {secondsSince1970(start)};
        }
        break;
      }
      case MA_FieldType_Folder: {
        // Bit 0 of flags chooses equality and bit 1 adds subfolders: Is is 1, IsNot is 0, Under is
        // 3 and NotUnder is 2. Folder ids are written as literals, so this clause binds no values.
        unsigned flags = op == MA_CritOper_Is ? 1 : op == MA_CritOper_IsNot ? 0 : op == MA_CritOper_Under ? 3 : 2;
        clause = sqlScopeForFolder(folderFromName(value), flags);
        break;
      }
      default:
        clause = column + fragment(op);
        values = {(op == MA_CritOper_Contains || op == MA_CritOper_NotContains) ? SqlValue(value)
                                                                                  : integerOrText(value)};
        break;
    }
    // The joiner goes only between clauses that were kept, so skipped criteria leave no dangling
    // "and" or "or".
    if (!out.sql.empty()) out.sql += joiner;
    out.sql += clause;
    out.values.insert(out.values.end(), values.begin(), values.end());
  }
  return out;
}

// Equality terms are joined with "or" and inequality terms with "and", so NotUnder excludes every
// listed id. A null folder compares against 0. A group folder, or a flags value with bit 1 set,
// expands to the ids from arrayOfSubFolders, for example "(<col>=5 or <col>=7)". With fewer than
// two ids, only the folder's own id is used.
std::string Database::sqlScopeForFolder(const std::shared_ptr<Folder>& folder, unsigned flags) const {
  const std::string column = *fieldByName("Folder")->sqlField();
  const bool equal = (flags & 1) != 0;
  const std::string op = equal ? "=" : "<>";
  const std::string joiner = equal ? " or " : " and ";
  if (!folder) return column + op + "0";
  if (folder->isGroupFolder() || (flags & 2) != 0) {
    auto folders = arrayOfSubFolders(folder);
    std::reverse(folders.begin(), folders.end());  // ascending ids
    if (folders.size() >= 2) {
      std::string out = "(";
      for (std::size_t i = 0; i < folders.size(); ++i) {
        if (i > 0) out += joiner;
        out += column + op + std::to_string(folders[i]->itemId());
      }
      return out + ")";
    }
  }
  return column + op + std::to_string(folder->itemId());
}

// ---------------------------------------------------------------- the article query

std::optional<std::vector<std::shared_ptr<Article>>> Database::arrayOfArticles(
    std::int64_t folderId, const std::optional<std::string>& filterString) {
  std::string query = kArticleColumns;
  std::vector<SqlValue> values;
  std::shared_ptr<Folder> folder;
  bool hasWhere = false;
  // Folder id 0 lists every article with no folder condition. An unknown id returns nullopt.
  if (folderId != 0) {
    folder = folderFromID(folderId);
    if (!folder) return std::nullopt;
    SqlCondition condition;
    std::int64_t type = folder->type();
    if (type == MA_Group_Folder || type == MA_RSS_Folder || type == MA_OpenReader_Folder) {
      // Ordinary folders by id: two folders may share a name.
      condition.sql = sqlScopeForFolder(folder, 3);
    } else if (auto criteria = criteriaForFolder(folderId)) {
      condition = criteriaToSQL(*criteria);
    }
    if (!condition.empty()) {
      query += " where (" + condition.sql + ")";
      values = std::move(condition.values);
      hasWhere = true;
    }
  }
  // A non-empty filter is ANDed after the folder condition and is bound twice, once for title and
  // once for text.
  if (filterString && !filterString->empty()) {
    query += hasWhere ? " and " : " where ";
    query += "(title like '%' || ? || '%' or text like '%' || ? || '%')";
    values.push_back(*filterString);
    values.push_back(*filterString);
  }
  // Only the all-articles list and the trash keep deleted rows. Other folders drop them after
  // reading.
  const bool keepDeleted = folderId == 0 || (folder && folder->type() == MA_Trash_Folder);
  std::vector<std::shared_ptr<Article>> articles;
  std::int64_t unread = 0;
  auto store = weak_from_this();
  // A unique_lock is used so the mutex can be released before setNonPersistedFlag is called.
  std::unique_lock lock(stateMutex_);
  bool ok = databaseQueue_->inDatabase([&](sqlite3* db) {
    Statement s(db, query);
    s.bind(values);
    while (s.next()) {
      auto a = Article::initWithGuid(s.textColumn(0).value_or(""));
      a->setFolderId(s.intColumn(1));
      a->setParentId(s.intColumn(2));
      a->markRead(s.intColumn(3) != 0);
      a->markFlagged(s.intColumn(4) != 0);
      a->markDeleted(s.intColumn(5) != 0);
      a->setTitle(s.textColumn(6));
      a->setAuthor(s.textColumn(7));
      a->setLink(s.textColumn(8));
      // Dates are stored as seconds, and a NULL date leaves the article's date unset.
      if (!s.isNull(9)) a->setCreatedDate(dateFromSeconds(s.doubleColumn(9)));
      if (!s.isNull(10)) a->setDate(dateFromSeconds(s.doubleColumn(10)));
      a->setBody(s.textColumn(11));
      a->markRevised(s.intColumn(12) != 0);
      a->setHasEnclosure(s.intColumn(13) != 0);
      auto enclosure = s.textColumn(14);
      if (enclosure && !enclosure->empty()) a->setEnclosure(enclosure);
      // weak_from_this gives each article a non-owning reference, so articles do not keep the
      // Database alive.
      a->setStore(store);
      // Unread rows are counted before the deleted filter, so deleted unread rows are counted too.
      if (s.intColumn(3) == 0) ++unread;
      if (keepDeleted || !a->isDeleted()) articles.push_back(std::move(a));
    }
    return s.ok() && !s.failed();
  });
  // A failed query yields an empty list, not nullopt; nullopt is returned only for an unknown
  // folder id.
  if (!ok) return std::vector<std::shared_ptr<Article>>();
  // The unread count is checked only for RSS and OpenReader folders, and only when an empty filter
  // string is passed (not when the filter is absent). The flag is set when correctUnreadCount
  // returns true.
  if (folder && filterString && filterString->empty() &&
      (folder->type() == MA_RSS_Folder || folder->type() == MA_OpenReader_Folder) &&
      correctUnreadCount(*folder, unread)) {
    lock.unlock();
    folder->setNonPersistedFlag(MA_FFlag_UnreadCountCorrected);
  }
  return articles;
}

}  // namespace velto::news
