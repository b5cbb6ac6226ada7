#pragma once
// The news store: one SQLite file per profile holding the folder tree,
// subscriptions, articles, the guid history and smart-folder criteria.
//
// Threads: the store is called from the main thread and from the refresh
// queues. SQL runs on the database queue; the in-memory tree, the unread
// counts and the smart-folder criteria are guarded by the store's state lock.
// Lock order: a folder's cache lock, then the state lock, then the database
// queue. The store never takes a folder's cache lock while it holds the state
// lock.
#include <cstdint>
#include <expected>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "VeltoRSSFeedReader/store/Article.h"
#include "VeltoRSSFeedReader/store/Criteria.h"
#include "VeltoRSSFeedReader/store/DatabaseQueue.h"
#include "VeltoRSSFeedReader/store/Field.h"
#include "VeltoRSSFeedReader/store/Folder.h"
#include "VeltoRSSFeedReader/store/StoreTypes.h"

namespace velto::news {

// An SQL condition with the values for its placeholders, in order.
struct SqlCondition {
  std::string sql;
  std::vector<SqlValue> values;
  bool empty() const { return sql.empty(); }
};

class Database : public std::enable_shared_from_this<Database> {
 public:
  static constexpr int MA_Current_DB_Version = 22;
  static constexpr int MA_Min_Supported_DB_Version = 12;

  // ---- location, opening, schema and upgrades
  // The one store of the process; nothing (for good) when it could not be opened.
  static Database* sharedManager();
  // The database file's path with "~" expanded, its folder created; nothing
  // (after an alert) when the folder cannot be created.
  static std::optional<std::string> databasePath();
  // Runs the upgrade steps from the version up to 22, one transaction per step,
  // stopping at the first failure.
  static std::expected<void, StoreError> migrateDatabase(sqlite3* db, int fromVersion);
  // The steps from fromVersion up to toVersion only (fixture files of older versions).
  static std::expected<void, StoreError> migrateDatabase(sqlite3* db, int fromVersion, int toVersion);
  static std::string untitledFeedFolderName();
  // Asks the user for a folder (the open panel of the relocation); set by the application.
  using FolderChooser = std::function<std::optional<std::string>()>;
  static void setFolderChooser(FolderChooser chooser);

  // Opens and prepares the store at the path; nothing on failure (the user has seen why).
  static std::shared_ptr<Database> initWithDatabaseAtPath(const std::string& path);
  ~Database();
  Database(const Database&) = delete;
  Database& operator=(const Database&) = delete;

  bool initialiseDatabase();
  int databaseVersion();
  bool setupInitialDatabase();
  static bool createTablesOnDatabase(sqlite3* db);
  void createInitialSmartFolder(const std::string& name, const Criteria& criteria);
  static std::optional<std::string> relocateLockedDatabase(const std::string& path);
  void compactDatabase();
  void reindexDatabase();
  std::int64_t countOfUnread();
  void syncLastUpdate();
  void close();

  bool readOnly() const;
  void setReadOnly(bool readOnly);
  std::string searchString() const;
  void setSearchString(std::string searchString);
  std::shared_ptr<Folder> trashFolder() const;
  std::shared_ptr<Folder> searchFolder() const;
  std::string path() const;

  // ---- folder tree
  void initFolderArray();
  std::shared_ptr<Folder> folderFromID(std::int64_t folderId) const;
  std::shared_ptr<Folder> folderFromName(std::string_view name) const;
  std::shared_ptr<Folder> folderFromFeedURL(std::string_view url) const;
  std::shared_ptr<Folder> folderFromRemoteId(std::string_view remoteId) const;
  std::vector<std::shared_ptr<Folder>> arrayOfFolders(std::int64_t parentId);
  std::vector<std::shared_ptr<Folder>> arrayOfSubFolders(const std::shared_ptr<Folder>& folder) const;
  std::vector<std::shared_ptr<Folder>> arrayOfAllFolders();
  std::int64_t firstFolderId();
  std::int64_t trashFolderId() const;
  std::int64_t searchFolderId();
  std::vector<std::string> guidHistoryForFolderId(std::int64_t folderId);
  bool isTrashEmpty();

