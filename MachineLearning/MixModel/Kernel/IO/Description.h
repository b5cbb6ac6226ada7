/*
 * Declares the column kinds of a table description and the description types built on them. Each
 * column kind carries an index and a name, reports its kind as a string through editType and
 * copies itself through clone, which lets a description deep-copy a mixed list of columns.
 * Description holds the column list and the table's size, file name and format; DataDescription
 * adds the data object those columns describe and decides from the column kinds which data type
 * and dimension the table has.
 */
#pragma once
// Descriptions of tables: column kinds and the data description, which owns
// the data it describes.
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "MachineLearning/MixModel/Kernel/IO/Data.h"

namespace MixKernel {

// Base of every column kind; the index is the column's position in its table and the name may be
// empty.
class ColumnDescription {
 public:
  ColumnDescription(Int64 index, std::string name = {}) : index_(index), name_(std::move(name)) {}
  virtual ~ColumnDescription() = default;
  virtual std::string editType() const = 0;
  // Returns a new object of the same concrete kind; descriptions rely on this to copy their
  // columns without knowing the kinds.
  virtual std::unique_ptr<ColumnDescription> clone() const = 0;
  Int64 getIndex() const { return index_; }
  const std::string& getName() const { return name_; }
  void setName(std::string name) { name_ = std::move(name); }

 private:
  Int64 index_;
  std::string name_;
};

class QuantitativeColumnDescription : public ColumnDescription {
 public:
  using ColumnDescription::ColumnDescription;
  std::string editType() const override { return "Quantitative"; }
  std::unique_ptr<ColumnDescription> clone() const override {
    return std::make_unique<QuantitativeColumnDescription>(*this);
  }
};

// One category of a qualitative column; numbers start at 1.
struct Modality {
  Int64 number;
  std::string name;
};

// A categorical column; getNbFactor returns the modality count given at construction, and the
// modality list is built from it.
class QualitativeColumnDescription : public ColumnDescription {
 public:
  QualitativeColumnDescription(Int64 index, Int64 nbModality, std::string name = {});
  std::string editType() const override { return "Qualitative"; }
  std::unique_ptr<ColumnDescription> clone() const override {
    return std::make_unique<QualitativeColumnDescription>(*this);
  }
  Int64 getNbFactor() const { return nbModality_; }
  const std::vector<Modality>& getModalities() const { return modalities_; }

 private:
  Int64 nbModality_;
  std::vector<Modality> modalities_;
};

// Marks the column holding per-sample weights; it is not counted in the problem dimension.
class WeightColumnDescription : public ColumnDescription {
 public:
  using ColumnDescription::ColumnDescription;
  std::string editType() const override { return "Weight"; }
  std::unique_ptr<ColumnDescription> clone() const override { return std::make_unique<WeightColumnDescription>(*this); }
};

// Marks a column the table keeps but that contributes nothing to the data object.
class UnusedColumnDescription : public ColumnDescription {
 public:
  using ColumnDescription::ColumnDescription;
  std::string editType() const override { return "Unused"; }
  std::unique_ptr<ColumnDescription> clone() const override { return std::make_unique<UnusedColumnDescription>(*this); }
};

// Marks a column that identifies samples; like weights, it is not counted in the problem
// dimension.
class IndividualColumnDescription : public ColumnDescription {
 public:
  using ColumnDescription::ColumnDescription;
  std::string editType() const override { return "Individual"; }
  std::unique_ptr<ColumnDescription> clone() const override {
    return std::make_unique<IndividualColumnDescription>(*this);
  }
};

using ColumnList = std::vector<std::unique_ptr<ColumnDescription>>;

// Owns its column list; a copy clones every column. Copy assignment is deleted here and only the
// data description defines its own.
class Description {
 public:
  Description() = default;
  Description(Int64 nbSample, Int64 nbColumn, const ColumnList& columns, std::int32_t format, std::string fileName,
              std::string infoName);
  Description(const Description& other);
  Description& operator=(const Description&) = delete;
  virtual ~Description() = default;
  // Each concrete description decides how, or whether, it writes its values to a file.
  virtual void saveNumericValues(const std::string& fileName) = 0;

  const std::string& getInfoName() const { return infoName_; }
  Int64 getNbSample() const { return nbSample_; }
  Int64 getNbColumn() const { return nbColumn_; }
  const std::string& getFileName() const { return fileName_; }
  std::int32_t getFormat() const { return format_; }
  const ColumnList& getAllColumnDescription() const { return columns_; }
  // No bounds check: i must be between 0 and the column count minus one.
  const ColumnDescription* getColumnDescription(Int64 i) const { return columns_[static_cast<std::size_t>(i)].get(); }

 protected:
  std::string infoName_;
  Int64 nbSample_ = 0;
  Int64 nbColumn_ = 0;
  std::string fileName_;
  std::int32_t format_ = 0;
  // Each entry is owned by the description; a column taken from getColumnDescription lives only as
  // long as this list keeps it.
  ColumnList columns_;
};

// Describes an input table together with the data object built from or copied into it.
class DataDescription : public Description {
 public:
  DataDescription() = default;
  DataDescription(Int64 nbSample, Int64 nbColumn, const ColumnList& columns, std::int32_t format,
                  const std::string& fileName, const std::string& infoName = {});
  explicit DataDescription(const GaussianData& data);
  explicit DataDescription(const BinaryData& data);
  explicit DataDescription(const CompositeData& data);
  // Dispatches on the data's dynamic kind.
  explicit DataDescription(const Data& data);
  DataDescription(const DataDescription& other);
  DataDescription& operator=(const DataDescription& other);

  void saveNumericValues(const std::string& fileName) override;
  DataType getDataType() const;
  Int64 getPbDimension() const;
  bool verifyData() const;
  // The pointer stays owned by the description and becomes null after releaseData.
  Data* getData() const { return data_.get(); }
  // Hands the data over to the caller; the description keeps none.
  std::unique_ptr<Data> releaseData() { return std::move(data_); }

 private:
  void describe(const Data& data);
  void createData();
  // Null after a default construction or a release; verifyData throws in that state.
  std::unique_ptr<Data> data_;
};

}  // namespace MixKernel
