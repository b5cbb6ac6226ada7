#pragma once
// A folder with one sub-folder per class becomes a dataset of texts.
#include <deque>
#include <optional>
#include <string>
#include <vector>

#include "MachineLearning/datasets/Converters.h"

namespace velto {

// Markup to plain text: tags removed, character entities decoded, runs of
// white space reduced to one blank, the ends trimmed.
std::string htmlToPlainText(std::string_view html);

class TextDirectoryConverter : public AbstractFileLoader {
 public:
  TextDirectoryConverter() = default;
  std::string className() const override { return "TextDirectoryConverter"; }
  static std::string getFileDescription() { return "Directories"; }
  std::vector<std::string> getFileExtensions() const override { return {}; }

  std::vector<Option> listOptions() const override;
  void setOptions(OptionArray& options) override;
  OptionArray getOptions() const override;

  void setDirectory(const std::string& dir) { setSource(std::filesystem::path(dir)); }
  std::optional<std::filesystem::path> getDirectory() const { return m_sourceFile; }
  void setSource(const std::filesystem::path& dir) override;
  void reset() override;
  void setCharSet(const std::string& value) { m_charSet = value; }
  const std::string& getCharSet() const { return m_charSet; }
  void setDebug(bool value) { m_Debug = value; }
  bool getDebug() const { return m_Debug; }
  void setOutputFilename(bool value) {
    m_OutputFilename = value;
    reset();
  }
  bool getOutputFilename() const { return m_OutputFilename; }
  void setRetainStringValues(bool value) { m_retainStringValues = value; }
  bool getRetainStringValues() const { return m_retainStringValues; }

  DatasetPtr getStructure() override;
  // Reads every file afresh: asking twice gives the same rows, not twice as many.
  DatasetPtr getDataSet() override;
  std::optional<Instance> getNextInstance() override;
  static std::string stringByConvertingHTMLToPlainText(std::string_view text);

 private:
  std::vector<std::string> classFolders() const;
  bool m_Debug = false;
  bool m_OutputFilename = false;
  std::string m_charSet;
  bool m_retainStringValues = false;
  // Row-by-row state of this converter.
  std::optional<std::vector<std::deque<std::filesystem::path>>> m_fileLists;
  std::size_t m_classPosition = 0;
};

}  // namespace velto
