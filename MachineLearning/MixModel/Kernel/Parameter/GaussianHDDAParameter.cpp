/*
 * Fits high-dimensional Gaussian mixture parameters: each cluster k has a mean, an orientation
 * Q_k, dk subspace variances a_kj and one noise variance b_k for the other d - dk directions. cost
 * gives minus twice the log density, which the pdf methods exponentiate. computeScatterMatrices
 * prepares the data, and MStep then calls decomposeCluster for each cluster and sets a_kj and b_k
 * by model code. Clusters with fewer members than d are decomposed through a small Gram matrix of
 * their centered rows. write with flag 0 emits the fields in the order that read expects.
 */
#include "MachineLearning/MixModel/Kernel/Parameter/GaussianHDDAParameter.h"

#include <cmath>
#include <iostream>

#include "MachineLearning/MixModel/Kernel/IO/Data.h"
#include "MachineLearning/MixModel/Kernel/Model/Model.h"

namespace MixKernel {
namespace {
constexpr const char* kSourceName = "MachineLearning/MixModel/Kernel/Parameter/GaussianHDDAParameter";
constexpr double kLog2Pi = 1.8378770664093453;

// Used by getFreeParameter. (x + 1) / 2 is integer division, so tau(2, 5) = 2 * (5 - 1) = 8 and
// tau(3, 5) = 3 * (5 - 2) = 9.
Int64 tau(Int64 x, Int64 d) { return x * (d - (x + 1) / 2); }
}  // namespace

// A cluster's sub-dimension comes from the free list when the model has free sub-dimensions and
// the list is non-empty. Otherwise it comes from the common value, and otherwise it stays 0. A
// list shorter than nbCluster_ throws. Every a_kj and b_k starts at 1, and W_ and each W_k start
// as the identity.
GaussianHDDAParameter::GaussianHDDAParameter(Model* model, const ModelType& modelType)
    : GaussianParameter(model, modelType) {
  const Int64 d = pbDimension_;
  W_ = std::make_unique<SymmetricMatrix>(d, 1.0);
  const ModelName code = modelType.getModelName();
  const bool free = isFreeSubDimension(code);
  const auto& list = modelType.getTabSubDimensionFree();
  for (Int64 k = 0; k < nbCluster_; ++k) {
    tabWk_[k] = std::make_unique<SymmetricMatrix>(d, 1.0);
    Int64 dk = 0;
    if (free && !list.empty()) {
      if (k >= static_cast<Int64>(list.size())) throw InputException(kSourceName, 120, 66);
      dk = list[static_cast<std::size_t>(k)];
    } else if (modelType.getSubDimensionEqual() != 0 && !free) {
      dk = modelType.getSubDimensionEqual();
    }
    // A sub-dimension must leave noise directions: 0 <= d_k < d.
    if (dk >= d) throw InputException(kSourceName, 126, free ? 61 : 63);
    if (dk < 0) throw InputException(kSourceName, 127, free ? 62 : 64);
    tabSubDimension_.push_back(dk);
    tabAkj_.emplace_back(static_cast<std::size_t>(dk), 1.0);
    tabEigenvalues_.push_back(std::make_unique<DiagMatrix>(d, 0.0));
    tabQk_.push_back(std::make_unique<GeneralMatrix>(d));
  }
  tabBk_.assign(static_cast<std::size_t>(nbCluster_), 1.0);
  usedGram_.assign(static_cast<std::size_t>(nbCluster_), false);
}

// Eigenvalue and orientation matrices are cloned one by one, so the copy owns its own matrices.
GaussianHDDAParameter::GaussianHDDAParameter(const GaussianHDDAParameter& other)
    : GaussianParameter(other),
      tabAkj_(other.tabAkj_),
      tabBk_(other.tabBk_),
      tabSubDimension_(other.tabSubDimension_),
      usedGram_(other.usedGram_) {
  for (const auto& e : other.tabEigenvalues_) tabEigenvalues_.push_back(std::make_unique<DiagMatrix>(*e));
  for (const auto& q : other.tabQk_) tabQk_.push_back(std::make_unique<GeneralMatrix>(*q));
}

// Both entry points throw unconditionally for this parameter kind.
void GaussianHDDAParameter::reset() { throw OtherException(kSourceName, 239, 6); }
void GaussianHDDAParameter::initCovariancesFromGlobal() { throw OtherException(kSourceName, 566, 6); }

// Returns minus twice the log density of x in cluster k. Q_k is read row-major, so column j is q[i
// * d + j]. p projects u = x - mean onto that column, m sums p^2 / a_kj, and r is the squared
// length of u minus its projection onto the first dk columns. Example with d = 2, dk = 1, Q = I, a
// = 4, b = 1 and u = (2, 1): p = 2, m = 1, r = 1, so the result is 2 + log 4 + 2 log(2 pi).
double GaussianHDDAParameter::cost(const double* x, Int64 k) const {
  const Int64 d = pbDimension_, dk = tabSubDimension_[k];
  const double* q = tabQk_[k]->getGeneralStore();
  std::vector<double> u(static_cast<std::size_t>(d)), pu(static_cast<std::size_t>(d), 0.0);
  for (Int64 i = 0; i < d; ++i) u[i] = x[i] - tabMean_[k][i];
  double m = 0.0, logA = 0.0;
  for (Int64 j = 0; j < dk; ++j) {
    double p = 0.0;
    for (Int64 i = 0; i < d; ++i) p += q[i * d + j] * u[i];
    m += p * p / tabAkj_[k][j];
    logA += std::log(tabAkj_[k][j]);
    for (Int64 i = 0; i < d; ++i) pu[i] += p * q[i * d + j];
  }
  double r = 0.0;
  for (Int64 i = 0; i < d; ++i) r += (u[i] - pu[i]) * (u[i] - pu[i]);
  return m + r / tabBk_[k] + logA + static_cast<double>(d - dk) * std::log(tabBk_[k]) +
         static_cast<double>(d) * kLog2Pi;
}

// Returns the component density alone; the mixing proportion is not applied.
double GaussianHDDAParameter::getSamplePdf(Int64 i, Int64 k) const {
  return std::exp(-0.5 * cost(model_->getData()->asGaussian()->row(i), k));
}

double GaussianHDDAParameter::getPdf(Sample* sample, Int64 k) const {
  return std::exp(-0.5 * cost(sample->asGaussian()->getTabValue(), k));
}

// Subtracting 2 log p_k inside the bracket scales each density by its proportion, so table[i][k] =
// p_k f_k(x_i). The proportions argument is ignored and tabProportion_ is used instead.
void GaussianHDDAParameter::getAllPdf(Table& table, const std::vector<double>&) const {
  const GaussianData* data = model_->getData()->asGaussian();
  for (Int64 i = 0; i < data->getNbSample(); ++i)
    for (Int64 k = 0; k < nbCluster_; ++k)
      table[i][k] = std::exp(-0.5 * (cost(data->row(i), k) - 2.0 * std::log(tabProportion_[k])));
}

// S and T total tau(dk, d) and dk over all clusters, and S / K and T / K are integer averages. d1
// and t1 use the first cluster's sub-dimension. A code not listed in the switch throws.
Int64 GaussianHDDAParameter::getFreeParameter() const {
  const Int64 K = nbCluster_, d = pbDimension_, d1 = tabSubDimension_.empty() ? 0 : tabSubDimension_[0];
  Int64 S = 0, T = 0;
  for (Int64 dk : tabSubDimension_) {
    S += tau(dk, d);
    T += dk;
  }
  const Int64 t1 = tau(d1, d);
  switch (modelType_.getModelName()) {
    case 28: return K * d + K * (S / K + T / K + 2);
    case 29: return K * d + K * (S / K + 3);
    case 30: return K * d + K * (t1 + d1 + 1) + 1;
    case 31: return K * d + K * (t1 + 1) + 1;
    case 32: return K * d + K * (t1 + d1) + 3;
    case 33: return K * d + K * t1 + 2;
    case 34: return K * d + K * (t1 + 2) + 1;
    case 35: return K * d + K * (t1 + 1) + 2;
    case 36: return K * d + K - 1 + K * (S / K + T / K + 2);
    case 37: return K * d + K - 1 + K * (S / K + 3);
    case 38: return K * d + K + K * (t1 + d1 + 1);
    case 39: return K * d + K + K * (t1 + 1);
    case 40: return K * d + K + K * (t1 + d1) + 1;
    case 41: return K * d + K + K * t1 + 1;
    case 42: return K * d + K + K * (t1 + 2);
    case 43: return K * d + K + K * (t1 + 1) + 1;
    default: throw OtherException(kSourceName, 935, 6);
  }
}

// After the base computation, each cluster with fewer members than d gets a members-by-members
// Gram matrix built from its centered rows, and usedGram_ flags it for decomposeCluster. Only rows
// whose classification entry is exactly 1 are gathered. A fractional nk[k] therefore throws, as
// does nk[k] <= dk.
void GaussianHDDAParameter::computeScatterMatrices() {
  GaussianParameter::computeScatterMatrices();
  const GaussianData* data = model_->getData()->asGaussian();
  const auto& c = model_->getTabClassification();
  const auto& nk = model_->getTabNk();
  const auto& w = data->getWeight();
  const Int64 d = pbDimension_;
  // Cleared on every call, so no Gram matrix from an earlier step survives for a cluster that now
  // has d or more members.
  tabGram_.clear();
  tabCenteredRows_.clear();
  tabGram_.resize(static_cast<std::size_t>(nbCluster_));
  tabCenteredRows_.resize(static_cast<std::size_t>(nbCluster_));
  for (Int64 k = 0; k < nbCluster_; ++k) {
    usedGram_[k] = false;
    if (!(nk[k] < static_cast<double>(d))) continue;
    // With fewer members than the sub-dimension the subspace is not determined.
    if (nk[k] <= static_cast<double>(tabSubDimension_[k]))
      throw InputException(kSourceName, 550, isFreeSubDimension(modelType_.getModelName()) ? 61 : 63);
    if (nk[k] != std::floor(nk[k])) throw NumericException(kSourceName, 556, 4);
    auto& rows = tabCenteredRows_[k];
    for (Int64 i = 0; i < data->getNbSample(); ++i) {
      if (c[i][k] != 1.0) continue;
      for (Int64 j = 0; j < d; ++j) rows.push_back(w[i] * data->row(i)[j] - tabMean_[k][j]);
    }
    const auto members = static_cast<Int64>(rows.size()) / d;
    tabGram_[k] = std::make_unique<SymmetricMatrix>(members, 0.0);
    tabGram_[k]->addVVt(rows.data(), members * d);
    usedGram_[k] = true;
  }
}

// Fills eigenvalues (length d, zero-padded) and trace for cluster k, and stores Q_k and its
// eigenvalue matrix. On the Gram path, trace(X X') equals trace(X' X) for the stacked rows X, and
// at most min(n, d) directions are recovered. Columns whose eigenvalue is not positive, and
// columns beyond n, stay zero.
void GaussianHDDAParameter::decomposeCluster(Int64 k, std::vector<double>& eigenvalues, double& trace) {
  const Int64 d = pbDimension_;
  eigenvalues.assign(static_cast<std::size_t>(d), 0.0);
  if (usedGram_[k]) {
    const SymmetricMatrix& gram = *tabGram_[k];
    const Int64 n = gram.dimension();
    DiagMatrix values(n, 0.0);
    GeneralMatrix vectors(n);
    gram.eigenDecomposition(values, vectors);
    trace = gram.computeTrace();
    // Directions X' v_j / sqrt(lambda_j): the principal directions of the cluster's rows.
    const auto& rows = tabCenteredRows_[k];
    std::vector<double> q(static_cast<std::size_t>(d * d), 0.0);
    for (Int64 j = 0; j < n && j < d; ++j) {
      eigenvalues[j] = values.at(j);
      if (!(values.at(j) > 0.0)) continue;
      const double norm = std::sqrt(values.at(j));
      for (Int64 i = 0; i < d; ++i) {
        double sum = 0.0;
        for (Int64 r = 0; r < n; ++r) sum += rows[r * d + i] * vectors.at(r, j);
        q[i * d + j] = sum / norm;
      }
    }
    tabQk_[k]->setGeneralStore(q.data());
    tabEigenvalues_[k]->setDiagonalStore(eigenvalues.data());
  } else {
    tabWk_[k]->eigenDecomposition(*tabEigenvalues_[k], *tabQk_[k]);
    trace = tabWk_[k]->computeTrace();
    for (Int64 j = 0; j < d; ++j) eigenvalues[j] = tabEigenvalues_[k]->at(j);
  }
}

// Runs the base step, decomposes each cluster, then sets a_kj by model code in one of three ways:
// each eigenvalue over nk, their mean over the first dk, or the leading eigenvalues of W_ over n.
// Those W_ eigenvalues are computed only for the four codes that read them. b_k spreads the
// leftover trace over d - dk directions, taken per cluster or from W_ for the common-noise codes.
// Example: tr = 6, head = 4, nk = 2, d = 3, dk = 1 gives b = (3 - 2) / 2 = 0.5.
void GaussianHDDAParameter::MStep() {
  GaussianParameter::MStep();
  const ModelName code = modelType_.getModelName();
  if (!isHD(code)) throw OtherException(kSourceName, 291, 6);
  const auto& nk = model_->getTabNk();
  const Int64 d = pbDimension_;
  const auto n = static_cast<double>(model_->getNbSample());
  const double traceW = W_->computeTrace();
  std::vector<std::vector<double>> L(static_cast<std::size_t>(nbCluster_));
  std::vector<double> tr(static_cast<std::size_t>(nbCluster_));
  for (Int64 k = 0; k < nbCluster_; ++k) decomposeCluster(k, L[k], tr[k]);
  std::vector<double> G;
  if (code == 31 || code == 39 || code == 33 || code == 41) {
    DiagMatrix values(d, 0.0);
    GeneralMatrix vectors(d);
    W_->eigenDecomposition(values, vectors);
    for (Int64 j = 0; j < d; ++j) G.push_back(values.at(j));
  }
  const bool commonNoise = code == 32 || code == 40 || code == 35 || code == 43 || code == 33 || code == 41;
  double t = 0.0;
  for (Int64 k = 0; k < nbCluster_; ++k) {
    const Int64 dk = tabSubDimension_[k];
    double head = 0.0;
    for (Int64 j = 0; j < dk; ++j) head += L[k][j];
    auto& a = tabAkj_[k];
    a.assign(static_cast<std::size_t>(dk), 0.0);
    switch (code) {
      case 28: case 30: case 36: case 38: case 32: case 40:
        for (Int64 j = 0; j < dk; ++j) a[j] = L[k][j] / nk[k];
        break;
      case 29: case 34: case 37: case 42: case 35: case 43:
        for (Int64 j = 0; j < dk; ++j) a[j] = head / nk[k] / static_cast<double>(dk);
        break;
      default:  // 31, 39, 33, 41: common variances from the total scatter
        for (Int64 j = 0; j < dk; ++j) a[j] = G[j] / n;
    }
    t += head;  // also n_k * s_k for the models with one variance per cluster
    if (!commonNoise) tabBk_[k] = (tr[k] / nk[k] - head / nk[k]) / static_cast<double>(d - dk);
  }
  if (commonNoise)
    for (Int64 k = 0; k < nbCluster_; ++k)
      tabBk_[k] = (traceW / n - t / n) / static_cast<double>(d - tabSubDimension_[k]);
  // Checked only after every cluster is set, so a failure leaves the new values in place.
  for (Int64 k = 0; k < nbCluster_; ++k) {
    for (double a : tabAkj_[k])
      if (!(a > 0.0)) throw NumericException(kSourceName, 600, 15);
    if (!(tabBk_[k] > 0.0)) throw NumericException(kSourceName, 601, 15);
  }
}

// Starts from one global spread: Q_k is the identity and a_kj are the dk largest global variances.
// b comes from the first cluster's remainder, and later clusters copy it even when their dk
// differs. Example: sorted variances (5, 3, 2) with dk = 1 give a = 5 and b = (10 - 5) / 2 = 2.5.
// An empty cluster throws, but only after these values are written.
void GaussianHDDAParameter::initFromPartition(Int64& nbNonEmpty, std::vector<bool>& emptyFlags,
                                              const Partition& partition) {
  computeMeansFromPartition(nbNonEmpty, emptyFlags, partition);
  const Int64 d = pbDimension_;
  DiagMatrix global(d, 0.0);
  computeGlobalCovariance(global);
  global.sortDecreasing();
  for (auto& q : tabQk_) q->assignScalarIdentity(1.0);
  const double trace = global.computeTrace();
  for (Int64 k = 0; k < nbCluster_; ++k) {
    const Int64 dk = tabSubDimension_[k];
    double head = 0.0;
    tabAkj_[k].assign(static_cast<std::size_t>(dk), 0.0);
    for (Int64 j = 0; j < dk; ++j) head += tabAkj_[k][j] = global.at(j);
    tabBk_[k] = k == 0 ? (trace - head) / static_cast<double>(d - dk) : tabBk_[0];
  }
  if (nbNonEmpty != nbCluster_) throw OtherException(kSourceName, 613, 6);
}

// The source must be an HDDA parameter with the same cluster count, dimension and per-cluster
// sub-dimensions. Proportions are copied only when free; otherwise each becomes 1 / K, for example
// 0.25 for four clusters. A sub-dimension mismatch at cluster k throws after earlier clusters were
// already overwritten.
void GaussianHDDAParameter::initFromParameter(const Parameter& given) {
  const auto* g = dynamic_cast<const GaussianHDDAParameter*>(&given);
  if (!g || g->nbCluster_ != nbCluster_ || g->pbDimension_ != pbDimension_) throw InputException(kSourceName, 680, 20);
  tabBk_ = g->tabBk_;
  const bool free = hasFreeProportion(modelType_.getModelName());
  for (Int64 k = 0; k < nbCluster_; ++k) {
    if (tabSubDimension_[k] != g->tabSubDimension_[k]) throw InputException(kSourceName, 685, 86);
    tabMean_[k] = g->tabMean_[k];
    tabAkj_[k] = g->tabAkj_[k];
    tabWk_[k]->assignMatrix(*g->tabWk_[k]);
    tabProportion_[k] = free ? g->tabProportion_[k] : 1.0 / static_cast<double>(nbCluster_);
    tabQk_[k]->assignMatrix(*g->tabQk_[k]);
  }
}

// Copies only the means, W_ and each W_k. a_kj, b_k, Q_k and the proportions keep their current
// values.
void GaussianHDDAParameter::recopy(const Parameter& other) {
  const auto* g = dynamic_cast<const GaussianHDDAParameter*>(&other);
  if (!g) throw OtherException(kSourceName, 700, 6);
  tabMean_ = g->tabMean_;
  W_->assignMatrix(*g->W_);
  for (Int64 k = 0; k < nbCluster_; ++k) tabWk_[k]->assignMatrix(*g->tabWk_[k]);
}

// A nonzero flag writes a labelled report. Flag 0 writes bare values per cluster: proportion,
// mean, sub-dimension, a_kj, b_k, then the orientation limited to dk.
void GaussianHDDAParameter::write(std::ostream& out, int flag) const {
  for (Int64 k = 0; k < nbCluster_; ++k) {
    const Int64 dk = tabSubDimension_[k];
    if (flag != 0) {
      out << "\t\t\tComponent " << std::dec << k + 1 << std::endl;
      out << "\t\t\t---------" << std::endl;
      out << "\t\t\tMixing proportion : " << tabProportion_[k] << std::endl;
      writeRows({tabMean_[k]}, out, " ", "\t\t\tMean : ");
      out << "\t\t\tSub Dimension  : " << std::dec << dk << std::endl;
      writeRows({tabAkj_[k]}, out, " ", "\t\t\tParameters Akj : ");
      out << "\t\t\tParameter Bk : " << tabBk_[k] << std::endl;
      out << "\t\t\tOrientation matrix : " << std::endl;
      tabQk_[k]->writeRowValues(out, "\t\t\t\t\t", " ", dk);
      out << std::endl;
    } else {
      putDoubleInStream(out, tabProportion_[k], "");
      writeRows({tabMean_[k]}, out, " ", "");
      out << std::dec << dk << std::endl;
      writeRows({tabAkj_[k]}, out, " ", "");
      putDoubleInStream(out, tabBk_[k], "");
      out << std::endl;
      tabQk_[k]->writeRowValues(out, "", " ", dk);
      out << std::endl;
    }
  }
  out << std::endl;
}

// A sub-dimension that fails to parse or differs from the configured one throws at once. Failures
// on the other fields are caught only by the check after the loop.
void GaussianHDDAParameter::read(std::istream& in) {
  for (Int64 k = 0; k < nbCluster_; ++k) {
    tabProportion_[k] = getDoubleFromStream(in);
    for (Int64 j = 0; j < pbDimension_; ++j) tabMean_[k][j] = getDoubleFromStream(in);
    Int64 dk = 0;
    in >> std::dec >> dk;
    if (!in || dk != tabSubDimension_[k]) throw InputException(kSourceName, 760, 86);
    tabAkj_[k].assign(static_cast<std::size_t>(dk), 0.0);
    for (Int64 j = 0; j < dk; ++j) tabAkj_[k][j] = getDoubleFromStream(in);
    tabBk_[k] = getDoubleFromStream(in);
    tabQk_[k]->readColumns(in, dk);
  }
  if (in.fail()) throw InputException(kSourceName, 768, 78);
}

// Debug dump to standard output that, unlike write, also shows each W_k and W_.
void GaussianHDDAParameter::print() const {
  for (Int64 k = 0; k < nbCluster_; ++k) {
    std::cout << "\tcomponent : " << k << std::endl;
    std::cout << "\t\tproportion : " << tabProportion_[k] << std::endl;
    writeRows({tabMean_[k]}, std::cout, " ", "\t\tmean : ");
    std::cout << "\tSub dimension : " << tabSubDimension_[k] << std::endl;
    writeRows({tabAkj_[k]}, std::cout, " ", "\t\t\tParameters Akj : ");
    std::cout << "\t\t\tParameter Bk : " << tabBk_[k] << std::endl;
    std::cout << "\t\tOrientation : " << std::endl;
    tabQk_[k]->writeRowValues(std::cout, "\t\t\t", " ", tabSubDimension_[k]);
    std::cout << "\t\tWk : " << std::endl;
    tabWk_[k]->write(std::cout, "\t\t");
  }
  std::cout << "\tW : " << std::endl;
  W_->write(std::cout, "\t\t");
}

}  // namespace MixKernel
