/*
 * Text helpers for the news store: UTF-8 conversion, a small URL parser and resolver, and string
 * utilities grouped under NSString. These cover HTML stripping, entity decoding, Base64,
 * Unicode-aware trimming and digit-aware comparison. NSMutableString holds in-place edits,
 * including rewriting relative links in HTML against a base URL via Url::parse and Url::resolve.
 * Notification posting is forwarded to the platform center. The anonymous helpers are shared by
 * several members: the entity table feeds mapEntityToString, which in turn serves
 * stringByUnescapingExtendedCharacters and stringByRemovingHTML.
 */
#include "VeltoRSSFeedReader/store/StringExtensions.h"

#include <algorithm>
#include <array>
#include <mutex>
#include <unordered_map>
#include <vector>

#include "platform/core/Utf8.h"
#include "platform/foundation/NotificationCenter.h"

namespace velto::news {

// ---------------------------------------------------------------- UTF-8

void appendUtf8(std::string& out, char32_t c) { velto::appendUtf8(out, c); }
std::u32string toUtf32(std::string_view s) { return decodeUtf8(s); }
std::string toUtf8(std::u32string_view s) { return encodeUtf8(s); }

namespace {

// The listed code points and the 0x2000–0x200A range count as white space for trim and isBlank.
bool isWhiteOrNewline(char32_t c) {
  switch (c) {
    case 0x20: case 0x09: case 0x0A: case 0x0B: case 0x0C: case 0x0D: case 0x85: case 0xA0:
    case 0x1680: case 0x2028: case 0x2029: case 0x202F: case 0x205F: case 0x3000:
      return true;
    default:
      return c >= 0x2000 && c <= 0x200A;
  }
}

// Only ASCII letters are folded, so other characters compare exactly.
char32_t asciiLowerChar(char32_t c) { return (c >= 'A' && c <= 'Z') ? c + 32 : c; }

// Matches byte by byte with ASCII case folding. An empty needle matches at from, provided from is
// within the string.
std::size_t findIgnoringCase(std::string_view s, std::string_view needle, std::size_t from) {
  if (needle.empty()) return from <= s.size() ? from : std::string_view::npos;
  for (std::size_t i = from; i + needle.size() <= s.size(); ++i) {
    bool match = true;
    for (std::size_t k = 0; k < needle.size(); ++k) {
      if (asciiLowerChar(static_cast<unsigned char>(s[i + k])) !=
          asciiLowerChar(static_cast<unsigned char>(needle[k]))) {
        match = false;
        break;
      }
    }
    if (match) return i;
  }
  return std::string_view::npos;
}

bool isHexDigit(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

int hexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// RFC 3986 5.2.4.
std::string removeDotSegments(std::string input) {
  std::string output;
  while (!input.empty()) {
    if (input.rfind("../", 0) == 0) {
      input.erase(0, 3);
    } else if (input.rfind("./", 0) == 0) {
      input.erase(0, 2);
    } else if (input.rfind("/./", 0) == 0) {
      input.replace(0, 3, "/");
    } else if (input == "/.") {
      input = "/";
    } else if (input.rfind("/../", 0) == 0 || input == "/..") {
      // "/.." or a leading "/../" removes the last output segment along with its slash, and leaves
      // a "/" in the input to start the next segment.
      input = input.size() == 3 ? std::string("/") : input.substr(3);
      auto slash = output.rfind('/');
      output.erase(slash == std::string::npos ? 0 : slash);
    } else if (input == "." || input == "..") {
      input.clear();
    } else {
      // Moves one segment, with its leading slash, from input to output.
      std::size_t start = input[0] == '/' ? 1 : 0;
      std::size_t next = input.find('/', start);
      if (next == std::string::npos) next = input.size();
      output += input.substr(0, next);
      input.erase(0, next);
    }
  }
  return output;
}

const std::unordered_map<std::string, std::string>& entityTable() {
  // Built once, on first use; a function-local static is initialized exactly once even under
  // concurrent first calls.
  static const std::unordered_map<std::string, std::string> table = [] {
    std::unordered_map<std::string, std::string> t;
    t["lt"] = "<";
    t["gt"] = ">";
    t["quot"] = "\"";
    t["amp"] = "&";
    // Both single quotation entities and apos map to the ASCII apostrophe. hellip maps to three
    // dots and nbsp to a plain space.
    t["rsquo"] = "'";
    t["lsquo"] = "'";
    t["apos"] = "'";
    t["hellip"] = "...";
    t["nbsp"] = " ";
    static const char* latin1[] = {
        "iexcl", "cent", "pound", "curren", "yen", "brvbar", "sect", "uml", "copy", "ordf", "laquo", "not",
        nullptr /*173 shy*/, "reg", "macr", "deg", "plusmn", "sup2", "sup3", "acute", "micro", "para", "middot",
        "cedil", "sup1", "ordm", "raquo", "frac14", "frac12", "frac34", "iquest", "Agrave", "Aacute",
        nullptr /*194 Acirc*/, "Atilde", "Auml", "Aring", "AElig", "Ccedil", "Egrave", "Eacute", "Ecirc", "Euml",
        "Igrave", "Iacute", "Icirc", "Iuml", "ETH", "Ntilde", "Ograve", "Oacute", "Ocirc", "Otilde", "Ouml",
        "times", "Oslash", "Ugrave", "Uacute", "Ucirc", "Uuml", "Yacute", "THORN", "szlig", "agrave", "aacute",
        "acirc", "atilde", "auml", "aring", "aelig", "ccedil", "egrave", "eacute", "ecirc", "euml", "igrave",
        "iacute", "icirc", "iuml", "eth", "ntilde", "ograve", "oacute", "ocirc", "otilde", "ouml", "divide",
        "oslash", "ugrave", "uacute", "ucirc", "uuml", "yacute", "thorn"};
    // Each name in the list maps to the next code point, counting up from 161. A nullptr entry
    // uses up its code point without adding a name, keeping the names after it aligned.
    char32_t code = 161;
    for (const char* name : latin1) {
      if (name) {
        std::string v;
        appendUtf8(v, code);
        t[name] = v;
      }
      ++code;
    }
    auto add = [&t](const char* name, char32_t c) {
      std::string v;
      appendUtf8(v, c);
      t[name] = v;
    };
    add("sigma", 0x03C3);
    add("Sigma", 0x03A3);
    add("bull", 0x2022);
    add("euro", 0x20AC);
    return t;
  }();
  return table;
}

void fixupRelative(std::string& s, std::string_view baseText, std::string_view opening, std::string_view attribute,
                   std::initializer_list<std::string_view> kept) {
  std::optional<Url> base;
  std::string cleaned = NSString::stringByCleaningURLString(std::string(baseText));
  if (!cleaned.empty()) base = Url::parse(cleaned);
  std::size_t p = findIgnoringCase(s, opening, 0);
  while (p != std::string_view::npos) {
    std::size_t a = findIgnoringCase(s, attribute, p);
    if (a == std::string_view::npos) {
      // No attribute follows this tag, so scanning resumes one byte further on.
      p = p + 1;
    } else {
      std::size_t vs = a + attribute.size();
      std::size_t ve = s.find('"', vs);
      if (ve == std::string::npos) ve = s.size();
      std::string value = s.substr(vs, ve - vs);
      bool keep = std::any_of(kept.begin(), kept.end(), [&](std::string_view k) { return value.starts_with(k); });
      if (!keep && base && base->scheme) {
        if (auto ref = Url::parse(value)) {
          std::string resolved = base->resolve(*ref).absoluteString();
          s.replace(vs, ve - vs, resolved);
          // The value's end moves to the end of the replacement, so the next search starts after
          // the rewritten text.
          ve = vs + resolved.size();
        }
      }
      p = ve;
    }
    p = findIgnoringCase(s, opening, p);
  }
}

}  // namespace

// ---------------------------------------------------------------- Url

std::optional<Url> Url::parse(std::string_view text) {
  // Rejects any control byte, space, DEL, the listed delimiters, or a "%" not followed by two hex
  // digits. Such text yields no Url at all.
  for (std::size_t i = 0; i < text.size(); ++i) {
    auto c = static_cast<unsigned char>(text[i]);
    if (c <= 0x20 || c == 0x7F) return std::nullopt;
    if (std::string_view("\"<>\\^`{|}").find(static_cast<char>(c)) != std::string_view::npos) return std::nullopt;
    if (c == '%') {
      if (i + 2 >= text.size() || !isHexDigit(text[i + 1]) || !isHexDigit(text[i + 2])) return std::nullopt;
    }
  }
  Url url;
  std::string_view rest = text;
  // Scheme: a letter, then letters, digits, "+", "-", "." up to the first ":".
  std::size_t colon = rest.find(':');
  std::size_t firstDelim = rest.find_first_of("/?#");
  // A colon counts as the scheme separator only when it comes before any "/", "?" or "#". So
  // "a/b:c" has no scheme, and neither does "1a:x", whose candidate does not start with a letter;
  // both stay in the path.
  if (colon != std::string_view::npos && colon > 0 && (firstDelim == std::string_view::npos || colon < firstDelim)) {
    std::string_view candidate = rest.substr(0, colon);
    bool valid = std::isalpha(static_cast<unsigned char>(candidate[0])) != 0;
    for (char c : candidate) {
      if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '+' || c == '-' || c == '.')) valid = false;
    }
    if (valid) {
      url.scheme = std::string(candidate);
      rest.remove_prefix(colon + 1);
    }
  }
  if (rest.starts_with("//")) {
    rest.remove_prefix(2);
    std::size_t end = rest.find_first_of("/?#");
    if (end == std::string_view::npos) end = rest.size();
    url.authority = std::string(rest.substr(0, end));
    rest.remove_prefix(end);
  }
  // The fragment is cut off before the query, so a "?" after "#" stays in the fragment.
  std::size_t hash = rest.find('#');
  if (hash != std::string_view::npos) {
    url.fragment = std::string(rest.substr(hash + 1));
    rest = rest.substr(0, hash);
  }
  std::size_t question = rest.find('?');
  if (question != std::string_view::npos) {
    url.query = std::string(rest.substr(question + 1));
    rest = rest.substr(0, question);
  }
  url.path = std::string(rest);
  return url;
}

