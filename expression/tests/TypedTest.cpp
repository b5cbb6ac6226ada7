/*
 * Exercises the typed expression parser from outside: the NaN-boxing store that packs values into
 * doubles, equality and text of typed values, conversions, evaluation of operators, functions and
 * subscripts, and casting results to caller types. Most cases go through run, which turns either
 * the result or the thrown ExpressionError into one string, so success and failure texts sit side
 * by side in case tables. The boxing tests compare patterns bit for bit, because NaNs never
 * compare equal as doubles.
 */
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <thread>

#include "expression/AnyExpressionParser.h"

using namespace velto::expr;

namespace {

using AEP = AnyExpressionParser;

// Compares doubles by their bytes, because two NaNs are never equal as doubles and the boxed
// patterns can only be checked as integers.
std::uint64_t bits(double d) { return std::bit_cast<std::uint64_t>(d); }

// Text of the result, or "!" and the error text.
std::string run(const AEP& p) {
  // A success returns the stringified value; only ExpressionError is caught, so any other
  // exception still fails the test.
  try {
    return AEP::stringify(p.evaluate());
  } catch (const ExpressionError& e) {
    return "!" + e.description();
  }
}

// Parses the text again on every call; the constants and symbol table are moved into the parser,
// and options is the raw flag value handed to ParserOptions, which some tests pass as 0 to drop
// the boolean symbols.
std::string run(const char* text, std::map<std::string, AnyValue> constants = {}, std::int64_t options = 4,
                TypedSymbolTable symbols = {}) {
  return run(AEP(text, ParserOptions(options), std::move(constants), std::move(symbols)));
}

AnyValue list(std::initializer_list<AnyValue> items) { return AnyValue::array(AnyValue::Array(items)); }

}  // namespace

TEST(NanBoxing, PatternsAndTheStore) {
  // true, false and nil each get a fixed pattern with no store entry, a plain double boxes to
  // itself, and the pattern after nil's names the first store slot.
  NanBox box;
  EXPECT_EQ(bits(box.box(AnyValue(true))), 0x7FF8000000000001ULL);
  EXPECT_EQ(bits(box.box(AnyValue(false))), 0x7FF8000000000002ULL);
  EXPECT_EQ(bits(box.box(AnyValue::nil())), 0x7FF8000000000003ULL);
  EXPECT_EQ(box.box(AnyValue(1.0)), 1.0);
  EXPECT_FALSE(box.unbox(1.0));
  // Neither baseNaN nor its negation unboxes, so a NaN made by arithmetic reads back as a number,
  // not as a stored value.
  EXPECT_FALSE(box.unbox(NanBox::baseNaN()));
  EXPECT_FALSE(box.unbox(-NanBox::baseNaN()));
  // A slot pattern unboxes only once that slot holds a value, and here nothing has been stored
  // yet.
  EXPECT_FALSE(box.unbox(std::bit_cast<double>(0x7FF8000000000004ULL)));  // empty store
  const double s = box.box(AnyValue("abc"));
  EXPECT_EQ(bits(s), 0x7FF8000000000004ULL);
  EXPECT_EQ(box.unbox(s)->text(), "abc");
  // Boxing equal text twice adds a second entry with its own pattern; valuesEqual still finds the
  // two equal by comparing the unboxed contents.
  const double again = box.box(AnyValue("abc"));
  EXPECT_NE(bits(again), bits(s));
  EXPECT_EQ(box.values.size(), 2u);
  EXPECT_TRUE(AEP::valuesEqual(s, again, box));
  EXPECT_TRUE(box.unbox(NanBox::nilPattern())->kind() == AnyKind::optional);
}

