// The main window under QT_QPA_PLATFORM=offscreen.
#include "platform/foundation/MainQueue.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QMenuBar>
#include <QProgressBar>
#include <QPushButton>
#include <QTabWidget>
#include <QToolBar>

#include "VeltoMarketScope/Modules.h"
#include "VeltoMarketScope/VeltoMarketScope.h"
#include "VeltoMarketScope/ui/MainWindow.h"
#include "ShellTestSupport.h"
#include "marketdata/Bundle.h"
#include "platform/core/Alert.h"

using namespace velto;
using namespace velto::shell;
using namespace velto::shell::testing;

// Builds the whole shell by hand. QApplication comes first because widgets need it, documents go
// to a temporary folder, resources come from the build folder, and alerts are recorded instead of
// shown.
TEST(MainWindow, TabsGateToolbarAndIntroductions) {
  int argc = 1;
  char name[] = "shell_tests";
  char* argv[] = {name, nullptr};
  QApplication app(argc, argv);
  TempDir docs;
  marketdata::CoreDataController::setDocumentsDirectory(docs.path());
  Bundle::mainBundle().setResourcePath(VELTO_BUILD_RESOURCES_DIR);
  auto alerts = std::make_shared<RecordingAlertPresenter>();
  ScopedAlertPresenter scoped(alerts);
  // Makes the test thread the main thread, so the drain after launch runs queued main-thread work
  // here.
  MainQueue::markCurrentThreadAsMain();
  TestNewsStore news(docs / "profile" / "messages.db");
  {
    Services services;
    services.openDatabase = news.opener();
    AppDelegate delegate(Services::withDefaults(services), nullptr, [] {});
    ui::MainWindow window(delegate, Bundle::mainBundle().resourcePath() / "images");
    // Connects the delegate to the built window; the tab checks below depend on this wiring.
    delegate.awakeFromNib(window);

    QTabWidget* tabs = window.moduleTabs();
    ASSERT_EQ(tabs->count(), 6);
    std::vector<std::string> ids;
    for (int i = 0; i < tabs->count(); ++i) ids.push_back(tabs->widget(i)->objectName().toStdString());
    EXPECT_EQ(ids, (std::vector<std::string>{"welcome", "stocks_profile", "portfolio_manager", "news_feed",
                                             "segmentation", "rss_bigdata_text"}));
    EXPECT_EQ(window.windowTitle().toStdString(), PlainWindowTitle);

    // Before launch: refused, with its alert, by a click and by a welcome button.
    tabs->setCurrentIndex(4);
    EXPECT_EQ(tabs->currentIndex(), 0);
    ASSERT_EQ(alerts->count(), 1u);
    EXPECT_EQ(alerts->shown()[0].messageText, NotLoadedMessage);
    window.findChild<QPushButton*>("open_portfolio_manager")->click();
    EXPECT_EQ(tabs->currentIndex(), 0);
    EXPECT_EQ(alerts->count(), 2u);

    // Launch order used here: will-finish, create the document, did-finish, then drain queued
    // main-thread work. The alerts are cleared afterwards so that the loop counts only module
    // alerts.
    delegate.applicationWillFinishLaunching();
    // The exit callback fails the test if the document ever asks the process to exit.
    VeltoMarketScope document([](int) { FAIL() << "exit"; });
    delegate.applicationDidFinishLaunching();
    MainQueue::drain();
    alerts->clear();

    // After launch: each module opens with its introductory alert.
    for (int i = 1; i < tabs->count(); ++i) {
      tabs->setCurrentIndex(i);
      EXPECT_EQ(tabs->currentIndex(), i);
      const ModuleInfo* m = moduleNamed(ids[i]);
      EXPECT_EQ(alerts->shown().back().messageText, m->gateMessage);
      EXPECT_EQ(window.windowTitle().toStdString(), m->windowTitle());
      EXPECT_FALSE(tabs->widget(i)->findChild<QLabel*>("introduction")->text().isEmpty());
    }
    // One alert per module tab: tabs 1 to 5 give 5.
    EXPECT_EQ(alerts->count(), 5u);
    window.findChild<QPushButton*>("open_news_feed")->click();
    EXPECT_EQ(window.selectedModule(), "news_feed");

    QToolBar* toolbar = window.toolbar();
    ASSERT_NE(toolbar, nullptr);
    EXPECT_EQ(toolbar->objectName().toStdString(), "MA_Toolbar");
    for (const char* item : {"Subscribe", "SkipFolder", "Action", "Refresh", "SearchItem"})
      EXPECT_NE(toolbar->findChild<QObject*>(item), nullptr) << item;

    AppDelegate::setMessage("Loading stocks");
    EXPECT_EQ(window.statusText()->text().toStdString(), "Loading stocks");
    // Setting a status message changes only the text; the spinner stays hidden.
    EXPECT_FALSE(window.spinner()->isVisible());
    EXPECT_FALSE(window.menuBar()->actions().isEmpty());
    delegate.applicationWillTerminate();
  }
  // Clears the documents directory so nothing later points into the removed temporary folder.
  marketdata::CoreDataController::setDocumentsDirectory({});
}
