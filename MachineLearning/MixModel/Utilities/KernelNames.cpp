/*
 * Maps the model, criterion, algorithm, stop-rule and initialization codes to and from their
 * names, sorts model codes into families by index range, and keeps ModelType's sub-dimension
 * settings. It also holds process-wide settings: the work folder, and hexNumericIO, which switches
 * how putDoubleInStream and getDoubleFromStream encode doubles. The numeric helpers include a
 * quicksort that carries a companion index array, a pow that rethrows on a zero result, and a
 * weighted draw of unused sample indices. Failed name lookups throw InputException codes, and a
 * random draw with nothing reachable throws OtherException 6.
 */
#include "MachineLearning/MixModel/Utilities/KernelNames.h"

#include <algorithm>
#include <array>
#include <bit>
#include <chrono>
#include <sstream>
#include <cmath>
#include <fstream>
#include <iostream>

#include "MachineLearning/MixModel/Utilities/KernelRandom.h"

namespace MixKernel {
namespace {
// MIXKERNEL_THROW passes this as the file name of every exception raised here.
constexpr const char* kSourceName = "MachineLearning/MixModel/Utilities/KernelNames";

// Index order is the ModelName value, and the family tests below rely on it: 0–3 spherical, 4–11
// diagonal, 12–27 general, 28–43 HD, 44–53 binary and 54–93 heterogeneous.
constexpr std::array<const char*, 94> kModelNames = {
    "Gaussian_p_L_I", "Gaussian_p_Lk_I", "Gaussian_pk_L_I", "Gaussian_pk_Lk_I",
    "Gaussian_p_L_B", "Gaussian_p_Lk_B", "Gaussian_p_L_Bk", "Gaussian_p_Lk_Bk", "Gaussian_pk_L_B",
    "Gaussian_pk_Lk_B", "Gaussian_pk_L_Bk", "Gaussian_pk_Lk_Bk",
    "Gaussian_p_L_C", "Gaussian_p_Lk_C", "Gaussian_p_L_D_Ak_D", "Gaussian_p_Lk_D_Ak_D", "Gaussian_p_L_Dk_A_Dk",
    "Gaussian_p_Lk_Dk_A_Dk", "Gaussian_p_L_Ck", "Gaussian_p_Lk_Ck", "Gaussian_pk_L_C", "Gaussian_pk_Lk_C",
    "Gaussian_pk_L_D_Ak_D", "Gaussian_pk_Lk_D_Ak_D", "Gaussian_pk_L_Dk_A_Dk", "Gaussian_pk_Lk_Dk_A_Dk",
    "Gaussian_pk_L_Ck", "Gaussian_pk_Lk_Ck",
    "Gaussian_HD_p_AkjBkQkDk", "Gaussian_HD_p_AkBkQkDk", "Gaussian_HD_p_AkjBkQkD", "Gaussian_HD_p_AjBkQkD",
    "Gaussian_HD_p_AkjBQkD", "Gaussian_HD_p_AjBQkD", "Gaussian_HD_p_AkBkQkD", "Gaussian_HD_p_AkBQkD",
    "Gaussian_HD_pk_AkjBkQkDk", "Gaussian_HD_pk_AkBkQkDk", "Gaussian_HD_pk_AkjBkQkD", "Gaussian_HD_pk_AjBkQkD",
    "Gaussian_HD_pk_AkjBQkD", "Gaussian_HD_pk_AjBQkD", "Gaussian_HD_pk_AkBkQkD", "Gaussian_HD_pk_AkBQkD",
    "Binary_p_E", "Binary_p_Ek", "Binary_p_Ej", "Binary_p_Ekj", "Binary_p_Ekjh", "Binary_pk_E", "Binary_pk_Ek",
    "Binary_pk_Ej", "Binary_pk_Ekj", "Binary_pk_Ekjh",
    "Heterogeneous_pk_E_L_B", "Heterogeneous_pk_E_Lk_B", "Heterogeneous_pk_E_L_Bk", "Heterogeneous_pk_E_Lk_Bk",
    "Heterogeneous_pk_Ek_L_B", "Heterogeneous_pk_Ek_Lk_B", "Heterogeneous_pk_Ek_L_Bk", "Heterogeneous_pk_Ek_Lk_Bk",
    "Heterogeneous_pk_Ej_L_B", "Heterogeneous_pk_Ej_Lk_B", "Heterogeneous_pk_Ej_L_Bk", "Heterogeneous_pk_Ej_Lk_Bk",
    "Heterogeneous_pk_Ekj_L_B", "Heterogeneous_pk_Ekj_Lk_B", "Heterogeneous_pk_Ekj_L_Bk",
    "Heterogeneous_pk_Ekj_Lk_Bk", "Heterogeneous_pk_Ekjh_L_B", "Heterogeneous_pk_Ekjh_Lk_B",
    "Heterogeneous_pk_Ekjh_L_Bk", "Heterogeneous_pk_Ekjh_Lk_Bk",
    "Heterogeneous_p_E_L_B", "Heterogeneous_p_E_Lk_B", "Heterogeneous_p_E_L_Bk", "Heterogeneous_p_E_Lk_Bk",
    "Heterogeneous_p_Ek_L_B", "Heterogeneous_p_Ek_Lk_B", "Heterogeneous_p_Ek_L_Bk", "Heterogeneous_p_Ek_Lk_Bk",
    "Heterogeneous_p_Ej_L_B", "Heterogeneous_p_Ej_Lk_B", "Heterogeneous_p_Ej_L_Bk", "Heterogeneous_p_Ej_Lk_Bk",
    "Heterogeneous_p_Ekj_L_B", "Heterogeneous_p_Ekj_Lk_B", "Heterogeneous_p_Ekj_L_Bk", "Heterogeneous_p_Ekj_Lk_Bk",
    "Heterogeneous_p_Ekjh_L_B", "Heterogeneous_p_Ekjh_Lk_B", "Heterogeneous_p_Ekjh_L_Bk",
    "Heterogeneous_p_Ekjh_Lk_Bk",
};

constexpr std::array<const char*, 5> kCriterionNames = {"BIC", "CV", "ICL", "NEC", "DCV"};
constexpr std::array<const char*, 5> kAlgoNames = {"MAP", "EM", "CEM", "SEM", "M"};
constexpr std::array<const char*, 3> kStopNames = {"NBITERATION", "EPSILON", "NBITERATION_EPSILON"};
constexpr std::array<const char*, 6> kInitNames = {"RANDOM", "USER", "USER_PARTITION", "SMALL_EM", "CEM_INIT",
                                                   "SEM_MAX"};

// Code -1 maps to the given unknown label when there is one. Any other out-of-range code, or -1
// without a label, yields an empty std::string; for example, algoStopNameToString(-1) is empty and
// criterionNameToString(2) is "ICL".
template <std::size_t N>
std::string codeText(const std::array<const char*, N>& table, std::int32_t code, const char* unknown) {
  if (code == -1 && unknown) return unknown;
  if (code < 0 || static_cast<std::size_t>(code) >= N) return {};
  return table[static_cast<std::size_t>(code)];
}

// Linear, exact, case-sensitive search returning the first matching index, or -1 when absent; each
// string-to-name function turns -1 into its own InputException.
template <std::size_t N>
std::int32_t findText(const std::array<const char*, N>& table, const std::string& text) {
  for (std::size_t i = 0; i < N; ++i)
    if (text == table[i]) return static_cast<std::int32_t>(i);
  return -1;
}

// A function-local static exists from its first use, whatever the order of static initialization
// across files.
std::filesystem::path& workFolderStorage() {
  static std::filesystem::path folder;
  return folder;
}
}  // namespace

std::int32_t hexNumericIO = 0;
std::int32_t consolePrint = 0;
std::int32_t progressMode = 0;

void setWorkFolder(const std::filesystem::path& folder) { workFolderStorage() = folder; }
const std::filesystem::path& workFolder() { return workFolderStorage(); }

void writeProgressFile(const std::string& text) {
  // With no folder set, progress output is skipped.
  if (workFolder().empty()) return;
  // Truncating means the file holds only the latest report. If the file cannot be opened, the
  // write does nothing and no error is raised.
  std::ofstream out(workFolder() / "progress.json", std::ios::trunc);
  out << text;
}

// Returns whole seconds since the system_clock epoch; writeRunProgress subtracts a start value
// taken from this same clock.
Int64 runClockSeconds() {
  return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

// Scales the mean time per completed step by remainingSteps. For example, done 25 of total 100,
// started 40 s ago with 75 steps left, gives Progress 25 and 40 / 25 * 75 = 120 s. done and total
// must be nonzero for the values to be finite.
void writeRunProgress(Int64 done, Int64 total, Int64 start, Int64 remainingSteps) {
  const double elapsed = static_cast<double>(runClockSeconds() - start);
  std::ostringstream text;
  text << "{ \"Progress\" :  " << static_cast<double>(done) / static_cast<double>(total) * 100.0
       << ", \"Estimated remaining time\" : "
       << elapsed / static_cast<double>(done) * static_cast<double>(remainingSteps) << " } ";
  writeProgressFile(text.str());
}

ModelType::ModelType() : name_(Gaussian_pk_Lk_C) {}
// nbCluster becomes the number of free sub-dimension slots, which bounds position in
// setSubDimensionFree.
ModelType::ModelType(ModelName name, Int64 nbCluster) : name_(name), nbSubDimensionFree_(nbCluster) {}

void ModelType::setSubDimensionFree(Int64 value, Int64 position) {
  // Only HD models with a free sub-dimension accept per-cluster values; other models get input
  // error 100, and an out-of-range position gets 98.
  if (!(isHD(name_) && isFreeSubDimension(name_))) MIXKERNEL_THROW(InputException, 100);
  if (position < 0 || position >= nbSubDimensionFree_) MIXKERNEL_THROW(InputException, 98);
  // Entries never set stay 0, which the high-dimensional rules refuse.
  if (subDimensionFree_.empty()) subDimensionFree_.assign(static_cast<std::size_t>(nbSubDimensionFree_), 0);
  subDimensionFree_[static_cast<std::size_t>(position)] = value;
}

void ModelType::setSubDimensionEqual(Int64 value) {
  // The reverse rule: only HD models without free sub-dimensions accept one shared value, and any
  // other model gets input error 99.
  if (!(isHD(name_) && !isFreeSubDimension(name_))) MIXKERNEL_THROW(InputException, 99);
  subDimensionEqual_ = value;
}

void ModelType::write(std::ostream& out) const {
  out << modelTypeToString(*this) << "\n";
  // A zero value and an unset free list count as absent and print nothing.
  if (subDimensionEqual_ != 0) out << "subDimensionEqual = " << subDimensionEqual_ << "\n";
  if (nbSubDimensionFree_ != 0 && !subDimensionFree_.empty()) {
    out << "subDimensionFree : " << "\n";
    for (Int64 v : subDimensionFree_) out << v << "\n";
    out << "\n";
  }
}

void ModelType::print(std::ostream& out) const {
  static constexpr std::array<const char*, 4> spherical = {"p_L_I", "p_Lk_I", "pk_L_I", "pk_Lk_I"};
  static constexpr std::array<const char*, 8> diagonal = {"p_L_B",   "p_Lk_B",   "p_L_Bk",  "p_Lk_Bk",
                                                          " pk_L_B", " pk_Lk_B", "pk_L_Bk", "pk_Lk_Bk"};
  static constexpr std::array<const char*, 16> general = {
      "p_L_C",  "p_Lk_C",  "p_L_D_Ak_D",  "p_Lk_D_Ak_D",  "p_L_Dk_A_Dk",  "p_Lk_Dk_A_Dk",  "p_L_Ck",  "p_Lk_Ck",
      "pk_L_C", "pk_Lk_C", "pk_L_D_Ak_D", "pk_Lk_D_Ak_D", "pk_L_Dk_A_Dk", "pk_Lk_Dk_A_Dk", "pk_L_Ck", "pk_Lk_Ck"};
  out << "\t\t\tModel Type : ";
  // Each family's array is indexed by the code minus the family's first code; for example, code 6
  // is diagonal[6 - 4] = "p_L_Bk" and code 12 is general[0] = "p_L_C".
  if (isSpherical(name_)) out << "Gaussian Spherical Model : " << spherical[static_cast<std::size_t>(name_)];
  else if (isDiagonal(name_)) out << "Gaussian Diagonal Model : " << diagonal[static_cast<std::size_t>(name_ - 4)];
  else if (isGeneral(name_)) out << "Gaussian Ellipsoidal Model : " << general[static_cast<std::size_t>(name_ - 12)];
  else if (isHD(name_)) out << "HD Model : " << modelNameToString(name_);
  else if (isBinary(name_)) out << "Binary Model : " << modelNameToString(name_);
  else out << "Model Type Error";
  out << "\n" << "\t\t\t----------" << "\n" << "\n";
}

std::string modelNameToString(ModelName name) {
  // -1 is the unknown marker and gets a label; any other code outside the table throws input error
  // 12.
  if (name == -1) return "UNKNOWN_MODEL_TYPE";
  if (name < -1 || name >= nbModelNames) MIXKERNEL_THROW(InputException, 12);
  return kModelNames[static_cast<std::size_t>(name)];
}
std::string modelTypeToString(const ModelType& type) { return modelNameToString(type.getModelName()); }

ModelName stringToModelName(const std::string& text) {
  const auto code = findText(kModelNames, text);
  if (code < 0) MIXKERNEL_THROW(InputException, 12);
  return code;
}

std::string criterionNameToString(CriterionName code) {
  return codeText(kCriterionNames, code, "UNKNOWN_CRITERION_NAME");
}
CriterionName stringToCriterionName(const std::string& text) {
  const auto code = findText(kCriterionNames, text);
  if (code < 0) MIXKERNEL_THROW(InputException, 120);
  return code;
}
std::string algoNameToString(AlgoName code) { return codeText(kAlgoNames, code, "UNKNOWN_ALGO_NAME"); }
AlgoName stringToAlgoName(const std::string& text) {
  const auto code = findText(kAlgoNames, text);
  if (code < 0) MIXKERNEL_THROW(InputException, 121);
  return code;
}
std::string algoStopNameToString(AlgoStopName code) { return codeText(kStopNames, code, nullptr); }
AlgoStopName stringToStopRule(const std::string& text) {
  const auto code = findText(kStopNames, text);
  if (code < 0) MIXKERNEL_THROW(InputException, 122);
  return code;
}
std::string strategyInitNameToString(StrategyInitName code) { return codeText(kInitNames, code, nullptr); }
StrategyInitName stringToStrategyInitName(const std::string& text) {
  // Accepts "PARAMETER" and "PARTITION" as the names for USER and USER_PARTITION. Any text not
  // listed here yields RANDOM, with no error.
  if (text == "PARAMETER") return USER;
  if (text == "PARTITION") return USER_PARTITION;
  if (text == "SMALL_EM") return SMALL_EM;
  if (text == "CEM_INIT") return CEM_INIT;
  if (text == "SEM_MAX") return SEM_MAX;
  return RANDOM;
}

bool isSpherical(ModelName n) { return n >= 0 && n <= 3; }
bool isDiagonal(ModelName n) { return n >= 4 && n <= 11; }
bool isGeneral(ModelName n) { return n >= 12 && n <= 27; }
bool isHD(ModelName n) { return n >= 28 && n <= 43; }
bool isBinary(ModelName n) { return n >= 44 && n <= 53; }
bool isHeterogeneous(ModelName n) { return n >= 54 && n <= 93; }
// In kModelNames these are the HD entries whose name contains Bk; for example, 28
// Gaussian_HD_p_AkjBkQkDk is free and 32 Gaussian_HD_p_AkjBQkD is not.
bool isFreeSubDimension(ModelName n) {
  switch (n) {
    case 28: case 29: case 30: case 31: case 34: case 36: case 37: case 38: case 39: case 42: return true;
    default: return false;
  }
}
// False for exactly the table names carrying _p_, such as 0 Gaussian_p_L_I. Every _pk_ name, and
// any code outside the table, gives true.
bool hasFreeProportion(ModelName n) {
  if (n == 0 || n == 1) return false;
  if (n >= 4 && n <= 7) return false;
  if (n >= 12 && n <= 19) return false;
  if (n >= 28 && n <= 35) return false;
  if (n >= 44 && n <= 48) return false;
  if (n >= 74 && n <= 93) return false;
  return true;
}
// HD models, and any code outside the binary and heterogeneous ranges, count as quantitative.
DataType modelDataType(ModelName n) {
  if (isBinary(n)) return QualitativeData;
  if (isHeterogeneous(n)) return HeterogeneousData;
  return QuantitativeData;
}

void writeIntegerList(std::ostream& out, const std::vector<Int64>& values) {
  for (Int64 v : values) out << v << std::endl;
}

void putDoubleInStream(std::ostream& out, double value, const std::string& separator) {
  // Hex mode writes the double's 64-bit pattern in hexadecimal, so getDoubleFromStream in the same
  // mode reads back exactly the same value. Decimal mode uses the stream's current precision.
  if (hexNumericIO == 1) {
    out << std::hex << std::bit_cast<std::uint64_t>(value);
  } else {
    out << value;
  }
  // The separator and then a tab follow every value, in both modes.
  out << separator << "\t";
}

double getDoubleFromStream(std::istream& in) {
  // Must match the mode used when writing; in hex mode a failed read leaves bits at 0 and so
  // returns 0.0.
  if (hexNumericIO == 1) {
    std::uint64_t bits = 0;
    in >> std::hex >> bits;
    return std::bit_cast<double>(bits);
  }
  double value = 0.0;
  in >> value;
  return value;
}

double powAndCheckIfNotNull(double base, double exponent, const Exception& error) {
  // A result that underflows to exactly 0, such as pow(1e-200, 2), rethrows the caller's error
  // with its kind kept. Any nonzero result passes, even a subnormal one.
  const double result = std::pow(base, exponent);
  if (result == 0.0) rethrowCopy(error);
  return result;
}

void initToZero(double* values, Int64 n) {
  for (Int64 i = 0; i < n; ++i) values[i] = 0.0;
}

// Sorts keys[left..right] (inclusive) ascending and moves companions in step, so companions[i]
// stays paired with keys[i]. For example, keys {3,1,2} with companions {0,1,2} end as {1,2,3} and
// {1,2,0}; equal keys may change order.
void selectionSortWithOrder(double* keys, Int64* companions, Int64 left, Int64 right) {
  for (Int64 p = left; p < right; ++p) {
    Int64 best = p;
    for (Int64 q = p + 1; q <= right; ++q)
      if (keys[q] < keys[best]) best = q;
    std::swap(keys[p], keys[best]);
    std::swap(companions[p], companions[best]);
  }
}

// Ranges of more than 16 keys are split by a Hoare partition on the first key. The left part is
// sorted by recursion and the right part by looping, and the final range of at most 16 keys is
// finished by selection sort.
void quickSortWithOrder(double* keys, Int64* companions, Int64 left, Int64 right) {
  while (right - left > 15) {
    const double pivot = keys[left];
    Int64 i = left - 1, j = right + 1;
    // After this loop, every key in [left, j] is at most the pivot and every key in [j+1, right]
    // at least the pivot. The pivot value stops both scans, so i and j stay inside the range.
    while (true) {
      do --j; while (keys[j] > pivot);
      do ++i; while (keys[i] < pivot);
      if (i < j) {
        std::swap(keys[i], keys[j]);
        std::swap(companions[i], companions[j]);
      } else {
        break;
      }
    }
    quickSortWithOrder(keys, companions, left, j);
    left = j + 1;
  }
  selectionSortWithOrder(keys, companions, left, right);
}

// Marks the chosen index unusable, so repeated calls draw samples without replacement. usable and
// weights must describe the same samples in the same order.
Int64 generateRandomIndex(std::vector<bool>& usable, const std::vector<double>& weights, double totalWeight) {
  const auto n = static_cast<Int64>(weights.size());
  // A draw a = 1, 2, ..., floor(totalWeight) picks the first sample whose cumulative weight reaches a.
  // Samples of weight 0, or whose weight ends before the next whole unit, are never picked: when no
  // usable sample can be, drawing again would loop for ever.
  bool anyReachable = false;
  const double lastDraw = std::floor(totalWeight);
  double before = 0.0;
  // For example, with weights {0.5, 1.5, 1} and total 3, the draws are 1, 2 and 3 against
  // cumulative sums 0.5, 2 and 3. Draws 1 and 2 pick sample 1, draw 3 picks sample 2, and sample 0
  // is never reachable.
  for (Int64 i = 0; i < n && i < static_cast<Int64>(usable.size()); ++i) {
    const double after = before + weights[static_cast<std::size_t>(i)];
    const double highest = std::floor(std::min(after, lastDraw));
    if (usable[static_cast<std::size_t>(i)] && highest >= 1.0 && highest > before) anyReachable = true;
    before = after;
  }
  if (!anyReachable) MIXKERNEL_THROW(OtherException, 6);
  while (true) {
    // For uniformRandom values below 1, a is a whole number from 1 up to floor(totalWeight).
    const double a = std::floor(uniformRandom() * totalWeight + 1.0);
    double sum = 0.0;
    Int64 index = 0;
    for (; index < n; ++index) {
      sum += weights[static_cast<std::size_t>(index)];
      if (sum >= a) break;
    }
    if (index >= n) continue;  // a draw of exactly 1.0 reaches no sample: draw again
    // A draw that lands on an already used sample is rejected and redrawn rather than shifted to a
    // neighbour, which keeps the remaining samples' relative chances.
    if (!usable[static_cast<std::size_t>(index)]) continue;
    usable[static_cast<std::size_t>(index)] = false;
    return index;
  }
}

}  // namespace MixKernel