TEST(NanBoxing, IntegersBeyondTwoToThe53KeepTheirValue) {
  NanBox box;
  const std::int64_t two53 = std::int64_t(1) << 53;
  // 2^53 fits a double exactly and comes back as a number; 2^53 + 1 does not, so it is kept in the
  // store and unboxes to the exact integer.
  EXPECT_EQ(box.box(AnyValue::integer(AnyKind::int64, two53)), 9007199254740992.0);
  const double big = box.box(AnyValue::integer(AnyKind::int64, two53 + 1));
  ASSERT_TRUE(box.unbox(big));
  EXPECT_EQ(box.unbox(big)->intValue(), two53 + 1);
  // Negative values beyond -2^53 are stored exactly too.
  const double negative = box.box(AnyValue::integer(AnyKind::int64, -(std::int64_t(1) << 60)));
  ASSERT_TRUE(box.unbox(negative));
  EXPECT_EQ(box.unbox(negative)->intValue(), -(std::int64_t(1) << 60));
  EXPECT_EQ(box.box(AnyValue::integer(AnyKind::int64, -two53)), -9007199254740992.0);
  const double ubig = box.box(AnyValue::unsignedInteger(AnyKind::uint64, (1ULL << 53) + 1));
  EXPECT_EQ(box.unbox(ubig)->uintValue(), (1ULL << 53) + 1);
  // Word-size integers go through a double, as documented.
  EXPECT_EQ(box.box(AnyValue::integer(AnyKind::int_, two53 + 1)), 9007199254740992.0);
  EXPECT_EQ(box.box(AnyValue::integer(AnyKind::int8, -3)), -3.0);
  EXPECT_EQ(box.box(AnyValue::floatValue(0.5f)), 0.5);
  // Enumeration-like values (their text holds "rawValue") are stored as references.
  EXPECT_TRUE(box.unbox(box.box(AnyValue::rawRepresentable("Color", 2))));
  EXPECT_EQ(box.box(AnyValue::numberObject({NumberObject::Rep::floating, 0, 0, 2.5, false})), 2.5);
}

TEST(NanBoxing, NilLikeValuesShareOnePattern) {
  NanBox box;
  const auto nested = AnyValue::optional(AnyValue::optional(std::nullopt));
  // A nil, an optional wrapping an empty optional, and a null all collapse to the one nil pattern,
  // while an optional holding 5.0 does not.
  for (const AnyValue& v : {AnyValue::nil(), nested, AnyValue::null()})
    EXPECT_TRUE(NanBox::samePattern(box.box(v), NanBox::nilPattern()));
  EXPECT_FALSE(NanBox::samePattern(box.box(AnyValue::optional(AnyValue(5.0))), NanBox::nilPattern()));
  EXPECT_EQ(run("nil ?? 7"), "7");
  EXPECT_EQ(run("3 ?? 7"), "3");
}

TEST(TypedValues, EqualityRules) {
  NanBox box;
  // Both sides are boxed into one store, because valuesEqual unboxes stored values through the box
  // it is given.
  auto eq = [&](const AnyValue& a, const AnyValue& b) { return AEP::valuesEqual(box.box(a), box.box(b), box); };
  EXPECT_TRUE(eq(AnyValue::nil(), AnyValue::nil()));
  EXPECT_FALSE(eq(AnyValue::nil(), AnyValue(0.0)));
  // NaN is unequal to itself as in IEEE 754, while 0 and -0 are equal; text and number never
  // compare equal, with no coercion of "1" to 1.
  EXPECT_FALSE(eq(AnyValue(NAN), AnyValue(NAN)));
  EXPECT_TRUE(eq(AnyValue(0.0), AnyValue(-0.0)));
  EXPECT_FALSE(eq(AnyValue("1"), AnyValue(1.0)));
  // Arrays compare element by element in order, so the same items swapped differ; dictionaries and
  // tuples compare by content.
  EXPECT_TRUE(eq(list({1.0, "a"}), list({1.0, "a"})));
  EXPECT_FALSE(eq(list({1.0, "a"}), list({"a", 1.0})));
  EXPECT_TRUE(eq(AnyValue::dictionary({{"k", 2.0}}), AnyValue::dictionary({{"k", 2.0}})));
  EXPECT_TRUE(eq(AnyValue::tuple({1.0, "x"}), AnyValue::tuple({1.0, "x"})));
  // Comparing incompatible kinds throws instead of returning false, and the message names both
  // argument types.
  try {
    eq(list({list({1.0})}), AnyValue(1.0));
    FAIL() << "an array compared with a number must fail";
  } catch (const ExpressionError& e) {
    EXPECT_EQ(e.description(), "Arguments of type (Array<Any>, Double) are not compatible with infix operator ==");
  }
}

