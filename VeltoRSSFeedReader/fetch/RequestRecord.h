#pragma once
// The record a request of the refresh machinery carries (folder, log entry,
// kind, ...), kept in the request's property store so that every copy of the
// request has it; and form-encoded bodies.
#include <any>
#include <map>
#include <memory>
#include <string>
#include <string_view>

#include "platform/foundation/UrlRequest.h"

namespace velto::news {

using UserInfo = std::map<std::string, std::any>;
using UserInfoPtr = std::shared_ptr<const UserInfo>;

struct NSMutableURLRequest {
  // Nothing when the request never got a record.
  static UserInfoPtr userInfo(const UrlRequest& request);
  static void setUserInfo(UrlRequest& request, UserInfo info);
  // An empty value removes the key.
  static void setInUserInfo(UrlRequest& request, std::any value, const std::string& forKey);
  static void addInfoFromDictionary(UrlRequest& request, const UserInfo& info);
  // Appends key=value, percent-encoded, to the body and sets "Content-Length".
  static void setPostValue(UrlRequest& request, std::string_view value, std::string_view forKey);

  // A value of the record, when present and of that type.
  template <class T>
  static const T* value(const UrlRequest& request, const std::string& key) {
    auto info = userInfo(request);
    if (!info) return nullptr;
    auto it = info->find(key);
    return it == info->end() ? nullptr : std::any_cast<T>(&it->second);
  }
};

// "scheme://host[:port]" of an address (the text itself when it has no host):
// the port is kept, so that the site's own server is asked.
std::string siteBaseURL(std::string_view address);

// An absolute http or https address with a host (letter case of the scheme aside).
bool isWebAddress(std::string_view address);

// Every byte but ASCII letters, digits and the kept characters as %XX.
std::string percentEncode(std::string_view text, std::string_view kept);
// Only the unreserved characters of RFC 3986 (A-Z a-z 0-9 - . _ ~) stay literal.
inline std::string percentEncodeUnreserved(std::string_view text) { return percentEncode(text, "-._~"); }

}  // namespace velto::news
