/*
 * Defines compile-time text constants: the keys under which the reader's settings are stored, and
 * the names of the notifications sent when some settings change. It also holds user-agent formats,
 * drag-and-drop type names, and folder and file names. Nothing here holds state. Every user
 * compares or stores the text itself, so a changed value silently separates readers from writers
 * of the same setting. The settings keys are also listed, in declaration order, in allKeys for
 * code that walks every key.
 */
#pragma once
// Keys of the reader's settings, shared by the shell, the news store, the feed
// refresh and the reader interface; the notifications the settings post; and
// the other constants of the same table.
#include <array>

namespace velto::prefs {

// Each key's text equals its constant's name, so code that uses a literal must spell it exactly,
// including AlwayAcceptBetas as written.
inline constexpr const char* MessageListFont = "MessageListFont";
inline constexpr const char* AutomaticallySortFoldersTree = "AutomaticallySortFoldersTree";
inline constexpr const char* CheckForUpdatedArticles = "CheckForUpdatedArticles";
inline constexpr const char* ShowUnreadArticlesInBold = "ShowUnreadArticlesInBold";
inline constexpr const char* FolderFont = "FolderFont";
inline constexpr const char* CachedFolderID = "CachedFolderID";
inline constexpr const char* DefaultDatabase = "DefaultDatabase";
inline constexpr const char* DownloadsFolder = "DownloadsFolder";
inline constexpr const char* SortColumn = "SortColumn";
// Only the key text is defined here; value types, defaults and units belong to the code that reads
// each setting.
inline constexpr const char* CheckFrequencyInSeconds = "CheckFrequencyInSeconds";
inline constexpr const char* MessageColumns = "MessageColumns";
inline constexpr const char* CheckForNewMessagesOnStartup = "CheckForNewMessagesOnStartup";
inline constexpr const char* ActiveStyle = "ActiveStyle";
inline constexpr const char* TextSizeMultiplier = "TextSizeMultiplier";
inline constexpr const char* FolderStates = "FolderStates";
inline constexpr const char* BacktrackQueueSize = "BacktrackQueueSize";
inline constexpr const char* MarkReadInterval = "MarkReadInterval";
inline constexpr const char* OpenLinksInVeltoRSSFeedReader = "OpenLinksInVeltoRSSFeedReader";
inline constexpr const char* OpenLinksInBackground = "OpenLinksInBackground";
inline constexpr const char* MinimumFontSize = "MinimumFontSize";
inline constexpr const char* UseMinimumFontSize = "UseMinimumFontSize";
inline constexpr const char* AutoExpireFrequency = "AutoExpireFrequency";
inline constexpr const char* DownloadsList = "DownloadsList";
inline constexpr const char* ShowFolderImages = "ShowFolderImages";
inline constexpr const char* UseJavaScript = "UseJavaScript";
inline constexpr const char* UseWebPlugins = "UseWebPlugins";
inline constexpr const char* CachedArticleGUID = "CachedArticleGUID";
inline constexpr const char* ArticleSortDescriptors = "ArticleSortDescriptors";
inline constexpr const char* FilterMode = "FilterMode";
inline constexpr const char* LastRefreshDate = "LastRefreshDate";
inline constexpr const char* TabList = "TabList";
inline constexpr const char* TabTitleDict = "TabTitleDict";
inline constexpr const char* Layout = "Layout";
inline constexpr const char* NewArticlesNotification = "NewArticlesNotification";
inline constexpr const char* ProfilePath = "ProfilePath";
inline constexpr const char* EmptyTrashNotification = "EmptyTrashNotification";
inline constexpr const char* ShowAppInStatusBar = "ShowAppInStatusBar";
inline constexpr const char* ShowStatusBar = "ShowStatusBar";
inline constexpr const char* ShowFilterBar = "ShowFilterBar";
inline constexpr const char* LastVeltoRSSFeedReaderVersionRun = "LastVeltoRSSFeedReaderVersionRun";
inline constexpr const char* HighestVeltoRSSFeedReaderVersionRun = "HighestVeltoRSSFeedReaderVersionRun";
inline constexpr const char* ShouldSaveFeedSource = "ShouldSaveFeedSource";
inline constexpr const char* ShouldSaveFeedSourceBackup = "ShouldSaveFeedSourceBackup";
inline constexpr const char* SearchMethod = "SearchMethod";
inline constexpr const char* SyncGoogleReader = "SyncGoogleReader";
inline constexpr const char* GoogleNewSubscription = "GoogleNewSubscription";
inline constexpr const char* ConcurrentDownloads = "ConcurrentDownloads";
inline constexpr const char* SyncServer = "SyncServer";
inline constexpr const char* SyncingUser = "SyncingUser";
inline constexpr const char* SyncingAppId = "SyncingAppId";
inline constexpr const char* SyncingAppKey = "SyncingAppKey";
inline constexpr const char* AlwayAcceptBetas = "AlwayAcceptBetas";
// A new key also needs an entry in allKeys, with the size of 53 raised to match. A size left
// larger fills the tail with null pointers, and one left smaller fails to compile.
inline constexpr const char* UserAgentName = "UserAgentName";

// Every key, in table order.
inline constexpr std::array<const char*, 53> allKeys = {
    MessageListFont, AutomaticallySortFoldersTree, CheckForUpdatedArticles, ShowUnreadArticlesInBold, FolderFont,
    CachedFolderID, DefaultDatabase, DownloadsFolder, SortColumn, CheckFrequencyInSeconds, MessageColumns,
    CheckForNewMessagesOnStartup, ActiveStyle, TextSizeMultiplier, FolderStates, BacktrackQueueSize,
    MarkReadInterval, OpenLinksInVeltoRSSFeedReader, OpenLinksInBackground, MinimumFontSize, UseMinimumFontSize,
    AutoExpireFrequency, DownloadsList, ShowFolderImages, UseJavaScript, UseWebPlugins, CachedArticleGUID,
    ArticleSortDescriptors, FilterMode, LastRefreshDate, TabList, TabTitleDict, Layout, NewArticlesNotification,
    ProfilePath, EmptyTrashNotification, ShowAppInStatusBar, ShowStatusBar, ShowFilterBar,
    LastVeltoRSSFeedReaderVersionRun, HighestVeltoRSSFeedReaderVersionRun, ShouldSaveFeedSource,
    ShouldSaveFeedSourceBackup, SearchMethod, SyncGoogleReader, GoogleNewSubscription, ConcurrentDownloads,
    SyncServer, SyncingUser, SyncingAppId, SyncingAppKey, AlwayAcceptBetas, UserAgentName};

// User-agent formats (one and three text placeholders).
inline constexpr const char* UserAgentFeedFormat = "Mozilla/5.0 VeltoRSSFeedReader/%@";
// The placeholders are "%@", the same marker used by module window titles. The browser format
// takes three values in order, the feed format one.
inline constexpr const char* UserAgentBrowserFormat = "VeltoRSSFeedReader/%@ Version/%@ Safari/%@";

// Pasteboard types of dragged folders and articles.
inline constexpr const char* PasteboardFolderType = "VeltoRSSFeedReaderFolderType";
// Drag source and drop target compare these type names as text, so keep each one unchanged,
// including its hexadecimal part.
inline constexpr const char* PasteboardFeedSourceType = "CorePasteboardFlavorType 0x52535373";
inline constexpr const char* PasteboardFeedItemType = "CorePasteboardFlavorType 0x52535369";
inline constexpr const char* PasteboardURLType = "CorePasteboardFlavorType 0x75726C20";
inline constexpr const char* PasteboardURLNameType = "CorePasteboardFlavorType 0x75726C6E";

// Folder and file names.
inline constexpr const char* BaseFolder = "~/VeltoRSSFeedReader";
// ScriptsFolder spells out BaseFolder followed by ScriptsFolderName, so changing either of those
// means changing this path too.
inline constexpr const char* ScriptsFolder = "~/VeltoRSSFeedReader/Scripts";
// These names contain no path separator; each is a single path component.
inline constexpr const char* DatabaseFileName = "messages.db";
inline constexpr const char* ImagesFolderName = "Images";
inline constexpr const char* StylesFolderName = "Styles";
inline constexpr const char* ScriptsFolderName = "Scripts";
inline constexpr const char* PluginsFolderName = "Plugins";
inline constexpr const char* SourcesFolderName = "Sources";
inline constexpr const char* DefaultStyleName = "Default";

}  // namespace velto::prefs