TEST(TypedValues, Stringify) {
  EXPECT_EQ(AEP::stringify(AnyValue(true)), "true");
  // Whole doubles print without a fraction, 3.0 as "3"; partial ranges print only their one bound,
  // and a type value prints its name.
  EXPECT_EQ(AEP::stringify(AnyValue(3.0)), "3");
  EXPECT_EQ(AEP::stringify(AnyValue(2.5)), "2.5");
  EXPECT_EQ(AEP::stringify(AnyValue::integer(AnyKind::int8, 5)), "5");  // a number, not "true"
  EXPECT_EQ(AEP::stringify(list({1.0, "a", AnyValue::nil()})), "[1, a, nil]");
  EXPECT_EQ(AEP::stringify(AnyValue::dictionary({{"k", 2.0}})), "[k: 2]");
  EXPECT_EQ(AEP::stringify(AnyValue::intRange(AnyKind::rangeUpTo, 5, 5)), "..<5");
  EXPECT_EQ(AEP::stringify(AnyValue::intRange(AnyKind::rangeThrough, 5, 5)), "...5");
  EXPECT_EQ(AEP::stringify(AnyValue::intRange(AnyKind::rangeFrom, 2, 2)), "2...");
  EXPECT_EQ(AEP::stringify(AnyValue::nil()), "nil");
  EXPECT_EQ(AEP::stringify(AnyValue::typeValue(AnyType::of(AnyKind::double_))), "Double");
}

TEST(TypedValues, ConversionsAndNumericArguments) {
  // convert returns nothing when no conversion exists: Bool to Int fails, while 3.7 to Int
  // truncates to 3.
  EXPECT_FALSE(AEP::convert(AnyValue(true), AnyType::of(AnyKind::int_)));
  EXPECT_EQ(AEP::convert(AnyValue(3.7), AnyType::of(AnyKind::int_))->intValue(), 3);
  // The substring covers characters 1 up to but not including 3 of "hello", so it converts to
  // "el".
  auto sub = AnyValue::substring(std::make_shared<const std::string>("hello"), 1, 3);
  EXPECT_EQ(AEP::convert(sub, AnyType::of(AnyKind::string))->text(), "el");
  // Array conversion goes element by element: numbers do not become strings, but 1.5 and 2.0
  // become two Int elements.
  EXPECT_FALSE(AEP::convert(list({1.0, 2.0}), AnyType::arrayOf(AnyType::of(AnyKind::string))));
  EXPECT_EQ(AEP::convert(list({1.5, 2.0}), AnyType::arrayOf(AnyType::of(AnyKind::int_)))->elements().size(), 2u);

  NanBox box;
  // The true pattern counts as 1 for an infix +, so the arguments become {1, 2.5}.
  auto nums = AEP::numericArguments({NanBox::truePattern(), 2.5}, Symbol::infix("+"), box);
  EXPECT_EQ(nums, (std::vector<double>{1, 2.5}));
  const double s = box.box(AnyValue("x"));
  try {
    // A text argument makes numericArguments throw, naming every argument's type and the symbol,
    // here function f().
    AEP::numericArguments({1.0, s}, Symbol::function("f", Arity::exactly(2)), box);
    FAIL();
  } catch (const ExpressionError& e) {
    EXPECT_EQ(e.description(), "Arguments of type (Double, String) are not compatible with function f()");
  }
}

