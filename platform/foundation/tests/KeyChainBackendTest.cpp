/*
 * Checks the keychain contract shared by the backends. One helper runs a fixed sequence of add,
 * find and delete calls for internet and generic passwords, and separate tests apply it to the
 * in-memory backend and, when one answers, to the Secret Service backend. The helper deletes its
 * own items before adding them, so a leftover from an earlier run cannot make an add fail. A last
 * test swaps an in-memory backend in through install and then puts the previous one back.
 */
#include <gtest/gtest.h>

#include "platform/foundation/KeyChainBackend.h"

using namespace velto;

namespace {
// The contract every backend keeps; run against the in-memory one always and
// against the Secret Service when one answers.
void exerciseBackend(KeyChainBackend& b, const std::string& tag) {
  InternetPasswordKey key{"feeds." + tag + ".test", "jörg", 8443, KeyChainProtocol::Https,
                          KeyChainAuthentication::Default};
  // The result is ignored: this only clears an item that may or may not exist.
  b.deleteInternetPassword(key);
  EXPECT_FALSE(b.findInternetPassword(key));
  EXPECT_TRUE(b.addInternetPassword(key, "s3cret"));
  EXPECT_FALSE(b.addInternetPassword(key, "other"));  // no silent overwrite
  EXPECT_EQ(b.findInternetPassword(key), "s3cret");
  auto anyPort = key;
  anyPort.port = 0;
  // A lookup with port 0 matches the item stored for port 8443.
  EXPECT_EQ(b.findInternetPassword(anyPort), "s3cret");
  // Port 0 means any port in a lookup only: an item for port 0 is its own item.
  b.deleteInternetPassword(anyPort);  // a leftover of an earlier run
  EXPECT_TRUE(b.addInternetPassword(anyPort, "no port"));
  EXPECT_FALSE(b.addInternetPassword(anyPort, "again"));
  EXPECT_TRUE(b.deleteInternetPassword(anyPort));
  EXPECT_EQ(b.findInternetPassword(key), "s3cret");
  auto otherPort = key;
  otherPort.port = 443;
  // A lookup that names a different port does not match the 8443 item.
  EXPECT_FALSE(b.findInternetPassword(otherPort));
  auto form = anyPort;
  form.authentication = KeyChainAuthentication::HtmlForm;
  // Authentication is part of the match, so HtmlForm finds nothing even with any port.
  EXPECT_FALSE(b.findInternetPassword(form));
  EXPECT_TRUE(b.deleteInternetPassword(key));
  EXPECT_FALSE(b.findInternetPassword(key));

  const std::string service = "VeltoMarketScope test " + tag;
  b.deleteGenericPassword(service, "user");
  EXPECT_TRUE(b.addGenericPassword(service, "user", "pw1"));
  EXPECT_EQ(b.findGenericPassword(service, "user"), "pw1");
  EXPECT_FALSE(b.findGenericPassword(service, "someone else"));
  EXPECT_TRUE(b.deleteGenericPassword(service, "user"));
  EXPECT_FALSE(b.findGenericPassword(service, "user"));
}
}  // namespace

TEST(KeyChainBackend, InMemoryKeepsTheContract) {
  InMemoryKeyChainBackend b;
  exerciseBackend(b, "memory");
  // Every item the helper added was deleted again, so both counts are back at zero.
  EXPECT_EQ(b.internetItemCount(), 0u);
  EXPECT_EQ(b.genericItemCount(), 0u);
}

TEST(KeyChainBackend, SecretServiceKeepsTheContractWhenOneAnswers) {
  if (!SecretServiceKeyChainBackend::available()) GTEST_SKIP() << "no Secret Service on the session bus";
  SecretServiceKeyChainBackend b;
  exerciseBackend(b, "secret-service");
}

TEST(KeyChainBackend, InstalledBackendIsCurrent) {
  auto mem = std::make_shared<InMemoryKeyChainBackend>();
  auto previous = KeyChainBackend::install(mem);
  EXPECT_EQ(&KeyChainBackend::current(), mem.get());
  // Restores the previous backend so later tests see the one they started with.
  KeyChainBackend::install(previous);
}
