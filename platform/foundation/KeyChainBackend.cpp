/*
 * Holds the process's keychain backend and two implementations of it. A mutex-guarded slot picks
 * the backend lazily: the Secret Service when a D-Bus probe finds it, otherwise an in-memory
 * store. install swaps the backend for tests. The in-memory backend keeps two maps under one
 * mutex. The Secret Service backend turns each key into a libsecret attribute table and makes
 * blocking lookup, store and clear calls. Add refuses a duplicate by looking up first. An internet
 * lookup with port 0 matches any port in both backends.
 */
#include "platform/foundation/KeyChainBackend.h"

#include <libsecret/secret.h>

#include <cstdlib>

#include "platform/core/Log.h"

namespace velto {

// ---- choice of backend

namespace {
struct Slot {
  std::mutex mutex;
  std::shared_ptr<KeyChainBackend> backend;
};
// A function-local static, so it is built once and on first use, even when several threads call at
// the same time.
Slot& slot() {
  static Slot s;
  return s;
}
}  // namespace

KeyChainBackend& KeyChainBackend::current() {
  auto& s = slot();
  std::lock_guard lock(s.mutex);
  // Also runs after install(nullptr), which empties the slot and forces a new choice.
  if (!s.backend) {
    if (SecretServiceKeyChainBackend::available()) {
      s.backend = std::make_shared<SecretServiceKeyChainBackend>();
    } else {
      log::warning("No Secret Service answers on the session bus; passwords are kept for this run only");
      s.backend = std::make_shared<InMemoryKeyChainBackend>();
    }
  }
  return *s.backend;
}

std::shared_ptr<KeyChainBackend> KeyChainBackend::install(std::shared_ptr<KeyChainBackend> backend) {
  auto& s = slot();
  std::lock_guard lock(s.mutex);
  auto previous = std::move(s.backend);
  s.backend = std::move(backend);
  return previous;
}

// ---- in memory

std::optional<std::string> InMemoryKeyChainBackend::findInternetPassword(const InternetPasswordKey& key) {
  std::lock_guard lock(mutex_);
  // Scans every item because port 0 is a wildcard that map::find cannot express. Ties go to map
  // order, so with matching items on 443 and 8443 a port-0 lookup returns the 443 password.
  for (auto& [id, password] : internet_) {
    auto& [server, account, port, protocol, auth] = id;
    if (server == key.server && account == key.account && (key.port == 0 || port == key.port) &&
        protocol == key.protocol && auth == key.authentication)
      return password;
  }
  return std::nullopt;
}

bool InMemoryKeyChainBackend::addInternetPassword(const InternetPasswordKey& key, const std::string& password) {
  std::lock_guard lock(mutex_);
  // try_emplace never overwrites. It yields false when exactly this key exists, and port 0 is
  // stored as a literal 0.
  return internet_.try_emplace({key.server, key.account, key.port, key.protocol, key.authentication}, password).second;
}

bool InMemoryKeyChainBackend::deleteInternetPassword(const InternetPasswordKey& key) {
  std::lock_guard lock(mutex_);
  // Exact match only: port 0 removes just an item stored with port 0, not every port.
  return internet_.erase({key.server, key.account, key.port, key.protocol, key.authentication}) > 0;
}

std::optional<std::string> InMemoryKeyChainBackend::findGenericPassword(const std::string& service,
                                                                        const std::string& account) {
  std::lock_guard lock(mutex_);
  auto it = generic_.find({service, account});
  if (it == generic_.end()) return std::nullopt;
  return it->second;
}

bool InMemoryKeyChainBackend::addGenericPassword(const std::string& service, const std::string& account,
                                                 const std::string& password) {
  std::lock_guard lock(mutex_);
  return generic_.try_emplace({service, account}, password).second;
}

bool InMemoryKeyChainBackend::deleteGenericPassword(const std::string& service, const std::string& account) {
  std::lock_guard lock(mutex_);
  return generic_.erase({service, account}) > 0;
}

std::size_t InMemoryKeyChainBackend::internetItemCount() const {
  std::lock_guard lock(mutex_);
  return internet_.size();
}

std::size_t InMemoryKeyChainBackend::genericItemCount() const {
  std::lock_guard lock(mutex_);
  return generic_.size();
}

// ---- Secret Service

namespace {

// Port is declared an integer attribute, but it is still passed as a decimal string, as the
// hash-table calls require. The nullptr entry ends the attribute list.
const SecretSchema* internetSchema() {
  static const SecretSchema schema = {
      "org.velto.VeltoMarketScope.InternetPassword",
      SECRET_SCHEMA_NONE,
      {{"server", SECRET_SCHEMA_ATTRIBUTE_STRING},
       {"account", SECRET_SCHEMA_ATTRIBUTE_STRING},
       {"port", SECRET_SCHEMA_ATTRIBUTE_INTEGER},
       {"protocol", SECRET_SCHEMA_ATTRIBUTE_STRING},
       {"authentication", SECRET_SCHEMA_ATTRIBUTE_STRING},
       {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING}},
      0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
  return &schema;
}

const SecretSchema* genericSchema() {
  static const SecretSchema schema = {
      "org.velto.VeltoMarketScope.GenericPassword",
      SECRET_SCHEMA_NONE,
      {{"service", SECRET_SCHEMA_ATTRIBUTE_STRING},
       {"account", SECRET_SCHEMA_ATTRIBUTE_STRING},
       {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING}},
      0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
  return &schema;
}

// Attribute table owning its strings.
struct Attributes {
  // The table frees both keys and values with g_free, so set copies each string in.
  GHashTable* table = g_hash_table_new_full(g_str_hash, g_str_equal, g_free, g_free);
  ~Attributes() { g_hash_table_unref(table); }
  Attributes() = default;
  Attributes(const Attributes&) = delete;
  Attributes& operator=(const Attributes&) = delete;
  void set(const char* name, const std::string& value) {
    g_hash_table_insert(table, g_strdup(name), g_strdup(value.c_str()));
  }
};

// For a lookup with port 0 the port attribute is left out, so items on any port match. For add and
// delete, port 0 is written as "0".
void internetAttributes(Attributes& a, const InternetPasswordKey& key, bool lookup) {
  a.set("server", key.server);
  a.set("account", key.account);
  if (!lookup || key.port != 0) a.set("port", std::to_string(key.port));
  // Any protocol other than Https is stored as "http".
  a.set("protocol", key.protocol == KeyChainProtocol::Https ? "https" : "http");
  a.set("authentication", key.authentication == KeyChainAuthentication::HtmlForm ? "form" : "default");
}

void logAndFree(GError* error, const char* what) {
  if (!error) return;
  log::warning(std::string("Secret Service ") + what + " failed: " + error->message);
  g_error_free(error);
}

std::optional<std::string> lookup(const SecretSchema* schema, Attributes& a) {
  GError* error = nullptr;
  // No match returns null without an error, so absence is not logged.
  gchar* found = secret_password_lookupv_sync(schema, a.table, nullptr, &error);
  logAndFree(error, "lookup");
  if (!found) return std::nullopt;
  std::string password(found);
  // Returned by libsecret and freed with its own function after copying into the std::string.
  secret_password_free(found);
  return password;
}

bool store(const SecretSchema* schema, Attributes& a, const std::string& label, const std::string& password) {
  GError* error = nullptr;
  // The item goes into the default collection. Its label is what a keyring viewer shows.
  gboolean ok = secret_password_storev_sync(schema, a.table, SECRET_COLLECTION_DEFAULT, label.c_str(),
                                            password.c_str(), nullptr, &error);
  logAndFree(error, "store");
  return ok;
}

bool clear(const SecretSchema* schema, Attributes& a) {
  GError* error = nullptr;
  // Removes every item matching these attributes.
  gboolean ok = secret_password_clearv_sync(schema, a.table, nullptr, &error);
  logAndFree(error, "delete");
  return ok;
}

// Returns false on any D-Bus error or a reply missing within 2000 ms, so a failed probe reads as
// "not available".
bool nameKnown(GDBusConnection* bus, const char* method, const char* name) {
  GError* error = nullptr;
  GVariant* reply = nullptr;
  // NameHasOwner asks whether the service runs now. The other branch lists names the bus can start
  // on demand.
  if (std::string(method) == "NameHasOwner") {
    reply = g_dbus_connection_call_sync(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                                        method, g_variant_new("(s)", name), G_VARIANT_TYPE("(b)"),
                                        G_DBUS_CALL_FLAGS_NONE, 2000, nullptr, &error);
    if (!reply) {
      if (error) g_error_free(error);
      return false;
    }
    gboolean owned = FALSE;
    g_variant_get(reply, "(b)", &owned);
    g_variant_unref(reply);
    return owned;
  }
  reply = g_dbus_connection_call_sync(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                                      method, nullptr, G_VARIANT_TYPE("(as)"), G_DBUS_CALL_FLAGS_NONE, 2000, nullptr,
                                      &error);
  if (!reply) {
    if (error) g_error_free(error);
    return false;
  }
  bool found = false;
  GVariantIter* iter = nullptr;
  const gchar* entry = nullptr;
  g_variant_get(reply, "(as)", &iter);
  // The loop runs to the end even after a match, letting g_variant_iter_loop release each borrowed
  // string.
  while (g_variant_iter_loop(iter, "&s", &entry))
    if (std::string(entry) == name) found = true;
  g_variant_iter_free(iter);
  g_variant_unref(reply);
  return found;
}

}  // namespace

bool SecretServiceKeyChainBackend::available() {
  // Without an address gio would try to start a bus of its own.
  const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
  // Unset or empty both count as no session bus.
  if (!address || !*address) return false;
  GError* error = nullptr;
  // The session connection is reference-counted, so the unref below releases only this reference.
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
  if (!bus) {
    if (error) g_error_free(error);
    return false;
  }
  const char* name = "org.freedesktop.secrets";
  // Only asks for activatable names when nobody owns the name now.
  bool ok = nameKnown(bus, "NameHasOwner", name) || nameKnown(bus, "ListActivatableNames", name);
  g_object_unref(bus);
  return ok;
}

std::optional<std::string> SecretServiceKeyChainBackend::findInternetPassword(const InternetPasswordKey& key) {
  Attributes a;
  internetAttributes(a, key, true);
  return lookup(internetSchema(), a);
}

bool SecretServiceKeyChainBackend::addInternetPassword(const InternetPasswordKey& key, const std::string& password) {
  // Only an item with exactly these attributes is a duplicate: a port of 0
  // here is that port, not "any port" as in a lookup.
  Attributes a;
  internetAttributes(a, key, false);
  if (lookup(internetSchema(), a)) return false;
  // For account a and server s the label is "a@s".
  return store(internetSchema(), a, key.account + "@" + key.server, password);
}

bool SecretServiceKeyChainBackend::deleteInternetPassword(const InternetPasswordKey& key) {
  Attributes a;
  internetAttributes(a, key, false);
  return clear(internetSchema(), a);
}

std::optional<std::string> SecretServiceKeyChainBackend::findGenericPassword(const std::string& service,
                                                                             const std::string& account) {
  Attributes a;
  a.set("service", service);
  a.set("account", account);
  return lookup(genericSchema(), a);
}

bool SecretServiceKeyChainBackend::addGenericPassword(const std::string& service, const std::string& account,
                                                      const std::string& password) {
  // Lookup and add use the same exact service and account attributes, so the duplicate check
  // covers precisely what is stored.
  if (findGenericPassword(service, account)) return false;
  Attributes a;
  a.set("service", service);
  a.set("account", account);
  // For service s and account a the label is "s (a)".
  return store(genericSchema(), a, service + " (" + account + ")", password);
}

bool SecretServiceKeyChainBackend::deleteGenericPassword(const std::string& service, const std::string& account) {
  Attributes a;
  a.set("service", service);
  a.set("account", account);
  return clear(genericSchema(), a);
}

}  // namespace velto
