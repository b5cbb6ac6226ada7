/*
 * Checks the keychain helpers against an in-memory backend: parsing URLs into internet keys,
 * storing and replacing internet and generic passwords, ignoring incomplete input, and finding
 * form logins. The fixture installs its own store before each test and puts the earlier backend
 * back afterwards. Every static KeyChain call therefore lands in a store that the tests can also
 * count and fill directly.
 */
#include <gtest/gtest.h>

#include "VeltoMarketScope/KeyChain.h"

using namespace velto;

namespace {
struct KeyChainTest : ::testing::Test {
  // Declared before previous on purpose: members are initialized in declaration order, so the
  // store exists when install(store) runs on the next line.
  std::shared_ptr<InMemoryKeyChainBackend> store = std::make_shared<InMemoryKeyChainBackend>();
  // install returns the backend it replaces; keeping it lets the destructor restore it for later
  // tests.
  std::shared_ptr<KeyChainBackend> previous = KeyChainBackend::install(store);
  ~KeyChainTest() override { KeyChainBackend::install(previous); }
};
}  // namespace

TEST_F(KeyChainTest, PortAndProtocolComeFromTheUrl) {
  struct Case {
    const char* url;
    const char* host;
    int port;
    KeyChainProtocol protocol;
  };
  // Scheme matching ignores case. Port 443 is used for https and 80 for http and for unknown
  // schemes such as ftp or feed, which also map to Http. An explicit port wins. User info, query
  // and fragment are dropped, and IPv6 brackets are removed from the host.
  const Case cases[] = {
      {"http://feeds.example.org/rss", "feeds.example.org", 80, KeyChainProtocol::Http},
      {"HTTPS://secure.example.org/feed", "secure.example.org", 443, KeyChainProtocol::Https},
      {"https://secure.example.org:8443/feed", "secure.example.org", 8443, KeyChainProtocol::Https},
      {"http://user:pw@h.example:8080/x?y#z", "h.example", 8080, KeyChainProtocol::Http},
      {"ftp://files.example/", "files.example", 80, KeyChainProtocol::Http},
      {"feed://f.example", "f.example", 80, KeyChainProtocol::Http},
      {"http://[::1]:9000/", "::1", 9000, KeyChainProtocol::Http},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.url);
    auto key = KeyChain::internetKeyForURL("u", c.url);
    ASSERT_TRUE(key);
    EXPECT_EQ(key->server, c.host);
    EXPECT_EQ(key->port, c.port);
    EXPECT_EQ(key->protocol, c.protocol);
    EXPECT_EQ(key->authentication, KeyChainAuthentication::Default);
  }
  // Rejected inputs: empty text, no scheme, no host, ports outside 1..65535 (70000 and 0), and a
  // port that is not a number.
  for (const char* bad : {"", "no scheme", "http://", "http://:80/", "http://h.example:70000/", "http://h.example:0/",
                          "http://h.example:port/"})
    EXPECT_FALSE(KeyChain::internetKeyForURL("u", bad)) << bad;
}

TEST_F(KeyChainTest, InternetPasswordsAreStoredFoundAndReplaced) {
  // Both URLs share host, port, scheme and user and differ only in path, so the second call
  // replaces the first item instead of adding one.
  KeyChain::setPasswordInKeychain("first", "jörg", "https://secure.example.org:8443/feed");
  KeyChain::setPasswordInKeychain("second", "jörg", "https://secure.example.org:8443/other");
  EXPECT_EQ(store->internetItemCount(), 1u);
  EXPECT_EQ(KeyChain::getPasswordFromKeychain("jörg", "https://secure.example.org:8443/feed"), "second");
  // Another port, scheme or user is another item.
  EXPECT_EQ(KeyChain::getPasswordFromKeychain("jörg", "https://secure.example.org/feed"), "");
  // The user name must match exactly: dropping the accent from one letter finds nothing.
  EXPECT_EQ(KeyChain::getPasswordFromKeychain("jorg", "https://secure.example.org:8443/feed"), "");
  KeyChain::setPasswordInKeychain("plain", "anna", "http://feeds.example.org/rss");
  // An upper-case scheme, an explicit default port 80 and a different path all reduce to the key
  // stored on the line above.
  EXPECT_EQ(KeyChain::getPasswordFromKeychain("anna", "HTTP://feeds.example.org:80/"), "plain");
  EXPECT_EQ(KeyChain::getPasswordFromKeychain("anna", "https://feeds.example.org/rss"), "");
}

