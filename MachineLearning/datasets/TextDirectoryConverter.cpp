/*
 * Turns a directory whose subfolders name classes into a dataset of texts. Each subfolder becomes
 * a value of a nominal class attribute. Each file inside becomes a row holding its text,
 * optionally its name, and the folder's class index. getStructure builds and caches the header,
 * getDataSet rebuilds it and reads every file at once, and getNextInstance returns one file per
 * call, rotating over the classes. setSource clears the cached header, the file queues and the
 * rotation position, so both reading modes start fresh for a new directory.
 */
#include "MachineLearning/datasets/TextDirectoryConverter.h"
#include "platform/core/Utf8.h"

#include <algorithm>
#include <fstream>
#include <sstream>

#include "platform/core/Alert.h"
#include "platform/core/Format.h"
#include "platform/core/Log.h"

namespace velto {

namespace fs = std::filesystem;

namespace {



// A missing or unreadable directory ends the listing at the first error and returns whatever was
// read, possibly nothing, instead of throwing. Sorting gives the same order on every run.
std::vector<fs::path> sortedEntries(const fs::path& dir) {
  std::vector<fs::path> out;
  std::error_code ec;
  for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) out.push_back(it->path());
  std::sort(out.begin(), out.end());  // a fixed order, whatever the file system lists
  return out;
}

}  // namespace

std::string htmlToPlainText(std::string_view html) {
  // These are the only named entities recognised; any other name after & is kept as written.
  static const std::pair<const char*, std::uint32_t> entities[] = {
      {"amp", '&'}, {"lt", '<'}, {"gt", '>'}, {"quot", '"'}, {"apos", '\''}, {"nbsp", 0xA0}};
  std::string decoded;
  for (std::size_t i = 0; i < html.size();) {
    const char c = html[i];
    if (c == '<') {
      const auto close = html.find('>', i);
      // A tag that is never closed is kept as text rather than dropped.
      if (close == std::string_view::npos) {
        decoded += html.substr(i);
        break;
      }
      // Each tag becomes a blank so the words on either side stay apart: a<br>b becomes a b.
      decoded += ' ';
      i = close + 1;
      continue;
    }
    if (c == '&') {
      const auto semi = html.find(';', i);
      // An entity needs a semicolon within 10 characters, so a stray & followed by a distant ;
      // stays as text.
      if (semi != std::string_view::npos && semi - i <= 10) {
        const std::string_view name = html.substr(i + 1, semi - i - 1);
        std::optional<std::uint32_t> cp;
        if (!name.empty() && name[0] == '#') {
          const bool hex = name.size() > 1 && (name[1] == 'x' || name[1] == 'X');
          std::uint32_t v = 0;
          bool ok = name.size() > (hex ? 2u : 1u);
          for (std::size_t k = hex ? 2 : 1; ok && k < name.size(); ++k) {
            const char d = name[k];
            const int digit = (d >= '0' && d <= '9') ? d - '0'
                              : hex && (d >= 'a' && d <= 'f') ? d - 'a' + 10
                              : hex && (d >= 'A' && d <= 'F') ? d - 'A' + 10 : -1;
            // Stopping once v passes 0x10FFFF keeps the accumulation from overflowing 32 bits.
            if (digit < 0 || v > 0x10FFFF) ok = false;
            else v = v * (hex ? 16 : 10) + static_cast<std::uint32_t>(digit);
          }
          // Zero and values past the last code point are rejected. &#65; and &#x41; both give 65,
          // while &#0; stays literal.
          if (ok && v > 0 && v < 0x110000) cp = v;
        } else {
          for (const auto& [n, v] : entities)
            if (name == n) cp = v;
        }
        if (cp) {
          // A non-breaking space becomes a plain blank, so the whitespace pass below folds it
          // together with its neighbours.
          appendUtf8(decoded, *cp == 0xA0 ? ' ' : *cp);
          i = semi + 1;
          continue;
        }
      }
    }
    decoded += c;
    ++i;
  }
  std::string out;
  bool blank = false;
  // Runs of whitespace shrink to one blank, and leading and trailing blanks are dropped: " a \n b
  // " becomes "a b".
  for (char c : decoded) {
    if (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v') {
      blank = true;
      continue;
    }
    if (blank && !out.empty()) out += ' ';
    blank = false;
    out += c;
  }
  return out;
}

