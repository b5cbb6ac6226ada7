/*
 * Implements Field's copy and locking rules, its line-based archive, and the fixed table of
 * article list filters. The archive writes each optional text as "@\n" when it is absent, or as
 * "$<length>:<text>\n", and each number as decimal text on its own line. Reader walks the archive
 * in the same order encodeWithCoder writes it and records any malformed item in ok. ArticleFilter
 * keeps a single static table, looked up by tag, whose comparators test one article's read state,
 * flag or dates.
 */
#include "VeltoRSSFeedReader/store/Field.h"

#include "VeltoRSSFeedReader/store/Article.h"
#include "VeltoRSSFeedReader/store/StoreSettings.h"
#include "platform/core/Format.h"

namespace velto::news {

// The mutex cannot be copied, so each Field gets its own. Width and visibility are read through
// the locked getters, while the other members are copied directly.
Field::Field(const Field& other)
    : name_(other.name_), displayName_(other.displayName_), sqlField_(other.sqlField_), type_(other.type_),
      tag_(other.tag_), width_(other.width()), visible_(other.visible()) {}

Field& Field::operator=(const Field& other) {
  if (this != &other) {
    name_ = other.name_;
    displayName_ = other.displayName_;
    sqlField_ = other.sqlField_;
    type_ = other.type_;
    tag_ = other.tag_;
    // Width and visibility are written through the locked setters, so a thread reading this field
    // never sees them half-written.
    setWidth(other.width());
    setVisible(other.visible());
  }
  return *this;
}

std::int64_t Field::width() const {
  std::lock_guard lock(mutex_);
  return width_;
}
void Field::setWidth(std::int64_t v) {
  std::lock_guard lock(mutex_);
  width_ = v;
}
bool Field::visible() const {
  std::lock_guard lock(mutex_);
  return visible_;
}
void Field::setVisible(bool v) {
  std::lock_guard lock(mutex_);
  visible_ = v;
}

namespace {

// Objects are written as a presence mark and a length-prefixed text; values
// as their decimal text. Every item ends with a line feed.
void putObject(std::string& out, const std::optional<std::string>& v) {
  // For example, an absent value writes "@\n" and "hello" writes "$5:hello\n". The length prefix
  // lets the text contain colons or line feeds.
  if (!v) {
    out += "@\n";
  } else {
    out += '$';
    out += std::to_string(v->size());
    out += ':';
    out += *v;
    out += '\n';
  }
}

// Consumes the archive from the front. Once fail() has cleared ok it stays cleared, so the caller
// checks ok only after all reads are done.
struct Reader {
  std::string_view in;
  bool ok = true;

