#pragma once
// What the shell needs of its neighbours: the news store, the feed refresh,
// the downloads, the reader's views and the stock segmentation. Each is an
// interface that its own module implements; until one is registered the
// shell runs on an empty news tree with no refresh and no downloads.
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace velto::shell {

// News store (folders and articles).
struct Folder {
  enum Type { Smart = 2, Group = 3, Feed = 4, Trash = 5, SearchResults = 6, OpenReader = 7 };
  enum Flag : std::uint32_t { Unsubscribed = 0x08, LoadFullHTML = 0x20 };

  std::int64_t itemId = 0;
  std::int64_t parentId = -1;
  std::string name;
  int type = Feed;
  std::uint32_t flags = 0;
  std::optional<std::string> homePage;
  std::string remoteId;

  bool loadsFullHTML() const { return flags & LoadFullHTML; }
  bool isRSSFolder() const { return type == Feed; }
};

class NewsDatabase {
 public:
  virtual ~NewsDatabase() = default;
  virtual bool readOnly() const = 0;
  virtual std::int64_t countOfUnread() = 0;
  virtual bool isTrashEmpty() = 0;
  virtual void purgeDeletedArticles() = 0;
  virtual void purgeArticlesOlderThanTag(unsigned tag) = 0;
  virtual void compactDatabase() = 0;
  virtual void reindexDatabase() = 0;
  virtual void close() = 0;
  virtual std::optional<Folder> folderFromID(std::int64_t id) = 0;
  virtual std::optional<Folder> folderFromName(const std::string& name) = 0;
  virtual std::vector<Folder> arrayOfFolders(std::int64_t parentId) = 0;
  virtual std::vector<Folder> arrayOfAllFolders() = 0;
};

// Feed refresh and synchronisation.
class RefreshManager {
 public:
  virtual ~RefreshManager() = default;
  virtual bool isConnecting() const = 0;
  virtual unsigned countOfNewArticles() const = 0;
  virtual void refreshSubscriptions(const std::vector<Folder>& folders, bool ignoringSubscriptionStatus) = 0;
  virtual void cancelAll() = 0;
};

class DownloadManager {
 public:
  virtual ~DownloadManager() = default;
  virtual std::int64_t activeDownloads() const = 0;
};

// The reader's views, as far as start-up and quitting drive them.
class ReaderInterface {
 public:
  virtual ~ReaderInterface() = default;
  virtual void initialiseFoldersTree() = 0;
  virtual void saveFolderSettings() = 0;
  virtual void saveTableSettings() = 0;
  virtual void saveOpenTabs() = 0;
  virtual void selectFolderAndArticle(std::int64_t folderId, const std::optional<std::string>& guid) = 0;
  virtual void createNewTab(const std::string& url, const std::string& title, bool inBackground) = 0;
  virtual void closeActivityPanel() = 0;
  // The empty-trash question; true empties the trash.
  virtual bool shouldEmptyTrash() = 0;
};

// Stock segmentation.
class SegmentationService {
 public:
  virtual ~SegmentationService() = default;
  virtual std::vector<std::string> getAllStocksActivePerm() const = 0;
  virtual std::optional<std::string> getPermanentStockTicker() const = 0;
  virtual std::optional<std::string> getPermanentBestStockTicker() const = 0;
};

inline constexpr const char* StockSelectionChangeNotification = "Stock_Selection_Change";
inline constexpr const char* BestStockSelectNotification = "BestStockSelectNotification";
inline constexpr const char* RefreshStatusNotification = "MA_Notify_RefreshStatus";

// The neighbours registered with the shell. Missing ones are the empty
// defaults below: a news store without folders, no refresh, no downloads.
struct Services {
  std::shared_ptr<NewsDatabase> database;  // empty: the news store could not be opened
  std::shared_ptr<RefreshManager> refreshManager;
  std::shared_ptr<DownloadManager> downloadManager;
  std::shared_ptr<ReaderInterface> reader;
  std::shared_ptr<SegmentationService> segmentation;

  // Fills the missing neighbours with the empty defaults.
  static Services withDefaults(Services given);
};

}  // namespace velto::shell
