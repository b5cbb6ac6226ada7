/*
 * Folder holds one node of the folder tree: item, parent, first-child and next-sibling ids, a
 * type, unread counts and flags, and a string attribute map, most of them behind fieldsMutex_. It
 * also keeps a per-folder article cache behind cacheMutex_, made of a guid-to-article map plus an
 * ordered guid list, which loads lazily from the Database it reaches through a weak pointer.
 * Articles enter the cache through ensureCache, createArticle, articlesWithFilter and
 * restoreArticleToCache, and leave through removeArticleFromCache and cacheWillEvictObject. The
 * password moves between the attributes and the keychain on first use. FolderImageCache is a
 * process-wide set of feed icons keyed by a path-safe host name; it is read once from the images
 * folder and written back as TIFF files.
 */
#include "VeltoRSSFeedReader/store/Folder.h"

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "VeltoRSSFeedReader/store/Database.h"
#include "VeltoRSSFeedReader/store/StoreSettings.h"
#include "VeltoRSSFeedReader/store/StringExtensions.h"
#include "platform/core/Log.h"

namespace fs = std::filesystem;

namespace velto::news {

namespace {
// Keys of the single attributes_ map, which holds every text property of the folder, including a
// cached password.
const char* const kName = "Name";
const char* const kFeedDescription = "FeedDescription";
const char* const kHomePage = "HomePage";
const char* const kFeedURL = "FeedURL";
const char* const kUsername = "Username";
const char* const kPassword = "Password";
const char* const kLastUpdateString = "LastUpdateString";
const char* const kRemoteId = "remoteId";
}  // namespace

Folder::Folder(std::int64_t itemId, std::int64_t parentId, std::optional<std::string> name, std::int64_t type)
    : itemId_(itemId), parentId_(parentId), type_(type), lastUpdate_(distantPast()) {
  // A null name leaves the key absent, so name() later gives nothing rather than an empty string.
  if (name) attributes_[kName] = *name;
}

std::shared_ptr<Folder> Folder::initWithId(std::int64_t itemId, std::int64_t parentId,
                                           std::optional<std::string> name, std::int64_t type) {
  return std::make_shared<Folder>(itemId, parentId, std::move(name), type);
}

std::string Folder::description() const {
  return "Folder id " + std::to_string(itemId()) + " (" + name().value_or("(null)") + ")";
}

// Only ASCII A–Z are folded to lower case; other code points compare by value. For example,
// "apple" against "Banana" compares 'a' (97) with 'b' (98) and gives -1. When one name is a prefix
// of the other, the shorter sorts first, so "ab" against "abc" gives -1.
int Folder::folderNameCompare(const Folder& other) const {
  std::string a = name().value_or(""), b = other.name().value_or("");
  std::u32string x = toUtf32(a), y = toUtf32(b);
  auto lower = [](char32_t c) { return (c >= 'A' && c <= 'Z') ? c + 32 : c; };
  for (std::size_t i = 0; i < std::min(x.size(), y.size()); ++i) {
    char32_t cx = lower(x[i]), cy = lower(y[i]);
    if (cx != cy) return cx < cy ? -1 : 1;
  }
  if (x.size() == y.size()) return 0;
  return x.size() < y.size() ? -1 : 1;
}

// The order is reversed, so the larger id sorts first: 7 against 3 gives -1.
int Folder::folderIDCompare(const Folder& other) const {
  std::int64_t a = itemId(), b = other.itemId();
  if (a > b) return -1;
  if (a < b) return 1;
  return 0;
}

// Generates a getter and setter pair that each take fieldsMutex_ for the single member they touch.
#define VELTO_FOLDER_FIELD(Type, getter, setter, member) \
  Type Folder::getter() const {                          \
    std::lock_guard lock(fieldsMutex_);                  \
    return member;                                       \
  }                                                      \
  void Folder::setter(Type v) {                          \
    std::lock_guard lock(fieldsMutex_);                  \
    member = v;                                          \
  }

VELTO_FOLDER_FIELD(std::int64_t, itemId, setItemId, itemId_)
VELTO_FOLDER_FIELD(std::int64_t, parentId, setParentId, parentId_)
VELTO_FOLDER_FIELD(std::int64_t, firstChildId, setFirstChildId, firstChildId_)
VELTO_FOLDER_FIELD(std::int64_t, nextSiblingId, setNextSiblingId, nextSiblingId_)
VELTO_FOLDER_FIELD(std::int64_t, type, setType, type_)
VELTO_FOLDER_FIELD(Date, lastUpdate, setLastUpdate, lastUpdate_)
#undef VELTO_FOLDER_FIELD

std::int64_t Folder::unreadCount() const {
  std::lock_guard lock(fieldsMutex_);
  return unreadCount_;
}

bool Folder::setUnreadCount(std::int64_t count) {
  // A negative count is logged and refused, and the previous count stays.
  if (count < 0) {
    log::error("Attempting to set a negative unread count on folder " + name().value_or("(null)"));
    return false;
  }
  std::lock_guard lock(fieldsMutex_);
  unreadCount_ = count;
  return true;
}

std::int64_t Folder::childUnreadCount() const {
  std::lock_guard lock(fieldsMutex_);
  return childUnreadCount_;
}

bool Folder::setChildUnreadCount(std::int64_t count) {
  if (count < 0) {
    log::error("Attempting to set a negative unread count on folder " + name().value_or("(null)"));
    return false;
  }
  std::lock_guard lock(fieldsMutex_);
  childUnreadCount_ = count;
  return true;
}

std::uint64_t Folder::flags() const {
  std::lock_guard lock(fieldsMutex_);
  return flags_;
}
void Folder::setFlag(std::uint64_t mask) {
  std::lock_guard lock(fieldsMutex_);
  flags_ |= mask;
}
void Folder::clearFlag(std::uint64_t mask) {
  std::lock_guard lock(fieldsMutex_);
  flags_ &= ~mask;
}
// Non-persisted flags are guarded by cacheMutex_, not fieldsMutex_ like flags_.
std::uint64_t Folder::nonPersistedFlags() const {
  std::lock_guard lock(cacheMutex_);
  return nonPersistedFlags_;
}
void Folder::setNonPersistedFlag(std::uint64_t mask) {
  std::lock_guard lock(cacheMutex_);
  nonPersistedFlags_ |= mask;
}
void Folder::clearNonPersistedFlag(std::uint64_t mask) {
  std::lock_guard lock(cacheMutex_);
  nonPersistedFlags_ &= ~mask;
}

namespace {

std::optional<std::string> lookup(const std::map<std::string, std::string>& a, const char* key) {
  auto it = a.find(key);
  if (it == a.end()) return std::nullopt;
  return it->second;
}

// A null value erases the key instead of storing an empty string, so the getter then gives
// nothing.
void assign(std::map<std::string, std::string>& a, const char* key, std::optional<std::string> v) {
  if (v) {
    a[key] = std::move(*v);
  } else {
    a.erase(key);
  }
}

}  // namespace

// Generates a getter and setter for one attribute key, both under fieldsMutex_.
#define VELTO_FOLDER_ATTRIBUTE(getter, setter, key)        \
  std::optional<std::string> Folder::getter() const {      \
    std::lock_guard lock(fieldsMutex_);                    \
    return lookup(attributes_, key);                       \
  }                                                        \
  void Folder::setter(std::optional<std::string> v) {      \
    std::lock_guard lock(fieldsMutex_);                    \
    assign(attributes_, key, std::move(v));                \
  }

VELTO_FOLDER_ATTRIBUTE(name, setName, kName)
VELTO_FOLDER_ATTRIBUTE(feedURL, setFeedURL, kFeedURL)
VELTO_FOLDER_ATTRIBUTE(username, setUsername, kUsername)
VELTO_FOLDER_ATTRIBUTE(lastUpdateString, setLastUpdateString, kLastUpdateString)
VELTO_FOLDER_ATTRIBUTE(remoteId, setRemoteId, kRemoteId)
#undef VELTO_FOLDER_ATTRIBUTE

std::string Folder::feedDescription() const {
  std::lock_guard lock(fieldsMutex_);
  return lookup(attributes_, kFeedDescription).value_or("");
}
void Folder::setFeedDescription(std::optional<std::string> v) {
  std::lock_guard lock(fieldsMutex_);
  // Unlike the macro attributes, a null value is stored as an empty string, and the getter gives
  // "" when the key is absent.
  attributes_[kFeedDescription] = v.value_or("");
}
std::string Folder::homePage() const {
  std::lock_guard lock(fieldsMutex_);
  return lookup(attributes_, kHomePage).value_or("");
}
void Folder::setHomePage(std::optional<std::string> v) {
  std::lock_guard lock(fieldsMutex_);
  attributes_[kHomePage] = v.value_or("");
}

// Returns a copy, so the caller can read it without holding the lock.
std::map<std::string, std::string> Folder::attributes() const {
  std::lock_guard lock(fieldsMutex_);
  return attributes_;
}

bool Folder::hasPassword() const {
  std::lock_guard lock(fieldsMutex_);
  return hasPassword_;
}

// The keychain is looked up once. The lock is dropped during the lookup so other field access is
// not held up.
std::optional<std::string> Folder::password() {
  std::optional<std::string> user, url;
  {
    std::lock_guard lock(fieldsMutex_);
    if (hasPassword_) return lookup(attributes_, kPassword);
    user = lookup(attributes_, kUsername);
    url = lookup(attributes_, kFeedURL);
  }
  std::optional<std::string> found;
  // The keychain is only asked when both username and feed URL are known.
  if (user && url) found = settings::getPasswordFromKeychain(*user, *url);
  std::lock_guard lock(fieldsMutex_);
  // hasPassword_ is checked again because setPassword may have run while the lock was released; in
  // that case its value wins. The flag is set even when nothing was found, so later calls skip the
  // keychain.
  if (!hasPassword_) {
    if (found) attributes_[kPassword] = *found;
    hasPassword_ = true;
  }
  return lookup(attributes_, kPassword);
}

void Folder::setPassword(std::string password) {
  auto user = username();
  auto url = feedURL();
  // The keychain is written only when both username and feed URL are known. The in-memory copy
  // below is set either way.
  if (user && url) settings::setPasswordInKeychain(password, *user, *url);
  std::lock_guard lock(fieldsMutex_);
  attributes_[kPassword] = std::move(password);
  hasPassword_ = true;
}

namespace {

// The icon key is the home page's host, made into a valid path, so feeds sharing a host share one
// icon.
std::string iconKey(const std::string& homePage) { return NSString::convertStringToValidPath(NSString::host(homePage)); }

}  // namespace

FolderImage Folder::image() const {
  switch (type()) {
    case MA_Smart_Folder:
    case MA_Search_Folder:
      return {"smartFolder", nullptr};
    case MA_Group_Folder:
      return {"rssFolder", nullptr};
    case MA_Trash_Folder:
      return {"trashFolder", nullptr};
    case MA_RSS_Folder:
    case MA_OpenReader_Folder: {
      std::string standard = type() == MA_RSS_Folder ? "rssFeedNew" : "googleFeed";
      // The second member is null when no icon has been cached for this home page.
      auto icon = FolderImageCache::defaultCache().retrieveImage(iconKey(homePage()));
      return {standard, icon};
    }
    default:
      return {"smallFolder", nullptr};
  }
}

bool Folder::hasCachedImage() const {
  if (!isRSSFolder() && !isOpenReaderFolder()) return false;
  // Folders without a feed URL never report a cached icon, even if their home page host has one.
  if (!feedURL()) return false;
  return FolderImageCache::defaultCache().retrieveImage(iconKey(homePage())) != nullptr;
}

void Folder::setImage(const FolderImageData& image) {
  // Empty data, and folders without a feed URL, store nothing.
  if (image.empty() || !feedURL()) return;
  FolderImageCache::defaultCache().addImage(image, iconKey(homePage()));
}

std::optional<std::string> Folder::feedSourceFilePath() const {
  if (type() != MA_RSS_Folder) return std::nullopt;
  // For example, item 42 gives "<feedSourcesFolder>/folder42.xml"; other folder types get nothing.
  return (fs::path(settings::feedSourcesFolder()) / ("folder" + std::to_string(itemId()) + ".xml")).string();
}

void Folder::setStore(std::weak_ptr<Database> store) {
  std::lock_guard lock(fieldsMutex_);
  store_ = std::move(store);
}

// Gives null once the Database is gone; the cache and article methods then return early or empty.
std::shared_ptr<Database> Folder::store() const {
  std::lock_guard lock(fieldsMutex_);
  return store_.lock();
}

// ---------------------------------------------------------------- article cache

void Folder::storeInCache(const std::shared_ptr<Article>& article) {
  // Callers hold cacheMutex_. The map keeps the newest object for each guid, and the guid list
  // gains an entry only when the guid is missing from it, so each guid appears once.
  std::string guid = article->guid();
  auto [it, inserted] = cachedArticles_.insert_or_assign(guid, article);
  (void)it;
  if (inserted || std::find(cachedGuids_.begin(), cachedGuids_.end(), guid) == cachedGuids_.end()) {
    cachedGuids_.push_back(guid);
  }
}

// A folder without a store stays uncached, and the next call tries again. This builds only a
// minimal cache, without setting containsBodies_, so articlesWithFilter still reads full articles
// from the store.
void Folder::ensureCache() {
  std::lock_guard lock(cacheMutex_);
  if (isCached_) return;
  auto db = store();
  if (!db) return;
  // Rebuilt from empty, so every guid is listed once.
  cachedArticles_.clear();
  cachedGuids_.clear();
  for (const auto& article : db->minimalCacheForFolder(itemId())) storeInCache(article);
  isCached_ = true;
}

// Builds the cache first if needed, unlike articleInCache, which gives null while the cache is not
// built.
std::shared_ptr<Article> Folder::articleFromGuid(const std::string& guid) {
  std::lock_guard lock(cacheMutex_);
  ensureCache();
  auto it = cachedArticles_.find(guid);
  return it == cachedArticles_.end() ? nullptr : it->second;
}

std::shared_ptr<Article> Folder::articleInCache(const std::string& guid) const {
  std::lock_guard lock(cacheMutex_);
  auto it = cachedArticles_.find(guid);
  return it == cachedArticles_.end() ? nullptr : it->second;
}

// The position follows the order of cachedGuids_, which is the order articles were added.
std::optional<std::size_t> Folder::indexOfArticle(const Article& article) {
  std::lock_guard lock(cacheMutex_);
  ensureCache();
  auto it = std::find(cachedGuids_.begin(), cachedGuids_.end(), article.guid());
  if (it == cachedGuids_.end()) return std::nullopt;
  return static_cast<std::size_t>(it - cachedGuids_.begin());
}

// An existing guid is rewritten in place when updates are enabled. A guid found in guidHistory is
// refused. Otherwise the article is stored and cached with status 1. False means nothing was
// stored.
bool Folder::createArticle(const std::shared_ptr<Article>& article, const std::vector<std::string>& guidHistory) {
  std::lock_guard lock(cacheMutex_);
  auto db = store();
  if (!db) return false;
  // The cache must be complete before the guid check below, or an article already in the store
  // would be stored a second time.
  ensureCache();
  // Storing the article and counting it are one step for the store's other users.
  auto storeLock = db->lockState();
  std::string guid = article->guid();
  auto it = cachedArticles_.find(guid);
  if (it != cachedArticles_.end()) {
    auto existing = it->second;
    // Articles marked deleted, or already cached while CheckForUpdatedArticles is off, are not
    // rewritten.
    if (existing->isDeleted()) return false;
    if (!settings::boolForKey("CheckForUpdatedArticles")) return false;
    if (!db->updateArticle(existing, itemId(), article)) return false;
    // The store counted the rows the rewrite made unread.
    if (existing->isRead()) {
      article->setStatus(1);
      existing->markRead(false);
    } else {
      article->setStatus(2);
    }
    return true;
  }
  if (std::find(guidHistory.begin(), guidHistory.end(), guid) != guidHistory.end()) return false;
  // Stores the rows and counts an unread article in one step.
  if (!db->storeNewArticle(*this, article)) return false;
  article->setStatus(1);
  article->setStore(db);
  storeInCache(article);
  return true;
}

// A non-empty filter always queries the store and bypasses the cache. A group folder gathers its
// children's articles recursively. Other folders use the cache only when it holds full articles;
// otherwise they read from the store.
std::vector<std::shared_ptr<Article>> Folder::articlesWithFilter(const std::string& filterString) {
  auto db = store();
  if (!db) return {};
  // A failed query gives an empty list.
  if (!filterString.empty()) return db->arrayOfArticles(itemId(), filterString).value_or(std::vector<std::shared_ptr<Article>>());
  if (isGroupFolder()) {
    std::vector<std::shared_ptr<Article>> all;
    for (const auto& child : db->arrayOfFolders(itemId())) {
      // A child that is also an ancestor closes a cycle of a damaged tree.
      if (db->isAncestorOrSelf(itemId(), child->itemId())) continue;
      auto part = child->articlesWithFilter("");
      all.insert(all.end(), part.begin(), part.end());
    }
    return all;
  }
  std::lock_guard lock(cacheMutex_);
  // A cache from ensureCache lacks containsBodies_, so it falls through to the store read.
  if (isCached_ && containsBodies_) {
    std::vector<std::shared_ptr<Article>> result;
    result.reserve(cachedGuids_.size());
    for (const auto& guid : cachedGuids_) {
      auto it = cachedArticles_.find(guid);
      // A guid that is listed but missing from the map marks the cache invalid and returns the
      // articles gathered so far; the next call reloads from the store.
      if (it == cachedArticles_.end()) {
        log::error("Bug retrieving from cache in folder " + std::to_string(itemId()) + " : after " +
                   std::to_string(result.size()) + " insertions of " + std::to_string(cachedGuids_.size()) +
                   ", guid " + guid);
        isCached_ = false;
        containsBodies_ = false;
        return result;
      }
      result.push_back(it->second);
    }
    return result;
  }
  auto read = db->arrayOfArticles(itemId(), std::string()).value_or(std::vector<std::shared_ptr<Article>>());
  // Only feed folders keep the fresh read as their cache, now with bodies. Other folder types
  // return it uncached.
  if (isRSSFolder() || isOpenReaderFolder()) {
    isCached_ = false;
    containsBodies_ = false;
    cachedArticles_.clear();
    cachedGuids_.clear();
    for (const auto& article : read) storeInCache(article);
    isCached_ = true;
    containsBodies_ = true;
  }
  return read;
}

std::vector<ArticleReference> Folder::arrayOfUnreadArticlesRefs() {
  std::unique_lock lock(cacheMutex_);
  // While the cache is not built, the lock is released before the store is queried.
  if (!isCached_) {
    lock.unlock();
    auto db = store();
    if (!db) return {};
    return db->arrayOfUnreadArticlesRefs(itemId()).value_or(std::vector<ArticleReference>());
  }
  std::vector<ArticleReference> refs;
  // The walk goes from the end of the guid list and stops once it has found as many unread
  // articles as unreadCount. For example, with a count of 2 it stops at the second unread article;
  // a count of 0 gives an empty list.
  auto wanted = static_cast<std::size_t>(std::max<std::int64_t>(unreadCount(), 0));
  for (auto it = cachedGuids_.rbegin(); it != cachedGuids_.rend() && refs.size() < wanted; ++it) {
    auto found = cachedArticles_.find(*it);
    if (found != cachedArticles_.end() && !found->second->isRead()) {
      refs.push_back(ArticleReference::makeReference(*found->second));
    }
  }
  return refs;
}

void Folder::markArticlesInCacheRead() {
  std::lock_guard lock(cacheMutex_);
  std::int64_t remaining = unreadCount();
  // An unread count of 0 removes the limit, so every cached unread article is marked read. A count
  // of 3 stops after three, walking from the end of the list.
  bool all = remaining == 0;
  for (auto it = cachedGuids_.rbegin(); it != cachedGuids_.rend(); ++it) {
    if (!all && remaining <= 0) break;
    auto found = cachedArticles_.find(*it);
    if (found != cachedArticles_.end() && !found->second->isRead()) {
      found->second->markRead(true);
      --remaining;
    }
  }
}

bool Folder::removeArticleFromCache(const std::string& guid) {
  std::lock_guard lock(cacheMutex_);
  if (!isCached_) {
    // Refused and logged while the cache is not built, because the guid list is then incomplete.
    log::error("Folder's cache of articles should be initialized before removeArticleFromCache can be used");
    return false;
  }
  auto it = cachedArticles_.find(guid);
  if (it != cachedArticles_.end()) {
    auto article = it->second;
    cachedArticles_.erase(it);
    // The guid is taken out of the list by cacheWillEvictObject, which may also invalidate the
    // cache.
    cacheWillEvictObject(*article);
  } else {
    // A guid listed without a map entry is still removed from the list.
    std::erase(cachedGuids_, guid);
  }
  return true;
}

void Folder::restoreArticleToCache(const std::shared_ptr<Article>& article) {
  std::lock_guard lock(cacheMutex_);
  storeInCache(article);
  // An article without a created date marks the cache as no longer holding full articles, so the
  // next articlesWithFilter reads from the store.
  if (!article->createdDate()) containsBodies_ = false;
}

void Folder::clearCache() {
  std::lock_guard lock(cacheMutex_);
  cachedArticles_.clear();
  cachedGuids_.clear();
  isCached_ = false;
  containsBodies_ = false;
}

void Folder::cacheWillEvictObject(const Article& article) {
  std::lock_guard lock(cacheMutex_);
  // Losing an article that is not deleted leaves the cache incomplete, so it must reload. A
  // deleted one can go without invalidating it.
  if (isCached_ && !article.isDeleted()) {
    isCached_ = false;
    containsBodies_ = false;
  }
  std::erase(cachedGuids_, article.guid());
}

std::int64_t Folder::countOfCachedArticles() const {
  std::lock_guard lock(cacheMutex_);
  // -1 tells an unbuilt cache apart from an empty one, which gives 0.
  return isCached_ ? static_cast<std::int64_t>(cachedGuids_.size()) : -1;
}

bool Folder::isCached() const {
  std::lock_guard lock(cacheMutex_);
  return isCached_;
}

bool Folder::containsBodies() const {
  std::lock_guard lock(cacheMutex_);
  return containsBodies_;
}

std::vector<std::string> Folder::cachedGuids() const {
  std::lock_guard lock(cacheMutex_);
  return cachedGuids_;
}

// ---------------------------------------------------------------- icons

bool isTiffImage(const FolderImageData& d) {
  // Checks the TIFF header: "II" followed by 42, 0 (little-endian) or "MM" followed by 0, 42
  // (big-endian). Data shorter than 8 bytes never passes.
  return d.size() >= 8 && ((d[0] == 'I' && d[1] == 'I' && d[2] == 42 && d[3] == 0) ||
                           (d[0] == 'M' && d[1] == 'M' && d[2] == 0 && d[3] == 42));
}

// Built on first use and shared by every Folder.
FolderImageCache& FolderImageCache::defaultCache() {
  static FolderImageCache cache;
  return cache;
}

// After a reset, the next access reads the images folder again.
void FolderImageCache::reset() {
  std::lock_guard lock(mutex_);
  folderImagesArray_.clear();
  imagesCacheFolder_.reset();
  initializedFolderImagesArray_ = false;
}

void FolderImageCache::initFolderImagesArray() {
  std::lock_guard lock(mutex_);
  initLocked();
}

// Callers hold mutex_. It runs once until reset(); the flag is set even when the folder is
// unusable, so a failure is not retried.
void FolderImageCache::initLocked() {
  if (initializedFolderImagesArray_) return;
  std::string folder = settings::imagesFolder();
  imagesCacheFolder_ = folder;
  std::error_code ec;
  if (fs::is_directory(folder, ec)) {
    for (const auto& entry : fs::directory_iterator(folder, ec)) {
      if (entry.path().extension() != ".tiff") continue;
      std::ifstream in(entry.path(), std::ios::binary);
      FolderImageData data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
      // Files with a .tiff name but no TIFF header are skipped.
      if (!isTiffImage(data)) continue;
      // The file stem becomes the key, matching the name addImage writes.
      std::string key = NSString::convertStringToValidPath(entry.path().stem().string());
      folderImagesArray_[key] = std::make_shared<const FolderImageData>(std::move(data));
    }
  } else if (fs::exists(folder, ec)) {
    log::warning("The file at " + folder + " is not a directory. Will not cache folder images in this session.");
    imagesCacheFolder_.reset();
  } else if (!fs::create_directories(folder, ec) || ec) {
    log::warning("Cannot create image cache at " + folder + ". Will not cache folder images in this session.");
    imagesCacheFolder_.reset();
  }
  initializedFolderImagesArray_ = true;
}

// The in-memory copy is always replaced. The disk copy is written only when the folder is usable
// and the data is TIFF, and it overwrites any file already there.
void FolderImageCache::addImage(const FolderImageData& image, const std::string& forURL) {
  std::lock_guard lock(mutex_);
  initLocked();
  folderImagesArray_[forURL] = std::make_shared<const FolderImageData>(image);
  if (imagesCacheFolder_ && isTiffImage(image)) {
    std::ofstream out(fs::path(*imagesCacheFolder_) / (forURL + ".tiff"), std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(image.data()), static_cast<std::streamsize>(image.size()));
  }
}

// Gives null for an unknown key.
std::shared_ptr<const FolderImageData> FolderImageCache::retrieveImage(const std::string& key) {
  std::lock_guard lock(mutex_);
  initLocked();
  auto it = folderImagesArray_.find(key);
  return it == folderImagesArray_.end() ? nullptr : it->second;
}

}  // namespace velto::news
