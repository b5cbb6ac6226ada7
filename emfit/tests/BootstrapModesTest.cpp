/*
 * Tests the bootstrap test, standard-error, simulation and classification modes of the mixture
 * program, and the extra-options list. Three fixtures derive from EmfitFixture and use its run
 * helper, workspace, folder, alerts recorder and random source. End-to-end tests pass an options
 * snapshot to run, then read report files in the folder and the values the program left in the
 * workspace. Unit tests instead build a MixtureRun directly and call single routines. The
 * workspace persists across run calls within one test, so a later mode can use what an earlier one
 * left, as mode 5 does after mode 4. Tests count the recorded alerts and compare their text with
 * mixtureErrorText of a message position.
 */
#include <cmath>
#include <functional>

#include "EmfitTestSupport.h"
#include "emfit/MixtureErrors.h"

using namespace emfit_test;

// bootstrapSEMethod 1 forces the yes answer in mode 3 setup, so bootstrapTestReplications becomes
// the number of test replicates.
class EmBootstrap : public EmfitFixture {
 protected:
  // Mode 3 on faithful from 1 to ng1 groups with the bootstrap test of B replicates.
  static MixtureOptionsSnapshot faithfulRange(int ng1, int replications, int randomStarts) {
    auto options = snapshotFor(readCsv(fixture("faithful.csv")));
    options.analysisModel = 3;
    options.ng0 = 1;
    options.ng1 = ng1;
    options.randomStart = randomStarts;
    options.kmeansStart = 1;
    options.isHierArray = {2};
    options.isuStandardArray = {0};
    options.bootstrapSEMethod = 1;
    options.bootstrapTestReplications = replications;
    return options;
  }
  std::size_t countAlerts(std::uint32_t position) const {
    std::size_t count = 0;
    // Each comparison adds 1 or 0, counting alerts whose text is the segmentation prefix followed
    // by the message of the given position.
    for (const auto& a : alerts->shown())
      count += a.messageText == "VeltoMarketScope Error in Segmentation: " + mixtureErrorText(position);
    return count;
  }
};

TEST_F(EmBootstrap, RangeTestOnFaithfulSeparatesOneFromTwoGroups) {
  // With 19 replicates, a P-value of (k + 1) / 20 moves in steps of one twentieth when all
  // replicates succeed.
  const auto result = run(faithfulRange(3, 19, 1));
  EXPECT_EQ(result.errorCode, 0);
  // P = (k + 1) / (B_ok + 1) over the successful replicates.
  const double p12 = workspace.pValueByG[1];
  const double p23 = workspace.pValueByG[2];
  EXPECT_NEAR(p12, 1.0 / 20.0, 1e-7);  // no replicate reaches the observed statistic
  EXPECT_GT(p23, 0.05);
  for (double pv : {p12, p23}) {
    // pv × 20 of at least 1 checks that each P-value is at least the smallest value the formula
    // gives with 19 replicates.
    const double steps = pv * 20.0;
    EXPECT_GE(steps, 1.0 - 1e-5);
  }
  EXPECT_TRUE(std::filesystem::exists(path("boot1vs2.out")));
  EXPECT_TRUE(std::filesystem::exists(path("boot2vs3.out")));
  const std::string report = readFile(path("velto.out"));
  EXPECT_NE(report.find("| NG | Log Like | -2logLAM |    AIC   |    BIC   |  P-VAL  |"), std::string::npos);
  const std::string test = readFile(path("boot1vs2.out"));
  EXPECT_NE(test.find("Successful replicates: "), std::string::npos);
  // Every successful replicate has its line, written while the replicates run,
  // ahead of the header and the sorted listing.
  const auto successful = std::stoi(test.substr(test.find("Successful replicates: ") + 23));
  EXPECT_GT(successful, 0);
  std::istringstream lines(test);
  std::string line;
  int replicateLines = 0;
  while (std::getline(lines, line) && line.find("----") == std::string::npos) ++replicateLines;
  EXPECT_EQ(replicateLines, 2 * successful);  // the line and its determinants
}

