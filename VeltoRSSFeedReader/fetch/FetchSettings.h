#pragma once
// What the refresh reads of the application: the news store it works on
// (Database::sharedManager unless the application or a test sets another)
// and the reader's preferences, read from the shell's Preferences.
#include <memory>
#include <string>

#include "VeltoRSSFeedReader/store/Database.h"

namespace velto::news::fetch {

inline constexpr const char* MA_Notify_CowncurrentDownloadsChange = "MA_Notify_CowncurrentDownloadsChange";

Database* database();
void setDatabase(std::shared_ptr<Database> db);

// "ConcurrentDownloads" (factory 10); a changed value posts MA_Notify_CowncurrentDownloadsChange.
int concurrentDownloads();
void setConcurrentDownloads(int count);
// "UserAgentName" (factory "VeltoMarketScope").
std::string userAgentName();
// Whether each fetched feed is kept as "folder<id>.xml", and the previous one as ".bak".
bool shouldSaveFeedSource();
void setShouldSaveFeedSource(bool on);
bool shouldSaveFeedSourceBackup();
void setShouldSaveFeedSourceBackup(bool on);
// "SyncGoogleReader".
bool syncGoogleReader();
void setSyncGoogleReader(bool on);

}  // namespace velto::news::fetch
