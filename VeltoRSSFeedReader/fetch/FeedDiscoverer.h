#pragma once
// Finds the links of an HTML page to its RSS, RDF and Atom feeds with
// libxml2's HTML push parser (start-element callback only, no tree).
#include <optional>
#include <string>
#include <vector>

#include "VeltoRSSFeedReader/store/StringExtensions.h"

struct _xmlParserCtxt;

namespace velto::news {

class FeedURL {
 public:
  FeedURL(Url absoluteURL, std::optional<std::string> title)
      : absoluteURL_(std::move(absoluteURL)), title_(std::move(title)) {}
  static FeedURL initWithURL(Url url, std::optional<std::string> title) { return {std::move(url), std::move(title)}; }
  const Url& absoluteURL() const { return absoluteURL_; }
  const std::optional<std::string>& title() const { return title_; }
  bool operator==(const FeedURL& other) const {
    return absoluteURL_.absoluteString() == other.absoluteURL_.absoluteString() && title_ == other.title_;
  }

 private:
  Url absoluteURL_;
  std::optional<std::string> title_;
};

class FeedDiscoverer {
 public:
  FeedDiscoverer(std::string data, Url baseURL);
  static FeedDiscoverer initWithData(std::string data, Url baseURL) { return {std::move(data), std::move(baseURL)}; }
  FeedDiscoverer(const FeedDiscoverer&) = delete;
  FeedDiscoverer& operator=(const FeedDiscoverer&) = delete;
  FeedDiscoverer(FeedDiscoverer&&) = default;

  // Stops at the first feed link.
  bool documentHasFeeds();
  const std::vector<FeedURL>& feedURLs();

  const std::string& data() const { return data_; }
  const Url& baseURL() const { return baseURL_; }

  // Called by the parser for each start tag.
  void startElement(const char* name, const char** attributes);

 private:
  void parse();

  std::string data_;
  Url baseURL_;
  std::vector<FeedURL> results_;
  bool abortOnFirstResult_ = false;
  _xmlParserCtxt* parserContext_ = nullptr;
};

}  // namespace velto::news
