/*
 * Runs prediction with a single learned parameter. PredictInput takes its cluster count and its
 * only model type from the parameter description, borrows the parameter itself, and refuses every
 * later change to criteria or model types with code 77. PredictMain::run builds one model on the
 * new data, with no known partition. It applies the borrowed parameter followed by a MAP step, and
 * wraps the model in a PredictOutput.
 */
#include "MachineLearning/MixModel/DiscriminantAnalysis/Predict/PredictMain.h"

#include <iostream>

#include "MachineLearning/MixModel/Kernel/Algo/Algo.h"
#include "MachineLearning/MixModel/Kernel/Model/Model.h"

namespace MixKernel {
namespace {
constexpr const char* kSourceName = "MachineLearning/MixModel/DiscriminantAnalysis/Predict/PredictMain";
}

PredictInput::PredictInput(const DataDescription& description, const ParameterDescription& parameters)
    : Input({parameters.getNbCluster()}, description), parameter_(nullptr) {
  // Without a learned parameter there is nothing to predict with, so construction fails.
  if (!parameters.hasParameter()) MIXKERNEL_THROW(OtherException, 1);
  parameter_ = parameters.getParameter();
  // The base input's model types are replaced by the single type of the learned parameter.
  modelTypes_.clear();
  modelTypes_.push_back(std::make_unique<ModelType>(parameters.getModelType()));
}

// All nine mutators throw, so the criterion list and the model type set in the constructor cannot
// change.
void PredictInput::setCriterionList(const std::vector<CriterionName>&) { MIXKERNEL_THROW(InputException, 77); }
void PredictInput::setCriterionAt(CriterionName, Int64) { MIXKERNEL_THROW(InputException, 77); }
void PredictInput::insertCriterion(CriterionName, Int64) { MIXKERNEL_THROW(InputException, 77); }
void PredictInput::addCriterion(CriterionName) { MIXKERNEL_THROW(InputException, 77); }
void PredictInput::setModelTypeAt(const ModelType&, Int64) { MIXKERNEL_THROW(InputException, 77); }
void PredictInput::insertModelType(const ModelType&, Int64) { MIXKERNEL_THROW(InputException, 77); }
void PredictInput::addModelType(const ModelType&) { MIXKERNEL_THROW(InputException, 77); }
void PredictInput::addModelName(ModelName) { MIXKERNEL_THROW(InputException, 77); }
void PredictInput::setModelNameList(const std::vector<ModelName>&) { MIXKERNEL_THROW(InputException, 77); }

bool PredictInput::verify() const {
  if (!Input::verify()) return false;
  // The learned parameter only applies to data of its own dimension.
  if (parameter_->getPbDimension() != pbDimension_) MIXKERNEL_THROW(InputException, 4);
  // When the base checks fail this returns false instead of throwing; a dimension mismatch throws
  // 4.
  return true;
}

PredictMain::PredictMain(PredictInput* input, PredictOutput* output) : input_(input), output_(output) {}

void PredictMain::run(std::int32_t hexIO, std::int32_t print, std::int32_t progress) {
  // Prediction takes no seed, so std::nullopt is passed.
  beginRun(input_, hexIO, print, progress, std::nullopt);
  if (input_->getModelTypes().empty()) MIXKERNEL_THROW(InputException, 88);
  auto model = std::make_unique<Model>(*input_->getModelTypes().front(), input_->getNbClusters().front(),
                                       input_->getData(), nullptr);
  // A failure of the parameter or MAP step is recorded on the model, and the output is still
  // built.
  fitRecordingError(*model, [&] { PredictRunner(input_->getClassParameter()).run(model); });
  output_ = std::make_unique<PredictOutput>(model.get());
}

}  // namespace MixKernel
