/*
 * Writes the report files of a clustering run. CondExe copies, at construction, the error of each
 * model output, the error of each listed criterion, and the run error; ClusteringOutputWriter
 * keeps pointers to the run's model outputs; OutputFileSet opens the 52 files in a folder.
 * closeOutputFileStreams then calls writeFiles on those streams and closes them, so the writer and
 * the input, output and driver it points to must outlive that call. writeFiles puts nine files per
 * criterion at index 9*c+kind and the run-wide files from index 45.
 */
#include "MachineLearning/MixModel/Kernel/IO/OutputFiles.h"

#include <iostream>

#include "MachineLearning/MixModel/Clustering/ClusteringMain.h"

using MixKernel::Int64;

namespace {
constexpr const char* kSourceName = "MachineLearning/MixModel/Kernel/IO/OutputFiles";
}

CondExe::CondExe(const MixKernel::ClusteringInput* input, const MixKernel::ClusteringOutput* output) {
  // Needs a non-null input and output, at least one model output and at least one model type;
  // otherwise other error 6.
  if (!input || !output || output->getNbModelOutput() <= 0 || input->getModelTypes().empty())
    MIXKERNEL_THROW(OtherException, 6);
  nbClusters_ = input->getNbClusters();
  criteria_ = input->getCriterionList();
  for (const auto& t : input->getModelTypes()) modelTypes_.push_back(t->getModelName());
  // Each slot reports the error stored on the model output (its "No error" when it succeeded).
  for (Int64 i = 0; i < output->getNbModelOutput(); ++i) {
    const auto* modelOutput = output->getModelOutput(i);
    // An empty slot is reported as no error.
    modelErrors_.push_back(modelOutput ? modelOutput->getError().clone() : MixKernel::noErrorException.clone());
  }
  for (MixKernel::CriterionName c : criteria_) {
    std::vector<MixKernel::ExceptionSlot> slots;
    for (Int64 i = 0; i < output->getNbModelOutput(); ++i) {
      const auto* modelOutput = output->getModelOutput(i);
      // Codes outside 0 to 3 have no criterion slot on a model output, so their entries report no
      // error.
      if (modelOutput && c >= 0 && c <= 3)
        slots.push_back(modelOutput->getCriterionOutput(c).getError().clone());
      else
        slots.push_back(MixKernel::noErrorException.clone());
    }
    criterionErrors_.push_back(std::move(slots));
  }
  // The run fails with other error 9 only when every model output failed or is empty.
  if (output->anyModelWithoutError()) MixKernel::cloneNoError(runError_);
  else runError_ = MixKernel::OtherException(9).clone();
}

void CondExe::writeModelErrors(std::ostream& out) const {
  for (const auto& e : modelErrors_) out << e->what() << std::endl;
}

void CondExe::writeCriterionErrors(std::ostream& out, Int64 criterionPosition) const {
  // The position is an index into the criterion list, not a criterion code; at throws
  // std::out_of_range past its end.
  for (const auto& e : criterionErrors_.at(static_cast<std::size_t>(criterionPosition))) out << e->what() << std::endl;
}

