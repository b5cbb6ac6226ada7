/*
 * Builds predicates and evaluates them against managed objects, and folds text for the
 * comparisons. The factory functions fill a Predicate's kind, key path, values, options and
 * children. evaluate handles Not, And and Or by recursing into the children. Every other kind
 * reads the key path once with valueAtKeyPath and compares that value through compareValues, or
 * through foldText on both sides for text. foldText converts UTF-8 to UTF-16 for ICU, optionally
 * folds case and strips non-spacing marks after NFD decomposition, then converts back.
 */
#include "platform/store/Predicate.h"

#include <unicode/uchar.h>
#include <unicode/unorm2.h>
#include <unicode/ustring.h>
#include <unicode/utf8.h>

#include <algorithm>

#include "platform/store/ObjectContext.h"

namespace velto::store {

std::string foldText(std::string_view text, CompareOptions options) {
  // With neither option set the text is returned as is, without a round trip through ICU.
  if (!options.caseInsensitive && !options.diacriticInsensitive) return std::string(text);
  UErrorCode status = U_ZERO_ERROR;
  // UTF-8 never needs more UTF-16 units than it has bytes, so text.size() + 1 is room enough; the
  // lenient converter replaces malformed bytes instead of failing.
  std::u16string src(text.size() + 1, u'\0');
  int32_t srcLen = 0;
  u_strFromUTF8Lenient(reinterpret_cast<UChar*>(src.data()), static_cast<int32_t>(src.size()), &srcLen,
                       text.data(), static_cast<int32_t>(text.size()), &status);
  // On any conversion failure the input comes back unfolded, so the comparison falls back to exact
  // text.
  if (U_FAILURE(status)) return std::string(text);
  src.resize(static_cast<std::size_t>(srcLen));
  std::u16string work = src;
  if (options.caseInsensitive) {
    // Case folding can lengthen a string, so the buffer is three times the input; if folding
    // fails, work keeps the unfolded text.
    std::u16string out(work.size() * 3 + 1, u'\0');
    status = U_ZERO_ERROR;
    int32_t n = u_strFoldCase(reinterpret_cast<UChar*>(out.data()), static_cast<int32_t>(out.size()),
                              reinterpret_cast<const UChar*>(work.data()), static_cast<int32_t>(work.size()),
                              U_FOLD_CASE_DEFAULT, &status);
    if (U_SUCCESS(status)) work.assign(out.data(), static_cast<std::size_t>(n));
  }
  if (options.diacriticInsensitive) {
    status = U_ZERO_ERROR;
    // NFD splits a precomposed letter such as "é" into "e" plus a combining acute; dropping each
    // U_NON_SPACING_MARK then leaves "e".
    const UNormalizer2* nfd = unorm2_getNFDInstance(&status);
    if (U_SUCCESS(status)) {
      std::u16string out(work.size() * 4 + 1, u'\0');
      int32_t n = unorm2_normalize(nfd, reinterpret_cast<const UChar*>(work.data()),
                                   static_cast<int32_t>(work.size()), reinterpret_cast<UChar*>(out.data()),
                                   static_cast<int32_t>(out.size()), &status);
      if (U_SUCCESS(status)) {
        out.resize(static_cast<std::size_t>(n));
        std::u16string kept;
        for (std::size_t i = 0; i < out.size();) {
          UChar32 c;
          U16_NEXT(out.data(), i, out.size(), c);
          if (u_charType(c) == U_NON_SPACING_MARK) continue;
          // Code points above 0xFFFF are written back as a surrogate pair.
          if (c > 0xFFFF) {
            kept.push_back(static_cast<char16_t>(U16_LEAD(c)));
            kept.push_back(static_cast<char16_t>(U16_TRAIL(c)));
          } else {
            kept.push_back(static_cast<char16_t>(c));
          }
        }
        work = std::move(kept);
      }
    }
  }
  // Each UTF-16 unit becomes at most three UTF-8 bytes, which sets the buffer size.
  std::string result(work.size() * 3 + 1, '\0');
  int32_t outLen = 0;
  status = U_ZERO_ERROR;
  u_strToUTF8(result.data(), static_cast<int32_t>(result.size()), &outLen,
              reinterpret_cast<const UChar*>(work.data()), static_cast<int32_t>(work.size()), &status);
  if (U_FAILURE(status)) return std::string(text);
  result.resize(static_cast<std::size_t>(outLen));
  return result;
}

Value valueAtKeyPath(const ManagedObject& object, std::string_view keyPath) {
  std::string_view rest = keyPath;
  // A leading "SELF." names the object itself and is dropped.
  if (rest.starts_with("SELF.")) rest.remove_prefix(5);
  const ManagedObject* current = &object;
  // object() returns a shared_ptr; hold keeps each intermediate object alive while current points
  // at it.
  std::shared_ptr<ManagedObject> hold;
  // For "portfolio.portfolioName", "portfolio" must be a relationship and is followed, then
  // "portfolioName" is read with value(). A middle segment that is not a relationship, or an empty
  // to-one, yields an empty Value.
  while (true) {
    auto dot = rest.find('.');
    std::string key(rest.substr(0, dot));
    if (dot == std::string_view::npos) return current->value(key);
    if (!current->entity().relationship(key)) return {};
    hold = current->object(key);
    if (!hold) return {};
    current = hold.get();
    rest.remove_prefix(dot + 1);
  }
}

// Declares a local Predicate p of the given kind, which the calling factory then fills and
// returns.
#define VELTO_PRED(kindName) \
  Predicate p;                \
  p.kind_ = Kind::kindName

// A default Predicate has Kind::True and matches every object.
Predicate Predicate::always() { return Predicate(); }

Predicate Predicate::equals(std::string keyPath, Value value, CompareOptions o) {
  VELTO_PRED(Equal);
  p.keyPath_ = std::move(keyPath);
  p.values_ = {std::move(value)};
  p.options_ = o;
  return p;
}

Predicate Predicate::notEquals(std::string keyPath, Value value, CompareOptions o) {
  // Built through equals so that key path, value and options are filled the same way; only the
  // kind changes. contains, beginsWith, endsWith, lessThan and greaterThan reuse equals the same
  // way.
  Predicate p = equals(std::move(keyPath), std::move(value), o);
  p.kind_ = Kind::NotEqual;
  return p;
}

// In takes no CompareOptions: its candidates are matched with compareValues, never folded.
Predicate Predicate::in(std::string keyPath, std::vector<Value> values) {
  VELTO_PRED(In);
  p.keyPath_ = std::move(keyPath);
  p.values_ = std::move(values);
  return p;
}

Predicate Predicate::contains(std::string keyPath, std::string text, CompareOptions o) {
  Predicate p = equals(std::move(keyPath), std::move(text), o);
  p.kind_ = Kind::Contains;
  return p;
}

Predicate Predicate::beginsWith(std::string keyPath, std::string text, CompareOptions o) {
  Predicate p = equals(std::move(keyPath), std::move(text), o);
  p.kind_ = Kind::BeginsWith;
  return p;
}

Predicate Predicate::endsWith(std::string keyPath, std::string text, CompareOptions o) {
  Predicate p = equals(std::move(keyPath), std::move(text), o);
  p.kind_ = Kind::EndsWith;
  return p;
}

// Ordering comparisons get default options, so the options are not used on this path.
Predicate Predicate::lessThan(std::string keyPath, Value value) {
  Predicate p = equals(std::move(keyPath), std::move(value));
  p.kind_ = Kind::Less;
  return p;
}

Predicate Predicate::greaterThan(std::string keyPath, Value value) {
  Predicate p = equals(std::move(keyPath), std::move(value));
  p.kind_ = Kind::Greater;
  return p;
}

// A Not predicate always has exactly one child, which evaluate reads with front().
Predicate Predicate::negate(Predicate inner) {
  VELTO_PRED(Not);
  p.children_ = {std::move(inner)};
  return p;
}

// With no children the And predicate evaluates to true (std::all_of on an empty range).
Predicate Predicate::allOf(std::vector<Predicate> ps) {
  VELTO_PRED(And);
  p.children_ = std::move(ps);
  return p;
}

// With no children the Or predicate evaluates to false (std::any_of on an empty range).
Predicate Predicate::anyOf(std::vector<Predicate> ps) {
  VELTO_PRED(Or);
  p.children_ = std::move(ps);
  return p;
}

#undef VELTO_PRED

bool Predicate::evaluate(const ManagedObject& object) const {
  switch (kind_) {
    case Kind::True: return true;
    case Kind::Not: return !children_.front().evaluate(object);
    case Kind::And:
      return std::all_of(children_.begin(), children_.end(), [&](const Predicate& c) { return c.evaluate(object); });
    case Kind::Or:
      return std::any_of(children_.begin(), children_.end(), [&](const Predicate& c) { return c.evaluate(object); });
    default: break;
  }
  // Only leaf kinds reach here; the key path is read once for the whole comparison.
  Value v = valueAtKeyPath(object, keyPath_);
  // Two strings are compared after folding with this predicate's options; any other pair goes to
  // compareValues.
  auto textEq = [&](const Value& a, const Value& b) {
    auto sa = std::get_if<std::string>(&a);
    auto sb = std::get_if<std::string>(&b);
    if (sa && sb) return foldText(*sa, options_) == foldText(*sb, options_);
    return compareValues(a, b) == 0;
  };
  switch (kind_) {
    case Kind::Equal: return textEq(v, values_.front());
    case Kind::NotEqual: return !textEq(v, values_.front());
    case Kind::In:
      return std::any_of(values_.begin(), values_.end(), [&](const Value& c) { return compareValues(v, c) == 0; });
    // An absent (null) value fails both orderings instead of sorting before or after the bound.
    case Kind::Less: return !isNull(v) && compareValues(v, values_.front()) < 0;
    case Kind::Greater: return !isNull(v) && compareValues(v, values_.front()) > 0;
    default: break;
  }
  auto s = std::get_if<std::string>(&v);
  if (!s) return false;  // text operators are false on absent or non-text values
  std::string hay = foldText(*s, options_);
  // values_.front() holds a string here, since the text factories pass a std::string into equals.
  std::string needle = foldText(std::get<std::string>(values_.front()), options_);
  switch (kind_) {
    // An empty needle matches every text value: find returns 0 and starts_with and ends_with are
    // true.
    case Kind::Contains: return hay.find(needle) != std::string::npos;
    case Kind::BeginsWith: return hay.starts_with(needle);
    case Kind::EndsWith: return hay.ends_with(needle);
    default: return false;
  }
}

}  // namespace velto::store