TEST(TypedEvaluation, OperatorsAndLiterals) {
  struct {
    const char* text;
    const char* want;
  } cases[] = {
      {"'abc'", "abc"},
      {"x", "!Undefined variable x"},
      {"[1, 2] + [3]", "[1, 2, 3]"},
      {"'n=' + 5", "n=5"},
      {"5 + 'px'", "5px"},
      {"true + 1", "2"},
      {"nil + 'a'", "!Arguments of type (nil, String) are not compatible with infix operator +"},
      {"1 == 1", "true"},
      {"2 > 1", "true"},
      {"2 != 2", "false"},
      {"'a' == 'a'", "true"},
      {"(0/0) ? 1 : 2", "1"},
      {"false ? 1 : 2", "2"},
      {"pi", "3.141592653589793"},
      {"2 * 3 + 1", "7"},
      {"max(1, 2, 'x')", "!Arguments of type (Double, Double, String) are not compatible with function max()"},
      {"sqrt('x')", "!Argument of type String is not compatible with function sqrt()"},
      {"[1, 'a', nil]", "[1, a, nil]"},
      {"'abc'[1]", "b"},
  };
  // Notable cases: + joins text with a number on either side and adds true as 1; a NaN condition,
  // 0/0, picks the first branch; function errors list all argument types, with the singular
  // "Argument" for one.
  for (const auto& c : cases) EXPECT_EQ(run(c.text), c.want) << c.text;
  // A quoted name loses its last character whatever it is (names can come from a host-built tree).
  const ParsedExpression mixedQuotes(Subexpression::symbol(Symbol::variable("\"abc'")));
  EXPECT_EQ(run(AEP(mixedQuotes, ParserOptions())), "abc");
  // Without the boolean symbols "==" falls to the fallback.
  EXPECT_EQ(run("1 == 1", {}, 0), "!Undefined infix operator ==");
  EXPECT_EQ(run("true", {}, 0), "true");  // the standard symbols always hold true
}

TEST(TypedEvaluation, StoreIsResetAfterEachEvaluation) {
  // Two identical runs must give the same text, so strings boxed during the first run must not
  // disturb the second.
  AEP p("'a' + x", ParserOptions::withBooleanSymbols(), {},
        {{Symbol::variable("x"), [](const std::vector<AnyValue>&) { return AnyValue("b"); }}});
  EXPECT_EQ(run(p), "ab");
  EXPECT_EQ(run(p), "ab");
  // A failed evaluation leaves the parser usable.
  AEP failing("x[5]", ParserOptions::withBooleanSymbols(), {{"x", list({1.0})}});
  EXPECT_EQ(run(failing), "!Index 5 out of bounds for array x[]");
  EXPECT_EQ(run(failing), "!Index 5 out of bounds for array x[]");
}

TEST(TypedEvaluation, ConstantsAreReadOnceAndSymbolsEveryTime) {
  int constantReads = 0, variableReads = 0;
  TypedSymbolTable symbols;
  // The symbol counts its calls, to show that symbols are evaluated again on every run.
  symbols.set(Symbol::variable("v"), [&](const std::vector<AnyValue>&) {
    ++variableReads;
    return AnyValue(2.0);
  });
  AEP p("c + v", ParserOptions::withBooleanSymbols(), {{"c", AnyValue(40.0)}}, symbols);
  EXPECT_EQ(run(p), "42");
  EXPECT_EQ(run(p), "42");
  // Two runs of c + v, 40 + 2, give two reads of v.
  EXPECT_EQ(variableReads, 2);
  // A constant named pi takes the place of the standard one.
  EXPECT_EQ(run("pi", {{"pi", AnyValue(3.0)}}), "3");
  // Through the lookup form, a pure constant is asked once at construction.
  TypedLookup pure = [&](const Symbol& s) -> std::optional<TypedSymbolEvaluator> {
    if (s.kind == Symbol::Kind::variable && s.name == "k")
      return TypedSymbolEvaluator([&](const std::vector<AnyValue>&) {
        ++constantReads;
        return AnyValue(5.0);
      });
    return std::nullopt;
  };
  AEP q(ExpressionParser::parseCached("k * 2", false), pure);
  EXPECT_EQ(run(q), "10");
  EXPECT_EQ(run(q), "10");
  // Two runs but one read: the lookup's evaluator for k ran once, when q was built.
  EXPECT_EQ(constantReads, 1);
}

