/*
 * Carries values of any kind through a double-only evaluator and gives them equality, text, type
 * conversion and error messages. NanBox::box keeps plain numbers as doubles and turns every other
 * value into a bit pattern. Three fixed payloads stand for true, false and nil, and higher
 * payloads index the values vector. unbox and anyOf reverse this, so a pattern only means
 * something to the NanBox that made it. The static value-model helpers work on unboxed values:
 * numberObject gives a common numeric view, valuesEqual and stringify build on it, convert
 * reshapes a value into a requested AnyType, and typeMismatchError turns a failed symbol call into
 * a message.
 */
#include "expression/AnyExpressionParser.h"

#include <bit>
#include <cmath>
#include <cstring>

#include "expression/Unicode.h"
#include "platform/core/Format.h"

namespace velto::expr {

// ---- boxing ----

namespace {
// Payloads 1, 2 and 3 over this base are reserved for true, false and nil; stored values start at
// payload 4.
constexpr std::uint64_t kBase = 0x7FF8000000000000ULL;

// bit_cast reinterprets the 64 bits unchanged, so a pattern round-trips exactly through a double.
double fromBits(std::uint64_t bits) { return std::bit_cast<double>(bits); }
std::uint64_t bitsOf(double d) { return std::bit_cast<std::uint64_t>(d); }
}  // namespace

double NanBox::baseNaN() { return fromBits(kBase); }
double NanBox::truePattern() { return fromBits(kBase | 1); }
double NanBox::falsePattern() { return fromBits(kBase | 2); }
double NanBox::nilPattern() { return fromBits(kBase | 3); }
// Compares bits rather than values, because the patterns are NaNs and never compare equal with ==,
// and distinct payloads must stay distinct.
bool NanBox::samePattern(double a, double b) { return bitsOf(a) == bitsOf(b); }

double NanBox::box(const AnyValue& v) {
  // Appends v to the store and returns the pattern for its position. The first stored value makes
  // size 1 and payload 4, which unbox maps back to values[0].
  auto reference = [this, &v] {
    values.push_back(v);
    return fromBits(kBase | (values.size() + 3));
  };
  switch (v.kind()) {
    case AnyKind::double_: return v.doubleValue();
    case AnyKind::boolean: return v.boolValue() ? truePattern() : falsePattern();
    case AnyKind::float_: return v.doubleValue();
    case AnyKind::int_:
    case AnyKind::int32: return static_cast<double>(v.intValue());
    case AnyKind::uint_:
    case AnyKind::uint32: return static_cast<double>(v.uintValue());
    case AnyKind::uint64:
      // An integer comparison: 2^53 + 1 rounds to 2^53 as a double.
      if (v.uintValue() > (1ULL << 53)) return reference();
      return static_cast<double>(v.uintValue());
    case AnyKind::int64: {
      // Both signs: a value beyond 2^53 has no exact double.
      const std::int64_t i = v.intValue();
      // Negates in unsigned arithmetic, so INT64_MIN gets magnitude 2^63 without signed overflow.
      // For example, -2^53 - 1 has magnitude 2^53 + 1 and goes to the store.
      const std::uint64_t magnitude = i < 0 ? 0 - static_cast<std::uint64_t>(i) : static_cast<std::uint64_t>(i);
      if (magnitude > (1ULL << 53)) return reference();
      return static_cast<double>(i);
    }
    // These kinds fit exactly in a double, so they box as plain numbers; anyOf later returns them
    // as Double values, not in their own kind.
    case AnyKind::int8:
    case AnyKind::int16: return static_cast<double>(v.intValue());
    case AnyKind::uint8:
    case AnyKind::uint16: return static_cast<double>(v.uintValue());
    case AnyKind::cgFloat: return v.doubleValue();
    // A number object is reduced to its double value, and its object kind is not kept.
    case AnyKind::numberObject: return v.number().doubleValue();
    case AnyKind::rawRepresentable: return reference();  // its text holds "rawValue"
    default: break;
  }
  // Kinds not handled by the switch reach here. A nil optional or a null becomes the shared nil
  // pattern, so every nil boxes to the same bits and takes no store entry.
  if (AnyExpressionParser::isNil(v)) return nilPattern();
  return reference();
}

std::optional<AnyValue> NanBox::unbox(double d) const {
  const std::uint64_t bits = bitsOf(d);
  // The reserved payloads are checked first because they are not store indices.
  if (bits == (kBase | 3)) return AnyValue::nil();
  if (bits == (kBase | 1)) return AnyValue(true);
  if (bits == (kBase | 2)) return AnyValue(false);
  // XOR strips the base bits and leaves the payload. Payloads below 4 or past the end of the store
  // give nothing, and ordinary numbers keep high bits set, so their y lands far outside the store.
  const auto y = static_cast<std::int64_t>(bits ^ kBase);
  if (y >= 4 && static_cast<std::uint64_t>(y - 4) < values.size()) return values[static_cast<std::size_t>(y - 4)];
  return std::nullopt;
}

AnyValue NanBox::anyOf(double d) const {
  // Reverses box: a pattern gives back its value, and anything else becomes a Double.
  if (auto v = unbox(d)) return *v;
  return AnyValue(d);
}

// ---- the value model ----

std::optional<AnyValue> AnyExpressionParser::unwrap(const AnyValue& v) {
  // Optionals unwrap recursively, so an optional holding an empty optional counts as absent, and a
  // nested present value is returned bare.
  if (v.kind() == AnyKind::optional) {
    if (!v.wrapped()) return std::nullopt;
    return unwrap(*v.wrapped());
  }
  if (v.kind() == AnyKind::null) return std::nullopt;
  return v;
}

// Applies the same rule as unwrap, answered as yes or no.
bool AnyExpressionParser::isNil(const AnyValue& v) {
  if (v.kind() == AnyKind::optional) return !v.wrapped() || isNil(*v.wrapped());
  return v.kind() == AnyKind::null;
}

// Gives one numeric view of every numeric kind: floats and raw-representable values as floating,
// signed kinds as signed, unsigned kinds as unsigned. A boolean becomes signed 0 or 1 with isBool
// set, so callers can tell it from a real integer. An optional forwards to its content; an empty
// optional or any other kind has no number.
std::optional<NumberObject> AnyExpressionParser::numberObject(const AnyValue& v) {
  NumberObject n;
  switch (v.kind()) {
    case AnyKind::double_:
    case AnyKind::float_:
    case AnyKind::cgFloat:
    case AnyKind::rawRepresentable:
      n.rep = NumberObject::Rep::floating;
      n.d = v.doubleValue();
      return n;
    case AnyKind::int8:
    case AnyKind::int16:
    case AnyKind::int32:
    case AnyKind::int64:
    case AnyKind::int_:
      n.rep = NumberObject::Rep::signedInt;
      n.i = v.intValue();
      return n;
    case AnyKind::uint8:
    case AnyKind::uint16:
    case AnyKind::uint32:
    case AnyKind::uint64:
    case AnyKind::uint_:
      n.rep = NumberObject::Rep::unsignedInt;
      n.u = v.uintValue();
      return n;
    case AnyKind::boolean:
      n.rep = NumberObject::Rep::signedInt;
      n.i = v.boolValue() ? 1 : 0;
      n.isBool = true;
      return n;
    case AnyKind::numberObject: return v.number();
    case AnyKind::optional:
      if (v.wrapped()) return numberObject(*v.wrapped());
      return std::nullopt;
    default: return std::nullopt;
  }
}

// Turns boxed arguments into plain doubles for numeric symbols. Unboxed doubles pass through
// unchanged, and a boxed value passes if numberObject accepts it, so true becomes 1.0. The first
// boxed value with no number aborts the whole call with a mismatch error that lists every argument
// unboxed.
std::vector<double> AnyExpressionParser::numericArguments(const std::vector<double>& args, const Symbol& symbol,
                                                          const NanBox& box) {
  std::vector<double> out;
  out.reserve(args.size());
  for (double a : args) {
    auto v = box.unbox(a);
    if (!v) {
      out.push_back(a);
      continue;
    }
    auto n = numberObject(*v);
    if (!n) {
      std::vector<AnyValue> all;
      for (double b : args) all.push_back(box.anyOf(b));
      throw typeMismatchError(symbol, all);
    }
    out.push_back(n->doubleValue());
  }
  return out;
}

namespace {

// Hashable here means comparable by hashableEqual. Containers, functions, tuples, optionals, null
// and opaque values are excluded, and valuesEqual handles them in its own branches or rejects
// them.
bool isHashable(const AnyValue& v) {
  switch (v.kind()) {
    case AnyKind::array:
    case AnyKind::arraySlice:
    case AnyKind::arrayObject:
    case AnyKind::dictionary:
    case AnyKind::dictionaryObject:
    case AnyKind::typedFunction:
    case AnyKind::numericFunction:
    case AnyKind::other:
    case AnyKind::optional:
    case AnyKind::null:
    case AnyKind::tuple: return false;
    default: return true;
  }
}

// Equality of hashable values: numbers by value (a boolean only equals a
// boolean), texts by their characters, other kinds only within their kind.
bool hashableEqual(const AnyValue& a, const AnyValue& b) {
  if (a.kind() == AnyKind::boolean || b.kind() == AnyKind::boolean)
    return a.kind() == b.kind() && a.boolValue() == b.boolValue();
  auto na = AnyExpressionParser::numberObject(a), nb = AnyExpressionParser::numberObject(b);
  // Raw-representable values have a floating number view, but they are kept out of numeric
  // comparison and compared below by type name and raw value.
  if (na && nb && a.kind() != AnyKind::rawRepresentable && b.kind() != AnyKind::rawRepresentable) {
    using R = NumberObject::Rep;
    if (na->rep != R::floating && nb->rep != R::floating) {
      if (na->rep == nb->rep) return na->rep == R::signedInt ? na->i == nb->i : na->u == nb->u;
      // For mixed signed and unsigned values, a negative signed value never equals an unsigned
      // one, so Int -1 differs from a UInt with all bits set.
      const auto& s = na->rep == R::signedInt ? *na : *nb;
      const auto& u = na->rep == R::signedInt ? *nb : *na;
      return s.i >= 0 && static_cast<std::uint64_t>(s.i) == u.u;
    }
    // When either side is floating, both compare as doubles, so Int 3 equals Double 3.0.
    return na->doubleValue() == nb->doubleValue();
  }
  // String-like values of different kinds compare by their text alone.
  if (a.isStringLike() && b.isStringLike()) return a.text() == b.text();
  if (a.kind() != b.kind()) return false;
  switch (a.kind()) {
    case AnyKind::character: return a.text() == b.text();
    case AnyKind::stringIndex: return a.index() == b.index();
    case AnyKind::rawRepresentable: return a.typeName() == b.typeName() && a.doubleValue() == b.doubleValue();
    case AnyKind::type: return a.typeArgument() == b.typeArgument();
    default:
      // Ranges match only when both use the same bound kind and have equal lower and upper bounds;
      // the kinds were already checked equal.
      if (a.isRange()) {
        if (a.hasIndexBounds() != b.hasIndexBounds()) return false;
        if (a.hasIndexBounds()) return a.index() == b.index() && a.upperIndex() == b.upperIndex();
        return a.intValue() == b.intValue() && a.upperInt() == b.upperInt();
      }
      return false;
  }
}

bool allHashable(const AnyValue::Array& list) {
  for (const auto& e : list)
    if (!isHashable(e)) return false;
  return true;
}

}  // namespace

// Decides equality of two boxed operands in a fixed order: nil handling first, then the Double
// fast path, then hashable scalars, then arrays, dictionaries and tuples whose parts are all
// hashable. Anything else throws a mismatch error for ==.
bool AnyExpressionParser::valuesEqual(double x, double y, const NanBox& box) {
  const auto a = unwrap(box.anyOf(x)), b = unwrap(box.anyOf(y));
  if (!a && !b) return true;
  if (!a || !b) return false;
  // Two Doubles skip the number-object conversion and compare directly.
  if (a->kind() == AnyKind::double_ && b->kind() == AnyKind::double_) return a->doubleValue() == b->doubleValue();
  if (isHashable(*a) && isHashable(*b)) return hashableEqual(*a, *b);
  if (a->isArrayLike() && b->isArrayLike() && allHashable(a->elements()) && allHashable(b->elements())) {
    // Shared storage settles equality without walking the elements; distinct storage falls through
    // to a pairwise comparison.
    if (a->sharesStorageWith(*b)) return true;
    const auto &la = a->elements(), &lb = b->elements();
    if (la.size() != lb.size()) return false;
    for (std::size_t i = 0; i < la.size(); ++i)
      if (!hashableEqual(la[i], lb[i])) return false;
    return true;
  }
  // A dictionary takes this path only when every key and every value is hashable.
  auto hashableDict = [](const AnyValue& d) {
    if (!d.isDictionaryLike()) return false;
    for (const auto& [k, v] : d.entries())
      if (!isHashable(k) || !isHashable(v)) return false;
    return true;
  };
  if (hashableDict(*a) && hashableDict(*b)) {
    if (a->sharesStorageWith(*b)) return true;
    if (a->entries().size() != b->entries().size()) return false;
    // Each key of a is searched for linearly in b, so the cost grows with the product of the
    // sizes. Equal counts, plus every key found with an equal value, means the dictionaries are
    // equal.
    for (const auto& [k, v] : a->entries()) {
      bool found = false;
      for (const auto& [k2, v2] : b->entries())
        if (hashableEqual(k, k2)) {
          if (!hashableEqual(v, v2)) return false;
          found = true;
          break;
        }
      if (!found) return false;
    }
    return true;
  }
  // Tuples compare only when they have 2 to 6 elements; other sizes fall through to the error.
  if (a->kind() == AnyKind::tuple && b->kind() == AnyKind::tuple && a->elements().size() == b->elements().size() &&
      a->elements().size() >= 2 && a->elements().size() <= 6 && allHashable(a->elements()) &&
      allHashable(b->elements())) {
    for (std::size_t i = 0; i < a->elements().size(); ++i)
      if (!hashableEqual(a->elements()[i], b->elements()[i])) return false;
    return true;
  }
  // Reached for any pair that no branch accepts. When both operands have the same type text, the
  // message asks for Hashable conformance.
  throw typeMismatchError(Symbol::infix("=="), {*a, *b});
}

// Renders a value as text: numbers and booleans in plain form, arrays and dictionaries in square
// brackets, integer ranges with their operators, and empty optionals and null as nil.
std::string AnyExpressionParser::stringify(const AnyValue& v) {
  // Optionals are kept out of this branch so they are unwrapped below. Raw-representable values
  // are kept out too, so they print with their type name instead of a bare number.
  if (auto n = numberObject(v); n && v.kind() != AnyKind::optional && v.kind() != AnyKind::rawRepresentable) {
    if (n->isBool) return n->i != 0 ? "true" : "false";
    if (n->rep == NumberObject::Rep::signedInt) return text::formatInteger(n->i);
    if (n->rep == NumberObject::Rep::unsignedInt) return std::to_string(n->u);
    const double d = n->d;
    // Whole floating values inside these bounds print as integers, so 3.0 prints as 3 and 2.5 goes
    // to formatShortest. The bounds keep the cast to long long in range.
    if (d == std::trunc(d) && d >= -9.2233720368547758e18 && d < 9.2233720368547758e18)
      return text::formatInteger(static_cast<long long>(d));
    return text::formatShortest(d);
  }
  if (v.isArrayLike()) {
    std::string out = "[";
    for (std::size_t i = 0; i < v.elements().size(); ++i) out += (i ? ", " : "") + stringify(v.elements()[i]);
    return out + "]";
  }
  if (v.isDictionaryLike()) {
    // Dictionaries also use square brackets, as in [a: 1, b: 2], with entries in their stored
    // order.
    std::string out = "[";
    bool first = true;
    for (const auto& [k, val] : v.entries()) {
      out += (first ? "" : ", ") + stringify(k) + ": " + stringify(val);
      first = false;
    }
    return out + "]";
  }
  // Partial ranges over integers print with the operator on their open side, for example ..<5 or
  // 3... .
  if (!v.hasIndexBounds()) {
    if (v.kind() == AnyKind::rangeUpTo) return "..<" + text::formatInteger(v.upperInt());
    if (v.kind() == AnyKind::rangeThrough) return "..." + text::formatInteger(v.upperInt());
    if (v.kind() == AnyKind::rangeFrom) return text::formatInteger(v.intValue()) + "...";
  }
  if (v.kind() == AnyKind::type) return v.typeArgument().text();
  const auto u = unwrap(v);
  if (!u) return "nil";
  switch (u->kind()) {
    case AnyKind::string:
    case AnyKind::substring:
    case AnyKind::stringObject:
    case AnyKind::character: return u->text();
    case AnyKind::closedRange:
    case AnyKind::halfOpenRange:
      if (!u->hasIndexBounds())
        return text::formatInteger(u->intValue()) + (u->kind() == AnyKind::closedRange ? "..." : "..<") +
               text::formatInteger(u->upperInt());
      // Ranges of string indices print only a fixed label, not their bounds.
      return "Range(String.Index)";
    case AnyKind::stringIndex: return "String.Index(" + std::to_string(u->index().offset) + ")";
    case AnyKind::tuple: {
      std::string out = "(";
      for (std::size_t i = 0; i < u->elements().size(); ++i) out += (i ? ", " : "") + stringify(u->elements()[i]);
      return out + ")";
    }
    case AnyKind::typedFunction:
    case AnyKind::numericFunction: return "(Function)";
    case AnyKind::rawRepresentable: return u->typeName() + "(rawValue: " + text::formatShortest(u->doubleValue()) + ")";
    case AnyKind::optional:
    case AnyKind::null: return "nil";
    default: return u->typeName();
  }
}

namespace {

// Tells whether v already fits t without conversion. Any accepts everything, equal types match,
// and String and NSString kinds match each other both ways. An arrayObject value fits only an
// array type with Any elements, and a dictionaryObject value fits only a dictionary with Any keys;
// the reverse direction needs no element check.
bool isOfType(const AnyValue& v, const AnyType& t) {
  if (t.any) return true;
  const AnyType own = v.type();
  if (own == t) return true;
  // Bridged Foundation kinds.
  auto bridged = [](AnyKind a, AnyKind b, AnyKind x, AnyKind y) { return (a == x && b == y) || (a == y && b == x); };
  if (bridged(v.kind(), t.kind, AnyKind::string, AnyKind::stringObject)) return true;
  if (v.kind() == AnyKind::arrayObject && t.kind == AnyKind::array && t.element && t.element->any) return true;
  if (v.kind() == AnyKind::array && t.kind == AnyKind::arrayObject) return true;
  if (v.kind() == AnyKind::dictionaryObject && t.kind == AnyKind::dictionary && t.key && t.key->any) return true;
  if (v.kind() == AnyKind::dictionary && t.kind == AnyKind::dictionaryObject) return true;
  return false;
}

bool isNumericType(const AnyType& t) {
  if (t.any) return false;
  // Depends on the numeric kinds being declared contiguously in AnyKind, from double_ to uint_.
  return t.kind >= AnyKind::double_ && t.kind <= AnyKind::uint_;  // the thirteen numeric kinds
}

// Builds a value of a numeric kind from a number view. Integer kinds go through int64Value or
// uint64Value, so floating sources truncate and saturate, and narrow kinds wrap; for example, 300
// into int8 gives 44.
AnyValue makeNumeric(AnyKind kind, const NumberObject& n) {
  switch (kind) {
    case AnyKind::double_: return AnyValue(n.doubleValue());
    case AnyKind::float_: return AnyValue::floatValue(static_cast<float>(n.doubleValue()));
    case AnyKind::cgFloat: return AnyValue::cgFloat(n.doubleValue());
    case AnyKind::int8:
    case AnyKind::int16:
    case AnyKind::int32:
    case AnyKind::int64:
    case AnyKind::int_: return AnyValue::integer(kind, n.int64Value());
    default: return AnyValue::unsignedInteger(kind, n.uint64Value());
  }
}

}  // namespace

// Tries these cases in order: the value already fits, nil into an optional target, the unwrapped
// value fits the optional's content, then numeric, array, String and Substring targets. Any other
// target, including a dictionary the value does not already fit, gives nothing. With an optional
// target, whatever the inner conversion produced is wrapped again.
std::optional<AnyValue> AnyExpressionParser::convert(const AnyValue& value, const AnyType& t) {
  if (isOfType(value, t)) return value;
  const bool optionalTarget = !t.any && t.kind == AnyKind::optional && t.element;
  const AnyType& u = optionalTarget ? *t.element : t;
  auto asT = [&](AnyValue r) -> std::optional<AnyValue> {
    if (optionalTarget) return AnyValue::optional(std::move(r), u);
    return r;
  };
  if (optionalTarget && isNil(value)) return AnyValue::optional(std::nullopt, u);
  // unwrap has nothing to return for a nil value, so the original value is kept here.
  const AnyValue inner = unwrap(value).value_or(value);
  if (optionalTarget && isOfType(inner, u)) return asT(inner);
  if (isNumericType(u)) {
    // Booleans never convert to numbers; this is checked both by kind and by the isBool flag of
    // number objects.
    if (inner.kind() == AnyKind::boolean) return std::nullopt;
    auto n = numberObject(inner);
    if (!n || (n->isBool)) return std::nullopt;
    return asT(makeNumeric(u.kind, *n));
  }
  if (!u.any && (u.kind == AnyKind::array || u.kind == AnyKind::arraySlice)) {
    if (!inner.isArrayLike()) return std::nullopt;
    // An array type with no element type converts elements to Any, which accepts each one as it
    // is. One failing element fails the whole array.
    const AnyType element = u.element ? *u.element : AnyType::anyType();
    AnyValue::Array out;
    for (const auto& e : inner.elements()) {
      auto c = convert(e, element);
      if (!c) return std::nullopt;
      out.push_back(*c);
    }
    return asT(AnyValue::array(std::move(out), u.kind));
  }
  if (!u.any && u.kind == AnyKind::string) {
    if (!inner.isStringLike()) return std::nullopt;
    return asT(AnyValue(inner.text()));
  }
  if (!u.any && u.kind == AnyKind::substring) {
    if (!inner.isStringLike()) return std::nullopt;
    if (inner.kind() == AnyKind::substring) return asT(inner);
    // Builds a substring spanning the whole copied text, from 0 to its byte size.
    auto base = std::make_shared<const std::string>(inner.text());
    const std::size_t size = base->size();
    return asT(AnyValue::substring(std::move(base), 0, size));
  }
  return std::nullopt;
}

// Builds the message for a symbol whose arguments do not fit. Nil arguments are named by
// stringify, as nil, instead of by a type. Subscript and call symbols get their own wording, ==
// between two values of the same type asks for Hashable, and every other case lists the argument
// types.
ExpressionError AnyExpressionParser::typeMismatchError(const Symbol& s, const std::vector<AnyValue>& args) {
  std::vector<std::string> types;
  for (const auto& a : args) types.push_back(isNil(a) ? stringify(a) : a.type().text());
  const std::string name = escapeSymbolName(s.name), desc = s.description();
  auto joined = [&](std::size_t from) {
    std::string out;
    for (std::size_t i = from; i < types.size(); ++i) out += (i > from ? ", " : "") + types[i];
    return out;
  };
  if (s.kind == Symbol::Kind::array && args.size() == 2 && !args[0].isSubscriptable())
    return ExpressionError::message("Attempted to subscript " + types[0] + " value " + name);
  if (s.kind == Symbol::Kind::array && !args.empty())
    return ExpressionError::message("Attempted to subscript " + name + " with incompatible index type " + types.back());
  const bool infix = s.kind == Symbol::Kind::infix;
  if (infix && s.name == "[]" && args.size() == 2) {
    if (args[0].isSubscriptable())
      return ExpressionError::message("Attempted to subscript " + types[0] + " with incompatible index type " +
                                      types[1]);
    return ExpressionError::message("Attempted to subscript " + types[0] + " value");
  }
  if (infix && s.name == "()" && !args.empty()) {
    if (args[0].isCallable())
      return ExpressionError::message("Attempted to call function with incompatible arguments (" + joined(1) + ")");
    if (types[0].find("->") != std::string::npos)
      return ExpressionError::message("Attempted to call non SymbolEvaluator function type " + types[0]);
    return ExpressionError::message("Attempted to call non function type " + types[0]);
  }
  if (infix && s.name == "==" && args.size() == 2 && types[0] == types[1])
    return ExpressionError::message("Arguments for " + desc + " must conform to the Hashable protocol");
  if (args.size() == 1) return ExpressionError::message("Argument of type " + types[0] + " is not compatible with " + desc);
  return ExpressionError::message("Arguments of type (" + joined(0) + ") are not compatible with " + desc);
}

// Built once, on first use, through a static local whose initialization C++ makes thread-safe;
// every caller shares the same table.
const SymbolTable& AnyExpressionParser::standardSymbols() {
  static const SymbolTable table = [] {
    SymbolTable t;
    t.set(Symbol::variable("pi"), [](const std::vector<double>&) { return fromBits(0x400921FB54442D18ULL); });
    t.set(Symbol::variable("true"), [](const std::vector<double>&) { return NanBox::truePattern(); });
    t.set(Symbol::variable("false"), [](const std::vector<double>&) { return NanBox::falsePattern(); });
    t.set(Symbol::variable("nil"), [](const std::vector<double>&) { return NanBox::nilPattern(); });
    // Returns the second argument only when the first has exactly the nil pattern, compared by
    // bits. Any other left value, including false, is returned unchanged.
    t.set(Symbol::infix("??"), [](const std::vector<double>& a) {
      return NanBox::samePattern(a[0], NanBox::nilPattern()) ? a[1] : a[0];
    });
    return t;
  }();
  return table;
}

}  // namespace velto::expr
