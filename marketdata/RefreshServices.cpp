/*
 * Shared helpers for the market-data code: service base URLs read from user defaults with built-in
 * fallbacks, and a replaceable sink for status-line messages. It also turns JSON values into text,
 * percent-encodes, splits text on runs of separators, keeps one shared URL session and tests HTTP
 * statuses for success.
 */
#include "marketdata/RefreshServices.h"

#include <mutex>

#include "platform/core/Format.h"
#include "platform/core/Log.h"
#include "platform/foundation/UrlSession.h"
#include "platform/foundation/UserDefaults.h"

namespace velto::marketdata {

namespace {

std::string baseURL(const char* key, const char* factory) {
  auto value = UserDefaults::standardUserDefaults().stringForKey(key);
  std::string url = value && !value->empty() ? *value : std::string(factory);
  while (!url.empty() && url.back() == '/') url.pop_back();
  return url;
}

std::mutex sinkMutex;
StatusLine::Sink& sink() {
  static StatusLine::Sink s;
  return s;
}

void show(const std::string& text, bool cleared) {
  StatusLine::Sink s;
  {
    std::lock_guard lock(sinkMutex);
    // The sink is copied under the lock and called outside it, so a sink may call install without
    // deadlocking; with no sink installed, the text is logged.
    s = sink();
  }
  if (s)
    s(text, cleared);
  else
    log::info("Status: " + text);
}

}  // namespace

std::string ServiceHosts::quoteBaseURL() { return baseURL(QuoteServiceBaseURLKey, "https://query1.finance.yahoo.com"); }
std::string ServiceHosts::tiingoBaseURL() { return baseURL(TiingoServiceBaseURLKey, "https://api.tiingo.com"); }
std::string ServiceHosts::localWebServiceBaseURL() { return baseURL(LocalWebServiceBaseURLKey, "http://localhost"); }

void StatusLine::setMessage(const std::string& text) { show(text, false); }
void StatusLine::clearMessage(const std::string& text) { show(text, true); }
StatusLine::Sink StatusLine::install(Sink s) {
  std::lock_guard lock(sinkMutex);
  auto previous = std::move(sink());
  sink() = std::move(s);
  return previous;
}

std::string jsonValueText(const nlohmann::json* value) {
  if (!value || value->is_null()) return NullText;
  switch (value->type()) {
    case nlohmann::json::value_t::string:
      return value->get_ref<const std::string&>();
    case nlohmann::json::value_t::boolean:
      // Booleans become "1" or "0"; arrays and objects fall to the default case and come back as
      // their JSON text.
      return value->get<bool>() ? "1" : "0";
    case nlohmann::json::value_t::number_integer:
      return std::to_string(value->get<std::int64_t>());
    case nlohmann::json::value_t::number_unsigned:
      return std::to_string(value->get<std::uint64_t>());
    case nlohmann::json::value_t::number_float:
      return text::formatShortest(value->get<double>());
    default:
      return value->dump();
  }
}

std::string jsonFieldText(const nlohmann::json& item, const std::string& key) {
  if (!item.is_object()) return NullText;
  auto it = item.find(key);
  return it == item.end() ? std::string(NullText) : jsonValueText(&*it);
}

std::string percentEncodeComponent(std::string_view text) {
  static constexpr char hex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size());
  for (unsigned char c : text) {
    // Letters, digits and -._~ stay as they are; every other byte becomes %XX, so "a b/é" in UTF-8
    // gives "a%20b%2F%C3%A9".
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
        c == '_' || c == '~') {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += hex[c >> 4];
      out += hex[c & 15];
    }
  }
  return out;
}

std::vector<std::string> splitAtRuns(std::string_view text, bool (*isSeparator)(char)) {
  std::vector<std::string> out;
  std::string piece;
  for (char c : text) {
    // A run of separators ends one piece, and empty pieces are never kept, so "a\r\n\nb" gives
    // {"a","b"} and "" gives nothing.
    if (isSeparator(c)) {
      if (!piece.empty()) out.push_back(std::move(piece));
      piece.clear();
    } else {
      piece += c;
    }
  }
  if (!piece.empty()) out.push_back(std::move(piece));
  return out;
}

std::vector<std::string> nonEmptyLines(std::string_view text) {
  return splitAtRuns(text, [](char c) { return c == '\n' || c == '\r'; });
}

UrlSession& marketDataSession() {
  // One session, created on first use, is shared by every caller.
  static UrlSession session;
  return session;
}

// Status 0 counts as success, along with 200 to 299.
bool isSuccessStatus(int statusCode) { return statusCode == 0 || (statusCode >= 200 && statusCode < 300); }

}  // namespace velto::marketdata