namespace MixKernel {
namespace {

constexpr std::array<const char*, 5> kPrefixes = {"/VeltoGMBIC", "/VeltoGMCV", "/VeltoGMICL", "/VeltoGMNEC",
                                                  "/VeltoGMDCV"};
// The suffix order is the kind index used by writeFiles: 0 standard, 1 numeric standard, 2 labels,
// and so on to 8.
constexpr std::array<const char*, 9> kSuffixes = {"standard.txt",   "numericStandard.txt",
                                                  "label.txt",      "parameter.txt",
                                                  "posteriorProbabilities.txt", "partition.txt",
                                                  "likelihood.txt", "Error.txt",
                                                  "numericLikelihood.txt"};
constexpr std::array<const char*, 7> kRunFiles = {"/VeltoGMComplete.txt",           "/VeltoGMNumericComplete.txt",
                                                  "/VeltoGMCVlabelClassification.txt", "/VeltoGMerrorMixKernel.txt",
                                                  "/VeltoGMerrorModel.txt",         "/VeltoGMDCVinfo.txt",
                                                  "/VeltoGMDCVnumericInfo.txt"};

const std::string kDashes46(46, '-');
const std::string kDashes49(49, '-');

void writeKLine(std::ostream& out, Int64 K) {
  // A parameter written in hexadecimal leaves its stream in that base; counts stay decimal.
  out << "\t\tNumber of Clusters : " << std::dec << K << std::endl;
  out << "\t\t------------------" << std::endl << std::endl;
}
}  // namespace

std::string OutputFileSet::fileName(Int64 index) {
  // Indices 0 to 44 combine a criterion prefix and a kind suffix; for example 13 gives 13/9 = 1
  // and 13%9 = 4, the second prefix with the fifth suffix, and 45 to 51 name the run-wide files.
  if (index < 45) return std::string(kPrefixes[index / 9]) + kSuffixes[index % 9];
  return kRunFiles[static_cast<std::size_t>(index - 45)];
}

OutputFileSet::OutputFileSet(const ClusteringOutputWriter* writer, const std::string& folder) : writer_(writer) {
  bool failed = false;
  for (Int64 i = 0; i < nbFiles_; ++i) {
    auto& stream = streams_[static_cast<std::size_t>(i)];
    // trunc empties a file that already exists.
    stream.open(folder + fileName(i), std::ios::out | std::ios::trunc);
    // A failed open does not stop the loop; the error is raised once after all files were tried,
    // and the streams already open are closed when the member array is destroyed.
    if (!stream) failed = true;
    stream.setf(std::ios::fixed, std::ios::floatfield);
  }
  if (failed) MIXKERNEL_THROW(InputException, 55);
}

ClusteringOutputWriter::ClusteringOutputWriter(const ClusteringInput* input, const ClusteringOutput* output,
                                               const ClusteringMain* driver)
    : nbModelOutput_(output ? output->getNbModelOutput() : 0),
      nbSuccessful_(output ? output->countModelsWithoutError() : 0),
      condExe_(std::make_unique<CondExe>(input, output)),
      nbSample_(input->getNbSample()),
      input_(input),
      output_(output),
      driver_(driver) {
  if (!driver) MIXKERNEL_THROW(OtherException, 1);
  // leading_ takes the first nbSuccessful_ outputs by position, which after sorting by a criterion
  // are the error-free ones, since failed and empty outputs sort last; writeFiles still skips any
  // with an error.
  for (Int64 i = 0; i < nbSuccessful_; ++i) leading_.push_back(output->getModelOutput(i));
  for (Int64 i = 0; i < nbModelOutput_; ++i) {
    const auto* o = output->getModelOutput(i);
    if (o && !o->hasError()) successful_.push_back(o);
  }
  criteria_ = input->getCriterionList();
}

void ClusteringOutputWriter::writeFiles(std::array<std::ofstream, 52>& s) const {
  const double sampleFigure = input_->getData()->getWeightTotal();
  std::ostringstream strategyText;
  input_->getStrategy().print(strategyText);
  const auto stream = [&s](CriterionName c, Int64 kind) -> std::ofstream& {
    // Maps a criterion and a file kind to its stream; for example criterion 2 and kind 4 give
    // s[22].
    return s[static_cast<std::size_t>(9 * c + kind)];
  };
  // Finds the driver's models with the same model name and cluster count as the output's parameter
  // description, so it may only be called for error-free outputs.
  const auto matching = [this](const ModelOutput& o) {
    std::vector<Model*> models;
    const auto& description = *o.getParameterDescription();
    for (const auto& m : driver_->getModels())
      if (m->getModelType().getModelName() == description.getModelType().getModelName() &&
          m->getNbCluster() == description.getNbCluster())
        models.push_back(m.get());
    return models;
  };
  // Flag 1 is passed for the text reports and 0 for the numeric and parameter files.
  const auto parameterText = [](const ModelOutput& o, std::ostream& out, int flag) {
    o.getParameterDescription()->getParameter()->write(out, flag);
  };
  const auto header = [&](std::ostream& out, const ModelOutput& o) {
    out << strategyText.str() << "\n";
    writeKLine(out, o.getNbCluster());
    o.getParameterDescription()->getModelType().print(out);
  };
  // Only codes 0 to 3 have criterion slots, so other listed criteria get no per-criterion reports.
  const auto validCriteria = [this]() {
    std::vector<CriterionName> list;
    for (CriterionName c : criteria_)
      if (c >= 0 && c <= 3) list.push_back(c);
    return list;
  }();

  for (const auto* o : leading_) {
    if (o->hasError()) continue;
    for (CriterionName c : validCriteria) {
      auto& out = stream(c, 0);
      out << kDashes46 << "\n" << "    General Mixed Models Standard Output      \n" << kDashes46 << "\n" << "\n";
      out << "Number of samples : " << sampleFigure << std::endl << std::endl;
      o->getCriterionOutput(c).editType(out);
      header(out, *o);
      o->getCriterionOutput(c).editValue(out, false);
      parameterText(*o, out, 1);

      auto& numeric = stream(c, 1);
      numeric << std::dec << nbModelOutput_ << std::endl << std::endl;
      numeric << o->getModelType().getModelName() << std::endl << std::endl;
      numeric << input_->getStrategy().getStrategyInit().getStrategyInitName() << std::endl << std::endl;
      o->getCriterionOutput(c).editValue(numeric, false);
      parameterText(*o, numeric, 0);

      // Every matching model adds its own block, so two models of the same name and cluster count
      // both appear.
      for (Model* m : matching(*o)) ProbaOutput(m).writeLabel(stream(c, 2));
      parameterText(*o, stream(c, 3), 0);
      for (Model* m : matching(*o)) ProbaOutput(m).writeProba(stream(c, 4));
      for (Model* m : matching(*o)) ProbaOutput(m).writePartition(stream(c, 5));

      auto& likelihood = stream(c, 6);
      likelihood << kDashes49 << "\n" << "     General Mixed Models Likelihood Output      \n" << kDashes49 << "\n"
                 << "\n";
      likelihood << "Number of samples : " << sampleFigure << std::endl << std::endl;
      header(likelihood, *o);
      for (Model* m : matching(*o)) LikelihoodOutput(m).write(likelihood, true);
      for (Model* m : matching(*o)) LikelihoodOutput(m).write(stream(c, 8), false);
    }
  }
  for (std::size_t p = 0; p < criteria_.size(); ++p) {
    const CriterionName c = criteria_[p];
    // The error file of each criterion gets the errors recorded at that criterion's position in
    // the list.
    if (c >= 0 && c <= 4) condExe_->writeCriterionErrors(stream(c, 7), static_cast<Int64>(p));
  }
  auto& complete = s[45];
  complete << kDashes46 << "\n" << "     General Mixed Models Complete Output     \n" << kDashes46 << "\n" << "\n";
  complete << "Number of samples : " << sampleFigure << std::endl << std::endl;
  // The complete reports list every error-free output with all its valid criteria, whether or not
  // it is in leading_.
  for (const auto* o : successful_) {
    header(complete, *o);
    for (CriterionName c : validCriteria) o->getCriterionOutput(c).write(complete);
    parameterText(*o, complete, 1);
  }
  for (const auto* o : successful_) {
    for (CriterionName c : validCriteria) o->getCriterionOutput(c).editValue(s[46], false);
    parameterText(*o, s[46], 0);
  }
  for (const auto* o : leading_) {
    if (o->hasError()) continue;
    // CV labels are written only when the criterion list includes CV.
    for (CriterionName c : criteria_)
      if (c == CV)
        for (Model* m : matching(*o)) ProbaOutput(m).writeCVLabel(s[47]);
  }
  condExe_->writeModelErrors(s[49]);
  s[48] << condExe_->getRunError().what() << std::endl;
}

std::unique_ptr<ClusteringOutputWriter> writeClusteringOutputFiles(const ClusteringInput* input,
                                                                   const ClusteringOutput* output,
                                                                   const ClusteringMain* driver) {
  return std::make_unique<ClusteringOutputWriter>(input, output, driver);
}

void writeClusteringOutputFiles(const ClusteringOutputWriter& writer, std::array<std::ofstream, 52>& streams) {
  writer.writeFiles(streams);
}

void closeOutputFileStreams(OutputFileSet& files) {
  // Writes only when a writer was given; every stream is closed either way.
  if (files.writer()) writeClusteringOutputFiles(*files.writer(), files.streams());
  for (auto& stream : files.streams()) stream.close();
}

}  // namespace MixKernel
