/*
 * Finds the feed links that an HTML page declares, using libxml2's HTML push parser with only a
 * start-tag callback. parse hands the whole buffer to the parser in one go, and the parser calls
 * startElement for each tag with this object as user data. startElement keeps the links that
 * isFeedLink accepts, resolved against the base URL, and can stop the parser after the first hit
 * when documentHasFeeds asked for one. results_ is never cleared, so each pass adds what it finds
 * to the earlier results.
 */
#include "VeltoRSSFeedReader/fetch/FeedDiscoverer.h"

#include <libxml/HTMLparser.h>
#include <libxml/parser.h>

#include <algorithm>
#include <climits>
#include <map>
#include <mutex>
#include <string>

#include "platform/core/Log.h"

namespace velto::news {
namespace {

void debug(const char* message) { velto::log::debug(std::string("com.veltoworks.VeltoRSSReader [Feed Discoverer] ") + message); }

std::string lowered(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
  return s;
}

// user is the FeedDiscoverer that parse passes as the parser's user data.
void onStartElement(void* user, const xmlChar* name, const xmlChar** attributes) {
  if (!user || !name) {
    debug("Parser returned nil pointers");
    return;
  }
  static_cast<FeedDiscoverer*>(user)->startElement(reinterpret_cast<const char*>(name),
                                                   reinterpret_cast<const char**>(attributes));
}

// rel="Alternate" with type "application/atom+xml" is accepted. Type "text/xml" with href
// "/index.xml" is rejected because the lowered href contains neither "feed" nor "rss".
bool isFeedLink(const std::string& name, const std::map<std::string, std::string>& attrs) {
  if (name != "link") return false;
  auto rel = attrs.find("rel");
  if (rel == attrs.end() || lowered(rel->second) != "alternate") return false;
  auto type = attrs.find("type");
  if (type == attrs.end()) return false;
  std::string t = lowered(type->second);
  if (t == "application/rss+xml" || t == "application/atom+xml") return true;
  if (t == "application/rdf+xml" || t == "application/xml" || t == "text/xml") {
    auto href = attrs.find("href");
    if (href == attrs.end()) return false;
    std::string h = lowered(href->second);
    return h.find("feed") != std::string::npos || h.find("rss") != std::string::npos;
  }
  return false;
}

}  // namespace

FeedDiscoverer::FeedDiscoverer(std::string data, Url baseURL) : data_(std::move(data)), baseURL_(std::move(baseURL)) {
  static std::once_flag once;
  // xmlInitParser runs once per process, whichever discoverer is built first.
  std::call_once(once, [] { xmlInitParser(); });
}

bool FeedDiscoverer::documentHasFeeds() {
  abortOnFirstResult_ = true;
  parse();
  return !results_.empty();
}

const std::vector<FeedURL>& FeedDiscoverer::feedURLs() {
  abortOnFirstResult_ = false;
  parse();
  return results_;
}

// The context check stops a second parse from starting while one is still running. The size is
// capped at INT_MAX because libxml2 takes int lengths, and the encoding is guessed from at most
// the first four bytes.
void FeedDiscoverer::parse() {
  if (parserContext_) return;
  if (data_.empty()) {
    debug("Buffer data count is 0");
    return;
  }
  int length = data_.size() > static_cast<std::size_t>(INT_MAX) ? INT_MAX : static_cast<int>(data_.size());
  htmlSAXHandler handler{};
  handler.startElement = onStartElement;
  xmlCharEncoding encoding =
      xmlDetectCharEncoding(reinterpret_cast<const unsigned char*>(data_.data()), std::min(length, 4));
  parserContext_ = htmlCreatePushParserCtxt(&handler, this, data_.data(), length, nullptr, encoding);
  if (!parserContext_) return;
  htmlCtxtUseOptions(parserContext_, HTML_PARSE_RECOVER | HTML_PARSE_NOBLANKS | HTML_PARSE_NONET |
                                         HTML_PARSE_NOERROR | HTML_PARSE_NOWARNING);
  htmlParseDocument(parserContext_);
  htmlFreeParserCtxt(parserContext_);
  parserContext_ = nullptr;
}

// attributes holds name/value pairs and ends with a null; the loop also stops at a name that has
// no value. Values are trimmed before matching.
void FeedDiscoverer::startElement(const char* name, const char** attributes) {
  std::map<std::string, std::string> attrs;
  if (attributes) {
    for (std::size_t i = 0; attributes[i] && attributes[i + 1]; i += 2) {
      attrs[attributes[i]] = NSString::trim(attributes[i + 1]);
    }
  }
  if (!isFeedLink(name, attrs)) return;
  auto href = attrs.find("href");
  if (href == attrs.end()) return;
  auto ref = Url::parse(href->second);
  if (!ref) return;
  Url absolute = baseURL_.resolve(*ref);
  // A reference that resolves to an empty address is dropped.
  if (absolute.absoluteString().empty()) return;
  std::optional<std::string> title;
  if (auto t = attrs.find("title"); t != attrs.end()) title = t->second;
  results_.push_back(FeedURL(std::move(absolute), std::move(title)));
  // xmlStopParser halts the parse, so no further startElement calls arrive in documentHasFeeds
  // mode.
  if (abortOnFirstResult_ && parserContext_) xmlStopParser(parserContext_);
}

}  // namespace velto::news