namespace velto::notify {

// Notification names carry a "MA_Notify_" prefix and sometimes different wording from the setting
// keys, so observers must use these constants, not the keys.
inline constexpr const char* UseJavaScriptChange = "MA_Notify_UseJavaScriptChange";
inline constexpr const char* UseWebPluginsChange = "MA_Notify_UseWebPluginsChange";
// The name carries its historical spelling.
inline constexpr const char* ConcurrentDownloadsChange = "MA_Notify_CowncurrentDownloadsChange";
inline constexpr const char* MinimumFontSizeChange = "MA_Notify_MinimumFontSizeChange";
// prefs::ShowFolderImages and notify::ShowFolderImages share a name but not a value, so they must
// be qualified wherever both namespaces are visible.
inline constexpr const char* ShowFolderImages = "MA_Notify_ShowFolderImages";
inline constexpr const char* PreferenceChange = "MA_Notify_PreferenceChange";
inline constexpr const char* ReadingPaneChange = "MA_Notify_ReadingPaneChange";
inline constexpr const char* CheckFrequencyChange = "MA_Notify_CheckFrequencyChange";
inline constexpr const char* StyleChange = "MA_Notify_StyleChange";
inline constexpr const char* FolderFontChange = "MA_Notify_FolderFontChange";
inline constexpr const char* ArticleListFontChange = "MA_Notify_ArticleListFontChange";
inline constexpr const char* AutoSortFoldersTreeChange = "MA_Notify_AutoSortFoldersTreeChange";
inline constexpr const char* ShowAppInStatusBarChanged = "MA_Notify_ShowAppInStatusBarChanged";
inline constexpr const char* FilterBarChanged = "MA_Notify_FilterBarChanged";
inline constexpr const char* SyncGoogleReaderChange = "MA_Notify_SyncGoogleReaderChange";
inline constexpr const char* GoogleReaderNewSubscriptionChange = "MA_Notify_GoogleReaderNewSubscriptionChange";

}  // namespace velto::notify
