/*
 * Drives the application's life cycle. awakeFromNib stores the window and installs the localised
 * menus. applicationDidFinishLaunching captures the status line, opens the news store and defers
 * doSafeInitialisation to the next turn of the main queue. Module tabs pass a gate that depends on
 * dataLoaded_, and menu actions arrive as strings that perform maps onto member calls. Quitting
 * asks about downloads and unsaved changes, then applicationWillTerminate runs the clean-up once,
 * saving and closing the store only when initialisation completed.
 */
#include "VeltoMarketScope/AppDelegate.h"

#include "VeltoMarketScope/Modules.h"
#include "VeltoMarketScope/SharedFunctions.h"
#include "VeltoMarketScope/VeltoMarketScope.h"
#include "VeltoRSSFeedReader/store/Database.h"
#include "marketdata/Bundle.h"
#include "platform/core/Alert.h"
#include "platform/core/Log.h"
#include "platform/foundation/MainQueue.h"

namespace velto::shell {

using Clock = std::chrono::system_clock;

namespace {
// Shared by the static setMessage and clearMessage; set at launch and cleared by the delegate
// whose window owns it.
StatusLine* processStatusLine = nullptr;

std::string L(const std::string& key) { return LocalisationTable::mainTable().lookup(key); }
}  // namespace

// With a frequency of 600 s, a refresh 700 s ago gives a refresh in 15 s. A refresh 200 s ago
// moves the fire date to now plus 400 plus 15 s. A zero or negative frequency does nothing.
WakeDecision wakeDecision(double frequency, std::optional<Clock::time_point> lastRefresh, bool hasTimer,
                          Clock::time_point now) {
  WakeDecision d;
  if (frequency <= 0) return d;
  if (!lastRefresh || !hasTimer) {
    d.kind = WakeDecision::Kind::RearmTimer;
    return d;
  }
  double since = std::chrono::duration<double>(now - *lastRefresh).count();
  // Elapsed time exactly equal to the frequency falls through to MoveFireDate with a fire date 15
  // s away.
  if (since > frequency) {
    d.kind = WakeDecision::Kind::RefreshSoonAndRearm;
    d.fireDate = now + std::chrono::seconds(15);
    return d;
  }
  d.kind = WakeDecision::Kind::MoveFireDate;
  d.fireDate = now + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(frequency - since)) +
               std::chrono::seconds(15);
  return d;
}

AppDelegate::AppDelegate(Services services, std::shared_ptr<ShellSettings> settings,
                         std::function<void()> quitApplication)
    : services_(std::move(services)),
      settings_(settings ? std::move(settings) : std::make_shared<ShellSettings>()),
      quitApplication_(std::move(quitApplication)) {}

AppDelegate::~AppDelegate() {
  // Cleared only when it is this window's line, so another delegate's line is not dropped.
  if (window_ && processStatusLine == window_->statusLine()) processStatusLine = nullptr;
}

std::string AppDelegate::PlainWindowTitleText() { return PlainWindowTitle; }

store::ObjectContext* AppDelegate::managedObjectContext() const { return VeltoMarketScope::setManagedObjectContext(); }

std::vector<MenuItem> AppDelegate::buildMainMenu() const {
  auto item = [](const char* title, const char* action, const char* key = "") {
    MenuItem m = makeMenuItemWithTitle(title, action);
    m.keyEquivalent = key;
    return m;
  };
  auto menu = [](const char* title, std::vector<MenuItem> items) {
    MenuItem m;
    m.title = title;
    m.submenu = std::move(items);
    return m;
  };
  // The window starts open, so "Open..." starts disabled; miniaturize and deminiaturize swap it
  // with "Close".
  MenuItem open = item("Open...", "deminiaturize:");
  open.enabled = false;
  return {
      menu("VeltoMarketScope", {item("Quit VeltoMarketScope", "terminate:", "Ctrl+Q")}),
      menu("File", {item("Save", "saveAction:", "Ctrl+S"), item("Close", "miniaturize:", "Ctrl+W"), open}),
      menu("View", {item("Hide Toolbar", "toggleToolbarShown:")}),
      menu("Modules",
           {item("Welcome", "welcomeModule:"), MenuItem::separatorItem(),
            item("Stock Market Profile", "welcomeStockMarketProfileModule:"),
            item("Portfolio Manager", "welcomePortfolioManagerModule:"), item("News Feeds", "welcomeNewsFeedModule:"),
            item("Segmentation", "welcomeSegmentationModule:"),
            item("Text and Sentiment Analytics", "welcomersssBigDataModule:")}),
      menu("Window", {item("Show Main Window", "showMainWindow:")}),
  };
}

