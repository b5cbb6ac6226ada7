/*
 * Declares the samples and data sets the kernel works on. A sample holds one observation row,
 * either doubles or modality indices; a composite sample instead holds non-owning pointers to one
 * row of each kind. A data set owns its samples, their weights and the weight total. The
 * quantitative and qualitative kinds add their row storage and checks, and the composite kind owns
 * one data set of each kind and exposes them through asGaussian and asBinary. The base copy
 * constructor leaves samples out, and the derived copy constructors deep-copy them.
 */
#pragma once
// Data sets (quantitative, qualitative, heterogeneous) and their samples.
#include <iosfwd>
#include <memory>
#include <string>
#include <vector>

#include "MachineLearning/MixModel/Utilities/KernelNames.h"

namespace MixKernel {

class DataDescription;
class GaussianData;
class BinaryData;
class GaussianSample;
class BinarySample;

class Sample {
 public:
  explicit Sample(Int64 d) : pbDimension_(d) {}
  virtual ~Sample() = default;
  // The base versions cast this object to the requested kind, so they are valid only on a sample
  // of that kind; CompositeSample instead returns its parts.
  virtual GaussianSample* asGaussian();
  virtual BinarySample* asBinary();
  Int64 getPbDimension() const { return pbDimension_; }

 protected:
  Int64 pbDimension_;
};

class GaussianSample : public Sample {
 public:
  explicit GaussianSample(Int64 d) : Sample(d), values_(static_cast<std::size_t>(d), 0.0) {}
  GaussianSample(Int64 d, const double* values) : Sample(d), values_(values, values + d) {}
  void setValues(const double* values) { values_.assign(values, values + pbDimension_); }
  double* getTabValue() { return values_.data(); }
  const double* getTabValue() const { return values_.data(); }

 private:
  std::vector<double> values_;
};

class BinarySample : public Sample {
 public:
  explicit BinarySample(Int64 d) : Sample(d), values_(static_cast<std::size_t>(d), 0) {}
  BinarySample(Int64 d, const Int64* values) : Sample(d), values_(values, values + d) {}
  void setValues(const Int64* values) { values_.assign(values, values + pbDimension_); }
  Int64* getTabValue() { return values_.data(); }
  const Int64* getTabValue() const { return values_.data(); }

 private:
  std::vector<Int64> values_;
};

class CompositeSample : public Sample {
 public:
  // Dimension 0: the composite row has no values of its own, only pointers into the two parts,
  // which it doesn't own.
  CompositeSample(BinarySample* binary, GaussianSample* gaussian) : Sample(0), binary_(binary), gaussian_(gaussian) {}
  GaussianSample* asGaussian() override { return gaussian_; }
  BinarySample* asBinary() override { return binary_; }

 private:
  BinarySample* binary_;
  GaussianSample* gaussian_;
};

class Data {
 public:
  Data() = default;
  Data(Int64 nbSample, Int64 pbDimension);
  // Copies sizes, weights and the file name but not the samples; the derived copy constructors add
  // their own.
  Data(const Data& other);
  // With assignment disabled, data sets are duplicated only by copy construction or clone().
  Data& operator=(const Data&) = delete;
  virtual ~Data() = default;

  // Like Sample's, the base versions are casts valid only on the matching kind; CompositeData
  // returns its owned parts instead.
  virtual GaussianData* asGaussian();
  virtual BinaryData* asBinary();
  virtual void readFromStream(std::istream& in) = 0;
  virtual void readFromDescription(const DataDescription& description) = 0;
  virtual void writeTo(std::ostream& out) const = 0;
  virtual std::unique_ptr<Data> clone() const = 0;
  virtual std::vector<std::unique_ptr<Sample>> copySamples() const = 0;
  virtual bool checkWeightTotal() const;

  void setDefaultWeights();
  Int64 getPbDimension() const { return pbDimension_; }
  Int64 getNbSample() const { return nbSample_; }
  double getWeightTotal() const { return weightTotal_; }
  // Replaces only the stored total; the per-sample weights are left as they are.
  void setWeightTotal(double w) { weightTotal_ = w; }
  const std::vector<double>& getWeight() const { return weight_; }
  std::vector<double>& weights() { return weight_; }
  bool weightsAreDefault() const { return weightsAreDefault_; }
  const std::string& getFileName() const { return dataFileName_; }
  // There is no bounds check, so i must lie in 0 to nbSample - 1.
  Sample* getSample(Int64 i) const { return samples_[static_cast<std::size_t>(i)].get(); }

