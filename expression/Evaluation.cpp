// Built-in symbol tables, the shared parse cache, and binding symbols to evaluators.
#include <atomic>
#include <cmath>
#include <mutex>

#include "expression/ExpressionParser.h"
#include "expression/Unicode.h"

namespace velto::expr {

namespace {

// Adapts a one-argument C-style function; it reads only a[0], so it is registered with
// Arity::exactly(1) for each use below.
SymbolEvaluator unary(double (*f)(double)) {
  return [f](const std::vector<double>& a) { return f(a[0]); };
}

// Comparisons and logic yield the doubles 1.0 and 0.0, so their results can feed straight into
// arithmetic.
double truth(bool b) { return b ? 1.0 : 0.0; }
bool isTrue(double v) { return v != 0; }  // NaN counts as true

// The operand vector is ignored; the constant is copied into the closure.
SymbolEvaluator constantEvaluator(double v) {
  return [v](const std::vector<double>&) { return v; };
}

// The error is thrown when the returned evaluator is called, not when it is created.
SymbolEvaluator arityFailure(Symbol s) {
  return [s](const std::vector<double>&) -> double { throw ExpressionError::arityMismatch(s); };
}

SymbolEvaluator undefinedFailure(Symbol s) {
  return [s](const std::vector<double>&) -> double { throw ExpressionError::undefinedSymbol(s); };
}

// Only the first Unicode scalar of the name is reported, re-encoded as UTF-8: a symbol named "[]"
// reports "[", and an empty name reports empty text.
SymbolEvaluator unexpectedTokenFailure(const Symbol& s) {
  const std::u32string scalars = unicode::decode(s.name);
  std::string first = scalars.empty() ? std::string() : unicode::encode(scalars.front());
  return [first](const std::vector<double>&) -> double { throw ExpressionError::unexpectedToken(first); };
}

// The values are moved into the closure. With no operand the index is NaN, which fails both bound
// checks and throws. The index is floored first: 2.7 reads element 2, and -0.5 floors to -1 and
// throws. The error carries the unfloored index.
SymbolEvaluator arrayElement(std::vector<double> values, Symbol s) {
  return [values = std::move(values), s](const std::vector<double>& a) -> double {
    const double index = a.empty() ? std::nan("") : a[0];
    const double i = std::floor(index);
    if (i >= 0 && i < static_cast<double>(values.size())) return values[static_cast<std::size_t>(i)];
    throw ExpressionError::arrayBounds(s, index);
  };
}

}  // namespace

// Built once on first call through a function-local static, then shared read-only by every caller.
const SymbolTable& ExpressionParser::mathSymbols() {
  static const SymbolTable table = [] {
    SymbolTable t;
    t.set(Symbol::variable("pi"), constantEvaluator(3.141592653589793));
    t.set(Symbol::infix("+"), [](const std::vector<double>& a) { return a[0] + a[1]; });
    t.set(Symbol::infix("-"), [](const std::vector<double>& a) { return a[0] - a[1]; });
    t.set(Symbol::infix("*"), [](const std::vector<double>& a) { return a[0] * a[1]; });
    t.set(Symbol::infix("/"), [](const std::vector<double>& a) { return a[0] / a[1]; });
    // fmod keeps the sign of the dividend: -7 % 3 gives -1, not 2.
    t.set(Symbol::infix("%"), [](const std::vector<double>& a) { return std::fmod(a[0], a[1]); });
    t.set(Symbol::prefix("-"), [](const std::vector<double>& a) { return -a[0]; });
    t.set(Symbol::function("sqrt", Arity::exactly(1)), unary([](double x) { return std::sqrt(x); }));
    t.set(Symbol::function("floor", Arity::exactly(1)), unary([](double x) { return std::floor(x); }));
    t.set(Symbol::function("ceil", Arity::exactly(1)), unary([](double x) { return std::ceil(x); }));
    t.set(Symbol::function("round", Arity::exactly(1)), unary([](double x) { return std::round(x); }));
    t.set(Symbol::function("cos", Arity::exactly(1)), unary([](double x) { return std::cos(x); }));
    t.set(Symbol::function("acos", Arity::exactly(1)), unary([](double x) { return std::acos(x); }));
    t.set(Symbol::function("sin", Arity::exactly(1)), unary([](double x) { return std::sin(x); }));
    t.set(Symbol::function("asin", Arity::exactly(1)), unary([](double x) { return std::asin(x); }));
    t.set(Symbol::function("tan", Arity::exactly(1)), unary([](double x) { return std::tan(x); }));
    t.set(Symbol::function("atan", Arity::exactly(1)), unary([](double x) { return std::atan(x); }));
    t.set(Symbol::function("abs", Arity::exactly(1)), unary([](double x) { return std::fabs(x); }));
    t.set(Symbol::function("pow", Arity::exactly(2)), [](const std::vector<double>& a) { return std::pow(a[0], a[1]); });
    t.set(Symbol::function("atan2", Arity::exactly(2)),
          [](const std::vector<double>& a) { return std::atan2(a[0], a[1]); });
    t.set(Symbol::function("mod", Arity::exactly(2)), [](const std::vector<double>& a) { return std::fmod(a[0], a[1]); });
    // The loop also visits a[0]. With `<=`, a NaN element never replaces v, but a NaN first
    // operand is never replaced: max(1, NaN, 3) gives 3, while max(NaN, 1) gives NaN.
    t.set(Symbol::function("max", Arity::atLeast(2)), [](const std::vector<double>& a) {
      double v = a[0];
      for (double x : a)
        if (v <= x) v = x;
      return v;
    });
    // Same NaN behaviour as max: min(3, NaN, 1) gives 1, while min(NaN, 1) gives NaN.
    t.set(Symbol::function("min", Arity::atLeast(2)), [](const std::vector<double>& a) {
      double v = a[0];
      for (double x : a)
        if (x < v) v = x;
      return v;
    });
    return t;
  }();
  return table;
}

const SymbolTable& ExpressionParser::boolSymbols() {
  static const SymbolTable table = [] {
    SymbolTable t;
    t.set(Symbol::variable("true"), constantEvaluator(1));
    t.set(Symbol::variable("false"), constantEvaluator(0));
    t.set(Symbol::infix("=="), [](const std::vector<double>& a) { return truth(a[0] == a[1]); });
    // Written as the negation of ==, so NaN != NaN gives 1.
    t.set(Symbol::infix("!="), [](const std::vector<double>& a) { return truth(!(a[0] == a[1])); });
    t.set(Symbol::infix(">"), [](const std::vector<double>& a) { return truth(a[0] > a[1]); });
    t.set(Symbol::infix(">="), [](const std::vector<double>& a) { return truth(a[0] >= a[1]); });
    t.set(Symbol::infix("<"), [](const std::vector<double>& a) { return truth(a[0] < a[1]); });
    t.set(Symbol::infix("<="), [](const std::vector<double>& a) { return truth(a[0] <= a[1]); });
    t.set(Symbol::infix("&&"), [](const std::vector<double>& a) { return truth(isTrue(a[0]) && isTrue(a[1])); });
    t.set(Symbol::infix("||"), [](const std::vector<double>& a) { return truth(isTrue(a[0]) || isTrue(a[1])); });
    // Tests for exactly zero, so !NaN gives 0, matching isTrue.
    t.set(Symbol::prefix("!"), [](const std::vector<double>& a) { return truth(a[0] == 0); });
    // With three operands this is the conditional a ? b : c. With two it returns the first operand
    // when true, otherwise the second: 2 ?: 5 gives 2, and 0 ?: 5 gives 5.
    t.set(Symbol::infix("?:"), [](const std::vector<double>& a) {
      if (a.size() >= 3) return isTrue(a[0]) ? a[1] : a[2];
      return isTrue(a[0]) ? a[0] : a[1];
    });
    return t;
  }();
  return table;
}

// ---- parse cache ----

namespace {
// The mutex guards only the map. The counter is atomic so parseCount can read it without taking
// the lock.
struct ParseCache {
  std::mutex mutex;  // the serial cache queue
  std::unordered_map<std::string, Subexpression> entries;
  std::atomic<std::uint64_t> parses{0};
};
ParseCache& cache() {
  static ParseCache c;
  return c;
}
}  // namespace

// The lock is held only for the lookup and the store, not during parsing. Two threads missing on
// the same text both parse it, both are counted, and the later insert_or_assign wins. With
// useCache false the map is neither read nor written, but the parse still counts.
ParsedExpression ExpressionParser::parseCached(std::string_view text, bool useCache) {
  auto& c = cache();
  if (useCache) {
    std::lock_guard lock(c.mutex);
    if (auto it = c.entries.find(std::string(text)); it != c.entries.end()) return ParsedExpression(it->second);
  }
  const std::u32string scalars = unicode::decode(text);
  std::u32string_view slice(scalars);
  // parseSlice reports failures as error nodes instead of throwing, so failed parses are stored in
  // the cache like any other result.
  Subexpression root = parseSlice(slice, {});
  c.parses.fetch_add(1, std::memory_order_relaxed);
  if (useCache) {
    std::lock_guard lock(c.mutex);
    c.entries.insert_or_assign(std::string(text), root);
  }
  return ParsedExpression(std::move(root));
}

// With a text, only that entry is erased; with none, all entries are. The parse counter is not
// reset.
void ExpressionParser::clearCache(std::optional<std::string_view> text) {
  auto& c = cache();
  std::lock_guard lock(c.mutex);
  if (text)
    c.entries.erase(std::string(*text));
  else
    c.entries.clear();
}

std::uint64_t ExpressionParser::parseCount() { return cache().parses.load(); }

// ---- binding ----

SymbolEvaluator ExpressionParser::fallbackEvaluator(const Symbol& s) {
  // A function name that exists among the built-ins with another arity becomes an arity mismatch
  // that names the built-in. For example, sqrt with two arguments reports sqrt's exactly(1). Other
  // function names become undefined symbols.
  if (s.kind == Symbol::Kind::function && s.name != "[]") {
    for (const SymbolTable* table : {&mathSymbols(), &boolSymbols()})
      if (const auto* list = table->overloads(s.name))
        for (const auto& [builtin, ev] : *list)
          if (builtin.kind == Symbol::Kind::function && !(builtin.arity == s.arity)) return arityFailure(builtin);
    return undefinedFailure(s);
  }
  // Separators that reach binding as symbols are reported as unexpected tokens rather than
  // undefined symbols.
  if ((s.kind == Symbol::Kind::infix && (s.name == "," || s.name == "[]" || s.name == "()")) ||
      (s.kind == Symbol::Kind::function && s.name == "[]"))
    return unexpectedTokenFailure(s);
  return undefinedFailure(s);
}

// Lookup order is the caller's pure lookup, then math, then boolean built-ins, so the caller can
// override any built-in.
SymbolEvaluator ExpressionParser::pureLookupWithBuiltins(const Symbol& s, const SymbolLookup& pure,
                                                         const SymbolLookup& probe) {
  if (auto ev = pure(s)) return *ev;
  if (const auto* ev = mathSymbols().find(s)) return *ev;
  if (const auto* ev = boolSymbols().find(s)) return *ev;
  if (s.kind == Symbol::Kind::function) {
    // Probes fixed arities 0 through 10 in both lookups; the first that exists gives an arity
    // mismatch naming it. Arities above 10 are not probed.
    for (std::int64_t i = 0; i <= 10; ++i) {
      const Symbol candidate = Symbol::function(s.name, Arity::exactly(i));
      if (probe(candidate) || pure(candidate)) return arityFailure(candidate);
    }
  }
  return fallbackEvaluator(s);
}

namespace {

// The map-based configuration, captured by value.
struct MapConfig {
  ParserOptions options;
  std::map<std::string, double> constants;
  std::map<std::string, std::vector<double>> arrays;
  SymbolTable symbols;
  // Set by the map-based constructor to boolSymbols or to a static empty table; every lookup below
  // dereferences it.
  const SymbolTable* extra = nullptr;