Url Url::resolve(const Url& r) const {
  Url t;
  // A reference with its own scheme is used as it is, with only its dot segments removed.
  if (r.scheme) {
    t = r;
    t.path = removeDotSegments(r.path);
    return t;
  }
  if (r.authority) {
    t.authority = r.authority;
    t.path = removeDotSegments(r.path);
    t.query = r.query;
  } else {
    // An empty reference path keeps the base path, and the base query too unless the reference has
    // one.
    if (r.path.empty()) {
      t.path = path;
      t.query = r.query ? r.query : query;
    } else {
      if (r.path[0] == '/') {
        t.path = removeDotSegments(r.path);
      } else {
        std::string merged;
        // A base with an authority but an empty path gets a "/" before the relative path.
        // Otherwise the relative path replaces the last segment of the base path: base "/a/b" with
        // "c" gives "/a/c".
        if (authority && path.empty()) {
          merged = "/" + r.path;
        } else {
          auto slash = path.rfind('/');
          merged = (slash == std::string::npos ? std::string() : path.substr(0, slash + 1)) + r.path;
        }
        t.path = removeDotSegments(merged);
      }
      t.query = r.query;
    }
    t.authority = authority;
  }
  t.scheme = scheme;
  t.fragment = r.fragment;
  return t;
}

