/*
 * Keeps a persistent object store as one XHTML document through libxml2. The head holds
 * name/content meta pairs in property-list text, and the body holds one table per entity (class =
 * entity name) whose first row lists column names and whose later rows carry ids such as
 * "Entity_N". open parses or creates the file, then loadMetadata and load fill the nodes_ cache,
 * which is all fetchRows and fetchRow ever read. save applies deletions, inserts and updates to a
 * copy of the document, writes it beside the file and renames it over, and only then adopts the
 * copy and refreshes nodes_. newObjectID reserves row numbers through each table's nextid
 * attribute, and HTMLStoreLoader registers open as the factory for HTMLStoreType.
 */
#include "marketdata/HTMLStore.h"

#include <libxml/parser.h>

#include <cmath>
#include <cstring>
#include <ctime>
#include <fstream>
#include <limits>
#include <set>

#include "platform/core/Format.h"
#include "platform/core/Log.h"
#include "platform/core/Utf8.h"
#include "platform/foundation/PropertyList.h"
#include "platform/store/Uuid.h"

namespace velto::marketdata {

namespace fs = std::filesystem;
using namespace velto::store;

namespace {

// Written as the xmlns attribute only when htmlEnvelope has to create the html root itself.
const char* XhtmlNamespace = "http://www.w3.org/1999/xhtml";

// libxml2 takes and returns xmlChar (unsigned char) strings; this only reinterprets the pointer.
const xmlChar* X(const char* s) { return reinterpret_cast<const xmlChar*>(s); }

// Null-safe, and true only for element nodes, so text and comment nodes never match a name.
bool named(xmlNodePtr n, const char* name) {
  return n && n->type == XML_ELEMENT_NODE && xmlStrcmp(n->name, X(name)) == 0;
}

// Returns nullopt for a missing attribute, so absent and empty ("") stay distinct; the libxml2
// copy is freed after it is copied into the std::string.
std::optional<std::string> attr(xmlNodePtr n, const char* name) {
  xmlChar* v = xmlGetProp(n, X(name));
  if (!v) return std::nullopt;
  std::string s(reinterpret_cast<const char*>(v));
  xmlFree(v);
  return s;
}

// Yields the concatenated text of the node and all its descendants, or "" when libxml2 returns
// null.
std::string content(xmlNodePtr n) {
  xmlChar* v = xmlNodeGetContent(n);
  std::string s = v ? reinterpret_cast<const char*>(v) : "";
  xmlFree(v);
  return s;
}

// Looks only at direct children in document order, never at deeper descendants.
std::vector<xmlNodePtr> children(xmlNodePtr n, const char* name) {
  std::vector<xmlNodePtr> out;
  for (xmlNodePtr c = n ? n->children : nullptr; c; c = c->next)
    if (named(c, name)) out.push_back(c);
  return out;
}

std::vector<xmlNodePtr> elementChildren(xmlNodePtr n) {
  std::vector<xmlNodePtr> out;
  for (xmlNodePtr c = n ? n->children : nullptr; c; c = c->next)
    if (c->type == XML_ELEMENT_NODE) out.push_back(c);
  return out;
}

// The text as XML 1.0 can hold it: bytes that are no UTF-8 and characters XML
// forbids (controls but tab and line ends, U+FFFE, U+FFFF) become U+FFFD. One
// such character written as is makes the whole file unreadable.
std::string xmlText(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (char32_t c : decodeUtf8(text)) {
    // Example: 0x07 is below 0x20 and not tab or a line end, so it becomes U+FFFD; 0x1F600 passes
    // unchanged.
    bool allowed = c >= 0x20 ? c != 0xFFFE && c != 0xFFFF : c == '\t' || c == '\n' || c == '\r';
    appendUtf8(out, allowed ? c : 0xFFFD);
  }
  return out;
}

// Values go through xmlText first, so a text the store was given can never make the saved file
// unparsable.
void setAttribute(xmlNodePtr n, const char* name, const std::string& value) {
  xmlSetProp(n, X(name), X(xmlText(value).c_str()));
}

// The node comes back unlinked; the caller must add it to a parent or free it. Empty text adds no
// text node, which is how an empty <pre> stays distinguishable from an absent one.
xmlNodePtr newElement(xmlDocPtr doc, const char* name, const std::string& text = {}) {
  xmlNodePtr n = xmlNewDocNode(doc, nullptr, X(name), nullptr);
  if (!text.empty()) xmlAddChild(n, xmlNewDocText(doc, X(xmlText(text).c_str())));
  return n;
}

// Unlinks and frees every child, text nodes included, leaving the element empty.
void clearChildren(xmlNodePtr n) {
  while (n->children) {
    xmlNodePtr c = n->children;
    xmlUnlinkNode(c);
    xmlFreeNode(c);
  }
}

// Formats as UTC ISO-8601 with milliseconds. Example: 1.5 s before the epoch gives secs -1 and
// millis -500 after truncation; the fix-up makes secs -2 and millis 500, i.e.
// 1969-12-31T23:59:58.500Z.
std::string dateText(Date d) {
  auto secs = std::chrono::duration_cast<std::chrono::seconds>(d.time_since_epoch()).count();
  auto millis = std::chrono::duration_cast<std::chrono::milliseconds>(d.time_since_epoch()).count() - secs * 1000;
  if (millis < 0) {
    millis += 1000;
    --secs;
  }
  std::time_t t = static_cast<std::time_t>(secs);
  std::tm tm{};
  gmtime_r(&t, &tm);
  return text::format("%04d-%02d-%02dT%02d:%02d:%02d.%03lldZ", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday,
                      tm.tm_hour, tm.tm_min, tm.tm_sec, static_cast<long long>(millis));
}

// At least six fields must parse, and the time is read as UTC through timegm. After the seconds,
// only a leading '.' counts: the digits after it are added as that many milliseconds
// ("...:05.123Z" adds 123 ms), and any other suffix is ignored.
std::optional<Date> parseDate(const std::string& s) {
  int y, mo, d, h, mi, sec;
  char rest[16] = {0};
  if (std::sscanf(s.c_str(), "%4d-%2d-%2dT%2d:%2d:%2d%15s", &y, &mo, &d, &h, &mi, &sec, rest) < 6) return std::nullopt;
  std::tm tm{};
  tm.tm_year = y - 1900;
  tm.tm_mon = mo - 1;
  tm.tm_mday = d;
  tm.tm_hour = h;
  tm.tm_min = mi;
  tm.tm_sec = sec;
  std::time_t t = timegm(&tm);
  Date out = std::chrono::system_clock::from_time_t(t);
  if (rest[0] == '.') out += std::chrono::milliseconds(std::atoi(rest + 1));
  return out;
}

// Reads a leading base-10 integer: "42abc" gives 42, "abc" gives 0, and strtoll clamps an
// overflowing value to the long long maximum.
long long leadingInteger(const std::string& t) {
  char* end = nullptr;
  long long v = std::strtoll(t.c_str(), &end, 10);
  return end == t.c_str() ? 0 : v;
}

// Empty cells read as absent values for numbers, booleans and dates. Non-empty text that does not
// start with a number reads as 0, and a boolean keeps only the low byte, so "256" reads as false
// and "1" as true.
Value readCell(const AttributeDescription& a, xmlNodePtr cell) {
  std::string t = content(cell);
  switch (a.type) {
    case AttributeType::Integer16:
    case AttributeType::Integer32:
    case AttributeType::Integer64: return t.empty() ? Value{} : Value(static_cast<std::int64_t>(leadingInteger(t)));
    case AttributeType::Decimal:
    case AttributeType::Double:
    case AttributeType::Float: {
      if (t.empty()) return {};
      char* end = nullptr;
      double v = std::strtod(t.c_str(), &end);
      return end == t.c_str() ? 0.0 : v;
    }
    case AttributeType::Boolean: return t.empty() ? Value{} : Value((leadingInteger(t) & 0xFF) != 0);
    case AttributeType::Date: {
      if (t.empty()) return {};
      if (auto d = parseDate(t)) return *d;
      return {};
    }
    case AttributeType::Binary: {
      auto kids = elementChildren(cell);
      // A binary cell must hold exactly one element, such as the <object data="..."> that writeRow
      // produces; otherwise the value is absent.
      if (kids.size() != 1) return {};
      // Cells never name files or addresses to read: only inline data counts.
      if (named(kids[0], "a")) {
        log::warning("HTMLStore: ignoring a linked binary value in a " + a.name + " cell");
        return {};
      }
      auto data = attr(kids[0], "data");
      if (!data) return {};
      if (auto b = PropertyList::base64Decode(*data)) return *b;
      return {};
    }
    case AttributeType::String: {
      // An empty cell is an absent value; an empty <pre> an empty text.
      if (elementChildren(cell).empty()) return {};
      return t;
    }
  }
  // Any type not handled above keeps the cell's raw text.
  return t;
}

// Dates use dateText so that parseDate reads them back at load; every other value uses describe.
std::string cellText(const AttributeDescription& a, const Value& v) {
  if (a.type == AttributeType::Date)
    if (auto d = std::get_if<Date>(&v)) return dateText(*d);
  return describe(v);
}

}  // namespace

// Wraps the text in double quotes and escapes quote, backslash, newline, tab and CR, e.g. a"b
// becomes "a\"b". This is the inverse of the quoted branch of parsePropertyListText.
std::string HTMLStore::quotePropertyListString(const std::string& s) {
  std::string out = "\"";
  for (char c : s) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\t': out += "\\t"; break;
      case '\r': out += "\\r"; break;
      default: out += c;
    }
  }
  return out + "\"";
}

