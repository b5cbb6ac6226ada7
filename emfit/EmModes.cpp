// Standard errors from the information matrix, and the discriminant and
// prediction modes.
#include <cmath>
#include <iomanip>
#include <stdexcept>

#include "emfit/EmLinearAlgebra.h"
#include "emfit/EmProgram.h"
#include "emfit/MixtureErrors.h"
#include "platform/core/Alert.h"

namespace velto::emfit {

inline constexpr std::int64_t kMaxInformationParameters = 8409;

// Any singular value at or below the threshold selects the pseudo-inverse and skips Cholesky;
// otherwise the Cholesky inverse is used. The return is 0 on every path and failures go through
// errorCode.
int invertInformationMatrix(const EmMatrix& matrix, EmMatrix& inverse, std::int64_t& errorCode,
                            std::int64_t& nullity) {
  try {
    EmSVD svd(matrix);
    nullity = svd.nullity();
    if (nullity > 0) {
      pseudoInverse(svd);
      inverse = svd.inverse;
      return 0;
    }
    Cholesky factor(matrix);
    errorCode = factor.status;
    choleskyInverse(factor, inverse);
    double logSum = 0;
    // The determinant is the squared product of L's diagonal, summed in logs; errorCode 5 marks
    // one that underflows to zero.
    for (std::int64_t i = 0; i < factor.n; ++i) logSum += std::log(factor.l[i][i]);
    if (std::exp(2.0 * logSum) == 0.0) errorCode = 5;
  } catch (const std::exception& e) {
    showSegmentationFailure(e.what());
    // The standard errors would come from a stale inverse: report the failure.
    errorCode = 2;
  }
  return 0;
}

// The information matrix is the sum over points of the outer product of each point's score vector
// t, packed as g - 1 proportions, g*p means, then g lower-triangular covariance blocks. For g = 2,
// p = 2, d = 6 + 4 + 1 = 11.
int computeStandardErrorsByInformation(MixtureRun& run, MixtureWorkspace& ws, std::int64_t g, const EmMatrix& data,
                                       const ComponentSet& params, const EmMatrix& posteriors) {
  (void)run;
  const std::int64_t n = ws.n, p = ws.p;
  const std::int64_t d = g * p * (p + 1) / 2 + g * p + g - 1;
  // Matrices larger than the limit are refused before allocation.
  if (d > kMaxInformationParameters) {
    showMixtureError(MixtureMessage::Unspecified);
    ws.errorCode = 13;
    return 0;
  }
  EmMatrix information(d, d);
  std::vector<double> t(static_cast<std::size_t>(d)), r(static_cast<std::size_t>(p)), a(static_cast<std::size_t>(p));
  for (std::int64_t k = 0; k < n; ++k) {
    std::size_t at = 0;
    for (std::int64_t i = 0; i + 1 < g; ++i)
      t[at++] = posteriors[k][i] / params.proportions[i] - posteriors[k][g - 1] / params.proportions[g - 1];
    for (std::int64_t i = 0; i < g; ++i) {
      for (std::int64_t m = 0; m < p; ++m) r[static_cast<std::size_t>(m)] = data[k][m] - params.means[i][m];
      for (std::int64_t m = 0; m < p; ++m) {
        double s = 0;
        for (std::int64_t j = 0; j < p; ++j) s += params.inverses[i][m][j] * r[static_cast<std::size_t>(j)];
        // Mean score: the posterior times the inverse covariance applied to the residual.
        t[at++] = posteriors[k][i] * s;
      }
    }
    for (std::int64_t i = 0; i < g; ++i) {
      for (std::int64_t m = 0; m < p; ++m) r[static_cast<std::size_t>(m)] = data[k][m] - params.means[i][m];
      for (std::int64_t j = 0; j < p; ++j) {
        double s = 0;
        for (std::int64_t l = 0; l < p; ++l) s += params.inverses[i][l][j] * r[static_cast<std::size_t>(l)];
        a[static_cast<std::size_t>(j)] = s;
      }
      for (std::int64_t c = 0; c < p; ++c)
        for (std::int64_t m = 0; m <= c; ++m) {
          // An off-diagonal covariance entry appears twice in the symmetric matrix, hence the
          // factor 2.
          const double f = m == c ? 1.0 : 2.0;
          t[at++] = 0.5 * posteriors[k][i] * f *
                    (a[static_cast<std::size_t>(c)] * a[static_cast<std::size_t>(m)] - params.inverses[i][m][c]);
        }
    }
    for (std::int64_t x = 0; x < d; ++x)
      for (std::int64_t y = 0; y < d; ++y) information[x][y] += t[static_cast<std::size_t>(x)] * t[static_cast<std::size_t>(y)];
  }
  EmMatrix inverse(d, d);
  std::int64_t nullity = 0;
  invertInformationMatrix(information, inverse, ws.errorCode, nullity);
  // Cleared first so entries not reached below read zero, such as the last group's proportion.
  ws.seProportions.fill(0.0);
  ws.seMeans.fill(0.0);
  ws.seCovariances.fill(0.0);
  // A non-positive variance gives a standard error of 0 instead of NaN.
  auto root = [](double v) { return v > 0 ? std::sqrt(v) : 0.0; };
  std::int64_t at = 0;
  // The diagonal is read in the same order in which t was packed.
  for (std::int64_t i = 0; i + 1 < g; ++i, ++at) ws.seProportions[i] = root(inverse[at][at]);
  for (std::int64_t i = 0; i < g; ++i)
    for (std::int64_t m = 0; m < p; ++m, ++at) ws.seMeans[i][m] = root(inverse[at][at]);
  for (std::int64_t i = 0; i < g; ++i)
    for (std::int64_t c = 0; c < p; ++c)
      for (std::int64_t m = 0; m <= c; ++m, ++at) ws.seCovariances[i][c][m] = root(inverse[at][at]);
  return 0;
}

int writeStandardErrors(MixtureRun& run, std::int64_t p, std::int64_t g, const EmVector& seProportions,
                        const EmMatrix& seMeans, const EmMatrix3D& seCovariances) {
  const MixtureRunOptions& o = run.options;
  // With a single replication nothing is written unless the method is 4.
  if (o.seReplications == 1 && o.seMethod != 4) return 0;
  std::ostream& r = run.options.mainReport;
  r << '\n' << "             STANDARD ERRORS" << '\n' << "           for " << g << " groups" << '\n'
    << std::setprecision(6);
  for (std::int64_t c = 0; c < g; ++c) {
    r << " " << '\n' << "  SE of Mean for Cluster " << c + 1 << '\n';
    for (std::int64_t m = 0; m < p; ++m) r << "  " << std::setw(10) << seMeans[c][m] << '\0';
    r << '\n' << "  SE of Covariance for Cluster " << c + 1 << '\n';
    for (std::int64_t m = 0; m < p; ++m) {
      r << " " << '\n';
      for (std::int64_t k = 0; k <= m; ++k) r << seCovariances[c][m][k] << '\0';
      r << '\n';
    }
  }
  if (g > 1) {
    r << " " << '\n' << "  SE of Mixing Proportions" << '\n';
    for (std::int64_t c = 0; c < g; ++c) r << seProportions[c] << '\0';
    r << '\n';
  }
  r << '\n';
  return 0;
}

// Estimates the components from the points of known group only, then allocates all n points by
// their posteriors.
int runDiscriminantAnalysis(MixtureRun& run, MixtureWorkspace& ws, std::int64_t g, ComponentSet& params,
                            const EmVector& weights) {
  MixtureRunOptions& o = run.options;
  const std::int64_t n = ws.n, p = ws.p;
  std::int64_t& errorCode = ws.errorCode;
  errorCode = 0;
  // The points of known group, rows and groups gathered together.
  std::int64_t known = 0;
  for (std::int64_t i = 0; i < n; ++i) known += ws.knownGroups[i] >= 0;
  // Sizes fall back to 1 when no point is known, so the containers are never empty.
  EmMatrix rows(known > 0 ? known : 1, p);
  EmIntVector groups(known > 0 ? known : 1);
  EmVector knownWeights(known > 0 ? known : 1);
  std::int64_t at = 0;
  for (std::int64_t i = 0; i < n; ++i) {
    if (ws.knownGroups[i] < 0) continue;
    for (std::int64_t j = 0; j < p; ++j) rows[at][j] = ws.data[i][j];
    groups[at] = ws.knownGroups[i];
    knownWeights[at] = weights[i];
    ++at;
  }
  // Partial grouping is switched off for the estimate and restored afterwards.
  const std::int64_t partial = o.partialGrouping;
  o.partialGrouping = 0;
  EmIntVector none(known > 0 ? known : 1);
  none.fill(-1);
  estimateFromGrouping(run, known, p, g, rows, groups, knownWeights, ws.covarianceCode, params, none, errorCode);
  o.partialGrouping = partial;
  writeComponentEstimates(run, p, g, ws.covarianceCode, params);
  // A failed estimate stops here, after its estimates are written.
  if (errorCode > 0) return 0;
  EmIntVector allocation(kMaxPoints);
  mixtureEStep(run, n, p, g, ws.data, params, weights, ws.posteriors, ws.knownGroups, 0, errorCode);
  allocateByMaximumPosterior(n, g, ws.posteriors, allocation, run.scratch.allocationSums);
  for (std::int64_t i = 0; i < n; ++i) o.mainReport << allocation[i] << " ";
  o.mainReport << '\n';
  writeComponentEstimates(run, p, g, ws.covarianceCode, params);
  o.partialGrouping = 0;
  // A further E-step and an M-step over all points, with the weight total, refine params before
  // the density values are written.
  mixtureEStep(run, n, p, g, ws.data, params, weights, ws.posteriors, ws.knownGroups, 0, errorCode);
  if (errorCode <= 0) {
    double total = 0;
    for (std::int64_t i = 0; i < n; ++i) total += weights[i];
    mixtureMStep(run, n, p, g, ws.covarianceCode, ws.data, params, total, ws.posteriors, 1.0, errorCode);
  }
  o.partialGrouping = 1;
  if (errorCode <= 0) {
    o.mainReport << " " << '\n';
    writeDensityValues(run, n, g, run.scratch.logLikelihoods[0], ws.posteriors, allocation, ws.knownGroups);
  }
  return 0;
}

// Runs only an E-step with the given params; the code -111 from it is cleared and treated as
// success.
int predictNewData(MixtureRun& run, MixtureWorkspace& ws, std::int64_t g, ComponentSet& params, const EmVector& weights) {
  std::int64_t& errorCode = ws.errorCode;
  errorCode = 0;
  mixtureEStep(run, ws.n, ws.p, g, ws.data, params, weights, ws.posteriors, ws.knownGroups, 0, errorCode);
  if (errorCode == -111) errorCode = 0;
  if (errorCode > 0) return 0;
  EmIntVector allocation(kMaxPoints);
  writeDensityValues(run, ws.n, g, run.scratch.logLikelihoods[0], ws.posteriors, allocation, ws.knownGroups);
  return 0;
}

}  // namespace velto::emfit
