#pragma once
// Options written as an XML document ("options" / "option" elements) and
// turned into an option string.
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velto {

// A small element tree: enough for option documents (elements, attributes, text).
struct XMLNode {
  bool isElement = true;
  std::string name;  // element name; empty for text
  std::vector<std::pair<std::string, std::string>> attributes;
  std::string text;  // text nodes
  std::vector<std::unique_ptr<XMLNode>> children;
  XMLNode* parent = nullptr;

  std::optional<std::string> attribute(std::string_view key) const;
  std::string textContent() const;
};

class XMLOptions {
 public:
  XMLOptions() = default;
  void initWithInt(long /*unused*/) { m_XMLDocument.reset(); }
  // A new document whose root element is "options".
  void XMLOptionsEmpty();
  // Parses the text; a text that does not parse leaves no document.
  void XMLOptionsText(std::string_view xml);
  void XMLOptionsFile(const std::filesystem::path& file);
  bool getValidating() const { return m_XMLDocument != nullptr; }
  XMLNode* getDocument();
  XMLNode* getXMLDocument() { return getDocument(); }
  void fixHyphens();
  std::string toCommandLine(const XMLNode& node) const;
  std::string toCommandLine();
  std::vector<std::string> toArray();
  std::string toString() const;

 private:
  std::unique_ptr<XMLNode> m_XMLDocument;  // the root element
};

}  // namespace velto