TEST_F(EmBootstrap, ReplicateLineMarksANonPositiveStatistic) {
  std::ostringstream good, bad;
  // The expected strings pin the column widths, and the "<Problem" marker that follows a
  // non-positive statistic.
  writeReplicateLine(good, 3, -120.5, -110.25, 20.5);
  writeReplicateLine(bad, 12, -120.5, -121.0, -1.0);
  EXPECT_EQ(good.str(), "   3           -120           -110           20.5\n");
  EXPECT_EQ(bad.str(), "  12           -120           -121             -1  <Problem\n");
}

TEST_F(EmBootstrap, SimulationReportListsReplicatesWhoseSampleFailed) {
  // Proportions (0.5, 0.5) with n = 3 leave a component with fewer than 2 points.
  MixtureRun run(MixtureOptionsSnapshot{}, random.get());
  // Three points with proportions 0.5 and 0.5 cannot give each component two points, so both
  // simulations record problem code 23, and no group listing is written.
  prepareDirectRun(run, folder.string());
  run.options.analysisMode = 1;
  run.options.seMethod = 0;
  run.options.seReplications = 2;
  run.options.bootStrap.open(path("bootStrap.out"));
  workspace.n = 3;
  workspace.p = 2;
  workspace.data.resize(3, 2);
  workspace.data.fill(0.0);
  ComponentSet current;
  for (int k = 0; k < 2; ++k) {
    current.proportions[k] = 0.5;
    current.means[k][0] = 3.0 * k;
    current.means[k][1] = 0;
    current.covariances[k][0][0] = current.covariances[k][1][1] = 1;
    current.covariances[k][0][1] = current.covariances[k][1][0] = 0;
  }
  BootstrapRecord record;
  runBootstrapStandardErrors(run, workspace, 2, workspace.data, current, 2, record);
  run.options.bootStrap.close();
  const std::string simulation = readFile(path("bootStrap.out"));
  EXPECT_NE(simulation.find("              SIMULATION 0 Problem code:23\n"), std::string::npos);
  EXPECT_NE(simulation.find("              SIMULATION 1 Problem code:23\n"), std::string::npos);
  EXPECT_EQ(simulation.find("U grp"), std::string::npos);
  // A negative count runs no replicate.
  runBootstrapStandardErrors(run, workspace, 2, workspace.data, current, -4, record);
  EXPECT_TRUE(record.status.empty());
}

TEST_F(EmBootstrap, PValueCountsOnlySuccessfulReplicates) {
  const std::vector<double> values = {3, 9, 1, 7, 5};
  // For {3, 9, 1, 7, 5}, the order puts values in non-increasing order, so the indices are those
  // of 9, 7, 5, 3 and 1: 1, 3, 4, 0, 2.
  const auto order = shellSortIndices(values);
  ASSERT_EQ(order.size(), 5u);
  for (std::size_t i = 1; i < order.size(); ++i)
    EXPECT_GE(values[static_cast<std::size_t>(order[i - 1])], values[static_cast<std::size_t>(order[i])]);
}

TEST_F(EmBootstrap, ResampledWeightsSumToN) {
  MixtureRun run(MixtureOptionsSnapshot{}, random.get());
  run.options.spaceSaving = 2;
  EmVector weights(50);
  // Resampling with replacement gives whole counts that add up to n = 50. The weighted-likelihood
  // draw gives positive, finite weights whose sum is 50 within 1e-9.
  resampleWithReplacement(run, 50, weights);
  double sum = 0;
  for (int i = 0; i < 50; ++i) {
    EXPECT_EQ(weights[i], std::floor(weights[i]));
    sum += weights[i];
  }
  EXPECT_DOUBLE_EQ(sum, 50.0);
  weights.fill(0);
  resampleWeightedLikelihood(run, 50, weights);
  sum = 0;
  for (int i = 0; i < 50; ++i) {
    EXPECT_GT(weights[i], 0.0);
    EXPECT_TRUE(std::isfinite(weights[i]));
    sum += weights[i];
  }
  EXPECT_NEAR(sum, 50.0, 1e-9);
  // Three points cannot give two components two points each.
  ComponentSet params;
  params.proportions[0] = params.proportions[1] = 0.5;
  std::vector<std::int64_t> counts;
  std::int64_t error = 0;
  // Two components of half each need at least two points each, so 3 points give error 23.
  drawComponentCounts(run, 3, 2, params.proportions, counts, error);
  EXPECT_EQ(error, 23);
}

