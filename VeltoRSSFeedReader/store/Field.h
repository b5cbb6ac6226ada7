/*
 * Declares Field, which describes one article list column, and ArticleFilter, a named tag paired
 * with a plain function pointer that tests one Article. A Field's name, titles, type and tag are
 * unguarded plain members. Its width and visibility sit behind a per-object mutex, and the archive
 * round-trip goes through encodeWithCoder and initWithCoder.
 */
#pragma once
// Article list fields (name, title, SQL column, type, tag, width, visibility)
// and the named list filters of the article list.
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace velto::news {

class Article;

// Values stored in a Field's type_; the default Field uses MA_FieldType_Integer.
inline constexpr std::int32_t MA_FieldType_Integer = 1;
inline constexpr std::int32_t MA_FieldType_Date = 2;
inline constexpr std::int32_t MA_FieldType_String = 3;
inline constexpr std::int32_t MA_FieldType_Flag = 4;
inline constexpr std::int32_t MA_FieldType_Folder = 5;

class Field {
 public:
  Field() = default;  // type 1, tag -1, width 20, not visible

  const std::optional<std::string>& name() const { return name_; }
  void setName(std::optional<std::string> v) { name_ = std::move(v); }
  const std::optional<std::string>& displayName() const { return displayName_; }
  void setDisplayName(std::optional<std::string> v) { displayName_ = std::move(v); }
  const std::optional<std::string>& sqlField() const { return sqlField_; }
  void setSqlField(std::optional<std::string> v) { sqlField_ = std::move(v); }
  std::int32_t type() const { return type_; }
  void setType(std::int32_t v) { type_ = v; }
  std::int64_t tag() const { return tag_; }
  void setTag(std::int64_t v) { tag_ = v; }
  // Width and visibility are changed by the article list on the main thread.
  std::int64_t width() const;
  void setWidth(std::int64_t v);
  bool visible() const;
  void setVisible(bool v);

  // Sequential archive: displayName, name, sqlField, visible, width, tag, type.
  std::string encodeWithCoder() const;
  // Gives nothing when any item of the archive is malformed.
  static std::optional<Field> initWithCoder(std::string_view archive);
  std::string description() const;

  // Written by hand because the mutex member cannot be copied; the width and visibility are copied
  // under the source's lock.
  Field(const Field& other);
  Field& operator=(const Field& other);

 private:
  std::optional<std::string> name_, displayName_, sqlField_;
  std::int32_t type_ = MA_FieldType_Integer;
  std::int64_t tag_ = -1;
  // Guards only width_ and visible_; it is mutable so the const getters can lock it.
  mutable std::mutex mutex_;
  std::int64_t width_ = 20;
  bool visible_ = false;
};

class ArticleFilter {
 public:
  using Comparator = bool (*)(const Article&);

  // A null comparator is allowed; arrayOfFilters uses one for tag 0.
  ArticleFilter(std::string name, std::int64_t tag, Comparator comparator);  // initWithName:tag:comparator:
  const std::string& name() const { return name_; }
  std::int64_t tag() const { return tag_; }
  Comparator comparator() const { return comparator_; }

  static const std::vector<ArticleFilter>& arrayOfFilters();
  static const ArticleFilter* filterByTag(std::int64_t tag);

  static bool unreadArticleFilterComparator(const Article& article);
  static bool lastRefreshFilterComparator(const Article& article);
  static bool todayFilterComparator(const Article& article);
  static bool twoDaysFilterComparator(const Article& article);
  static bool flaggedArticleFilterComparator(const Article& article);
  static bool unreadOrFlaggedArticleFilterComparator(const Article& article);

 private:
  std::string name_;
  std::int64_t tag_;
  Comparator comparator_;
};

}  // namespace velto::news
