/*
 * Converts between PropertyListValue trees and XML property-list text. Reading parses with
 * libxml2, then readValue walks the element tree recursively, using textOf for element text and
 * parseDate and base64Decode for dates and data. Writing appends tab-indented elements through
 * writeValue, escaping text with appendEscaped; serialize adds the XML header and plist element,
 * and writeFile hands the text to writeFileAtomically. Failures travel as IoError in std::expected
 * rather than exceptions.
 */
#include "platform/foundation/PropertyList.h"

#include <fcntl.h>
#include <libxml/parser.h>
#include <libxml/tree.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/core/Format.h"
#include "platform/core/Log.h"

namespace velto {

// ---- value conversions

bool PropertyListValue::boolValue() const {
  switch (type()) {
    case Type::Boolean: return std::get<bool>(v_);
    case Type::Integer: return std::get<long long>(v_) != 0;
    case Type::Real: return std::get<double>(v_) != 0.0;
    case Type::String: {
      auto t = text::trim(std::get<std::string>(v_));
      // Example: " YES " is true; "0.0" parses to zero and is false; "no" fails to parse and is
      // false.
      if (text::equalsIgnoringAsciiCase(t, "yes") || text::equalsIgnoringAsciiCase(t, "true")) return true;
      auto n = text::parseDouble(t);
      return n && *n != 0.0;
    }
    default: return false;
  }
}

long long PropertyListValue::integerValue() const {
  switch (type()) {
    case Type::Boolean: return std::get<bool>(v_) ? 1 : 0;
    case Type::Integer: return std::get<long long>(v_);
    case Type::Real: {
      double d = std::get<double>(v_);
      // NaN is the only value unequal to itself.
      if (!(d == d)) return 0;  // NaN
      // Casting a double outside the long long range is undefined; 9.2e18 sits just below 2^63, so
      // larger magnitudes clamp.
      if (d >= 9.2e18) return std::numeric_limits<long long>::max();
      if (d <= -9.2e18) return std::numeric_limits<long long>::min();
      return static_cast<long long>(d);
    }
    case Type::String: {
      auto t = text::trim(std::get<std::string>(v_));
      if (auto n = text::parseInteger(t)) return *n;
      // Example: "3.7" is no integer, parses as 3.7 and truncates to 3; "1e30" clamps to the
      // maximum.
      if (auto d = text::parseDouble(t)) return PropertyListValue(*d).integerValue();
      return 0;
    }
    default: return 0;
  }
}

double PropertyListValue::realValue() const {
  switch (type()) {
    case Type::Boolean: return std::get<bool>(v_) ? 1.0 : 0.0;
    case Type::Integer: return static_cast<double>(std::get<long long>(v_));
    case Type::Real: return std::get<double>(v_);
    // A string that does not parse gives 0.0.
    case Type::String: return text::parseDouble(std::get<std::string>(v_)).value_or(0.0);
    default: return 0.0;
  }
}

// The transparent comparator lets a string_view key be looked up without building a string.
const PropertyListValue* PropertyListValue::find(std::string_view key) const {
  auto* d = dictionary();
  if (!d) return nullptr;
  auto it = d->find(key);
  return it == d->end() ? nullptr : &it->second;
}

// ---- dates and base64

namespace {
constexpr std::string_view kDistantPastText = "0001-01-01T00:00:00Z";
constexpr std::string_view kDistantFutureText = "4001-01-01T00:00:00Z";

std::string two(unsigned v) { return text::padLeft(std::to_string(v), 2, '0'); }
}  // namespace

std::string PropertyList::formatDate(PlistDate date) {
  using namespace std::chrono;
  // The clock's two ends get fixed texts; parseDate maps those years back to the ends because they
  // lie outside the clamp limit.
  if (date == PlistDate::min()) return std::string(kDistantPastText);
  if (date == PlistDate::max()) return std::string(kDistantFutureText);
  // Flooring rounds toward the past, so a time before 1970 keeps a non-negative time of day: one
  // second before the epoch becomes 1969-12-31T23:59:59Z.
  auto secs = floor<seconds>(date);
  auto days = floor<std::chrono::days>(secs);
  year_month_day ymd{days};
  hh_mm_ss hms{secs - days};
  // The year is zero-padded to four digits, so year 5 becomes "0005".
  return text::padLeft(std::to_string(static_cast<int>(ymd.year())), 4, '0') + "-" +
         two(static_cast<unsigned>(ymd.month())) + "-" + two(static_cast<unsigned>(ymd.day())) + "T" +
         two(static_cast<unsigned>(hms.hours().count())) + ":" + two(static_cast<unsigned>(hms.minutes().count())) +
         ":" + two(static_cast<unsigned>(hms.seconds().count())) + "Z";
}

std::optional<PlistDate> PropertyList::parseDate(std::string_view t) {
  using namespace std::chrono;
  t = text::trim(t);
  // YYYY-MM-DDTHH:MM:SSZ
  if (t.size() != 20 || t[4] != '-' || t[7] != '-' || t[10] != 'T' || t[13] != ':' || t[16] != ':' || t[19] != 'Z')
    return std::nullopt;
  // Parses a fixed-width field; anything not fully consumed as a number, such as "1a", is
  // rejected.
  auto num = [&](std::size_t at, std::size_t len) -> std::optional<int> {
    int v = 0;
    auto part = t.substr(at, len);
    auto [p, ec] = std::from_chars(part.data(), part.data() + part.size(), v);
    if (ec != std::errc() || p != part.data() + part.size()) return std::nullopt;
    return v;
  };
  auto y = num(0, 4), mo = num(5, 2), d = num(8, 2), h = num(11, 2), mi = num(14, 2), s = num(17, 2);
  if (!y || !mo || !d || !h || !mi || !s) return std::nullopt;
  year_month_day ymd{year(*y), month(static_cast<unsigned>(*mo)), day(static_cast<unsigned>(*d))};
  // A seconds field of 60 is accepted and simply carries into the next minute through the sum
  // below.
  if (!ymd.ok() || *h > 23 || *mi > 59 || *s > 60) return std::nullopt;
  // Example: 1970-01-02T00:00:01Z gives 1 * 86400 + 1 = 86401 seconds.
  long long total = static_cast<long long>(sys_days(ymd).time_since_epoch().count()) * 86400 + *h * 3600LL +
                    *mi * 60LL + *s;
  // The clock holds about ±292 years around 1970; further dates clamp to its ends.
  constexpr long long limit = std::numeric_limits<long long>::max() / 1'000'000'000LL;
  // Beyond this limit the seconds multiplied into nanoseconds would overflow a long long, so such
  // dates become the clock's ends.
  if (total <= -limit) return PlistDate::min();
  if (total >= limit) return PlistDate::max();
  return PlistDate(duration_cast<PlistDate::duration>(seconds(total)));
}

namespace {
constexpr char kBase64[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
}

std::string PropertyList::base64Encode(const PlistData& data) {
  std::string out;
  // Four characters per started group of three bytes: 4 bytes reserve (4 + 2) / 3 * 4 = 8.
  out.reserve((data.size() + 2) / 3 * 4);
  for (std::size_t i = 0; i < data.size(); i += 3) {
    // Packs up to three bytes into 24 bits, first byte highest; missing bytes stay zero.
    unsigned n = data[i] << 16;
    if (i + 1 < data.size()) n |= data[i + 1] << 8;
    if (i + 2 < data.size()) n |= data[i + 2];
    out += kBase64[(n >> 18) & 63];
    out += kBase64[(n >> 12) & 63];
    // With one byte left the group yields two characters and two '=', with two bytes three
    // characters and one '='.
    out += i + 1 < data.size() ? kBase64[(n >> 6) & 63] : '=';
    out += i + 2 < data.size() ? kBase64[n & 63] : '=';
  }
  return out;
}

std::optional<PlistData> PropertyList::base64Decode(std::string_view text) {
  PlistData out;
  unsigned buffer = 0;
  int bits = 0;
  bool padding = false;
  for (char c : text) {
    // Whitespace is skipped anywhere, so line-wrapped data decodes.
    if (c == ' ' || c == '\t' || c == '\n' || c == '\r') continue;
    if (c == '=') {
      padding = true;
      continue;
    }
    if (padding) return std::nullopt;  // data after padding
    const char* p = std::strchr(kBase64, c);
    // strchr matches the terminating NUL for '\0', so that character is excluded explicitly.
    if (!p || c == '\0') return std::nullopt;
    // Older bits shift out of the unsigned buffer; only its low bits are read below.
    buffer = (buffer << 6) | static_cast<unsigned>(p - kBase64);
    bits += 6;
    // Each eight accumulated bits yield a byte; fewer than eight left at the end are dropped, so
    // two characters (12 bits) give one byte.
    if (bits >= 8) {
      bits -= 8;
      out.push_back(static_cast<std::uint8_t>((buffer >> bits) & 0xFF));
    }
  }
  return out;
}

// ---- reading

namespace {

bool isBlank(const xmlNode* n) {
  // Comments and processing instructions count as blank, so they may appear between any elements.
  if (n->type == XML_COMMENT_NODE || n->type == XML_PI_NODE) return true;
  if (n->type != XML_TEXT_NODE) return false;
  for (const xmlChar* c = n->content; c && *c; ++c)
    if (*c != ' ' && *c != '\t' && *c != '\n' && *c != '\r') return false;
  return true;
}

std::string name(const xmlNode* n) { return reinterpret_cast<const char*>(n->name); }

// Text content of an element, refusing entity references (never expanded).
std::expected<std::string, IoError> textOf(const xmlNode* element) {
  std::string out;
  // Concatenates every text child; with XML_PARSE_NOCDATA, CDATA already arrives as text.
  for (const xmlNode* c = element->children; c; c = c->next) {
    if (c->type == XML_TEXT_NODE || c->type == XML_CDATA_SECTION_NODE) {
      if (c->content) out += reinterpret_cast<const char*>(c->content);
    } else if (c->type == XML_ENTITY_REF_NODE) {
      return std::unexpected(IoError{"entity references are not allowed in a property list"});
    } else if (c->type != XML_COMMENT_NODE && c->type != XML_PI_NODE) {
      return std::unexpected(IoError{"unexpected element <" + name(c) + "> inside <" + name(element) + ">"});
    }
  }
  return out;
}

// Messages name elements and keys but never quote values: settings files hold
// credentials, and these messages reach the log.
std::expected<PropertyListValue, IoError> readValue(const xmlNode* n, int depth) {
  // Bounds the recursion of readValue at 512 levels of nesting.
  if (depth > 512) return std::unexpected(IoError{"property list nested too deeply"});
  const std::string tag = name(n);
  if (tag == "dict") {
    PlistDictionary dict;
    // Holds the key read by the last <key> until its value element arrives.
    std::optional<std::string> key;
    for (const xmlNode* c = n->children; c; c = c->next) {
      if (isBlank(c)) continue;
      if (c->type != XML_ELEMENT_NODE) return std::unexpected(IoError{"unexpected text inside <dict>"});
      if (name(c) == "key") {
        // Two keys in a row leave the first without a value.
        if (key) return std::unexpected(IoError{"<key> \"" + *key + "\" has no value"});
        auto k = textOf(c);
        if (!k) return std::unexpected(k.error());
        key = std::move(*k);
        continue;
      }
      if (!key) return std::unexpected(IoError{"value without a <key> in <dict>"});
      auto v = readValue(c, depth + 1);
      if (!v) return v;
      // A repeated key keeps the later value.
      dict.insert_or_assign(std::move(*key), std::move(*v));
      key.reset();
    }
    if (key) return std::unexpected(IoError{"<key> \"" + *key + "\" has no value"});
    return PropertyListValue(std::move(dict));
  }
  if (tag == "array") {
    PlistArray array;
    for (const xmlNode* c = n->children; c; c = c->next) {
      if (isBlank(c)) continue;
      if (c->type != XML_ELEMENT_NODE) return std::unexpected(IoError{"unexpected text inside <array>"});
      auto v = readValue(c, depth + 1);
      if (!v) return v;
      array.push_back(std::move(*v));
    }
    return PropertyListValue(std::move(array));
  }
  // The content of <true/> and <false/> is not examined.
  if (tag == "true" || tag == "false") return PropertyListValue(tag == "true");
  auto content = textOf(n);
  if (!content) return std::unexpected(content.error());
  if (tag == "string") return PropertyListValue(std::move(*content));
  if (tag == "integer") {
    if (auto i = text::parseInteger(*content)) return PropertyListValue(*i);
    // Other writers store unsigned 64-bit integers; one past our range is kept
    // as a number rather than making the whole file unreadable.
    const auto t = text::trim(*content);
    // Accepts only signs and digits with at least one digit: 18446744073709551615 fails the
    // integer parse and is kept as a real, while "1.5" or "abc" is an error.
    const bool digits = !t.empty() && t.find_first_not_of("+-0123456789") == std::string_view::npos &&
                        t.find_first_of("0123456789") != std::string_view::npos;
    if (digits)
      if (auto d = text::parseDouble(t)) return PropertyListValue(*d);
    return std::unexpected(IoError{"bad <integer> value"});
  }
  if (tag == "real") {
    if (auto d = text::parseDouble(*content)) return PropertyListValue(*d);
    return std::unexpected(IoError{"bad <real> value"});
  }
  if (tag == "date") {
    if (auto d = PropertyList::parseDate(*content)) return PropertyListValue(*d);
    return std::unexpected(IoError{"bad <date> value"});
  }
  if (tag == "data") {
    if (auto d = PropertyList::base64Decode(*content)) return PropertyListValue(std::move(*d));
    return std::unexpected(IoError{"bad <data>"});
  }
  return std::unexpected(IoError{"unknown element <" + tag + ">"});
}

struct DocFree {
  void operator()(xmlDoc* d) const { xmlFreeDoc(d); }
};

}  // namespace

std::expected<PropertyListValue, IoError> PropertyList::parse(std::string_view xml) {
  // libxml2 takes the length as an int.
  if (xml.size() > static_cast<std::size_t>(std::numeric_limits<int>::max()))
    return std::unexpected(IoError{"property list too large"});
  // No entity substitution, no DTD loading, no network.
  const int options = XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING | XML_PARSE_NOCDATA;
  std::unique_ptr<xmlDoc, DocFree> doc(
      xmlReadMemory(xml.data(), static_cast<int>(xml.size()), nullptr, nullptr, options));
  if (!doc) {
    const xmlError* e = xmlGetLastError();
    std::string why = e && e->message ? std::string(text::trim(e->message)) : "not well-formed XML";
    return std::unexpected(IoError{"not a property list: " + why});
  }
  xmlNode* root = xmlDocGetRootElement(doc.get());
  if (!root) return std::unexpected(IoError{"not a property list: empty document"});
  // A root other than <plist> is read as the value itself.
  if (name(root) != "plist") return readValue(root, 0);  // a bare value is accepted
  const xmlNode* value = nullptr;
  for (const xmlNode* c = root->children; c; c = c->next) {
    if (isBlank(c)) continue;
    if (c->type != XML_ELEMENT_NODE || value) return std::unexpected(IoError{"<plist> must hold exactly one value"});
    value = c;
  }
  // An empty <plist/> yields a None value.
  if (!value) return PropertyListValue();
  return readValue(value, 0);
}

std::expected<PropertyListValue, IoError> PropertyList::readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::unexpected(IoError{"cannot open " + path + ": " + std::strerror(errno)});
  std::ostringstream bytes;
  bytes << in.rdbuf();
  if (in.bad()) return std::unexpected(IoError{"cannot read " + path});
  auto v = parse(bytes.str());
  // Prefixes the file path to the parse message.
  if (!v) return std::unexpected(IoError{path + ": " + v.error().message});
  return v;
}

std::expected<PlistDictionary, IoError> PropertyList::readDictionaryFile(const std::string& path) {
  auto v = readFile(path);
  if (!v) return std::unexpected(v.error());
  // Moves the dictionary out of the parsed value instead of copying it.
  if (auto* d = v->dictionary()) return std::move(*d);
  return std::unexpected(IoError{path + ": the property list is not a dictionary"});
}

// ---- writing

namespace {

// Text fit for XML 1.0: invalid UTF-8 and control characters other than tab,
// line feed and return become U+FFFD, so the file always reads back.
void appendEscaped(std::string& out, std::string_view s) {
  static constexpr std::string_view kReplacement = "\xEF\xBF\xBD";
  std::size_t i = 0;
  while (i < s.size()) {
    auto c = static_cast<unsigned char>(s[i]);
    if (c < 0x80) {
      switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '\t':
        case '\n': out += static_cast<char>(c); break;
        // Written as a character reference because XML parsers turn a literal return into a line
        // feed on reading.
        case '\r': out += "&#13;"; break;
        default:
          if (c < 0x20)
            out += kReplacement;
          else
            out += static_cast<char>(c);
      }
      ++i;
      continue;
    }
    // Lead bytes below 0xC2 (continuation bytes and the overlong-only C0 and C1) give length 0 and
    // are replaced.
    int len = c >= 0xF0 && c <= 0xF4 ? 4 : c >= 0xE0 ? 3 : c >= 0xC2 && c < 0xE0 ? 2 : 0;
    // A sequence cut off by the end of the text is replaced.
    bool ok = len > 0 && i + len <= s.size();
    char32_t cp = 0;
    if (ok) {
      cp = c & (len == 2 ? 0x1F : len == 3 ? 0x0F : 0x07);
      for (int k = 1; k < len; ++k) {
        auto cc = static_cast<unsigned char>(s[i + k]);
        if ((cc & 0xC0) != 0x80) {
          ok = false;
          break;
        }
        cp = (cp << 6) | (cc & 0x3F);
      }
    }
    if (ok) {
      // Rejects overlong forms, such as E0 80 80 decoding to 0, below 0x800, plus surrogates and
      // U+FFFE and U+FFFF, which XML 1.0 does not allow.
      const char32_t minimum = len == 2 ? 0x80 : len == 3 ? 0x800 : 0x10000;
      ok = cp >= minimum && cp <= 0x10FFFF && !(cp >= 0xD800 && cp <= 0xDFFF) && cp != 0xFFFE && cp != 0xFFFF;
    }
    if (ok) {
      out.append(s.substr(i, static_cast<std::size_t>(len)));
      i += static_cast<std::size_t>(len);
    } else {
      out += kReplacement;
      // Only one byte is replaced; the bytes after it are examined again as possible lead bytes.
      ++i;
    }
  }
}

void writeValue(std::string& out, const PropertyListValue& v, int indent) {
  std::string pad(static_cast<std::size_t>(indent), '\t');
  using T = PropertyListValue::Type;
  switch (v.type()) {
    // A None value inside an array, or at the root, is written as an empty string.
    case T::None: out += pad + "<string></string>\n"; break;  // nothing to write; keeps the file readable
    case T::Boolean: out += pad + (v.boolValue() ? "<true/>\n" : "<false/>\n"); break;
    case T::Integer: out += pad + "<integer>" + text::formatInteger(v.integerValue()) + "</integer>\n"; break;
    case T::Real: out += pad + "<real>" + text::formatShortest(v.realValue()) + "</real>\n"; break;
    case T::String:
      out += pad + "<string>";
      appendEscaped(out, *v.string());
      out += "</string>\n";
      break;
    case T::Date: out += pad + "<date>" + PropertyList::formatDate(*v.date()) + "</date>\n"; break;
    case T::Data: out += pad + "<data>" + PropertyList::base64Encode(*v.data()) + "</data>\n"; break;
    case T::Array:
      if (v.array()->empty()) {
        out += pad + "<array/>\n";
        break;
      }
      out += pad + "<array>\n";
      for (auto& e : *v.array()) writeValue(out, e, indent + 1);
      out += pad + "</array>\n";
      break;
    case T::Dictionary:
      if (v.dictionary()->empty()) {
        out += pad + "<dict/>\n";
        break;
      }
      out += pad + "<dict>\n";
      // std::map iterates in key order, so the output order is sorted by key.
      for (auto& [k, e] : *v.dictionary()) {
        // A dictionary whose entries are all None still writes an open and close tag with nothing
        // between.
        if (e.isNone()) continue;  // an absent value is no entry
        out += pad + "\t<key>";
        appendEscaped(out, k);
        out += "</key>\n";
        writeValue(out, e, indent + 1);
      }
      out += pad + "</dict>\n";
      break;
  }
}

}  // namespace

