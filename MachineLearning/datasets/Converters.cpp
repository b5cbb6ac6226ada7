/*
 * Reads whole text files, points loaders at their source files, and writes output files atomically
 * by writing a temporary file beside the target and renaming it over the target. Savers move
 * through the write modes WAIT, STRUCTURE_READY, WRITE and CANCEL; batch and incremental writing
 * each check and change those modes, and a file saver's AtomicFileWriter holds the pending output
 * until commit. DataSourcesConverters picks a loader or saver from a location's extension through
 * tables that map extensions to registry class names, then serves rows either from a buffered
 * dataset (batch) or one at a time from the loader (incremental). The last two functions split a
 * line into tokens at commas, semicolons or tabs.
 */
#include "MachineLearning/datasets/Converters.h"

#include <algorithm>
#include <cstdlib>
#include <random>
#include <set>
#include <unistd.h>

#include "MachineLearning/base/ClassRegistry.h"
#include "MachineLearning/datasets/Savers.h"
#include "MachineLearning/datasets/VeltoLoader.h"
#include "platform/core/Alert.h"
#include "platform/core/Format.h"

namespace velto {

namespace fs = std::filesystem;

// ------------------------------------------------------------------- loaders

std::optional<std::string> readTextFile(const fs::path& path) {
  // Returns nullopt only when the path is not a regular file, cannot be opened, or a read fails
  // hard; an error from file_size is not fatal, because the loop below reads to the end anyway.
  std::error_code ec;
  if (!fs::is_regular_file(path, ec)) return std::nullopt;
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  const auto size = fs::file_size(path, ec);
  std::string text;
  if (!ec) {
    // The string is sized to the reported size and then cut to what was really read, so a file
    // reported as 10 bytes that yields 6 keeps just 6.
    text.resize(static_cast<std::size_t>(size));
    in.read(text.data(), static_cast<std::streamsize>(size));
    text.resize(static_cast<std::size_t>(in.gcount()));
  }
  // Whatever the size said, read on to the end (files that grow, special files).
  char buffer[65536];
  while (in.read(buffer, sizeof buffer) || in.gcount() > 0) text.append(buffer, static_cast<std::size_t>(in.gcount()));
  // bad() marks a real I/O error; the eof and fail bits that the read loop sets on reaching the
  // end are expected and ignored.
  if (in.bad()) return std::nullopt;
  // A byte-order mark that editors put before UTF-8 text is not part of it.
  if (text.starts_with("\xEF\xBB\xBF")) text.erase(0, 3);
  return text;
}

// The base loader takes no file source; it only raises an alert.
void AbstractLoader::setSource(const fs::path& /*file*/) {
  runAlert("File Loader", "Setting File as source not supported");
}

// The cached structure and retrieval mode are cleared before the virtual setSource runs, so a
// subclass starts from a fresh state.
void AbstractFileLoader::setFile(const fs::path& file) {
  m_structure.reset();
  m_retrieval = NONE;
  m_File = file.string();
  setSource(file);
}

void AbstractFileLoader::reset() {
  m_structure.reset();
  m_retrieval = NONE;
}

// An empty or nonexistent path only raises an alert; the path is still stored afterwards, and an
// empty path leaves m_sourceFile unset.
void AbstractFileLoader::setSource(const fs::path& file) {
  m_structure.reset();
  m_retrieval = NONE;
  if (file.empty()) {
    runAlert("Input File Error", "Source file object is null!");
  } else {
    std::error_code ec;
    if (!fs::exists(file, ec)) runAlert("Input File Error", "File not found!");
  }
  m_sourceFile = file.empty() ? std::nullopt : std::optional<fs::path>(file);
  m_File = file.string();
}

std::string AbstractFileLoader::makeOptionsStr(const Loader& loader) {
  std::vector<std::string> parts;
  for (const auto& ext : loader.getFileExtensions()) parts.push_back("file " + ext);
  return "\nUsage:\n\t" + loader.className() + " <" + text::join(parts, " | ") + ">\n";
}

// The option lookups run on a copy because the input array is const; a help flag only raises an
// alert and does not stop the run.
void AbstractFileLoader::runFileLoader(AbstractFileLoader& loader, const OptionArray& options) {
  OptionArray copy = options;
  if (Utilities::getFlag("h", copy)) runAlert("Help Requested", "Please use Help Menu");
  if (copy.empty()) {
    runAlert("Options:", makeOptionsStr(loader));
    return;
  }
  if (auto file = Utilities::getOption("file", copy); file && !file->empty()) loader.setFile(*file);
}

// -------------------------------------------------------------- atomic writes

AtomicFileWriter::AtomicFileWriter(fs::path destination) : destination_(std::move(destination)) {
  // One generator, seeded once, is shared by every writer; a target data.csv gets a temporary name
  // like data.csv.tmp-<pid>-<number below 1000000000>. This name sits in the target's own
  // directory, so the later rename stays inside one directory.
  static std::mt19937_64 names{std::random_device{}()};
  temporary_ = destination_;
  temporary_ += ".tmp-" + std::to_string(::getpid()) + "-" + std::to_string(names() % 1000000000);
  out_.open(temporary_, std::ios::binary | std::ios::trunc);
}

// After a commit or discard the stream is closed, so this discard does nothing and a committed
// file stays.
AtomicFileWriter::~AtomicFileWriter() { discard(); }

// Returns false when the stream never opened or was already closed. The flush comes before the
// good() check so that errors in buffered output are caught, and on any failure the temporary file
// is removed and the destination is left unchanged.
bool AtomicFileWriter::commit() {
  if (!out_.is_open()) return false;
  out_.flush();
  const bool good = out_.good();
  out_.close();
  std::error_code ec;
  if (!good) {
    fs::remove(temporary_, ec);
    return false;
  }
  // Renaming replaces an existing destination in one step, so readers see either the old file or
  // the complete new one.
  fs::rename(temporary_, destination_, ec);
  if (ec) {
    fs::remove(temporary_, ec);
    return false;
  }
  return true;
}

// Acts only while the stream is open, so it can be called again, or after commit, without harm.
void AtomicFileWriter::discard() {
  if (!out_.is_open()) return;
  out_.close();
  std::error_code ec;
  fs::remove(temporary_, ec);
}

// -------------------------------------------------------------------- savers

void Saver::resetOptions() {
  // In the base class this clears exactly what resetStructure clears.
  m_instances.reset();
  m_writeMode = WAIT;
}

void Saver::resetStructure() {
  m_instances.reset();
  m_writeMode = WAIT;
}

// In incremental mode the dataset goes through setStructure, and a CANCEL result makes cancel
// clear the saver.
void Saver::setInstances(DatasetPtr instances) {
  if (m_retrieval == INCREMENTAL) {
    if (setStructure(std::move(instances)) == CANCEL) cancel();
    return;
  }
  m_instances = std::move(instances);
}

// WAIT with a non-null header moves to STRUCTURE_READY. The same header again while ready changes
// nothing. Any other case drops the instances and moves to CANCEL, and it alerts only when the
// mode was not WAIT, so a null header in WAIT cancels without an alert.
std::int64_t Saver::setStructure(DatasetPtr headerInfo) {
  if (m_writeMode == WAIT && headerInfo) {
    m_instances = std::move(headerInfo);
    m_writeMode = STRUCTURE_READY;
  } else if (m_writeMode == STRUCTURE_READY && headerInfo && m_instances && headerInfo->equalHeaders(*m_instances)) {
    // the same structure again changes nothing
  } else {
    m_instances.reset();
    if (m_writeMode != WAIT)
      runAlert(structureConflictTitle(), "A structure cannot be set up during an active incremental saving process.");
    m_writeMode = CANCEL;
  }
  return m_writeMode;
}

// Acts only in CANCEL mode, so calling it in any other mode keeps the current state.
void Saver::cancel() {
  if (m_writeMode == CANCEL) resetOptions();
}

void Saver::writeIncremental(const Instance* /*inst*/) {
  runAlert("Input or Output Error", "No Incremental saving possible.", {"Ok"});
}

void Saver::setFile(const std::optional<fs::path>& file) {
  if (!file) runAlert("Input or Output Error", "Saving in a file not supported", {"Ok"});
}

// Resetting the writer destroys its AtomicFileWriter, whose destructor removes any unfinished
// temporary file.
void AbstractFileSaver::resetOptions() {
  m_outputFile.reset();
  m_writer.reset();
  m_instances.reset();
  m_prefix.clear();
  m_dir.clear();
  m_incrementalCounter = 0;
  m_writeMode = WAIT;
}

// A nullopt leaves the previous output file and writer in place.
void AbstractFileSaver::setFile(const std::optional<fs::path>& file) {
  if (!file) return;
  m_outputFile = *file;
  setDestination(*file);
}

// Works only after setFile has set m_outputFile. On failure both the file and the writer are
// cleared, so later writes take the path that shows the text instead of writing a file.
void AbstractFileSaver::setDestination(const fs::path& file) {
  if (!m_outputFile) return;
  std::error_code ec;
  // The existing file stays until the new one is complete (written aside, then renamed).
  if (fs::exists(file, ec)) runAlert("Output File", "File exists and will be overridden.");
  auto writer = std::make_unique<AtomicFileWriter>(file);
  if (!writer->ok()) {
    runAlert("Output File", "Error creating the File.");
    runAlert("Input File Error", "Cannot create a new output file. Standard out is used.");
    m_outputFile.reset();
    m_writer.reset();
    return;
  }
  m_writer = std::move(writer);
}

// The directory defaults to XDG_CACHE_HOME when that is set and non-empty, else $HOME/.cache, else
// /tmp/.cache. With prefix run, relation iris, add _1 and extension .csv the path is
// <dir>/run_iris_1.csv.
void AbstractFileSaver::setDirAndPrefix(const std::string& relationName, const std::string& add) {
  if (m_dir.empty()) {
    const char* cache = std::getenv("XDG_CACHE_HOME");
    const char* home = std::getenv("HOME");
    m_dir = cache && *cache ? cache : (std::string(home ? home : "/tmp") + "/.cache");
  }
  const std::string path = m_prefix.empty() ? m_dir + "/" + relationName + add + FILE_EXTENSION
                                            : m_dir + "/" + m_prefix + "_" + relationName + add + FILE_EXTENSION;
  setFile(fs::path(path));
}

// Acts only in CANCEL mode, and discards the temporary file before the full reset.
void AbstractFileSaver::cancel() {
  if (m_writeMode != CANCEL) return;
  if (m_outputFile) {
    if (m_writer) m_writer->discard();
    runAlert("Output File", "File Closed");
  }
  resetOptions();
}

std::vector<Option> AbstractFileSaver::listOptions() const {
  return {Option("\tThe input file", "i", 1, "-i <the input file>"),
          Option("\tThe output file", "o", 1, "-o <the output file>")};
}

// The input is always read with VeltoLoader, whatever its extension. The extension is added only
// when the name lacks it and its file name holds no dot: with .csv, out becomes out.csv, while
// out.txt and a/b.v1 are kept as they are.
void AbstractFileSaver::setOptions(OptionArray& options) {
  auto output = Utilities::getOption("o", options);
  auto input = Utilities::getOption("i", options);
  resetOptions();
  if (input && !input->empty()) {
    VeltoLoader loader;
    loader.setFile(*input);
    setInstances(loader.getDataSet());
  } else {
    runAlert("Input File Error", "No data to save.");
  }
  if (output && !output->empty()) {
    std::string name = *output;
    if (!text::endsWith(name, FILE_EXTENSION) && fs::path(name).filename().string().find('.') == std::string::npos)
      name += FILE_EXTENSION;
    setFile(fs::path(name));
  }
}

// -i is reported as the dataset's relation name, not as the input path.
OptionArray AbstractFileSaver::getOptions() const {
  return {"-o", m_outputFile ? m_outputFile->string() : "", "-i", m_instances ? m_instances->relationName() : ""};
}

std::string AbstractFileSaver::makeOptionStr(const AbstractFileSaver& saver) {
  std::string out = "\n" + saver.className() + " options:\n\n";
  for (const auto& o : saver.listOptions()) out += o.synopsis() + "\n" + o.description() + "\n";
  return out;
}

// Unlike runFileLoader, a help flag ends the run here.
void AbstractFileSaver::runFileSaver(AbstractFileSaver& saver, const OptionArray& options) {
  OptionArray copy = options;
  if (Utilities::getFlag("h", copy)) {
    runAlert("Help Requested", "Please use Help Menu");
    return;
  }
  saver.setOptions(copy);
  saver.writeBatch();
}

// m_batchWritten is set false first, so a run that has no instances, mixes modes, fails the commit
// or has no destination reports false.
void AbstractFileSaver::writeBatchWith(const char* errorTitle) {
  m_batchWritten = false;
  if (!m_instances) {
    runAlert(errorTitle, "No instances to save");
    return;
  }
  if (m_retrieval == INCREMENTAL) {
    runAlert(errorTitle, "Batch and incremental saving cannot be mixed.");
    return;
  }
  m_retrieval = BATCH;
  m_writeMode = WRITE;
  if (m_outputFile && m_writer) {
    m_writer->write(batchText());
    const bool ok = m_writer->commit();
    m_batchWritten = ok;
    m_writeMode = WAIT;
    resetWriter();
    m_writeMode = CANCEL;
    if (!ok) runAlert(errorTitle, "The file " + m_outputFile->string() + " could not be written.");
    return;
  }
  // With no destination, the whole text is shown instead and the mode goes back to WAIT.
  showWithoutDestination(batchText());
  m_writeMode = WAIT;
}

// Needs the incremental retrieval mode; a null inst means the end of the rows and finishes the
// file.
void AbstractFileSaver::writeIncrementalWith(const Instance* inst, const IncrementalTexts& texts) {
  if (m_retrieval == BATCH || m_retrieval == NONE) {
    runAlert(texts.errorTitle, "Batch and incremental saving cannot be mixed.");
    return;
  }
  // The first call moves WAIT to STRUCTURE_READY when a structure is set; without one it moves to
  // CANCEL, alerting for a real row, while a null inst goes straight to the cancel step below.
  if (m_writeMode == WAIT) {
    if (m_instances) {
      m_writeMode = STRUCTURE_READY;
    } else {
      m_writeMode = CANCEL;
      if (inst) {
        runAlert(texts.errorTitle, "Structure(Header Information) has to be set in advance.");
        return;
      }
    }
  }
  if (m_writeMode == CANCEL) {
    if (m_writer) m_writer->discard();
    cancel();
    return;
  }
  // The header is written once, as the mode turns to WRITE; with no writer, the header is shown in
  // an alert and the call returns before it handles inst.
  if (m_writeMode == STRUCTURE_READY) {
    m_writeMode = WRITE;
    if (!m_outputFile || !m_writer) {
      runAlert(texts.headerAlertTitle, headerText());
      return;
    }
    m_writer->write(headerText());
  }
  if (m_writeMode == WRITE) {
    if (!m_instances) {
      runAlert(texts.errorTitle, "No instances information available.");
      return;
    }
    if (inst) {
      if (m_outputFile && m_writer) {
        m_writer->write(rowText(*inst) + "\n");
        // The counter runs 0, 1, …, 100 and then back to 0.
        m_incrementalCounter = m_incrementalCounter >= 100 ? 0 : m_incrementalCounter + 1;
      } else {
        runAlert(texts.rowAlertTitle, rowText(*inst));
      }
    } else {
      // Finishing commits only when a writer exists, then returns the saver to WAIT through
      // resetStructure.
      const bool ok = m_writer ? m_writer->commit() : true;
      m_incrementalCounter = 0;
      resetStructure();
      resetWriter();
      if (!ok) runAlert(texts.errorTitle, "The file could not be written.");
    }
  }
}

// -------------------------------------------------------------- data source

DataSourcesConverters::DataSourcesConverters() { registerDatasetClasses(); }

void DataSourcesConverters::dataSource(const std::string& location) {
  static const char* schemes[] = {"http://", "https://", "ftp://", "file://"};
  const bool isUrl = std::any_of(std::begin(schemes), std::end(schemes),
                                 [&](const char* s) { return text::startsWith(text::asciiLower(location), s); });
  if (isUrl) {
    m_URL = location;
    m_File.clear();
  } else {
    std::error_code ec;
    if (!fs::exists(location, ec)) {
      m_File = location;
      runAlert("Instance Error", "File not found at location:" + location + "!");
      return;
    }
    m_File = location;
  }
  // The loader is chosen by extension alone, and this source then runs in incremental mode.
  if (isVelto(location))
    m_Loader = std::make_unique<VeltoLoader>();
  else
    m_Loader = getLoaderForFile(location);
  if (!m_Loader) runAlert("Instance Error", "No suitable converter found for" + location + "!");
  m_Incremental = true;
  reset();
}

// Serves the given dataset in batch mode from row 0, with no loader.
void DataSourcesConverters::dataSourceInstances(DatasetPtr dataset) {
  m_BatchBuffer = std::move(dataset);
  m_Loader.reset();
  m_File.clear();
  m_URL.clear();
  m_Incremental = false;
  m_BatchCounter = 0;
}

// Batch mode: initBatchBuffer reads the whole dataset from the loader right away.
void DataSourcesConverters::dataSourceLoader(std::unique_ptr<Loader> loader) {
  m_BatchBuffer.reset();
  m_Loader = std::move(loader);
  m_File.clear();
  m_URL.clear();
  m_Incremental = false;
  initBatchBuffer();
}

// Unlike the other sources this keeps the current m_Incremental, so initBatchBuffer loads the data
// only if the source was already in batch mode.
void DataSourcesConverters::dataSourceStream(const fs::path& file) {
  m_BatchBuffer.reset();
  auto loader = std::make_unique<VeltoLoader>();
  loader->setSource(file);
  m_Loader = std::move(loader);
  m_File.clear();
  m_URL.clear();
  initBatchBuffer();
}

void DataSourcesConverters::initBatchBuffer() {
  m_BatchCounter = 0;
  if (m_Incremental || !m_Loader)
    m_BatchBuffer.reset();
  else
    m_BatchBuffer = m_Loader->getDataSet();
}

// Compares without regard to case, so DATA.ARFF and data.arff are treated alike.
bool DataSourcesConverters::isVelto(const std::string& location) {
  const std::string upper = text::asciiUpper(location);
  return text::endsWith(upper, text::asciiUpper(FILE_EXTENSION)) ||
         text::endsWith(upper, text::asciiUpper(FILE_EXTENSION_COMPRESSED));
}

// File loaders are pointed at m_File again to start over; in batch mode the whole dataset is then
// loaded again into the buffer.
void DataSourcesConverters::reset() {
  if (m_Loader) {
    if (!m_File.empty()) {
      if (auto* fileLoader = dynamic_cast<AbstractFileLoader*>(m_Loader.get()))
        fileLoader->setFile(m_File);
      else
        m_Loader->reset();
    } else {
      m_Loader->reset();
    }
  }
  m_BatchCounter = 0;
  m_IncrementalBuffer.reset();
  if (m_Loader) m_BatchBuffer = m_Incremental ? nullptr : m_Loader->getDataSet();
}

// With a loader, the result comes from a new getDataSet call after reset, not from m_BatchBuffer.
DatasetPtr DataSourcesConverters::getDataSet() {
  reset();
  if (m_Loader) return m_Loader->getDataSet();
  return m_BatchBuffer;
}

DatasetPtr DataSourcesConverters::getDataSet(std::int64_t classIndex) {
  auto d = getDataSet();
  if (d) d->setClassIndex(classIndex);
  return d;
}

// With neither a loader nor a buffer, the result is an empty InstancesDataset.
DatasetPtr DataSourcesConverters::getStructure() {
  if (m_Loader) return m_Loader->getStructure();
  auto header = std::make_shared<InstancesDataset>();
  if (m_BatchBuffer) header->instances(*m_BatchBuffer, 0);
  return header;
}

DatasetPtr DataSourcesConverters::getStructure(std::int64_t classIndex) {
  auto d = getStructure();
  if (d) d->setClassIndex(classIndex);
  return d;
}

// In incremental mode one row is read ahead into m_IncrementalBuffer so that the answer is exact;
// nextElement hands that row out first.
bool DataSourcesConverters::hasMoreElements() {
  if (m_Incremental) {
    if (m_IncrementalBuffer) return true;
    if (!m_Loader) return false;
    m_IncrementalBuffer = m_Loader->getNextInstance();
    return m_IncrementalBuffer.has_value();
  }
  return m_BatchBuffer && m_BatchCounter < m_BatchBuffer->numInstances();
}

std::optional<Instance> DataSourcesConverters::nextElement() {
  if (m_Incremental) {
    if (m_IncrementalBuffer) {
      // Moving out of an optional leaves it holding a moved-from value, so the reset is needed to
      // mark the buffer empty.
      auto row = std::move(m_IncrementalBuffer);
      m_IncrementalBuffer.reset();
      return row;
    }
    return m_Loader ? m_Loader->getNextInstance() : std::nullopt;
  }
  if (!m_BatchBuffer || m_BatchCounter >= m_BatchBuffer->numInstances()) return std::nullopt;
  Instance row = m_BatchBuffer->instance(m_BatchCounter++);
  row.setOwnedDataset(m_BatchBuffer);  // the row may outlive this source and its buffer
  return row;
}

// Attaches the given structure instead of the batch buffer, when both the row and the structure
// exist.
std::optional<Instance> DataSourcesConverters::nextElement(const DatasetPtr& structure) {
  auto row = nextElement();
  if (row && structure) row->setOwnedDataset(structure);
  return row;
}

// A one-shot read through a temporary source that is dropped on return.
DatasetPtr DataSourcesConverters::read(const std::string& location) {
  DataSourcesConverters source;
  source.dataSource(location);
  return source.getDataSet();
}

DatasetPtr DataSourcesConverters::readStream(const fs::path& file) {
  DataSourcesConverters source;
  source.dataSourceStream(file);
  return source.getDataSet();
}

// The saver is chosen by extension, and a stream target set earlier is dropped.
void DataSourcesConverters::dataSink(const std::string& path) {
  m_Stream.reset();
  if (isVelto(path))
    m_Saver = std::make_unique<VeltoSaver>();
  else
    m_Saver = getSaverForFile(path);
  if (m_Saver) m_Saver->setFile(fs::path(path));
}

void DataSourcesConverters::dataSinkSaver(std::unique_ptr<Saver> saver) {
  m_Saver = std::move(saver);
  m_Stream.reset();
}

void DataSourcesConverters::dataSinkStream(const fs::path& file) {
  m_Saver.reset();
  m_Stream = file;
}

// With a file saver, success means the batch file really committed; any other saver counts any
// non-null data as success; a stream target succeeds when its atomic commit succeeds.
bool DataSourcesConverters::write(DatasetPtr data) {
  if (m_Saver) {
    const bool haveData = data != nullptr;
    m_Saver->setInstances(std::move(data));
    m_Saver->writeBatch();
    // A file saver without a writable file only shows the data: not a success.
    if (auto* fileSaver = dynamic_cast<AbstractFileSaver*>(m_Saver.get())) return fileSaver->batchWritten();
    return haveData;
  }
  if (m_Stream && data) {
    AtomicFileWriter writer(*m_Stream);
    writer.write(data->toString());
    if (writer.commit()) return true;
    runAlert("Output File", "Error creating the File.");
    return false;
  }
  // Nothing can take the data: say so rather than report success.
  runAlert("Output File", "No saver is available for this kind of file; nothing was written.");
  return false;
}

bool DataSourcesConverters::write(const std::string& path, DatasetPtr data) {
  dataSink(path);
  return write(std::move(data));
}

bool DataSourcesConverters::writeSaver(std::unique_ptr<Saver> saver, DatasetPtr data) {
  dataSinkSaver(std::move(saver));
  return write(std::move(data));
}

bool DataSourcesConverters::writeStream(const fs::path& file, DatasetPtr data) {
  dataSinkStream(file);
  return write(std::move(data));
}

// ------------------------------------------------------------------ registry

std::unique_ptr<WorkbenchObject> DataSourcesConverters::getConverterForExtension(const std::string& extension,
                                                                                 const ConverterTable& table) {
  // Keys are matched exactly, so callers pass lowercased extensions that include the dot.
  auto it = table.find(extension);
  if (it == table.end()) return nullptr;
  return ClassRegistry::sharedRegistry().create(it->second);
}

std::unique_ptr<WorkbenchObject> DataSourcesConverters::getConverterForFile(const std::string& fileName,
                                                                            const ConverterTable& table) {
  // For data.csv.gz the last dot is at 8, so .gz is tried first; if it has no entry, the search
  // goes back from 7 to the dot at 4 and tries .csv.gz. For a name that is just .gz, before equals
  // dot, so there is no second try.
  const auto dot = fileName.rfind('.');
  if (dot == std::string::npos) return nullptr;
  std::string extension = text::asciiLower(fileName.substr(dot));
  auto result = getConverterForExtension(extension, table);
  if (!result && extension == ".gz") {
    const auto before = fileName.rfind('.', dot == 0 ? 0 : dot - 1);
    if (before != std::string::npos && before < dot)
      result = getConverterForExtension(text::asciiLower(fileName.substr(before)), table);
  }
  return result;
}

namespace {
// Ownership passes on only when the cast works; otherwise the object is destroyed when the
// argument goes out of scope.
template <class T>
std::unique_ptr<T> as(std::unique_ptr<WorkbenchObject> object) {
  if (auto* typed = dynamic_cast<T*>(object.get())) {
    object.release();
    return std::unique_ptr<T>(typed);
  }
  return nullptr;
}
}  // namespace

std::unique_ptr<Loader> DataSourcesConverters::getLoaderForFile(const std::string& fileName) const {
  return as<Loader>(getConverterForFile(fileName, m_FileLoaders));
}
std::unique_ptr<Loader> DataSourcesConverters::getLoaderForExtension(const std::string& extension) const {
  return as<Loader>(getConverterForExtension(extension, m_FileLoaders));
}
std::unique_ptr<Saver> DataSourcesConverters::getSaverForFile(const std::string& fileName) const {
  return as<Saver>(getConverterForFile(fileName, m_FileSavers));
}
std::unique_ptr<Saver> DataSourcesConverters::getSaverForExtension(const std::string& extension) const {
  return as<Saver>(getConverterForExtension(extension, m_FileSavers));
}

// The set removes duplicates and sorts the class names.
std::vector<std::string> DataSourcesConverters::getConverters(const ConverterTable& table) {
  std::set<std::string> names;
  for (const auto& [ext, name] : table) names.insert(name);
  return {names.begin(), names.end()};
}

// Separators are commas, semicolons and tabs, and empty parts are dropped: "A,,B;C" gives A, B and
// C. Spaces are kept as part of a name.
DataSourcesConverters::ConverterTable DataSourcesConverters::getFileConverters(const std::string& classnames,
                                                                               const std::vector<std::string>& intf) {
  std::vector<std::string> names;
  std::string current;
  for (char c : classnames) {
    if (c == ',' || c == ';' || c == '\t') {
      if (!current.empty()) names.push_back(current);
      current.clear();
    } else {
      current += c;
    }
  }
  if (!current.empty()) names.push_back(current);
  return getFileConvertersArray(names, intf);
}

// intf is ignored. A class is checked as a Loader before an AbstractFileSaver, a name the registry
// cannot create gives no extensions, and a later class replaces an earlier one for the same
// extension.
DataSourcesConverters::ConverterTable DataSourcesConverters::getFileConvertersArray(
    const std::vector<std::string>& classnames, const std::vector<std::string>& /*intf*/) {
  ConverterTable table;
  for (const auto& name : classnames) {
    auto object = ClassRegistry::sharedRegistry().create(name);
    std::vector<std::string> extensions;
    if (auto* loader = dynamic_cast<Loader*>(object.get()))
      extensions = loader->getFileExtensions();
    else if (auto* saver = dynamic_cast<AbstractFileSaver*>(object.get()))
      extensions = saver->getFileExtensions();
    for (const auto& ext : extensions) table[ext] = name;
  }
  return table;
}

// A name matches only if it is exactly one of the comma-separated entries.
bool DataSourcesConverters::isCoreFileLoader(const std::string& classname) {
  const auto names = text::split(CORE_FILE_LOADERS, ',');
  return std::find(names.begin(), names.end(), classname) != names.end();
}

bool DataSourcesConverters::isCoreFileSaver(const std::string& classname) {
  const auto names = text::split(CORE_FILE_SAVERS, ',');
  return std::find(names.begin(), names.end(), classname) != names.end();
}

// ------------------------------------------------------------ field readers

namespace {
bool isFieldSeparator(char c) { return c == ',' || c == ';' || c == '\t'; }
}  // namespace

// A run of separators counts as one, so "a,,b" yields a and then b. TT_EOL is only ever set here,
// never cleared.
bool DataSourcesConverters::getFirstToken(std::string_view line, std::size_t& pos) {
  while (pos < line.size() && line[pos] == ' ') ++pos;
  const std::size_t start = pos;
  while (pos < line.size() && !isFieldSeparator(line[pos])) ++pos;
  const std::string_view token = text::trim(line.substr(start, pos - start));
  TT_WORD = !token.empty();
  if (TT_WORD) firstToken = std::string(token);
  if (pos >= line.size())
    TT_EOL = true;
  else
    while (pos < line.size() && isFieldSeparator(line[pos])) ++pos;
  return TT_WORD;
}

// At a separator the whole run of separators is stored in TT_TYPE and false is returned, with pos
// past the run. TT_TYPE changes to "?" for a ? token and otherwise keeps its old value.
bool DataSourcesConverters::getToken(std::string_view line, std::size_t& pos) {
  while (pos < line.size() && line[pos] == ' ') ++pos;
  if (pos >= line.size()) {
    TT_EOL = true;
    return false;
  }
  const std::size_t start = pos;
  while (pos < line.size() && !isFieldSeparator(line[pos])) ++pos;
  const std::string_view token = line.substr(start, pos - start);
  if (token.empty()) {
    const std::size_t runStart = pos;
    while (pos < line.size() && isFieldSeparator(line[pos])) ++pos;
    TT_TYPE = std::string(line.substr(runStart, pos - runStart));
    TT_WORD = false;
    return false;
  }
  TT_WORD = true;
  if (token == "?") TT_TYPE = "?";
  firstToken = std::string(token);
  while (pos < line.size() && isFieldSeparator(line[pos])) ++pos;
  return true;
}

}  // namespace velto
