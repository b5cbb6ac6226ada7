#pragma once
// Expression parser: text → tree of Subexpression values → bound ExpressionParser
// that evaluates to a double. Names are UTF-8 text; the scanners work on
// Unicode scalars.
#include <cstdint>
#include <deque>
#include <exception>
#include <functional>
#include <initializer_list>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace velto::expr {

// How many arguments a function takes. Equality is a matching rule:
// exactly(n) matches atLeast(m) when n >= m. It is not transitive.
struct Arity {
  enum class Kind { exactly, atLeast };
  Kind kind = Kind::exactly;
  std::int64_t count = 0;

  static Arity exactly(std::int64_t n) { return {Kind::exactly, n}; }
  static Arity atLeast(std::int64_t n) { return {Kind::atLeast, n}; }
  bool operator==(const Arity& other) const;
  std::string description() const;  // "2 arguments", "at least 1 argument"
};

struct Symbol {
  enum class Kind { variable, infix, prefix, postfix, function, array };
  Kind kind = Kind::variable;
  std::string name;
  Arity arity;  // functions only

  static Symbol variable(std::string n) { return {Kind::variable, std::move(n), {}}; }
  static Symbol infix(std::string n) { return {Kind::infix, std::move(n), {}}; }
  static Symbol prefix(std::string n) { return {Kind::prefix, std::move(n), {}}; }
  static Symbol postfix(std::string n) { return {Kind::postfix, std::move(n), {}}; }
  static Symbol function(std::string n, Arity a) { return {Kind::function, std::move(n), a}; }
  static Symbol array(std::string n) { return {Kind::array, std::move(n), {}}; }

  // Same kind and name; functions also need matching arities.
  bool operator==(const Symbol& other) const;
  // Exactly the same symbol (arity compared field by field).
  bool identical(const Symbol& other) const;
  bool isOperator() const { return kind == Kind::infix || kind == Kind::prefix || kind == Kind::postfix; }
  std::string description() const;  // "function max()", "variable x"
  // The arity that an arityMismatch of this symbol reports.
  Arity expectedArity() const;
};

struct SymbolHash {
  std::size_t operator()(const Symbol& s) const { return std::hash<std::string>()(s.name); }
};

// The error value of parsing, binding and evaluation; thrown by value.
class ExpressionError : public std::exception {
 public:
  enum class Kind { message, unexpectedToken, missingDelimiter, undefinedSymbol, arityMismatch, arrayBounds };

  static ExpressionError message(std::string text);
  static ExpressionError unexpectedToken(std::string text);
  static ExpressionError missingDelimiter(std::string text);
  static ExpressionError undefinedSymbol(Symbol symbol);
  static ExpressionError arityMismatch(Symbol symbol);
  static ExpressionError arrayBounds(Symbol symbol, double index);
  static ExpressionError emptyExpression() { return unexpectedToken(""); }

  Kind kind() const { return kind_; }
  const std::string& text() const { return text_; }
  const Symbol& symbol() const { return symbol_; }
  double index() const { return index_; }

  const std::string& description() const { return description_; }
  const char* what() const noexcept override { return description_.c_str(); }
  bool operator==(const ExpressionError& other) const;

 private:
  ExpressionError(Kind kind, std::string text, Symbol symbol, double index);
  Kind kind_;
  std::string text_;
  Symbol symbol_;
  double index_ = 0;
  std::string description_;
};

// Option flags; other bits have no effect.
struct ParserOptions {
  std::int64_t rawValue = 0;

  ParserOptions() = default;
  explicit ParserOptions(std::int64_t raw) : rawValue(raw) {}
  ParserOptions(std::initializer_list<ParserOptions> sets) {
    for (auto s : sets) rawValue |= s.rawValue;
  }
  static ParserOptions disableFolding() { return ParserOptions(2); }
  static ParserOptions withBooleanSymbols() { return ParserOptions(4); }
  static ParserOptions foldCustomSymbols() { return ParserOptions(8); }

