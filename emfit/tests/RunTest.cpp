/*
 * Drives whole mixture fits through the fixture's run helper and checks what a user sees. That is
 * the returned error code and partition, the velto.out and plotting.out reports, the alerts
 * captured by alerts, and the per-g results left in workspace. The workspace keeps its contents
 * between calls within a test, so some tests seed or compare one run from another. Other tests
 * stop short of a fit by calling setupMixtureRun directly, which needs cachesFolder,
 * mainReportPath and analysisMode set on the MixtureRun first. Still others call
 * writeAnalysisSummary or computeInformationCriteria alone to pin down the report layout and the
 * criterion arithmetic.
 */
#include <cmath>
#include <cstdlib>
#include <functional>

#include "EmfitTestSupport.h"
#include "emfit/MixtureErrors.h"

using namespace emfit_test;

namespace {

// Twenty points in two clouds, fixed so that the reports repeat exactly.
std::vector<std::vector<double>> smallSample() {
  // Points 0–9 lie near (1, 2) and points 10–19 near (6.5, 7.5), so the natural split is the first
  // ten against the last ten.
  return {{1.0, 2.0},  {1.5, 1.8},  {0.8, 2.4},  {1.2, 2.9},  {0.5, 1.6},  {1.9, 2.2},  {1.1, 1.1},
          {0.7, 2.0},  {1.6, 2.6},  {1.3, 1.4},  {6.0, 7.5},  {6.4, 8.1},  {5.5, 7.0},  {7.1, 7.7},
          {6.8, 8.6},  {5.9, 6.6},  {6.2, 7.2},  {7.4, 8.0},  {5.7, 8.3},  {6.6, 6.9}};
}

// Labels the first firstOfSecond entities 0 and the rest 1, space-separated on one line.
// groupingText(20, 10) matches the two clouds of smallSample.
std::string groupingText(std::size_t n, std::size_t firstOfSecond) {
  std::string text;
  for (std::size_t i = 0; i < n; ++i) text += (i < firstOfSecond ? "0 " : "1 ");
  return text + "\n";
}

}  // namespace

class EmRun : public EmfitFixture {
 protected:
  // Rereads faithful.csv on each call, so every test starts from fresh options with only the
  // analysis model and ng0 changed.
  MixtureOptionsSnapshot faithful(int mode, int g) {
    auto options = snapshotFor(readCsv(fixture("faithful.csv")));
    options.analysisModel = mode;
    options.ng0 = g;
    return options;
  }
  // Collects the message text of every alert shown, for use in failure messages.
  std::vector<std::string> alertTitles() const {
    std::vector<std::string> titles;
    for (const auto& a : alerts->shown()) titles.push_back(a.messageText);
    return titles;
  }
};

