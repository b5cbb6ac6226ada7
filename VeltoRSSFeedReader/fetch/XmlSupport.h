#pragma once
// Thin helpers over libxml2 trees for the feed parsers: documents are read
// without network access, without loading external entities and without
// expanding entities into the tree; nesting stays within libxml2's default
// depth limit.
#include <libxml/tree.h>

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velto::news::xml {

struct DocumentDeleter {
  void operator()(xmlDoc* doc) const { xmlFreeDoc(doc); }
};
using Document = std::unique_ptr<xmlDoc, DocumentDeleter>;

struct ParseResult {
  Document document;
  int errorCode = 0;  // libxml2's code of the first fatal error, 0 when none
};

// Strict reading; lenient reading repairs what it can.
ParseResult parseXml(std::string_view data, bool lenient);

// Prefix of an element ("" for the default namespace or none) and local name.
std::string prefix(const xmlNode* node);
std::string localName(const xmlNode* node);
std::string qualifiedName(const xmlNode* node);
bool is(const xmlNode* node, std::string_view prefix, std::string_view local);

// Element children in document order.
std::vector<xmlNode*> childElements(const xmlNode* node);
xmlNode* firstChild(const xmlNode* node, std::string_view prefix, std::string_view local);

// Text of the element and its descendants. A reference to a declared entity
// contributes that entity's own text only (one level), so nested entity
// definitions cannot blow the text up.
std::string text(const xmlNode* node);
// The element's markup, start and end tags included.
std::string markup(xmlNode* node);

// Attribute without namespace, or with the given prefix.
std::optional<std::string> attribute(const xmlNode* node, std::string_view name);
std::optional<std::string> attribute(const xmlNode* node, std::string_view prefix, std::string_view name);
// "xml:base".
std::optional<std::string> xmlBase(const xmlNode* node);

// The prefix the element (or an ancestor) binds to the namespace URI.
std::optional<std::string> prefixForNamespace(xmlNode* node, const char* uri);

}  // namespace velto::news::xml
