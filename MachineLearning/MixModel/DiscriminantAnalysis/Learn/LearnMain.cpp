/*
 * Runs discriminant learning. LearnInput fixes the number of clusters to the label count, keeps a
 * copy of the known labels and starts with CV as its only criterion. LearnMain::run builds one
 * model per model type on the known partition, fits each by an M pass and then a MAP pass, and
 * builds the output from all models. It then scores each model with BIC or CV, reporting progress
 * after every criterion.
 */
#include "MachineLearning/MixModel/DiscriminantAnalysis/Learn/LearnMain.h"

#include <iostream>

#include "MachineLearning/MixModel/Kernel/Algo/Algo.h"
#include "MachineLearning/MixModel/Kernel/Criterion/Criterion.h"
#include "MachineLearning/MixModel/Utilities/KernelRandom.h"

namespace MixKernel {
namespace {
constexpr const char* kSourceName = "MachineLearning/MixModel/DiscriminantAnalysis/Learn/LearnMain";
}

LearnInput::LearnInput(const DataDescription& description, const LabelDescription& labels)
    : Input({labels.getNbCluster()}, description) {
  knownLabelDescription_ = std::make_unique<LabelDescription>(labels);
  // Only BIC and CV are accepted later, so the list starts with CV alone.
  criteria_ = {CV};
}

LearnMain::LearnMain(LearnInput* input, LearnOutput* output) : input_(input), output_(output) {}

void LearnMain::run(std::int32_t seed, std::int32_t hexIO, std::int32_t print, std::int32_t progress) {
  beginRun(input_, hexIO, print, progress, seed);
  // Learning needs known classes; without them the run stops before any model is built.
  if (!input_->getKnownLabelDescription()) MIXKERNEL_THROW(InputException, 126);

  const Int64 K = input_->getNbClusters().front();
  {
    // The partition lives only in this block, while the models are being constructed.
    const Partition partition(input_->getKnownLabelDescription()->getLabel(), K);
    for (const auto& type : input_->getModelTypes())
      models_.push_back(std::make_unique<Model>(*type, K, input_->getData(), &partition));
  }
  for (auto& model : models_) {
    // A failed fit is recorded on the model and the loop moves on to the next model.
    fitRecordingError(*model, [&] {
      MAlgo().run(model);
      MAPAlgo().run(model);
    });
  }
  // The output is built from every model, including any that recorded an error.
  output_ = std::make_unique<LearnOutput>(models_);
  const Int64 start = runClockSeconds();
  const Int64 nbCriteria = input_->getNbCriterion();
  const auto nbModels = static_cast<Int64>(models_.size());
  for (Int64 j = 0; j < nbModels; ++j) {
    Model* model = models_[static_cast<std::size_t>(j)].get();
    LearnModelOutput* modelOutput = output_->getModelOutput(j);
    // Counts the criteria already handled for this model, so it gives each criterion's position
    // for progress reporting.
    Int64 t = 0;
    storeCriterionOutputs(*modelOutput, *model, input_->getCriterionList(), [&](CriterionName c, CriterionOutput& o) {
      const Int64 position = t++;
      // Progress is reported after each criterion, whether it succeeded or not.
      struct ProgressAfter {
        std::function<void()> write;
        // Writing from a destructor makes the report happen even when the criterion throws. For
        // example, with 2 criteria and 3 models, model 1's first criterion reports 3 of 6 done and
        // 3 still to go.
        ~ProgressAfter() { write(); }
      } progressAfter{[&] {
        if (progressMode == 1)
          writeRunProgress(j * nbCriteria + position + 1, nbCriteria * nbModels, start,
                           nbCriteria * (nbModels - j - 1) + (nbCriteria - position - 1));
      }};
      switch (c) {
        case BIC: BICCriterion(model).run(o); break;
        case CV: {
          CVCriterion cv(model, input_->getNbCVBlock());
          cv.run(o);
          // The cross-validation labels are stored on the model output alongside the score.
          modelOutput->setCVLabel(model, cv.getCVLabels());
          break;
        }
        case ICL:
        case NEC: MIXKERNEL_THROW(InputException, 120);
        default: MIXKERNEL_THROW(OtherException, 6);
      }
    });
  }
}

}  // namespace MixKernel
