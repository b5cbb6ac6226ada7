/*
 * Declares the pieces of dataset input and output. Loaders read a file into an InstancesDataset,
 * either whole or row by row. Savers write one out, whole or row by row, through an
 * AtomicFileWriter. DataSourcesConverters maps file extensions to loader and saver class names and
 * holds the loader or saver in use. Loaders and savers each record a retrieval mode, NONE, BATCH
 * or INCREMENTAL, and the shared incremental writer reports mixed modes as an error. File savers
 * share the format-independent writing and supply only their header, row and batch texts and the
 * titles of their alerts.
 */
#pragma once
// Loaders and savers of datasets, and the data source and sink that choose
// one by a file's extension.
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "MachineLearning/base/OptionHandler.h"
#include "MachineLearning/base/Utilities.h"
#include "MachineLearning/datasets/InstancesDataset.h"

namespace velto {

// The failure a loader raises after its alert; it ends the caller's action.
class LoaderFailure : public NamedException {
 public:
  // Takes no arguments, so every LoaderFailure carries the same two fixed texts; what actually
  // went wrong must be put in the alert raised before it.
  LoaderFailure()
      : NamedException("Big DataBase or incoming/Transaction Parsing Error", "Error processing base or transaction files") {}
};

using DatasetPtr = std::shared_ptr<InstancesDataset>;

// Every virtual here except className has a do-nothing default that returns null, none or an empty
// list. A subclass can therefore override only the retrieval style it supports, and the other
// calls report no data instead of failing.
class Loader : public OptionHandler {
 public:
  // Saver and DataSourcesConverters declare the same three numbers, so a retrieval mode can pass
  // between them as a plain integer.
  static constexpr std::int64_t NONE = 0;
  static constexpr std::int64_t BATCH = 1;
  static constexpr std::int64_t INCREMENTAL = 2;

  virtual void reset() {}
  virtual void setSource(const std::filesystem::path& /*file*/) {}
  virtual DatasetPtr getStructure() { return nullptr; }
  virtual DatasetPtr getDataSet() { return nullptr; }
  // The next row (attached to the loader's header), none at the end.
  virtual std::optional<Instance> getNextInstance() { return std::nullopt; }
  virtual std::vector<std::string> getFileExtensions() const { return {}; }
  virtual std::string className() const = 0;
};

class AbstractLoader : public Loader {
 public:
  void setRetrieval(std::int64_t mode) { m_retrieval = mode; }
  std::int64_t getRetrieval() const { return m_retrieval; }
  void reset() override { m_retrieval = NONE; }
  void setSource(const std::filesystem::path& file) override;

 protected:
  // Starts at NONE, is changed only through setRetrieval, and returns to NONE on reset.
  std::int64_t m_retrieval = NONE;
};

class AbstractFileLoader : public AbstractLoader {
 public:
  std::filesystem::path retrieveFile() const { return m_File; }
  virtual void setFile(const std::filesystem::path& file);
  void reset() override;
  void setSource(const std::filesystem::path& file) override;
  virtual std::string getFileExtension() const { return FILE_EXTENSION; }
  // Wraps the single extension, so a subclass that overrides getFileExtension changes this list
  // too.
  std::vector<std::string> getFileExtensions() const override { return {getFileExtension()}; }
  static std::string makeOptionsStr(const Loader& loader);
  static void runFileLoader(AbstractFileLoader& loader, const OptionArray& options);

 protected:
  // A per-object value rather than a static one, so each loader subclass can hold its own
  // extension while sharing getFileExtension.
  std::string FILE_EXTENSION = ".velto";
  std::string m_File;
  DatasetPtr m_structure;
  std::optional<std::filesystem::path> m_sourceFile;
};

// Writes a text to a temporary file beside the destination and renames it
// over the destination when done, so an existing file is replaced only by a
// complete one.
class AtomicFileWriter {
 public:
  explicit AtomicFileWriter(std::filesystem::path destination);
  ~AtomicFileWriter();  // an unfinished write is discarded
  // Copying is deleted because each writer owns one open stream and one temporary file, which only
  // that writer may rename or remove.
  AtomicFileWriter(const AtomicFileWriter&) = delete;
  AtomicFileWriter& operator=(const AtomicFileWriter&) = delete;
  // Turns false as soon as the stream fails to open or a write fails, so a caller can stop early
  // instead of learning of the failure only at commit.
  bool ok() const { return out_.is_open() && out_.good(); }
  // Does not check the stream itself; a failed write shows only in ok or in the result of commit.
  void write(std::string_view text) { out_ << text; }
  // Flushes and renames; false (nothing replaced) when writing failed.
  bool commit();
  void discard();

 private:
  std::filesystem::path destination_;
  // Sits beside destination_, so the final rename stays within one directory.
  std::filesystem::path temporary_;
  std::ofstream out_;
};

class Saver : public OptionHandler {
 public:
  // WRITE to STRUCTURE_READY share numbers with the retrieval modes below: WRITE and NONE are both
  // 0, and WAIT and BATCH are both 1. Compare a write mode only with the first group and a
  // retrieval only with the second.
  static constexpr std::int64_t WRITE = 0;
  static constexpr std::int64_t WAIT = 1;
  static constexpr std::int64_t CANCEL = 2;
  static constexpr std::int64_t STRUCTURE_READY = 3;
  static constexpr std::int64_t NONE = 0;
  static constexpr std::int64_t BATCH = 1;
  static constexpr std::int64_t INCREMENTAL = 2;

