#pragma once
// One article (feed item) in memory, and the light reference the article
// list uses. The record answers the template tags of the article view.
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "VeltoRSSFeedReader/store/StoreTypes.h"

namespace velto::news {

class Database;
class Folder;

using ArticleValue = std::variant<std::monostate, std::string, Date, std::int64_t>;

class Article {
 public:
  explicit Article(std::string guid);  // initWithGuid:
  static std::shared_ptr<Article> initWithGuid(std::string guid);
  Article(const Article&) = delete;
  Article& operator=(const Article&) = delete;

  std::string guid() const;
  void setGuid(std::string guid);
  std::optional<std::string> title() const;
  void setTitle(std::optional<std::string> title);
  std::optional<std::string> author() const;
  void setAuthor(std::optional<std::string> author);
  std::optional<std::string> link() const;
  void setLink(std::optional<std::string> link);
  std::optional<Date> date() const;
  void setDate(std::optional<Date> date);
  std::optional<Date> createdDate() const;
  void setCreatedDate(std::optional<Date> date);
  std::optional<std::string> body() const;
  void setBody(std::optional<std::string> body);  // forgets the kept summary
  std::optional<std::string> enclosure() const;
  void setEnclosure(std::optional<std::string> enclosure);
  std::int64_t folderId() const;
  void setFolderId(std::int64_t id);
  std::int64_t parentId() const;
  void setParentId(std::int64_t id);
  // Plain text of the body, computed once per body.
  std::string summary();

  bool isRead() const;
  bool isRevised() const;
  bool isFlagged() const;
  bool isDeleted() const;
  bool hasEnclosure() const;
  bool enclosureDownloaded() const;
  void markRead(bool flag);
  void markRevised(bool flag);
  void markFlagged(bool flag);
  void markDeleted(bool flag);
  void setHasEnclosure(bool flag);
  void markEnclosureDownloaded(bool flag);
  bool hasComments() const { return false; }

  // 0 none, 1 new, 2 updated: set for the run of one refresh, never stored.
  std::int64_t status() const;
  void setStatus(std::int64_t status);

  // The folder of folderId in the store that made or holds this record.
  std::shared_ptr<Folder> containingFolder() const;
  void setStore(std::weak_ptr<Database> store);

  // "articleData.Date", ".Author", ".Subject", ".Link", ".Summary", and the other
  // article keys ("articleData.GUID", ...); monostate when there is no value.
  ArticleValue valueForKeyPath(std::string_view keyPath);
  // The article's values by field name ("Subject", "Date", ...), without the summary.
  std::map<std::string, ArticleValue> articleData() const;
  std::string description() const;

  // Template tags: nothing means the tag disappears.
  std::optional<std::string> tagArticleLink() const;
  std::optional<std::string> tagArticleTitle() const;
  std::optional<std::string> tagArticleBody() const;
  std::optional<std::string> tagArticleAuthor() const;
  std::optional<std::string> tagArticleDate() const;
  std::optional<std::string> tagArticleEnclosureLink() const;
  std::optional<std::string> tagArticleEnclosureFilename() const;
  std::optional<std::string> tagFeedTitle() const;
  std::optional<std::string> tagFeedLink() const;
  std::optional<std::string> tagFeedDescription() const;
  std::string expandTags(const std::optional<std::string>& theString, bool conditional) const;

 private:
  mutable std::mutex mutex_;
  std::string guid_;
  std::optional<std::string> title_, author_, link_, body_, summary_, enclosure_;
  std::optional<Date> date_, createdDate_;
  std::int64_t folderId_ = -1;
  std::int64_t parentId_ = 0;
  bool read_ = false, revised_ = false, flagged_ = false, deleted_ = false, hasEnclosure_ = false,
       enclosureDownloaded_ = false;
  std::int64_t status_ = 0;
  std::weak_ptr<Database> store_;
};

class ArticleReference {
 public:
  ArticleReference(std::string guid, std::int64_t folderId);  // initWithReference:inFolder:
  static ArticleReference makeReference(const Article& article);
  static ArticleReference makeReferenceFromGUID(std::string guid, std::int64_t folderId);
  const std::string& guid() const { return guid_; }
  std::int64_t folderId() const { return folderId_; }
  std::string description() const;
  bool operator==(const ArticleReference&) const = default;

 private:
  std::string guid_;
  std::int64_t folderId_;
};

// The article view's date text: "Today 09:30", "Yesterday 18:05", else "2024-03-01 09:30".
std::string relativeDateStringFromDate(Date date);

}  // namespace velto::news
