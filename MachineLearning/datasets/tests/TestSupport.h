/*
 * Helpers for the dataset tests: a fixture that sends alerts to a recorder while a test runs, and
 * file helpers rooted at the fixtures folder or a self-removing temporary folder. It also builds a
 * three-row dataset and an assertion that compares two datasets by header, name, rows and weights.
 */
#pragma once
// Shared helpers of the dataset tests.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include "MachineLearning/datasets/InstancesDataset.h"
#include "platform/core/Alert.h"

namespace velto::testing {

struct AlertFixture : ::testing::Test {
  std::shared_ptr<RecordingAlertPresenter> alerts = std::make_shared<RecordingAlertPresenter>();
  // The scope is built from alerts, so alerts must be declared first, since member order sets
  // initialisation order.
  ScopedAlertPresenter scope{alerts};
};

// VELTO_TEST_FIXTURES is a build-time macro naming the fixtures folder.
inline std::string fixture(const std::string& name) { return std::string(VELTO_TEST_FIXTURES) + "/" + name; }

inline std::string readFile(const std::filesystem::path& path) {
  // Binary mode keeps the bytes as stored, with no newline translation.
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

inline void writeFile(const std::filesystem::path& path, const std::string& text) {
  // Parent folders are created first so a write into a new subfolder can open.
  std::filesystem::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary);
  out << text;
}

// A fresh folder under the system temporary folder, removed afterwards.
struct TempDir {
  std::filesystem::path path;
  TempDir() {
    // Combining the process id with a per-process counter keeps folder names apart between
    // instances and between concurrent test runs. Any leftover folder of the same name is removed
    // first.
    static int counter = 0;
    path = std::filesystem::temp_directory_path() /
           ("velto-datasets-" + std::to_string(::getpid()) + "-" + std::to_string(counter++));
    std::filesystem::remove_all(path);
    std::filesystem::create_directories(path);
  }
  ~TempDir() { std::filesystem::remove_all(path); }
};

// price numeric, trend {up,down}, note string; three rows.
inline InstancesDataset smallDataset() {
  auto d = InstancesDataset::withHeader(
      "stocks", {AttributeProperties::numeric("price"), AttributeProperties::nominal("trend", {"up", "down"}),
                 AttributeProperties::string("note")});
  const char* notes[] = {"a", "b c", "a"};
  for (int i = 0; i < 3; ++i) {
    // Prices are 0, 1.5 and 3; the trend index alternates up, down, up. The note slot starts at 0
    // and is then set to the row's text, so "a" appears twice.
    Instance row(1.0, {1.5 * i, static_cast<double>(i % 2), 0});
    d.add(row);
    d.instance(i).setValueIndex(2, notes[i]);
  }
  return d;
}

// Equal header and rows (values compared with NaN equal to NaN).
inline ::testing::AssertionResult sameDataset(const InstancesDataset& a, const InstancesDataset& b) {
  // The header is checked before the name, the row count and then each row.
  if (auto m = a.equalHeadersMsg(b)) return ::testing::AssertionFailure() << *m;
  if (a.relationName() != b.relationName())
    return ::testing::AssertionFailure() << a.relationName() << " vs " << b.relationName();
  if (a.numInstances() != b.numInstances())
    return ::testing::AssertionFailure() << a.numInstances() << " rows vs " << b.numInstances();
  for (std::int64_t r = 0; r < a.numInstances(); ++r) {
    // Rows are compared through their text, so missing values match as equal.
    if (a.instance(r).toString() != b.instance(r).toString())
      return ::testing::AssertionFailure() << "row " << r << ": " << a.instance(r).toString() << " vs "
                                           << b.instance(r).toString();
    if (a.instance(r).weight() != b.instance(r).weight())
      return ::testing::AssertionFailure() << "row " << r << " weight";
  }
  return ::testing::AssertionSuccess();
}

}  // namespace velto::testing
