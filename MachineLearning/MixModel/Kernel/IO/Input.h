#pragma once
// What one kernel run needs: the data description, the numbers of clusters,
// the model types and the criteria. Inputs must be finalized before a run.
#include <iosfwd>
#include <memory>
#include <optional>
#include <vector>

#include "MachineLearning/MixModel/Kernel/IO/Description.h"
#include "MachineLearning/MixModel/Kernel/IO/Label.h"

namespace MixKernel {

class Input {
 public:
  Input(const std::vector<Int64>& nbClusters, const DataDescription& description);
  Input(const Input&) = delete;
  Input& operator=(const Input&) = delete;
  virtual ~Input() = default;

  virtual void setCriterionList(const std::vector<CriterionName>& codes) = 0;
  virtual void setCriterionAt(CriterionName code, Int64 position) = 0;
  virtual void insertCriterion(CriterionName code, Int64 position) = 0;
  virtual void addCriterion(CriterionName code) = 0;
  virtual void print(std::ostream& out) const;
  virtual bool verify() const;

  virtual void setModelTypeAt(const ModelType& type, Int64 position);
  virtual void insertModelType(const ModelType& type, Int64 position);
  virtual void addModelType(const ModelType& type);
  virtual void addModelName(ModelName name);
  virtual void setModelNameList(const std::vector<ModelName>& names);

  CriterionName getCriterionName(Int64 position) const;
  void removeCriterion(Int64 position);
  void removeModelType(Int64 position);
  void setKnownLabelDescription(const LabelDescription& description);
  void finalize();

  bool isFinalized() const { return finalized_; }
  const std::vector<CriterionName>& getCriterionList() const { return criteria_; }
  Int64 getNbCriterion() const { return static_cast<Int64>(criteria_.size()); }
  const std::vector<std::unique_ptr<ModelType>>& getModelTypes() const { return modelTypes_; }
  Int64 getNbModelType() const { return static_cast<Int64>(modelTypes_.size()); }
  const DataDescription& getDataDescription() const { return dataDescription_; }
  Data* getData() const { return dataDescription_.getData(); }
  const LabelDescription* getKnownLabelDescription() const { return knownLabelDescription_.get(); }
  Int64 getNbSample() const { return nbSample_; }
  Int64 getPbDimension() const { return pbDimension_; }
  const std::vector<Int64>& getNbClusters() const { return nbClusters_; }

 protected:
  bool fitsDataType(ModelName name) const;
  // Accepted or refused criterion codes of each input kind.
  void checkCriterion(CriterionName code, bool allowUnknown) const;
  virtual bool acceptsCriterion(CriterionName code) const = 0;
  virtual InputError refusedCriterionCode(CriterionName code) const = 0;
  void setCriterionListChecked(const std::vector<CriterionName>& codes);
  void setCriterionAtChecked(CriterionName code, Int64 position);
  void insertCriterionChecked(CriterionName code, Int64 position, bool allowUnknown);
  void addCriterionChecked(CriterionName code);

  std::vector<CriterionName> criteria_;
  std::vector<std::unique_ptr<ModelType>> modelTypes_;
  bool finalized_ = false;
  DataDescription dataDescription_;
  std::unique_ptr<LabelDescription> knownLabelDescription_;
  Int64 nbSample_ = 0;
  Int64 pbDimension_ = 0;
  std::vector<Int64> nbClusters_;
};

// Start of every run: stores the three run flags, seeds the generator when a
// seed is given, then refuses a missing input (other error 1) or one that is
// not finalized (input error 67).
void beginRun(const Input* input, std::int32_t hexIO, std::int32_t print, std::int32_t progress,
              std::optional<std::int32_t> seed);

}  // namespace MixKernel
