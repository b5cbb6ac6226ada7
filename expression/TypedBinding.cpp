// Typed operators, subscripts and ranges, and the binding of a typed parser.
#include <cmath>

#include "expression/AnyExpressionParser.h"
#include "expression/Unicode.h"
#include "platform/core/Format.h"

namespace velto::expr {

namespace {

using AEP = AnyExpressionParser;
using Subscript = std::function<AnyValue(const AnyValue& index)>;

// Turns a parsed expression into an evaluator over typed values by binding each symbol to a
// function on doubles that pass through one shared NanBox. Each evaluator unboxes its arguments
// into AnyValues, computes, and boxes the result. The helpers subscript arrays, dictionaries and
// strings (by character number or string position), slice them with ranges, build ranges, and give
// '+' string and array meanings. TypedBinder binds in two passes: first() consults the user
// lookups and fills a cache, and second() reads that cache before the built-ins. make() snapshots
// the box after binding and restores it after every evaluation under the box's lock.
std::int64_t integerValue(const NumberObject& n) { return n.int64Value(); }
// NaN has no integer value; truncating it would quietly give index 0.
bool isNaN(const NumberObject& n) { return n.rep == NumberObject::Rep::floating && std::isnan(n.d); }

// ---- characters of a string value ----

struct TextView {
  // A substring view shares its parent's buffer, and begin/end are its byte range inside that
  // buffer.
  std::shared_ptr<const std::string> base;
  std::size_t begin = 0, end = 0;
  // One entry per character of the view, so chars.size() is the character count that every index
  // check uses.
  std::vector<std::pair<std::size_t, std::size_t>> chars;  // byte bounds in base
};

// Substrings keep their parent's base pointer, so StringIndex values taken from the parent still
// match it. Any other string covers its whole text.
TextView viewOf(const AnyValue& v) {
  TextView t;
  if (v.kind() == AnyKind::substring) {
    t.base = v.stringBase();
    t.begin = v.begin();
    t.end = v.end();
  } else {
    // With no shared base, a fresh copy is made. Its pointer matches no existing StringIndex, so
    // position-based subscripts on such a value always fail.
    t.base = v.stringBase() ? v.stringBase() : std::make_shared<const std::string>(v.text());
    t.begin = 0;
    t.end = t.base->size();
  }
  t.chars = characterBounds(*t.base, t.begin, t.end);
  return t;
}

ExpressionError characterIndexError(const TextView& t, const std::string& n) {
  // Only the viewed part of the base is quoted, not the whole buffer.
  const std::string quoted = "'" + t.base->substr(t.begin, t.end - t.begin) + "'";
  return ExpressionError::message("Character index " + n + " out of bounds for string " + escapeSymbolName(quoted));
}
ExpressionError characterIndexError(const TextView& t, std::int64_t n) {
  return characterIndexError(t, text::formatInteger(n));
}

// Characters from the view's start to a position; negative before the start,
// counted over the text repeated past its end.
std::int64_t characterOffset(const TextView& t, const StringIndex& p) {
  // A position in another buffer is reported as one past the last character.
  if (p.base != t.base) return static_cast<std::int64_t>(t.chars.size());
  if (p.offset < t.begin) {
    // Positions before the view are negative. For example, a position two characters before begin
    // gives -2.
    return -static_cast<std::int64_t>(characterBounds(*t.base, p.offset, t.begin).size());
  }
  const std::size_t length = t.end - t.begin;
  std::size_t distance = p.offset - t.begin;
  std::int64_t count = 0;
  // An empty view has no characters to count, so the raw byte distance is returned. This also
  // keeps the loop below from never ending.
  if (length == 0) return static_cast<std::int64_t>(distance);
  // Each whole lap past the end adds the full character count. For view "ab" and a position 5
  // bytes past begin: 5→3 (count 2), 3→1 (count 4), then 'a' starts before byte 1, so the result
  // is 5.
  while (distance >= length) {
    count += static_cast<std::int64_t>(t.chars.size());
    distance -= length;
  }
  // Counts the characters that start before the remaining distance.
  for (const auto& c : t.chars) {
    if (c.first - t.begin >= distance) break;
    ++count;
  }
  return count;
}

// Index of the character that starts at the position, or -1.
std::int64_t characterAt(const TextView& t, const StringIndex& p) {
  // This is a linear scan that matches exact start offsets only, so a position inside a multibyte
  // character or at the view's end gives -1.
  if (p.base != t.base) return -1;
  for (std::size_t i = 0; i < t.chars.size(); ++i)
    if (t.chars[i].first == p.offset) return static_cast<std::int64_t>(i);
  return -1;
}

AnyValue substringOf(const TextView& t, std::int64_t first, std::int64_t last) {  // characters first..last
  // A reversed pair gives an empty substring at the view's start. Otherwise first and last must be
  // valid indexes into chars.
  if (last < first) return AnyValue::substring(t.base, t.begin, t.begin);
  return AnyValue::substring(t.base, t.chars[static_cast<std::size_t>(first)].first,
                             t.chars[static_cast<std::size_t>(last)].second);
}

// ---- slicing ----

struct Bounds {
  // Inclusive element or character indexes.
  std::int64_t first, last;
};

// Checks an integer range against a count; fail(n) raises the bound error.
template <class Fail>
Bounds sliceBounds(const AnyValue& r, std::int64_t c, Fail fail) {
  // The lower bound must lie in [0, c) and the upper bound below c. named is the number reported
  // when the upper bound fails. fail is expected to throw.
  auto closed = [&](std::int64_t a, std::int64_t b, std::int64_t named) -> Bounds {
    if (a < 0 || a >= c) fail(a);
    if (b >= c) fail(named);
    return {a, b};
  };
  switch (r.kind()) {
    // For example, 1...3 on a count of 5 gives {1,3}.
    case AnyKind::closedRange: return closed(r.intValue(), r.upperInt(), r.upperInt());
    // 1..<3 becomes {1,2}; on failure the inclusive upper bound 2 is reported.
    case AnyKind::halfOpenRange: return closed(r.intValue(), r.upperInt() - 1, r.upperInt() - 1);
    case AnyKind::rangeThrough:
      // ...b with a negative b is rejected with b itself, so ...2 gives {0,2}.
      if (r.upperInt() < 0) fail(r.upperInt());
      return closed(0, r.upperInt(), r.upperInt());
    case AnyKind::rangeUpTo:
      // ..<0 would end before the first element, so any non-positive bound fails.
      if (r.upperInt() <= 0) fail(r.upperInt());
      return closed(0, r.upperInt() - 1, r.upperInt() - 1);
    default:  // from
      // A start at or past the count fails. On 5 elements, 4... gives {4,4}. On an empty list,
      // every start fails.
      if (r.intValue() >= c) fail(r.intValue());
      return closed(r.intValue(), c - 1, c - 1);
  }
}

AnyValue arraySlice(const AnyValue& v, const Symbol& s, const AnyValue& r) {
  // Ranges built from string positions have no meaning for arrays.
  if (r.hasIndexBounds()) throw AEP::typeMismatchError(s, {v, r});
  const auto& list = v.elements();
  const auto b = sliceBounds(r, static_cast<std::int64_t>(list.size()), [&](std::int64_t n) {
    throw ExpressionError::arrayBounds(s, static_cast<double>(n));
  });
  AnyValue::Array out;
  // The elements in first..last are copied into a new array of the arraySlice kind.
  for (std::int64_t i = b.first; i <= b.last; ++i) out.push_back(list[static_cast<std::size_t>(i)]);
  return AnyValue::array(std::move(out), AnyKind::arraySlice);
}

AnyValue stringSlice(const AnyValue& v, const AnyValue& r) {
  const TextView t = viewOf(v);
  const auto c = static_cast<std::int64_t>(t.chars.size());
  if (!r.hasIndexBounds()) {
    // Integer ranges count characters of the view, not bytes.
    const auto b = sliceBounds(r, c, [&](std::int64_t n) { throw characterIndexError(t, n); });
    return substringOf(t, b.first, b.last);
  }
  // A failing position is reported as a character offset relative to the view.
  auto fail = [&](const StringIndex& p) { return characterIndexError(t, characterOffset(t, p)); };
  // The lower bound must sit exactly at the start of one of the view's characters.
  auto lowerChar = [&](const StringIndex& p) {
    const auto i = characterAt(t, p);
    if (i < 0) throw fail(p);
    return i;
  };
  const bool sameBase = r.upperIndex().base == t.base;
  const std::size_t q = r.upperIndex().offset;
  auto upperIncluded = [&]() {  // q must lie before the end: the character at q
    if (!sameBase || q < t.begin || q >= t.end) throw fail(r.upperIndex());
    const auto i = characterAt(t, r.upperIndex());
    if (i < 0) throw fail(r.upperIndex());
    return i;
  };
  // Returns the byte offset q itself, not a character index, so q may equal the view's end.
  auto upperExcluded = [&]() {  // q after the start and not beyond the end
    if (!sameBase || q <= t.begin || q > t.end) throw fail(r.upperIndex());
    return q;
  };
  switch (r.kind()) {
    case AnyKind::closedRange: return substringOf(t, lowerChar(r.index()), upperIncluded());
    case AnyKind::halfOpenRange: {
      const auto first = lowerChar(r.index());
      const auto end = upperExcluded();
      // std::max keeps the end byte no earlier than the first character's start, so the resulting
      // substring is never reversed.
      return AnyValue::substring(t.base, t.chars[static_cast<std::size_t>(first)].first, std::max(end, t.chars[static_cast<std::size_t>(first)].first));
    }
    case AnyKind::rangeThrough: {
      if (!sameBase || q < t.begin) throw fail(r.upperIndex());
      // The slice starts at character 0 of the view.
      return substringOf(t, 0, upperIncluded());
    }
    // From the view's start up to the byte offset q.
    case AnyKind::rangeUpTo: return AnyValue::substring(t.base, t.begin, upperExcluded());
    default: {
      const auto first = lowerChar(r.index());
      // From the lower character to the end of the view.
      return AnyValue::substring(t.base, t.chars[static_cast<std::size_t>(first)].first, t.end);
    }
  }
}

// ---- subscripts ----

std::optional<AnyValue> dictionaryLookup(const AnyValue& d, const AnyValue& key) {
  // Returns nullopt only when a typed dictionary cannot convert the key to its key type; a missing
  // key yields nil.
  AnyValue k = key;
  if (d.kind() == AnyKind::dictionary) {
    // Only typed dictionaries convert the key. Other dictionaries compare it as given.
    auto converted = AEP::convert(key, d.keyType());
    if (!converted) return std::nullopt;
    k = *converted;
  }
  // A scratch box holds the boxed keys, so a lookup adds nothing to the parser's shared box.
  NanBox scratch;
  const double kd = scratch.box(k);
  for (const auto& [ek, ev] : d.entries()) {
    const double ed = scratch.box(ek);
    try {
      // Entries whose comparison throws count as not equal, and the scan goes on.
      if (AEP::valuesEqual(kd, ed, scratch)) return ev;
    } catch (const ExpressionError&) {
      // keys that cannot be compared are not this key
    }
  }
  return AnyValue::nil();
}

Subscript subscriptEvaluator(const Symbol& s, const AnyValue& v) {
  // The container kind is checked once. Each returned closure keeps its own copies of s and v.
  if (v.isArrayLike()) {
    return [s, v](const AnyValue& i) -> AnyValue {
      if (auto n = AEP::numberObject(i)) {
        // NaN is rejected before the integer conversion.
        if (isNaN(*n)) throw ExpressionError::arrayBounds(s, n->d);
        const std::int64_t k = integerValue(*n);
        // A failing index is reported as the converted integer.
        if (k < 0 || k >= static_cast<std::int64_t>(v.elements().size()))
          throw ExpressionError::arrayBounds(s, static_cast<double>(k));
        return v.elements()[static_cast<std::size_t>(k)];
      }
      if (i.isRange()) return arraySlice(v, s, i);
      throw AEP::typeMismatchError(s, {v, i});
    };
  }
  if (v.isDictionaryLike()) {
    return [s, v](const AnyValue& i) -> AnyValue {
      // A key of the wrong type is a type mismatch; a missing key returns nil.
      if (auto found = dictionaryLookup(v, i)) return *found;
      throw AEP::typeMismatchError(s, {v, i});
    };
  }
  if (v.isStringLike()) {
    return [s, v](const AnyValue& i) -> AnyValue {
      // The view is rebuilt on every call. A numeric index counts characters, so a multibyte
      // character counts as one.
      const TextView t = viewOf(v);
      if (auto n = AEP::numberObject(i)) {
        // NaN is reported as number text, since it has no integer form.
        if (isNaN(*n)) throw characterIndexError(t, numberText(n->d));
        const std::int64_t k = integerValue(*n);
        if (k < 0 || k >= static_cast<std::int64_t>(t.chars.size())) throw characterIndexError(t, k);
        const auto& c = t.chars[static_cast<std::size_t>(k)];
        return AnyValue::character(t.base->substr(c.first, c.second - c.first));
      }
      if (i.kind() == AnyKind::stringIndex) {
        const auto k = characterAt(t, i.index());
        // A position that is not a character start of this view is reported as a character offset.
        if (k < 0) throw characterIndexError(t, characterOffset(t, i.index()));
        const auto& c = t.chars[static_cast<std::size_t>(k)];
        return AnyValue::character(t.base->substr(c.first, c.second - c.first));
      }
      if (i.isRange()) return stringSlice(v, i);
      throw AEP::typeMismatchError(s, {v, i});
    };
  }
  // Values that cannot be subscripted reject every index.
  return [s, v](const AnyValue& i) -> AnyValue { throw AEP::typeMismatchError(s, {v, i}); };
}

// ---- typed operators ----

using BoxPtr = std::shared_ptr<NanBox>;

SymbolEvaluator typedAdapter(const BoxPtr& box, TypedSymbolEvaluator f) {
  // The closure shares the box with its caller. Arguments are unboxed in order, and the typed
  // result is boxed back into a double.
  return [box, f = std::move(f)](const std::vector<double>& args) {
    std::vector<AnyValue> values;
    values.reserve(args.size());
    for (double a : args) values.push_back(box->anyOf(a));
    return box->box(f(values));
  };
}

// Calls a fetched value with the call's arguments.
double callValue(const BoxPtr& box, const AnyValue& callee, const std::vector<double>& args, const Symbol& s) {
  // Typed functions go through the adapter. Numeric functions get the arguments after
  // numericArguments. Anything else is a mismatch on "()" that lists the callee and the arguments.
  if (callee.kind() == AnyKind::typedFunction) return typedAdapter(box, callee.typedFunction())(args);
  if (callee.kind() == AnyKind::numericFunction) return callee.numericFunction()(AEP::numericArguments(args, s, *box));
  std::vector<AnyValue> all{callee};
  for (double a : args) all.push_back(box->anyOf(a));
  throw AEP::typeMismatchError(Symbol::infix("()"), all);
}

SymbolEvaluator typedPlus(const BoxPtr& box, Symbol s) {
  return [box, s](const std::vector<double>& args) -> double {
    const AnyValue l = box->anyOf(args[0]), r = box->anyOf(args[1]);
    auto fail = [&] { return AEP::typeMismatchError(s, {l, r}); };
    // Plain doubles travel unboxed, so numeric sums are returned as raw doubles rather than boxed.
    if (l.kind() == AnyKind::double_ && r.kind() == AnyKind::double_) return l.doubleValue() + r.doubleValue();
    // A string on either side concatenates with the stringified other operand. An operand that
    // unwrap rejects is a mismatch.
    if (l.isStringLike()) {
      auto u = AEP::unwrap(r);
      if (!u) throw fail();
      return box->box(AnyValue(l.text() + AEP::stringify(*u)));
    }
    if (r.isStringLike()) {
      auto u = AEP::unwrap(l);
      if (!u) throw fail();
      return box->box(AnyValue(AEP::stringify(*u) + r.text()));
    }
    // Arrays concatenate in order: [1] + [2,3] gives [1,2,3].
    if (l.isArrayLike() && r.isArrayLike()) {
      AnyValue::Array joined = l.elements();
      joined.insert(joined.end(), r.elements().begin(), r.elements().end());
      return box->box(AnyValue::array(std::move(joined)));
    }
    auto nl = AEP::numberObject(l), nr = AEP::numberObject(r);
    // Other number objects add as doubles.
    if (nl && nr) return nl->doubleValue() + nr->doubleValue();
    throw fail();
  };
}

SymbolEvaluator rangeOperator(const BoxPtr& box, Symbol s, AnyKind kind) {
  return [box, s, kind](const std::vector<double>& args) -> double {
    std::vector<AnyValue> ops;
    for (double a : args) ops.push_back(box->anyOf(a));
    // "..." and "..<" as infix need two operands; prefix and postfix forms need one.
    const bool binary = kind == AnyKind::closedRange || kind == AnyKind::halfOpenRange;
    auto checkOrder = [&](auto lower, auto upper) {
      // 3...1 throws here. 2..<2 throws on the next check, while 2...2 is allowed.
      if (upper < lower) throw ExpressionError::message("Cannot form range with lower bound > upper bound");
      if (kind == AnyKind::halfOpenRange && upper == lower)
        throw ExpressionError::message("Cannot form half-open range with lower bound == upper bound");
    };
    if (binary && ops.size() == 2) {
      auto a = AEP::numberObject(ops[0]), b = AEP::numberObject(ops[1]);
      if (a && b && !isNaN(*a) && !isNaN(*b)) {
        checkOrder(integerValue(*a), integerValue(*b));
        return box->box(AnyValue::intRange(kind, integerValue(*a), integerValue(*b)));
      }
      if (ops[0].kind() == AnyKind::stringIndex && ops[1].kind() == AnyKind::stringIndex) {
        // Positions are ordered by byte offset only; their buffers are not compared here.
        checkOrder(ops[0].index().offset, ops[1].index().offset);
        return box->box(AnyValue::indexRange(kind, ops[0].index(), ops[1].index()));
      }
    } else if (!binary && ops.size() == 1) {
      if (auto a = AEP::numberObject(ops[0]); a && !isNaN(*a)) {
        const auto n = integerValue(*a);
        // A one-sided range stores its single bound as both lower and upper. sliceBounds reads
        // intValue for rangeFrom and upperInt for the other forms.
        return box->box(AnyValue::intRange(kind, n, n));
      }
      if (ops[0].kind() == AnyKind::stringIndex)
        return box->box(AnyValue::indexRange(kind, ops[0].index(), ops[0].index()));
    }
    // NaN numbers, mixed operand kinds and wrong operand counts all end here.
    throw AEP::typeMismatchError(s, ops);
  };
}

bool quotedName(const std::string& name) {
  const std::u32string scalars = unicode::decode(name);
  // Only the first scalar is checked, and a name needs at least two scalars.
  return scalars.size() > 1 && (scalars.front() == U'\'' || scalars.front() == U'"');
}

std::string literalOf(const std::string& name) {
  const std::u32string scalars = unicode::decode(name);
  // Drops the first and last scalars: 'ab' becomes ab.
  return unicode::encode(std::u32string_view(scalars).substr(1, scalars.size() - 2));
}

struct TypedBinder {
  // Every evaluator made here shares this box. The evaluators are returned by value and keep no
  // pointer to the binder.
  BoxPtr box;
  // extra is either the boolean symbol table or an empty one.
  const SymbolTable* extra;
  TypedLookup impureUser, pureUser;
  // Evaluators made in the first pass, which second() serves first.
  SymbolTable cache;
  // True unless folding is disabled. When set, first() leaves cached and built-in symbols to
  // second().
  bool deferUnresolved;

