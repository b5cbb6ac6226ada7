/*
 * Builds, reads, copies and writes the data sets the kernel fits on. Quantitative data keeps one
 * row of doubles per sample, plus cached row pointers and Gaussian normalising constants.
 * Qualitative data keeps one integer row per sample, with each value checked against that
 * variable's modality count. Heterogeneous data owns one set of each kind and builds composite
 * samples that point into them. Rows come from caller arrays, from a whitespace stream with unit
 * weights, or from a delimited file driven by a column description that can also supply per-sample
 * weights, whose sum is kept in weightTotal_.
 */
#include "MachineLearning/MixModel/Kernel/IO/Data.h"

#include <cmath>
#include <fstream>
#include <iostream>
#include <optional>

#include "MachineLearning/MixModel/Kernel/IO/Description.h"
#include "MachineLearning/MixModel/Kernel/Parameter/Parameter.h"
#include "platform/core/Format.h"

namespace MixKernel {

// The static casts are only valid when the object really is that kind of sample; CompositeSample
// overrides both to return its parts.
GaussianSample* Sample::asGaussian() { return static_cast<GaussianSample*>(this); }
BinarySample* Sample::asBinary() { return static_cast<BinarySample*>(this); }

namespace {

// Fields of one line of a data file, empty fields skipped.
class FieldReader {
 public:
  FieldReader(const std::string& line, char separator) : line_(line), separator_(separator) {}
  // Returns the next non-empty field, so repeated separators collapse: "1  2" with a space
  // separator gives "1" then "2". The loop ends once pos_ moves past the end of the line.
  bool next(std::string& field) {
    while (pos_ <= line_.size()) {
      // With '\n' as the separator, the whole line is a single field.
      const std::size_t end = separator_ == '\n' ? line_.size() : line_.find(separator_, pos_);
      const std::size_t stop = end == std::string::npos ? line_.size() : end;
      field = line_.substr(pos_, stop - pos_);
      pos_ = stop + 1;
      if (!field.empty()) return true;
    }
    return false;
  }