TEST_F(KeyChainTest, MissingInputsReadEmptyAndWriteNothing) {
  // Each call lacks one input (password, user, parsable URL, port in range, or for generic items
  // the user, service or password); the counts below show that none of them wrote.
  KeyChain::setPasswordInKeychain("", "anna", "http://h.example/");
  KeyChain::setPasswordInKeychain("pw", "", "http://h.example/");
  KeyChain::setPasswordInKeychain("pw", "anna", "not a url");
  KeyChain::setPasswordInKeychain("pw", "anna", "http://h.example:99999/");
  KeyChain::setGenericPasswordInKeychain("pw", "", "svc");
  KeyChain::setGenericPasswordInKeychain("pw", "anna", "");
  KeyChain::setGenericPasswordInKeychain("", "anna", "svc");
  EXPECT_EQ(store->internetItemCount(), 0u);
  EXPECT_EQ(store->genericItemCount(), 0u);
  EXPECT_EQ(KeyChain::getPasswordFromKeychain("", "http://h.example/"), "");
  EXPECT_EQ(KeyChain::getPasswordFromKeychain("anna", "http:///path"), "");
  EXPECT_EQ(KeyChain::getGenericPasswordFromKeychain("", kSyncKeychainService), "");
  EXPECT_EQ(KeyChain::getGenericPasswordFromKeychain("anna", kSyncKeychainService), "");
}

TEST_F(KeyChainTest, WebLoginPasswordsAreFormItemsOnAnyHttpsPort) {
  // Added straight into the store as an HtmlForm item on https port 8443; the web lookup below
  // uses an http URL on the default port and still finds it.
  store->addInternetPassword({"reader.example", "anna", 8443, KeyChainProtocol::Https, KeyChainAuthentication::HtmlForm},
                             "web");
  EXPECT_EQ(KeyChain::getWebPasswordFromKeychain("anna", "http://reader.example/login"), "web");
  // A feed password for the same host is not a web login.
  KeyChain::setPasswordInKeychain("feed", "bob", "https://reader.example/");
  // setPasswordInKeychain stores Default authentication, as the first test checks, so the
  // form-only web lookup skips it.
  EXPECT_EQ(KeyChain::getWebPasswordFromKeychain("bob", "https://reader.example/"), "");
}

TEST_F(KeyChainTest, GenericPasswordsReplaceAndDelete) {
  KeyChain::setGenericPasswordInKeychain("one", "anna", kSyncKeychainService);
  KeyChain::setGenericPasswordInKeychain("two", "anna", kSyncKeychainService);
  EXPECT_EQ(store->genericItemCount(), 1u);
  // Items are found by their exact service string, so looking up with this literal pins the value
  // kSyncKeychainService must have.
  EXPECT_EQ(KeyChain::getGenericPasswordFromKeychain("anna", "VeltoMarketScope sync"), "two");
  // A new user name without deleting the old item leaves the old one in place.
  KeyChain::setGenericPasswordInKeychain("three", "bob", kSyncKeychainService);
  EXPECT_EQ(store->genericItemCount(), 2u);
  KeyChain::deleteGenericPasswordInKeychain("anna", kSyncKeychainService);
  EXPECT_EQ(KeyChain::getGenericPasswordFromKeychain("anna", kSyncKeychainService), "");
  EXPECT_EQ(KeyChain::getGenericPasswordFromKeychain("bob", kSyncKeychainService), "three");
  // Deleting an absent item must simply return; the test only needs the call to complete.
  KeyChain::deleteGenericPasswordInKeychain("nobody", kSyncKeychainService);  // nothing to delete: fine
}
