// What happens to a fetched feed: the examination of the response, saving the
// source, parsing, guids for items without one, and the merge into the store.
#include <sys/stat.h>

#include <algorithm>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>

#include "VeltoRSSFeedReader/fetch/FeedParser.h"
#include "VeltoRSSFeedReader/fetch/FetchSettings.h"
#include "VeltoRSSFeedReader/fetch/RefreshManager.h"
#include "VeltoRSSFeedReader/store/StringExtensions.h"
#include "platform/core/Log.h"
#include "platform/foundation/MainQueue.h"

namespace velto::news {
namespace {

namespace fs = std::filesystem;

// The prefix test is case-sensitive; when `s` is shorter than `p`, `substr` returns all of `s`,
// which then compares unequal.
bool startsWith(std::string_view s, std::string_view p) { return s.substr(0, p.size()) == p; }
bool isHttp(std::string_view s) { return startsWith(s, "http:") || startsWith(s, "https:"); }

// "12 bytes", "1.5 KB", "2.3 MB": decimal units, as file sizes are shown.
std::string byteCountText(std::size_t bytes) {
  char buf[64];
  // Decimal thresholds: 999 gives "999 bytes", 1500 gives "1.5 KB", 2300000 gives "2.3 MB"; 999999
  // prints "1000.0 KB" because %.1f rounds up.
  if (bytes < 1000) {
    std::snprintf(buf, sizeof buf, "%zu bytes", bytes);
  } else if (bytes < 1000 * 1000) {
    std::snprintf(buf, sizeof buf, "%.1f KB", static_cast<double>(bytes) / 1e3);
  } else {
    std::snprintf(buf, sizeof buf, "%.1f MB", static_cast<double>(bytes) / 1e6);
  }
  return buf;
}

// RFC 1123 text of a time, as HTTP writes "Last-Modified".
std::string httpDate(std::time_t t) {
  std::tm tm{};
  // The time is broken down in UTC, matching the literal "GMT"; the weekday and month fields index
  // the two tables, so time 0 prints "Thu, 01 Jan 1970 00:00:00 GMT".
  gmtime_r(&t, &tm);
  static const char* days[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  static const char* months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  char buf[64];
  std::snprintf(buf, sizeof buf, "%s, %02d %s %04d %02d:%02d:%02d GMT", days[tm.tm_wday], tm.tm_mday, months[tm.tm_mon],
                tm.tm_year + 1900, tm.tm_hour, tm.tm_min, tm.tm_sec);
  return buf;
}

std::string resolvedAgainst(const std::string& base, const std::string& reference) {
  auto b = Url::parse(base);
  auto r = Url::parse(reference);
  // An empty result means "could not resolve": a base without a scheme or an unparsable part
  // yields it, and every caller then keeps its original text.
  if (!b || !b->scheme || !r) return std::string();
  return b->resolve(*r).absoluteString();
}

std::string secondsText(Date d) {
  char buf[64];
  // Three decimals of seconds since 1970, so a date 1.5 s after the epoch gives "1.500".
  std::snprintf(buf, sizeof buf, "%1.3f", secondsSince1970(d));
  return buf;
}

// Builds a guid from the folder id, optional date, link and title, joined with "-": folder 7, no
// date, link "L", title "T" gives "7-L-T". A date inserts its seconds text after the id.
std::string datedGuid(std::int64_t folderId, const std::optional<Date>& date, const std::string& link,
                      const std::string& title) {
  std::string id = std::to_string(folderId);
  if (date) return id + "-" + secondsText(*date) + "-" + link + "-" + title;
  return id + "-" + link + "-" + title;
}

void saveSource(const std::shared_ptr<Folder>& folder, const std::string& data) {
  auto path = folder->feedSourceFilePath();
  // Folders without a source path get no saved source; every filesystem error below is swallowed
  // through `ec`.
  if (!path) return;
  std::error_code ec;
  fs::create_directories(fs::path(*path).parent_path(), ec);
  // The backup is rotated only when the old ".bak" could be cleared, so a failed removal keeps the
  // previous backup and leaves the current file in place.
  if (fetch::shouldSaveFeedSourceBackup() && fs::is_regular_file(*path, ec)) {
    std::string backup = *path + ".bak";
    bool cleared = !fs::exists(backup, ec) || fs::remove(backup, ec);
    if (cleared) fs::rename(*path, backup, ec);
  }
  // Written beside the target, then moved over it.
  std::string temp = *path + ".tmp";
  {
    std::ofstream out(temp, std::ios::binary | std::ios::trunc);
    if (!out) return;
    out.write(data.data(), static_cast<std::streamsize>(data.size()));
    // A failed write drops the temporary file and returns, leaving the previous source untouched;
    // only a complete write is renamed over it.
    if (!out) {
      out.close();
      fs::remove(temp, ec);
      return;
    }
  }
  fs::rename(temp, *path, ec);
}

}  // namespace

void RefreshManager::folderRefreshFailed(const UrlRequest& request, const UrlError& error) {
  // The folder and log travel as values attached to the request; a request without a folder is
  // ignored entirely.
  const auto* folderPtr = NSMutableURLRequest::value<std::shared_ptr<Folder>>(request, "folder");
  const auto* logPtr = NSMutableURLRequest::value<ActivityItemPtr>(request, "log");
  if (!folderPtr || !*folderPtr) return;
  auto folder = *folderPtr;
  log::info("Feed request for " + request.url() + " failed: " + error.message());
  int code = static_cast<int>(error.code);
  if (code == -999) {
    // Code -999 clears the error flag rather than setting it, and still fetches the icon if the
    // folder remains in the store and asks for one.
    setFolderErrorFlag(folder, false);
    // A fetch cancelled because its folder was deleted asks for no icon.
    Database* store = db();
    bool exists = store && store->folderFromID(folder->itemId());
    if (exists && (folder->flags() & MA_FFlag_CheckForImage)) refreshFavIconForFolder(folder);
  } else {
    // Code -1013 queues the folder for the credentials sheet and still marks it as errored.
    if (code == -1013) queueForCredentials(folder);
    setFolderErrorFlag(folder, true);
  }
  if (logPtr && *logPtr) {
    (*logPtr)->appendDetail("Error retrieving RSS feed: " + error.localizedDescription);
    (*logPtr)->setStatus("Error");
  }
  // Every path that gets past the folder check clears the updating flag, including the
  // cancellation path.
  syncFinishedForFolder(folder);
}

void RefreshManager::folderRefreshCompleted(const UrlRequest& request, const std::optional<UrlResponse>& response,
                                            std::string data) {
  const auto* folderPtr = NSMutableURLRequest::value<std::shared_ptr<Folder>>(request, "folder");
  const auto* logPtr = NSMutableURLRequest::value<ActivityItemPtr>(request, "log");
  if (!folderPtr || !*folderPtr) return;
  RefreshRecord record;
  record.folder = *folderPtr;
  // Without a log on the request, the default log's item for the folder's name is used.
  record.log = logPtr && *logPtr ? *logPtr : ActivityLog::defaultLog().itemByName(logNameForFolder(record.folder));
  record.url = request.url();
  record.data = std::move(data);
  if (const auto* trail = NSMutableURLRequest::value<std::vector<std::string>>(request, "metaRefreshTrail")) {
    record.metaRefreshTrail = *trail;
  }
  int status = response ? response->statusCode : 0;
  // "file:" addresses take their Last-Modified from the file's mtime in `examineResponse`; a
  // missing response gives status 0 and an empty string.
  if (!startsWith(record.url, "file:")) {
    record.lastModifiedString = response ? response->valueForHttpHeaderField("Last-Modified").value_or("") : "";
  }
  // Counted before the hand-off so `waitUntilIdle` sees the merge; `mergeFinished`, posted back to
  // main after examination, balances it.
  ++pendingMerges_;
  queue_->async([this, record = std::move(record), status]() mutable {
    examineResponse(std::move(record), status);
    onMain([this] { mergeFinished(); });
  });
}

// Runs on the serial refresh queue; status changes of the log are posted to main through `onMain`.
void RefreshManager::examineResponse(RefreshRecord record, int status) {
  auto folder = record.folder;
  auto log = record.log;
  if (startsWith(record.url, "file:")) {
    auto url = Url::parse(record.url);
    std::string path = NSString::stringByRemovingPercentEncoding(url ? url->path : std::string());
    struct stat st {};
    // A local feed has no HTTP status, so a regular file counts as 200 with its mtime as
    // Last-Modified, and anything else as 404.
    if (!path.empty() && ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
      status = 200;
      record.lastModifiedString = httpDate(st.st_mtime);
    } else {
      status = 404;
      record.lastModifiedString.clear();
    }
  }
  // 226 is accepted like 200; an empty body only reports that nothing new arrived.
  if (status == 200 || status == 226) {
    if (!record.data.empty()) {
      finalizeFolderRefresh(record);
    } else {
      onMain([log] { log->setStatus("No new articles available"); });
    }
  } else if (status == 304) {
    // The 304 branch schedules its own `syncFinishedForFolder` and returns, so the shared call at
    // the end is not made twice.
    if (Database* store = db()) store->setLastUpdate(std::chrono::system_clock::now(), folder->itemId());
    setFolderErrorFlag(folder, false);
    log->appendDetail("Got HTTP status 304 - No news from last check");
    onMain([this, log, folder] {
      log->setStatus("No new articles available");
      syncFinishedForFolder(folder);
    });
    return;
  } else if (status == 410) {
    // 410 unsubscribes the folder but, unlike other failures, does not set its error flag.
    if (Database* store = db()) store->setFlag(MA_FFlag_Unsubscribed, folder->itemId());
    log->appendDetail("HTTP code 410 reported from server");
    onMain([log] { log->setStatus("Feed gone, unsubscribed"); });
  } else {
    log->appendDetail("HTTP code " + std::to_string(status) + " reported from server");
    log->appendDetail(UrlResponse::localizedStringForStatusCode(status));
    onMain([log] { log->setStatus("Error"); });
    setFolderErrorFlag(folder, true);
  }
  // This final hand-off clears the updating flag after every branch except 304.
  onMain([this, folder] { syncFinishedForFolder(folder); });
}

std::optional<std::string> RefreshManager::getRedirectURL(std::string_view data) {
  auto lower = [](char c) { return static_cast<char>(std::tolower(static_cast<unsigned char>(c))); };
  std::size_t i = 0;
  static constexpr std::string_view kHtml = "<html>";
  // The page must start with "<html>", case-insensitive, with spaces (not tabs or newlines)
  // allowed before each character: " < HTML>" passes; "<!DOCTYPE html><html>" does not.
  for (char expected : kHtml) {
    while (i < data.size() && data[i] == ' ') ++i;
    if (i >= data.size() || lower(data[i]) != expected) return std::nullopt;
    ++i;
  }
  // Only `data` is lowered, so each needle must be written in lowercase.
  auto findCaseless = [&](std::string_view needle, std::size_t from, std::size_t to) -> std::size_t {
    for (std::size_t p = from; p + needle.size() <= to; ++p) {
      std::size_t k = 0;
      while (k < needle.size() && lower(data[p + k]) == needle[k]) ++k;
      if (k == needle.size()) return p;
    }
    return std::string_view::npos;
  };
  for (;;) {
    std::size_t meta = findCaseless("<meta ", i, data.size());
    if (meta == std::string_view::npos) return std::nullopt;
    std::size_t end = data.find('>', meta);
    if (end == std::string_view::npos) end = data.size();
    // "http-equiv="refresh"" with blanks skipped.
    std::string squeezed;
    std::vector<std::size_t> positions;
    // The tag is lowered and stripped of spaces so `http-equiv = "REFRESH"` matches; single quotes
    // around refresh do not.
    for (std::size_t p = meta; p < end; ++p) {
      if (data[p] == ' ') continue;
      squeezed.push_back(lower(data[p]));
      positions.push_back(p);
    }
    if (squeezed.find("http-equiv=\"refresh\"") != std::string::npos) {
      // A refresh tag without "url=" ends the search with nothing, even if later tags carry one.
      std::size_t url = findCaseless("url=", meta, end);
      if (url == std::string_view::npos) return std::nullopt;
      std::size_t start = url + 4, stop = start;
      while (stop < data.size() && data[stop] != ' ' && data[stop] != '"' && data[stop] != '>') ++stop;
      if (stop >= data.size()) return std::nullopt;
      return std::string(data.substr(start, stop - start));
    }
    // A meta tag met before this ">" sees a tail of the same text: skip them
    // all, or a page full of unclosed meta tags takes quadratic time.
    i = end;
  }
}

void RefreshManager::finalizeFolderRefresh(const RefreshRecord& record) {
  auto folder = record.folder;
  auto log = record.log;
  Database* store = db();
  // Runs on the refresh queue; a relative meta refresh target is resolved against the fetched
  // address, and an unresolvable one is used as written.
  if (auto redirect = getRedirectURL(record.data)) {
    std::string target = resolvedAgainst(record.url, *redirect);
    if (target.empty()) target = *redirect;
    if (target != record.url) {
      // A meta refresh that comes back to an address it already passed, or
      // goes on too long, would loop: stop it as an error. A page off the web
      // may only lead to another web address, never to a local file.
      std::vector<std::string> trail = record.metaRefreshTrail;
      trail.push_back(record.url);
      // The trail holds every address passed, including this one, so at most five refreshes are
      // followed: on the sixth page the trail has six entries and stops.
      bool looping = std::find(trail.begin(), trail.end(), target) != trail.end() ||
                     trail.size() > maximumMetaRefreshHops;
      bool refused = !isWebAddress(target) && !(startsWith(record.url, "file:") && startsWith(target, "file:"));
      if (refused || looping) {
        log->appendDetail((refused ? "Refused URL redirect to " : "Improper infinitely looping URL redirect to ") +
                          target);
        setFolderErrorFlag(folder, true);
        onMain([log] { log->setStatus("Error"); });
        return;
      }
      // The trail rides along so the next response brings it back as "metaRefreshTrail"; the
      // updating flag is cleared by `examineResponse`, not here.
      onMain([this, folder, target, log, trail = std::move(trail)] {
        refreshFeed(folder, target, log, false, trail);
      });
      return;
    }
    // A refresh back to the same address is only logged; the page itself is then parsed as the
    // feed.
    log->appendDetail("Improper infinitely looping URL redirect to " + record.url);
  }
  if (record.data.empty()) {
    onMain([log] { log->setStatus("No new articles available"); });
    return;
  }
  // A deleted folder's source would be left behind, and shown for the next
  // folder that gets its id.
  if (fetch::shouldSaveFeedSource() && store && store->folderFromID(folder->itemId())) {
    saveSource(folder, record.data);
  }

  RichXMLParser parser;
  if (!parser.parseRichXML(record.data)) {
    setFolderErrorFlag(folder, true);
    onMain([log] { log->setStatus("Error parsing XML data in feed"); });
    return;
  }
  log->appendDetail(byteCountText(record.data.size()) + " received");
  std::vector<FeedItem> items = parser.items();
  if (items.empty()) {
    setFolderErrorFlag(folder, true);
    onMain([log] { log->setStatus("No articles in feed"); });
    return;
  }

  std::optional<std::string> feedLink = parser.link();
  if (!feedLink || NSString::isBlank(*feedLink)) {
    // Without a feed link, the site base of the folder's feed URL is used, and a relative link is
    // resolved against the fetched address.
    std::string base = folder->feedURL() ? siteBaseURL(*folder->feedURL()) : std::string();
    feedLink = base.empty() ? std::nullopt : std::optional<std::string>(base);
  }
  if (feedLink && !isHttp(*feedLink)) {
    std::string r = resolvedAgainst(record.url, *feedLink);
    if (!r.empty()) feedLink = r;
  }
  // Dateless items take the feed's last-modified time (or now), one second earlier per item, so
  // three of them from time T get T, T−1s and T−2s and keep their feed order.
  Date fallbackDate = parser.lastModified().value_or(std::chrono::system_clock::now());

  std::int64_t folderId = folder->itemId();
  std::vector<std::shared_ptr<Article>> articles;
  std::vector<std::string> guids;
  for (FeedItem& item : items) {
    std::string guid = item.guid();
    if (guid.empty()) guid = datedGuid(folderId, std::nullopt, item.link(), item.title());
    // On a repeated guid, the earlier article and the current item both switch to dated guids; the
    // earlier one includes its date only when the current item has one.
    auto earlier = std::find(guids.begin(), guids.end(), guid);
    if (earlier != guids.end()) {
      std::size_t k = static_cast<std::size_t>(earlier - guids.begin());
      auto& previous = articles[k];
      std::string previousGuid = datedGuid(folderId, item.date() ? previous->date() : std::nullopt,
                                           previous->link().value_or(""), previous->title().value_or(""));
      previous->setGuid(previousGuid);
      guids[k] = previousGuid;
      guid = datedGuid(folderId, item.date(), item.link(), item.title());
    }
    guids.push_back(guid);
    item.setGuid(guid);
    Date date;
    if (item.date()) {
      date = *item.date();
    } else {
      date = fallbackDate;
      fallbackDate -= std::chrono::seconds(1);
    }
    auto article = Article::initWithGuid(guid);
    article->setFolderId(folderId);
    article->setAuthor(item.author());
    article->setBody(item.feedItemDescription());
    article->setTitle(item.title());
    std::string link = item.link();
    // A non-http link is resolved against the fetched address; if it is empty or cannot be
    // resolved, the feed link replaces it when there is one.
    if (!isHttp(link)) {
      std::string r = link.empty() ? std::string() : resolvedAgainst(record.url, link);
      link = !r.empty() ? r : feedLink.value_or(link);
    }
    article->setLink(link);
    article->setDate(date);
    std::string enclosure = item.enclosure();
    if (!enclosure.empty() && !isHttp(enclosure)) {
      std::string r = resolvedAgainst(record.url, enclosure);
      if (!r.empty()) enclosure = r;
    }
    article->setEnclosure(enclosure);
    article->setHasEnclosure(!enclosure.empty());
    articles.push_back(std::move(article));
  }

  // The folder may have been deleted while its feed was on the way.
  if (!store || !store->folderFromID(folderId)) return;

  std::uint64_t newArticles = 0;
  std::vector<std::string> history = store->guidHistoryForFolderId(folderId);
  for (const auto& article : articles) {
    // Only articles that `createArticle` accepts against the folder's guid history and whose
    // status is 1 are counted as new.
    if (folder->createArticle(article, history) && article->status() == 1) ++newArticles;
  }

  if (parser.title() && !NSString::isBlank(*parser.title()) &&
      startsWith(folder->name().value_or(""), Database::untitledFeedFolderName())) {
    std::string name = *parser.title();
    // An untitled folder takes the feed title, suffixed until free: if "News" and "News (1)"
    // exist, it becomes "News (2)".
    for (unsigned long n = 1; store->folderFromName(name); ++n) name = *parser.title() + " (" + std::to_string(n) + ")";
    log->setName(name);
    store->setName(name, folderId);
  }
  if (parser.description()) store->setDescription(*parser.description(), folderId);
  if (feedLink) store->setHomePage(*feedLink, folderId);
  if (!record.lastModifiedString.empty()) store->setLastUpdateString(record.lastModifiedString, folderId);
  store->setLastUpdate(std::chrono::system_clock::now(), folderId);
  setFolderErrorFlag(folder, false);
  folder->clearNonPersistedFlag(MA_FFlag_UnreadCountCorrected);

  if (newArticles > 0) {
    onMain([log, newArticles] { log->setStatus(std::to_string(newArticles) + " new articles retrieved"); });
    NotificationCenter::defaultCenter().postOnMainThread(MA_Notify_ArticleListContentChange, folderId);
  } else {
    onMain([log] { log->setStatus("No new articles available"); });
  }
  // Atomic because it is added to here on the refresh queue and read from the main thread.
  countOfNewArticles_ += newArticles;
  if (folder->flags() & MA_FFlag_CheckForImage) {
    onMain([this, folder] { refreshFavIconForFolder(folder); });
  }
}

void RefreshManager::syncFinishedForFolder(const std::shared_ptr<Folder>& folder) {
  // Called on the main thread once a fetch has ended, whichever way it ended.
  setFolderUpdatingFlag(folder, false);
}

}  // namespace velto::news
