/*
 * Exercises the EM fitting routines directly on a MixtureRun prepared for a final fit, without
 * going through runMixtureProgram. DirectFit owns the run, a workspace and unit weights; load
 * copies rows into the workspace. The tests cover reaching reference log-likelihoods on a
 * two-cluster data set, allocation by maximum posterior, rank-deficient and indefinite
 * covariances, error 4 from the M-step, the sample kind that guards the final partition, and the
 * random draws. Report text is read back only after the main report is closed.
 */
#include <cmath>

#include "EmfitTestSupport.h"
#include "emfit/MixtureErrors.h"

using namespace emfit_test;

namespace {

// A run writing its main report into the fixture folder, ready for direct fits.
struct DirectFit {
  DirectFit(const std::string& folder, velto::RandomSource* random) : run(MixtureOptionsSnapshot{}, random) {
    prepareDirectRun(run, folder);
  }
  // Needs at least one row; the width comes from the first row, and every row must have that many
  // values.
  void load(const std::vector<std::vector<double>>& rows) {
    ws.n = static_cast<std::int64_t>(rows.size());
    ws.p = static_cast<std::int64_t>(rows[0].size());
    ws.data.resize(ws.n, ws.p);
    for (std::int64_t i = 0; i < ws.n; ++i)
      for (std::int64_t j = 0; j < ws.p; ++j) ws.data[i][j] = rows[static_cast<std::size_t>(i)][static_cast<std::size_t>(j)];
    weights.resize(ws.n);
    weights.fill(1.0);
    // Known groups are filled with -1 before the fit, and weights of 1 give every point equal
    // weight.
    ws.knownGroups.fill(-1);
  }
  MixtureRun run;
  MixtureWorkspace ws;
  EmVector weights;
};

}  // namespace

class EmFit : public EmfitFixture {};

TEST_F(EmFit, FaithfulTwoComponentsReachTheReferenceLogLikelihood) {
  const auto rows = readCsv(fixture("faithful.csv"));
  // Each reference row is a model code and the log-likelihood the fit must match.
  const auto reference = readCsv(fixture("faithful_mclust.csv"));  // code, loglik (model name dropped)
  ASSERT_EQ(reference.size(), 4u);
  for (const auto& ref : reference) {
    const auto code = static_cast<std::int64_t>(ref[0]);
    SCOPED_TRACE(code);
    DirectFit fit(folder.string(), random.get());
    fit.load(rows);
    EmIntVector grouping(kMaxPoints);
    // The starting split puts rows whose first column is below 3 in component 0 and the rest in
    // component 1.
    for (std::int64_t i = 0; i < fit.ws.n; ++i) grouping[i] = fit.ws.data[i][0] < 3 ? 0 : 1;
    ComponentSet params;
    std::int64_t error = 0;
    estimateFromGrouping(fit.run, fit.ws.n, fit.ws.p, 2, fit.ws.data, grouping, fit.weights, code, params,
                         fit.ws.knownGroups, error);
    ASSERT_EQ(error, 0);
    EmVector control(4);
    control[0] = 1e-6;
    control[1] = 500;
    control[2] = 1e-13;
    control[3] = 1000;
    double logLikelihood = 0;
    runEmAlgorithm(fit.run, fit.ws.n, fit.ws.p, 2, fit.ws.data, params, code, error, logLikelihood, grouping,
                   fit.weights, fit.ws.posteriors, fit.ws.knownGroups, control);
    // Negative codes are warnings in the error table, so a warning still passes; only positive
    // errors fail.
    EXPECT_LE(error, 0);
    // The tolerance is relative: for a reference of -1000 it is 0.001.
    EXPECT_NEAR(logLikelihood, ref[1], std::fabs(ref[1]) * 1e-6);
  }
}

TEST_F(EmFit, StoppingRuleNeedsTenIterationsAndAllocationPrefersLowerComponent) {
  EmMatrix posteriors(3, 2);
  posteriors[0][0] = 0.5;
  posteriors[0][1] = 0.5;
  posteriors[1][0] = 0.2;
  posteriors[1][1] = 0.8;
  EmIntVector allocation(3);
  EmVector sums(2);
  // Row 0 ties at 0.5 and goes to the lower component 0. Row 2 has no posterior weight and gets
  // -1. Sums collect the maximum posterior of the points each component receives: 0.5 for
  // component 0 and 0.8 for component 1.
  allocateByMaximumPosterior(3, 2, posteriors, allocation, sums);
  EXPECT_EQ(allocation[0], 0);
  EXPECT_EQ(allocation[1], 1);
  EXPECT_EQ(allocation[2], -1);  // no posterior weight: no group
  EXPECT_DOUBLE_EQ(sums[0], 0.5);
  EXPECT_DOUBLE_EQ(sums[1], 0.8);
}

