/*
 * Declares an abstract Gaussian parameter base and three concrete kinds. The base keeps, for each
 * cluster, a covariance matrix, its inverse and one derived scalar. The concrete kinds differ in
 * the matrix type that newMatrix creates and in how computeCovariances fills those matrices. The
 * base owns this storage and the shared routines for densities, I/O, initialisation and the
 * M-step, while each subclass supplies its matrix factory, its covariance update and its
 * free-parameter count. The diagonal and general kinds also keep per-cluster lambda and shape
 * terms, and the general kind adds an orientation matrix per cluster.
 */
#pragma once
// Gaussian parameters whose covariances follow a volume / shape / orientation
// decomposition: the spherical, diagonal and general families.
#include "MachineLearning/MixModel/Kernel/Parameter/Parameter.h"

namespace MixKernel {

// Abstract because computeCovariances and newMatrix are pure virtual, so only the subclasses below
// can be instantiated. Each subclass's clone returns a copy built by that subclass's own copy
// constructor.
class GaussianEDDAParameter : public GaussianParameter {
 public:
  GaussianEDDAParameter(Model* model, const ModelType& modelType);
  GaussianEDDAParameter(const GaussianEDDAParameter& other);

  void reset() override;
  double getSamplePdf(Int64 i, Int64 k) const override;
  void getAllPdf(Table& table, const std::vector<double>& proportions) const override;
  double getPdf(Sample* sample, Int64 k) const override;
  double getLogLikelihoodOne() const override;
  void computePosteriorUnderflow(Int64 i, Table& posterior) const override;
  void initFromParameter(const Parameter& given) override;
  void initCovariancesFromGlobal() override;
  void initFromPartition(Int64& nbNonEmpty, std::vector<bool>& emptyFlags, const Partition& partition) override;
  void MStep() override;
  void print() const override;
  void write(std::ostream& out, int flag) const override;
  void read(std::istream& in) override;
  void recopy(const Parameter& other) override;
  void updateForCrossValidation(const Model& full, const CVBlock& block) override;

  virtual bool isEqualWithCovariances(const Parameter& other) const;
  virtual void computeCovariances() = 0;
  virtual void readAfterSkipping(std::istream& in, Int64 count, const std::vector<Int64>& groupSizes);
  virtual void setFromArrays(const std::vector<double>& proportions, const Table& means,
                             const std::vector<FullArray>& sigmas);

  void updateInverseCovariances();
  // Both getters index without a bounds check, so k must be a valid cluster index. The returned
  // references point into matrices that this parameter still owns.
  const KernelMatrix& getTabSigma(Int64 k) const { return *tabSigma_[static_cast<std::size_t>(k)]; }
  const KernelMatrix& getTabInvSigma(Int64 k) const { return *tabInvSigma_[static_cast<std::size_t>(k)]; }
  const std::vector<double>& getTabInvSqrtDetSigma() const { return tabInvSqrtDetSigma_; }

 protected:
  // A new matrix of the family's kind holding x times the identity.
  virtual std::unique_ptr<KernelMatrix> newMatrix(double x) const = 0;
  void createMatrices();
  double density(const double* y, Int64 k) const;
  // These vectors of unique_ptr make member-wise copying impossible, so the declared copy
  // constructor has to build new matrices for the copy.
  std::vector<std::unique_ptr<KernelMatrix>> tabInvSigma_;
  std::vector<std::unique_ptr<KernelMatrix>> tabSigma_;
  std::vector<double> tabInvSqrtDetSigma_;
};

class GaussianSphericalParameter : public GaussianEDDAParameter {
 public:
  GaussianSphericalParameter(Model* model, const ModelType& modelType);
  // A defaulted copy is enough here because this class adds no members of its own, and the copy
  // goes through the base copy constructor.
  GaussianSphericalParameter(const GaussianSphericalParameter& other) = default;
  std::unique_ptr<Parameter> clone() const override { return std::make_unique<GaussianSphericalParameter>(*this); }
  void computeCovariances() override;
  Int64 getFreeParameter() const override;

 protected:
  std::unique_ptr<KernelMatrix> newMatrix(double x) const override {
    return std::make_unique<SphericalMatrix>(pbDimension_, x);
  }
};

class GaussianDiagParameter : public GaussianEDDAParameter {
 public:
  GaussianDiagParameter(Model* model, const ModelType& modelType);
  // Declared explicitly because tabShape_ holds unique_ptr elements, which would make a defaulted
  // copy constructor deleted.
  GaussianDiagParameter(const GaussianDiagParameter& other);
  std::unique_ptr<Parameter> clone() const override { return std::make_unique<GaussianDiagParameter>(*this); }
  void reset() override;
  void computeCovariances() override;
  Int64 getFreeParameter() const override;
  const std::vector<double>& getTabLambda() const { return tabLambda_; }

 protected:
  std::unique_ptr<KernelMatrix> newMatrix(double x) const override {
    return std::make_unique<DiagMatrix>(pbDimension_, x);
  }

 private:
  std::vector<double> tabLambda_;
  std::vector<std::unique_ptr<DiagMatrix>> tabShape_;
};

class GaussianGeneralParameter : public GaussianEDDAParameter {
 public:
  GaussianGeneralParameter(Model* model, const ModelType& modelType);
  GaussianGeneralParameter(const GaussianGeneralParameter& other);
  std::unique_ptr<Parameter> clone() const override { return std::make_unique<GaussianGeneralParameter>(*this); }
  void reset() override;
  void initFromParameter(const Parameter& given) override;
  void computeCovariances() override;
  Int64 getFreeParameter() const override;
  const std::vector<double>& getTabLambda() const { return tabLambda_; }
  const DiagMatrix& getTabShape(Int64 k) const { return *tabShape_[static_cast<std::size_t>(k)]; }
  const GeneralMatrix& getTabOrientation(Int64 k) const { return *tabOrientation_[static_cast<std::size_t>(k)]; }

 protected:
  std::unique_ptr<KernelMatrix> newMatrix(double x) const override {
    // Full covariances are stored as SymmetricMatrix, while the spherical and diagonal kinds use
    // SphericalMatrix and DiagMatrix. The base calls this factory, so its storage code is the same
    // for all three kinds.
    return std::make_unique<SymmetricMatrix>(pbDimension_, x);
  }

 private:
  void commonVolumeFreeShape();          // codes 13, 21
  void freeOrientationCommonShape();     // codes 16, 24
  void freeVolumeFreeOrientation();      // codes 17, 25
  void commonOrientationCommonVolume();  // codes 14, 22
  void commonOrientationFreeVolume();    // codes 15, 23
  double flury(double previous);
  double orientationTrace() const;
  std::vector<double> tabLambda_;
  std::vector<std::unique_ptr<DiagMatrix>> tabShape_;
  std::vector<std::unique_ptr<GeneralMatrix>> tabOrientation_;
};

}  // namespace MixKernel
