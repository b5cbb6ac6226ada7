#pragma once
// What the shell needs of its neighbours: the news store, the feed refresh,
// the downloads, the reader's views and the stock segmentation. The news store
// is the real one (velto::news::Database); the others are interfaces that their
// own modules implement, and until one is registered the shell runs with no
// refresh, no downloads and no reader views.
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace velto::news {
class Database;
class Folder;
}  // namespace velto::news

namespace velto::shell {

// A copy of a folder of the news tree, as the shell hands it on.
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

Folder folderRecord(const news::Folder& folder);
// Every feed and Open Reader folder of the store's tree, in tree order (the
// manual order of the sibling links, or by name when the tree is sorted).
std::vector<Folder> subscriptionFolders(news::Database& db);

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

// The neighbours registered with the shell. Missing ones are the defaults
// below: the process's news store, no refresh, no downloads.
struct Services {
  // Opens the news store at launch; nothing when it cannot be opened (the
  // store has told the user why). By default news::Database::sharedManager.
  std::function<news::Database*()> openDatabase;
  std::shared_ptr<RefreshManager> refreshManager;
  std::shared_ptr<DownloadManager> downloadManager;
  std::shared_ptr<ReaderInterface> reader;
  std::shared_ptr<SegmentationService> segmentation;

  // Fills the missing neighbours with the defaults.
  static Services withDefaults(Services given);
};

}  // namespace velto::shell
