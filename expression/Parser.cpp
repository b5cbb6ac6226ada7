// Tokenizer, parser core and operator-precedence folding.
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <mutex>

#include "expression/ExpressionParser.h"
#include "expression/Unicode.h"

namespace velto::expr {

namespace {

using unicode::decode;
using unicode::encode;

// Groups and argument lists recurse once per level; hostile input must not
// exhaust the stack.
constexpr int kMaxNesting = 256;
// Folding restarts from the front after every change; a cap on the values of
// one working stack keeps hostile input from taking quadratic time.
constexpr std::size_t kMaxStackValues = 10000;

// A read position over UTF-32 text, plus the nesting depth shared by every recursive parse over
// the same input. When a scan method returns nullopt, pos is where it was before the call.
// Otherwise pos has moved past the text that was returned.
struct ScalarCursor {
  std::u32string_view text;
  std::size_t pos = 0;
  // Counts the parseSubexpression frames that are active. NestingGuard raises and lowers it, so it
  // caps nesting across groups and argument lists together.
  int nesting = 0;

  bool atEnd() const { return pos >= text.size(); }
  char32_t peek() const { return atEnd() ? 0 : text[pos]; }
  bool nextIs(char32_t c) const { return !atEnd() && text[pos] == c; }

  // The result says whether any whitespace was consumed. The parser uses that, and not the
  // whitespace itself, to decide whether an operator is prefix, postfix or infix.
  bool skipWhitespace() {
    const std::size_t start = pos;
    while (!atEnd() && unicode::isWhitespace(text[pos])) ++pos;
    return pos != start;
  }

  // Only tests at pos and consumes nothing. An empty string is skipped because it would match at
  // every position.
  bool startsWithAny(const std::vector<std::u32string>& strings) const {
    for (const auto& s : strings)
      if (!s.empty() && text.substr(pos).starts_with(s)) return true;
    return false;
  }

  std::u32string scanNonWhitespace() {
    const std::size_t start = pos;
    while (!atEnd() && !unicode::isWhitespace(text[pos])) ++pos;
    return std::u32string(text.substr(start, pos - start));
  }

  template <class Pred>
  std::u32string scanRun(Pred pred) {
    const std::size_t start = pos;
    while (!atEnd() && pred(text[pos])) ++pos;
    return std::u32string(text.substr(start, pos - start));
  }

  // Examples: "0x1F" gives "0x1F", ".5" gives ".5", "2.5e-3" gives "2.5e-3". "1e+" gives "1" and
  // leaves "e+" unread. A bare "0x" with no hex digits is still returned; numberToken then rejects
  // it.
  std::optional<std::u32string> scanNumber() {
    const std::size_t start = pos;
    std::u32string digits = scanRun(unicode::isDigit);
    // Only a lone "0" followed by a lowercase x starts hex. "00x1" scans "00" and leaves the x for
    // the identifier scan.
    if (digits == U"0" && nextIs(U'x')) {
      ++pos;
      return U"0x" + scanRun(unicode::isHexDigit);
    }
    std::u32string number;
    if (!digits.empty()) {
      number = digits;
      if (nextIs(U'.')) {
        ++pos;
        std::u32string fraction = scanRun(unicode::isDigit);
        if (fraction.empty()) {
          --pos;  // "5." is a number followed by the operator "."
          return number;
        }
        number += U"." + fraction;
      }
    } else {
      // A leading dot counts as a number only when a digit follows it. Otherwise "." is left for
      // the identifier or operator scans.
      if (!nextIs(U'.') || pos + 1 >= text.size() || !unicode::isDigit(text[pos + 1])) {
        pos = start;
        return std::nullopt;
      }
      ++pos;
      number = U"." + scanRun(unicode::isDigit);
    }
    // The exponent is kept only if at least one digit follows the optional sign. For "2e" it rolls
    // back to mark, so "e" is scanned next as an identifier.
    if (nextIs(U'e') || nextIs(U'E')) {
      const std::size_t mark = pos;
      std::u32string exponent(1, text[pos++]);
      if (nextIs(U'+') || nextIs(U'-')) exponent += text[pos++];
      std::u32string expDigits = scanRun(unicode::isDigit);
      if (expDigits.empty()) {
        pos = mark;
      } else {
        number += exponent + expDigits;
      }
    }
    return number;
  }