// Accepts three forms after trimming: a quoted string (unescaped), a bracketed list or dictionary
// (only balance and quoting are checked; returned verbatim) or a bare word of letters, digits and
// _$+/:.-. Empty text yields nullopt.
std::optional<std::string> HTMLStore::parsePropertyListText(std::string_view t) {
  std::string_view s = text::trim(t);
  if (s.empty()) return std::nullopt;
  if (s.front() == '"') {
    std::string out;
    std::size_t i = 1;
    for (; i < s.size() && s[i] != '"'; ++i) {
      if (s[i] != '\\') {
        out += s[i];
        continue;
      }
      if (++i >= s.size()) return std::nullopt;
      switch (s[i]) {
        case 'n': out += '\n'; break;
        case 't': out += '\t'; break;
        case 'r': out += '\r'; break;
        default: out += s[i];
      }
    }
    // The loop stops at the closing quote, which must be the last character: "\"ab\" x" fails, and
    // an unterminated string ends with i == size and fails too.
    if (i != s.size() - 1) return std::nullopt;
    return out;
  }
  if (s.front() == '(' || s.front() == '{') {
    int depth = 0;
    bool inQuote = false;
    for (std::size_t i = 0; i < s.size(); ++i) {
      char c = s[i];
      if (inQuote) {
        // Skips the escaped character so that \" does not end the quoted run.
        if (c == '\\') ++i;
        else if (c == '"') inQuote = false;
      } else if (c == '"') {
        inQuote = true;
      } else if (c == '(' || c == '{') {
        ++depth;
      } else if (c == ')' || c == '}') {
        // A closer with nothing open, as in "())", is refused at once.
        if (--depth < 0) return std::nullopt;
      }
    }
    if (depth != 0 || inQuote) return std::nullopt;
    return std::string(s);
  }
  for (char c : s)
    if (!(std::isalnum(static_cast<unsigned char>(c)) || std::strchr("_$+/:.-", c))) return std::nullopt;
  return std::string(s);
}

