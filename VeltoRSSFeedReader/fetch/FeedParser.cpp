/*
 * Reads RSS (including RDF) and Atom documents into a feed title, description, link, last-modified
 * date and a list of FeedItems. parseRichXML first tries a strict XML parse; unless the error is
 * one of the rule's fatal codes, it retries leniently, then hands the root to the RSS or Atom
 * reader by name. Element matching uses the namespace prefixes that identifyNamespacesPrefixes
 * finds on the root. RichXMLParser and VeltoXMLParser differ only in their Rules: which parse
 * errors are fatal and four behaviour flags. extractFeeds is separate: it scans an HTML head's
 * tags for feed links.
 */
#include "VeltoRSSFeedReader/fetch/FeedParser.h"

#include <libxml/xmlerror.h>
#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include <algorithm>

#include "VeltoRSSFeedReader/fetch/FeedDate.h"
#include "VeltoRSSFeedReader/fetch/RequestRecord.h"
#include "VeltoRSSFeedReader/fetch/XMLTag.h"
#include "VeltoRSSFeedReader/fetch/XmlSupport.h"
#include "VeltoRSSFeedReader/store/StringExtensions.h"

namespace velto::news {
namespace {

// These URIs are only used to find the prefix a document binds to each namespace.
constexpr const char* kRss11 = "http://purl.org/net/rss1.1#";
constexpr const char* kRss10 = "http://purl.org/rss/1.0/";
constexpr const char* kRdf = "http://www.w3.org/1999/02/22-rdf-syntax-ns#";
constexpr const char* kAtom = "http://www.w3.org/2005/Atom";
constexpr const char* kDc = "http://purl.org/dc/elements/1.1/";
constexpr const char* kContent = "http://purl.org/rss/1.0/modules/content/";
constexpr const char* kMedia = "http://search.yahoo.com/mrss/";
constexpr const char* kEnc = "http://purl.oclc.org/net/rss_2.0/enc#";
constexpr const char* kOpdsAcquisition = "http://opds-spec.org/acquisition";

// substr clamps its length, so a prefix longer than s simply fails to match.
bool startsWith(std::string_view s, std::string_view p) { return s.substr(0, p.size()) == p; }
bool isHttp(std::string_view s) { return startsWith(s, "http://") || startsWith(s, "https://"); }

// Letter case and diacritics do not count.
icu::UnicodeString folded(const std::string& s) {
  UErrorCode status = U_ZERO_ERROR;
  const icu::Normalizer2* nfd = icu::Normalizer2::getNFDInstance(status);
  icu::UnicodeString u = icu::UnicodeString::fromUTF8(s);
  if (U_SUCCESS(status)) u = nfd->normalize(u, status);
  icu::UnicodeString out;
  for (int32_t i = 0; i < u.length();) {
    UChar32 c = u.char32At(i);
    if (u_charType(c) != U_NON_SPACING_MARK) out.append(c);
    i += U16_LENGTH(c);
  }
  return out.foldCase();
}

// Resolves a reference against a base URL; the reference itself when it cannot.
std::string resolved(const std::optional<Url>& base, const std::string& href) {
  if (!base) return href;
  auto ref = Url::parse(href);
  if (!ref) return href;
  return base->resolve(*ref).absoluteString();
}

// A URL without a scheme is treated as not absolute and yields nothing.
std::optional<Url> absoluteUrl(const std::optional<std::string>& text) {
  if (!text) return std::nullopt;
  auto u = Url::parse(*text);
  if (!u || !u->scheme) return std::nullopt;
  return u;
}

// Escapes what a URL cannot hold (blanks, controls, non-ASCII, <>"{}|\^`) and
// leaves every delimiter alone, so an address keeps its scheme and structure.
std::string percentEncodeAddress(std::string_view s) { return percentEncode(s, "-._~:/?#[]@!$&'()*+,;=%"); }

}  // namespace

// Any error code not on the fatal list gets a second, lenient parse. The root is matched on its
// qualified name, so only the "rdf" prefix is recognised for RDF.
bool FeedDocumentParser::parseRichXML(std::string_view data) {
  auto strict = xml::parseXml(data, false);
  xml::Document doc;
  if (strict.document) {
    doc = std::move(strict.document);
  } else {
    if (std::find(rules_.fatalCodes.begin(), rules_.fatalCodes.end(), strict.errorCode) != rules_.fatalCodes.end()) {
      return false;
    }
    auto lenient = xml::parseXml(data, true);
    if (!lenient.document) return false;
    doc = std::move(lenient.document);
  }
  xmlNode* root = xmlDocGetRootElement(doc.get());
  if (!root) return false;
  std::string name = xml::qualifiedName(root);
  if (name == "rss") return initRSSFeed(root, false);
  if (name == "rdf:RDF") return initRSSFeed(root, true);
  if (name == "feed") return initAtomFeed(root);
  return false;
}

// RDF items are siblings of the channel under the root, while RSS items sit inside the channel. A
// channel with no recognised header field rejects the document.
bool FeedDocumentParser::initRSSFeed(xmlNode* root, bool isRDF) {
  identifyNamespacesPrefixes(root);
  xmlNode* channel = channelElementFromRSSElement(root);
  if (!channel) return false;
  if (!initRSSFeedHeaderWithElement(channel)) return false;
  initRSSFeedItems(isRDF ? root : channel);
  return true;
}

xmlNode* FeedDocumentParser::channelElementFromRSSElement(xmlNode* root) {
  return xml::firstChild(root, rssPrefix_, "channel");
}

// The RSS 1.1 namespace takes precedence over RSS 1.0. RSS and Atom fall back to no prefix, and
// the others fall back to their usual prefixes.
void FeedDocumentParser::identifyNamespacesPrefixes(xmlNode* element) {
  auto pick = [&](const char* uri, const char* fallback) {
    return xml::prefixForNamespace(element, uri).value_or(fallback);
  };
  auto rss = xml::prefixForNamespace(element, kRss11);
  rssPrefix_ = rss ? *rss : pick(kRss10, "");
  rdfPrefix_ = pick(kRdf, "rdf");
  atomPrefix_ = pick(kAtom, "");
  dcPrefix_ = pick(kDc, "dc");
  contentPrefix_ = pick(kContent, "content");
  mediaPrefix_ = pick(kMedia, "media");
  encPrefix_ = pick(kEnc, "enc");
}

// success needs a title, description, link or date element; an items sequence alone does not
// count.
bool FeedDocumentParser::initRSSFeedHeaderWithElement(xmlNode* channel) {
  bool success = false;
  for (xmlNode* child : xml::childElements(channel)) {
    if (xml::is(child, rssPrefix_, "title")) {
      title_ = NSString::stringByUnescapingExtendedCharacters(xml::text(child));
      success = true;
    } else if (xml::is(child, rssPrefix_, "items")) {
      if (xmlNode* seq = xml::firstChild(child, rdfPrefix_, "Seq")) parseSequence(seq);
    } else if (xml::is(child, rssPrefix_, "description")) {
      description_ = xml::text(child);
      success = true;
    } else if (xml::is(child, rssPrefix_, "link")) {
      link_ = NSString::stringByUnescapingExtendedCharacters(xml::text(child));
      success = true;
    } else if (xml::is(child, rssPrefix_, "lastBuildDate") || xml::is(child, rssPrefix_, "pubDate") ||
               xml::is(child, dcPrefix_, "date")) {
      // An unreadable date keeps the one read before.
      if (auto d = NSDate::parseXMLDate(xml::text(child))) lastModified_ = d;
      success = true;
    }
  }
  return success;
}

// Records the rdf:Seq order of item URIs. An li element without a prefixed resource may use a
// plain resource attribute.
void FeedDocumentParser::parseSequence(xmlNode* seq) {
  orderArray_.clear();
  hasOrderArray_ = true;
  for (xmlNode* li : xml::childElements(seq)) {
    if (!xml::is(li, rdfPrefix_, "li")) continue;
    if (auto r = xml::attribute(li, rdfPrefix_, "resource")) {
      orderArray_.push_back(*r);
    } else if (auto plain = xml::attribute(li, "resource")) {
      orderArray_.push_back(*plain);
    }
  }
}

// type "xhtml" keeps the element's markup. Any other type containing "text", apart from text/xml
// and text/html (say "TEXT/plain"), gets its HTML entities converted. Everything else, including
// no type, returns the raw text.
std::string FeedDocumentParser::bodyFromElement(xmlNode* element) const {
  auto type = xml::attribute(element, "type");
  if (type && *type == "xhtml") return xml::markup(element);
  if (type && *type != "text/xml" && *type != "text/html") {
    std::string lower = *type;
    std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
    if (lower.find("text") != std::string::npos) return NSString::stringByConvertingHTMLEntities(xml::text(element));
  }
  return xml::text(element);
}

// With trimAndMergeAuthors, a name already contained in the folded author string is skipped:
// adding "zoe" to "Zoë, Bob" changes nothing. Otherwise names are joined with ", ".
void FeedDocumentParser::joinAuthor(FeedItem& item, const std::string& name) const {
  if (item.author().empty()) {
    item.setAuthor(name);
    return;
  }
  if (rules_.trimAndMergeAuthors && folded(item.author()).indexOf(folded(name)) >= 0) return;
  item.setAuthor(item.author() + ", " + name);
}

// handled tells the caller whether the child was one of these enclosure elements.
void FeedDocumentParser::readEnclosureRows(xmlNode* child, FeedItem& item, std::optional<std::string>& body,
                                           bool& handled) const {
  handled = true;
  if (xml::is(child, mediaPrefix_, "content")) {
    if (auto url = xml::attribute(child, "url")) item.setEnclosure(*url);
  } else if (xml::is(child, encPrefix_, "enclosure")) {
    if (auto url = xml::attribute(child, "url")) item.setEnclosure(*url);
    // On enc:enclosure, rdf:resource overrides url when both are present.
    if (auto r = xml::attribute(child, rdfPrefix_, "resource")) item.setEnclosure(*r);
  } else if (rules_.readMediaGroups && xml::is(child, mediaPrefix_, "group")) {
    if (item.enclosure().empty()) {
      if (xmlNode* content = xml::firstChild(child, mediaPrefix_, "content")) {
        item.setEnclosure(xml::attribute(content, "url"));
      }
    }
    if (!body) {
      if (xmlNode* d = xml::firstChild(child, mediaPrefix_, "description")) body = xml::text(d);
    }
  } else {
    handled = false;
  }
}

// Rewrites relative img, iframe and anchor references against the base; nothing happens without
// both a body and a non-empty base.
void FeedDocumentParser::completeBody(std::optional<std::string>& body, const std::optional<std::string>& base) const {
  if (!body || !base || base->empty()) return;
  NSMutableString::fixupRelativeImgTags(*body, *base);
  NSMutableString::fixupRelativeIframeTags(*body, *base);
  NSMutableString::fixupRelativeAnchorTags(*body, *base);
}

// Each item element is read child by child. content:encoded wins over description whatever their
// order. A guid marked isPermaLink="true" becomes the link only until a link element is seen, and
// an item with no link takes the channel link. Items named in the rdf:Seq are placed at their
// sequence index, capped at the current count. For the order [a,b,c] with items arriving c,a,b, c
// goes to min(2,0)=0, a to min(0,1)=0, and b to min(1,2)=1, giving [a,b,c].
void FeedDocumentParser::initRSSFeedItems(xmlNode* element) {
  // Throws std::logic_error if this object has already read its items.
  if (itemsInitialised_) throw std::logic_error("initRSSFeedItems called more than once per initialisation");
  itemsInitialised_ = true;
  items_.clear();
  for (xmlNode* itemElement : xml::childElements(element)) {
    if (!xml::is(itemElement, rssPrefix_, "item")) continue;
    FeedItem item;
    auto about = xml::attribute(itemElement, rdfPrefix_, "about");
    std::optional<std::string> body;
    bool detailed = false, hasLinkElement = false;
    for (xmlNode* child : xml::childElements(itemElement)) {
      bool handled = false;
      if (xml::is(child, rssPrefix_, "title")) {
        item.setTitle(NSString::summaryTextFromHTML(xml::text(child)));
      } else if (xml::is(child, rssPrefix_, "description")) {
        if (!detailed) body = bodyFromElement(child);
      } else if (xml::is(child, rssPrefix_, "guid")) {
        std::string t = xml::text(child);
        if (xml::attribute(child, "isPermaLink") == std::optional<std::string>("true") && !hasLinkElement) {
          item.setLink(t);
        }
        item.setGuid(t);
      } else if (xml::is(child, contentPrefix_, "encoded")) {
        body = xml::text(child);
        detailed = true;
      } else if (xml::is(child, rssPrefix_, "author") || xml::is(child, dcPrefix_, "creator")) {
        std::string t = xml::text(child);
        if (rules_.trimAndMergeAuthors) t = NSString::trim(t);
        if (!t.empty()) joinAuthor(item, t);
      } else if (xml::is(child, rssPrefix_, "pubDate") || xml::is(child, dcPrefix_, "date")) {
        if (auto d = NSDate::parseXMLDate(xml::text(child))) item.setDate(d);
      } else if (xml::is(child, rssPrefix_, "link")) {
        item.setLink(NSString::stringByUnescapingExtendedCharacters(xml::text(child)));
        hasLinkElement = true;
      } else if (xml::is(child, rssPrefix_, "enclosure")) {
        if (auto url = xml::attribute(child, "url")) item.setEnclosure(*url);
      } else {
        readEnclosureRows(child, item, body, handled);
      }
    }
    if (item.link().empty() && link_) item.setLink(*link_);
    completeBody(body, link_);
    item.setFeedItemDescription(body.value_or(""));
    ensureTitle(item);
    std::size_t position = items_.size();
    if (about && hasOrderArray_) {
      auto it = std::find(orderArray_.begin(), orderArray_.end(), *about);
      if (it != orderArray_.end()) position = std::min(position, static_cast<std::size_t>(it - orderArray_.begin()));
    }
    items_.insert(items_.begin() + static_cast<std::ptrdiff_t>(position), std::move(item));
  }
}

// With cleanAtomAddresses, text that cleans to empty yields nothing. Otherwise only characters a
// URL cannot hold are percent-encoded.
std::optional<std::string> FeedDocumentParser::atomAddress(const std::optional<std::string>& text) const {
  if (rules_.cleanAtomAddresses) {
    if (!text) return std::nullopt;
    std::string cleaned = NSString::stringByCleaningURLString(text);
    if (cleaned.empty()) return std::nullopt;
    return cleaned;
  }
  if (!text) return std::nullopt;
  return percentEncodeAddress(*text);
}

// Only children in the Atom prefix are read, in document order. The base comes from the feed's
// xml:base or the link read so far. A link found later supplies a base text for the entries after
// it, but baseUrl stays as computed here. A feed-level author applies only to entries that follow
// it. A title or any entry always counts as success; link, author and dates count only with
// atomMetadataCounts.
bool FeedDocumentParser::initAtomFeed(xmlNode* feed) {
  if (itemsInitialised_) throw std::logic_error("initAtomFeed called more than once per initialisation");
  identifyNamespacesPrefixes(feed);
  itemsInitialised_ = true;
  items_.clear();
  std::optional<std::string> baseText = atomAddress(xml::xmlBase(feed));
  if (!baseText && link_) baseText = atomAddress(link_);
  std::optional<Url> baseUrl = absoluteUrl(baseText);
  std::optional<std::string> defaultAuthor;
  bool success = false;
  for (xmlNode* child : xml::childElements(feed)) {
    if (xml::prefix(child) != atomPrefix_) continue;
    std::string name = xml::localName(child);
    if (name == "title") {
      title_ = NSString::summaryTextFromHTML(NSString::stringByUnescapingExtendedCharacters(xml::text(child)));
      success = true;
    } else if (name == "subtitle" || name == "tagline") {
      description_ = xml::text(child);
    } else if (name == "link") {
      auto rel = xml::attribute(child, "rel");
      if (!rel || *rel == "alternate") {
        auto href = atomAddress(xml::attribute(child, "href"));
        std::string h = href.value_or("");
        // http and https hrefs are kept as written; others are resolved against the base when
        // there is one.
        link_ = (!baseUrl || isHttp(h)) ? h : resolved(baseUrl, h);
      }
      if (rules_.atomMetadataCounts) success = true;
      if (!baseText && link_) baseText = atomAddress(link_);
    } else if (name == "author") {
      if (xmlNode* n = xml::firstChild(child, atomPrefix_, "name")) {
        std::string t = xml::text(n);
        defaultAuthor = rules_.trimAndMergeAuthors ? NSString::trim(t) : t;
      }
      if (rules_.atomMetadataCounts) success = true;
    } else if (name == "updated" || name == "modified") {
      if (auto d = NSDate::parseXMLDate(xml::text(child))) lastModified_ = d;
      if (rules_.atomMetadataCounts) success = true;
    } else if (name == "entry") {
      items_.push_back(readAtomEntry(child, baseText, defaultAuthor));
      success = true;
    }
  }
  return success;
}

// The entry's own xml:base wins over the feed's. A relative entry base is resolved against an
// absolute feed base, and a base still lacking a scheme is dropped, so relative links are then
// kept as written.
FeedItem FeedDocumentParser::readAtomEntry(xmlNode* entry, const std::optional<std::string>& feedBaseText,
                                           const std::optional<std::string>& defaultAuthor) const {
  FeedItem item;
  std::optional<std::string> baseText = atomAddress(xml::xmlBase(entry));
  if (!baseText) baseText = feedBaseText;
  std::optional<Url> feedBaseUrl = absoluteUrl(feedBaseText);
  std::optional<Url> baseUrl = baseText ? Url::parse(*baseText) : std::nullopt;
  if (feedBaseUrl && baseText && (!baseUrl || !baseUrl->scheme)) {
    auto ref = Url::parse(*baseText);
    if (ref) {
      baseText = feedBaseUrl->resolve(*ref).absoluteString();
      baseUrl = Url::parse(*baseText);
    } else {
      baseUrl.reset();
    }
  }
  if (baseUrl && !baseUrl->scheme) baseUrl.reset();
  std::optional<std::string> body;
  for (xmlNode* child : xml::childElements(entry)) {
    bool handled = false;
    if (xml::is(child, atomPrefix_, "title")) {
      item.setTitle(NSString::summaryTextFromHTML(xml::text(child)));
    } else if (xml::is(child, atomPrefix_, "content")) {
      // content replaces any earlier summary body, while a summary only fills an empty body.
      body = bodyFromElement(child);
    } else if (xml::is(child, atomPrefix_, "summary")) {
      if (!body) body = bodyFromElement(child);
    } else if (xml::is(child, atomPrefix_, "author")) {
      // An author's name is preferred, then their email address.
      std::optional<std::string> name;
      if (xmlNode* n = xml::firstChild(child, atomPrefix_, "name")) {
        name = rules_.trimAndMergeAuthors ? NSString::trim(xml::text(n)) : xml::text(n);
      } else if (xmlNode* e = xml::firstChild(child, atomPrefix_, "email")) {
        name = xml::text(e);
      }
      if (name && !name->empty()) joinAuthor(item, *name);
    } else if (xml::is(child, atomPrefix_, "link")) {
      auto rel = xml::attribute(child, "rel");
      // rel "enclosure" or the OPDS acquisition relation sets the enclosure. No rel, or
      // "alternate", sets the link. Other relations are ignored.
      bool enclosure = rel && (*rel == "enclosure" || *rel == kOpdsAcquisition);
      bool alternate = !rel || *rel == "alternate";
      if (enclosure || alternate) {
        std::string href = NSString::stringByUnescapingExtendedCharacters(xml::attribute(child, "href").value_or(""));
        auto parsed = Url::parse(href);
        bool hasScheme = parsed && parsed->scheme;
        std::string value = (!baseUrl || hasScheme) ? href : resolved(baseUrl, href);
        if (enclosure) item.setEnclosure(value);
        else item.setLink(value);
      }
    } else if (xml::is(child, atomPrefix_, "id")) {
      item.setGuid(xml::text(child));
    } else if (xml::is(child, atomPrefix_, "modified") || xml::is(child, atomPrefix_, "created") ||
               xml::is(child, atomPrefix_, "updated")) {
      // The latest of the modified, created and updated dates is kept: 2003-01-02 replaces
      // 2003-01-01, but not the other way round.
      auto d = NSDate::parseXMLDate(xml::text(child));
      if (d && (!item.date() || *d > *item.date())) item.setDate(d);
    } else {
      readEnclosureRows(child, item, body, handled);
    }
  }
  if (item.author().empty() && defaultAuthor) item.setAuthor(*defaultAuthor);
  completeBody(body, baseText);
  item.setFeedItemDescription(body.value_or(""));
  ensureTitle(item);
  return item;
}

// A blank title is replaced by title text taken from the description's HTML, or by "(No title)"
// when that is blank too.
void FeedDocumentParser::ensureTitle(FeedItem& item) const {
  if (!NSString::isBlank(item.title())) return;
  std::string t = NSString::stringByUnescapingExtendedCharacters(NSString::titleTextFromHTML(item.feedItemDescription()));
  item.setTitle(NSString::isBlank(t) ? std::string("(No title)") : t);
}

// Three structural errors are fatal and all four rule flags are set.
RichXMLParser::RichXMLParser()
    : FeedDocumentParser(Rules{{XML_ERR_DOCUMENT_EMPTY, XML_ERR_GT_REQUIRED, XML_ERR_TAG_NAME_MISMATCH}, true, true,
                               true, true}) {}

// Only a missing '>' is fatal, and all four rule flags are cleared.
VeltoXMLParser::VeltoXMLParser()
    : FeedDocumentParser(Rules{{XML_ERR_GT_REQUIRED}, false, false, false, false}) {}

// Scans tags in order until the closing head tag. An rss, feed or rdf tag means the data is itself
// a feed and returns false, even if links were collected. Type matching is exact and
// case-sensitive. The result also counts entries that toArray held before the call.
bool VeltoXMLParser::extractFeeds(std::string_view data, std::vector<std::string>& toArray) {
  bool answer = false;
  for (const XMLTag& tag : XMLTag::parserFromData(data)) {
    if (tag.name == "rss" || tag.name == "feed" || tag.name == "rdf") return false;
    if (tag.name == "/head") return answer;
    if (tag.name == "link") {
      auto type = tag.attributes.find("type");
      auto href = tag.attributes.find("href");
      if (type != tag.attributes.end() && href != tag.attributes.end() &&
          (type->second == "application/rss+xml" || type->second == "application/atom+xml")) {
        toArray.push_back(href->second);
      }
    }
    answer = !toArray.empty();
  }
  return answer;
}

}  // namespace velto::news