std::string TextDirectoryConverter::stringByConvertingHTMLToPlainText(std::string_view textIn) {
  std::string t(textIn);
  // Blanking happens before HTML decoding, so decoded entities such as &quot; can still put quotes
  // back into the text.
  for (char& c : t)
    if (c == ',' || c == '"' || c == '\'' || c == '{' || c == '}') c = ' ';
  return htmlToPlainText(t);
}

std::vector<Option> TextDirectoryConverter::listOptions() const {
  return {Option("\tEnables debug output.\n\t(default: off)", "D", 0, "-D <sample size>"),
          Option("\\tStores the filename in an additional attribute.\n\t(default: off)", "F", 0, "-F <seed>"),
          Option("\tThe directory to work on.\n\t(default: current directory)", "dir", 0, "-dir"),
          Option("\tThe character set to use, e.g UTF-8.\n\t(default: use the default character set)", "chartset", 1,
                 "-charset <charset name>"),
          Option("\tRetain all string attribute values when reading incrementally.", "R", 0, "-R")};
}

void TextDirectoryConverter::setOptions(OptionArray& options) {
  setDebug(Utilities::getFlag("D", options));
  setOutputFilename(Utilities::getFlag("F", options));
  setDirectory(Utilities::getOption("dir", options).value_or(""));
  // Clearing first means an absent or empty option falls back to the default character set instead
  // of keeping an earlier one.
  m_charSet.clear();
  if (auto cs = Utilities::getOption("charset", options); cs && !cs->empty()) m_charSet = *cs;
  setRetainStringValues(Utilities::getFlag("R", options));
}

OptionArray TextDirectoryConverter::getOptions() const {
  OptionArray out;
  if (m_Debug) out.push_back("-D");
  if (m_OutputFilename) out.push_back("-F");
  out.push_back("-dir " + (m_sourceFile ? m_sourceFile->string() : std::string()));
  if (!m_charSet.empty()) out.push_back("-charset " + m_charSet);
  if (m_retainStringValues) out.push_back("-R");
  return out;
}

void TextDirectoryConverter::setSource(const fs::path& dir) {
  // Both checks below only raise an alert. The path is stored even when it is empty or not a
  // directory, and getStructure checks it again.
  reset();
  if (dir.empty()) runAlert("Source data error", "Source directory object is null");
  m_sourceFile = dir;
  m_File = dir.string();
  std::error_code ec;
  if (!fs::is_directory(dir, ec)) runAlert("Source data error", "Directory  " + dir.string() + "  not found");
}

void TextDirectoryConverter::reset() {
  m_structure.reset();
  m_fileLists.reset();
  // The class rotation restarts at the first class.
  m_classPosition = 0;
  m_retrieval = NONE;
}

std::vector<std::string> TextDirectoryConverter::classFolders() const {
  std::vector<std::string> out;
  std::error_code ec;
  // Only subfolders count as classes, and their sorted order fixes each class's index. Files at
  // the top level are ignored.
  for (const auto& entry : sortedEntries(*m_sourceFile))
    if (fs::is_directory(entry, ec)) out.push_back(entry.filename().string());
  return out;
}

DatasetPtr TextDirectoryConverter::getStructure() {
  std::error_code ec;
  // This check runs before the cache is consulted, so a missing directory gives nullptr even when
  // a header is cached.
  if (!m_sourceFile || m_sourceFile->empty() || !fs::is_directory(*m_sourceFile, ec)) {
    runAlert("Source data error", "No directory/source has been specified");
    return nullptr;
  }
  if (m_structure) return m_structure;
  std::vector<AttributePtr> atts = {AttributeProperties::string("text")};
  if (m_OutputFilename) atts.push_back(AttributeProperties::string("filename"));
  atts.push_back(AttributeProperties::nominal("__class__", classFolders()));
  // For a path ending in a separator, such as data/news/, filename() is empty, so the parent's
  // name, news, is used instead.
  std::string relation = fs::path(m_sourceFile->string()).filename().string();
  if (relation.empty()) relation = m_sourceFile->parent_path().filename().string();
  // Separators and colons become underscores, so the relation name holds no path characters.
  for (char& c : relation)
    if (c == '/' || c == '\\' || c == ':') c = '_';
  m_structure = std::make_shared<InstancesDataset>();
  m_structure->instances(relation, std::move(atts), 0);
  // The class attribute is always last, and both readers rely on this when they take
  // numAttributes() - 1.
  m_structure->setClassIndex(m_structure->numAttributes() - 1);
  return m_structure;
}