  // Folding is on unless disableFolding is set.
  bool folding() const { return !options.contains(ParserOptions::disableFolding()); }

  std::optional<SymbolEvaluator> lookupCustomOperator(const Symbol& s) const {
    if (const auto* ev = symbols.find(s)) return *ev;
    // Custom "?" and ":" infix operators compose into a ternary, c(q(a, b), c2), only when the
    // extra table is empty, that is, when boolean symbols are off.
    if (s.kind == Symbol::Kind::infix && s.name == "?:" && extra->empty()) {
      const auto* q = symbols.find(Symbol::infix("?"));
      const auto* c = symbols.find(Symbol::infix(":"));
      if (q && c) {
        return [q = *q, c = *c, s](const std::vector<double>& a) -> double {
          if (a.size() < 3) throw ExpressionError::arityMismatch(s);
          return c({q({a[0], a[1]}), a[2]});
        };
      }
    }
    return std::nullopt;
  }

  // Variables are resolved from the constants map and arrays from the arrays map; other kinds go
  // to the custom symbols first. Every kind then falls back to math, then extra. A custom function
  // registered with another arity turns the call into an arity mismatch that names the custom
  // symbol.
  SymbolEvaluator resolveSymbol(const Symbol& s) const {
    if (s.kind != Symbol::Kind::array) {
      if (s.kind != Symbol::Kind::variable) {
        if (auto ev = lookupCustomOperator(s)) return *ev;
      } else if (auto it = constants.find(s.name); it != constants.end()) {
        return constantEvaluator(it->second);
      }
    } else if (auto it = arrays.find(s.name); it != arrays.end()) {
      return arrayElement(it->second, s);
    }
    if (const auto* ev = ExpressionParser::mathSymbols().find(s)) return *ev;
    if (const auto* ev = extra->find(s)) return *ev;
    if (s.kind == Symbol::Kind::function)
      if (const auto* list = symbols.overloads(s.name))
        for (const auto& [custom, ev] : *list)
          if (custom.kind == Symbol::Kind::function) return arityFailure(custom);
    return ExpressionParser::fallbackEvaluator(s);
  }

