#pragma once
// The typed expression layer: the same trees compute with values of any kind.
// The tree evaluator still passes doubles; every value that is not a plain
// number travels as a NaN whose payload indexes the parser's value store.
#include <map>
#include <mutex>
#include <string>
#include <type_traits>
#include <vector>

#include "expression/AnyValue.h"
#include "expression/ExpressionParser.h"

namespace velto::expr {

using TypedSymbolTable = SymbolMap<TypedSymbolEvaluator>;
using TypedLookup = std::function<std::optional<TypedSymbolEvaluator>(const Symbol&)>;

// The value store of one typed parser. Each evaluation holds `lock`.
class NanBox {
 public:
  static double baseNaN();
  static double truePattern();
  static double falsePattern();
  static double nilPattern();
  static bool samePattern(double a, double b);

  double box(const AnyValue& value);
  // Nothing for a plain number; otherwise the value the pattern stands for.
  std::optional<AnyValue> unbox(double d) const;
  // The unboxed value, or the double itself.
  AnyValue anyOf(double d) const;

  std::vector<AnyValue> values;
  std::recursive_mutex lock;
};

class AnyExpressionParser {
 public:
  // From text, through the shared parse cache. Never fails: errors surface at evaluation.
  explicit AnyExpressionParser(std::string_view text, ParserOptions options = {},
                               std::map<std::string, AnyValue> constants = {}, TypedSymbolTable symbols = {});
  AnyExpressionParser(const ParsedExpression& parsed, ParserOptions options,
                      std::map<std::string, AnyValue> constants = {}, TypedSymbolTable symbols = {});
  // From lookups: the options are withBooleanSymbols alone.
  AnyExpressionParser(const ParsedExpression& parsed, const TypedLookup& impure, const TypedLookup& pure);
  AnyExpressionParser(const ParsedExpression& parsed, const TypedLookup& pure);

  std::shared_ptr<const ExpressionParser> expression;
  std::function<std::string()> describer;
  std::function<AnyValue()> evaluator;

  AnyValue evaluate() const { return evaluator(); }
  std::string description() const { return describer(); }

  // Evaluates and converts the result to T; throws ExpressionError when it does not fit.
  template <class T>
  T castResult() const;

  // --- the value model ---
  static std::optional<AnyValue> unwrap(const AnyValue& value);
  static bool isNil(const AnyValue& value);
  static std::optional<NumberObject> numberObject(const AnyValue& value);
  static std::vector<double> numericArguments(const std::vector<double>& args, const Symbol& symbol,
                                              const NanBox& box);
  static bool valuesEqual(double a, double b, const NanBox& box);
  static std::string stringify(const AnyValue& value);
  static std::optional<AnyValue> convert(const AnyValue& value, const AnyType& type);
  static const SymbolTable& standardSymbols();
  static ExpressionError typeMismatchError(const Symbol& symbol, const std::vector<AnyValue>& args);
  // The evaluate-and-convert step of castResult, on types as values.
  AnyValue castResultValue(const AnyType& type) const;

 private:
  AnyExpressionParser() = default;
  static AnyExpressionParser make(const ParsedExpression& parsed, ParserOptions options, const TypedLookup& impure,
                                  const TypedLookup& pure);
  void adopt(AnyExpressionParser&& other);
};

// What castResult can produce. `long long` and `unsigned long long` stand for
// the word-size integers; the fixed-width integer types for their own kinds.
template <class T>
struct AnyTraits;

#define VELTO_ANY_NUMBER(CType, Kind, Getter)                                    \
  template <>                                                                    \
  struct AnyTraits<CType> {                                                      \
    static AnyType type() { return AnyType::of(AnyKind::Kind); }                 \
    static CType from(const AnyValue& v) { return static_cast<CType>(Getter); }  \
  };
VELTO_ANY_NUMBER(double, double_, v.doubleValue())
VELTO_ANY_NUMBER(float, float_, v.doubleValue())
VELTO_ANY_NUMBER(std::int8_t, int8, v.intValue())
VELTO_ANY_NUMBER(std::int16_t, int16, v.intValue())
VELTO_ANY_NUMBER(std::int32_t, int32, v.intValue())
VELTO_ANY_NUMBER(std::int64_t, int64, v.intValue())
VELTO_ANY_NUMBER(long long, int_, v.intValue())
VELTO_ANY_NUMBER(std::uint8_t, uint8, v.uintValue())
VELTO_ANY_NUMBER(std::uint16_t, uint16, v.uintValue())
VELTO_ANY_NUMBER(std::uint32_t, uint32, v.uintValue())
VELTO_ANY_NUMBER(std::uint64_t, uint64, v.uintValue())
VELTO_ANY_NUMBER(unsigned long long, uint_, v.uintValue())
VELTO_ANY_NUMBER(bool, boolean, v.boolValue())
#undef VELTO_ANY_NUMBER

template <>
struct AnyTraits<std::string> {
  static AnyType type() { return AnyType::of(AnyKind::string); }
  static std::string from(const AnyValue& v) { return v.text(); }
};

template <>
struct AnyTraits<AnyValue> {
  static AnyType type() { return AnyType::anyType(); }
  static AnyValue from(const AnyValue& v) { return v; }
};

template <class T>
struct AnyTraits<std::optional<T>> {
  static AnyType type() { return AnyType::optionalOf(AnyTraits<T>::type()); }
  static std::optional<T> from(const AnyValue& v) {
    if (v.kind() == AnyKind::optional) {
      if (!v.wrapped()) return std::nullopt;
      return AnyTraits<T>::from(*v.wrapped());
    }
    return AnyTraits<T>::from(v);
  }
};

template <class T>
struct AnyTraits<std::vector<T>> {
  static AnyType type() { return AnyType::arrayOf(AnyTraits<T>::type()); }
  static std::vector<T> from(const AnyValue& v) {
    std::vector<T> out;
    for (const auto& e : v.elements()) out.push_back(AnyTraits<T>::from(e));
    return out;
  }
};

template <class T>
T AnyExpressionParser::castResult() const {
  return AnyTraits<T>::from(castResultValue(AnyTraits<T>::type()));
}

}  // namespace velto::expr