  static bool takesNoArguments(const Symbol& s) {
    // Variables, and functions taking exactly zero or at least zero arguments, count as constants
    // and are evaluated once at binding.
    if (s.kind == Symbol::Kind::variable) return true;
    if (s.kind != Symbol::Kind::function) return false;
    return (s.arity.kind == Arity::Kind::exactly && s.arity.count == 0) ||
           (s.arity.kind == Arity::Kind::atLeast && s.arity.count < 1);
  }

  static SymbolEvaluator rethrowing(std::exception_ptr e) {
    // A failure at binding time is kept and rethrown on every evaluation instead of stopping the
    // binding.
    return [e](const std::vector<double>&) -> double { std::rethrow_exception(e); };
  }

  // The typed symbol resolver.
  std::optional<SymbolEvaluator> resolve(const Symbol& s) {
    // Standard symbols are used unchanged. Math symbols get numeric arguments, except infix '+',
    // which gets the typed version.
    if (const auto* ev = AEP::standardSymbols().find(s)) return *ev;
    if (const auto* ev = ExpressionParser::mathSymbols().find(s)) {
      if (s.kind == Symbol::Kind::infix && s.name == "+") return typedPlus(box, s);
      return [box = box, ev = *ev, s](const std::vector<double>& a) { return ev(AEP::numericArguments(a, s, *box)); };
    }
    if (const auto* ev = extra->find(s)) {
      // Equality compares the boxed values themselves and returns the boolean bit patterns.
      if (s.kind == Symbol::Kind::infix && (s.name == "==" || s.name == "!=")) {
        const bool equal = s.name == "==";
        return [box = box, equal](const std::vector<double>& a) {
          const bool same = AEP::valuesEqual(a[0], a[1], *box);
          return same == equal ? NanBox::truePattern() : NanBox::falsePattern();
        };
      }
      if (s.kind == Symbol::Kind::infix && s.name == "?:") {
        return [box = box, s](const std::vector<double>& a) -> double {
          // The ternary needs exactly its three arguments.
          if (a.size() != 3) throw ExpressionError::undefinedSymbol(s);
          double condition = a[0];
          // A boxed condition must be a number object. A raw double is used as it is.
          if (auto v = box->unbox(a[0])) {
            auto n = AEP::numberObject(*v);
            if (!n) throw AEP::typeMismatchError(s, {box->anyOf(a[0]), box->anyOf(a[1]), box->anyOf(a[2])});
            condition = n->doubleValue();
          }
          // The chosen operand's double is returned as it is, so a boxed result keeps its value.
          return condition != 0 ? a[1] : a[2];
        };
      }
      return [box = box, ev = *ev, s](const std::vector<double>& a) {
        const double r = ev(AEP::numericArguments(a, s, *box));
        // Any other boolean symbol's numeric result becomes true when nonzero, false otherwise.
        return r != 0 ? NanBox::truePattern() : NanBox::falsePattern();
      };
    }
    switch (s.kind) {
      case Symbol::Kind::infix:
        if (s.name == "[]")
          return [box = box, s](const std::vector<double>& a) -> double {
            if (a.size() != 2) throw ExpressionError::arityMismatch(s);
            // The subscript evaluator is rebuilt on every call from the evaluated container.
            return box->box(subscriptEvaluator(s, box->anyOf(a[0]))(box->anyOf(a[1])));
          };
        if (s.name == "...") return rangeOperator(box, s, AnyKind::closedRange);
        if (s.name == "..<") return rangeOperator(box, s, AnyKind::halfOpenRange);
        break;
      case Symbol::Kind::prefix:
        if (s.name == "...") return rangeOperator(box, s, AnyKind::rangeThrough);
        if (s.name == "..<") return rangeOperator(box, s, AnyKind::rangeUpTo);
        break;
      case Symbol::Kind::postfix:
        if (s.name == "...") return rangeOperator(box, s, AnyKind::rangeFrom);
        break;
      case Symbol::Kind::function:
        // A function named "[]" is an array literal, with each argument becoming one element.
        if (s.name == "[]")
          return [box = box](const std::vector<double>& a) {
            AnyValue::Array list;
            for (double d : a) list.push_back(box->anyOf(d));
            return box->box(AnyValue::array(std::move(list)));
          };
        break;
      case Symbol::Kind::array:
        if (quotedName(s.name)) {
          // A quoted literal such as 'abc'[i] builds its subscript evaluator once at binding. A
          // missing index passes NaN, which the string subscript rejects.
          auto sub = subscriptEvaluator(s, AnyValue(literalOf(s.name)));
          return [box = box, sub](const std::vector<double>& a) -> double {
            return box->box(sub(a.empty() ? AnyValue(std::nan("")) : box->anyOf(a[0])));
          };
        }
        // Unquoted array and variable symbols get an evaluator that throws on use, so resolve
        // never returns nullopt for these kinds.
        return [s](const std::vector<double>&) -> double { throw ExpressionError::undefinedSymbol(s); };
      case Symbol::Kind::variable:
        if (quotedName(s.name)) {
          // A quoted variable is boxed once at binding and returned as that fixed double.
          const double boxed = box->box(AnyValue(literalOf(s.name)));
          return [boxed](const std::vector<double>&) { return boxed; };
        }
        return [s](const std::vector<double>&) -> double { throw ExpressionError::undefinedSymbol(s); };
    }
    // Reached only for unmatched infix, prefix, postfix and function symbols.
    return std::nullopt;
  }