// Touches neither the file nor the document; open does that.
HTMLStore::HTMLStore(const ObjectModel& model, fs::path path) : model_(model), path_(std::move(path)) {}

HTMLStore::~HTMLStore() { willRemove(); }

// After this, document_ is null, so load reports that no document is open.
void HTMLStore::willRemove() {
  if (document_) xmlFreeDoc(document_);
  document_ = nullptr;
  nodes_.clear();
}

// Generated once on first use and then kept; save writes it out as StoreUUID, so it survives a
// reopen.
std::string HTMLStore::identifier() const {
  if (identifier_.empty()) identifier_ = makeUuid();
  return identifier_;
}

void HTMLStore::setIdentifier(std::string id) { identifier_ = std::move(id); }

// An existing non-empty regular file is parsed; a missing file is created empty; an existing empty
// file also starts a fresh document; any other existing path is refused. Nothing is written to the
// file until save.
Result<std::unique_ptr<HTMLStore>> HTMLStore::open(const ObjectModel& model, const fs::path& path) {
  std::unique_ptr<HTMLStore> store(new HTMLStore(model, path));
  std::error_code ec;
  bool usable = fs::is_regular_file(path, ec) && fs::file_size(path, ec) > 0;
  if (usable) {
    // No network, no entity expansion: the file is data, not a fetch list.
    store->document_ = xmlReadFile(path.c_str(), "UTF-8", XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING);
    if (!store->document_)
      return storeError(StoreErrorCode::InvalidArgument, "Could not open URL file://" + path.string());
  } else {
    if (fs::exists(path, ec) && !fs::is_regular_file(path, ec))
      return storeError(StoreErrorCode::InvalidArgument, "Could not open URL file://" + path.string());
    if (!fs::exists(path, ec)) {
      std::ofstream touch(path);
      if (!touch) return storeError(StoreErrorCode::InvalidArgument, "Could not open URL file://" + path.string());
    }
    store->document_ = xmlNewDoc(X("1.0"));
  }
  // Metadata must come first: loadMetadata sets identifier_ from StoreUUID, and every ObjectID
  // that load builds embeds identifier().
  if (auto r = store->loadMetadata(); !r) return std::unexpected(r.error());
  if (auto r = store->load(); !r) return std::unexpected(r.error());
  return store;
}

