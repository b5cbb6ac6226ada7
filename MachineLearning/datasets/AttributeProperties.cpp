/*
 * Implements AttributeProperties, the description of one dataset attribute: name, type, position,
 * label or relation table, date pattern, nested header, flags taken from metadata, weight and
 * numeric range. Every building call and factory starts from setBasics, sets the type-specific
 * parts, and ends in setMetadata, which derives ordering and flags, checks that they agree, then
 * reads weight and range. The value table sits behind a shared_ptr that copies share; addValue,
 * the label form of setValue and deleteValue first take a private copy through ownValues, while
 * addStringValue and addRelation grow the shared table in place. Dates pass through DateFormatter,
 * an ICU SimpleDateFormat, and are held as seconds since the epoch.
 */
#include "MachineLearning/datasets/AttributeProperties.h"

#include <cmath>
#include <limits>

#include <unicode/locid.h>
#include <unicode/parsepos.h>
#include <unicode/smpdtfmt.h>
#include <unicode/timezone.h>
#include <unicode/unistr.h>

#include "MachineLearning/base/KeyedArchive.h"
#include "MachineLearning/base/Utilities.h"
#include "MachineLearning/datasets/InstancesDataset.h"
#include "platform/core/Alert.h"
#include "platform/core/Format.h"

namespace velto {

// A date pattern with its ICU formatter (fixed en_US_POSIX symbols, local time zone).
class DateFormatter {
 public:
  // If ICU rejects the pattern the formatter is dropped, valid() turns false, and parse and format
  // return empty results.
  explicit DateFormatter(std::string pattern) : pattern_(std::move(pattern)) {
    UErrorCode status = U_ZERO_ERROR;
    format_ = std::make_unique<icu::SimpleDateFormat>(icu::UnicodeString::fromUTF8(pattern_),
                                                      icu::Locale("en_US_POSIX"), status);
    if (U_FAILURE(status)) {
      format_.reset();
      return;
    }
    // Strict parsing rejects out-of-range fields instead of rolling them into the next unit.
    format_->setLenient(false);
    format_->adoptTimeZone(icu::TimeZone::createDefault());
  }
  const std::string& pattern() const { return pattern_; }
  bool valid() const { return format_ != nullptr; }

  std::optional<double> parse(const std::string& text) const {
    if (!format_) return std::nullopt;
    const icu::UnicodeString u = icu::UnicodeString::fromUTF8(text);
    icu::ParsePosition pos(0);
    const UDate date = format_->parse(u, pos);
    // The whole text must be used; trailing characters leave the parse position short and count as
    // a failure.
    if (pos.getErrorIndex() >= 0 || pos.getIndex() != u.length()) return std::nullopt;
    // ICU dates are milliseconds since the epoch; the attribute keeps seconds.
    return date / 1000.0;
  }
  std::string format(double seconds) const {
    if (!format_) return {};
    icu::UnicodeString out;
    // Seconds are turned back into milliseconds for ICU.
    format_->format(static_cast<UDate>(seconds * 1000.0), out);
    std::string utf8;
    out.toUTF8String(utf8);
    return utf8;
  }

