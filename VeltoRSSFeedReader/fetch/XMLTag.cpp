/*
 * Splits raw page bytes into tags without a real parser. parserFromData finds each '<'…'>' span,
 * and readTag turns its inside into a lower-case name and an attribute map, skipping declarations.
 * Tags come back in document order, and bad markup yields odd tags rather than a failure.
 */
#include "VeltoRSSFeedReader/fetch/XMLTag.h"

#include <cctype>

namespace velto::news {
namespace {

bool isLetter(char c) { return std::isalpha(static_cast<unsigned char>(c)) != 0; }
bool isSpace(char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; }
char lower(char c) { return static_cast<char>(std::tolower(static_cast<unsigned char>(c))); }

// The text between "<" and ">" of one tag.
bool readTag(std::string_view t, XMLTag& tag) {
  // Comments, doctypes and CDATA start with '!' and give no tag.
  if (!t.empty() && t[0] == '!') return false;
  std::size_t i = 0;
  // An end tag keeps its '/' in the name, so "</A>" gives "/a".
  if (i < t.size() && t[i] == '/') tag.name.push_back(t[i++]);
  while (i < t.size() && isLetter(t[i])) tag.name.push_back(lower(t[i++]));
  while (i < t.size()) {
    while (i < t.size() && isSpace(t[i])) ++i;
    if (i >= t.size()) break;
    // A '/' between attributes, as in "<link … />", is skipped.
    if (t[i] == '/') {
      ++i;
      continue;
    }
    std::string attr;
    while (i < t.size() && isLetter(t[i])) attr.push_back(lower(t[i++]));
    if (attr.empty()) {
      ++i;  // a character that starts no attribute
      continue;
    }
    std::size_t j = i;
    while (j < t.size() && isSpace(t[j])) ++j;
    if (j < t.size() && t[j] == '=') {
      i = j + 1;
      while (i < t.size() && isSpace(t[i])) ++i;
    } else {
      i = j;
    }
    std::size_t start = i;
    bool quoted = false;
    while (i < t.size()) {
      char c = t[i];
      // Quotes toggle, so spaces inside "…" stay in the value; the surrounding quotes are trimmed
      // below, so href="a b" gets the value a b.
      if (c == '"') quoted = !quoted;
      else if (!quoted && (c == ' ' || c == '/' || c == '>')) break;
      ++i;
    }
    std::string_view value = t.substr(start, i - start);
    while (!value.empty() && value.front() == '"') value.remove_prefix(1);
    while (!value.empty() && value.back() == '"') value.remove_suffix(1);
    // A repeated attribute keeps its last value.
    tag.attributes[attr] = std::string(value);
  }
  return true;
}

}  // namespace

std::string XMLTag::description() const {
  std::string out = name + " {";
  bool first = true;
  for (const auto& [k, v] : attributes) {
    out += (first ? "" : ", ") + k + " = \"" + v + "\"";
    first = false;
  }
  return out + "}";
}

std::vector<XMLTag> XMLTag::parserFromData(std::string_view data) {
  std::vector<XMLTag> tags;
  bool inTag = false, inQuotes = false;
  std::size_t start = 0;
  int controls = 0;
  for (std::size_t i = 0; i < data.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(data[i]);
    // Control bytes other than tab, newline and return are skipped; the tenth one ends the scan,
    // and the tags found so far are returned.
    if ((c < 0x20 || c == 0x7f) && c != '\t' && c != '\n' && c != '\r') {
      if (++controls >= 10) break;  // not text
      continue;
    }
    if (c == '<' && !inTag && !inQuotes) {
      inTag = true;
      start = i + 1;
    } else if (c == '>' && inTag) {
      XMLTag tag;
      if (readTag(data.substr(start, i - start), tag)) tags.push_back(std::move(tag));
      inTag = inQuotes = false;
    } else if (c == '"') {
      inQuotes = !inQuotes;
    }
  }
  return tags;
}

}  // namespace velto::news