std::string Url::absoluteString() const {
  std::string out;
  if (scheme) out += *scheme + ":";
  if (authority) out += "//" + *authority;
  out += path;
  if (query) out += "?" + *query;
  if (fragment) out += "#" + *fragment;
  return out;
}

// Strips user info, brackets and port: "user@[::1]:8080" gives "::1", and "h:80" gives "h".
std::string Url::host() const {
  if (!authority) return {};
  std::string_view a = *authority;
  auto at = a.rfind('@');
  if (at != std::string_view::npos) a.remove_prefix(at + 1);
  if (a.starts_with('[')) {
    auto close = a.find(']');
    return std::string(a.substr(1, close == std::string_view::npos ? a.size() - 1 : close - 1));
  }
  auto colon = a.find(':');
  return std::string(a.substr(0, colon));
}

std::optional<Url> urlFromString(std::string_view text) { return Url::parse(text); }

// ---------------------------------------------------------------- NSString

std::int64_t NSString::hexValue(std::string_view s) {
  // Reads hex digits until the first non-hex character: "1fz" gives 31, and "" gives 0.
  std::uint64_t value = 0;
  for (char c : s) {
    int d = hexDigit(c);
    if (d < 0) break;
    value = value * 16 + static_cast<std::uint64_t>(d);
  }
  return static_cast<std::int64_t>(value);
}

