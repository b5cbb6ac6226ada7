// Folder icons: "favicon.ico" at the root of a subscription's home page.
#include "VeltoRSSFeedReader/fetch/FetchSettings.h"
#include "VeltoRSSFeedReader/fetch/RefreshManager.h"
#include "VeltoRSSFeedReader/store/StringExtensions.h"
#include "platform/foundation/MainQueue.h"

namespace velto::news {
namespace {

// Log text for a received size, e.g. 512 gives "512 bytes".
std::string byteCount(std::size_t bytes) { return std::to_string(bytes) + " bytes"; }

}  // namespace

// Groups are entered through visitGroup, which skips a group already being visited, and each RSS
// or Open Reader folder gets its icon check posted to the main queue rather than run at once.
void RefreshManager::refreshFolderIconCacheForSubscriptions(const FolderList& folders) {
  statusMessageDuringRefresh_ = "Refreshing folder images...";
  for (const auto& folder : folders) {
    if (!folder) continue;
    if (folder->type() == MA_Group_Folder) {
      visitGroup(folder, [this](const FolderList& children) { refreshFolderIconCacheForSubscriptions(children); });
    } else if (folder->type() == MA_RSS_Folder || folder->type() == MA_OpenReader_Folder) {
      onMain([this, folder] { refreshFavIconForFolder(folder); });
    }
  }
}

// For feed folders, a home page with no cached image starts a fetch unless a favicon request for
// the folder is already queued; otherwise the check-for-image flag is cleared, since nothing will
// be fetched.
void RefreshManager::refreshFavIconForFolder(const std::shared_ptr<Folder>& folder) {
  if (folder->type() == MA_RSS_Folder || folder->type() == MA_OpenReader_Folder) {
    std::string home = folder->homePage();
    if (!NSString::isBlank(home) && !folder->hasCachedImage()) {
      if (!isRefreshingFolder(folder, MA_Refresh_FavIcon)) pumpFolderIconRefresh(folder);
    } else if (Database* store = db()) {
      store->clearFlag(MA_FFlag_CheckForImage, folder->itemId());
    }
    return;
  }
  // Folders of other types skip the home-page test; pumpFolderIconRefresh still drops any address
  // that is not a web one.
  if (!isRefreshingFolder(folder, MA_Refresh_FavIcon)) pumpFolderIconRefresh(folder);
}

void RefreshManager::pumpFolderIconRefresh(const std::shared_ptr<Folder>& folder) {
  // The home page comes from the feed: only a web site is asked for its icon,
  // never a local file or device that a feed names (file:///dev/zero#).
  std::string site = siteBaseURL(NSString::trim(folder->homePage()));
  if (!isWebAddress(site)) {
    if (Database* store = db()) store->clearFlag(MA_FFlag_CheckForImage, folder->itemId());
    return;
  }
  auto log = ActivityLog::defaultLog().itemByName(logNameForFolder(folder));
  log->appendDetail(folder->type() == MA_RSS_Folder ? "Retrieving folder image"
                                                    : "Retrieving folder image for Open Reader Feed");
  UrlRequest request(site + "/favicon.ico");
  // The folder and kind in the user info let isRefreshingFolder find this request in the queue.
  NSMutableURLRequest::setUserInfo(request, UserInfo{{"folder", folder}, {"type", std::int64_t{MA_Refresh_FavIcon}}});
  std::weak_ptr<bool> alive = alive_;
  addConnection(std::move(request), [this, alive, folder, log](UrlResult result) {
    // An expired liveness token means the manager is gone, and the handler stops before touching
    // it.
    if (alive.expired()) return;
    if (result.error) {
      log->appendDetail("Error retrieving RSS Icon: " + result.error->localizedDescription);
    } else {
      // Only an answer from the server clears the updating flag; a transport error leaves it as it
      // was.
      setFolderUpdatingFlag(folder, false);
      int status = result.statusCode();
      if (status == 404) {
        log->appendDetail("RSS Icon not found!");
      } else if (status == 200) {
        std::optional<FolderImageData> image;
        // Without an injected converter the raw bytes are kept only when they already form a TIFF
        // image.
        if (env_.imageConverter) {
          image = env_.imageConverter(result.data);
        } else {
          FolderImageData bytes(result.data.begin(), result.data.end());
          if (isTiffImage(bytes)) image = std::move(bytes);
        }
        // An empty or unconvertible image is logged the same as a 404.
        if (image && !image->empty()) {
          folder->setImage(*image);
          NotificationCenter::defaultCenter().postOnMainThread(MA_Notify_FoldersUpdated, folder->itemId());
          log->appendDetail("Folder image retrieved from " + (result.response ? result.response->url : std::string()));
          log->appendDetail(byteCount(result.data.size()) + " received");
        } else {
          log->appendDetail("RSS Icon not found!");
        }
      } else {
        log->appendDetail("HTTP code " + std::to_string(status) + " reported from server");
      }
    }
    // Reached on every outcome, so the check-for-image flag never stays set after an error.
    if (Database* store = db()) store->clearFlag(MA_FFlag_CheckForImage, folder->itemId());
  });
}

}  // namespace velto::news
