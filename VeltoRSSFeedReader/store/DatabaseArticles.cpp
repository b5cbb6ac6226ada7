// The article store: storing and rewriting feed items, the read, flagged and
// deleted marks, expiry, emptying the trash, the light per-folder list and the
// unread counts.
#include <algorithm>
#include <map>
#include <set>

#include "VeltoRSSFeedReader/store/Database.h"
#include "VeltoRSSFeedReader/store/StringExtensions.h"
#include "platform/core/Log.h"

namespace velto::news {

namespace {

std::string trimmed(const std::optional<std::string>& s) { return s ? NSString::trim(*s) : std::string(); }

// A missing or blank title is the first line of the body's text.
std::string storedTitle(const std::optional<std::string>& title, const std::optional<std::string>& body) {
  if (title && !NSString::isBlank(*title)) return *title;
  return NSString::firstNonBlankLine(NSString::stringByRemovingHTML(body.value_or("")));
}

std::int64_t flag(bool b) { return b ? 1 : 0; }

// Fills the temporary table of guids the bulk marks compare with.
bool loadGuidTable(sqlite3* db, const std::vector<std::string>& guids) {
  if (!execute(db, "CREATE TEMP TABLE IF NOT EXISTS sync_guids (guid)") || !execute(db, "DELETE FROM sync_guids")) {
    return false;
  }
  Statement insert(db, "INSERT INTO sync_guids (guid) VALUES (?)");
  for (const auto& guid : guids) {
    if (!insert.bind({guid}) || !insert.run()) return false;
    insert.reset();
  }
  return true;
}

}  // namespace

// ---------------------------------------------------------------- unread counts

void Database::adjustUnreadCountLocked(Folder& folder, std::int64_t adjustment, bool writeRow) {
  std::int64_t old = folder.unreadCount();
  std::int64_t n = std::max<std::int64_t>(old + adjustment, 0);
  adjustment = n - old;
  countOfUnread_ = std::max<std::int64_t>(countOfUnread_ + adjustment, 0);
  folder.setUnreadCount(n);
  if (writeRow) runUpdate("UPDATE folders set unread_count=? where folder_id=?", {n, folder.itemId()});
  if (adjustment != 0) adjustAncestorsLocked(folder.parentId(), adjustment);
}

void Database::setFolderUnreadCount(Folder& folder, std::int64_t adjustment) {
  {
    std::lock_guard lock(stateMutex_);
    adjustUnreadCountLocked(folder, adjustment, true);
  }
  NSNotificationCenter::postNotificationOnMainThreadWithName(MA_Notify_FoldersUpdated, folder.itemId());
}

bool Database::correctUnreadCount(Folder& folder, std::int64_t counted) {
  if (counted == folder.unreadCount()) return false;
  log::info("Fixing unread count for " + folder.name().value_or("(null)") + " (" +
            std::to_string(folder.unreadCount()) + " on folder versus " + std::to_string(counted) + " in articles)");
  setFolderUnreadCount(folder, counted - folder.unreadCount());
  return true;
}

std::unique_lock<std::recursive_mutex> Database::lockState() const { return std::unique_lock(stateMutex_); }

// ---------------------------------------------------------------- storing

bool Database::addArticle(const std::shared_ptr<Article>& article, std::int64_t toFolder) {
  return insertArticle(article, toFolder, nullptr);
}

// A refreshed item: its rows and, when it is unread, its folder's count in one
// transaction (one write to disk per item instead of two).
bool Database::storeNewArticle(Folder& folder, const std::shared_ptr<Article>& article) {
  std::lock_guard lock(stateMutex_);
  if (!insertArticle(article, folder.itemId(), article->isRead() ? nullptr : &folder)) return false;
  if (!article->isRead()) {
    adjustUnreadCountLocked(folder, 1, false);
    NSNotificationCenter::postNotificationOnMainThreadWithName(MA_Notify_FoldersUpdated, folder.itemId());
  }
  return true;
}

bool Database::insertArticle(const std::shared_ptr<Article>& article, std::int64_t toFolder, Folder* counted) {
  if (readOnly()) return false;
  auto body = article->body();
  auto date = article->date();
  Date now = std::chrono::system_clock::now();
  article->setCreatedDate(now);
  std::string guid = article->guid();
  std::string title = storedTitle(article->title(), body);
  std::vector<SqlValue> values = {guid,
                                  article->parentId(),
                                  toFolder,
                                  trimmed(article->author()),
                                  trimmed(article->link()),
                                  secondsSince1970(date.value_or(now)),
                                  secondsSince1970(now),
                                  flag(article->isRead()),
                                  flag(article->isFlagged()),
                                  flag(article->isDeleted()),
                                  title,
                                  body.value_or(""),
                                  flag(article->isRevised()),
                                  trimmed(article->enclosure()),
                                  flag(article->hasEnclosure())};
  std::string error;
  bool ok = databaseQueue_->inTransaction([&](sqlite3* db) {
    bool stored = execute(db,
                          "insert into messages (message_id, parent_id, folder_id, sender, link, date, createddate, "
                          "read_flag, marked_flag, deleted_flag, title, text, revised_flag, enclosure, "
                          "hasenclosure_flag) values(?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
                          values) &&
                  execute(db, "insert into rss_guids (message_id, folder_id) values (?, ?)", {guid, toFolder}) &&
                  (!counted || execute(db, "UPDATE folders set unread_count=? where folder_id=?",
                                       {counted->unreadCount() + 1, toFolder}));
    if (!stored) error = lastErrorMessage(db);
    return stored;
  });
  if (!ok) log::error("error = " + (error.empty() ? std::string("transaction failed") : error));
  return ok;
}

bool Database::updateArticle(const std::shared_ptr<Article>& existing, std::int64_t ofFolder,
                             const std::shared_ptr<Article>& incoming) {
  if (readOnly()) return false;
  auto body = incoming->body().value_or("");
  std::string guid = incoming->guid();
  std::string title = storedTitle(incoming->title(), incoming->body());
  std::string author = trimmed(incoming->author());
  std::string link = trimmed(incoming->link());
  // Without a date of its own the item keeps the stored one (the row's, when
  // the record is a light one without dates).
  std::optional<Date> date = incoming->date() ? incoming->date() : existing->date();
  SqlValue dateValue = date ? SqlValue(secondsSince1970(*date)) : SqlValue(nullptr);

  if (existing->title() == title) {
    std::string storedBody;
    if (auto b = existing->body()) {
      storedBody = *b;
    } else {
      storedBody = databaseQueue_->inDatabase([&](sqlite3* db) {
        Statement s(db, "select text from messages where folder_id=? and message_id=?");
        s.bind({ofFolder, guid});
        return s.next() ? s.textColumn(0).value_or("") : std::string();
      });
    }
    if (storedBody == body) return false;
  }
  bool revised = existing->isRevised() || existing->status() == 0 ? true : incoming->isRevised();
  // The rewrite makes the rows unread: the count rises by the rows that were read.
  std::lock_guard lock(stateMutex_);
  std::int64_t readBefore = 0;
  bool ok = databaseQueue_->inTransaction([&](sqlite3* db) {
    auto read = queryInteger(db, "select count(*) from messages where folder_id=? and message_id=? and read_flag<>0",
                             {ofFolder, guid});
    readBefore = read.value_or(0);
    return read &&
           execute(db,
                   "update messages set parent_id=?, sender=?, link=?, date=coalesce(?, date), read_flag=0, title=?, "
                   "text=?, revised_flag=? where folder_id=? and message_id=?",
                   {incoming->parentId(), author, link, dateValue, title, body, flag(revised), ofFolder, guid});
  });
  if (!ok) return false;
  if (readBefore > 0) {
    if (auto folder = folderFromID(ofFolder)) setFolderUnreadCount(*folder, readBefore);
  }
  existing->setTitle(title);
  existing->setBody(body);
  existing->markRevised(revised);
  existing->setParentId(incoming->parentId());
  existing->setAuthor(author);
  existing->setLink(link);
  return true;
}

// ---------------------------------------------------------------- marks

// The count moves by the rows that really changed, so a record that is out of
// step with its row cannot push the count away from the rows.
bool Database::setReadFlagOfRows(Folder& folder, const std::string& guid, bool isRead,
                                 std::initializer_list<Article*> records) {
  std::lock_guard lock(stateMutex_);
  std::int64_t folderId = folder.itemId();
  int changed = databaseQueue_->inDatabase([&](sqlite3* db) {
    if (!execute(db, "update messages set read_flag=? where folder_id=? and message_id=? and read_flag=?",
                 {flag(isRead), folderId, guid, flag(!isRead)})) {
      return -1;
    }
    return sqlite3_changes(db);
  });
  if (changed < 0) return false;
  if (changed > 0) setFolderUnreadCount(folder, isRead ? -changed : changed);
  for (Article* record : records) {
    if (record) record->markRead(isRead);
  }
  return true;
}

void Database::markArticleRead(std::int64_t folderId, const std::string& guid, bool isRead) {
  auto folder = folderFromID(folderId);
  if (!folder) return;
  auto article = folder->articleFromGuid(guid);
  if (!article || article->isRead() == isRead) return;
  setReadFlagOfRows(*folder, guid, isRead, {article.get()});
}

void Database::markArticleFlagged(std::int64_t folderId, const std::string& guid, bool isFlagged) {
  auto folder = folderFromID(folderId);
  if (!folder) return;
  auto article = folder->articleFromGuid(guid);
  if (!article) return;
  std::lock_guard lock(stateMutex_);
  if (article->isFlagged() == isFlagged) return;
  if (runUpdate("update messages set marked_flag=? where folder_id=? and message_id=?",
                {flag(isFlagged), folderId, guid})) {
    article->markFlagged(isFlagged);
  }
}

void Database::markArticleDeleted(const std::shared_ptr<Article>& article, bool isDeleted) {
  std::int64_t folderId = article->folderId();
  auto folder = folderFromID(folderId);
  if (!folder) return;
  std::string guid = article->guid();
  if (isDeleted && !article->isRead()) {
    markArticleRead(folderId, guid, true);
    // The record handed in may be another object than the cached one, or not cached at all.
    if (!article->isRead()) setReadFlagOfRows(*folder, guid, true, {article.get()});
  }
  if (!runUpdate("update messages set deleted_flag=? where folder_id=? and message_id=?",
                 {flag(isDeleted), folderId, guid})) {
    return;
  }
  if (!isDeleted) {
    folder->restoreArticleToCache(article);
    article->markDeleted(false);
  } else if (!article->isDeleted()) {
    article->markDeleted(true);
    if (folder->countOfCachedArticles() > 0) {
      if (auto cached = folder->articleInCache(guid)) cached->markDeleted(true);
      folder->removeArticleFromCache(guid);
    }
  }
}

bool Database::deleteArticle(const std::shared_ptr<Article>& article) {
  std::int64_t folderId = article->folderId();
  auto folder = folderFromID(folderId);
  if (!folder) return false;
  std::string guid = article->guid();
  std::unique_lock lock(stateMutex_);
  std::int64_t unreadGone = 0;
  bool ok = databaseQueue_->inTransaction([&](sqlite3* db) {
    auto unread = queryInteger(db, "select count(*) from messages where folder_id=? and message_id=? and read_flag=0",
                               {folderId, guid});
    unreadGone = unread.value_or(0);
    return unread &&
           execute(db, "delete from messages where folder_id=? and message_id=?", {folderId, guid});
  });
  if (!ok) return false;
  if (unreadGone > 0) setFolderUnreadCount(*folder, -unreadGone);
  lock.unlock();
  if (folder->countOfCachedArticles() > 0) {
    if (auto cached = folder->articleInCache(guid)) cached->markDeleted(true);
    folder->removeArticleFromCache(guid);
  }
  return true;
}

bool Database::markFolderRead(std::int64_t folderId) {
  bool result = false;
  for (const auto& child : arrayOfFolders(folderId)) {
    // A child that is also an ancestor closes a cycle of a damaged tree: stop there.
    if (!isAncestorOrSelf(folderId, child->itemId()) && markFolderRead(child->itemId())) result = true;
  }
  auto folder = folderFromID(folderId);
  {
    std::lock_guard lock(stateMutex_);
    if (!folder || folder->unreadCount() <= 0) return result;
    if (!runUpdate("update messages set read_flag=1 where folder_id=? and read_flag=0", {folderId})) return result;
    setFolderUnreadCount(*folder, -folder->unreadCount());
  }
  // The count is 0 now, so every unread cached article is marked.
  if (folder->countOfCachedArticles() > 0) folder->markArticlesInCacheRead();
  return true;
}

// The guids are bound through a temporary table; the count moves by the rows
// that really changed.
void Database::markUnreadArticlesFromFolder(const std::shared_ptr<Folder>& folder,
                                            const std::vector<std::string>& guidArray) {
  if (!folder) return;
  std::int64_t folderId = folder->itemId();
  std::int64_t adjustment = 0;
  std::unique_lock lock(stateMutex_);
  bool ok = databaseQueue_->inTransaction([&](sqlite3* db) {
    adjustment = 0;
    if (guidArray.empty()) {
      if (!execute(db, "update messages set read_flag=1 where folder_id=? and read_flag=0", {folderId})) return false;
      adjustment = -sqlite3_changes(db);
      return true;
    }
    if (!loadGuidTable(db, guidArray)) return false;
    if (!execute(db,
                 "update messages set read_flag=1 where folder_id=? and read_flag=0 and message_id NOT IN (SELECT "
                 "guid FROM sync_guids)",
                 {folderId})) {
      return false;
    }
    adjustment -= sqlite3_changes(db);
    if (!execute(db,
                 "update messages set read_flag=0 where folder_id=? and read_flag=1 and message_id IN (SELECT guid "
                 "FROM sync_guids)",
                 {folderId})) {
      return false;
    }
    adjustment += sqlite3_changes(db);
    return true;
  });
  if (!ok) return;
  if (adjustment != 0) setFolderUnreadCount(*folder, adjustment);
  lock.unlock();
  std::set<std::string> listed(guidArray.begin(), guidArray.end());
  for (const auto& guid : folder->cachedGuids()) {
    if (auto cached = folder->articleInCache(guid)) cached->markRead(!listed.contains(guid));
  }
}

void Database::markStarredArticlesFromFolder(const std::shared_ptr<Folder>& folder,
                                             const std::vector<std::string>& guidArray) {
  if (!folder) return;
  std::int64_t folderId = folder->itemId();
  bool ok = databaseQueue_->inTransaction([&](sqlite3* db) {
    if (guidArray.empty()) {
      return execute(db, "update messages set marked_flag=0 where folder_id=? and marked_flag=1", {folderId});
    }
    return loadGuidTable(db, guidArray) &&
           execute(db,
                   "update messages set marked_flag=1 where folder_id=? and marked_flag=0 and message_id IN (SELECT "
                   "guid FROM sync_guids)",
                   {folderId}) &&
           execute(db,
                   "update messages set marked_flag=0 where folder_id=? and marked_flag=1 and message_id NOT IN "
                   "(SELECT guid FROM sync_guids)",
                   {folderId});
  });
  if (!ok) return;
  std::set<std::string> listed(guidArray.begin(), guidArray.end());
  for (const auto& guid : folder->cachedGuids()) {
    if (auto cached = folder->articleInCache(guid)) cached->markFlagged(listed.contains(guid));
  }
}

// ---------------------------------------------------------------- expiry and trash

void Database::purgeArticlesOlderThanTag(std::uint64_t tag) {
  if (tag == 0) return;
  Date cutoff = addCalendarMonthsAndDays(std::chrono::system_clock::now(), -static_cast<int>(tag / 1000),
                                         -static_cast<int>(tag % 1000));
  runUpdate("update messages set deleted_flag=1 where deleted_flag=0 and marked_flag=0 and read_flag=1 and date < ?",
            {secondsSince1970(cutoff)});
}

void Database::purgeArticlesOlderThanDays(std::uint64_t tag) { purgeArticlesOlderThanTag(tag); }

void Database::purgeDeletedArticles() {
  // Unread rows in the trash (possible through the sync's unread list) leave
  // their folder's count with them.
  std::map<std::int64_t, std::int64_t> unreadGone;
  std::unique_lock lock(stateMutex_);
  bool ok = databaseQueue_->inTransaction([&](sqlite3* db) {
    Statement s(db, "select folder_id, count(*) from messages where deleted_flag=1 and read_flag=0 group by folder_id");
    while (s.next()) unreadGone[s.intColumn(0)] = s.intColumn(1);
    if (s.failed() || !s.ok()) return false;
    return execute(db, "delete from messages where deleted_flag=1");
  });
  if (!ok) return;
  for (const auto& [id, count] : unreadGone) {
    if (auto folder = folderLocked(id)) setFolderUnreadCount(*folder, -count);
  }
  lock.unlock();
  for (const auto& folder : arrayOfAllFolders()) folder->clearCache();
  NSNotificationCenter::postNotificationOnMainThreadWithName(MA_Notify_FoldersUpdated, trashFolderId());
}

// ---------------------------------------------------------------- reading

std::vector<std::shared_ptr<Article>> Database::minimalCacheForFolder(std::int64_t folderId) {
  initFolderArray();
  std::vector<std::shared_ptr<Article>> articles;
  std::int64_t unread = 0;
  auto store = weak_from_this();
  // Rows and count are read and corrected in one critical section.
  std::unique_lock lock(stateMutex_);
  bool ok = databaseQueue_->inDatabase([&](sqlite3* db) {
    Statement s(db,
                "select message_id, read_flag, marked_flag, deleted_flag, title, link, revised_flag, "
                "hasenclosure_flag, enclosure from messages where folder_id=?");
    s.bind({folderId});
    while (s.next()) {
      auto a = Article::initWithGuid(s.textColumn(0).value_or(""));
      a->markRead(s.intColumn(1) != 0);
      a->markFlagged(s.intColumn(2) != 0);
      a->markDeleted(s.intColumn(3) != 0);
      a->setFolderId(folderId);
      a->setTitle(s.textColumn(4));
      a->setLink(s.textColumn(5));
      a->markRevised(s.intColumn(6) != 0);
      a->setHasEnclosure(s.intColumn(7) != 0);
      auto enclosure = s.textColumn(8);
      if (enclosure && !enclosure->empty()) a->setEnclosure(enclosure);
      a->setStore(store);
      if (s.intColumn(1) == 0) ++unread;
      articles.push_back(std::move(a));
    }
    return s.ok() && !s.failed();
  });
  if (!ok) return {};
  auto folder = folderLocked(folderId);
  bool corrected = folder && correctUnreadCount(*folder, unread);
  lock.unlock();
  if (corrected) folder->setNonPersistedFlag(MA_FFlag_UnreadCountCorrected);
  return articles;
}

std::optional<std::vector<ArticleReference>> Database::arrayOfUnreadArticlesRefs(std::int64_t folderId) {
  if (!folderFromID(folderId)) return std::nullopt;
  return databaseQueue_->inDatabase([&](sqlite3* db) {
    std::vector<ArticleReference> refs;
    Statement s(db, "select message_id from messages where folder_id=? and read_flag=0");
    s.bind({folderId});
    while (s.next()) refs.push_back(ArticleReference::makeReferenceFromGUID(s.textColumn(0).value_or(""), folderId));
    return refs;
  });
}

}  // namespace velto::news