// Returns the existing root whatever its name, and creates an html root only when the document has
// none.
xmlNodePtr HTMLStore::htmlEnvelope(xmlDocPtr doc) {
  xmlNodePtr root = xmlDocGetRootElement(doc);
  if (!root) {
    root = xmlNewDocNode(doc, nullptr, X("html"), nullptr);
    xmlNewProp(root, X("xmlns"), X(XhtmlNamespace));
    xmlDocSetRootElement(doc, root);
  }
  return root;
}

// With several matching children the last one wins. A new head goes before the first child so that
// it precedes an existing body.
xmlNodePtr HTMLStore::rootElementWithName(xmlDocPtr doc, const char* name) {
  xmlNodePtr root = htmlEnvelope(doc);
  auto found = children(root, name);
  if (!found.empty()) return found.back();
  xmlNodePtr n = newElement(doc, name);
  if (std::string(name) == "head" && root->children) {
    // The head comes before the body.
    xmlAddPrevSibling(root->children, n);
    return n;
  }
  return xmlAddChild(root, n);
}

// Every head element with a name attribute needs content that parses as property-list text, or the
// whole open fails. Elements without a name are skipped, and for a repeated name the later one
// wins.
Result<void> HTMLStore::loadMetadata() {
  xmlNodePtr head = rootElementWithName(document_, "head");
  Metadata m;
  for (xmlNodePtr c = head->children; c; c = c->next) {
    if (c->type != XML_ELEMENT_NODE) continue;
    auto name = attr(c, "name");
    if (!name) continue;
    auto raw = attr(c, "content");
    auto value = raw ? parsePropertyListText(*raw) : std::nullopt;
    if (!value)
      return storeError(StoreErrorCode::InvalidArgument,
                        "Could not open URL file://" + path_.string() + ": bad metadata '" + *name + "'");
    m[*name] = *value;
  }
  if (auto it = m.find("StoreUUID"); it != m.end()) identifier_ = it->second;
  metadata_ = std::move(m);
  return {};
}