 protected:
  Int64 pbDimension_ = 0;
  Int64 nbSample_ = 0;
  // Sum of weight_; the base copy carries it over, and the file readers rebuild it.
  double weightTotal_ = 0.0;
  std::vector<std::unique_ptr<Sample>> samples_;
  std::vector<double> weight_;
  bool weightsAreDefault_ = true;
  std::string dataFileName_;
};

class GaussianData : public Data {
 public:
  GaussianData(Int64 nbSample, Int64 pbDimension);
  GaussianData(Int64 nbSample, Int64 pbDimension, const double* const* values);
  GaussianData(Int64 nbSample, Int64 pbDimension, const std::vector<std::vector<double>>& values);
  GaussianData(const GaussianData& other);

  GaussianData* asGaussian() override { return this; }
  void readFromStream(std::istream& in) override;
  void readFromDescription(const DataDescription& description) override;
  void writeTo(std::ostream& out) const override;
  std::unique_ptr<Data> clone() const override { return std::make_unique<GaussianData>(*this); }
  std::vector<std::unique_ptr<Sample>> copySamples() const override;
  bool checkData() const { return checkWeightTotal(); }

  // Uses the pointers cached by linkRows, so no cast is needed per call.
  const double* row(Int64 i) const { return rowValues_[static_cast<std::size_t>(i)]; }
  double getGaussNorm() const { return gaussNorm_; }
  double getHalfDLog2Pi() const { return halfDLog2Pi_; }
  double getDLog2Pi() const { return dLog2Pi_; }
  // Hands out a writable buffer of pbDimension doubles even through a const object; every caller
  // of this data set shares the same buffer.
  double* scratchRow() const { return scratchRow_.data(); }

 private:
  void setConstants();
  void linkRows();
  // One pointer per sample into that sample's values, rebuilt by linkRows.
  std::vector<const double*> rowValues_;
  double gaussNorm_ = 0.0, halfDLog2Pi_ = 0.0, dLog2Pi_ = 0.0;
  mutable std::vector<double> scratchRow_;
};

class BinaryData : public Data {
 public:
  BinaryData(Int64 nbSample, Int64 pbDimension, const std::vector<Int64>& nbModality);
  BinaryData(Int64 nbSample, Int64 pbDimension, const std::vector<Int64>& nbModality, const Int64* const* values);
  BinaryData(Int64 nbSample, Int64 pbDimension, const std::vector<Int64>& nbModality,
             const std::vector<std::vector<Int64>>& values);
  BinaryData(const BinaryData& other);

  BinaryData* asBinary() override { return this; }
  void readFromStream(std::istream& in) override;
  void readFromDescription(const DataDescription& description) override;
  void writeTo(std::ostream& out) const override;
  std::unique_ptr<Data> clone() const override { return std::make_unique<BinaryData>(*this); }
  std::vector<std::unique_ptr<Sample>> copySamples() const override;
  bool checkData() const { return checkWeightTotal(); }

  const std::vector<Int64>& getNbModality() const { return nbModality_; }
  // Unlike GaussianData, casts the sample on every call instead of caching row pointers.
  const Int64* row(Int64 i) const { return static_cast<BinarySample*>(getSample(i))->getTabValue(); }

 private:
  void checkValues() const;
  // Modality count per variable; valid values of variable j run from 1 to nbModality_[j].
  std::vector<Int64> nbModality_;
};

class CompositeData : public Data {
 public:
  CompositeData(std::unique_ptr<Data> first, std::unique_ptr<Data> second);
  CompositeData(const CompositeData& other);

  GaussianData* asGaussian() override { return gaussian_.get(); }
  BinaryData* asBinary() override { return binary_.get(); }
  void readFromStream(std::istream& in) override;
  void readFromDescription(const DataDescription& description) override;
  void writeTo(std::ostream& out) const override;
  std::unique_ptr<Data> clone() const override { return std::make_unique<CompositeData>(*this); }
  std::vector<std::unique_ptr<Sample>> copySamples() const override;

 private:
  void rebuildSamples();
  // Owned parts; the composite samples point into them.
  std::unique_ptr<BinaryData> binary_;
  std::unique_ptr<GaussianData> gaussian_;
};

}  // namespace MixKernel
