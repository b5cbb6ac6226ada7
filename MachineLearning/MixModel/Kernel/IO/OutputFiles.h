#pragma once
// The 52 report files of a clustering run, written into a folder the caller gives.
#include <array>
#include <fstream>
#include <iosfwd>
#include <memory>
#include <string>
#include <vector>

#include "MachineLearning/MixModel/Kernel/IO/Output.h"

namespace MixKernel {
class ClusteringInput;
class ClusteringMain;
}  // namespace MixKernel

// The run's error state reported by the error files: the error of each model
// output and of each of its criteria.
class CondExe {
 public:
  CondExe(const MixKernel::ClusteringInput* input, const MixKernel::ClusteringOutput* output);
  virtual ~CondExe() = default;
  void writeModelErrors(std::ostream& out) const;
  void writeCriterionErrors(std::ostream& out, MixKernel::Int64 criterionPosition) const;
  const MixKernel::Exception& getRunError() const { return *runError_; }

 private:
  std::vector<MixKernel::Int64> nbClusters_;
  std::vector<MixKernel::CriterionName> criteria_;
  std::vector<MixKernel::ModelName> modelTypes_;
  MixKernel::Int64 nbStrategy_ = 1;
  std::vector<MixKernel::ExceptionSlot> modelErrors_;
  std::vector<std::vector<MixKernel::ExceptionSlot>> criterionErrors_;
  MixKernel::ExceptionSlot runError_;
};

namespace MixKernel {

class ClusteringOutputWriter {
 public:
  ClusteringOutputWriter(const ClusteringInput* input, const ClusteringOutput* output, const ClusteringMain* driver);
  void writeFiles(std::array<std::ofstream, 52>& streams) const;

 private:
  Int64 nbModelOutput_;
  Int64 nbSuccessful_;
  std::unique_ptr<CondExe> condExe_;
  std::vector<const ClusteringModelOutput*> leading_;
  std::vector<const ClusteringModelOutput*> successful_;
  std::vector<CriterionName> criteria_;
  Int64 nbSample_;
  const ClusteringInput* input_;
  const ClusteringOutput* output_;
  const ClusteringMain* driver_;
};

class OutputFileSet {
 public:
  // Creates or empties the 52 files in `folder`; input error 55 when one cannot be created.
  OutputFileSet(const ClusteringOutputWriter* writer, const std::string& folder);
  std::array<std::ofstream, 52>& streams() { return streams_; }
  const ClusteringOutputWriter* writer() const { return writer_; }
  static std::string fileName(Int64 index);

 private:
  Int64 nbFiles_ = 52;
  const ClusteringOutputWriter* writer_;
  std::array<std::ofstream, 52> streams_;
};

std::unique_ptr<ClusteringOutputWriter> writeClusteringOutputFiles(const ClusteringInput* input,
                                                                   const ClusteringOutput* output,
                                                                   const ClusteringMain* driver);
void writeClusteringOutputFiles(const ClusteringOutputWriter& writer, std::array<std::ofstream, 52>& streams);
void closeOutputFileStreams(OutputFileSet& files);

}  // namespace MixKernel