  std::int64_t addFolder(std::int64_t parentId, std::int64_t afterChild, const std::string& folderName,
                         std::int64_t type, bool canAppendIndex);
  std::int64_t createFolderOnDatabase(const std::string& name, std::int64_t underParent, std::int64_t withType);
  std::int64_t addRSSFolder(const std::string& feedName, std::int64_t underParent, std::int64_t afterChild,
                            const std::string& subscriptionURL);
  std::int64_t addOpenReaderFolder(const std::string& feedName, std::int64_t underParent, std::int64_t afterChild,
                                   const std::string& subscriptionURL, const std::string& remoteId);

  bool setName(const std::string& newName, std::int64_t forFolder);
  bool setDescription(const std::string& newDescription, std::int64_t forFolder);
  bool setHomePage(const std::optional<std::string>& homePageURL, std::int64_t forFolder);
  bool setFolderUsername(std::int64_t folderId, const std::string& newUsername);
  bool setFeedURL(const std::string& url, std::int64_t forFolder);
  bool setRemoteId(const std::string& remoteId, std::int64_t forFolder);
  void setLastUpdate(Date lastUpdate, std::int64_t forFolder);
  void setLastUpdateString(const std::string& lastUpdateString, std::int64_t forFolder);
  void setFlag(std::uint64_t flag, std::int64_t forFolder);
  void clearFlag(std::uint64_t flag, std::int64_t forFolder);
  bool setParent(std::int64_t newParentId, std::int64_t forFolder);
  bool setFirstChild(std::int64_t childId, std::int64_t forFolder);
  bool setNextSibling(std::int64_t nextSiblingId, std::int64_t forFolder);
  // Deletes the folder and everything below it with their articles. "Database
  // Will Delete Folder" reaches its observers on the main thread before anything
  // is deleted (called elsewhere, this waits for the main queue); "Database Did
  // Delete Folder" is posted afterwards.
  bool deleteFolder(std::int64_t folderId);

  // ---- articles
  bool addArticle(const std::shared_ptr<Article>& article, std::int64_t toFolder);
  bool updateArticle(const std::shared_ptr<Article>& existingArticle, std::int64_t ofFolder,
                     const std::shared_ptr<Article>& withArticle);
  bool deleteArticle(const std::shared_ptr<Article>& article);
  void markArticleRead(std::int64_t folderId, const std::string& guid, bool isRead);
  void markArticleFlagged(std::int64_t folderId, const std::string& guid, bool isFlagged);
  void markArticleDeleted(const std::shared_ptr<Article>& article, bool isDeleted);
  bool markFolderRead(std::int64_t folderId);
  void markUnreadArticlesFromFolder(const std::shared_ptr<Folder>& folder, const std::vector<std::string>& guidArray);
  void markStarredArticlesFromFolder(const std::shared_ptr<Folder>& folder, const std::vector<std::string>& guidArray);
  // The one way unread counts move: the total, the folder, its row and its ancestors.
  void setFolderUnreadCount(Folder& folder, std::int64_t adjustment);
  void purgeArticlesOlderThanTag(std::uint64_t tag);
  // Same age code and cut-off as purgeArticlesOlderThanTag.
  void purgeArticlesOlderThanDays(std::uint64_t tag);
  void purgeDeletedArticles();
  std::vector<std::shared_ptr<Article>> minimalCacheForFolder(std::int64_t folderId);
  std::optional<std::vector<ArticleReference>> arrayOfUnreadArticlesRefs(std::int64_t folderId);

  // ---- fields
  void initaliseFields();
  void addField(const std::string& name, std::int32_t type, std::int64_t tag, const std::string& sqlField,
                bool visible, std::int64_t width);
  const std::vector<std::shared_ptr<Field>>& arrayOfFields() const { return fieldsOrdered_; }
  std::shared_ptr<Field> fieldByName(std::string_view name) const;

