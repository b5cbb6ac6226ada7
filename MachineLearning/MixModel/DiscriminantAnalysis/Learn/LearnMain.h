/*
 * Declares the learning input, which limits the criteria to BIC and CV and fixes the number of
 * cross-validation blocks. Also declares the driver, which borrows that input and owns the output
 * and the models it fits.
 */
#pragma once
// Discriminant learning: one mixture per model type estimated from samples
// whose classes are known, scored by BIC and cross-validation.
#include <iosfwd>
#include <memory>
#include <vector>

#include "MachineLearning/MixModel/Kernel/IO/Input.h"
#include "MachineLearning/MixModel/Kernel/IO/Output.h"
#include "MachineLearning/MixModel/Kernel/Model/Model.h"

namespace MixKernel {

// The criterion setters pass through the base class's checked helpers; ICL and NEC are refused
// with code 120.
class LearnInput : public Input {
 public:
  LearnInput(const DataDescription& description, const LabelDescription& labels);

  void setCriterionList(const std::vector<CriterionName>& codes) override { setCriterionListChecked(codes); }
  void setCriterionAt(CriterionName code, Int64 position) override { setCriterionAtChecked(code, position); }
  void insertCriterion(CriterionName code, Int64 position) override { insertCriterionChecked(code, position, false); }
  void addCriterion(CriterionName code) override { addCriterionChecked(code); }
  // The number of blocks CV splits the data into.
  Int64 getNbCVBlock() const { return nbCVBlock_; }

 protected:
  bool acceptsCriterion(CriterionName code) const override { return code == BIC || code == CV; }
  InputError refusedCriterionCode(CriterionName code) const override {
    return (code == ICL || code == NEC) ? 120 : 0;
  }

 private:
  // Stays at 10, since no member of this class assigns it.
  Int64 nbCVBlock_ = 10;
};

// run must be given an input that carries known labels; getModels keeps the model-type order of
// the input.
class LearnMain {
 public:
  LearnMain(LearnInput* input, LearnOutput* output = nullptr);
  LearnMain(const LearnMain&) = delete;
  LearnMain& operator=(const LearnMain&) = delete;
  virtual ~LearnMain() = default;

  void run(std::int32_t seed = -1, std::int32_t hexIO = 0, std::int32_t print = 0, std::int32_t progress = 0);
  LearnOutput* getOutput() const { return output_.get(); }
  const std::vector<std::unique_ptr<Model>>& getModels() const { return models_; }

 private:
  LearnInput* input_;
  std::unique_ptr<LearnOutput> output_;
  std::vector<std::unique_ptr<Model>> models_;
};

}  // namespace MixKernel
