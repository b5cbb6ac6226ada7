/*
 * Runs feed and favicon refreshes for the folder tree. Folder lists are walked, groups
 * recursively, and each feed folder becomes a request on a ConnectionQueue over one UrlSession,
 * tagged in its user info with folder, log and kind so the queue can be searched per folder. A
 * refresh counts as running from its first request until the queue is empty and pendingMerges_ is
 * zero, checked after a short delay. Basic or Digest challenges use stored credentials or queue
 * the folder for a prompt, and 301s of feed requests go to PermanentRedirects. Every callback
 * holds a weak copy of alive_ and does nothing once the manager is destroyed.
 */
#include "VeltoRSSFeedReader/fetch/RefreshManager.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>

#include <algorithm>
#include <cstdlib>

#include "VeltoRSSFeedReader/fetch/FetchSettings.h"
#include "VeltoRSSFeedReader/store/StringExtensions.h"
#include "platform/foundation/MainQueue.h"

namespace velto::news {
namespace {

// Feed types are preferred at full weight, XHTML at 0.9, HTML at 0.8 and anything else at 0.5.
constexpr const char* kAccept =
    "application/rss+xml,application/rdf+xml,application/atom+xml,text/xml,application/xml,application/xhtml+xml;"
    "q=0.9,text/html;q=0.8,*/*;q=0.5";

bool startsWith(std::string_view s, std::string_view p) { return s.substr(0, p.size()) == p; }

// Only a leading "~" is replaced: "~/feeds/a.xml" with HOME "/home/u" gives "/home/u/feeds/a.xml";
// with HOME unset it gives "/feeds/a.xml".
std::string expandTilde(const std::string& path) {
  if (path.empty() || path[0] != '~') return path;
  const char* home = std::getenv("HOME");
  return std::string(home ? home : "") + path.substr(1);
}

// The address a folder's feed URL text stands for.
std::string requestAddress(const std::string& feedURL) {
  if (startsWith(feedURL, "file://")) return "file://" + expandTilde(feedURL.substr(7));
  if (startsWith(feedURL, "feed://")) return "http://" + feedURL.substr(7);
  return feedURL;
}

// The machine's first network address that is not a loopback one ("" when none).
std::string currentHostAddress() {
  ifaddrs* list = nullptr;
  if (::getifaddrs(&list) != 0) return std::string();
  std::string found;
  // The loop stops at the first interface that yields text; an address family other than IPv4 or
  // IPv6 leaves text empty, so the search goes on.
  for (ifaddrs* a = list; a && found.empty(); a = a->ifa_next) {
    if (!a->ifa_addr || (a->ifa_flags & IFF_LOOPBACK)) continue;
    char text[INET6_ADDRSTRLEN] = {};
    if (a->ifa_addr->sa_family == AF_INET) {
      ::inet_ntop(AF_INET, &reinterpret_cast<sockaddr_in*>(a->ifa_addr)->sin_addr, text, sizeof text);
    } else if (a->ifa_addr->sa_family == AF_INET6) {
      ::inet_ntop(AF_INET6, &reinterpret_cast<sockaddr_in6*>(a->ifa_addr)->sin6_addr, text, sizeof text);
    }
    found = text;
  }
  ::freeifaddrs(list);
  return found;
}

// Requests with no "type" entry, such as the redirect probe, count as feed requests.
std::int64_t recordKind(const UrlRequest& request) {
  const std::int64_t* kind = NSMutableURLRequest::value<std::int64_t>(request, "type");
  return kind ? *kind : MA_Refresh_Feed;
}

std::shared_ptr<Folder> recordFolder(const UrlRequest& request) {
  const auto* folder = NSMutableURLRequest::value<std::shared_ptr<Folder>>(request, "folder");
  return folder ? *folder : nullptr;
}

}  // namespace

// One manager for the application, built with a default environment on first use.
RefreshManager& RefreshManager::sharedManager() {
  static RefreshManager manager;
  return manager;
}

RefreshManager::RefreshManager(RefreshEnvironment environment) : env_(std::move(environment)) {
  MainQueue::isMainThread();  // the creating thread is the main one unless the application said otherwise
  UrlSessionConfiguration config = UrlSessionConfiguration::defaultSessionConfiguration();
  // Each resource gets 300 seconds and each host at most six connections; adjustSession may still
  // change these before the session is built.
  config.timeoutIntervalForResource = std::chrono::seconds(300);
  config.httpAdditionalHeaders.set("User-Agent", "Mozilla/5.0 VeltoRSSFeedReader/" + fetch::userAgentName());
  config.httpMaximumConnectionsPerHost = 6;
  config.httpShouldUsePipelining = true;
  if (env_.adjustSession) env_.adjustSession(config);
  urlSession_ = std::make_unique<UrlSession>(config);
  // The queue's width comes from the preferences and follows later changes through the
  // concurrent-downloads notification.
  networkQueue_ = std::make_unique<ConnectionQueue>(*urlSession_, fetch::concurrentDownloads());
  queue_ = std::make_unique<WorkQueue>(WorkQueue::serial("com.veltoworks.VeltoRSSReader2.refresh"));

  std::weak_ptr<bool> alive = alive_;
  // The proposed request is always followed; only a 301 on a feed request that names a folder is
  // reported, with the address of the original request, not of any intermediate hop.
  urlSession_->setRedirectHandler(
      [this, alive](UrlSessionTask& task, const UrlResponse& response, UrlRequest proposed) -> std::optional<UrlRequest> {
        if (alive.expired()) return proposed;
        UrlRequest first = task.originalRequest();
        auto folder = recordFolder(first);
        if (response.statusCode == 301 && folder && recordKind(first) == MA_Refresh_Feed) {
          const auto* log = NSMutableURLRequest::value<ActivityItemPtr>(first, "log");
          redirects_->verify301Status(
              PendingRedirect{task.taskIdentifier(), folder, log ? *log : nullptr, first.url(), proposed.url()});
        }
        return proposed;
      });
  // If the manager is gone, the answer goes back with its default disposition.
  urlSession_->setChallengeHandler([this, alive](UrlSessionTask& task, const UrlAuthenticationChallenge& challenge) {
    UrlAuthenticationAnswer answer;
    if (!alive.expired()) handleChallenge(task, challenge, answer);
    return answer;
  });

  PermanentRedirects::Environment redirectEnv;
  // The probe runs on the same queue, so while it is pending the refresh cannot be seen as
  // finished.
  redirectEnv.sendProbe = [this, alive](const std::string& url, std::function<void(ProbeAnswer)> done) {
    if (alive.expired()) return;
    addConnection(UrlRequest(url), [done = std::move(done)](UrlResult result) {
      ProbeAnswer answer;
      if (result.error) {
        answer.failed = true;
        std::string text = result.error->message();
        if (result.response) {
          for (const auto& [k, v] : result.response->headerFields.all()) text += "\n" + k + ": " + v;
        }
        // On failure the log text is the error message, the response header fields one per line,
        // then the body.
        answer.logText = text + "\n" + result.data;
      } else if (result.response) {
        answer.responseUrl = result.response->url;
      }
      done(std::move(answer));
    });
  };
  // Cancelling erases the id, so a timer already posted to the main queue finds nothing and never
  // fires.
  auto timers = std::make_shared<std::map<std::uint64_t, bool>>();
  redirectEnv.scheduleTimer = [timers](std::chrono::seconds delay, std::function<void()> fire) {
    // Ids start at 1 and are shared by every manager's timers.
    static std::uint64_t nextId = 0;
    std::uint64_t id = ++nextId;
    (*timers)[id] = true;
    MainQueue::asyncAfter(std::chrono::duration_cast<std::chrono::milliseconds>(delay), [timers, id, fire] {
      auto it = timers->find(id);
      if (it == timers->end()) return;
      timers->erase(it);
      fire();
    });
    return id;
  };
  redirectEnv.cancelTimer = [timers](std::uint64_t id) { timers->erase(id); };
  redirectEnv.currentAddress = currentHostAddress;
  // The new address is written to the folder's own store, and the folder's log records it.
  redirectEnv.apply = [](const PendingRedirect& r) {
    if (!r.folder) return;
    if (auto store = r.folder->store()) store->setFeedURL(r.location, r.folder->itemId());
    if (r.log) r.log->appendDetail("Feed URL updated to " + r.location);
  };
  redirectEnv.treatAsTemporary = [](const PendingRedirect& r) {
    if (r.log) r.log->appendDetail("Redirection attempt treated as temporary for safety concern");
  };
  if (env_.adjustRedirects) env_.adjustRedirects(redirectEnv);
  redirects_ = std::make_unique<PermanentRedirects>(std::move(redirectEnv));

  auto& center = NotificationCenter::defaultCenter();
  // Once credentials arrive, the folder's flag is cleared, it leaves the auth queue and is
  // refreshed even if unsubscribed, and the next queued folder is prompted for.
  observers_.push_back(center.addObserver(MA_Notify_GotAuthenticationForFolder, [this](const Notification& n) {
    const auto* folder = n.objectAs<std::shared_ptr<Folder>>();
    if (!folder || !*folder) return;
    if (Database* store = db()) store->clearFlag(MA_FFlag_NeedCredentials, (*folder)->itemId());
    auto keep = *folder;
    removeFromAuthQueue(keep);
    refreshSubscriptions({keep}, true);
    getCredentialsForFolder();
  }));
  // A cancelled prompt drops the folder without refreshing it, then moves on to the next one.
  observers_.push_back(center.addObserver(MA_Notify_CancelAuthenticationForFolder, [this](const Notification& n) {
    const auto* folder = n.objectAs<std::shared_ptr<Folder>>();
    if (folder && *folder) removeFromAuthQueue(*folder);
    getCredentialsForFolder();
  }));
  observers_.push_back(center.addObserver(DatabaseWillDeleteFolder,
                                          [this](const Notification& n) { handleWillDeleteFolder(n); }));
  observers_.push_back(center.addObserver(fetch::MA_Notify_CowncurrentDownloadsChange, [this](const Notification&) {
    networkQueue_->setWidth(fetch::concurrentDownloads());
  }));
  observers_.push_back(
      center.addObserver(NSWorkspaceDidWakeNotification, [this](const Notification&) { handleDidWake(); }));
}

// Observers go first so no notification reaches a half-destroyed manager; resetting alive_ makes
// every pending callback return at once, and the session is cancelled last.
RefreshManager::~RefreshManager() {
  observers_.clear();
  alive_.reset();
  queue_.reset();
  networkQueue_.reset();
  redirects_.reset();
  urlSession_->invalidateAndCancel();
}

// An injected database getter wins over the fetch settings' store.
Database* RefreshManager::db() const { return env_.database ? env_.database() : fetch::database(); }

void RefreshManager::onMain(std::function<void()> task) {
  std::weak_ptr<bool> alive = alive_;
  MainQueue::async([alive, task = std::move(task)] {
    if (!alive.expired()) task();
  });
}

// Folders still named like an untitled feed are logged under their feed URL, so each gets its own
// log entry.
std::string RefreshManager::logNameForFolder(const std::shared_ptr<Folder>& folder) const {
  std::string name = folder->name().value_or("");
  if (startsWith(name, Database::untitledFeedFolderName())) return folder->feedURL().value_or(name);
  return name;
}

void RefreshManager::refreshSubscriptions(const FolderList& folders, bool ignoringSubscriptionStatus) {
  statusMessageDuringRefresh_ = "Refreshing subscriptions...";
  for (const auto& folder : folders) {
    if (!folder) continue;
    std::int64_t type = folder->type();
    if (type == MA_Group_Folder) {
      visitGroup(folder, [this](const FolderList& children) { refreshSubscriptions(children, false); });
    } else if (type == MA_RSS_Folder || type == MA_OpenReader_Folder) {
      // Children reached through a group are always checked for subscription status, whatever the
      // caller passed.
      if (!ignoringSubscriptionStatus && folder->isUnsubscribed()) continue;
      // A folder already in the queue for its feed or its stream is not queued again.
      if (isRefreshingFolder(folder, MA_Refresh_Feed) || isRefreshingFolder(folder, MA_Refresh_OpenReaderStream)) {
        continue;
      }
      pumpSubscriptionRefresh(folder, false);
    }
  }
}

void RefreshManager::refreshSubscriptionsAfterRefreshAll(const FolderList& folders, bool ignoringSubscriptionStatus) {
  // With synchronisation on, the subscription list is loaded again before the refresh.
  if (fetch::syncGoogleReader() && env_.openReader) env_.openReader->loadSubscriptions();
  refreshSubscriptions(folders, ignoringSubscriptionStatus);
}

// Only Open Reader folders are forced; plain RSS folders in the list are skipped.
void RefreshManager::forceRefreshSubscriptionForFolders(const FolderList& folders) {
  statusMessageDuringRefresh_ = "Forcing Refresh subscriptions…";
  for (const auto& folder : folders) {
    if (!folder) continue;
    if (folder->type() == MA_Group_Folder) {
      visitGroup(folder, [this](const FolderList& children) { forceRefreshSubscriptionForFolders(children); });
    } else if (folder->type() == MA_OpenReader_Folder) {
      if (!isRefreshingFolder(folder, MA_Refresh_OpenReaderStream)) pumpSubscriptionRefresh(folder, true);
    }
  }
}

// groupsInVisit_ holds the ids of the groups being walked, so a group reached again through its
// own descendants is skipped instead of recursing for ever; nothing happens without a store.
void RefreshManager::visitGroup(const std::shared_ptr<Folder>& group,
                                const std::function<void(const FolderList&)>& visit) {
  Database* store = db();
  std::int64_t id = group->itemId();
  if (!store || std::find(groupsInVisit_.begin(), groupsInVisit_.end(), id) != groupsInVisit_.end()) return;
  groupsInVisit_.push_back(id);
  visit(store->arrayOfFolders(id));
  groupsInVisit_.pop_back();
}

// A linear scan of the queue, matching folder by id and the request's kind.
bool RefreshManager::isRefreshingFolder(const std::shared_ptr<Folder>& folder, std::int64_t ofType) const {
  if (!folder) return false;
  for (const auto& op : networkQueue_->operations()) {
    auto f = recordFolder(op->request());
    if (f && f->itemId() == folder->itemId() && recordKind(op->request()) == ofType) return true;
  }
  return false;
}

void RefreshManager::pumpSubscriptionRefresh(const std::shared_ptr<Folder>& folder, bool shouldForceRefresh) {
  // A folder still waiting for credentials is not fetched but goes to the auth queue.
  if (folder->flags() & MA_FFlag_NeedCredentials) {
    authQueue_.push_back(folder);
    getCredentialsForFolder();
    return;
  }
  auto log = ActivityLog::defaultLog().itemByName(logNameForFolder(folder));
  std::string feedURL = folder->feedURL().value_or("");
  std::string url = requestAddress(feedURL);
  // Old details are cleared first, so the log shows only this refresh.
  log->clearDetails();
  log->setStatus("Retrieving articles");
  setFolderUpdatingFlag(folder, true);
  log->appendDetail((folder->type() == MA_OpenReader_Folder ? "Connecting to Open Reader server to retrieve "
                                                             : "Connecting to ") +
                    feedURL);
  refreshFeed(folder, url, log, shouldForceRefresh);
}

void RefreshManager::refreshFeed(const std::shared_ptr<Folder>& folder, const std::string& fromURL,
                                 const ActivityItemPtr& withLog, bool shouldForceRefresh) {
  refreshFeed(folder, fromURL, withLog, shouldForceRefresh, {});
}

void RefreshManager::refreshFeed(const std::shared_ptr<Folder>& folder, const std::string& fromURL,
                                 const ActivityItemPtr& withLog, bool shouldForceRefresh,
                                 std::vector<std::string> metaRefreshTrail) {
  // An RSS folder is fetched here; other kinds go to the synchronisation client.
  if (folder->type() == MA_RSS_Folder) {
    UrlRequest request(fromURL);
    std::string lastUpdate = folder->lastUpdateString().value_or("");
    // With a stored last-update string the request becomes conditional, so an unchanged feed costs
    // no body.
    if (!lastUpdate.empty()) {
      request.setValue("feed", "A-IM");
      request.setValue(lastUpdate, "If-Modified-Since");
    }
    UserInfo info{{"folder", folder}, {"log", withLog}, {"type", std::int64_t{MA_Refresh_Feed}}};
    // The trail goes into the user info only when it has entries.
    if (!metaRefreshTrail.empty()) info["metaRefreshTrail"] = std::move(metaRefreshTrail);
    NSMutableURLRequest::setUserInfo(request, std::move(info));
    request.setValue(kAccept, "Accept");
    std::string user = folder->username().value_or("");
    if (!user.empty()) {
      std::string password = folder->password().value_or("");
      request.setValue("Basic " + NSString::toBase64String(user + ":" + password), "Authorization");
    }
    std::weak_ptr<bool> alive = alive_;
    // A copy is kept for the handler because the request itself is moved into the queue.
    UrlRequest sent = request;
    addConnection(std::move(request), [this, alive, sent = std::move(sent)](UrlResult result) {
      if (alive.expired()) return;
      // A file that cannot be read is answered as "not found", like a web server would.
      bool fileUrl = sent.url().rfind("file:", 0) == 0;
      // A cancelled file request still counts as a failure, not as an empty feed.
      if (result.error && fileUrl && result.error->code != UrlErrorCode::Cancelled) {
        folderRefreshCompleted(sent, std::nullopt, std::string());
      } else if (result.error) {
        folderRefreshFailed(sent, *result.error);
      } else {
        folderRefreshCompleted(sent, result.response, std::move(result.data));
      }
    });
  } else if (env_.openReader) {
    env_.openReader->refreshFeed(folder, withLog, shouldForceRefresh);
  } else {
    // Without a synchronisation client nothing would ever end this refresh.
    syncFinishedForFolder(folder);
    return;
  }
  // Only the first request of a refresh resets the new-article counts and posts the refresh
  // status.
  if (!hasStarted_) {
    hasStarted_ = true;
    countOfNewArticles_ = 0;
    if (env_.openReader) env_.openReader->resetCountOfNewArticles();
    NotificationCenter::defaultCenter().post(MA_Notify_RefreshStatus);
  }
}

ConnectionOperationPtr RefreshManager::addConnection(UrlRequest request,
                                                     std::function<void(UrlResult)> completionHandler) {
  std::weak_ptr<bool> alive = alive_;
  // Each connection calls connectionFinished after its completion handler, and this drives the
  // check for the end of the refresh.
  return networkQueue_->add(std::move(request), std::move(completionHandler), [this, alive] {
    if (!alive.expired()) connectionFinished();
  });
}

void RefreshManager::connectionFinished() {
  scheduleFinishCheck();
  updateStatus();
}

void RefreshManager::mergeFinished() {
  // Each merge decrements the count and lets the end of the refresh be checked again.
  --pendingMerges_;
  scheduleFinishCheck();
}

void RefreshManager::scheduleFinishCheck() {
  // The refresh ends when the requests and the merges of their feeds are all done.
  if (networkQueue_->operationCount() != 0 || pendingMerges_.load() != 0 || finishScheduled_) return;
  finishScheduled_ = true;
  std::weak_ptr<bool> alive = alive_;
  MainQueue::asyncAfter(std::chrono::milliseconds(100), [this, alive] {
    if (alive.expired()) return;
    finishScheduled_ = false;
    finishConnectionQueue();
  });
}

void RefreshManager::suspendConnectionsQueue() { networkQueue_->suspend(); }
void RefreshManager::resumeConnectionsQueue() { networkQueue_->resume(); }
bool RefreshManager::isConnecting() const { return networkQueue_->operationCount() > 0; }
void RefreshManager::cancelAll() { networkQueue_->cancelAll(); }

std::string RefreshManager::statusMessage() const {
  // The message is kept under its own mutex, apart from the other state.
  std::lock_guard lock(statusMutex_);
  return statusMessage_;
}

void RefreshManager::setStatusMessage(std::string message) {
  std::lock_guard lock(statusMutex_);
  statusMessage_ = std::move(message);
}

void RefreshManager::updateStatus() {
  // With 3 operations queued the message reads "Queue: (3) - Refreshing subscriptions…".
  if (hasStarted_) {
    statusMessageDuringRefresh_ =
        "Queue: (" + std::to_string(networkQueue_->operationCount()) + ") - Refreshing subscriptions…";
  }
  setStatusMessage(statusMessageDuringRefresh_);
}

void RefreshManager::finishConnectionQueue() {
  // Work left means the refresh goes on; with no refresh started the message is just cleared.
  if (!hasStarted_ || networkQueue_->operationCount() != 0 || pendingMerges_.load() != 0) {
    if (!hasStarted_) {
      statusMessageDuringRefresh_.clear();
      updateStatus();
    }
    return;
  }
  // Cleared first, so that observers of the notification see the refresh as over.
  hasStarted_ = false;
  NotificationCenter::defaultCenter().post(MA_Notify_RefreshStatus);
  NotificationCenter::defaultCenter().post(MA_Notify_ArticleListContentChange);
  statusMessageDuringRefresh_ = "Refresh completed";
  updateStatus();
}

bool RefreshManager::waitUntilIdle(std::chrono::milliseconds timeout) {
  // Spins the main queue until the refresh is over or the timeout passes, and returns what
  // runUntil reports.
  return MainQueue::runUntil(
      [this] { return !hasStarted_ && networkQueue_->operationCount() == 0 && pendingMerges_.load() == 0; }, timeout);
}

void RefreshManager::getCredentialsForFolder() {
  // Only one prompt at a time: the front folder is asked for, and not while a prompt is shown.
  if (!env_.credentials || authQueue_.empty() || env_.credentials->isVisible()) return;
  env_.credentials->credentialsForFolder(authQueue_.front());
}

void RefreshManager::queueForCredentials(const std::shared_ptr<Folder>& folder) {
  // Folders are matched by id, so the same folder is queued only once.
  bool queued = std::any_of(authQueue_.begin(), authQueue_.end(),
                            [&](const std::shared_ptr<Folder>& f) { return f->itemId() == folder->itemId(); });
  if (!queued) authQueue_.push_back(folder);
  getCredentialsForFolder();
}

void RefreshManager::removeFromAuthQueue(const std::shared_ptr<Folder>& folder) {
  authQueue_.erase(std::remove_if(authQueue_.begin(), authQueue_.end(),
                                  [&](const std::shared_ptr<Folder>& f) { return f->itemId() == folder->itemId(); }),
                   authQueue_.end());
}

void RefreshManager::setFolderErrorFlag(const std::shared_ptr<Folder>& folder, bool flag) {
  // Set or cleared without touching the stored flags, then announced on the main thread.
  if (flag) folder->setNonPersistedFlag(MA_FFlag_Error);
  else folder->clearNonPersistedFlag(MA_FFlag_Error);
  NotificationCenter::defaultCenter().postOnMainThread(MA_Notify_FoldersUpdated, folder->itemId());
}

void RefreshManager::setFolderUpdatingFlag(const std::shared_ptr<Folder>& folder, bool flag) {
  if (flag) folder->setNonPersistedFlag(MA_FFlag_Updating);
  else folder->clearNonPersistedFlag(MA_FFlag_Updating);
  NotificationCenter::defaultCenter().postOnMainThread(MA_Notify_FoldersUpdated, folder->itemId());
}

void RefreshManager::handleChallenge(UrlSessionTask& task, const UrlAuthenticationChallenge& challenge,
                                     UrlAuthenticationAnswer& answer) {
  // Other schemes are left to the session's default handling.
  if (challenge.authenticationMethod != "Basic" && challenge.authenticationMethod != "Digest") {
    answer.disposition = UrlAuthChallengeDisposition::PerformDefaultHandling;
    return;
  }
  // From the third failure on, the protection space is rejected instead of sending the same
  // credentials again.
  if (challenge.previousFailureCount >= 3) {
    answer.disposition = UrlAuthChallengeDisposition::RejectProtectionSpace;
    return;
  }
  auto folder = recordFolder(task.originalRequest());
  if (!folder) {
    answer.disposition = UrlAuthChallengeDisposition::CancelAuthenticationChallenge;
    return;
  }
  std::string user = folder->username().value_or("");
  // Without a user name the challenge is cancelled and the folder waits in the auth queue for a
  // prompt.
  if (user.empty()) {
    answer.disposition = UrlAuthChallengeDisposition::CancelAuthenticationChallenge;
    queueForCredentials(folder);
    return;
  }
  answer.disposition = UrlAuthChallengeDisposition::UseCredential;
  answer.credential = UrlCredential{user, folder->password().value_or("")};
}

void RefreshManager::handleWillDeleteFolder(const Notification& notification) {
  // The folder may already be gone from the store: match by id.
  const std::int64_t* id = notification.objectAs<std::int64_t>();
  if (!id) return;
  // Matches are collected first and cancelled afterwards, so the queue's list is not changed while
  // it is being read.
  std::vector<ConnectionOperationPtr> doomed;
  for (const auto& op : networkQueue_->operations()) {
    auto f = recordFolder(op->request());
    if (f && f->itemId() == *id) doomed.push_back(op);
  }
  for (const auto& op : doomed) networkQueue_->cancel(op);
  // A folder built from the id alone is enough, as the auth queue is matched by id.
  removeFromAuthQueue(Folder::initWithId(*id, 0, std::nullopt, 0));
}

// Only the redirect state reacts to a wake.
void RefreshManager::handleDidWake() { redirects_->handleDidWake(); }

}  // namespace velto::news