  virtual void resetOptions();
  virtual void resetStructure();
  void setRetrieval(std::int64_t mode) { m_retrieval = mode; }
  std::int64_t getRetrieval() const { return m_retrieval; }
  void setWriteMode(std::int64_t mode) { m_writeMode = mode; }
  std::int64_t getWriteMode() const { return m_writeMode; }
  virtual void setInstances(DatasetPtr instances);
  DatasetPtr getInstances() const { return m_instances; }
  virtual std::int64_t setStructure(DatasetPtr headerInfo);
  virtual void cancel();
  // Returns false after an alert when the row could not be written.
  virtual void writeIncremental(const Instance* inst);
  virtual void writeBatch() {}
  virtual void setFile(const std::optional<std::filesystem::path>& file);
  virtual std::string getFileExtension() const { return ""; }
  virtual std::string className() const = 0;

 protected:
  // Subclasses override only this title to change the heading of the shared structure-conflict
  // alert.
  virtual const char* structureConflictTitle() const { return "Input or Output Error"; }

  DatasetPtr m_instances;
  std::int64_t m_retrieval = NONE;
  std::int64_t m_writeMode = WAIT;
};

// Holds the output path and the AtomicFileWriter for it, and does the format-independent work in
// writeIncrementalWith and writeBatchWith. A format subclass supplies the header, row and batch
// texts, the no-destination display and its own alert titles.
class AbstractFileSaver : public Saver {
 public:
  void resetOptions() override;
  void setFile(const std::optional<std::filesystem::path>& file) override;
  void setDestination(const std::filesystem::path& file);
  std::optional<std::filesystem::path> retrieveFile() const { return m_outputFile; }
  // Returns a non-owning pointer, valid only until m_writer is reset or replaced or the saver is
  // destroyed.
  AtomicFileWriter* getWriter() const { return m_writer.get(); }
  // Destroying the writer discards any write that was not committed, so an existing destination
  // file stays as it was.
  void resetWriter() { m_writer.reset(); }
  std::string getFileExtension() const override { return FILE_EXTENSION; }
  // This is not an override, since Saver declares no getFileExtensions. It follows
  // setFileExtension exactly as getFileExtension does.
  std::vector<std::string> getFileExtensions() const { return {FILE_EXTENSION}; }
  // Changes both the single extension and the one-element list, because both read FILE_EXTENSION.
  void setFileExtension(const std::string& ext) { FILE_EXTENSION = ext; }
  void setFilePrefix(const std::string& prefix) { m_prefix = prefix; }
  const std::string& filePrefix() const { return m_prefix; }
  void setDir(const std::string& dir) { m_dir = dir; }
  const std::string& retrieveDir() const { return m_dir; }
  void setDirAndPrefix(const std::string& relationName, const std::string& add);
  void cancel() override;
  // Whether the last writeBatch put the whole dataset into its file.
  bool batchWritten() const { return m_batchWritten; }

  std::vector<Option> listOptions() const override;
  void setOptions(OptionArray& options) override;
  OptionArray getOptions() const override;
  static std::string makeOptionStr(const AbstractFileSaver& saver);
  static void runFileSaver(AbstractFileSaver& saver, const OptionArray& options);

 protected:
  const char* structureConflictTitle() const override { return "Saving File Error"; }
  // Incremental writing shared by the savers; the texts differ per format.
  struct IncrementalTexts {
    const char* errorTitle;       // mixed modes, missing structure
    const char* headerAlertTitle;  // header shown without a file
    const char* rowAlertTitle;     // row shown without a file
  };
  void writeIncrementalWith(const Instance* inst, const IncrementalTexts& texts);
  void writeBatchWith(const char* errorTitle);
  virtual std::string headerText() const = 0;
  virtual std::string rowText(const Instance& inst) const = 0;
  virtual std::string batchText() const = 0;
  virtual void showWithoutDestination(const std::string& batch) = 0;

  std::optional<std::filesystem::path> m_outputFile;
  std::unique_ptr<AtomicFileWriter> m_writer;
  std::string FILE_EXTENSION = ".velto";
  std::string m_prefix;
  std::string m_dir;
  std::int64_t m_incrementalCounter = 0;
  // Read through batchWritten. It starts false, so a saver that never wrote a batch reports
  // nothing written.
  bool m_batchWritten = false;
};

// The data source and data sink.
class DataSourcesConverters {
 public:
  static constexpr std::int64_t NONE = 0;
  static constexpr std::int64_t BATCH = 1;
  static constexpr std::int64_t INCREMENTAL = 2;
  inline static const std::string FILE_EXTENSION = ".velto";
  inline static const std::string FILE_EXTENSION_COMPRESSED = ".velto.gz";
  // Each side's core class names are held as one comma-separated string.
  inline static const std::string CORE_FILE_LOADERS = "VeltoLoader,C45Loader,CSVLoader,XMLDatasetLoader";
  inline static const std::string CORE_FILE_SAVERS = "VeltoSaver,C45Saver,CSVSaver,XMLDatasetSaver";
  using ConverterTable = std::map<std::string, std::string>;  // extension -> class name

