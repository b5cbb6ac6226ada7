// The own dataset text format: reading (header, full and sparse rows) and writing.
#include <cmath>

#include "MachineLearning/base/Utilities.h"
#include "MachineLearning/datasets/InstancesDataset.h"
#include "platform/core/Alert.h"
#include "platform/core/Format.h"

namespace velto {

namespace {

const std::string kInputTitle = "Error in the Input Dataset";
const std::string kDataTitle = "Error in the data";
// A relational declaration at depth 16 is refused, so at most 16 levels nest; this also bounds the
// recursion between parseAttribute and readDeclarations.
constexpr int kMaxNesting = 16;

// All three characters split values in rows and labels in enumerations.
bool isSeparator(char c) { return c == ',' || c == ';' || c == '|'; }
bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v'; }
// Blanks end a bare token as well, so in a full row "1 2 3" reads as three values, just like
// "1,2,3".
bool endsBareToken(char c) { return isSeparator(c) || isSpace(c) || c == '{' || c == '}'; }

void skipSpaces(std::string_view s, std::size_t& i) {
  while (i < s.size() && isSpace(s[i])) ++i;
}
void skipSpacesAndSeparators(std::string_view s, std::size_t& i) {
  while (i < s.size() && (isSpace(s[i]) || isSeparator(s[i]))) ++i;
}

// None means nothing could start here (end of line, a separator or a brace). Unclosed is returned
// only for a double quote that has no closing quote.
enum class TokenResult { None, Ok, Unclosed };

// The end of a quoted text starting at i (the quote character), or npos.
std::size_t closingQuote(std::string_view s, std::size_t i) {
  const char q = s[i];
  for (std::size_t j = i + 1; j < s.size(); ++j) {
    // A backslash skips the next character, so \" does not close the text; a trailing backslash
    // leads to npos.
    if (s[j] == '\\') {
      ++j;
      continue;
    }
    if (s[j] == q) return j;
  }
  return std::string_view::npos;
}

// One name or value: double-quoted (backslash escapes), single-quoted when the
// closing quote ends the token, or bare up to a separator, blank or brace. The
// view points into the line, or into scratch when escapes were decoded.
TokenResult readTokenView(std::string_view s, std::size_t& i, std::string_view& out, std::string& scratch,
                          bool* quoted = nullptr) {
  skipSpaces(s, i);
  if (quoted) *quoted = false;
  if (i >= s.size() || isSeparator(s[i]) || s[i] == '{' || s[i] == '}') return TokenResult::None;
  if (s[i] == '"' || s[i] == '\'') {
    const std::size_t end = closingQuote(s, i);
    // A single quote only counts as quoting when its closing quote ends the token. For 'abc'd the
    // closing quote is followed by d, so the whole text, apostrophes included, is read as a bare
    // token.
    const bool closesToken = end != std::string_view::npos && (end + 1 >= s.size() || endsBareToken(s[end + 1]));
    // An unclosed single quote is not an error: 'abc is read as the bare token 'abc.
    if (s[i] == '"' && end == std::string_view::npos) return TokenResult::Unclosed;
    if (s[i] == '"' || closesToken) {
      // end is valid here, because the double-quoted case without a closing quote has already
      // returned.
      const std::string_view inner = s.substr(i + 1, end - i - 1);
      if (inner.find('\\') == std::string_view::npos) {
        out = inner;
      } else {
        // The view then points into scratch, so it is only valid until the next decode into the
        // same scratch. readToken copies it at once, and readRow uses each field before it reads
        // the next.
        scratch = Utilities::decodeEscapes(inner);
        out = scratch;
      }
      i = end + 1;
      if (quoted) *quoted = true;
      return TokenResult::Ok;
    }
  }
  // Never empty: end of line, separators, braces and blanks were excluded above, and a
  // fallen-through quote character starts the token.
  const std::size_t start = i;
  while (i < s.size() && !endsBareToken(s[i])) ++i;
  const std::string_view bare = s.substr(start, i - start);
  if (bare.find('\\') == std::string_view::npos) {
    out = bare;
  } else {
    scratch = Utilities::decodeEscapes(bare);
    out = scratch;
  }
  return TokenResult::Ok;
}

TokenResult readToken(std::string_view s, std::size_t& i, std::string& out, bool* quoted = nullptr) {
  std::string scratch;
  std::string_view view;
  const auto r = readTokenView(s, i, view, scratch, quoted);
  if (r == TokenResult::Ok) out.assign(view);
  return r;
}

// readHeader skips these lines only before @dataset; readDeclarations skips only lines starting
// with % (and blank lines).
bool isCommentLine(std::string_view line) {
  const std::string_view t = text::trim(line);
  return t.empty() || text::startsWith(t, "//") || text::startsWith(t, "%") || text::startsWith(t, "/*") ||
         text::startsWith(t, "*");
}

// Stops at a blank or a separator, so "@variable,x" still yields the keyword "@variable".
std::string firstWordLower(std::string_view line) {
  std::size_t i = 0;
  skipSpaces(line, i);
  const std::size_t start = i;
  while (i < line.size() && !isSpace(line[i]) && !isSeparator(line[i])) ++i;
  return text::asciiLower(line.substr(start, i - start));
}

}  // namespace

double InstancesDataset::leadingNumber(std::string_view text) {
  std::size_t i = 0;
  skipSpaces(text, i);
  std::size_t end = i;
  while (end < text.size() && (std::isdigit(static_cast<unsigned char>(text[end])) || text[end] == '.' ||
                               text[end] == '-' || text[end] == '+' || text[end] == 'e' || text[end] == 'E'))
    ++end;
  // Example: for "1-2" the run is "1-2", and it is tried as "1-2", then "1-", then "1". The first
  // text parseDouble accepts is returned; a run that never parses gives 0.
  for (; end > i; --end)
    if (auto v = text::parseDouble(text.substr(i, end - i))) return *v;
  return 0.0;
}

std::string InstancesDataset::quoteText(std::string_view value) {
  if (value.empty()) return "\"\"";
  if (value.find_first_of("\r\v\f") != std::string_view::npos) {
    // Utilities::quote writes a CR, VT or FF that stands before a line feed as
    // one more line feed; such texts are escaped one character at a time.
    std::string out = "\"";
    for (const char c : value) {
      if (c == '\n')
        out += "\\n";
      else if (c == '\r')
        out += "\\r";
      else
        out += Utilities::backQuoteChars(std::string_view(&c, 1));
    }
    return out + "\"";
  }
  std::string q = Utilities::quote(value);
  // A change in length means Utilities::quote added quotes or escapes, and its result is used as
  // is.
  if (q.size() != value.size()) return q;
  // Texts the reader would take apart or read as something else.
  if (value.find_first_of(";|") != std::string_view::npos || value.front() == '\'' || value == ".")
    return "\"" + Utilities::backQuoteChars(value) + "\"";
  return q;
}

// -------------------------------------------------------------------- writing

std::string InstancesDataset::stringWithoutHeader() const {
  // Rows are joined by line feeds, with none after the last row.
  std::string out;
  for (std::size_t i = 0; i < m_Instances.size(); ++i) {
    if (i) out += '\n';
    out += m_Instances[i].toString();
  }
  return out;
}

std::string InstancesDataset::toString() const {
  // The layout is the relation line, a blank line, one declaration per attribute, a blank line,
  // @data, and then the rows.
  std::string out = VELTO_RELATION + " " + quoteText(m_RelationName) + "\n\n";
  for (const auto& a : m_Attributes) out += a->toString() + "\n";
  out += "\n" + VELTO_DATA + "\n";
  out += stringWithoutHeader();
  return out;
}

// -------------------------------------------------------------------- reading

bool InstancesDataset::readHeader(TextScanner& scanner) {
  PARSE_FAIL = false;
  auto fail = [&](const std::string& title, const std::string& message) {
    runAlert(title, message);
    PARSE_FAIL = true;
    return false;
  };
  bool haveRelation = false;
  while (!scanner.isAtEnd()) {
    const std::string_view line = scanner.nextLine();
    // Blank and comment lines are skipped here; the first other line must begin with @dataset, or
    // reading fails.
    if (isCommentLine(line)) continue;
    std::size_t i = 0;
    skipSpaces(line, i);
    if (firstWordLower(line) != VELTO_RELATION)
      return fail("File may be empty or ill-formatted",
                  "Please make sure the Dataset/File is available and in the right format");
    // The keyword matched above has the same length as VELTO_RELATION, so this steps exactly past
    // it.
    i += VELTO_RELATION.size();
    std::string name;
    const auto r = readToken(line, i, name);
    if (r != TokenResult::Ok)
      return fail(kInputTitle, r == TokenResult::Unclosed ? "Unclosed quote in the relation name"
                                                          : "A relation name is expected after @dataset");
    m_RelationName = name;
    haveRelation = true;
    break;
  }
  if (!haveRelation) return fail(kInputTitle, "Premature End of File");
  std::vector<AttributePtr> attributes;
  if (!readDeclarations(scanner, attributes, nullptr, 0)) {
    // renumberAttributes is skipped on this path, so the partial list keeps whatever indices
    // parsing gave it.
    m_Attributes = std::move(attributes);  // what was declared stays
    return false;
  }
  m_Attributes = std::move(attributes);
  renumberAttributes();
  return true;
}

// Reads "@variable" lines until @data (top level) or "@end name" (a relational block). Any other
// keyword fails the header.
bool InstancesDataset::readDeclarations(TextScanner& scanner, std::vector<AttributePtr>& into,
                                        const std::string* endName, int depth) {
  auto fail = [&](const std::string& message) {
    runAlert(kInputTitle, message);
    PARSE_FAIL = true;
    return false;
  };
  for (;;) {
    scanner.skipBlankLines();
    if (scanner.isAtEnd()) return fail("Premature End of File");
    const std::string_view line = scanner.nextLine();
    if (text::startsWith(text::trim(line), "%")) continue;
    const std::string keyword = firstWordLower(line);
    if (keyword == VELTO_DATA) {
      // @data inside a relational block means its @end is missing.
      if (endName) return fail(" declaration of subrelation " + *endName + "  must be terminated by @end ");
      // into is this level's list, so at least one variable must be declared before @data.
      if (into.empty()) return fail("keyword " + VELTO_DATA + " not expected before variables definition.");
      return true;
    }
    if (keyword == "@end") {
      // Steps over the leading blanks and the four characters of "@end" to reach the name.
      std::size_t i = line.find_first_not_of(" \t") + 4;
      std::string name;
      readToken(line, i, name);
      // The name must match the open block without regard to case; an @end at top level fails and
      // reports its own name.
      if (!endName || text::asciiLower(name) != text::asciiLower(*endName))
        return fail(" declaration of subrelation " + (endName ? *endName : name) + "  must be terminated by @end ");
      return true;
    }
    if (keyword != "@variable") return fail("keyword @variable  expected");
    if (!parseAttribute(line, scanner, into, depth)) return false;
  }
}

bool InstancesDataset::parseAttribute(std::string_view line, TextScanner& scanner, std::vector<AttributePtr>& into,
                                      int depth) {
  auto fail = [&](const std::string& message) {
    runAlert(kInputTitle, message);
    PARSE_FAIL = true;
    return false;
  };
  // firstWordLower has already matched "@variable", so this lands just after the keyword.
  std::size_t i = line.find_first_not_of(" \t") + std::string_view("@variable").size();
  std::string name;
  const auto nameResult = readToken(line, i, name);
  if (nameResult == TokenResult::Unclosed) return fail("Unclosed quote in a variable name");
  if (nameResult != TokenResult::Ok) return fail("A variable name is expected after @variable");
  // The position counts only this level's declarations, so attributes of a relational header are
  // numbered from 0 within it.
  const auto position = static_cast<std::int64_t>(into.size());
  auto att = std::make_shared<AttributeProperties>();
  skipSpaces(line, i);
  if (i < line.size() && line[i] == '{') {
    ++i;
    std::vector<std::string> labels;
    for (;;) {
      // Labels may be separated by separators or blanks, and a separator right after "{" is
      // skipped.
      skipSpacesAndSeparators(line, i);
      if (i >= line.size()) return fail("} expected at the end of enumeration");
      if (line[i] == '}') break;
      std::string label;
      if (readToken(line, i, label) != TokenResult::Ok) return fail("} expected at the end of enumeration");
      labels.push_back(std::move(label));
    }
    if (!att->attributeAttributeValues(name, &labels, position)) {
      PARSE_FAIL = true;  // a repeated label: the declaration is refused
      return false;
    }
    into.push_back(att);
    return true;
  }
  std::string typeWord;
  if (readToken(line, i, typeWord) != TokenResult::Ok) return fail("No valid Variable type or invalid enumeration");
  const std::string type = text::asciiLower(typeWord);
  // These three type words all give the same numeric attribute.
  if (type == "real" || type == "integer" || type == "numeric") {
    att->attribute(name, position);
  } else if (type == "string") {
    // A string attribute is declared like an enumeration with no label list.
    att->attributeAttributeValues(name, nullptr, position);
  } else if (type == "date") {
    std::string pattern;
    if (readToken(line, i, pattern) != TokenResult::Ok || pattern.empty())
      return fail("Please make sure the Dataset/File is available and in the right format- Check the date variables");
    att->attributeDateFormat(name, pattern, position);
    // The attribute is refused when its first formatted date comes back empty for the given
    // pattern.
    if (att->formatDate(0)->empty())
      return fail("Please make sure the Dataset/File is available and in the right format- Check the date variables");
  } else if (type == "relational") {
    if (depth >= kMaxNesting) return fail("Relation-valued attributes are nested too deeply");
    std::vector<AttributePtr> nested;
    // The nested declarations are read from the following lines up to "@end name", and they become
    // a header dataset with no rows that the attribute holds.
    if (!readDeclarations(scanner, nested, &name, depth + 1)) return false;
    auto header = std::make_shared<InstancesDataset>();
    header->instances(name, std::move(nested), 0);
    att->attributeHeader(name, header, position);
  } else {
    return fail("No valid Variable type or invalid enumeration");
  }
  into.push_back(att);
  return true;
}

bool InstancesDataset::readInstance(TextScanner& scanner) { return getInstance(scanner, false); }

bool InstancesDataset::getInstance(TextScanner& scanner, bool /*flag*/) {
  if (m_Attributes.empty()) {
    runAlert(kDataTitle, "No header information available");
    return false;
  }
  scanner.skipBlankLines();
  // Running out of input returns false without an alert; instancesScanner checks for the end
  // first, so this does not mark a failure there.
  if (scanner.isAtEnd()) return false;
  const std::string_view line = scanner.rawLine();
  Instance row;
  if (!readRow(line, row, 0)) return false;
  add(std::move(row));
  return true;
}

namespace {

// Stores one field by the attribute's type; false (after the alert) refuses the row.
bool storeValue(const AttributeProperties& constAtt, std::string_view field, bool quoted, std::int64_t column,
                double& out) {
  auto& att = const_cast<AttributeProperties&>(constAtt);  // string and relation values grow the shared lists
  // Set first, so every path that returns early leaves a missing value.
  out = Instance::MISSING_VALUE;
  // A quoted "?" is an ordinary value, for example a nominal label "?".
  if (!quoted && field == "?") return true;
  // An unquoted "." is missing unless the attribute is a string or declares "." as a label.
  if (!quoted && field == "." && !att.isString() && att.indexOfValue(".") < 0) return true;
  switch (att.type()) {
    case AttributeProperties::NUMERIC: {
      auto v = text::parseDouble(field);
      if (!v) {
        runAlert(kDataTitle,
                 "A number is expected in column " + std::to_string(column + 1) + ", not \"" + std::string(field) + "\"");
        return false;
      }
      out = *v;
      return true;
    }
    case AttributeProperties::NOMINAL: {
      const std::int64_t k = att.indexOfValue(field);
      if (k < 0) {
        runAlert(kDataTitle, "nominal value not declared in header");
        return false;
      }
      out = static_cast<double>(k);
      return true;
    }
    // The stored number is the index that addStringValue returns for the text.
    case AttributeProperties::STRING: out = static_cast<double>(att.addStringValue(field)); return true;
    case AttributeProperties::DATE: {
      out = att.parseDate(std::string(field));
      // A date that does not parse refuses the row without an alert from this function.
      return !std::isnan(out);
    }
    case AttributeProperties::RELATIONAL: {
      auto header = att.relation();
      // With no header to read against, the row is refused without an alert.
      if (!header) return false;
      auto nested = std::make_shared<InstancesDataset>();
      nested->instances(*header, 100);
      // The field text, with quote escapes already decoded, is read line by line as rows of the
      // nested header. The stored number is the index addRelation gives that nested dataset.
      TextScanner rows{std::string(field)};
      while (!rows.isAtEnd()) {
        rows.skipBlankLines();
        if (rows.isAtEnd()) break;
        if (!nested->readInstance(rows)) return false;
      }
      out = static_cast<double>(att.addRelation(nested));
      return true;
    }
    default:
      // Unlike the messages above, this column number is 0-based.
      runAlert(kDataTitle, "unknown attribute type in column " + std::to_string(column));
      return false;
  }
}

// "{" w "}" at i; the weight or nullopt (after the alert).
std::optional<double> readWeight(std::string_view s, std::size_t& i) {
  auto misconfigured = [] {
    runAlert(kDataTitle, "Misconfigured weight with {, but not } or vice versa");
    return std::nullopt;
  };
  if (i >= s.size() || s[i] != '{') return misconfigured();
  ++i;
  skipSpacesAndSeparators(s, i);
  std::string number;
  if (readToken(s, i, number) != TokenResult::Ok) return misconfigured();
  skipSpacesAndSeparators(s, i);
  if (i >= s.size() || s[i] != '}') return misconfigured();
  ++i;
  auto w = text::parseDouble(number);
  if (!w) {
    runAlert(kDataTitle, "The weight \"" + number + "\" is not a number");
    return std::nullopt;
  }
  return *w;
}

}  // namespace

bool InstancesDataset::readRow(std::string_view line, Instance& row, std::int64_t /*lineHint*/) const {
  const auto n = static_cast<std::size_t>(numAttributes());
  std::vector<double> values;
  double weight = 1.0;
  std::size_t i = 0;
  skipSpaces(line, i);
  // After the values, only a brace can start a weight, and a lone "}" fails as misconfigured;
  // without a weight the row keeps weight 1.
  auto weightAfter = [&](std::size_t& at) {
    skipSpacesAndSeparators(line, at);
    if (at >= line.size()) return true;
    if (line[at] != '{' && line[at] != '}') return true;  // text after the values without braces is ignored
    auto w = readWeight(line, at);
    if (!w) return false;
    weight = *w;
    return true;
  };

  if (i < line.size() && line[i] == '{') {
    // Sparse row: "{" index value, index value ... "}" [weight]
    ++i;
    // Columns a sparse row leaves out are 0; for a nominal attribute that is its first label.
    // String and relational columns left out are missing instead.
    values.assign(n, 0.0);
    for (std::size_t k = 0; k < n; ++k) {
      const auto t = attributeIndex(static_cast<std::int64_t>(k))->type();
      if (t == AttributeProperties::STRING || t == AttributeProperties::RELATIONAL) values[k] = Instance::MISSING_VALUE;
    }
    // Indices must rise strictly, so a repeated index is refused.
    std::int64_t previous = -1;
    for (;;) {
      skipSpacesAndSeparators(line, i);
      if (i >= line.size()) {
        runAlert(kInputTitle, "premature end of line!");
        return false;
      }
      if (line[i] == '}') {
        ++i;
        break;
      }
      std::string indexText;
      readToken(line, i, indexText);
      auto index = text::parseInteger(indexText);
      if (!index) {
        runAlert(kDataTitle, "not a valid value");
        return false;
      }
      // Checked before the bounds, so "{-1 x}" is reported as unordered, since -1 is not above the
      // starting -1.
      if (*index <= previous) {
        runAlert(kDataTitle, "indices have to be ordered");
        return false;
      }
      if (*index < 0 || *index >= static_cast<long long>(n)) {
        runAlert(kDataTitle, "index out of bounds");
        return false;
      }
      previous = *index;
      std::string field;
      bool quoted = false;
      // Here a quoted empty "" is a value, but a missing token refuses the row.
      const auto r = readToken(line, i, field, &quoted);
      if (r != TokenResult::Ok) {
        runAlert(kDataTitle, "not a valid value");
        return false;
      }
      if (!storeValue(*attributeIndex(*index), field, quoted, *index, values[static_cast<std::size_t>(*index)]))
        return false;
    }
    if (!weightAfter(i)) return false;
  } else {
    // Full row: values in header order, an empty field is a missing value.
    values.reserve(n);
    std::string scratch;
    // Remembers a separator that still waits for its value, so the line end can add the trailing
    // missing field.
    bool afterSeparator = false;
    for (;;) {
      skipSpaces(line, i);
      if (i >= line.size()) {
        // The size check keeps a trailing separator after a full row from counting as one more
        // value.
        if (afterSeparator && values.size() < n) values.push_back(Instance::MISSING_VALUE);  // "1,2," ends empty
        break;
      }
      afterSeparator = false;
      const char c = line[i];
      if (c == '{' || c == '}') {
        if (!weightAfter(i)) return false;
        break;
      }
      // A separator where a value was expected stands for a missing value: "1,,3" reads 1,
      // missing, 3, and ",2" reads missing, 2.
      if (isSeparator(c)) {
        values.push_back(Instance::MISSING_VALUE);
        ++i;
        afterSeparator = true;
        continue;
      }
      std::string_view field;
      bool quoted = false;
      if (readTokenView(line, i, field, scratch, &quoted) == TokenResult::Unclosed) {
        runAlert(kDataTitle, "A quoted value is not closed");
        return false;
      }
      // Values past the header's count are not checked against any attribute.
      if (values.size() >= n) {
        values.push_back(0);  // counted for the message below
      } else {
        double v = 0;
        const auto column = static_cast<std::int64_t>(values.size());
        if (!storeValue(*attributeIndex(column), field, quoted, column, v)) return false;
        values.push_back(v);
      }
      skipSpaces(line, i);
      // Without a separator the loop simply reads the next token, so values split by blanks are
      // accepted.
      if (i < line.size() && isSeparator(line[i])) {
        ++i;
        afterSeparator = true;
      }
    }
    // The count must match exactly: with three attributes, "1,2" is refused as "Read 2, expected
    // 3".
    if (values.size() != n) {
      runAlert(kDataTitle, "wrong number of values. Read " + std::to_string(values.size()) + ", expected " +
                               std::to_string(n));
      return false;
    }
  }
  // The row is replaced only after every check has passed, so a refused line leaves it as it was.
  row = Instance(weight, std::move(values));
  return true;
}

void InstancesDataset::instancesScanner(TextScanner& scanner) {
  // A failed header leaves the dataset without rows, with PARSE_FAIL already set by readHeader.
  if (!readHeader(scanner)) return;
  m_ClassIndex = -1;
  while (!scanner.isAtEnd()) {
    scanner.skipBlankLines();
    if (scanner.isAtEnd()) break;
    if (!readInstance(scanner)) {
      PARSE_FAIL = true;
      break;
    }
  }
  compactify();
}

void InstancesDataset::instancesScanner(TextScanner& scanner, std::int64_t capacity) {
  if (capacity < 0) {
    runAlert("File Cannot be Opened or is Empty", "Capacity has to be positive!");
    return;
  }
  readHeader(scanner);
  m_ClassIndex = -1;
  compactify();
}

std::optional<InstancesDataset> InstancesDataset::fromString(std::string text) {
  TextScanner scanner(std::move(text));
  InstancesDataset d;
  d.instancesScanner(scanner);
  // Empty both for a bad header and for the first bad row, even though rows read before that row
  // were kept.
  if (d.PARSE_FAIL) return std::nullopt;
  return d;
}

}  // namespace velto
