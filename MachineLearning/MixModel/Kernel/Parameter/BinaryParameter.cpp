/*
 * Implements the parameter of a mixture over qualitative variables. Each cluster has a centre,
 * which is one modality per variable numbered from 1, and a scattering stored in scatter_ whose
 * layout depends on family_. E has one value, Ek one per cluster, Ej one per variable, Ekj one per
 * cluster and variable, and Ekjh one per cluster, variable and modality. fullEntry expands any
 * layout into a common per-modality table, which is used for writing, printing and copies across
 * families; setScatteringFromFullTable folds that table back into the family's layout. MStep takes
 * weighted modality counts from the model's classification, picks each centre as the most counted
 * modality and derives the scattering from the same counts. Initialisation always sets the centres
 * before it draws a scattering.
 */
#include "MachineLearning/MixModel/Kernel/Parameter/BinaryParameter.h"

#include <algorithm>
#include <cmath>
#include <iostream>
#include <typeinfo>

#include "MachineLearning/MixModel/Kernel/IO/Data.h"
#include "MachineLearning/MixModel/Kernel/IO/Label.h"
#include "MachineLearning/MixModel/Kernel/Model/Model.h"
#include "MachineLearning/MixModel/Utilities/KernelRandom.h"

namespace MixKernel {
namespace {
constexpr const char* kBaseSource = "MachineLearning/MixModel/Kernel/Parameter/BinaryParameter";
}

// Consecutive codes cycle through the five families in the order E, Ek, Ej, Ekj, Ekjh, so every
// fifth code maps to the same family.
BinaryParameter::Family binaryFamilyOf(ModelName code) {
  switch ((code - 44) % 5) {
    case 0: return BinaryParameter::Family::E;
    case 1: return BinaryParameter::Family::Ek;
    case 2: return BinaryParameter::Family::Ej;
    case 3: return BinaryParameter::Family::Ekj;
    default: return BinaryParameter::Family::Ekjh;
  }
}

// The default branch builds Ekjh, so any family value other than the first four yields that
// subclass.
std::unique_ptr<BinaryParameter> makeBinaryParameter(Model* model, const ModelType& type,
                                                     const std::vector<Int64>& nbModality,
                                                     BinaryParameter::Family family) {
  switch (family) {
    case BinaryParameter::Family::E: return std::make_unique<BinaryEParameter>(model, type, nbModality);
    case BinaryParameter::Family::Ek: return std::make_unique<BinaryEkParameter>(model, type, nbModality);
    case BinaryParameter::Family::Ej: return std::make_unique<BinaryEjParameter>(model, type, nbModality);
    case BinaryParameter::Family::Ekj: return std::make_unique<BinaryEkjParameter>(model, type, nbModality);
    default: return std::make_unique<BinaryEkjhParameter>(model, type, nbModality);
  }
}

const char* BinaryParameter::sourceName() const {
  switch (family_) {
    case Family::E: return "MachineLearning/MixModel/Kernel/Parameter/BinaryEParameter";
    case Family::Ek: return "MachineLearning/MixModel/Kernel/Parameter/BinaryEkParameter";
    case Family::Ej: return "MachineLearning/MixModel/Kernel/Parameter/BinaryEjParameter";
    case Family::Ekj: return "MachineLearning/MixModel/Kernel/Parameter/BinaryEkjParameter";
    default: return "MachineLearning/MixModel/Kernel/Parameter/BinaryEkjhParameter";
  }
}

// offset_ holds the start of each variable in a flat modality layout. With nbModality {2,3,4}, the
// offsets are 0, 2 and 5 past the starting total, and modalityTotal_ grows by 9.
BinaryParameter::BinaryParameter(Model* model, const ModelType& modelType, const std::vector<Int64>& nbModality,
                                 Family family)
    : Parameter(model, modelType), family_(family), nbModality_(nbModality) {
  pbDimension_ = static_cast<Int64>(nbModality.size());
  for (Int64 m : nbModality_) {
    // The off-centre probability is shared among m - 1 modalities.
    if (m < 2) throw InputException(kBaseSource, 60, 56);
    offset_.push_back(modalityTotal_);
    modalityTotal_ += m;
  }
  tabCenter_.assign(static_cast<std::size_t>(nbCluster_), std::vector<Int64>(nbModality_.size(), 0));
  freeProportion_ = hasFreeProportion(modelType.getModelName());
  std::size_t size = 1;
  // With 3 clusters and nbModality {2,3,4}, scatter_ holds 1 value for E, 3 for Ek, 3 for Ej, 9
  // for Ekj and 27 for Ekjh.
  switch (family_) {
    case Family::E: size = 1; break;
    case Family::Ek: size = static_cast<std::size_t>(nbCluster_); break;
    case Family::Ej: size = nbModality_.size(); break;
    case Family::Ekj: size = static_cast<std::size_t>(nbCluster_) * nbModality_.size(); break;
    case Family::Ekjh: size = static_cast<std::size_t>(nbCluster_ * modalityTotal_); break;
  }
  scatter_.assign(size, 0.0);
}

// For the four compact families, the centre modality gets the stored value e and every other
// modality gets e/(m-1); for example e=0.3 and m=4 give 0.3 and 0.1. Ekjh reads its own entry
// directly.
double BinaryParameter::fullEntry(Int64 k, Int64 j, Int64 h) const {
  const Int64 a = tabCenter_[k][j];
  const double m1 = static_cast<double>(nbModality_[j] - 1);
  double e = 0.0;
  switch (family_) {
    case Family::E: e = scatter_[0]; break;
    case Family::Ek: e = scatter_[k]; break;
    case Family::Ej: e = scatter_[j]; break;
    case Family::Ekj: e = scatter_[k * pbDimension_ + j]; break;
    case Family::Ekjh: return scatter_[modalityIndex(k, j, h)];
  }
  return h == a ? e : e / m1;
}

// Centres set to 0 name no modality; atCentre in the estimation code treats such centres as having
// zero count.
void BinaryParameter::reset() {
  std::fill(scatter_.begin(), scatter_.end(), 0.0);
  for (auto& row : tabCenter_) std::fill(row.begin(), row.end(), 0);
  setEqualProportions();
}

// Multiplies one factor per variable, each taken at the sample's value x[j].
double BinaryParameter::density(const Int64* x, Int64 k) const {
  double p = 1.0;
  for (Int64 j = 0; j < pbDimension_; ++j) p *= factor(k, j, x[j]);
  return p;
}

double BinaryParameter::getSamplePdf(Int64 i, Int64 k) const {
  return density(model_->getData()->asBinary()->row(i), k);
}

// Summing logs gives the same quantity as the log of density, but a product over many variables
// that would round to zero stays finite.
double BinaryParameter::getSampleLogPdf(Int64 i, Int64 k) const {
  const Int64* x = model_->getData()->asBinary()->row(i);
  double sum = 0.0;
  for (Int64 j = 0; j < pbDimension_; ++j) sum += std::log(factor(k, j, x[j]));
  return sum;
}

double BinaryParameter::getPdf(Sample* sample, Int64 k) const { return density(sample->asBinary()->getTabValue(), k); }

// table must already have a row for every sample and a column for every cluster; each cell is the
// density weighted by its proportion.
void BinaryParameter::getAllPdf(Table& table, const std::vector<double>& proportions) const {
  const BinaryData* data = model_->getData()->asBinary();
  for (Int64 i = 0; i < data->getNbSample(); ++i)
    for (Int64 k = 0; k < nbCluster_; ++k) table[i][k] = density(data->row(i), k) * proportions[k];
}

// For binary data this path always throws a NumericException.
void BinaryParameter::computePosteriorUnderflow(Int64, Table&) const { throw NumericException(kBaseSource, 250, 6); }

// With K=3 and nbModality {2,3,4} (so d=3), Ekjh counts 3*(9-3)=18 and Ekj counts 9. Free
// proportions add K-1=2, giving 20 or 11.
Int64 BinaryParameter::getFreeParameter() const {
  const Int64 K = nbCluster_, d = pbDimension_;
  Int64 count = 0;
  switch (family_) {
    case Family::E: count = 1; break;
    case Family::Ek: count = K; break;
    case Family::Ej: count = d; break;
    case Family::Ekj: count = K * d; break;
    case Family::Ekjh: count = K * (modalityTotal_ - d); break;
  }
  return freeProportion_ ? count + K - 1 : count;
}

// Computes the log-likelihood of a single-cluster fit. Each variable's centre is its most weighted
// modality, and the scattering is smoothed by 1/m. For d=1, m=2, W=10 and counts {7,3}, common =
// 1-(0.5+7)/11 ≈ 0.318, so the mode gets ≈0.682 and the other modality ≈0.318.
double BinaryParameter::getLogLikelihoodOne() const {
  const BinaryData* data = model_->getData()->asBinary();
  const auto& w = data->getWeight();
  const double W = data->getWeightTotal();
  const Int64 d = pbDimension_;
  // Weighted counts of every modality, the modes and their counts.
  std::vector<double> counts(static_cast<std::size_t>(modalityTotal_), 0.0);
  for (Int64 i = 0; i < data->getNbSample(); ++i) {
    const Int64* x = data->row(i);
    for (Int64 j = 0; j < d; ++j) counts[offset_[j] + x[j] - 1] += w[i];
  }
  std::vector<Int64> mode(static_cast<std::size_t>(d), 0);
  std::vector<double> largest(static_cast<std::size_t>(d), 0.0);
  // The strict comparison keeps the earliest modality on ties, and it leaves the mode at 0 when
  // every count is zero.
  for (Int64 j = 0; j < d; ++j)
    for (Int64 h = 1; h <= nbModality_[j]; ++h)
      if (counts[offset_[j] + h - 1] > largest[j]) {
        largest[j] = counts[offset_[j] + h - 1];
        mode[j] = h;
      }
  double common = 0.0;
  for (Int64 j = 0; j < d; ++j) common += 1.0 / static_cast<double>(nbModality_[j]) + largest[j];
  common = 1.0 - common / (static_cast<double>(d) * (W + 1.0));
  // E and Ek share one value pooled over all variables, while Ej and Ekj use one per variable.
  // Ekjh uses each modality's own smoothed share (count+1/m)/(W+1), which the mode branch also
  // matches.
  const auto oneFactor = [&](Int64 j, Int64 x) {
    const double m = static_cast<double>(nbModality_[j]);
    switch (family_) {
      case Family::E:
      case Family::Ek: return x == mode[j] ? 1.0 - common : common / (m - 1.0);
      case Family::Ej:
      case Family::Ekj: {
        const double e = 1.0 - (1.0 / m + largest[j]) / (W + 1.0);
        return x == mode[j] ? 1.0 - e : e / (m - 1.0);
      }
      default:
        return x == mode[j] ? (largest[j] + 1.0 / m) / (W + 1.0) : (counts[offset_[j] + x - 1] + 1.0 / m) / (W + 1.0);
    }
  };
  double L = 0.0;
  for (Int64 i = 0; i < data->getNbSample(); ++i) {
    const Int64* x = data->row(i);
    double p = 1.0;
    for (Int64 j = 0; j < d; ++j) p *= oneFactor(j, x[j]);
    L += w[i] * std::log(p);
  }
  return L;
}

// chosen is indexed by cluster and must give pbDimension_ values for each flagged cluster. The
// scattering is redrawn for every cluster, not only the flagged ones.
void BinaryParameter::initMeansFromSamples(const std::vector<Sample*>& chosen, const std::vector<bool>& flags) {
  for (Int64 k = 0; k < nbCluster_; ++k) {
    if (!flags[k]) continue;
    const Int64* values = chosen[k]->asBinary()->getTabValue();
    tabCenter_[k].assign(values, values + pbDimension_);
  }
  drawRandomScattering();
}

void BinaryParameter::initFromPartition(Int64& nbNonEmpty, std::vector<bool>& emptyFlags, const Partition& partition) {
  const BinaryData* data = model_->getData()->asBinary();
  const auto& w = data->getWeight();
  const auto& t = model_->getTabPosterior();
  const auto& table = partition.getTabValue();
  for (Int64 k = 0; k < nbCluster_; ++k) {
    std::vector<double> scores(static_cast<std::size_t>(modalityTotal_), 0.0);
    for (Int64 i = 0; i < data->getNbSample(); ++i) {
      // A sample marked 1 in the partition counts with its full weight; every other sample counts
      // in proportion to its current posterior.
      const double weight = table[i][k] == 1 ? w[i] : t[i][k] * w[i];
      const Int64* x = data->row(i);
      for (Int64 j = 0; j < pbDimension_; ++j) scores[offset_[j] + x[j] - 1] += weight;
    }
    for (Int64 j = 0; j < pbDimension_; ++j) {
      tabCenter_[k][j] = 0;
      double best = 0.0;
      // When every score is zero the centre stays 0; otherwise the first highest-scoring modality
      // wins.
      for (Int64 h = 1; h <= nbModality_[j]; ++h)
        if (scores[offset_[j] + h - 1] > best) {
          best = scores[offset_[j] + h - 1];
          tabCenter_[k][j] = h;
        }
    }
  }
  // Every cluster is reported as non-empty, whatever the partition holds.
  nbNonEmpty = nbCluster_;
  emptyFlags.assign(static_cast<std::size_t>(nbCluster_), false);
  drawRandomScattering();
}

// Row k holds the classification-weighted count of each modality in the flat offset_ layout.
Table BinaryParameter::classificationCounts() const {
  const BinaryData* data = model_->getData()->asBinary();
  const auto& w = data->getWeight();
  const auto& c = model_->getTabClassification();
  Table counts(static_cast<std::size_t>(nbCluster_), std::vector<double>(static_cast<std::size_t>(modalityTotal_), 0.0));
  for (Int64 i = 0; i < data->getNbSample(); ++i) {
    const Int64* x = data->row(i);
    for (Int64 k = 0; k < nbCluster_; ++k) {
      const double f = c[i][k] * w[i];
      // Skipping a zero mass leaves the sums unchanged and saves the inner loop for unclassified
      // pairs.
      if (f == 0.0) continue;
      for (Int64 j = 0; j < pbDimension_; ++j) counts[k][offset_[j] + x[j] - 1] += f;
    }
  }
  return counts;
}

// Proportions are computed first, and the same counts then serve both the centres and the
// scattering, so the scattering is always estimated around the centres chosen here.
void BinaryParameter::MStep() {
  computeProportions();
  const auto& nk = model_->getTabNk();
  // counts[k][offset_j + h - 1]: weighted classification mass of modality h of variable j in cluster k.
  const Table counts = classificationCounts();
  for (Int64 k = 0; k < nbCluster_; ++k)
    for (Int64 j = 0; j < pbDimension_; ++j) {
      double best = 0.0;
      for (Int64 h = 1; h <= nbModality_[j]; ++h) {
        // Dividing by nk[k] does not change which modality wins. If every score is zero, the
        // centre keeps its previous value.
        const double score = counts[k][offset_[j] + h - 1] / nk[k];
        if (score > best) {
          best = score;
          tabCenter_[k][j] = h;
        }
      }
    }
  estimateScatteringFrom(counts);
}

void BinaryParameter::estimateScattering() { estimateScatteringFrom(classificationCounts()); }

// Every family pulls the count at the centre toward 1/m and divides by the mass plus one per
// pooled cluster. For the centre's leaving probability, Ekj with m=3, nk=10 and a centre count of
// 8 gives 1-(1/3+8)/11 ≈ 0.242.
void BinaryParameter::estimateScatteringFrom(const Table& counts) {
  const BinaryData* data = model_->getData()->asBinary();
  const auto& nk = model_->getTabNk();
  const double W = data->getWeightTotal();
  const auto K = static_cast<double>(nbCluster_);
  const auto d = static_cast<double>(pbDimension_);
  const auto atCentre = [&](Int64 k, Int64 j) {
    const Int64 a = tabCenter_[k][j];
    return a >= 1 ? counts[k][offset_[j] + a - 1] : 0.0;
  };
  const auto inv = [&](Int64 j) { return 1.0 / static_cast<double>(nbModality_[j]); };
  switch (family_) {
    case Family::E: {
      double sum = 0.0;
      for (Int64 k = 0; k < nbCluster_; ++k)
        for (Int64 j = 0; j < pbDimension_; ++j) sum += atCentre(k, j) + inv(j);
      // E pools every cluster and variable, which is why the denominator carries d*(W+K).
      scatter_[0] = 1.0 - sum / (d * (W + K));
      break;
    }
    case Family::Ek:
      for (Int64 k = 0; k < nbCluster_; ++k) {
        double sum = 0.0;
        for (Int64 j = 0; j < pbDimension_; ++j) sum += atCentre(k, j) + inv(j);
        scatter_[k] = 1.0 - sum / (d * (nk[k] + 1.0));
      }
      break;
    case Family::Ej:
      for (Int64 j = 0; j < pbDimension_; ++j) {
        double sum = K * inv(j);
        for (Int64 k = 0; k < nbCluster_; ++k) sum += atCentre(k, j);
        // Ej pools the clusters for each variable, adding K smoothing terms of 1/m to the centre
        // counts.
        scatter_[j] = 1.0 - sum / (W + K);
      }
      break;
    case Family::Ekj:
      for (Int64 k = 0; k < nbCluster_; ++k)
        for (Int64 j = 0; j < pbDimension_; ++j)
          scatter_[k * pbDimension_ + j] = 1.0 - (inv(j) + atCentre(k, j)) / (nk[k] + 1.0);
      break;
    case Family::Ekjh:
      for (Int64 k = 0; k < nbCluster_; ++k)
        for (Int64 j = 0; j < pbDimension_; ++j)
          for (Int64 h = 1; h <= nbModality_[j]; ++h) {
            // b is the smoothed share of modality h. The centre stores 1-b, its leaving
            // probability, and every other modality stores b itself.
            const double b = (inv(j) + counts[k][offset_[j] + h - 1]) / (nk[k] + 1.0);
            scatter_[modalityIndex(k, j, h)] = h == tabCenter_[k][j] ? 1.0 - b : b;
          }
      break;
  }
}

// Each draw is a uniform value divided by a modality count. E and Ek use the smallest modality
// count over all variables because a single value serves every variable.
void BinaryParameter::drawRandomScattering() {
  const double smallest = static_cast<double>(*std::min_element(nbModality_.begin(), nbModality_.end()));
  switch (family_) {
    case Family::E: scatter_[0] = uniformRandom() / smallest; break;
    case Family::Ek:
      for (Int64 k = 0; k < nbCluster_; ++k) scatter_[k] = uniformRandom() / smallest;
      break;
    case Family::Ej:
      for (Int64 j = 0; j < pbDimension_; ++j) scatter_[j] = uniformRandom() / static_cast<double>(nbModality_[j]);
      break;
    case Family::Ekj:
      for (Int64 k = 0; k < nbCluster_; ++k)
        for (Int64 j = 0; j < pbDimension_; ++j)
          scatter_[k * pbDimension_ + j] = uniformRandom() / static_cast<double>(nbModality_[j]);
      break;
    case Family::Ekjh:
      for (Int64 k = 0; k < nbCluster_; ++k)
        for (Int64 j = 0; j < pbDimension_; ++j) {
          // One draw per cluster and variable is spread in the same shape fullEntry produces: v at
          // the centre and v/(m-1) elsewhere.
          const double v = uniformRandom() / static_cast<double>(nbModality_[j]);
          for (Int64 h = 1; h <= nbModality_[j]; ++h)
            scatter_[modalityIndex(k, j, h)] =
                h == tabCenter_[k][j] ? v : v / static_cast<double>(nbModality_[j] - 1);
        }
      break;
  }
}

void BinaryParameter::copyScatteringFrom(const BinaryParameter& other) {
  // Indexed by family_, so it needs one entry per family in enum order.
  static constexpr int lines[] = {272, 277, 286, 302, 406};
  // A direct copy requires the same subclass and the same scatter_ size, because each family lays
  // out scatter_ differently.
  if (typeid(*this) != typeid(other) || other.scatter_.size() != scatter_.size())
    throw OtherException(sourceName(), lines[static_cast<int>(family_)], 5);
  scatter_ = other.scatter_;
}

// The table is K by d by m_j, with modality h stored at index h-1.
ScatterTable BinaryParameter::getFullScatteringTable() const {
  ScatterTable table(static_cast<std::size_t>(nbCluster_));
  for (Int64 k = 0; k < nbCluster_; ++k) {
    table[k].resize(nbModality_.size());
    for (Int64 j = 0; j < pbDimension_; ++j)
      for (Int64 h = 1; h <= nbModality_[j]; ++h) table[k][j].push_back(fullEntry(k, j, h));
  }
  return table;
}

// Ekjh copies the table as it stands. Other families keep only the entries at the centres, so
// off-centre entries in the table do not affect them.
void BinaryParameter::setScatteringFromFullTable(const ScatterTable& table) {
  if (family_ == Family::Ekjh) {
    for (Int64 k = 0; k < nbCluster_; ++k)
      for (Int64 j = 0; j < pbDimension_; ++j)
        for (Int64 h = 1; h <= nbModality_[j]; ++h) scatter_[modalityIndex(k, j, h)] = table[k][j][h - 1];
    return;
  }
  // The entries at the centres carry the probability of leaving them; every centre must be a modality.
  Table atCentre(static_cast<std::size_t>(nbCluster_), std::vector<double>(nbModality_.size()));
  for (Int64 k = 0; k < nbCluster_; ++k)
    for (Int64 j = 0; j < pbDimension_; ++j) {
      const Int64 a = tabCenter_[k][j];
      if (a < 1 || a > nbModality_[j]) throw OtherException(sourceName(), 330, 6);
      atCentre[k][j] = table[k][j][a - 1];
    }
  // A mean of equal values keeps the value itself, so written scatterings read back exactly.
  const auto mean = [](const std::vector<double>& values) {
    if (std::all_of(values.begin(), values.end(), [&](double v) { return v == values.front(); })) return values.front();
    double sum = 0.0;
    for (double v : values) sum += v;
    return sum / static_cast<double>(values.size());
  };
  // Each family averages the centre entries over the dimensions it pools. For Ek, centre entries
  // 0.2 and 0.4 in one cluster give 0.3.
  switch (family_) {
    case Family::E: {
      std::vector<double> all;
      for (const auto& row : atCentre) all.insert(all.end(), row.begin(), row.end());
      scatter_[0] = mean(all);
      break;
    }
    case Family::Ek:
      for (Int64 k = 0; k < nbCluster_; ++k) scatter_[k] = mean(atCentre[k]);
      break;
    case Family::Ej:
      for (Int64 j = 0; j < pbDimension_; ++j) {
        std::vector<double> column;
        for (Int64 k = 0; k < nbCluster_; ++k) column.push_back(atCentre[k][j]);
        scatter_[j] = mean(column);
      }
      break;
    default:
      for (Int64 k = 0; k < nbCluster_; ++k)
        for (Int64 j = 0; j < pbDimension_; ++j) scatter_[k * pbDimension_ + j] = atCentre[k][j];
  }
}

void BinaryParameter::setScatteringTable(const ScatterTable& table) {
  static constexpr int lines[] = {343, 350, 359, 374, 0};
  // Only Ekjh accepts an arbitrary table; every other family throws here.
  if (family_ != Family::Ekjh) throw OtherException(sourceName(), lines[static_cast<int>(family_)], 6);
  setScatteringFromFullTable(table);
}

void BinaryParameter::initFromParameter(const Parameter& given) {
  const BinaryParameter* b = const_cast<Parameter&>(given).asBinary();
  // The source must be binary with the same cluster count and the same modality counts.
  if (!b || b->nbCluster_ != nbCluster_ || b->nbModality_ != nbModality_) throw InputException(kBaseSource, 400, 20);
  modalityTotal_ = b->modalityTotal_;
  nbModality_ = b->nbModality_;
  offset_ = b->offset_;
  const bool free = hasFreeProportion(modelType_.getModelName());
  for (Int64 k = 0; k < nbCluster_; ++k) {
    // Without free proportions, the equal share 1/K replaces the source's proportions.
    tabProportion_[k] = free ? b->tabProportion_[k] : 1.0 / static_cast<double>(nbCluster_);
    tabCenter_[k] = b->tabCenter_[k];
  }
  // Centres are copied before this step because setScatteringFromFullTable reads tabCenter_. A
  // source of a different family is converted through the full table, which averages the centre
  // entries.
  if (typeid(*this) == typeid(*b)) copyScatteringFrom(*b);
  else setScatteringFromFullTable(b->getFullScatteringTable());
}

// Copies the modality layout, the centres and the scattering; copyScatteringFrom throws when the
// other object's family differs.
void BinaryParameter::recopy(const Parameter& other) {
  const BinaryParameter* b = const_cast<Parameter&>(other).asBinary();
  if (!b) throw OtherException(sourceName(), 272, 5);
  nbModality_ = b->nbModality_;
  offset_ = b->offset_;
  modalityTotal_ = b->modalityTotal_;
  tabCenter_ = b->tabCenter_;
  copyScatteringFrom(*b);
}

bool BinaryParameter::isEqualBinary(const Parameter& other) const {
  if (!isEqual(other)) return false;
  const BinaryParameter* b = const_cast<Parameter&>(other).asBinary();
  return b && b->modalityTotal_ == modalityTotal_ && b->tabCenter_ == tabCenter_ && b->nbModality_ == nbModality_;
}

bool BinaryParameter::isEqualWithScatter(const Parameter& other) const {
  if (!isEqualBinary(other)) return false;
  const BinaryParameter* b = const_cast<Parameter&>(other).asBinary();
  // Scatterings compare equal only within the same subclass, since the layout of scatter_ depends
  // on the family.
  return typeid(*this) == typeid(*b) && b->scatter_ == scatter_;
}

// Always writes the full per-modality rows, whatever the family, so read can parse every family
// the same way.
void BinaryParameter::writeScattering(std::ostream& out, Int64 k, bool labelled) const {
  if (labelled) out << "\t\t\tScattering : " << "\n";
  for (Int64 j = 0; j < pbDimension_; ++j) {
    if (labelled) out << "\t\t\t\t\t";
    for (Int64 h = 1; h <= nbModality_[j]; ++h) putDoubleInStream(out, fullEntry(k, j, h), "  ");
    out << std::endl;
  }
}

// A nonzero flag writes the labelled layout. Flag 0 writes the proportion, the centres and the
// unlabelled rows in the order read expects.
void BinaryParameter::write(std::ostream& out, int flag) const {
  for (Int64 k = 0; k < nbCluster_; ++k) {
    if (flag != 0) {
      out << "\t\t\tComponent " << std::dec << k + 1 << std::endl;
      out << "\t\t\t---------" << std::endl;
      out << "\t\t\tMixing proportion : " << tabProportion_[k] << std::endl;
      out << "\t\t\tCenter : ";
    } else {
      putDoubleInStream(out, tabProportion_[k], "");
    }
    for (Int64 a : tabCenter_[k]) out << std::dec << a << "  ";
    out << std::endl;
    writeScattering(out, k, flag != 0);
    out << std::endl << std::endl;
  }
  out << std::endl;
}

void BinaryParameter::readScattering(std::istream& in, Int64 k) {
  // Every family reads the full rows it writes; the scattering is converted once all clusters are read.
  pendingTable_.resize(static_cast<std::size_t>(nbCluster_));
  // The table is resized rather than reset, so rows already filled for earlier clusters stay in
  // place until read converts and clears them.
  pendingTable_[k].assign(nbModality_.size(), {});
  for (Int64 j = 0; j < pbDimension_; ++j)
    for (Int64 h = 1; h <= nbModality_[j]; ++h) pendingTable_[k][j].push_back(getDoubleFromStream(in));
}

void BinaryParameter::read(std::istream& in) {
  for (Int64 k = 0; k < nbCluster_; ++k) {
    tabProportion_[k] = getDoubleFromStream(in);
    for (Int64 j = 0; j < pbDimension_; ++j) in >> std::dec >> tabCenter_[k][j];
    readScattering(in, k);
  }
  // Stream failure is checked once, after every cluster has been read.
  if (in.fail()) throw InputException(kBaseSource, 420, 78);
  // The range check runs before conversion, because setScatteringFromFullTable indexes the table
  // at each centre.
  for (Int64 k = 0; k < nbCluster_; ++k)
    for (Int64 j = 0; j < pbDimension_; ++j)
      if (tabCenter_[k][j] < 1 || tabCenter_[k][j] > nbModality_[j]) throw InputException(kBaseSource, 423, 78);
  setScatteringFromFullTable(pendingTable_);
  pendingTable_.clear();
}

// Prints the same full per-modality rows that writeScattering emits, to standard output.
void BinaryParameter::printScattering(Int64 k) const {
  for (Int64 j = 0; j < pbDimension_; ++j) {
    for (Int64 h = 1; h <= nbModality_[j]; ++h) std::cout << "\t" << fullEntry(k, j, h);
    std::cout << "\n";
  }
}

void BinaryParameter::print() const {
  for (Int64 k = 0; k < nbCluster_; ++k) {
    std::cout << "\tcomponent : " << k << std::endl;
    std::cout << "\tproportion : " << tabProportion_[k] << std::endl;
    std::cout << "\tcenter : ";
    for (Int64 a : tabCenter_[k]) std::cout << "\t" << a;
    std::cout << std::endl << "\tscatter : ";
    printScattering(k);
    std::cout << std::endl;
  }
}

}  // namespace MixKernel