 private:
  // Held by reference, so the line must outlive the reader; the callers build a new reader after
  // each readLine.
  const std::string& line_;
  char separator_;
  std::size_t pos_ = 0;
};

char findSeparator(std::istream& in) {
  char c = 0;
  char separator = '\n';  // no separator at all: each line is one field
  // The first tab, comma or space anywhere in the stream decides the separator for the whole file.
  while (in.get(c)) {
    if (c == '\t' || c == ',' || c == ' ') {
      separator = c;
      break;
    }
  }
  // Scanning may reach end of file and set the fail flags; clearing them first lets seekg rewind,
  // so rows are read from the start.
  in.clear();
  in.seekg(0);
  return separator;
}

// A weight must be a finite number of 0 or more: anything else would corrupt every weighted sum.
bool usableWeight(const std::optional<double>& number) {
  return number && std::isfinite(*number) && *number >= 0.0;
}

bool readLine(std::istream& in, std::string& line) {
  if (!std::getline(in, line)) return false;
  // Drops a trailing carriage return so that Windows line ends don't stick to the last field.
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return true;
}

}  // namespace

// ---- Data ----
Data::Data(Int64 nbSample, Int64 pbDimension) : pbDimension_(pbDimension), nbSample_(nbSample) {
  // Every sample starts with weight 1, so weightTotal_ equals nbSample until weights are read.
  setDefaultWeights();
}

// Samples are not copied here; each derived copy constructor fills samples_ with its own kind.
Data::Data(const Data& other)
    : pbDimension_(other.pbDimension_),
      nbSample_(other.nbSample_),
      weightTotal_(other.weightTotal_),
      weight_(other.weight_),
      weightsAreDefault_(other.weightsAreDefault_),
      dataFileName_(other.dataFileName_) {}

GaussianData* Data::asGaussian() { return static_cast<GaussianData*>(this); }
BinaryData* Data::asBinary() { return static_cast<BinaryData*>(this); }

void Data::setDefaultWeights() {
  weightsAreDefault_ = true;
  // Example: 5 samples give five weights of 1 and a total of 5.
  weight_.assign(static_cast<std::size_t>(nbSample_), 1.0);
  weightTotal_ = static_cast<double>(nbSample_);
}

bool Data::checkWeightTotal() const {
  static constexpr const char* kSourceName = "MachineLearning/MixModel/Kernel/IO/Data";
  // The total must be a whole number: 3.5 truncates to 3, leaving 0.5, which throws InputException
  // 65.
  const double truncated = static_cast<double>(static_cast<Int64>(weightTotal_));
  if (weightTotal_ - truncated != 0.0) MIXKERNEL_THROW(InputException, 65);
  return true;
}

// ---- GaussianData ----
namespace {
constexpr const char* kGaussianSource = "MachineLearning/MixModel/Kernel/IO/GaussianData";
constexpr const char* kBinarySource = "MachineLearning/MixModel/Kernel/IO/BinaryData";
constexpr const char* kCompositeSource = "MachineLearning/MixModel/Kernel/IO/CompositeData";
constexpr double kLog2Pi = 1.8378770664093453;
}  // namespace

void GaussianData::setConstants() {
  // With d = 2, dLog2Pi_ is 2 log(2 pi), about 3.676, halfDLog2Pi_ is about 1.838, and gaussNorm_
  // is (2 pi)^-1, about 0.159.
  dLog2Pi_ = static_cast<double>(pbDimension_) * kLog2Pi;
  halfDLog2Pi_ = dLog2Pi_ / 2.0;
  gaussNorm_ = std::pow(2.0 * M_PI, -static_cast<double>(pbDimension_) / 2.0);
  // Working buffer of one row length, handed out by scratchRow().
  scratchRow_.assign(static_cast<std::size_t>(pbDimension_), 0.0);
}

// Caches a raw pointer to each sample's values for row(). Because the pointers belong to those
// samples, this must run again whenever samples_ is rebuilt.
void GaussianData::linkRows() {
  rowValues_.resize(samples_.size());
  for (std::size_t i = 0; i < samples_.size(); ++i)
    rowValues_[i] = static_cast<GaussianSample*>(samples_[i].get())->getTabValue();
}

GaussianData::GaussianData(Int64 nbSample, Int64 pbDimension) : Data(nbSample, pbDimension) {
  setConstants();
  for (Int64 i = 0; i < nbSample; ++i) samples_.push_back(std::make_unique<GaussianSample>(pbDimension));
  linkRows();
}

GaussianData::GaussianData(Int64 nbSample, Int64 pbDimension, const double* const* values)
    : Data(nbSample, pbDimension) {
  // values must hold nbSample rows of pbDimension doubles each; only the outer pointer is checked
  // for null.
  if (values == nullptr) throw OtherException(kGaussianSource, 93, 6);
  setConstants();
  for (Int64 i = 0; i < nbSample; ++i) samples_.push_back(std::make_unique<GaussianSample>(pbDimension, values[i]));
  linkRows();
}

GaussianData::GaussianData(Int64 nbSample, Int64 pbDimension, const std::vector<std::vector<double>>& values)
    : Data(nbSample, pbDimension) {
  // Both the row count and each row's length must match the sizes given, or OtherException 6 is
  // thrown.
  if (static_cast<Int64>(values.size()) != nbSample) throw OtherException(kGaussianSource, 93, 6);
  setConstants();
  for (Int64 i = 0; i < nbSample; ++i) {
    if (static_cast<Int64>(values[i].size()) != pbDimension) throw OtherException(kGaussianSource, 93, 6);
    samples_.push_back(std::make_unique<GaussianSample>(pbDimension, values[i].data()));
  }
  linkRows();
}

GaussianData::GaussianData(const GaussianData& other) : Data(other) {
  for (const auto& s : other.samples_) samples_.push_back(std::make_unique<GaussianSample>(*static_cast<GaussianSample*>(s.get())));
  gaussNorm_ = other.gaussNorm_;
  dLog2Pi_ = other.dLog2Pi_;
  halfDLog2Pi_ = other.dLog2Pi_ / 2.0;
  scratchRow_.assign(static_cast<std::size_t>(pbDimension_), 0.0);
  // Row pointers are relinked to this object's own samples rather than copied from other.
  linkRows();
}

void GaussianData::readFromStream(std::istream& in) {
  // Reads nbSample times pbDimension numbers in row order; any short or non-numeric read throws
  // InputException 59.
  for (Int64 i = 0; i < nbSample_; ++i) {
    double* values = static_cast<GaussianSample*>(samples_[i].get())->getTabValue();
    for (Int64 j = 0; j < pbDimension_; ++j) {
      if (!(in >> values[j])) throw InputException(kGaussianSource, 264, 59);
    }
  }
  // A plain stream carries no weights, so every weight is reset to 1.
  setDefaultWeights();
}

void GaussianData::readFromDescription(const DataDescription& description) {
  // The total is rebuilt from the weights of the rows read; a row without a weight column keeps
  // its current weight, which is 1 after construction.
  weightTotal_ = 0.0;
  dataFileName_ = description.getFileName();
  std::ifstream in(dataFileName_);
  if (!in) throw InputException(kGaussianSource, 285, 28);
  const char separator = findSeparator(in);
  std::string line, field;
  std::vector<double> values(static_cast<std::size_t>(pbDimension_));
  for (Int64 i = 0; i < nbSample_; ++i) {
    if (!readLine(in, line)) throw InputException(kGaussianSource, 306, 59);
    FieldReader fields(line, separator);
    std::size_t j = 0;
    for (const auto& column : description.getAllColumnDescription()) {
      // Every column consumes one field, unused ones included, so a line with fewer fields than
      // columns throws InputException 59.
      if (!fields.next(field)) throw InputException(kGaussianSource, 306, 59);
      const bool quantitative = dynamic_cast<const QuantitativeColumnDescription*>(column.get()) != nullptr;
      const bool weight = dynamic_cast<const WeightColumnDescription*>(column.get()) != nullptr;
      if (!quantitative && !weight) continue;
      // Locale-free parse; a field that is not a number is refused rather than read as 0.
      const auto number = velto::text::parseDouble(field);
      // Quantitative fields must be finite numbers, and weights must also be 0 or more; otherwise
      // InputException 78 is thrown.
      if (quantitative ? !(number && std::isfinite(*number)) : !usableWeight(number))
        throw InputException(kGaussianSource, 310, 78);
      if (quantitative) {
        // Quantitative columns beyond pbDimension are parsed but not stored.
        if (j < values.size()) values[j] = *number;
        ++j;
      } else {
        weight_[static_cast<std::size_t>(i)] = *number;
      }
    }
    // The row is copied into the sample, so values can be reused for the next line.
    static_cast<GaussianSample*>(samples_[i].get())->setValues(values.data());
    weightTotal_ += weight_[static_cast<std::size_t>(i)];
  }
}

void GaussianData::writeTo(std::ostream& out) const {
  // The header goes to the console only when consolePrint is 1, never to out; out receives just
  // the rows, space-separated.
  if (consolePrint == 1) std::cout << "Sample size: " << nbSample_ << "\n" << "  Dimension: " << pbDimension_ << "\n";
  std::vector<std::vector<double>> rows;
  for (Int64 i = 0; i < nbSample_; ++i) rows.emplace_back(row(i), row(i) + pbDimension_);
  writeRows(rows, out, " ", "");
}

// Deep copy: the returned samples are independent of this data set.
std::vector<std::unique_ptr<Sample>> GaussianData::copySamples() const {
  std::vector<std::unique_ptr<Sample>> copy;
  for (const auto& s : samples_) copy.push_back(std::make_unique<GaussianSample>(*static_cast<GaussianSample*>(s.get())));
  return copy;
}

// ---- BinaryData ----
BinaryData::BinaryData(Int64 nbSample, Int64 pbDimension, const std::vector<Int64>& nbModality)
    : Data(nbSample, pbDimension), nbModality_(nbModality) {
  for (Int64 i = 0; i < nbSample; ++i) samples_.push_back(std::make_unique<BinarySample>(pbDimension));
}

BinaryData::BinaryData(Int64 nbSample, Int64 pbDimension, const std::vector<Int64>& nbModality,
                       const Int64* const* values)
    : Data(nbSample, pbDimension), nbModality_(nbModality) {
  if (values == nullptr) throw OtherException(kBinarySource, 90, 6);
  for (Int64 i = 0; i < nbSample; ++i) samples_.push_back(std::make_unique<BinarySample>(pbDimension, values[i]));
  checkValues();
}

BinaryData::BinaryData(Int64 nbSample, Int64 pbDimension, const std::vector<Int64>& nbModality,
                       const std::vector<std::vector<Int64>>& values)
    : Data(nbSample, pbDimension), nbModality_(nbModality) {
  if (static_cast<Int64>(values.size()) != nbSample) throw OtherException(kBinarySource, 90, 6);
  for (Int64 i = 0; i < nbSample; ++i) {
    if (static_cast<Int64>(values[i].size()) != pbDimension) throw OtherException(kBinarySource, 90, 6);
    samples_.push_back(std::make_unique<BinarySample>(pbDimension, values[i].data()));
  }
  checkValues();
}

// The binary parameters index their count tables by modality: a value outside 1..m_j, or a variable
// without a modality count, would be read and written out of bounds.
void BinaryData::checkValues() const {
  // A modality-count list whose length differs from pbDimension throws OtherException 6. With 3
  // modalities for variable j, values 1 to 3 pass, while 0 or 4 throw InputException 80.
  if (static_cast<Int64>(nbModality_.size()) != pbDimension_) throw OtherException(kBinarySource, 90, 6);
  for (Int64 i = 0; i < nbSample_; ++i) {
    const Int64* values = row(i);
    for (Int64 j = 0; j < pbDimension_; ++j)
      if (values[j] < 1 || values[j] > nbModality_[static_cast<std::size_t>(j)])
        throw InputException(kBinarySource, 90, 80);
  }
}

BinaryData::BinaryData(const BinaryData& other) : Data(other), nbModality_(other.nbModality_) {
  for (const auto& s : other.samples_) samples_.push_back(std::make_unique<BinarySample>(*static_cast<BinarySample*>(s.get())));
}

void BinaryData::readFromStream(std::istream& in) {
  for (Int64 i = 0; i < nbSample_; ++i) {
    Int64* values = static_cast<BinarySample*>(samples_[i].get())->getTabValue();
    for (Int64 j = 0; j < pbDimension_; ++j) {
      if (!(in >> values[j])) throw InputException(kBinarySource, 239, 59);
      // The range is checked as each value is read, so a bad value stops the read there with
      // InputException 80.
      if (values[j] < 1 || values[j] > nbModality_[j]) throw InputException(kBinarySource, 245, 80);
    }
  }
  setDefaultWeights();
}

void BinaryData::readFromDescription(const DataDescription& description) {
  weightTotal_ = 0.0;
  dataFileName_ = description.getFileName();
  std::ifstream in(dataFileName_);
  if (!in) throw InputException(kBinarySource, 266, 28);
  const char separator = findSeparator(in);
  std::string line, field;
  std::vector<Int64> values(static_cast<std::size_t>(pbDimension_));
  for (Int64 i = 0; i < nbSample_; ++i) {
    if (!readLine(in, line)) throw InputException(kBinarySource, 283, 59);
    FieldReader fields(line, separator);
    std::size_t j = 0;
    for (const auto& column : description.getAllColumnDescription()) {
      if (!fields.next(field)) throw InputException(kBinarySource, 283, 59);
      // Only qualitative columns fill the row; quantitative and unused columns are consumed and
      // ignored.
      if (dynamic_cast<const QualitativeColumnDescription*>(column.get())) {
        const auto number = velto::text::parseInteger(field);
        // A field that isn't an integer throws InputException 78; a value outside 1 to m_j throws
        // InputException 80.
        if (!number) throw InputException(kBinarySource, 290, 78);
        if (j < values.size()) {
          if (*number < 1 || *number > nbModality_[j]) throw InputException(kBinarySource, 294, 80);
          values[j] = *number;
        }
        ++j;
      } else if (dynamic_cast<const WeightColumnDescription*>(column.get())) {
        const auto number = velto::text::parseDouble(field);
        if (!usableWeight(number)) throw InputException(kBinarySource, 298, 78);
        weight_[static_cast<std::size_t>(i)] = *number;
      }
    }
    static_cast<BinarySample*>(samples_[i].get())->setValues(values.data());
    weightTotal_ += weight_[static_cast<std::size_t>(i)];
  }
}

void BinaryData::writeTo(std::ostream& out) const {
  out << "Sample size: " << nbSample_ << "  Dimension: " << pbDimension_ << " values : " << "\n";
  for (Int64 i = 0; i < nbSample_; ++i) {
    const Int64* values = row(i);
    for (Int64 j = 0; j < pbDimension_; ++j) out << values[j] << " ";
    // Unlike the quantitative writer, this one sends the header and each row's weight to out.
    out << " - weight : " << weight_[i] << "\n";
  }
}

std::vector<std::unique_ptr<Sample>> BinaryData::copySamples() const {
  std::vector<std::unique_ptr<Sample>> copy;
  for (const auto& s : samples_) copy.push_back(std::make_unique<BinarySample>(*static_cast<BinarySample*>(s.get())));
  return copy;
}

// ---- CompositeData ----
CompositeData::CompositeData(std::unique_ptr<Data> first, std::unique_ptr<Data> second) {
  // A null part throws OtherException 1, and parts with differing sample counts throw
  // OtherException 6.
  if (!first || !second) throw OtherException(kCompositeSource, 40, 1);
  nbSample_ = first->getNbSample();
  // Dimensions add up: 3 qualitative and 2 quantitative variables give 5.
  pbDimension_ = first->getPbDimension() + second->getPbDimension();
  if (first->getNbSample() != second->getNbSample()) throw OtherException(kCompositeSource, 42, 6);
  // The parts may come in either order. A part is released from its argument only when its kind
  // matches, so on the throw below any part not taken is still freed by its argument.
  if (dynamic_cast<BinaryData*>(first.get())) {
    binary_.reset(static_cast<BinaryData*>(first.release()));
    gaussian_.reset(dynamic_cast<GaussianData*>(second.get()) ? static_cast<GaussianData*>(second.release()) : nullptr);
  } else {
    binary_.reset(dynamic_cast<BinaryData*>(second.get()) ? static_cast<BinaryData*>(second.release()) : nullptr);
    gaussian_.reset(dynamic_cast<GaussianData*>(first.get()) ? static_cast<GaussianData*>(first.release()) : nullptr);
  }
  // Exactly one qualitative and one quantitative part are needed; two of the same kind throw
  // OtherException 6.
  if (!binary_ || !gaussian_) throw OtherException(kCompositeSource, 44, 6);
  // The composite keeps its own weights, 1 per sample, apart from the parts' weights.
  setDefaultWeights();
  rebuildSamples();
}

CompositeData::CompositeData(const CompositeData& other)
    : Data(other),
      binary_(std::make_unique<BinaryData>(*other.binary_)),
      gaussian_(std::make_unique<GaussianData>(*other.gaussian_)) {
  // Samples are rebuilt so that they point into this object's copied parts rather than into
  // other's.
  rebuildSamples();
}

void CompositeData::rebuildSamples() {
  // Each composite sample holds non-owning pointers to sample i of both parts. These stay valid
  // only while binary_, gaussian_ and their samples stay unchanged, so this must run after any
  // change to either part.
  samples_.clear();
  for (Int64 i = 0; i < nbSample_; ++i)
    samples_.push_back(std::make_unique<CompositeSample>(binary_->getSample(i)->asBinary(),
                                                         gaussian_->getSample(i)->asGaussian()));
}

// Heterogeneous data can be read only through a column description; the stream reader, the writer
// and the sample copy all throw OtherException 7.
void CompositeData::readFromStream(std::istream&) { throw OtherException(kCompositeSource, 50, 7); }
void CompositeData::writeTo(std::ostream&) const { throw OtherException(kCompositeSource, 56, 7); }
std::vector<std::unique_ptr<Sample>> CompositeData::copySamples() const {
  throw OtherException(kCompositeSource, 60, 7);
}

void CompositeData::readFromDescription(const DataDescription& description) {
  ColumnList binaryColumns, gaussianColumns;
  for (const auto& column : description.getAllColumnDescription()) {
    const Int64 index = column->getIndex();
    const bool qualitative = dynamic_cast<const QualitativeColumnDescription*>(column.get()) != nullptr;
    const bool quantitative = dynamic_cast<const QuantitativeColumnDescription*>(column.get()) != nullptr;
    // Both lists keep every column in its place, and a column of the other kind is marked unused
    // at its index. Each part's reader therefore consumes the same fields of each line and keeps
    // only its own.
    binaryColumns.push_back(qualitative ? column->clone() : std::make_unique<UnusedColumnDescription>(index));
    gaussianColumns.push_back(quantitative ? column->clone() : std::make_unique<UnusedColumnDescription>(index));
  }
  const auto count = static_cast<Int64>(binaryColumns.size());
  DataDescription binaryDescription(description.getNbSample(), count, binaryColumns, description.getFormat(),
                                    description.getFileName(), description.getInfoName());
  DataDescription gaussianDescription(description.getNbSample(), count, gaussianColumns, description.getFormat(),
                                      description.getFileName(), description.getInfoName());
  // Both parts read the same file, each through its own description.
  auto binary = binaryDescription.releaseData();
  auto gaussian = gaussianDescription.releaseData();
  binary_.reset(static_cast<BinaryData*>(binary.release()));
  gaussian_.reset(static_cast<GaussianData*>(gaussian.release()));
  dataFileName_ = description.getFileName();
  // The parts have been replaced, so the composite samples must be rebuilt to point at the new
  // ones.
  rebuildSamples();
}

}  // namespace MixKernel