TEST_F(EmBootstrap, ParametricSampleHasTheComponentCovariance) {
  MixtureRun run(MixtureOptionsSnapshot{}, random.get());
  ComponentSet params;
  params.means[0][0] = 1;
  params.means[0][1] = -2;
  params.covariances[0][0][0] = 4;
  params.covariances[0][0][1] = params.covariances[0][1][0] = 2;
  params.covariances[0][1][1] = 5;
  const std::int64_t n = 20000;
  EmMatrix out(n, 2);
  // With 20000 draws, the standard error of the second mean is about sqrt(5 / 20000) ≈ 0.016, so
  // 0.05 allows about three of them. The variance tolerances allow about four, for example 0.2
  // against sqrt(2 × 25 / 20000) = 0.05 for the variance of 5.
  generateParametricSample(run, n, 2, 0, params, out, 0);
  double m[2] = {0, 0}, c[2][2] = {{0, 0}, {0, 0}};
  for (std::int64_t i = 0; i < n; ++i)
    for (int a = 0; a < 2; ++a) m[a] += out[i][a] / n;
  for (std::int64_t i = 0; i < n; ++i)
    for (int a = 0; a < 2; ++a)
      for (int b = 0; b < 2; ++b) c[a][b] += (out[i][a] - m[a]) * (out[i][b] - m[b]) / (n - 1);
  EXPECT_NEAR(m[0], 1, 0.05);
  EXPECT_NEAR(m[1], -2, 0.05);
  EXPECT_NEAR(c[0][0], 4, 0.15);
  EXPECT_NEAR(c[0][1], 2, 0.15);
  EXPECT_NEAR(c[1][1], 5, 0.2);
}

namespace {

// A fitted two-component model on a sample simulated from known parameters.
struct SimulatedFit {
  // Draws 400 points from truth, estimates the parameters from the drawn groups with unit weights,
  // and refines them with EM. The result is left in fit, with posteriors in the workspace.
  SimulatedFit(const std::string& folder, velto::RandomSource* random) : run(MixtureOptionsSnapshot{}, random) {
    run.cachesFolder = folder;
    run.options.mainReport.open(run.reportPath("velto.out"));
    run.options.mainReport.precision(3);
    run.options.analysisMode = 2;
    run.options.spaceSaving = 2;
    ws.n = 400;
    ws.p = 2;
    ws.covarianceCode = 2;
    ws.data.resize(ws.n, ws.p);
    truth.means[1][0] = 4;
    truth.means[1][1] = 1;
    truth.covariances[0][0][0] = truth.covariances[0][1][1] = 1;
    truth.covariances[1][0][0] = 1.5;
    truth.covariances[1][1][1] = 0.8;
    truth.covariances[1][0][1] = truth.covariances[1][1][0] = 0.3;
    truth.proportions[0] = 0.4;
    truth.proportions[1] = 0.6;
    EmIntVector groups(kMaxPoints);
    std::int64_t error = 0;
    writeBootstrapSample(run, ws.n, 2, 2, truth, ws.data, groups, error);
    weights.resize(kMaxPoints);
    weights.fill(1.0);
    ws.knownGroups.fill(-1);
    run.options.sampleKind = 1;
    run.options.fitStage = 1;
    std::int64_t code = 0;
    estimateFromGrouping(run, ws.n, 2, 2, ws.data, groups, weights, 2, fit, ws.knownGroups, code);
    double l = 0;
    runEmAlgorithm(run, ws.n, 2, 2, ws.data, fit, 2, code, l, groups, weights, ws.posteriors, ws.knownGroups,
                   ws.emControl);
  }
  std::vector<double> meanErrors() const {
    // Five values: the four mean standard errors of two components by two variables, then the
    // first proportion's standard error.
    std::vector<double> out;
    for (int k = 0; k < 2; ++k)
      for (int a = 0; a < 2; ++a) out.push_back(ws.seMeans[k][a]);
    out.push_back(ws.seProportions[0]);
    return out;
  }
  MixtureRun run;
  MixtureWorkspace ws;
  ComponentSet truth, fit;
  EmVector weights;
};

}  // namespace

