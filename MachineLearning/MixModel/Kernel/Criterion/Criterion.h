#pragma once
// Model-choice criteria computed on one fitted model: BIC, ICL, NEC and the
// cross-validated error rate.
#include <functional>
#include <memory>
#include <vector>

#include "MachineLearning/MixModel/Kernel/Parameter/Parameter.h"
#include "MachineLearning/MixModel/Utilities/KernelNames.h"

namespace MixKernel {

class Model;
class CriterionOutput;

class Criterion {
 public:
  explicit Criterion(Model* model) : model_(model) {}
  virtual ~Criterion() = default;
  // Writes code, value and error into `output`; a failure is stored there and thrown on.
  void run(CriterionOutput& output);

 protected:
  virtual CriterionName code() const = 0;
  virtual double compute() = 0;
  Model* model_;
};

class BICCriterion : public Criterion {
 public:
  using Criterion::Criterion;

 protected:
  CriterionName code() const override { return BIC; }
  double compute() override;
};

class ICLCriterion : public Criterion {
 public:
  using Criterion::Criterion;

 protected:
  CriterionName code() const override { return ICL; }
  double compute() override;
};

class NECCriterion : public Criterion {
 public:
  using Criterion::Criterion;

 protected:
  CriterionName code() const override { return NEC; }
  double compute() override;
};

class CVCriterion : public Criterion {
 public:
  static constexpr std::int32_t RANDOM_BLOCKS = 0;
  static constexpr std::int32_t DIAG_BLOCKS = 1;
  CVCriterion(Model* model, Int64 nbBlock);
  const std::vector<Int64>& getCVLabels() const { return cvLabels_; }
  const std::vector<CVBlock>& getBlocks() const { return blocks_; }
  void setBlockKind(std::int32_t kind) { blockKind_ = kind; }

 protected:
  CriterionName code() const override { return CV; }
  double compute() override;

 private:
  void buildBlocks();
  std::vector<CVBlock> blocks_;
  std::vector<Int64> cvLabels_;
  Int64 nbBlock_;
  std::int32_t blockKind_ = RANDOM_BLOCKS;
};

class ModelOutput;

// Runs one criterion of a run into a fresh output: a kernel failure stays in
// that output (value 0) so that the other criteria and models go on.
CriterionOutput runCriterionRecordingError(CriterionName code, const std::function<void(CriterionOutput&)>& compute);
// Stores each criterion's output, or for a model that failed its error with value 0.
void storeCriterionOutputs(ModelOutput& output, const Model& model, const std::vector<CriterionName>& criteria,
                           const std::function<void(CriterionName, CriterionOutput&)>& compute);

}  // namespace MixKernel
