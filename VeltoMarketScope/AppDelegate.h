#pragma once
// The application delegate: start-up and the module tabs, the app-wide
// status line, saving the stock context, the quit question and the shut-down
// clean-up, sleep and wake, minimising. Headless: the window it drives is an
// interface the desktop layer implements.
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "VeltoMarketScope/MenuModel.h"
#include "VeltoMarketScope/Services.h"
#include "VeltoMarketScope/Toolbar.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/store/ObjectContext.h"

namespace velto::shell {

enum class StatusColour { Blue, Green };

// The app-wide status line: a text field and a spinner.
class StatusLine {
 public:
  virtual ~StatusLine() = default;
  virtual void show(const std::string& text, StatusColour colour) = 0;
  virtual void stopSpinner() = 0;
};

// What the delegate needs of the main window.
class MainWindowView {
 public:
  virtual ~MainWindowView() = default;
  virtual void setTitle(const std::string& title) = 0;
  virtual std::string title() const = 0;
  virtual void setMinimumSize(int width, int height) = 0;
  virtual std::string selectedModule() const = 0;
  // Shows the module's tab; the gate has already agreed.
  virtual void showModule(const std::string& identifier) = 0;
  virtual void installMenus(const std::vector<MenuItem>& mainMenu) = 0;
  virtual void setMenuItemEnabled(const std::string& title, bool enabled) = 0;
  virtual void installToolbar(const std::vector<std::string>& itemIdentifiers) = 0;
  virtual StatusLine* statusLine() = 0;
  virtual void showMainWindow() = 0;
  virtual bool isMiniaturized() const = 0;
  virtual void miniaturize() = 0;
  virtual void deminiaturize() = 0;
  virtual void applyActiveColours(bool active) = 0;
};

// The settings the delegate reads; the application backs them with its preferences.
class ShellSettings {
 public:
  virtual ~ShellSettings() = default;
  virtual int layout() const { return 1; }
  virtual int emptyTrashNotification() const { return 0; }
  virtual double refreshFrequency() const { return 0; }  // seconds
  virtual std::optional<std::chrono::system_clock::time_point> lastRefreshDate() const { return std::nullopt; }
  virtual bool refreshOnStartup() const { return false; }
  virtual std::int64_t cachedFolderID() const { return 0; }
  virtual std::string cachedArticleGUID() const { return {}; }
  virtual std::vector<std::string> tabList() const { return {}; }
  virtual std::map<std::string, std::string> tabTitleDict() const { return {}; }
  virtual void savePreferences() {}
};

enum class TerminateReply { Cancel, Now };

// What the refresh timer does when the system has powered on.
struct WakeDecision {
  enum class Kind { Nothing, RearmTimer, RefreshSoonAndRearm, MoveFireDate } kind = Kind::Nothing;
  std::chrono::system_clock::time_point fireDate{};  // MoveFireDate: the new fire date
};
WakeDecision wakeDecision(double frequencySeconds, std::optional<std::chrono::system_clock::time_point> lastRefresh,
                          bool hasTimer, std::chrono::system_clock::time_point now);

inline constexpr const char* UserNotificationContextKey = "User Notification Context";
inline constexpr const char* UserNotificationFetchCompleted = "User Notification Context Fetch Completed";

class AppDelegate {
 public:
  // quitApplication asks the application to end (after a fatal error's clean-up).
  AppDelegate(Services services, std::shared_ptr<ShellSettings> settings, std::function<void()> quitApplication);
  ~AppDelegate();
  AppDelegate(const AppDelegate&) = delete;
  AppDelegate& operator=(const AppDelegate&) = delete;

  // Start-up, in platform order.
  void awakeFromNib(MainWindowView& window);
  void applicationWillFinishLaunching();
  void applicationDidFinishLaunching();
  void doSafeInitialisation();

