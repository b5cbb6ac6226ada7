#pragma once
// Kernel codes and their texts, model types, the run flags and the small
// shared helpers (number writer/reader, sorts, weighted random index).
#include <cstdint>
#include <filesystem>
#include <iosfwd>
#include <string>
#include <vector>

#include "MachineLearning/MixModel/Utilities/KernelException.h"

namespace MixKernel {

using Int64 = std::int64_t;

// Thresholds shared by every kernel unit.
inline constexpr double minVolume = 2.2250738585072014e-308;
inline constexpr double minOther = 2.2250738585072014e-308;
inline constexpr double minDeterminant = 2.2250738585072014e-308;
inline constexpr Int64 maxInt64 = 9223372036854775807LL;

using ModelName = std::int32_t;
using CriterionName = std::int32_t;
using AlgoName = std::int32_t;
using AlgoStopName = std::int32_t;
using StrategyInitName = std::int32_t;
using DataType = std::int32_t;

inline constexpr ModelName UNKNOWN_MODEL_NAME = -1;
inline constexpr ModelName Gaussian_pk_Lk_C = 21;
inline constexpr ModelName Binary_pk_Ekjh = 53;
inline constexpr ModelName Heterogeneous_pk_Ekjh_Lk_Bk = 73;
inline constexpr Int64 nbModelNames = 94;

inline constexpr CriterionName UNKNOWN_CRITERION_NAME = -1, BIC = 0, CV = 1, ICL = 2, NEC = 3, DCV = 4;
inline constexpr AlgoName UNKNOWN_ALGO_NAME = -1, MAP = 0, EM = 1, CEM = 2, SEM = 3, M = 4;
inline constexpr AlgoStopName NBITERATION = 0, EPSILON = 1, NBITERATION_EPSILON = 2;
inline constexpr StrategyInitName RANDOM = 0, USER = 1, USER_PARTITION = 2, SMALL_EM = 3, CEM_INIT = 4,
                                  SEM_MAX = 5;
inline constexpr DataType QualitativeData = 0, QuantitativeData = 1, HeterogeneousData = 2;

// Run flags, rewritten at the start of every run.
extern std::int32_t hexNumericIO;
extern std::int32_t consolePrint;
extern std::int32_t progressMode;

// Folder that receives "progress.json" and the entropy files. Empty (the
// default) means those files are not written at all.
void setWorkFolder(const std::filesystem::path& folder);
const std::filesystem::path& workFolder();
// Rewrites "<work folder>/progress.json" with `text`; silently skipped when
// no folder is set or the file cannot be written.
void writeProgressFile(const std::string& text);
// Whole seconds of the wall clock, for the remaining-time estimate.
Int64 runClockSeconds();
// Writes the per-run progress: done / total as a percentage and the estimate
// (elapsed / done) x remainingSteps in seconds.
void writeRunProgress(Int64 done, Int64 total, Int64 start, Int64 remainingSteps);

class ModelType {
 public:
  ModelType();
  ModelType(ModelName name, Int64 nbCluster);

  ModelName getModelName() const { return name_; }
  Int64 getSubDimensionEqual() const { return subDimensionEqual_; }
  Int64 getNbSubDimensionFree() const { return nbSubDimensionFree_; }
  const std::vector<Int64>& getTabSubDimensionFree() const { return subDimensionFree_; }

  void setSubDimensionFree(Int64 value, Int64 position);
  void setSubDimensionEqual(Int64 value);
  void write(std::ostream& out) const;
  void print(std::ostream& out) const;

 private:
  ModelName name_;
  Int64 subDimensionEqual_ = 0;
  Int64 nbSubDimensionFree_ = 0;
  std::vector<Int64> subDimensionFree_;  // empty until the first setSubDimensionFree
};

std::string modelTypeToString(const ModelType& type);
std::string modelNameToString(ModelName name);
ModelName stringToModelName(const std::string& text);
std::string criterionNameToString(CriterionName code);
CriterionName stringToCriterionName(const std::string& text);
std::string algoNameToString(AlgoName code);
AlgoName stringToAlgoName(const std::string& text);
std::string algoStopNameToString(AlgoStopName code);
AlgoStopName stringToStopRule(const std::string& text);
std::string strategyInitNameToString(StrategyInitName code);
StrategyInitName stringToStrategyInitName(const std::string& text);

bool isSpherical(ModelName name);
bool isDiagonal(ModelName name);
bool isGeneral(ModelName name);
bool isHD(ModelName name);
bool isBinary(ModelName name);
bool isHeterogeneous(ModelName name);
bool isFreeSubDimension(ModelName name);
bool hasFreeProportion(ModelName name);
DataType modelDataType(ModelName name);

// Each value as a decimal integer followed by a line end.
void writeIntegerList(std::ostream& out, const std::vector<Int64>& values);
void putDoubleInStream(std::ostream& out, double value, const std::string& separator = "");
double getDoubleFromStream(std::istream& in);
double powAndCheckIfNotNull(double base, double exponent, const Exception& error);
void initToZero(double* values, Int64 n);
void quickSortWithOrder(double* keys, Int64* companions, Int64 left, Int64 right);
void selectionSortWithOrder(double* keys, Int64* companions, Int64 left, Int64 right);
Int64 generateRandomIndex(std::vector<bool>& usable, const std::vector<double>& weights, double totalWeight);

}  // namespace MixKernel
