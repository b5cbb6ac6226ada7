/*
 * Reads option documents written as XML and renders them as option strings. A recursive-descent
 * Parser turns the text into an XMLNode tree and fails as a whole on any error, so XMLOptions then
 * keeps no document; comments, processing instructions and a DOCTYPE are skipped, CDATA is kept
 * raw and a few entities are decoded. Before the tree is handed out, every "option" of type
 * "hyphens" is moved to the end of its parent's children. toCommandLine walks "options" and
 * "option" elements recursively, splitting each rendered piece and joining the parts through
 * Utilities, and toArray splits the final string again.
 */
#include "MachineLearning/base/XMLOptions.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "MachineLearning/base/Utilities.h"
#include "platform/core/Utf8.h"
#include "platform/core/Alert.h"
#include "platform/core/Format.h"

namespace velto {

namespace {

// The root is depth 0, so an element more than 128 levels below it fails the parse instead of
// recursing further.
constexpr int kMaxDepth = 128;


// Reads the view from pos_ onward; each step advances pos_, and any step returning null or false
// aborts the whole parse. The viewed text must outlive the parser, while decoded text is copied
// into nodes.
class Parser {
 public:
  explicit Parser(std::string_view s) : s_(s) {}

  // Accepts one root element between the prolog and trailing comments, processing instructions or
  // blanks; other trailing text, as in "<options/>trailing", yields null.
  std::unique_ptr<XMLNode> document() {
    skipProlog();
    auto root = element(0);
    if (!root) return nullptr;
    skipMisc();
    if (pos_ != s_.size()) return nullptr;
    return root;
  }

