/*
 * Tests the t-mixture parts of the EM code on a stored two-component sample. It checks component
 * densities against reference log densities, recovery of Nu under the fixed, common and
 * per-component modes, the moment estimate, the bound on the Nu solver and digamma. It also checks
 * that a run stops when the moment estimate is not positive. TFit bundles the data, unit weights,
 * no known groups and a ComponentSet. Its fit method goes from a hard grouping through
 * estimateFromGrouping to runEmAlgorithm.
 */
#include <cmath>

#include "EmfitTestSupport.h"

using namespace emfit_test;

namespace {

struct TFit {
  // Reads the two-column sample into data. Weights of 1 and known groups of −1 leave every point
  // equally weighted and unassigned.
  TFit(const std::string& folder, velto::RandomSource* random) : run(MixtureOptionsSnapshot{}, random) {
    prepareDirectRun(run, folder);
    const auto rows = readCsv(fixture("t_mixture_data.csv"), false);
    n = static_cast<std::int64_t>(rows.size());
    data.resize(n, 2);
    for (std::int64_t i = 0; i < n; ++i)
      for (int j = 0; j < 2; ++j) data[i][j] = rows[static_cast<std::size_t>(i)][static_cast<std::size_t>(j)];
    weights.resize(n);
    weights.fill(1.0);
    known.resize(n);
    known.fill(-1);
  }
  void setTrueParameters(double nu0, double nu1) {
    // Component 0 is centred at (0, 0) with determinant 1 − 0.09 = 0.91, and component 1 at (7, 3)
    // with determinant 2 − 0.25 = 1.75.
    params.means[0][0] = 0;
    params.means[0][1] = 0;
    params.means[1][0] = 7;
    params.means[1][1] = 3;
    params.covariances[0][0][0] = 1;
    params.covariances[0][0][1] = params.covariances[0][1][0] = 0.3;
    params.covariances[0][1][1] = 1;
    params.covariances[1][0][0] = 2;
    params.covariances[1][0][1] = params.covariances[1][1][0] = -0.5;
    params.covariances[1][1][1] = 1;
    params.proportions[0] = params.proportions[1] = 0.5;
    params.nu[0] = nu0;
    params.nu[1] = nu1;
    std::int64_t error = 0, deficiency = 0;
    // Fills params.inverses and params.determinants from the covariances just set.
    invertComponentCovariances(run, 2, 2, params.covariances, params.inverses, params.determinants, error, deficiency);
  }
  // Fits from the true grouping; returns the error code.
  std::int64_t fit(std::int64_t nuMode, double startNu) {
    run.options.nuMode = nuMode;
    EmIntVector grouping(n);
    // The first 500 rows are taken as component 0 and the rest as component 1.
    for (std::int64_t i = 0; i < n; ++i) grouping[i] = i < 500 ? 0 : 1;
    std::int64_t error = 0;
    estimateFromGrouping(run, n, 2, 2, data, grouping, weights, 2, params, known, error);
    // Nu is set after estimateFromGrouping, so the fit starts from startNu whatever that call
    // left.
    params.nu[0] = params.nu[1] = startNu;
    EmVector control(4);
    control[0] = 1e-6;
    control[1] = 500;
    control[2] = 1e-10;
    control[3] = 1000;
    EmMatrix posteriors(n, 2);
    // Returns the error from runEmAlgorithm; the tests accept any value not above 0.
    runEmAlgorithm(run, n, 2, 2, data, params, 2, error, logLikelihood, grouping, weights, posteriors, known, control);
    return error;
  }
  MixtureRun run;
  std::int64_t n = 0;
  EmMatrix data;
  EmVector weights;
  EmIntVector known;
  ComponentSet params;
  double logLikelihood = 0;
};

}  // namespace

class TMixture : public EmfitFixture {};

TEST_F(TMixture, ComponentDensitiesMatchTheReferenceLogDensities) {
  const auto reference = readCsv(fixture("t_logpdf_reference.csv"), false);
  ASSERT_EQ(reference.size(), 20u);
  for (int column = 0; column < 2; ++column) {
    const double nu = column == 0 ? 4.0 : 11.5;
    // A fresh TFit for each Nu keeps the two columns independent.
    TFit f(folder.string(), random.get());
    f.setTrueParameters(nu, nu);
    f.run.options.nuMode = 1;
    f.run.options.densityReport = 1;
    EmMatrix posteriors(20, 2);
    std::int64_t error = 0;
    // Only the first 20 points are evaluated, one per reference row.
    mixtureEStep(f.run, 20, 2, 2, f.data, f.params, f.weights, posteriors, f.known, 0, error);
    EXPECT_EQ(error, 0);
    for (std::size_t i = 0; i < 20; ++i) {
      // Reference columns: component 0 at nu 4, 11.5, then component 1 at nu 4, 11.5.
      EXPECT_NEAR(std::log(f.run.scratch.densities[static_cast<std::int64_t>(i)][0]), reference[i][static_cast<std::size_t>(column)], 1e-10);
      EXPECT_NEAR(std::log(f.run.scratch.densities[static_cast<std::int64_t>(i)][1]), reference[i][static_cast<std::size_t>(2 + column)], 1e-10);
    }
  }
}

