/*
 * Turns the archiver's numbered objects into line-based text and parses that text back for
 * decoding. KeyedArchiver::text writes a magic line, the root value and an object count, then each
 * object's class name, field count and one key/value line per field. KeyedUnarchiver::fromText
 * reads the same layout with Reader and rejects any deviation, giving the byte offset where
 * parsing stopped. Decode methods read fields of the object on top of the unarchiver's stack,
 * return a fallback on a mismatch, and record the first mismatch through fail.
 */
#include "MachineLearning/base/KeyedArchive.h"

#include <charconv>
#include <cmath>
#include <limits>

#include "platform/core/Format.h"

namespace velto {

namespace {

// The first line of every archive; fromText rejects text that does not start with it.
constexpr std::string_view kMagic = "velto-keyed-archive 1";
// Limit on array nesting in Reader::value, so a deeply nested text fails instead of exhausting the
// call stack.
constexpr int kMaxDepth = 256;

// Length-prefixed so the body may hold spaces, newlines or any bytes: ab c becomes s4:ab c, which
// Reader::stringBody reads back by its count.
void writeString(std::string& out, std::string_view s) {
  out += 's';
  out += std::to_string(s.size());
  out += ':';
  out += s;
}

// One letter tags each kind (n, t, f, i, d, s, a, r) and is followed directly by its body; for
// example an array holding 1 and x becomes a2 i1 s1:x e, with each element preceded by a space and
// the array closed by e.
void writeValue(std::string& out, const ArchiveValue& value) {
  struct Visitor {
    std::string& out;
    void operator()(std::monostate) const { out += 'n'; }
    void operator()(bool b) const { out += b ? 't' : 'f'; }
    void operator()(std::int64_t i) const {
      out += 'i';
      out += std::to_string(i);
    }
    // NaN and the infinities are spelled as words, which Reader::value recognises before it hands
    // any other word to parseDouble.
    void operator()(double d) const {
      out += 'd';
      if (std::isnan(d))
        out += "nan";
      else if (std::isinf(d))
        out += d > 0 ? "inf" : "-inf";
      else
        out += text::formatShortest(d);
    }
    void operator()(const std::string& s) const { writeString(out, s); }
    void operator()(const ArchiveValue::Array& a) const {
      out += 'a';
      out += std::to_string(a.size());
      for (const auto& v : a) {
        out += ' ';
        writeValue(out, v);
      }
      out += " e";
    }
    void operator()(ArchiveRef r) const {
      out += 'r';
      out += std::to_string(r.id);
    }
  };
  std::visit(Visitor{out}, value.data);
}

// Reads the archive text; every step checks the bounds of the text.
class Reader {
 public:
  // Holds a view, so the text must outlive the Reader; pos_ only moves forward.
  explicit Reader(std::string_view text) : text_(text) {}