// Drops every meta element and rewrites them from metadata_, with StoreUUID and StoreType always
// overwritten. Each value is quoted so that it parses back as a quoted string.
void HTMLStore::updateMetadata(xmlDocPtr doc) {
  xmlNodePtr head = rootElementWithName(doc, "head");
  auto metas = children(head, "meta");
  for (auto it = metas.rbegin(); it != metas.rend(); ++it) {
    xmlUnlinkNode(*it);
    xmlFreeNode(*it);
  }
  Metadata m = metadata_;
  m["StoreUUID"] = identifier();
  m["StoreType"] = HTMLStoreType;
  for (const auto& [k, v] : m) {
    xmlNodePtr meta = xmlAddChild(head, newElement(doc, "meta"));
    setAttribute(meta, "name", k);
    setAttribute(meta, "content", quotePropertyListString(v));
  }
}

// Matches tables by class; two or more are an error. A new table gets a header row naming every
// non-transient property in propertyNames order, and that order fixes the cell positions used by
// writeRow and loadTable.
Result<xmlNodePtr> HTMLStore::tableForEntity(xmlDocPtr doc, const EntityDescription& entity) {
  xmlNodePtr body = rootElementWithName(doc, "body");
  std::vector<xmlNodePtr> found;
  for (auto t : children(body, "table"))
    if (attr(t, "class") == entity.name()) found.push_back(t);
  if (found.size() > 1)
    return storeError(StoreErrorCode::InternalInconsistency, "multiple tables for entity '" + entity.name() + "' found");
  if (found.size() == 1) return found.front();
  xmlNodePtr table = xmlAddChild(body, newElement(doc, "table"));
  xmlNewProp(table, X("class"), X(entity.name().c_str()));
  xmlNodePtr header = xmlAddChild(table, newElement(doc, "tr"));
  for (const auto& p : entity.propertyNames()) {
    const auto* a = entity.attribute(p);
    const auto* r = entity.relationship(p);
    if ((a && a->transient) || (r && r->transient)) continue;
    xmlAddChild(header, newElement(doc, "th", p));
  }
  return table;
}

Result<xmlNodePtr> HTMLStore::newRowForEntity(const EntityDescription& entity, xmlNodePtr table) {
  const std::string& e = entity.name();
  auto rows = children(table, "tr");
  std::set<std::string> ids;
  for (auto r : rows)
    if (auto id = attr(r, "id")) ids.insert(*id);
  long long n;
  if (auto next = attr(table, "nextid")) {
    n = leadingInteger(*next);
    // A row may already carry that number (an edited file, a row numbered at load):
    // a second row of one id would make the whole document unreadable.
    while (ids.contains(e + "_" + text::formatInteger(n))) {
      if (n == std::numeric_limits<long long>::max())
        return storeError(StoreErrorCode::InternalInconsistency,
                          "blew past some limit trying to find an unused id for a new row");
      ++n;
    }
  } else {
    n = rows.size() > 1 ? leadingInteger(attr(rows.back(), "id").value_or("")) : 0;
    while (ids.contains(e + "_" + text::formatInteger(n))) {
      if (n == std::numeric_limits<long long>::max())
        return storeError(StoreErrorCode::InternalInconsistency,
                          "blew past some limit trying to find an unused id for a new row");
      ++n;
    }
  }
  // n + 1 is stored below as the next id, so the maximum itself is refused.
  if (n == std::numeric_limits<long long>::max())
    return storeError(StoreErrorCode::InternalInconsistency,
                      "blew past some limit trying to find an unused id for a new row");
  xmlSetProp(table, X("nextid"), X(text::formatInteger(n + 1).c_str()));
  xmlNodePtr row = newElement(table->doc, "tr");
  xmlNewProp(row, X("id"), X((e + "_" + text::formatInteger(n)).c_str()));
  // The row gets one empty td per header cell and is not linked into the table; the caller owns
  // it.
  auto header = rows.empty() ? std::vector<xmlNodePtr>{} : elementChildren(rows.front());
  for (std::size_t i = 0; i < header.size(); ++i) xmlAddChild(row, newElement(table->doc, "td"));
  return row;
}

