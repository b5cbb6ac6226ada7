/*
 * Wraps libxml2 for the feed parsers. parseXml reads a buffer into an owned document, strictly or
 * in recovery mode, and reports libxml2's first error code. The other functions walk the resulting
 * tree by prefix and local name and gather text, markup and attributes. All text goes through
 * appendText, which follows an entity reference at most one level deep.
 */
#include "VeltoRSSFeedReader/fetch/XmlSupport.h"

#include <libxml/parser.h>
#include <libxml/xmlerror.h>
#include <libxml/xmlsave.h>

#include <climits>
#include <mutex>

namespace velto::news::xml {
namespace {

std::string str(const xmlChar* s) { return s ? reinterpret_cast<const char*>(s) : ""; }

void initOnce() {
  static std::once_flag once;
  // call_once runs the library setup once, even when several threads parse at the same time.
  std::call_once(once, [] { xmlInitParser(); });
}


// Keeps the code of the first error, as the strict reading stops there.
void recordError(void*, xmlErrorPtr error) {
  // Warnings are ignored. ctxt->_private points at parseXml's local counter for the length of one
  // read, and only the first error's code is written.
  if (!error || !error->ctxt || error->level < XML_ERR_ERROR) return;
  auto* ctxt = static_cast<xmlParserCtxtPtr>(error->ctxt);
  auto* first = static_cast<int*>(ctxt->_private);
  if (first && *first == 0) *first = error->code;
}

void appendText(const xmlNode* node, std::string& out, bool inEntity) {
  for (const xmlNode* c = node->children; c; c = c->next) {
    switch (c->type) {
      case XML_TEXT_NODE:
      case XML_CDATA_SECTION_NODE:
        if (c->content) out += reinterpret_cast<const char*>(c->content);
        break;
      case XML_ELEMENT_NODE:
        appendText(c, out, inEntity);
        break;
      case XML_ENTITY_REF_NODE:
        // One level: the entity's own text, never the entities it refers to.
        if (!inEntity && c->children && c->children->type == XML_ENTITY_DECL) {
          appendText(c->children, out, true);
        }
        break;
      default:
        break;
    }
  }
}

}  // namespace

ParseResult parseXml(std::string_view data, bool lenient) {
  initOnce();
  ParseResult result;
  // xmlCtxtReadMemory takes the length as an int, so larger buffers are refused before the cast
  // below.
  if (data.size() > static_cast<std::size_t>(INT_MAX)) {
    result.errorCode = XML_ERR_INTERNAL_ERROR;
    return result;
  }
  xmlParserCtxtPtr ctxt = xmlNewParserCtxt();
  if (!ctxt) {
    result.errorCode = XML_ERR_NO_MEMORY;
    return result;
  }
  int firstError = 0;
  ctxt->_private = &firstError;
  if (ctxt->sax) ctxt->sax->serror = recordError;
  // NONET keeps the parser off the network. NOERROR and NOWARNING silence libxml2's own printing,
  // and errors reach recordError instead.
  int options = XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING;
  if (lenient) options |= XML_PARSE_RECOVER;
  xmlDocPtr doc = xmlCtxtReadMemory(ctxt, data.data(), static_cast<int>(data.size()), nullptr, nullptr, options);
  // recordError's code comes first; errNo covers errors that never reached the handler.
  int code = firstError != 0 ? firstError : ctxt->errNo;
  bool wellFormed = ctxt->wellFormed != 0;
  // The context is freed while firstError is still alive, so _private never points at a dead
  // variable.
  xmlFreeParserCtxt(ctxt);
  // Strict mode accepts only a well-formed document. The code falls back to XML_ERR_DOCUMENT_EMPTY
  // when libxml2 reported none, so a failure never reports 0.
  if (!lenient && (!wellFormed || !doc)) {
    if (doc) xmlFreeDoc(doc);
    result.errorCode = code != 0 ? code : XML_ERR_DOCUMENT_EMPTY;
    return result;
  }
  // Even a recovered document needs a root element to be returned.
  if (!doc || !xmlDocGetRootElement(doc)) {
    if (doc) xmlFreeDoc(doc);
    result.errorCode = code != 0 ? code : XML_ERR_DOCUMENT_EMPTY;
    return result;
  }
  result.document.reset(doc);
  result.errorCode = 0;
  return result;
}

std::string prefix(const xmlNode* node) { return node && node->ns ? str(node->ns->prefix) : ""; }
std::string localName(const xmlNode* node) { return node ? str(node->name) : ""; }
std::string qualifiedName(const xmlNode* node) {
  std::string p = prefix(node);
  return p.empty() ? localName(node) : p + ":" + localName(node);
}
bool is(const xmlNode* node, std::string_view p, std::string_view local) {
  // Prefix "" matches both an element with no namespace and one in a default namespace.
  return node && node->type == XML_ELEMENT_NODE && localName(node) == local && prefix(node) == p;
}

std::vector<xmlNode*> childElements(const xmlNode* node) {
  std::vector<xmlNode*> out;
  if (!node) return out;
  for (xmlNode* c = node->children; c; c = c->next) {
    if (c->type == XML_ELEMENT_NODE) out.push_back(c);
  }
  return out;
}

xmlNode* firstChild(const xmlNode* node, std::string_view p, std::string_view local) {
  if (!node) return nullptr;
  for (xmlNode* c = node->children; c; c = c->next) {
    if (is(c, p, local)) return c;
  }
  return nullptr;
}

std::string text(const xmlNode* node) {
  std::string out;
  if (node) appendText(node, out, false);
  return out;
}

std::string markup(xmlNode* node) {
  std::string out;
  if (!node) return out;
  xmlBufferPtr buf = xmlBufferCreate();
  if (!buf) return out;
  // Level and format 0 dump the node as it is, with no added indentation; a failed dump yields "".
  if (xmlNodeDump(buf, node->doc, node, 0, 0) >= 0) {
    out.assign(reinterpret_cast<const char*>(xmlBufferContent(buf)), static_cast<std::size_t>(xmlBufferLength(buf)));
  }
  xmlBufferFree(buf);
  return out;
}

std::optional<std::string> attribute(const xmlNode* node, std::string_view name) {
  if (!node) return std::nullopt;
  for (xmlAttr* a = node->properties; a; a = a->next) {
    // Only attributes without any namespace match, and the value is gathered by the same text walk
    // used for elements.
    if (!a->ns && str(a->name) == name) return text(reinterpret_cast<const xmlNode*>(a));
  }
  return std::nullopt;
}

std::optional<std::string> attribute(const xmlNode* node, std::string_view p, std::string_view name) {
  if (!node) return std::nullopt;
  // An empty prefix falls back to the lookup without a namespace.
  if (p.empty()) return attribute(node, name);
  for (xmlAttr* a = node->properties; a; a = a->next) {
    if (a->ns && str(a->ns->prefix) == p && str(a->name) == name) return text(reinterpret_cast<const xmlNode*>(a));
  }
  return std::nullopt;
}

std::optional<std::string> xmlBase(const xmlNode* node) { return attribute(node, "xml", "base"); }

std::optional<std::string> prefixForNamespace(xmlNode* node, const char* uri) {
  if (!node) return std::nullopt;
  // xmlSearchNsByHref checks the node's own declarations and then its ancestors'; a
  // default-namespace binding gives "".
  xmlNsPtr ns = xmlSearchNsByHref(node->doc, node, reinterpret_cast<const xmlChar*>(uri));
  if (!ns) return std::nullopt;
  return str(ns->prefix);
}

}  // namespace velto::news::xml