  void skipBlanks() {
    while (pos_ < text_.size() && (text_[pos_] == ' ' || text_[pos_] == '\n' || text_[pos_] == '\t' || text_[pos_] == '\r'))
      ++pos_;
  }
  // Blanks before the word are skipped, and on a mismatch the position does not advance past them
  // into the word.
  bool literal(std::string_view word) {
    skipBlanks();
    if (text_.substr(pos_, word.size()) != word) return false;
    pos_ += word.size();
    return true;
  }
  // Leading blanks are skipped here, but from_chars itself accepts no blanks and no plus sign.
  bool integer(std::int64_t& out) {
    skipBlanks();
    auto [p, ec] = std::from_chars(text_.data() + pos_, text_.data() + text_.size(), out);
    if (ec != std::errc()) return false;
    pos_ = static_cast<std::size_t>(p - text_.data());
    return true;
  }
  bool string(std::string& out) {
    skipBlanks();
    if (pos_ >= text_.size() || text_[pos_] != 's') return false;
    ++pos_;
    return stringBody(out);
  }
  // Reads count:bytes after the s tag; the count is checked against the remaining text before
  // copying, so s9:abc fails instead of reading past the end.
  bool stringBody(std::string& out) {
    std::int64_t n = 0;
    auto [p, ec] = std::from_chars(text_.data() + pos_, text_.data() + text_.size(), n);
    if (ec != std::errc() || n < 0) return false;
    pos_ = static_cast<std::size_t>(p - text_.data());
    if (pos_ >= text_.size() || text_[pos_] != ':') return false;
    ++pos_;
    if (static_cast<std::size_t>(n) > text_.size() - pos_) return false;
    out.assign(text_.substr(pos_, static_cast<std::size_t>(n)));
    pos_ += static_cast<std::size_t>(n);
    return true;
  }
  // Bodies follow their tag letter with no blanks in between, since parsing resumes right after
  // the tag.
  bool value(ArchiveValue& out, int depth) {
    if (depth > kMaxDepth) return false;
    skipBlanks();
    if (pos_ >= text_.size()) return false;
    const char tag = text_[pos_++];
    switch (tag) {
      case 'n': out = {}; return true;
      case 't': out = ArchiveValue(true); return true;
      case 'f': out = ArchiveValue(false); return true;
      case 'i': {
        std::int64_t i = 0;
        auto [p, ec] = std::from_chars(text_.data() + pos_, text_.data() + text_.size(), i);
        if (ec != std::errc()) return false;
        pos_ = static_cast<std::size_t>(p - text_.data());
        out = ArchiveValue(i);
        return true;
      }
      case 'd': {
        // A double runs up to the next space or newline, which is how writeValue separates it from
        // what follows.
        std::size_t end = pos_;
        while (end < text_.size() && text_[end] != ' ' && text_[end] != '\n') ++end;
        const std::string_view word = text_.substr(pos_, end - pos_);
        pos_ = end;
        if (word == "nan") out = ArchiveValue(std::numeric_limits<double>::quiet_NaN());
        else if (word == "inf") out = ArchiveValue(std::numeric_limits<double>::infinity());
        else if (word == "-inf") out = ArchiveValue(-std::numeric_limits<double>::infinity());
        else {
          auto d = text::parseDouble(word);
          if (!d) return false;
          out = ArchiveValue(*d);
        }
        return true;
      }
      case 's': {
        std::string s;
        if (!stringBody(s)) return false;
        out = ArchiveValue(std::move(s));
        return true;
      }
      case 'a': {
        std::int64_t n = 0;
        auto [p, ec] = std::from_chars(text_.data() + pos_, text_.data() + text_.size(), n);
        // Each element takes at least one byte, so a count above the text length can never be met;
        // refusing it early also keeps reserve from allocating for it.
        if (ec != std::errc() || n < 0 || static_cast<std::size_t>(n) > text_.size()) return false;
        pos_ = static_cast<std::size_t>(p - text_.data());
        ArchiveValue::Array array;
        array.reserve(static_cast<std::size_t>(n));
        for (std::int64_t k = 0; k < n; ++k) {
          ArchiveValue element;
          if (!value(element, depth + 1)) return false;
          array.push_back(std::move(element));
        }
        // The closing e must follow exactly n elements, otherwise the array is malformed.
        if (!literal("e")) return false;
        out = ArchiveValue(std::move(array));
        return true;
      }
      case 'r': {
        std::int64_t id = 0;
        auto [p, ec] = std::from_chars(text_.data() + pos_, text_.data() + text_.size(), id);
        // Any integer is accepted here; objectFromValue later checks that the id names an existing
        // object.
        if (ec != std::errc()) return false;
        pos_ = static_cast<std::size_t>(p - text_.data());
        out = ArchiveValue(ArchiveRef{id});
        return true;
      }
      default: return false;
    }
  }
  bool atEnd() {
    skipBlanks();
    return pos_ >= text_.size();
  }
  std::size_t position() const { return pos_; }

