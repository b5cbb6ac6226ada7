#pragma once
// The refresh as the application shell sees it: its RefreshManager interface
// served by the reader's refresh manager. Folders travel by id and are looked
// up in the store the refresh works on.
#include "VeltoMarketScope/Services.h"
#include "VeltoRSSFeedReader/fetch/RefreshManager.h"

namespace velto::news {

class ShellRefreshManager : public shell::RefreshManager {
 public:
  ShellRefreshManager() : manager_(news::RefreshManager::sharedManager()) {}
  explicit ShellRefreshManager(news::RefreshManager& manager) : manager_(manager) {}

  bool isConnecting() const override { return manager_.isConnecting(); }
  unsigned countOfNewArticles() const override { return static_cast<unsigned>(manager_.countOfNewArticles()); }
  void refreshSubscriptions(const std::vector<shell::Folder>& folders, bool ignoringSubscriptionStatus) override;
  void cancelAll() override { manager_.cancelAll(); }

 private:
  news::RefreshManager& manager_;
};

}  // namespace velto::news
