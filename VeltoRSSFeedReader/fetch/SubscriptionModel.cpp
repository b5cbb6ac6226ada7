/*
 * Turns an address into a feed address. Addresses that already look like feeds pass through; any
 * other address gets a scheme if it lacks one and is fetched synchronously, so FeedDiscoverer can
 * list the page's feed links. Any failure along the way returns the address as completed so far.
 */
#include "VeltoRSSFeedReader/fetch/SubscriptionModel.h"

#include <cctype>

#include "VeltoRSSFeedReader/fetch/FeedDiscoverer.h"
#include "VeltoRSSFeedReader/fetch/RequestRecord.h"
#include "VeltoRSSFeedReader/store/StringExtensions.h"

namespace velto::news {
namespace {

UrlSession& sharedSession() {
  static UrlSession session;
  return session;
}

std::string pathExtension(const std::string& path) {
  std::size_t slash = path.rfind('/');
  std::size_t dot = path.rfind('.');
  // Only the last path segment counts: "/a/feed.rss" gives "rss", and "/a.b/feed" gives "".
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return std::string();
  return path.substr(dot + 1);
}

}  // namespace

std::string SubscriptionModel::verifiedFeedURLFromURL(const std::string& url) {
  auto parsed = Url::parse(url);
  if (parsed && parsed->scheme && *parsed->scheme == "feed") return url;
  std::string ext = pathExtension(parsed ? parsed->path : url);
  // The comparison is case-sensitive, so "news.XML" still gets fetched.
  if (ext == "rss" || ext == "rdf" || ext == "xml") return url;
  std::string address = url;
  // An address without a parsed scheme is tried as http.
  if (!parsed || !parsed->scheme) address = "http://" + url;
  auto base = Url::parse(address);
  if (!base) return address;
  UrlSession& session = session_ ? *session_ : sharedSession();
  UrlResult result = session.sendSynchronousRequest(UrlRequest(address));
  // A failed request or any status other than 200 keeps the completed address rather than failing.
  if (!result.ok() || result.statusCode() != 200) return address;
  FeedDiscoverer discoverer(std::move(result.data), *base);
  // A page off the web never gets to subscribe the user to a local file.
  bool webPage = isWebAddress(address);
  for (const auto& feed : discoverer.feedURLs()) {
    std::string found = feed.absoluteURL().absoluteString();
    std::string scheme = feed.absoluteURL().scheme.value_or("");
    for (char& c : scheme) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    // From a web page, the first link that is itself http(s) or a feed: address wins; from any
    // other page, the first link of any kind wins.
    if (!webPage || isWebAddress(found) || scheme == "feed") return found;
  }
  return address;
}

}  // namespace velto::news
