/*
 * Implements the parameter base class and the Gaussian part of the mixture parameters. It covers
 * proportions, weighted cluster means, the unnormalised per-cluster scatter matrices W_k and their
 * sum W, global mean and covariance, hard-partition means, and a cross-validation downdate. All
 * statistics read shared state through model_: the classification table c[i][k], the cluster
 * weights n_k, and the data's sample weights and rows. The scatter loops write into the data's
 * single scratch row, so its contents are overwritten on each call. An M step must run
 * proportions, then means, then scatters, because each scatter is taken around the freshly
 * computed means.
 */
#include "MachineLearning/MixModel/Kernel/Parameter/Parameter.h"

#include <iostream>

#include "MachineLearning/MixModel/Kernel/IO/Data.h"
#include "MachineLearning/MixModel/Kernel/IO/Label.h"
#include "MachineLearning/MixModel/Kernel/Model/Model.h"

namespace MixKernel {
namespace {
constexpr const char* kSourceName = "MachineLearning/MixModel/Kernel/Parameter/Parameter";
}

void writeRows(const Table& rows, std::ostream& out, const std::string& separator, const std::string& prefix) {
  for (const auto& row : rows) {
    out << prefix << std::endl;
    for (double v : row) putDoubleInStream(out, v, separator);
    out << std::endl;
  }
}

// ---- Parameter ----
Parameter::Parameter(Model* model, const ModelType& modelType)
    : nbCluster_(model ? model->getNbCluster() : 0),
      tabProportion_(static_cast<std::size_t>(nbCluster_), nbCluster_ > 0 ? 1.0 / static_cast<double>(nbCluster_) : 0.0),
      model_(model),
      modelType_(modelType) {}

// Copies the model_ pointer itself, so the copy refers to the same Model as the source.
Parameter::Parameter(const Parameter& other)
    : nbCluster_(other.nbCluster_),
      pbDimension_(other.pbDimension_),
      tabProportion_(other.tabProportion_),
      freeProportion_(other.freeProportion_),
      model_(other.model_),
      modelType_(other.modelType_) {}

// Base versions return null; GaussianParameter overrides asGaussian to return itself, so a null
// result tells callers the object is not of that family.
GaussianParameter* Parameter::asGaussian() { return nullptr; }
BinaryParameter* Parameter::asBinary() { return nullptr; }

// Proportions are compared with exact floating equality; means are not compared here (see
// isEqualWithMeans).
bool Parameter::isEqual(const Parameter& other) const {
  return pbDimension_ == other.pbDimension_ && nbCluster_ == other.nbCluster_ &&
         freeProportion_ == other.freeProportion_ && tabProportion_ == other.tabProportion_;
}

// Unless a family overrides it, underflow handling is refused with OtherException code 4.
void Parameter::computePosteriorUnderflow(Int64, Table&) const { MIXKERNEL_THROW(OtherException, 4); }

// With fixed proportions every p_k is reset to 1/K; otherwise p_k = n_k / total weight, e.g. n =
// (3, 1) and total 4 give (0.75, 0.25). Needs model_ set and getTabNk sized to nbCluster_.
void Parameter::computeProportions() {
  if (!freeProportion_) {
    setEqualProportions();
    return;
  }
  const auto& nk = model_->getTabNk();
  const double total = model_->getData()->getWeightTotal();
  for (Int64 k = 0; k < nbCluster_; ++k) tabProportion_[k] = nk[k] / total;
}

// With nbCluster_ of zero the vector is empty, so no division happens.
void Parameter::setEqualProportions() {
  for (double& p : tabProportion_) p = 1.0 / static_cast<double>(nbCluster_);
}

// ---- GaussianParameter ----
GaussianParameter::GaussianParameter(Model* model, const ModelType& modelType) : Parameter(model, modelType) {
  // Unlike the base constructor, this one dereferences model, so a null model is not accepted
  // here. tabWk_ gets K empty slots and W_ stays null; resetGaussian and computeScatterMatrices
  // dereference them, so they must be created before those calls.
  pbDimension_ = model->getData()->asGaussian()->getPbDimension();
  tabMean_.assign(static_cast<std::size_t>(nbCluster_), std::vector<double>(static_cast<std::size_t>(pbDimension_), 0.0));
  tabWk_.resize(static_cast<std::size_t>(nbCluster_));
  freeProportion_ = hasFreeProportion(modelType.getModelName());
}

GaussianParameter::GaussianParameter(const GaussianParameter& other) : Parameter(other), tabMean_(other.tabMean_) {
  tabWk_.resize(static_cast<std::size_t>(nbCluster_));
  // Each matrix is cloned through cloneMatrix so the copy owns its own storage; empty slots stay
  // empty.
  W_ = other.W_ ? other.W_->cloneMatrix() : nullptr;
  for (std::size_t k = 0; k < tabWk_.size(); ++k)
    if (other.tabWk_[k]) tabWk_[k] = other.tabWk_[k]->cloneMatrix();
}

void GaussianParameter::resetGaussian() {
  // Every tabWk_ entry and W_ must already exist.
  for (auto& wk : tabWk_) wk->assignScalarIdentity(1.0);
  W_->assignScalarIdentity(1.0);
  for (auto& mean : tabMean_) std::fill(mean.begin(), mean.end(), 0.0);
  setEqualProportions();
}

bool GaussianParameter::isEqualWithMeans(const Parameter& other) const {
  if (!isEqual(other)) return false;
  // The const_cast only reaches asGaussian, which is non-const; the object is just read.
  const auto* g = const_cast<Parameter&>(other).asGaussian();
  return g && g->tabMean_ == tabMean_;
}

// Clusters whose flag is false keep their current mean, and chosen[k] is not touched for them;
// otherwise the first pbDimension_ values of the chosen sample are copied.
void GaussianParameter::initMeansFromSamples(const std::vector<Sample*>& chosen, const std::vector<bool>& flags) {
  for (Int64 k = 0; k < nbCluster_; ++k) {
    if (!flags[k]) continue;
    const double* values = chosen[k]->asGaussian()->getTabValue();
    tabMean_[k].assign(values, values + pbDimension_);
  }
}

// Means divide by the n_k produced alongside the proportions, and scatters are centred on the new
// means, so this order matters.
void GaussianParameter::MStep() {
  computeProportions();
  computeMeans();
  computeScatterMatrices();
}

// mean_k = sum_i c_ik w_i y_i / n_k; terms with zero weight are skipped to avoid reading their
// rows.
void GaussianParameter::computeMeans() {
  const GaussianData* data = model_->getData()->asGaussian();
  const auto& c = model_->getTabClassification();
  const auto& nk = model_->getTabNk();
  const auto& w = data->getWeight();
  for (Int64 k = 0; k < nbCluster_; ++k) {
    auto& mean = tabMean_[k];
    std::fill(mean.begin(), mean.end(), 0.0);
    for (Int64 i = 0; i < data->getNbSample(); ++i) {
      const double f = c[i][k] * w[i];
      if (f == 0.0) continue;
      const double* y = data->row(i);
      for (Int64 j = 0; j < pbDimension_; ++j) mean[j] += f * y[j];
    }
    for (double& m : mean) m /= nk[k];
  }
}

// W_k = sum_i c_ik w_i (y_i - mean_k)(y_i - mean_k)^T, left unnormalised, and W = sum_k W_k. Each
// matrix keeps only what its own shape stores (a diagonal W_k keeps the squared terms, a spherical
// one their average), and means must be current.
void GaussianParameter::computeScatterMatrices() {
  const GaussianData* data = model_->getData()->asGaussian();
  const auto& c = model_->getTabClassification();
  const auto& w = data->getWeight();
  double* diff = data->scratchRow();
  W_->assignScalarIdentity(0.0);
  for (Int64 k = 0; k < nbCluster_; ++k) {
    KernelMatrix& wk = *tabWk_[k];
    wk.assignScalarIdentity(0.0);
    for (Int64 i = 0; i < data->getNbSample(); ++i) {
      const double f = c[i][k] * w[i];
      if (f == 0.0) continue;
      const double* y = data->row(i);
      for (Int64 j = 0; j < pbDimension_; ++j) diff[j] = y[j] - tabMean_[k][j];
      wk.addWeightedOuterProduct(diff, f);
    }
    W_->addMatrix(wk);
  }
}

void GaussianParameter::computeGlobalMean(double* out) const {
  const GaussianData* data = model_->getData()->asGaussian();
  const auto& w = data->getWeight();
  for (Int64 j = 0; j < pbDimension_; ++j) out[j] = 0.0;
  for (Int64 i = 0; i < data->getNbSample(); ++i) {
    const double* y = data->row(i);
    for (Int64 j = 0; j < pbDimension_; ++j) out[j] += w[i] * y[j];
  }
  for (Int64 j = 0; j < pbDimension_; ++j) out[j] /= data->getWeightTotal();
}

// Weighted covariance around the weighted global mean, divided by the total weight; target's shape
// decides how much of each outer product is kept.
void GaussianParameter::computeGlobalCovariance(KernelMatrix& target) const {
  const GaussianData* data = model_->getData()->asGaussian();
  const auto& w = data->getWeight();
  std::vector<double> mean(static_cast<std::size_t>(pbDimension_));
  computeGlobalMean(mean.data());
  double* diff = data->scratchRow();
  target.assignScalarIdentity(0.0);
  for (Int64 i = 0; i < data->getNbSample(); ++i) {
    const double* y = data->row(i);
    for (Int64 j = 0; j < pbDimension_; ++j) diff[j] = y[j] - mean[j];
    target.addWeightedOuterProduct(diff, w[i]);
  }
  target.divideBy(data->getWeightTotal());
}

// Only entries exactly equal to 1 count as membership. A cluster with no weight keeps a zero mean,
// is flagged in emptyFlags and is left out of nbNonEmpty.
void GaussianParameter::computeMeansFromPartition(Int64& nbNonEmpty, std::vector<bool>& emptyFlags,
                                                  const Partition& partition) {
  const GaussianData* data = model_->getData()->asGaussian();
  const auto& w = data->getWeight();
  const auto& table = partition.getTabValue();
  nbNonEmpty = 0;
  emptyFlags.assign(static_cast<std::size_t>(nbCluster_), false);
  for (Int64 k = 0; k < nbCluster_; ++k) {
    auto& mean = tabMean_[k];
    std::fill(mean.begin(), mean.end(), 0.0);
    double weight = 0.0;
    for (Int64 i = 0; i < data->getNbSample(); ++i) {
      if (table[i][k] != 1) continue;
      weight += w[i];
      const double* y = data->row(i);
      for (Int64 j = 0; j < pbDimension_; ++j) mean[j] += w[i] * y[j];
    }
    if (weight != 0.0) {
      for (double& m : mean) m /= weight;
      ++nbNonEmpty;
    }
    emptyFlags[k] = (weight == 0.0);
  }
}

// Downdates the full model's statistics by the block's rows instead of recomputing. Each pair's
// weight v is scaled by this model's c[i][k], and nk must already be the remaining weight. 1-D
// trace: full rows 0 and 2 with weight 1 give mean 1, W 2, N 2. Removing row 2 gives mean (2*1 -
// 2)/1 = 0, and W = 2 - 1*(2-0)^2 + 2*(0-1)^2 = 0.
void GaussianParameter::updateForCrossValidation(const Model& full, const CVBlock& block) {
  computeProportions();
  const GaussianParameter* fullParameter = full.getParameter()->asGaussian();
  const GaussianData* data = model_->getData()->asGaussian();
  const auto& c = model_->getTabClassification();
  const auto& nk = model_->getTabNk();
  const auto& fullNk = full.getTabNk();
  double* diff = data->scratchRow();
  for (Int64 k = 0; k < nbCluster_; ++k) {
    for (Int64 j = 0; j < pbDimension_; ++j) {
      double removed = 0.0;
      for (const auto& [i, v] : block.pairs) removed += c[i][k] * v * data->row(i)[j];
      tabMean_[k][j] = (fullNk[k] * fullParameter->tabMean_[k][j] - removed) / nk[k];
    }
  }
  W_->assignScalarIdentity(0.0);
  for (Int64 k = 0; k < nbCluster_; ++k) {
    KernelMatrix& wk = *tabWk_[k];
    wk.assignMatrix(*fullParameter->tabWk_[k]);
    for (const auto& [i, v] : block.pairs) {
      const double* y = data->row(i);
      for (Int64 j = 0; j < pbDimension_; ++j) diff[j] = y[j] - tabMean_[k][j];
      wk.addWeightedOuterProduct(diff, -c[i][k] * v);
    }
    // Recentres the full scatter from the full mean onto the new mean: shifting the centre adds
    // fullNk times the squared shift.
    for (Int64 j = 0; j < pbDimension_; ++j) diff[j] = tabMean_[k][j] - fullParameter->tabMean_[k][j];
    wk.addWeightedOuterProduct(diff, fullNk[k]);
    W_->addMatrix(wk);
  }
}

}  // namespace MixKernel
