// The application: builds the Qt application, wires the shell and starts the
// event loop. Everything else lives in the libraries.
#include <QApplication>
#include <QBuffer>
#include <QCoreApplication>
#include <QFileDialog>
#include <QImage>

#include <cstdlib>
#include <memory>
#include <optional>
#include <string>

#include "VeltoMarketScope/AppDelegate.h"
#include "VeltoMarketScope/Preferences.h"
#include "VeltoMarketScope/PreferencesSettings.h"
#include "VeltoMarketScope/VeltoMarketScope.h"
#include "VeltoMarketScope/ui/MainWindow.h"
#include "VeltoRSSFeedReader/fetch/RefreshManager.h"
#include "VeltoRSSFeedReader/fetch/ShellRefreshManager.h"
#include "VeltoRSSFeedReader/store/Database.h"
#include "VeltoRSSFeedReader/store/StoreSettings.h"
#include "marketdata/Bundle.h"
#include "marketdata/CoreDataController.h"
#include "marketdata/HTMLStore.h"
#include "marketdata/RefreshServices.h"
#include "platform/core/Alert.h"
#include "platform/desktop/QtAlertPresenter.h"
#include "platform/desktop/QtApplication.h"
#include "platform/desktop/QtMainQueueBackend.h"
#include "platform/foundation/MainQueue.h"

namespace {

// Feed icons arrive in any picture format; the news store keeps 16 x 16 TIFFs.
std::optional<velto::news::FolderImageData> feedIconAsTiff(const std::string& bytes) {
  QImage image;
  if (!image.loadFromData(reinterpret_cast<const uchar*>(bytes.data()), static_cast<int>(bytes.size())))
    return std::nullopt;
  QByteArray out;
  QBuffer buffer(&out);
  buffer.open(QIODevice::WriteOnly);
  if (!image.scaled(16, 16, Qt::KeepAspectRatio, Qt::SmoothTransformation).save(&buffer, "TIFF"))
    return std::nullopt;
  return velto::news::FolderImageData(out.begin(), out.end());
}

}  // namespace

#ifndef VELTO_BUILD_NUMBER
#define VELTO_BUILD_NUMBER "1"
#endif

int main(int argc, char** argv) {
  // Before anything reads the preferences: "-profile" comes from these arguments.
  velto::Preferences::setProcessEnvironment(
      {{argv, argv + argc}, nullptr, velto::kBundleIdentifier, VELTO_BUILD_NUMBER});
  velto::QtApplication app(argc, argv);
  // The news store reads its demo feeds from the application's resources, and
  // asks through an open panel for another folder when its file cannot be opened.
  velto::news::settings::setResourcesFolder(velto::Bundle::mainBundle().resourcePath().string());
  velto::news::Database::setFolderChooser([]() -> std::optional<std::string> {
    QString folder = QFileDialog::getExistingDirectory(nullptr, {}, {}, QFileDialog::ShowDirsOnly);
    if (folder.isEmpty()) return std::nullopt;
    return folder.toStdString();
  });
  // The stock side reports on the application's status line.
  velto::marketdata::StatusLine::install([](const std::string& text, bool cleared) {
    if (cleared)
      velto::shell::AppDelegate::clearMessage(text);
    else
      velto::shell::AppDelegate::setMessage(text);
  });
  velto::news::RefreshManager::sharedManager().setImageConverter(feedIconAsTiff);
  auto headlessQueue = velto::MainQueue::installBackend(std::make_shared<velto::QtMainQueueBackend>());
  int status = 0;
  {
    velto::ScopedAlertPresenter alerts(std::make_shared<velto::QtAlertPresenter>());
    velto::marketdata::HTMLStoreLoader::initialize();

    auto settings = std::make_shared<velto::shell::PreferencesSettings>(velto::Preferences::standardPreferences());
    // A quit asked for before the event loop runs must still end the application.
    bool quitRequested = false;
    velto::shell::Services services;
    services.refreshManager = std::make_shared<velto::news::ShellRefreshManager>();
    velto::shell::AppDelegate delegate(velto::shell::Services::withDefaults(services), settings, [&quitRequested] {
      quitRequested = true;
      QCoreApplication::quit();
    });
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
      if (!delegate.dataLoaded())
        status = 1;  // the news store could not be opened: the user has seen why
      else if (!delegate.cleanedUp() && !quitRequested)
        status = app.exec();
      delegate.applicationWillTerminate();
    }
    velto::marketdata::CoreDataController::setFatalErrorHandler(nullptr);
  }
  // The Qt backend needs the application object: hand the queue back before it goes.
  velto::MainQueue::installBackend(headlessQueue);
  return status;
}