  // Arrays in the arrays map are returned here only when folding is off. Custom array and variable
  // symbols are always returned, but a constant of the same name wins over a custom variable.
  // Custom operators and functions are returned unless foldCustomSymbols is set. When folding is
  // off, everything else also resolves here.
  std::optional<SymbolEvaluator> impure(const Symbol& s) const {
    switch (s.kind) {
      case Symbol::Kind::array:
        if (arrays.contains(s.name)) {
          if (folding()) return std::nullopt;
          return resolveSymbol(s);
        }
        if (const auto* ev = symbols.find(s)) return *ev;
        break;
      case Symbol::Kind::variable:
        if (!constants.contains(s.name))
          if (const auto* ev = symbols.find(s)) return *ev;
        break;
      default:
        if (!options.contains(ParserOptions::foldCustomSymbols()))
          if (auto ev = lookupCustomOperator(s)) return ev;
        break;
    }
    if (folding()) return std::nullopt;
    return resolveSymbol(s);
  }
};

}  // namespace

ExpressionParser::ExpressionParser(const ParsedExpression& parsed, const SymbolLookup& impure,
                                   const SymbolLookup& pure)
    : root_(parsed.root.bindSymbols(impure, [&](const Symbol& s) { return pureLookupWithBuiltins(s, pure, impure); })) {}

ExpressionParser::ExpressionParser(const ParsedExpression& parsed, const SymbolLookup& pure)
    : ExpressionParser(parsed, [](const Symbol&) -> std::optional<SymbolEvaluator> { return std::nullopt; }, pure) {}

ExpressionParser::ExpressionParser(const ParsedExpression& parsed, ParserOptions options,
                                   std::map<std::string, double> constants,
                                   std::map<std::string, std::vector<double>> arrays, SymbolTable symbols) {
  // The lambdas below capture config by reference and are used only during this bindSymbols call.
  // The evaluators they return copy what they need: constants, array values and custom evaluators.
  auto config = std::make_shared<MapConfig>();
  config->options = options;
  config->constants = std::move(constants);
  config->arrays = std::move(arrays);
  config->symbols = std::move(symbols);
  // Gives extra a valid table to point at when boolean symbols are not requested.
  static const SymbolTable empty;
  config->extra = options.contains(ParserOptions::withBooleanSymbols()) ? &boolSymbols() : &empty;
  root_ = parsed.root.bindSymbols([&](const Symbol& s) { return config->impure(s); },
                                  [&](const Symbol& s) { return config->resolveSymbol(s); });
}

std::shared_ptr<const ExpressionParser> ExpressionParser::parseText(std::string_view text, ParserOptions options,
                                                                   std::map<std::string, double> constants,
                                                                   std::map<std::string, std::vector<double>> arrays,
                                                                   SymbolTable symbols) {
  // Always goes through the shared cache, so repeated texts are parsed once but bound again on
  // each call.
  return std::make_shared<const ExpressionParser>(parseCached(text, true), options, std::move(constants),
                                                  std::move(arrays), std::move(symbols));
}

}  // namespace velto::expr