std::string NSString::summaryTextFromHTML(std::string_view s) { return normalised(stringByRemovingHTML(s)); }

std::string NSString::titleTextFromHTML(std::string_view s) { return firstNonBlankLine(stringByRemovingHTML(s)); }

std::string NSString::firstWord(std::string_view s) {
  std::string t = trim(s);
  auto blank = t.find(' ');
  return blank == std::string::npos ? t : t.substr(0, blank);
}

// Tabs, CR and LF become spaces, and runs of spaces collapse to one. Leading space is dropped
// because previousWhite starts true, but one trailing space can remain: "  a\t\nb " gives "a b ".
std::string NSString::normalised(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  bool previousWhite = true;
  for (char c : s) {
    if (c == '\t' || c == '\n' || c == '\r') c = ' ';
    if (c == ' ') {
      if (previousWhite) continue;
      previousWhite = true;
    } else {
      previousWhite = false;
    }
    out.push_back(c);
  }
  return out;
}

// Skips leading blank lines and returns the first line with text, without its surrounding spaces
// and tabs: " \n  ab c \nx" gives "ab c".
std::string NSString::firstNonBlankLine(std::string_view s) {
  std::size_t start = std::string_view::npos, end = 0;
  for (std::size_t i = 0; i < s.size(); ++i) {
    char c = s[i];
    if (c == ' ' || c == '\t') continue;
    if (c == '\n' || c == '\r') {
      if (start != std::string_view::npos) break;
      continue;
    }
    if (start == std::string_view::npos) start = i;
    end = i + 1;
  }
  return start == std::string_view::npos ? std::string() : std::string(s.substr(start, end - start));
}

std::string NSString::stringByAppendingURLComponent(std::string_view s, std::string_view component) {
  std::string out(s);
  if (!out.empty() && out.back() != '/') out.push_back('/');
  if (component.starts_with('/')) component.remove_prefix(1);
  out += component;
  return out;
}

std::string NSString::stringByEscapingExtendedCharacters(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (char32_t c : toUtf32(s)) {
    if (c > 127) {
      // Each non-ASCII code point becomes a decimal reference, such as "é" to "&#233;".
      out += "&#" + std::to_string(static_cast<std::uint32_t>(c)) + ";";
    } else {
      out.push_back(static_cast<char>(c));
    }
  }
  return out;
}

std::string NSString::stringByUnescapingExtendedCharacters(std::string_view s) {
  std::string t(s);
  std::size_t a = t.find('&');
  while (a != std::string::npos) {
    std::size_t b = t.find(';', a + 1);
    if (b != std::string::npos) {
      // Each "&…;" span is replaced by its decoded text. The next search starts one byte after the
      // replacement's start, so "&amp;lt;" becomes "&lt;" and is not decoded a second time.
      // Unknown names are kept as they are.
      std::string replacement = mapEntityToString(std::string_view(t).substr(a + 1, b - a - 1));
      t.replace(a, b - a + 1, replacement);
    }
    a = t.find('&', a + 1);
  }
  return trim(t);
}

std::size_t NSString::indexOfCharacterInString(std::string_view s, char c, std::size_t start) {
  // A start at or past the end gives NotFound rather than searching.
  if (start >= s.size()) return NotFound;
  auto pos = s.find(c, start);
  return pos == std::string_view::npos ? NotFound : pos;
}

bool NSString::hasCharacter(std::string_view s, char c) { return indexOfCharacterInString(s, c, 0) != NotFound; }

std::string NSString::trim(std::string_view s) {
  std::u32string u = toUtf32(s);
  std::size_t b = 0, e = u.size();
  while (b < e && isWhiteOrNewline(u[b])) ++b;
  while (e > b && isWhiteOrNewline(u[e - 1])) --e;
  // Returns the input bytes unchanged when nothing is trimmed, avoiding a UTF-32 round trip.
  if (b == 0 && e == u.size()) return std::string(s);
  return toUtf8(std::u32string_view(u).substr(b, e - b));
}