TEST_F(EmRun, FixedGWithEveryStartMethodReachesTheSameFit) {
  const auto rows = readCsv(fixture("faithful.csv"));
  std::string grouping, posteriors;
  for (const auto& row : rows) {
    // Rows with column 0 below 3 go to group 0, and their posterior rows lean 0.9 towards that
    // group; all other rows lean towards group 1.
    grouping += row[0] < 3 ? "0 " : "1 ";
    posteriors += row[0] < 3 ? "0.9 0.1\n" : "0.1 0.9\n";
  }
  writeFile(path("grouping.txt"), grouping);
  writeFile(path("posteriors.txt"), posteriors);
  std::vector<double> logLikelihoods;
  // Start 2 comes last because it copies the g = 2 parameters that the previous fit (start 4) left
  // in workspace. Placed first, it would have no earlier fit to copy.
  for (int start : {1, 3, 4, 2}) {
    SCOPED_TRACE(start);
    auto options = faithful(2, 2);
    options.initialInt = start;
    options.randomStart = 3;
    options.kmeansStart = 2;
    // Start 4 reads per-point posteriors; every other start gets the hard grouping file.
    options.inputOptionsFile = path(start == 4 ? "posteriors.txt" : "grouping.txt");
    if (start == 2) {
      // User parameters: the previous fit left them in the workspace.
      for (int j = 0; j < 2; ++j) {
        workspace.proportions[j] = workspace.proportionsByG[0][j];
        for (int a = 0; a < 2; ++a) {
          workspace.means[j][a] = workspace.meansByG[0][j][a];
          for (int b = 0; b < 2; ++b) workspace.covariances[j][a][b] = workspace.covariancesByG.at(0, j, a, b);
        }
      }
    }
    const auto result = run(options);
    EXPECT_EQ(result.errorCode, 0);
    ASSERT_TRUE(result.partitionValid);
    ASSERT_EQ(result.partition.size(), rows.size());
    logLikelihoods.push_back(workspace.logLikelihoodByG[0]);
    const std::string plotting = readFile(path("plotting.out"));
    EXPECT_TRUE(velto::text::startsWith(
        plotting, "------------ALLOCATION:X-------------------------------\nEntity | Observations    | Group\n0 | 3.6 79  | "));
    EXPECT_EQ(std::count(plotting.begin(), plotting.end(), '\n'), static_cast<long>(rows.size()) + 3);
    std::size_t shortEruptions = 0, groupOfShort = 0;
    for (std::size_t i = 0; i < rows.size(); ++i)
      if (rows[i][0] < 2.5) {
        ++shortEruptions;
        // Summing the 0/1 labels over the short eruptions gives 0 when all of them sit in group 0
        // and their count when all sit in group 1. Any other sum means they were split.
        groupOfShort += static_cast<std::size_t>(result.partition[i]);
      }
    EXPECT_TRUE(groupOfShort == 0 || groupOfShort == shortEruptions);  // short eruptions share one group
  }
  // Every start method should reach the same maximum, so all four log-likelihoods must agree with
  // one value.
  for (double l : logLikelihoods) EXPECT_NEAR(l, -1130.26, 0.05);
  // gtest builds a streamed message only when the expectation fails, so alertTitles()[0] is
  // reached only when some alert was shown.
  EXPECT_TRUE(alerts->shown().empty()) << alertTitles()[0];
}

TEST_F(EmRun, RangeOfGWritesTheAnalysisSummary) {
  auto options = faithful(3, 1);
  options.ng1 = 3;
  options.randomStart = 2;
  options.kmeansStart = 2;
  const auto result = run(options);
  EXPECT_EQ(result.errorCode, 0);
  EXPECT_TRUE(result.partitionValid);
  const std::string report = readFile(path("velto.out"));
  const auto at = report.find(" ANALYSIS SUMMARY");
  ASSERT_NE(at, std::string::npos);
  // The expected summary is rebuilt from the workspace values with the same precision of 3, so
  // this check covers layout and formatting rather than fixed numbers. The header rules are 61
  // dashes and each row rule is 73.
  std::ostringstream expected;
  expected.precision(3);
  const std::string rule61(61, '-'), rule73(73, '-');
  expected << " ANALYSIS SUMMARY\n ~~~~~~~~~~~~~~~~\n  \n" << rule61
           << "\n| NG | Log Like | -2logLAM |    AIC   |    BIC   |\n" << rule61 << "\n";
  for (int k = 0; k < 3; ++k) {
    expected << "  | " << k + 1 << "  | " << workspace.logLikelihoodByG[k] << " | " << workspace.minus2LogLambdaByG[k]
             << "  | " << workspace.aicByG[k] << " | " << workspace.bicByG[k] << "\n" << rule73 << "\n";
  }
  EXPECT_EQ(report.substr(at), expected.str());
  // g = 1 against 2 on faithful: a large likelihood gain; criteria follow the free-parameter counts.
  EXPECT_GT(workspace.minus2LogLambdaByG[1], 100);
  for (int k = 0; k < 3; ++k) {
    // For g = k + 1 this is 3g + 2g + (g − 1). At g = 2 that gives 6 + 4 + 1 = 11.
    const double d = (k + 1) * 3 + (k + 1) * 2 + k;  // unrestricted, p = 2
    EXPECT_DOUBLE_EQ(workspace.aicByG[k], 2 * d - 2 * workspace.logLikelihoodByG[k]);
  }
  // A range of g leaves plotting.out empty, while the log file is still written.
  EXPECT_EQ(readFile(path("plotting.out")), "");
  EXPECT_TRUE(std::filesystem::exists(path("logfile.out")));
}

