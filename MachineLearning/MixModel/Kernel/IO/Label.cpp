/*
 * Turns a fitted model's results into labels, partitions and posterior tables, and wraps them in
 * descriptions that can be written to files. Label holds one cluster number per sample, counted
 * from 1, and compares itself against reference labels in which zero or below means unknown.
 * Partition turns labels into one-hot rows and Proba copies the model's posterior table.
 * LabelDescription and ProbaDescription each own one of these together with matching column
 * descriptions and write it through saveNumericValues; ParameterDescription keeps its own clone of
 * a model's parameters together with the model type and sizes.
 */
#include "MachineLearning/MixModel/Kernel/IO/Label.h"

#include <algorithm>
#include <fstream>
#include <iostream>

#include "MachineLearning/MixModel/Kernel/IO/Output.h"
#include "MachineLearning/MixModel/Kernel/Model/Model.h"

namespace MixKernel {
namespace {
constexpr const char* kSourceName = "MachineLearning/MixModel/Kernel/IO/Label";
}

// ---- Label ----
Label::Label(Int64 nbSample) : nbSample_(nbSample), labels_(static_cast<std::size_t>(nbSample), 0) {}

// Only the labels are kept; the partition filled alongside them is discarded.
Label::Label(const Model* model) : nbSample_(0) {
  if (!model) MIXKERNEL_THROW(OtherException, 6);
  nbSample_ = model->getNbSample();
  std::vector<std::vector<Int64>> partition;
  model->labelsAndPartition(labels_, partition);
}

Label::Label(Int64 nbSample, std::vector<Int64> labels) : nbSample_(nbSample), labels_(std::move(labels)) {}

void Label::write(std::ostream& out) const {
  // Fixed notation is set on the stream before the labels are written, so later floating output on
  // the same stream also uses it.
  out.setf(std::ios::fixed, std::ios::floatfield);
  writeIntegerList(out, labels_);
}

bool Label::sameSize(const std::vector<Int64>& reference) const {
  // True only when the reference, nbSample_ and the stored labels all have the same length.
  return static_cast<Int64>(reference.size()) == nbSample_ && reference.size() == labels_.size();
}

double Label::getErrorRate(const std::vector<Int64>& reference) const {
  if (!sameSize(reference)) MIXKERNEL_THROW(InputException, 81);
  Int64 compared = 0, wrong = 0;
  for (std::size_t i = 0; i < labels_.size(); ++i) {
    // Reference labels of zero or below are unknown and are left out of both counts.
    if (reference[i] <= 0) continue;
    ++compared;
    if (labels_[i] != reference[i]) ++wrong;
  }
  // Example: reference {1, 0, 2, 2} against labels {1, 2, 2, 1} compares three samples with one
  // mismatch, giving 1/3; with no known reference label the rate is 0.
  return compared == 0 ? 0.0 : static_cast<double>(wrong) / static_cast<double>(compared);
}

std::vector<std::vector<Int64>> Label::getClassificationTable(const std::vector<Int64>& reference,
                                                              Int64 nbCluster) const {
  if (!sameSize(reference)) MIXKERNEL_THROW(InputException, 81);
  // The table is nbCluster by nbCluster: rows are the labels found here, columns the reference
  // labels.
  std::vector<std::vector<Int64>> table(static_cast<std::size_t>(nbCluster),
                                        std::vector<Int64>(static_cast<std::size_t>(nbCluster), 0));
  for (std::size_t i = 0; i < labels_.size(); ++i) {
    const Int64 r = reference[i], l = labels_[i];
    // Pairs with either label outside 1..nbCluster are skipped, so unknown samples never reach the
    // table.
    if (r <= 0 || r > nbCluster || l <= 0 || l > nbCluster) continue;
    // Example: label 2 against reference 1 adds one to row 1, column 0.
    ++table[l - 1][r - 1];
  }
  return table;
}

// ---- Partition ----
Partition::Partition(const Label* label, Int64 nbCluster) : nbSample_(0), nbCluster_(nbCluster) {
  if (!label) MIXKERNEL_THROW(OtherException, 6);
  nbSample_ = label->getNbSample();
  for (Int64 l : label->getLabels()) {
    std::vector<Int64> row(static_cast<std::size_t>(nbCluster), 0);
    // Labels must lie in 0..nbCluster; a label of 0 leaves the row all zeros.
    if (l < 0 || l > nbCluster) MIXKERNEL_THROW(InputException, 83);
    if (l > 0) row[l - 1] = 1;
    values_.push_back(std::move(row));
  }
}

// ---- Proba ----
Proba::Proba(const Model* model) : nbSample_(0), nbCluster_(0) {
  if (!model) MIXKERNEL_THROW(OtherException, 6);
  nbSample_ = model->getNbSample();
  nbCluster_ = model->getNbCluster();
  // The model's posterior table is copied, one row per sample and one value per cluster.
  table_ = model->getTabPosterior();
}

void Proba::write(std::ostream& out) const {
  out.setf(std::ios::fixed, std::ios::floatfield);
  for (const auto& row : table_) {
    // Values are tab-separated, and each row ends with a flushed newline.
    for (double v : row) putDoubleInStream(out, v, "\t");
    out << std::endl;
  }
}

// ---- LabelDescription ----
void LabelDescription::addLabelColumn() {
  // Any earlier columns are dropped so the description always has exactly one qualitative column,
  // named Label, with one modality per cluster.
  columns_.clear();
  columns_.push_back(std::make_unique<QualitativeColumnDescription>(0, nbCluster_, "Label"));
}

LabelDescription::LabelDescription(Int64 nbSample, const std::vector<Int64>& labels) {
  if (static_cast<Int64>(labels.size()) != nbSample) MIXKERNEL_THROW(InputException, 81);
  infoName_ = "Label";
  nbSample_ = nbSample;
  nbColumn_ = 1;
  // The cluster count is the largest label, never below 0: labels {2, 3, 1} give 3, and an empty
  // list gives 0.
  nbCluster_ = labels.empty() ? 0 : std::max<Int64>(0, *std::max_element(labels.begin(), labels.end()));
  label_ = std::make_unique<Label>(nbSample, labels);
  addLabelColumn();
}

LabelDescription::LabelDescription(const Model* model) {
  if (!model) MIXKERNEL_THROW(OtherException, 1);
  infoName_ = "Label";
  nbSample_ = model->getNbSample();
  nbColumn_ = 1;
  nbCluster_ = model->getNbCluster();
  label_ = std::make_unique<Label>(model);
  addLabelColumn();
}

LabelDescription::LabelDescription(const LabelDescription& other)
    : Description(other), label_(std::make_unique<Label>(*other.label_)), nbCluster_(other.nbCluster_) {}

// The file is truncated and written only if it opens; the file name is recorded either way.
void LabelDescription::saveNumericValues(const std::string& fileName) {
  std::ofstream out(fileName, std::ios::trunc);
  if (out) label_->write(out);
  fileName_ = fileName;
}

// ---- ProbaDescription ----
ProbaDescription::ProbaDescription(const Model* model) {
  if (!model) MIXKERNEL_THROW(OtherException, 1);
  infoName_ = "Probability";
  nbSample_ = model->getNbSample();
  nbColumn_ = model->getNbCluster();
  // One quantitative column per cluster: column indices start at 0 while the names count from 1.
  for (Int64 k = 1; k <= nbColumn_; ++k)
    columns_.push_back(
        std::make_unique<QuantitativeColumnDescription>(k - 1, "Probability for cluster " + std::to_string(k)));
  proba_ = std::make_unique<Proba>(model);
}

void ProbaDescription::saveNumericValues(const std::string& fileName) {
  std::ofstream out(fileName, std::ios::trunc);
  if (out) proba_->write(out);
  fileName_ = fileName;
}

// ---- ParameterDescription ----
ParameterDescription::ParameterDescription(const Model* model) {
  if (!model) MIXKERNEL_THROW(OtherException, 1);
  // The sizes are read from the model and its data at construction, so later changes to the model
  // are not reflected here.
  pbDimension_ = model->getData()->getPbDimension();
  nbCluster_ = model->getNbCluster();
  modelType_ = std::make_unique<ModelType>(model->getModelType());
  parameter_ = model->getParameter()->clone();
  // Detaching the clone from the model lets it stay usable after the model is gone.
  parameter_->setModel(nullptr);  // the description outlives the model
  // The modality counts are kept only for binary models whose data offers a binary view; otherwise
  // nbModality_ is left as it was.
  if (isBinary(modelType_->getModelName()))
    if (auto* binary = model->getData()->asBinary()) nbModality_ = binary->getNbModality();
}

ParameterDescription::ParameterDescription(const ModelOutput* output) {
  // Needs both the output and its parameter description; either one missing throws.
  if (!output || !output->getParameterDescription()) MIXKERNEL_THROW(OtherException, 1);
  const ParameterDescription& source = *output->getParameterDescription();
  if (!source.parameter_) MIXKERNEL_THROW(OtherException, 1);
  nbCluster_ = source.nbCluster_;
  pbDimension_ = source.pbDimension_;
  modelType_ = std::make_unique<ModelType>(*source.modelType_);
  parameter_ = source.parameter_->clone();
  nbModality_ = source.nbModality_;
}

Parameter* ParameterDescription::getParameter() const {
  // Throws instead of returning null when no parameter is held.
  if (!parameter_) MIXKERNEL_THROW(OtherException, 1);
  return parameter_.get();
}

}  // namespace MixKernel
