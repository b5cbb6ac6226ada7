// Symbols, errors, options, symbol tables and the expression tree.
#include <cmath>
#include <limits>

#include "expression/ExpressionParser.h"
#include "expression/Unicode.h"
#include "platform/core/Format.h"

namespace velto::expr {

// ---- Arity ----

bool Arity::operator==(const Arity& o) const {
  // A loose match, not a true equality: exactly(n) matches atLeast(m) when n >= m, either way
  // round. exactly(3) == atLeast(2) is true and exactly(1) == atLeast(2) is false. The match is
  // not transitive: atLeast(1) matches both exactly(2) and exactly(3).
  if (kind == o.kind) return count == o.count;
  if (kind == Kind::exactly) return count >= o.count;  // exactly(n) vs atLeast(m)
  return o.count >= count;                              // atLeast(m) vs exactly(n)
}

std::string Arity::description() const {
  // Gives, for example, "at least 2 arguments", "1 argument" or "0 arguments".
  std::string out = (kind == Kind::atLeast ? "at least " : "") + text::formatInteger(count) + " argument";
  if (count != 1) out += "s";
  return out;
}

// ---- Symbol ----

bool Symbol::operator==(const Symbol& o) const {
  // Arity matters only for functions, and then through the loose Arity match. Function f taking
  // exactly(2) equals f taking atLeast(1). identical below requires the same arity kind and count.
  if (kind != o.kind || name != o.name) return false;
  return kind != Kind::function || arity == o.arity;
}

bool Symbol::identical(const Symbol& o) const {
  return kind == o.kind && name == o.name &&
         (kind != Kind::function || (arity.kind == o.arity.kind && arity.count == o.arity.count));
}

std::string Symbol::description() const {
  const std::string n = escapeSymbolName(name);
  switch (kind) {
    case Kind::variable: return "variable " + n;
    case Kind::infix:
      if (name == "?:") return "ternary operator " + n;
      if (name == "[]") return "subscript operator " + n;
      if (name == "()") return "function call operator " + n;
      return "infix operator " + n;
    case Kind::prefix: return "prefix operator " + n;
    case Kind::postfix: return "postfix operator " + n;
    case Kind::function: return "function " + n + "()";
    case Kind::array: return "array " + n + "[]";
  }
  return n;
}

// "()" needs at least one operand, because the callee is operand 0. A function reports the arity
// it was declared with.
Arity Symbol::expectedArity() const {
  switch (kind) {
    case Kind::variable: return Arity::exactly(0);
    case Kind::infix:
      if (name == "()") return Arity::atLeast(1);
      if (name == "[]") return Arity::exactly(1);
      if (name == "?:") return Arity::exactly(3);
      return Arity::exactly(2);
    case Kind::prefix:
    case Kind::postfix:
    case Kind::array: return Arity::exactly(1);
    case Kind::function: return arity;
  }
  return Arity::exactly(0);
}

// ---- names and numbers ----

std::string escapeSymbolName(std::string_view name) {
  const std::u32string scalars = unicode::decode(name);
  if (scalars.empty() || !unicode::isQuote(scalars.front())) return std::string(name);
  std::string out = unicode::encode(scalars.front());
  for (std::size_t i = 1; i < scalars.size(); ++i) {
    const char32_t c = scalars[i];
    switch (c) {
      case 0x00: out += "\\0"; continue;
      case 0x09: out += "\\t"; continue;
      case 0x0A: out += "\\n"; continue;
      case 0x0D: out += "\\r"; continue;
      default: break;
    }
    if ((c >= 0x20 && c <= 0x7E) || unicode::isCombiningMark(c) || unicode::isOperatorCharacter(c) ||
        unicode::isIdentifierHead(c)) {
      out += unicode::encode(c);
    } else {
      out += text::format("\\u{%X}", static_cast<unsigned>(c));
    }
  }
  return out;
}

std::string numberText(double v) {
  constexpr double two63 = 9223372036854775808.0;
  // Whole numbers that fit in long long print as integers, so 1e20 prints as
  // "100000000000000000000". The upper bound is exclusive because 2^63 does not fit. NaN fails the
  // trunc test, and infinity fails the range test, so both go to formatShortest. -0.0 prints as
  // "0".
  if (v == std::trunc(v) && v >= -two63 && v < two63) {
    if (v == 0) return "0";
    return text::formatInteger(static_cast<long long>(v));
  }
  return text::formatShortest(v);
}

// ---- errors ----

ExpressionError::ExpressionError(Kind kind, std::string t, Symbol s, double index)
    : kind_(kind), text_(std::move(t)), symbol_(std::move(s)), index_(index) {
  // The description is built once, here. An unexpected token with empty text reads "Empty
  // expression".
  switch (kind_) {
    case Kind::message: description_ = text_; break;
    case Kind::unexpectedToken:
      description_ = text_.empty() ? "Empty expression" : "Unexpected token `" + text_ + "`";
      break;
    case Kind::missingDelimiter: description_ = "Missing `" + text_ + "`"; break;
    case Kind::undefinedSymbol: description_ = "Undefined " + symbol_.description(); break;
    case Kind::arityMismatch: {
      std::string d = symbol_.description();
      // Capitalizes the first ASCII letter, giving for example "Function f() expects 2 arguments".
      if (!d.empty() && d[0] >= 'a' && d[0] <= 'z') d[0] = static_cast<char>(d[0] - 'a' + 'A');
      description_ = d + " expects " + symbol_.expectedArity().description();
      break;
    }
    case Kind::arrayBounds:
      description_ = "Index " + numberText(index_) + " out of bounds for " + symbol_.description();
      break;
  }
}

ExpressionError ExpressionError::message(std::string t) { return {Kind::message, std::move(t), {}, 0}; }
ExpressionError ExpressionError::unexpectedToken(std::string t) { return {Kind::unexpectedToken, std::move(t), {}, 0}; }
ExpressionError ExpressionError::missingDelimiter(std::string t) {
  return {Kind::missingDelimiter, std::move(t), {}, 0};
}
ExpressionError ExpressionError::undefinedSymbol(Symbol s) { return {Kind::undefinedSymbol, {}, std::move(s), 0}; }
ExpressionError ExpressionError::arityMismatch(Symbol s) { return {Kind::arityMismatch, {}, std::move(s), 0}; }
ExpressionError ExpressionError::arrayBounds(Symbol s, double i) { return {Kind::arrayBounds, {}, std::move(s), i}; }

// Compares only the fields that matter for the kind, never the description. Symbols are compared
// with Symbol::operator==, so function arities match loosely.
bool ExpressionError::operator==(const ExpressionError& o) const {
  if (kind_ != o.kind_) return false;
  switch (kind_) {
    case Kind::message:
    case Kind::unexpectedToken:
    case Kind::missingDelimiter: return text_ == o.text_;
    case Kind::undefinedSymbol:
    case Kind::arityMismatch: return symbol_ == o.symbol_;
    case Kind::arrayBounds: return symbol_ == o.symbol_ && index_ == o.index_;
  }
  return false;
}

// ---- options ----

bool ParserOptions::insert(ParserOptions x) {
  // Returns true when x was not already fully contained before the bits were added.
  const bool wasContained = contains(x);
  rawValue |= x.rawValue;
  return !wasContained;
}

std::optional<ParserOptions> ParserOptions::remove(ParserOptions x) {
  // Returns the bits of x that were actually set before they were cleared, or nullopt if none
  // were.
  const std::int64_t common = rawValue & x.rawValue;
  rawValue &= ~x.rawValue;
  if (common == 0) return std::nullopt;
  return ParserOptions(common);
}

std::optional<ParserOptions> ParserOptions::update(ParserOptions x) {
  // Returns the bits of x that were already set before the union, or nullopt if none were.
  const std::int64_t common = rawValue & x.rawValue;
  rawValue |= x.rawValue;
  if (common == 0) return std::nullopt;
  return ParserOptions(common);
}

// ---- tree ----

namespace {
// Every default-constructed Subexpression shares this one immutable node, so default construction
// does not allocate.
const std::shared_ptr<const SubexpressionNode>& zeroNode() {
  static const auto node = std::make_shared<const SubexpressionNode>();
  return node;
}
}  // namespace

Subexpression::Subexpression() : node_(zeroNode()) {}

Subexpression Subexpression::literal(double value) {
  auto n = std::make_shared<SubexpressionNode>();
  n->kind = Kind::literal;
  n->value = value;
  return Subexpression(std::move(n));
}

// A node's depth is one more than its deepest operand. It is checked when the node is built, so no
// tree can pass maxDepth, and this bounds recursion in description, evaluate and bindSymbols.
Subexpression Subexpression::symbol(Symbol symbol, std::vector<Subexpression> operands, SymbolEvaluator evaluator) {
  int depth = 0;
  for (const auto& o : operands) depth = std::max(depth, o.depth());
  if (depth + 1 > maxDepth) throw ExpressionError::message("Expression is nested too deeply");
  auto n = std::make_shared<SubexpressionNode>();
  n->kind = Kind::symbol;
  n->symbol = std::move(symbol);
  n->operands = std::move(operands);
  n->evaluator = std::move(evaluator);
  n->depth = depth + 1;
  return Subexpression(std::move(n));
}

Subexpression Subexpression::error(ExpressionError error, std::string text) {
  auto n = std::make_shared<SubexpressionNode>();
  n->kind = Kind::error;
  n->error = std::move(error);
  n->text = std::move(text);
  return Subexpression(std::move(n));
}

Subexpression::Kind Subexpression::kind() const { return node_->kind; }
double Subexpression::value() const { return node_->value; }
const Symbol& Subexpression::symbolValue() const { return node_->symbol; }
const std::vector<Subexpression>& Subexpression::operands() const { return node_->operands; }
const SymbolEvaluator& Subexpression::evaluator() const { return node_->evaluator; }
const ExpressionError& Subexpression::errorValue() const { return *node_->error; }
const std::string& Subexpression::errorText() const { return node_->text; }
int Subexpression::depth() const { return node_->depth; }

// Operators still waiting for operands. They appear only on the parser's working stack or in a
// tree the fold could not complete.
bool Subexpression::isBareOperator() const {
  return isSymbol() && symbolValue().isOperator() && operands().empty();
}

// Only the root is checked. An error value nested inside operands is not reported here, though
// evaluate throws it when reached.
std::optional<ExpressionError> ParsedExpression::error() const {
  if (root.isError()) return root.errorValue();
  return std::nullopt;
}

namespace {
bool isInfixNode(const Subexpression& e) { return e.isSymbol() && e.symbolValue().kind == Symbol::Kind::infix; }

// "-" is not an operator character, but it touches like one.
bool operatorClass(char32_t c) { return c == U'-' || unicode::isOperatorCharacter(c); }

// True when the end of left and the start of right are both operator-like, or both not. In that
// case, writing them side by side would read as one token. Prefix "-" before "-x" prints as
// "-(-x)". Prefix "not" before "x" prints as "not(x)".
bool sameClass(const std::string& left, const std::string& right) {
  const std::u32string l = unicode::decode(left), r = unicode::decode(right);
  const bool a = !l.empty() && operatorClass(l.back());
  const bool b = !r.empty() && operatorClass(r.front());
  return a == b;
}

std::string operandList(const std::vector<Subexpression>& ops, std::size_t from) {
  std::string out;
  for (std::size_t i = from; i < ops.size(); ++i) {
    if (i > from) out += ", ";
    // An operand that is a comma expression is parenthesized, so it is not read back as two
    // arguments.
    const bool comma = isInfixNode(ops[i]) && ops[i].symbolValue().name == ",";
    out += comma ? "(" + ops[i].description() + ")" : ops[i].description();
  }
  return out;
}
}  // namespace

std::string Subexpression::description() const {
  switch (kind()) {
    case Kind::literal: return numberText(value());
    case Kind::error: return errorText();
    case Kind::symbol: break;
  }
  const Symbol& s = symbolValue();
  const auto& ops = operands();
  const std::string n = escapeSymbolName(s.name);
  if (s.isOperator() && ops.empty()) return n;
  switch (s.kind) {
    case Symbol::Kind::variable: return n;
    case Symbol::Kind::function:
      if (s.name == "[]") return "[" + operandList(ops, 0) + "]";
      return n + "(" + operandList(ops, 0) + ")";
    case Symbol::Kind::array: return n + "[" + operandList(ops, 0) + "]";
    case Symbol::Kind::prefix: {
      const Subexpression& o = ops[0];
      const std::string t = o.description();
      if (o.isLiteral()) return n + t;
      // Literals are never wrapped ("-5"). Infix, postfix and error operands are wrapped, as is
      // any operand that would merge with the name.
      const bool wrap = o.isError() || isInfixNode(o) || o.symbolValue().kind == Symbol::Kind::postfix ||
                        n.ends_with(".") || sameClass(n, t);
      return wrap ? n + "(" + t + ")" : n + t;
    }
    case Symbol::Kind::postfix: {
      const Subexpression& o = ops[0];
      const std::string t = o.description();
      if (o.isLiteral()) return t + n;
      const bool wrap = o.isError() || isInfixNode(o) || o.symbolValue().kind == Symbol::Kind::postfix ||
                        t.ends_with(".") || sameClass(t, n);
      return wrap ? "(" + t + ")" + n : t + n;
    }
    case Symbol::Kind::infix: break;
  }
  // infix
  if (s.name == "()") return ops[0].description() + "(" + operandList(ops, 1) + ")";
  if (ops.size() == 1) return n + " " + ops[0].description();
  if (s.name == ",") return ops[0].description() + ", " + ops[1].description();
  if (s.name == "?:" && ops.size() == 3)
    return ops[0].description() + " ? " + ops[1].description() + " : " + ops[2].description();
  if (s.name == "[]") return ops[0].description() + "[" + ops[1].description() + "]";
  std::string l = ops[0].description();
  // The left operand gets parentheses when it does not precede the parent: "(a + b) * c". The
  // right operand gets them when the parent precedes it: "a - (b - c)". "a = b = c" needs none,
  // because "=" is right-associative.
  if (isInfixNode(ops[0]) && !ExpressionParser::precedes(ops[0].symbolValue().name, s.name)) l = "(" + l + ")";
  std::string r = ops[1].description();
  if (isInfixNode(ops[1]) && ExpressionParser::precedes(s.name, ops[1].symbolValue().name)) r = "(" + r + ")";
  return l + " " + n + " " + r;
}

namespace {
// Collects in pre-order, parent before operands. Duplicates are found by a linear scan with the
// loose Symbol equality. Literal and error nodes add nothing.
void collectSymbols(const Subexpression& e, std::vector<Symbol>& out) {
  if (!e.isSymbol()) return;
  bool seen = false;
  for (const auto& s : out)
    if (s == e.symbolValue()) {
      seen = true;
      break;
    }
  if (!seen) out.push_back(e.symbolValue());
  for (const auto& o : e.operands()) collectSymbols(o, out);
}
}  // namespace

std::vector<Symbol> Subexpression::symbols() const {
  std::vector<Symbol> out;
  collectSymbols(*this, out);
  return out;
}

double Subexpression::evaluate() const {
  switch (kind()) {
    case Kind::literal: return value();
    case Kind::error: throw errorValue();
    case Kind::symbol: break;
  }
  if (!evaluator()) throw ExpressionError::undefinedSymbol(symbolValue());
  // Operand lists come from a per-thread free list: evaluation is the hot path
  // and evaluators may re-enter it.
  thread_local std::vector<std::vector<double>> spare;
  // Each active call takes its own vector from the pool, so an evaluator that evaluates other
  // expressions never shares a buffer. clear() empties the reused vector and keeps its capacity.
  std::vector<double> args;
  if (!spare.empty()) {
    args = std::move(spare.back());
    spare.pop_back();
    args.clear();
  }
  // The destructor returns the vector to the pool even when an operand or the evaluator throws.
  // The evaluator's result is computed before it runs, and the pool keeps at most 64 vectors per
  // thread.
  struct GiveBack {
    std::vector<double>& v;
    ~GiveBack() {
      if (spare.size() < 64) spare.push_back(std::move(v));
    }
  } giveBack{args};
  // Operands are evaluated left to right, and each recursion takes its own buffer.
  for (const auto& o : operands()) args.push_back(o.evaluate());
  return evaluator()(args);
}

// Rebuilds the tree bottom-up, returning literal and error nodes unchanged. The impure lookup
// wins: its evaluator is attached without folding, so it runs on every evaluate. Otherwise the
// pure evaluator is used.
Subexpression Subexpression::bindSymbols(const SymbolLookup& impure,
                                         const std::function<SymbolEvaluator(const Symbol&)>& pure) const {
  if (!isSymbol()) return *this;
  std::vector<Subexpression> bound;
  bound.reserve(operands().size());
  bool allLiterals = true;
  for (const auto& o : operands()) {
    bound.push_back(o.bindSymbols(impure, pure));
    allLiterals = allLiterals && bound.back().isLiteral();
  }
  if (auto ev = impure(symbolValue())) return symbol(symbolValue(), std::move(bound), std::move(*ev));
  SymbolEvaluator ev = pure(symbolValue());
  // Also true for nodes with no operands, so a pure variable or nullary function is folded into a
  // constant at bind time.
  if (allLiterals) {
    std::vector<double> args;
    args.reserve(bound.size());
    for (const auto& o : bound) args.push_back(o.value());
    try {
      return literal(ev(args));
    } catch (...) {
      // Folding failed: keep the node so that evaluation reports the error.
    }
  }
  return symbol(symbolValue(), std::move(bound), std::move(ev));
}

}  // namespace velto::expr
