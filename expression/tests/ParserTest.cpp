/*
 * Tests the expression parser end to end. Text is parsed, often through the shared parse cache,
 * and printed back as tree text. The tree is then bound to constants, arrays, symbol tables or
 * lookups and evaluated to a number or an ExpressionError. A table of cases pins precedence, the
 * whitespace rules that split prefix, infix and postfix operators, number and quoted-name
 * scanning, and the error trees left by bad syntax. Further tests check tree shapes, symbol
 * collection, arity and error texts, option bit sets, slicing, folding, overloads, cache counting
 * under threads, and the depth and length limits.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <thread>

#include "expression/ExpressionParser.h"
#include "expression/Unicode.h"

using namespace velto::expr;

namespace {

// Equals the rawValue that withBooleanSymbols gives in the OptionSets test. Rows tagged W get
// comparisons, logic, the ternary and true. With options 0 those stay undefined, so 1 ? 2 : 3
// fails with Undefined ternary operator ?:.
constexpr std::int64_t W = 4;  // withBooleanSymbols

// Value text of an evaluation, or "!" and the error text.
std::string outcome(const ExpressionParser& p) {
  // Folds both outcomes into one comparable string. Only ExpressionError is caught, so any other
  // exception escapes and fails the test.
  try {
    return numberText(p.evaluate());
  } catch (const ExpressionError& e) {
    return "!" + e.description();
  }
}

// One row of kCases. No constants are bound, yet built-in names such as pi, max, pow and sqrt
// still resolve, while every other plain name is reported undefined.
struct Case {
  const char* text;
  std::int64_t options;
  // For a syntax error this is the text read before the failure: "f(,1)" keeps "f(," and "1 ; 2"
  // keeps "1 ". Otherwise it is the printed tree with numbers normalised, so 0x1F prints 31 and .5
  // prints 0.5.
  const char* parsed;  // text form of the tree as parsed
  // Rows show undefined symbols are reported even where the value would not need them: 0 && f(1)
  // with W still fails on f.
  const char* result;  // value, or "!" + error text
};

// Expression text → tree text and value (or error), through the shared cache
// and the map-based binding with no constants.
const Case kCases[] = {
    // precedence and associativity
    {"1 + 2 * 3", 0, "1 + 2 * 3", "7"},
    {"(1 + 2) * 3", 0, "(1 + 2) * 3", "9"},
    {"1 - (2 - 3)", 0, "1 - (2 - 3)", "2"},
    {"1 - 2 - 3", 0, "1 - 2 - 3", "-4"},
    {"2 * 3 + 4", 0, "2 * 3 + 4", "10"},
    {"8 / 2 / 2", 0, "8 / 2 / 2", "2"},
    {"2 * (3 + 4) * 5", 0, "2 * (3 + 4) * 5", "70"},
    {"10 % 4 + 1", 0, "10 % 4 + 1", "3"},
    {"1 << 2 * 3", 0, "1 << 2 * 3", "!Undefined infix operator <<"},
    {"a = b = c", 0, "a = b = c", "!Undefined variable a"},
    {"(a = b) = c", 0, "(a = b) = c", "!Undefined variable a"},
    {"a += 1", 0, "a += 1", "!Undefined variable a"},
    {"a, b, c", 0, "a, b, c", "!Undefined variable a"},
    {"a && b || c", W, "a && b || c", "!Undefined variable a"},
    {"a and b or c", 0, "a and b or c", "!Undefined variable a"},
    {"1 < 2 < 3", W, "1 < 2 < 3", "0"},
    {"(1 < 2) < 3", W, "(1 < 2) < 3", "1"},
    {"a .. b", 0, "a .. b", "!Undefined variable a"},
    {"a ?? b", 0, "a ?? b", "!Undefined variable a"},
    {"a is b", 0, "a is b", "!Undefined variable a"},
    // prefix, postfix and the whitespace rules
    {"-x", 0, "-x", "!Undefined variable x"},
    {"- -x", 0, "-(-x)", "!Undefined variable x"},
    {"-f(x)", 0, "-f(x)", "!Undefined variable x"},
    {"-(a + b)", 0, "-(a + b)", "!Undefined variable a"},
    {"-3", 0, "-3", "-3"},
    {"--3", 0, "--3", "!Undefined prefix operator --"},
    {"x!", 0, "x!", "!Undefined variable x"},
    {"3!", 0, "3!", "!Undefined postfix operator !"},
    {"(x!)", 0, "x!", "!Undefined variable x"},
    {"(a -)", 0, "a-", "!Undefined variable a"},
    {"x -y", 0, "x - y", "!Undefined variable x"},
    {"x- y", 0, "x - y", "!Undefined variable x"},
    {"5 -2", 0, "5 - 2", "3"},
    {"5- 2", 0, "5 - 2", "3"},
    {"a+-b", 0, "a + -b", "!Undefined variable a"},
    {"2+-3", 0, "2 + -3", "-1"},
    {"2*-3", 0, "2 * -3", "-6"},
    {"6/-3", 0, "6 / -3", "-2"},
    {"a%-b", 0, "a% - b", "!Undefined variable a"},
    {"a^-b", 0, "a^ - b", "!Undefined variable a"},
    {"a--b", 0, "a -- b", "!Undefined variable a"},
    {"a->b", 0, "a -> b", "!Undefined variable a"},
    {"a b", 0, "(a)b", "!Undefined variable a"},
    {"a and b", 0, "a and b", "!Undefined variable a"},
    {"!0", W, "!0", "1"},
    {"!5", W, "!5", "0"},
    // calls, arrays and subscripts
    {"f(1, 2)", 0, "f(1, 2)", "!Undefined function f()"},
    {"f()", 0, "f()", "!Undefined function f()"},
    {"f (1)", 0, "f(1)", "!Undefined function f()"},
    {"f(-1)", 0, "f(-1)", "!Undefined function f()"},
    {"a[1]", 0, "a[1]", "!Undefined array a[]"},
    {"[1, 2, 3]", 0, "[1, 2, 3]", "!Unexpected token `[`"},
    {"[]", 0, "[]", "!Unexpected token `[`"},
    {"(a)[0]", 0, "a[0]", "!Undefined array a[]"},
    {"(a)(1)", 0, "a(1)", "!Undefined function a()"},
    {"2(3)", 0, "2(3)", "!Unexpected token `(`"},
    {"f(1)[0]", 0, "f(1)[0]", "!Undefined function f()"},
    {"[1, 2, (3, 4)]", 0, "[1, 2, (3, 4)]", "!Unexpected token `,`"},
    {"max(1, 3, 2)", 0, "max(1, 3, 2)", "3"},
    {"min(4, -1, 2)", 0, "min(4, -1, 2)", "-1"},
    {"max(1)", 0, "max(1)", "!Function max() expects at least 2 arguments"},
    {"pow(2)", 0, "pow(2)", "!Function pow() expects 2 arguments"},
    {"pow(2, 10)", 0, "pow(2, 10)", "1024"},
    {"sqrt(1, 2)", 0, "sqrt(1, 2)", "!Function sqrt() expects 1 argument"},
    {"foo(1)", 0, "foo(1)", "!Undefined function foo()"},
    {"atan2(0, 1)", 0, "atan2(0, 1)", "0"},
    {"abs(-2.5)", 0, "abs(-2.5)", "2.5"},
    {"floor(-1.5) + ceil(1.2)", 0, "floor(-1.5) + ceil(1.2)", "0"},
    {"round(2.5)", 0, "round(2.5)", "3"},
    {"round(-2.5)", 0, "round(-2.5)", "-3"},
    {"sqrt(16) + cos(0) + sin(0) + tan(0)", 0, "sqrt(16) + cos(0) + sin(0) + tan(0)", "5"},
    {"acos(1) + asin(0) + atan(0)", 0, "acos(1) + asin(0) + atan(0)", "0"},
    {"mod(7, 3)", 0, "mod(7, 3)", "1"},
    // numbers
    {"0x1F", 0, "31", "31"},
    {"0X1F", 0, "0X1F", "!Undefined postfix operator X1F"},
    {".5", 0, "0.5", "0.5"},
    {"5.", 0, "5.", "!Undefined postfix operator ."},
    {"1e3", 0, "1000", "1000"},
    {"1e+", 0, "(1e)+", "!Undefined postfix operator e"},
    {"1e999", 0, "inf", "inf"},
    {"1.25e-2", 0, "0.0125", "0.0125"},
    {"1e18", 0, "1000000000000000000", "1000000000000000000"},
    {"5 % 0", 0, "5 % 0", "nan"},
    {"mod(5, 0)", 0, "mod(5, 0)", "nan"},
    {"1 / 0", 0, "1 / 0", "inf"},
    {"-1 / 0", 0, "-1 / 0", "-inf"},
    {"sqrt(-1)", 0, "sqrt(-1)", "nan"},
    // identifiers and quoted names
    {"a.b.c", 0, "a.b.c", "!Undefined variable a.b.c"},
    {"a.", 0, "(a).", "!Undefined variable a"},
    {"x'", 0, "x'", "!Undefined variable x'"},
    {"1..5", 0, "1 .. 5", "!Undefined infix operator .."},
    {"a..<b", 0, "a ..< b", "!Undefined variable a"},
    {"1...5", 0, "1 ... 5", "!Undefined infix operator ..."},
    {"'ab'", 0, "'ab'", "!Undefined variable 'ab'"},
    {"'\\n'", 0, "'\\n'", "!Undefined variable '\\n'"},
    {"'\\u{41}'", 0, "'A'", "!Undefined variable 'A'"},
    {"'\\t\\n'", 0, "'\\t\\n'", "!Undefined variable '\\t\\n'"},
    {"pi", 0, "pi", "3.141592653589793"},
    // ternary and booleans
    {"a?b:c", 0, "a ? b : c", "!Undefined variable a"},
    {"x ? y : z", 0, "x ? y : z", "!Undefined variable x"},
    {"x?y:z", 0, "x ? y : z", "!Undefined variable x"},
    {"x? y : z", 0, "x ? y : z", "!Undefined variable x"},
    {"x ? y: z", 0, "x ? y : z", "!Undefined variable x"},
    {"x ? y", 0, "x ? y", "!Undefined variable x"},
    {"x : y", 0, "x : y", "!Undefined variable x"},
    {"a ?: b", 0, "a ?: b", "!Undefined variable a"},
    {"1 ? 2 : 3", W, "1 ? 2 : 3", "2"},
    {"0 ? 2 : 3", W, "0 ? 2 : 3", "3"},
    {"0 ?: 7", W, "0 ?: 7", "7"},
    {"4 ?: 7", W, "4 ?: 7", "4"},
    {"1 < 2 && 2 < 3", W, "1 < 2 && 2 < 3", "1"},
    {"0 || 0", W, "0 || 0", "0"},
    {"true == 1", W, "true == 1", "1"},
    {"2 != 2", W, "2 != 2", "0"},
    {"2 >= 3", W, "2 >= 3", "0"},
    {"2 <= 3", W, "2 <= 3", "1"},
    {"3 > 2", W, "3 > 2", "1"},
    {"true", 0, "true", "!Undefined variable true"},
    {"0 && f(1)", W, "0 && f(1)", "!Undefined function f()"},
    {"1 ? 2 : 3", 0, "1 ? 2 : 3", "!Undefined ternary operator ?:"},
    // syntax errors (the tree is an error node holding what was read)
    {"", 0, "", "!Empty expression"},
    {"   ", 0, "   ", "!Empty expression"},
    {"+", 0, "+", "!Unexpected token `+`"},
    {"1 2", 0, "1 2", "!Unexpected token `2`"},
    {"1 + 2 3", 0, "1 + 2 3", "!Unexpected token `3`"},
    {"a + -", 0, "a + -", "!Unexpected token `+`"},
    {"f(1,)", 0, "f(1,)", "!Unexpected token `)`"},
    {"f(,1)", 0, "f(,", "!Unexpected token `,`"},
    {"f(1", 0, "f(1", "!Missing `)`"},
    {"(1", 0, "(1", "!Missing `)`"},
    {"1)", 0, "1", "!Unexpected token `)`"},
    {"1 ; 2", 0, "1 ", "!Unexpected token `;`"},
    {"a[1, 2]", 0, "a[1, 2]", "!Array a[] expects 1 argument"},
    {"a[]", 0, "a[]", "!Array a[] expects 1 argument"},
    {"(1)[0, 1]", 0, "(1)[0, 1]", "!Subscript operator [] expects 1 argument"},
    {"0x", 0, "0x", "!Unexpected token `0x`"},
    {"'abc", 0, "'abc", "!Missing `'`"},
    {"'", 0, "'", "!Unexpected token `'`"},
    {"'\\u{110000}'", 0, "'\\u{110000}'", "!Unexpected token `110000`"},
    {"'\\u{D800}'", 0, "'\\u{D800}'", "!Unexpected token `D800`"},
    {"'\\u{}'", 0, "'\\u{}'", "!Unexpected token `}`"},
    {"'\\u{41", 0, "'\\u{41", "!Missing `}`"},
    {"'\\u{41x'", 0, "'\\u{41x'", "!Unexpected token `x'`"},
};

}  // namespace

TEST(ExpressionTable, TextTreeAndValue) {
  // Stops a truncated table from passing silently; the row count must stay at 100 or more.
  ASSERT_GE(std::size(kCases), 100u);
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.text);
    const ParsedExpression parsed = ExpressionParser::parseCached(c.text, true);
    EXPECT_EQ(parsed.description(), c.parsed);
    // Binds with the row's option bits only, so row text, tree text and outcome are all checked
    // against the same parse.
    const ExpressionParser bound(parsed, ParserOptions(c.options));
    EXPECT_EQ(outcome(bound), c.result);
  }
}

TEST(ExpressionTree, ShapesOfParsedTrees) {
  // Returns just the top node of the tree cached for that text.
  auto root = [](const char* text) { return ExpressionParser::parseCached(text, false).root; };
  auto call = root("f(1, 2)");
  ASSERT_TRUE(call.isSymbol());
  // A call node carries the function symbol with an exact arity equal to its argument count, and
  // holds its arguments as operands.
  EXPECT_TRUE(call.symbolValue().identical(Symbol::function("f", Arity::exactly(2))));
  EXPECT_EQ(call.operands().size(), 2u);
  EXPECT_TRUE(root("f()").symbolValue().identical(Symbol::function("f", Arity::exactly(0))));
  // An array literal is a call of a function named [] with one operand per element; kCases shows
  // such a literal still fails at evaluation.
  EXPECT_TRUE(root("[1, 2, 3]").symbolValue().identical(Symbol::function("[]", Arity::exactly(3))));
  // Calling or subscripting anything that is not a plain name becomes the infix symbol () or []
  // instead of a function or array symbol.
  EXPECT_TRUE(root("2(3)").symbolValue().identical(Symbol::infix("()")));
  EXPECT_TRUE(root("f(1)[0]").symbolValue().identical(Symbol::infix("[]")));
  auto ternary = root("a ? b : c ? d : e");
  EXPECT_EQ(ternary.symbolValue().name, "?:");
  ASSERT_EQ(ternary.operands().size(), 3u);
  // The outer ?: holds the inner one as its first operand, so a ? b : c ? d : e groups as (a ? b :
  // c) ? d : e.
  EXPECT_EQ(ternary.operands()[0].symbolValue().name, "?:");
  auto unaryAfterPlus = root("a+-b");
  // A minus written tight against b is prefix even though + before it also has no space.
  EXPECT_EQ(unaryAfterPlus.operands()[1].symbolValue().kind, Symbol::Kind::prefix);
  auto postfix = root("a b");
  // In a space-separated pair, the second name becomes a postfix operator on the first, matching
  // the (a)b text in kCases.
  EXPECT_EQ(postfix.symbolValue().kind, Symbol::Kind::postfix);
  EXPECT_EQ(postfix.symbolValue().name, "b");
  // A soft hyphen begins an identifier; after "+" it continues the operator.
  EXPECT_EQ(root("\xC2\xAD" "a").symbolValue().kind, Symbol::Kind::variable);
  // The scalar after + is in the operator class, so it joins + into a single operator name.
  EXPECT_EQ(root("a +\xC2\xAD b").symbolValue().name, "+\xC2\xAD");
  // After a comma the next operator has no space before it.
  auto commaInfix = root("a, -b");
  EXPECT_EQ(commaInfix.symbolValue().name, "-");
  // By that rule, - has no space on either side, so it is infix rather than the prefix it would be
  // in "x -y".
  EXPECT_EQ(commaInfix.symbolValue().kind, Symbol::Kind::infix);
}

TEST(ExpressionTree, SymbolsAreCollectedOnce) {
  auto symbols = ExpressionParser::parseCached("x + x * f(x, 2) + a[1]", false).symbols();
  auto has = [&](const Symbol& s) {
    return std::count_if(symbols.begin(), symbols.end(), [&](const Symbol& t) { return t.identical(s); });
  };
  // x is used three times but listed once; literals such as 2 and 1 add no symbols.
  EXPECT_EQ(has(Symbol::variable("x")), 1);
  EXPECT_EQ(has(Symbol::infix("+")), 1);
  EXPECT_EQ(has(Symbol::infix("*")), 1);
  EXPECT_EQ(has(Symbol::function("f", Arity::exactly(2))), 1);
  EXPECT_EQ(has(Symbol::array("a")), 1);
  // The five are x, +, *, f with arity exactly 2, and a.
  EXPECT_EQ(symbols.size(), 5u);
}

TEST(ExpressionVocabulary, AritiesSymbolsAndErrorTexts) {
  EXPECT_EQ(Arity::exactly(1).description(), "1 argument");
  EXPECT_EQ(Arity::exactly(0).description(), "0 arguments");
  EXPECT_EQ(Arity::atLeast(1).description(), "at least 1 argument");
  // Arity equality is looser than identity: exactly 2 matches at least 1, but exactly 2 does not
  // match at least 3.
  EXPECT_TRUE(Arity::exactly(2) == Arity::atLeast(1));
  EXPECT_TRUE(Arity::atLeast(2) == Arity::exactly(2));
  EXPECT_FALSE(Arity::exactly(2) == Arity::atLeast(3));
  // Two atLeast arities compare unequal here even though both accept 2 or more.
  EXPECT_FALSE(Arity::atLeast(2) == Arity::atLeast(1));

  const auto f2 = Symbol::function("f", Arity::exactly(2)), f1 = Symbol::function("f", Arity::atLeast(1));
  EXPECT_TRUE(f2 == f1);
  // Symbols that compare equal must hash alike for SymbolHash-keyed containers; f2 and f1 do.
  EXPECT_EQ(SymbolHash()(f2), SymbolHash()(f1));
  EXPECT_FALSE(Symbol::variable("f") == Symbol::function("f", Arity::exactly(0)));
  // A variable and a function of one name differ under == yet share a hash, so the hash does not
  // separate them by kind or arity.
  EXPECT_EQ(SymbolHash()(Symbol::variable("f")), SymbolHash()(Symbol::function("f", Arity::exactly(0))));

  // Pairs each error constructor with its exact text. An empty unexpected token reads as Empty
  // expression, and arity texts follow the symbol kind, so () expects at least 1 argument. Bounds
  // errors print the index through the number formatting, so 2.0 shows as 2 and -0.0 as 0.
  struct {
    ExpressionError error;
    const char* text;
  } errors[] = {
      {ExpressionError::unexpectedToken(""), "Empty expression"},
      {ExpressionError::unexpectedToken("+"), "Unexpected token `+`"},
      {ExpressionError::missingDelimiter(")"), "Missing `)`"},
      {ExpressionError::message("free text"), "free text"},
      {ExpressionError::undefinedSymbol(Symbol::variable("x")), "Undefined variable x"},
      {ExpressionError::arityMismatch(Symbol::infix("+")), "Infix operator + expects 2 arguments"},
      {ExpressionError::arityMismatch(Symbol::infix("?:")), "Ternary operator ?: expects 3 arguments"},
      {ExpressionError::arityMismatch(Symbol::infix("()")), "Function call operator () expects at least 1 argument"},
      {ExpressionError::arityMismatch(Symbol::function("pow", Arity::exactly(2))), "Function pow() expects 2 arguments"},
      {ExpressionError::arityMismatch(Symbol::function("max", Arity::atLeast(2))),
       "Function max() expects at least 2 arguments"},
      {ExpressionError::arityMismatch(Symbol::array("a")), "Array a[] expects 1 argument"},
      {ExpressionError::arityMismatch(Symbol::prefix("-")), "Prefix operator - expects 1 argument"},
      {ExpressionError::arityMismatch(Symbol::variable("v")), "Variable v expects 0 arguments"},
      {ExpressionError::arrayBounds(Symbol::array("a"), 1.5), "Index 1.5 out of bounds for array a[]"},
      {ExpressionError::arrayBounds(Symbol::array("a"), 2.0), "Index 2 out of bounds for array a[]"},
      {ExpressionError::arrayBounds(Symbol::array("a"), -0.0), "Index 0 out of bounds for array a[]"},
      {ExpressionError::undefinedSymbol(Symbol::postfix("!")), "Undefined postfix operator !"},
  };
  for (const auto& e : errors) EXPECT_EQ(e.error.description(), e.text);

  EXPECT_TRUE(ExpressionError::arrayBounds(Symbol::array("a"), 1) == ExpressionError::arrayBounds(Symbol::array("a"), 1));
  // Equality compares the stored index as a number, so a NaN index makes two otherwise equal
  // errors unequal.
  EXPECT_FALSE(ExpressionError::arrayBounds(Symbol::array("a"), NAN) ==
               ExpressionError::arrayBounds(Symbol::array("a"), NAN));
  // The same text under different error kinds still compares unequal.
  EXPECT_FALSE(ExpressionError::message("a") == ExpressionError::unexpectedToken("a"));
}

TEST(ExpressionVocabulary, NamesAndNumbers) {
  EXPECT_EQ(escapeSymbolName("abc\t"), "abc\t");  // unquoted names are never escaped
  EXPECT_EQ(escapeSymbolName("'a\tb'"), "'a\\tb'");
  EXPECT_EQ(escapeSymbolName("\"x\x01y\""), "\"x\\u{1}y\"");
  EXPECT_EQ(escapeSymbolName("'\xC2\xA0'"), "'\\u{A0}'");  // no-break space is escaped
  EXPECT_EQ(escapeSymbolName("'\xC3\xA9'"), "'\xC3\xA9'");  // é is an identifier head
  // An empty name stays empty rather than being quoted.
  EXPECT_EQ(escapeSymbolName(""), "");
  // 1e18 is printed as a whole integer, while 2^63, one above the int64 maximum, switches to
  // exponent form with 16 significant digits.
  EXPECT_EQ(numberText(1e18), "1000000000000000000");
  EXPECT_EQ(numberText(9223372036854775808.0), "9.223372036854776e+18");
  // Negative zero loses its sign.
  EXPECT_EQ(numberText(-0.0), "0");
  EXPECT_EQ(numberText(2.25), "2.25");
  EXPECT_EQ(numberText(-7), "-7");
}

TEST(ExpressionVocabulary, OptionSets) {
  ParserOptions o;
  EXPECT_TRUE(o.isEmpty());
  // insert reports true only when the bit was not already set, so the second identical insert
  // returns false.
  EXPECT_TRUE(o.insert(ParserOptions::withBooleanSymbols()));
  EXPECT_FALSE(o.insert(ParserOptions::withBooleanSymbols()));
  EXPECT_EQ(o.rawValue, 4);
  // Removing bits that are absent returns nullopt and leaves the value at 4.
  EXPECT_EQ(o.remove(ParserOptions::disableFolding()), std::nullopt);
  // update returns the bits already present: 4 is in both 4 and 6, so it returns 4 and the value
  // becomes 6.
  EXPECT_EQ(o.update(ParserOptions(6)), std::optional<ParserOptions>(ParserOptions(4)));
  EXPECT_EQ(o.rawValue, 6);
  // remove(12) on 6 clears only the shared bit 4, leaving 2, and returns what it removed.
  EXPECT_EQ(o.remove(ParserOptions(12)), std::optional<ParserOptions>(ParserOptions(4)));
  EXPECT_EQ(o.rawValue, 2);
  const ParserOptions both{ParserOptions::disableFolding(), ParserOptions::foldCustomSymbols()};
  // The two named options are bits 2 and 8, which the checks below confirm, since their union is
  // 10.
  EXPECT_EQ(both.rawValue, 10);
  EXPECT_TRUE(both.contains(ParserOptions(2)));
  EXPECT_TRUE(ParserOptions(2).isSubset(both));
  EXPECT_TRUE(ParserOptions(4).isDisjoint(both));
  // 10 xor 6 gives 12.
  EXPECT_EQ(both.symmetricDifference(ParserOptions(6)).rawValue, 12);
  EXPECT_EQ(both.subtracting(ParserOptions(2)).rawValue, 8);
  // An empty initializer list yields no bits.
  EXPECT_EQ(ParserOptions({}).rawValue, 0);
}

TEST(ExpressionParsing, SlicesAndNameChecks) {
  std::u32string text = U"f(1), rest";
  std::u32string_view slice(text);
  // Parsing stops at a listed terminator and advances the view to it, leaving ", rest" unconsumed
  // for the caller.
  auto call = ExpressionParser::parseSlice(slice, {U","});
  EXPECT_EQ(call.description(), "f(1)");
  EXPECT_EQ(slice, U", rest");

  std::u32string empty;
  std::u32string_view e(empty);
  auto err = ExpressionParser::parseSlice(e, {});
  // An empty slice gives an error node whose text is empty, while the blank slice below keeps its
  // three spaces.
  ASSERT_TRUE(err.isError());
  EXPECT_EQ(err.errorText(), "");
  std::u32string blanks = U"   ";
  std::u32string_view b(blanks);
  EXPECT_EQ(ExpressionParser::parseSlice(b, {}).errorText(), "   ");

  // Dotted names, a trailing apostrophe and closed quotes are accepted whole. A space, a leading
  // digit, an unclosed quote or an empty string make a name invalid.
  for (const char* ok : {"a.b", "x'", "'any text'", "abc"}) EXPECT_TRUE(ExpressionParser::isValidIdentifier(ok)) << ok;
  for (const char* bad : {"a b", "1a", "'open", ""}) EXPECT_FALSE(ExpressionParser::isValidIdentifier(bad)) << bad;
  // Comma and multi-character operators are valid, but brackets and spaced pairs are not.
  for (const char* ok : {"+", "..<", "->", ","}) EXPECT_TRUE(ExpressionParser::isValidOperator(ok)) << ok;
  for (const char* bad : {"(", "[", "+ -", "a"}) EXPECT_FALSE(ExpressionParser::isValidOperator(bad)) << bad;
}

TEST(ExpressionParsing, PrecedenceComparisons) {
  // precedes(a, b) is true when a groups before b: it holds for a tighter operator and for equal
  // left-associative ones such as - and -.
  EXPECT_TRUE(ExpressionParser::precedes("*", "+"));
  EXPECT_FALSE(ExpressionParser::precedes("+", "*"));
  EXPECT_TRUE(ExpressionParser::precedes("-", "-"));
  // Right-associative and chaining comparison operators do not precede themselves.
  EXPECT_FALSE(ExpressionParser::precedes("=", "="));
  EXPECT_FALSE(ExpressionParser::precedes("<", "<"));
  EXPECT_TRUE(ExpressionParser::precedes("<<", "*"));
  EXPECT_TRUE(ExpressionParser::precedes("&&", "||"));
  // An unknown operator name still precedes the comma.
  EXPECT_TRUE(ExpressionParser::precedes("whatever", ","));
}

TEST(ExpressionBinding, FoldingConstantsArraysAndCustomSymbols) {
  std::atomic<int> xCalls{0}, fCalls{0};
  SymbolTable custom;
  // Counts calls so the test can see when the evaluator runs at build time and when it runs at
  // evaluation.
  custom.set(Symbol::variable("x"), [&](const std::vector<double>&) {
    ++xCalls;
    return 5.0;
  });
  // The arguments are text, options, constants, arrays and a custom table; the empty braces leave
  // those slots unset.
  auto p = ExpressionParser::parseText("2 * 3 + x", {}, {}, {}, custom);
  // 2 * 3 folds to 6 while building, but custom x stays in the tree and is not called, so xCalls
  // is still 0.
  EXPECT_EQ(p->description(), "6 + x");
  EXPECT_EQ(xCalls, 0);
  EXPECT_EQ(p->evaluate(), 11);
  EXPECT_EQ(p->evaluate(), 11);
  // Each evaluation calls x again, so two evaluations give two calls.
  EXPECT_EQ(xCalls, 2);

  EXPECT_EQ(ExpressionParser::parseText("1 + 2 * 3")->description(), "7");
  // A constant folds into the tree like a literal: x * 3 with x = 2 prints as 6.
  EXPECT_EQ(ExpressionParser::parseText("x * 3", {}, {{"x", 2}})->description(), "6");
  auto unfolded = ExpressionParser::parseText("x * 3", ParserOptions::disableFolding(), {{"x", 2}});
  EXPECT_EQ(unfolded->description(), "x * 3");
  // disableFolding keeps the tree as written, yet the constant still supplies 2 when evaluated.
  EXPECT_EQ(unfolded->evaluate(), 6);
  // A constant wins over a custom variable of the same name.
  EXPECT_EQ(ExpressionParser::parseText("x", {}, {{"x", 2}}, {}, custom)->evaluate(), 2);

  const std::map<std::string, std::vector<double>> arrays{{"a", {10, 20, 30}}};
  auto element = [&](const char* text) { return outcome(*ExpressionParser::parseText(text, {}, {}, arrays)); };
  // Index 1.7 reads element 1 (20). 3 equals the array size and fails, -0.5 fails rather than
  // becoming 0, and NaN fails too.
  EXPECT_EQ(element("a[1.7]"), "20");
  EXPECT_EQ(element("a[3]"), "!Index 3 out of bounds for array a[]");
  EXPECT_EQ(element("a[-0.5]"), "!Index -0.5 out of bounds for array a[]");
  EXPECT_EQ(element("a[0/0]"), "!Index nan out of bounds for array a[]");

  SymbolTable fns;
  fns.set(Symbol::function("f", Arity::exactly(2)), [&](const std::vector<double>& a) {
    ++fCalls;
    return a[0] + a[1];
  });
  fns.set(Symbol::function("g", Arity::atLeast(1)), [](const std::vector<double>& a) { return double(a.size()); });
  fns.set(Symbol::function("h", Arity::exactly(1)), [&](const std::vector<double>& a) {
    ++fCalls;
    return a[0] * 10;
  });
  fns.set(Symbol::variable("y"), [](const std::vector<double>&) { return 4.0; });
  // Only an exact-2 f is registered, so one argument is an arity mismatch, not an undefined name.
  EXPECT_EQ(outcome(*ExpressionParser::parseText("f(1)", {}, {}, {}, fns)), "!Function f() expects 2 arguments");
  // g accepts one or more arguments and here returns its count, 3.
  EXPECT_EQ(outcome(*ExpressionParser::parseText("g(1, 2, 3)", {}, {}, {}, fns)), "3");
  fCalls = 0;
  auto folded = ExpressionParser::parseText("h(2)", ParserOptions::foldCustomSymbols(), {}, {}, fns);
  // foldCustomSymbols runs h(2) once while building; later evaluations reuse the folded 20, so
  // fCalls stays 1.
  EXPECT_EQ(fCalls, 1);
  EXPECT_EQ(folded->evaluate(), 20);
  EXPECT_EQ(fCalls, 1);
  auto impure = ExpressionParser::parseText("h(y)", ParserOptions::foldCustomSymbols(), {}, {}, fns);
  EXPECT_EQ(impure->evaluate(), 40);
  EXPECT_EQ(impure->evaluate(), 40);
  // h(y) is not folded, so h runs at each evaluation: 4 * 10 = 40 twice, raising fCalls from 1 to
  // 3.
  EXPECT_EQ(fCalls, 3);
  auto notFolded = ExpressionParser::parseText("h(2)", {}, {}, {}, fns);
  // Without the fold option a custom call stays as written.
  EXPECT_EQ(notFolded->description(), "h(2)");

  SymbolTable ternaryParts;
  ternaryParts.set(Symbol::infix("?"), [](const std::vector<double>& a) { return a[0] * 100 + a[1]; });
  ternaryParts.set(Symbol::infix(":"), [](const std::vector<double>& a) { return a[0] * 10 + a[1]; });
  // With custom ? and : bound, the ternary is built from them: ? with (1, 2) gives 1*100+2 = 102,
  // then : with (102, 3) gives 1020+3 = 1023.
  EXPECT_EQ(ExpressionParser::parseText("1 ? 2 : 3", {}, {}, {}, ternaryParts)->evaluate(), 1023);

  // Construction from an error root succeeds; evaluation reports the error.
  auto broken = ExpressionParser::parseText("1 +* 2)");
  // +* is read as one operator name, so the first syntax error reported is the closing
  // parenthesis.
  EXPECT_EQ(outcome(*broken), "!Unexpected token `)`");
}

TEST(ExpressionBinding, LookupsAndArityProbe) {
  auto parsed = ExpressionParser::parseCached("g(1, 2, 3)", false);
  SymbolLookup knowsTwo = [](const Symbol& s) -> std::optional<SymbolEvaluator> {
    if (s.identical(Symbol::function("g", Arity::exactly(2))))
      return SymbolEvaluator([](const std::vector<double>& a) { return a[0] + a[1]; });
    return std::nullopt;
  };
  // The lookup only answers for g with exactly 2 arguments, so three arguments give an arity
  // mismatch naming that arity.
  EXPECT_EQ(outcome(ExpressionParser(parsed, knowsTwo)), "!Function g() expects 2 arguments");
  SymbolLookup knowsEleven = [](const Symbol& s) -> std::optional<SymbolEvaluator> {
    if (s.identical(Symbol::function("g", Arity::exactly(11))))
      return SymbolEvaluator([](const std::vector<double>&) { return 0.0; });
    return std::nullopt;
  };
  // No offered g is compatible with three arguments here, so g counts as undefined.
  EXPECT_EQ(outcome(ExpressionParser(parsed, knowsEleven)), "!Undefined function g()");
  // Impure evaluators are never run while building.
  int calls = 0;
  SymbolLookup impure = [&](const Symbol& s) -> std::optional<SymbolEvaluator> {
    if (s.identical(Symbol::variable("t")))
      return SymbolEvaluator([&](const std::vector<double>&) { return double(++calls); });
    return std::nullopt;
  };
  // The third argument is a second lookup that knows nothing.
  ExpressionParser counter(ExpressionParser::parseCached("t + 0", false), impure,
                           [](const Symbol&) -> std::optional<SymbolEvaluator> { return std::nullopt; });
  EXPECT_EQ(calls, 0);
  EXPECT_EQ(counter.evaluate(), 1);
  // t is left unfolded: building calls it zero times, and each evaluation calls it once, giving 1
  // then 2.
  EXPECT_EQ(counter.evaluate(), 2);
}

TEST(ExpressionBinding, OverloadsOfOneNameAllSurvive) {
  SymbolTable t;
  t.set(Symbol::function("f", Arity::exactly(1)), [](const std::vector<double>&) { return 1.0; });
  t.set(Symbol::function("f", Arity::exactly(2)), [](const std::vector<double>&) { return 2.0; });
  t.set(Symbol::function("f", Arity::atLeast(3)), [](const std::vector<double>&) { return 3.0; });
  t.set(Symbol::variable("f"), [](const std::vector<double>&) { return 0.0; });
  // Four entries share the name f. Calls pick by argument count: one argument gives 1, two give 2,
  // four reach at-least-3, and the bare name is the variable.
  EXPECT_EQ(t.size(), 4u);
  auto eval = [&](const char* text) { return ExpressionParser::parseText(text, {}, {}, {}, t)->evaluate(); };
  EXPECT_EQ(eval("f(9)"), 1);
  EXPECT_EQ(eval("f(9, 9)"), 2);
  EXPECT_EQ(eval("f(9, 9, 9, 9)"), 3);
  EXPECT_EQ(eval("f"), 0);
  // Replacing an identical symbol keeps one entry.
  t.set(Symbol::function("f", Arity::exactly(2)), [](const std::vector<double>&) { return 22.0; });
  EXPECT_EQ(t.size(), 4u);
  // Setting an identical symbol again replaces its evaluator in place, so the size stays 4 and
  // f(9, 9) now gives 22.
  EXPECT_EQ(eval("f(9, 9)"), 22);
}

TEST(ExpressionCache, ParsesOnceAndClears) {
  ExpressionParser::clearCache();
  // Counts are read as differences from this point, so parses made by earlier tests do not matter.
  const auto before = ExpressionParser::parseCount();
  auto a = ExpressionParser::parseCached("q + 1", true);
  auto b = ExpressionParser::parseCached("q + 1", true);
  // The second call is served from the cache: one parse for two requests.
  EXPECT_EQ(ExpressionParser::parseCount() - before, 1u);
  EXPECT_EQ(a.description(), b.description());
  ExpressionParser::clearCache(std::string_view("q + 1"));
  ExpressionParser::parseCached("q + 1", true);
  // Clearing just this text forces one reparse, raising the difference to 2.
  EXPECT_EQ(ExpressionParser::parseCount() - before, 2u);
  // A failed parse is cached as its error tree.
  auto e1 = ExpressionParser::parseCached("1 2", true);
  auto e2 = ExpressionParser::parseCached("1 2", true);
  // The error tree for "1 2" is parsed once and reused by the second call, so the difference only
  // reaches 3.
  EXPECT_EQ(ExpressionParser::parseCount() - before, 3u);
  ASSERT_TRUE(e2.error());
  EXPECT_TRUE(*e1.error() == *e2.error());
  // A successful parse carries no error.
  EXPECT_FALSE(ExpressionParser::parseCached("1", true).error());
}

TEST(ExpressionCache, SharedSafelyBetweenThreads) {
  ExpressionParser::clearCache();
  std::atomic<int> wrong{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t)
    threads.emplace_back([t, &wrong] {
      for (int i = 0; i < 400; ++i) {
        // Spreads the 400 iterations over 50 texts. For t = 3 and i = 2, k is 17, the text is "17
        // * 2 + x", and the expected value is 35.
        const int k = (i * 7 + t) % 50;
        const std::string text = std::to_string(k) + " * 2 + x";
        auto p = ExpressionParser::parseText(text, {}, {{"x", 1.0}});
        if (p->evaluate() != k * 2 + 1) ++wrong;
        // Runs at i = 0, 97, 194, 291 and 388, clearing entries that other threads are reading or
        // refilling.
        if (i % 97 == 0) ExpressionParser::clearCache(std::string_view(text));
      }
    });
  for (auto& th : threads) th.join();
  EXPECT_EQ(wrong, 0);
}

TEST(ExpressionHostileInput, DeepAndLongExpressionsFailCleanly) {
  // 200001 characters nested 100000 deep.
  const std::string deep = std::string(100000, '(') + "1" + std::string(100000, ')');
  auto parsed = ExpressionParser::parseCached(deep, false);
  ASSERT_TRUE(parsed.error());
  EXPECT_EQ(parsed.error()->description(), "Expression is nested too deeply");

  std::string brackets = "a";
  for (int i = 0; i < 100000; ++i) brackets += "[1";
  EXPECT_TRUE(ExpressionParser::parseCached(brackets, false).error());

  std::string prefixes;
  for (int i = 0; i < 100000; ++i) prefixes += "- ";
  prefixes += "1";
  // The same 200001-character length as deep, but reported as too long, so which limit fires
  // depends on the input's shape.
  auto tooLong = ExpressionParser::parseCached(prefixes, false);
  ASSERT_TRUE(tooLong.error());
  EXPECT_EQ(tooLong.error()->description(), "Expression is too long");

  std::string deepPrefixes;
  for (int i = 0; i < 3000; ++i) deepPrefixes += "- ";
  // 6001 characters, far shorter than the text above, yet 3000 prefix levels are refused as too
  // deep.
  EXPECT_EQ(ExpressionParser::parseCached(deepPrefixes + "1", false).error()->description(),
            "Expression is nested too deeply");

  // A long right-nested chain is refused by the tree depth limit.
  std::string chain = "a";
  // 5000 right-associative = nest 5000 levels on the right.
  for (int i = 0; i < 5000; ++i) chain += " = a";
  auto longChain = ExpressionParser::parseCached(chain, false);
  ASSERT_TRUE(longChain.error());

  // A long flat sum is fine and evaluates.
  std::string sum = "1";
  for (int i = 0; i < 800; ++i) sum += " + 1";
  // 800 left-associative additions nest 800 deep and are still accepted: 801 ones sum to 801.
  EXPECT_EQ(ExpressionParser::parseText(sum)->evaluate(), 801);

  // Malformed UTF-8 is read as replacement characters, never as a crash.
  EXPECT_EQ(ExpressionParser::parseCached("1 + \xFF\xFE", false).description(), "1 + \uFFFD\uFFFD");
}

TEST(ExpressionParsing, EveryOperatorOfThePrecedenceTableFolds) {
  struct Op {
    const char* name;
    int precedence;
    bool right;
  };
  // Precedence is relative to + at 0. right marks operators whose chain groups on the right; for
  // <, kCases has 1 < 2 < 3 evaluate as 1 < (2 < 3) = 1 < 1 = 0.
  const Op ops[] = {
      {"<<", 2, false},  {">>", 2, false},  {">>>", 2, false}, {"*", 1, false},   {"/", 1, false},  {"%", 1, false},
      {"&", 1, false},   {"+", 0, false},   {"-", 0, false},   {"^", 0, false},   {"|", 0, false},  {"**", 0, false},
      {"..", -1, false}, {"...", -1, false}, {"..<", -1, false}, {"is", -2, false}, {"as", -2, false}, {"isa", -2, false},
      {"??", -3, false}, {"<", -4, true},   {"<=", -4, true},  {">=", -4, true},  {">", -4, true},  {"==", -4, true},
      {"!=", -4, true},  {"<>", -4, true},  {"===", -4, true}, {"!==", -4, true}, {"lt", -4, true}, {"le", -4, true},
      {"lte", -4, true}, {"gt", -4, true},  {"ge", -4, true},  {"gte", -4, true}, {"eq", -4, true}, {"ne", -4, true},
      {"&&", -5, false}, {"and", -5, false}, {"||", -6, false}, {"or", -6, false}, {"=", -8, true},  {"*=", -8, true},
      {"/=", -8, true},  {"%=", -8, true},  {"+=", -8, true},  {"-=", -8, true},  {"<<=", -8, true}, {">>=", -8, true},
      {"&=", -8, true},  {"^=", -8, true},  {"|=", -8, true},  {":=", -8, true},
  };
  for (const auto& op : ops) {
    SCOPED_TRACE(op.name);
    const std::string n = op.name;
    // Associativity: the left-hand chain groups to the left unless right-associative.
    auto chain = ExpressionParser::parseCached("a " + n + " b " + n + " c", false).root;
    ASSERT_TRUE(chain.isSymbol());
    EXPECT_EQ(chain.symbolValue().name, n);
    // A right-associative chain keeps the inner same operator in operand 1; a left one keeps it in
    // operand 0.
    const auto& grouped = op.right ? chain.operands()[1] : chain.operands()[0];
    EXPECT_EQ(grouped.symbolValue().name, n);
    // Against "+" (precedence 0): the tighter operator ends up below.
    if (op.precedence != 0) {
      auto mixed = ExpressionParser::parseCached("a " + n + " b + c", false).root;
      // A tighter operator ends up below +, so a << b + c has root +, while a == b + c has root
      // ==.
      EXPECT_EQ(mixed.symbolValue().name, op.precedence > 0 ? "+" : n);
      EXPECT_EQ(ExpressionParser::precedes(n, "+"), op.precedence > 0);
    }
  }
  // The special names.
  EXPECT_EQ(ExpressionParser::parseCached("a ? b : c", false).root.symbolValue().name, "?:");
  EXPECT_EQ(ExpressionParser::parseCached("a, b", false).root.symbolValue().name, ",");
  // Subscripting binds tighter than *, so the subscript ends up under the * root.
  EXPECT_EQ(ExpressionParser::parseCached("a[0] * 2", false).root.symbolValue().name, "*");
}
