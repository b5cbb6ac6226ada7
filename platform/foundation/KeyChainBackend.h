#pragma once
// The store behind the application's keychain use: internet passwords keyed
// by server, account, port, protocol and authentication type, and generic
// passwords keyed by service and account. The Secret Service (libsecret) backs
// it when one answers on the session bus; otherwise, and in tests, an
// in-memory store serves.
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <tuple>

namespace velto {

enum class KeyChainProtocol { Http, Https };
enum class KeyChainAuthentication { Default, HtmlForm };

struct InternetPasswordKey {
  std::string server;
  std::string account;
  int port = 0;  // 0 in a lookup matches any port
  KeyChainProtocol protocol = KeyChainProtocol::Http;
  KeyChainAuthentication authentication = KeyChainAuthentication::Default;
};

class KeyChainBackend {
 public:
  virtual ~KeyChainBackend() = default;
  virtual std::optional<std::string> findInternetPassword(const InternetPasswordKey& key) = 0;
  // Adding over an existing item fails (false), as the keychain does: replace is delete + add.
  virtual bool addInternetPassword(const InternetPasswordKey& key, const std::string& password) = 0;
  virtual bool deleteInternetPassword(const InternetPasswordKey& key) = 0;
  virtual std::optional<std::string> findGenericPassword(const std::string& service, const std::string& account) = 0;
  virtual bool addGenericPassword(const std::string& service, const std::string& account,
                                  const std::string& password) = 0;
  virtual bool deleteGenericPassword(const std::string& service, const std::string& account) = 0;

  // The process's backend: chosen on first use (Secret Service when it answers,
  // else in-memory with a logged warning). Never null.
  static KeyChainBackend& current();
  // Installs a backend (null chooses again on next use) and returns the previous one.
  static std::shared_ptr<KeyChainBackend> install(std::shared_ptr<KeyChainBackend> backend);
};

class InMemoryKeyChainBackend final : public KeyChainBackend {
 public:
  std::optional<std::string> findInternetPassword(const InternetPasswordKey& key) override;
  bool addInternetPassword(const InternetPasswordKey& key, const std::string& password) override;
  bool deleteInternetPassword(const InternetPasswordKey& key) override;
  std::optional<std::string> findGenericPassword(const std::string& service, const std::string& account) override;
  bool addGenericPassword(const std::string& service, const std::string& account,
                          const std::string& password) override;
  bool deleteGenericPassword(const std::string& service, const std::string& account) override;

  std::size_t internetItemCount() const;
  std::size_t genericItemCount() const;

 private:
  using InternetId = std::tuple<std::string, std::string, int, KeyChainProtocol, KeyChainAuthentication>;
  mutable std::mutex mutex_;
  std::map<InternetId, std::string> internet_;
  std::map<std::pair<std::string, std::string>, std::string> generic_;
};

// The user's Secret Service through libsecret.
class SecretServiceKeyChainBackend final : public KeyChainBackend {
 public:
  // True when a Secret Service owns (or can be started for) its bus name on the
  // session bus. Never starts a bus.
  static bool available();

  std::optional<std::string> findInternetPassword(const InternetPasswordKey& key) override;
  bool addInternetPassword(const InternetPasswordKey& key, const std::string& password) override;
  bool deleteInternetPassword(const InternetPasswordKey& key) override;
  std::optional<std::string> findGenericPassword(const std::string& service, const std::string& account) override;
  bool addGenericPassword(const std::string& service, const std::string& account,
                          const std::string& password) override;
  bool deleteGenericPassword(const std::string& service, const std::string& account) override;
};

}  // namespace velto
