/*
 * Label keeps one integer label per sample, and Partition, Proba and the description classes are
 * built from a Label or a Model and hand their data on by reference or raw pointer. ModelOutput
 * builds the proba, label and parameter descriptions from each error-free model, and a Model
 * constructor reads a Partition row by row as the known class memberships of its samples.
 * Descriptions own what they describe through unique_ptr, so pointers from getLabel, getProba and
 * getParameter last only as long as the description.
 */
#pragma once
// Per-sample results and known classes: labels, partitions, posterior
// probabilities and their descriptions, and the description of a fitted parameter.
#include <iosfwd>
#include <memory>
#include <vector>

#include "MachineLearning/MixModel/Kernel/IO/Description.h"
#include "MachineLearning/MixModel/Kernel/Parameter/Parameter.h"

namespace MixKernel {

class Model;
class ModelOutput;

class Label {
 public:
  explicit Label(Int64 nbSample);
  explicit Label(const Model* model);
  Label(Int64 nbSample, std::vector<Int64> labels);
  virtual ~Label() = default;

  void write(std::ostream& out) const;
  // getLabelVector returns a copy of the labels, while getLabels returns a reference that stays
  // valid only while this Label lives.
  std::vector<Int64> getLabelVector() const { return labels_; }
  const std::vector<Int64>& getLabels() const { return labels_; }
  Int64 getNbSample() const { return nbSample_; }
  // Fraction of the samples with a reference class (reference > 0) whose label differs.
  double getErrorRate(const std::vector<Int64>& reference) const;
  std::vector<std::vector<Int64>> getClassificationTable(const std::vector<Int64>& reference, Int64 nbCluster) const;

 private:
  // The reference list and the labels both have one entry per sample.
  bool sameSize(const std::vector<Int64>& reference) const;
  Int64 nbSample_;
  std::vector<Int64> labels_;
};

class Partition {
 public:
  // A Model built with this partition requires the same cluster count and sample count as its own,
  // else input error 103.
  Partition(const Label* label, Int64 nbCluster);
  virtual ~Partition() = default;
  Int64 getNbSample() const { return nbSample_; }
  Int64 getNbCluster() const { return nbCluster_; }
  // One row per sample and one column per cluster; Model reads a row summing to 0 as a sample
  // without known class and takes the column holding 1 as its class.
  const std::vector<std::vector<Int64>>& getTabValue() const { return values_; }

 private:
  Int64 nbSample_;
  Int64 nbCluster_;
  std::vector<std::vector<Int64>> values_;
  std::string fileName_;
};

class Proba {
 public:
  explicit Proba(const Model* model);
  virtual ~Proba() = default;
  void write(std::ostream& out) const;
  const Table& getProba() const { return table_; }
  Int64 getNbSample() const { return nbSample_; }
  Int64 getNbCluster() const { return nbCluster_; }

 private:
  Int64 nbSample_;
  Int64 nbCluster_;
  Table table_;
};

class LabelDescription : public Description {
 public:
  // The number of clusters is the largest label (0 marks a sample without class).
  LabelDescription(Int64 nbSample, const std::vector<Int64>& labels);
  explicit LabelDescription(const Model* model);
  LabelDescription(const LabelDescription& other);
  void saveNumericValues(const std::string& fileName) override;
  const Label* getLabel() const { return label_.get(); }
  Int64 getNbCluster() const { return nbCluster_; }

 private:
  void addLabelColumn();
  // Owned here; getLabel hands out a pointer that dies with this description.
  std::unique_ptr<Label> label_;
  Int64 nbCluster_ = 0;
};

class ProbaDescription : public Description {
 public:
  explicit ProbaDescription(const Model* model);
  void saveNumericValues(const std::string& fileName) override;
  const Proba* getProba() const { return proba_.get(); }

 private:
  std::unique_ptr<Proba> proba_;
};

class ParameterDescription {
 public:
  explicit ParameterDescription(const Model* model);
  explicit ParameterDescription(const ModelOutput* output);
  // Copying is deleted because the model type and parameter are owned through unique_ptr.
  ParameterDescription(const ParameterDescription&) = delete;
  ParameterDescription& operator=(const ParameterDescription&) = delete;

  Parameter* getParameter() const;
  bool hasParameter() const { return parameter_ != nullptr; }
  const ModelType& getModelType() const { return *modelType_; }
  Int64 getNbCluster() const { return nbCluster_; }
  Int64 getPbDimension() const { return pbDimension_; }
  const std::vector<Int64>& getTabNbModality() const { return nbModality_; }
  const std::string& getInfoName() const { return infoName_; }
  const std::string& getFileName() const { return fileName_; }
  std::int32_t getFormat() const { return format_; }

 private:
  std::string infoName_ = "Parameter";
  Int64 pbDimension_ = 0;
  Int64 nbCluster_ = 0;
  std::int32_t format_ = 0;
  std::string fileName_;
  std::vector<Int64> nbModality_;
  std::unique_ptr<ModelType> modelType_;
  std::unique_ptr<Parameter> parameter_;
};

}  // namespace MixKernel
