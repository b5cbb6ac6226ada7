#pragma once
// What the stock refresh, the downloader and the connectors share: the
// service addresses (user-defaults keys holding base URLs), the status line
// they report to, the text form of downloaded JSON values, percent-encoding
// of address parts, and the URL session they load through.
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace velto {
class UrlSession;
}

namespace velto::marketdata {

// User-defaults keys of the service base addresses, and their factory values.
inline constexpr const char* QuoteServiceBaseURLKey = "QuoteServiceBaseURL";
inline constexpr const char* TiingoServiceBaseURLKey = "TiingoServiceBaseURL";
inline constexpr const char* LocalWebServiceBaseURLKey = "LocalWebServiceBaseURL";
inline constexpr const char* TimeoutIntervalKey = "timeoutInterval";

struct ServiceHosts {
  // Base addresses without a trailing "/".
  static std::string quoteBaseURL();
  static std::string tiingoBaseURL();
  static std::string localWebServiceBaseURL();
};

// The app-wide status line. The application installs its sink; without one
// the texts go to the log.
class StatusLine {
 public:
  // cleared: false for setMessage (blue), true for clearMessage (green).
  using Sink = std::function<void(const std::string& text, bool cleared)>;
  static void setMessage(const std::string& text);
  static void clearMessage(const std::string& text);
  // Returns the previous sink; an empty one restores the log.
  static Sink install(Sink sink);
};

// The stored text of a downloaded value: a string as it is, a number as its
// decimal text, true/false as "1"/"0", a missing key or null as "(null)".
inline constexpr const char* NullText = "(null)";
std::string jsonValueText(const nlohmann::json* value);
// The text of item[key], or "(null)" when the item is not an object or lacks the key.
std::string jsonFieldText(const nlohmann::json& item, const std::string& key);

// Percent-encoding of one query value or one path segment: everything but
// letters, digits and "-._~" is written as %XX.
std::string percentEncodeComponent(std::string_view text);

// The pieces of a text between runs of separators; no piece is empty.
std::vector<std::string> splitAtRuns(std::string_view text, bool (*isSeparator)(char));
// The lines of a text, at "\n" or "\r", without the empty ones.
std::vector<std::string> nonEmptyLines(std::string_view text);

// The session every market-data download goes through (completions on the main queue).
UrlSession& marketDataSession();

// True for a reply that came back with a 2xx status (or from a non-HTTP address).
bool isSuccessStatus(int statusCode);

}  // namespace velto::marketdata