 private:
  bool startsWith(std::string_view w) const { return s_.substr(pos_, w.size()) == w; }
  void skipSpace() {
    while (pos_ < s_.size() && (s_[pos_] == ' ' || s_[pos_] == '\t' || s_[pos_] == '\n' || s_[pos_] == '\r')) ++pos_;
  }
  bool skipPast(std::string_view end) {
    const auto at = s_.find(end, pos_);
    if (at == std::string_view::npos) return false;
    pos_ = at + end.size();
    return true;
  }
  // An unterminated comment leaves pos_ on "<!--", where element then finds no name and fails.
  void skipMisc() {
    for (;;) {
      skipSpace();
      if (startsWith("<!--")) {
        if (!skipPast("-->")) return;
      } else if (startsWith("<?")) {
        if (!skipPast("?>")) return;
      } else {
        return;
      }
    }
  }
  void skipProlog() {
    skipMisc();
    if (startsWith("<!DOCTYPE")) {
      skipPast(">");
      skipMisc();
    }
  }
  std::string name() {
    const std::size_t start = pos_;
    while (pos_ < s_.size() && (std::isalnum(static_cast<unsigned char>(s_[pos_])) || s_[pos_] == '_' ||
                                s_[pos_] == '-' || s_[pos_] == ':' || s_[pos_] == '.'))
      ++pos_;
    return std::string(s_.substr(start, pos_ - start));
  }
  // Decodes the five predefined entities and decimal or hexadecimal character references,
  // appending the code point as UTF-8; "&#x41;" gives 0x41. A missing ";", an unknown entity, no
  // digits, more than 8 digits, trailing non-digits, zero or a value from 0x110000 up makes the
  // text fail.
  std::optional<std::string> decode(std::string_view raw) {
    std::string out;
    for (std::size_t i = 0; i < raw.size(); ++i) {
      if (raw[i] != '&') {
        out += raw[i];
        continue;
      }
      const auto semi = raw.find(';', i);
      if (semi == std::string_view::npos) return std::nullopt;
      const std::string_view ent = raw.substr(i + 1, semi - i - 1);
      if (ent == "lt") out += '<';
      else if (ent == "gt") out += '>';
      else if (ent == "amp") out += '&';
      else if (ent == "quot") out += '"';
      else if (ent == "apos") out += '\'';
      else if (ent.size() > 1 && ent[0] == '#') {
        const bool hex = ent[1] == 'x' || ent[1] == 'X';
        const std::string digits(ent.substr(hex ? 2 : 1));
        if (digits.empty() || digits.size() > 8) return std::nullopt;
        char* end = nullptr;
        const unsigned long cp = std::strtoul(digits.c_str(), &end, hex ? 16 : 10);
        if (*end != '\0' || cp == 0 || cp >= 0x110000) return std::nullopt;
        appendUtf8(out, static_cast<std::uint32_t>(cp));
      } else {
        return std::nullopt;  // no external or custom entities
      }
      // Puts i on the ";" so the loop's increment continues after it.
      i = semi;
    }
    return out;
  }
  // Parses a start tag, its attributes and its content up to the matching end tag. Attribute
  // values need quotes, so "<a b=1/>" fails, and end at the next matching quote; repeated keys are
  // all kept.
  std::unique_ptr<XMLNode> element(int depth) {
    if (depth > kMaxDepth || !startsWith("<")) return nullptr;
    ++pos_;
    auto node = std::make_unique<XMLNode>();
    node->name = name();
    if (node->name.empty()) return nullptr;
    for (;;) {
      skipSpace();
      if (startsWith("/>")) {
        pos_ += 2;
        return node;
      }
      if (startsWith(">")) {
        ++pos_;
        break;
      }
      std::string key = name();
      if (key.empty()) return nullptr;
      skipSpace();
      if (!startsWith("=")) return nullptr;
      ++pos_;
      skipSpace();
      if (pos_ >= s_.size() || (s_[pos_] != '"' && s_[pos_] != '\'')) return nullptr;
      const char q = s_[pos_++];
      const auto end = s_.find(q, pos_);
      if (end == std::string_view::npos) return nullptr;
      auto value = decode(s_.substr(pos_, end - pos_));
      if (!value) return nullptr;
      node->attributes.emplace_back(std::move(key), std::move(*value));
      pos_ = end + 1;
    }
    // Content ends only at an end tag; running out of text first fails the parse.
    for (;;) {
      if (pos_ >= s_.size()) return nullptr;
      if (startsWith("</")) {
        pos_ += 2;
        // The end tag must carry exactly the start tag's name.
        if (name() != node->name) return nullptr;
        skipSpace();
        if (!startsWith(">")) return nullptr;
        ++pos_;
        return node;
      }
      if (startsWith("<!--")) {
        if (!skipPast("-->")) return nullptr;
        continue;
      }
      // CDATA text is kept as written, without entity decoding.
      if (startsWith("<![CDATA[")) {
        pos_ += 9;
        const auto end = s_.find("]]>", pos_);
        if (end == std::string_view::npos) return nullptr;
        auto text = std::make_unique<XMLNode>();
        text->isElement = false;
        text->text = std::string(s_.substr(pos_, end - pos_));
        // The node lives at one heap address while its unique_ptr is moved, so this parent pointer
        // stays valid.
        text->parent = node.get();
        node->children.push_back(std::move(text));
        pos_ = end + 3;
        continue;
      }
      if (startsWith("<")) {
        auto child = element(depth + 1);
        if (!child) return nullptr;
        child->parent = node.get();
        node->children.push_back(std::move(child));
        continue;
      }
      // Text runs to the next "<"; text with no "<" after it means the element never closes.
      const auto end = s_.find('<', pos_);
      if (end == std::string_view::npos) return nullptr;
      auto value = decode(s_.substr(pos_, end - pos_));
      if (!value) return nullptr;
      auto text = std::make_unique<XMLNode>();
      text->isElement = false;
      text->text = std::move(*value);
      text->parent = node.get();
      node->children.push_back(std::move(text));
      pos_ = end;
    }
  }

