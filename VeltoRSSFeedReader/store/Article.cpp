/*
 * Implements Article, a mutex-guarded record of one feed item, together with ArticleReference
 * (guid plus folder id) and the date text used in the article view. Each getter locks mutex_ and
 * copies the field out, and each setter locks it and moves the value in. summary() caches the
 * plain text of the body until setBody replaces it. containingFolder resolves folderId_ in the
 * store given by setStore, falling back to the shared store. expandTags fills $Name$ tags in a
 * template from the tag methods, which escape feed text, resolve links and rewrite relative links
 * in the body.
 */
#include "VeltoRSSFeedReader/store/Article.h"

#include <ctime>

#include "VeltoRSSFeedReader/store/Database.h"
#include "VeltoRSSFeedReader/store/Folder.h"
#include "VeltoRSSFeedReader/store/StringExtensions.h"
#include "platform/core/Format.h"

namespace velto::news {

Article::Article(std::string guid) : guid_(std::move(guid)) {}

std::shared_ptr<Article> Article::initWithGuid(std::string guid) { return std::make_shared<Article>(std::move(guid)); }

// Each property gets a getter returning a copy and a setter, both under mutex_, so one article can
// be read and written from several threads.
#define VELTO_ARTICLE_PROPERTY(Type, getter, setter, member) \
  Type Article::getter() const {                             \
    std::lock_guard lock(mutex_);                            \
    return member;                                           \
  }                                                          \
  void Article::setter(Type value) {                         \
    std::lock_guard lock(mutex_);                            \
    member = std::move(value);                               \
  }

VELTO_ARTICLE_PROPERTY(std::string, guid, setGuid, guid_)
VELTO_ARTICLE_PROPERTY(std::optional<std::string>, title, setTitle, title_)
VELTO_ARTICLE_PROPERTY(std::optional<std::string>, author, setAuthor, author_)
VELTO_ARTICLE_PROPERTY(std::optional<std::string>, link, setLink, link_)
VELTO_ARTICLE_PROPERTY(std::optional<Date>, date, setDate, date_)
VELTO_ARTICLE_PROPERTY(std::optional<Date>, createdDate, setCreatedDate, createdDate_)
VELTO_ARTICLE_PROPERTY(std::optional<std::string>, enclosure, setEnclosure, enclosure_)
VELTO_ARTICLE_PROPERTY(std::int64_t, folderId, setFolderId, folderId_)
VELTO_ARTICLE_PROPERTY(std::int64_t, parentId, setParentId, parentId_)
VELTO_ARTICLE_PROPERTY(std::int64_t, status, setStatus, status_)
VELTO_ARTICLE_PROPERTY(bool, isRead, markRead, read_)
VELTO_ARTICLE_PROPERTY(bool, isRevised, markRevised, revised_)
VELTO_ARTICLE_PROPERTY(bool, isFlagged, markFlagged, flagged_)
VELTO_ARTICLE_PROPERTY(bool, isDeleted, markDeleted, deleted_)
VELTO_ARTICLE_PROPERTY(bool, hasEnclosure, setHasEnclosure, hasEnclosure_)
VELTO_ARTICLE_PROPERTY(bool, enclosureDownloaded, markEnclosureDownloaded, enclosureDownloaded_)
#undef VELTO_ARTICLE_PROPERTY

std::optional<std::string> Article::body() const {
  std::lock_guard lock(mutex_);
  return body_;
}

void Article::setBody(std::optional<std::string> body) {
  std::lock_guard lock(mutex_);
  body_ = std::move(body);
  summary_.reset();
}

// The HTML-to-text conversion runs outside the lock. Its result is cached only if body_ still
// equals the body it was made from, so a setBody during the conversion is not overwritten by a
// stale summary. The caller gets the text of the body it read either way.
std::string Article::summary() {
  std::optional<std::string> body;
  {
    std::lock_guard lock(mutex_);
    if (summary_) return *summary_;
    body = body_;
  }
  std::string text = body ? NSString::summaryTextFromHTML(*body) : std::string();
  std::lock_guard lock(mutex_);
  if (body_ == body) summary_ = text;
  return text;
}

void Article::setStore(std::weak_ptr<Database> store) {
  std::lock_guard lock(mutex_);
  store_ = std::move(store);
}

std::shared_ptr<Folder> Article::containingFolder() const {
  std::shared_ptr<Database> store;
  std::int64_t folder;
  {
    std::lock_guard lock(mutex_);
    store = store_.lock();
    folder = folderId_;
  }
  // A record with no store, or whose store has been released, asks the shared store; with neither,
  // the result is nullptr.
  Database* db = store ? store.get() : Database::sharedManager();
  return db ? db->folderFromID(folder) : nullptr;
}

// Only keys under "articleData." are answered: "articleData.Subject" gives the title, and an
// unknown key or an unset field gives monostate. "Summary" goes through summary() and may compute
// and cache it, which is why this method is not const.
ArticleValue Article::valueForKeyPath(std::string_view keyPath) {
  constexpr std::string_view prefix = "articleData.";
  if (!keyPath.starts_with(prefix)) return {};
  std::string_view key = keyPath.substr(prefix.size());
  auto text = [](const std::optional<std::string>& v) -> ArticleValue {
    if (v) return *v;
    return {};
  };
  auto date = [](const std::optional<Date>& v) -> ArticleValue {
    if (v) return *v;
    return {};
  };
  if (key == "Summary") return summary();
  if (key == "Date") return date(this->date());
  if (key == "CreatedDate") return date(createdDate());
  if (key == "Author") return text(author());
  if (key == "Subject") return text(title());
  if (key == "Link") return text(link());
  if (key == "Text") return text(body());
  if (key == "Enclosure") return text(enclosure());
  if (key == "GUID") return guid();
  if (key == "Folder") return folderId();
  if (key == "Parent") return parentId();
  return {};
}

// Everything is read under one lock, so the values come from a single moment. Unset optional
// fields are left out rather than stored empty, and Summary appears only when summary() has
// already cached it.
std::map<std::string, ArticleValue> Article::articleData() const {
  std::lock_guard lock(mutex_);
  std::map<std::string, ArticleValue> data;
  data["GUID"] = guid_;
  data["Folder"] = folderId_;
  data["Parent"] = parentId_;
  // The generic lambda serves both the string and the Date optionals.
  auto put = [&data](const char* key, const auto& value) {
    if (value) data[key] = *value;
  };
  put("Subject", title_);
  put("Author", author_);
  put("Link", link_);
  put("Date", date_);
  put("CreatedDate", createdDate_);
  put("Text", body_);
  put("Summary", summary_);
  put("Enclosure", enclosure_);
  return data;
}

std::string Article::description() const {
  std::lock_guard lock(mutex_);
  return "{GUID=" + guid_ + " title=\"" + title_.value_or("") + "\"}";
}

namespace {

// Keeps inserted text from looking like further tags.
std::string defuseTags(std::string text) {
  // "$ArticleTitle$" inside feed text becomes "$_%$%_ArticleTitle$", so the word after the first
  // "$" is no longer a tag name; "$Feed" is treated the same way.
  NSMutableString::replaceString(text, "$Article", "$_%$%_Article");
  NSMutableString::replaceString(text, "$Feed", "$_%$%_Feed");
  return text;
}

// Stored rows hold '' for a missing link: no URL can be made of that.
std::optional<std::string> absoluteUrl(const std::optional<std::string>& text) {
  // Blank text, or text that urlFromString rejects, gives nullopt, which makes the tag disappear.
  if (!text || NSString::isBlank(*text)) return std::nullopt;
  auto url = urlFromString(*text);
  if (!url) return std::nullopt;
  return url->absoluteString();
}

}  // namespace

std::optional<std::string> Article::tagArticleLink() const { return absoluteUrl(link()); }

std::optional<std::string> Article::tagArticleTitle() const {
  // Tag-like words are defused first, then entities are converted, so the title shows as text.
  return NSString::stringByConvertingHTMLEntities(defuseTags(title().value_or("")));
}

std::optional<std::string> Article::tagArticleBody() const {
  std::string text = defuseTags(body().value_or(""));
  std::string base = link().value_or("");
  // Relative src and href values in the body are rewritten against the article's link, or against
  // an empty base when the article has none.
  NSMutableString::fixupRelativeImgTags(text, base);
  NSMutableString::fixupRelativeIframeTags(text, base);
  NSMutableString::fixupRelativeAnchorTags(text, base);
  return text;
}

// The author comes from the feed like the title, so it is escaped the same way.
std::optional<std::string> Article::tagArticleAuthor() const {
  return NSString::stringByConvertingHTMLEntities(author().value_or(""));
}

std::optional<std::string> Article::tagArticleDate() const {
  auto d = date();
  // An undated article gives an empty string rather than nullopt, so in conditional mode the tag
  // counts as expanded but blank.
  if (!d) return std::string();
  return relativeDateStringFromDate(*d);
}

std::optional<std::string> Article::tagArticleEnclosureLink() const { return absoluteUrl(enclosure()); }

std::optional<std::string> Article::tagArticleEnclosureFilename() const {
  auto e = enclosure();
  if (!e || NSString::isBlank(*e)) return std::nullopt;
  std::string_view path = *e;
  while (path.size() > 1 && path.ends_with('/')) path.remove_suffix(1);
  auto slash = path.rfind('/');
  if (slash != std::string_view::npos && path.size() > 1) path.remove_prefix(slash + 1);
  // Decoded, the feed's text may hold markup: it is escaped like the title.
  return NSString::stringByConvertingHTMLEntities(NSString::stringByRemovingPercentEncoding(path));
}

std::optional<std::string> Article::tagFeedTitle() const {
  auto folder = containingFolder();
  // A missing or unnamed folder passes an empty name to the escaping.
  return NSString::stringByConvertingHTMLEntities(folder ? folder->name().value_or("") : "");
}

std::optional<std::string> Article::tagFeedLink() const {
  auto folder = containingFolder();
  // No folder, or a home page that gives no URL, removes the tag.
  if (!folder) return std::nullopt;
  return absoluteUrl(folder->homePage());
}

std::optional<std::string> Article::tagFeedDescription() const {
  auto folder = containingFolder();
  if (!folder) return std::nullopt;
  return NSString::stringByConvertingHTMLEntities(folder->feedDescription());
}

// Finds pairs of "$" and looks up the text between them in tags. A known tag with a value is
// replaced by it; a known tag with nullopt is erased; unknown text is left, and its closing "$"
// becomes the next opening one. For "Price $5 and $ArticleTitle$", "5 and " is unknown, so the
// second "$" pairs with the last and the title is inserted. With conditional set, the result is
// empty when at least one value was inserted and every inserted value was blank.
std::string Article::expandTags(const std::optional<std::string>& theString, bool conditional) const {
  using Tag = std::optional<std::string> (Article::*)() const;
  static const std::pair<std::string_view, Tag> tags[] = {
      {"ArticleLink", &Article::tagArticleLink},
      {"ArticleTitle", &Article::tagArticleTitle},
      {"ArticleBody", &Article::tagArticleBody},
      {"ArticleAuthor", &Article::tagArticleAuthor},
      {"ArticleDate", &Article::tagArticleDate},
      {"ArticleEnclosureLink", &Article::tagArticleEnclosureLink},
      {"ArticleEnclosureFilename", &Article::tagArticleEnclosureFilename},
      {"FeedTitle", &Article::tagFeedTitle},
      {"FeedLink", &Article::tagFeedLink},
      {"FeedDescription", &Article::tagFeedDescription},
  };
  std::string text = theString.value_or("");
  bool allBlank = conditional;
  bool expanded = false;
  std::size_t open = NSString::indexOfCharacterInString(text, '$', 0);
  while (open != NotFound) {
    std::size_t close = NSString::indexOfCharacterInString(text, '$', open + 1);
    if (close == NotFound) break;
    std::string_view name = std::string_view(text).substr(open + 1, close - open - 1);
    const Tag* tag = nullptr;
    for (const auto& entry : tags) {
      if (entry.first == name) tag = &entry.second;
    }
    std::size_t next;
    if (!tag) {
      // Not a tag of ours (for example two amounts of money): leave the text
      // and let the closing "$" open the next tag.
      next = close;
    } else if (auto value = (this->**tag)()) {
      text.replace(open, close - open + 1, *value);
      if (!NSString::isBlank(*value)) allBlank = false;
      expanded = true;
      // The search resumes after the inserted text, so a "$" inside a value never starts a tag.
      next = NSString::indexOfCharacterInString(text, '$', open + value->size());
      open = next;
      continue;
    } else {
      text.erase(open, close - open + 1);
      // After an erase, the next "$" may sit exactly at open, so the search starts there.
      next = NSString::indexOfCharacterInString(text, '$', open);
      open = next;
      continue;
    }
    open = next;
  }
  if (allBlank && expanded) return std::string();
  return text;
}

ArticleReference::ArticleReference(std::string guid, std::int64_t folderId)
    : guid_(std::move(guid)), folderId_(folderId) {}

ArticleReference ArticleReference::makeReference(const Article& article) {
  return ArticleReference(article.guid(), article.folderId());
}

ArticleReference ArticleReference::makeReferenceFromGUID(std::string guid, std::int64_t folderId) {
  return ArticleReference(std::move(guid), folderId);
}

std::string ArticleReference::description() const {
  return guid_ + " in folder " + std::to_string(folderId_);
}

// Days are compared by local calendar year and day of year, against now and against 24 hours ago.
std::string relativeDateStringFromDate(Date date) {
  auto toLocal = [](Date d) {
    std::time_t t = std::chrono::system_clock::to_time_t(d);
    std::tm tm{};
    localtime_r(&t, &tm);
    return tm;
  };
  std::tm when = toLocal(date);
  std::tm now = toLocal(std::chrono::system_clock::now());
  std::tm yesterday = toLocal(std::chrono::system_clock::now() - std::chrono::hours(24));
  auto sameDay = [](const std::tm& a, const std::tm& b) {
    return a.tm_year == b.tm_year && a.tm_yday == b.tm_yday;
  };
  std::string time = text::format("%02d:%02d", when.tm_hour, when.tm_min);
  if (sameDay(when, now)) return "Today " + time;
  if (sameDay(when, yesterday)) return "Yesterday " + time;
  // tm_year counts from 1900 and tm_mon from 0, hence the added 1900 and 1.
  return text::format("%04d-%02d-%02d ", when.tm_year + 1900, when.tm_mon + 1, when.tm_mday) + time;
}

}  // namespace velto::news