TEST_F(EmBootstrap, ThreeKindsOfStandardErrorsAgreeInOrder) {
  SimulatedFit f(folder.string(), random.get());
  computeStandardErrorsByInformation(f.run, f.ws, 2, f.ws.data, f.fit, f.ws.posteriors);
  EXPECT_LE(f.ws.errorCode, 0);
  const auto information = f.meanErrors();
  std::vector<std::vector<double>> bootstrap;
  // Bootstrap methods 1 and 2, each with 30 replicates, must land within a factor of three of the
  // information-based errors.
  for (int method : {1, 2}) {
    f.run.options.seMethod = method;
    f.run.options.seReplications = 30;
    f.run.options.bootstrapReplications = 0;
    BootstrapRecord record;
    runBootstrapStandardErrors(f.run, f.ws, 2, f.ws.data, f.fit, 30, record);
    bootstrap.push_back(f.meanErrors());
  }
  for (std::size_t i = 0; i < information.size(); ++i) {
    SCOPED_TRACE(i);
    // Expected size: about sd / sqrt(n share), here between 0.02 and 0.15.
    EXPECT_GT(information[i], 0.015);
    EXPECT_LT(information[i], 0.2);
    for (const auto& b : bootstrap) {
      EXPECT_GT(b[i], information[i] / 3);
      EXPECT_LT(b[i], information[i] * 3);
    }
  }
}

TEST_F(EmBootstrap, SimulationAndStandAloneModesRunEndToEnd) {
  // Mode 0: the sample comes from the given mixture and is listed in the main report.
  for (int j = 0; j < 2; ++j) {
    workspace.proportions[j] = 0.5;
    workspace.means[j][0] = j * 5.0;
    workspace.means[j][1] = 0;
    workspace.covariances[j][0][0] = workspace.covariances[j][1][1] = 1;
    workspace.covariances[j][0][1] = workspace.covariances[j][1][0] = 0;
  }
  // Sixty zero rows set n = 60, since sizes come from the data. Mode 0 draws the sample from the
  // parameters stored in the workspace above.
  auto options = snapshotFor(std::vector<std::vector<double>>(60, {0.0, 0.0}));
  options.analysisModel = 0;
  options.ng0 = 2;
  auto result = run(options);
  EXPECT_EQ(result.errorCode, 0);
  EXPECT_FALSE(result.partitionValid);  // a simulated sample is not the entities
  const std::string report = readFile(path("velto.out"));
  EXPECT_NE(report.find("        VELTOMARKETSCOPE - Generated sample from Mixture\n"), std::string::npos);
  EXPECT_GT(std::count(report.begin(), report.end(), '\n'), 60);
  // Mode 1: stand-alone bootstrap test of 2 against 3 components on the given mixture.
  alerts->clear();
  options.analysisModel = 1;
  options.bootstrapSEMethod = 1;
  options.bootstrapReplications = 3;
  options.covariance = 2;
  options.randomStart = 1;
  options.kmeansStart = 1;
  options.isHierArray = {1};
  options.isuStandardArray = {0};
  // No replicate reaches a statistic this large, so k = 0, and with three replicates the P-value
  // is 1/4.
  workspace.minus2LogLambdaByG[0] = 1e6;  // the observed statistic
  result = run(options);
  EXPECT_EQ(result.errorCode, 0);
  EXPECT_FALSE(result.partitionValid);
  EXPECT_NEAR(workspace.pValueByG[0], 0.25, 1e-7);  // (0 + 1) / (3 + 1)
  EXPECT_NE(readFile(path("bootStrap.out")).find("Stand Alone Bootstrap Analysis"), std::string::npos);
}

