/*
 * Combines a binary latent-class parameter and a diagonal Gaussian parameter under one set of
 * mixing proportions. The constructor splits the heterogeneous model code into a binary type, a
 * Gaussian type and a binary family, and builds one part of each. Densities are the product of the
 * two parts' densities. Estimation, initialisation, copying and text I/O are forwarded to both
 * parts, binary first. The composite's own proportions come from computeProportions in MStep, from
 * the given parameter in initFromParameter, and from the Gaussian part after read.
 */
#include "MachineLearning/MixModel/Kernel/Parameter/CompositeParameter.h"

#include <iostream>
#include <string>

#include "MachineLearning/MixModel/Kernel/IO/Data.h"
#include "MachineLearning/MixModel/Kernel/Model/Model.h"

namespace MixKernel {
namespace {
constexpr const char* kSourceName = "MachineLearning/MixModel/Kernel/Parameter/CompositeParameter";

// Heterogeneous codes run with L fastest, then B, then the binary family, then the proportions.
ModelName checkedCode(const ModelType& type) {
  const ModelName code = type.getModelName();
  // Called in the initializer of binaryType_, the first member built, so a code outside the
  // heterogeneous set is rejected before either part exists.
  if (!isHeterogeneous(code)) throw InputException(kSourceName, 466, 125);
  return code;
}
ModelType binaryPartType(ModelName code) { return ModelType(code < 74 ? 49 : 44, 0); }
ModelType gaussianPartType(ModelName code) {
  // Worked example: code 63 gives index 9, so 4 + 4 + ((9 / 2) % 2) * 2 + 9 % 2 = 4 + 4 + 0 + 1 =
  // 9. Code 74 gives index 0 and type 4. Indices 0 to 19 always land in 4 to 11, the range
  // GaussianDiagParameter::computeCovariances accepts.
  const int index = (code - 54) % 20;
  return ModelType(4 + (code < 74 ? 4 : 0) + ((index / 2) % 2) * 2 + index % 2, 0);
}
BinaryParameter::Family familyOf(ModelName code) {
  // The quotient, 0 to 4, is cast by position into Family: code 63 gives 9 / 4 = 2, which is Ej,
  // and index 19 gives 4, which is Ekjh.
  return static_cast<BinaryParameter::Family>(((code - 54) % 20) / 4);
}
}  // namespace

CompositeParameter::CompositeParameter(Model* model, const ModelType& modelType, const std::vector<Int64>& nbModality)
    : Parameter(model, modelType),
      binaryType_(binaryPartType(checkedCode(modelType))),
      gaussianType_(gaussianPartType(modelType.getModelName())) {
  freeProportion_ = hasFreeProportion(modelType.getModelName());
  binary_ = makeBinaryParameter(model, binaryType_, nbModality, familyOf(modelType.getModelName()));
  gaussian_ = std::make_unique<GaussianDiagParameter>(model, gaussianType_);
  // The problem dimension is the sum of both parts' dimensions.
  pbDimension_ = binary_->getPbDimension() + gaussian_->getPbDimension();
}

// The parts are cloned and the results cast down, which needs each part's clone to return an
// object of that part's own type.
CompositeParameter::CompositeParameter(const CompositeParameter& other)
    : Parameter(other),
      binaryType_(other.binaryType_),
      gaussianType_(other.gaussianType_),
      binary_(static_cast<BinaryParameter*>(other.binary_->clone().release())),
      gaussian_(static_cast<GaussianDiagParameter*>(other.gaussian_->clone().release())) {}

void CompositeParameter::reset() {
  setEqualProportions();
  binary_->reset();
  gaussian_->reset();
}

double CompositeParameter::getSamplePdf(Int64 i, Int64 k) const {
  // The two parts are treated as independent given cluster k, so their densities multiply.
  return gaussian_->getSamplePdf(i, k) * binary_->getSamplePdf(i, k);
}

void CompositeParameter::getAllPdf(Table& table, const std::vector<double>& proportions) const {
  for (Int64 i = 0; i < model_->getNbSample(); ++i)
    for (Int64 k = 0; k < nbCluster_; ++k) table[i][k] = getSamplePdf(i, k) * proportions[k];
}

double CompositeParameter::getPdf(Sample* sample, Int64 k) const {
  return gaussian_->getPdf(sample, k) * binary_->getPdf(sample, k);
}

Int64 CompositeParameter::getFreeParameter() const {
  const Int64 sum = gaussian_->getFreeParameter() + binary_->getFreeParameter();
  // Worked example: parts giving 10 and 7 with K = 3 and free proportions yield 17 - 2 = 15; with
  // fixed proportions the sum 17 is kept.
  return freeProportion_ ? sum - (nbCluster_ - 1) : sum;
}

double CompositeParameter::getLogLikelihoodOne() const {
  return binary_->getLogLikelihoodOne() + gaussian_->getLogLikelihoodOne();
}

void CompositeParameter::initFromParameter(const Parameter& given) {
  // With fixed proportions every cluster gets 1 / K, e.g. 0.25 for K = 4, whatever given holds.
  for (Int64 k = 0; k < nbCluster_; ++k)
    tabProportion_[k] = freeProportion_ ? given.getTabProportion()[k] : 1.0 / static_cast<double>(nbCluster_);
  // The whole given parameter goes to each part; the Gaussian part picks out its own piece through
  // asGaussian.
  binary_->initFromParameter(given);
  gaussian_->initFromParameter(given);
}

void CompositeParameter::initCovariancesFromGlobal() {
  binary_->initCovariancesFromGlobal();
  gaussian_->initCovariancesFromGlobal();
}

void CompositeParameter::initMeansFromSamples(const std::vector<Sample*>& chosen, const std::vector<bool>& flags) {
  binary_->initMeansFromSamples(chosen, flags);
  gaussian_->initMeansFromSamples(chosen, flags);
}

void CompositeParameter::initFromPartition(Int64&, std::vector<bool>&, const Partition&) {
  // Always throws, so a composite cannot be started from a partition.
  throw OtherException(kSourceName, 69, 7);
}

void CompositeParameter::MStep() {
  // Proportions are recomputed before either part's M step.
  computeProportions();
  binary_->MStep();
  gaussian_->MStep();
}

void CompositeParameter::print() const {
  const std::string stars(58, '*');
  std::cout << "Binary Parameters" << "\n" << stars << "\n";
  binary_->print();
  std::cout << "\n" << "Gaussian Parameters" << "\n" << stars << "\n";
  gaussian_->print();
}

void CompositeParameter::write(std::ostream& out, int flag) const {
  // Binary part first, then Gaussian; read expects the same order in the stream.
  binary_->write(out, flag);
  gaussian_->write(out, flag);
}

void CompositeParameter::read(std::istream& in) {
  binary_->read(in);
  gaussian_->read(in);
  // The composite's proportions are taken from the values the Gaussian part just read.
  for (Int64 k = 0; k < nbCluster_; ++k) tabProportion_[k] = gaussian_->getTabProportion()[k];
}

void CompositeParameter::setModel(Model* model) {
  // All three must point at the same model, since the parts read samples and counts through their
  // own model_.
  model_ = model;
  binary_->setModel(model);
  gaussian_->setModel(model);
}

void CompositeParameter::recopy(const Parameter& other) {
  binary_->recopy(other);
  gaussian_->recopy(other);
}

void CompositeParameter::updateForCrossValidation(const Model& full, const CVBlock& block) {
  binary_->updateForCrossValidation(full, block);
  gaussian_->updateForCrossValidation(full, block);
}

}  // namespace MixKernel
