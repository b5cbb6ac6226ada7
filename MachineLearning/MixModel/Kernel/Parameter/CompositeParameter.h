/*
 * Declares the parameter of heterogeneous models, which owns one BinaryParameter and one
 * GaussianDiagParameter and answers type queries with the matching part. Its copy constructor
 * builds new parts through their clone().
 */
#pragma once
// Parameter of the heterogeneous models: a binary latent-class part and a
// diagonal Gaussian part, independent given the cluster.
#include <memory>

#include "MachineLearning/MixModel/Kernel/Parameter/BinaryParameter.h"
#include "MachineLearning/MixModel/Kernel/Parameter/GaussianEDDAParameter.h"

namespace MixKernel {

class CompositeParameter : public Parameter {
 public:
  CompositeParameter(Model* model, const ModelType& modelType, const std::vector<Int64>& nbModality);
  CompositeParameter(const CompositeParameter& other);
  std::unique_ptr<Parameter> clone() const override { return std::make_unique<CompositeParameter>(*this); }

  // Callers asking a composite for its Gaussian or binary view get the owned part, not the
  // composite, so changes made through it act on that part only.
  GaussianParameter* asGaussian() override { return gaussian_.get(); }
  BinaryParameter* asBinary() override { return binary_.get(); }
  void reset() override;
  double getSamplePdf(Int64 i, Int64 k) const override;
  void getAllPdf(Table& table, const std::vector<double>& proportions) const override;
  double getPdf(Sample* sample, Int64 k) const override;
  Int64 getFreeParameter() const override;
  double getLogLikelihoodOne() const override;
  void initFromParameter(const Parameter& given) override;
  void initCovariancesFromGlobal() override;
  void initMeansFromSamples(const std::vector<Sample*>& chosen, const std::vector<bool>& flags) override;
  void initFromPartition(Int64& nbNonEmpty, std::vector<bool>& emptyFlags, const Partition& partition) override;
  void MStep() override;
  void print() const override;
  void write(std::ostream& out, int flag) const override;
  void read(std::istream& in) override;
  void setModel(Model* model) override;
  void recopy(const Parameter& other) override;
  void updateForCrossValidation(const Model& full, const CVBlock& block) override;

  const ModelType& getBinaryModelType() const { return binaryType_; }
  const ModelType& getGaussianModelType() const { return gaussianType_; }

 private:
  // The binary type is declared, and so initialised, before the Gaussian one; the constructor's
  // code check depends on this order.
  ModelType binaryType_;
  ModelType gaussianType_;
  std::unique_ptr<BinaryParameter> binary_;
  std::unique_ptr<GaussianDiagParameter> gaussian_;
};

}  // namespace MixKernel
