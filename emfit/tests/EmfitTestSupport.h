/*
 * Shared helpers for the emfit tests: fixture and file I/O, CSV loading, snapshot building and a
 * per-test fixture. Tests either load rows with readCsv and turn them into an options snapshot
 * with snapshotFor for runMixtureProgram, or prepare a MixtureRun with prepareDirectRun to call
 * the fitting routines directly. EmfitFixture gives each test its own empty folder, a recording
 * alert presenter and a random source seeded with 12345, so alerts can be counted and draws repeat
 * between runs.
 */
#pragma once
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "emfit/EmProgram.h"
#include "emfit/MixtureRun.h"
#include "platform/core/Alert.h"
#include "platform/core/Format.h"
#include "platform/core/Random.h"

namespace emfit_test {

using namespace velto::emfit;

inline std::string fixture(const std::string& name) { return std::string(VELTO_TEST_FIXTURES) + "/" + name; }

inline std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// How often a text occurs in another.
inline std::size_t occurrences(const std::string& text, const std::string& part) {
  std::size_t found = 0;
  // The search restarts one character after each match, so overlapping matches count: "aa" occurs
  // twice in "aaa".
  for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++found;
  return found;
}

inline void writeFile(const std::string& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary);
  out << text;
}

// Numeric rows of a CSV file with a header line.
inline std::vector<std::vector<double>> readCsv(const std::string& path, bool header = true) {
  std::ifstream in(path);
  std::string line;
  std::vector<std::vector<double>> rows;
  if (header) std::getline(in, line);
  while (std::getline(in, line)) {
    // Blank lines yield no row; cells that do not parse as numbers are dropped, so a row can be
    // shorter than the header.
    if (velto::text::trim(line).empty()) continue;
    std::vector<double> row;
    for (const auto& cell : velto::text::split(line, ','))
      if (auto v = velto::text::parseDouble(cell)) row.push_back(*v);
    rows.push_back(row);
  }
  return rows;
}

// Each row becomes an entity named "E0", "E1" and so on, with values narrowed to float. The
// variable count comes from the first row only, and is "0" when there are no rows.
inline MixtureOptionsSnapshot snapshotFor(const std::vector<std::vector<double>>& rows) {
  MixtureOptionsSnapshot s;
  for (std::size_t i = 0; i < rows.size(); ++i) {
    std::vector<float> values(rows[i].begin(), rows[i].end());
    s.modelingDataDict.emplace_back("E" + std::to_string(i), values);
  }
  s.entitiesText = std::to_string(rows.size());
  s.variablesText = rows.empty() ? "0" : std::to_string(rows[0].size());
  return s;
}

// Prepares a run for direct calls of the fitting routines: final fit of the
// analysed sample, reports in the folder, no space-hungry listings.
inline void prepareDirectRun(MixtureRun& run, const std::string& folder) {
  run.cachesFolder = folder;
  run.options.mainReport.open(run.reportPath("velto.out"));
  run.options.analysisMode = 2;
  run.options.sampleKind = 1;
  run.options.fitStage = 1;
  run.options.spaceSaving = 1;
}

// A fresh temporary caches folder, a recording presenter and a seeded source.
class EmfitFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id and the test name keep parallel processes and tests from sharing a folder;
    // leftovers from an earlier run are removed first.
    folder = std::filesystem::temp_directory_path() /
             ("emfit-" + std::to_string(::getpid()) + "-" +
              ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    random = std::make_unique<velto::RandomSource>(12345);
  }
  void TearDown() override { std::filesystem::remove_all(folder); }

 public:
  std::string path(const std::string& name) const { return (folder / name).string(); }
  MixtureRunResult run(const MixtureOptionsSnapshot& options) {
    return runMixtureProgram(options, workspace, folder.string(), random.get());
  }

  // Declared before alerts and scoped, so members are built in this order and the recorder exists
  // before the scoped presenter installs it for the test's lifetime.
  std::filesystem::path folder;
  std::shared_ptr<velto::RecordingAlertPresenter> alerts = std::make_shared<velto::RecordingAlertPresenter>();
  velto::ScopedAlertPresenter scoped{alerts};
  std::unique_ptr<velto::RandomSource> random;
  MixtureWorkspace workspace;
};

}  // namespace emfit_test