TEST(TypedEvaluation, FunctionsOverloadsAndCalls) {
  TypedSymbolTable symbols;
  // An exact arity of 1 makes a two-argument call fail with "expects 1 argument" rather than
  // ignoring the extra argument.
  symbols.set(Symbol::function("one", Arity::exactly(1)),
              [](const std::vector<AnyValue>& a) { return AnyValue("got " + AEP::stringify(a[0])); });
  EXPECT_EQ(run("one(1)", {}, 4, symbols), "got 1");
  EXPECT_EQ(run("one(1, 2)", {}, 4, symbols), "!Function one() expects 1 argument");
  // A constant holding a function can be called.
  const AnyValue twice = AnyValue::function(TypedSymbolEvaluator([](const std::vector<AnyValue>& a) {
    return AnyValue(AEP::numberObject(a[0])->doubleValue() * 2);
  }));
  EXPECT_EQ(run("f(21)", {{"f", twice}}), "42");
  EXPECT_EQ(run("n(1)", {{"n", AnyValue(3.0)}}), "!Attempted to call non function type Double");
  EXPECT_EQ(run("[1](0)"), "!Attempted to call non function type Array<Any>");
}

TEST(TypedSubscripts, ArraysStringsAndDictionaries) {
  const std::map<std::string, AnyValue> c{{"a", list({10.0, 20.0, 30.0})},
                                          {"s", AnyValue("abc")},
                                          {"d", AnyValue::dictionary({{"k", 2.0}}, AnyType::of(AnyKind::string))},
                                          {"n", AnyValue(4.0)}};
  struct {
    const char* text;
    const char* want;
  } cases[] = {
      {"a[1]", "20"},
      {"a[3]", "!Index 3 out of bounds for array a[]"},
      {"a[-1]", "!Index -1 out of bounds for array a[]"},
      {"a[-0.5]", "10"},
      {"a[1...2]", "[20, 30]"},
      {"a[..<0]", "!Index 0 out of bounds for array a[]"},
      {"a[..<4]", "!Index 3 out of bounds for array a[]"},
      {"a[3...]", "!Index 3 out of bounds for array a[]"},
      {"a[2...2]", "[30]"},
      {"a[...1]", "[10, 20]"},
      {"a[1...][0]", "20"},
      {"a[2..<2]", "!Cannot form half-open range with lower bound == upper bound"},
      {"a[2...1]", "!Cannot form range with lower bound > upper bound"},
      {"a['x']", "!Attempted to subscript a with incompatible index type String"},
      {"s[1]", "b"},
      {"s[3]", "!Character index 3 out of bounds for string 'abc'"},
      {"s[0...1]", "ab"},
      {"s[1...]", "bc"},
      {"s[..<2]", "ab"},
      {"d['k']", "2"},
      {"d['missing']", "nil"},
      {"d[1]", "!Attempted to subscript d with incompatible index type Double"},
      {"n[0]", "!Attempted to subscript Double value n"},
      {"[1, 2][1]", "2"},
      {"(1)[0]", "!Attempted to subscript Double value"},
      {"'xyz'[2]", "z"},
      {"1...3", "1...3"},
      {"..<5", "..<5"},
  };
  // a[-0.5] reads index 0 while a[-1] fails. Range errors name the first bad index, as a[..<4]
  // reports 3, the last index it would read. A slice is indexed from 0 again, so a[1...][0] is 20.
  // A missing dictionary key gives nil, not an error.
  for (const auto& k : cases) EXPECT_EQ(run(k.text, c), k.want) << k.text;
}