  DataSourcesConverters();

  // Source side.
  void dataSource(const std::string& location);
  void dataSourceInstances(DatasetPtr dataset);
  void dataSourceLoader(std::unique_ptr<Loader> loader);
  void dataSourceStream(const std::filesystem::path& file);
  void initBatchBuffer();
  static bool isVelto(const std::string& location);
  bool isIncremental() const { return m_Incremental; }
  // Returns a non-owning view of m_Loader, valid only until a new loader replaces it or this
  // object is destroyed.
  Loader* getLoader() const { return m_Loader.get(); }
  void reset();
  DatasetPtr getDataSet();
  DatasetPtr getDataSet(std::int64_t classIndex);
  DatasetPtr getStructure();
  DatasetPtr getStructure(std::int64_t classIndex);
  bool hasMoreElements();
  std::optional<Instance> nextElement();
  std::optional<Instance> nextElement(const DatasetPtr& structure);
  static DatasetPtr read(const std::string& location);
  static DatasetPtr readStream(const std::filesystem::path& file);

  // Sink side.
  void dataSink(const std::string& path);
  void dataSinkSaver(std::unique_ptr<Saver> saver);
  void dataSinkStream(const std::filesystem::path& file);
  // False (after an alert) when nothing could be written.
  bool write(DatasetPtr data);
  bool write(const std::string& path, DatasetPtr data);
  bool writeSaver(std::unique_ptr<Saver> saver, DatasetPtr data);
  bool writeStream(const std::filesystem::path& file, DatasetPtr data);
  // Returns a non-owning view of m_Saver, valid only until a new saver replaces it or this object
  // is destroyed.
  Saver* getSaver() const { return m_Saver.get(); }

  // Registry.
  static std::unique_ptr<WorkbenchObject> getConverterForExtension(const std::string& extension,
                                                                   const ConverterTable& table);
  static std::unique_ptr<WorkbenchObject> getConverterForFile(const std::string& fileName, const ConverterTable& table);
  std::unique_ptr<Loader> getLoaderForFile(const std::string& fileName) const;
  std::unique_ptr<Loader> getLoaderForExtension(const std::string& extension) const;
  std::unique_ptr<Saver> getSaverForFile(const std::string& fileName) const;
  std::unique_ptr<Saver> getSaverForExtension(const std::string& extension) const;
  // Both lists read this object's own tables, so they reflect the last setFileLoaders or
  // setFileSavers call.
  std::vector<std::string> getFileLoaders() const { return getConverters(m_FileLoaders); }
  std::vector<std::string> getFileSavers() const { return getConverters(m_FileSavers); }
  static std::vector<std::string> getConverters(const ConverterTable& table);
  static ConverterTable getFileConverters(const std::string& classnames, const std::vector<std::string>& intf);
  static ConverterTable getFileConvertersArray(const std::vector<std::string>& classnames,
                                               const std::vector<std::string>& intf);
  static bool isCoreFileLoader(const std::string& classname);
  static bool isCoreFileSaver(const std::string& classname);
  // The table is taken by value and moved in, so a caller passing a temporary gives it up without
  // a copy.
  void setFileLoaders(ConverterTable table) { m_FileLoaders = std::move(table); }
  void setFileSavers(ConverterTable table) { m_FileSavers = std::move(table); }

  // Field readers over one line ("," ";" and tab separate fields).
  bool getFirstToken(std::string_view line, std::size_t& pos);
  // The position is passed by reference, so a line is scanned by calling getFirstToken and then
  // getToken repeatedly from where the last call stopped.
  bool getToken(std::string_view line, std::size_t& pos);
  // Filled by the token readers instead of being returned; read these right after each
  // getFirstToken or getToken call.
  bool TT_WORD = false;
  bool TT_EOL = false;
  std::string TT_TYPE;
  std::string firstToken;

 private:
  std::string m_File;
  std::string m_URL;
  // Reported by isIncremental.
  bool m_Incremental = false;
  std::int64_t m_BatchCounter = 0;
  std::optional<Instance> m_IncrementalBuffer;
  DatasetPtr m_BatchBuffer;
  std::unique_ptr<Loader> m_Loader;
  std::unique_ptr<Saver> m_Saver;
  std::optional<std::filesystem::path> m_Stream;
  // Holds one class name per extension, since a std::map keeps one value per key; this applies to
  // both tables.
  ConverterTable m_FileLoaders;
  ConverterTable m_FileSavers;
};

// The whole content of a file (UTF-8 text); none when it cannot be read.
std::optional<std::string> readTextFile(const std::filesystem::path& path);

// Registers the loader and saver classes of this module with the class registry.
void registerDatasetClasses();

}  // namespace velto
