/*
 * Loads the text format into InstancesDataset objects, either all rows at once (getDataSet) or one
 * row per call (getNextInstance). The two modes exclude each other until the source is set again
 * or reset. Setting a source reads the whole file into a TextScanner. getStructure then parses the
 * header once into m_structure, which also holds rows while they are being read. Errors go through
 * fail, which shows an alert and throws LoaderFailure.
 */
#include "MachineLearning/datasets/VeltoLoader.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>

#include "platform/core/Alert.h"
#include "platform/core/Format.h"

namespace velto {

namespace fs = std::filesystem;

namespace {
[[noreturn]] void fail(const std::string& text, std::vector<std::string> buttons = {}) {
  runAlert("Data source error", text, std::move(buttons));
  throw LoaderFailure();
}
}  // namespace

// State is cleared before the path is checked, so a refused path leaves no source, and later reads
// fail with "No source has been specified".
void VeltoLoader::setSourceFile(const fs::path& path) {
  m_structure.reset();
  m_retrieval = NONE;
  m_sourceReader.reset();
  if (path.empty()) fail("The Source file cannot be read");
  // The extension is compared on the lower-cased path, so upper-case spellings are refused too.
  if (text::endsWith(text::asciiLower(path.string()), FILE_EXTENSION_COMPRESSED))
    fail("The Source file cannot be read or is not supported");
  m_sourceFile = path;
  m_File = path.string();
  setSourceStream(path);
}

void VeltoLoader::setSourceStream(const fs::path& path) {
  // errno is cleared first, so a nonzero value after a failed read comes from this read rather
  // than an earlier call.
  errno = 0;
  auto text = readTextFile(path);
  if (!text) {
    if (errno != 0)
      fail("Data was not properly installed or did not load with Error:" + std::string(std::strerror(errno)) + "!",
           {"Ok", "Cancel"});
    fail("Data was not properly installed or did not load", {"Ok", "Cancel"});
  }
  // The text is UTF-8; escapes are decoded by the reader inside each value.
  m_sourceReader = std::make_unique<TextScanner>(std::move(*text));
  // A new text drops the cached batch; otherwise getDataSet would return the rows of the previous
  // file.
  m_batch.reset();
}

void VeltoLoader::setFile(const fs::path& file) {
  m_File = file.string();
  setSourceFile(file);
}

void VeltoLoader::setSource(const fs::path& file) {
  m_structure.reset();
  m_retrieval = NONE;
  setSourceFile(file);
}

// Reopens the last file so reading starts again at its header; with no file name the scanner keeps
// its position.
void VeltoLoader::reset() {
  m_structure.reset();
  m_batch.reset();
  m_retrieval = NONE;
  if (!m_File.empty()) setFile(m_File);
}

DatasetPtr VeltoLoader::getStructure() {
  if (!m_sourceReader) fail("No source has been specified");
  if (!m_structure) {
    m_structure = std::make_shared<InstancesDataset>();
    m_structure->instancesScanner(*m_sourceReader, 1);
    if (m_structure->parseFailed()) {
      runAlert("Data source error",
               "Unable to determine structure as velto (Reason: the header of " + m_File + " cannot be read)");
      return nullptr;
    }
  } else if (m_structure->parseFailed()) {
    return nullptr;  // a header that could not be read stays unreadable
  }
  // Each caller gets its own copy of the header with no rows, so changing it leaves m_structure
  // untouched.
  auto header = std::make_shared<InstancesDataset>();
  header->instances(*m_structure, 0);
  return header;
}

DatasetPtr VeltoLoader::getDataSet() {
  if (!m_sourceReader) fail("No source has been specified");
  if (m_retrieval == INCREMENTAL) fail("Cannot mix getting Instances in both incremental and batch modes");
  m_retrieval = BATCH;
  // Once read, a second call answers the same rows again.
  if (m_batch) return std::make_shared<InstancesDataset>(*m_batch);
  if (!m_structure && !getStructure()) throw LoaderFailure();
  if (m_structure->parseFailed()) throw LoaderFailure();
  const std::string& text = m_sourceReader->string();
  // Reserves one slot per remaining line break, plus one: with "1,x\n2,y" left to read, it
  // reserves 2.
  m_structure->reserve(std::count(text.begin() + static_cast<std::ptrdiff_t>(m_sourceReader->scanLocation()), text.end(), '\n') + 1);
  while (!m_sourceReader->isAtEnd()) {
    m_sourceReader->skipBlankLines();
    if (m_sourceReader->isAtEnd()) break;
    const std::size_t start = m_sourceReader->scanLocation();
    if (!m_structure->readInstance(*m_sourceReader)) {
      // The reported record runs to the next line break, or to the end of the text when none
      // follows.
      const std::string record = text.substr(start, text.find_first_of("\r\n", start) - start);
      // The next call starts over instead of handing out the rows around this one.
      m_structure.reset();
      // Rewinding to 0 with no structure makes the next call parse the header again.
      m_sourceReader->setScanLocation(0);
      fail("Error reading record: " + record);
    }
  }
  // The rows move to the caller's dataset rather than being copied.
  auto data = std::make_shared<InstancesDataset>(std::move(*m_structure));
  // m_structure is rebuilt as an empty header, so getStructure keeps working after the rows have
  // moved out.
  m_structure = std::make_shared<InstancesDataset>();
  m_structure->instances(*data, 0);
  m_batch = data;
  return data;
}

std::optional<Instance> VeltoLoader::getNextInstance() {
  if (!m_structure && !getStructure()) return std::nullopt;
  if (m_retrieval == BATCH) fail("Cannot mix getting Instances in both incremental and batch modes");
  m_retrieval = INCREMENTAL;
  if (!m_sourceReader || m_structure->parseFailed()) return std::nullopt;
  m_sourceReader->skipBlankLines();
  if (m_sourceReader->isAtEnd() || !m_structure->readInstance(*m_sourceReader)) return std::nullopt;
  // Each row is read into m_structure and moved out at once, so m_structure is an empty header
  // between calls.
  Instance row = std::move(m_structure->instance(0));
  m_structure->deleteInstance(0);
  row.setOwnedDataset(m_structure);  // the row keeps its header alive
  return row;
}

}  // namespace velto