  // Reads dotted names such as "a.b.c" or ".foo" as one token. fallback records the position just
  // after the last non-dot segment. If the name ends in a dot, that dot is given back: "a." yields
  // "a" and leaves "." for the operator scan. A lone "." is not an identifier.
  std::optional<std::u32string> scanIdentifier() {
    const std::size_t start = pos;
    std::size_t fallback = pos;
    std::u32string name;
    if (nextIs(U'.')) {
      ++pos;
      name = U".";
    } else {
      if (atEnd() || !unicode::isIdentifierHead(text[pos])) return std::nullopt;
      name.push_back(text[pos++]);
      fallback = pos;
      if (nextIs(U'.')) {
        ++pos;
        name += U'.';
      }
    }
    for (;;) {
      std::u32string run = scanRun(unicode::isIdentifierContinuation);
      if (run.empty()) break;
      name += run;
      fallback = pos;
      if (nextIs(U'.')) {
        ++pos;
        name += U'.';
      }
    }
    // For "a..b" the loop stops at the second dot. pos returns to just after "a", so ".." is
    // scanned next as an operator.
    if (name.back() == U'.') {
      pos = fallback;
      if (name == U".") {
        pos = start;
        return std::nullopt;
      }
      name.pop_back();
      return name;
    }
    // One apostrophe right after a name that does not end in a dot becomes part of the name, as in
    // "f'".
    if (nextIs(U'\'')) {
      ++pos;
      name += U'\'';
    }
    return name;
  }

  // A run of dots or a run of minus signs may be followed by operator characters, which gives
  // tokens like "..<" or "-=". A lone "(", "[" or "," comes back as its own token only when no
  // operator characters were read. ")" and "]" are never returned, so they can act as delimiters.
  std::optional<std::u32string> scanOperator() {
    std::u32string op;
    if (nextIs(U'.')) {
      op = scanRun([](char32_t c) { return c == U'.'; });
      op += scanRun(unicode::isOperatorCharacter);
    } else if (nextIs(U'-')) {
      op = scanRun([](char32_t c) { return c == U'-'; });
      op += scanRun(unicode::isOperatorCharacter);
    } else {
      op = scanRun(unicode::isOperatorCharacter);
      if (op.empty() && (nextIs(U'(') || nextIs(U'[') || nextIs(U','))) op.push_back(text[pos++]);
    }
    if (op.empty()) return std::nullopt;
    return op;
  }

