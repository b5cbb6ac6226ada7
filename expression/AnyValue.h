#pragma once
// Values of any kind for the typed expression layer: numbers of every width,
// booleans, number objects, strings and characters, arrays, dictionaries,
// ranges, optionals, the null object, function values, type values, tuples and
// opaque host values. Each value carries its kind at run time.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "expression/ExpressionParser.h"

namespace velto::expr {

enum class AnyKind {
  optional,          // a value or nothing; optionals nest
  null,              // the null object
  double_, float_, cgFloat,
  int8, int16, int32, int64, int_,  // int_ is the word-size integer (its own kind)
  uint8, uint16, uint32, uint64, uint_,
  boolean,
  numberObject,      // a boxed number of any numeric or boolean kind
  string, substring, stringObject, character, stringIndex,
  array, arraySlice, arrayObject,
  dictionary, dictionaryObject,
  closedRange, halfOpenRange, rangeThrough, rangeUpTo, rangeFrom,
  typedFunction, numericFunction,
  type,              // a value that denotes a type
  tuple,
  rawRepresentable,  // an enumeration-like host value with a raw number
  other,             // any other host value: stored, passed on and printed
};

class AnyValue;
using TypedSymbolEvaluator = std::function<AnyValue(const std::vector<AnyValue>&)>;

// A type, as far as conversions and messages need one.
struct AnyType {
  AnyKind kind = AnyKind::other;
  std::shared_ptr<const AnyType> element;  // arrays, optionals, dictionary values, range bounds
  std::shared_ptr<const AnyType> key;      // dictionaries
  bool any = false;                        // the type "Any"
  std::string name;                        // other and rawRepresentable values

  static AnyType anyType();
  static AnyType of(AnyKind kind);
  static AnyType arrayOf(AnyType element, AnyKind kind = AnyKind::array);
  static AnyType optionalOf(AnyType wrapped);
  static AnyType dictionaryOf(AnyType key, AnyType value);
  static AnyType rangeOf(AnyKind kind, AnyType bound);
  std::string text() const;  // "Double", "Array<Any>", "Optional<Int>", ...
  bool operator==(const AnyType& other) const;
};

// The number object a numeric or boolean value converts to.
struct NumberObject {
  enum class Rep { signedInt, unsignedInt, floating };
  Rep rep = Rep::floating;
  std::int64_t i = 0;
  std::uint64_t u = 0;
  double d = 0;
  bool isBool = false;
  double doubleValue() const;
  std::int64_t int64Value() const;    // truncating
  std::uint64_t uint64Value() const;  // truncating
};

// A position in a string: the string's storage and a byte offset in it.
struct StringIndex {
  std::shared_ptr<const std::string> base;
  std::size_t offset = 0;
  bool operator==(const StringIndex& o) const { return base == o.base && offset == o.offset; }
};

class AnyValue {
 public:
  using Array = std::vector<AnyValue>;
  using Entries = std::vector<std::pair<AnyValue, AnyValue>>;

  AnyValue();  // nil: the empty optional
  static AnyValue nil() { return AnyValue(); }
  static AnyValue optional(std::optional<AnyValue> wrapped, AnyType wrappedType = AnyType::anyType());
  static AnyValue null();
  AnyValue(double v);
  AnyValue(bool v);
  AnyValue(const char* s);
  AnyValue(std::string s);
  static AnyValue floatValue(float v);
  static AnyValue cgFloat(double v);
  static AnyValue integer(AnyKind kind, std::int64_t v);    // int8 … int64, int_
  static AnyValue unsignedInteger(AnyKind kind, std::uint64_t v);  // uint8 … uint64, uint_
  static AnyValue numberObject(NumberObject n);
  static AnyValue substring(std::shared_ptr<const std::string> base, std::size_t begin, std::size_t end);
  static AnyValue stringObject(std::string s);
  static AnyValue character(std::string cluster);
  static AnyValue stringIndex(StringIndex index);
  static AnyValue array(Array elements, AnyKind kind = AnyKind::array);
  static AnyValue dictionary(Entries entries, AnyType keyType = AnyType::anyType(),
                             AnyKind kind = AnyKind::dictionary);
  static AnyValue intRange(AnyKind kind, std::int64_t lower, std::int64_t upper);
  static AnyValue indexRange(AnyKind kind, StringIndex lower, StringIndex upper);
  static AnyValue function(TypedSymbolEvaluator f);
  static AnyValue function(SymbolEvaluator f);
  static AnyValue typeValue(AnyType t);
  static AnyValue tuple(Array elements);
  static AnyValue rawRepresentable(std::string typeName, double rawValue);
  static AnyValue other(std::string typeName, std::shared_ptr<const void> payload = nullptr);

