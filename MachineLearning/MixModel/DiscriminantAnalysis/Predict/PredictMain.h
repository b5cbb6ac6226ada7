/*
 * Declares the prediction input, which is locked after construction, and its driver. The input
 * keeps a non-owning pointer to the learned parameter. The driver borrows the input and owns its
 * output.
 */
#pragma once
// Prediction: one learned parameter applied to new data.
#include <memory>
#include <vector>

#include "MachineLearning/MixModel/Kernel/IO/Input.h"
#include "MachineLearning/MixModel/Kernel/IO/Output.h"

namespace MixKernel {

class PredictInput : public Input {
 public:
  // `parameters` must outlive the input: the class parameter is borrowed from it.
  PredictInput(const DataDescription& description, const ParameterDescription& parameters);

  void setCriterionList(const std::vector<CriterionName>& codes) override;
  void setCriterionAt(CriterionName code, Int64 position) override;
  void insertCriterion(CriterionName code, Int64 position) override;
  void addCriterion(CriterionName code) override;
  void setModelTypeAt(const ModelType& type, Int64 position) override;
  void insertModelType(const ModelType& type, Int64 position) override;
  void addModelType(const ModelType& type) override;
  void addModelName(ModelName name) override;
  void setModelNameList(const std::vector<ModelName>& names) override;
  bool verify() const override;
  // Returns the borrowed parameter; it is not null after construction succeeds.
  const Parameter* getClassParameter() const { return parameter_; }

 protected:
  // No criterion is ever accepted, and every refusal gives code 77.
  bool acceptsCriterion(CriterionName) const override { return false; }
  InputError refusedCriterionCode(CriterionName) const override { return 77; }

 private:
  // Non-owning; it points into the ParameterDescription given to the constructor.
  const Parameter* parameter_;
};

class PredictMain {
 public:
  PredictMain(PredictInput* input, PredictOutput* output = nullptr);
  PredictMain(const PredictMain&) = delete;
  PredictMain& operator=(const PredictMain&) = delete;
  virtual ~PredictMain() = default;

  // Unlike learning and clustering, this run has no seed argument.
  void run(std::int32_t hexIO = 0, std::int32_t print = 0, std::int32_t progress = 0);
  PredictOutput* getOutput() const { return output_.get(); }

 private:
  PredictInput* input_;
  std::unique_ptr<PredictOutput> output_;
};

}  // namespace MixKernel
