#pragma once
// Gaussian parameter of the high-dimensional models: each cluster has a
// subspace of dimension d_k with its own variances and one noise variance
// outside it. Discriminant analysis only (learn and predict).
#include <vector>

#include "MachineLearning/MixModel/Kernel/Parameter/Parameter.h"

namespace MixKernel {

class GaussianHDDAParameter : public GaussianParameter {
 public:
  GaussianHDDAParameter(Model* model, const ModelType& modelType);
  GaussianHDDAParameter(const GaussianHDDAParameter& other);
  std::unique_ptr<Parameter> clone() const override { return std::make_unique<GaussianHDDAParameter>(*this); }

  void reset() override;
  double getSamplePdf(Int64 i, Int64 k) const override;
  void getAllPdf(Table& table, const std::vector<double>& proportions) const override;
  double getPdf(Sample* sample, Int64 k) const override;
  Int64 getFreeParameter() const override;
  double getLogLikelihoodOne() const override { return 0.0; }
  void initFromParameter(const Parameter& given) override;
  void initCovariancesFromGlobal() override;
  void initFromPartition(Int64& nbNonEmpty, std::vector<bool>& emptyFlags, const Partition& partition) override;
  void MStep() override;
  void print() const override;
  void write(std::ostream& out, int flag) const override;
  void read(std::istream& in) override;
  void recopy(const Parameter& other) override;
  void computeScatterMatrices() override;

  const std::vector<Int64>& getTabSubDimension() const { return tabSubDimension_; }
  const std::vector<std::vector<double>>& getTabAkj() const { return tabAkj_; }
  const std::vector<double>& getTabBk() const { return tabBk_; }
  const GeneralMatrix& getTabQk(Int64 k) const { return *tabQk_[static_cast<std::size_t>(k)]; }
  // Whether the last M step took cluster k's directions from its Gram matrix (n_k < d).
  bool usedGramMatrix(Int64 k) const { return usedGram_[static_cast<std::size_t>(k)]; }

 private:
  double cost(const double* x, Int64 k) const;
  void decomposeCluster(Int64 k, std::vector<double>& eigenvalues, double& trace);
  std::vector<std::unique_ptr<DiagMatrix>> tabEigenvalues_;
  std::vector<std::unique_ptr<GeneralMatrix>> tabQk_;
  std::vector<std::vector<double>> tabAkj_;
  std::vector<double> tabBk_;
  std::vector<Int64> tabSubDimension_;
  // Small clusters (n_k < d): Gram matrix and centred rows of the last scatter computation.
  std::vector<std::unique_ptr<SymmetricMatrix>> tabGram_;
  std::vector<std::vector<double>> tabCenteredRows_;
  std::vector<bool> usedGram_;
};

}  // namespace MixKernel
