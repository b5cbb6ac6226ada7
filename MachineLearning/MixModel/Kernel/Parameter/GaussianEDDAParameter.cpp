/*
 * Implements Gaussian mixture parameters with a per-cluster covariance Sigma_k, its inverse and
 * the factor 1 / sqrt(det Sigma_k). The EDDA base evaluates densities, posteriors, I/O and copying
 * from those caches. The spherical, diagonal and general classes each fill tabSigma_ in
 * computeCovariances, choosing the scheme by model code. They work from the pooled scatter W_, the
 * per-cluster scatters tabWk_ and the cluster counts. computeCovariances and the init methods end
 * in updateInverseCovariances, which refreshes the inverse and determinant that density() reads.
 * MStep runs the base Gaussian step and then computeCovariances.
 */
#include "MachineLearning/MixModel/Kernel/Parameter/GaussianEDDAParameter.h"

#include <cmath>
#include <iostream>

#include "MachineLearning/MixModel/Kernel/IO/Data.h"
#include "MachineLearning/MixModel/Kernel/Model/Model.h"

namespace MixKernel {
namespace {
constexpr const char* kSphericalSource = "MachineLearning/MixModel/Kernel/Parameter/GaussianSphericalParameter";
constexpr const char* kDiagSource = "MachineLearning/MixModel/Kernel/Parameter/GaussianDiagParameter";
constexpr const char* kGeneralSource = "MachineLearning/MixModel/Kernel/Parameter/GaussianGeneralParameter";

// Static table of nine exceptions indexed by code - 16, so only codes 16 to 24 are valid. Each
// call returns the same object for the same code.
const NumericException& detError(NumericError code) {
  static const NumericException errors[] = {
      NumericException(16), NumericException(17), NumericException(18), NumericException(19), NumericException(20),
      NumericException(21), NumericException(22), NumericException(23), NumericException(24)};
  return errors[code - 16];
}
const NumericException rootError(8);

// d-th root through powAndCheckIfNotNull, raising rootError on failure; a determinant of 8 with d
// = 3 gives 2.
double dthRoot(double value, Int64 d) {
  return powAndCheckIfNotNull(value, 1.0 / static_cast<double>(d), rootError);
}
}  // namespace

// ---- EDDA base ----
GaussianEDDAParameter::GaussianEDDAParameter(Model* model, const ModelType& modelType)
    : GaussianParameter(model, modelType) {
  // The matrix tables are only sized here; createMatrices, called by each subclass constructor
  // below, fills the entries. The inverse-root factors start at 1.
  tabInvSigma_.resize(static_cast<std::size_t>(nbCluster_));
  tabSigma_.resize(static_cast<std::size_t>(nbCluster_));
  tabInvSqrtDetSigma_.assign(static_cast<std::size_t>(nbCluster_), 1.0);
}

GaussianEDDAParameter::GaussianEDDAParameter(const GaussianEDDAParameter& other)
    : GaussianParameter(other), tabInvSqrtDetSigma_(other.tabInvSqrtDetSigma_) {
  // Each stored matrix is replaced by its cloneMatrix result, in the same cluster order.
  for (const auto& m : other.tabInvSigma_) tabInvSigma_.push_back(m->cloneMatrix());
  for (const auto& m : other.tabSigma_) tabSigma_.push_back(m->cloneMatrix());
}

// Every matrix starts as identity scaled by 1; tabWk_ must already have nbCluster_ entries.
void GaussianEDDAParameter::createMatrices() {
  W_ = newMatrix(1.0);
  for (Int64 k = 0; k < nbCluster_; ++k) {
    tabWk_[k] = newMatrix(1.0);
    tabSigma_[k] = newMatrix(1.0);
    tabInvSigma_[k] = newMatrix(1.0);
  }
}

void GaussianEDDAParameter::reset() {
  for (Int64 k = 0; k < nbCluster_; ++k) {
    // With this factor at 0, density() returns 0 for every sample until updateInverseCovariances
    // runs again.
    tabInvSqrtDetSigma_[k] = 0.0;
    tabSigma_[k]->assignScalarIdentity(1.0);
    tabInvSigma_[k]->assignScalarIdentity(1.0);
  }
  resetGaussian();
}

void GaussianEDDAParameter::updateInverseCovariances() {
  for (Int64 k = 0; k < nbCluster_; ++k) {
    // Determinant, inverse and factor are computed together so the three caches stay in step; a
    // determinant of 4 gives a factor of 0.5.
    const double det = tabSigma_[k]->computeDeterminant(detError(16));
    tabSigma_[k]->computeInverse(tabInvSigma_[k]);
    tabInvSqrtDetSigma_[k] = 1.0 / std::sqrt(det);
  }
}

double GaussianEDDAParameter::density(const double* y, Int64 k) const {
  const GaussianData* data = model_->getData()->asGaussian();
  // The difference y - mean is built in the data's shared scratch row, whose contents change on
  // each call.
  double* diff = data->scratchRow();
  for (Int64 j = 0; j < pbDimension_; ++j) diff[j] = y[j] - tabMean_[k][j];
  // q is the form diff' Sigma_k^-1 diff, computed through the cached inverse.
  const double q = tabInvSigma_[k]->quadraticForm(diff);
  return data->getGaussNorm() * tabInvSqrtDetSigma_[k] * std::exp(-0.5 * q);
}

double GaussianEDDAParameter::getSamplePdf(Int64 i, Int64 k) const {
  return density(model_->getData()->asGaussian()->row(i), k);
}

double GaussianEDDAParameter::getPdf(Sample* sample, Int64 k) const {
  return density(sample->asGaussian()->getTabValue(), k);
}

void GaussianEDDAParameter::getAllPdf(Table& table, const std::vector<double>& proportions) const {
  const GaussianData* data = model_->getData()->asGaussian();
  double* diff = data->scratchRow();
  const double norm = data->getGaussNorm();
  for (Int64 i = 0; i < data->getNbSample(); ++i) {
    const double* y = data->row(i);
    for (Int64 k = 0; k < nbCluster_; ++k) {
      for (Int64 j = 0; j < pbDimension_; ++j) diff[j] = y[j] - tabMean_[k][j];
      const double q = tabInvSigma_[k]->quadraticForm(diff);
      // Same formula as density(), inlined and multiplied by proportions[k], so the table holds
      // pi_k f_k(y_i).
      table[i][k] = norm * tabInvSqrtDetSigma_[k] * proportions[k] * std::exp(-0.5 * q);
    }
  }
}

void GaussianEDDAParameter::computePosteriorUnderflow(Int64 i, Table& posterior) const {
  const GaussianData* data = model_->getData()->asGaussian();
  const double* y = data->row(i);
  double* diff = data->scratchRow();
  // Works in logs with long double so that clusters whose densities underflow to zero still get a
  // posterior.
  std::vector<long double> logs(static_cast<std::size_t>(nbCluster_));
  for (Int64 k = 0; k < nbCluster_; ++k) {
    // The determinant is recomputed here instead of being taken from tabInvSqrtDetSigma_.
    const long double det = tabSigma_[k]->computeDeterminant(detError(16));
    for (Int64 j = 0; j < pbDimension_; ++j) diff[j] = y[j] - tabMean_[k][j];
    const long double q = tabInvSigma_[k]->quadraticForm(diff);
    logs[k] = std::log(static_cast<long double>(tabProportion_[k])) - data->getHalfDLog2Pi() - 0.5L * std::log(det) -
              0.5L * q;
  }
  // Subtracting the largest log turns that term into exp(0) = 1, so the sum is at least 1.
  // Example: logs -1000 and -1001 become 1 and about 0.368, giving posteriors of about 0.731 and
  // 0.269.
  long double largest = logs[0];
  for (long double v : logs) largest = std::max(largest, v);
  long double sum = 0.0L;
  for (long double& v : logs) sum += (v = std::exp(v - largest));
  for (Int64 k = 0; k < nbCluster_; ++k) posterior[i][k] = static_cast<double>(logs[k] / sum);
}

// Log-likelihood of a single Gaussian fitted to all the data. It takes the weighted global mean
// and uses covariance = weighted scatter / total weight. It returns -0.5 (sum_i w_i q_i + total
// weight (log det + getDLog2Pi)).
double GaussianEDDAParameter::getLogLikelihoodOne() const {
  const GaussianData* data = model_->getData()->asGaussian();
  const auto& w = data->getWeight();
  std::vector<double> mean(static_cast<std::size_t>(pbDimension_));
  computeGlobalMean(mean.data());
  double* diff = data->scratchRow();
  auto scatter = newMatrix(0.0);
  scatter->assignScalarIdentity(0.0);
  for (Int64 i = 0; i < data->getNbSample(); ++i) {
    const double* y = data->row(i);
    for (Int64 j = 0; j < pbDimension_; ++j) diff[j] = y[j] - mean[j];
    scatter->addWeightedOuterProduct(diff, w[i]);
  }
  auto sigma = newMatrix(1.0);
  sigma->assignDividedBy(*scatter, data->getWeightTotal());
  std::unique_ptr<KernelMatrix> inverse;
  sigma->computeInverse(inverse);
  const double det = sigma->computeDeterminant(detError(16));
  double q = 0.0;
  for (Int64 i = 0; i < data->getNbSample(); ++i) {
    const double* y = data->row(i);
    for (Int64 j = 0; j < pbDimension_; ++j) diff[j] = y[j] - mean[j];
    q += w[i] * inverse->quadraticForm(diff);
  }
  return -0.5 * (q + data->getWeightTotal() * (std::log(det) + data->getDLog2Pi()));
}

void GaussianEDDAParameter::initFromParameter(const Parameter& given) {
  // asGaussian lets a composite hand over its Gaussian part. A null or non-EDDA result, or a
  // different cluster count or dimension, raises InputException.
  auto* g = dynamic_cast<const GaussianEDDAParameter*>(const_cast<Parameter&>(given).asGaussian());
  if (!g || g->nbCluster_ != nbCluster_ || g->pbDimension_ != pbDimension_) {
    static constexpr const char* kSourceName = "MachineLearning/MixModel/Kernel/Parameter/GaussianEDDAParameter";
    MIXKERNEL_THROW(InputException, 20);
  }
  const bool free = hasFreeProportion(modelType_.getModelName());
  for (Int64 k = 0; k < nbCluster_; ++k) {
    tabMean_[k] = g->tabMean_[k];
    tabWk_[k]->assignMatrix(*g->tabWk_[k]);
    tabSigma_[k]->assignMatrix(*g->tabSigma_[k]);
    // Proportions are copied only for models with free proportions; otherwise each is 1 / K.
    tabProportion_[k] = free ? g->tabProportion_[k] : 1.0 / static_cast<double>(nbCluster_);
  }
  // Rebuilds the inverse and determinant caches from the copied sigmas.
  updateInverseCovariances();
}

void GaussianEDDAParameter::initCovariancesFromGlobal() {
  // The global covariance is computed into a diagonal matrix and given to every cluster, whatever
  // the subclass.
  DiagMatrix global(pbDimension_, 0.0);
  computeGlobalCovariance(global);
  for (auto& sigma : tabSigma_) sigma->assignMatrix(global);
  updateInverseCovariances();
}

void GaussianEDDAParameter::initFromPartition(Int64& nbNonEmpty, std::vector<bool>& emptyFlags,
                                              const Partition& partition) {
  // Covariances are set before the means are computed from the partition.
  initCovariancesFromGlobal();
  computeMeansFromPartition(nbNonEmpty, emptyFlags, partition);
}

void GaussianEDDAParameter::MStep() {
  // computeCovariances runs after the base step and reads W_, tabWk_ and the model's cluster
  // counts.
  GaussianParameter::MStep();
  computeCovariances();
}

void GaussianEDDAParameter::updateForCrossValidation(const Model& full, const CVBlock& block) {
  GaussianParameter::updateForCrossValidation(full, block);
  computeCovariances();
}

void GaussianEDDAParameter::recopy(const Parameter& other) {
  auto* g = dynamic_cast<const GaussianEDDAParameter*>(const_cast<Parameter&>(other).asGaussian());
  if (!g) {
    static constexpr const char* kSourceName = "MachineLearning/MixModel/Kernel/Parameter/GaussianEDDAParameter";
    MIXKERNEL_THROW(OtherException, 6);
  }
  // Inverses and determinant factors are copied too, so no updateInverseCovariances is needed
  // afterwards.
  tabMean_ = g->tabMean_;
  W_->assignMatrix(*g->W_);
  for (Int64 k = 0; k < nbCluster_; ++k) {
    tabSigma_[k]->assignMatrix(*g->tabSigma_[k]);
    tabInvSigma_[k]->assignMatrix(*g->tabInvSigma_[k]);
    tabWk_[k]->assignMatrix(*g->tabWk_[k]);
  }
  tabInvSqrtDetSigma_ = g->tabInvSqrtDetSigma_;
}

bool GaussianEDDAParameter::isEqualWithCovariances(const Parameter& other) const {
  if (!isEqualWithMeans(other)) return false;
  auto* g = dynamic_cast<const GaussianEDDAParameter*>(const_cast<Parameter&>(other).asGaussian());
  if (!g) return false;
  // Compares the full arrays exactly, with no tolerance.
  for (Int64 k = 0; k < nbCluster_; ++k)
    if (tabSigma_[k]->toFullArray() != g->tabSigma_[k]->toFullArray()) return false;
  return true;
}

void GaussianEDDAParameter::write(std::ostream& out, int flag) const {
  for (Int64 k = 0; k < nbCluster_; ++k) {
    // A non-zero flag gives labelled output with components numbered from 1. Flag 0 writes bare
    // numbers in the order read() consumes: proportion, mean, covariance.
    if (flag != 0) {
      out << "\t\t\tComponent " << std::dec << k + 1 << std::endl;
      out << "\t\t\t---------" << std::endl;
      out << "\t\t\tMixing proportion : " << tabProportion_[k] << std::endl;
      writeRows({tabMean_[k]}, out, " ", "\t\t\tMean :");
      out << "\t\t\tCovariance matrix : " << std::endl;
      tabSigma_[k]->write(out, "\t\t\t");
      out << std::endl;
    } else {
      putDoubleInStream(out, tabProportion_[k], "");
      writeRows({tabMean_[k]}, out, " ", "");
      tabSigma_[k]->write(out, "");
      out << std::endl;
    }
  }
  out << std::endl;
}

void GaussianEDDAParameter::read(std::istream& in) {
  for (Int64 k = 0; k < nbCluster_; ++k) {
    tabProportion_[k] = getDoubleFromStream(in);
    for (Int64 j = 0; j < pbDimension_; ++j) tabMean_[k][j] = getDoubleFromStream(in);
    tabSigma_[k]->readFromStream(in);
  }
  // The stream is checked once after all clusters, so a failure part way through is only reported
  // at the end.
  if (in.fail()) {
    static constexpr const char* kSourceName = "MachineLearning/MixModel/Kernel/Parameter/GaussianEDDAParameter";
    MIXKERNEL_THROW(InputException, 78);
  }
}

void GaussianEDDAParameter::readAfterSkipping(std::istream& in, Int64 count, const std::vector<Int64>& groupSizes) {
  // Skips (count + 1 + sum of groupSizes) * K numbers before reading; count 2, groupSizes {3, 2}
  // and K = 3 skip 24.
  Int64 skip = count + 1;
  for (Int64 g : groupSizes) skip += g;
  skip *= nbCluster_;
  for (Int64 i = 0; i < skip; ++i) getDoubleFromStream(in);
  read(in);
}

void GaussianEDDAParameter::setFromArrays(const std::vector<double>& proportions, const Table& means,
                                          const std::vector<FullArray>& sigmas) {
  // Only proportions, means and sigmas change. tabInvSigma_ and tabInvSqrtDetSigma_ keep their old
  // values until updateInverseCovariances runs.
  for (Int64 k = 0; k < nbCluster_; ++k) {
    tabProportion_[k] = proportions[k];
    tabMean_[k] = means[k];
    tabSigma_[k]->assignFromArray(sigmas[k]);
  }
}

void GaussianEDDAParameter::print() const {
  for (Int64 k = 0; k < nbCluster_; ++k) {
    // Dumps every cache, with components numbered from 0, unlike write.
    std::cout << "\tcomponent : " << k << std::endl;
    std::cout << "\t\tproportion : " << tabProportion_[k] << std::endl;
    writeRows({tabMean_[k]}, std::cout, " ", "\t\tmean : ");
    std::cout << "\t\tsigma : " << std::endl;
    tabSigma_[k]->write(std::cout, "\t\t\t");
    std::cout << "\t\tWk : " << std::endl;
    tabWk_[k]->write(std::cout, "\t\t\t");
    std::cout << "\t\tinvSigma : " << std::endl;
    tabInvSigma_[k]->write(std::cout, "\t\t\t");
    std::cout << "\t\ttabInvSqrtDetSigma : " << tabInvSqrtDetSigma_[k] << std::endl;
  }
  std::cout << "\tW : " << std::endl;
  W_->write(std::cout, "\t\t");
}

// ---- spherical ----
GaussianSphericalParameter::GaussianSphericalParameter(Model* model, const ModelType& modelType)
    : GaussianEDDAParameter(model, modelType) {
  createMatrices();
}

void GaussianSphericalParameter::computeCovariances() {
  const ModelName name = modelType_.getModelName();
  const auto& nk = model_->getTabNk();
  double t = 0.0;
  // Codes 1 and 3 give each cluster its own volume from tabWk_ over n_k. Codes 0 and 2 share one
  // volume from W_ over the total weight. Each volume becomes lambda times identity.
  if (name == 1 || name == 3) {
    for (Int64 k = 0; k < nbCluster_; ++k) {
      const double lambda = tabWk_[k]->putSphericalValue(t) / nk[k];
      // The negated test rejects NaN as well as volumes below minVolume; the same pattern guards
      // every volume below.
      if (!(lambda >= minVolume)) throw NumericException(kSphericalSource, 156, 15);
      tabSigma_[k]->assignScalarIdentity(lambda);
    }
  } else if (name == 0 || name == 2) {
    const double lambda = W_->putSphericalValue(t) / model_->getData()->getWeightTotal();
    if (!(lambda >= minVolume)) throw NumericException(kSphericalSource, 141, 15);
    for (auto& sigma : tabSigma_) sigma->assignScalarIdentity(lambda);
  } else {
    throw OtherException(kSphericalSource, 163, 6);
  }
  updateInverseCovariances();
}

Int64 GaussianSphericalParameter::getFreeParameter() const {
  const Int64 K = nbCluster_, d = pbDimension_;
  // Worked example for K = 3, d = 2: code 0 gives 7 and code 3 gives 6 + 6 - 1 = 11.
  switch (modelType_.getModelName()) {
    case 0: return K * d + 1;
    case 1: return K * d + K;
    case 2: return K * d + K;
    case 3: return K * d + 2 * K - 1;
    default: throw OtherException(kSphericalSource, 276, 6);
  }
}

// ---- diagonal ----
GaussianDiagParameter::GaussianDiagParameter(Model* model, const ModelType& modelType)
    : GaussianEDDAParameter(model, modelType), tabLambda_(static_cast<std::size_t>(nbCluster_), 1.0) {
  createMatrices();
  for (Int64 k = 0; k < nbCluster_; ++k) tabShape_.push_back(std::make_unique<DiagMatrix>(pbDimension_, 1.0));
}

GaussianDiagParameter::GaussianDiagParameter(const GaussianDiagParameter& other)
    : GaussianEDDAParameter(other), tabLambda_(other.tabLambda_) {
  for (const auto& s : other.tabShape_) tabShape_.push_back(std::make_unique<DiagMatrix>(*s));
}

void GaussianDiagParameter::reset() {
  for (Int64 k = 0; k < nbCluster_; ++k) {
    tabLambda_[k] = 1.0;
    tabShape_[k]->assignScalarIdentity(1.0);
  }
  GaussianEDDAParameter::reset();
}

void GaussianDiagParameter::computeCovariances() {
  const ModelName name = modelType_.getModelName();
  const auto& nk = model_->getTabNk();
  const double total = model_->getData()->getWeightTotal();
  const Int64 d = pbDimension_;
  W_->computeDeterminant(detError(19));
  // Only codes 4 to 11 are handled; anything else throws before any covariance changes.
  if (name < 4 || name > 11) throw OtherException(kDiagSource, 297, 6);
  switch (name) {
    case 4:
    case 8:
      // Codes 4 and 8 use one covariance, W / total weight, for all clusters.
      for (auto& sigma : tabSigma_) sigma->assignDividedBy(*W_, total);
      break;
    case 6:
    case 10: {
      double sum = 0.0;
      for (Int64 k = 0; k < nbCluster_; ++k) {
        // Dividing W_k by r = det(W_k)^(1/d) leaves a shape of determinant 1: W_k = diag(4, 1)
        // with d = 2 gives r = 2 and shape diag(2, 0.5). The shared volume is the sum of these
        // roots over the total weight.
        const double r = dthRoot(tabWk_[k]->computeDeterminant(detError(18)), d);
        tabShape_[k]->assignDividedBy(*tabWk_[k], r);
        sum += r;
      }
      const double lambda = sum / total;
      for (Int64 k = 0; k < nbCluster_; ++k) {
        tabLambda_[k] = lambda;
        if (!(lambda >= minVolume)) throw NumericException(kDiagSource, 221, 15);
        tabSigma_[k]->assignMultipliedBy(*tabShape_[k], lambda);
      }
      break;
    }
    case 7:
    case 11:
      for (Int64 k = 0; k < nbCluster_; ++k) {
        const double r = dthRoot(tabWk_[k]->computeDeterminant(detError(18)), d);
        // Codes 7 and 11: each cluster keeps its own volume r / n_k and its own unit-determinant
        // shape.
        tabLambda_[k] = r / nk[k];
        if (!(tabLambda_[k] >= minVolume)) throw NumericException(kDiagSource, 238, 15);
        tabShape_[k]->assignDividedBy(*tabWk_[k], r);
        tabSigma_[k]->assignMultipliedBy(*tabShape_[k], tabLambda_[k]);
      }
      break;
    default: {  // 5, 9: common shape, free volumes
      DiagMatrix sum(d, 0.0), scaled(d, 0.0);
      std::vector<double> wkDiagonal(static_cast<std::size_t>(d));
      // Codes 5 and 9 alternate a fixed five times. The shape, the same for every cluster, is the
      // sum of W_k / lambda_k scaled to determinant 1. Each lambda_k then becomes trace(W_k
      // shape^-1) / (d n_k). The loop starts from the current tabLambda_, which is 1 after
      // construction or reset.
      for (int iteration = 0; iteration < 5; ++iteration) {
        for (double lambda : tabLambda_)
          if (!(lambda >= minVolume)) throw NumericException(kDiagSource, 255, 15);
        sum.assignScalarIdentity(0.0);
        for (Int64 k = 0; k < nbCluster_; ++k) {
          scaled.assignDividedBy(*tabWk_[k], tabLambda_[k]);
          sum.addMatrix(scaled);
        }
        const double r = dthRoot(sum.computeDeterminant(detError(20)), d);
        for (Int64 k = 0; k < nbCluster_; ++k) {
          tabShape_[k]->assignDividedBy(sum, r);
          tabWk_[k]->putDiagonalValues(wkDiagonal.data());
          double trace = 0.0;
          for (Int64 j = 0; j < d; ++j) trace += wkDiagonal[j] / tabShape_[k]->at(j);
          tabLambda_[k] = trace / (static_cast<double>(d) * nk[k]);
          if (!(tabLambda_[k] >= minVolume)) throw NumericException(kDiagSource, 284, 15);
        }
      }
      // Sigma_k = lambda_k times the common shape.
      for (Int64 k = 0; k < nbCluster_; ++k) tabSigma_[k]->assignMultipliedBy(*tabShape_[k], tabLambda_[k]);
    }
  }
  updateInverseCovariances();
}

Int64 GaussianDiagParameter::getFreeParameter() const {
  const Int64 K = nbCluster_, d = pbDimension_;
  // Worked example for K = 2, d = 3: code 4 gives 9 and code 9 gives 6 + 4 + 3 - 2 = 11.
  switch (modelType_.getModelName()) {
    case 4: return K * d + d;
    case 5: return K * d + K + d - 1;
    case 6: return 2 * K * d - K + 1;
    case 7: return 2 * K * d;
    case 8: return K * d + K + d - 1;
    case 9: return K * d + 2 * K + d - 2;
    case 10: return 2 * K * d;
    case 11: return 2 * K * d + K - 1;
    default: throw OtherException(kDiagSource, 419, 6);
  }
}

// ---- general ----
GaussianGeneralParameter::GaussianGeneralParameter(Model* model, const ModelType& modelType)
    : GaussianEDDAParameter(model, modelType), tabLambda_(static_cast<std::size_t>(nbCluster_), 1.0) {
  createMatrices();
  for (Int64 k = 0; k < nbCluster_; ++k) {
    tabShape_.push_back(std::make_unique<DiagMatrix>(pbDimension_, 1.0));
    tabOrientation_.push_back(std::make_unique<GeneralMatrix>(pbDimension_));
  }
}

GaussianGeneralParameter::GaussianGeneralParameter(const GaussianGeneralParameter& other)
    : GaussianEDDAParameter(other), tabLambda_(other.tabLambda_) {
  for (const auto& s : other.tabShape_) tabShape_.push_back(std::make_unique<DiagMatrix>(*s));
  for (const auto& o : other.tabOrientation_) tabOrientation_.push_back(std::make_unique<GeneralMatrix>(*o));
}

void GaussianGeneralParameter::reset() {
  for (Int64 k = 0; k < nbCluster_; ++k) {
    tabShape_[k]->assignScalarIdentity(1.0);
    tabOrientation_[k]->assignScalarIdentity(1.0);
    tabLambda_[k] = 1.0;
  }
  GaussianEDDAParameter::reset();
}

void GaussianGeneralParameter::initFromParameter(const Parameter& given) {
  GaussianEDDAParameter::initFromParameter(given);
  // The volume, shape and orientation tables are copied only when given is itself a
  // GaussianGeneralParameter; when it is a composite they keep their values.
  if (auto* g = dynamic_cast<const GaussianGeneralParameter*>(&given)) {
    tabLambda_ = g->tabLambda_;
    for (Int64 k = 0; k < nbCluster_; ++k) {
      tabShape_[k]->assignMatrix(*g->tabShape_[k]);
      tabOrientation_[k]->assignMatrix(*g->tabOrientation_[k]);
    }
  }
}

Int64 GaussianGeneralParameter::getFreeParameter() const {
  // c = d(d + 1) / 2 counts the entries of one symmetric matrix: d = 2 gives 3, so code 12 with K
  // = 3 gives 6 + 3 = 9.
  const Int64 K = nbCluster_, d = pbDimension_, c = d * (d + 1) / 2;
  switch (modelType_.getModelName()) {
    case 12: return K * d + c;
    case 13: return K * d + c + K - 1;
    case 14: return K * d + c + (K - 1) * (d - 1);
    case 15: return K * d + c + (K - 1) * d;
    case 16: return K * c + d;
    case 17: return K * c + d + K - 1;
    case 18: return K * d + K * c - K + 1;
    case 19: return K * d + K * c;
    case 20: return K * d + c + K - 1;
    case 21: return K * d + c + 2 * (K - 1);
    case 22: return K * d + c + (K - 1) * d;
    case 23: return K * d + c + (K - 1) * (d + 1);
    case 24: return K * c + d + K - 1;
    case 25: return K * c + d + 2 * (K - 1);
    case 26: return K * d + K * c;
    case 27: return K * d + K * c + K - 1;
    default: throw OtherException(kGeneralSource, 1028, 6);
  }
}

void GaussianGeneralParameter::computeCovariances() {
  const ModelName name = modelType_.getModelName();
  const auto& nk = model_->getTabNk();
  const double total = model_->getData()->getWeightTotal();
  const Int64 d = pbDimension_;
  switch (name) {
    // Codes 12 and 20 give all clusters the same W / total weight.
    case 12:
    case 20:
      for (auto& sigma : tabSigma_) sigma->assignDividedBy(*W_, total);
      break;
    // Codes 19 and 27 give each cluster its own W_k / n_k.
    case 19:
    case 27:
      for (Int64 k = 0; k < nbCluster_; ++k) tabSigma_[k]->assignDividedBy(*tabWk_[k], nk[k]);
      break;
    case 18:
    case 26: {
      std::vector<double> roots(static_cast<std::size_t>(nbCluster_));
      double sum = 0.0;
      // Codes 18 and 26: Sigma_k = W_k * lambda / det(W_k)^(1/d). Every cluster shares the volume
      // lambda = sum of roots / total weight while keeping the shape and orientation of its own
      // W_k.
      for (Int64 k = 0; k < nbCluster_; ++k) sum += roots[k] = dthRoot(tabWk_[k]->computeDeterminant(detError(22)), d);
      const double lambda = sum / total;
      if (!(lambda >= minVolume)) throw NumericException(kGeneralSource, 355, 15);
      for (Int64 k = 0; k < nbCluster_; ++k) {
        tabLambda_[k] = lambda;
        tabSigma_[k]->assignMatrix(*tabWk_[k]);
        tabSigma_[k]->multiplyBy(lambda / roots[k]);
      }
      break;
    }
    case 13:
    case 21: commonVolumeFreeShape(); break;
    case 16:
    case 24: freeOrientationCommonShape(); break;
    case 17:
    case 25: freeVolumeFreeOrientation(); break;
    case 14:
    case 22: commonOrientationCommonVolume(); break;
    case 15:
    case 23: commonOrientationFreeVolume(); break;
    default: throw OtherException(kGeneralSource, 736, 6);
  }
  updateInverseCovariances();
}

void GaussianGeneralParameter::commonVolumeFreeShape() {
  const auto& nk = model_->getTabNk();
  const Int64 d = pbDimension_;
  SymmetricMatrix a(d, 0.0), c(d, 1.0);
  std::unique_ptr<KernelMatrix> cInverse;
  // Five fixed rounds. C is the sum of W_k / lambda_k scaled to determinant 1 and is shared by all
  // clusters, and each lambda_k = trace(W_k C^-1) / (d n_k). At the end Sigma_k = lambda_k C.
  for (int iteration = 0; iteration < 5; ++iteration) {
    a.assignScalarIdentity(0.0);
    for (Int64 k = 0; k < nbCluster_; ++k) a.addDividedBy(*tabWk_[k], tabLambda_[k]);
    const double r = dthRoot(a.computeDeterminant(detError(21)), d);
    c.assignDividedBy(a, r);
    c.computeInverse(cInverse);
    for (Int64 k = 0; k < nbCluster_; ++k) {
      tabLambda_[k] = tabWk_[k]->traceOfProduct(*cInverse) / (static_cast<double>(d) * nk[k]);
      if (!(tabLambda_[k] >= minVolume)) throw NumericException(kGeneralSource, 550, 15);
    }
  }
  for (Int64 k = 0; k < nbCluster_; ++k) {
    tabSigma_[k]->assignMatrix(c);
    tabSigma_[k]->multiplyBy(tabLambda_[k]);
  }
}

void GaussianGeneralParameter::freeOrientationCommonShape() {
  const double total = model_->getData()->getWeightTotal();
  const Int64 d = pbDimension_;
  DiagMatrix sum(d, 0.0);
  for (Int64 k = 0; k < nbCluster_; ++k) {
    // Each W_k is split into eigenvalues (shape) and eigenvectors (orientation), and the
    // eigenvalue diagonals are summed across clusters.
    tabWk_[k]->eigenDecomposition(*tabShape_[k], *tabOrientation_[k]);
    sum.addMatrix(*tabShape_[k]);
  }
  // The shared volume is the d-th root of that sum's determinant over the total weight. Every
  // cluster gets the sum scaled to determinant 1 as its shape, with its own orientation.
  const double r = dthRoot(sum.computeDeterminant(detError(23)), d);
  const double lambda = r / total;
  for (Int64 k = 0; k < nbCluster_; ++k) {
    tabLambda_[k] = lambda;
    if (!(lambda >= minVolume)) throw NumericException(kGeneralSource, 405, 15);
    tabShape_[k]->assignDividedBy(sum, r);
    tabSigma_[k]->assignScaledOSOt(lambda, *tabOrientation_[k], *tabShape_[k]);
  }
}

void GaussianGeneralParameter::freeVolumeFreeOrientation() {
  const auto& nk = model_->getTabNk();
  const Int64 d = pbDimension_;
  const auto dd = static_cast<double>(d);
  std::vector<std::unique_ptr<DiagMatrix>> values;
  std::vector<std::unique_ptr<GeneralMatrix>> vectors;
  // The eigen decompositions go into local tables; tabOrientation_ only takes the new eigenvectors
  // in the final loop.
  for (Int64 k = 0; k < nbCluster_; ++k) {
    values.push_back(std::make_unique<DiagMatrix>(d, 1.0));
    vectors.push_back(std::make_unique<GeneralMatrix>(d));
    tabWk_[k]->eigenDecomposition(*values[k], *vectors[k]);
  }
  DiagMatrix sum(d, 0.0), scaled(d, 0.0);
  // Five rounds alternate two steps. The first forms a common unit-determinant shape from the sum
  // of eigenvalues / lambda_k. The second sets per-cluster volumes trace(W_k D_k S^-1 D_k') / (d
  // n_k).
  for (int iteration = 0; iteration < 5; ++iteration) {
    sum.assignScalarIdentity(0.0);
    for (Int64 k = 0; k < nbCluster_; ++k) {
      scaled.assignDividedBy(*values[k], tabLambda_[k]);
      sum.addMatrix(scaled);
    }
    const double r = dthRoot(sum.computeDeterminant(detError(23)), d);
    for (Int64 k = 0; k < nbCluster_; ++k) {
      tabShape_[k]->assignDividedBy(sum, r);
      tabLambda_[k] = tabWk_[k]->traceWithOSinvOt(*vectors[k], *tabShape_[k]) / (dd * nk[k]);
      if (!(tabLambda_[k] >= minVolume)) throw NumericException(kGeneralSource, 467, 15);
    }
  }
  for (Int64 k = 0; k < nbCluster_; ++k) {
    tabLambda_[k] = tabWk_[k]->traceWithOSinvOt(*tabOrientation_[k], *tabShape_[k]) / (dd * nk[k]);
    if (!(tabLambda_[k] >= minVolume)) throw NumericException(kGeneralSource, 480, 15);
    tabOrientation_[k]->assignMatrix(*vectors[k]);
    tabSigma_[k]->assignScaledOSOt(tabLambda_[k], *tabOrientation_[k], *tabShape_[k]);
  }
}

// Objective of the common-orientation schemes: the sum over clusters of trace(W_k D S_k^-1 D'),
// where D is tabOrientation_[0].
double GaussianGeneralParameter::orientationTrace() const {
  double f = 0.0;
  for (Int64 k = 0; k < nbCluster_; ++k) f += tabWk_[k]->traceWithOSinvOt(*tabOrientation_[0], *tabShape_[k]);
  return f;
}

// Rotates pairs of columns of the common orientation tabOrientation_[0] in place, with entry (i,
// j) at o[i * d + j]. It runs up to seven sweeps and stops when orientationTrace moves by at most
// 0.001 between sweeps; the last value is returned.
double GaussianGeneralParameter::flury(double previous) {
  const Int64 d = pbDimension_;
  double* o = tabOrientation_[0]->getGeneralStore();
  std::vector<double> x(static_cast<std::size_t>(d)), y(static_cast<std::size_t>(d));
  double f = previous;
  for (int sweep = 0; sweep < 7; ++sweep) {
    for (Int64 j = 0; j < d; ++j) {
      for (Int64 l = j + 1; l < d; ++l) {
        for (Int64 i = 0; i < d; ++i) {
          x[i] = o[i * d + j];
          y[i] = o[i * d + l];
        }
        double a11 = 0.0, a12 = 0.0, a22 = 0.0;
        for (Int64 k = 0; k < nbCluster_; ++k) {
          // g weighs cluster k by the difference between the inverse shape values of the two
          // columns.
          const double g = 1.0 / tabShape_[k]->at(j) - 1.0 / tabShape_[k]->at(l);
          const auto& wk = static_cast<const SymmetricMatrix&>(*tabWk_[k]);
          double xx = 0.0, xy = 0.0, yy = 0.0;
          for (Int64 p = 0; p < d; ++p)
            for (Int64 q = 0; q < d; ++q) {
              const double w = wk.at(p, q);
              xx += x[p] * w * x[q];
              xy += x[p] * w * y[q];
              yy += y[p] * w * y[q];
            }
          a11 += g * xx;
          a12 += g * xy;
          a22 += g * yy;
        }
        // mu is the smaller eigenvalue of [[a11, a12], [a12, a22]], and (a12, -(a11 - mu)) is its
        // eigenvector. Example: a11 = 2, a12 = 0, a22 = 1 gives mu = 1, norm 1, c = 0, s = -1, so
        // column j becomes -y and column l becomes -x. With a11 = 1, a22 = 2, a12 = 0 the norm is
        // 0.
        const double mu = (a11 + a22 - std::sqrt(4.0 * a12 * a12 + (a11 - a22) * (a11 - a22))) / 2.0;
        const double norm = std::sqrt(a12 * a12 + (a11 - mu) * (a11 - mu));
        if (!(norm > 0.0)) continue;  // no defined rotation: leave this pair as it is
        const double c = a12 / norm, s = -(a11 - mu) / norm;
        for (Int64 i = 0; i < d; ++i) {
          o[i * d + j] = c * x[i] + s * y[i];
          o[i * d + l] = s * x[i] - c * y[i];
        }
      }
    }
    f = orientationTrace();
    if (std::fabs(f - previous) <= 0.001) break;
    previous = f;
  }
  return f;
}

void GaussianGeneralParameter::commonOrientationCommonVolume() {
  const double total = model_->getData()->getWeightTotal();
  const Int64 d = pbDimension_;
  // Only the orientation from W_0's eigen decomposition is kept; cluster 0's shape is restored
  // from the saved copy.
  const DiagMatrix savedShape(*tabShape_[0]);
  tabWk_[0]->eigenDecomposition(*tabShape_[0], *tabOrientation_[0]);
  tabShape_[0]->assignMatrix(savedShape);
  // The shared volume is fixed here, before the loop, from the initial orientation and the current
  // shapes.
  const double lambda = orientationTrace() / (static_cast<double>(d) * total);
  for (int iteration = 0; iteration < 5; ++iteration) {
    double s = 0.0;
    for (Int64 k = 0; k < nbCluster_; ++k) {
      // t is taken with the old shape, before the shape is replaced by the diagonal of D' W_k D
      // scaled to determinant 1.
      const double t = tabWk_[k]->traceWithOSinvOt(*tabOrientation_[0], *tabShape_[k]);
      tabWk_[k]->diagonalOfOtAO(*tabShape_[k], *tabOrientation_[0], 1.0);
      const double r = dthRoot(tabShape_[k]->computeDeterminant(detError(24)), d);
      tabShape_[k]->divideBy(r);
      s += t;
    }
    // Rounds stop early when the sweep changes the objective from s by at most 0.001, and stop
    // after five at most.
    const double f = flury(s);
    if (std::fabs(f - s) <= 0.001) break;
  }
  if (!(lambda >= minVolume)) throw NumericException(kGeneralSource, 636, 15);
  for (Int64 k = 0; k < nbCluster_; ++k) {
    tabLambda_[k] = lambda;
    tabSigma_[k]->assignScaledOSOt(lambda, *tabOrientation_[0], *tabShape_[k]);
  }
}

void GaussianGeneralParameter::commonOrientationFreeVolume() {
  const auto& nk = model_->getTabNk();
  tabWk_[0]->eigenDecomposition(*tabShape_[0], *tabOrientation_[0]);
  double previous = 0.0;
  for (int iteration = 0; iteration < 5; ++iteration) {
    // The shapes here are D' W_k D / n_k without scaling, so they carry each cluster's volume, and
    // Sigma_k = D S_k D' at the end.
    for (Int64 k = 0; k < nbCluster_; ++k) tabWk_[k]->diagonalOfOtAO(*tabShape_[k], *tabOrientation_[0], nk[k]);
    const double f = flury(previous);
    if (std::fabs(f - previous) <= 0.001) break;
    previous = f;
  }
  for (Int64 k = 0; k < nbCluster_; ++k) {
    // Every cluster ends with a copy of the common orientation.
    if (k > 0) tabOrientation_[k]->assignMatrix(*tabOrientation_[0]);
    tabSigma_[k]->assignScaledOSOt(1.0, *tabOrientation_[k], *tabShape_[k]);
  }
}

}  // namespace MixKernel
