#pragma once
// One folder of the news reader's tree (group, feed, Open Reader feed, smart
// folder, Trash, search results) with its attributes and its article cache,
// and the feed-icon cache.
//
// Locks: the record's cache lock (recursive) guards the article cache and the
// non-persisted flags; it may be held while the store runs statements. The
// plain fields have a leaf lock of their own, never held while taking another.
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "VeltoRSSFeedReader/store/Article.h"
#include "VeltoRSSFeedReader/store/StoreTypes.h"

namespace velto::news {

class Database;

// A feed icon: TIFF bytes.
using FolderImageData = std::vector<unsigned char>;

// What the folder tree draws: a standard picture by name, or a feed's own icon.
struct FolderImage {
  std::string standardName;                          // "rssFeedNew", "smartFolder", ...
  std::shared_ptr<const FolderImageData> feedIcon;   // set when the feed has a cached icon
};

class Folder {
 public:
  Folder(std::int64_t itemId, std::int64_t parentId, std::optional<std::string> name, std::int64_t type);
  static std::shared_ptr<Folder> initWithId(std::int64_t itemId, std::int64_t parentId,
                                            std::optional<std::string> name, std::int64_t type);
  Folder(const Folder&) = delete;
  Folder& operator=(const Folder&) = delete;

  std::string description() const;
  // -1, 0, 1: names without regard to case.
  int folderNameCompare(const Folder& other) const;
  // Larger ids first: -1 when this id is the larger.
  int folderIDCompare(const Folder& other) const;

  std::int64_t itemId() const;
  void setItemId(std::int64_t v);
  std::int64_t parentId() const;
  void setParentId(std::int64_t v);
  std::int64_t firstChildId() const;
  void setFirstChildId(std::int64_t v);
  std::int64_t nextSiblingId() const;
  void setNextSiblingId(std::int64_t v);
  std::int64_t type() const;
  void setType(std::int64_t v);
  Date lastUpdate() const;
  void setLastUpdate(Date v);
  std::int64_t unreadCount() const;
  // A negative count is refused (false) and the stored count kept.
  bool setUnreadCount(std::int64_t count);
  std::int64_t childUnreadCount() const;
  bool setChildUnreadCount(std::int64_t count);
  std::uint64_t flags() const;
  void setFlag(std::uint64_t mask);
  void clearFlag(std::uint64_t mask);
  std::uint64_t nonPersistedFlags() const;
  void setNonPersistedFlag(std::uint64_t mask);
  void clearNonPersistedFlag(std::uint64_t mask);

  std::optional<std::string> name() const;
  void setName(std::optional<std::string> v);
  std::string feedDescription() const;
  void setFeedDescription(std::optional<std::string> v);
  std::string homePage() const;
  void setHomePage(std::optional<std::string> v);
  std::optional<std::string> feedURL() const;
  void setFeedURL(std::optional<std::string> v);
  std::optional<std::string> username() const;
  void setUsername(std::optional<std::string> v);
  std::optional<std::string> lastUpdateString() const;
  void setLastUpdateString(std::optional<std::string> v);
  std::optional<std::string> remoteId() const;
  void setRemoteId(std::optional<std::string> v);
  // Read from the keychain once per record; never stored in the database.
  std::optional<std::string> password();
  void setPassword(std::string password);
  bool hasPassword() const;
  std::map<std::string, std::string> attributes() const;

  bool isGroupFolder() const { return type() == MA_Group_Folder; }
  bool isSmartFolder() const { return type() == MA_Smart_Folder; }
  bool isRSSFolder() const { return type() == MA_RSS_Folder; }
  bool isOpenReaderFolder() const { return type() == MA_OpenReader_Folder; }
  bool loadsFullHTML() const { return (flags() & MA_FFlag_LoadFullHTML) != 0; }
  bool isUnsubscribed() const { return (flags() & MA_FFlag_Unsubscribed) != 0; }
  bool isUpdating() const { return (nonPersistedFlags() & MA_FFlag_Updating) != 0; }
  bool isError() const { return (nonPersistedFlags() & MA_FFlag_Error) != 0; }
  bool isSyncedOK() const { return (nonPersistedFlags() & MA_FFlag_Synced) != 0; }

  FolderImage image() const;
  FolderImage standardImage() const { return image(); }
  bool hasCachedImage() const;
  void setImage(const FolderImageData& image);

  // "folder<id>.xml" in the feed-sources folder, for feed subscriptions only.
  std::optional<std::string> feedSourceFilePath() const;

  // The article cache.
  std::shared_ptr<Article> articleFromGuid(const std::string& guid);
  // The cached article without completing the cache first.
  std::shared_ptr<Article> articleInCache(const std::string& guid) const;
  std::optional<std::size_t> indexOfArticle(const Article& article);
  bool createArticle(const std::shared_ptr<Article>& article, const std::vector<std::string>& guidHistory);
  std::vector<std::shared_ptr<Article>> articlesWithFilter(const std::string& filterString);
  std::vector<std::shared_ptr<Article>> articles() { return articlesWithFilter(""); }
  std::vector<ArticleReference> arrayOfUnreadArticlesRefs();
  void markArticlesInCacheRead();
  // Needs a complete cache; false (nothing removed) otherwise.
  bool removeArticleFromCache(const std::string& guid);
  void restoreArticleToCache(const std::shared_ptr<Article>& article);
  void clearCache();
  void ensureCache();
  std::int64_t countOfCachedArticles() const;
  bool isCached() const;
  bool containsBodies() const;
  std::vector<std::string> cachedGuids() const;
  // The platform cache drops an entry: the cache is no longer complete unless
  // the article was deleted anyway.
  void cacheWillEvictObject(const Article& article);

  // The store the record belongs to; set by the store.
  void setStore(std::weak_ptr<Database> store);
  std::shared_ptr<Database> store() const;

 private:
  void storeInCache(const std::shared_ptr<Article>& article);

  mutable std::mutex fieldsMutex_;
  std::int64_t itemId_, parentId_, firstChildId_ = 0, nextSiblingId_ = 0, type_;
  std::int64_t unreadCount_ = 0, childUnreadCount_ = 0;
  std::uint64_t flags_ = 0;
  Date lastUpdate_;
  bool hasPassword_ = false;
  std::map<std::string, std::string> attributes_;
  std::weak_ptr<Database> store_;

  mutable std::recursive_mutex cacheMutex_;
  std::uint64_t nonPersistedFlags_ = 0;
  bool isCached_ = false;
  bool containsBodies_ = false;
  std::unordered_map<std::string, std::shared_ptr<Article>> cachedArticles_;
  std::vector<std::string> cachedGuids_;
};

// Feed icons by the host of the feed's home page, kept in memory and as
// "<key>.tiff" files in the icons folder.
class FolderImageCache {
 public:
  static FolderImageCache& defaultCache();
  void addImage(const FolderImageData& image, const std::string& forURL);
  std::shared_ptr<const FolderImageData> retrieveImage(const std::string& key);
  void initFolderImagesArray();
  // Forget everything and read the icons folder again on next use (tests).
  void reset();

 private:
  std::mutex mutex_;
  std::optional<std::string> imagesCacheFolder_;
  std::unordered_map<std::string, std::shared_ptr<const FolderImageData>> folderImagesArray_;
  bool initializedFolderImagesArray_ = false;
  void initLocked();
};

// A valid TIFF starts with "II*\0" or "MM\0*".
bool isTiffImage(const FolderImageData& data);

}  // namespace velto::news