TEST(EmModelChoice, FreeParametersAndCriteriaFollowTheTable) {
  struct Case {
    std::int64_t code;
    double d;
  };
  for (const Case c : {Case{1, 11}, Case{2, 17}, Case{3, 10}, Case{4, 14}}) {
    double aic = 0, bic = 0, third = 0;
    // With a log-likelihood of −100, AIC = 2d + 200 and BIC = d·ln 50 + 200. For d = 11 that is
    // AIC 222 and BIC ≈ 11·3.912 + 200 = 243.03, as checked below.
    computeInformationCriteria(3, -100, 50, 2, c.code, aic, bic, third);
    EXPECT_DOUBLE_EQ(aic, 2 * c.d + 200);
    // The log is taken of a float 50 and then widened, so the exact comparison holds only while
    // the criterion is computed the same way.
    EXPECT_DOUBLE_EQ(bic, c.d * static_cast<double>(std::log(50.0f)) + 200);
  }
  double aic = 0, bic = 0, third = 0;
  computeInformationCriteria(3, -100, 50, 2, 1, aic, bic, third);
  EXPECT_DOUBLE_EQ(aic, 222);
  EXPECT_NEAR(bic, 243.03, 0.005);
  computeInformationCriteria(3, -100, 50, 2, 9, aic, bic, third);  // unknown code keeps d
  EXPECT_DOUBLE_EQ(aic, 222);
}

TEST_F(EmRun, SummaryWithBootstrapColumnsAndMissingFits) {
  // Calls the summary writer on its own, with a default MixtureRun whose main report is opened by
  // hand.
  MixtureRun run(MixtureOptionsSnapshot{}, random.get());
  run.cachesFolder = folder.string();
  run.options.mainReport.open(path("summary.out"));
  run.options.mainReport.precision(3);
  // A nonzero replication count adds the P-VAL column and widens every rule to 74 dashes.
  run.options.bootstrapReplications = 19;
  EmVector l(10), m2(10), pv(10), aic(10), bic(10);
  l[0] = -100;
  l[1] = -90;
  // A zero log-likelihood marks a fit with no result, so the g = 4 row prints NO VAL in every
  // column.
  l[2] = 0;
  m2[1] = 20;
  // The stored −0.05 shows as 0.05 in the g = 3 row. The first row of the range (g = 2) gets no
  // −2logLAM or p-value entries.
  pv[1] = -0.05;
  aic[0] = 210;
  aic[1] = 202;
  bic[0] = 220;
  bic[1] = 215;
  writeAnalysisSummary(run, 2, 4, l, m2, pv, aic, bic);
  run.options.mainReport.close();
  const std::string rule(74, '-');
  EXPECT_EQ(readFile(path("summary.out")),
            " \n ANALYSIS SUMMARY\n ~~~~~~~~~~~~~~~~\n  \n" + rule +
                "\n| NG | Log Like | -2logLAM |    AIC   |    BIC   |  P-VAL  |\n" + rule + "\n" +
                " | 2 |-100 | 210 | 220  | \n" + rule + "\n" + " | 3 |-90 | 20 | 202  | 215  |0.05\n" + rule + "\n" +
                " | 4| NO VAL   | NO VAL   | NO VAL   | NO VAL   | NO VAL  |\n" + rule + "\n");
}

TEST_F(EmRun, GoldenReportsOfASmallFixedRun) {
  writeFile(path("grouping.txt"), groupingText(20, 10));
  auto options = snapshotFor(smallSample());
  options.analysisModel = 2;
  options.ng0 = 2;
  options.initialInt = 1;
  options.inputOptionsFile = path("grouping.txt");
  const auto result = run(options);
  EXPECT_EQ(result.errorCode, 0);
  ASSERT_TRUE(result.partitionValid);
  // Started from this split, the fit keeps it: the first ten entities stay in group 0 and the rest
  // in group 1.
  for (std::size_t i = 0; i < 20; ++i) EXPECT_EQ(result.partition[i], i < 10 ? 0 : 1);
  for (const std::string name : {"velto.out", "plotting.out"}) {
    const std::string actual = readFile(path(name));
    const std::string golden = fixture("golden_" + name);
    // When EMFIT_UPDATE_GOLDEN is set, the golden file is rewritten from this run's output before
    // the comparison, so the check passes by construction. This is the way to accept an intended
    // change to either report.
    if (std::getenv("EMFIT_UPDATE_GOLDEN")) writeFile(golden, actual);
    EXPECT_EQ(actual, readFile(golden)) << name;
  }
}