  ParserOptions unionWith(ParserOptions x) const { return ParserOptions(rawValue | x.rawValue); }
  ParserOptions intersection(ParserOptions x) const { return ParserOptions(rawValue & x.rawValue); }
  ParserOptions symmetricDifference(ParserOptions x) const { return ParserOptions(rawValue ^ x.rawValue); }
  ParserOptions subtracting(ParserOptions x) const { return ParserOptions(rawValue & ~x.rawValue); }
  bool contains(ParserOptions x) const { return (rawValue & x.rawValue) == x.rawValue; }
  bool isSuperset(ParserOptions x) const { return contains(x); }
  bool isSubset(ParserOptions x) const { return (rawValue & x.rawValue) == rawValue; }
  bool isDisjoint(ParserOptions x) const { return (rawValue & x.rawValue) == 0; }
  bool isEmpty() const { return rawValue == 0; }
  // Adds x; true when x was not already wholly contained.
  bool insert(ParserOptions x);
  // Clears x; the bits that were common, or nothing when none were.
  std::optional<ParserOptions> remove(ParserOptions x);
  // Adds x; the bits that were common before, or nothing when none were.
  std::optional<ParserOptions> update(ParserOptions x);
  bool operator==(const ParserOptions& o) const { return rawValue == o.rawValue; }
};

// The computation bound to a symbol: operand values in, a value out; fails
// by throwing (normally an ExpressionError).
using SymbolEvaluator = std::function<double(const std::vector<double>&)>;
using SymbolLookup = std::function<std::optional<SymbolEvaluator>(const Symbol&)>;

// A map from symbols to evaluators. Symbols hash by name alone and their
// equality is not transitive, so each name keeps its overloads in a list: an
// identical symbol is found first, then the first overload (in insertion
// order) that matches under the arity rule.
template <class Evaluator>
class SymbolMap {
 public:
  using Entry = std::pair<Symbol, Evaluator>;
  SymbolMap() = default;
  SymbolMap(std::initializer_list<Entry> entries) {
    for (const auto& [s, e] : entries) set(s, e);
  }
  void set(const Symbol& symbol, Evaluator evaluator) {
    auto& list = byName_[symbol.name];
    for (auto& entry : list)
      if (entry.first.identical(symbol)) {
        entry.second = std::move(evaluator);
        return;
      }
    list.emplace_back(symbol, std::move(evaluator));
  }
  const Evaluator* find(const Symbol& symbol) const {
    auto it = byName_.find(symbol.name);
    if (it == byName_.end()) return nullptr;
    for (const auto& entry : it->second)
      if (entry.first.identical(symbol)) return &entry.second;
    for (const auto& entry : it->second)
      if (entry.first == symbol) return &entry.second;
    return nullptr;
  }
  bool contains(const Symbol& symbol) const { return find(symbol) != nullptr; }
  // Every entry of a name, in insertion order.
  const std::vector<Entry>* overloads(const std::string& name) const {
    auto it = byName_.find(name);
    return it == byName_.end() ? nullptr : &it->second;
  }
  std::size_t size() const {
    std::size_t n = 0;
    for (const auto& [name, list] : byName_) n += list.size();
    return n;
  }
  bool empty() const { return byName_.empty(); }

 private:
  std::unordered_map<std::string, std::vector<Entry>> byName_;
};

using SymbolTable = SymbolMap<SymbolEvaluator>;

class SubexpressionNode;

// One node of an expression tree: an immutable value, cheap to copy.
class Subexpression {
 public:
  enum class Kind { literal, symbol, error };

  // Trees deeper than this are refused with an error: every walk over a tree
  // is recursive, and hostile input must not exhaust the stack.
  static constexpr int maxDepth = 1000;

  Subexpression();  // the literal 0
  static Subexpression literal(double value);
  // Throws ExpressionError when the node would be deeper than maxDepth.
  static Subexpression symbol(Symbol symbol, std::vector<Subexpression> operands = {},
                              SymbolEvaluator evaluator = {});
  static Subexpression error(ExpressionError error, std::string text);

  Kind kind() const;
  bool isLiteral() const { return kind() == Kind::literal; }
  bool isSymbol() const { return kind() == Kind::symbol; }
  bool isError() const { return kind() == Kind::error; }
  double value() const;                                // literal
  const Symbol& symbolValue() const;                   // symbol
  const std::vector<Subexpression>& operands() const;  // symbol
  const SymbolEvaluator& evaluator() const;            // symbol; may be empty
  const ExpressionError& errorValue() const;           // error
  const std::string& errorText() const;                // error
  int depth() const;
  // A symbol node for an operator that has no operands yet (only inside the parser).
  bool isBareOperator() const;

