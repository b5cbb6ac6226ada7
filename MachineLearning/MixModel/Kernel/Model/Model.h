/*
 * Holds the state of one mixture model being fitted to one data set. Model keeps the model type,
 * cluster and sample counts, a pointer to the data and the owned Parameter. The E, C, S, M and MAP
 * steps read and refill the per-sample tables: densities, posteriors, classifications and known
 * memberships, along with the cluster masses in tabNk_. A model is copied only by construction,
 * either directly or through clone(), because copy assignment is deleted. BinaryModel adds a list
 * of integers and overrides clone() so that the list survives a polymorphic copy.
 */
#pragma once
// One mixture model being fitted to one data set: its parameter and the
// per-sample tables the E, C, S, M and MAP steps work on.
#include <memory>
#include <vector>

#include "MachineLearning/MixModel/Kernel/IO/Data.h"
#include "MachineLearning/MixModel/Kernel/Parameter/Parameter.h"
#include "MachineLearning/MixModel/Utilities/KernelNames.h"

namespace MixKernel {

// A forward declaration is enough here, because the header only takes Partition by pointer or
// reference.
class Partition;

class Model {
 public:
  Model(const ModelType& modelType, Int64 nbCluster, Data* data, const Partition* knownPartition);
  Model(const Model& other);
  Model& operator=(const Model&) = delete;
  // Copying goes through the copy constructor, so each subclass must override clone() to keep its
  // own members when it is copied through a Model pointer.
  virtual std::unique_ptr<Model> clone() const { return std::make_unique<Model>(*this); }
  virtual ~Model();

  void computeDensities();
  void expectationStep();
  void classificationStep();
  void stochasticStep();
  void maximizationStep();
  void mapStep();
  void computeClusterWeights();

  double logLikelihood(bool recompute);
  double completedLogLikelihood() const;
  double entropy() const;
  double likelihoodForAlgorithm();
  double logLikelihoodOfOneCluster() const;
  Int64 freeParameterCount() const;
  double logWeightTotal() const;

  Int64 knownLabel(Int64 i) const;
  Int64 getLabelByMAPOrKnownPartition(Int64 i) const;
  void labelsAndPartition(std::vector<Int64>& labels, std::vector<std::vector<Int64>>& partition) const;
  Int64 predictLabel(Sample* sample) const;

  void setAlgoKind(AlgoName kind) { algoKind_ = kind; }
  AlgoName getAlgoKind() const { return algoKind_; }
  void replaceParameter(std::unique_ptr<Parameter> parameter);
  // The slot stores a clone of the exception, so the caller's object need not outlive the model.
  void setError(const Exception& e) { error_ = e.clone(); }
  const Exception& getError() const { return *error_; }
  // Returns true whenever the stored exception compares unequal to noErrorException.
  bool hasError() const { return *error_ != noErrorException; }

  void randomInit(Int64 nbTry);
  void userParameterInit(const Parameter* parameter);
  void userPartitionInit(const Partition& partition, Int64 nbTry);
  void drawInitialCenters(std::vector<bool>& usable, const std::vector<bool>& toInitialise);
  void restrictForCrossValidation(const Model& source, const CVBlock& block);
  Table perVariableEntropy() const;

  const ModelType& getModelType() const { return modelType_; }
  Int64 getNbCluster() const { return nbCluster_; }
  Int64 getNbSample() const { return nbSample_; }
  Data* getData() const { return data_; }
  Parameter* getParameter() const { return parameter_.get(); }
  const Table& getTabDensity() const { return tabDensity_; }
  const std::vector<double>& getSumF() const { return sumF_; }
  const Table& getTabPosterior() const { return tabPosterior_; }
  const Table& getTabClassification() const { return tabClassification_; }
  const std::vector<std::vector<Int64>>& getTabKnownMembership() const { return tabKnownMembership_; }
  const std::vector<bool>& getTabHasKnownLabel() const { return tabHasKnownLabel_; }
  const std::vector<double>& getTabNk() const { return tabNk_; }

 private:
  void createParameter();
  // Draws centres `nbTry` times for the flagged clusters and keeps the parameter of highest likelihood.
  void keepBestCenters(std::vector<bool>& usable, const std::vector<bool>& toInitialise, Int64 nbTry);
  ModelType modelType_;
  Int64 nbCluster_;
  Int64 nbSample_;
  Data* data_;
  // data_ is a raw pointer, while ownedData_ is a separate owning slot for data the model holds
  // itself.
  std::unique_ptr<Data> ownedData_;
  std::unique_ptr<Parameter> parameter_;
  Table tabDensity_;
  std::vector<double> sumF_;
  Table tabPosterior_;
  std::vector<std::vector<Int64>> tabKnownMembership_;
  Table tabClassification_;
  std::vector<bool> tabHasKnownLabel_;
  std::vector<double> tabNk_;
  // This stays UNKNOWN_ALGO_NAME until setAlgoKind is called.
  AlgoName algoKind_ = UNKNOWN_ALGO_NAME;
  ExceptionSlot error_;
};

// The model used for qualitative data; carries an extra list of integers.
class BinaryModel : public Model {
 public:
  // The base is built first and then the extra list is moved in, so the caller's vector is not
  // copied a second time.
  BinaryModel(const ModelType& modelType, Int64 nbCluster, Data* data, const Partition* knownPartition,
              std::vector<Int64> extra)
      : Model(modelType, nbCluster, data, knownPartition), extra_(std::move(extra)) {}
  // The defaulted copy runs Model's copy constructor and then copies extra_, which is what clone()
  // relies on.
  BinaryModel(const BinaryModel& other) = default;
  std::unique_ptr<Model> clone() const override { return std::make_unique<BinaryModel>(*this); }

 private:
  std::vector<Int64> extra_;
};

}  // namespace MixKernel
