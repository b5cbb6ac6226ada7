#pragma once
// Feed documents (RSS 0.9x/2.0, RSS 1.0/1.1 in RDF form, Atom 0.3/1.0) read
// into channel metadata and FeedItems. RichXMLParser is the one the refresh
// uses; VeltoXMLParser reads the same dialects with a few rules of its own
// (kept in FeedDocumentParser::Rules) and can list the feeds of a page head.
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "VeltoRSSFeedReader/fetch/FeedItem.h"

struct _xmlNode;

namespace velto::news {

class FeedDocumentParser {
 public:
  struct Rules {
    // libxml2 error codes of the strict reading that end the parse at once.
    std::vector<int> fatalCodes;
    // Author names trimmed and a name already present not added again.
    bool trimAndMergeAuthors = true;
    // media:group supplies an enclosure and a body.
    bool readMediaGroups = true;
    // Atom addresses cleaned as URLs (true) or only percent-encoded (false).
    bool cleanAtomAddresses = true;
    // Links, authors and dates of an Atom feed element count as a usable header.
    bool atomMetadataCounts = true;
  };

  virtual ~FeedDocumentParser() = default;

  bool parseRichXML(std::string_view data);

  const std::optional<std::string>& title() const { return title_; }
  const std::optional<std::string>& link() const { return link_; }
  const std::optional<std::string>& description() const { return description_; }
  const std::optional<Date>& lastModified() const { return lastModified_; }

  // The steps of a parse, on elements of the document being read.
  bool initRSSFeed(_xmlNode* root, bool isRDF);
  _xmlNode* channelElementFromRSSElement(_xmlNode* root);
  void identifyNamespacesPrefixes(_xmlNode* element);
  bool initRSSFeedHeaderWithElement(_xmlNode* channel);
  void parseSequence(_xmlNode* seq);
  void initRSSFeedItems(_xmlNode* element);
  bool initAtomFeed(_xmlNode* feed);
  void ensureTitle(FeedItem& item) const;

 protected:
  explicit FeedDocumentParser(Rules rules) : rules_(std::move(rules)) {}
  std::vector<FeedItem> items_;

 private:
  void readEnclosureRows(_xmlNode* child, FeedItem& item, std::optional<std::string>& body, bool& handled) const;
  std::string bodyFromElement(_xmlNode* element) const;
  void joinAuthor(FeedItem& item, const std::string& name) const;
  void completeBody(std::optional<std::string>& body, const std::optional<std::string>& base) const;
  FeedItem readAtomEntry(_xmlNode* entry, const std::optional<std::string>& feedBaseText,
                         const std::optional<std::string>& defaultAuthor) const;
  std::optional<std::string> atomAddress(const std::optional<std::string>& text) const;

  Rules rules_;
  bool itemsInitialised_ = false;
  std::optional<std::string> title_, link_, description_;
  std::optional<Date> lastModified_;
  std::vector<std::string> orderArray_;
  bool hasOrderArray_ = false;
  std::string rssPrefix_, rdfPrefix_ = "rdf", atomPrefix_, dcPrefix_ = "dc", contentPrefix_ = "content",
                          mediaPrefix_ = "media", encPrefix_ = "enc";
};

class RichXMLParser : public FeedDocumentParser {
 public:
  RichXMLParser();
  // A copy of the items, in feed order.
  std::vector<FeedItem> items() const { return items_; }
};

class VeltoXMLParser : public FeedDocumentParser {
 public:
  VeltoXMLParser();
  const std::vector<FeedItem>& items() const { return items_; }
  // Appends the feed addresses that the head of a page links to; false for a
  // feed document or a page without such links.
  static bool extractFeeds(std::string_view data, std::vector<std::string>& toArray);
};

}  // namespace velto::news