// Ensures head and body exist, which on a fresh document creates both. Two tables with the same
// class, including two with no class (both ""), refuse the whole document.
Result<void> HTMLStore::load() {
  if (!document_) return storeError(StoreErrorCode::InvalidArgument, "no document is open");
  rootElementWithName(document_, "head");
  xmlNodePtr body = rootElementWithName(document_, "body");
  std::set<std::string> tablesSeen;
  for (auto table : children(body, "table")) {
    auto cls = attr(table, "class").value_or("");
    if (!tablesSeen.insert(cls).second)
      return storeError(StoreErrorCode::InternalInconsistency, "multiple tables for entity '" + cls + "' found");
    if (auto r = loadTable(table); !r) return r;
  }
  return {};
}

// Tables whose class names no model entity are skipped. The first row's th texts name the columns,
// and cells are matched to them by position; surplus cells and columns naming neither an attribute
// nor a relationship are ignored. Rows without td, such as the header, are skipped.
Result<void> HTMLStore::loadTable(xmlNodePtr table) {
  auto cls = attr(table, "class").value_or("");
  const EntityDescription* entity = model_.entity(cls);
  if (!entity) return {};
  auto rows = children(table, "tr");
  if (rows.empty()) return {};
  std::vector<std::string> columns;
  for (auto th : children(rows.front(), "th")) columns.push_back(content(th));
  std::set<std::string> ids;
  for (auto r : rows)
    if (auto id = attr(r, "id")) {
      // Two rows of one id cannot both be the object: refuse the document rather than save half of it.
      if (!ids.insert(*id).second)
        return storeError(StoreErrorCode::InternalInconsistency, "two rows of table '" + cls + "' have the id '" + *id + "'");
    }
  long long k = 1;
  std::map<ObjectID, StoreRow> loaded;
  for (auto row : rows) {
    auto cells = children(row, "td");
    if (cells.empty()) continue;
    std::string ref;
    if (auto id = attr(row, "id")) {
      ref = *id;
    } else {
      while (ids.contains(cls + "_" + text::formatInteger(k))) ++k;
      ref = cls + "_" + text::formatInteger(k);
      ids.insert(ref);
      // The row takes its reference, so that later changes and deletions find it.
      xmlSetProp(row, X("id"), X(ref.c_str()));
    }
    StoreRow node;
    node.id = ObjectID{entity->name(), identifier(), ref, false};
    for (std::size_t c = 0; c < columns.size() && c < cells.size(); ++c) {
      if (const auto* a = entity->attribute(columns[c])) {
        node.attributes[a->name] = readCell(*a, cells[c]);
      } else if (const auto* r = entity->relationship(columns[c])) {
        auto links = children(cells[c], "a");
        if (!r->toMany && links.size() > 1)
          return storeError(StoreErrorCode::InternalInconsistency,
                            "More than one destination object described for to-one relationship '" + r->name + "'");
        std::vector<ObjectID> dest;
        for (auto link : links) {
          // The first character is dropped as the '#': href "#Stock_3" gives reference "Stock_3".
          auto href = attr(link, "href").value_or("");
          if (href.size() < 2)
            return storeError(StoreErrorCode::InternalInconsistency, "destinationID wasn't set for relationship");
          dest.push_back(ObjectID{r->destinationEntity, identifier(), href.substr(1), false});
        }
        node.relationships[r->name] = std::move(dest);
      }
    }
    loaded[node.id] = std::move(node);
  }
  // std::map::merge keeps an entry that nodes_ already has under the same key.
  nodes_.merge(loaded);
  return {};
}

