/*
 * Builds table descriptions from column lists and data objects, and keeps each description's
 * column list and data in step. A DataDescription made from columns first has its base check and
 * deep-copy the columns, then builds an empty data object of the matching kind in createData and
 * asks that object to read itself from the description. A DataDescription made from existing data
 * goes the other way: describe clones the data and derives a column for each dimension, plus a
 * weight column when the weights are not the default ones. Copies of either kind deep-copy both
 * the columns and the data through clone.
 */
#include "MachineLearning/MixModel/Kernel/IO/Description.h"

namespace MixKernel {
namespace {
constexpr const char* kSourceName = "MachineLearning/MixModel/Kernel/IO/DataDescription";

// Deep-copies at most count columns, stopping early if the list is shorter, so a count larger than
// the list is harmless; each entry is copied through its virtual clone, keeping its concrete
// column kind.
ColumnList cloneColumns(const ColumnList& columns, std::size_t count) {
  ColumnList copy;
  for (std::size_t i = 0; i < count && i < columns.size(); ++i) copy.push_back(columns[i]->clone());
  return copy;
}
}  // namespace

QualitativeColumnDescription::QualitativeColumnDescription(Int64 index, Int64 nbModality, std::string name)
    : ColumnDescription(index, std::move(name)), nbModality_(nbModality) {
  // Modalities are numbered from 1 with empty names, so nbModality 3 gives numbers 1, 2 and 3;
  // zero or a negative count leaves the list empty.
  for (Int64 m = 1; m <= nbModality; ++m) modalities_.push_back({m, {}});
}

Description::Description(Int64 nbSample, Int64 nbColumn, const ColumnList& columns, std::int32_t format,
                         std::string fileName, std::string infoName)
    : infoName_(std::move(infoName)),
      nbSample_(nbSample),
      nbColumn_(nbColumn),
      fileName_(std::move(fileName)),
      format_(format) {
  // The column count is checked before anything is cloned, so a mismatched list throws without
  // copying any column.
  if (static_cast<Int64>(columns.size()) != nbColumn) {
    static constexpr const char* kDescriptionSource = "MachineLearning/MixModel/Kernel/IO/Description";
    throw InputException(kDescriptionSource, 60, 130);
  }
  columns_ = cloneColumns(columns, columns.size());
}

Description::Description(const Description& other)
    : infoName_(other.infoName_),
      nbSample_(other.nbSample_),
      nbColumn_(other.nbColumn_),
      fileName_(other.fileName_),
      format_(other.format_),
      columns_(cloneColumns(other.columns_, other.columns_.size())) {}

DataDescription::DataDescription(Int64 nbSample, Int64 nbColumn, const ColumnList& columns, std::int32_t format,
                                 const std::string& fileName, const std::string& infoName)
    : Description(nbSample, nbColumn, columns, format, fileName, infoName) {
  // The base constructor has already stored and cloned the columns, which createData needs; the
  // data must exist before readFromDescription can be called on it.
  if (nbSample < 0) MIXKERNEL_THROW(InputException, 2);
  createData();
  data_->readFromDescription(*this);
}

// Only used by the constructors that start from data, where columns_ is still empty, so the
// appended columns are the whole list.
void DataDescription::describe(const Data& data) {
  data_ = data.clone();
  nbSample_ = data.getNbSample();
  nbColumn_ = data.getPbDimension();
  Int64 index = 0;
  // For composite data the qualitative columns come first, taking indices 0 up to the number of
  // binary variables; the loop below then fills the remaining indices up to nbColumn_ as
  // quantitative columns.
  if (auto* composite = dynamic_cast<const CompositeData*>(&data)) {
    auto* binary = const_cast<CompositeData*>(composite)->asBinary();
    auto* gaussian = const_cast<CompositeData*>(composite)->asGaussian();
    if (!binary || !gaussian) MIXKERNEL_THROW(OtherException, 1);
    for (Int64 m : binary->getNbModality()) columns_.push_back(std::make_unique<QualitativeColumnDescription>(index++, m));
  } else if (auto* binary = dynamic_cast<const BinaryData*>(&data)) {
    for (Int64 m : binary->getNbModality()) columns_.push_back(std::make_unique<QualitativeColumnDescription>(index++, m));
  }
  for (; index < nbColumn_; ++index) columns_.push_back(std::make_unique<QuantitativeColumnDescription>(index));
  // The weight column takes index nbColumn_, one past the last data column, so it is not counted
  // in nbColumn_.
  if (!data_->weightsAreDefault()) columns_.push_back(std::make_unique<WeightColumnDescription>(nbColumn_));
}

DataDescription::DataDescription(const GaussianData& data) { describe(data); }
DataDescription::DataDescription(const BinaryData& data) { describe(data); }
DataDescription::DataDescription(const CompositeData& data) { describe(data); }
DataDescription::DataDescription(const Data& data) { describe(data); }

DataDescription::DataDescription(const DataDescription& other)
    : Description(other), data_(other.data_ ? other.data_->clone() : nullptr) {}

DataDescription& DataDescription::operator=(const DataDescription& other) {
  if (this == &other) return *this;
  fileName_ = other.fileName_;
  format_ = other.format_;
  infoName_ = other.infoName_;
  nbSample_ = other.nbSample_;
  nbColumn_ = other.nbColumn_;
  data_ = other.data_ ? other.data_->clone() : nullptr;
  columns_ = cloneColumns(other.columns_, static_cast<std::size_t>(other.nbColumn_));
  return *this;
}

// Numeric values of a data description cannot be saved; this always throws.
void DataDescription::saveNumericValues(const std::string&) { MIXKERNEL_THROW(OtherException, 6); }

// Only the first nbColumn_ columns are looked at. Example: one qualitative and two quantitative
// columns give HeterogeneousData; with no qualitative column the result is QuantitativeData even
// if there is no quantitative column either.
DataType DataDescription::getDataType() const {
  bool qualitative = false, quantitative = false;
  for (Int64 i = 0; i < nbColumn_ && i < static_cast<Int64>(columns_.size()); ++i) {
    const auto* column = columns_[static_cast<std::size_t>(i)].get();
    if (dynamic_cast<const QualitativeColumnDescription*>(column)) qualitative = true;
    if (dynamic_cast<const QuantitativeColumnDescription*>(column)) quantitative = true;
  }
  if (!qualitative) return QuantitativeData;
  return quantitative ? HeterogeneousData : QualitativeData;
}

// Starts from nbColumn_ and subtracts one for each weight or individual column among the first
// nbColumn_ entries; example: five columns with one weight column among them give dimension 4.
Int64 DataDescription::getPbDimension() const {
  Int64 dimension = nbColumn_;
  for (Int64 i = 0; i < nbColumn_ && i < static_cast<Int64>(columns_.size()); ++i) {
    const auto* column = columns_[static_cast<std::size_t>(i)].get();
    if (dynamic_cast<const WeightColumnDescription*>(column) || dynamic_cast<const IndividualColumnDescription*>(column))
      --dimension;
  }
  return dimension;
}

bool DataDescription::verifyData() const {
  // Throws when the data has been released or was never built; otherwise the result depends only
  // on the data's weight total check.
  if (!data_) MIXKERNEL_THROW(InputException, 88);
  return data_->checkWeightTotal();
}

// Unused and individual columns are skipped here, and a first weight column is only noted, so only
// qualitative and quantitative columns shape the data object.
void DataDescription::createData() {
  std::vector<Int64> modalities;
  Int64 gaussianCount = 0;
  bool weightSeen = false;
  for (const auto& column : columns_) {
    if (auto* q = dynamic_cast<const QualitativeColumnDescription*>(column.get())) {
      modalities.push_back(q->getNbFactor());
    } else if (dynamic_cast<const QuantitativeColumnDescription*>(column.get())) {
      ++gaussianCount;
    } else if (dynamic_cast<const WeightColumnDescription*>(column.get())) {
      // A second weight column is refused.
      if (weightSeen) MIXKERNEL_THROW(InputException, 127);
      weightSeen = true;
    }
  }
  // Example: columns qualitative with 3 modalities, quantitative, quantitative and weight give
  // modalities {3} and gaussianCount 2, so a CompositeData joining a two-variable GaussianData and
  // a one-variable BinaryData is built.
  const auto q = static_cast<Int64>(modalities.size());
  if (q == 0 && gaussianCount == 0) MIXKERNEL_THROW(InputException, 128);
  if (q == 0) {
    data_ = std::make_unique<GaussianData>(nbSample_, gaussianCount);
  } else if (gaussianCount == 0) {
    data_ = std::make_unique<BinaryData>(nbSample_, q, modalities);
  } else {
    data_ = std::make_unique<CompositeData>(std::make_unique<GaussianData>(nbSample_, gaussianCount),
                                            std::make_unique<BinaryData>(nbSample_, q, modalities));
  }
}

}  // namespace MixKernel
