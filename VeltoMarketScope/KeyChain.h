#pragma once
// The application's keychain use: internet passwords of feeds and web logins,
// and generic passwords (the sync password under "VeltoMarketScope sync").
// No operation reports an error: readers give an empty text, writers skip.
#include <optional>
#include <string>

#include "platform/foundation/KeyChainBackend.h"

namespace velto {

class KeyChain {
 public:
  static std::string getPasswordFromKeychain(const std::string& username, const std::string& url);
  static void setPasswordInKeychain(const std::string& password, const std::string& username, const std::string& url);
  static std::string getWebPasswordFromKeychain(const std::string& username, const std::string& url);
  static std::string getGenericPasswordFromKeychain(const std::string& username, const std::string& serviceName);
  static void deleteGenericPasswordInKeychain(const std::string& username, const std::string& service);
  static void setGenericPasswordInKeychain(const std::string& password, const std::string& username,
                                           const std::string& service);

  // The item key of a feed URL: host, port (given, else 443 for "https" in
  // any case, else 80) and protocol. Nothing when the URL has no host or its
  // port is not 1 to 65535.
  static std::optional<InternetPasswordKey> internetKeyForURL(const std::string& username, const std::string& url);
};

inline constexpr const char* kSyncKeychainService = "VeltoMarketScope sync";

}  // namespace velto
