#pragma once
// The stock document: made once during launch, it warns that the stock
// databases are loading, builds the store controller and loads the store,
// then publishes the store handles process-wide on every "StoresLoaded".
// Class operations read those handles; AppDelegate answers the same ones.
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "marketdata/CoreDataController.h"
#include "platform/foundation/NotificationCenter.h"

namespace velto::shell {

inline constexpr const char* DataPortfolioDidLoadNotification = "DataPortfolioDidLoadNotification";

class VeltoMarketScope {
 public:
  // exitProcess ends the process at once (the launching alert's "Cancel").
  explicit VeltoMarketScope(std::function<void(int)> exitProcess);
  ~VeltoMarketScope();
  VeltoMarketScope(const VeltoMarketScope&) = delete;
  VeltoMarketScope& operator=(const VeltoMarketScope&) = delete;

  void setupDatabase();
  marketdata::CoreDataController* coreDataController() const { return controller_.get(); }
  std::string windowNibName() const { return "MyDocument"; }
  std::string displayName();
  const std::string& title() const { return title_; }
  // The document holds no data: writing is not implemented (-4), reading loads nothing.
  std::expected<std::string, int> dataOfType(const std::string& type) const;
  bool readFromData(const std::string& data, const std::string& type) const;

  // Process-wide store handles (AppDelegate answers the same).
  static store::ObjectContext* setManagedObjectContext();
  static std::string applicationSupportFolder();  // a file URL text
  static std::filesystem::path applicationSandboxDirectory();
  static store::PersistentStore* localStore();
  static store::PersistentStore* fallbackStore() { return nullptr; }
  static store::PersistentStore* iCloudStore() { return nullptr; }
  static bool iCloudAvailable() { return false; }
  static bool useFallbackStore();
  static std::expected<std::filesystem::path, std::string> applicationSandboxCashes();
  static std::expected<std::filesystem::path, std::string> getDBPath();
  std::filesystem::path applicationDocumentsDirectory() const;
  // Forgets the published handles (the document that published them is gone).
  static void clearHandles();

 private:
  std::function<void(int)> exitProcess_;
  std::unique_ptr<marketdata::CoreDataController> controller_;
  NotificationCenter::Token storesLoaded_;
  std::string title_;
  bool iCloudEnabled_ = false;
};

}  // namespace velto::shell
