/*
 * Model holds one mixture fit: per-sample tables of cluster densities, their sums, posteriors,
 * known memberships and classification weights, per-cluster weighted counts, and an owned
 * Parameter. The steps share these tables: expectationStep fills densities and posteriors,
 * classificationStep and stochasticStep turn posteriors into hard assignments, maximizationStep
 * lets the parameter refit, and computeClusterWeights rebuilds the counts from the classification.
 * Samples with a known class keep their classification throughout. The initialisers reset
 * algoKind_ and pick starting parameters, and the likelihood, entropy and label methods read what
 * the last step left.
 */
#include "MachineLearning/MixModel/Kernel/Model/Model.h"

#include <cmath>
#include <iostream>
#include <sstream>

#include "MachineLearning/MixModel/Kernel/IO/Label.h"
#include "MachineLearning/MixModel/Kernel/Parameter/CompositeParameter.h"
#include "MachineLearning/MixModel/Kernel/Parameter/GaussianEDDAParameter.h"
#include "MachineLearning/MixModel/Kernel/Parameter/GaussianHDDAParameter.h"
#include "MachineLearning/MixModel/Utilities/KernelRandom.h"

namespace MixKernel {
namespace {
constexpr const char* kSourceName = "MachineLearning/MixModel/Kernel/Model/Model";

// Progress is written as a small JSON object through writeProgressFile.
void writeSampleProgress(double value) {
  std::ostringstream text;
  text << "{ \"Progress\" :  " << value << " }";
  writeProgressFile(text.str());
}

// Index of the first maximum: ties keep the earliest, so {0.4, 0.4, 0.2} gives 0, and an empty row
// also gives 0.
Int64 firstLargest(const std::vector<double>& row) {
  Int64 best = 0;
  for (Int64 k = 1; k < static_cast<Int64>(row.size()); ++k)
    if (row[k] > row[best]) best = k;
  return best;
}
}  // namespace

Model::Model(const ModelType& modelType, Int64 nbCluster, Data* data, const Partition* knownPartition)
    : modelType_(modelType), nbCluster_(nbCluster), nbSample_(data ? data->getNbSample() : 0), data_(data) {
  if (!data) MIXKERNEL_THROW(OtherException, 1);
  cloneNoError(error_);
  const auto n = static_cast<std::size_t>(nbSample_);
  const auto K = static_cast<std::size_t>(nbCluster_);
  // All per-sample tables are nbSample x nbCluster and start at zero.
  tabDensity_.assign(n, std::vector<double>(K, 0.0));
  sumF_.assign(n, 0.0);
  tabPosterior_.assign(n, std::vector<double>(K, 0.0));
  tabKnownMembership_.assign(n, std::vector<Int64>(K, 0));
  tabClassification_.assign(n, std::vector<double>(K, 0.0));
  tabHasKnownLabel_.assign(n, false);
  tabNk_.assign(K, 0.0);
  if (knownPartition) {
    // A partition built for another number of clusters or sample count would be read out of bounds.
    if (knownPartition->getNbCluster() != nbCluster_ || knownPartition->getNbSample() != nbSample_)
      MIXKERNEL_THROW(InputException, 103);
    const auto& table = knownPartition->getTabValue();
    for (std::size_t i = 0; i < n; ++i) {
      Int64 sum = 0;
      for (Int64 v : table[i]) sum += v;
      // A row of zeros means no known class; the sample stays unlabelled and its classification
      // stays zero until the first expectation step.
      if (sum == 0) continue;
      tabHasKnownLabel_[i] = true;
      tabKnownMembership_[i] = table[i];
      // Known rows go straight into the classification so cluster weights count them from the
      // start.
      for (std::size_t k = 0; k < K; ++k) tabClassification_[i][k] = static_cast<double>(table[i][k]);
    }
    // Raises numeric error 13 when some cluster has no known sample, since unlabelled rows still
    // weigh nothing.
    computeClusterWeights();
  }
  createParameter();
}

void Model::createParameter() {
  const ModelName name = modelType_.getModelName();
  // Each family reads its own kind of data.
  const bool binaryData = dynamic_cast<BinaryData*>(data_) != nullptr;
  const bool compositeData = dynamic_cast<CompositeData*>(data_) != nullptr;
  // Binary model names need binary data, heterogeneous ones composite data, and all others
  // neither; any mismatch is input error 12.
  if (isBinary(name) ? !binaryData : isHeterogeneous(name) ? !compositeData : (binaryData || compositeData))
    MIXKERNEL_THROW(InputException, 12);
  if (isSpherical(name)) parameter_ = std::make_unique<GaussianSphericalParameter>(this, modelType_);
  else if (isDiagonal(name)) parameter_ = std::make_unique<GaussianDiagParameter>(this, modelType_);
  else if (isGeneral(name)) parameter_ = std::make_unique<GaussianGeneralParameter>(this, modelType_);
  else if (isHD(name)) parameter_ = std::make_unique<GaussianHDDAParameter>(this, modelType_);
  else if (isBinary(name))
    parameter_ = makeBinaryParameter(this, modelType_, data_->asBinary()->getNbModality(), binaryFamilyOf(name));
  else if (isHeterogeneous(name))
    parameter_ = std::make_unique<CompositeParameter>(this, modelType_, data_->asBinary()->getNbModality());
  else MIXKERNEL_THROW(InputException, 12);
}

Model::Model(const Model& other)
    : modelType_(other.modelType_),
      nbCluster_(other.nbCluster_),
      nbSample_(other.nbSample_),
      ownedData_(other.data_->clone()),
      parameter_(other.parameter_ ? other.parameter_->clone() : nullptr),
      tabDensity_(other.tabDensity_),
      sumF_(other.sumF_),
      tabPosterior_(other.tabPosterior_),
      tabKnownMembership_(other.tabKnownMembership_),
      tabClassification_(other.tabClassification_),
      tabHasKnownLabel_(other.tabHasKnownLabel_),
      tabNk_(other.tabNk_),
      algoKind_(other.algoKind_) {
  // The copy owns a clone of the data and points data_ at it, and its parameter clone is rebound
  // to the new model.
  data_ = ownedData_.get();
  cloneNoError(error_);
  if (parameter_) parameter_->setModel(this);
}

Model::~Model() = default;

void Model::replaceParameter(std::unique_ptr<Parameter> parameter) {
  parameter_ = std::move(parameter);
  if (parameter_) parameter_->setModel(this);
}

void Model::computeDensities() {
  parameter_->getAllPdf(tabDensity_, parameter_->getTabProportion());
  for (Int64 i = 0; i < nbSample_; ++i) {
    double sum = 0.0;
    for (double f : tabDensity_[i]) sum += f;
    // sumF_[i] is the row total over clusters, the value the posterior divides by.
    sumF_[i] = sum;
  }
}

void Model::expectationStep() {
  computeDensities();
  for (Int64 i = 0; i < nbSample_; ++i) {
    // Example: densities {0.02, 0.06} sum to 0.08 and give posteriors {0.25, 0.75}; a zero sum is
    // handed to the parameter's underflow handling instead of dividing.
    if (sumF_[i] != 0.0) {
      for (Int64 k = 0; k < nbCluster_; ++k) tabPosterior_[i][k] = tabDensity_[i][k] / sumF_[i];
    } else {
      parameter_->computePosteriorUnderflow(i, tabPosterior_);
    }
    // Known samples keep their fixed classification; the others take the posterior as soft
    // weights.
    if (!tabHasKnownLabel_[i]) tabClassification_[i] = tabPosterior_[i];
    // In progress mode 11 the expectation pass reports 0 to 50 percent; e.g. sample 50 of 200
    // reports 12.5.
    if (progressMode == 11) writeSampleProgress(static_cast<double>(i + 1) / static_cast<double>(nbSample_) * 100 * 0.5);
  }
  computeClusterWeights();
}

void Model::classificationStep() {
  for (Int64 i = 0; i < nbSample_; ++i) {
    if (!tabHasKnownLabel_[i]) {
      // Hard assignment to the first most probable cluster, known samples excepted.
      const Int64 best = firstLargest(tabPosterior_[i]);
      std::fill(tabClassification_[i].begin(), tabClassification_[i].end(), 0.0);
      tabClassification_[i][best] = 1.0;
    }
    // The classification pass reports the second half, 50 to 100 percent.
    if (progressMode == 11)
      writeSampleProgress(static_cast<double>(i + 1) / static_cast<double>(nbSample_) * 100 * 0.5 + 50);
  }
  // With the MAP algorithm cluster weights are left as they were.
  if (algoKind_ == MAP) return;
  computeClusterWeights();
}

void Model::stochasticStep() {
  std::vector<double> draws(static_cast<std::size_t>(nbSample_));
  // One uniform draw per sample is taken up front, known samples included.
  for (double& u : draws) u = uniformRandom();
  for (Int64 i = 0; i < nbSample_; ++i) {
    if (tabHasKnownLabel_[i]) continue;
    Int64 chosen = nbCluster_ - 1;  // rounding can leave the cumulative sum just below 1
    double cumulative = 0.0;
    // Picks the first cluster whose cumulative posterior reaches the draw; e.g. posteriors {0.2,
    // 0.5, 0.3} and draw 0.6 give cumulative 0.2 then 0.7, so cluster 1.
    for (Int64 k = 0; k < nbCluster_; ++k) {
      cumulative += tabPosterior_[i][k];
      if (draws[i] <= cumulative) {
        chosen = k;
        break;
      }
    }
    std::fill(tabClassification_[i].begin(), tabClassification_[i].end(), 0.0);
    tabClassification_[i][chosen] = 1.0;
  }
  computeClusterWeights();
}

void Model::maximizationStep() { parameter_->MStep(); }

void Model::mapStep() {
  expectationStep();
  classificationStep();
}

void Model::computeClusterWeights() {
  std::fill(tabNk_.begin(), tabNk_.end(), 0.0);
  const auto& w = data_->getWeight();
  for (Int64 i = 0; i < nbSample_; ++i)
    for (Int64 k = 0; k < nbCluster_; ++k) tabNk_[k] += tabClassification_[i][k] * w[i];
  for (Int64 k = 0; k < nbCluster_; ++k)
    if (tabNk_[k] == 0.0) MIXKERNEL_THROW(NumericException, 13);
}

double Model::logLikelihood(bool recompute) {
  if (recompute) computeDensities();
  const auto& w = data_->getWeight();
  double sum = 0.0;
  for (Int64 i = 0; i < nbSample_; ++i) {
    // A known sample contributes the log density of its known cluster, an unlabelled one the log
    // of its total density; unlabelled samples with total 0 are skipped.
    if (tabHasKnownLabel_[i]) {
      sum += w[i] * std::log(tabDensity_[i][knownLabel(i)]);
    } else if (sumF_[i] > 0.0) {
      sum += w[i] * std::log(sumF_[i]);
    }
  }
  return sum;
}

double Model::completedLogLikelihood() const {
  const auto& w = data_->getWeight();
  double sum = 0.0;
  for (Int64 i = 0; i < nbSample_; ++i) {
    // Uses the density of the cluster chosen by getLabelByMAPOrKnownPartition, skipping zero
    // densities.
    const double f = tabDensity_[i][getLabelByMAPOrKnownPartition(i)];
    if (f > 0.0) sum += w[i] * std::log(f);
  }
  return sum;
}

double Model::entropy() const {
  const auto& w = data_->getWeight();
  double sum = 0.0;
  for (Int64 i = 0; i < nbSample_; ++i) {
    if (tabHasKnownLabel_[i]) continue;
    // Weighted sum of -t log t over unlabelled samples; t equal to 0 or 1 adds nothing, so those
    // terms are skipped.
    for (double t : tabPosterior_[i])
      if (t > 0.0 && t != 1.0) sum += w[i] * t * std::log(t);
  }
  return -sum;
}

double Model::likelihoodForAlgorithm() {
  // CEM is scored by the completed log-likelihood, other set algorithms recompute densities first,
  // and an unset algorithm is other error 6.
  if (algoKind_ == CEM) return completedLogLikelihood();
  if (algoKind_ == UNKNOWN_ALGO_NAME) MIXKERNEL_THROW(OtherException, 6);
  return logLikelihood(true);
}

double Model::logLikelihoodOfOneCluster() const { return parameter_->getLogLikelihoodOne(); }
Int64 Model::freeParameterCount() const { return parameter_->getFreeParameter(); }
double Model::logWeightTotal() const { return std::log(data_->getWeightTotal()); }

Int64 Model::knownLabel(Int64 i) const {
  // Only for known samples, other error 6 otherwise; the last column holding 1 wins, and -1
  // remains when none does.
  if (!tabHasKnownLabel_[i]) MIXKERNEL_THROW(OtherException, 6);
  Int64 label = -1;
  for (Int64 k = 0; k < nbCluster_; ++k)
    if (tabKnownMembership_[i][k] == 1) label = k;
  return label;
}

Int64 Model::getLabelByMAPOrKnownPartition(Int64 i) const {
  Int64 label = -1;
  // MAP, CEM and M read the hard classification; other set algorithms use the known class or the
  // most probable cluster, and one cluster always gives 0. With no algorithm set, label stays -1.
  if (algoKind_ == MAP || algoKind_ == CEM || algoKind_ == M) {
    for (Int64 k = 0; k < nbCluster_; ++k)
      if (tabClassification_[i][k] == 1.0) label = k;
  } else if (algoKind_ != UNKNOWN_ALGO_NAME) {
    if (tabHasKnownLabel_[i]) {
      for (Int64 k = 0; k < nbCluster_; ++k)
        if (tabKnownMembership_[i][k] == 1) label = k;
    } else {
      label = nbCluster_ == 1 ? 0 : firstLargest(tabPosterior_[i]);
    }
  }
  // No label found raises other error 6, printed first when consolePrint is 1.
  if (label < 0) {
    if (consolePrint == 1)
      std::cout << "internalMixKernelError in Model::getLabelByMAPOrKnownPartition, i=" << i << std::endl;
    MIXKERNEL_THROW(OtherException, 6);
  }
  return label;
}

void Model::labelsAndPartition(std::vector<Int64>& labels, std::vector<std::vector<Int64>>& partition) const {
  // Labels are 1-based, k + 1, while partition rows hold a 1 in column k.
  labels.resize(static_cast<std::size_t>(nbSample_), 0);
  partition.assign(static_cast<std::size_t>(nbSample_), std::vector<Int64>(static_cast<std::size_t>(nbCluster_), 0));
  const bool hard = algoKind_ == MAP || algoKind_ == CEM || algoKind_ == M;
  for (Int64 i = 0; i < nbSample_; ++i) {
    if (hard) {
      for (Int64 k = 0; k < nbCluster_; ++k) {
        // Classification entries are cast to integers, so only exact 1.0 entries mark the label.
        partition[i][k] = static_cast<Int64>(tabClassification_[i][k]);
        if (partition[i][k] == 1) labels[i] = k + 1;
      }
    } else if (!tabHasKnownLabel_[i]) {
      const Int64 best = firstLargest(tabPosterior_[i]);
      partition[i][best] = 1;
      labels[i] = best + 1;
    } else {
      partition[i] = tabKnownMembership_[i];
      for (Int64 k = 0; k < nbCluster_; ++k)
        if (tabKnownMembership_[i][k] == 1) labels[i] = k + 1;
    }
  }
}

Int64 Model::predictLabel(Sample* sample) const {
  std::vector<double> q(static_cast<std::size_t>(nbCluster_));
  double e = 0.0;
  const auto& p = parameter_->getTabProportion();
  // q[k] is proportion times density and e their total.
  for (Int64 k = 0; k < nbCluster_; ++k) e += q[k] = p[k] * parameter_->getPdf(sample, k);
  Int64 best = 0;
  double largest = 0.0;
  for (Int64 k = 0; k < nbCluster_; ++k) {
    const double posterior = q[k] / e;
    // Strict comparison keeps the first maximum.
    if (posterior > largest) {
      largest = posterior;
      best = k;
    }
  }
  return best;
}

void Model::drawInitialCenters(std::vector<bool>& usable, const std::vector<bool>& toInitialise) {
  std::vector<Sample*> chosen(static_cast<std::size_t>(nbCluster_), nullptr);
  std::vector<Int64> drawn;
  for (Int64 k = 0; k < nbCluster_; ++k) {
    if (!toInitialise[k]) continue;
    const Int64 index = generateRandomIndex(usable, data_->getWeight(), data_->getWeightTotal());
    drawn.push_back(index);
    chosen[k] = data_->getSample(index);
  }
  parameter_->initMeansFromSamples(chosen, toInitialise);
  // Every drawn index is flagged usable again after the means are set.
  for (Int64 index : drawn) usable[index] = true;
}

void Model::randomInit(Int64 nbTry) {
  // Resetting the algorithm makes label queries fail with other error 6 until an algorithm sets it
  // again.
  algoKind_ = UNKNOWN_ALGO_NAME;
  std::vector<bool> usable(static_cast<std::size_t>(nbSample_), true);
  std::vector<bool> toInitialise(static_cast<std::size_t>(nbCluster_), true);
  // Covariances come from the whole data before centers are drawn.
  parameter_->initCovariancesFromGlobal();
  keepBestCenters(usable, toInitialise, nbTry);
}

void Model::keepBestCenters(std::vector<bool>& usable, const std::vector<bool>& toInitialise, Int64 nbTry) {
  // Keeps the parameters of the best of nbTry draws by log-likelihood; e.g. tries scoring -120,
  // -95 and -101 keep the second, and nbTry of 1 or less means a single draw.
  auto best = parameter_->clone();
  drawInitialCenters(usable, toInitialise);
  double L = logLikelihood(true);
  best->recopy(*parameter_);
  for (Int64 t = 1; t < nbTry; ++t) {
    drawInitialCenters(usable, toInitialise);
    const double candidate = logLikelihood(true);
    if (candidate > L) {
      L = candidate;
      best->recopy(*parameter_);
    }
  }
  // The winner replaces the current parameter and is rebound to this model.
  replaceParameter(std::move(best));
}

void Model::userParameterInit(const Parameter* parameter) {
  algoKind_ = UNKNOWN_ALGO_NAME;
  // A null parameter is input error 20.
  if (!parameter) MIXKERNEL_THROW(InputException, 20);
  parameter_->initFromParameter(*parameter);
}

void Model::userPartitionInit(const Partition& partition, Int64 nbTry) {
  algoKind_ = UNKNOWN_ALGO_NAME;
  // The partition must match this model's sample and cluster counts, else input error 114.
  if (partition.getNbSample() != nbSample_ || partition.getNbCluster() != nbCluster_)
    MIXKERNEL_THROW(InputException, 114);
  Int64 initialised = 0;
  std::vector<bool> toInitialise;
  parameter_->initFromPartition(initialised, toInitialise, partition);
  // When the partition initialised every cluster no centers are drawn.
  if (initialised == nbCluster_) return;
  const Int64 missing = nbCluster_ - initialised;
  std::vector<bool> usable(static_cast<std::size_t>(nbSample_), true);
  Int64 usableCount = 0;
  for (Int64 i = 0; i < nbSample_; ++i) {
    // Samples with a 1 in their partition row are not drawn as centers for the missing clusters.
    for (Int64 v : partition.getTabValue()[i])
      if (v == 1) {
        usable[i] = false;
        break;
      }
    if (usable[i]) ++usableCount;
  }
  // There must be at least one free sample per missing cluster; e.g. 4 clusters with 3 initialised
  // need 1, else input error 76.
  if (usableCount < missing) MIXKERNEL_THROW(InputException, 76);
  keepBestCenters(usable, toInitialise, nbTry);
}

void Model::restrictForCrossValidation(const Model& source, const CVBlock& block) {
  auto& weights = data_->weights();
  // Starts from the source's weights and tables, then removes the block: each pair's weight is
  // subtracted from its sample and its classification mass from tabNk_; e.g. weight 1 with
  // classification {0, 1} lowers tabNk_[1] by 1.
  weights = source.data_->getWeight();
  data_->setWeightTotal(source.data_->getWeightTotal() - block.weight);
  for (const auto& [i, v] : block.pairs) weights[i] -= v;
  tabDensity_ = source.tabDensity_;
  sumF_ = source.sumF_;
  tabPosterior_ = source.tabPosterior_;
  tabClassification_ = source.tabClassification_;
  tabNk_ = source.tabNk_;
  for (const auto& [i, v] : block.pairs)
    for (Int64 k = 0; k < nbCluster_; ++k) tabNk_[k] -= v * tabClassification_[i][k];
  parameter_->updateForCrossValidation(source, block);
}

Table Model::perVariableEntropy() const {
  // One-variable posteriors per variable: binary variables first, then Gaussian ones.
  BinaryParameter* binary = parameter_->asBinary();
  auto* gaussian = dynamic_cast<GaussianEDDAParameter*>(parameter_->asGaussian());
  if (!binary && !gaussian) MIXKERNEL_THROW(OtherException, 7);
  const Int64 binaryCount = binary ? binary->getPbDimension() : 0;
  const Int64 d = binaryCount + (gaussian ? gaussian->getPbDimension() : 0);
  // Result is one row per variable and one column per cluster.
  Table result(static_cast<std::size_t>(d), std::vector<double>(static_cast<std::size_t>(nbCluster_), 0.0));
  const auto& p = parameter_->getTabProportion();
  std::vector<FullArray> sigmas;
  // Only the diagonal of each cluster covariance is used, one variance per variable.
  for (Int64 k = 0; gaussian && k < nbCluster_; ++k) sigmas.push_back(gaussian->getTabSigma(k).toFullArray());
  const double logK = std::log(static_cast<double>(nbCluster_));
  std::vector<double> t(static_cast<std::size_t>(nbCluster_));
  for (Int64 j = 0; j < d; ++j) {
    for (Int64 i = 0; i < nbSample_; ++i) {
      double sum = 0.0;
      for (Int64 k = 0; k < nbCluster_; ++k) {
        double g = 1.0;
        if (j < binaryCount) {
          g = binary->factor(k, j, data_->asBinary()->row(i)[j]);
        } else {
          const Int64 v = j - binaryCount;
          const double x = data_->asGaussian()->row(i)[v];
          const double s = sigmas[k][v][v];
          const double mu = gaussian->getTabMean()[k][v];
          // Univariate normal density with mean mu and variance s.
          g = std::exp(-(x - mu) * (x - mu) / (2 * s)) / std::sqrt(2 * M_PI * s);
        }
        sum += t[k] = p[k] * g;
      }
      for (Int64 k = 0; k < nbCluster_; ++k) {
        // A zero total gives zero posteriors, which add nothing.
        const double tik = sum > 0.0 ? t[k] / sum : 0.0;
        if (tik > 0.0) result[j][k] += tik * std::log(tik);
      }
    }
    // Each entry is divided by nbSample * log(nbCluster), so the row of variable j sums to at most
    // 1.
    for (Int64 k = 0; k < nbCluster_; ++k)
      result[j][k] = -result[j][k] / (static_cast<double>(nbSample_) * logK);
  }
  return result;
}

}  // namespace MixKernel
