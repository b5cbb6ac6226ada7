// The application: builds the Qt application, wires the shell and starts the
// event loop. Everything else lives in the libraries.
#include <QApplication>
#include <QCoreApplication>

#include <cstdlib>
#include <memory>

#include "VeltoMarketScope/AppDelegate.h"
#include "VeltoMarketScope/Preferences.h"
#include "VeltoMarketScope/PreferencesSettings.h"
#include "VeltoMarketScope/VeltoMarketScope.h"
#include "VeltoMarketScope/ui/MainWindow.h"
#include "marketdata/Bundle.h"
#include "marketdata/CoreDataController.h"
#include "marketdata/HTMLStore.h"
#include "platform/core/Alert.h"
#include "platform/desktop/QtAlertPresenter.h"
#include "platform/desktop/QtApplication.h"
#include "platform/desktop/QtMainQueueBackend.h"
#include "platform/foundation/MainQueue.h"

int main(int argc, char** argv) {
  velto::Preferences::setProcessEnvironment({{argv, argv + argc}, nullptr, velto::kBundleIdentifier, "1"});
  velto::QtApplication app(argc, argv);
  auto headlessQueue = velto::MainQueue::installBackend(std::make_shared<velto::QtMainQueueBackend>());
  int status = 0;
  {
    velto::ScopedAlertPresenter alerts(std::make_shared<velto::QtAlertPresenter>());
    velto::marketdata::HTMLStoreLoader::initialize();

    auto settings = std::make_shared<velto::shell::PreferencesSettings>(velto::Preferences::standardPreferences());
    velto::shell::AppDelegate delegate(velto::shell::Services::withDefaults({}), settings,
                                       [] { QCoreApplication::quit(); });
    // A fatal store error runs the clean-up and ends the application.
    velto::marketdata::CoreDataController::setFatalErrorHandler([&delegate] { delegate.terminateAfterFatalError(); });
    velto::shell::ui::MainWindow window(delegate, velto::Bundle::mainBundle().resourcePath() / "images");
    delegate.awakeFromNib(window);
    delegate.applicationWillFinishLaunching();
    // The stock document: its launching alert's "Cancel" ends the process with status 1.
    velto::shell::VeltoMarketScope document([](int code) { std::exit(code); });
    if (delegate.cleanedUp()) {
      status = 1;  // the store could not be set up: the clean-up has run
    } else {
      delegate.applicationDidFinishLaunching();
      if (!delegate.cleanedUp()) status = app.exec();
      delegate.applicationWillTerminate();
    }
    velto::marketdata::CoreDataController::setFatalErrorHandler(nullptr);
  }
  // The Qt backend needs the application object: hand the queue back before it goes.
  velto::MainQueue::installBackend(headlessQueue);
  return status;
}