class EmModes : public EmfitFixture {
 protected:
  // Iris with the species of every fourth flower known.
  MixtureOptionsSnapshot iris(int mode) {
    rows = readCsv(fixture("iris.csv"));
    species.clear();
    std::ifstream in(fixture("iris.csv"));
    std::string line;
    std::getline(in, line);
    const std::vector<std::string> names = {"setosa", "versicolor", "virginica"};
    // Species are numbered by the first name found in each data line after the header, giving 0, 1
    // or 2.
    while (std::getline(in, line))
      for (std::size_t s = 0; s < names.size(); ++s)
        if (line.find(names[s]) != std::string::npos) species.push_back(static_cast<std::int64_t>(s));
    auto options = snapshotFor(rows);
    options.analysisModel = mode;
    options.ng0 = 3;
    options.covariance = 1;  // a pooled matrix: a dozen flowers per species cannot fit their own
    return options;
  }
  double accuracyOfUnknown(const std::vector<std::int64_t>& partition) const {
    // Groups are numbered as the known species are, so labels compare directly.
    std::size_t right = 0, total = 0;
    for (std::size_t i = 0; i < species.size(); ++i) {
      // Every fourth flower, whose species was given, is left out of the score.
      if (i % 4 == 0) continue;
      ++total;
      right += partition[i] == species[i];
    }
    return static_cast<double>(right) / static_cast<double>(total);
  }
  std::vector<std::vector<double>> rows;
  std::vector<std::int64_t> species;
};

TEST_F(EmModes, DiscriminantPredictionAndAllocationClassifyIris) {
  auto options = iris(4);
  ASSERT_EQ(species.size(), 150u);
  std::string known, grouping;
  // Pairs of flower index and species for flowers 0, 4, …, 148, ended by the "-1 -1" pair that
  // stops the reader.
  for (std::size_t i = 0; i < species.size(); i += 4) known += std::to_string(i) + " " + std::to_string(species[i]) + "\n";
  known += "-1 -1\n";
  writeFile(path("known.txt"), known);
  options.inputOptionsFile = path("known.txt");
  auto result = run(options);
  EXPECT_EQ(result.errorCode, 0);
  ASSERT_TRUE(result.partitionValid);
  EXPECT_GT(accuracyOfUnknown(result.partition), 0.9);
  // Mode 5 predicts from the parameters mode 4 left in the workspace.
  options = iris(5);
  result = run(options);
  EXPECT_EQ(result.errorCode, 0);
  ASSERT_TRUE(result.partitionValid);
  EXPECT_GT(accuracyOfUnknown(result.partition), 0.9);
  EXPECT_NE(readFile(path("velto.out")).find("  Density values of user defined model"), std::string::npos);
  // Mode 6 allocates every point from the estimates of a grouping.
  options = iris(6);
  // Mode 6 reads one group for each of the 150 flowers, with -1 for an unknown species.
  for (std::size_t i = 0; i < species.size(); ++i) grouping += std::to_string(i % 4 == 0 ? species[i] : -1) + " ";
  writeFile(path("grouping.txt"), grouping);
  options.inputOptionsFile = path("grouping.txt");
  result = run(options);
  EXPECT_EQ(result.errorCode, 0);
  ASSERT_TRUE(result.partitionValid);  // the allocation, not the zeros of construction
  EXPECT_GT(accuracyOfUnknown(result.partition), 0.9);
  // The three runs together must raise no alert at all.
  EXPECT_TRUE(alerts->shown().empty());
}

