#pragma once
// Types every part of the news store shares: dates, errors, notification names.
#include <chrono>
#include <cstdint>
#include <string>

namespace velto::news {

using Date = std::chrono::system_clock::time_point;

// The platform's distant past (year 1, 1 January, UTC) and seconds since 1970.
Date distantPast();
double secondsSince1970(Date date);
Date dateFromSeconds(double seconds);
// Midnight of the current local day, and a date moved by calendar months and days
// (the day of month is clamped to the target month's length).
Date startOfToday();
Date addCalendarMonthsAndDays(Date date, int months, int days);

// Why a store or file operation failed, in words the user can read.
struct StoreError {
  std::string message;
};

// Folder type codes.
inline constexpr std::int64_t MA_Smart_Folder = 2;
inline constexpr std::int64_t MA_Group_Folder = 3;
inline constexpr std::int64_t MA_RSS_Folder = 4;
inline constexpr std::int64_t MA_Trash_Folder = 5;
inline constexpr std::int64_t MA_Search_Folder = 6;
inline constexpr std::int64_t MA_OpenReader_Folder = 7;

// Persisted folder flags.
inline constexpr std::uint64_t MA_FFlag_CheckForImage = 0x01;
inline constexpr std::uint64_t MA_FFlag_NeedCredentials = 0x02;
inline constexpr std::uint64_t MA_FFlag_Unsubscribed = 0x08;
inline constexpr std::uint64_t MA_FFlag_LoadFullHTML = 0x20;
inline constexpr std::uint64_t MA_FFlag_SyncNewest = 0x80;
// Flags that live in memory only.
inline constexpr std::uint64_t MA_FFlag_Error = 0x04;
inline constexpr std::uint64_t MA_FFlag_Updating = 0x10;
inline constexpr std::uint64_t MA_FFlag_Synced = 0x40;
inline constexpr std::uint64_t MA_FFlag_UnreadCountCorrected = 0x80;

// Notification names of the store. Posted on the main queue; the object is the
// folder id as std::int64_t, except for MA_Notify_FolderAdded, whose object is
// the new std::shared_ptr<Folder>.
inline constexpr const char* MA_Notify_FolderAdded = "MA_Notify_FolderAdded";
inline constexpr const char* MA_Notify_FoldersUpdated = "MA_Notify_FoldersUpdated";
inline constexpr const char* MA_Notify_FolderNameChanged = "MA_Notify_FolderNameChanged";
inline constexpr const char* MA_Notify_FolderDescriptionChanged = "MA_Notify_FolderDescriptionChanged";
inline constexpr const char* MA_Notify_FolderHomePageChanged = "MA_Notify_FolderHomePageChanged";
inline constexpr const char* MA_Notify_ArticleListContentChange = "MA_Notify_ArticleListContentChange";
inline constexpr const char* DatabaseWillDeleteFolder = "Database Will Delete Folder";
inline constexpr const char* DatabaseDidDeleteFolder = "Database Did Delete Folder";

}  // namespace velto::news
