#include "VeltoMarketScope/Services.h"

namespace velto::shell {

namespace {

// A news store with no folders and an empty trash.
class EmptyNewsDatabase final : public NewsDatabase {
 public:
  bool readOnly() const override { return false; }
  std::int64_t countOfUnread() override { return 0; }
  bool isTrashEmpty() override { return true; }
  void purgeDeletedArticles() override {}
  void purgeArticlesOlderThanTag(unsigned) override {}
  void compactDatabase() override {}
  void reindexDatabase() override {}
  void close() override {}
  std::optional<Folder> folderFromID(std::int64_t) override { return std::nullopt; }
  std::optional<Folder> folderFromName(const std::string&) override { return std::nullopt; }
  std::vector<Folder> arrayOfFolders(std::int64_t) override { return {}; }
  std::vector<Folder> arrayOfAllFolders() override { return {}; }
};

class NoRefresh final : public RefreshManager {
 public:
  bool isConnecting() const override { return false; }
  unsigned countOfNewArticles() const override { return 0; }
  void refreshSubscriptions(const std::vector<Folder>&, bool) override {}
  void cancelAll() override {}
};

class NoDownloads final : public DownloadManager {
 public:
  std::int64_t activeDownloads() const override { return 0; }
};

class NoReaderViews final : public ReaderInterface {
 public:
  void initialiseFoldersTree() override {}
  void saveFolderSettings() override {}
  void saveTableSettings() override {}
  void saveOpenTabs() override {}
  void selectFolderAndArticle(std::int64_t, const std::optional<std::string>&) override {}
  void createNewTab(const std::string&, const std::string&, bool) override {}
  void closeActivityPanel() override {}
  bool shouldEmptyTrash() override { return false; }
};

class NoSegmentation final : public SegmentationService {
 public:
  std::vector<std::string> getAllStocksActivePerm() const override { return {}; }
  std::optional<std::string> getPermanentStockTicker() const override { return std::nullopt; }
  std::optional<std::string> getPermanentBestStockTicker() const override { return std::nullopt; }
};

}  // namespace

Services Services::withDefaults(Services given) {
  if (!given.database) given.database = std::make_shared<EmptyNewsDatabase>();
  if (!given.refreshManager) given.refreshManager = std::make_shared<NoRefresh>();
  if (!given.downloadManager) given.downloadManager = std::make_shared<NoDownloads>();
  if (!given.reader) given.reader = std::make_shared<NoReaderViews>();
  if (!given.segmentation) given.segmentation = std::make_shared<NoSegmentation>();
  return given;
}

}  // namespace velto::shell
