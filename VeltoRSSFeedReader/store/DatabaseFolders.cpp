// The folder tree of the news store: loading, lookups, adding, changing,
// moving and deleting folders in memory and in the database together.
#include <algorithm>
#include <filesystem>
#include <set>

#include "VeltoRSSFeedReader/store/Database.h"
#include "VeltoRSSFeedReader/store/StoreSettings.h"
#include "VeltoRSSFeedReader/store/StringExtensions.h"
#include "platform/core/Log.h"
#include "platform/foundation/MainQueue.h"
#include "platform/foundation/NotificationCenter.h"

namespace fs = std::filesystem;

namespace velto::news {

namespace {

bool isSubscription(std::int64_t type) { return type == MA_RSS_Folder || type == MA_OpenReader_Folder; }

bool manualOrder() { return settings::foldersTreeSortMethod() == 0; }

void postFolderNotification(const char* name, std::int64_t folderId) {
  NSNotificationCenter::postNotificationOnMainThreadWithName(name, folderId);
}

}  // namespace

std::shared_ptr<Folder> Database::makeFolder(std::int64_t id, std::int64_t parentId, std::optional<std::string> name,
                                             std::int64_t type) {
  auto folder = Folder::initWithId(id, parentId, std::move(name), type);
  folder->setStore(weak_from_this());
  return folder;
}

bool Database::runUpdate(std::string_view sql, const std::vector<SqlValue>& values) {
  return databaseQueue_->inDatabase([&](sqlite3* db) { return execute(db, sql, values); });
}

// ---------------------------------------------------------------- loading

void Database::initFolderArray() {
  std::lock_guard lock(stateMutex_);
  initFolderArrayLocked();
}

void Database::initFolderArrayLocked() {
  if (initializedfoldersDict_) return;
  countOfUnread_ = 0;
  struct FolderRow {
    std::int64_t id, parent, unread, type, flags, next, first;
    std::optional<std::string> name;
    double lastUpdate;
  };
  struct FeedRow {
    std::int64_t id;
    std::optional<std::string> url, username, lastUpdateString, description, homePage, remoteId;
  };
  std::vector<FolderRow> folders;
  std::vector<FeedRow> feeds;
  bool queryFailed = false;
  databaseQueue_->inTransaction([&](sqlite3* db) {
    Statement s(db,
                "select folder_id, parent_id, foldername, unread_count, last_update, type, flags, next_sibling, "
                "first_child from folders order by folder_id");
    while (s.next()) {
      folders.push_back({s.intColumn(0), s.intColumn(1), s.intColumn(3), s.intColumn(5), s.intColumn(6),
                         s.intColumn(7), s.intColumn(8), s.textColumn(2), s.doubleColumn(4)});
    }
    if (!s.ok() || s.failed()) {
      log::error(std::string("initFolderArray: executeQuery error: ") + lastErrorMessage(db));
      folders.clear();
      queryFailed = true;
      return false;
    }
    Statement r(db,
                "select folder_id, feed_url, username, last_update_string, description, home_page, bloglines_id "
                "from rss_folders");
    while (r.next()) {
      feeds.push_back({r.intColumn(0), r.textColumn(1), r.textColumn(2), r.textColumn(3), r.textColumn(4),
                       r.textColumn(5), r.textColumn(6)});
    }
    return true;
  });
  if (!queryFailed) {
    for (const auto& row : folders) {
      auto folder = makeFolder(row.id, row.parent, row.name ? row.name : untitledFeedFolderName(), row.type);
      folder->setNextSiblingId(row.next);
      folder->setFirstChildId(row.first);
      std::int64_t unread = isSubscription(row.type) ? std::max<std::int64_t>(row.unread, 0) : 0;
      folder->setUnreadCount(unread);
      folder->setLastUpdate(dateFromSeconds(row.lastUpdate));
      folder->setFlag(static_cast<std::uint64_t>(row.flags));
      countOfUnread_ += unread;
      foldersDict_[row.id] = folder;
      if (row.type == MA_Trash_Folder) trashFolder_ = folder;
      if (row.type == MA_Search_Folder) searchFolder_ = folder;
    }
    for (const auto& row : feeds) {
      auto folder = folderLocked(row.id);
      if (!folder) continue;
      folder->setFeedDescription(row.description);
      folder->setHomePage(row.homePage);
      folder->setFeedURL(row.url);
      folder->setLastUpdateString(row.lastUpdateString);
      folder->setUsername(row.username);
      folder->setRemoteId(row.remoteId);
    }
    for (const auto& [id, folder] : foldersDict_) {
      std::int64_t unread = folder->unreadCount();
      if (unread > 0 && folder->parentId() != -1) adjustAncestorsLocked(folder->parentId(), unread);
    }
  }
  initializedfoldersDict_ = true;
}

// Adds the amount to the child unread count of the folder and every loaded ancestor.
void Database::adjustAncestorsLocked(std::int64_t parentId, std::int64_t amount) {
  std::set<std::int64_t> seen;
  for (auto folder = folderLocked(parentId); folder && seen.insert(folder->itemId()).second;
       folder = folderLocked(folder->parentId())) {
    folder->setChildUnreadCount(std::max<std::int64_t>(folder->childUnreadCount() + amount, 0));
  }
}

bool Database::isAncestorOrSelf(std::int64_t folderId, std::int64_t ancestorId) const {
  std::lock_guard lock(stateMutex_);
  std::set<std::int64_t> seen;
  for (auto f = folderLocked(folderId); f && seen.insert(f->itemId()).second; f = folderLocked(f->parentId())) {
    if (f->itemId() == ancestorId) return true;
  }
  return false;
}

// ---------------------------------------------------------------- lookups

std::shared_ptr<Folder> Database::folderLocked(std::int64_t id) const {
  auto it = foldersDict_.find(id);
  return it == foldersDict_.end() ? nullptr : it->second;
}

std::shared_ptr<Folder> Database::folderFromID(std::int64_t folderId) const {
  std::lock_guard lock(stateMutex_);
  return folderLocked(folderId);
}

std::shared_ptr<Folder> Database::folderFromName(std::string_view name) const {
  std::lock_guard lock(stateMutex_);
  for (const auto& [id, folder] : foldersDict_) {
    if (folder->name() == name) return folder;
  }
  return nullptr;
}

std::shared_ptr<Folder> Database::folderFromFeedURL(std::string_view url) const {
  std::lock_guard lock(stateMutex_);
  for (const auto& [id, folder] : foldersDict_) {
    if (folder->feedURL() == url) return folder;
  }
  return nullptr;
}

std::shared_ptr<Folder> Database::folderFromRemoteId(std::string_view remoteId) const {
  std::lock_guard lock(stateMutex_);
  for (const auto& [id, folder] : foldersDict_) {
    if (folder->remoteId() == remoteId) return folder;
  }
  return nullptr;
}

std::vector<std::shared_ptr<Folder>> Database::arrayOfFolders(std::int64_t parentId) {
  std::lock_guard lock(stateMutex_);
  initFolderArrayLocked();
  std::vector<std::shared_ptr<Folder>> out;
  for (const auto& [id, folder] : foldersDict_) {
    if (folder->parentId() == parentId) out.push_back(folder);
  }
  return out;
}

std::vector<std::shared_ptr<Folder>> Database::subFoldersLocked(const std::shared_ptr<Folder>& folder) const {
  std::vector<std::shared_ptr<Folder>> out;
  if (!folder) return out;
  std::set<std::int64_t> seen;
  std::vector<std::shared_ptr<Folder>> pending{folder};
  while (!pending.empty()) {
    auto f = pending.back();
    pending.pop_back();
    if (!seen.insert(f->itemId()).second) continue;
    out.push_back(f);
    if (f->isGroupFolder()) {
      for (const auto& [id, child] : foldersDict_) {
        if (child->parentId() == f->itemId()) pending.push_back(child);
      }
    }
  }
  std::sort(out.begin(), out.end(), [](const auto& a, const auto& b) { return a->folderIDCompare(*b) < 0; });
  return out;
}

std::vector<std::shared_ptr<Folder>> Database::arrayOfSubFolders(const std::shared_ptr<Folder>& folder) const {
  std::lock_guard lock(stateMutex_);
  return subFoldersLocked(folder);
}

std::vector<std::shared_ptr<Folder>> Database::arrayOfAllFolders() {
  std::lock_guard lock(stateMutex_);
  initFolderArrayLocked();
  std::vector<std::shared_ptr<Folder>> out;
  for (const auto& [id, folder] : foldersDict_) out.push_back(folder);
  return out;
}

std::int64_t Database::firstFolderId() {
  return databaseQueue_->inDatabase(
      [](sqlite3* db) { return queryInteger(db, "select first_folder from info").value_or(0); });
}

std::int64_t Database::trashFolderId() const {
  std::lock_guard lock(stateMutex_);
  return trashFolder_ ? trashFolder_->itemId() : 0;
}

std::int64_t Database::searchFolderId() {
  std::lock_guard lock(stateMutex_);
  initFolderArrayLocked();
  if (!searchFolder_) {
    std::int64_t id = addFolder(-1, 0, "Search Results", MA_Search_Folder, true);
    if (id > 0) searchFolder_ = folderLocked(id);
  }
  return searchFolder_ ? searchFolder_->itemId() : 0;
}

std::vector<std::string> Database::guidHistoryForFolderId(std::int64_t folderId) {
  return databaseQueue_->inDatabase([&](sqlite3* db) {
    std::vector<std::string> guids;
    Statement s(db, "select message_id from rss_guids where folder_id=?");
    s.bind({folderId});
    while (s.next()) {
      if (auto guid = s.textColumn(0)) guids.push_back(std::move(*guid));
    }
    return guids;
  });
}

bool Database::isTrashEmpty() {
  return databaseQueue_->inDatabase([](sqlite3* db) {
    Statement s(db, "select deleted_flag from messages where deleted_flag=1");
    return !s.next();
  });
}

// ---------------------------------------------------------------- adding

std::int64_t Database::createFolderOnDatabase(const std::string& name, std::int64_t underParent,
                                              std::int64_t withType) {
  return databaseQueue_->inDatabase([&](sqlite3* db) -> std::int64_t {
    if (!execute(db,
                 "insert into folders (foldername, parent_id, unread_count, last_update, type, flags, next_sibling, "
                 "first_child) values(?, ?, 0, ?, ?, ?, ?, ?)",
                 {name, underParent, secondsSince1970(distantPast()), withType,
                  std::int64_t(isSubscription(withType) ? 1 : 0), std::int64_t(0), std::int64_t(0)})) {
      return -1;
    }
    return sqlite3_last_insert_rowid(db);
  });
}

std::int64_t Database::addFolder(std::int64_t parentId, std::int64_t afterChild, const std::string& folderName,
                                 std::int64_t type, bool canAppendIndex) {
  std::shared_ptr<Folder> created;
  std::int64_t id;
  {
    std::lock_guard lock(stateMutex_);
    id = addFolderLocked(parentId, afterChild, folderName, type, canAppendIndex, std::nullopt, std::nullopt, &created);
  }
  if (created) NSNotificationCenter::postNotificationOnMainThreadWithName(MA_Notify_FolderAdded, created);
  return id;
}

std::int64_t Database::addRSSFolder(const std::string& feedName, std::int64_t underParent, std::int64_t afterChild,
                                    const std::string& subscriptionURL) {
  std::shared_ptr<Folder> created;
  std::int64_t id;
  {
    std::lock_guard lock(stateMutex_);
    id = addFolderLocked(underParent, afterChild, feedName, MA_RSS_Folder, true, subscriptionURL, std::nullopt,
                         &created);
  }
  if (created) NSNotificationCenter::postNotificationOnMainThreadWithName(MA_Notify_FolderAdded, created);
  return created ? id : -1;
}

std::int64_t Database::addOpenReaderFolder(const std::string& feedName, std::int64_t underParent,
                                           std::int64_t afterChild, const std::string& subscriptionURL,
                                           const std::string& remoteId) {
  std::shared_ptr<Folder> created;
  std::int64_t id;
  {
    std::lock_guard lock(stateMutex_);
    id = addFolderLocked(underParent, afterChild, feedName, MA_OpenReader_Folder, true, subscriptionURL, remoteId,
                         &created);
  }
  if (created) NSNotificationCenter::postNotificationOnMainThreadWithName(MA_Notify_FolderAdded, created);
  return created ? id : -1;
}

// The row, the subscription row and the order links are written in one
// transaction: a failure leaves neither rows nor a record behind.
std::int64_t Database::addFolderLocked(std::int64_t parentId, std::int64_t afterChild, const std::string& folderName,
                                       std::int64_t type, bool canAppendIndex,
                                       const std::optional<std::string>& feedURL,
                                       const std::optional<std::string>& remoteId, std::shared_ptr<Folder>* created) {
  initFolderArrayLocked();
  if (readOnly_) return -1;

  auto nameTaken = [&](const std::string& name) {
    return std::any_of(foldersDict_.begin(), foldersDict_.end(),
                       [&](const auto& entry) { return entry.second->name() == name; });
  };
  if (!canAppendIndex && type == MA_Group_Folder) {
    // Only a group of that name under the same parent stands in for a new group.
    for (const auto& [id, folder] : foldersDict_) {
      if (folder->isGroupFolder() && folder->parentId() == parentId && folder->name() == folderName) return id;
    }
  }
  std::string name = folderName;
  for (unsigned long counter = 1; nameTaken(name); ++counter) {
    name = folderName + " (" + std::to_string(counter) + ")";
  }

  const bool manual = manualOrder();
  std::int64_t predecessor = afterChild;
  std::int64_t nextSibling = 0;
  if (manual) {
    if (predecessor > 0) {
      if (auto p = folderLocked(predecessor)) {
        nextSibling = p->nextSiblingId();
      } else {
        predecessor = 0;
      }
    }
    if (predecessor < 0) {
      predecessor = databaseQueue_->inDatabase([&](sqlite3* db) -> std::int64_t {
        Statement s(db, "SELECT folder_id from folders where parent_id=? and next_sibling=0");
        s.bind({parentId});
        return s.next() ? s.intColumn(0) : 0;
      });
    }
    if (predecessor == 0) {
      if (parentId == -1) {
        nextSibling = firstFolderId();
      } else if (auto parent = folderLocked(parentId)) {
        nextSibling = parent->firstChildId();
      }
    }
  }
  auto parent = parentId == -1 ? nullptr : folderLocked(parentId);
  const std::int64_t flags = isSubscription(type) ? 1 : 0;
  std::int64_t newId = -1;
  bool ok = databaseQueue_->inTransaction([&](sqlite3* db) {
    if (!execute(db,
                 "insert into folders (foldername, parent_id, unread_count, last_update, type, flags, next_sibling, "
                 "first_child) values(?, ?, 0, ?, ?, ?, ?, ?)",
                 {name, parentId, secondsSince1970(distantPast()), type, flags, manual ? nextSibling : 0,
                  std::int64_t(0)})) {
      return false;
    }
    newId = sqlite3_last_insert_rowid(db);
    if (feedURL) {
      bool inserted =
          type == MA_OpenReader_Folder
              ? execute(db,
                        "insert into rss_folders (folder_id, description, username, home_page, last_update_string, "
                        "feed_url, bloglines_id) values (?, ?, '', '', '', ?, ?)",
                        {newId, folderName, *feedURL, remoteId.value_or("")})
              : execute(db,
                        "insert into rss_folders (folder_id, description, username, home_page, last_update_string, "
                        "feed_url, bloglines_id) values (?, '', '', '', '', ?, 0)",
                        {newId, *feedURL});
      if (!inserted) return false;
    }
    if (!manual) return true;
    if (predecessor < 1) {
      if (parentId == -1) return execute(db, "update info set first_folder=?", {newId});
      if (parent) return execute(db, "update folders set first_child=? where folder_id=?", {newId, parentId});
      return true;
    }
    return execute(db, "update folders set next_sibling=? where folder_id=?", {newId, predecessor});
  });
  if (!ok) {
    log::error("Cannot add folder \"" + name + "\": " +
               databaseQueue_->inDatabase([](sqlite3* db) { return lastErrorMessage(db); }));
    return -1;
  }

  auto folder = makeFolder(newId, parentId, name, type);
  if (isSubscription(type)) folder->setFlag(MA_FFlag_CheckForImage);
  if (feedURL) {
    folder->setFeedURL(*feedURL);
    folder->setUsername(std::string());
    if (type == MA_OpenReader_Folder) {
      folder->setFeedDescription(folderName);
      folder->setRemoteId(remoteId);
    }
  }
  if (manual) {
    folder->setNextSiblingId(nextSibling);
    if (predecessor < 1) {
      if (parent) parent->setFirstChildId(newId);
    } else if (auto p = folderLocked(predecessor)) {
      p->setNextSiblingId(newId);
    }
  }
  foldersDict_[newId] = folder;
  *created = folder;
  return newId;
}

// ---------------------------------------------------------------- changing

// The steps every setter shares: refuse when read-only, find the folder, skip
// an unchanged value, write the row first and change the record only when the
// write succeeded (memory and file never disagree), then announce it.
Database::FolderWrite Database::writeFolder(std::int64_t folderId, std::string_view sql,
                                            const std::function<std::optional<SqlValue>(Folder&)>& newValue,
                                            const std::function<void(Folder&)>& apply, const char* notification) {
  {
    std::lock_guard lock(stateMutex_);
    if (readOnly_) return FolderWrite::Refused;
    auto folder = folderLocked(folderId);
    if (!folder) return FolderWrite::Missing;
    auto value = newValue(*folder);
    if (!value) return FolderWrite::Unchanged;
    if (!runUpdate(sql, {*value, folderId})) return FolderWrite::Failed;
    apply(*folder);
  }
  if (notification) postFolderNotification(notification, folderId);
  return FolderWrite::Written;
}

bool Database::setName(const std::string& newName, std::int64_t forFolder) {
  return writeFolder(
             forFolder, "update folders set foldername=? where folder_id=?",
             [&](Folder& f) { return f.name() == newName ? std::nullopt : std::optional<SqlValue>(newName); },
             [&](Folder& f) { f.setName(newName); }, MA_Notify_FolderNameChanged) == FolderWrite::Written;
}

bool Database::setDescription(const std::string& newDescription, std::int64_t forFolder) {
  return writeFolder(
             forFolder, "update rss_folders set description=? where folder_id=?",
             [&](Folder& f) {
               bool same = f.attributes().contains("FeedDescription") && f.feedDescription() == newDescription;
               return same ? std::nullopt : std::optional<SqlValue>(newDescription);
             },
             [&](Folder& f) { f.setFeedDescription(newDescription); },
             MA_Notify_FolderDescriptionChanged) == FolderWrite::Written;
}

bool Database::setHomePage(const std::optional<std::string>& homePageURL, std::int64_t forFolder) {
  if (!homePageURL) return false;
  return writeFolder(
             forFolder, "update rss_folders set home_page=? where folder_id=?",
             [&](Folder& f) {
               bool same = f.attributes().contains("HomePage") && f.homePage() == *homePageURL;
               return same ? std::nullopt : std::optional<SqlValue>(*homePageURL);
             },
             [&](Folder& f) { f.setHomePage(*homePageURL); }, MA_Notify_FolderHomePageChanged) == FolderWrite::Written;
}

bool Database::setFolderUsername(std::int64_t folderId, const std::string& newUsername) {
  return writeFolder(
             folderId, "update rss_folders set username=? where folder_id=?",
             [&](Folder& f) { return f.username() == newUsername ? std::nullopt : std::optional<SqlValue>(newUsername); },
             [&](Folder& f) { f.setUsername(newUsername); }, nullptr) == FolderWrite::Written;
}

bool Database::setFeedURL(const std::string& url, std::int64_t forFolder) {
  return writeFolder(
             forFolder, "update rss_folders set feed_url=? where folder_id=?",
             [&](Folder& f) { return f.feedURL() == url ? std::nullopt : std::optional<SqlValue>(url); },
             [&](Folder& f) { f.setFeedURL(url); }, MA_Notify_FoldersUpdated) != FolderWrite::Refused;
}

bool Database::setRemoteId(const std::string& remoteId, std::int64_t forFolder) {
  return writeFolder(
             forFolder, "update rss_folders set bloglines_id=? where folder_id=?",
             [&](Folder& f) { return f.remoteId() == remoteId ? std::nullopt : std::optional<SqlValue>(remoteId); },
             [&](Folder& f) { f.setRemoteId(remoteId); }, nullptr) != FolderWrite::Refused;
}

void Database::setLastUpdate(Date lastUpdate, std::int64_t forFolder) {
  writeFolder(
      forFolder, "update folders set last_update=? where folder_id=?",
      [&](Folder& f) {
        bool skip = !isSubscription(f.type()) || f.lastUpdate() == lastUpdate;
        return skip ? std::nullopt : std::optional<SqlValue>(secondsSince1970(lastUpdate));
      },
      [&](Folder& f) { f.setLastUpdate(lastUpdate); }, nullptr);
}

void Database::setLastUpdateString(const std::string& lastUpdateString, std::int64_t forFolder) {
  writeFolder(
      forFolder, "update rss_folders set last_update_string=? where folder_id=?",
      [&](Folder& f) {
        bool skip = !isSubscription(f.type()) || f.lastUpdateString() == lastUpdateString;
        return skip ? std::nullopt : std::optional<SqlValue>(lastUpdateString);
      },
      [&](Folder& f) { f.setLastUpdateString(lastUpdateString); }, nullptr);
}

// The flags are written (and announced) even when no bit changes.
void Database::setFlag(std::uint64_t flag, std::int64_t forFolder) {
  writeFolder(
      forFolder, "update folders set flags=? where folder_id=?",
      [&](Folder& f) { return std::optional<SqlValue>(static_cast<std::int64_t>(f.flags() | flag)); },
      [&](Folder& f) { f.setFlag(flag); }, MA_Notify_FoldersUpdated);
}

void Database::clearFlag(std::uint64_t flag, std::int64_t forFolder) {
  writeFolder(
      forFolder, "update folders set flags=? where folder_id=?",
      [&](Folder& f) { return std::optional<SqlValue>(static_cast<std::int64_t>(f.flags() & ~flag)); },
      [&](Folder& f) { f.clearFlag(flag); }, MA_Notify_FoldersUpdated);
}

// ---------------------------------------------------------------- tree changes

bool Database::setParent(std::int64_t newParentId, std::int64_t forFolder) {
  std::lock_guard lock(stateMutex_);
  if (readOnly_) return false;
  auto folder = folderLocked(forFolder);
  if (!folder || folder->parentId() == newParentId) return false;
  // The new parent must exist, and must not be the folder or lie below it.
  if (newParentId != -1 && !folderLocked(newParentId)) return false;
  if (isAncestorOrSelf(newParentId, forFolder)) return false;
  if (!runUpdate("update folders set parent_id=? where folder_id=?", {newParentId, forFolder})) return false;
  std::int64_t amount = 0;
  if (isSubscription(folder->type())) {
    amount = folder->unreadCount();
  } else if (folder->isGroupFolder()) {
    amount = folder->childUnreadCount();
  }
  if (amount > 0) adjustAncestorsLocked(folder->parentId(), -amount);
  folder->setParentId(newParentId);
  if (amount > 0) adjustAncestorsLocked(newParentId, amount);
  return true;
}

bool Database::setFirstChild(std::int64_t childId, std::int64_t forFolder) {
  if (forFolder == -1) {
    std::lock_guard lock(stateMutex_);
    return !readOnly_ && runUpdate("update info set first_folder=?", {childId});
  }
  return writeFolder(
             forFolder, "update folders set first_child=? where folder_id=?",
             [&](Folder&) { return std::optional<SqlValue>(childId); },
             [&](Folder& f) { f.setFirstChildId(childId); }, nullptr) == FolderWrite::Written;
}

bool Database::setNextSibling(std::int64_t nextSiblingId, std::int64_t forFolder) {
  return writeFolder(
             forFolder, "update folders set next_sibling=? where folder_id=?",
             [&](Folder&) { return std::optional<SqlValue>(nextSiblingId); },
             [&](Folder& f) { f.setNextSiblingId(nextSiblingId); }, nullptr) == FolderWrite::Written;
}

bool Database::deleteFolder(std::int64_t folderId) {
  // The folder and everything below it, larger ids first.
  auto collect = [this](const std::shared_ptr<Folder>& top) {
    std::vector<std::shared_ptr<Folder>> all;
    std::set<std::int64_t> seen;
    std::vector<std::shared_ptr<Folder>> pending{top};
    while (!pending.empty()) {
      auto f = pending.back();
      pending.pop_back();
      if (!seen.insert(f->itemId()).second) continue;
      all.push_back(f);
      for (const auto& [id, child] : foldersDict_) {
        if (child->parentId() == f->itemId()) pending.push_back(child);
      }
    }
    std::sort(all.begin(), all.end(), [](const auto& a, const auto& b) { return a->folderIDCompare(*b) < 0; });
    return all;
  };
  std::vector<std::int64_t> ids;
  {
    std::lock_guard lock(stateMutex_);
    auto top = folderLocked(folderId);
    if (readOnly_ || !top) return false;
    for (const auto& f : collect(top)) ids.push_back(f->itemId());
  }
  // Observers learn of the deletion while the folders still exist.
  MainQueue::sync([&] {
    for (std::int64_t id : ids) NotificationCenter::defaultCenter().post(DatabaseWillDeleteFolder, id);
  });

  std::vector<std::string> sourceFiles;
  std::vector<std::int64_t> deleted;
  {
    std::lock_guard lock(stateMutex_);
    auto top = folderLocked(folderId);
    if (readOnly_ || !top) return false;
    auto doomed = collect(top);
    const bool manual = manualOrder();
    const std::int64_t parentId = top->parentId();
    const std::int64_t next = top->nextSiblingId();
    std::optional<std::int64_t> predecessor;
    bool wasFirst = false;
    bool ok = databaseQueue_->inTransaction([&](sqlite3* db) {
      bool good = true;
      for (const auto& f : doomed) {
        std::int64_t id = f->itemId();
        if (f->isSmartFolder()) good = good && execute(db, "delete from smart_folders where folder_id=?", {id});
        if (isSubscription(f->type())) {
          good = good && execute(db, "delete from rss_folders where folder_id=?", {id}) &&
                 execute(db, "delete from rss_guids where folder_id=?", {id});
        }
        good = good && execute(db, "delete from messages where folder_id=?", {id}) &&
               execute(db, "delete from folders where folder_id=?", {id});
      }
      if (good && manual) {
        Statement s(db, "SELECT folder_id from folders where parent_id=? and next_sibling=?");
        s.bind({parentId, folderId});
        if (s.next()) predecessor = s.intColumn(0);
        if (predecessor) {
          good = execute(db, "update folders set next_sibling=? where folder_id=?", {next, *predecessor});
        } else if (parentId == -1) {
          Statement first(db, "select first_folder from info");
          wasFirst = first.next() && first.intColumn(0) == folderId;
          if (wasFirst) good = execute(db, "update info set first_folder=?", {next});
        } else {
          auto parent = folderLocked(parentId);
          wasFirst = parent && parent->firstChildId() == folderId;
          if (wasFirst) good = execute(db, "update folders set first_child=? where folder_id=?", {next, parentId});
        }
      }
      return good;
    });
    if (!ok) {
      log::error("Cannot delete folder " + std::to_string(folderId) + ": " +
                 databaseQueue_->inDatabase([](sqlite3* db) { return lastErrorMessage(db); }));
      return false;
    }
    // Counts first, while every ancestor is still loaded: a parent may have a
    // larger id than its child (after a move) and would be gone already.
    for (const auto& f : doomed) {
      std::int64_t unread = isSubscription(f->type()) ? f->unreadCount() : 0;
      if (unread > 0) {
        adjustAncestorsLocked(f->parentId(), -unread);
        countOfUnread_ = std::max<std::int64_t>(countOfUnread_ - unread, 0);
      }
    }
    for (const auto& f : doomed) {
      if (auto path = f->feedSourceFilePath()) sourceFiles.push_back(*path);
      if (f == searchFolder_) searchFolder_.reset();
      if (f == trashFolder_) trashFolder_.reset();
      // A later folder may get the same id; it must not inherit these criteria.
      smartfoldersDict_.erase(f->itemId());
      foldersDict_.erase(f->itemId());
      deleted.push_back(f->itemId());
    }
    if (manual) {
      if (predecessor) {
        if (auto p = folderLocked(*predecessor)) p->setNextSiblingId(next);
      } else if (wasFirst) {
        if (auto parent = folderLocked(parentId)) parent->setFirstChildId(next);
      }
    }
  }
  for (const auto& path : sourceFiles) {
    for (const auto& p : {path, path + ".bak"}) {
      std::error_code ec;
      if (fs::exists(p, ec) && !fs::is_directory(p, ec)) fs::remove(p, ec);
    }
  }
  for (std::int64_t id : deleted) postFolderNotification(DatabaseDidDeleteFolder, id);
  return true;
}

}  // namespace velto::news
