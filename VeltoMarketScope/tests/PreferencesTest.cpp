/*
 * Tests Preferences, which layers a factory-defaults table under either the user-defaults store
 * or, in profile mode, a plist file in a folder chosen by a -profile argument. The fixture
 * redirects HOME and the XDG folders into a temporary folder and makes a fresh UserDefaults file
 * there. make() builds Preferences from an explicit Environment of arguments, that store and a
 * bundle version. Helper types record posted notifications and log lines, so tests can check what
 * setters post, what saving writes and what is logged. restartDefaults stands in for a new process
 * that reads the saved file back.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <thread>

#include "VeltoMarketScope/Preferences.h"
#include "platform/core/Log.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/tests/TempFolder.h"

using namespace velto;
using velto::testing::ScopedEnv;
using velto::testing::TempFolder;
namespace fs = std::filesystem;

namespace {

// Expected factory sync id and key: compared with the accessors and searched for in captured log
// lines.
constexpr const char* kAppId = "7264820417";
constexpr const char* kAppKey = "Kp7TwqBz3NdYmVh8GcXr6JuoFe9LsQ2i";

// Reads the raw bytes of a file, used to compare a file's contents before and after a save.
std::string readAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// Records the "MA_Notify_" notifications posted while it lives.
struct Posted {
  std::vector<Notification> seen;
  // Observes under an empty name and keeps only names with the prefix; rfind at position 0 is a
  // starts-with test.
  NotificationCenter::Token token = NotificationCenter::defaultCenter().addObserver("", [this](const Notification& n) {
    if (n.name.rfind("MA_Notify_", 0) == 0) seen.push_back(n);
  });
  std::vector<std::string> names() const {
    std::vector<std::string> out;
    for (auto& n : seen) out.push_back(n.name);
    return out;
  }
};

// Collects what is logged while it lives.
struct CapturedLog {
  std::vector<std::string> lines;
  std::mutex mutex;
  // Initialized after lines and mutex, which the sink lambda uses, so both exist before any line
  // arrives. The mutex is needed because lines can be logged from other threads while a test reads
  // them.
  log::Sink previous = log::setSink([this](log::Level, std::string_view m) {
    std::lock_guard lock(mutex);
    lines.emplace_back(m);
  });
  ~CapturedLog() { log::setSink(previous); }
  // Takes the lock because the sink may still be appending.
  bool contains(std::string_view part) {
    std::lock_guard lock(mutex);
    for (auto& l : lines)
      if (l.find(part) != std::string::npos) return true;
    return false;
  }
  std::string all() {
    std::lock_guard lock(mutex);
    std::string out;
    for (auto& l : lines) out += l + "\n";
    return out;
  }
};

struct PreferencesTest : ::testing::Test {
  TempFolder dir;
  // HOME points into the temporary folder so that ~ paths expand there.
  ScopedEnv home{"HOME", dir.path()};
  ScopedEnv config{"XDG_CONFIG_HOME", dir / "config"};
  // Left empty so the download folder comes from HOME; the fresh-install test expects
  // dir/Downloads.
  ScopedEnv downloads{"XDG_DOWNLOAD_DIR", ""};
  // Declared after the ScopedEnv members, so the environment is already redirected when the store
  // is made.
  std::unique_ptr<UserDefaults> defaults = std::make_unique<UserDefaults>(dir / "config/UserDefaults.plist");

  // The program name is put first as argv[0], so the given args are read as the options that
  // follow it.
  std::unique_ptr<Preferences> make(std::vector<std::string> args = {}, std::string version = "") {
    Preferences::Environment env;
    env.arguments = std::move(args);
    env.arguments.insert(env.arguments.begin(), "velto-market-scope");
    env.userDefaults = defaults.get();
    env.bundleVersion = std::move(version);
    return std::make_unique<Preferences>(std::move(env));
  }
  // A new process: the user defaults are read back from their file.
  void restartDefaults() {
    // Writes the in-memory store to its file; without it the new store on the next line would not
    // see values set earlier.
    ASSERT_TRUE(defaults->synchronize());
    defaults = std::make_unique<UserDefaults>(dir / "config/UserDefaults.plist");
  }
};

}  // namespace

TEST_F(PreferencesTest, FactoryDefaultsHoldEveryKeyWithADefault) {
  auto factory = Preferences::allocFactoryDefaults();
  // 53 keys in the table, 44 of them with factory values; the nine listed below are the rest.
  EXPECT_EQ(prefs::allKeys.size(), 53u);
  // Nine keys of the table have no factory value.
  EXPECT_EQ(factory.size(), 44u);
  for (const char* none : {prefs::MessageColumns, prefs::FolderStates, prefs::DownloadsList, prefs::CachedArticleGUID,
                           prefs::TabList, prefs::TabTitleDict, prefs::ProfilePath, prefs::SyncServer,
                           prefs::SyncingUser})
    EXPECT_FALSE(factory.contains(none)) << none;
  // Every factory entry must name a key from the table, so the factory set holds no stray keys.
  for (auto& [key, value] : factory)
    EXPECT_NE(std::find_if(prefs::allKeys.begin(), prefs::allKeys.end(), [&](const char* k) { return key == k; }),
              prefs::allKeys.end())
        << key;
}

TEST_F(PreferencesTest, AFreshInstallationReadsEveryFactoryValue) {
  // A fresh install with no stored values, so every accessor shows its factory value.
  auto p = make();
  EXPECT_FALSE(p->isProfileMode());
  EXPECT_EQ(p->refreshFrequency(), 10800);
  EXPECT_EQ(p->markReadInterval(), 0.5f);
  EXPECT_EQ(p->concurrentDownloads(), 10u);
  EXPECT_EQ(p->backTrackQueueSize(), 20);
  EXPECT_EQ(p->minimumFontSize(), 9);
  EXPECT_FALSE(p->enableMinimumFontSize());
  EXPECT_TRUE(p->refreshOnStartup());
  EXPECT_FALSE(p->checkForNewOnStartup());
  EXPECT_EQ(p->displayStyle(), "Default");
  EXPECT_EQ(p->textSizeMultiplier(), 1.0);
  EXPECT_EQ(p->layout(), 1);
  EXPECT_EQ(p->newArticlesNotification(), 1);
  EXPECT_TRUE(p->showStatusBar());
  EXPECT_TRUE(p->showFilterBar());
  EXPECT_FALSE(p->showAppInStatusBar());
  EXPECT_TRUE(p->useJavaScript());
  EXPECT_TRUE(p->shouldSaveFeedSource());
  EXPECT_EQ(p->folderListFont(), "LucidaGrande");
  EXPECT_EQ(p->folderListFontSize(), 11);
  EXPECT_EQ(p->articleListFont(), "LucidaGrande");
  ASSERT_TRUE(p->articleSortDescriptors());
  EXPECT_TRUE(p->articleSortDescriptors()->empty());
  EXPECT_EQ(p->searchMethod().friendlyName, "Search all articles");
  EXPECT_EQ(p->defaultDatabase(), "~/VeltoRSSFeedReader/messages.db");
  EXPECT_EQ(p->downloadFolder(), dir / "Downloads");  // follows the user's home
  EXPECT_EQ(p->userAgentName(), "VeltoMarketScope");
  EXPECT_EQ(p->syncingAppId(), kAppId);
  EXPECT_EQ(p->syncingAppKey(), kAppKey);
  EXPECT_EQ(p->syncServer(), "");
  EXPECT_EQ(p->integerForKey(prefs::EmptyTrashNotification), 2);
  EXPECT_EQ(p->integerForKey(prefs::CachedFolderID), 1);
  EXPECT_EQ(p->stringForKey(prefs::SortColumn), "Date");
  EXPECT_TRUE(p->boolForKey(prefs::ShowUnreadArticlesInBold));
  // The last refresh date starts at the distant past.
  EXPECT_EQ(*p->objectForKey(prefs::LastRefreshDate).date(), PropertyListValue::distantPast());
  // Keys without a factory value read as nothing.
  EXPECT_FALSE(p->stringForKey(prefs::CachedArticleGUID));
  EXPECT_FALSE(p->arrayForKey(prefs::TabList));
  // An integer key with no factory value reads as 0.
  EXPECT_EQ(p->integerForKey(prefs::MessageColumns), 0);
  // Folders sit under ~/VeltoRSSFeedReader, expanded; the feed-sources folder was made.
  EXPECT_EQ(p->imagesFolder(), dir / "VeltoRSSFeedReader/Images");
  EXPECT_EQ(p->scriptsFolder(), dir / "VeltoRSSFeedReader/Scripts");
  EXPECT_EQ(p->feedSourcesFolder(), dir / "VeltoRSSFeedReader/Sources");
  EXPECT_TRUE(fs::is_directory(p->feedSourcesFolder()));
  // Registered defaults are never written as values.
  p->savePreferences();
  // hasStoredValue sees only written values, so saving does not copy registered defaults into the
  // store.
  EXPECT_FALSE(defaults->hasStoredValue(prefs::CheckFrequencyInSeconds));
  EXPECT_FALSE(defaults->hasStoredValue(prefs::SyncingAppKey));
}

// Every typed setter: what it stores, what it posts, and that setting the same
// value again stays silent (the fonts post on every call; the search method
// stores on every call but never posts; run-only values are not stored).
TEST_F(PreferencesTest, EverySetterPostsExactlyAsTheAccessorTableSays) {
  struct Row {
    const char* setter;
    const char* key;  // null: kept for this run only
    const char* posts;  // null: silent
    std::function<void(Preferences&)> change;
    // Set only for the four font rows, which post again when given the same value.
    bool postsOnSameValue = false;
  };
  // Each change uses a value different from both the factory value and the previous row's value
  // for the same key; the three display-style rows use Dark, Quiet and Loud, so the EXPECT_NE
  // below holds.
  const std::vector<Row> rows = {
      {"setUseJavaScript", prefs::UseJavaScript, notify::UseJavaScriptChange, [](Preferences& p) { p.setUseJavaScript(false); }},
      {"setUseWebPlugins", prefs::UseWebPlugins, notify::UseWebPluginsChange, [](Preferences& p) { p.setUseWebPlugins(false); }},
      {"setConcurrentDownloads", prefs::ConcurrentDownloads, "MA_Notify_CowncurrentDownloadsChange", [](Preferences& p) { p.setConcurrentDownloads(4); }},
      {"setMinimumFontSize", prefs::MinimumFontSize, notify::MinimumFontSizeChange, [](Preferences& p) { p.setMinimumFontSize(14); }},
      {"setEnableMinimumFontSize", prefs::UseMinimumFontSize, notify::MinimumFontSizeChange, [](Preferences& p) { p.setEnableMinimumFontSize(true); }},
      {"setShowFolderImages", prefs::ShowFolderImages, notify::ShowFolderImages, [](Preferences& p) { p.setShowFolderImages(false); }},
      {"setAutoExpireDuration", prefs::AutoExpireFrequency, nullptr, [](Preferences& p) { p.setAutoExpireDuration(1007); }},
      {"setDownloadFolder", prefs::DownloadsFolder, notify::PreferenceChange, [](Preferences& p) { p.setDownloadFolder("/tmp/dl"); }},
      {"setLayout", prefs::Layout, notify::ReadingPaneChange, [](Preferences& p) { p.setLayout(3); }},
      {"setSearchMethod", prefs::SearchMethod, nullptr, [](Preferences& p) { p.setSearchMethod(SearchMethod::searchCurrentWebPageMethod()); }},
      {"setRefreshFrequency", prefs::CheckFrequencyInSeconds, notify::CheckFrequencyChange, [](Preferences& p) { p.setRefreshFrequency(600); }},
      {"setRefreshOnStartup", prefs::CheckForNewMessagesOnStartup, notify::PreferenceChange, [](Preferences& p) { p.setRefreshOnStartup(false); }},
      {"setCheckForNewOnStartup", nullptr, nullptr, [](Preferences& p) { p.setCheckForNewOnStartup(true); }},
      {"setAlwaysAcceptBetas", prefs::AlwayAcceptBetas, notify::PreferenceChange, [](Preferences& p) { p.setAlwaysAcceptBetas(true); }},
      {"setMarkReadInterval", prefs::MarkReadInterval, notify::PreferenceChange, [](Preferences& p) { p.setMarkReadInterval(2.5f); }},
      {"setFilterMode", prefs::FilterMode, nullptr, [](Preferences& p) { p.setFilterMode(2); }},
      {"setOpenLinksInVeltoRSSFeedReader", prefs::OpenLinksInVeltoRSSFeedReader, notify::PreferenceChange, [](Preferences& p) { p.setOpenLinksInVeltoRSSFeedReader(false); }},
      {"setOpenLinksInBackground", prefs::OpenLinksInBackground, notify::PreferenceChange, [](Preferences& p) { p.setOpenLinksInBackground(false); }},
      {"setMarkUpdatedAsNew", prefs::CheckForUpdatedArticles, notify::PreferenceChange, [](Preferences& p) { p.setMarkUpdatedAsNew(true); }},
      {"setDisplayStyle", prefs::ActiveStyle, notify::StyleChange, [](Preferences& p) { p.setDisplayStyle("Dark"); }},
      {"setDisplayStyle:withNotification: off", prefs::ActiveStyle, nullptr, [](Preferences& p) { p.setDisplayStyle("Quiet", false); }},
      {"setDisplayStyle:withNotification: on", prefs::ActiveStyle, notify::StyleChange, [](Preferences& p) { p.setDisplayStyle("Loud", true); }},
      {"setTextSizeMultiplier", prefs::TextSizeMultiplier, notify::StyleChange, [](Preferences& p) { p.setTextSizeMultiplier(1.25); }},
      {"setFolderListFont", prefs::FolderFont, notify::FolderFontChange, [](Preferences& p) { p.setFolderListFont("DejaVu Sans"); }, true},
      {"setFolderListFontSize", prefs::FolderFont, notify::FolderFontChange, [](Preferences& p) { p.setFolderListFontSize(13); }, true},
      {"setArticleListFont", prefs::MessageListFont, notify::ArticleListFontChange, [](Preferences& p) { p.setArticleListFont("Cantarell"); }, true},
      {"setArticleListFontSize", prefs::MessageListFont, notify::ArticleListFontChange, [](Preferences& p) { p.setArticleListFontSize(15); }, true},
      {"setArticleSortDescriptors", prefs::ArticleSortDescriptors, notify::PreferenceChange, [](Preferences& p) { p.setArticleSortDescriptors({{"date", false}, {"title", true}}); }},
      {"setFoldersTreeSortMethod", prefs::AutomaticallySortFoldersTree, notify::AutoSortFoldersTreeChange, [](Preferences& p) { p.setFoldersTreeSortMethod(1); }},
      {"setNewArticlesNotification", prefs::NewArticlesNotification, notify::PreferenceChange, [](Preferences& p) { p.setNewArticlesNotification(3); }},
      {"setShowAppInStatusBar", prefs::ShowAppInStatusBar, notify::ShowAppInStatusBarChanged, [](Preferences& p) { p.setShowAppInStatusBar(true); }},
      {"setShowStatusBar", prefs::ShowStatusBar, nullptr, [](Preferences& p) { p.setShowStatusBar(false); }},
      {"setShowFilterBar", prefs::ShowFilterBar, notify::FilterBarChanged, [](Preferences& p) { p.setShowFilterBar(false); }},
      {"setShouldSaveFeedSource", prefs::ShouldSaveFeedSource, notify::PreferenceChange, [](Preferences& p) { p.setShouldSaveFeedSource(false); }},
      {"setSyncGoogleReader", prefs::SyncGoogleReader, notify::SyncGoogleReaderChange, [](Preferences& p) { p.setSyncGoogleReader(true); }},
      {"setPrefersGoogleNewSubscription", prefs::GoogleNewSubscription, notify::GoogleReaderNewSubscriptionChange, [](Preferences& p) { p.setPrefersGoogleNewSubscription(true); }},
      {"setSyncServer", prefs::SyncServer, notify::SyncGoogleReaderChange, [](Preferences& p) { p.setSyncServer("https://sync.example"); }},
      {"setSyncingUser", prefs::SyncingUser, notify::SyncGoogleReaderChange, [](Preferences& p) { p.setSyncingUser("anna"); }},
      {"setUserAgentName", nullptr, nullptr, [](Preferences& p) { p.setUserAgentName("Other"); }},
      {"setSyncingAppId", nullptr, nullptr, [](Preferences& p) { p.setSyncingAppId("1"); }},
      {"setSyncingAppKey", nullptr, nullptr, [](Preferences& p) { p.setSyncingAppKey("2"); }},
      {"setDefaultDatabase", prefs::DefaultDatabase, nullptr, [](Preferences& p) { p.setDefaultDatabase("/data/other.db"); }},
  };
  // Every row runs once against the user-defaults store and once against a profile folder.
  for (bool profile : {false, true}) {
    SCOPED_TRACE(profile ? "profile mode" : "user-defaults mode");
    auto p = profile ? make({"-profile", dir / "profile"}) : make();
    // Reads every key through objectForKey at the moment of the call; it is called before and
    // after each change.
    auto storedBefore = [&] {
      std::map<std::string, PropertyListValue> all;
      for (const char* k : prefs::allKeys) all[k] = p->objectForKey(k);
      return all;
    };
    for (auto& row : rows) {
      SCOPED_TRACE(row.setter);
      auto before = storedBefore();
      {
        Posted posted;
        row.change(*p);
        // Ends with the braces, so the second observer below counts only the repeated call.
        EXPECT_EQ(posted.names(), row.posts ? std::vector<std::string>{row.posts} : std::vector<std::string>{});
      }
      auto after = storedBefore();
      // A row with a null key (run-only) must leave all 53 keys unchanged; otherwise only its own
      // key may change. The font and size rows share one key.
      for (const char* k : prefs::allKeys) {
        if (row.key && std::string(k) == row.key)
          EXPECT_NE(after[k], before[k]) << k;
        else
          EXPECT_EQ(after[k], before[k]) << k;  // nothing else is stored
      }
      Posted again;
      row.change(*p);
      // Repeating the same value posts nothing, except for the fonts, which post once.
      EXPECT_EQ(again.names().size(), row.postsOnSameValue ? 1u : 0u);
    }
    // The cached fields followed.
    EXPECT_FALSE(p->useJavaScript());
    EXPECT_EQ(p->concurrentDownloads(), 4u);
    EXPECT_EQ(p->markReadInterval(), 2.5f);
    EXPECT_EQ(p->displayStyle(), "Loud");
    EXPECT_EQ(p->folderListFont(), "DejaVu Sans");
    EXPECT_EQ(p->folderListFontSize(), 13);
    EXPECT_EQ(p->searchMethod().friendlyName, "Search current web page");
    EXPECT_EQ(p->syncingAppKey(), "2");
    EXPECT_EQ(p->stringForKey(prefs::SyncingAppKey), kAppKey);  // run-only: the store keeps the old one
    EXPECT_TRUE(p->checkForNewOnStartup());
    EXPECT_EQ(p->defaultDatabase(), "/data/other.db");
  }
}

TEST_F(PreferencesTest, FontSettersCarryTheFontAndKeepTheOtherHalf) {
  auto p = make();
  // The first setter builds the font from size 14; the second changes the name and keeps that
  // size.
  Posted posted;
  p->setArticleListFontSize(14);
  p->setArticleListFont("Noto Sans");
  ASSERT_EQ(posted.seen.size(), 2u);
  // The second notification carries the whole font, name and size, as its object.
  auto* font = posted.seen[1].objectAs<FontDescription>();
  ASSERT_NE(font, nullptr);
  EXPECT_EQ(*font, (FontDescription{"Noto Sans", 14}));
  // Other notifications carry no object.
  p->setLayout(4);
  EXPECT_FALSE(posted.seen.back().object.has_value());
  // The size is truncated toward zero from the stored points.
  p->setObject(archive::encode(FontDescription{"Serif", 12.9}), prefs::FolderFont);
  p->savePreferences();
  restartDefaults();
  auto q = make();
  EXPECT_EQ(q->folderListFont(), "Serif");
  EXPECT_EQ(q->folderListFontSize(), 12);
  // The article font set earlier survived the save and restart.
  EXPECT_EQ(q->articleListFont(), "Noto Sans");
}

TEST_F(PreferencesTest, UnreadableArchivesLeaveTheFieldEmptyButTheSearchMethodFallsBack) {
  {
    auto p = make();
    // Three bad stored values: bytes that are not an archive, a string where data is expected, and
    // malformed bytes for the search method.
    p->setObject(PlistData{'n', 'o', 'p', 'e'}, prefs::FolderFont);
    p->setObject(std::string("not data"), prefs::ArticleSortDescriptors);
    p->setObject(PlistData{'<', 'x'}, prefs::SearchMethod);
    p->savePreferences();
  }
  restartDefaults();
  CapturedLog logged;
  auto p = make();  // creation succeeds
  // The font and sort descriptors stay empty (empty name, size 0, no descriptors), while the
  // search method alone falls back to search-all and logs a line.
  EXPECT_EQ(p->folderListFont(), "");
  EXPECT_EQ(p->folderListFontSize(), 0);
  EXPECT_FALSE(p->articleSortDescriptors());
  EXPECT_EQ(p->searchMethod(), SearchMethod::searchAllArticlesMethod());
  EXPECT_EQ(p->searchMethod().handler, "performAllArticlesSearch");
  EXPECT_TRUE(logged.contains("search method"));
  // Setting a font over an empty one builds it from the given half.
  p->setFolderListFontSize(10);
  EXPECT_EQ(p->folderListFontSize(), 10);
  // Only the given size is set; the name stays empty.
  EXPECT_EQ(p->folderListFont(), "");
}

TEST_F(PreferencesTest, ValuesSurviveARestartButCheckForNewOnStartupDoesNot) {
  {
    auto p = make();
    p->setRefreshFrequency(900);
    p->setArticleSortDescriptors({{"title", true}});
    p->setCheckForNewOnStartup(true);
    p->setSyncServer("https://reader.example");
    p->savePreferences();
  }
  restartDefaults();
  auto p = make();
  EXPECT_EQ(p->refreshFrequency(), 900);
  EXPECT_EQ(p->articleSortDescriptors(), (std::vector<SortDescriptor>{{"title", true}}));
  // checkForNewOnStartup is run-only (its row has no key), so the next run reads false again.
  EXPECT_FALSE(p->checkForNewOnStartup());
  EXPECT_EQ(p->syncServer(), "https://reader.example");
}

TEST_F(PreferencesTest, ProfileArgumentSelection) {
  // The case below with a relative path runs from dir/work, so that path must resolve against the
  // working directory.
  fs::create_directories(dir / "work");
  auto oldCwd = fs::current_path();
  fs::current_path(dir / "work");
  struct Case {
    std::vector<std::string> args;
    std::string expected;  // empty: user-defaults mode
  };
  // The flag name ignores case and a relative path joins the working directory. Lowercase
  // "default" or a missing value means user-defaults mode, while "Default" is an ordinary folder
  // name. When the flag is repeated, the first one wins.
  const std::vector<Case> cases = {
      {{"-profile", dir / "p1"}, dir / "p1"},
      {{"-PROFILE", dir / "p2"}, dir / "p2"},
      {{"-Profile", "rel/nested"}, dir / "work/rel/nested"},
      {{"-profile", "default"}, ""},
      {{"-profile", "Default"}, dir / "work/Default"},
      {{"-profile"}, ""},
      {{"x", "-profile", dir / "p3", "-profile", dir / "p4"}, dir / "p3"},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.args.back());
    auto p = make(c.args);
    EXPECT_EQ(p->profilePath(), c.expected);
    EXPECT_EQ(p->isProfileMode(), !c.expected.empty());
    if (!c.expected.empty()) {
      EXPECT_TRUE(fs::is_directory(c.expected));
      EXPECT_EQ(p->preferencesPath(), c.expected + "/org.velto.VeltoMarketScope.plist");
    }
  }
  // Restores the working directory so later tests resolve relative paths as before.
  fs::current_path(oldCwd);
}

TEST_F(PreferencesTest, ProfileModeReadsItsFileOverTheDefaultsAndWritesItBack) {
  const std::string profile = dir / "profiles/one";
  fs::create_directories(profile);
  // Two known keys and one unknown key, which must survive a save.
  PlistDictionary file{{prefs::CheckFrequencyInSeconds, 60}, {prefs::DefaultDatabase, "/elsewhere/x.db"},
                       {"Extra", "kept"}};
  ASSERT_TRUE(PropertyList::writeFile(file, profile + "/org.velto.VeltoMarketScope.plist"));
  auto p = make({"-profile", profile});
  // The file's value wins over the factory one; keys the file lacks come from the defaults.
  EXPECT_EQ(p->refreshFrequency(), 60);
  EXPECT_EQ(p->minimumFontSize(), 9);  // from the defaults
  EXPECT_EQ(p->defaultDatabase(), profile + "/messages.db");  // whatever the file says
  EXPECT_EQ(p->stylesFolder(), profile + "/Styles");
  EXPECT_EQ(p->pluginsFolder(), profile + "/Plugins");
  EXPECT_EQ(p->feedSourcesFolder(), profile + "/Sources");
  p->setLayout(2);
  // Setters never save.
  EXPECT_FALSE(PropertyList::readDictionaryFile(p->preferencesPath())->contains(prefs::Layout));
  p->savePreferences();
  auto written = PropertyList::readDictionaryFile(p->preferencesPath());
  ASSERT_TRUE(written);
  EXPECT_EQ(written->at(prefs::Layout).integerValue(), 2);
  EXPECT_EQ(written->at("Extra"), PropertyListValue("kept"));
  // In profile mode the saved file holds all 44 factory keys, since Layout and the database key
  // are among them, plus Extra: 45.
  EXPECT_EQ(written->size(), 44u + 1u + 0u);  // the defaults, the extra key; database key already among them
  // The user defaults were not touched.
  EXPECT_FALSE(defaults->hasStoredValue(prefs::Layout));
}

TEST_F(PreferencesTest, SavingReplacesTheFileAtomically) {
  const std::string profile = dir / "atomic";
  auto p = make({"-profile", profile});
  p->savePreferences();
  const std::string file = p->preferencesPath();
  const std::string link = dir / "old-copy";
  // A hard link keeps the old inode. If the save wrote into the existing file, the link would show
  // the new bytes too.
  fs::create_hard_link(file, link);
  const std::string old = readAll(file);
  p->setLayout(5);
  p->savePreferences();
  // A rename put a new file in place; the old one was never written into.
  EXPECT_EQ(readAll(link), old);
  EXPECT_NE(readAll(file), old);
  EXPECT_EQ(PropertyList::readDictionaryFile(file)->at(prefs::Layout).integerValue(), 5);
  // No temporary file with the .XXXX name part may be left in the folder after the rename.
  for (auto& e : fs::directory_iterator(profile))
    EXPECT_EQ(e.path().filename().string().find(".XXXX"), std::string::npos);
}

TEST_F(PreferencesTest, AFailedSaveIsLoggedKeepsTheValuesAndIsRetried) {
  const std::string profile = dir / "failing";
  auto p = make({"-profile", profile});
  // A non-empty folder sitting at the file's path makes the save fail.
  fs::create_directories(p->preferencesPath() + "/blocker");  // a folder where the file goes
  p->setRefreshFrequency(120);
  {
    CapturedLog logged;
    p->savePreferences();
    EXPECT_TRUE(logged.contains("Failed to update preferences to " + p->preferencesPath()));
  }
  // The failed save keeps the new value in memory; once the folder is removed, the next save
  // writes 120.
  EXPECT_EQ(p->refreshFrequency(), 120);
  fs::remove_all(p->preferencesPath());
  p->savePreferences();
  EXPECT_EQ(PropertyList::readDictionaryFile(p->preferencesPath())->at(prefs::CheckFrequencyInSeconds).integerValue(),
            120);
}

TEST_F(PreferencesTest, AnUnreadableProfileFileIsKeptAsideAndDefaultsAreUsed) {
  const std::string profile = dir / "broken";
  fs::create_directories(profile);
  const std::string file = profile + "/org.velto.VeltoMarketScope.plist";
  // A truncated plist that cannot be parsed.
  std::ofstream(file) << "<plist><dict><key>CheckFrequencyInSeconds</key><integer>60";
  CapturedLog logged;
  auto p = make({"-profile", profile});
  EXPECT_TRUE(logged.contains("kept as " + file + ".unreadable"));
  // The broken file is renamed aside with a log line, and the factory 10800 is used.
  EXPECT_EQ(p->refreshFrequency(), 10800);
  p->savePreferences();
  // The aside copy keeps the original bytes, while the save writes a fresh readable file in its
  // place.
  EXPECT_EQ(readAll(file + ".unreadable"), "<plist><dict><key>CheckFrequencyInSeconds</key><integer>60");
  EXPECT_TRUE(PropertyList::readDictionaryFile(file));
}

TEST_F(PreferencesTest, AProfileFolderThatCannotBeMadeFallsBackToUserDefaults) {
  // A regular file where a folder is needed, so the profile folder cannot be created.
  std::ofstream(dir / "afile") << "x";
  CapturedLog logged;
  auto p = make({"-profile", dir / "afile/sub"});
  EXPECT_FALSE(p->isProfileMode());
  EXPECT_TRUE(logged.contains("Cannot create profile folder " + (dir / "afile/sub")));
  p->setLayout(7);
  // After the fallback, the setter writes straight into the user-defaults store without any save.
  EXPECT_EQ(defaults->integerForKey(prefs::Layout), 7);
}

TEST_F(PreferencesTest, TheProfileHandOffIsUsedOnce) {
  const std::string profile = dir / "handed";
  {
    auto p = make({"-profile", profile});
    p->handleUpdateRestart();
  }
  // A new process reads the file that handleUpdateRestart wrote.
  defaults = std::make_unique<UserDefaults>(dir / "config/UserDefaults.plist");
  EXPECT_EQ(defaults->stringForKey(prefs::ProfilePath), profile);
  // The next start takes the stored profile and removes the entry, so the start after it is back
  // in user-defaults mode.
  auto second = make();
  EXPECT_EQ(second->profilePath(), profile);
  EXPECT_FALSE(defaults->stringForKey(prefs::ProfilePath));
  auto third = make();
  EXPECT_FALSE(third->isProfileMode());
  // "default" still lets a hand-off apply; without a profile the entry is removed.
  third->handleUpdateRestart();
  EXPECT_FALSE(defaults->stringForKey(prefs::ProfilePath));
  defaults->setString(profile, prefs::ProfilePath);
  // A stored hand-off wins over "-profile default".
  EXPECT_EQ(make({"-profile", "default"})->profilePath(), profile);
}

TEST_F(PreferencesTest, VersionBookkeeping) {
  struct Step {
    const char* version;
    long long highest, last;
  };
  // Each step is a new Preferences on the same store, so values carry over. Only positive whole
  // numbers count: "3" lowers the last version but not the highest, "abc", "0", "-2" and "2.1"
  // change nothing, and "9" raises both.
  const Step steps[] = {{"5", 5, 5}, {"3", 5, 3}, {"abc", 5, 3}, {"0", 5, 3}, {"-2", 5, 3}, {"2.1", 5, 3}, {"9", 9, 9}};
  for (auto& s : steps) {
    SCOPED_TRACE(s.version);
    auto p = make({}, s.version);
    EXPECT_EQ(p->integerForKey(prefs::HighestVeltoRSSFeedReaderVersionRun), s.highest);
    EXPECT_EQ(p->integerForKey(prefs::LastVeltoRSSFeedReaderVersionRun), s.last);
  }
}

TEST_F(PreferencesTest, FeedSourcesFolderProblemsAreLoggedOnly) {
  fs::create_directories(dir / "VeltoRSSFeedReader");
  // A regular file sits where the Sources folder should go.
  std::ofstream(dir / "VeltoRSSFeedReader/Sources") << "not a folder";
  CapturedLog logged;
  auto p = make();
  EXPECT_TRUE(logged.contains("Could not create feed sources folder, because a non-directory file already exists at path '" +
                              (dir / "VeltoRSSFeedReader/Sources") + "'."));
  // Construction still succeeds, and the setting keeps its factory value true.
  EXPECT_TRUE(p->shouldSaveFeedSource());
}

TEST_F(PreferencesTest, TheSyncIdAndKeyNeverReachTheLog) {
  CapturedLog logged;
  {
    auto p = make({}, "12");
    p->savePreferences();
  }
  // A profile whose file holds the key where a number belongs, then a failing save.
  const std::string profile = dir / "secret";
  fs::create_directories(profile);
  // The key and id are stored under the wrong types (integer, and real with a trailing x) so that
  // reading them produces complaints. The failing save below adds more log lines, and none of them
  // may contain either value.
  std::ofstream(profile + "/org.velto.VeltoMarketScope.plist")
      << "<plist><dict><key>SyncingAppKey</key><integer>" << kAppKey << "</integer><key>SyncingAppId</key><real>"
      << kAppId << "x</real></dict></plist>";
  auto p = make({"-profile", profile});
  fs::create_directories(p->preferencesPath() + "/blocker");
  p->savePreferences();
  EXPECT_FALSE(logged.lines.empty());
  EXPECT_FALSE(logged.contains(kAppKey)) << logged.all();
  EXPECT_FALSE(logged.contains(kAppId)) << logged.all();
}

TEST_F(PreferencesTest, ReadsFromAnotherThreadMeetWritesSafely) {
  auto p = make({"-profile", dir / "threads"});
  std::atomic<bool> stop{false};
  // Reads three values in a loop while the main thread keeps writing them; the test needs both
  // threads to finish and the last write to remain.
  std::thread reader([&] {
    while (!stop) {
      (void)p->boolForKey(prefs::CheckForUpdatedArticles);
      (void)p->syncServer();
      (void)p->concurrentDownloads();
    }
  });
  for (int i = 0; i < 500; ++i) {
    p->setMarkUpdatedAsNew(i % 2 == 0);
    p->setSyncServer("https://s" + std::to_string(i) + ".example");
    // The last pass, i = 499, stores 500.
    p->setConcurrentDownloads(static_cast<unsigned long long>(i + 1));
  }
  stop = true;
  reader.join();
  EXPECT_EQ(p->concurrentDownloads(), 500u);
}

TEST(PreferencesStandard, OneObjectPerProcessBuiltFromTheProcessEnvironment) {
  // The object lives until the process ends, and so must what it was built from.
  static TempFolder dir;
  // Static because the single object keeps a pointer to this store for the rest of the process.
  static UserDefaults defaults(dir / "UserDefaults.plist");
  Preferences::Environment env;
  env.arguments = {"velto-market-scope", "-profile", dir / "std"};
  env.userDefaults = &defaults;
  // Called before the first standardPreferences call, so the single object is built from this
  // environment; the second call returns the same reference.
  Preferences::setProcessEnvironment(env);
  auto& p = Preferences::standardPreferences();
  EXPECT_EQ(&p, &Preferences::standardPreferences());
  EXPECT_EQ(p.profilePath(), dir / "std");
}