  std::optional<std::string> object() {
    if (in.starts_with("@\n")) {
      in.remove_prefix(2);
      return std::nullopt;
    }
    if (!in.starts_with('$')) return fail();
    auto colon = in.find(':');
    if (colon == std::string_view::npos) return fail();
    auto len = text::parseInteger(in.substr(1, colon - 1));
    // A missing or negative length fails, and so does one that would run past the end. For
    // "$5:hello\n" the colon is at 2, and 2+1+5+1 = 9 equals the size, so it passes.
    if (!len || *len < 0 || colon + 1 + static_cast<std::size_t>(*len) + 1 > in.size()) return fail();
    std::string v(in.substr(colon + 1, static_cast<std::size_t>(*len)));
    in.remove_prefix(colon + 1 + static_cast<std::size_t>(*len));
    if (!in.starts_with('\n')) return fail();
    in.remove_prefix(1);
    return v;
  }
  long long value() {
    auto nl = in.find('\n');
    if (nl == std::string_view::npos) return (fail(), 0);
    auto v = text::parseInteger(in.substr(0, nl));
    in.remove_prefix(nl + 1);
    // The bad line is still consumed before the parse result is checked; a failed value reads as 0
    // and clears ok.
    if (!v) return (fail(), 0);
    return *v;
  }
  std::optional<std::string> fail() {
    ok = false;
    return std::nullopt;
  }
};

}  // namespace

// For example, displayName "Subject", no name, sqlField "title", visible, width 20, tag -1 and
// type 3 give "$7:Subject\n@\n$5:title\n1\n20\n-1\n3\n".
std::string Field::encodeWithCoder() const {
  std::string out;
  putObject(out, displayName_);
  putObject(out, name_);
  putObject(out, sqlField_);
  out += std::string(visible() ? "1" : "0") + "\n";
  out += std::to_string(width()) + "\n";
  out += std::to_string(tag_) + "\n";
  out += std::to_string(static_cast<std::int64_t>(type_)) + "\n";
  return out;
}

// The reads must keep the write order of encodeWithCoder. Writing to the local Field's members
// directly needs no lock, because no other thread can see it yet.
std::optional<Field> Field::initWithCoder(std::string_view archive) {
  Reader r{archive};
  Field f;
  f.displayName_ = r.object();
  f.name_ = r.object();
  f.sqlField_ = r.object();
  // Any nonzero number reads as visible, not only 1.
  f.visible_ = r.value() != 0;
  f.width_ = r.value();
  f.tag_ = r.value();
  f.type_ = static_cast<std::int32_t>(r.value());
  // Any malformed item rejects the whole archive, even though later reads have already run.
  if (!r.ok) return std::nullopt;
  return f;
}

std::string Field::description() const {
  // Absent texts print as "(null)".
  return text::format("('%s', displayName='%s', sqlField='%s', tag=%lld, width=%lld, visible=%d)",
                      name_.value_or("(null)").c_str(), displayName_.value_or("(null)").c_str(),
                      sqlField_.value_or("(null)").c_str(), static_cast<long long>(tag_),
                      static_cast<long long>(width()), visible() ? 1 : 0);
}

ArticleFilter::ArticleFilter(std::string name, std::int64_t tag, Comparator comparator)
    : name_(std::move(name)), tag_(tag), comparator_(comparator) {}

const std::vector<ArticleFilter>& ArticleFilter::arrayOfFilters() {
  // The table is built once, on the first call, and lives for the whole program, so pointers from
  // filterByTag stay valid. Tag 0 has a null comparator, and callers must allow for that.
  static const std::vector<ArticleFilter> filters = {
      {"All Articles", 0, nullptr},
      {"Unread Articles", 1, &ArticleFilter::unreadArticleFilterComparator},
      {"Last Refresh", 2, &ArticleFilter::lastRefreshFilterComparator},
      {"Today", 3, &ArticleFilter::todayFilterComparator},
      {"Last 48 hours", 4, &ArticleFilter::twoDaysFilterComparator},
      {"Flagged", 5, &ArticleFilter::flaggedArticleFilterComparator},
      {"Unread or flagged", 6, &ArticleFilter::unreadOrFlaggedArticleFilterComparator},
  };
  return filters;
}

const ArticleFilter* ArticleFilter::filterByTag(std::int64_t tag) {
  for (const auto& f : arrayOfFilters()) {
    if (f.tag() == tag) return &f;
  }
  // An unknown tag gives nullptr.
  return nullptr;
}

bool ArticleFilter::unreadArticleFilterComparator(const Article& a) { return !a.isRead(); }

bool ArticleFilter::flaggedArticleFilterComparator(const Article& a) { return a.isFlagged(); }

bool ArticleFilter::unreadOrFlaggedArticleFilterComparator(const Article& a) { return !a.isRead() || a.isFlagged(); }

// Without a stored refresh date every article passes.
bool ArticleFilter::lastRefreshFilterComparator(const Article& a) {
  auto last = settings::dateForKey("LastRefreshDate");
  if (!last) return true;
  auto created = a.createdDate();
  // When a refresh date is stored, an article without a created date fails the filter.
  return created && *created >= *last;
}

bool ArticleFilter::twoDaysFilterComparator(const Article& a) {
  auto d = a.date();
  // 172800 seconds is 48 × 3600, counted back from the moment of the call. Articles without a date
  // fail.
  return d && *d >= std::chrono::system_clock::now() - std::chrono::seconds(172800);
}

// Today means the current calendar day from midnight, as the article list has it.
bool ArticleFilter::todayFilterComparator(const Article& a) {
  auto d = a.date();
  return d && *d >= startOfToday();
}

}  // namespace velto::news