  AnyKind kind() const { return kind_; }
  // The value's own type (for messages and conversions).
  AnyType type() const;

  // Accessors by kind (valid only for the kinds named).
  double doubleValue() const { return d_; }        // double_, float_, cgFloat, rawRepresentable
  std::int64_t intValue() const { return i_; }     // signed integers, range bounds (lower)
  std::uint64_t uintValue() const { return u_; }   // unsigned integers
  bool boolValue() const { return b_; }
  const NumberObject& number() const { return n_; }
  // string, stringObject, character: the text; substring: the viewed part.
  std::string text() const;
  const std::shared_ptr<const std::string>& stringBase() const { return s_; }
  std::size_t begin() const { return begin_; }
  std::size_t end() const { return end_; }
  const StringIndex& index() const { return lowerIndex_; }  // stringIndex; range lower bound
  const StringIndex& upperIndex() const { return upperIndex_; }
  std::int64_t upperInt() const { return upper_; }
  bool hasIndexBounds() const { return indexBounds_; }
  const Array& elements() const { return *array_; }  // arrays, tuples
  const Entries& entries() const { return *entries_; }
  const AnyType& keyType() const { return *typeArg_; }  // dictionaries
  const AnyType& typeArgument() const { return *typeArg_; }  // type values, optionals
  const std::optional<AnyValue>& wrapped() const;      // optional
  const TypedSymbolEvaluator& typedFunction() const { return typed_; }
  const SymbolEvaluator& numericFunction() const { return numeric_; }
  const std::string& typeName() const { return name_; }
  bool sharesStorageWith(const AnyValue& other) const;

  // Kind groups.
  bool isNumericKind() const;  // the thirteen numeric kinds
  bool isStringLike() const { return kind_ == AnyKind::string || kind_ == AnyKind::substring || kind_ == AnyKind::stringObject; }
  bool isArrayLike() const { return kind_ == AnyKind::array || kind_ == AnyKind::arraySlice || kind_ == AnyKind::arrayObject; }
  bool isDictionaryLike() const { return kind_ == AnyKind::dictionary || kind_ == AnyKind::dictionaryObject; }
  bool isRange() const;
  bool isCallable() const { return kind_ == AnyKind::typedFunction || kind_ == AnyKind::numericFunction; }
  bool isSubscriptable() const { return isArrayLike() || isDictionaryLike() || isStringLike(); }

 private:
  AnyKind kind_ = AnyKind::optional;
  double d_ = 0;
  std::int64_t i_ = 0;
  std::int64_t upper_ = 0;
  std::uint64_t u_ = 0;
  bool b_ = false;
  bool indexBounds_ = false;
  NumberObject n_;
  std::shared_ptr<const std::string> s_;
  std::size_t begin_ = 0, end_ = 0;
  StringIndex lowerIndex_, upperIndex_;
  std::shared_ptr<const Array> array_;
  std::shared_ptr<const Entries> entries_;
  std::shared_ptr<const AnyType> typeArg_;
  std::shared_ptr<const std::optional<AnyValue>> wrapped_;
  TypedSymbolEvaluator typed_;
  SymbolEvaluator numeric_;
  std::string name_;
  std::shared_ptr<const void> payload_;
};

// User-perceived characters of a text: a scalar with the combining marks,
// variation selectors and joiners that follow it; CR LF is one character.
std::vector<std::pair<std::size_t, std::size_t>> characterBounds(const std::string& text, std::size_t begin,
                                                                 std::size_t end);

}  // namespace velto::expr
