/*
 * Starts the market-data stores at launch and hands their handles to the rest of the app through
 * one mutex-guarded record per process. The constructor registers for the stores-loaded
 * notification and asks the user to confirm; on confirmation it creates the controller and starts
 * loading. When loading ends, setupDatabase copies the controller's context, store and folder into
 * the record and posts DataPortfolioDidLoadNotification. Until then the accessors return null or
 * empty values, and getDBPath falls back to the documents folder.
 */
#include "VeltoMarketScope/VeltoMarketScope.h"

#include <cstdlib>
#include <cstring>
#include <mutex>

#include "platform/core/Alert.h"
#include "platform/core/Log.h"

namespace velto::shell {

namespace fs = std::filesystem;

namespace {

// Shared by every VeltoMarketScope instance; its fields stay null or empty until setupDatabase
// runs.
struct Handles {
  std::mutex mutex;
  store::ObjectContext* context = nullptr;
  fs::path storesFolder;
  store::PersistentStore* localStore = nullptr;
  bool useFallback = false;
};

Handles& handles() {
  static Handles h;
  return h;
}

std::string fileURL(const fs::path& p) {
  std::string out = "file://";
  for (unsigned char c : p.string()) {
    if (std::isalnum(c) || std::strchr("/-._~", c)) out += static_cast<char>(c);
    else out += "%" + std::string(1, "0123456789ABCDEF"[c >> 4]) + "0123456789ABCDEF"[c & 15];
  }
  if (out.back() != '/') out += '/';
  return out;
}

}  // namespace

VeltoMarketScope::VeltoMarketScope(std::function<void(int)> exitProcess) : exitProcess_(std::move(exitProcess)) {
  // Registered before the launch alert. If the user cancels, controller_ stays null and
  // setupDatabase ignores any later notification.
  storesLoaded_ = NotificationCenter::defaultCenter().addObserver(marketdata::StoresLoadedNotification,
                                                                  [this](const Notification&) { setupDatabase(); });
  int answer = runAlert("Application is Launching and Loading Required Stock Databases",
                        "Please be patient until all the data is loaded and  a message signaling the end of loading the "
                        "data is displayed. The database loading will happen in the background. Meanwhile, the "
                        "Application will not be responding to other inputs until the stock data is loaded.",
                        {"Ok", "Cancel"}, AlertStyle::Informational);
  // Cancel calls the exit callback with 1 and returns before any store work; with no callback, the
  // object simply stays without a controller.
  if (answer == AlertSecondButtonReturn) {
    if (exitProcess_) exitProcess_(1);
    return;
  }
  controller_ = std::make_unique<marketdata::CoreDataController>();
  iCloudEnabled_ = false;
  {
    std::lock_guard lock(handles().mutex);
    // Recorded before loading starts, so useFallbackStore answers before the stores arrive.
    handles().useFallback = marketdata::CoreDataController::useFallBackStore();
  }
  controller_->loadPersistentStores();
}

VeltoMarketScope::~VeltoMarketScope() {
  // The observer token is released first, then the shared record is cleared. Because the record is
  // process-wide, this clears it for every instance.
  storesLoaded_.reset();
  clearHandles();
}

void VeltoMarketScope::clearHandles() {
  std::lock_guard lock(handles().mutex);
  handles().context = nullptr;
  handles().localStore = nullptr;
  handles().storesFolder.clear();
  handles().useFallback = false;
}

void VeltoMarketScope::setupDatabase() {
  // Without a controller, because launch was cancelled, nothing is recorded or posted.
  if (!controller_) return;
  {
    std::lock_guard lock(handles().mutex);
    handles().useFallback = marketdata::CoreDataController::useFallBackStore();
    handles().localStore = controller_->localStore();
    handles().storesFolder = controller_->applicationSupportFolder();
    handles().context = &controller_->mainThreadContext();
  }
  // Observers (the portfolio view) read the handles: post outside the lock.
  NotificationCenter::defaultCenter().post(DataPortfolioDidLoadNotification);
}

std::string VeltoMarketScope::displayName() {
  // Sets title_ on every call and returns it.
  title_ = "VeltoMarketScope";
  return title_;
}

std::expected<std::string, int> VeltoMarketScope::dataOfType(const std::string&) const { return std::unexpected(-4); }

bool VeltoMarketScope::readFromData(const std::string&, const std::string&) const { return true; }

// Returns the main-thread context recorded by setupDatabase, or null before the stores have
// loaded; it sets nothing.
store::ObjectContext* VeltoMarketScope::setManagedObjectContext() {
  std::lock_guard lock(handles().mutex);
  return handles().context;
}

std::string VeltoMarketScope::applicationSupportFolder() {
  std::lock_guard lock(handles().mutex);
  // Empty until the stores have loaded; after that, a file URL with a trailing slash.
  return handles().storesFolder.empty() ? std::string() : fileURL(handles().storesFolder);
}

fs::path VeltoMarketScope::applicationSandboxDirectory() {
  std::lock_guard lock(handles().mutex);
  return handles().storesFolder;
}

store::PersistentStore* VeltoMarketScope::localStore() {
  std::lock_guard lock(handles().mutex);
  return handles().localStore;
}

bool VeltoMarketScope::useFallbackStore() {
  std::lock_guard lock(handles().mutex);
  return handles().useFallback;
}

fs::path VeltoMarketScope::applicationDocumentsDirectory() const {
  return marketdata::CoreDataController::applicationDocumentsDirectory();
}

std::expected<fs::path, std::string> VeltoMarketScope::applicationSandboxCashes() {
  // XDG: the data home stands for Application Support, the cache home for Caches.
  const char* home = std::getenv("HOME");
  fs::path base;
  // Tried in order: XDG_DATA_HOME, then $HOME/.local/share, and XDG_CACHE_HOME only when HOME is
  // unset or empty.
  if (const char* data = std::getenv("XDG_DATA_HOME"); data && *data) base = data;
  else if (home && *home) base = fs::path(home) / ".local" / "share";
  else if (const char* cache = std::getenv("XDG_CACHE_HOME"); cache && *cache) base = cache;
  std::error_code ec;
  if (base.empty()) return std::unexpected(std::string("Application Support File Error"));
  // The folder is created if missing. Failing to create it, or finding something other than a
  // folder there, returns the same error text as having no base at all.
  fs::create_directories(base, ec);
  if (!fs::is_directory(base, ec)) return std::unexpected(std::string("Application Support File Error"));
  return base;
}

std::expected<fs::path, std::string> VeltoMarketScope::getDBPath() {
  fs::path folder = applicationSandboxDirectory();
  // Before the stores have loaded, the stores folder under the documents directory is used
  // instead.
  if (folder.empty()) folder = marketdata::CoreDataController::applicationDocumentsDirectory() / marketdata::StoresFolderName;
  fs::path db = folder / marketdata::LocalStoreFileName;
  std::error_code ec;
  // Only an existing regular file counts; otherwise the failure is logged and the path goes into
  // the error message.
  if (!fs::is_regular_file(db, ec)) {
    std::string message = "Cannot Find the Stocks Database at: '" + db.string() + "'.";
    log::error("VeltoMarketScope: " + message);
    return std::unexpected(message);
  }
  return db;
}

}  // namespace velto::shell