 private:
  std::string_view text_;
  std::size_t pos_ = 0;
};

}  // namespace

void KeyedArchiver::put(std::string_view key, ArchiveValue value) {
  if (stack_.empty()) return;  // keys belong to an object being written
  // Writes into the object that is currently encoding itself, at the top of the stack.
  objects_[static_cast<std::size_t>(stack_.back())].fields.set(std::string(key), std::move(value));
}

void KeyedArchiver::encodeDoubleArray(const std::vector<double>& values, std::string_view key) {
  ArchiveValue::Array array;
  array.reserve(values.size());
  for (double v : values) array.emplace_back(v);
  put(key, ArchiveValue(std::move(array)));
}

void KeyedArchiver::encodeStringArray(const std::vector<std::string>& values, std::string_view key) {
  ArchiveValue::Array array;
  array.reserve(values.size());
  for (const auto& v : values) array.emplace_back(v);
  put(key, ArchiveValue(std::move(array)));
}

void KeyedArchiver::encodeStringPairs(const std::vector<std::pair<std::string, std::string>>& pairs,
                                      std::string_view key) {
  ArchiveValue::Array array;
  // Flattened to alternate keys and values: {(a,1),(b,2)} becomes [a,1,b,2], which
  // decodeStringPairs splits back.
  array.reserve(pairs.size() * 2);
  for (const auto& [k, v] : pairs) {
    array.emplace_back(k);
    array.emplace_back(v);
  }
  put(key, ArchiveValue(std::move(array)));
}

std::string KeyedArchiver::text() const {
  std::string out(kMagic);
  out += "\nroot ";
  writeValue(out, root_);
  // The object and field counts tell the reader how many lines follow, so keys and values need no
  // terminator.
  out += "\nobjects " + std::to_string(objects_.size()) + "\n";
  for (const auto& object : objects_) {
    out += "object ";
    writeString(out, object.className);
    out += ' ';
    out += std::to_string(object.fields.size());
    out += '\n';
    for (const auto& [key, value] : object.fields) {
      writeString(out, key);
      out += ' ';
      writeValue(out, value);
      out += '\n';
    }
  }
  return out;
}

std::expected<KeyedUnarchiver, std::string> KeyedUnarchiver::fromText(std::string_view text) {
  Reader reader(text);
  // Every error names the part that failed and gives the reader's byte offset at that point.
  auto bad = [&](std::string_view what) {
    return std::unexpected("Malformed keyed archive (" + std::string(what) + " at byte " +
                           std::to_string(reader.position()) + ")");
  };
  if (!reader.literal(kMagic)) return bad("not a keyed archive");
  KeyedUnarchiver out;
  if (!reader.literal("root") || !reader.value(out.root_, 0)) return bad("root");
  std::int64_t count = 0;
  // The count is bounded by the text length before reserve, because each object needs several
  // bytes of text.
  if (!reader.literal("objects") || !reader.integer(count) || count < 0 ||
      static_cast<std::size_t>(count) > text.size())
    return bad("object count");
  out.objects_.reserve(static_cast<std::size_t>(count));
  for (std::int64_t k = 0; k < count; ++k) {
    ArchivedObject object;
    std::int64_t fields = 0;
    if (!reader.literal("object") || !reader.string(object.className) || !reader.integer(fields) || fields < 0)
      return bad("object header");
    for (std::int64_t f = 0; f < fields; ++f) {
      std::string key;
      ArchiveValue value;
      if (!reader.string(key) || !reader.value(value, 0)) return bad("field");
      object.fields.set(key, std::move(value));
    }
    out.objects_.push_back(std::move(object));
  }
  // Anything but blanks after the last object makes the whole archive invalid.
  if (!reader.atEnd()) return bad("trailing text");
  // One slot per object, empty until objectFromValue first decodes that object; later references
  // reuse the slot.
  out.decoded_.resize(out.objects_.size());
  return out;
}

// A stored null counts as absent, so decoders return their fallback; with no object being decoded,
// such as before decodeRoot, every key is absent.
const ArchiveValue* KeyedUnarchiver::valueForKey(std::string_view key) const {
  if (stack_.empty()) return nullptr;
  const ArchiveValue* v = objects_[stack_.back()].fields.find(std::string(key));
  return (v && !v->isNull()) ? v : nullptr;
}

bool KeyedUnarchiver::decodeBool(std::string_view key, bool fallback) {
  const ArchiveValue* v = valueForKey(key);
  if (!v) return fallback;
  // An integer is also accepted as a truth value, with nonzero meaning true.
  if (const auto* b = std::get_if<bool>(&v->data)) return *b;
  if (const auto* i = std::get_if<std::int64_t>(&v->data)) return *i != 0;
  // fail keeps only the first failure; the caller still gets the fallback.
  fail("a truth value was expected for " + std::string(key));
  return fallback;
}

std::int64_t KeyedUnarchiver::decodeInt(std::string_view key, std::int64_t fallback) {
  const ArchiveValue* v = valueForKey(key);
  if (!v) return fallback;
  if (const auto* i = std::get_if<std::int64_t>(&v->data)) return *i;
  // A bool decodes as 1 or 0.
  if (const auto* b = std::get_if<bool>(&v->data)) return *b ? 1 : 0;
  fail("an integer was expected for " + std::string(key));
  return fallback;
}

double KeyedUnarchiver::decodeDouble(std::string_view key, double fallback) {
  const ArchiveValue* v = valueForKey(key);
  if (!v) return fallback;
  if (const auto* d = std::get_if<double>(&v->data)) return *d;
  // An integer is widened to double, so i3 reads as 3.0.
  if (const auto* i = std::get_if<std::int64_t>(&v->data)) return static_cast<double>(*i);
  fail("a number was expected for " + std::string(key));
  return fallback;
}

std::string KeyedUnarchiver::decodeString(std::string_view key) {
  const ArchiveValue* v = valueForKey(key);
  if (!v) return {};
  if (const auto* s = std::get_if<std::string>(&v->data)) return *s;
  fail("a text was expected for " + std::string(key));
  return {};
}

// The elements of an array value, each converted by take (false: wrong kind).
template <class T, class Take>
std::vector<T> KeyedUnarchiver::decodeArray(std::string_view key, const char* what, Take take) {
  std::vector<T> out;
  const ArchiveValue* v = valueForKey(key);
  if (!v) return out;
  const auto* array = std::get_if<ArchiveValue::Array>(&v->data);
  if (!array) {
    fail("an array was expected for " + std::string(key));
    return out;
  }
  out.reserve(array->size());
  for (const auto& e : *array) {
    T value{};
    // One element of the wrong kind discards the whole array and returns it empty, after recording
    // the failure.
    if (!take(e, value)) {
      fail(std::string(what) + " were expected for " + std::string(key));
      return {};
    }
    out.push_back(std::move(value));
  }
  return out;
}

std::vector<double> KeyedUnarchiver::decodeDoubleArray(std::string_view key) {
  return decodeArray<double>(key, "numbers", [](const ArchiveValue& e, double& out) {
    if (const auto* d = std::get_if<double>(&e.data)) out = *d;
    else if (const auto* i = std::get_if<std::int64_t>(&e.data)) out = static_cast<double>(*i);
    else return false;
    return true;
  });
}

std::vector<std::string> KeyedUnarchiver::decodeStringArray(std::string_view key) {
  return decodeArray<std::string>(key, "texts", [](const ArchiveValue& e, std::string& out) {
    const auto* s = std::get_if<std::string>(&e.data);
    if (!s) return false;
    out = *s;
    return true;
  });
}

std::vector<std::pair<std::string, std::string>> KeyedUnarchiver::decodeStringPairs(std::string_view key) {
  std::vector<std::pair<std::string, std::string>> out;
  auto flat = decodeStringArray(key);
  // If the array was missing or already failed, flat is empty and so are the pairs; an odd count
  // such as 3 cannot be split into pairs.
  if (flat.size() % 2 != 0) {
    fail("pairs of texts were expected for " + std::string(key));
    return out;
  }
  for (std::size_t i = 0; i < flat.size(); i += 2) out.emplace_back(std::move(flat[i]), std::move(flat[i + 1]));
  return out;
}

}  // namespace velto