  std::string description() const;
  // The symbols of the tree, each once (under symbol equality).
  std::vector<Symbol> symbols() const;
  double evaluate() const;
  Subexpression bindSymbols(const SymbolLookup& impure,
                            const std::function<SymbolEvaluator(const Symbol&)>& pure) const;

 private:
  explicit Subexpression(std::shared_ptr<const SubexpressionNode> node) : node_(std::move(node)) {}
  std::shared_ptr<const SubexpressionNode> node_;
};

class SubexpressionNode {
 public:
  Subexpression::Kind kind = Subexpression::Kind::literal;
  double value = 0;
  Symbol symbol;
  std::vector<Subexpression> operands;
  SymbolEvaluator evaluator;
  std::optional<ExpressionError> error;
  std::string text;
  int depth = 1;
};

// The result of parsing a text: the unbound tree.
class ParsedExpression {
 public:
  explicit ParsedExpression(Subexpression r) : root(std::move(r)) {}
  Subexpression root;
  std::string description() const { return root.description(); }
  std::vector<Symbol> symbols() const { return root.symbols(); }
  // The error of a root that is an error node; nothing otherwise.
  std::optional<ExpressionError> error() const;
};

// A bound expression, never changed after construction; may be shared between threads.
class ExpressionParser {
 public:
  using Arity = velto::expr::Arity;
  using Symbol = velto::expr::Symbol;
  using Error = ExpressionError;
  using Options = ParserOptions;

  // Constructor (slot 0): binds with the caller's impure and pure lookups.
  ExpressionParser(const ParsedExpression& parsed, const SymbolLookup& impure, const SymbolLookup& pure);
  // Pure lookup only.
  ExpressionParser(const ParsedExpression& parsed, const SymbolLookup& pure);
  // Map-based: constants, arrays and custom symbols, captured by value.
  ExpressionParser(const ParsedExpression& parsed, ParserOptions options,
                   std::map<std::string, double> constants = {},
                   std::map<std::string, std::vector<double>> arrays = {}, SymbolTable symbols = {});
  // Parses through the shared cache, then binds as the map-based constructor does.
  static std::shared_ptr<const ExpressionParser> parseText(std::string_view text, ParserOptions options = {},
                                                          std::map<std::string, double> constants = {},
                                                          std::map<std::string, std::vector<double>> arrays = {},
                                                          SymbolTable symbols = {});

  // Wraps an already bound tree.
  struct BoundTag {};
  ExpressionParser(BoundTag, Subexpression boundRoot) : root_(std::move(boundRoot)) {}

  const Subexpression& root() const { return root_; }
  std::string description() const { return root_.description(); }
  std::vector<Symbol> symbols() const { return root_.symbols(); }
  double evaluate() const { return root_.evaluate(); }

  // --- parsing ---
  // Parses the front of the slice and leaves in it what was not read; never throws.
  static Subexpression parseSlice(std::u32string_view& slice, const std::vector<std::u32string>& delimiters);
  static bool isValidIdentifier(std::string_view text);
  static bool isValidOperator(std::string_view text);
  // Whether, of two infix operators, the left one is applied first.
  static bool precedes(std::string_view left, std::string_view right);
  // Rewrites a working stack into one tree by precedence (exposed for tests).
  static void foldOperators(std::deque<Subexpression>& stack);

  // --- built-in tables and the shared parse cache ---
  static const SymbolTable& mathSymbols();
  static const SymbolTable& boolSymbols();
  static ParsedExpression parseCached(std::string_view text, bool useCache);
  static void clearCache(std::optional<std::string_view> text = std::nullopt);
  // How many texts were parsed rather than served from the cache (for tests).
  static std::uint64_t parseCount();

  // --- binding helpers shared with the typed layer ---
  static SymbolEvaluator pureLookupWithBuiltins(const Symbol& symbol, const SymbolLookup& pure,
                                                const SymbolLookup& probe);
  static SymbolEvaluator fallbackEvaluator(const Symbol& symbol);

 private:
  Subexpression root_;
};

// Display form of a name: quoted names get their control characters escaped.
std::string escapeSymbolName(std::string_view name);
// Integral values in the 64-bit range as integers, others as the shortest text.
std::string numberText(double value);

}  // namespace velto::expr
