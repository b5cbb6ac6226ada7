/*
 * Builds the store stack when constructed: a coordinator over the stock model, one main-queue
 * context, and an observer that reloads stores when the ubiquity identity changes. Loading adds
 * the local SQLite store, first copying the bundled seed into the stores folder when no store file
 * exists, and always ends by posting StoresLoaded. The documents folder override, the fatal-error
 * handler and the fallback flag are process-wide and share one mutex. deDupe runs three merge
 * passes over quotes, portfolios and positions, each in its own context on the same coordinator.
 */
#include "marketdata/CoreDataController.h"

#include <map>

#include "marketdata/Bundle.h"
#include "marketdata/StockEntities.h"
#include "platform/core/Alert.h"
#include "platform/core/Log.h"
#include "platform/foundation/Paths.h"

namespace velto::marketdata {

namespace fs = std::filesystem;
using store::FetchRequest;
using store::ManagedObject;
using store::ObjectContext;

namespace {

// Function-local statics, so the shared state exists on first use whatever the order of static
// initialisation.
std::mutex& stateMutex() {
  static std::mutex m;
  return m;
}
fs::path& documentsOverride() {
  static fs::path p;
  return p;
}
std::function<void()>& fatalHandler() {
  static std::function<void()> h;
  return h;
}
bool useFallback = false;

}  // namespace

CoreDataController::CoreDataController() {
  psc_ = std::make_shared<store::PersistentStoreCoordinator>(stockModel());
  mainThreadContext_ = std::make_unique<ObjectContext>(psc_, ObjectContext::Concurrency::MainQueue);
  currentUbiquityToken_.clear();
  // The callback captures this, and the destructor resets identityToken_ before the controller is
  // gone.
  identityToken_ = NotificationCenter::defaultCenter().addObserver(
      UbiquityIdentityDidChangeNotification, [this](const Notification& n) { iCloudAccountChanged(n); });
}

CoreDataController::~CoreDataController() { identityToken_.reset(); }

void CoreDataController::setDocumentsDirectory(fs::path dir) {
  std::lock_guard lock(stateMutex());
  documentsOverride() = std::move(dir);
}

// The override is read under the lock, but the user's folder is looked up after releasing it.
fs::path CoreDataController::applicationDocumentsDirectory() {
  {
    std::lock_guard lock(stateMutex());
    if (!documentsOverride().empty()) return documentsOverride();
  }
  return paths::documentsFolder();
}

void CoreDataController::setFatalErrorHandler(std::function<void()> handler) {
  std::lock_guard lock(stateMutex());
  fatalHandler() = std::move(handler);
}

bool CoreDataController::useFallBackStore() {
  std::lock_guard lock(stateMutex());
  return useFallback;
}

// The folder is created on demand; a failure is only logged and the path is returned anyway, so
// later file steps fail on their own.
fs::path CoreDataController::applicationSandboxStoresDirectory() const {
  fs::path dir = applicationDocumentsDirectory() / StoresFolderName;
  std::error_code ec;
  if (!fs::exists(dir, ec)) {
    fs::create_directories(dir, ec);
    if (ec)
      log::error("Unable to create application sandbox stores directory: " + dir.string() +
                 "\n\tError: " + ec.message());
  }
  return dir;
}

void CoreDataController::loadPersistentStores() {
  // A recursive mutex, so the same thread may enter a load again while already holding the lock.
  std::lock_guard lock(loadingLock_);
  asyncLoadPersistentStores();
}

// Success or failure is only logged, and StoresLoaded is posted either way, so localStore() is
// what tells observers whether the store was added.
void CoreDataController::asyncLoadPersistentStores() {
  std::optional<store::StoreError> error;
  if (loadLocalPersistentStore(error))
    log::info("Added local store");
  else
    log::error("Unable to add local persistent store: " + (error ? error->message : std::string("(null)")));
  {
    std::lock_guard lock(stateMutex());
    useFallback = false;
  }
  NotificationCenter::defaultCenter().post(StoresLoadedNotification);
}

void CoreDataController::fatalError(const std::string& title, const std::string& text) {
  runAlert(title, text, {}, AlertStyle::Critical);
  std::function<void()> handler;
  {
    std::lock_guard lock(stateMutex());
    // The handler is copied under the lock and run after releasing it, so it may itself call
    // setFatalErrorHandler without deadlocking.
    handler = fatalHandler();
  }
  if (handler) handler();
}

bool CoreDataController::loadLocalPersistentStore(std::optional<store::StoreError>& error) {
  // Once the store has been added, later loads return at once.
  if (localStore_) return true;
  fs::path storeURL = applicationSandboxStoresDirectory() / LocalStoreFileName;
  std::error_code ec;
  if (!fs::exists(storeURL, ec)) {
    auto seed = Bundle::mainBundle().pathForResource("StocksCoreData", "sqlite");
    // A missing seed leaves error empty, so the caller logs "(null)" after the fatal alert.
    if (!seed) {
      fatalError("Stock data download cannot be initialized",
                 "Local store not found in bundle, this is likely a build issue, make sure the store file is being "
                 "copied as a bundle resource. Quitting?");
      return false;
    }
    // Copy beside the target and rename, so a failed copy never leaves half a store behind.
    fs::path partial = storeURL;
    partial += ".partial";
    fs::copy_file(*seed, partial, fs::copy_options::overwrite_existing, ec);
    if (!ec) fs::rename(partial, storeURL, ec);
    if (ec) {
      fs::remove(partial);
      fatalError("Error Launching the Application", "Trouble copying the local store file from the bundle: " + ec.message());
      return false;
    }
  }
  store::StoreOptions options;
  options.sqlitePragmas = {{"journal_mode", "delete"}};
  options.migrateAutomatically = true;
  options.inferMappingAutomatically = true;
  auto added = psc_->addPersistentStore(store::SQLiteStoreType, storeURL, options);
  if (!added) {
    // Only a failure of addPersistentStore fills error.
    error = added.error();
    return false;
  }
  localStore_ = *added;
  return true;
}

void CoreDataController::iCloudAccountChanged(const Notification&) {
  // Clears the token and reloads; with the store already added, the reload only logs success and
  // posts StoresLoaded again.
  currentUbiquityToken_.clear();
  loadPersistentStores();
}

namespace {

using Key = std::function<std::string(const ManagedObject&)>;

// One pass: objects with the same key are walked in key order; of two, the
// one whose tie-break text orders first goes (on a tie the earlier one goes).
void dedupePass(ObjectContext& context, const std::string& entity, const Key& key, const Key& tieBreak,
                const std::string& logLine,
                const std::function<void(ManagedObject& from, ManagedObject& into)>& absorb) {
  // Fetches every object of the entity at once; a failed fetch is logged and the pass does
  // nothing.
  auto all = context.execute(FetchRequest(entity));
  if (!all) {
    log::error("Error fetching " + entity + ": " + all.error().message);
    return;
  }
  // std::map keeps the keys sorted, so duplicate groups are logged and merged in key order.
  std::map<std::string, std::vector<std::shared_ptr<ManagedObject>>> groups;
  for (auto& o : *all) groups[key(*o)].push_back(o);
  std::vector<std::string> dupes;
  for (auto& [k, list] : groups)
    if (list.size() > 1) dupes.push_back(k);
  if (dupes.empty()) return;
  std::string listed;
  for (auto& d : dupes) listed += (listed.empty() ? "" : ", ") + d;
  log::info(logLine + listed);
  std::size_t walked = 0;
  auto save = [&] {
    if (auto r = context.save(); r)
      log::info("Saved successfully after uniquing");
    else
      log::error("Error saving unique results: " + r.error().message);
  };
  // The survivor is the object with the greatest tie-break text, compared as strings: for times
  // "100", "200", "150" in fetch order, 100 goes when 200 arrives, then 150 goes, and 200 stays.
  // absorb always moves from the object being deleted into the one kept.
  for (auto& d : dupes) {
    std::shared_ptr<ManagedObject> survivor;
    for (auto& current : groups[d]) {
      if (survivor) {
        if (tieBreak(*current) < tieBreak(*survivor)) {
          if (absorb) absorb(*current, *survivor);
          context.deleteObject(*current);
        } else {
          if (absorb) absorb(*survivor, *current);
          context.deleteObject(*survivor);
          survivor = current;
        }
      } else {
        survivor = current;
      }
      // Saves every 500 objects walked, counting each group's first object too, then once more
      // after the last group.
      if (++walked % 500 == 0) save();
    }
  }
  save();
}

}  // namespace

void CoreDataController::deDupe() {
  {
    // Each pass gets a fresh context, destroyed at the end of its block.
    ObjectContext context(psc_);
    dedupePass(
        context, StockYahooQuotesEntity, [](const ManagedObject& o) { return o.text("symbol"); },
        [](const ManagedObject& o) { return o.text("regularMarketTime"); }, "Stocks with dupes: ", nullptr);
  }
  {
    // Positions of a duplicate portfolio move to the one that stays.
    ObjectContext context(psc_);
    // Key and tie-break are both the name, so every pair ties and the later portfolio in fetch
    // order stays, taking the earlier one's positions.
    dedupePass(
        context, PortfolioEntity, [](const ManagedObject& o) { return o.text("portfolioName"); },
        [](const ManagedObject& o) { return o.text("portfolioName"); }, "Portfolio with dupes: ",
        [](ManagedObject& from, ManagedObject& into) {
          for (auto& p : from.objects("stocks")) p->setObject("portfolio", &into);
        });
  }
  {
    // A stock may sit in several portfolios: a position is a duplicate only within its portfolio.
    ObjectContext context(psc_);
    dedupePass(
        context, StockPortfolioEntity,
        [](const ManagedObject& o) {
          auto owner = o.object("portfolio");
          // Positions without a portfolio share the key part "-"; the unit separator keeps an
          // object reference and a ticker from running together.
          return (owner ? owner->objectID().reference : std::string("-")) + "\x1f" + o.text("stockTicker");
        },
        [](const ManagedObject& o) { return o.text("stockTicker"); }, "Stocks with dupes: ", nullptr);
  }
}

}  // namespace velto::marketdata