TEST_F(TMixture, DegreesOfFreedomAreRecovered) {
  // Fixed Nu: the scale parameters come back near their true values.
  TFit fixed(folder.string(), random.get());
  // Mode 1 keeps Nu at its start value, which is checked exactly below.
  EXPECT_LE(fixed.fit(1, 4.0), 0);
  EXPECT_DOUBLE_EQ(fixed.params.nu[0], 4.0);
  EXPECT_NEAR(fixed.params.means[1][0], 7.0, 0.3);  // this sample's median is 6.72
  EXPECT_NEAR(fixed.params.covariances[1][0][0], 2.0, 0.4);
  // One common Nu, from a start far off: within 1.5 of the true 4.
  TFit common(folder.string(), random.get());
  EXPECT_LE(common.fit(3, 20.0), 0);
  EXPECT_NEAR(common.params.nu[0], 4.0, 1.5);
  EXPECT_DOUBLE_EQ(common.params.nu[0], common.params.nu[1]);
  // Estimating a shared Nu must not lose more than 2 log-likelihood units against the fixed true
  // value of 4.
  EXPECT_GT(common.logLikelihood, fixed.logLikelihood - 2.0);
  // A Nu per component: each within 2 of the true 4.
  TFit each(folder.string(), random.get());
  EXPECT_LE(each.fit(2, 20.0), 0);
  EXPECT_NEAR(each.params.nu[0], 4.0, 2.0);
  EXPECT_NEAR(each.params.nu[1], 4.0, 2.0);
  // A Nu per component includes the common case, so its likelihood may fall below it only by
  // rounding, up to 1e-6.
  EXPECT_GE(each.logLikelihood, common.logLikelihood - 1e-6);
}

TEST_F(TMixture, MomentEstimateAndSolverBound) {
  TFit f(folder.string(), random.get());
  EmMatrix indicator(f.n, 2);
  // Hard 0/1 indicators follow the same 500-point split as fit.
  for (std::int64_t i = 0; i < f.n; ++i) indicator[i][i < 500 ? 0 : 1] = 1.0;
  f.setTrueParameters(4, 4);
  EmVector nu(2);
  momentEstimateOfNu(f.n, 2, 2, f.data, f.params.means, f.params.covariances, indicator, nu);
  EXPECT_TRUE(std::isfinite(nu[0]));
  EXPECT_GT(nu[0], 2.0);
  // Weights that call for a vanishing Nu stop at the bound.
  f.run.options.nuMode = 2;
  EmMatrix weights(4, 1), posteriors(4, 1);
  // Two tiny and two large weights sit in one component. The result must respect the bound
  // kMinimumNu and stay finite.
  const double u[4] = {1e-6, 50, 1e-6, 40};
  for (int i = 0; i < 4; ++i) {
    weights[i][0] = u[i];
    posteriors[i][0] = 1;
  }
  EmVector one(1);
  one[0] = 1.0;
  estimateDegreesOfFreedom(f.run, 4, 2, 1, one, weights, posteriors);
  EXPECT_GE(one[0], kMinimumNu);
  EXPECT_TRUE(std::isfinite(one[0]));
}

TEST(TMixtureDigamma, KnownValues) {
  // ψ(1) = −γ, ψ(0.5) = −γ − 2 ln 2 and ψ(10) = −γ + 1 + 1/2 + … + 1/9.
  EXPECT_NEAR(digamma(1.0), -0.5772156649015329, 1e-12);
  EXPECT_NEAR(digamma(0.5), -1.9635100260214235, 1e-12);
  EXPECT_NEAR(digamma(10.0), 2.251752589066721, 1e-12);
}

TEST_F(TMixture, MomentEstimateThatIsNotPositiveStopsTheFit) {
  // Evenly spaced values have lighter tails than any t: the moment estimate is negative.
  std::vector<std::vector<double>> rows;
  // rows feeds snapshotFor for the whole runs, while data holds the same values for the direct
  // call.
  for (int i = 0; i < 24; ++i) rows.push_back({static_cast<double>(i)});
  EmMatrix data(24, 1), indicator(24, 1), means(1, 1);
  EmMatrix3D covariances(1, 1, 1);
  for (std::int64_t i = 0; i < 24; ++i) {
    data[i][0] = static_cast<double>(i);
    indicator[i][0] = 1.0;
  }
  // 11.5 is the centre of 0..23, and 50 is close to their variance (24² − 1)/12 ≈ 47.9. The call
  // returns 25, the same code the one-group run ends with below.
  means[0][0] = 11.5;
  covariances[0][0][0] = 50.0;
  EmVector nu(1);
  EXPECT_EQ(momentEstimateOfNu(24, 1, 1, data, means, covariances, indicator, nu), 25);
  // A whole run: the fit stops with 25 (one group) or finds no start (two groups)
  // instead of fitting with an undefined density.
  struct Case {
    int groups;
    std::int64_t code;
  };
  for (const Case c : {Case{1, 25}, Case{2, 31}}) {
    SCOPED_TRACE(c.groups);
    auto options = snapshotFor(rows);
    options.ng0 = c.groups;
    options.initialInt = 3;
    options.randomStart = 1;
    options.kmeansStart = 1;
    options.extraOptionsFlag = true;
    options.extraOptionsArray = {9};
    options.tNUEstimationMethod = 3;  // moment estimates
    const auto result = run(options);
    EXPECT_EQ(result.errorCode, c.code);
    EXPECT_FALSE(result.partitionValid);
    // Neither case writes a fit result to the report.
    EXPECT_EQ(readFile(path("velto.out")).find("Final Log-likelihood"), std::string::npos);
  }
}