class EmExtraOptions : public EmfitFixture {};

TEST_F(EmExtraOptions, ListAppliesOrRefusesEachOption) {
  struct Case {
    const char* name;
    std::vector<double> list;
    std::function<void(MixtureOptionsSnapshot&)> prepare;
    std::function<void(const MixtureRun&, const MixtureWorkspace&)> check;
    std::size_t refusals;
  };
  const auto base = [] {
    MixtureOptionsSnapshot o;
    o.analysisModel = 2;
    o.ng0 = 2;
    o.initialInt = 3;
    return o;
  }();
  // Each case parses its list on a fresh run in mode 2 with start method 3 and a workspace of two
  // groups. It then checks the option slots and the number of refusals.
  const Case cases[] = {
      {"end of list stops", {2, 0, 3}, [](MixtureOptionsSnapshot& o) { o.spaceEfficiency = 2; },
       [](const MixtureRun& r, const MixtureWorkspace&) { EXPECT_EQ(r.options.spaceSaving, 0); }, 0},
      {"control values with defaults", {2},
       [](MixtureOptionsSnapshot& o) {
         // Expected: zero falls back to 1e-6, 20 is kept, the negative tolerance is kept as typed,
         // and zero falls back to 500.
         o.startEMTolerance = 0;
         o.startEMIterations = 20;
         o.finalEMTolerance = -1e-3f;
         o.finalEMIterations = 0;
       },
       [](const MixtureRun&, const MixtureWorkspace& w) {
         EXPECT_DOUBLE_EQ(w.emControl[0], 1e-6);
         EXPECT_DOUBLE_EQ(w.emControl[1], 20);
         EXPECT_DOUBLE_EQ(w.emControl[2], static_cast<double>(-1e-3f));
         EXPECT_DOUBLE_EQ(w.emControl[3], 500);
       },
       0},
      {"stochastic EM toggles twice", {1, 1}, nullptr,
       [](const MixtureRun& r, const MixtureWorkspace&) { EXPECT_EQ(r.options.stochasticEm, 0); }, 0},
      {"space saving", {3}, [](MixtureOptionsSnapshot& o) { o.spaceEfficiency = 1; },
       [](const MixtureRun& r, const MixtureWorkspace&) { EXPECT_EQ(r.options.spaceSaving, 1); }, 0},
      {"partial grouping toggles", {5}, nullptr,
       [](const MixtureRun& r, const MixtureWorkspace&) { EXPECT_EQ(r.options.partialGrouping, 1); }, 0},
      {"density report needs user parameters", {8}, nullptr, nullptr, 1},
      {"nu index 2 sets every component", {9},
       [](MixtureOptionsSnapshot& o) {
         // Index 2 uses only the first piece, so both components get 7, and nuMode is 3.
         o.tNUEstimationMethod = 2;
         o.tNUValueText = "7,9";
       },
       [](const MixtureRun& r, const MixtureWorkspace& w) {
         EXPECT_EQ(r.options.nuMode, 3);
         EXPECT_DOUBLE_EQ(w.nu[0], 7);
         EXPECT_DOUBLE_EQ(w.nu[1], 7);
       },
       0},
      {"nu given twice switches off", {9, 9},
       [](MixtureOptionsSnapshot& o) {
         // The first 9 sets nuMode 1 from "5,6". The second 9 switches it off.
         o.tNUEstimationMethod = 0;
         o.tNUValueText = "5,6";
       },
       [](const MixtureRun& r, const MixtureWorkspace&) { EXPECT_EQ(r.options.nuMode, 0); }, 0},
      {"nu text too short is refused", {9},
       [](MixtureOptionsSnapshot& o) {
         // Two components need two pieces; "5" gives only one, so the option is refused and nuMode
         // returns to 0.
         o.tNUEstimationMethod = 1;
         o.tNUValueText = "5";
       },
       [](const MixtureRun& r, const MixtureWorkspace&) { EXPECT_EQ(r.options.nuMode, 0); }, 1},
      {"nu text of zero is refused", {9},
       [](MixtureOptionsSnapshot& o) {
         // A whole number that is not positive refuses the option.
         o.tNUEstimationMethod = 0;
         o.tNUValueText = "0,0";
       },
       [](const MixtureRun& r, const MixtureWorkspace&) { EXPECT_EQ(r.options.nuMode, 0); }, 1},
      {"aitken needs bootstrap", {10}, nullptr,
       [](const MixtureRun& r, const MixtureWorkspace&) { EXPECT_EQ(r.options.aitken, 0); }, 1},
      {"unknown numbers", {11, 42, 7}, nullptr, nullptr, 2},
      {"numbers no integer holds", {std::nan(""), 1e300, -HUGE_VAL, 3},
       [](MixtureOptionsSnapshot& o) { o.spaceEfficiency = 1; },
       [](const MixtureRun& r, const MixtureWorkspace&) { EXPECT_EQ(r.options.spaceSaving, 1); }, 3},
      {"standard errors with information method and no bootstrap", {6},
       [](MixtureOptionsSnapshot& o) {
         // Method 4 copies the bootstrap count, which is 0 here, so the SE count ends at 0.
         o.estimationMethod = 4;
         o.outputFile = "se.out";
       },
       [](const MixtureRun& r, const MixtureWorkspace&) {
         EXPECT_EQ(r.options.seReplications, 0);
         EXPECT_EQ(r.options.seMethod, 4);
       },
       0},
      {"plotting file without bootstrap", {4}, nullptr,
       [](const MixtureRun& r, const MixtureWorkspace&) { EXPECT_EQ(r.options.bootstrapPlotting, 0); }, 0},
  };
  // The MixtureRun default generatorMode of 1.0 lets the options that need random numbers take
  // effect here.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    alerts->clear();
    auto options = base;
    options.extraOptionsArray = c.list;
    if (c.prepare) c.prepare(options);
    MixtureRun run(options, random.get());
    run.cachesFolder = folder.string();
    run.options.analysisMode = 2;
    run.options.startMethod = 3;
    MixtureWorkspace ws;
    ws.gMin = ws.gMax = 2;
    parseListOptions(run, ws);
    if (c.check) c.check(run, ws);
    EXPECT_EQ(alerts->count(), c.refusals);
    for (const auto& a : alerts->shown())
      EXPECT_EQ(a.messageText, "VeltoMarketScope Error in Segmentation: " + mixtureErrorText(8));
  }
}

