/*
 * Computes the model-choice criteria for one fitted model and records the outcome of each. A
 * criterion's compute() yields a value, which run() or runCriterionRecordingError() writes into a
 * CriterionOutput together with any kernel exception. storeCriterionOutputs() drives a list of
 * criteria for one model and computes nothing when the model has already failed. BIC, ICL and NEC
 * read likelihoods, entropy and parameter counts from the model. The cross-validation criterion
 * splits the sample weights into unit blocks, predicts each held-out block with a restricted copy
 * of the model and returns the weighted error rate.
 */
#include "MachineLearning/MixModel/Kernel/Criterion/Criterion.h"

#include <algorithm>
#include <cmath>
#include <iostream>

#include "MachineLearning/MixModel/Kernel/IO/Output.h"
#include "MachineLearning/MixModel/Kernel/Model/Model.h"
#include "MachineLearning/MixModel/Utilities/KernelRandom.h"

namespace MixKernel {
namespace {
constexpr const char* kSourceName = "MachineLearning/MixModel/Kernel/Criterion/Criterion";
}

void Criterion::run(CriterionOutput& output) {
  try {
    const double value = compute();
    output.set(code(), value, noErrorException);
  } catch (const Exception& e) {
    // On failure the value already in the output is kept and only the error is attached; the
    // rethrow leaves it to the caller whether the run stops.
    output.set(code(), output.getValue(), e);
    throw;
  }
}

CriterionOutput runCriterionRecordingError(CriterionName code,
                                           const std::function<void(CriterionOutput&)>& compute) {
  CriterionOutput output(code);
  try {
    compute(output);
  } catch (const Exception& e) {
    // The failure is echoed to the console only when consolePrint is 1; either way the output
    // keeps the error with value 0 and is returned, so the caller carries on.
    if (consolePrint == 1) e.print(std::cout);
    output.set(code, 0.0, e);
  } catch (...) {
    // A failure from outside the kernel (the matrix library) stays with this criterion too.
    output.set(code, 0.0, OtherException(kSourceName, __LINE__, 11));
  }
  return output;
}

void storeCriterionOutputs(ModelOutput& output, const Model& model, const std::vector<CriterionName>& criteria,
                           const std::function<void(CriterionName, CriterionOutput&)>& compute) {
  for (CriterionName c : criteria) {
    if (model.hasError()) {
      // For a failed model no criterion is computed, and each stored output carries the model's
      // error with value 0; only codes 0 to 3 are stored.
      if (c >= 0 && c <= 3) output.setCriterionOutput(CriterionOutput(c, model.getError(), 0.0));
      continue;
    }
    const CriterionOutput result = runCriterionRecordingError(c, [&](CriterionOutput& o) { compute(c, o); });
    // Criteria with codes outside 0 to 3 are still computed, but their output is dropped.
    if (c >= 0 && c <= 3) output.setCriterionOutput(result);
  }
}

double BICCriterion::compute() {
  const double L = model_->logLikelihood(false);
  const auto k = static_cast<double>(model_->freeParameterCount());
  // Example: logWeightTotal() 5, 4 free parameters and log-likelihood -100 give 5*4 + 200 = 220.
  return model_->logWeightTotal() * k - 2.0 * L;
}

double ICLCriterion::compute() {
  const double L = model_->logLikelihood(false);
  const auto k = static_cast<double>(model_->freeParameterCount());
  // Same as BIC plus twice the entropy: with the BIC example and entropy 3, this gives 220 + 6 =
  // 226.
  return model_->logWeightTotal() * k - 2.0 * L + 2.0 * model_->entropy();
}

double NECCriterion::compute() {
  // With one cluster the ratio is fixed at 1, and entropy and likelihoods are never evaluated.
  if (model_->getNbCluster() == 1) return 1.0;
  const double E = model_->entropy();
  const double L = model_->logLikelihood(false);
  const double L1 = model_->logLikelihoodOfOneCluster();
  const double D = L - L1;
  // A likelihood gain over the one-cluster fit smaller than 1e-10 in size would blow up the ratio,
  // so NumericException 12 is thrown instead.
  if (std::fabs(D) < 1e-10) MIXKERNEL_THROW(NumericException, 12);
  return E / D;
}

CVCriterion::CVCriterion(Model* model, Int64 nbBlock)
    : Criterion(model), cvLabels_(static_cast<std::size_t>(model ? model->getNbSample() : 0), 0), nbBlock_(nbBlock) {}

void CVCriterion::buildBlocks() {
  blocks_.clear();
  const Data* data = model_->getData();
  const auto U = static_cast<Int64>(data->getWeightTotal());
  // Blocks can't outnumber weight units: 10 blocks on a total weight of 4 become 4 blocks of one
  // unit each, and a total of 0 leaves no blocks at all.
  if (nbBlock_ > U) nbBlock_ = U;
  if (nbBlock_ <= 0) return;
  std::vector<Int64> unitSample;
  const auto& w = data->getWeight();
  for (Int64 i = 0; i < data->getNbSample(); ++i) {
    if (!(w[i] > 0)) continue;
    // A sample of weight w gives ceil(w) units: weights 2, 0 and 1.5 yield sample 0 twice and
    // sample 2 twice. That makes 4 units against a truncated total of 3, so OtherException 6 is
    // thrown below.
    for (Int64 units = 0; static_cast<double>(units) < w[i]; ++units) unitSample.push_back(i);
  }
  if (static_cast<Int64>(unitSample.size()) != U) MIXKERNEL_THROW(OtherException, 6);
  // Consecutive units of the same sample merge into one pair that counts its units; nbSample
  // tracks the number of pairs.
  const auto addUnit = [](CVBlock& block, Int64 sample) {
    if (!block.pairs.empty() && block.pairs.back().first == sample) {
      block.pairs.back().second += 1.0;
    } else {
      block.pairs.emplace_back(sample, 1.0);
    }
    block.weight += 1.0;
    block.nbSample = static_cast<Int64>(block.pairs.size());
  };
  // Leave-one-out case: each unit becomes its own block.
  if (nbBlock_ == U) {
    for (Int64 sample : unitSample) {
      CVBlock block;
      addUnit(block, sample);
      blocks_.push_back(std::move(block));
    }
    return;
  }
  blocks_.resize(static_cast<std::size_t>(nbBlock_));
  if (blockKind_ == RANDOM_BLOCKS) {
    std::vector<double> keys(unitSample.size());
    for (double& key : keys) key = uniformRandom();
    // Each unit gets one uniform random key, and the units are ordered by these keys before being
    // cut into blocks.
    if (U > 0) quickSortWithOrder(keys.data(), unitSample.data(), 0, U - 1);
    const auto s = static_cast<Int64>(std::floor(static_cast<double>(U) / static_cast<double>(nbBlock_)));
    // The first r blocks take one extra unit: U 10 with 3 blocks gives s 3 and r 1, so the sizes
    // are 4, 3 and 3.
    Int64 r = U - nbBlock_ * s;
    Int64 next = 0;
    for (auto& block : blocks_) {
      Int64 take = s;
      if (r > 0) {
        ++take;
        --r;
      }
      std::vector<Int64> members(unitSample.begin() + next, unitSample.begin() + next + take);
      next += take;
      // Sorting brings a sample's units together, so addUnit folds them into one pair.
      std::sort(members.begin(), members.end());
      for (Int64 sample : members) addUnit(block, sample);
    }
  } else if (blockKind_ == DIAG_BLOCKS) {
    // Diagonal blocks deal the units round-robin: with 3 blocks, unit u goes to block u mod 3.
    for (std::size_t u = 0; u < unitSample.size(); ++u) addUnit(blocks_[u % blocks_.size()], unitSample[u]);
  } else {
    MIXKERNEL_THROW(OtherException, 6);
  }
}

double CVCriterion::compute() {
  // The same copy is restricted anew from the full model for each block, so no block's restriction
  // carries over to the next.
  Model copy(*model_);
  buildBlocks();
  double error = 0.0;
  for (const CVBlock& block : blocks_) {
    copy.restrictForCrossValidation(*model_, block);
    for (const auto& [i, v] : block.pairs) {
      const Int64 a = model_->knownLabel(i);
      const Int64 b = copy.predictLabel(model_->getData()->getSample(i));
      // Predicted labels are stored one-based; a sample whose units fall in several blocks keeps
      // the prediction from the last of them.
      cvLabels_[i] = b + 1;
      // A wrong prediction adds the pair's unit count, so the result is the misclassified weight
      // over the total weight.
      if (a != b) error += v;
    }
  }
  return error / model_->getData()->getWeightTotal();
}

}  // namespace MixKernel
