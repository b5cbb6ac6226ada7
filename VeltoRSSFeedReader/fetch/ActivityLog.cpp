/*
 * Keeps the refresh activity entries, one per folder name, and tells the window about changes
 * through notifications. Each ActivityItem guards its name, status and detail lines with its own
 * mutex, so the getters can be called from any thread; setStatus and appendDetail post a
 * notification after changing the item. The process-wide log holds the items in a vector and looks
 * names up without regard to letter case, creating an entry on first use. It also listens for a
 * folder about to be deleted and drops that folder's entry.
 */
#include "VeltoRSSFeedReader/fetch/ActivityLog.h"

#include <algorithm>
#include <mutex>

#include "VeltoRSSFeedReader/fetch/FetchSettings.h"
#include "VeltoRSSFeedReader/store/StoreTypes.h"
#include "platform/foundation/MainQueue.h"

namespace velto::news {
namespace {

// The four-iterator std::equal returns false when the lengths differ. Bytes are compared after
// std::tolower, so "News" matches "news" but "News" does not match "News ".
bool sameNameIgnoringCase(const std::string& a, const std::string& b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](unsigned char x, unsigned char y) {
    return std::tolower(x) == std::tolower(y);
  });
}

}  // namespace

std::string ActivityItem::name() const {
  std::lock_guard lock(mutex_);
  return name_;
}
void ActivityItem::setName(std::string name) {
  std::lock_guard lock(mutex_);
  name_ = std::move(name);
}
std::optional<std::string> ActivityItem::status() const {
  std::lock_guard lock(mutex_);
  return status_;
}
// The lock is released before posting, so an observer that reads this item on the same thread does
// not block on the non-recursive mutex.
void ActivityItem::setStatus(std::string status) {
  {
    std::lock_guard lock(mutex_);
    status_ = std::move(status);
  }
  NotificationCenter::defaultCenter().post(ActivityItemStatusUpdated, shared_from_this());
}

// Needs the item to be owned by a shared_ptr, which make() ensures. The captured pointer keeps the
// item alive until the queued block runs, and the detail list is created on the first line.
void ActivityItem::appendDetail(std::string detail) {
  auto self = shared_from_this();
  MainQueue::async([self, detail = std::move(detail)]() mutable {
    {
      std::lock_guard lock(self->mutex_);
      if (!self->detailsArray_) self->detailsArray_.emplace();
      self->detailsArray_->push_back(std::move(detail));
    }
    NotificationCenter::defaultCenter().post(ActivityItemDetailsUpdated, self);
  });
}

void ActivityItem::clearDetails() {
  std::lock_guard lock(mutex_);
  if (detailsArray_) detailsArray_->clear();
}

// For the lines ["a", "b"] this returns "a\nb\n".
std::string ActivityItem::details() const {
  std::lock_guard lock(mutex_);
  std::string out;
  if (detailsArray_) {
    for (const auto& line : *detailsArray_) out += line + "\n";
  }
  return out;
}

std::optional<std::vector<std::string>> ActivityItem::detailsArray() const {
  std::lock_guard lock(mutex_);
  return detailsArray_;
}
void ActivityItem::setDetailsArray(std::optional<std::vector<std::string>> lines) {
  std::lock_guard lock(mutex_);
  detailsArray_ = std::move(lines);
}
// An absent status prints as an empty pair of quotes, as in {'Tech', ''}.
std::string ActivityItem::description() const {
  std::lock_guard lock(mutex_);
  return "{'" + name_ + "', '" + status_.value_or("") + "'}";
}

ActivityLog& ActivityLog::defaultLog() {
  static ActivityLog log;
  return log;
}

// The observer captures this, which holds because the log lives as a function-local static; the
// token is kept in a member.
ActivityLog::ActivityLog() {
  willDeleteToken_ = NotificationCenter::defaultCenter().addObserver(
      DatabaseWillDeleteFolder, [this](const Notification& n) { handleWillDeleteFolder(n); });
}

// Linear scan. On a miss, index is set to the item count, and itemByName uses that value as its
// insert position, so new entries go at the end.
ActivityItemPtr ActivityLog::getStatus(const std::string& name, std::size_t& index) const {
  for (std::size_t i = 0; i < log_.size(); ++i) {
    if (sameNameIgnoringCase(log_[i]->name(), name)) {
      index = i;
      return log_[i];
    }
  }
  index = log_.size();
  return nullptr;
}

ActivityItemPtr ActivityLog::itemByName(const std::string& name) {
  std::size_t index = 0;
  if (auto found = getStatus(name, index)) return found;
  auto item = ActivityItem::make();
  item->setName(name);
  log_.insert(log_.begin() + static_cast<std::ptrdiff_t>(index), item);
  return log_[index];
}

// The comparators are tried in order and the first one that tells a pair apart decides. Pairs that
// no comparator separates keep their relative order because the sort is stable.
void ActivityLog::sortUsingDescriptors(const std::vector<Comparator>& descriptors) {
  if (descriptors.empty()) return;
  std::stable_sort(log_.begin(), log_.end(), [&](const ActivityItemPtr& a, const ActivityItemPtr& b) {
    for (const auto& less : descriptors) {
      if (less(a, b)) return true;
      if (less(b, a)) return false;
    }
    return false;
  });
}

// itemByName creates the entry if it is missing and then removes it, so the net effect is only to
// drop the folder's entry. A folder with no name maps to the empty name. The status notification
// is posted even when there is no database or no ID.
void ActivityLog::handleWillDeleteFolder(const Notification& notification) {
  Database* db = fetch::database();
  const std::int64_t* id = notification.objectAs<std::int64_t>();
  if (db && id) {
    if (auto folder = db->folderFromID(*id)) {
      auto item = itemByName(folder->name().value_or(""));
      log_.erase(std::remove(log_.begin(), log_.end(), item), log_.end());
    }
  }
  NotificationCenter::defaultCenter().post(ActivityItemStatusUpdated);
}

}  // namespace velto::news