bool NSString::isBlank(std::string_view s) { return trim(s).empty(); }

std::string NSString::convertStringToValidPath(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    // Replaces path-hostile characters: "a.b/c" gives "a_b_c".
    if (c == ':' || c == '.' || c == '/' || c == '?' || c == '*') c = '_';
  }
  return out;
}

std::string NSString::baseURL(std::string_view s) {
  auto url = Url::parse(s);
  if (url && url->scheme && !url->host().empty()) return *url->scheme + "://" + url->host();
  return std::string(s);
}

std::string NSString::host(std::string_view s) {
  auto url = Url::parse(s);
  if (url && !url->host().empty()) return url->host();
  return std::string(s);
}

// Runs of digits compare by numeric value, so "file9" sorts before "file10". Other characters
// compare with ASCII case folding.
int NSString::numericCompare(std::string_view a, std::string_view b) {
  std::u32string x = toUtf32(a), y = toUtf32(b);
  std::size_t i = 0, j = 0;
  auto isDigit = [](char32_t c) { return c >= '0' && c <= '9'; };
  while (i < x.size() && j < y.size()) {
    if (isDigit(x[i]) && isDigit(y[j])) {
      std::size_t i2 = i, j2 = j;
      while (i2 < x.size() && isDigit(x[i2])) ++i2;
      while (j2 < y.size() && isDigit(y[j2])) ++j2;
      // Leading zeros are skipped, keeping at least one digit, so "007" and "7" compare equal and
      // the comparison goes on.
      std::size_t zi = i, zj = j;
      while (zi + 1 < i2 && x[zi] == '0') ++zi;
      while (zj + 1 < j2 && y[zj] == '0') ++zj;
      std::size_t li = i2 - zi, lj = j2 - zj;
      if (li != lj) return li < lj ? -1 : 1;
      for (std::size_t k = 0; k < li; ++k) {
        if (x[zi + k] != y[zj + k]) return x[zi + k] < y[zj + k] ? -1 : 1;
      }
      i = i2;
      j = j2;
      continue;
    }
    char32_t cx = asciiLowerChar(x[i]), cy = asciiLowerChar(y[j]);
    if (cx != cy) return cx < cy ? -1 : 1;
    ++i;
    ++j;
  }
  // When all compared parts are equal, the longer remainder sorts last.
  if (i < x.size()) return 1;
  if (j < y.size()) return -1;
  return 0;
}

// The text is split into the part already examined (where tags are removed
// and line ends inserted) and the untouched rest of the input, so removing a
// tag costs only its own length however long the text is.
std::string NSString::stringByRemovingHTML(std::string_view text) {
  const std::u32string in = toUtf32(text);
  std::u32string t;  // the examined text, as changed so far
  std::size_t next = 0;  // the first input character not yet examined
  bool lineEnd = false;  // a line end inserted for a tag is the next character examined
  std::size_t tagStart = 0, tagLength = 0;
  bool inTag = false, inQuote = false;
  // One pass over the input: a character joins the examined text t, and a complete tag of at least
  // two characters after "<" is erased from t. Quotes toggle inQuote anywhere, and a "<" inside
  // quotes does not open a tag. Outside a tag, scanning stops once t holds 600 characters. Inside
  // a tag, it goes on so the tag can still be removed.
  while (lineEnd || next < in.size()) {
    const std::size_t i = t.size();
    if (inTag) {
      ++tagLength;
    } else if (i >= 600) {
      break;
    }
    const char32_t c = lineEnd ? U'\n' : in[next];
    if (lineEnd) {
      lineEnd = false;
    } else {
      ++next;
    }
    t.push_back(c);
    if (c == '"') {
      inQuote = !inQuote;
    } else if (!inQuote && c == '<') {
      inTag = true;
      tagStart = i;
      tagLength = 0;
    } else if (inTag && c == '>') {
      // "<>" is too short to be a tag and stays as text; closing it ends the tag state unless a
      // quote is open.
      if (tagLength < 2) {
        if (!inQuote) inTag = false;
      } else {
        std::u32string tag = t.substr(tagStart);
        for (char32_t& ch : tag) ch = asciiLowerChar(ch);
        std::size_t nameStart = (tag.size() > 1 && tag[1] == '/') ? 2 : 1;
        std::size_t nameEnd = nameStart;
        while (nameEnd < tag.size() && tag[nameEnd] >= 'a' && tag[nameEnd] <= 'z') ++nameEnd;
        std::u32string name = tag.substr(nameStart, nameEnd - nameStart);
        t.erase(tagStart);
        // br tags, and exactly "<p>" or "<div>", are replaced by a line end, which passes through
        // the loop as a character and counts toward the 600. For example, "<p>Hi<br>there</p>"
        // gives "\nHi\nthere", which is "Hi\nthere" after trimming.
        lineEnd = name == U"br" || tag == U"<p>" || tag == U"<div>";
        inTag = false;
        inQuote = false;
      }
    }
  }
  // Scanning stops only once 600 characters are examined; the rest is cut.
  if (t.size() > 600) t.erase(600);
  return stringByUnescapingExtendedCharacters(toUtf8(t));
}

