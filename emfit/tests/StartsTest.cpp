/*
 * Tests the clustering routines that seed mixture fits. These are hierarchical cuts against a
 * stored reference for every linkage, the label order of a tiny cut, k-means on two far-apart
 * clouds, topping up groups that are too small, and the report notice when more starts are asked
 * for than are kept. Labels are compared up to renaming through samePartition, except where a test
 * pins exact values.
 */
#include <map>

#include "EmfitTestSupport.h"

using namespace emfit_test;

namespace {

// The size comes from the first row, so rows must be non-empty and rectangular.
EmMatrix matrixOf(const std::vector<std::vector<double>>& rows) {
  EmMatrix m(static_cast<std::int64_t>(rows.size()), static_cast<std::int64_t>(rows[0].size()));
  for (std::size_t i = 0; i < rows.size(); ++i)
    for (std::size_t j = 0; j < rows[i].size(); ++j)
      m[static_cast<std::int64_t>(i)][static_cast<std::int64_t>(j)] = rows[i][j];
  return m;
}

// True when the two labellings describe the same partition.
bool samePartition(const EmIntVector& a, const std::vector<double>& b, std::size_t n) {
  // Both maps must stay consistent, which forces a one-to-one renaming. a = {0, 0, 1} with b = {1,
  // 1, 0} passes, but b = {1, 2, 0} fails at i = 1 because 0 already maps to 1.
  std::map<std::int64_t, std::int64_t> forward, backward;
  for (std::size_t i = 0; i < n; ++i) {
    const std::int64_t x = a[static_cast<std::int64_t>(i)];
    const auto y = static_cast<std::int64_t>(b[i]);
    // emplace leaves an existing entry untouched and returns it, so a different stored value means
    // the label was already paired with another.
    if (forward.emplace(x, y).first->second != y) return false;
    if (backward.emplace(y, x).first->second != x) return false;
  }
  return true;
}

}  // namespace

class EmStarts : public EmfitFixture {};

TEST_F(EmStarts, HierarchicalCutsMatchTheReferenceForEveryLinkage) {
  const auto points = readCsv(fixture("hierarchical_data.csv"), false);
  const auto reference = readCsv(fixture("hierarchical_reference.csv"), false);
  // Each of the 28 reference rows holds a linkage method, g, then one label per data point.
  ASSERT_EQ(reference.size(), 28u);
  const EmMatrix data = matrixOf(points);
  MixtureRun run(MixtureOptionsSnapshot{}, random.get());
  for (const auto& row : reference) {
    const auto method = static_cast<std::int64_t>(row[0]);
    const auto g = static_cast<std::int64_t>(row[1]);
    SCOPED_TRACE(::testing::Message() << "method " << method << " g " << g);
    EmIntVector labels(data.rows());
    hierarchicalClustering(run, data.rows(), data.columns(), g, data, labels, 0, method, 0.0);
    const std::vector<double> expected(row.begin() + 2, row.end());
    ASSERT_EQ(expected.size(), static_cast<std::size_t>(data.rows()));
    EXPECT_TRUE(samePartition(labels, expected, expected.size()));
  }
}

TEST_F(EmStarts, HierarchicalCutOrdersUntouchedClustersFirst) {
  MixtureRun run(MixtureOptionsSnapshot{}, random.get());
  const EmMatrix data = matrixOf({{0}, {1}, {10}});
  EmIntVector labels(3);
  // Points 0 and 1 merge first. The untouched singleton 10 gets label 0 and the merged pair gets
  // label 1.
  hierarchicalClustering(run, 3, 1, 2, data, labels, 0, 0, 0.0);
  EXPECT_EQ(labels[0], 1);
  EXPECT_EQ(labels[1], 1);
  EXPECT_EQ(labels[2], 0);
  // With g = 3 nothing merges, so the labels follow point order.
  hierarchicalClustering(run, 3, 1, 3, data, labels, 0, 6, 0.0);
  EXPECT_EQ(labels[0], 0);
  EXPECT_EQ(labels[1], 1);
  EXPECT_EQ(labels[2], 2);
  // Only points 0 and 2 are checked in this call.
  hierarchicalClustering(run, 3, 1, 1, data, labels, 1, 2, 0.0);
  EXPECT_EQ(labels[0], 0);
  EXPECT_EQ(labels[2], 0);
}

TEST_F(EmStarts, KmeansFindsSeparatedClouds) {
  MixtureRun run(MixtureOptionsSnapshot{}, random.get());
  std::vector<std::vector<double>> rows;
  for (int i = 0; i < 10; ++i) rows.push_back({0.1 * i, 0.05 * i});
  for (int i = 0; i < 10; ++i) rows.push_back({20 + 0.1 * i, 30 - 0.05 * i});
  const EmMatrix data = matrixOf(rows);
  EmIntVector labels(20);
  // error starts at 5, so the check below shows that kmeansIterate writes 0.
  std::int64_t error = 5;
  for (int attempt = 0; attempt < 5; ++attempt) {
    kmeansIterate(run, 20, 2, 2, data, labels, 0.0, 500, error);
    EXPECT_EQ(error, 0);
    if (labels[0] != labels[10]) break;  // both centres may start in one cloud
  }
  for (int i = 1; i < 10; ++i) {
    EXPECT_EQ(labels[i], labels[0]);
    EXPECT_EQ(labels[10 + i], labels[10]);
  }
  EXPECT_NE(labels[0], labels[10]);
}

TEST_F(EmStarts, SmallGroupIsToppedUpFromTheFirstLargeGroup) {
  MixtureRun run(MixtureOptionsSnapshot{}, random.get());
  // p = 2: group 1 holds 2 points and needs 4; group 0 (10 points) can give 6.
  EmIntVector labels(14);
  for (int i = 0; i < 14; ++i) labels[i] = i < 10 ? 0 : (i < 12 ? 1 : 2);
  labels[12] = labels[13] = 2;
  double lastSmall = -1;
  // Group 2 also holds 2 points.
  EXPECT_TRUE(regroupSmallGroups(run, 3, 14, 2, labels, lastSmall));
  // lastSmall reports 2, the last group that had to be topped up.
  EXPECT_EQ(lastSmall, 2.0);
  std::int64_t counts[3] = {0, 0, 0};
  for (int i = 0; i < 14; ++i) ++counts[labels[i]];
  EXPECT_EQ(counts[0], 6);
  EXPECT_EQ(counts[1], 4);
  EXPECT_EQ(counts[2], 4);
  EXPECT_EQ(labels[0], 1);  // taken in point order
  EXPECT_EQ(labels[2], 2);
}

TEST_F(EmStarts, MoreThanTwentyStartsStayWithinTheLists) {
  auto options = snapshotFor(readCsv(fixture("faithful.csv")));
  options.analysisModel = 2;
  options.ng0 = 2;
  options.initialInt = 3;
  // Asking for this many starts must not run past the twenty values the report can list. The
  // report says so and still names the best start.
  options.randomStart = 16;
  options.kmeansStart = 3;
  options.pctDataText = "100";
  const auto result = run(options);
  EXPECT_EQ(result.errorCode, 0);
  EXPECT_TRUE(result.partitionValid);
  const std::string report = readFile(path("velto.out"));
  EXPECT_NE(report.find("Due to compilation restraints only the values from 20\n"), std::string::npos);
  EXPECT_NE(report.find("  Best initial grouping (corresponding to the highest value of likelihood) found by the: "),
            std::string::npos);
}
