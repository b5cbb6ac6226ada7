/*
 * Flattens the news store's folder tree into Folder copies and supplies inert implementations for
 * neighbours that were not registered. subscriptionFolders starts a depth-first walk at the root
 * (parent -1). At each level childrenInTreeOrder orders the children, either by the manual sibling
 * chain or by name, and collectSubscriptions keeps feed and Open Reader folders while descending
 * into groups. One visited set is shared by the whole walk, so no folder is reported twice.
 * Services::withDefaults fills each empty member with the store's shared manager or an object that
 * does nothing and reports zero, false or nothing.
 */
#include "VeltoMarketScope/Services.h"

#include <algorithm>
#include <set>

#include "VeltoRSSFeedReader/store/Database.h"
#include "VeltoRSSFeedReader/store/StoreSettings.h"

namespace velto::shell {

namespace {

// Never connecting and never counting new articles; refresh and cancel requests are ignored.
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

// The children of a folder in the order the tree shows them. In manual order
// the sibling links lead; children the links miss still come, after them, so
// a damaged chain never hides a subscription.
std::vector<std::shared_ptr<news::Folder>> childrenInTreeOrder(news::Database& db, std::int64_t parentId,
                                                               bool manual) {
  auto children = db.arrayOfFolders(parentId);
  if (!manual) {
    // Name order: stable_sort keeps the store's order among folders whose names compare equal.
    std::stable_sort(children.begin(), children.end(),
                     [](const auto& a, const auto& b) { return a->folderNameCompare(*b) < 0; });
    return children;
  }
  std::vector<std::shared_ptr<news::Folder>> ordered;
  std::set<std::int64_t> placed;
  std::int64_t next = 0;
  // The top-level chain starts at the store's first folder, and a lower level starts at its
  // parent's first child. An unknown parent leaves next at 0, so only the catch-up loop below
  // runs.
  if (parentId == -1) {
    next = db.firstFolderId();
  } else if (auto parent = db.folderFromID(parentId)) {
    next = parent->firstChildId();
  }
  // placed stops a cyclic chain, and a link to a folder outside this parent's children ends the
  // walk. Example: children 1, 2 and 3 with the chain 2, 1, 0 give 2 and 1 here, then 3 from the
  // loop below.
  while (next > 0 && !placed.count(next)) {
    auto it = std::find_if(children.begin(), children.end(), [&](const auto& f) { return f->itemId() == next; });
    if (it == children.end()) break;
    placed.insert(next);
    ordered.push_back(*it);
    next = (*it)->nextSiblingId();
  }
  for (const auto& f : children)
    if (!placed.count(f->itemId())) ordered.push_back(f);
  return ordered;
}

void collectSubscriptions(news::Database& db, std::int64_t parentId, bool manual, std::set<std::int64_t>& visited,
                          std::vector<Folder>& out) {
  for (const auto& f : childrenInTreeOrder(db, parentId, manual)) {
    // A folder already reached elsewhere in the tree is skipped together with its whole subtree.
    if (!visited.insert(f->itemId()).second) continue;
    // Groups are never reported themselves; only their feed and Open Reader descendants are,
    // depth-first in tree order.
    if (f->isRSSFolder() || f->isOpenReaderFolder()) out.push_back(folderRecord(*f));
    if (f->isGroupFolder()) collectSubscriptions(db, f->itemId(), manual, visited, out);
  }
}

}  // namespace

Folder folderRecord(const news::Folder& folder) {
  Folder record;
  record.itemId = folder.itemId();
  record.parentId = folder.parentId();
  record.name = folder.name().value_or("");
  record.type = static_cast<int>(folder.type());
  record.flags = static_cast<std::uint32_t>(folder.flags());
  // An empty home page stays unset rather than becoming an empty string, while a missing name or
  // remote id becomes an empty string.
  if (std::string home = folder.homePage(); !home.empty()) record.homePage = std::move(home);
  record.remoteId = folder.remoteId().value_or("");
  return record;
}

std::vector<Folder> subscriptionFolders(news::Database& db) {
  std::vector<Folder> out;
  std::set<std::int64_t> visited;
  // Sort method 0 means the manual sibling order; any other value sorts each level by name.
  collectSubscriptions(db, -1, news::settings::foldersTreeSortMethod() == 0, visited, out);
  return out;
}

Services Services::withDefaults(Services given) {
  if (!given.openDatabase) given.openDatabase = [] { return news::Database::sharedManager(); };
  if (!given.refreshManager) given.refreshManager = std::make_shared<NoRefresh>();
  if (!given.downloadManager) given.downloadManager = std::make_shared<NoDownloads>();
  if (!given.reader) given.reader = std::make_shared<NoReaderViews>();
  if (!given.segmentation) given.segmentation = std::make_shared<NoSegmentation>();
  return given;
}

}  // namespace velto::shell