// Scans the whole cache and returns copies of the matching rows.
Result<std::vector<StoreRow>> HTMLStore::fetchRows(const EntityDescription& entity) {
  std::vector<StoreRow> out;
  for (const auto& [id, row] : nodes_)
    if (id.entity == entity.name()) out.push_back(row);
  return out;
}

Result<std::optional<StoreRow>> HTMLStore::fetchRow(const ObjectID& id) {
  auto it = nodes_.find(id);
  // An unknown id is an empty optional, not an error.
  if (it == nodes_.end()) return std::optional<StoreRow>{};
  return std::optional<StoreRow>(it->second);
}

// May add the entity's table to the live document. The row is built only so that newRowForEntity
// advances nextid, and it is freed without ever being linked.
Result<ObjectID> HTMLStore::newObjectID(const EntityDescription& entity) {
  auto table = tableForEntity(document_, entity);
  if (!table) return std::unexpected(table.error());
  auto row = newRowForEntity(entity, *table);
  if (!row) return std::unexpected(row.error());
  std::string ref = attr(*row, "id").value_or("");
  xmlFreeNode(*row);  // only the table's nextid advances
  return ObjectID{entity.name(), identifier(), ref, false};
}

// Cells are matched to header columns by position. Attribute cells are cleared and rewritten:
// bytes as an <object> with base64 data and placeholder text, other non-null values as <pre>, and
// a null value leaves the cell empty so it loads back as absent. Relationship cells get one <a
// href="#ref"> per destination. Columns naming neither are left untouched.
void HTMLStore::writeRow(xmlNodePtr row, xmlNodePtr table, const StoreRow& values) {
  const EntityDescription* entity = model_.entity(values.id.entity);
  auto header = elementChildren(children(table, "tr").front());
  auto cells = children(row, "td");
  for (std::size_t c = 0; c < header.size() && c < cells.size(); ++c) {
    std::string column = content(header[c]);
    xmlNodePtr cell = cells[c];
    if (const auto* a = entity->attribute(column)) {
      clearChildren(cell);
      auto it = values.attributes.find(a->name);
      Value v = it == values.attributes.end() ? Value{} : it->second;
      if (a->type == AttributeType::Binary) {
        if (auto b = std::get_if<Bytes>(&v)) {
          xmlNodePtr obj = xmlAddChild(cell, newElement(row->doc, "object", "binary object value"));
          xmlNewProp(obj, X("data"), X(PropertyList::base64Encode(*b).c_str()));
        }
      } else if (!isNull(v)) {
        xmlAddChild(cell, newElement(row->doc, "pre", cellText(*a, v)));
      }
    } else if (const auto* r = entity->relationship(column)) {
      clearChildren(cell);
      auto it = values.relationships.find(r->name);
      if (it == values.relationships.end()) continue;
      for (const auto& dest : it->second) {
        xmlNodePtr link = xmlAddChild(cell, newElement(row->doc, "a", dest.reference));
        setAttribute(link, "href", "#" + dest.reference);
      }
    }
  }
}