TEST_F(EmRun, UserGroupingOutsideTheGroupsIsRefused) {
  // For 8 points and ng0 = 2, each grouping is bad in a different way: a label of 2, a negative
  // label, a non-numeric token, and only two labels.
  for (const std::string bad : {"0 0 1 1 0 1 0 2\n", "0 0 1 -2 0 1 0 1\n", "0 0 1 x\n", "0 1\n"}) {
    SCOPED_TRACE(bad);
    alerts->clear();
    auto options = snapshotFor({{1, 2}, {2, 3}, {3, 1}, {4, 4}, {5, 5}, {6, 1}, {7, 2}, {8, 8}});
    options.ng0 = 2;
    options.initialInt = 1;
    writeFile(path("grouping.txt"), bad);
    options.inputOptionsFile = path("grouping.txt");
    const auto result = run(options);
    // All four cases give code 6, exactly one alert carrying error text 18, and an empty
    // plotting.out.
    EXPECT_EQ(result.errorCode, 6);
    EXPECT_FALSE(result.partitionValid);
    ASSERT_EQ(alerts->count(), 1u);
    EXPECT_EQ(alerts->shown()[0].messageText, "VeltoMarketScope Error in Segmentation: " + mixtureErrorText(18));
    EXPECT_EQ(readFile(path("plotting.out")), "");
  }
}

TEST_F(EmRun, SetupRefusalsReachTheAlertPresenter) {
  struct Case {
    const char* name;
    // prepare changes the copied options or the fixture itself. code is the expected errorCode,
    // and position is the index passed to mixtureErrorText for the first alert.
    std::function<void(MixtureOptionsSnapshot&, EmfitFixture&)> prepare;
    std::int64_t code;
    std::uint32_t position;
  };
  auto small = snapshotFor(smallSample());
  small.ng0 = 2;
  small.initialInt = 3;
  const Case cases[] = {
      {"41 variables",
       [](MixtureOptionsSnapshot& o, EmfitFixture&) {
         // Widening every row to 41 values must be refused; the smallSample rows start with two.
         for (auto& row : o.modelingDataDict) row.second.resize(41, 1.0f);
       },
       12, 7},
      {"5001 points",
       [](MixtureOptionsSnapshot& o, EmfitFixture&) {
         while (o.modelingDataDict.size() < 5001) o.modelingDataDict.push_back(o.modelingDataDict.front());
       },
       11, 6},
      {"gMin 11", [](MixtureOptionsSnapshot& o, EmfitFixture&) { o.ng0 = 11; }, 15, 10},
      {"no variables",
       [](MixtureOptionsSnapshot& o, EmfitFixture&) {
         for (auto& row : o.modelingDataDict) row.second.clear();
       },
       13, 8},
      {"gMax 11",
       [](MixtureOptionsSnapshot& o, EmfitFixture&) {
         o.analysisModel = 3;
         o.ng0 = 3;
         o.ng1 = 11;
       },
       14, 9},
      {"start method 5", [](MixtureOptionsSnapshot& o, EmfitFixture&) { o.initialInt = 5; }, 13, 8},
      {"missing input file",
       [](MixtureOptionsSnapshot& o, EmfitFixture&) {
         o.initialInt = 1;
         o.inputOptionsFile = "/nonexistent/grouping.txt";
       },
       50, 18},
      {"known group out of range",
       [](MixtureOptionsSnapshot& o, EmfitFixture& f) {
         o.analysisModel = 4;
         // As in every known-group file here, point and group pairs end with "-1 -1". Here point
         // 25 does not exist among the 20 points.
         writeFile((f.folder / "known.txt").string(), "3 1\n25 0\n-1 -1\n");
         o.inputOptionsFile = (f.folder / "known.txt").string();
       },
       6, 18},
      {"known group above g",
       [](MixtureOptionsSnapshot& o, EmfitFixture& f) {
         o.analysisModel = 4;
         // Group 2 is not below ng0 = 2.
         writeFile((f.folder / "known.txt").string(), "3 2\n-1 -1\n");
         o.inputOptionsFile = (f.folder / "known.txt").string();
       },
       6, 18},
      {"known group beyond any integer",
       [](MixtureOptionsSnapshot& o, EmfitFixture& f) {
         o.analysisModel = 4;
         // 1e300 fits no integer group and is refused with the same code as the other bad pairs.
         writeFile((f.folder / "known.txt").string(), "3 1e300\n-1 -1\n");
         o.inputOptionsFile = (f.folder / "known.txt").string();
       },
       6, 18},
      {"unwritable caches folder",
       [](MixtureOptionsSnapshot&, EmfitFixture& f) { f.folder /= "missing/deeper"; }, 60, 19},
  };
  // The last case points folder at a directory that does not exist, so the caches cannot be
  // written there. folder is therefore restored before every case and again after the loop, so
  // that later cases and the fixture see the original.
  const auto original = folder;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    alerts->clear();
    folder = original;
    auto options = small;
    c.prepare(options, *this);
    const auto result = run(options);
    EXPECT_EQ(result.errorCode, c.code);
    EXPECT_FALSE(result.partitionValid);
    ASSERT_GE(alerts->count(), 1u);
    EXPECT_EQ(alerts->shown()[0].messageText,
              "VeltoMarketScope Error in Segmentation: " + mixtureErrorText(c.position));
    // The report in the original folder must hold no final likelihood, showing that no case got as
    // far as a fit.
    EXPECT_FALSE(readFile((original / "velto.out").string()).find("Final Log-likelihood") != std::string::npos);
  }
  folder = original;
}

