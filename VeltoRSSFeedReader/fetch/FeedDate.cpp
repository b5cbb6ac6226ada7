/*
 * Turns feed date text into a Date by trying a fixed list of ICU patterns in the en_US locale and
 * the GMT time zone, with lenient parsing turned off. The first pattern that reads the whole text
 * wins. The formatters are built once per process and shared behind one mutex. Before parsing,
 * colons after the twentieth character are removed, and some patterns expect that.
 */
#include "VeltoRSSFeedReader/fetch/FeedDate.h"

#include <unicode/locid.h>
#include <unicode/smpdtfmt.h>
#include <unicode/timezone.h>
#include <unicode/unistr.h>

#include <cmath>
#include <memory>
#include <mutex>
#include <vector>

#include "VeltoRSSFeedReader/store/StringExtensions.h"

namespace velto::news {
namespace {

// Order matters because the first full match wins. The "HH:mmss" patterns match text whose later
// colons were removed: "Tue, 10 Jun 2003 04:00:00 GMT" becomes "Tue, 10 Jun 2003 04:0000 GMT".
constexpr const char* kFormats[] = {
    "yy-MM-dd'T'HH:mm:ssZZZ",        "yyyy-MM-dd'T'HH:mm:ssZZZ",     "yy-MM-dd'T'HH:mm:ss.SSSZZZ",
    "yyyy-MM-dd'T'HH:mm:ss.SSSZZZ",  "EEE, dd MMM yy HH:mmss zzz",   "EEE, dd MMM yyyy HH:mmss zzz",
    "EEE, dd MMM yy HH:mmss ZZZ",    "EEE, dd MMM yyyy HH:mmss ZZZ", "EEE, dd MMM yy HH:mmss",
    "EEE, dd MMM yyyy HH:mmss",      "yy-MM-dd'T'HH:mm:ss'Z'",       "yyyy-MM-dd'T'HH:mm:ss'Z'",
    "yy-MM-dd'T'HH:mm:ss.SSS'Z'",    "yyyy-MM-dd'T'HH:mm:ss.SSS'Z'", "yy-MM-dd HH:mm:ss ZZZ",
    "yyyy-MM-dd HH:mm:ss ZZZ",       "yy-MM-dd HH:mm:ss zzz",        "yyyy-MM-dd HH:mm:ss zzz",
    "EEE dd MMM yy HH:mmss zzz",     "EEE dd MMM yyyy HH:mmss zzz",  "EEE dd MMM yy HH:mmss ZZZ",
    "EEE dd MMM yyyy HH:mmss ZZZ",   "EEE dd MMM yy HH:mmss",        "EEE dd MMM yyyy HH:mmss",
    "EEEE dd MMMM yy",               "EEEE dd MMMM yyyy",
};
static_assert(std::size(kFormats) == 26);

// ICU formatters keep parse state in their calendar: one lock around the loop.
struct Formatters {
  std::mutex mutex;
  std::vector<std::unique_ptr<icu::SimpleDateFormat>> list;

  // A pattern that fails to build is skipped, so the list can hold fewer than 26 formatters.
  // adoptTimeZone hands ownership of the zone to each formatter.
  Formatters() {
    icu::Locale locale("en_US");
    for (const char* pattern : kFormats) {
      UErrorCode status = U_ZERO_ERROR;
      auto f = std::make_unique<icu::SimpleDateFormat>(icu::UnicodeString::fromUTF8(pattern), locale, status);
      if (U_FAILURE(status)) continue;
      f->adoptTimeZone(icu::TimeZone::createTimeZone("GMT"));
      f->setLenient(false);
      list.push_back(std::move(f));
    }
  }
};

Formatters& formatters() {
  static Formatters f;
  return f;
}

}  // namespace

// Text shorter than 21 characters is neither trimmed nor changed. "2003-06-10T04:00:00+01:00"
// keeps its first 20 characters and loses the zone colon, giving "2003-06-10T04:00:00+0100".
std::optional<Date> NSDate::parseXMLDate(std::string_view text) {
  std::string s(text);
  if (s.size() >= 21) {
    s = NSString::trim(s);
    // Drops the seconds colon of RFC 822 times and the colon of numeric zones.
    if (s.size() > 20) {
      std::string head = s.substr(0, 20);
      for (std::size_t i = 20; i < s.size(); ++i) {
        if (s[i] != ':') head.push_back(s[i]);
      }
      s = std::move(head);
    }
  }
  if (s.empty()) return std::nullopt;
  icu::UnicodeString u = icu::UnicodeString::fromUTF8(icu::StringPiece(s.data(), static_cast<int32_t>(s.size())));
  auto& fs = formatters();
  std::lock_guard lock(fs.mutex);
  for (const auto& f : fs.list) {
    icu::ParsePosition pos(0);
    UDate d = f->parse(u, pos);
    // The parse must report no error and must consume the whole string; otherwise the next pattern
    // is tried.
    if (pos.getErrorIndex() >= 0 || pos.getIndex() != u.length()) continue;
    // A year such as 20023 lies beyond what a Date holds: no date rather than a wrapped one.
    static const double limit =
        static_cast<double>(std::chrono::duration_cast<std::chrono::milliseconds>(Date::duration::max()).count());
    if (!std::isfinite(d) || std::fabs(d) >= limit) continue;
    // UDate counts milliseconds since the epoch as a double, so it is rounded to the nearest
    // millisecond before conversion.
    auto ms = std::chrono::milliseconds(static_cast<long long>(std::llround(d)));
    return Date(std::chrono::duration_cast<Date::duration>(ms));
  }
  return std::nullopt;
}

}  // namespace velto::news