std::string NSString::mapEntityToString(std::string_view entity) {
  // Numeric references: "#x41" gives "A". More than eight hex digits force the value out of range,
  // and decimal values are capped at 0x7FFFFFFF as they are read.
  if (entity.size() >= 2 && entity[0] == '#') {
    std::int64_t value = 0;
    if (entity[1] == 'x' || entity[1] == 'X') {
      std::string_view digits = entity.substr(2);
      // More than eight digits cannot name a code point; keep the value out of range.
      std::size_t n = 0;
      while (n < digits.size() && isHexDigit(digits[n])) ++n;
      value = n > 8 ? 0x7FFFFFFF : hexValue(digits);
    } else {
      std::string_view digits = entity.substr(1);
      bool negative = false;
      if (!digits.empty() && (digits[0] == '-' || digits[0] == '+')) {
        negative = digits[0] == '-';
        digits.remove_prefix(1);
      }
      for (char c : digits) {
        if (c < '0' || c > '9') break;
        value = value * 10 + (c - '0');
        if (value > 0x7FFFFFFF) value = 0x7FFFFFFF;
      }
      if (negative) value = -value;
    }
    // Values up to 32, including negative ones, become a space. Values above 0x10FFFF and
    // surrogates become U+FFFD.
    if (value <= 32) value = 32;
    char32_t c = static_cast<char32_t>(value);
    if (value > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) c = 0xFFFD;
    std::string out;
    appendUtf8(out, c);
    return out;
  }
  const auto& table = entityTable();
  auto it = table.find(std::string(entity));
  if (it != table.end()) return it->second;
  // An unknown name is returned with its "&" and ";" restored.
  return "&" + std::string(entity) + ";";
}

// Escapes the five XML-special characters byte by byte and leaves every other byte as it is.
std::string NSString::stringByConvertingHTMLEntities(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&apos;"; break;
      default: out.push_back(c);
    }
  }
  return out;
}

std::string NSString::stringByCleaningURLString(const std::optional<std::string>& text) {
  if (!text) return {};
  auto url = urlFromString(*text);
  // Text that Url::parse refuses, such as text containing a space, gives an empty string.
  return url ? url->absoluteString() : std::string();
}

std::string NSString::toBase64String(std::string_view text) {
  static const char* alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  std::size_t i = 0;
  while (i + 2 < text.size()) {
    std::uint32_t v = (static_cast<unsigned char>(text[i]) << 16) | (static_cast<unsigned char>(text[i + 1]) << 8) |
                      static_cast<unsigned char>(text[i + 2]);
    out += alphabet[(v >> 18) & 63];
    out += alphabet[(v >> 12) & 63];
    out += alphabet[(v >> 6) & 63];
    out += alphabet[v & 63];
    i += 3;
  }
  // One or two leftover bytes are padded: "M" gives "TQ==" and "Ma" gives "TWE=".
  std::size_t rest = text.size() - i;
  if (rest == 1) {
    std::uint32_t v = static_cast<unsigned char>(text[i]) << 16;
    out += alphabet[(v >> 18) & 63];
    out += alphabet[(v >> 12) & 63];
    out += "==";
  } else if (rest == 2) {
    std::uint32_t v = (static_cast<unsigned char>(text[i]) << 16) | (static_cast<unsigned char>(text[i + 1]) << 8);
    out += alphabet[(v >> 18) & 63];
    out += alphabet[(v >> 12) & 63];
    out += alphabet[(v >> 6) & 63];
    out += '=';
  }
  return out;
}

