/*
 * Hands the shell's refresh request to the reader's manager. Each shell folder id is looked up in
 * the current store, ids with no folder are dropped and the rest keep their order, and without a
 * store nothing is refreshed.
 */
#include "VeltoRSSFeedReader/fetch/ShellRefreshManager.h"

#include "VeltoRSSFeedReader/fetch/FetchSettings.h"

namespace velto::news {

void ShellRefreshManager::refreshSubscriptions(const std::vector<shell::Folder>& folders,
                                               bool ignoringSubscriptionStatus) {
  Database* db = fetch::database();
  if (!db) return;
  news::RefreshManager::FolderList list;
  for (const auto& f : folders) {
    if (auto folder = db->folderFromID(f.itemId)) list.push_back(std::move(folder));
  }
  manager_.refreshSubscriptions(list, ignoringSubscriptionStatus);
}

}  // namespace velto::news