void AppDelegate::awakeFromNib(MainWindowView& window) {
  window_ = &window;
  mainMenu_ = buildMainMenu();
  localiseMenus(mainMenu_);
  window.installMenus(mainMenu_);
  window.setTitle(appName());
  window.setMinimumSize(700, 350);
  getURLHandlerRegistered_ = true;
  openURLHandlerRegistered_ = true;
  // The welcome module is the first thing shown.
  if (tabViewShouldSelectTabViewItem("welcome")) window.showModule("welcome");
  window.setTitle(PlainWindowTitle);
}

void AppDelegate::applicationWillFinishLaunching() {}

void AppDelegate::applicationDidFinishLaunching() {
  // setMessage does nothing until this point.
  if (window_) processStatusLine = window_->statusLine();
  // Saves from any context are merged through contextChanged.
  saveObserver_ = store::ObjectContext::observeAnyDidSave(
      [this](store::ObjectContext& source, const store::ChangeSet& changes) { contextChanged(source, changes); });
  // An absent opener counts the same as a failed open.
  db_ = services_.openDatabase ? services_.openDatabase() : nullptr;
  if (!db_) {
    // Without the news store the application cannot run; the store's alert has said why.
    log::error("The news database could not be opened; quitting");
    if (quitApplication_) quitApplication_();
    return;
  }
  if (window_) window_->installToolbar(toolbarDefaultItemIdentifiers());
  if (auto plist = Bundle::mainBundle().pathForResource("StandardURLs", "plist"))
    standardURLs_ = readStringDictionary(*plist);
  if (window_) window_->showMainWindow();
  // The deferred step runs on the next turn of the loop, if the delegate is still there.
  MainQueue::async([this, alive = std::weak_ptr<bool>(alive_)] {
    if (alive.lock()) doSafeInitialisation();
  });
  // This is set before the deferred step runs, so modules pass the gate from here on.
  dataLoaded_ = true;
}

void AppDelegate::doSafeInitialisation() {
  // The guard stops a second call from reopening tabs, yet completion is still marked.
  if (!safeInitialisationDone_) {
    auto& reader = *services_.reader;
    reader.initialiseFoldersTree();
    std::string guid = settings_->cachedArticleGUID();
    // A GUID of only whitespace counts as no article.
    bool blank = guid.find_first_not_of(" \t\r\n") == std::string::npos;
    reader.selectFolderAndArticle(settings_->cachedFolderID(),
                                  blank ? std::nullopt : std::optional<std::string>(guid));
    if (settings_->refreshOnStartup() && db_)
      services_.refreshManager->refreshSubscriptions(subscriptionFolders(*db_), false);
    auto titles = settings_->tabTitleDict();
    for (const auto& url : settings_->tabList()) {
      auto it = titles.find(url);
      // A tab with no saved title opens with an empty one.
      reader.createNewTab(url, it == titles.end() ? std::string() : it->second, true);
    }
    safeInitialisationDone_ = true;
  }
  didCompleteInitialisation_ = true;
}

bool AppDelegate::tabViewShouldSelectTabViewItem(const std::string& identifier) {
  const ModuleInfo* module = moduleNamed(identifier);
  // Unknown identifiers and the welcome module pass silently.
  if (!module || module->identifier == "welcome") return true;
  if (!dataLoaded_) {
    runAlert(L(NotLoadedMessage), L(NotLoadedInformativeText));
    return false;
  }
  // A known module shows its gate message and is then let through.
  runAlert(L(module->gateMessage), L(module->gateInformativeText));
  return true;
}

void AppDelegate::tabViewWillSelectTabViewItem(const std::string& identifier) {
  const ModuleInfo* module = moduleNamed(identifier);
  if (module && window_) window_->setTitle(module->windowTitle());
}

bool AppDelegate::selectModuleTab(const std::string& identifier) {
  if (!tabViewShouldSelectTabViewItem(identifier)) return false;
  tabViewWillSelectTabViewItem(identifier);
  if (window_) window_->showModule(identifier);
  return true;
}

