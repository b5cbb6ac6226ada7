#pragma once
// The one object through which subscriptions are refreshed: it builds the
// feed requests, runs every request of the refresh machinery on one bounded
// queue, examines, parses and merges fetched feeds on a serial queue, keeps
// the refresh status and the count of new articles, asks for feed
// credentials, follows permanent redirects and fetches folder icons.
//
// Threads: every public operation runs on the main thread; the examination
// and merge of fetched feeds run on the serial refresh queue.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "VeltoRSSFeedReader/fetch/ActivityLog.h"
#include "VeltoRSSFeedReader/fetch/ConnectionQueue.h"
#include "VeltoRSSFeedReader/fetch/PermanentRedirects.h"
#include "VeltoRSSFeedReader/fetch/RequestRecord.h"
#include "VeltoRSSFeedReader/store/Database.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/UrlSession.h"
#include "platform/foundation/WorkQueue.h"

namespace velto::news {

inline constexpr const char* MA_Notify_RefreshStatus = "MA_Notify_RefreshStatus";
inline constexpr const char* MA_Notify_GotAuthenticationForFolder = "MA_Notify_GotAuthenticationForFolder";
inline constexpr const char* MA_Notify_CancelAuthenticationForFolder = "MA_Notify_CancelAuthenticationForFolder";
inline constexpr const char* NSWorkspaceDidWakeNotification = "NSWorkspaceDidWakeNotification";

// Request kinds in the record's "type".
enum RequestKind : std::int64_t { MA_Refresh_Feed = 0, MA_Refresh_FavIcon = 1, MA_Refresh_OpenReaderStream = 2 };

// The credentials sheet (a window of the reader's interface).
class FeedCredentialsPresenter {
 public:
  virtual ~FeedCredentialsPresenter() = default;
  virtual bool isVisible() const = 0;
  // Shows the sheet; the answer comes as "MA_Notify_GotAuthenticationForFolder"
  // or "MA_Notify_CancelAuthenticationForFolder" with the folder.
  virtual void credentialsForFolder(const std::shared_ptr<Folder>& folder) = 0;
};

// What the refresh hands to the Open Reader client.
class OpenReaderClient {
 public:
  virtual ~OpenReaderClient() = default;
  virtual void refreshFeed(const std::shared_ptr<Folder>& folder, const ActivityItemPtr& log,
                           bool shouldIgnoreArticleLimit) = 0;
  virtual void resetCountOfNewArticles() = 0;
  virtual void loadSubscriptions() = 0;
};

struct RefreshEnvironment {
  // The store (fetch::database() when null).
  std::function<Database*()> database;
  std::shared_ptr<FeedCredentialsPresenter> credentials;
  std::shared_ptr<OpenReaderClient> openReader;
  // Turns icon bytes into the store's icon format (16 by 16); nothing for data
  // that is no image. The desktop layer installs a decoder; without one only
  // TIFF data is taken as it is.
  std::function<std::optional<FolderImageData>(const std::string& data)> imageConverter;
  // Overrides of the permanent-redirect rules (timers, probe host, address).
  std::function<void(PermanentRedirects::Environment&)> adjustRedirects;
  // Overrides of the URL session (time-outs in tests).
  std::function<void(UrlSessionConfiguration&)> adjustSession;
};

class RefreshManager {
 public:
  static RefreshManager& sharedManager();
  explicit RefreshManager(RefreshEnvironment environment = {});
  ~RefreshManager();
  RefreshManager(const RefreshManager&) = delete;
  RefreshManager& operator=(const RefreshManager&) = delete;

  using FolderList = std::vector<std::shared_ptr<Folder>>;

  // ---- refresh queue and feed requests
  void refreshSubscriptions(const FolderList& folders, bool ignoringSubscriptionStatus);
  void refreshSubscriptionsAfterDelete(const FolderList& f, bool ignoring) { refreshSubscriptions(f, ignoring); }
  void refreshSubscriptionsAfterSubscribe(const FolderList& f, bool ignoring) { refreshSubscriptions(f, ignoring); }
  void refreshSubscriptionsAfterUnsubscribe(const FolderList& f, bool ignoring) { refreshSubscriptions(f, ignoring); }
  void refreshSubscriptionsAfterMerge(const FolderList& f, bool ignoring) { refreshSubscriptions(f, ignoring); }
  void refreshSubscriptionsAfterRefresh(const FolderList& f, bool ignoring) { refreshSubscriptions(f, ignoring); }
  void refreshSubscriptionsAfterRefreshAll(const FolderList& folders, bool ignoringSubscriptionStatus);
  void forceRefreshSubscriptionForFolders(const FolderList& folders);
  bool isRefreshingFolder(const std::shared_ptr<Folder>& folder, std::int64_t ofType) const;
  void pumpSubscriptionRefresh(const std::shared_ptr<Folder>& folder, bool shouldForceRefresh);
  void refreshFeed(const std::shared_ptr<Folder>& folder, const std::string& fromURL, const ActivityItemPtr& withLog,
                   bool shouldForceRefresh);
  ConnectionOperationPtr addConnection(UrlRequest request, std::function<void(UrlResult)> completionHandler);
  void suspendConnectionsQueue();
  void resumeConnectionsQueue();
  bool isConnecting() const;
  void cancelAll();
  std::uint64_t countOfNewArticles() const { return countOfNewArticles_.load(); }
  std::string statusMessage() const;
  void setStatusMessage(std::string message);
  void updateStatus();
  void finishConnectionQueue();
  void getCredentialsForFolder();
  const FolderList& authQueue() const { return authQueue_; }
  void setFolderErrorFlag(const std::shared_ptr<Folder>& folder, bool flag);
  void setFolderUpdatingFlag(const std::shared_ptr<Folder>& folder, bool flag);
  bool hasStarted() const { return hasStarted_; }
  UrlSession& urlSession() { return *urlSession_; }