  std::string_view s_;
  std::size_t pos_ = 0;
};

// Whitespace-only text is the layout between elements and renders nothing.
bool isBlankText(const XMLNode& node) {
  return !node.isElement && text::trim(node.text).empty();
}

// Children are reordered first, so nested option sets are fixed too. stable_partition keeps the
// rest in order: S, F (hyphens), W, v becomes S, W, v, F, and an already partitioned list stays as
// it is.
void fixHyphensIn(XMLNode& node) {
  for (auto& child : node.children)
    if (child->isElement) fixHyphensIn(*child);
  // Options of type "hyphens" go last in their set, the others keep their order.
  std::stable_partition(node.children.begin(), node.children.end(), [](const std::unique_ptr<XMLNode>& c) {
    return !(c->isElement && c->name == "option" && c->attribute("type") == "hyphens");
  });
}

}  // namespace

// Returns the first attribute with that key, or nullopt when there is none, which callers tell
// apart from an empty value.
std::optional<std::string> XMLNode::attribute(std::string_view key) const {
  for (const auto& [k, v] : attributes)
    if (k == key) return v;
  return std::nullopt;
}

// Concatenates the text of all descendants in document order; "<option>x &amp; y</option>" gives
// "x & y".
std::string XMLNode::textContent() const {
  if (!isElement) return text;
  std::string out;
  for (const auto& c : children) out += c->textContent();
  return out;
}

void XMLOptions::XMLOptionsEmpty() {
  m_XMLDocument = std::make_unique<XMLNode>();
  m_XMLDocument->name = "options";
}

void XMLOptions::XMLOptionsText(std::string_view xml) { m_XMLDocument = Parser(xml).document(); }

// Binary mode keeps the bytes as stored; an unreadable file clears the document like a failed
// parse.
void XMLOptions::XMLOptionsFile(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) {
    m_XMLDocument.reset();
    return;
  }
  std::stringstream ss;
  ss << in.rdbuf();
  XMLOptionsText(ss.str());
}

// Reorders the hyphens options before handing out the tree, so callers and toCommandLine see them
// last.
XMLNode* XMLOptions::getDocument() {
  fixHyphens();
  return m_XMLDocument.get();
}

void XMLOptions::fixHyphens() {
  if (m_XMLDocument) fixHyphensIn(*m_XMLDocument);
}

// An "options" element renders each non-blank child and splits the result back into elements,
// beginning with "--" when it has children and sits under a "hyphens" option. An "option" gives
// "-name" plus a value by type: "single" the text of the first child, "quotes" the rendered first
// child as one element, "hyphens" that rendering split up, any other type nothing. Other nodes,
// including non-blank text, alert and render nothing. This overload does not reorder.
std::string XMLOptions::toCommandLine(const XMLNode& node) const {
  std::vector<std::string> parts;
  if (node.isElement && node.name == "options") {
    if (!node.children.empty() && node.parent && node.parent->name == "option" &&
        node.parent->attribute("type") == "hyphens")
      parts.push_back("--");
    for (const auto& child : node.children) {
      if (isBlankText(*child)) continue;  // layout between elements
      const std::string piece = toCommandLine(*child);
      for (auto& p : Utilities::splitOptions(piece)) parts.push_back(std::move(p));
    }
  } else if (node.isElement && node.name == "option") {
    parts.push_back("-" + node.attribute("name").value_or(""));
    const std::string type = node.attribute("type").value_or("flag");
    const XMLNode* first = nullptr;
    for (const auto& c : node.children)
      if (!isBlankText(*c) || type == "single") {
        first = c.get();
        break;
      }
    if (type == "single") {
      if (first && !first->textContent().empty()) parts.push_back(first->textContent());
    } else if (type == "quotes") {
      if (first) parts.push_back(toCommandLine(*first));
    } else if (type == "hyphens") {
      if (first)
        for (auto& p : Utilities::splitOptions(toCommandLine(*first))) parts.push_back(std::move(p));
    }
  } else {
    runAlert("Reorder Attributes", "Unsupported tag   " + node.name + "  - skipped!");
  }
  return Utilities::joinOptions(parts);
}

std::string XMLOptions::toCommandLine() {
  if (!getDocument()) return "";
  return toCommandLine(*m_XMLDocument);
}

// Flags and values come out as separate elements, the form getOption's next-element case reads:
// "-S 1" gives "-S" and "1".
std::vector<std::string> XMLOptions::toArray() { return Utilities::splitOptions(toCommandLine()); }

// Gives the document's text content, not a command line; empty when there is no document.
std::string XMLOptions::toString() const { return m_XMLDocument ? m_XMLDocument->textContent() : ""; }

}  // namespace velto