TEST_F(EmRun, ReversedRangeRunsTheSmallerNumberOrCancels) {
  auto options = snapshotFor(smallSample());
  options.analysisModel = 3;
  options.ng0 = 2;
  // With ng1 below ng0, the run raises one "Warning" alert. With no queued answer it goes on, and
  // workspace.gMax comes out as 2.
  options.ng1 = 1;
  options.randomStart = 1;
  options.kmeansStart = 1;
  const auto result = run(options);
  EXPECT_EQ(result.errorCode, 0);
  EXPECT_EQ(workspace.gMax, 2);
  ASSERT_EQ(alerts->count(), 1u);
  EXPECT_EQ(alerts->shown()[0].messageText, "Warning");
  alerts->clear();
  // Answering with the second button cancels the same reversed range, giving a positive code and
  // no valid partition.
  alerts->queueAnswer(velto::AlertSecondButtonReturn);
  const auto cancelled = run(options);
  EXPECT_GT(cancelled.errorCode, 0);
  EXPECT_FALSE(cancelled.partitionValid);
}

TEST_F(EmRun, LargeSampleWarningCanCancel) {
  std::vector<std::vector<double>> rows;
  // 3001 points is enough to raise the size warning but stays below the 5001 that setup refuses
  // outright.
  for (int i = 0; i < 3001; ++i) rows.push_back({static_cast<double>(i % 97), static_cast<double>((i * 7) % 89)});
  auto options = snapshotFor(rows);
  options.ng0 = 1;
  alerts->queueAnswer(velto::AlertSecondButtonReturn);
  const auto result = run(options);
  EXPECT_GT(result.errorCode, 0);
  ASSERT_EQ(alerts->count(), 1u);
  EXPECT_EQ(alerts->shown()[0].informativeText, "Number of Entities is too large - consider saving space options");
}

