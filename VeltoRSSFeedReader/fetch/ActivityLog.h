#pragma once
// The refresh activity log: one entry per folder being refreshed, with a
// status line and detail lines. Entries and the window meet only through the
// two notifications below.
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/NotificationCenter.h"

namespace velto::news {

inline constexpr const char* ActivityItemStatusUpdated = "Activity Item Status Updated";
inline constexpr const char* ActivityItemDetailsUpdated = "Activity Item Details Updated";

class ActivityItem : public std::enable_shared_from_this<ActivityItem> {
 public:
  static std::shared_ptr<ActivityItem> make() { return std::shared_ptr<ActivityItem>(new ActivityItem()); }

  std::string name() const;
  void setName(std::string name);
  std::optional<std::string> status() const;
  // Posts "Activity Item Status Updated" on the calling thread.
  void setStatus(std::string status);
  // From any thread: the line is appended on the main queue, in call order.
  void appendDetail(std::string detail);
  void clearDetails();
  // Each line followed by a line feed; empty without lines.
  std::string details() const;
  std::optional<std::vector<std::string>> detailsArray() const;
  void setDetailsArray(std::optional<std::vector<std::string>> lines);
  std::string description() const;

 private:
  ActivityItem() = default;
  mutable std::mutex mutex_;
  std::string name_;
  std::optional<std::string> status_;
  std::optional<std::vector<std::string>> detailsArray_;
};

using ActivityItemPtr = std::shared_ptr<ActivityItem>;

class ActivityLog {
 public:
  // The one log of the process. Main thread.
  static ActivityLog& defaultLog();
  ActivityLog();
  ActivityLog(const ActivityLog&) = delete;
  ActivityLog& operator=(const ActivityLog&) = delete;

  // The entry of that name (case does not count); made and appended when missing.
  ActivityItemPtr itemByName(const std::string& name);
  ActivityItemPtr getStatus(const std::string& name, std::size_t& index) const;
  // Sorts by the given comparison (none keeps the order).
  using Comparator = std::function<bool(const ActivityItemPtr&, const ActivityItemPtr&)>;
  void sortUsingDescriptors(const std::vector<Comparator>& descriptors);
  std::vector<ActivityItemPtr>& allItems() { return log_; }
  void handleWillDeleteFolder(const Notification& notification);

 private:
  std::vector<ActivityItemPtr> log_;
  NotificationCenter::Token willDeleteToken_;
};

}  // namespace velto::news