 private:
  std::string pattern_;
  std::unique_ptr<icu::SimpleDateFormat> format_;
};

namespace {
constexpr double kInf = std::numeric_limits<double>::infinity();
const std::string kInputTitle = "Error in the Input Dataset";
}  // namespace

AttributeProperties::AttributeProperties() = default;

void AttributeProperties::setBasics(const std::string& name, std::int64_t type) {
  // Resets the position to -1 and drops tables, header and formatter; flags and bounds stay until
  // setMetadata runs.
  m_Name = name;
  m_Index = -1;
  m_Type = type;
  m_Values.reset();
  m_Header.reset();
  m_DateFormat.reset();
}

void AttributeProperties::attribute(const std::string& name, const Metadata& metadata) {
  setBasics(name, NUMERIC);
  setMetadata(metadata);
}

void AttributeProperties::attribute(const std::string& name, std::int64_t index) {
  attribute(name, Metadata{});
  // Set after the call because attribute() resets the position to -1.
  m_Index = index;
}

void AttributeProperties::attributeDateFormat(const std::string& name, const std::optional<std::string>& dateFormat,
                                              const Metadata& metadata) {
  setBasics(name, DATE);
  // Without a pattern the default date pattern is used.
  m_DateFormat = std::make_shared<DateFormatter>(dateFormat.value_or(DEFAULT_DATE_FORMAT));
  setMetadata(metadata);
}

void AttributeProperties::attributeDateFormat(const std::string& name, const std::optional<std::string>& dateFormat,
                                              std::int64_t index) {
  attributeDateFormat(name, dateFormat, Metadata{});
  m_Index = index;
}

bool AttributeProperties::attributeAttributeValues(const std::string& name, const std::vector<std::string>* labels,
                                                   const Metadata& metadata) {
  // The type is set only after every label has been taken, so a duplicate label leaves it NUMERIC
  // with a partly filled table, no metadata applied, and a false return.
  setBasics(name, NUMERIC);
  m_Values = std::make_shared<ValueTable>();
  if (labels) {
    for (const auto& label : *labels) {
      if (m_Values->index.contains(std::string_view(label))) {
        runAlert("Nominal Attribute Error", "A nominal attribute ( " + name + " ) cannot have duplicate labels ( " +
                                                label + " ). Check dataset format");
        return false;
      }
      forceAddValue(label);
    }
    m_Type = NOMINAL;
  } else {
    m_Type = STRING;
  }
  setMetadata(metadata);
  return true;
}

bool AttributeProperties::attributeAttributeValues(const std::string& name, const std::vector<std::string>* labels,
                                                   std::int64_t index) {
  const bool ok = attributeAttributeValues(name, labels, Metadata{});
  if (ok) m_Index = index;
  return ok;
}

void AttributeProperties::attributeHeader(const std::string& name, std::shared_ptr<InstancesDataset> header,
                                          const Metadata& metadata) {
  // A header with rows is refused before setBasics, so the object keeps its previous state;
  // callers check for type RELATIONAL to see whether it worked.
  if (header && header->numInstances() != 0) {
    runAlert("Header Error", "Header for relation-valued attribute should not contain any instances");
    return;
  }
  setBasics(name, RELATIONAL);
  m_Values = std::make_shared<ValueTable>();
  m_Header = std::move(header);
  setMetadata(metadata);
}

void AttributeProperties::attributeHeader(const std::string& name, std::shared_ptr<InstancesDataset> header,
                                          std::int64_t index) {
  attributeHeader(name, std::move(header), Metadata{});
  if (m_Type == RELATIONAL) m_Index = index;
}

std::shared_ptr<AttributeProperties> AttributeProperties::numeric(const std::string& name) {
  auto a = std::make_shared<AttributeProperties>();
  a->attribute(name);
  return a;
}
std::shared_ptr<AttributeProperties> AttributeProperties::nominal(const std::string& name,
                                                                  const std::vector<std::string>& labels) {
  auto a = std::make_shared<AttributeProperties>();
  // Null when the labels contain a duplicate.
  return a->attributeAttributeValues(name, &labels) ? a : nullptr;
}
std::shared_ptr<AttributeProperties> AttributeProperties::string(const std::string& name) {
  auto a = std::make_shared<AttributeProperties>();
  a->attributeAttributeValues(name, nullptr);
  return a;
}
std::shared_ptr<AttributeProperties> AttributeProperties::date(const std::string& name, const std::string& pattern) {
  auto a = std::make_shared<AttributeProperties>();
  a->attributeDateFormat(name, pattern);
  return a;
}
std::shared_ptr<AttributeProperties> AttributeProperties::relational(const std::string& name,
                                                                     std::shared_ptr<InstancesDataset> header) {
  auto a = std::make_shared<AttributeProperties>();
  a->attributeHeader(name, std::move(header));
  return a->m_Type == RELATIONAL ? a : nullptr;
}

std::string AttributeProperties::typeToStringType(std::int64_t type) {
  switch (type) {
    case NUMERIC: return "numeric";
    case NOMINAL: return "nominal";
    case STRING: return "string";
    case DATE: return "date";
    case RELATIONAL: return "relational";
    default: return "unknown( " + std::to_string(type) + " )";
  }
}

std::int64_t AttributeProperties::numValues() const {
  if (!m_Values) return 0;
  if (m_Type == NOMINAL || m_Type == STRING) return static_cast<std::int64_t>(m_Values->labels.size());
  if (m_Type == RELATIONAL) return static_cast<std::int64_t>(m_Values->relations.size());
  // NUMERIC and DATE attributes have no values to count.
  return 0;
}

std::int64_t AttributeProperties::hashtableSize() const {
  if (!m_Values) return 0;
  // Counts lookup entries, not labels; forceAddValue with the same text twice gives two labels but
  // one entry, and isInRange uses this count.
  return m_Type == RELATIONAL ? static_cast<std::int64_t>(m_Values->relationIndex.size())
                              : static_cast<std::int64_t>(m_Values->index.size());
}

std::string AttributeProperties::value(std::int64_t valIndex) const {
  if ((m_Type != NOMINAL && m_Type != STRING) || !m_Values || valIndex < 0 ||
      valIndex >= static_cast<std::int64_t>(m_Values->labels.size()))
    return "";
  return m_Values->labels[static_cast<std::size_t>(valIndex)];
}

std::int64_t AttributeProperties::indexOfValue(std::string_view value) const {
  if ((m_Type != NOMINAL && m_Type != STRING) || !m_Values) return -1;
  auto it = m_Values->index.find(value);
  return it == m_Values->index.end() ? -1 : it->second;
}

std::vector<std::string> AttributeProperties::enumerateValues() const {
  if ((m_Type != NOMINAL && m_Type != STRING) || !m_Values) return {};
  return {m_Values->labels.begin(), m_Values->labels.end()};
}

std::int64_t AttributeProperties::addStringValue(std::string_view value) {
  if (m_Type != STRING) return -1;
  if (!m_Values) m_Values = std::make_shared<ValueTable>();
  // An existing text returns its index, so each text is stored once: adding "x" to {"a", "x"}
  // returns 1.
  if (auto it = m_Values->index.find(value); it != m_Values->index.end()) return it->second;
  forceAddValue(value);
  return static_cast<std::int64_t>(m_Values->labels.size()) - 1;
}

std::int64_t AttributeProperties::addStringValue(const AttributeProperties& src, std::int64_t index) {
  if (m_Type != STRING) return -1;
  // src.value gives "" for a bad index, and that empty text is what gets added.
  return addStringValue(src.value(index));
}

void AttributeProperties::setStringValue(const std::string& value) {
  if (m_Type != STRING) return;
  if (!m_Values) m_Values = std::make_shared<ValueTable>();
  // The table is cleared in place without ownValues, so copies that share it see the same single
  // value at index 0.
  m_Values->labels.clear();
  m_Values->index.clear();
  addStringValue(value);
}

void AttributeProperties::forceAddValue(std::string_view value) {
  if (!m_Values) m_Values = std::make_shared<ValueTable>();
  m_Values->labels.emplace_back(value);
  // The key views the stored label's own text, not the argument; a repeated text moves its entry
  // to the newest position.
  m_Values->index[m_Values->labels.back()] = static_cast<std::int64_t>(m_Values->labels.size()) - 1;
}

void AttributeProperties::ownValues() {
  // Copy-on-write: the attribute gets its own copy of the table before changing it, or a fresh
  // table when it had none.
  m_Values = m_Values ? std::make_shared<ValueTable>(*m_Values) : std::make_shared<ValueTable>();
}

void AttributeProperties::addValue(const std::string& value) {
  ownValues();
  forceAddValue(value);
}

void AttributeProperties::setValue(std::int64_t index, const std::string& string) {
  if (m_Type != NOMINAL && m_Type != STRING) {
    runAlert("Update error", "Can only set values for nominal or string attributes!. Check the dataset Format");
    return;
  }
  ownValues();
  if (index < 0 || index >= static_cast<std::int64_t>(m_Values->labels.size())) return;
  auto& label = m_Values->labels[static_cast<std::size_t>(index)];
  // The old text's entry is removed only if it points here, so another label with the same text
  // keeps its own entry.
  if (auto it = m_Values->index.find(label); it != m_Values->index.end() && it->second == index)
    m_Values->index.erase(it);
  label = string;
  m_Values->index.erase(std::string_view(label));  // the key must view this label's own text
  // With labels {"a", "b"}, setValue(1, "a") drops the entry "b", replaces "a"->0 with "a"->1, and
  // leaves both labels reading "a".
  m_Values->index.emplace(std::string_view(label), index);
}

void AttributeProperties::deleteValue(std::int64_t index) {
  if (m_Type != NOMINAL && m_Type != STRING && m_Type != RELATIONAL) {
    runAlert("Update error",
             "Can only remove value of nominal, string or relation-valued attribute!Incompatible value for "
             "relation-valued attribute. Check the dataset Format");
    return;
  }
  ownValues();
  if (m_Type == RELATIONAL) {
    if (index >= 0 && index < static_cast<std::int64_t>(m_Values->relations.size()))
      m_Values->relations.erase(m_Values->relations.begin() + index);
    return;
  }
  if (index < 0 || index >= static_cast<std::int64_t>(m_Values->labels.size())) return;
  // Later labels shift down one place, so reindex rebuilds the lookup from scratch.
  m_Values->labels.erase(m_Values->labels.begin() + index);
  m_Values->reindex();
}

std::shared_ptr<InstancesDataset> AttributeProperties::relation() const {
  return m_Type == RELATIONAL ? m_Header : nullptr;
}

std::shared_ptr<InstancesDataset> AttributeProperties::relation(std::int64_t index) const {
  if (m_Type != RELATIONAL || !m_Values || index < 0 ||
      index >= static_cast<std::int64_t>(m_Values->relations.size()))
    return nullptr;
  return m_Values->relations[static_cast<std::size_t>(index)];
}

std::int64_t AttributeProperties::addRelation(std::shared_ptr<InstancesDataset> value) {
  if (m_Type != RELATIONAL) return -1;
  // A value whose header differs from this attribute's header raises an alert and returns 0.
  if (!value || !m_Header || !m_Header->equalHeaders(*value)) {
    runAlert("Relation Attribute Error in the data",
             "Incompatible value for relation-valued attribute. Check the dataset Format");
    return 0;
  }
  if (!m_Values) m_Values = std::make_shared<ValueTable>();
  // Relations are looked up by object address, so an equal but separate dataset gets a new index.
  if (auto it = m_Values->relationIndex.find(value.get()); it != m_Values->relationIndex.end()) return it->second;
  m_Values->relations.push_back(value);
  const auto index = static_cast<std::int64_t>(m_Values->relations.size()) - 1;
  m_Values->relationIndex[value.get()] = index;
  return index;
}

void AttributeProperties::setValue(std::int64_t index, std::shared_ptr<InstancesDataset> data) {
  if (m_Type != RELATIONAL) {
    runAlert("Update error", "Can only set value for relation-valued attributes!. Check the dataset Format");
    return;
  }
  if (!data || !m_Header || !m_Header->equalHeaders(*data)) {
    runAlert("Update error", "Can't set relational value. Headers not compatible. Check the dataset Format");
    return;
  }
  // Replaces the stored relation in place; an index outside the table is ignored without an alert.
  if (!m_Values || index < 0 || index >= static_cast<std::int64_t>(m_Values->relations.size())) return;
  m_Values->relations[static_cast<std::size_t>(index)] = std::move(data);
}

std::string AttributeProperties::getDateFormat() const {
  return (m_Type == DATE && m_DateFormat) ? m_DateFormat->pattern() : "";
}

double AttributeProperties::parseDate(const std::string& string) const {
  // Callers get NaN after an alert when the type is wrong or the text does not match the pattern.
  const double missing = std::numeric_limits<double>::quiet_NaN();
  if (m_Type != DATE || !m_DateFormat) {
    runAlert("Format error", "Can only parse date values for date attributes! Check the dataset Format");
    return missing;
  }
  auto seconds = m_DateFormat->parse(string);
  if (!seconds) {
    runAlert("Format error", "Unparseable date: \"" + string + "\" (expected the pattern " +
                                 m_DateFormat->pattern() + "). Check the dataset Format");
    return missing;
  }
  return *seconds;
}

std::optional<std::string> AttributeProperties::formatDate(double date) const {
  if (m_Type != DATE || !m_DateFormat) {
    runAlert("Format error", "Can only format date values for date attributes! Check the dataset Format");
    return std::nullopt;
  }
  return m_DateFormat->format(date);
}

void AttributeProperties::setMetadata(const Metadata& metadata) {
  m_Metadata = metadata;
  auto entry = [&](const char* key) -> const std::string* { return m_Metadata.find(key); };
  // Dates are always ordered and regular and never averageable or zero-pointed, whatever the
  // metadata says.
  if (m_Type == DATE) {
    m_Ordering = 1;
    m_IsRegular = true;
    m_IsAveragable = false;
    m_HasZeropoint = false;
  } else {
    // A flag changes only when its key is present, and only the exact text "TRUE" sets it;
    // otherwise it becomes false, and with no key it keeps its earlier value.
    if (const auto* v = entry("averageable")) m_IsAveragable = *v == "TRUE";
    if (const auto* v = entry("zeropoint")) m_HasZeropoint = *v == "TRUE";
    if (const auto* v = entry("regular")) m_IsRegular = *v == "TRUE";
    // The ordering value ignores case; without a known value, NUMERIC attributes and those
    // averageable or with a zero point become ordered, the rest symbolic.
    const std::string ordering = entry("ordering") ? text::asciiLower(*entry("ordering")) : "";
    if (ordering == "symbolic") m_Ordering = 0;
    else if (ordering == "ordered") m_Ordering = 1;
    else if (ordering == "modulo") m_Ordering = 2;
    else m_Ordering = (m_Type == NUMERIC || m_IsAveragable || m_HasZeropoint) ? 1 : 0;
  }
  const char* problem = nullptr;
  // The first rule broken decides the message: averageable TRUE with regular FALSE reports the
  // regular rule, not the ordering one.
  if (m_IsAveragable && !m_IsRegular) problem = "An averagable attribute must be regular";
  else if (m_HasZeropoint && !m_IsRegular) problem = "An zeropoint attribute must be regular";
  else if ((m_IsRegular || m_HasZeropoint) && m_Ordering == 0) problem = "An symbolic attribute must be regular";
  else if (m_IsAveragable && m_Ordering != 1) problem = "An averagable attribute must be ordered";
  else if (m_HasZeropoint && m_Ordering != 1) problem = "An zeropoint attribute must be ordered";
  if (problem) {
    runAlert(kInputTitle, problem);
    // On a problem, weight and range are left as they were.
    return;
  }
  m_Weight = 1.0;
  // A weight that does not parse falls back to 1.
  if (const auto* w = entry("weight")) m_Weight = text::parseDouble(*w).value_or(1.0);
  if (m_Type == NUMERIC) {
    const auto* range = entry("range");
    // Only NUMERIC attributes read a range; other types keep whatever bounds they had.
    setNumericRange(range ? std::optional<std::string>(*range) : std::nullopt);
  }
}

void AttributeProperties::setWeight(double weight) {
  m_Weight = weight;
  m_Metadata.erase("weight");
  // The formatted weight goes back into the metadata so that archives and copies see the same
  // value.
  m_Metadata.set("weight", text::formatShortest(weight));
}

void AttributeProperties::setNumericRange(const std::optional<std::string>& rangeString) {
  // Starts unbounded and closed at both ends, which is also the result for no range or an empty
  // one.
  m_LowerBound = -kInf;
  m_UpperBound = kInf;
  m_LowerBoundIsOpen = false;
  m_UpperBoundIsOpen = false;
  if (!rangeString || rangeString->empty()) return;
  auto fail = [](const char* message) { runAlert(message, "Check the data format"); };
  auto isSep = [](char c) { return c == ',' || c == ';' || c == '|' || c == ' ' || c == '\t'; };
  // "inf" means minus infinity as a lower bound and plus infinity as an upper one; otherwise the
  // longest prefix of number characters that parses is used, so "3.5abc" gives 3.5 and "abc" gives
  // 0.
  auto bound = [](std::string text, bool lower) {
    const std::string t = text::asciiLower(text);
    if (t == "-inf") return -kInf;
    if (t == "+inf") return kInf;
    if (t == "inf") return lower ? -kInf : kInf;
    // The leading number of the text; 0 without one.
    std::size_t n = 0;
    while (n < text.size() && (std::isdigit(static_cast<unsigned char>(text[n])) || text[n] == '.' ||
                               text[n] == '-' || text[n] == '+' || text[n] == 'e' || text[n] == 'E'))
      ++n;
    for (; n > 0; --n)
      if (auto v = text::parseDouble(std::string_view(text).substr(0, n))) return *v;
    return 0.0;
  };
  // Each line is parsed in turn, and a later good line overwrites the bounds of an earlier one; an
  // error alerts and returns, keeping whatever was set before it.
  for (const auto& rawLine : text::split(*rangeString, '\n')) {
    std::string_view line(rawLine);
    std::size_t i = 0;
    auto skipBlanks = [&] {
      while (i < line.size() && (line[i] == ' ' || line[i] == '\t' || line[i] == '\r')) ++i;
    };
    skipBlanks();
    if (i >= line.size() || (line[i] != '[' && line[i] != '(')) {
      fail("Expected opening brace:[ or ( in range not found");
      return;
    }
    m_LowerBoundIsOpen = line[i] == '(';
    ++i;
    skipBlanks();
    std::size_t start = i;
    while (i < line.size() && !isSep(line[i])) ++i;
    if (i == start) {
      fail("Expected low bound in range not found");
      return;
    }
    m_LowerBound = bound(std::string(line.substr(start, i - start)), true);
    start = i;
    while (i < line.size() && isSep(line[i])) ++i;
    // The run of separators must be exactly one comma, so "[0,10)" parses while "[0, 10)" alerts
    // because the run is a comma and a space.
    if (line.substr(start, i - start) != ",") {
      fail("Expected comma separator in range not found");
      return;
    }
    start = i;
    while (i < line.size() && !isSep(line[i]) && line[i] != ']' && line[i] != ')') ++i;
    if (i == start) {
      fail("Expected upper bound in range not found");
      return;
    }
    m_UpperBound = bound(std::string(line.substr(start, i - start)), false);
    skipBlanks();
    if (i >= line.size() || (line[i] != ']' && line[i] != ')')) {
      fail("Expected closing brace:] or ) in range not found");
      return;
    }
    // "[0,10)" ends with a closed lower bound of 0 and an open upper bound of 10.
    m_UpperBoundIsOpen = line[i] == ')';
  }
  // Reversed bounds raise an alert but are kept.
  if (m_LowerBound > m_UpperBound)
    runAlert("Error in Range- Check the data format",
             text::format("Upper bound ( %f ) on numeric range is less than lower bound ( %f )!", m_UpperBound,
                          m_LowerBound));
}

bool AttributeProperties::isInRange(double value) const {
  // Dates and missing values always pass.
  if (m_Type == DATE || std::isnan(value)) return true;
  if (m_Type == NUMERIC) {
    // With "[0,10)", 0 passes and 10 fails because the upper end is open.
    if (value < m_LowerBound || (m_LowerBoundIsOpen && value == m_LowerBound)) return false;
    if (value > m_UpperBound || (m_UpperBoundIsOpen && value == m_UpperBound)) return false;
    return true;
  }
  // For other types the value is read as a table index and must lie in 0..hashtableSize()-1.
  const auto v = static_cast<std::int64_t>(value);
  return v >= 0 && v < hashtableSize();
}

// Returns nothing when the attributes match and a message naming the first difference otherwise;
// nominal attributes compare labels in order, relation-valued ones compare headers, and others
// compare types.
std::optional<std::string> AttributeProperties::equalsMsg(const AttributeProperties* other) const {
  if (!other) return "Comparing with null object";
  if (m_Name != other->m_Name) return "Names differ: " + m_Name + "!= " + other->m_Name;
  if (isNominal() && other->isNominal()) {
    if (numValues() != other->numValues())
      return "Different number of labels: " + std::to_string(numValues()) + "!= " + std::to_string(other->numValues());
    for (std::int64_t i = 0; i < numValues(); ++i)
      if (value(i) != other->value(i))
        return "Labels differ at position " + std::to_string(i + 1) + " : " + value(i) +
               " != " + std::to_string(other->numValues());
    return std::nullopt;
  }
  if (isRelationValued() && other->isRelationValued()) {
    if (!m_Header || !other->m_Header) return m_Header == other->m_Header ? std::nullopt : std::optional<std::string>("Headers differ");
    return m_Header->equalHeadersMsg(*other->m_Header);
  }
  if (m_Type != other->m_Type) return "Types differ: " + typeToString(*this) + " != " + typeToString(*other);
  return std::nullopt;
}

bool AttributeProperties::equalsMsgNull(const AttributeProperties* other) const {
  if (!other || m_Name != other->m_Name) return false;
  if (isNominal() && other->isNominal())
    return numValues() == other->numValues() && m_Values == other->m_Values;
  if (isRelationValued()) return other->isRelationValued() && m_Header == other->m_Header;
  return m_Type == other->m_Type;
}

std::shared_ptr<AttributeProperties> AttributeProperties::copy() const { return copy(m_Name); }

std::shared_ptr<AttributeProperties> AttributeProperties::copy(const std::string& newName) const {
  auto c = std::make_shared<AttributeProperties>();
  // Starts from a fresh NUMERIC attribute; the type and shared parts are then copied over it.
  c->attribute(newName);
  c->m_Index = m_Index;
  c->m_Type = m_Type;
  // The table, formatter and header are shared with the original, not duplicated.
  c->m_Values = m_Values;
  c->m_DateFormat = m_DateFormat;
  c->m_Header = m_Header;
  // Metadata is applied after the type is set so flags derive as for the original; the explicit
  // copies that follow then override the range and weight it sets.
  c->setMetadata(m_Metadata);
  // Bounds set directly (not through metadata) travel with the copy too.
  c->m_LowerBound = m_LowerBound;
  c->m_UpperBound = m_UpperBound;
  c->m_LowerBoundIsOpen = m_LowerBoundIsOpen;
  c->m_UpperBoundIsOpen = m_UpperBoundIsOpen;
  c->m_Weight = m_Weight;
  return c;
}

std::string AttributeProperties::toString() const {
  // Produces the declaration text; a relation-valued attribute spans several lines, one per nested
  // attribute, closed by an "@end" line.
  std::string out = "@variable " + InstancesDataset::quoteText(m_Name) + " ";
  switch (m_Type) {
    case NUMERIC: out += "numeric"; break;
    case NOMINAL: {
      out += "{";
      const auto labels = enumerateValues();
      for (std::size_t i = 0; i < labels.size(); ++i) {
        if (i) out += ",";
        out += InstancesDataset::quoteText(labels[i]);
      }
      out += "}";
      break;
    }
    case STRING: out += "string"; break;
    case DATE: out += "date " + InstancesDataset::quoteText(getDateFormat()); break;
    case RELATIONAL:
      out += "relational\n";
      if (m_Header)
        for (std::int64_t i = 0; i < m_Header->numAttributes(); ++i)
          out += m_Header->attributeIndex(i)->toString() + "\n";
      out += "@end " + InstancesDataset::quoteText(m_Name);
      break;
    default: out += "UNKNOWN";
  }
  return out;
}

void AttributeProperties::encodeWithCoder(KeyedArchiver& coder) const {
  coder.encodeString(m_Name, "Name");
  coder.encodeInt(m_Type, "Type");
  coder.encodeDouble(m_Weight, "Weight");
  // "Values" is written only when a table exists: relations as archived objects, labels as a
  // string list.
  if (m_Values) {
    if (m_Type == RELATIONAL)
      coder.encodeObjectArray(m_Values->relations, "Values");
    else
      coder.encodeStringArray(enumerateValues(), "Values");
  }
  std::vector<std::pair<std::string, std::string>> metadata(m_Metadata.begin(), m_Metadata.end());
  coder.encodeStringPairs(metadata, "Metadata");
  coder.encodeObject(m_Header.get(), "Header");
  if (m_DateFormat) coder.encodeString(m_DateFormat->pattern(), "DateFormat");
  coder.encodeInt(m_Index, "Index");
  coder.encodeInt(m_Ordering, "Ordering");
  coder.encodeBool(m_IsRegular, "Regular");
  coder.encodeBool(m_IsAveragable, "Averagable");
  coder.encodeBool(m_HasZeropoint, "ZeroPoint");
  // The bounds are archived so that a deep copy keeps the declared range.
  coder.encodeDouble(m_LowerBound, "LowerBound");
  coder.encodeBool(m_LowerBoundIsOpen, "LowerBoundIsOpen");
  coder.encodeDouble(m_UpperBound, "UpperBound");
  coder.encodeBool(m_UpperBoundIsOpen, "UpperBoundIsOpen");
}

void AttributeProperties::initWithCoder(KeyedUnarchiver& coder) {
  m_Name = coder.decodeString("Name");
  m_Type = coder.decodeInt("Type");
  m_Weight = coder.decodeDouble("Weight", 1.0);
  // Labels go back through forceAddValue so the lookup is rebuilt; relations get their address
  // lookup rebuilt, skipping null entries.
  if (coder.containsKey("Values")) {
    m_Values = std::make_shared<ValueTable>();
    if (m_Type == RELATIONAL) {
      for (auto& nested : coder.decodeObjectArray<InstancesDataset>("Values")) {
        if (!nested) continue;
        m_Values->relationIndex[nested.get()] = static_cast<std::int64_t>(m_Values->relations.size());
        m_Values->relations.push_back(std::move(nested));
      }
    } else {
      for (const auto& label : coder.decodeStringArray("Values")) forceAddValue(label);
    }
  } else if (m_Type == NOMINAL || m_Type == STRING || m_Type == RELATIONAL) {
    m_Values = std::make_shared<ValueTable>();
  }
  m_Metadata.clear();
  for (auto& [k, v] : coder.decodeStringPairs("Metadata")) m_Metadata.set(k, v);
  m_Header = coder.decodeObject<InstancesDataset>("Header");
  // The formatter is rebuilt from the stored pattern.
  if (coder.containsKey("DateFormat")) m_DateFormat = std::make_shared<DateFormatter>(coder.decodeString("DateFormat"));
  // Missing keys fall back to position -1, weight 1 and unbounded range.
  m_Index = coder.decodeInt("Index", -1);
  m_Ordering = coder.decodeInt("Ordering");
  m_IsRegular = coder.decodeBool("Regular");
  m_IsAveragable = coder.decodeBool("Averagable");
  m_HasZeropoint = coder.decodeBool("ZeroPoint");
  m_LowerBound = coder.decodeDouble("LowerBound", -kInf);
  m_LowerBoundIsOpen = coder.decodeBool("LowerBoundIsOpen");
  m_UpperBound = coder.decodeDouble("UpperBound", kInf);
  m_UpperBoundIsOpen = coder.decodeBool("UpperBoundIsOpen");
}

}  // namespace velto
