/*
 * Implements the header-field list, the request's property store and the reading of responses,
 * plus fixed texts for status and error codes. Header fields live in a vector of pairs, so lookups
 * are linear and insertion order is kept. value() joins every field of a name, and the response
 * readers parse that joined text. The trim and lower helpers handle only space, tab and the
 * letters A to Z.
 */
#include "platform/foundation/UrlResponse.h"

#include <algorithm>
#include <charconv>

namespace velto {

namespace {

// Only A to Z are mapped, independent of the C locale.
char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

std::string lowered(std::string_view s) {
  std::string out(s);
  std::transform(out.begin(), out.end(), out.begin(), lower);
  return out;
}

}  // namespace

// ---- header fields and requests ----

bool HttpHeaderFields::sameName(std::string_view a, std::string_view b) {
  // Lengths are compared first, so std::equal never reads past the end of b; "content-type"
  // matches "Content-Type".
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return lower(x) == lower(y); });
}

void HttpHeaderFields::set(std::string name, std::string value) {
  // The first match keeps its position and the spelling of its name and takes the new value. Later
  // duplicates are erased: setting Accept to c on [Accept:a, X:1, accept:b] gives [Accept:c, X:1].
  auto it = std::find_if(fields_.begin(), fields_.end(), [&](const Field& f) { return sameName(f.first, name); });
  if (it == fields_.end()) {
    fields_.emplace_back(std::move(name), std::move(value));
    return;
  }
  it->second = std::move(value);
  // The erase starts after the kept entry. name is still intact here because it was moved only on
  // the append path.
  fields_.erase(std::remove_if(std::next(it), fields_.end(), [&](const Field& f) { return sameName(f.first, name); }),
                fields_.end());
}

// No lookup is done: a repeated name is appended, and value() later joins the values.
void HttpHeaderFields::add(std::string name, std::string value) { fields_.emplace_back(std::move(name), std::move(value)); }

void HttpHeaderFields::remove(std::string_view name) {
  fields_.erase(std::remove_if(fields_.begin(), fields_.end(), [&](const Field& f) { return sameName(f.first, name); }),
                fields_.end());
}

std::optional<std::string> HttpHeaderFields::value(std::string_view name) const {
  std::optional<std::string> joined;
  // Accept: a followed by accept: b gives "a, b". No matching field leaves nullopt, while a field
  // with an empty value gives "".
  for (const auto& [n, v] : fields_) {
    if (!sameName(n, name)) continue;
    if (joined) {
      *joined += ", ";
      *joined += v;
    } else {
      joined = v;
    }
  }
  return joined;
}

bool HttpHeaderFields::contains(std::string_view name) const {
  return std::any_of(fields_.begin(), fields_.end(), [&](const Field& f) { return sameName(f.first, name); });
}

const std::any* UrlRequest::property(const std::string& key) const {
  auto it = properties_.find(key);
  // The pointer stays valid until that key is replaced or removed or the request is destroyed.
  return it == properties_.end() ? nullptr : &it->second;
}

void UrlRequest::setProperty(std::any value, const std::string& forKey) { properties_[forKey] = std::move(value); }

// ---- responses ----

std::int64_t UrlResponse::expectedContentLength() const {
  // A coded body (gzip, ...) arrives decoded: its length is not the one sent.
  if (auto coding = headerFields.value("Content-Encoding"); coding && lowered(trim(*coding)) != "identity") return -1;
  // Repeated Content-Length fields come back joined with ", ". from_chars then stops at the comma
  // and the end check rejects the value, giving -1.
  auto text = headerFields.value("Content-Length");
  if (!text) return -1;
  auto v = trim(*text);
  std::int64_t n = -1;
  // from_chars accepts a leading minus, hence the n < 0 test. "12abc" stops at 'a' and fails the
  // end check. A number too large for int64 sets an error code.
  auto [end, ec] = std::from_chars(v.data(), v.data() + v.size(), n);
  if (ec != std::errc() || end != v.data() + v.size() || n < 0) return -1;
  return n;
}

std::string UrlResponse::mimeType() const {
  auto type = headerFields.value("Content-Type");
  if (!type) return {};
  std::string_view v = *type;
  // " Text/HTML; charset=UTF-8" gives "text/html". Without a ';', find returns npos and substr
  // keeps the whole value.
  return lowered(trim(v.substr(0, v.find(';'))));
}

