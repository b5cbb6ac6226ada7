#pragma once
// Completes an address the user typed or followed to the address of a feed:
// feed addresses come back unchanged, a web page is fetched and its first
// feed link taken.
#include <string>

#include "platform/foundation/UrlSession.h"

namespace velto::news {

class SubscriptionModel {
 public:
  SubscriptionModel() = default;
  // The session to fetch pages with (the shared one when none is given).
  explicit SubscriptionModel(UrlSession* session) : session_(session) {}
  // Waits for the answer (running the main queue when called on it).
  std::string verifiedFeedURLFromURL(const std::string& url);

 private:
  UrlSession* session_ = nullptr;
};

}  // namespace velto::news
