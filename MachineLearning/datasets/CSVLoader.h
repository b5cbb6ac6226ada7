#pragma once
// Comma- or tab-separated text read as datasets, and a standalone record parser.
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "MachineLearning/datasets/Converters.h"
#include "MachineLearning/datasets/Range.h"

namespace velto {

class CSVLoader : public AbstractFileLoader {
 public:
  CSVLoader() { FILE_EXTENSION = ".csv"; }
  std::string className() const override { return "CSVLoader"; }
  static std::string getFileDescription() { return "CSV data files"; }
  static std::string globalInfo() {
    return "Reads a source that is in comma separated or tab separated format. Assumes that the first row in the "
           "file determines the number of and names of the attributes.";
  }
  std::string getFileExtension() const override { return ".csv"; }

  std::vector<Option> listOptions() const override;
  void setOptions(OptionArray& options) override;
  OptionArray getOptions() const override;

  void setNominalAttributes(const std::string& value) { m_NominalAttributes.setRanges(value); }
  std::string getNominalAttributes() const { return m_NominalAttributes.getRanges(); }
  void setStringAttributes(const std::string& value) { m_StringAttributes.setRanges(value); }
  std::string getStringAttributes() const { return m_StringAttributes.getRanges(); }
  void setDateAttributes(const std::string& value) { m_dateAttributes.setRanges(value); }
  std::string getDateAttributes() const { return m_dateAttributes.getRanges(); }
  void setDateFormat(const std::string& value) { m_dateFormat = value; }
  const std::string& getDateFormat() const { return m_dateFormat; }
  void setEnclosureCharacters(const std::string& value) { m_Enclosures = value; }
  const std::string& getEnclosureCharacters() const { return m_Enclosures; }
  void setMissingValue(const std::string& value) { m_MissingValue = value; }
  const std::string& getMissingValue() const { return m_MissingValue; }

  void setSource(const std::filesystem::path& file) override;
  void reset() override;
  // Reads the file and its header line; raises LoaderFailure after an alert.
  DatasetPtr getStructure() override;
  DatasetPtr getDataSet() override;
  std::optional<Instance> getNextInstance() override;

  // One field of a record: its text (valid during the callback), and whether
  // it was written in quotes.
  struct Field {
    std::string_view text;
    bool quoted = false;
  };
  // Calls back with each record of a text from a position on (quoted fields may
  // hold separators, quotes and line breaks); returns the position after the
  // record when the callback asks to stop.
  static std::size_t forEachRecord(std::string_view text, std::size_t from,
                                   const std::function<bool(const std::vector<Field>&)>& record);

 private:
  std::string m_text;           // the file
  std::size_t m_dataStart = 0;  // where the records after the header begin
  Range m_NominalAttributes;
  Range m_StringAttributes;
  Range m_dateAttributes;
  std::string m_dateFormat;
  std::string m_MissingValue = "?";
  std::string m_Enclosures = "\",'";
};

class CSVParser {
 public:
  CSVParser() = default;
  void initWithString(std::string csvString, std::string separator, bool hasHeader,
                      const std::vector<std::string>& fieldNames);
  std::optional<std::vector<std::map<std::string, std::string>>> arrayOfParsedRows();
  std::optional<std::vector<std::map<std::string, std::string>>> parseFile();
  std::optional<std::vector<std::string>> parseHeader();
  std::optional<std::map<std::string, std::string>> parseRecord();
  std::optional<std::string> parseField();
  std::optional<std::string> parseEscaped();
  std::optional<std::string> parseTextData();
  bool parseSeparator();
  bool parseLineSeparator();
  const std::vector<std::string>& fieldNames() const { return m_fieldNames; }
  // False when the separator is empty or holds a double quote or a line break.
  bool valid() const { return m_valid; }

 private:
  bool atLineEnd() const;
  std::string m_csvString;
  std::string m_separator = ",";
  std::size_t m_pos = 0;
  bool m_hasScanner = false;
  bool m_hasHeader = false;
  bool m_haveNames = false;
  bool m_valid = true;
  std::vector<std::string> m_fieldNames;
};

}  // namespace velto
