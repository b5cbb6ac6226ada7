/*
 * Converts a list of folders to an OPML subscription document and reads such a document back into
 * the store. On export, exportSubscriptionGroup walks the folders recursively. Each group becomes
 * a nested outline, or is flattened into its parent when groups are not wanted, and its children
 * are fetched from the folder's store. Feed and Open Reader folders become rss outlines, and every
 * other folder type is skipped. The text is written to a ".tmp" file and then renamed over the
 * target. On import, the file is parsed with libxml2, the outlines directly under each body of an
 * opml root are collected, and importSubscriptionGroup adds feeds and groups recursively. The file
 * entry points report the outcome in an alert.
 */
#include "VeltoRSSFeedReader/store/Opml.h"

#include <ctime>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "VeltoRSSFeedReader/store/Database.h"
#include "VeltoRSSFeedReader/store/Folder.h"
#include "VeltoRSSFeedReader/store/StringExtensions.h"
#include "VeltoRSSFeedReader/store/XmlSupport.h"
#include "platform/core/Alert.h"
#include "platform/foundation/Paths.h"
#include "platform/core/Format.h"

namespace fs = std::filesystem;

namespace velto::news {

namespace {

using namespace xml;

// Texts of the application's string table used here. The "body" key gives the
// alert's message and the "title" key its informative text.
std::string localized(const std::string& key) {
  // Only these three keys have texts, and any other key comes back unchanged.
  if (key == "Error importing subscriptions body") return "Error importing subscriptions";
  if (key == "Error importing subscriptions title") return "The subscription list could not be read.";
  if (key == "RSS Subscription Import Title") return "Subscriptions imported";
  return key;
}

// The import's error alert, with what went wrong after its fixed text.
void showImportError(const std::string& detail) {
  // A critical alert with a single button, so the caller gets control back only after it is
  // dismissed.
  Alert alert;
  alert.style = AlertStyle::Critical;
  alert.messageText = localized("Error importing subscriptions body");
  alert.informativeText = localized("Error importing subscriptions title") + " " + detail;
  alert.buttons = {"Ok"};
  runAlert(alert);
}

// Attribute values go to the writer as they are: it escapes them once.
std::int64_t exportSubscriptionGroup(xmlNode* parent, const std::vector<std::shared_ptr<Folder>>& folders,
                                     bool withGroups) {
  // Only feed outlines are counted. Groups add their children's count but not themselves.
  std::int64_t count = 0;
  for (const auto& folder : folders) {
    if (!folder) continue;
    if (folder->isGroupFolder()) {
      auto store = folder->store();
      // A group whose store is gone has no children, so it is written as an empty outline, or as
      // nothing when groups are flattened.
      auto children = store ? store->arrayOfFolders(folder->itemId()) : std::vector<std::shared_ptr<Folder>>();
      // When withGroups is false, the children are exported under the same parent, giving one flat
      // list of feeds.
      if (withGroups) {
        xmlNode* group = xmlNewChild(parent, nullptr, X("outline"), nullptr);
        xmlNewProp(group, X("text"), X(folder->name().value_or("")));
        count += exportSubscriptionGroup(group, children, true);
      } else {
        count += exportSubscriptionGroup(parent, children, false);
      }
    } else if (folder->isRSSFolder() || folder->isOpenReaderFolder()) {
      xmlNode* item = xmlNewChild(parent, nullptr, X("outline"), nullptr);
      xmlNewProp(item, X("type"), X("rss"));
      xmlNewProp(item, X("text"), X(folder->name().value_or("")));
      // Missing values are written as empty attributes, not omitted.
      xmlNewProp(item, X("htmlUrl"), X(folder->homePage()));
      xmlNewProp(item, X("xmlUrl"), X(folder->feedURL().value_or("")));
      xmlNewProp(item, X("description"), X(folder->feedDescription()));
      ++count;
    }
  }
  return count;
}

// Texts keep their Unicode characters; only the name is decoded and trimmed.
std::int64_t importSubscriptionGroup(const std::vector<xmlNode*>& outlines, std::int64_t parentId, Database& store) {
  // The count is of newly added feeds only. Feeds already in the store and groups are not counted.
  std::int64_t count = 0;
  for (xmlNode* outline : outlines) {
    auto text = attribute(outline, "text");
    auto description = attribute(outline, "description");
    auto xmlUrl = attribute(outline, "xmlUrl");
    auto htmlUrl = attribute(outline, "htmlUrl");
    // The title attribute is used only when text is missing or empty. For example, text="" with
    // title="News" gives the name "News".
    if (!text || text->empty()) {
      if (auto title = attribute(outline, "title")) text = title;
    }
    // An outline with neither text nor title is skipped, together with any outlines nested in it.
    if (!text) continue;
    // Entities are decoded and the result trimmed: "Caf&#233; " becomes "Café".
    std::string name = NSString::stringByUnescapingExtendedCharacters(*text);
    if (xmlUrl) {
      std::int64_t id;
      // A feed URL already in the store reuses that folder instead of adding a duplicate. Its
      // description and home page are still overwritten from the outline.
      if (auto existing = store.folderFromFeedURL(*xmlUrl)) {
        id = existing->itemId();
      } else {
        id = store.addRSSFolder(name, parentId, -1, *xmlUrl);
        // A feed the store refused is skipped, so no description or home page is set for it.
        if (id == -1) continue;
        ++count;
      }
      if (description) store.setDescription(*description, id);
      if (htmlUrl) store.setHomePage(*htmlUrl, id);
    } else {
      // An outline without xmlUrl is a group. The new group's id becomes the parent for its nested
      // outlines, and their new feeds add to the count.
      std::int64_t group = store.addFolder(parentId, -1, name, MA_Group_Folder, false);
      count += importSubscriptionGroup(children(outline, "outline"), group, store);
    }
  }
  return count;
}

// Builds the message from libxml2's last recorded error. importFromData clears that error before
// parsing so a stale one is not reported.
std::string parseError() {
  const xmlError* error = xmlGetLastError();
  if (!error || !error->message) return "not well-formed XML";
  std::string message = NSString::trim(error->message);
  return message + " (line " + std::to_string(error->line) + ")";
}

}  // namespace

std::string Export::opmlDocumentFromFolders(const std::vector<std::shared_ptr<Folder>>& folders, bool withGroups,
                                            std::int64_t& exportCount) {
  DocPtr doc(xmlNewDoc(X("1.0")));
  // Marks the XML declaration standalone.
  doc->standalone = 1;
  xmlNode* opml = xmlNewDocNode(doc.get(), nullptr, X("opml"), nullptr);
  xmlDocSetRootElement(doc.get(), opml);
  xmlNewProp(opml, X("version"), X("1.0"));
  xmlNode* head = xmlNewChild(opml, nullptr, X("head"), nullptr);
  xmlNode* title = xmlNewChild(head, nullptr, X("title"), nullptr);
  xmlNodeAddContent(title, X("VeltoRSSFeedReader Subscriptions"));
  // dateCreated is the current UTC time as "YYYY-MM-DD hh:mm:ss +0000", with the month and year
  // adjusted from tm's zero-based month and 1900-based year.
  std::time_t now = std::time(nullptr);
  std::tm tm{};
  gmtime_r(&now, &tm);
  xmlNode* created = xmlNewChild(head, nullptr, X("dateCreated"), nullptr);
  xmlNodeAddContent(created, X(text::format("%04d-%02d-%02d %02d:%02d:%02d +0000", tm.tm_year + 1900, tm.tm_mon + 1,
                                            tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec)));
  xmlNode* body = xmlNewChild(opml, nullptr, X("body"), nullptr);
  // exportCount is set before serializing, so callers get the feed count together with the text.
  exportCount = exportSubscriptionGroup(body, folders, withGroups);
  return serialize(doc.get(), true);
}

std::expected<std::int64_t, StoreError> Export::exportToFile(const std::string& path,
                                                             const std::vector<std::shared_ptr<Folder>>& from,
                                                             bool withGroups) {
  // Writing goes to the target path plus ".tmp", so an existing file is replaced only after the
  // new text has been fully written.
  std::int64_t count = 0;
  std::string document = opmlDocumentFromFolders(from, withGroups, count);
  fs::path target = paths::expandTilde(path);
  fs::path temporary = target;
  temporary += ".tmp";
  {
    // The inner scope closes the stream before the rename. trunc discards any leftover temporary
    // file from an earlier run.
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    if (!out) return std::unexpected(StoreError{"The file \"" + target.string() + "\" cannot be created."});
    out.write(document.data(), static_cast<std::streamsize>(document.size()));
    out.flush();
    // Checked after the flush, so a failed write or flush removes the partial temporary file.
    if (!out) {
      std::error_code ec;
      fs::remove(temporary, ec);
      return std::unexpected(StoreError{"The file \"" + target.string() + "\" could not be written."});
    }
  }
  std::error_code ec;
  // rename replaces an existing target. On failure the temporary file is removed and the target is
  // left as it was.
  fs::rename(temporary, target, ec);
  if (ec) {
    fs::remove(temporary, ec);
    return std::unexpected(StoreError{"The file \"" + target.string() + "\" cannot be created."});
  }
  return count;
}

std::expected<std::int64_t, StoreError> Import::importFromData(const std::string& data, Database& store) {
  // Clears any earlier libxml2 error, so parseError describes this document only.
  xmlResetLastError();
  DocPtr doc(xmlReadMemory(data.data(), static_cast<int>(data.size()), nullptr, nullptr, kParseOptions));
  if (!doc) return std::unexpected(StoreError{parseError()});
  std::vector<xmlNode*> outlines;
  xmlNode* root = xmlDocGetRootElement(doc.get());
  // A document whose root is not opml leaves outlines empty and succeeds with a count of 0; it is
  // not treated as an error.
  if (root && named(root, "opml")) {
    // Every body element is read, but only its direct outline children are taken here. Nested
    // outlines are handled by the recursion.
    for (xmlNode* body : children(root, "body")) {
      for (xmlNode* outline : children(body, "outline")) outlines.push_back(outline);
    }
  }
  // -1 as parentId puts top-level feeds and groups at the root of the tree.
  return importSubscriptionGroup(outlines, -1, store);
}

std::expected<std::int64_t, StoreError> Import::importFromFile(const std::string& path) {
  Database* store = Database::sharedManager();
  // With no shared store, the error is returned without an alert, unlike the failures of the
  // path-based overload.
  if (!store) return std::unexpected(StoreError{"The news database is not open."});
  return importFromFile(path, *store);
}

std::expected<std::int64_t, StoreError> Import::importFromFile(const std::string& path, Database& store) {
  std::string file = paths::expandTilde(path);
  std::error_code ec;
  std::ifstream in(file, std::ios::binary);
  // A directory can open as a stream on some systems, so it is rejected explicitly as unreadable.
  if (!in || fs::is_directory(file, ec)) {
    StoreError error{"The file \"" + file + "\" could not be read."};
    // Each failure is both shown in an alert and returned, so callers need not alert again.
    showImportError(error.message);
    return std::unexpected(error);
  }
  std::ostringstream data;
  data << in.rdbuf();
  auto result = importFromData(data.str(), store);
  if (!result) {
    showImportError(result.error().message);
    return result;
  }
  Alert done;
  done.style = AlertStyle::Informational;
  // The alert gives the number of new subscriptions; feeds that already existed are not included.
  done.messageText = std::to_string(*result) + " subscriptions successfully imported";
  done.informativeText = localized("RSS Subscription Import Title");
  done.buttons = {"Ok"};
  runAlert(done);
  return result;
}

}  // namespace velto::news
