/*
 * Maps usernames, together with feed URLs or service names, to keychain items, and reads, writes
 * or deletes them through KeyChainBackend::current(), fetched on each call. URL-based calls parse
 * the URL into scheme, host and port, then build an internet-password key from those parts. A
 * parse failure or an empty argument makes readers return "" and writers do nothing. Writers
 * delete the matching item before adding, so setting twice replaces the item rather than
 * duplicating it.
 */
#include "VeltoMarketScope/KeyChain.h"

#include "platform/core/Format.h"

namespace velto {

namespace {

struct UrlParts {
  std::string scheme;
  std::string host;
  std::optional<long long> port;
  // False when port text is present but unusable; port stays empty when no port is given.
  bool portValid = true;
};

// scheme "://" [userinfo "@"] host [":" port] [path...]; IPv6 hosts in brackets.
std::optional<UrlParts> parseUrl(std::string_view url) {
  url = text::trim(url);
  auto colon = url.find("://");
  // A scheme is required before "://", so "host/feed" and "://host" both give nothing.
  if (colon == std::string_view::npos || colon == 0) return std::nullopt;
  UrlParts parts;
  parts.scheme = std::string(url.substr(0, colon));
  auto rest = url.substr(colon + 3);
  auto end = rest.find_first_of("/?#");
  auto authority = rest.substr(0, end);
  // The last "@" ends any user info, so "u@x@host" leaves "host".
  if (auto at = authority.rfind('@'); at != std::string_view::npos) authority = authority.substr(at + 1);
  std::string_view portText;
  if (!authority.empty() && authority.front() == '[') {
    auto close = authority.find(']');
    if (close == std::string_view::npos) return std::nullopt;
    // A bracketed host such as "[::1]:8443" keeps the text inside the brackets as the host, and
    // only ":port" may follow "]".
    parts.host = std::string(authority.substr(1, close - 1));
    auto after = authority.substr(close + 1);
    if (!after.empty()) {
      if (after.front() != ':') return std::nullopt;
      portText = after.substr(1);
    }
  } else {
    // The last colon splits off the port: "host:8080" gives host "host" and port 8080. "host:"
    // gives an empty port text and so falls back to the default port.
    auto c = authority.rfind(':');
    parts.host = std::string(authority.substr(0, c));
    if (c != std::string_view::npos) portText = authority.substr(c + 1);
  }
  if (!portText.empty()) {
    auto p = text::parseInteger(portText);
    // Ports such as "0", "70000" or "+80" mark the URL unusable instead of falling back to the
    // default.
    if (!p || *p < 1 || *p > 65535 || portText.front() == '+' || portText.front() == ' ')
      parts.portValid = false;
    else
      parts.port = *p;
  }
  return parts;
}

KeyChainBackend& backend() { return KeyChainBackend::current(); }

}  // namespace

std::optional<InternetPasswordKey> KeyChain::internetKeyForURL(const std::string& username, const std::string& url) {
  auto parts = parseUrl(url);
  if (!parts || parts->host.empty() || !parts->portValid) return std::nullopt;
  const bool https = text::equalsIgnoringAsciiCase(parts->scheme, "https");
  InternetPasswordKey key;
  key.server = parts->host;
  key.account = username;
  key.port = parts->port ? static_cast<int>(*parts->port) : (https ? 443 : 80);
  // Every scheme other than https, in any letter case, is stored as the HTTP protocol; "feed" is
  // one example.
  key.protocol = https ? KeyChainProtocol::Https : KeyChainProtocol::Http;
  key.authentication = KeyChainAuthentication::Default;
  return key;
}

std::string KeyChain::getPasswordFromKeychain(const std::string& username, const std::string& url) {
  if (username.empty()) return {};
  auto key = internetKeyForURL(username, url);
  if (!key) return {};
  return backend().findInternetPassword(*key).value_or("");
}

void KeyChain::setPasswordInKeychain(const std::string& password, const std::string& username,
                                     const std::string& url) {
  if (username.empty() || password.empty()) return;
  auto key = internetKeyForURL(username, url);
  if (!key) return;
  auto& b = backend();
  b.deleteInternetPassword(*key);
  b.addInternetPassword(*key, password);
}

std::string KeyChain::getWebPasswordFromKeychain(const std::string& username, const std::string& url) {
  if (username.empty()) return {};
  auto key = internetKeyForURL(username, url);
  if (!key) return {};
  // Web login forms: HTTPS, form authentication, any port.
  key->port = 0;
  key->protocol = KeyChainProtocol::Https;
  key->authentication = KeyChainAuthentication::HtmlForm;
  return backend().findInternetPassword(*key).value_or("");
}

std::string KeyChain::getGenericPasswordFromKeychain(const std::string& username, const std::string& serviceName) {
  if (username.empty() || serviceName.empty()) return {};
  return backend().findGenericPassword(serviceName, username).value_or("");
}

void KeyChain::deleteGenericPasswordInKeychain(const std::string& username, const std::string& service) {
  if (username.empty() || service.empty()) return;
  backend().deleteGenericPassword(service, username);
}

void KeyChain::setGenericPasswordInKeychain(const std::string& password, const std::string& username,
                                            const std::string& service) {
  if (password.empty() || username.empty() || service.empty()) return;
  auto& b = backend();
  // Generic items are passed to the backend as service then account, the reverse of this
  // function's parameter order.
  b.deleteGenericPassword(service, username);
  b.addGenericPassword(service, username, password);
}

}  // namespace velto