// These five only retitle the window; unlike the welcome variants, they skip the gate and do not
// show the module.
void AppDelegate::stockMarketProfileModule() { tabViewWillSelectTabViewItem("stocks_profile"); }
void AppDelegate::portfolioManagerModule() { tabViewWillSelectTabViewItem("portfolio_manager"); }
void AppDelegate::newsFeedModule() { tabViewWillSelectTabViewItem("news_feed"); }
void AppDelegate::segmentationModule() { tabViewWillSelectTabViewItem("segmentation"); }
void AppDelegate::rssBigDataModule() { tabViewWillSelectTabViewItem("rss_bigdata_text"); }

void AppDelegate::setMessage(const std::string& text) {
  if (!processStatusLine) return;
  processStatusLine->show(text, StatusColour::Blue);
  processStatusLine->stopSpinner();
}

void AppDelegate::clearMessage(const std::string& text) {
  if (!processStatusLine) return;
  processStatusLine->show(text, StatusColour::Green);
  processStatusLine->stopSpinner();
}

bool AppDelegate::presentSaveError(const store::StoreError& error) {
  runAlert(L("The stock data could not be saved."), error.message, {}, AlertStyle::Critical);
  // It always returns false, so the quit path goes on to ask whether to quit anyway.
  return false;  // nothing recovers a failed save here
}

void AppDelegate::textDidEndEditing() {
  store::ObjectContext* context = managedObjectContext();
  if (!context) return;
  if (auto r = context->save(); !r) presentSaveError(r.error());
}

void AppDelegate::contextChanged(store::ObjectContext& source, const store::ChangeSet& changes) {
  store::ObjectContext* context = managedObjectContext();
  // Saves from this context itself are ignored. Other contexts' changes merge on the main thread,
  // and a caller on another thread waits until the merge is done.
  if (!context || &source == context) return;
  auto merge = [&] {
    context->mergeChanges(changes);
    if (auto r = context->save(); !r) log::error("Error saving context: " + r.error().message);
  };
  if (MainQueue::isMainThread())
    merge();
  else
    MainQueue::sync(merge);
}

void AppDelegate::saveAction() {
  store::ObjectContext* context = managedObjectContext();
  if (!context) return;
  if (auto r = context->save(); !r) presentSaveError(r.error());
}

void AppDelegate::emptyTrashRule() {
  if (!db_) return;
  int rule = settings_->emptyTrashNotification();
  // Rule 1 purges a non-empty trash without asking, rule 2 asks the reader first, and any other
  // value leaves the trash alone.
  if (rule == 1) {
    if (!db_->isTrashEmpty()) db_->purgeDeletedArticles();
  } else if (rule == 2) {
    if (!db_->isTrashEmpty() && services_.reader->shouldEmptyTrash()) db_->purgeDeletedArticles();
  }
}

TerminateReply AppDelegate::applicationShouldTerminate() {
  if (services_.downloadManager->activeDownloads() > 0 &&
      runAlert("Downloads Running", "Downloads Running text", {"Quit", "Cancel"}) == AlertSecondButtonReturn)
    return TerminateReply::Cancel;
  // Before initialisation completes, quitting skips the trash rule and saving.
  if (!didCompleteInitialisation_) return TerminateReply::Now;
  emptyTrashRule();
  store::ObjectContext* context = managedObjectContext();
  if (context && context->hasChanges()) {
    if (auto r = context->save(); !r) {
      if (presentSaveError(r.error())) return TerminateReply::Cancel;
      if (runAlert(L("Could not save changes while quitting. Quit anyway?"),
                   L("Quitting now will lose any changes you have made since the last successful save"),
                   {L("Quit anyway"), L("Cancel")}) == AlertSecondButtonReturn)
        return TerminateReply::Cancel;
    }
  }
  if (!context) return TerminateReply::Now;
  // Changes that remain after a failed save and a choice to quit anyway are saved once more here,
  // which may ask again.
  if (context->hasChanges()) {
    if (auto r = context->save(); !r) {
      if (presentSaveError(r.error())) return TerminateReply::Cancel;
      if (runAlert("Save Error", "Could not save changes while quitting. Quit anyway?", {"Quit Anyway", "Cancel"},
                   AlertStyle::Informational) == AlertSecondButtonReturn)
        return TerminateReply::Cancel;
    }
  }
  return TerminateReply::Now;
}

void AppDelegate::applicationWillTerminate() {
  // The download question belongs to the quit question; the clean-up always runs in full, once.
  if (cleanedUp_) return;
  cleanedUp_ = true;
  unregisterEventHandlers();
  if (didCompleteInitialisation_) {
    emptyTrashRule();
    services_.reader->closeActivityPanel();
    services_.reader->saveOpenTabs();
    services_.reader->saveTableSettings();
    services_.reader->saveFolderSettings();
    settings_->savePreferences();
    observers_.clear();
    saveObserver_.reset();
    if (db_) db_->close();
    // With the pointer cleared, db() reports no store, and the trash rule and unread view return
    // early.
    db_ = nullptr;
  } else {
    observers_.clear();
    saveObserver_.reset();
  }
}

