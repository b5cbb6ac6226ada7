/*
 * Runs a clustering job from start to finish. ClusteringInput accepts settings as the base Input
 * does, but it rejects HD model names and, when known labels are given, any list of more than one
 * number of clusters. ClusteringMain::run builds one model for each pair of cluster count and
 * model type, fits it through the input's ClusteringStrategy and scores it with BIC, ICL or NEC.
 * Results fill a ClusteringOutput whose slots are ordered by cluster count first, and models_
 * keeps the fitted models in that same order. A fit failure is recorded on its model, and the run
 * throws only when every model failed.
 */
#include "MachineLearning/MixModel/Clustering/ClusteringMain.h"

#include <chrono>
#include <fstream>
#include <iostream>
#include <sstream>

#include "MachineLearning/MixModel/Kernel/Criterion/Criterion.h"
#include "MachineLearning/MixModel/Utilities/KernelRandom.h"

namespace MixKernel {
namespace {
constexpr const char* kSourceName = "MachineLearning/MixModel/Clustering/ClusteringMain";

}  // namespace

// ---- input ----
ClusteringInput::ClusteringInput(const std::vector<Int64>& nbClusters, const DataDescription& description)
    : Input(nbClusters, description), strategy_(std::make_unique<ClusteringStrategy>()) {}

// Prints the base settings, then the strategy's initialisation, tries and algorithm chain.
void ClusteringInput::print(std::ostream& out) const {
  Input::print(out);
  strategy_->print(out);
}

bool ClusteringInput::verify() const {
  if (!Input::verify()) return false;
  // Known classes fix one number of clusters; a partition built for one K cannot serve another.
  if (knownLabelDescription_ && nbClusters_.size() != 1) MIXKERNEL_THROW(InputException, 103);
  // Only reached when the base checks pass; the strategy's own verify throws on a bad setting
  // rather than returning false.
  return strategy_->verify();
}

namespace {
// Shared guard for every entry point that can bring a model name into the list, so an HD name
// cannot get in by any of the five routes below.
void refuseHD(ModelName name) {
  if (isHD(name)) MIXKERNEL_THROW(InputException, 133);
}
}  // namespace

void ClusteringInput::setModelTypeAt(const ModelType& type, Int64 position) {
  refuseHD(type.getModelName());
  Input::setModelTypeAt(type, position);
}
void ClusteringInput::insertModelType(const ModelType& type, Int64 position) {
  refuseHD(type.getModelName());
  Input::insertModelType(type, position);
}
void ClusteringInput::addModelType(const ModelType& type) {
  refuseHD(type.getModelName());
  Input::addModelType(type);
}
void ClusteringInput::addModelName(ModelName name) {
  refuseHD(name);
  Input::addModelName(name);
}
void ClusteringInput::setModelNameList(const std::vector<ModelName>& names) {
  // Every name is checked before the base list is touched, so one HD name leaves the list
  // unchanged.
  for (ModelName name : names) refuseHD(name);
  Input::setModelNameList(names);
}

// ---- driver ----
ClusteringMain::ClusteringMain(ClusteringInput* input, ClusteringOutput* output) : input_(input), output_(output) {}

// Linear search that returns the first model matching both the model name and the cluster count,
// or nullptr when none matches.
Model* ClusteringMain::findModel(const ModelOutput& output) const {
  for (const auto& m : models_)
    if (m->getModelType().getModelName() == output.getModelType().getModelName() &&
        m->getNbCluster() == output.getNbCluster())
      return m.get();
  return nullptr;
}

// Does nothing when no work folder is set. The file number is one above the result index, so index
// 0 writes entropy1.txt; an existing file of that name is truncated.
void writeEntropyFile(const Model& model, Int64 resultIndex) {
  if (workFolder().empty()) return;
  try {
    const Table entropy = model.perVariableEntropy();
    std::ofstream out(workFolder() / ("entropy" + std::to_string(resultIndex + 1) + ".txt"), std::ios::trunc);
    for (const auto& row : entropy) {
      // Writes each table row on its own line, with two spaces after each value.
      for (double v : row) out << v << "  ";
      out << "\n";
    }
  } catch (const Exception&) {
    // a model without a per-variable entropy table writes no file
  }
}

// Fitting errors never escape this loop, because fitRecordingError stores them on the model.
// Criterion errors are handed to storeCriterionOutputs. The only throws here come from the checks
// before the loop and the final no-good-model test.
void ClusteringMain::run(std::int32_t seed, std::int32_t hexIO, std::int32_t print, std::int32_t progress) {
  beginRun(input_, hexIO, print, progress, seed);

  const auto& nbClusters = input_->getNbClusters();
  std::unique_ptr<Partition> partition;
  if (const auto* known = input_->getKnownLabelDescription()) {
    // Same rule as ClusteringInput::verify, checked again so that a run on an unverified input
    // still refuses several cluster counts with known labels.
    if (nbClusters.size() != 1) MIXKERNEL_THROW(InputException, 103);
    // With known labels, one partition built for that single K is shared by every model type.
    partition = std::make_unique<Partition>(known->getLabel(), nbClusters.front());
  }
  Data* data = input_->getData();
  ClusteringStrategy& strategy = input_->getStrategy();
  // The criterion list is copied to the heap because the output keeps its address. It must
  // therefore live as long as output_.
  criteria_ = std::make_unique<std::vector<CriterionName>>(input_->getCriterionList());
  output_ = std::make_unique<ClusteringOutput>(criteria_.get());
  const Int64 nbTypes = input_->getNbModelType();
  const auto nbK = static_cast<Int64>(nbClusters.size());
  // One slot for each (K, type) pair; for example, 2 cluster counts and 3 model types give 6
  // slots.
  output_->resize(nbTypes * nbK);
  const Int64 start = runClockSeconds();
  bool anyGood = false;

  for (Int64 i = 0; i < nbK; ++i) {
    for (Int64 j = 0; j < nbTypes; ++j) {
      // Slots are ordered by cluster count first: with 3 types, K position i = 1 and type j = 2
      // land in slot 5.
      const Int64 index = i * nbTypes + j;
      // With a single model in the whole run, progress mode 1 becomes 10, so Algo reports
      // per-iteration progress instead of per-model progress. The change stays in the global after
      // the run.
      if (nbTypes == 1 && nbK == 1 && progressMode == 1) progressMode = 10;
      const ModelType& type = *input_->getModelTypes()[static_cast<std::size_t>(j)];
      if (consolePrint == 1) std::cout << "Model name : " << modelTypeToString(type) << std::endl;
      const Int64 K = nbClusters[static_cast<std::size_t>(i)];
      std::unique_ptr<Model> model;
      if (input_->getDataDescription().getDataType() == QualitativeData) {
        // Qualitative data gets the binary model, built with an empty extra vector.
        model = std::make_unique<BinaryModel>(type, K, data, partition.get(), std::vector<Int64>{});
      } else {
        model = std::make_unique<Model>(type, K, data, partition.get());
      }
      // The strategy may swap in a different model object (its best try), so the slot and models_
      // below must read model only after this call.
      fitRecordingError(*model, [&] { strategy.run(model); });
      output_->setModelOutput(std::make_unique<ClusteringModelOutput>(model.get()), index);
      // A model counts as good when its fit recorded no error.
      anyGood = anyGood || !model->hasError();
      // Each requested criterion is computed by the callback; CV is refused here with code 124,
      // and an unknown code gets the generic error 6.
      storeCriterionOutputs(*output_->getModelOutput(index), *model, *criteria_,
                            [&](CriterionName c, CriterionOutput& o) {
                              switch (c) {
                                case BIC: BICCriterion(model.get()).run(o); break;
                                case ICL: ICLCriterion(model.get()).run(o); break;
                                case NEC: NECCriterion(model.get()).run(o); break;
                                case CV: MIXKERNEL_THROW(InputException, 124);
                                default: MIXKERNEL_THROW(OtherException, 6);
                              }
                            });
      // Entropy files are written in progress modes 1, 10 and 11, named after the slot index.
      if (progressMode == 1 || progressMode == 10 || progressMode == 11) writeEntropyFile(*model, index);
      models_.push_back(std::move(model));
      // The last argument is the number of models still to fit; for example, with 3 types and 2
      // cluster counts, slot 0 leaves 3·1 + 2 = 5.
      if (progressMode == 1)
        writeRunProgress(index + 1, nbTypes * nbK, start, nbTypes * (nbK - i - 1) + (nbTypes - j - 1));
    }
  }
  // Thrown only after every slot and model has been stored, so the output stays readable even when
  // the run fails.
  if (!anyGood) MIXKERNEL_THROW(OtherException, 9);
}

}  // namespace MixKernel
