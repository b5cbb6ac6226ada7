/*
 * Holds a latent-class parameter: for each cluster and qualitative variable a centre modality in
 * tabCenter_, plus a scattering in scatter_ whose sharing is set by Family. factor() turns the
 * centre and fullEntry() into the density contribution of one observed modality, and
 * modalityIndex() flattens a (cluster, variable, modality) triple using offset_ and
 * modalityTotal_. The five small subclasses differ only in the Family they hand to the base, so
 * clone() keeps the family of the copied object. makeBinaryParameter and binaryFamilyOf choose
 * among them.
 */
#pragma once
// Latent-class parameters over qualitative data: one centre modality per
// cluster and variable, and a scattering shared in one of five ways.
#include <vector>

#include "MachineLearning/MixModel/Kernel/Parameter/Parameter.h"

namespace MixKernel {

// Full scattering table: cluster, variable, modality (from 0 for modality 1).
using ScatterTable = std::vector<std::vector<std::vector<double>>>;

class BinaryParameter : public Parameter {
 public:
  // The enumerator order is relied on: familyOf in CompositeParameter.cpp casts an index from 0 to
  // 4 straight into this enum, so reordering it changes which family a model code gets.
  enum class Family { E, Ek, Ej, Ekj, Ekjh };

  BinaryParameter(Model* model, const ModelType& modelType, const std::vector<Int64>& nbModality, Family family);
  BinaryParameter(const BinaryParameter& other) = default;

  BinaryParameter* asBinary() override { return this; }
  void reset() override;
  double getSamplePdf(Int64 i, Int64 k) const override;
  void getAllPdf(Table& table, const std::vector<double>& proportions) const override;
  double getPdf(Sample* sample, Int64 k) const override;
  Int64 getFreeParameter() const override;
  double getLogLikelihoodOne() const override;
  void computePosteriorUnderflow(Int64 i, Table& posterior) const override;
  void initFromParameter(const Parameter& given) override;
  // Does nothing, yet CompositeParameter::initCovariancesFromGlobal still calls it before the
  // Gaussian part.
  void initCovariancesFromGlobal() override {}
  void initMeansFromSamples(const std::vector<Sample*>& chosen, const std::vector<bool>& flags) override;
  void initFromPartition(Int64& nbNonEmpty, std::vector<bool>& emptyFlags, const Partition& partition) override;
  void MStep() override;
  void print() const override;
  void write(std::ostream& out, int flag) const override;
  void read(std::istream& in) override;
  void recopy(const Parameter& other) override;
  // Cross-validation here only re-estimates through MStep; the model and block arguments are
  // ignored.
  void updateForCrossValidation(const Model&, const CVBlock&) override { MStep(); }

  virtual bool isEqualBinary(const Parameter& other) const;
  bool isEqualWithScatter(const Parameter& other) const;
  double getSampleLogPdf(Int64 i, Int64 k) const;
  void estimateScattering();
  void drawRandomScattering();
  void copyScatteringFrom(const BinaryParameter& other);
  void printScattering(Int64 k) const;
  void writeScattering(std::ostream& out, Int64 k, bool labelled) const;
  void readScattering(std::istream& in, Int64 k);
  void setScatteringTable(const ScatterTable& table);
  void setScatteringFromFullTable(const ScatterTable& table);
  ScatterTable getFullScatteringTable() const;

  Family getFamily() const { return family_; }
  const std::vector<Int64>& getNbModality() const { return nbModality_; }
  Int64 getModalityTotal() const { return modalityTotal_; }
  const std::vector<std::vector<Int64>>& getTabCenter() const { return tabCenter_; }
  const std::vector<double>& getScatter() const { return scatter_; }
  // Entry (k, j, h) of the full table, h a modality from 1: at the centre the
  // probability of leaving it, elsewhere the probability of that modality.
  double fullEntry(Int64 k, Int64 j, Int64 h) const;
  // Density factor of modality x of variable j in cluster k.
  double factor(Int64 k, Int64 j, Int64 x) const {
    // With the centre at x, the factor is the probability of staying. A leaving probability of 0.2
    // gives 0.8 at the centre, and a non-centre modality whose entry is 0.1 gives 0.1.
    return x == tabCenter_[k][j] ? 1.0 - fullEntry(k, j, x) : fullEntry(k, j, x);
  }

 private:
  double density(const Int64* x, Int64 k) const;
  Table classificationCounts() const;
  void estimateScatteringFrom(const Table& counts);
  // Flat position with cluster outermost, then variable, then modality counted from 1: with
  // modalityTotal_ = 5 and offset_[1] = 2, cluster 1, variable 1, modality 3 gives 5 + 2 + 3 - 1 =
  // 9.
  std::size_t modalityIndex(Int64 k, Int64 j, Int64 h) const {
    return static_cast<std::size_t>(k * modalityTotal_ + offset_[j] + h - 1);
  }
  const char* sourceName() const;
  Family family_;
  std::vector<Int64> nbModality_;
  // offset_[j] is added to the modality rank in modalityIndex, so positions only stay apart if it
  // counts the modalities of all variables before j.
  std::vector<Int64> offset_;
  // Per-cluster stride used by modalityIndex.
  Int64 modalityTotal_ = 0;
  std::vector<std::vector<Int64>> tabCenter_;
  std::vector<double> scatter_;
  // Scattering read back from a numeric text before it is converted.
  ScatterTable pendingTable_;
};

// Each subclass only fixes the Family; clone() goes through the defaulted copy constructor, so the
// copy keeps that family and all tables.
class BinaryEParameter : public BinaryParameter {
 public:
  BinaryEParameter(Model* model, const ModelType& type, const std::vector<Int64>& nbModality)
      : BinaryParameter(model, type, nbModality, Family::E) {}
  std::unique_ptr<Parameter> clone() const override { return std::make_unique<BinaryEParameter>(*this); }
};
class BinaryEkParameter : public BinaryParameter {
 public:
  BinaryEkParameter(Model* model, const ModelType& type, const std::vector<Int64>& nbModality)
      : BinaryParameter(model, type, nbModality, Family::Ek) {}
  std::unique_ptr<Parameter> clone() const override { return std::make_unique<BinaryEkParameter>(*this); }
};
class BinaryEjParameter : public BinaryParameter {
 public:
  BinaryEjParameter(Model* model, const ModelType& type, const std::vector<Int64>& nbModality)
      : BinaryParameter(model, type, nbModality, Family::Ej) {}
  std::unique_ptr<Parameter> clone() const override { return std::make_unique<BinaryEjParameter>(*this); }
};
class BinaryEkjParameter : public BinaryParameter {
 public:
  BinaryEkjParameter(Model* model, const ModelType& type, const std::vector<Int64>& nbModality)
      : BinaryParameter(model, type, nbModality, Family::Ekj) {}
  std::unique_ptr<Parameter> clone() const override { return std::make_unique<BinaryEkjParameter>(*this); }
};
class BinaryEkjhParameter : public BinaryParameter {
 public:
  BinaryEkjhParameter(Model* model, const ModelType& type, const std::vector<Int64>& nbModality)
      : BinaryParameter(model, type, nbModality, Family::Ekjh) {}
  std::unique_ptr<Parameter> clone() const override { return std::make_unique<BinaryEkjhParameter>(*this); }
};

// A new binary parameter of the family that the binary model code (44 to 53) names.
std::unique_ptr<BinaryParameter> makeBinaryParameter(Model* model, const ModelType& type,
                                                     const std::vector<Int64>& nbModality,
                                                     BinaryParameter::Family family);
BinaryParameter::Family binaryFamilyOf(ModelName code);

}  // namespace MixKernel