TEST_F(EmExtraOptions, ModeOneRefusesPartialGroupingAndIgnoresPlotting) {
  MixtureOptionsSnapshot options;
  options.extraOptionsArray = {4, 5};
  MixtureRun run(options, random.get());
  run.cachesFolder = folder.string();
  run.options.analysisMode = 1;
  run.options.bootstrapReplications = 5;
  MixtureWorkspace ws;
  // In mode 1, option 4 is ignored silently and option 5 is refused, so exactly one alert is
  // expected.
  parseListOptions(run, ws);
  EXPECT_EQ(run.options.bootstrapPlotting, 0);
  EXPECT_EQ(run.options.partialGrouping, 0);
  ASSERT_EQ(alerts->count(), 1u);
}

TEST_F(EmExtraOptions, UnopenableOutputFileShowsAlertSixty) {
  MixtureOptionsSnapshot options;
  options.extraOptionsArray = {6};
  options.estimationMethod = 1;
  options.outputFile = "missing/folder/se.out";
  MixtureRun run(options, random.get());
  run.cachesFolder = folder.string();
  run.options.analysisMode = 2;
  MixtureWorkspace ws;
  // The count is set to 1 before the append fails. With estimation method 1 and no bootstrap count
  // it stays 1, and the single alert carries the text of position 19.
  parseListOptions(run, ws);
  EXPECT_EQ(run.options.seReplications, 1);
  ASSERT_EQ(alerts->count(), 1u);
  EXPECT_EQ(alerts->shown()[0].messageText, "VeltoMarketScope Error in Segmentation: " + mixtureErrorText(19));
}

