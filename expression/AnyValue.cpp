/*
 * Defines the type descriptions and the value representation used by the typed expression layer.
 * AnyType describes a kind, with nested element and key types for containers, optionals, ranges
 * and type values, and prints itself as names such as Array<Int> or Optional<Any>. NumberObject
 * converts between its signed, unsigned and floating forms with saturation. Each AnyValue factory
 * starts from the default constructor and sets a kind plus the fields that kind reads. Strings,
 * arrays and entries sit behind shared pointers to const, which sharesStorageWith compares.
 * characterBounds splits a UTF-8 byte range into character spans.
 */
#include "expression/AnyValue.h"

#include <cmath>

#include "expression/Unicode.h"

namespace velto::expr {

// ---- types ----

AnyType AnyType::anyType() {
  // A type with any set equals only another any type, whatever its other fields hold.
  AnyType t;
  t.any = true;
  return t;
}

AnyType AnyType::of(AnyKind kind) {
  AnyType t;
  t.kind = kind;
  return t;
}

// The element type is held through a shared pointer to const, so a type can nest another AnyType
// to any depth.
AnyType AnyType::arrayOf(AnyType element, AnyKind kind) {
  AnyType t = of(kind);
  t.element = std::make_shared<const AnyType>(std::move(element));
  return t;
}

AnyType AnyType::optionalOf(AnyType wrapped) {
  AnyType t = of(AnyKind::optional);
  t.element = std::make_shared<const AnyType>(std::move(wrapped));
  return t;
}

// Dictionaries keep the key type in key and the value type in element; text and operator== read
// them that way.
AnyType AnyType::dictionaryOf(AnyType key, AnyType value) {
  AnyType t = of(AnyKind::dictionary);
  t.key = std::make_shared<const AnyType>(std::move(key));
  t.element = std::make_shared<const AnyType>(std::move(value));
  return t;
}

AnyType AnyType::rangeOf(AnyKind kind, AnyType bound) {
  AnyType t = of(kind);
  t.element = std::make_shared<const AnyType>(std::move(bound));
  return t;
}

bool AnyType::operator==(const AnyType& o) const {
  // Two types are equal when both are Any, or when kind, name and the nested element and key types
  // all match. An absent nested type equals only another absent one, so an array type with no
  // element differs from Array<Any>, even though text prints both as Array<Any>.
  if (any != o.any) return false;
  if (any) return true;
  if (kind != o.kind || name != o.name) return false;
  auto same = [](const std::shared_ptr<const AnyType>& a, const std::shared_ptr<const AnyType>& b) {
    if (!a || !b) return !a && !b;
    return *a == *b;
  };
  return same(element, o.element) && same(key, o.key);
}

std::string AnyType::text() const {
  if (any) return "Any";
  // Absent nested types print as Any, so a dictionary type with no key or element type prints as
  // Dictionary<Any, Any>.
  auto arg = [](const std::shared_ptr<const AnyType>& t) { return t ? t->text() : std::string("Any"); };
  switch (kind) {
    case AnyKind::optional: return "Optional<" + arg(element) + ">";
    case AnyKind::null: return "NSNull";
    case AnyKind::double_: return "Double";
    case AnyKind::float_: return "Float";
    case AnyKind::cgFloat: return "CGFloat";
    case AnyKind::int8: return "Int8";
    case AnyKind::int16: return "Int16";
    case AnyKind::int32: return "Int32";
    case AnyKind::int64: return "Int64";
    case AnyKind::int_: return "Int";
    case AnyKind::uint8: return "UInt8";
    case AnyKind::uint16: return "UInt16";
    case AnyKind::uint32: return "UInt32";
    case AnyKind::uint64: return "UInt64";
    case AnyKind::uint_: return "UInt";
    case AnyKind::boolean: return "Bool";
    case AnyKind::numberObject: return "NSNumber";
    case AnyKind::string: return "String";
    case AnyKind::substring: return "Substring";
    case AnyKind::stringObject: return "NSString";
    case AnyKind::character: return "Character";
    case AnyKind::stringIndex: return "String.Index";
    case AnyKind::array: return "Array<" + arg(element) + ">";
    case AnyKind::arraySlice: return "ArraySlice<" + arg(element) + ">";
    case AnyKind::arrayObject: return "NSArray";
    case AnyKind::dictionary: return "Dictionary<" + arg(key) + ", " + arg(element) + ">";
    case AnyKind::dictionaryObject: return "NSDictionary";
    case AnyKind::closedRange: return "ClosedRange<" + arg(element) + ">";
    case AnyKind::halfOpenRange: return "Range<" + arg(element) + ">";
    case AnyKind::rangeThrough: return "PartialRangeThrough<" + arg(element) + ">";
    case AnyKind::rangeUpTo: return "PartialRangeUpTo<" + arg(element) + ">";
    case AnyKind::rangeFrom: return "PartialRangeFrom<" + arg(element) + ">";
    case AnyKind::typedFunction: return "([Any]) throws -> Any";
    case AnyKind::numericFunction: return "([Double]) throws -> Double";
    case AnyKind::type: return arg(element) + ".Type";
    case AnyKind::tuple: return "(Any, ...)";
    case AnyKind::rawRepresentable:
    // Raw-representable and opaque values print by their stored name. The return after the switch
    // covers an enum value outside the listed cases.
    case AnyKind::other: return name;
  }
  return name;
}

// ---- number objects ----

double NumberObject::doubleValue() const {
  // Each getter reads the field that matches rep. Converting an integer to double rounds
  // magnitudes beyond 2^53.
  switch (rep) {
    case Rep::signedInt: return static_cast<double>(i);
    case Rep::unsignedInt: return static_cast<double>(u);
    case Rep::floating: return d;
  }
  return d;
}

std::int64_t NumberObject::int64Value() const {
  switch (rep) {
    case Rep::signedInt: return i;
    // Unsigned values above INT64_MAX wrap to negative numbers here.
    case Rep::unsignedInt: return static_cast<std::int64_t>(u);
    case Rep::floating:
      // Floating values outside the range saturate: -1e30 gives INT64_MIN, 1e30 gives INT64_MAX,
      // and NaN, which fails the comparison, gives 0. Inside the range the cast truncates toward
      // zero, so -2.7 gives -2.
      if (!(std::fabs(d) < 9.2233720368547758e18)) return d < 0 ? INT64_MIN : (std::isnan(d) ? 0 : INT64_MAX);
      return static_cast<std::int64_t>(d);
  }
  return 0;
}

std::uint64_t NumberObject::uint64Value() const {
  switch (rep) {
    // A negative signed value wraps, so -1 gives UINT64_MAX.
    case Rep::signedInt: return static_cast<std::uint64_t>(i);
    case Rep::unsignedInt: return u;
    case Rep::floating:
      // Anything not above -1, including -1 itself and NaN, gives 0, and values between -1 and 0
      // truncate to 0. Values at or past the upper bound give UINT64_MAX.
      if (!(d > -1.0)) return 0;
      if (!(d < 1.8446744073709552e19)) return UINT64_MAX;
      return static_cast<std::uint64_t>(d);
  }
  return 0;
}

// ---- values ----

AnyValue::AnyValue() : wrapped_(std::make_shared<const std::optional<AnyValue>>()) {
  // Every factory below starts from this constructor, so each value holds an empty wrapped slot
  // and an Any type argument unless its factory replaces them.
  typeArg_ = std::make_shared<const AnyType>(AnyType::anyType());
}

AnyValue AnyValue::optional(std::optional<AnyValue> wrapped, AnyType wrappedType) {
  AnyValue v;
  // The content type is stored separately from the content, so an empty optional still carries its
  // type.
  v.wrapped_ = std::make_shared<const std::optional<AnyValue>>(std::move(wrapped));
  v.typeArg_ = std::make_shared<const AnyType>(std::move(wrappedType));
  return v;
}

AnyValue AnyValue::null() {
  AnyValue v;
  v.kind_ = AnyKind::null;
  return v;
}

AnyValue::AnyValue(double x) : kind_(AnyKind::double_), d_(x) {}
AnyValue::AnyValue(bool x) : kind_(AnyKind::boolean), b_(x) {}
AnyValue::AnyValue(const char* s) : AnyValue(std::string(s)) {}
AnyValue::AnyValue(std::string s) : kind_(AnyKind::string), s_(std::make_shared<const std::string>(std::move(s))) {
  // end_ marks the byte end of the whole text; it is the same field a substring uses for the end
  // of its slice.
  end_ = s_->size();
}

AnyValue AnyValue::floatValue(float x) {
  AnyValue v(static_cast<double>(x));
  v.kind_ = AnyKind::float_;
  return v;
}

AnyValue AnyValue::cgFloat(double x) {
  AnyValue v(x);
  v.kind_ = AnyKind::cgFloat;
  return v;
}

AnyValue AnyValue::integer(AnyKind kind, std::int64_t x) {
  AnyValue v;
  v.kind_ = kind;
  switch (kind) {  // wrap to the kind's width, as a conversion would
    // For example, int8 with 200 stores -56, while int64 and int_ keep the value as given.
    case AnyKind::int8: x = static_cast<std::int8_t>(x); break;
    case AnyKind::int16: x = static_cast<std::int16_t>(x); break;
    case AnyKind::int32: x = static_cast<std::int32_t>(x); break;
    default: break;
  }
  v.i_ = x;
  return v;
}

AnyValue AnyValue::unsignedInteger(AnyKind kind, std::uint64_t x) {
  AnyValue v;
  v.kind_ = kind;
  switch (kind) {
    // Unsigned kinds keep only the low bits of their width; for example, uint8 with 300 stores 44.
    case AnyKind::uint8: x = static_cast<std::uint8_t>(x); break;
    case AnyKind::uint16: x = static_cast<std::uint16_t>(x); break;
    case AnyKind::uint32: x = static_cast<std::uint32_t>(x); break;
    default: break;
  }
  v.u_ = x;
  return v;
}

AnyValue AnyValue::numberObject(NumberObject n) {
  AnyValue v;
  v.kind_ = AnyKind::numberObject;
  v.n_ = n;
  return v;
}

// The substring keeps the base text alive through the shared pointer. begin and end are byte
// offsets, and text() copies just that slice.
AnyValue AnyValue::substring(std::shared_ptr<const std::string> base, std::size_t begin, std::size_t end) {
  AnyValue v;
  v.kind_ = AnyKind::substring;
  v.s_ = std::move(base);
  v.begin_ = begin;
  v.end_ = end;
  return v;
}

AnyValue AnyValue::stringObject(std::string s) {
  AnyValue v(std::move(s));
  v.kind_ = AnyKind::stringObject;
  return v;
}

AnyValue AnyValue::character(std::string cluster) {
  AnyValue v(std::move(cluster));
  v.kind_ = AnyKind::character;
  return v;
}

AnyValue AnyValue::stringIndex(StringIndex index) {
  AnyValue v;
  v.kind_ = AnyKind::stringIndex;
  v.lowerIndex_ = std::move(index);
  return v;
}

AnyValue AnyValue::array(Array elements, AnyKind kind) {
  AnyValue v;
  v.kind_ = kind;
  v.array_ = std::make_shared<const Array>(std::move(elements));
  return v;
}

AnyValue AnyValue::dictionary(Entries entries, AnyType keyType, AnyKind kind) {
  AnyValue v;
  v.kind_ = kind;
  v.entries_ = std::make_shared<const Entries>(std::move(entries));
  // The key type is stored for type(), which reports the dictionary as keyed by it, with Any
  // values.
  v.typeArg_ = std::make_shared<const AnyType>(std::move(keyType));
  return v;
}

// Integer ranges keep the lower bound in i_ and the upper bound in upper_. stringify reads only
// upper_ for rangeUpTo and rangeThrough, and only i_ for rangeFrom.
AnyValue AnyValue::intRange(AnyKind kind, std::int64_t lower, std::int64_t upper) {
  AnyValue v;
  v.kind_ = kind;
  v.i_ = lower;
  v.upper_ = upper;
  return v;
}

AnyValue AnyValue::indexRange(AnyKind kind, StringIndex lower, StringIndex upper) {
  AnyValue v;
  v.kind_ = kind;
  v.indexBounds_ = true;
  v.lowerIndex_ = std::move(lower);
  v.upperIndex_ = std::move(upper);
  return v;
}

AnyValue AnyValue::function(TypedSymbolEvaluator f) {
  AnyValue v;
  v.kind_ = AnyKind::typedFunction;
  v.typed_ = std::move(f);
  return v;
}

AnyValue AnyValue::function(SymbolEvaluator f) {
  AnyValue v;
  v.kind_ = AnyKind::numericFunction;
  v.numeric_ = std::move(f);
  return v;
}

AnyValue AnyValue::typeValue(AnyType t) {
  AnyValue v;
  v.kind_ = AnyKind::type;
  v.typeArg_ = std::make_shared<const AnyType>(std::move(t));
  return v;
}

AnyValue AnyValue::tuple(Array elements) {
  // Built as an array and then retagged, so elements() reads tuple members the same way it reads
  // array elements.
  AnyValue v = array(std::move(elements));
  v.kind_ = AnyKind::tuple;
  return v;
}

AnyValue AnyValue::rawRepresentable(std::string typeName, double rawValue) {
  AnyValue v;
  v.kind_ = AnyKind::rawRepresentable;
  v.name_ = std::move(typeName);
  v.d_ = rawValue;
  return v;
}

AnyValue AnyValue::other(std::string typeName, std::shared_ptr<const void> payload) {
  AnyValue v;
  v.kind_ = AnyKind::other;
  v.name_ = std::move(typeName);
  v.payload_ = std::move(payload);
  return v;
}

const std::optional<AnyValue>& AnyValue::wrapped() const {
  // Returns a static empty optional when no wrapped slot is held, so callers always get a
  // reference that outlives the call.
  static const std::optional<AnyValue> none;
  return wrapped_ ? *wrapped_ : none;
}

std::string AnyValue::text() const {
  if (!s_) return {};
  if (kind_ == AnyKind::substring) return s_->substr(begin_, end_ - begin_);
  return *s_;
}

bool AnyValue::sharesStorageWith(const AnyValue& o) const {
  // Compares storage identity, not contents. The pointer checks stop two values with no array or
  // entries from counting as sharing.
  if (array_ && array_ == o.array_) return true;
  return entries_ && entries_ == o.entries_;
}

bool AnyValue::isNumericKind() const {
  switch (kind_) {
    case AnyKind::double_:
    case AnyKind::float_:
    case AnyKind::cgFloat:
    case AnyKind::int8:
    case AnyKind::int16:
    case AnyKind::int32:
    case AnyKind::int64:
    case AnyKind::int_:
    case AnyKind::uint8:
    case AnyKind::uint16:
    case AnyKind::uint32:
    case AnyKind::uint64:
    case AnyKind::uint_: return true;
    default: return false;
  }
}

bool AnyValue::isRange() const {
  switch (kind_) {
    case AnyKind::closedRange:
    case AnyKind::halfOpenRange:
    case AnyKind::rangeThrough:
    case AnyKind::rangeUpTo:
    case AnyKind::rangeFrom: return true;
    default: return false;
  }
}

AnyType AnyValue::type() const {
  switch (kind_) {
    case AnyKind::optional: return AnyType::optionalOf(*typeArg_);
    case AnyKind::array:
    // Array types always report Any elements, whatever the elements are, so an exact type match in
    // isOfType happens only against an array of Any.
    case AnyKind::arraySlice: return AnyType::arrayOf(AnyType::anyType(), kind_);
    case AnyKind::dictionary: return AnyType::dictionaryOf(*typeArg_, AnyType::anyType());
    case AnyKind::closedRange:
    case AnyKind::halfOpenRange:
    case AnyKind::rangeThrough:
    case AnyKind::rangeUpTo:
    case AnyKind::rangeFrom:
      // The bound type follows how the range was built: string-index ranges report String.Index
      // bounds, and all others report Int.
      return AnyType::rangeOf(kind_, AnyType::of(indexBounds_ ? AnyKind::stringIndex : AnyKind::int_));
    case AnyKind::type: {
      AnyType t = AnyType::of(AnyKind::type);
      t.element = typeArg_;
      return t;
    }
    case AnyKind::rawRepresentable:
    case AnyKind::other: {
      AnyType t = AnyType::of(kind_);
      t.name = name_;
      return t;
    }
    default: return AnyType::of(kind_);
  }
}

// ---- characters ----

std::vector<std::pair<std::size_t, std::size_t>> characterBounds(const std::string& text, std::size_t begin,
                                                                 std::size_t end) {
  // Splits the UTF-8 bytes from begin to end into character spans, each a pair of byte offsets. A
  // carriage return followed by a line feed forms one span. A scalar joins the span before it when
  // extends accepts it or when it follows 0x200D. For example, "a", 0x200D, "b" takes 5 bytes and
  // yields the single span (0, 5).
  std::vector<std::pair<std::size_t, std::size_t>> out;
  auto scalarAt = [&](std::size_t pos, std::size_t& next) -> char32_t {
    const auto b = static_cast<unsigned char>(text[pos]);
    // The sequence length comes from the lead byte as in UTF-8. A continuation or invalid lead
    // byte counts as one byte, and next is clamped so a sequence cut off by end stays inside the
    // range.
    const std::size_t len = b < 0x80 ? 1 : (b >> 5) == 6 ? 2 : (b >> 4) == 14 ? 3 : (b >> 3) == 30 ? 4 : 1;
    next = std::min(end, pos + len);
    const std::u32string s = unicode::decode(std::string_view(text).substr(pos, next - pos));
    // An undecodable sequence yields the fallback scalar 0xFFFD, so a bad sequence never stops the
    // scan.
    return s.empty() ? 0xFFFD : s.front();
  };
  auto extends = [](char32_t c) {
    return unicode::isCombiningMark(c) || (c >= 0xFE00 && c <= 0xFE0F) || c == 0x200D || (c >= 0xE0100 && c <= 0xE01EF);
  };
  std::size_t pos = begin;
  while (pos < end) {
    std::size_t next = pos;
    const char32_t first = scalarAt(pos, next);
    if (first == U'\r' && next < end && text[next] == '\n') ++next;
    bool joined = false;
    while (next < end) {
      std::size_t after = next;
      const char32_t c = scalarAt(next, after);
      if (extends(c) || joined) {
        // joined is set only by 0x200D itself, so it pulls in exactly one following scalar, unless
        // that scalar is 0x200D again.
        joined = c == 0x200D;
        next = after;
      } else {
        break;
      }
    }
    out.emplace_back(pos, next);
    pos = next;
  }
  return out;
}

}  // namespace velto::expr