TEST(TypedResults, CastToCallerTypes) {
  // castResult evaluates and converts to the requested C++ type: 7 / 2 is 3.5 and becomes 3 as an
  // integer.
  EXPECT_EQ(AEP("1 + 2").castResult<double>(), 3.0);
  EXPECT_EQ(AEP("7 / 2").castResult<int>(), 3);
  EXPECT_EQ(AEP("7 / 2").castResult<long long>(), 3);
  // 300 does not fit in 8 bits and wraps to 300 - 256 = 44.
  EXPECT_EQ(AEP("200 + 100").castResult<std::uint8_t>(), 44);  // truncating conversion wraps
  EXPECT_EQ(AEP("'ab' + 'c'").castResult<std::string>(), "abc");
  EXPECT_EQ(AEP("42").castResult<std::string>(), "42");
  EXPECT_EQ(AEP("[1, 2]").castResult<std::string>(), "[1, 2]");
  EXPECT_TRUE(AEP("0/0").castResult<bool>());
  EXPECT_FALSE(AEP("0").castResult<bool>());
  EXPECT_TRUE(AEP("1 < 2", ParserOptions::withBooleanSymbols()).castResult<bool>());
  EXPECT_EQ(AEP("true").castResult<int>(), 1);
  // Vectors convert element by element, 2.9 truncating to 2; nil becomes an empty optional.
  EXPECT_EQ(AEP("[1, 2.9]").castResult<std::vector<int>>(), (std::vector<int>{1, 2}));
  EXPECT_EQ(AEP("nil").castResult<std::optional<double>>(), std::nullopt);
  EXPECT_EQ(AEP("5").castResult<std::optional<double>>(), 5.0);
  EXPECT_EQ(AEP("'a'").castResult<AnyValue>().text(), "a");
  struct {
    std::function<void()> cast;
    const char* want;
  } failures[] = {
      {[] { AEP("nil").castResult<double>(); }, "Result type nil is not compatible with expected type Double"},
      {[] { AEP("'x'").castResult<int>(); }, "Result type String is not compatible with expected type Int32"},
      {[] { AEP("[1, 'a']").castResult<std::vector<double>>(); },
       "Result type Array<Any> is not compatible with expected type Array<Double>"},
      {[] { AEP("1 + 'a'").castResult<bool>(); }, "Result type String is not compatible with expected type Bool"},
  };
  // Each failing cast must throw an ExpressionError whose text names the result type and the
  // expected one, with int named Int32.
  for (const auto& f : failures) {
    try {
      f.cast();
      ADD_FAILURE() << f.want;
    } catch (const ExpressionError& e) {
      EXPECT_EQ(e.description(), f.want);
    }
  }
}

TEST(TypedEvaluation, ConcurrentEvaluationsOfOneParser) {
  // Six threads each run 300 evaluations of one shared parser; any sharing of per-evaluation state
  // would show up as a result other than "n1".
  AEP p("'n' + x", ParserOptions::withBooleanSymbols(), {},
        {{Symbol::variable("x"), [](const std::vector<AnyValue>&) { return AnyValue(1.0); }}});
  std::vector<std::thread> threads;
  std::atomic<int> wrong{0};
  for (int t = 0; t < 6; ++t)
    threads.emplace_back([&] {
      for (int i = 0; i < 300; ++i)
        if (p.castResult<std::string>() != "n1") ++wrong;
    });
  for (auto& th : threads) th.join();
  EXPECT_EQ(wrong, 0);
}

TEST(TypedSubscripts, ANotANumberIndexFailsInsteadOfReadingTheFirstElement) {
  const std::map<std::string, AnyValue> c{{"a", list({10.0, 20.0, 30.0})}, {"s", AnyValue("abc")}};
  // A NaN index fails with "nan" in the message instead of being read as 0; with no variable name
  // the message names the subscript operator.
  EXPECT_EQ(run("a[0/0]", c), "!Index nan out of bounds for array a[]");
  EXPECT_EQ(run("[1, 2][0/0]", c), "!Index nan out of bounds for subscript operator []");
  EXPECT_EQ(run("s[0/0]", c), "!Character index nan out of bounds for string 'abc'");
  // A range bound that is not a number forms no range at all.
  EXPECT_EQ(run("a[(0/0)...1]", c).substr(0, 18), "!Arguments of type");
  EXPECT_EQ(run("a[..<(0/0)]", c).substr(0, 17), "!Argument of type");
}

TEST(NanBoxing, UnsignedJustAboveTwoToThe53IsNotRounded) {
  // 2^53 + 1 has no exact double and rounds to 2^53 when converted.
  NanBox box;
  // Stored rather than converted: 2^53 + 1 unboxes unchanged, while 2^53 itself still boxes as the
  // plain double.
  const double v = box.box(AnyValue::unsignedInteger(AnyKind::uint64, (1ULL << 53) + 1));
  ASSERT_TRUE(box.unbox(v));
  EXPECT_EQ(box.unbox(v)->uintValue(), (1ULL << 53) + 1);
  EXPECT_EQ(box.box(AnyValue::unsignedInteger(AnyKind::uint64, 1ULL << 53)), 9007199254740992.0);
}