  // Module tabs.
  bool tabViewShouldSelectTabViewItem(const std::string& identifier);
  void tabViewWillSelectTabViewItem(const std::string& identifier);
  // Selects a module through the gate (welcome-page buttons, menus); false when refused.
  bool selectModuleTab(const std::string& identifier);
  void stockMarketProfileModule();
  void portfolioManagerModule();
  void newsFeedModule();
  void segmentationModule();
  void rssBigDataModule();
  bool welcomeStockMarketProfileModule() { return selectModuleTab("stocks_profile"); }
  bool welcomePortfolioManagerModule() { return selectModuleTab("portfolio_manager"); }
  bool welcomeNewsFeedModule() { return selectModuleTab("news_feed"); }
  bool welcomeSegmentationModule() { return selectModuleTab("segmentation"); }
  bool welcomersssBigDataModule() { return selectModuleTab("rss_bigdata_text"); }

  // Status line: blue for work starting, green for its outcome. Nothing before launch.
  static void setMessage(const std::string& text);
  static void clearMessage(const std::string& text);

  // Stock context.
  void textDidEndEditing();
  void contextChanged(store::ObjectContext& source, const store::ChangeSet& changes);
  void saveAction();

  // Quitting.
  bool applicationShouldTerminateAfterLastWindowClosed() const { return true; }
  TerminateReply applicationShouldTerminate();
  // The shut-down clean-up; runs once, in full.
  void applicationWillTerminate();
  // After a fatal error elsewhere: the clean-up, then the application ends.
  void terminateAfterFatalError();
  void unregisterEventHandlers() { getURLHandlerRegistered_ = false; }

  // Other events.
  bool applicationShouldHandleReopen();
  void applicationDidBecomeActive();
  void applicationDidResignActive();
  WakeDecision systemHasPoweredOn(std::chrono::system_clock::time_point now, bool hasTimer);
  void miniaturize();
  void deminiaturize();
  void userNotificationDidActivate(const std::map<std::string, std::string>& userInfo);
  void openWindowAndShowUnreadArticles();

  // Menus and actions.
  const std::vector<MenuItem>& mainMenu() const { return mainMenu_; }
  // Runs the delegate operation named by a menu or toolbar action; false when it has none.
  bool perform(const std::string& action);
  const std::map<std::string, std::string>& standardURLs() const { return standardURLs_; }
  std::string appName() const { return PlainWindowTitleText(); }

  bool dataLoaded() const { return dataLoaded_; }
  bool didCompleteInitialisation() const { return didCompleteInitialisation_; }
  bool getURLHandlerRegistered() const { return getURLHandlerRegistered_; }
  bool cleanedUp() const { return cleanedUp_; }
  const Services& services() const { return services_; }
  // The news store, opened at launch; nothing before that, when it could not be
  // opened, and once the clean-up has closed it.
  news::Database* db() const { return db_; }
  store::ObjectContext* managedObjectContext() const;

 private:
  static std::string PlainWindowTitleText();
  void emptyTrashRule();
  bool presentSaveError(const store::StoreError& error);
  std::vector<MenuItem> buildMainMenu() const;

  Services services_;
  std::shared_ptr<ShellSettings> settings_;
  news::Database* db_ = nullptr;
  std::function<void()> quitApplication_;
  MainWindowView* window_ = nullptr;
  std::vector<MenuItem> mainMenu_;
  std::map<std::string, std::string> standardURLs_;
  std::vector<NotificationCenter::Token> observers_;
  store::ObserverToken saveObserver_;
  bool dataLoaded_ = false;
  bool didCompleteInitialisation_ = false;
  bool safeInitialisationDone_ = false;
  bool getURLHandlerRegistered_ = false;
  bool openURLHandlerRegistered_ = false;
  bool cleanedUp_ = false;
  std::int64_t progressCount_ = 0;
  std::int64_t lastCountOfUnread_ = 0;
  bool isStatusBarVisible_ = true;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace velto::shell