std::string PropertyList::serialize(const PropertyListValue& value) {
  std::string out = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n";
  writeValue(out, value, 0);
  out += "</plist>\n";
  return out;
}

std::expected<void, IoError> writeFileAtomically(const std::string& path, std::string_view bytes) {
  namespace fs = std::filesystem;
  fs::path target(path);
  fs::path folder = target.has_parent_path() ? target.parent_path() : fs::path(".");
  // The temporary file lives in the target's folder so the rename stays on one file system:
  // "a/b.plist" gives "a/.b.plist.XXXXXX", whose X's mkstemp replaces.
  std::string pattern = (folder / ("." + target.filename().string() + ".XXXXXX")).string();
  int fd = ::mkstemp(pattern.data());
  if (fd < 0) return std::unexpected(IoError{"cannot create a temporary file in " + folder.string() + ": " + std::strerror(errno)});
  auto fail = [&](const std::string& what) {
    // errno is saved before close and unlink can change it.
    int err = errno;
    ::close(fd);
    ::unlink(pattern.c_str());
    return std::unexpected(IoError{what + " " + path + ": " + std::strerror(err)});
  };
  std::size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      // An interrupted write is retried; short writes continue from the bytes already written.
      if (errno == EINTR) continue;
      return fail("cannot write");
    }
    done += static_cast<std::size_t>(n);
  }
  // Flushing before the rename means the name never points at a file whose data is not yet on
  // disk.
  if (::fsync(fd) != 0) return fail("cannot flush");
  if (::close(fd) != 0) {
    int err = errno;
    ::unlink(pattern.c_str());
    return std::unexpected(IoError{"cannot close " + path + ": " + std::strerror(err)});
  }
  // rename replaces an existing target in one step on POSIX.
  if (::rename(pattern.c_str(), path.c_str()) != 0) {
    int err = errno;
    ::unlink(pattern.c_str());
    return std::unexpected(IoError{"cannot replace " + path + ": " + std::strerror(err)});
  }
  return {};
}

std::expected<void, IoError> PropertyList::writeFile(const PropertyListValue& value, const std::string& path) {
  return writeFileAtomically(path, serialize(value));
}

}  // namespace velto