void AppDelegate::terminateAfterFatalError() {
  applicationWillTerminate();
  if (quitApplication_) quitApplication_();
}

bool AppDelegate::applicationShouldHandleReopen() {
  if (!didCompleteInitialisation_) return false;
  if (window_) window_->showMainWindow();
  return true;
}

void AppDelegate::applicationDidBecomeActive() {
  if (window_) window_->applyActiveColours(true);
}

void AppDelegate::applicationDidResignActive() {
  if (window_) window_->applyActiveColours(false);
}

WakeDecision AppDelegate::systemHasPoweredOn(Clock::time_point now, bool hasTimer) {
  return wakeDecision(settings_->refreshFrequency(), settings_->lastRefreshDate(), hasTimer, now);
}

void AppDelegate::miniaturize() {
  if (!window_) return;
  // Asking to minimise an already minimised window only alerts and changes nothing.
  if (window_->isMiniaturized()) {
    runAlert("VeltoMarketScope is already miniaturized", "You May Check the Dock to Open or Open from Window menu");
    return;
  }
  window_->miniaturize();
  // Menu titles are looked up in their localised form, matching the localised menus that were
  // installed.
  window_->setMenuItemEnabled(L("Close"), false);
  window_->setMenuItemEnabled(L("Open..."), true);
}

void AppDelegate::deminiaturize() {
  if (!window_) return;
  if (!window_->isMiniaturized()) {
    runAlert("VeltoMarketScope is already open", "You May Miniaturize from Close menu item or the Title bar menu");
    return;
  }
  window_->deminiaturize();
  window_->setMenuItemEnabled(L("Close"), true);
  window_->setMenuItemEnabled(L("Open..."), false);
}

void AppDelegate::userNotificationDidActivate(const std::map<std::string, std::string>& userInfo) {
  auto it = userInfo.find(UserNotificationContextKey);
  // Only a fetch-completed notification opens the window.
  if (it != userInfo.end() && it->second == UserNotificationFetchCompleted) openWindowAndShowUnreadArticles();
}

void AppDelegate::openWindowAndShowUnreadArticles() {
  if (window_) window_->showMainWindow();
  if (!db_) return;
  // The unread folder is found by its localised name and selected with no article.
  if (auto folder = db_->folderFromName(L("Unread Articles")))
    services_.reader->selectFolderAndArticle(folder->itemId(), std::nullopt);
}

bool AppDelegate::perform(const std::string& action) {
  // The table is built once for all delegates; each entry receives the delegate it acts on. The
  // terminate action quits only when the answer is Now.
  static const std::map<std::string, std::function<void(AppDelegate&)>> actions = {
      {"terminate:", [](AppDelegate& d) {
         if (d.applicationShouldTerminate() == TerminateReply::Now && d.quitApplication_) d.quitApplication_();
       }},
      {"saveAction:", [](AppDelegate& d) { d.saveAction(); }},
      {"miniaturize:", [](AppDelegate& d) { d.miniaturize(); }},
      {"deminiaturize:", [](AppDelegate& d) { d.deminiaturize(); }},
      {"showMainWindow:", [](AppDelegate& d) {
         if (d.window_) d.window_->showMainWindow();
       }},
      {"welcomeModule:", [](AppDelegate& d) { d.selectModuleTab("welcome"); }},
      {"welcomeStockMarketProfileModule:", [](AppDelegate& d) { d.welcomeStockMarketProfileModule(); }},
      {"welcomePortfolioManagerModule:", [](AppDelegate& d) { d.welcomePortfolioManagerModule(); }},
      {"welcomeNewsFeedModule:", [](AppDelegate& d) { d.welcomeNewsFeedModule(); }},
      {"welcomeSegmentationModule:", [](AppDelegate& d) { d.welcomeSegmentationModule(); }},
      {"welcomersssBigDataModule:", [](AppDelegate& d) { d.welcomersssBigDataModule(); }},
  };
  auto it = actions.find(action);
  // Unknown actions are reported as false without any call.
  if (it == actions.end()) return false;
  it->second(*this);
  return true;
}

}  // namespace velto::shell
