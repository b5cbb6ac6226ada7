#pragma once
// Subscription lists as OPML: export of feed and Open Reader subscriptions
// (with or without their groups) and import of groups and feeds into the store.
#include <cstdint>
#include <expected>
#include <memory>
#include <string>
#include <vector>

#include "VeltoRSSFeedReader/store/StoreTypes.h"

namespace velto::news {

class Database;
class Folder;

class Export {
 public:
  // Writes the document atomically; the number of subscriptions written.
  static std::expected<std::int64_t, StoreError> exportToFile(const std::string& path,
                                                              const std::vector<std::shared_ptr<Folder>>& from,
                                                              bool withGroups);
  // The document's text and, through exportCount, the number of subscription outlines.
  static std::string opmlDocumentFromFolders(const std::vector<std::shared_ptr<Folder>>& folders, bool withGroups,
                                             std::int64_t& exportCount);
};

class Import {
 public:
  // Imports into the shared store and tells the user the result in an alert;
  // the number of new subscriptions, or why the file could not be imported.
  static std::expected<std::int64_t, StoreError> importFromFile(const std::string& path);
  static std::expected<std::int64_t, StoreError> importFromFile(const std::string& path, Database& store);
  // Imports an OPML document held in memory, without alerts.
  static std::expected<std::int64_t, StoreError> importFromData(const std::string& data, Database& store);
};

}  // namespace velto::news