DatasetPtr TextDirectoryConverter::getDataSet() {
  // Clearing the cache means string values from an earlier read are not carried over, and a
  // changed folder list is picked up.
  m_structure.reset();  // read afresh each time
  if (!getStructure()) return nullptr;
  auto& data = *m_structure;
  const auto& classAtt = *data.attributeIndex(data.numAttributes() - 1);
  std::int64_t count = 0;
  // The classes are walked in attribute order, so k serves as both the folder index and the class
  // value.
  for (std::int64_t k = 0; k < classAtt.numValues(); ++k) {
    const std::string cls = classAtt.value(k);
    for (const auto& entry : sortedEntries(*m_sourceFile / cls)) {
      const std::string name = entry.filename().string();
      // Any name containing .DS_Store is skipped, not only that exact name.
      if (name.find(".DS_Store") != std::string::npos) continue;
      ++count;
      if (m_Debug) log::info(text::format("Processing %ld : %s : %s\n", static_cast<long>(count), cls.c_str(), name.c_str()));
      auto content = readTextFile(entry);
      if (!content) continue;  // unreadable entries (and folders) are skipped
      std::vector<double> values(static_cast<std::size_t>(data.numAttributes()));
      // The row stores the number that addStringValue returns for the text, not the text itself.
      values[0] = static_cast<double>(data.attributeIndex(0)->addStringValue(stringByConvertingHTMLToPlainText(*content)));
      if (m_OutputFilename) values[1] = static_cast<double>(data.attributeIndex(1)->addStringValue(name));
      values.back() = static_cast<double>(k);
      data.add(Instance(1.0, std::move(values)));
    }
  }
  m_retrieval = BATCH;
  return m_structure;
}

std::optional<Instance> TextDirectoryConverter::getNextInstance() {
  auto structure = getStructure();
  if (!structure) return std::nullopt;
  const auto& classAtt = *structure->attributeIndex(structure->numAttributes() - 1);
  const auto numClasses = static_cast<std::size_t>(classAtt.numValues());
  // File queues are built once and consumed as rows are returned; reset clears them.
  if (!m_fileLists) {
    m_fileLists.emplace();
    for (std::size_t k = 0; k < numClasses; ++k) {
      std::deque<fs::path> files;
      for (const auto& entry : sortedEntries(*m_sourceFile / classAtt.value(static_cast<std::int64_t>(k))))
        files.push_back(entry);
      m_fileLists->push_back(std::move(files));
    }
  }
  // Starting at m_classPosition, the first class that still has files supplies the row, and the
  // position then moves past that class. With classes A and B and files A1, A2 and B1, the calls
  // return A1, B1, A2 and then nullopt.
  for (std::size_t tried = 0; tried < numClasses; ++tried) {
    const std::size_t k = (m_classPosition + tried) % numClasses;
    auto& files = (*m_fileLists)[k];
    if (files.empty()) continue;
    const fs::path file = files.front();
    files.pop_front();
    // An unreadable file still yields a row here, with empty text.
    const std::string content = readTextFile(file).value_or("");
    std::vector<double> values(static_cast<std::size_t>(structure->numAttributes()));
    auto& textAtt = *structure->attributeIndex(0);
    // Without retaining, only the current row's texts are held: its index is 0.
    if (m_retainStringValues) {
      values[0] = static_cast<double>(textAtt.addStringValue(content));
    } else {
      // Replacing the held string keeps only the current row's text in the attribute, so the row's
      // index is always 0.
      textAtt.setStringValue(content);
      values[0] = 0;
    }
    if (m_OutputFilename) {
      auto& nameAtt = *structure->attributeIndex(1);
      if (m_retainStringValues) {
        // Incremental rows store the full path, whereas getDataSet stores only the file name.
        values[1] = static_cast<double>(nameAtt.addStringValue(file.string()));
      } else {
        nameAtt.setStringValue(file.string());
        values[1] = 0;
      }
    }
    values.back() = static_cast<double>(k);
    Instance row(1.0, std::move(values));
    row.setOwnedDataset(structure);
    m_classPosition = (k + 1) % numClasses;
    m_retrieval = INCREMENTAL;
    return row;
  }
  return std::nullopt;
}

}  // namespace velto
