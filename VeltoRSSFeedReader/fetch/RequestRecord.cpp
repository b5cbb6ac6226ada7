/*
 * Keeps a request's record as one shared, immutable map in the request's property store under a
 * single key, and builds form bodies and checks addresses. Every change reads the current map,
 * copies it, edits the copy and stores a new shared pointer, so a record already handed out by
 * userInfo never changes under its holder.
 */
#include "VeltoRSSFeedReader/fetch/RequestRecord.h"

#include <cctype>

#include "VeltoRSSFeedReader/store/StringExtensions.h"

namespace velto::news {
namespace {
constexpr const char* kUserInfo = "userInfo";
}

std::string percentEncode(std::string_view text, std::string_view kept) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : text) {
    // The 0x80 test keeps bytes above ASCII away from isalnum, so only ASCII letters and digits
    // stay literal: a UTF-8 "é" (0xC3 0xA9) becomes %C3%A9 and a space becomes %20.
    if ((c < 0x80 && std::isalnum(c)) || kept.find(static_cast<char>(c)) != std::string_view::npos) {
      out.push_back(static_cast<char>(c));
    } else {
      out.push_back('%');
      out.push_back(kHex[c >> 4]);
      out.push_back(kHex[c & 15]);
    }
  }
  return out;
}

std::string siteBaseURL(std::string_view address) {
  auto url = Url::parse(address);
  if (!url || !url->scheme || !url->authority || url->authority->empty()) return std::string(address);
  std::string authority = *url->authority;
  if (auto at = authority.rfind('@'); at != std::string::npos) authority.erase(0, at + 1);
  return *url->scheme + "://" + authority;
}

bool isWebAddress(std::string_view address) {
  auto url = Url::parse(address);
  if (!url || !url->scheme || url->host().empty()) return false;
  std::string scheme = *url->scheme;
  for (char& c : scheme) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return scheme == "http" || scheme == "https";
}

UserInfoPtr NSMutableURLRequest::userInfo(const UrlRequest& request) {
  const std::any* v = request.property(kUserInfo);
  if (!v) return nullptr;
  // The pointer form of any_cast yields null for a value of another type, which counts as no
  // record.
  if (auto p = std::any_cast<UserInfoPtr>(v)) return *p;
  return nullptr;
}

void NSMutableURLRequest::setUserInfo(UrlRequest& request, UserInfo info) {
  request.setProperty(UserInfoPtr(std::make_shared<const UserInfo>(std::move(info))), kUserInfo);
}

void NSMutableURLRequest::setInUserInfo(UrlRequest& request, std::any value, const std::string& forKey) {
  auto current = userInfo(request);
  UserInfo info = current ? *current : UserInfo{};
  if (value.has_value()) {
    info[forKey] = std::move(value);
  } else {
    info.erase(forKey);
  }
  setUserInfo(request, std::move(info));
}

void NSMutableURLRequest::addInfoFromDictionary(UrlRequest& request, const UserInfo& info) {
  auto current = userInfo(request);
  if (!current) {
    setUserInfo(request, info);
    return;
  }
  UserInfo merged = *current;
  // Entries of the given map replace existing ones with the same key; other existing keys stay.
  for (const auto& [k, v] : info) merged[k] = v;
  setUserInfo(request, std::move(merged));
}

void NSMutableURLRequest::setPostValue(UrlRequest& request, std::string_view value, std::string_view forKey) {
  std::string body = request.httpBody();
  if (!body.empty()) body += "&";
  // With body "a=1", value "x y" and key "q", the body becomes "a=1&q=x%20y" and Content-Length
  // 11.
  body += percentEncodeUnreserved(forKey) + "=" + percentEncodeUnreserved(value);
  std::string length = std::to_string(body.size());
  request.setHttpBody(std::move(body));
  request.setValue(std::move(length), "Content-Length");
}

}  // namespace velto::news
