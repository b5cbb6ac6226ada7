/*
 * Result records and the run containers that Output.cpp fills. A CriterionOutput pairs a criterion
 * code with its value and an owned error; a ModelOutput holds four of them next to the
 * descriptions built from one model, and of its three subclasses only the learning one adds
 * anything, a cross-validation label. ClusteringOutput, LearnOutput and PredictOutput own model
 * outputs by unique_ptr and hand out raw pointers that live as long as the container.
 */
#pragma once
// Results of the runs: one model output per fitted model and the run outputs
// that gather and sort them, plus the small printable records of the reports.
#include <array>
#include <iosfwd>
#include <memory>
#include <vector>

#include "MachineLearning/MixModel/Kernel/IO/Label.h"
#include "MachineLearning/MixModel/Utilities/KernelNames.h"

namespace MixKernel {

class Model;

class CriterionOutput {
 public:
  CriterionOutput();
  explicit CriterionOutput(CriterionName code);
  CriterionOutput(CriterionName code, const Exception& error, double value);
  CriterionOutput(const CriterionOutput& other);
  CriterionOutput& operator=(const CriterionOutput& other);
  virtual ~CriterionOutput() = default;

  void set(CriterionName code, double value, const Exception& error);
  CriterionName getCriterionName() const { return code_; }
  double getValue() const { return value_; }
  const Exception& getError() const { return *error_; }
  bool hasError() const { return *error_ != noErrorException; }

  void editType(std::ostream& out) const;
  void editValue(std::ostream& out, bool labelled) const;
  void write(std::ostream& out) const;

 private:
  double value_ = 0.0;
  // Owns a clone of the error, so the passed exception need not outlive this record.
  ExceptionSlot error_;
  CriterionName code_ = UNKNOWN_CRITERION_NAME;
};

class ModelOutput {
 public:
  explicit ModelOutput(Model* model);
  ModelOutput(const ModelOutput&) = delete;
  ModelOutput& operator=(const ModelOutput&) = delete;
  virtual ~ModelOutput() = default;

  void setCriterionOutput(const CriterionOutput& output);
  const CriterionOutput& getCriterionOutput(CriterionName code) const;
  const ModelType& getModelType() const { return modelType_; }
  Int64 getNbCluster() const { return nbCluster_; }
  const ParameterDescription* getParameterDescription() const { return parameterDescription_.get(); }
  const LabelDescription* getLabelDescription() const { return labelDescription_.get(); }
  const ProbaDescription* getProbaDescription() const { return probaDescription_.get(); }
  double getLikelihood() const { return likelihood_; }
  const Exception& getError() const { return *error_; }
  bool hasError() const { return *error_ != noErrorException; }

 private:
  // Indexed by criterion code 0 to 3; slots never set keep the default record: unknown code, value
  // 0 and no error.
  std::array<CriterionOutput, 4> criterionOutputs_;
  ModelType modelType_;
  Int64 nbCluster_;
  // These three stay null when the model had an error.
  std::unique_ptr<ParameterDescription> parameterDescription_;
  std::unique_ptr<LabelDescription> labelDescription_;
  std::unique_ptr<ProbaDescription> probaDescription_;
  double likelihood_ = 0.0;
  ExceptionSlot error_;
};

// Clustering and prediction outputs add nothing to ModelOutput and are built the same way.
class ClusteringModelOutput : public ModelOutput {
 public:
  using ModelOutput::ModelOutput;
};

class PredictModelOutput : public ModelOutput {
 public:
  using ModelOutput::ModelOutput;
};

class LearnModelOutput : public ModelOutput {
 public:
  using ModelOutput::ModelOutput;
  void setCVLabel(Model* model, const std::vector<Int64>& labels);
  const LabelDescription* getCVLabel() const { return cvLabel_.get(); }

 private:
  // Null until setCVLabel is called.
  std::unique_ptr<LabelDescription> cvLabel_;
};

class LikelihoodOutput {
 public:
  explicit LikelihoodOutput(Model* model);
  virtual ~LikelihoodOutput() = default;
  void write(std::ostream& out, bool labelled) const;

 private:
  double logLikelihood_, completeLogLikelihood_, entropy_;
  Int64 nbFreeParameter_;
};

class ProbaOutput {
 public:
  explicit ProbaOutput(const Model* model);
  virtual ~ProbaOutput() = default;
  void writeLabel(std::ostream& out) const;
  void writePartition(std::ostream& out) const;
  void writeProba(std::ostream& out) const;
  void writeCVLabel(std::ostream& out) const;
  const std::vector<Int64>& getLabels() const { return labels_; }

 private:
  Int64 nbSample_ = 0, nbCluster_ = 0;
  std::vector<Int64> labels_;
  // writeCVLabel prints only when this is set; it starts false.
  bool hasCVLabels_ = false;
  std::vector<Int64> cvLabels_;
  std::vector<std::vector<Int64>> partition_;
  // Copy of the model's posterior table, one row per sample.
  Table proba_;
};

// Orders outputs by criterion `code`: successful before failed, then NaN
// values after finite ones, smaller values first, then fewer free parameters.
template <class Output>
void sortOutputsByCriterion(std::vector<std::unique_ptr<Output>>& outputs, CriterionName code);
// Returns true when a ranks strictly before b under criterion code; it reads the criterion slot of
// both and so throws input error 90 for codes outside 0 to 3.
bool outputComesBefore(const ModelOutput& a, const ModelOutput& b, CriterionName code);

class ClusteringOutput {
 public:
  // The criterion list is only pointed to, so the caller must keep it alive as long as this
  // output.
  explicit ClusteringOutput(const std::vector<CriterionName>* criteria) : criteria_(criteria) {}
  virtual ~ClusteringOutput() = default;
  void resize(Int64 n);
  void setModelOutput(std::unique_ptr<ClusteringModelOutput> output, Int64 index);
  bool anyModelWithoutError() const;
  Int64 countModelsWithoutError() const;
  void sortByCriterion(CriterionName code);
  Int64 getNbModelOutput() const { return static_cast<Int64>(outputs_.size()); }
  ClusteringModelOutput* getModelOutput(Int64 i) const;
  const std::vector<CriterionName>* getCriterionList() const { return criteria_; }

 private:
  // May hold null entries: resize leaves every slot empty until setModelOutput fills it.
  std::vector<std::unique_ptr<ClusteringModelOutput>> outputs_;
  const std::vector<CriterionName>* criteria_;
};

class LearnOutput {
 public:
  explicit LearnOutput(const std::vector<std::unique_ptr<Model>>& models);
  virtual ~LearnOutput() = default;
  bool anyModelWithoutError() const;
  void sortByCriterion(CriterionName code);
  Int64 getNbModelOutput() const { return static_cast<Int64>(outputs_.size()); }
  // Input error 132 when `i` is outside the list.
  LearnModelOutput* getModelOutput(Int64 i) const;

 private:
  std::vector<std::unique_ptr<LearnModelOutput>> outputs_;
};

class PredictOutput {
 public:
  explicit PredictOutput(Model* model);
  virtual ~PredictOutput() = default;
  // The constructor stores a single output, so index 0 is the only valid one; any other index
  // gives input error 132.
  PredictModelOutput* getModelOutput(Int64 i = 0) const;

 private:
  std::vector<std::unique_ptr<PredictModelOutput>> outputs_;
};

}  // namespace MixKernel