  // ---- responses and merge
  void folderRefreshFailed(const UrlRequest& request, const UrlError& error);
  void folderRefreshCompleted(const UrlRequest& request, const std::optional<UrlResponse>& response, std::string data);
  // The record of one fetched feed, examined on the serial refresh queue.
  struct RefreshRecord {
    std::shared_ptr<Folder> folder;
    ActivityItemPtr log;
    std::string url;
    std::string data;
    std::string lastModifiedString;
    std::vector<std::string> metaRefreshTrail;  // addresses a meta refresh already led through
  };
  void finalizeFolderRefresh(const RefreshRecord& record);
  // The target of a meta refresh in an HTML page, or nothing.
  static std::optional<std::string> getRedirectURL(std::string_view data);
  void syncFinishedForFolder(const std::shared_ptr<Folder>& folder);
  static constexpr std::size_t maximumMetaRefreshHops = 5;

  // ---- permanent redirects and folder icons
  PermanentRedirects& permanentRedirects() { return *redirects_; }
  void handleDidWake();
  void refreshFolderIconCacheForSubscriptions(const FolderList& folders);
  void refreshFavIconForFolder(const std::shared_ptr<Folder>& folder);
  void pumpFolderIconRefresh(const std::shared_ptr<Folder>& folder);

  // What the application installs once its windows and the Open Reader client exist.
  void setCredentialsPresenter(std::shared_ptr<FeedCredentialsPresenter> presenter) {
    env_.credentials = std::move(presenter);
  }
  void setOpenReaderClient(std::shared_ptr<OpenReaderClient> client) { env_.openReader = std::move(client); }
  void setImageConverter(std::function<std::optional<FolderImageData>(const std::string&)> converter) {
    env_.imageConverter = std::move(converter);
  }

  // Waits (running the main queue) until no request and no merge is pending.
  bool waitUntilIdle(std::chrono::milliseconds timeout);

 private:
  Database* db() const;
  void refreshFeed(const std::shared_ptr<Folder>& folder, const std::string& fromURL, const ActivityItemPtr& withLog,
                   bool shouldForceRefresh, std::vector<std::string> metaRefreshTrail);
  void examineResponse(RefreshRecord record, int status);
  void connectionFinished();
  void mergeFinished();
  void scheduleFinishCheck();
  void onMain(std::function<void()> task);
  std::string logNameForFolder(const std::shared_ptr<Folder>& folder) const;
  // Hands a group's children to `visit`, unless the group is being visited
  // already: a damaged stored tree may hold a cycle of groups.
  void visitGroup(const std::shared_ptr<Folder>& group, const std::function<void(const FolderList&)>& visit);
  void removeFromAuthQueue(const std::shared_ptr<Folder>& folder);
  // Appends the folder unless it waits already, then asks for the next credentials.
  void queueForCredentials(const std::shared_ptr<Folder>& folder);
  void handleWillDeleteFolder(const Notification& notification);
  void handleChallenge(UrlSessionTask& task, const UrlAuthenticationChallenge& challenge, UrlAuthenticationAnswer& answer);

  RefreshEnvironment env_;
  std::unique_ptr<UrlSession> urlSession_;
  std::unique_ptr<ConnectionQueue> networkQueue_;
  std::unique_ptr<PermanentRedirects> redirects_;
  std::atomic<std::uint64_t> countOfNewArticles_{0};
  std::atomic<int> pendingMerges_{0};
  FolderList authQueue_;
  std::vector<std::int64_t> groupsInVisit_;
  bool hasStarted_ = false;
  bool finishScheduled_ = false;
  std::string statusMessageDuringRefresh_;
  mutable std::mutex statusMutex_;
  std::string statusMessage_;
  std::vector<NotificationCenter::Token> observers_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
  std::unique_ptr<WorkQueue> queue_;  // last: stopped first
};

}  // namespace velto::news
