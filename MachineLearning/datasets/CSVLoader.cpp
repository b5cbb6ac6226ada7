/*
 * Loads a delimited text file into an InstancesDataset, and separately parses a CSV string into
 * rows of name-to-text maps. CSVLoader reads the whole file into m_text once: getStructure turns
 * the first record into numeric attributes and remembers where the data starts, and getDataSet,
 * which calls getStructure when no structure is cached, makes three forEachRecord passes over the
 * rest: checking field counts and which columns hold only numbers, collecting nominal labels, then
 * building the rows. Column types come from the N, S and D ranges and the pass-one counts.
 * CSVParser walks m_csvString with the cursor m_pos, one small parse step per method, each
 * advancing the cursor only past what it accepts.
 */
#include "MachineLearning/datasets/CSVLoader.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <deque>
#include <fstream>
#include <sstream>
#include <unordered_map>

#include "platform/core/Alert.h"
#include "platform/core/Format.h"

namespace velto {

namespace fs = std::filesystem;

namespace {

const std::string kProcessTitle = "File Cannot be Processed";

// Alerts and then throws LoaderFailure, so no caller continues after it; thrown inside a
// forEachRecord callback, it unwinds out of the scan.
[[noreturn]] void fail(const std::string& title, const std::string& text) {
  runAlert(title, text);
  throw LoaderFailure();
}

// All three separators are accepted in any mix, so "a;b,c" splits into three fields.
bool isFieldSeparator(char c) { return c == ',' || c == ';' || c == '\t'; }

// Every occurrence of a part removed, ignoring letter case.
std::string removeIgnoringCase(const std::string& textIn, const std::string& part) {
  // Searches a lowercased copy but cuts the original, which works while asciiLower keeps the
  // length; part must already be lowercase to match. Example: "Data.CSV" with ".csv" gives "Data".
  std::string out;
  const std::string lower = text::asciiLower(textIn);
  std::size_t pos = 0;
  for (;;) {
    const auto hit = lower.find(part, pos);
    if (hit == std::string::npos) break;
    out += textIn.substr(pos, hit - pos);
    pos = hit + part.size();
  }
  return out + textIn.substr(pos);
}

// Only one kind of extension is removed, ".csv" first, so "a.txt.csv" gives "a.txt".
std::string relationNameOf(const std::string& name) {
  const std::string lower = text::asciiLower(name);
  if (lower.find(".csv") != std::string::npos) return removeIgnoringCase(name, ".csv");
  if (lower.find(".txt") != std::string::npos) return removeIgnoringCase(name, ".txt");
  return name;
}

}  // namespace

// Splits s from offset from into records of Field views and calls onRecord for each non-blank one.
// A false return stops the scan and yields the offset just past that record's line end; otherwise
// the result is s.size(). Field views point into s or into unquoted, so they are valid only during
// the callback.
std::size_t CSVLoader::forEachRecord(std::string_view s, std::size_t from,
                                     const std::function<bool(const std::vector<Field>&)>& onRecord) {
  std::vector<Field> record;
  // Texts of quoted fields with doubled quotes; a deque so that growing it keeps
  // the earlier fields' views (short texts live inside the string objects).
  std::deque<std::string> unquoted;
  // Deque slots taken by the current record; reset per record, so the slots and their texts are
  // reused by later records.
  std::size_t used = 0;
  std::size_t i = from;
  auto endRecord = [&] {
    // A line of blanks only is no record.
    const bool blank = record.size() == 1 && !record[0].quoted && record[0].text.empty();
    bool go = true;
    if (!record.empty() && !blank) go = onRecord(record);
    record.clear();
    used = 0;
    return go;
  };
  // The <= lets a separator at the very end yield one more, empty field: "a,b," gives three
  // fields. After a final newline the extra pass makes a blank record, which endRecord drops.
  while (i <= s.size()) {
    Field field;
    while (i < s.size() && s[i] == ' ') ++i;
    // Leading spaces were skipped first, so ` "x"` still counts as quoted.
    if (i < s.size() && s[i] == '"') {
      field.quoted = true;
      const std::size_t start = ++i;
      bool doubled = false;
      for (;;) {
        if (i >= s.size()) break;  // an unclosed quote runs to the end of the text
        if (s[i] == '"') {
          if (i + 1 < s.size() && s[i + 1] == '"') {
            doubled = true;
            i += 2;
            continue;
          }
          break;
        }
        ++i;
      }
      std::string_view inner = s.substr(start, i - start);
      if (i < s.size()) ++i;  // the closing quote
      // Finds the separator or line end after the closing quote; any text in between is kept, not
      // lost.
      std::size_t tail = i;
      while (tail < s.size() && !isFieldSeparator(s[tail]) && s[tail] != '\n' && s[tail] != '\r') ++tail;
      // A copy is made only when doubled quotes or trailing text change the value; otherwise the
      // field views s directly. Example: `"ab""c" d,` gives `ab"cd`.
      if (doubled || tail != i) {
        if (used == unquoted.size()) unquoted.emplace_back();
        std::string& owned = unquoted[used++];
        owned.clear();
        for (std::size_t k = 0; k < inner.size(); ++k) {
          owned += inner[k];
          if (inner[k] == '"') ++k;  // one of a doubled pair
        }
        // Anything up to the separator after the closing quote belongs to the field.
        owned.append(text::trim(s.substr(i, tail - i)));
        inner = owned;
      }
      field.text = inner;
      i = tail;
    } else {
      const std::size_t start = i;
      while (i < s.size() && !isFieldSeparator(s[i]) && s[i] != '\n' && s[i] != '\r') ++i;
      // Unquoted fields are trimmed; the inside of a quoted field is kept as written.
      field.text = text::trim(s.substr(start, i - start));
    }
    record.push_back(field);
    if (i >= s.size()) {
      endRecord();
      return s.size();
    }
    if (isFieldSeparator(s[i])) {
      ++i;
      continue;
    }
    // CRLF counts as one line end; a lone CR or LF also ends a record.
    if (s[i] == '\r' && i + 1 < s.size() && s[i + 1] == '\n') ++i;
    ++i;
    // Returns the offset of the next line, which getStructure keeps as the start of the data.
    if (!endRecord()) return i;
  }
  return s.size();
}

std::vector<Option> CSVLoader::listOptions() const {
  return {
      Option("\tThe range of attributes to force type to be NOMINAL.\n\t'first' and 'last' are accepted as well.\n"
             "\tExamples: \"first-last\", \"1,3,6-27,50-last\"\n\t(default: -none-)",
             "N", 1, "-N <range>"),
      Option("\tThe range of attributes to force type to be STRING.\n\t'first' and 'last' are accepted as well.\n"
             "\tExamples: \"first-last\", \"1,4,5-27,50-last\"\n\t(default: -none-)",
             "S", 1, "-S <range>"),
      Option("\tThe range of attributes to force type to be DATE.\n\t'first' and 'last' are accepted as well.\n"
             "\tExamples: \"first-last\", \"1,4,5-27,50-last\"\n\t(default: -none-)",
             "D", 1, "-D <range>"),
      Option("\tThe date formatting string to use to parse date values.\n\t(default: \"yyyy-MM-dd'T'HH:mm:ss\")",
             "format", 1, "-format <date format>"),
      Option("\tThe string representing a missing value.\n\t(default: ?)", "M", 1, "-M <str>"),
      Option("\tThe field enclosure to be used.\n\t'\\t' can be used as well.\n\t(default:\"')", "E", 1,
             "-E <enclosure>"),
  };
}

// N and S are always reset, to empty when absent, and M falls back to "?"; D, format and E change
// only when given a non-empty value, so earlier settings survive.
void CSVLoader::setOptions(OptionArray& options) {
  setNominalAttributes(Utilities::getOption("N", options).value_or(""));
  setStringAttributes(Utilities::getOption("S", options).value_or(""));
  auto missing = Utilities::getOption("M", options);
  setMissingValue(missing && !missing->empty() ? *missing : "?");
  if (auto d = Utilities::getOption("D", options); d && !d->empty()) setDateAttributes(*d);
  if (auto f = Utilities::getOption("format", options); f && !f->empty()) setDateFormat(*f);
  if (auto e = Utilities::getOption("E", options); e && !e->empty()) setEnclosureCharacters(*e);
}

// -format is written only with -D; -M and -E are always written.
OptionArray CSVLoader::getOptions() const {
  OptionArray out;
  if (!getNominalAttributes().empty()) out.push_back("-N " + getNominalAttributes());
  if (!getStringAttributes().empty()) out.push_back("-S " + getStringAttributes());
  if (!getDateAttributes().empty()) {
    out.push_back("-D " + getDateAttributes());
    out.push_back("-format " + getDateFormat());
  }
  out.push_back("-M " + getMissingValue());
  out.push_back("-E " + getEnclosureCharacters());
  return out;
}

// Drops the cached text and data offset so the next read starts from the new file.
void CSVLoader::setSource(const fs::path& file) {
  AbstractFileLoader::setSource(file);
  m_text.clear();
  m_dataStart = 0;
}

void CSVLoader::reset() {
  AbstractFileLoader::reset();
  m_text.clear();
  m_dataStart = 0;
}

// Returns the cached structure when there is one. Otherwise it reads the whole file and makes one
// numeric attribute per header field; a missing source throws, while a missing or unreadable file
// alerts and returns null.
DatasetPtr CSVLoader::getStructure() {
  if (!m_sourceFile) fail("Input File Error", "No source has been specified");
  if (m_structure) return m_structure;
  std::error_code ec;
  if (!fs::exists(*m_sourceFile, ec)) {
    runAlert("Input File Error", "No source has been specified");
    return nullptr;
  }
  const auto content = readTextFile(*m_sourceFile);
  if (!content) {
    runAlert("File Cannot be Opened or is Empty", "Please make sure the dataset/File is available and in the right format");
    return nullptr;
  }
  m_text = std::move(*content);  // UTF-8 text; numbers are read in full precision
  std::vector<AttributePtr> attributes;
  // Returning false stops after the first record, so only the header is parsed.
  m_dataStart = forEachRecord(m_text, 0, [&](const std::vector<Field>& header) {
    for (const auto& f : header) attributes.push_back(AttributeProperties::numeric(std::string(f.text)));
    return false;
  });
  if (attributes.empty())
    fail("File Cannot be Opened or is Empty",
         "Please make sure the dataset/File is available and in the right format, with the first row containing the "
         "names of the variables");
  m_structure = std::make_shared<InstancesDataset>();
  // The relation name is built from the full path here but from the file name alone in getDataSet.
  m_structure->instances(relationNameOf(m_sourceFile->string()), std::move(attributes), 0);
  return m_structure;
}

DatasetPtr CSVLoader::getDataSet() {
  if (!m_sourceFile) fail("File Cannot be Opened or is Empty", "No Source has been specified");
  // A null structure after getStructure has already alerted, so only the throw is left.
  if (!m_structure && !getStructure()) throw LoaderFailure();
  const std::int64_t n = m_structure->numAttributes();
  const auto cols = static_cast<std::size_t>(n);
  if (n == 0) fail("Please check the Nominal, String and Date attributes ranges", "Issues with dataset variables ranges");
  // Lets "last" in the ranges resolve to the final column, index n-1.
  for (Range* r : {&m_NominalAttributes, &m_StringAttributes, &m_dateAttributes}) r->setUpper(n - 1);
  // An empty field, quoted or not, is missing; a quoted "?" is a real value because only unquoted
  // text is compared with the marker.
  auto isMissing = [&](const Field& f) { return f.text.empty() || (!f.quoted && f.text == m_MissingValue); };
  // Quoted text never counts as a number, so one quoted "5" makes its column nominal.
  auto isNumber = [](const Field& f) { return !f.quoted && isNumeric(f.text); };

  // Pass 1: value counts and which columns hold only numbers.
  std::vector<bool> allNumbers(cols, true);
  std::int64_t rowCount = 0;
  forEachRecord(m_text, m_dataStart, [&](const std::vector<Field>& record) {
    if (record.size() != cols)
      fail(kProcessTitle, "wrong number of values. Read " + std::to_string(record.size()) + ", expected " +
                              std::to_string(n));
    for (std::size_t c = 0; c < cols; ++c)
      if (allNumbers[c] && !isMissing(record[c]) && !isNumber(record[c])) allNumbers[c] = false;
    ++rowCount;
    return true;
  });

  // Column types: forced by the ranges, else numeric when every value is a number, else nominal.
  enum class Kind { Numeric, Nominal, String, Date };
  std::vector<Kind> kinds(cols);
  for (std::int64_t c = 0; c < n; ++c) {
    const auto col = static_cast<std::size_t>(c);
    // Precedence is string, then date, then numeric, then nominal: a column in both S and D
    // becomes a string column, and an all-number column listed in N becomes nominal.
    kinds[col] = m_StringAttributes.isInRange(c) ? Kind::String
                 : m_dateAttributes.isInRange(c) ? Kind::Date
                 : (allNumbers[col] && !m_NominalAttributes.isInRange(c)) ? Kind::Numeric
                                                                           : Kind::Nominal;
  }
  // The text of a nominal value: numbers by their shortest text, so 007 and 7 are one value.
  auto label = [&](const Field& f) {
    // Text that fails to parse keeps its raw form as the label.
    if (isNumber(f))
      if (auto v = text::parseDouble(f.text)) return text::formatShortest(*v);
    return std::string(f.text);
  };

  // Pass 2: nominal labels in order of first appearance.
  std::vector<std::vector<std::string>> labels(cols);
  std::vector<std::unordered_map<std::string, std::int64_t>> labelIndex(cols);
  // The label pass is skipped when no column is nominal.
  if (std::find(kinds.begin(), kinds.end(), Kind::Nominal) != kinds.end()) {
    forEachRecord(m_text, m_dataStart, [&](const std::vector<Field>& record) {
      for (std::size_t c = 0; c < cols; ++c) {
        if (kinds[c] != Kind::Nominal || isMissing(record[c])) continue;
        std::string l = label(record[c]);
        // emplace succeeds only on a label's first sighting, so each index is its position in
        // labels: values b, a, b give labels [b, a] with b=0, a=1.
        if (labelIndex[c].emplace(l, static_cast<std::int64_t>(labels[c].size())).second) labels[c].push_back(std::move(l));
      }
      return true;
    });
  }

  std::vector<AttributePtr> attributes;
  for (std::int64_t c = 0; c < n; ++c) {
    const std::string& name = m_structure->attributeIndex(c)->name();
    switch (kinds[static_cast<std::size_t>(c)]) {
      case Kind::String: attributes.push_back(AttributeProperties::string(name)); break;
      case Kind::Date:
        // An empty date format falls back to the default pattern.
        attributes.push_back(AttributeProperties::date(name, m_dateFormat.empty() ? AttributeProperties::DEFAULT_DATE_FORMAT : m_dateFormat));
        break;
      case Kind::Numeric: attributes.push_back(AttributeProperties::numeric(name)); break;
      case Kind::Nominal: attributes.push_back(AttributeProperties::nominal(name, labels[static_cast<std::size_t>(c)])); break;
    }
  }

  // Pass 3: the rows.
  auto data = std::make_shared<InstancesDataset>();
  // Pass one already counted the rows, so the storage can be reserved up front.
  data->instances(relationNameOf(m_sourceFile->filename().string()), std::move(attributes), rowCount);
  data->reserve(rowCount);
  forEachRecord(m_text, m_dataStart, [&](const std::vector<Field>& record) {
    std::vector<double> values(cols, Instance::MISSING_VALUE);
    for (std::size_t c = 0; c < cols; ++c) {
      const Field& f = record[c];
      if (isMissing(f)) continue;
      auto& att = *data->attributeIndex(static_cast<std::int64_t>(c));
      switch (kinds[c]) {
        // Pass one proved every non-missing value of a numeric column passed isNumber, which the
        // dereference relies on.
        case Kind::Numeric: values[c] = *text::parseDouble(f.text); break;
        // A string value is stored as its index in the attribute's value table.
        case Kind::String: values[c] = static_cast<double>(att.addStringValue(f.text)); break;
        case Kind::Date: {
          // One date that does not fit the pattern aborts the whole load.
          const double date = att.parseDate(std::string(f.text));
          if (std::isnan(date))
            fail(kProcessTitle, "The date \"" + std::string(f.text) + "\" does not match the pattern " + att.getDateFormat());
          values[c] = date;
          break;
        }
        // Pass two recorded every non-missing nominal label, so at() finds it.
        case Kind::Nominal: values[c] = static_cast<double>(labelIndex[c].at(label(f))); break;
      }
    }
    data->add(Instance(1.0, std::move(values)));
    return true;
  });
  // Replaces the header-only structure with an empty copy of the typed dataset, so later
  // getStructure calls see the final types.
  m_structure = std::make_shared<InstancesDataset>();
  m_structure->instances(*data, 0);
  m_retrieval = BATCH;
  return data;
}

std::optional<Instance> CSVLoader::getNextInstance() {
  // Always throws; only batch loading is offered.
  fail(kProcessTitle, "CSVLoader can't read data sets incrementally.");
}

// ----------------------------------------------------------------- CSVParser

void CSVParser::initWithString(std::string csvString, std::string separator, bool hasHeader,
                               const std::vector<std::string>& /*fieldNames*/) {
  // Accepts a separator of several characters; an empty one, or one with a quote or line end,
  // alerts and falls back to ",". The fieldNames argument is not used.
  m_csvString = std::move(csvString);
  m_valid = !separator.empty() && separator.find_first_of("\"\n\r") == std::string::npos;
  if (!m_valid)
    runAlert("CSVParser", "CSV separator string must not be empty and must not contain the double quote character or "
                          "newline characters.");
  m_separator = m_valid ? std::move(separator) : ",";
  m_hasHeader = hasHeader;
  m_fieldNames.clear();
  m_haveNames = false;
  m_pos = 0;
  m_hasScanner = false;
}

bool CSVParser::atLineEnd() const {
  return m_pos < m_csvString.size() && (m_csvString[m_pos] == '\n' || m_csvString[m_pos] == '\r');
}

// Restarts from the start of the string, so repeated calls parse the same text again.
std::optional<std::vector<std::map<std::string, std::string>>> CSVParser::arrayOfParsedRows() {
  m_pos = 0;
  m_hasScanner = true;
  auto rows = parseFile();
  m_hasScanner = false;
  return rows;
}

std::optional<std::vector<std::map<std::string, std::string>>> CSVParser::parseFile() {
  if (m_hasHeader) {
    auto header = parseHeader();
    if (!header) return std::nullopt;
    m_fieldNames = *header;
    m_haveNames = true;
    // A header must be followed by a line end; a header alone, or no rows at all, gives nullopt.
    if (!parseLineSeparator()) return std::nullopt;
  }
  std::vector<std::map<std::string, std::string>> rows;
  for (;;) {
    auto record = parseRecord();
    if (!record) break;
    rows.push_back(std::move(*record));
    // A record not followed by a line end is the last one parsed.
    if (!parseLineSeparator()) break;
  }
  if (rows.empty()) return std::nullopt;
  return rows;
}

std::optional<std::vector<std::string>> CSVParser::parseHeader() {
  std::vector<std::string> names;
  auto first = parseField();
  if (!first) return std::nullopt;
  names.push_back(*first);
  // Stops at the first field after a separator that cannot be parsed.
  while (parseSeparator()) {
    auto name = parseField();
    if (!name) break;
    names.push_back(*name);
  }
  return names;
}

std::optional<std::map<std::string, std::string>> CSVParser::parseRecord() {
  if (m_pos >= m_csvString.size()) return std::nullopt;
  // Reached when a line end stands where a record should start, such as text beginning with a
  // newline and no header; the parse ends there.
  if (atLineEnd()) {
    parseLineSeparator();
    return std::nullopt;
  }
  std::map<std::string, std::string> record;
  std::size_t j = 0;
  auto field = parseField();
  if (!field) return std::nullopt;
  for (;;) {
    std::string name;
    // Extra fields get 1-based, zero-padded names, e.g. the third is "FIELD_0000000003". With a
    // header the name is appended, so later rows reuse it.
    if (j < m_fieldNames.size()) {
      name = m_fieldNames[j];
    } else {
      char buffer[32];
      std::snprintf(buffer, sizeof buffer, "FIELD_%010zu", j + 1);
      name = buffer;
      if (m_haveNames) m_fieldNames.push_back(name);
    }
    // Duplicate names in the header make the later field overwrite the earlier one.
    record[name] = *field;
    ++j;
    if (!parseSeparator()) break;
    field = parseField();
    if (!field) break;
  }
  return record;
}

std::optional<std::string> CSVParser::parseField() {
  if (m_pos < m_csvString.size() && m_csvString[m_pos] == '"') {
    const std::size_t start = m_pos;
    // An unclosed quote rewinds the cursor and fails the field.
    if (auto quoted = parseEscaped()) return quoted;
    m_pos = start;
    return std::nullopt;
  }
  if (auto textData = parseTextData()) return textData;
  // No text but a separator, line end or end of string means an empty field, as in the middle of
  // "a,,b"; a quote inside a field fails it instead.
  if (m_pos >= m_csvString.size() || atLineEnd() || m_csvString.compare(m_pos, m_separator.size(), m_separator) == 0)
    return std::string();
  return std::nullopt;
}

std::optional<std::string> CSVParser::parseEscaped() {
  if (m_pos >= m_csvString.size() || m_csvString[m_pos] != '"') return std::nullopt;
  ++m_pos;
  std::string out;
  for (;;) {
    if (m_pos >= m_csvString.size()) return std::nullopt;  // no closing quote
    const char c = m_csvString[m_pos];
    if (c == '"') {
      if (m_pos + 1 < m_csvString.size() && m_csvString[m_pos + 1] == '"') {
        out += '"';
        m_pos += 2;
        continue;
      }
      ++m_pos;
      return out;
    }
    out += c;
    ++m_pos;
  }
}

std::optional<std::string> CSVParser::parseTextData() {
  const std::size_t start = m_pos;
  while (m_pos < m_csvString.size()) {
    const char c = m_csvString[m_pos];
    // A quote inside unquoted text ends the field: `ab"c` gives "ab", after which neither a
    // separator nor a line end follows, so the parse stops.
    if (c == '\n' || c == '\r' || c == '"') break;
    if (m_csvString.compare(m_pos, m_separator.size(), m_separator) == 0) break;
    ++m_pos;
  }
  if (m_pos == start) return std::nullopt;
  return m_csvString.substr(start, m_pos - start);
}

bool CSVParser::parseSeparator() {
  if (m_csvString.compare(m_pos, m_separator.size(), m_separator) != 0) return false;
  m_pos += m_separator.size();
  return true;
}

bool CSVParser::parseLineSeparator() {
  const std::size_t start = m_pos;
  while (atLineEnd()) ++m_pos;
  return m_pos > start;
}

}  // namespace velto
