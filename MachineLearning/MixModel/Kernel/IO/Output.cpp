/*
 * Turns fitted models into result records and prints them. A ModelOutput copies a model's type,
 * cluster count, error and stored log-likelihood, and builds its proba, label and parameter
 * descriptions only when the model reports no error; criterion results are stored into it later,
 * one slot per criterion code 0 to 3. The run outputs own their model outputs through unique_ptr
 * and reorder them with sortOutputsByCriterion, which ranks by outputComesBefore. The print
 * helpers write a record either with tab-indented captions or as bare numbers for the numeric
 * files.
 */
#include "MachineLearning/MixModel/Kernel/IO/Output.h"

#include <algorithm>
#include <cmath>
#include <iostream>

#include "MachineLearning/MixModel/Kernel/Model/Model.h"

namespace MixKernel {
namespace {
constexpr const char* kSourceName = "MachineLearning/MixModel/Kernel/IO/Output";

// Caption that write puts before the value; any other code gets an empty prefix, so only
// "Criterion Value : " is printed.
const char* criterionPrefix(CriterionName code) {
  switch (code) {
    case BIC: return "\t\t\tBIC ";
    case CV: return "\t\t\tCV ";
    case ICL: return "\t\t\tICL ";
    case NEC: return "\t\t\tNEC ";
    case DCV: return "\t\t\tDCV ";
    default: return "";
  }
}
}  // namespace

// ---- CriterionOutput ----
CriterionOutput::CriterionOutput() { cloneNoError(error_); }
// Every constructor leaves error_ holding an exception, since hasError dereferences it; without an
// error argument it is the no-error one.
CriterionOutput::CriterionOutput(CriterionName code) : code_(code) { cloneNoError(error_); }
CriterionOutput::CriterionOutput(CriterionName code, const Exception& error, double value)
    : value_(value), error_(error.clone()), code_(code) {}
CriterionOutput::CriterionOutput(const CriterionOutput& other)
    : value_(other.value_), error_(other.error_->clone()), code_(other.code_) {}
CriterionOutput& CriterionOutput::operator=(const CriterionOutput& other) {
  // Copies through set, so the error is cloned into this object rather than shared.
  if (this != &other) set(other.code_, other.value_, *other.error_);
  return *this;
}

void CriterionOutput::set(CriterionName code, double value, const Exception& error) {
  code_ = code;
  value_ = value;
  error_ = error.clone();
}

void CriterionOutput::editType(std::ostream& out) const {
  out << "Criterion Name : " << criterionNameToString(code_ == UNKNOWN_CRITERION_NAME ? 99 : code_) << std::endl;
  out << "---------------" << std::endl << std::endl;
}

// Labelled output prints "numeric Error" in place of a failed value, while bare output prints
// nothing at all for it, so a numeric file simply lacks that value.
void CriterionOutput::editValue(std::ostream& out, bool labelled) const {
  if (labelled) {
    out << "\t\t\tCriterion Value : ";
    if (hasError()) out << "numeric Error";
    else out << value_;
    out << std::endl << std::endl;
  } else if (!hasError()) {
    out << value_ << std::endl << std::endl;
  }
}

void CriterionOutput::write(std::ostream& out) const {
  out << criterionPrefix(code_) << "Criterion Value : ";
  if (hasError()) out << "numeric Error";
  else out << value_;
  out << std::endl << std::endl;
}

// ---- ModelOutput ----
ModelOutput::ModelOutput(Model* model) : nbCluster_(0) {
  if (!model) MIXKERNEL_THROW(OtherException, 1);
  modelType_ = model->getModelType();
  nbCluster_ = model->getNbCluster();
  error_ = model->getError().clone();
  // The descriptions exist only for error-free models; for failed ones the getters return null,
  // which is why the file writers and the tie-break in outputComesBefore need successful outputs.
  if (!hasError()) {
    probaDescription_ = std::make_unique<ProbaDescription>(model);
    labelDescription_ = std::make_unique<LabelDescription>(model);
    parameterDescription_ = std::make_unique<ParameterDescription>(model);
  }
  // Reads the stored densities without recomputing them, and is taken even when the model failed.
  likelihood_ = model->logLikelihood(false);
}

void ModelOutput::setCriterionOutput(const CriterionOutput& output) {
  const CriterionName code = output.getCriterionName();
  // Only codes 0 to 3 have a slot; for example code 4 is rejected with other error 6.
  if (code < 0 || code > 3) MIXKERNEL_THROW(OtherException, 6);
  criterionOutputs_[static_cast<std::size_t>(code)] = output;
}

const CriterionOutput& ModelOutput::getCriterionOutput(CriterionName code) const {
  if (code < 0 || code > 3) MIXKERNEL_THROW(InputException, 90);
  return criterionOutputs_[static_cast<std::size_t>(code)];
}

void LearnModelOutput::setCVLabel(Model*, const std::vector<Int64>& labels) {
  // The sample count is taken from the label list; the model argument is not read.
  cvLabel_ = std::make_unique<LabelDescription>(static_cast<Int64>(labels.size()), labels);
}

// ---- LikelihoodOutput ----
LikelihoodOutput::LikelihoodOutput(Model* model)
    : logLikelihood_(model->logLikelihood(false)),
      completeLogLikelihood_(model->completedLogLikelihood()),
      entropy_(model->entropy()),
      nbFreeParameter_(model->freeParameterCount()) {}

void LikelihoodOutput::write(std::ostream& out, bool labelled) const {
  if (labelled) {
    out << "\t\t\tNumber of Free Parameters : " << nbFreeParameter_ << std::endl;
    out << "\t\t\tLog-Likelihood : " << logLikelihood_ << std::endl;
    out << "\t\t\tComplete Log-Likelihood : " << completeLogLikelihood_ << std::endl;
    out << "\t\t\tEntropy : " << entropy_ << std::endl;
  } else {
    out << nbFreeParameter_ << std::endl
        << logLikelihood_ << std::endl
        << completeLogLikelihood_ << std::endl
        << entropy_ << std::endl;
  }
}

// ---- ProbaOutput ----
ProbaOutput::ProbaOutput(const Model* model) {
  // Copies the 1-based labels, the 0/1 partition and the posterior table into this record's own
  // containers.
  if (!model) MIXKERNEL_THROW(OtherException, 6);
  nbSample_ = model->getNbSample();
  nbCluster_ = model->getNbCluster();
  model->labelsAndPartition(labels_, partition_);
  proba_ = model->getTabPosterior();
}

void ProbaOutput::writeLabel(std::ostream& out) const { writeIntegerList(out, labels_); }
void ProbaOutput::writePartition(std::ostream& out) const {
  for (const auto& row : partition_) {
    for (Int64 v : row) out << v << "\t";
    out << std::endl;
  }
}
void ProbaOutput::writeProba(std::ostream& out) const {
  // Fixed notation is set on the caller's stream and stays after this returns; each row is
  // preceded by a blank line.
  out.setf(std::ios::fixed, std::ios::floatfield);
  for (const auto& row : proba_) {
    out << std::endl;
    for (double v : row) putDoubleInStream(out, v, "\t");
    out << std::endl;
  }
}
void ProbaOutput::writeCVLabel(std::ostream& out) const {
  if (hasCVLabels_) writeIntegerList(out, cvLabels_);
}

// ---- sorting ----
bool outputComesBefore(const ModelOutput& a, const ModelOutput& b, CriterionName code) {
  const auto& ca = a.getCriterionOutput(code);
  const auto& cb = b.getCriterionOutput(code);
  const bool errorA = ca.hasError(), errorB = cb.hasError();
  // A failed value always ranks after a successful one; two failures compare equal, so stable
  // sorting keeps their order.
  if (errorA || errorB) return !errorA && errorB;
  const bool nanA = std::isnan(ca.getValue()), nanB = std::isnan(cb.getValue());
  // NaN values go after numbers in the same way.
  if (nanA || nanB) return !nanA && nanB;
  if (ca.getValue() != cb.getValue()) return ca.getValue() < cb.getValue();
  const auto* pa = a.getParameterDescription();
  const auto* pb = b.getParameterDescription();
  // Equal values fall back to free-parameter counts, which need both parameter descriptions; a
  // missing one raises other error 1.
  if (!pa || !pb) MIXKERNEL_THROW(OtherException, 1);
  return pa->getParameter()->getFreeParameter() < pb->getParameter()->getFreeParameter();
}

template <class Output>
void sortOutputsByCriterion(std::vector<std::unique_ptr<Output>>& outputs, CriterionName code) {
  // stable_sort keeps the original order of outputs that compare equal, and null entries are moved
  // behind all non-null ones.
  std::stable_sort(outputs.begin(), outputs.end(), [code](const auto& a, const auto& b) {
    if (!a || !b) return a != nullptr && b == nullptr;
    return outputComesBefore(*a, *b, code);
  });
}
// The template is defined in this file, so the two element types used by the run outputs are
// instantiated here.
template void sortOutputsByCriterion(std::vector<std::unique_ptr<ClusteringModelOutput>>&, CriterionName);
template void sortOutputsByCriterion(std::vector<std::unique_ptr<LearnModelOutput>>&, CriterionName);

// ---- ClusteringOutput ----
void ClusteringOutput::resize(Int64 n) {
  // Clearing first destroys every held output, so all n slots start empty until setModelOutput
  // fills them.
  outputs_.clear();
  outputs_.resize(static_cast<std::size_t>(n));
}
void ClusteringOutput::setModelOutput(std::unique_ptr<ClusteringModelOutput> output, Int64 index) {
  if (index < 0 || index >= getNbModelOutput()) MIXKERNEL_THROW(InputException, 132);
  outputs_[static_cast<std::size_t>(index)] = std::move(output);
}
bool ClusteringOutput::anyModelWithoutError() const { return countModelsWithoutError() > 0; }
Int64 ClusteringOutput::countModelsWithoutError() const {
  Int64 count = 0;
  for (const auto& o : outputs_)
    if (o && !o->hasError()) ++count;
  return count;
}
void ClusteringOutput::sortByCriterion(CriterionName code) { sortOutputsByCriterion(outputs_, code); }
ClusteringModelOutput* ClusteringOutput::getModelOutput(Int64 i) const {
  if (i < 0 || i >= getNbModelOutput()) MIXKERNEL_THROW(InputException, 132);
  return outputs_[static_cast<std::size_t>(i)].get();
}

// ---- LearnOutput ----
LearnOutput::LearnOutput(const std::vector<std::unique_ptr<Model>>& models) {
  for (const auto& m : models) outputs_.push_back(std::make_unique<LearnModelOutput>(m.get()));
}
bool LearnOutput::anyModelWithoutError() const {
  // Dereferences every entry; the constructor fills one non-null output per model.
  return std::any_of(outputs_.begin(), outputs_.end(), [](const auto& o) { return !o->hasError(); });
}
void LearnOutput::sortByCriterion(CriterionName code) { sortOutputsByCriterion(outputs_, code); }
LearnModelOutput* LearnOutput::getModelOutput(Int64 i) const {
  if (i < 0 || i >= getNbModelOutput()) MIXKERNEL_THROW(InputException, 132);
  return outputs_[static_cast<std::size_t>(i)].get();
}

// ---- PredictOutput ----
PredictOutput::PredictOutput(Model* model) { outputs_.push_back(std::make_unique<PredictModelOutput>(model)); }
PredictModelOutput* PredictOutput::getModelOutput(Int64 i) const {
  if (i < 0 || i >= static_cast<Int64>(outputs_.size())) MIXKERNEL_THROW(InputException, 132);
  return outputs_[static_cast<std::size_t>(i)].get();
}

}  // namespace MixKernel