  SymbolEvaluator callOperator() {
    return [box = box](const std::vector<double>& a) -> double {
      const Symbol call = Symbol::infix("()");
      // The first argument is the callee and the rest are the call's arguments. An empty call
      // takes its callee from NaN with no arguments.
      const AnyValue callee = box->anyOf(a.empty() ? std::nan("") : a[0]);
      const std::vector<double> rest(a.begin() + (a.empty() ? 0 : 1), a.end());
      return callValue(box, callee, rest, call);
    };
  }

  std::optional<SymbolEvaluator> first(const Symbol& s) {
    // Impure user symbols win and are never cached, so they run on every evaluation.
    if (auto e = impureUser(s)) return typedAdapter(box, *e);
    bool handled = false;
    if (auto e = pureUser(s)) {
      handled = true;
      if (takesNoArguments(s)) {
        try {
          // A pure symbol without arguments runs now, and its boxed result is cached as a
          // constant.
          const double boxed = box->box((*e)({}));
          cache.set(s, [boxed](const std::vector<double>&) { return boxed; });
        } catch (...) {
          return rethrowing(std::current_exception());
        }
      } else {
        cache.set(s, typedAdapter(box, *e));
      }
    }
    if (!handled) {
      const Symbol variable = Symbol::variable(s.name);
      // The call operator is bound only when no user symbol claims it.
      if (s.kind == Symbol::Kind::infix && s.name == "()") return callOperator();
      if (s.kind == Symbol::Kind::function) {
        // A function with no user entry tries the built-ins, then a variable of the same name that
        // holds a callable value.
        if (auto r = resolve(s)) {
          cache.set(s, *r);
        } else if (auto g = impureUser(variable)) {
          // An impure variable is fetched again on each call before it is invoked.
          return [box = box, g = *g, s](const std::vector<double>& a) { return callValue(box, g({}), a, s); };
        } else if (auto g = pureUser(variable)) {
          AnyValue fetched;
          try {
            fetched = (*g)({});
          } catch (...) {
            return rethrowing(std::current_exception());
          }
          // A pure variable is fetched once. If its value cannot be called, binding falls through.
          if (fetched.isCallable())
            return [box = box, fetched, s](const std::vector<double>& a) { return callValue(box, fetched, a, s); };
        }
      } else if (s.kind == Symbol::Kind::array) {
        // For array symbols, an impure variable is fetched and subscripted on every evaluation.
        if (auto g = impureUser(variable)) {
          return [box = box, g = *g, s](const std::vector<double>& a) -> double {
            const AnyValue index = box->anyOf(a.empty() ? std::nan("") : a[0]);
            return box->box(subscriptEvaluator(s, g({}))(index));
          };
        }
        if (auto g = pureUser(variable)) {
          try {
            // A pure variable's value is fetched once, and its subscript evaluator is cached.
            auto sub = subscriptEvaluator(s, (*g)({}));
            cache.set(s, [box = box, sub](const std::vector<double>& a) -> double {
              return box->box(sub(box->anyOf(a.empty() ? std::nan("") : a[0])));
            });
          } catch (...) {
            return rethrowing(std::current_exception());
          }
        }
      }
    }
    // With folding on, even cached symbols are left to second(), which reads the cache first. With
    // folding off, they are returned here.
    if (deferUnresolved) return std::nullopt;
    if (const auto* cached = cache.find(s)) return *cached;
    return resolve(s);
  }

