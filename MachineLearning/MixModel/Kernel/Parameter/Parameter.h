/*
 * Declares the abstract parameter interface every family implements and the Gaussian base holding
 * means, per-cluster scatter matrices and their sum. Families are reached through the Parameter
 * pointer and narrowed with asGaussian or asBinary. They share a non-owning Model pointer from
 * which all statistics are read.
 */
#pragma once
// Mixture parameters: the abstract base every family derives from, and the
// part shared by the Gaussian families (means and scatter matrices).
#include <iosfwd>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "MachineLearning/MixModel/Matrix/KernelMatrix.h"
#include "MachineLearning/MixModel/Utilities/KernelNames.h"

namespace MixKernel {

class Model;
class Sample;
class Partition;
class GaussianParameter;
class BinaryParameter;

using Table = std::vector<std::vector<double>>;

// One cross-validation block: (sample index, weight) pairs by increasing index.
struct CVBlock {
  Int64 nbSample = 0;
  double weight = 0.0;
  // Each pair holds a data row index and the weight that row carries in the block;
  // updateForCrossValidation subtracts that weight, scaled by the row's classification.
  std::vector<std::pair<Int64, double>> pairs;
};

// For each row: the prefix and a line end, then every value through
// putDoubleInStream with `separator`, then a line end.
void writeRows(const Table& rows, std::ostream& out, const std::string& separator, const std::string& prefix);

class Parameter {
 public:
  Parameter(Model* model, const ModelType& modelType);
  Parameter(const Parameter& other);
  // Copy assignment is disabled; copies are made through clone or the copy constructors, and
  // existing objects are refilled with recopy.
  Parameter& operator=(const Parameter&) = delete;
  virtual ~Parameter() = default;

  virtual GaussianParameter* asGaussian();
  virtual BinaryParameter* asBinary();
  virtual bool isEqual(const Parameter& other) const;
  virtual void reset() = 0;
  virtual std::unique_ptr<Parameter> clone() const = 0;
  virtual double getSamplePdf(Int64 i, Int64 k) const = 0;
  virtual void getAllPdf(Table& table, const std::vector<double>& proportions) const = 0;
  virtual double getPdf(Sample* sample, Int64 k) const = 0;
  virtual Int64 getFreeParameter() const = 0;
  virtual double getLogLikelihoodOne() const = 0;
  virtual void computePosteriorUnderflow(Int64 i, Table& posterior) const;
  virtual void initFromParameter(const Parameter& given) = 0;
  virtual void initCovariancesFromGlobal() = 0;
  virtual void initMeansFromSamples(const std::vector<Sample*>& chosen, const std::vector<bool>& flags) = 0;
  virtual void initFromPartition(Int64& nbNonEmpty, std::vector<bool>& emptyFlags, const Partition& partition) = 0;
  virtual void MStep() = 0;
  virtual void print() const = 0;
  virtual void write(std::ostream& out, int flag) const = 0;
  virtual void read(std::istream& in) = 0;
  // Only repoints the non-owning pointer; no statistics are recomputed.
  virtual void setModel(Model* model) { model_ = model; }
  virtual void recopy(const Parameter& other) = 0;
  virtual void updateForCrossValidation(const Model& full, const CVBlock& block) = 0;

  void computeProportions();
  void setEqualProportions();

  Int64 getNbCluster() const { return nbCluster_; }
  Int64 getPbDimension() const { return pbDimension_; }
  const std::vector<double>& getTabProportion() const { return tabProportion_; }
  bool getFreeProportion() const { return freeProportion_; }
  const ModelType& getModelType() const { return modelType_; }
  Model* getModel() const { return model_; }

 protected:
  // Set once from the model's cluster count at construction, or 0 when the model is null.
  Int64 nbCluster_;
  // Zero until a family sets it; GaussianParameter takes it from the data.
  Int64 pbDimension_ = 0;
  // One entry per cluster, starting equal at 1/K.
  std::vector<double> tabProportion_;
  // When false, computeProportions ignores n_k and keeps equal proportions.
  bool freeProportion_ = true;
  // Not owned; copies of a parameter share it.
  Model* model_;
  ModelType modelType_;
};

class GaussianParameter : public Parameter {
 public:
  GaussianParameter(Model* model, const ModelType& modelType);
  GaussianParameter(const GaussianParameter& other);

  GaussianParameter* asGaussian() override { return this; }
  void initMeansFromSamples(const std::vector<Sample*>& chosen, const std::vector<bool>& flags) override;
  void MStep() override;
  void updateForCrossValidation(const Model& full, const CVBlock& block) override;
  virtual bool isEqualWithMeans(const Parameter& other) const;
  // Virtual so a family such as GaussianHDDAParameter can replace the scatter step that MStep runs
  // last.
  virtual void computeScatterMatrices();

  // out must hold pbDimension_ values.
  void computeGlobalMean(double* out) const;
  void computeGlobalCovariance(KernelMatrix& target) const;
  void computeMeans();
  void computeMeansFromPartition(Int64& nbNonEmpty, std::vector<bool>& emptyFlags, const Partition& partition);

  const Table& getTabMean() const { return tabMean_; }
  const KernelMatrix& getTabWk(Int64 k) const { return *tabWk_[static_cast<std::size_t>(k)]; }
  const KernelMatrix& getW() const { return *W_; }

 protected:
  // Resets the Gaussian part: scatter matrices to identity, means to zero, equal proportions.
  void resetGaussian();
  // K rows of pbDimension_ means.
  Table tabMean_;
  // Unnormalised scatter of each cluster around its mean; W_ holds their sum after
  // computeScatterMatrices.
  std::vector<std::unique_ptr<KernelMatrix>> tabWk_;
  std::unique_ptr<KernelMatrix> W_;
};

}  // namespace MixKernel
