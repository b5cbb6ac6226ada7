#pragma once
// Owner of the stock store stack: the coordinator over the stock model, the
// one main-queue context, and the local SQLite store "LocalStore.sqlite" in
// "SharedCoreDataStores" of the user's documents folder, seeded from the
// bundle resource "StocksCoreData.sqlite" on first run. Every load ends by
// posting "StoresLoaded". The cloud and fallback slots stay empty.
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "platform/foundation/NotificationCenter.h"
#include "platform/store/ObjectContext.h"

namespace velto::marketdata {

inline constexpr const char* StoresLoadedNotification = "StoresLoaded";
inline constexpr const char* UbiquityIdentityDidChangeNotification = "UbiquityIdentityDidChange";
inline constexpr const char* StoresFolderName = "SharedCoreDataStores";
inline constexpr const char* LocalStoreFileName = "LocalStore.sqlite";

class CoreDataController {
 public:
  CoreDataController();
  ~CoreDataController();
  CoreDataController(const CoreDataController&) = delete;
  CoreDataController& operator=(const CoreDataController&) = delete;

  void loadPersistentStores();
  // Runs on the calling thread despite its name.
  void asyncLoadPersistentStores();
  bool loadLocalPersistentStore(std::optional<store::StoreError>& error);

  std::filesystem::path applicationSandboxStoresDirectory() const;
  std::filesystem::path applicationSupportFolder() const { return applicationSandboxStoresDirectory(); }
  static std::filesystem::path applicationDocumentsDirectory();
  // Tests and profiles point the documents folder elsewhere; empty restores the user's.
  static void setDocumentsDirectory(std::filesystem::path dir);

  bool iCloudAvailable() const { return false; }
  static bool useFallBackStore();
  void iCloudAccountChanged(const Notification& ignored);

  std::shared_ptr<store::PersistentStoreCoordinator> psc() const { return psc_; }
  store::ObjectContext& mainThreadContext() const { return *mainThreadContext_; }
  store::PersistentStore* localStore() const { return localStore_; }
  store::PersistentStore* fallbackStore() const { return nullptr; }
  store::PersistentStore* iCloudStore() const { return nullptr; }
  const std::string& currentUbiquityToken() const { return currentUbiquityToken_; }

  // Merges duplicates: quotes by symbol, portfolios by name, positions by (portfolio, ticker).
  void deDupe();

  // Run after a fatal store error (missing or uncopyable seed): the
  // application's clean-up, which then ends the process.
  static void setFatalErrorHandler(std::function<void()> handler);

 private:
  void fatalError(const std::string& title, const std::string& text);

  std::recursive_mutex loadingLock_;
  std::shared_ptr<store::PersistentStoreCoordinator> psc_;
  std::unique_ptr<store::ObjectContext> mainThreadContext_;
  store::PersistentStore* localStore_ = nullptr;
  std::string currentUbiquityToken_;
  NotificationCenter::Token identityToken_;
};

}  // namespace velto::marketdata
