/*
 * Helpers shared by the kernel tests. codeOf runs a callable and returns the code of one kernel
 * exception kind, or -100 when nothing of that kind is thrown. readCsv, readClassCsv, ref and
 * refText read files from the folder named by VELTO_TEST_FIXTURES; ref parses the two reference
 * files once into a cached map. textRoundTrip and fittedModel both change process-wide state (the
 * hexNumericIO flag, the random seed) before they work. TempFolder gives a caller a scratch folder
 * that is removed when the object is destroyed.
 */
#pragma once
// Shared helpers of the kernel tests: fixtures, reference values, temporary folders.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "MachineLearning/MixModel/Kernel/IO/Data.h"
#include "MachineLearning/MixModel/Kernel/Algo/Algo.h"
#include "MachineLearning/MixModel/Kernel/IO/Description.h"
#include "MachineLearning/MixModel/Kernel/Model/Model.h"
#include "MachineLearning/MixModel/Utilities/KernelRandom.h"
#include "platform/core/Format.h"

namespace mixtest {

// Code of the kernel exception of kind E that `fn` throws; -100 when it throws none.
template <class E, class Fn>
std::int32_t codeOf(Fn fn) {
  // Only exceptions of kind E are caught; any other exception passes through to the test
  // framework.
  try {
    fn();
  } catch (const E& e) {
    return e.code();
  }
  return -100;
}
template <class Fn>
std::int32_t inputCode(Fn fn) {
  return codeOf<MixKernel::InputException>(fn);
}
template <class Fn>
std::int32_t otherCode(Fn fn) {
  return codeOf<MixKernel::OtherException>(fn);
}

// Writes `source` in the numeric layout (hexadecimal numbers when `hex` is 1) and reads it into `target`.
inline void textRoundTrip(const MixKernel::Parameter& source, MixKernel::Parameter& target, std::int32_t hex) {
  // The flag is global, so it is set back to decimal after reading. Precision 17 is enough for the
  // decimal form to carry every double exactly.
  MixKernel::hexNumericIO = hex;
  std::stringstream text;
  text.precision(17);
  source.write(text, 0);
  target.read(text);
  MixKernel::hexNumericIO = 0;
}

// A model of `type` fitted by EM from a seeded random start.
inline std::unique_ptr<MixKernel::Model> fittedModel(const MixKernel::ModelType& type, MixKernel::Int64 K,
                                                     MixKernel::Data& data, std::int32_t seed) {
  // Seeding before the model is built makes randomInit and the EM run reproducible for a given
  // seed.
  MixKernel::seedRandom(seed);
  auto model = std::make_unique<MixKernel::Model>(type, K, &data, nullptr);
  model->randomInit(3);
  MixKernel::EMAlgo().run(model);
  return model;
}

inline std::filesystem::path fixture(const std::string& name) {
  return std::filesystem::path(VELTO_TEST_FIXTURES) / name;
}

// Numeric columns of a CSV fixture with a header line; a quoted last column becomes a class 1, 2, ...
struct CsvTable {
  std::vector<std::vector<double>> rows;
  std::vector<long long> classes;
};

// The header line is read and dropped, and empty lines are skipped. A class label gets the next id
// the first time it is seen, so the first label in the file becomes 1. Rows without an extra field
// add no class, so classes can be shorter than rows.
inline CsvTable readCsv(const std::string& name, std::size_t numericColumns) {
  CsvTable table;
  std::ifstream in(fixture(name));
  std::string line;
  std::getline(in, line);
  std::map<std::string, long long> classIds;
  while (std::getline(in, line)) {
    if (line.empty()) continue;
    const auto fields = velto::text::split(line, ',');
    std::vector<double> row;
    for (std::size_t j = 0; j < numericColumns; ++j) row.push_back(*velto::text::parseDouble(fields[j]));
    table.rows.push_back(row);
    if (fields.size() > numericColumns) {
      const std::string label = fields[numericColumns];
      auto it = classIds.find(label);
      if (it == classIds.end()) it = classIds.emplace(label, static_cast<long long>(classIds.size()) + 1).first;
      table.classes.push_back(it->second);
    }
  }
  return table;
}

// Headerless CSV fixture whose last column is the class (from 1).
inline CsvTable readClassCsv(const std::string& name) {
  CsvTable table;
  std::ifstream in(fixture(name));
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty()) continue;
    const auto fields = velto::text::split(line, ',');
    std::vector<double> row;
    // Every field but the last is read as a number, and the last one as the integer class.
    for (std::size_t j = 0; j + 1 < fields.size(); ++j) row.push_back(*velto::text::parseDouble(fields[j]));
    table.rows.push_back(row);
    table.classes.push_back(*velto::text::parseInteger(fields.back()));
  }
  return table;
}

inline const std::map<std::string, std::vector<double>>& reference() {
  // Built once, on the first call, from both reference files. Each line is a key followed by
  // values, and tokens that do not parse as doubles are dropped. A key that appears again later
  // overwrites the earlier entry.
  static const std::map<std::string, std::vector<double>> values = [] {
    std::map<std::string, std::vector<double>> map;
    for (const char* file : {"reference.txt", "reference_bounded.txt"}) {
    std::ifstream in(fixture(file));
    std::string line;
    while (std::getline(in, line)) {
      std::istringstream fields(line);
      std::string key, token;
      fields >> key;
      std::vector<double> numbers;
      while (fields >> token)
        if (auto v = velto::text::parseDouble(token)) numbers.push_back(*v);
      map[key] = numbers;
    }
    }
    return map;
  }();
  return values;
}

inline const std::vector<double>& ref(const std::string& key) {
  const auto it = reference().find(key);
  // A missing key records a non-fatal failure and returns an empty vector, so the test goes on and
  // reports every missing key.
  if (it == reference().end()) {
    ADD_FAILURE() << "missing reference " << key;
    static const std::vector<double> empty;
    return empty;
  }
  return it->second;
}

inline std::string refText(const std::string& key) {
  // Reads reference.txt again on every call and returns the second token of the first line with
  // that key, or an empty string when no line matches. This is how text entries, which ref drops,
  // are read.
  std::ifstream in(fixture("reference.txt"));
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    std::string k, v;
    fields >> k >> v;
    if (k == key) return v;
  }
  return {};
}

class TempFolder {
 public:
  // The folder name comes from two random_device draws, and the folder is created at construction.
  // The destructor removes it with an error_code, so cleanup never throws.
  TempFolder() {
    std::random_device rd;
    path_ = std::filesystem::temp_directory_path() / ("mixkernel-" + std::to_string(rd()) + std::to_string(rd()));
    std::filesystem::create_directories(path_);
  }
  ~TempFolder() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  const std::filesystem::path& path() const { return path_; }
  // Returns the full path of the file it wrote.
  std::filesystem::path write(const std::string& name, const std::string& text) const {
    std::ofstream(path_ / name) << text;
    return path_ / name;
  }

 private:
  std::filesystem::path path_;
};

inline std::string readFile(const std::filesystem::path& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// The column count comes from the first row, so rows must not be empty.
inline MixKernel::DataDescription describe(const std::vector<std::vector<double>>& rows) {
  MixKernel::GaussianData data(static_cast<MixKernel::Int64>(rows.size()),
                               static_cast<MixKernel::Int64>(rows.front().size()), rows);
  return MixKernel::DataDescription(data);
}

}  // namespace mixtest