std::optional<std::string> NSString::fromBase64String(std::string_view b64) {
  auto value = [](char c) -> int {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
  };
  // The length must be a multiple of four. "=" is accepted only in the last group at positions 2
  // or 3, and nothing may follow it there.
  if (b64.size() % 4 != 0) return std::nullopt;
  std::string out;
  for (std::size_t i = 0; i < b64.size(); i += 4) {
    int v[4];
    int pad = 0;
    for (int k = 0; k < 4; ++k) {
      char c = b64[i + k];
      if (c == '=' && i + 4 == b64.size() && k >= 2) {
        v[k] = 0;
        ++pad;
      } else {
        if (pad > 0) return std::nullopt;
        v[k] = value(c);
        if (v[k] < 0) return std::nullopt;
      }
    }
    std::uint32_t n = (v[0] << 18) | (v[1] << 12) | (v[2] << 6) | v[3];
    out.push_back(static_cast<char>((n >> 16) & 0xFF));
    if (pad < 2) out.push_back(static_cast<char>((n >> 8) & 0xFF));
    if (pad < 1) out.push_back(static_cast<char>(n & 0xFF));
  }
  // The bytes must be UTF-8.
  std::u32string decoded = toUtf32(out);
  // A U+FFFD in the decoded text that the bytes do not spell out as EF BF BD must come from
  // decoding, so the output is refused as not UTF-8.
  if (std::find(decoded.begin(), decoded.end(), U'\xFFFD') != decoded.end() &&
      out.find("\xEF\xBF\xBD") == std::string::npos) {
    return std::nullopt;
  }
  return out;
}

std::string NSString::stringByRemovingPercentEncoding(std::string_view s) {
  std::string out;
  for (std::size_t i = 0; i < s.size(); ++i) {
    // Only "%" followed by two hex digits is decoded: "a%41" gives "aA", and any other "%" is
    // copied as it is.
    if (s[i] == '%' && i + 2 < s.size() && isHexDigit(s[i + 1]) && isHexDigit(s[i + 2])) {
      out.push_back(static_cast<char>(hexDigit(s[i + 1]) * 16 + hexDigit(s[i + 2])));
      i += 2;
    } else {
      out.push_back(s[i]);
    }
  }
  return out;
}

// ---------------------------------------------------------------- NSMutableString

void NSMutableString::replaceString(std::string& s, std::string_view target, std::string_view replacement) {
  if (target.empty()) return;
  std::size_t pos = s.find(target);
  while (pos != std::string::npos) {
    s.replace(pos, target.size(), replacement);
    // Searching resumes after the inserted text, so a replacement that contains the target cannot
    // loop: "a" replaced by "aa" in "aa" gives "aaaa".
    pos = s.find(target, pos + replacement.size());
  }
}

void NSMutableString::fixupRelativeImgTags(std::string& s, std::string_view baseURL) {
  // Absolute http, https and data sources are left unchanged.
  fixupRelative(s, baseURL, "<img", "src=\"", {"http:", "https:", "data:"});
}

void NSMutableString::fixupRelativeAnchorTags(std::string& s, std::string_view baseURL) {
  // Absolute links and in-page "#" anchors are left unchanged.
  fixupRelative(s, baseURL, "<a ", "href=\"", {"http:", "https:", "#"});
}

void NSMutableString::fixupRelativeIframeTags(std::string& s, std::string_view baseURL) {
  fixupRelative(s, baseURL, "<iframe", "src=\"", {"http:", "https:"});
}

// ---------------------------------------------------------------- notifications

void NSNotificationCenter::postNotificationOnMainThreadWithName(std::string name, std::any object) {
  // Forwards to the platform's default center with the name and object moved in.
  NotificationCenter::defaultCenter().postOnMainThread(std::move(name), std::move(object));
}

}  // namespace velto::news
