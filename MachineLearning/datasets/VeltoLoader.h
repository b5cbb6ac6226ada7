#pragma once
// Reads datasets in the own text format, whole or row by row.
#include <memory>
#include <optional>

#include "MachineLearning/datasets/Converters.h"
#include "MachineLearning/datasets/TextScanner.h"

namespace velto {

class VeltoLoader : public AbstractFileLoader {
 public:
  inline static const std::string FILE_EXTENSION_COMPRESSED = ".velto.gz";

  VeltoLoader() = default;
  std::string className() const override { return "VeltoLoader"; }
  static std::string globalInfo() {
    return "Reads a source that is in Velto (variable dataset file format) format. ";
  }
  static std::string getFileDescription() { return "Velto data files"; }
  std::string getFileExtension() const override { return ".velto"; }
  std::vector<std::string> getFileExtensions() const override { return {".velto", FILE_EXTENSION_COMPRESSED}; }

  // Opens a file; raises LoaderFailure (after an alert) when it cannot be read.
  void setSourceFile(const std::filesystem::path& path);
  void setSourceStream(const std::filesystem::path& path);
  void setFile(const std::filesystem::path& file) override;
  void setSource(const std::filesystem::path& file) override;
  void reset() override;
  DatasetPtr getStructure() override;
  DatasetPtr getDataSet() override;
  std::optional<Instance> getNextInstance() override;

 private:
  std::unique_ptr<TextScanner> m_sourceReader;
  DatasetPtr m_batch;  // the dataset a batch read handed out
};

}  // namespace velto