  std::optional<Subexpression> scanQuotedString() {
    if (atEnd() || !unicode::isQuote(text[pos])) return std::nullopt;
    const char32_t q = text[pos++];
    std::u32string out(1, q);
    auto fail = [&](ExpressionError e) { return Subexpression::error(std::move(e), encode(out)); };
    for (;;) {
      out += scanRun([q](char32_t c) { return c != q && c != U'\\'; });
      if (nextIs(U'\\')) {
        ++pos;
        // A backslash at the very end of the input decodes nothing. The loop then finds no closing
        // quote and reports the string as unterminated.
        if (atEnd()) continue;
        const char32_t c = text[pos++];
        switch (c) {
          case U'n': out += U'\n'; break;
          case U'r': out += U'\r'; break;
          case U't': out += U'\t'; break;
          case U'0': out += U'\0'; break;
          case U'u':
            if (!nextIs(U'{')) {
              out += U'u';
              break;
            } else {
              ++pos;
              const std::u32string hex = scanRun(unicode::isHexDigit);
              if (nextIs(U'}')) {
                ++pos;
                if (hex.empty()) return fail(ExpressionError::unexpectedToken("}"));
                unsigned long long value = 0;
                bool tooBig = false;
                // Stops adding digits once the value passes the limit, so a long run of hex digits
                // cannot overflow the accumulator.
                for (char32_t h : hex) {
                  const unsigned d = unicode::isDigit(h) ? h - U'0' : (h | 0x20) - U'a' + 10;
                  value = value * 16 + d;
                  if (value > 0x10FFFF) tooBig = true;
                  if (tooBig) break;
                }
                // Rejects values that are not Unicode scalar values: anything above the largest
                // code point, or in the surrogate range.
                if (tooBig || (value >= 0xD800 && value <= 0xDFFF))
                  return fail(ExpressionError::unexpectedToken(encode(hex)));
                out += static_cast<char32_t>(value);
              } else {
                // With no closing brace, the rest of the non-whitespace run is reported. If that
                // run is empty, the missing "}" is reported instead.
                std::u32string run = scanNonWhitespace();
                if (!run.empty()) return fail(ExpressionError::unexpectedToken(encode(run)));
                return fail(ExpressionError::missingDelimiter("}"));
              }
            }
            break;
          default: out += c; break;
        }
        continue;
      }
      if (nextIs(q)) {
        ++pos;
        out += q;
        return Subexpression::symbol(Symbol::variable(encode(out)));
      }
      // Ran to the end.
      if (out.size() == 1) return fail(ExpressionError::unexpectedToken(encode(std::u32string(1, q))));
      return fail(ExpressionError::missingDelimiter(encode(std::u32string(1, q))));
    }
  }
};

// The whole token must be consumed, or the result is an unexpected-token error. Hex text is parsed
// after its "0x" prefix in hex format, and "0x" alone fails in both branches. On
// result_out_of_range, from_chars leaves value unchanged, so strtod is run on the same text to get
// the infinity or underflowed value.
Subexpression numberToken(const std::u32string& text) {
  const std::string s = encode(text);
  double value = 0;
  bool ok = false;
  if (s.size() > 2 && s[0] == '0' && s[1] == 'x') {
    auto r = std::from_chars(s.data() + 2, s.data() + s.size(), value, std::chars_format::hex);
    ok = r.ptr == s.data() + s.size() && (r.ec == std::errc() || r.ec == std::errc::result_out_of_range);
    if (r.ec == std::errc::result_out_of_range) value = std::strtod(s.c_str(), nullptr);
  } else if (s != "0x") {
    auto r = std::from_chars(s.data(), s.data() + s.size(), value);
    ok = r.ptr == s.data() + s.size() && (r.ec == std::errc() || r.ec == std::errc::result_out_of_range);
    if (r.ec == std::errc::result_out_of_range) value = std::strtod(s.c_str(), nullptr);  // "1e999" is infinity
  }
  if (!ok) return Subexpression::error(ExpressionError::unexpectedToken(s), s);
  return Subexpression::literal(value);
}

// Makes an operator with no operands yet. It sits on the working stack until foldOperators
// attaches its operands.
Subexpression bare(Symbol::Kind kind, std::string name) {
  return Subexpression::symbol(Symbol{kind, std::move(name), {}});
}

Subexpression parseSubexpression(ScalarCursor& cursor, const std::vector<std::u32string>& delimiters);

// Called with the opening bracket already consumed; it consumes the closing one. "f()" yields no
// arguments. An empty argument, as in "f(,1)" or "f(1,,2)", throws unexpectedToken naming the
// character that ends it.
std::vector<Subexpression> parseArguments(ScalarCursor& cursor, char32_t closing) {
  std::vector<Subexpression> args;
  if (cursor.nextIs(closing)) {
    ++cursor.pos;
    return args;
  }
  const std::vector<std::u32string> delimiters{U",", std::u32string(1, closing)};
  for (;;) {
    try {
      args.push_back(parseSubexpression(cursor, delimiters));
    } catch (const ExpressionError& e) {
      if (!(e == ExpressionError::emptyExpression())) throw;
      // At end of input the empty argument is dropped, and the missing closing delimiter is
      // reported below instead.
      if (!cursor.atEnd()) {
        const char32_t c = cursor.text[cursor.pos++];
        throw ExpressionError::unexpectedToken(encode(c));
      }
    }
    // Separating commas are consumed here and never become "," operators. Inside a plain group,
    // the only delimiter is ")", so commas there become infix ",".
    if (cursor.nextIs(U',')) {
      ++cursor.pos;
      continue;
    }
    break;
  }
  if (!cursor.nextIs(closing)) throw ExpressionError::missingDelimiter(encode(closing));
  ++cursor.pos;
  return args;
}

// Raises the shared nesting count for one frame. When the limit is passed, the constructor undoes
// its own increment, because the destructor does not run for a constructor that throws.
struct NestingGuard {
  explicit NestingGuard(ScalarCursor& c) : cursor(c) {
    if (++cursor.nesting > kMaxNesting) {
      --cursor.nesting;
      throw ExpressionError::message("Expression is nested too deeply");
    }
  }
  ~NestingGuard() { --cursor.nesting; }
  ScalarCursor& cursor;
};

// Reads tokens up to the first delimiter, which is left unconsumed for the caller. Operands and
// bare operators go onto a deque, which foldOperators then reduces to a single node. An operator's
// fixity comes from the whitespace around it. "a -b" gives a prefix, "a- b" a postfix, and "a - b"
// or "a-b" an infix.
Subexpression parseSubexpression(ScalarCursor& cursor, const std::vector<std::u32string>& delimiters) {
  NestingGuard guard(cursor);
  std::deque<Subexpression> stack;
  // True when the next identifier is an operand. An identifier that follows an operand, as in "a
  // and b", becomes a named infix operator.
  bool afterOperator = true;
  // Starts true, so an operator at the start that touches its operand ("-x") is classed as prefix.
  bool spaceBefore = true;
  cursor.skipWhitespace();
  while (!cursor.startsWithAny(delimiters)) {
    std::optional<Subexpression> token;
    enum class Read { number, identifier, op, quoted } read = Read::number;
    std::u32string opText;
    if (auto n = cursor.scanNumber()) {
      token = numberToken(*n);
    } else if (auto id = cursor.scanIdentifier()) {
      token = Subexpression::symbol(Symbol::variable(encode(*id)));
      read = Read::identifier;
    } else if (auto op = cursor.scanOperator()) {
      opText = *op;
      read = Read::op;
    } else if (auto q = cursor.scanQuotedString()) {
      token = *q;
      read = q->isError() ? Read::number : Read::identifier;  // error values push like numbers
    } else {
      break;
    }
    // Checked before each push, so the stack never holds more than kMaxStackValues entries.
    if (stack.size() >= kMaxStackValues) throw ExpressionError::message("Expression is too long");
    const bool skipped = cursor.skipWhitespace();
    // End of input counts as space after, so a trailing "a!" makes "!" postfix.
    const bool spaceAfter = skipped || cursor.atEnd();

    if (read == Read::number) {
      stack.push_back(*token);
      afterOperator = false;
      spaceBefore = spaceAfter;
    } else if (read == Read::identifier) {
      if (afterOperator) {
        stack.push_back(*token);
        afterOperator = false;
      } else {
        stack.push_back(bare(Symbol::Kind::infix, token->symbolValue().name));
        afterOperator = true;
      }
      spaceBefore = spaceAfter;
    } else if (opText == U"(") {
      // "(" opens a group when nothing comes before it, or when it follows an operator or an
      // error. After a variable it is a call. After any other operand, such as "f(1)(2)", it
      // becomes the "()" infix operator with the callee as its first operand.
      const bool grouping = stack.empty() || stack.back().isError() || stack.back().isBareOperator();
      if (!grouping && stack.back().isSymbol() && stack.back().symbolValue().kind == Symbol::Kind::variable) {
        auto args = parseArguments(cursor, U')');
        const std::string name = stack.back().symbolValue().name;
        const auto count = static_cast<std::int64_t>(args.size());
        // The function's arity is the exact argument count at this call site.
        stack.back() = Subexpression::symbol(Symbol::function(name, Arity::exactly(count)), std::move(args));
      } else if (grouping) {
        stack.push_back(parseSubexpression(cursor, {U")"}));
        if (!cursor.nextIs(U')')) throw ExpressionError::missingDelimiter(")");
        ++cursor.pos;
      } else {
        auto args = parseArguments(cursor, U')');
        args.insert(args.begin(), stack.back());
        stack.back() = Subexpression::symbol(Symbol::infix("()"), std::move(args));
      }
      afterOperator = false;
      // Records whether whitespace follows the closing bracket, for classifying the next operator.
      spaceBefore = cursor.skipWhitespace();
    } else if (opText == U"[") {
      // "[1, 2]" in operand position becomes a "[]" function with exact arity. "a[i]" becomes an
      // array symbol. Any other operand gets the "[]" infix subscript. The last two need exactly
      // one index.
      auto args = parseArguments(cursor, U']');
      const bool literal = stack.empty() || stack.back().isError() || stack.back().isBareOperator();
      if (literal) {
        const auto count = static_cast<std::int64_t>(args.size());
        stack.push_back(Subexpression::symbol(Symbol::function("[]", Arity::exactly(count)), std::move(args)));
      } else if (stack.back().isSymbol() && stack.back().symbolValue().kind == Symbol::Kind::variable) {
        const std::string name = stack.back().symbolValue().name;
        if (args.size() != 1) throw ExpressionError::arityMismatch(Symbol::array(name));
        stack.back() = Subexpression::symbol(Symbol::array(name), std::move(args));
      } else {
        if (args.size() != 1) throw ExpressionError::arityMismatch(Symbol::infix("[]"));
        stack.back() = Subexpression::symbol(Symbol::infix("[]"), {stack.back(), args[0]});
      }
      afterOperator = false;
      spaceBefore = cursor.skipWhitespace();
    } else if (opText == U",") {
      if (!stack.empty() && stack.back().isBareOperator() &&
          stack.back().symbolValue().kind == Symbol::Kind::infix)
        stack.back() = bare(Symbol::Kind::postfix, stack.back().symbolValue().name);
      stack.push_back(bare(Symbol::Kind::infix, ","));
      afterOperator = true;
      spaceBefore = false;
    } else {
      const std::string name = encode(opText);
      // Space only before means prefix, and space only after means postfix. Space on both sides or
      // on neither means infix.
      if (spaceBefore && !spaceAfter) {
        stack.push_back(bare(Symbol::Kind::prefix, name));
        spaceBefore = false;
      } else if (!spaceBefore && spaceAfter) {
        stack.push_back(bare(Symbol::Kind::postfix, name));
        spaceBefore = true;
      } else {
        stack.push_back(bare(Symbol::Kind::infix, name));
        spaceBefore = spaceAfter;
      }
      afterOperator = true;
    }
  }

  // The loop stopped on text that no scanner accepts. pos goes back to the start of that run, so
  // parseSlice's error text ends just before the bad token.
  if (!cursor.startsWithAny(delimiters)) {
    const std::size_t mark = cursor.pos;
    std::u32string run = cursor.scanNonWhitespace();
    if (!run.empty()) {
      cursor.pos = mark;
      throw ExpressionError::unexpectedToken(encode(run));
    }
  }
  ExpressionParser::foldOperators(stack);
  // parseArguments depends on this exact error to detect an empty argument.
  if (stack.empty()) throw ExpressionError::emptyExpression();
  const Subexpression& first = stack.front();
  if (first.isError()) throw first.errorValue();
  if (first.isBareOperator()) throw ExpressionError::unexpectedToken(first.description());
  // A leftover operator ("a + -") must not be dropped silently.
  if (stack.size() > 1) throw ExpressionError::unexpectedToken(stack[1].description());
  return first;
}

// ---- precedence ----

struct Precedence {
  // A higher value binds tighter. Operators missing from the table, such as "+" and "-", get 0 and
  // are left-associative.
  int value = 0;
  bool rightAssociative = false;
};

const std::unordered_map<std::string, Precedence>& precedenceTable() {
  // Built once, on first use. A function-local static is initialized in a thread-safe way.
  static const auto table = [] {
    std::unordered_map<std::string, Precedence> t;
    const std::pair<const char*, int> ordered[] = {
        {"[]", 100}, {"<<", 2},  {">>", 2},  {">>>", 2}, {"*", 1},   {"/", 1},   {"%", 1},  {"&", 1},
        {"..", -1},  {"...", -1}, {"..<", -1}, {"is", -2}, {"as", -2}, {"isa", -2}, {"??", -3}, {"?:", -3},
        {"&&", -5},  {"and", -5}, {"||", -6}, {"or", -6}, {"?", -7},  {":", -7},  {",", -100},
    };
    // Comparisons and assignments are added below as right-associative. Every other listed
    // operator is left-associative.
    for (const auto& [name, p] : ordered) t[name] = {p, false};
    for (const char* name : {"<", "<=", ">=", ">", "==", "!=", "<>", "===", "!==", "lt", "le", "lte", "gt", "ge",
                             "gte", "eq", "ne"})
      t[name] = {-4, true};
    for (const char* name : {"=", "*=", "/=", "%=", "+=", "-=", "<<=", ">>=", "&=", "^=", "|=", ":="})
      t[name] = {-8, true};
    return t;
  }();
  return table;
}

Precedence precedenceOf(std::string_view name) {
  const auto& t = precedenceTable();
  auto it = t.find(std::string(name));
  return it == t.end() ? Precedence{} : it->second;
}

bool isOperatorNode(const Subexpression& e) { return e.isSymbol() && e.symbolValue().isOperator(); }

}  // namespace

// True when left should take its operands before right. Examples: precedes("*", "+") is true (1 >
// 0) and precedes("+", "*") is false. precedes("-", "+") is true because both are 0 and
// left-associative. precedes("=", "=") is false because "=" is right-associative.
bool ExpressionParser::precedes(std::string_view left, std::string_view right) {
  const Precedence l = precedenceOf(left), r = precedenceOf(right);
  if (l.value != r.value) return l.value > r.value;
  return !l.rightAssociative;
}

// Reduces a mix of operands and bare operators, scanning pairs (L, X) from index i. Example: [1,
// +, 2, *, 3]. At i=0, "+" does not precede "*", so i moves to 2. "2 * 3" folds, giving [1, +,
// (2*3)]. The scan restarts and "+" folds. Throws the first error value it meets.
void ExpressionParser::foldOperators(std::deque<Subexpression>& st) {
  // Every change restarts from the front; the restarts are tail calls, so a loop does.
  std::size_t i = 0;
  for (;;) {
    if (st.size() < i + 2) return;
    const Subexpression L = st[i], X = st[i + 1];
    if (L.isError()) throw L.errorValue();
    // Two bare operators in a row: skip ahead so that the inner one gets its operand first. A bare
    // operator followed by an operand becomes a prefix node.
    if (L.isBareOperator()) {
      if (X.isError()) throw X.errorValue();
      if (X.isBareOperator()) {
        i += 1;
        continue;
      }
      st[i] = Subexpression::symbol(Symbol::prefix(L.symbolValue().name), {X});
      st.erase(st.begin() + static_cast<std::ptrdiff_t>(i) + 1);
      i = 0;
      continue;
    }
    if (X.isError()) throw X.errorValue();
    if (!X.isBareOperator()) {
      // Two operands side by side are allowed only when the first is a postfix node made during
      // this fold. "a! b" first folds to "(a!)". Here it is split back into a, infix "!", b. i is
      // not reset, so the same pair is tried again as an infix.
      if (L.isSymbol() && L.symbolValue().kind == Symbol::Kind::postfix && L.operands().size() == 1) {
        st[i] = L.operands()[0];
        st.insert(st.begin() + static_cast<std::ptrdiff_t>(i) + 1, bare(Symbol::Kind::infix, L.symbolValue().name));
        continue;
      }
      throw ExpressionError::unexpectedToken(X.description());
    }
    const std::string& xName = X.symbolValue().name;
    // An operator already marked postfix, or one at the end of the stack ("a +"), takes L as its
    // only operand.
    if (X.symbolValue().kind == Symbol::Kind::postfix || i + 2 == st.size()) {
      st[i] = Subexpression::symbol(Symbol::postfix(xName), {L});
      st.erase(st.begin() + static_cast<std::ptrdiff_t>(i) + 1);
      i = 0;
      continue;
    }
    const Subexpression R = st[i + 2];
    if (R.isError()) throw R.errorValue();
    // The operator after X has no operand to its left. A prefix R is skipped so that it folds
    // first. After "+", "/" or "*", R is turned into a prefix, so "a+-b" reads as "a + (-b)". For
    // any other X, X becomes postfix on L.
    if (R.isBareOperator()) {
      if (R.symbolValue().kind == Symbol::Kind::prefix) {
        i += 2;
      } else if (xName == "+" || xName == "/" || xName == "*") {
        st[i + 2] = bare(Symbol::Kind::prefix, R.symbolValue().name);
        i += 2;
      } else {
        st[i + 1] = bare(Symbol::Kind::postfix, xName);
      }
      continue;
    }
    if (st.size() > i + 3) {
      const Subexpression& N = st[i + 3];
      // If X does not precede the following operator, skip ahead so the right side folds first.
      // This is how lower-precedence operators wait their turn.
      if (!(isOperatorNode(N) && precedes(xName, N.symbolValue().name))) {
        i += 2;
        continue;
      }
    }
    // "?" and ":" share a precedence and are left-associative, so "a ? b : c" first folds "a ? b".
    // The ":" then merges with it into one three-operand "?:" node.
    if (xName == ":" && L.isSymbol() && L.symbolValue().kind == Symbol::Kind::infix &&
        L.symbolValue().name == "?" && L.operands().size() == 2) {
      st[i] = Subexpression::symbol(Symbol::infix("?:"), {L.operands()[0], L.operands()[1], R});
    } else {
      st[i] = Subexpression::symbol(Symbol::infix(xName), {L, R});
    }
    st.erase(st.begin() + static_cast<std::ptrdiff_t>(i) + 1, st.begin() + static_cast<std::ptrdiff_t>(i) + 3);
    i = 0;
  }
}

// Always returns a node: any parse error becomes an error value carrying the text consumed before
// it. The slice is advanced past what was consumed, and the ending delimiter is left at its front.
// The min keeps substr within range.
Subexpression ExpressionParser::parseSlice(std::u32string_view& slice, const std::vector<std::u32string>& delimiters) {
  ScalarCursor cursor{slice, 0, 0};
  Subexpression result;
  try {
    result = parseSubexpression(cursor, delimiters);
  } catch (const ExpressionError& e) {
    result = Subexpression::error(e, encode(slice.substr(0, cursor.pos)));
  }
  slice = slice.substr(std::min(cursor.pos, slice.size()));
  return result;
}

bool ExpressionParser::isValidIdentifier(std::string_view text) {
  const std::u32string s = decode(text);
  ScalarCursor c{s, 0, 0};
  // The whole text must be one identifier. Text that begins like an identifier is not tried as a
  // quoted string.
  if (c.scanIdentifier()) return c.atEnd();
  auto q = c.scanQuotedString();
  return q && !q->isError() && c.atEnd();
}

bool ExpressionParser::isValidOperator(std::string_view text) {
  const std::u32string s = decode(text);
  ScalarCursor c{s, 0, 0};
  auto op = c.scanOperator();
  // A single operator token must cover the whole text. "(" and "[" are excluded because they only
  // start groups and calls; "," is accepted.
  return op && *op != U"(" && *op != U"[" && c.atEnd();
}

}  // namespace velto::expr