TEST_F(EmRun, RandomStartPercentIsBoundedAndExtraAnswerSticks) {
  struct Case {
    const char* typed;
    std::int64_t stored;
  };
  // Out-of-range or unreadable text is stored as 100, while 0 and 67 are kept as typed.
  for (const Case c : {Case{"150", 100}, Case{"-5", 100}, Case{"0", 0}, Case{"67", 67}, Case{"abc", 100}, Case{"1e300", 100}}) {
    SCOPED_TRACE(c.typed);
    auto options = snapshotFor(smallSample());
    options.ng0 = 2;
    options.initialInt = 3;
    options.pctDataText = c.typed;
    MixtureRun run(options, random.get());
    run.cachesFolder = folder.string();
    run.mainReportPath = path("velto.out");
    run.options.analysisMode = 2;
    // Only the setup runs, so the stored percentage can be read without waiting for a fit.
    setupMixtureRun(run, workspace);
    EXPECT_EQ(run.options.randomStartPercent, c.stored);
  }
  // Once the extra options were asked for, later runs apply the list even with the flag off.
  auto options = snapshotFor(smallSample());
  options.ng0 = 2;
  options.extraOptionsFlag = true;
  options.extraOptionsArray = {3};
  options.spaceEfficiency = 1;
  MixtureRun first(options, random.get());
  first.cachesFolder = folder.string();
  first.mainReportPath = path("velto.out");
  first.options.analysisMode = 2;
  setupMixtureRun(first, workspace);
  EXPECT_EQ(first.options.spaceSaving, 1);
  options.extraOptionsFlag = false;
  // second is built fresh from options with the flag off, so the earlier answer survives outside
  // the MixtureRun object. Both setups are given the fixture's workspace.
  MixtureRun second(options, random.get());
  second.cachesFolder = folder.string();
  second.mainReportPath = path("velto.out");
  second.options.analysisMode = 2;
  setupMixtureRun(second, workspace);
  EXPECT_EQ(second.options.spaceSaving, 1);
}

TEST_F(EmRun, CopyStreamContentsNeedsBothStreams) {
  writeFile(path("from.txt"), std::string(40000, 'x') + "end");
  std::ifstream from(path("from.txt"), std::ios::binary);
  std::ofstream to;
  // The destination is not open, so the copy is refused. The full copy that follows shows that
  // this refusal left the contents of from still available.
  EXPECT_FALSE(copyStreamContents(from, to));
  to.open(path("to.txt"), std::ios::binary);
  EXPECT_TRUE(copyStreamContents(from, to));
  // A successful copy closes both streams.
  EXPECT_FALSE(from.is_open());
  EXPECT_FALSE(to.is_open());
  EXPECT_EQ(readFile(path("to.txt")), std::string(40000, 'x') + "end");
}

TEST_F(EmRun, PredictionFromASingularGivenMatrixIsNotASuccess) {
  struct Case {
    double offDiagonal;  // 1 makes the given matrices singular
    std::int64_t code;
  };
  for (const Case c : {Case{0.2, 0}, Case{1.0, 4}}) {
    SCOPED_TRACE(c.offDiagonal);
    for (int k = 0; k < 2; ++k) {
      workspace.proportions[k] = 0.5;
      workspace.means[k][0] = k == 0 ? 1.0 : 6.0;
      workspace.means[k][1] = k == 0 ? 2.0 : 7.5;
      workspace.covariances[k][0][0] = workspace.covariances[k][1][1] = 1.0;
      // With an off-diagonal of 1, each given covariance is [[1, 1], [1, 1]] with determinant 0.
      // With 0.2 the determinant is 1 − 0.04 = 0.96.
      workspace.covariances[k][0][1] = workspace.covariances[k][1][0] = c.offDiagonal;
    }
    auto options = snapshotFor(smallSample());
    // Model 5 works from the parameters already in workspace, which is why they are filled before
    // each run.
    options.analysisModel = 5;
    options.ng0 = 2;
    const auto result = run(options);
    // The singular case must fail with code 4 and leave no valid partition rather than report
    // success.
    EXPECT_EQ(result.errorCode, c.code);
    EXPECT_EQ(result.partitionValid, c.code == 0);
  }
}