// Deletions run first, then inserts (each appended to the end of its table), then updates, so an
// update can reach a row inserted in the same call.
Result<void> HTMLStore::save(const SaveChanges& changes) {
  // Work on a copy: a failed save leaves both the file and the store as they were.
  xmlDocPtr doc = xmlCopyDoc(document_, 1);
  if (!doc) return storeError(StoreErrorCode::Io, "cannot copy the store document");
  auto fail = [&](StoreError e) -> Result<void> {
    xmlFreeDoc(doc);
    return std::unexpected(std::move(e));
  };
  // Searches every table, not just the entity's, by reference alone; zero or several matches give
  // null.
  auto findRow = [&](const ObjectID& id) -> xmlNodePtr {
    xmlNodePtr body = rootElementWithName(doc, "body");
    xmlNodePtr found = nullptr;
    int count = 0;
    for (auto t : children(body, "table"))
      for (auto r : children(t, "tr"))
        if (attr(r, "id") == id.reference) {
          found = r;
          ++count;
        }
    return count == 1 ? found : nullptr;
  };
  // An id with no single matching row is passed over without error.
  for (const auto& id : changes.deleted)
    if (xmlNodePtr row = findRow(id)) {
      xmlUnlinkNode(row);
      xmlFreeNode(row);
    }
  for (const auto& values : changes.inserted) {
    const EntityDescription* entity = model_.entity(values.id.entity);
    if (!entity) return fail({StoreErrorCode::InvalidArgument, "unknown entity " + values.id.entity});
    auto table = tableForEntity(doc, *entity);
    if (!table) return fail(table.error());
    xmlNodePtr row = newElement(doc, "tr");
    setAttribute(row, "id", values.id.reference);
    auto header = elementChildren(children(*table, "tr").front());
    for (std::size_t i = 0; i < header.size(); ++i) xmlAddChild(row, newElement(doc, "td"));
    xmlAddChild(*table, row);
    writeRow(row, *table, values);
  }
  for (const auto& values : changes.updated) {
    xmlNodePtr row = findRow(values.id);
    if (!row) return fail({StoreErrorCode::InternalInconsistency, "no single row for " + values.id.reference});
    writeRow(row, row->parent, values);
  }
  // Keep the nextid of tables handed out in the live document.
  xmlNodePtr liveBody = rootElementWithName(document_, "body");
  xmlNodePtr body = rootElementWithName(doc, "body");
  for (auto live : children(liveBody, "table"))
    if (auto next = attr(live, "nextid"))
      for (auto t : children(body, "table"))
        if (attr(t, "class") == attr(live, "class")) xmlSetProp(t, X("nextid"), X(next->c_str()));
  updateMetadata(doc);

  xmlBufferPtr buffer = xmlBufferCreate();
  // Dumps only the root element, so the output has no XML declaration and gains no indentation.
  xmlNodeDump(buffer, doc, htmlEnvelope(doc), 0, 0);
  std::string textOut(reinterpret_cast<const char*>(xmlBufferContent(buffer)), xmlBufferLength(buffer));
  xmlBufferFree(buffer);
  // The text goes to a sibling file and is then renamed over path_, so a failed write leaves the
  // old file in place.
  fs::path partial = path_;
  partial += ".saving";
  {
    std::ofstream out(partial, std::ios::binary | std::ios::trunc);
    out << textOut;
    out.flush();
    if (!out) {
      std::error_code ec;
      fs::remove(partial, ec);
      return fail({StoreErrorCode::Io, "cannot write " + partial.string()});
    }
  }
  std::error_code ec;
  fs::rename(partial, path_, ec);
  if (ec) {
    fs::remove(partial, ec);
    return fail({StoreErrorCode::Io, "cannot replace " + path_.string() + ": " + ec.message()});
  }
  // Only after the rename succeeds does the copy become the live document. Inserted and updated
  // rows replace whole cache entries.
  xmlFreeDoc(document_);
  document_ = doc;
  for (const auto& id : changes.deleted) nodes_.erase(id);
  for (const auto* list : {&changes.inserted, &changes.updated})
    for (const auto& row : *list) nodes_[row.id] = row;
  return {};
}

// Registers the factory once per process, however often or concurrently this is called; the store
// options are ignored.
void HTMLStoreLoader::initialize() {
  static std::once_flag once;
  std::call_once(once, [] {
    StoreTypeRegistry::registerStoreType(
        HTMLStoreType,
        [](const ObjectModel& model, const fs::path& path, const StoreOptions&) -> Result<std::unique_ptr<PersistentStore>> {
          auto s = HTMLStore::open(model, path);
          if (!s) return std::unexpected(s.error());
          return std::unique_ptr<PersistentStore>(std::move(*s));
        });
  });
}

}  // namespace velto::marketdata