  SymbolEvaluator second(const Symbol& s) {
    // Symbols are looked up in the cache, then the built-ins, and only then is a function's arity
    // examined.
    if (const auto* cached = cache.find(s)) return *cached;
    if (auto r = resolve(s)) return *r;
    if (s.kind != Symbol::Kind::function) return ExpressionParser::fallbackEvaluator(s);
    // If the user defines the name with another exact arity from 0 to 10, the error names that
    // arity. For example, f defined with two arguments and called with one reports f with arity 2.
    for (std::int64_t i = 0; i <= 10; ++i) {
      const Symbol candidate = Symbol::function(s.name, Arity::exactly(i));
      if (impureUser(candidate) || pureUser(candidate))
        return [candidate](const std::vector<double>&) -> double { throw ExpressionError::arityMismatch(candidate); };
    }
    // A pure variable named like the function is fetched and called on every call here.
    if (auto g = pureUser(Symbol::variable(s.name)))
      return [box = box, g = *g, s](const std::vector<double>& a) { return callValue(box, g({}), a, s); };
    return ExpressionParser::fallbackEvaluator(s);
  }
};

}  // namespace

AnyExpressionParser AnyExpressionParser::make(const ParsedExpression& parsed, ParserOptions options,
                                              const TypedLookup& impure, const TypedLookup& pure) {
  // The empty table stands in for the boolean symbols when they are not enabled.
  static const SymbolTable empty;
  auto box = std::make_shared<NanBox>();
  TypedBinder binder{box,
                     options.contains(ParserOptions::withBooleanSymbols()) ? &ExpressionParser::boolSymbols() : &empty,
                     impure,
                     pure,
                     {},
                     !options.contains(ParserOptions::disableFolding())};
  // Both lookups refer to the local binder, which lives only as long as this call to make.
  SymbolLookup firstLookup = [&](const Symbol& s) { return binder.first(s); };
  SymbolLookup secondLookup = [&](const Symbol& s) -> std::optional<SymbolEvaluator> { return binder.second(s); };
  Subexpression bound = parsed.root.bindSymbols(firstLookup, [&](const Symbol& s) {
    return ExpressionParser::pureLookupWithBuiltins(s, secondLookup, firstLookup);
  });

  AnyExpressionParser p;
  p.expression = std::make_shared<const ExpressionParser>(ExpressionParser::BoundTag{}, std::move(bound));
  // Values boxed during binding are snapshotted. Doubles baked into evaluators keep pointing at
  // them.
  const std::vector<AnyValue> snapshot = box->values;
  p.describer = [parsed] { return parsed.description(); };
  p.evaluator = [box, snapshot, expression = p.expression]() -> AnyValue {
    // One evaluation runs at a time per box, because all evaluations share its values.
    std::lock_guard lock(box->lock);
    struct Reset {
      NanBox& b;
      const std::vector<AnyValue>& snap;
      // Values boxed during an evaluation are dropped afterwards, even when it throws. The result
      // is unboxed before this destructor runs, and the lock is released only after it.
      ~Reset() { b.values = snap; }
    } reset{*box, snapshot};
    return box->anyOf(expression->evaluate());
  };
  return p;
}

void AnyExpressionParser::adopt(AnyExpressionParser&& other) {
  // Takes over all three members of a parser built by make, so each constructor can delegate to
  // make.
  expression = std::move(other.expression);
  describer = std::move(other.describer);
  evaluator = std::move(other.evaluator);
}

namespace {

struct UserLookups {
  TypedLookup impure, pure;
};

// Constants and symbols go into shared immutable copies that both lookups capture.
UserLookups userLookups(ParserOptions options, std::map<std::string, AnyValue> constants, TypedSymbolTable symbols) {
  auto c = std::make_shared<const std::map<std::string, AnyValue>>(std::move(constants));
  auto t = std::make_shared<const TypedSymbolTable>(std::move(symbols));
  const bool foldCustom = options.contains(ParserOptions::foldCustomSymbols());
  auto fromTable = [t](const Symbol& s) -> std::optional<TypedSymbolEvaluator> {
    if (const auto* e = t->find(s)) return *e;
    return std::nullopt;
  };
  TypedLookup impure = [c, fromTable, foldCustom](const Symbol& s) -> std::optional<TypedSymbolEvaluator> {
    switch (s.kind) {
      case Symbol::Kind::variable:
        // A constant with this name makes the variable pure, so only table variables without a
        // constant are impure.
        if (c->contains(s.name)) return std::nullopt;
        return fromTable(s);
      case Symbol::Kind::array:
        // A subscriptable constant is left to the binder's variable path, which subscripts it
        // once.
        if (auto it = c->find(s.name); it != c->end() && it->second.isSubscriptable()) return std::nullopt;
        return fromTable(s);
      default:
        // With foldCustomSymbols, table functions and operators are treated only as pure.
        if (foldCustom) return std::nullopt;
        return fromTable(s);
    }
  };
  TypedLookup pure = [c, fromTable](const Symbol& s) -> std::optional<TypedSymbolEvaluator> {
    switch (s.kind) {
      case Symbol::Kind::variable:
        if (auto it = c->find(s.name); it != c->end()) {
          AnyValue value = it->second;
          // Pure variables come only from constants and always return the stored value.
          return TypedSymbolEvaluator([value](const std::vector<AnyValue>&) { return value; });
        }
        return std::nullopt;
      case Symbol::Kind::array:
        // An array name that matches any constant is not taken from the table.
        if (c->contains(s.name)) return std::nullopt;
        return fromTable(s);
      default: return fromTable(s);
    }
  };
  return {impure, pure};
}

}  // namespace

AnyExpressionParser::AnyExpressionParser(std::string_view text, ParserOptions options,
                                         std::map<std::string, AnyValue> constants, TypedSymbolTable symbols)
    : AnyExpressionParser(ExpressionParser::parseCached(text, true), options, std::move(constants), std::move(symbols)) {}

AnyExpressionParser::AnyExpressionParser(const ParsedExpression& parsed, ParserOptions options,
                                         std::map<std::string, AnyValue> constants, TypedSymbolTable symbols) {
  const auto lookups = userLookups(options, std::move(constants), std::move(symbols));
  adopt(make(parsed, options, lookups.impure, lookups.pure));
}

AnyExpressionParser::AnyExpressionParser(const ParsedExpression& parsed, const TypedLookup& impure,
                                         const TypedLookup& pure) {
  // Boolean symbols are always enabled for caller-supplied lookups.
  adopt(make(parsed, ParserOptions::withBooleanSymbols(), impure, pure));
}

AnyExpressionParser::AnyExpressionParser(const ParsedExpression& parsed, const TypedLookup& pure) {
  // Without impure lookups, every user symbol is pure and may be folded at binding.
  adopt(make(parsed, ParserOptions::withBooleanSymbols(),
             [](const Symbol&) -> std::optional<TypedSymbolEvaluator> { return std::nullopt; }, pure));
}

AnyValue AnyExpressionParser::castResultValue(const AnyType& t) const {
  // The expression is evaluated once, and a direct conversion to t is tried first.
  const AnyValue value = evaluate();
  if (auto c = convert(value, t)) return *c;
  // A non-any optional with an element type is converted through its element u and wrapped back
  // with asT.
  const bool optionalTarget = !t.any && t.kind == AnyKind::optional && t.element;
  const AnyType& u = optionalTarget ? *t.element : t;
  auto asT = [&](AnyValue r) { return optionalTarget ? AnyValue::optional(std::move(r), u) : r; };
  if (!isNil(value)) {
    if (!u.any && (u.kind == AnyKind::string || u.kind == AnyKind::substring || u.kind == AnyKind::stringObject)) {
      // String targets accept any non-nil value through its stringified text.
      if (auto c = convert(AnyValue(stringify(value)), t)) return *c;
    }
    if (!u.any && u.kind == AnyKind::boolean) {
      std::optional<double> number;
      if (value.kind() == AnyKind::double_) {
        number = value.doubleValue();
      } else if (value.kind() != AnyKind::boolean) {
        if (auto n = numberObject(value)) number = n->doubleValue();
      }
      // Any nonzero number becomes true: 2.5 gives true and 0 gives false.
      if (number) return asT(AnyValue(*number != 0));
    }
    if (value.kind() == AnyKind::boolean) {
      // A boolean becomes the integer 1 or 0 and is then converted to t.
      if (auto c = convert(AnyValue::integer(AnyKind::int_, value.boolValue() ? 1 : 0), t)) return *c;
    }
  }
  const auto unwrapped = unwrap(value);
  // The error names the unwrapped value's type, or nil.
  const std::string x = unwrapped ? unwrapped->type().text() : "nil";
  throw ExpressionError::message("Result type " + x + " is not compatible with expected type " + t.text());
}

}  // namespace velto::expr