  // ---- smart folders and article queries
  void initSmartfoldersDict();
  std::optional<CriteriaTree> searchStringForSmartFolder(std::int64_t folderId);
  std::int64_t addSmartFolder(const std::string& folderName, std::int64_t underParent, const CriteriaTree& withQuery);
  void updateSearchFolder(std::int64_t folderId, const std::string& withFolder, const CriteriaTree& withQuery);
  std::optional<CriteriaTree> criteriaForFolder(std::int64_t folderId);
  SqlCondition criteriaToSQL(const CriteriaTree& criteriaTree) const;
  std::string sqlScopeForFolder(const std::shared_ptr<Folder>& folder, unsigned flags) const;
  // Nothing when there is no folder with the id (0 means every article).
  std::optional<std::vector<std::shared_ptr<Article>>> arrayOfArticles(std::int64_t folderId,
                                                                      const std::optional<std::string>& filterString);

  // Runs a block on the database queue (tests and maintenance tools).
  template <class F>
  auto inDatabase(F&& block) {
    return databaseQueue_->inDatabase(std::forward<F>(block));
  }

 private:
  Database();
  void initFolderArrayLocked();
  std::shared_ptr<Folder> folderLocked(std::int64_t id) const;
  std::vector<std::shared_ptr<Folder>> subFoldersLocked(const std::shared_ptr<Folder>& folder) const;
  void adjustAncestorsLocked(std::int64_t parentId, std::int64_t amount);
  // Whether ancestorId is the folder itself or one of its loaded ancestors; the
  // walk up stops at a cycle, which a damaged file may hold.
  bool isAncestorOrSelf(std::int64_t folderId, std::int64_t ancestorId) const;
  void adjustUnreadCountLocked(Folder& folder, std::int64_t adjustment, bool writeRow);
  friend class Folder;
  enum class FolderWrite { Refused, Missing, Unchanged, Failed, Written };
  FolderWrite writeFolder(std::int64_t folderId, std::string_view sql,
                          const std::function<std::optional<SqlValue>(Folder&)>& newValue,
                          const std::function<void(Folder&)>& apply, const char* notification);
  // Logs and fixes a folder's unread count that disagrees with its rows; true when it did.
  bool correctUnreadCount(Folder& folder, std::int64_t counted);
  // A change of rows and the count that follows them happen under this lock as one step.
  std::unique_lock<std::recursive_mutex> lockState() const;
  bool insertArticle(const std::shared_ptr<Article>& article, std::int64_t toFolder, Folder* counted);
  bool storeNewArticle(Folder& folder, const std::shared_ptr<Article>& article);
  bool setReadFlagOfRows(Folder& folder, const std::string& guid, bool isRead, std::initializer_list<Article*> records);
  bool runUpdate(std::string_view sql, const std::vector<SqlValue>& values);
  void initSmartfoldersDictLocked();
  std::shared_ptr<Folder> makeFolder(std::int64_t id, std::int64_t parentId, std::optional<std::string> name,
                                     std::int64_t type);
  std::int64_t addFolderLocked(std::int64_t parentId, std::int64_t afterChild, const std::string& folderName,
                               std::int64_t type, bool canAppendIndex, const std::optional<std::string>& feedURL,
                               const std::optional<std::string>& remoteId, std::shared_ptr<Folder>* created);
  bool upgradeDatabase(int fromVersion);
  static std::expected<void, StoreError> migrateSteps(sqlite3* db, int fromVersion, int toVersion,
                                                      std::optional<long long>& sortMethod);

  mutable std::recursive_mutex stateMutex_;
  std::shared_ptr<Folder> trashFolder_;
  std::shared_ptr<Folder> searchFolder_;
  std::unique_ptr<DatabaseQueue> databaseQueue_;
  bool initializedfoldersDict_ = false;
  bool initializedSmartfoldersDict_ = false;
  bool readOnly_ = false;
  std::int64_t countOfUnread_ = 0;
  std::string searchString_;
  std::vector<std::shared_ptr<Field>> fieldsOrdered_;
  std::map<std::string, std::shared_ptr<Field>, std::less<>> fieldsByName_;
  std::map<std::int64_t, std::shared_ptr<Folder>> foldersDict_;
  std::map<std::int64_t, CriteriaTree> smartfoldersDict_;
};

}  // namespace velto::news