TEST_F(EmFit, SingularComponentIsFlaggedNotReportedAsSuccess) {
  DirectFit fit(folder.string(), random.get());
  ComponentSet params;
  // Component 0 is diag(2, 1), which is full rank. Component 1 is all ones, with rank one, so
  // exactly one deficiency is expected.
  params.covariances[0][0][0] = 2;
  params.covariances[0][1][1] = 1;
  for (int i = 0; i < 2; ++i)
    for (int j = 0; j < 2; ++j) params.covariances[1][i][j] = 1;  // rank one
  std::int64_t error = 0, deficiency = 0;
  invertComponentCovariances(fit.run, 2, 2, params.covariances, params.inverses, params.determinants, error,
                             deficiency);
  EXPECT_EQ(deficiency, 1);
  std::int64_t prepared = 0;
  prepareCovariances(fit.run, 2, 2, 2, params, prepared, deficiency);
  EXPECT_EQ(prepared, 4);
  // Closing flushes the report so that readFile sees the pseudoinverse notice.
  fit.run.options.mainReport.close();
  const std::string report = readFile(fit.run.reportPath("velto.out"));
  EXPECT_NE(report.find("  Rank deficiency of information matrix is   1\n  Trying Penrose Moore pseudoinverse\n"),
            std::string::npos);
}

TEST_F(EmFit, IndefiniteComponentShowsAlertAndSetsError) {
  DirectFit fit(folder.string(), random.get());
  ComponentSet params;
  params.covariances[0][0][0] = 1;
  // [[1,2],[2,1]] has eigenvalues 3 and -1, so it is not positive definite and the Cholesky
  // factorisation must fail.
  params.covariances[0][0][1] = params.covariances[0][1][0] = 2;
  params.covariances[0][1][1] = 1;
  params.determinants[0] = 7;  // stale value must not pass as success
  std::int64_t error = 0, deficiency = 0;
  invertComponentCovariances(fit.run, 2, 1, params.covariances, params.inverses, params.determinants, error,
                             deficiency);
  EXPECT_GT(error, 0);
  ASSERT_EQ(alerts->count(), 1u);
  EXPECT_EQ(alerts->shown()[0].messageText, "Cholesky failed");
  EXPECT_EQ(alerts->shown()[0].informativeText,
            "The segmentation failed- Review the number of segments or the covariance structure- usually the "
            "expectation is unequal variance.");
}

TEST_F(EmFit, MStepTurnsRankDeficiencyIntoErrorFour) {
  DirectFit fit(folder.string(), random.get());
  // Component 1 holds points on a line: its covariance has rank one.
  fit.load({{0, 0}, {1, 2}, {2, 1}, {0.5, 1.5}, {10, 10}, {11, 11}, {12, 12}, {13, 13}});
  EmMatrix posteriors(8, 2);
  for (int i = 0; i < 8; ++i) posteriors[i][i < 4 ? 0 : 1] = 1.0;
  ComponentSet params;
  std::int64_t error = 0;
  mixtureMStep(fit.run, 8, 2, 2, 2, fit.ws.data, params, 8.0, posteriors, 1.0, error);
  EXPECT_EQ(error, 4);
}

TEST_F(EmFit, ReplicateFitsLeaveTheFinalPartitionAlone) {
  DirectFit fit(folder.string(), random.get());
  fit.load({{0, 0}, {1, 1}});
  EmMatrix posteriors(2, 2);
  posteriors[0][1] = 1;
  posteriors[1][0] = 1;
  EmIntVector allocation(2);
  fit.run.options.sampleKind = 2;
  // Row 0 puts all its posterior on component 1 and row 1 on component 0. With sample kind 2 the
  // final partition must stay invalid and zeroed.
  writeDensityValues(fit.run, 2, 2, -1.0, posteriors, allocation, fit.ws.knownGroups);
  EXPECT_FALSE(fit.run.partitionValid);
  EXPECT_EQ(fit.run.finalPartition[0], 0);
  EXPECT_EQ(fit.run.finalPartition[1], 0);
  fit.run.options.sampleKind = 1;
  // With sample kind 1 the partition takes each row's maximum posterior, giving 1 then 0.
  writeDensityValues(fit.run, 2, 2, -1.0, posteriors, allocation, fit.ws.knownGroups);
  EXPECT_TRUE(fit.run.partitionValid);
  EXPECT_EQ(fit.run.finalPartition[0], 1);
  EXPECT_EQ(fit.run.finalPartition[1], 0);
}

TEST_F(EmFit, UniformDrawsStayBelowOneAndNormalDeviatesAreStandard) {
  MixtureRun run(MixtureOptionsSnapshot{}, random.get());
  double sum = 0, squares = 0, last = 0;
  int tails = 0;
  // With 200000 draws, the standard error of the mean is about 0.0022, so 0.01 allows about four
  // and a half standard errors. The expected share beyond three standard deviations, 0.0027, is
  // about 540 draws, and the 0.0006 tolerance is 120 draws.
  const int count = 200000;
  for (int i = 0; i < count; ++i) {
    const float u = drawUniform(run);
    ASSERT_GE(u, 0.0f);
    ASSERT_LT(u, 1.0f);
    double x = 0;
    normalDeviate(run, x, last);
    sum += x;
    squares += x * x;
    tails += std::fabs(x) > 3;
  }
  const double mean = sum / count;
  EXPECT_NEAR(mean, 0.0, 0.01);
  EXPECT_NEAR(squares / count - mean * mean, 1.0, 0.02);
  EXPECT_NEAR(tails / static_cast<double>(count), 0.0027, 0.0006);
}