std::string UrlResponse::textEncodingName() const {
  auto type = headerFields.value("Content-Type");
  if (!type) return {};
  std::string_view rest = *type;
  // Each turn drops the text up to the next ';' and examines one parameter. Parameters without '='
  // or with another name are skipped. "text/html; q=1; charset=\"UTF-8\"" yields UTF-8, with its
  // case kept.
  while (rest.find(';') != std::string_view::npos) {
    rest.remove_prefix(rest.find(';') + 1);
    auto param = trim(rest.substr(0, rest.find(';')));
    auto eq = param.find('=');
    if (eq == std::string_view::npos || lowered(trim(param.substr(0, eq))) != "charset") continue;
    auto value = trim(param.substr(eq + 1));
    // Quotes are stripped only when both ends carry one; a lone quote stays in the value.
    if (value.size() >= 2 && value.front() == '"' && value.back() == '"') value = value.substr(1, value.size() - 2);
    return std::string(value);
  }
  return {};
}

std::string UrlResponse::localizedStringForStatusCode(int statusCode) {
  switch (statusCode) {
    case 100: return "continue";
    case 101: return "switching protocols";
    case 200: return "ok";
    case 201: return "created";
    case 202: return "accepted";
    case 203: return "non-authoritative information";
    case 204: return "no content";
    case 205: return "reset content";
    case 206: return "partial content";
    case 226: return "im used";
    case 300: return "multiple choices";
    case 301: return "moved permanently";
    case 302: return "found";
    case 303: return "see other";
    case 304: return "not modified";
    case 305: return "use proxy";
    case 307: return "temporary redirect";
    case 308: return "permanent redirect";
    case 400: return "bad request";
    case 401: return "unauthorized";
    case 402: return "payment required";
    case 403: return "forbidden";
    case 404: return "not found";
    case 405: return "method not allowed";
    case 406: return "not acceptable";
    case 407: return "proxy authentication required";
    case 408: return "request timeout";
    case 409: return "conflict";
    case 410: return "gone";
    case 411: return "length required";
    case 412: return "precondition failed";
    case 413: return "payload too large";
    case 414: return "URI too long";
    case 415: return "unsupported media type";
    case 416: return "range not satisfiable";
    case 417: return "expectation failed";
    case 429: return "too many requests";
    case 500: return "internal server error";
    case 501: return "not implemented";
    case 502: return "bad gateway";
    case 503: return "service unavailable";
    case 504: return "gateway timeout";
    case 505: return "HTTP version not supported";
    default: break;
  }
  // Codes not listed fall back to their class: 418 gives "client error", while 99 or 600 gives
  // "unknown status".
  if (statusCode >= 100 && statusCode < 200) return "informational";
  if (statusCode >= 200 && statusCode < 300) return "success";
  if (statusCode >= 300 && statusCode < 400) return "redirected";
  if (statusCode >= 400 && statusCode < 500) return "client error";
  if (statusCode >= 500 && statusCode < 600) return "server error";
  return "unknown status";
}

// ---- errors ----

std::string UrlError::descriptionFor(UrlErrorCode code) {
  switch (code) {
    case UrlErrorCode::Cancelled: return "cancelled";
    case UrlErrorCode::BadUrl: return "bad URL";
    case UrlErrorCode::TimedOut: return "The request timed out.";
    case UrlErrorCode::UnsupportedUrl: return "unsupported URL";
    case UrlErrorCode::CannotFindHost: return "A server with the specified hostname could not be found.";
    case UrlErrorCode::CannotConnectToHost: return "Could not connect to the server.";
    case UrlErrorCode::NetworkConnectionLost: return "The network connection was lost.";
    case UrlErrorCode::HttpTooManyRedirects: return "too many HTTP redirects";
    case UrlErrorCode::BadServerResponse: return "bad server response";
    case UrlErrorCode::FileDoesNotExist: return "The requested URL was not found on this server.";
    case UrlErrorCode::SecureConnectionFailed:
      return "An SSL error has occurred and a secure connection to the server cannot be made.";
    case UrlErrorCode::ServerCertificateUntrusted: return "The certificate for this server is invalid.";
    case UrlErrorCode::Unknown: break;
  }
  // Unknown, and any value outside the listed enumerators, ends here.
  return "An unknown error occurred.";
}

std::string UrlError::message() const {
  // Description "bad URL" with detail "x" gives "bad URL (x)".
  if (detail.empty()) return localizedDescription;
  return localizedDescription + " (" + detail + ")";
}

}  // namespace velto