TEST_F(EmRun, FailedFitsShowNoValueInTheSummaryNotAnEarlierRunsValue) {
  std::vector<std::vector<double>> rows;
  // The one-dimensional values 0 to 23 give ordinary fits for g = 1 and 2 in the first run.
  for (int i = 0; i < 24; ++i) rows.push_back({static_cast<double>(i)});
  auto options = snapshotFor(rows);
  options.analysisModel = 3;
  options.ng0 = 1;
  options.ng1 = 2;
  options.randomStart = 1;
  options.kmeansStart = 1;
  const std::string noValue = "| NO VAL   | NO VAL   | NO VAL   | NO VAL   | NO VAL  |";
  auto first = run(options);
  EXPECT_EQ(first.errorCode, 0);
  EXPECT_NE(workspace.logLikelihoodByG[0], 0.0);
  EXPECT_EQ(readFile(path("velto.out")).find(noValue), std::string::npos);
  // The same range with moment estimates of Nu: neither fit can run.
  options.extraOptionsFlag = true;
  options.extraOptionsArray = {9};
  options.tNUEstimationMethod = 3;
  const auto failed = run(options);
  EXPECT_GT(failed.errorCode, 0);
  EXPECT_FALSE(failed.partitionValid);
  // The failed run must clear the per-g results, so the summary cannot print a value left from the
  // first run.
  EXPECT_EQ(workspace.logLikelihoodByG[0], 0.0);
  EXPECT_EQ(workspace.logLikelihoodByG[1], 0.0);
  EXPECT_EQ(workspace.minus2LogLambdaByG[1], 0.0);
  // Both g rows print NO VAL.
  EXPECT_EQ(occurrences(readFile(path("velto.out")), noValue), 2u);
}

TEST_F(EmRun, KnownGroupPairsAndPosteriorsFromTheInputFile) {
  // Mode 2 from user posteriors, with the groups of points 3 and 5 known (extra option 5).
  auto options = snapshotFor(smallSample());
  options.ng0 = 3;
  options.initialInt = 4;
  options.extraOptionsFlag = true;
  options.extraOptionsArray = {5};
  // The pairs give point 3 group 1 and point 5 group 0.7. "-1 -1" ends the pairs, and twenty rows
  // of three posteriors follow.
  std::string file = "3 1\n5 0.7\n-1 -1\n";
  for (int i = 0; i < 20; ++i) file += "0.2 0.3 0.5\n";
  writeFile(path("input.txt"), file);
  options.inputOptionsFile = path("input.txt");
  MixtureRun run(options, random.get());
  run.cachesFolder = folder.string();
  run.mainReportPath = path("velto.out");
  run.options.analysisMode = 2;
  setupMixtureRun(run, workspace);
  EXPECT_EQ(workspace.errorCode, 0);
  for (std::int64_t i = 0; i < 20; ++i) {
    SCOPED_TRACE(i);
    // The group 0.7 is stored as 0, truncated toward zero, and points without a pair keep −1.
    EXPECT_EQ(workspace.knownGroups[i], i == 3 ? 1 : i == 5 ? 0 : -1);
    // Known points get a one-hot posterior row: point 3 becomes (0, 1, 0) and point 5 becomes (1,
    // 0, 0). Every other row stays (0.2, 0.3, 0.5) as read.
    const double expected[3] = {i == 5 ? 1.0 : i == 3 ? 0.0 : 0.2, i == 3 ? 1.0 : i == 5 ? 0.0 : 0.3,
                                i == 3 || i == 5 ? 0.0 : 0.5};
    for (std::int64_t j = 0; j < 3; ++j) EXPECT_DOUBLE_EQ(workspace.posteriors[i][j], expected[j]);
  }
}

TEST_F(EmRun, TypedIterationLimitBeyondTheHistoryRunsTheFullFit) {
  auto options = snapshotFor(readCsv(fixture("faithful.csv")));
  options.ng0 = 2;
  options.initialInt = 3;
  options.randomStart = 0;
  options.kmeansStart = 0;
  ASSERT_EQ(run(options).errorCode, 0);
  const double reference = workspace.logLikelihoodByG[0];
  // Option 2 with a limit no history can hold: the fit runs as far as the history allows.
  options.extraOptionsFlag = true;
  options.extraOptionsArray = {2};
  // 1e30 is far beyond any count the history can hold, so the limit must be capped rather than
  // rejected. The fit must match the reference to a relative 1e-9.
  options.startEMIterations = 1e30f;
  options.finalEMIterations = 1e30f;
  ASSERT_EQ(run(options).errorCode, 0);
  EXPECT_NEAR(workspace.logLikelihoodByG[0], reference, 1e-9 * std::fabs(reference));
}