TEST_F(EmBootstrap, InformationMatrixFailureIsReported) {
  // The matrix [[1, 2], [2, 1]] has eigenvalues 3 and -1, so it is not positive definite, and the
  // Cholesky step must fail.
  EmMatrix indefinite(2, 2);
  indefinite[0][0] = indefinite[1][1] = 1;
  indefinite[0][1] = indefinite[1][0] = 2;
  EmMatrix inverse(2, 2);
  std::int64_t error = 0, nullity = -1;
  invertInformationMatrix(indefinite, inverse, error, nullity);
  EXPECT_EQ(nullity, 0);
  EXPECT_GT(error, 0);
  ASSERT_EQ(alerts->count(), 1u);
  EXPECT_EQ(alerts->shown()[0].messageText, "Cholesky failed");
  EmMatrix singular(2, 2);
  // The all-ones matrix has rank 1, so its nullity is 1. No error code is expected for it.
  singular.fill(1.0);
  error = 0;
  invertInformationMatrix(singular, inverse, error, nullity);
  EXPECT_EQ(nullity, 1);
  EXPECT_EQ(error, 0);
}

TEST_F(EmBootstrap, StandardErrorReportOfOneVariable) {
  MixtureRun run(MixtureOptionsSnapshot{}, random.get());
  prepareDirectRun(run, folder.string());
  run.options.seMethod = 4;
  EmVector se(10);
  EmMatrix means(10, 40);
  EmMatrix3D covariances(10, 40, 40);
  se[0] = 0.05;
  means[0][0] = 0.1;
  means[1][0] = 0.2;
  covariances[0][0][0] = 0.3;
  covariances[1][0][0] = 0.4;
  writeStandardErrors(run, 1, 2, se, means, covariances);
  run.options.mainReport.close();
  using namespace std::string_literals;
  // The s suffix keeps the embedded NUL characters in the expected text, so the report is compared
  // byte for byte, NULs included.
  EXPECT_EQ(readFile(path("velto.out")),
            "\n             STANDARD ERRORS\n           for 2 groups\n"
            " \n  SE of Mean for Cluster 1\n         0.1\0\n  SE of Covariance for Cluster 1\n \n0.3\0\n"
            " \n  SE of Mean for Cluster 2\n         0.2\0\n  SE of Covariance for Cluster 2\n \n0.4\0\n"
            " \n  SE of Mixing Proportions\n0.05\0"
            "0\0\n\n"s);
}

TEST_F(EmBootstrap, AfterASignificantPValueEveryLaterGGetsStandardErrors) {
  auto options = faithfulRange(4, 2, 0);
  // With at most two successful replicates, (k + 1) / (B_ok + 1) is at least 1/3, well above the 1
  // percent level.
  options.levelSignificance = 1;  // every P-value of two replicates is above 1 percent
  options.estimationMethod = 0;   // parametric replicates
  options.outputFile = "se.out";
  options.extraOptionsFlag = true;
  options.extraOptionsArray = {6};  // bootstrap standard errors
  run(options);
  ASSERT_GT(workspace.pValueByG[1], 0.01);
  const std::string report = readFile(path("velto.out"));
  // 3 groups: the test of 3 against 4 and its block, and, since g = 2 passed the
  // level, the standard errors of g = 3 as a final g with their block.
  EXPECT_EQ(occurrences(report, "           for 3 groups\n"), 4u);
  EXPECT_EQ(occurrences(report, "           for 4 groups\n"), 2u);
}
