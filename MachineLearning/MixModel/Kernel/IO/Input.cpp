/*
 * Holds and edits the settings of one kernel run: the data description, the numbers of clusters,
 * the model types and the criteria. Every edit that changes criteria, model types or known labels
 * clears the finalized flag, and finalize sets it again only when verify passes, which beginRun
 * requires before a run starts. Criterion edits go through checkCriterion, which asks the concrete
 * input kind whether a code is accepted and which input error to raise when it is not. Model types
 * added one at a time are filtered against the data type found from the description.
 */
#include "MachineLearning/MixModel/Kernel/IO/Input.h"

#include <algorithm>
#include <iostream>

#include "MachineLearning/MixModel/Utilities/KernelRandom.h"

namespace MixKernel {
namespace {
constexpr const char* kSourceName = "MachineLearning/MixModel/Kernel/IO/Input";
}

void beginRun(const Input* input, std::int32_t hexIO, std::int32_t print, std::int32_t progress,
              std::optional<std::int32_t> seed) {
  // The run flags and the seed are applied before the input is checked, so they stay set even when
  // one of the checks below throws.
  hexNumericIO = hexIO;
  consolePrint = print;
  progressMode = progress;
  if (seed) seedRandom(*seed);
  if (!input) MIXKERNEL_THROW(OtherException, 1);
  if (!input->isFinalized()) MIXKERNEL_THROW(InputException, 67);
}

// Starts with BIC as the only criterion and one model type chosen from the data type; the copy of
// the description carries its own clone of the data.
Input::Input(const std::vector<Int64>& nbClusters, const DataDescription& description) : criteria_{BIC} {
  dataDescription_ = description;
  nbClusters_ = nbClusters;
  nbSample_ = description.getNbSample();
  pbDimension_ = description.getPbDimension();
  switch (description.getDataType()) {
    case QualitativeData: modelTypes_.push_back(std::make_unique<ModelType>(Binary_pk_Ekjh, 0)); break;
    case HeterogeneousData:
      modelTypes_.push_back(std::make_unique<ModelType>(Heterogeneous_pk_Ekjh_Lk_Bk, 0));
      break;
    // Quantitative data gets the default model type.
    default: modelTypes_.push_back(std::make_unique<ModelType>()); break;
  }
}

CriterionName Input::getCriterionName(Int64 position) const {
  // Valid positions run from 0 to the criterion count minus one.
  if (position < 0 || position >= getNbCriterion()) MIXKERNEL_THROW(InputException, 90);
  return criteria_[static_cast<std::size_t>(position)];
}

void Input::removeCriterion(Int64 position) {
  if (position < 0 || position >= getNbCriterion()) MIXKERNEL_THROW(InputException, 92);
  criteria_.erase(criteria_.begin() + position);
  finalized_ = false;
}

// Qualitative data takes only binary models, heterogeneous data only heterogeneous ones, and any
// other data only models that are neither.
bool Input::fitsDataType(ModelName name) const {
  switch (dataDescription_.getDataType()) {
    case QualitativeData: return isBinary(name);
    case HeterogeneousData: return isHeterogeneous(name);
    default: return !isBinary(name) && !isHeterogeneous(name);
  }
}

void Input::setModelTypeAt(const ModelType& type, Int64 position) {
  if (position < 0 || position >= getNbModelType()) MIXKERNEL_THROW(InputException, 93);
  modelTypes_[static_cast<std::size_t>(position)] = std::make_unique<ModelType>(type);
  finalized_ = false;
}

void Input::insertModelType(const ModelType& type, Int64 position) {
  // Unlike the other position checks, position may equal the count, which appends the type at the
  // end.
  if (position < 0 || position > getNbModelType()) MIXKERNEL_THROW(InputException, 95);
  modelTypes_.insert(modelTypes_.begin() + position, std::make_unique<ModelType>(type));
  finalized_ = false;
}

// A model that does not fit the data type, or whose name is already in the list, is dropped
// without an error.
void Input::addModelType(const ModelType& type) {
  if (!fitsDataType(type.getModelName())) return;
  for (const auto& t : modelTypes_)
    if (t->getModelName() == type.getModelName()) return;
  modelTypes_.push_back(std::make_unique<ModelType>(type));
}

void Input::addModelName(ModelName name) { addModelType(ModelType(name, 0)); }

// Replaces the whole list, each name with a zero-argument model type.
void Input::setModelNameList(const std::vector<ModelName>& names) {
  modelTypes_.clear();
  for (ModelName name : names) modelTypes_.push_back(std::make_unique<ModelType>(name, 0));
}

void Input::removeModelType(Int64 position) {
  if (position < 0 || position >= getNbModelType()) MIXKERNEL_THROW(InputException, 96);
  modelTypes_.erase(modelTypes_.begin() + position);
  finalized_ = false;
}

void Input::setKnownLabelDescription(const LabelDescription& description) {
  knownLabelDescription_ = std::make_unique<LabelDescription>(description);
  finalized_ = false;
}

void Input::finalize() {
  // verify either returns the data check or throws, so the flag is set only when the weight check
  // passes; an already finalized input is not checked again.
  if (!finalized_) finalized_ = verify();
}

bool Input::verify() const {
  // Example: nbClusters {2, 3} with samples and a positive dimension passes this check, while an
  // empty list throws.
  if (nbSample_ == 0 || pbDimension_ == 0 || nbClusters_.empty()) MIXKERNEL_THROW(InputException, 88);
  // A model needs at least one cluster; 0 or fewer would size its tables from nothing.
  if (std::any_of(nbClusters_.begin(), nbClusters_.end(), [](Int64 k) { return k < 1; }))
    MIXKERNEL_THROW(InputException, 88);
  // The final answer comes from the data description, which throws if it holds no data.
  return dataDescription_.verifyData();
}

// Prints each model type on its own line, then each criterion name indented by two spaces.
void Input::print(std::ostream& out) const {
  out << "Models : " << "\n";
  for (const auto& t : modelTypes_) {
    t->write(out);
    out << "\n";
  }
  out << "Criterions : " << "\n";
  for (CriterionName c : criteria_) out << "  " << criterionNameToString(c) << "\n";
}

// Order matters: an accepted code returns first, then the unknown name when allowed; a refused
// code throws the input error its kind assigns, and a zero code falls through to the generic other
// error.
void Input::checkCriterion(CriterionName code, bool allowUnknown) const {
  if (acceptsCriterion(code)) return;
  if (allowUnknown && code == UNKNOWN_CRITERION_NAME) return;
  const InputError refused = refusedCriterionCode(code);
  if (refused != 0) MIXKERNEL_THROW(InputException, refused);
  MIXKERNEL_THROW(OtherException, 6);
}

void Input::setCriterionListChecked(const std::vector<CriterionName>& codes) {
  // The list is replaced before the codes are checked, so when a code is refused the exception
  // leaves the new list in place.
  criteria_ = codes;
  for (CriterionName c : codes) checkCriterion(c, false);
  finalized_ = false;
}

void Input::setCriterionAtChecked(CriterionName code, Int64 position) {
  if (position < 0 || position >= getNbCriterion()) MIXKERNEL_THROW(InputException, 89);
  checkCriterion(code, false);
  criteria_[static_cast<std::size_t>(position)] = code;
  finalized_ = false;
}

void Input::insertCriterionChecked(CriterionName code, Int64 position, bool allowUnknown) {
  if (position < 0 || position > getNbCriterion()) MIXKERNEL_THROW(InputException, 91);
  checkCriterion(code, allowUnknown);
  criteria_.insert(criteria_.begin() + position, code);
  finalized_ = false;
}

void Input::addCriterionChecked(CriterionName code) {
  // A code already present is not added again, but the finalized flag is still cleared.
  if (std::find(criteria_.begin(), criteria_.end(), code) != criteria_.end()) {
    finalized_ = false;
    return;
  }
  checkCriterion(code, false);
  criteria_.push_back(code);
  finalized_ = false;
}

}  // namespace MixKernel
