// The analysis driver, the fit for one number of components and model choice.
#include <algorithm>
#include <cmath>
#include <iomanip>
#include <string>

#include "emfit/EmProgram.h"
#include "emfit/MixtureErrors.h"

namespace velto::emfit {

// Allocates every member at kMaxComponents components of kMaxVariables variables; callers use only
// the leading g components and p variables.
ComponentSet::ComponentSet()
    : means(kMaxComponents, kMaxVariables),
      covariances(kMaxComponents, kMaxVariables, kMaxVariables),
      inverses(kMaxComponents, kMaxVariables, kMaxVariables),
      determinants(kMaxComponents),
      proportions(kMaxComponents),
      nu(kMaxComponents) {}

// Estimates component parameters from a hard grouping. With partialGrouping set, known labels in
// range override grouping in place; each point's weight goes to its group, proportions are group
// weight over the total weight of all n points, and means and covariances follow. Points outside 0
// to g-1 join no group but still count in the total. Ten points of weight 1 split 3 and 7 give
// proportions 0.3 and 0.7. An empty group sets errorCode 21 and stops before any mean is computed;
// the return value is always 0.
int estimateFromGrouping(MixtureRun& run, std::int64_t n, std::int64_t p, std::int64_t g, const EmMatrix& data,
                         EmIntVector& grouping, const EmVector& weights, std::int64_t covarianceCode,
                         ComponentSet& params, const EmIntVector& knownGroups, std::int64_t& errorCode) {
  EmScratch& s = run.scratch;
  for (std::int64_t i = 0; i < n; ++i)
    for (std::int64_t j = 0; j < g; ++j) s.tWeights[i][j] = 1.0;
  if (run.options.partialGrouping > 0)
    for (std::int64_t i = 0; i < n; ++i)
      if (knownGroups[i] >= 0 && knownGroups[i] < g) grouping[i] = knownGroups[i];
  double total = 0;
  for (std::int64_t i = 0; i < n; ++i) total += weights[i];
  EmMatrix indicator(n, g);
  EmVector groupWeights(g);
  for (std::int64_t i = 0; i < n; ++i) {
    const std::int64_t group = grouping[i];
    if (group < 0 || group >= g) continue;  // left out
    // The indicator carries the point's weight, not 1.
    indicator[i][group] = weights[i];
    groupWeights[group] += weights[i];
  }
  for (std::int64_t j = 0; j < g; ++j) {
    if (groupWeights[j] == 0.0) {
      errorCode = 21;
      return 0;
    }
    params.proportions[j] = groupWeights[j] / total;
  }
  computeComponentMeans(n, p, g, data, indicator, params.means, groupWeights, groupWeights, params.covariances,
                        s.tWeights);
  covarianceStep(run, p, g, covarianceCode, params, groupWeights, total, total - static_cast<double>(g),
                 errorCode);
  return 0;
}

static void writeTerminalError(MixtureRun& run) {
  run.options.mainReport << "  Terminal error in SYMINV from input data" << '\n';
}

// Lists the maximum-posterior allocation of every point under a caption.
static void writePartitionLines(MixtureRun& run, std::int64_t n, std::int64_t g, const EmMatrix& posteriors,
                                const char* caption) {
  EmIntVector allocation(n);
  allocateByMaximumPosterior(n, g, posteriors, allocation, run.scratch.allocationSums);
  std::ostream& report = run.options.mainReport;
  report << " " << '\n' << caption << '\n';
  for (std::int64_t i = 0; i < n; ++i) report << allocation[i] << " ";
  report << '\n';
}

// Moment estimates of Nu from a grouping, with their report line; returns 25
// when some estimate is not a positive number.
static std::int64_t writeMomentEstimates(MixtureRun& run, std::int64_t n, std::int64_t p, std::int64_t g,
                                         const EmMatrix& data, const EmIntVector& grouping, ComponentSet& params,
                                         const char* caption) {
  // Unlike estimateFromGrouping, the indicator is 0 or 1 whatever the weights, and points with
  // out-of-range labels take no part.
  EmMatrix indicator(n, g);
  for (std::int64_t i = 0; i < n; ++i)
    if (grouping[i] >= 0 && grouping[i] < g) indicator[i][grouping[i]] = 1.0;
  const std::int64_t code = momentEstimateOfNu(n, p, g, data, params.means, params.covariances, indicator, params.nu);
  std::ostream& r = run.options.mainReport;
  r << caption << "   ";
  for (std::int64_t j = 0; j < g; ++j) r << params.nu[j] << " ";
  r << '\n';
  return code;
}

// Fits g components to data and returns the log likelihood and parameters. For one component all
// points go into one group and the parameters come straight from it. For more, the start depends
// on o.sampleKind: 3 uses the parameters passed in, 2 an M-step on posteriors, and 1 the start
// method. With nuMode 4 moment estimates of Nu follow; then the EM algorithm runs and the
// estimates go to the log file. ws.errorCode reports failure, and the return value is always 0.
int fitMixtureForG(MixtureRun& run, MixtureWorkspace& ws, std::int64_t g, const EmMatrix& data, EmIntVector& grouping,
                   const EmVector& weights, EmMatrix& posteriors, double& logLikelihood, ComponentSet& params) {
  MixtureRunOptions& o = run.options;
  const std::int64_t n = ws.n;
  const std::int64_t p = ws.p;
  std::int64_t& errorCode = ws.errorCode;
  errorCode = 0;
  // A failed fit has no log likelihood: 0 is what the summary shows as "NO VAL",
  // never a value left by an earlier fit.
  logLikelihood = 0;
  // Runs on every return, after the line that sets 60 for an ended run, so any exit with a
  // positive errorCode leaves logLikelihood at 0.
  struct NoValueOnFailure {
    double& value;
    const std::int64_t& code;
    ~NoValueOnFailure() {
      if (code > 0) value = 0;
    }
  } noValueOnFailure{logLikelihood, errorCode};
  double total = 0;
  for (std::int64_t i = 0; i < n; ++i) total += weights[i];
  std::int64_t covarianceCode = ws.covarianceCode;
  if (g == 1) {
    for (std::int64_t i = 0; i < n; ++i) grouping[i] = 0;
    o.fitStage = 1;
    // One component: a full matrix, or a diagonal one under the diagonal
    // structures so that its likelihood matches the parameters counted for it.
    covarianceCode = (covarianceCode == 3 || covarianceCode == 4) ? 3 : 1;
    estimateFromGrouping(run, n, p, g, data, grouping, weights, covarianceCode, params, ws.knownGroups,
                         errorCode);
    if (errorCode > 0) {
      writeTerminalError(run);
      return 0;
    }
    // The moment estimates use the all-zero grouping just set, and a positive code from them ends
    // the fit before EM.
    if (o.nuMode == 4) {
      const std::int64_t code =
          writeMomentEstimates(run, n, p, g, data, grouping, params, "  Moment estimates of NU are ");
      if (code > 0) {
        errorCode = code;
        return 0;
      }
    }
    runEmAlgorithm(run, n, p, g, data, params, covarianceCode, errorCode, logLikelihood, grouping, weights,
                   posteriors, ws.knownGroups, ws.emControl);
  } else {
    if (o.sampleKind == 3) {
      // Replicate drawn from fitted parameters: EM starts from them.
      if (o.spaceSaving == 0) writeComponentEstimates(run, p, g, covarianceCode, params);
      // sampleKind is left at 2 in the options after this fit; callers that set 3 restore their
      // own value.
      o.sampleKind = 2;
      std::int64_t deficiency = 0;
      invertComponentCovariances(run, p, g, params.covariances, params.inverses, params.determinants, errorCode,
                                 deficiency);
      if (errorCode > 0) return 0;
      // Covariance codes 1 and 3 share one matrix, so every component takes component 0's inverse
      // and determinant.
      if (covarianceCode == 1 || covarianceCode == 3)
        for (std::int64_t j = 1; j < g; ++j) {
          params.determinants[j] = params.determinants[0];
          for (std::int64_t a = 0; a < p; ++a)
            for (std::int64_t b = 0; b < p; ++b) params.inverses[j][a][b] = params.inverses[0][a][b];
        }
    } else if (o.sampleKind == 2) {
      applyKnownGroups(run, n, g, ws.knownGroups, posteriors);
      mixtureMStep(run, n, p, g, covarianceCode, data, params, total, posteriors, 0.0, errorCode);
      if (o.spaceSaving == 0) writeComponentEstimates(run, p, g, covarianceCode, params);
    } else if (o.sampleKind == 1) {
      switch (o.startMethod) {
        // Start method 4 takes an M-step on the posteriors as given, 3 searches for a start
        // partition, 1 estimates from grouping, and any other value keeps the parameters passed
        // in.
        case 4:
          mixtureMStep(run, n, p, g, covarianceCode, data, params, total, posteriors, 0.0, errorCode);
          break;
        case 3: {
          const std::int64_t seeds[3] = {run.seedX, run.seedY, run.seedZ};
          searchInitialGrouping(run, n, p, g, covarianceCode, data, posteriors, weights, ws.emControl,
                                params.nu, ws.knownGroups, seeds, errorCode);
          // Code 2 from the search ends the fit with the terminal error message; other positive
          // codes end it at the check after the switch, without the message.
          if (errorCode == 2) {
            writeTerminalError(run);
            return 0;
          }
          if (errorCode > 0) break;
          applyKnownGroups(run, n, g, ws.knownGroups, posteriors);
          mixtureMStep(run, n, p, g, covarianceCode, data, params, total, posteriors, 0.0, errorCode);
          if (o.spaceSaving == 0) {
            writeComponentEstimates(run, p, g, covarianceCode, params);
            writePartitionLines(run, n, g, posteriors, "  Best Partition");
            writePartitionLines(run, n, g, posteriors, "  Starting Partition Found");
          }
          break;
        }
        case 1:
          estimateFromGrouping(run, n, p, g, data, grouping, weights, covarianceCode, params, ws.knownGroups,
                               errorCode);
          if (o.spaceSaving == 0 && errorCode <= 0) writeComponentEstimates(run, p, g, covarianceCode, params);
          if (errorCode > 0) {
            writeTerminalError(run);
            return 0;
          }
          break;
        default:
          break;  // user parameters: EM starts from the given values
      }
    }
    // Reset before EM whichever start was used.
    o.fitStage = 1;
    o.stochasticEm = 0;
    if (errorCode > 0) return 0;
    if (o.nuMode == 4) {
      // For more components the moment estimates use the maximum-posterior allocation of the
      // start, not grouping.
      EmIntVector start(n);
      allocateByMaximumPosterior(n, g, posteriors, start, run.scratch.allocationSums);
      const std::int64_t code =
          writeMomentEstimates(run, n, p, g, data, start, params, "  Moment estimates of NU are: ");
      if (code > 0) {
        errorCode = code;
        return 0;
      }
    }
    runEmAlgorithm(run, n, p, g, data, params, covarianceCode, errorCode, logLikelihood, grouping, weights,
                   posteriors, ws.knownGroups, ws.emControl);
  }
  writeLogfileEstimates(run, n, p, covarianceCode, g, params, grouping);
  // An ended run turns any result into error 60, which also zeroes logLikelihood through the
  // guard.
  if (run.ended) errorCode = 60;
  return 0;
}

// Counts the free parameters d of the covariance structure and returns AIC = 2d - 2 lnL, BIC = d
// ln n - 2 lnL and a third criterion 2d(ln n + 1.5) - 2 lnL. With p = 2 and g = 3, d is 11 for
// code 1, 17 for code 2, 10 for code 3 and 14 for code 4; for d = 11, n = 100 and lnL = -200, AIC
// is 422 and BIC about 450.7. Because d is static, an unlisted code reuses the previous call's
// count (0 on the first call). ln n is taken in float.
void computeInformationCriteria(std::int64_t g, double logLikelihood, std::int64_t n, std::int64_t p,
                                std::int64_t covarianceCode, double& aic, double& bic, double& third) {
  static double d = 0;
  switch (covarianceCode) {
    case 1: d = static_cast<double>(p * (p + 1) / 2 + g * p + g - 1); break;
    case 2: d = static_cast<double>(g * (p * (p + 1) / 2) + g * p + g - 1); break;
    case 3: d = static_cast<double>(g * p + g + p - 1); break;
    case 4: d = static_cast<double>(2 * g * p + g - 1); break;
    default: break;
  }
  const float logN = std::log(static_cast<float>(n));
  aic = 2.0 * d - 2.0 * logLikelihood;
  bic = d * static_cast<double>(logN) - 2.0 * logLikelihood;
  third = static_cast<double>(logN + 1.5f) * 2.0 * d - 2.0 * logLikelihood;
}

// Writes one row per g from gMin to gFinal, indexing the arrays by g - gMin; a log likelihood of
// exactly 0 marks a failed fit and prints NO VAL. With bootstrap replicates the first row has no
// ratio or P-value, and P-values print as absolute values.
void writeAnalysisSummary(MixtureRun& run, std::int64_t gMin, std::int64_t gFinal, const EmVector& logLikelihoods,
                          const EmVector& minus2LogLambda, const EmVector& pValues, const EmVector& aic,
                          const EmVector& bic) {
  std::ostream& r = run.options.mainReport;
  r << " " << '\n' << " ANALYSIS SUMMARY" << '\n' << " ~~~~~~~~~~~~~~~~" << '\n' << "  " << '\n';
  const bool bootstrap = run.options.bootstrapReplications != 0;
  if (bootstrap) {
    const std::string rule(74, '-');
    r << rule << '\n' << "| NG | Log Like | -2logLAM |    AIC   |    BIC   |  P-VAL  |" << '\n' << rule << '\n';
    for (std::int64_t ng = gMin; ng <= gFinal; ++ng) {
      const std::int64_t k = ng - gMin;
      const double l = logLikelihoods[k];
      if (l == 0.0) {
        r << " | " << ng << "| NO VAL   | NO VAL   | NO VAL   | NO VAL   | NO VAL  |" << '\n';
      } else if (k == 0) {
        r << " | " << ng << " |" << l << " | " << aic[k] << " | " << bic[k] << "  | " << '\n';
      } else {
        r << " | " << ng << " |" << l << " | " << minus2LogLambda[k] << " | " << aic[k] << "  | " << bic[k]
          << "  |" << std::fabs(pValues[k]) << '\n';
      }
      r << rule << '\n';
    }
  } else {
    const std::string rule(61, '-');
    r << rule << '\n' << "| NG | Log Like | -2logLAM |    AIC   |    BIC   |" << '\n' << rule << '\n';
    for (std::int64_t ng = gMin; ng <= gFinal; ++ng) {
      const std::int64_t k = ng - gMin;
      const double l = logLikelihoods[k];
      r << std::setw(4) << "| " << ng << std::setw(4);
      if (l == 0.0) {
        r << " | NO VAL   | NO VAL   | NO VAL   | NO VAL   | NO VAL  |" << '\n';
      } else {
        r << " | " << l << " | " << minus2LogLambda[k] << "  | " << aic[k] << " | " << bic[k] << '\n';
      }
      r << std::string(73, '-') << '\n';
    }
  }
}

// Recreates plotting.out on each call; only analysisMode 2 writes the allocation table, so other
// modes leave the file empty. A file that cannot be opened ends the run with error 19.
void writePlottingFile(MixtureRun& run, MixtureWorkspace& ws, std::int64_t gFinal, const EmIntVector& grouping) {
  (void)gFinal;
  std::ofstream& out = run.options.plotting;
  if (out.is_open()) out.close();
  out.open(run.reportPath("plotting.out"), std::ios::out | std::ios::trunc);
  if (!out) {
    endRunWithError(run, ws, 19);
    return;
  }
  out.imbue(std::locale::classic());
  if (run.options.analysisMode == 2) {
    out << "------------ALLOCATION:X-------------------------------" << '\n' << "Entity | Observations    | Group"
        << '\n';
    for (std::int64_t i = 0; i < ws.n; ++i) {
      out << i << " | ";
      for (std::int64_t j = 0; j < ws.p; ++j) out << ws.data[i][j] << " ";
      out << " | " << grouping[i] << '\n';
    }
    out << '\n';
  }
  out.close();
}

// Keeps the fitted values of the g value index k.
static void storeFit(MixtureWorkspace& ws, std::int64_t k, std::int64_t g, const ComponentSet& work,
                     const EmIntVector& grouping) {
  for (std::int64_t j = 0; j < g; ++j) {
    ws.proportionsByG[k][j] = work.proportions[j];
    for (std::int64_t a = 0; a < ws.p; ++a) {
      ws.meansByG[k][j][a] = work.means[j][a];
      for (std::int64_t b = 0; b < ws.p; ++b) ws.covariancesByG.at(k, j, a, b) = work.covariances[j][a][b];
    }
  }
  // The criteria come from the stored log likelihood, so a failed fit that left 0 still gets
  // values.
  computeInformationCriteria(g, ws.logLikelihoodByG[k], ws.n, ws.p, ws.covarianceCode, ws.aicByG[k], ws.bicByG[k],
                             ws.thirdCriterionByG[k]);
  // partitionByG holds one column per g value.
  for (std::int64_t i = 0; i < ws.n; ++i) ws.partitionByG[i][k] = grouping[i];
}

// Copies the first g components, with the full p x p covariance and inverse matrices as well as
// Nu, proportions and determinants.
void copyComponents(const ComponentSet& from, ComponentSet& to, std::int64_t g, std::int64_t p) {
  for (std::int64_t j = 0; j < g; ++j) {
    to.proportions[j] = from.proportions[j];
    to.nu[j] = from.nu[j];
    to.determinants[j] = from.determinants[j];
    for (std::int64_t a = 0; a < p; ++a) {
      to.means[j][a] = from.means[j][a];
      for (std::int64_t b = 0; b < p; ++b) {
        to.covariances[j][a][b] = from.covariances[j][a][b];
        to.inverses[j][a][b] = from.inverses[j][a][b];
      }
    }
  }
}

// Information-based standard errors of a g-component fit on the analysed sample.
static void informationStandardErrors(MixtureRun& run, MixtureWorkspace& ws, std::int64_t g, ComponentSet& params,
                                      const EmVector& weights) {
  ws.errorCode = 0;
  std::int64_t deficiency = 0;
  invertComponentCovariances(run, ws.p, g, params.covariances, params.inverses, params.determinants, ws.errorCode,
                             deficiency);
  if (ws.errorCode != 0) return;
  // A positive deficiency from the inversion sets errorCode 4 and stops before any standard error
  // is computed.
  if (deficiency > 0) {
    ws.errorCode = 4;
    return;
  }
  run.scratch.logLikelihoods[0] = 0;
  mixtureEStep(run, ws.n, ws.p, g, ws.data, params, weights, ws.posteriors, ws.knownGroups, 0, ws.errorCode);
  if (ws.errorCode > 0) return;
  computeStandardErrorsByInformation(run, ws, g, ws.data, params, ws.posteriors);
  if (ws.errorCode > 0) return;
  writeStandardErrors(run, ws.p, g, ws.seProportions, ws.seMeans, ws.seCovariances);
}

// Runs the analysis chosen by analysisMode, with values above 6 acting as 3, on the workspace
// data, then writes the summary for mode 3 and the plotting file. run.partitionValid is cleared
// first and ends true only when mode 6 succeeds and the run has not ended. Early returns on
// errorCode 6 or an ended run skip the summary and the plotting file.
int runMixtureAnalysis(MixtureRun& run, MixtureWorkspace& ws) {
  MixtureRunOptions& o = run.options;
  run.partitionValid = false;
  if (run.ended) return 0;
  const std::int64_t n = ws.n;
  const std::int64_t p = ws.p;
  EmVector weights(kMaxPoints);
  for (std::int64_t i = 0; i < n; ++i) weights[i] = 1.0;
  EmIntVector grouping(kMaxPoints);
  ComponentSet work;
  // The workspace's parameters as a component set (start values of start method 2).
  ComponentSet given;
  // given mirrors the workspace parameters for all kMaxComponents components and is the start for
  // the modes that fit from given values.
  for (std::int64_t j = 0; j < kMaxComponents; ++j) {
    given.proportions[j] = ws.proportions[j];
    given.nu[j] = ws.nu[j];
    for (std::int64_t a = 0; a < p; ++a) {
      given.means[j][a] = ws.means[j][a];
      for (std::int64_t b = 0; b < p; ++b) given.covariances[j][a][b] = ws.covariances[j][a][b];
    }
  }
  if (o.readParameters == 1) {
    std::int64_t deficiency = 0;
    // Mode 5 keeps the errorCode this leaves.
    prepareCovariances(run, p, ws.covarianceCode, ws.gMin, given, ws.errorCode, deficiency);
  }
  std::int64_t gFinal = ws.gMax;
  const std::int64_t mode = o.analysisMode > 6 ? 3 : o.analysisMode;
  switch (mode) {
    case 0: {
      // Simulation: a sample drawn from the given mixture replaces the data.
      ws.errorCode = 0;
      // The drawn sample replaces ws.data and its true components go into grouping.
      writeBootstrapSample(run, n, p, ws.gMin, given, ws.data, grouping, ws.errorCode);
      if (ws.errorCode > 0) showMixtureError(MixtureMessage::BootstrapSample);
      gFinal = ws.gMin;
      break;
    }
    case 1: {
      const std::int64_t g = ws.gMin;
      o.sampleKind = 2;
      // Skipped only when no test is asked for and seMethod is 4, whose information-based errors
      // follow below.
      if (o.bootstrapReplications > 0 || o.seMethod != 4)
        bootstrapLikelihoodRatio(run, ws, g, ws.data, given, ws.minus2LogLambdaByG[0], ws.pValueByG[0]);
      o.sampleKind = 1;
      if (o.seMethod == 4 && !run.ended) informationStandardErrors(run, ws, g, given, weights);
      gFinal = g;
      break;
    }
    case 2: {
      const std::int64_t g = ws.gMin;
      o.sampleKind = 1;
      for (std::int64_t i = 0; i < n; ++i) grouping[i] = ws.startGrouping[i];
      copyComponents(given, work, g, p);
      for (std::int64_t j = 0; j < g; ++j) work.nu[j] = ws.nuWork[j] = ws.nu[j];
      ws.errorCode = 0;
      fitMixtureForG(run, ws, g, ws.data, grouping, weights, ws.posteriors, ws.logLikelihoodByG[0], work);
      // errorCode 6 or an ended run returns at once, without storing the fit or writing the
      // plotting file.
      if (ws.errorCode == 6 || run.ended) return 0;
      storeFit(ws, 0, g, work, grouping);
      // The fit's code is saved because the standard-error steps reset ws.errorCode; it is put
      // back afterwards.
      const std::int64_t fitError = ws.errorCode;
      if (o.seMethod == 4) {
        informationStandardErrors(run, ws, g, work, weights);
      } else if (o.seReplications > 0 && fitError <= 0) {
        o.sampleKind = 2;
        bootstrapLikelihoodRatio(run, ws, g, ws.data, work, ws.minus2LogLambdaByG[0], ws.pValueByG[0]);
        o.sampleKind = 1;
      }
      if (fitError > 0) ws.errorCode = fitError;
      gFinal = g;
      break;
    }
    case 3: {
      ComponentSet previous;
      std::int64_t worstError = 0;
      bool finalFollowsCounter = false;
      // Each g starts from the grouping the previous fit left, and previous keeps the g-1 fit as
      // the smaller model of the bootstrap test.
      for (std::int64_t g = ws.gMin; g <= ws.gMax; ++g) {
        const std::int64_t k = g - ws.gMin;
        o.sampleKind = 1;
        for (std::int64_t i = 0; i < n; ++i) ws.startGrouping[i] = grouping[i];
        for (std::int64_t j = 0; j < g; ++j) {
          ws.nuWork[j] = ws.nu[j];
          work.nu[j] = ws.nu[j];
        }
        if (k > 0) {
          // The previous fit becomes the smaller model of the comparison.
          copyComponents(work, previous, g - 1, p);
          for (std::int64_t j = 0; j < g - 1; ++j) {
            ws.proportions[j] = work.proportions[j];
            for (std::int64_t a = 0; a < p; ++a) {
              ws.means[j][a] = work.means[j][a];
              for (std::int64_t b = 0; b < p; ++b) ws.covariances[j][a][b] = work.covariances[j][a][b];
            }
          }
        }
        ws.errorCode = 0;
        fitMixtureForG(run, ws, g, ws.data, grouping, weights, ws.posteriors, ws.logLikelihoodByG[k], work);
        if (ws.errorCode == 6 || run.ended) return 0;
        const std::int64_t fitError = ws.errorCode;
        worstError = std::max(worstError, fitError);
        storeFit(ws, k, g, work, grouping);
        // A comparison needs both fits.
        const bool bothFitted = k > 0 && ws.logLikelihoodByG[k] != 0.0 && ws.logLikelihoodByG[k - 1] != 0.0;
        // A missing fit zeroes the ratio and P-value so that no earlier value shows.
        if (k > 0 && !bothFitted) {
          ws.minus2LogLambdaByG[k] = 0;
          ws.pValueByG[k] = 0;
        }
        if (bothFitted) {
          // 2(lnL_g - lnL_(g-1)): log likelihoods of -120.4 for g-1 and -115.1 for g give 10.6.
          ws.minus2LogLambdaByG[k] = 2.0 * (ws.logLikelihoodByG[k] - ws.logLikelihoodByG[k - 1]);
          if (o.bootstrapReplications > 0 || o.seReplications > 0) {
            o.sampleKind = 2;
            // Tests g-1 against g from the previous fit; the P-value goes into slot k.
            bootstrapLikelihoodRatio(run, ws, g - 1, ws.data, previous, ws.minus2LogLambdaByG[k], ws.pValueByG[k]);
            o.sampleKind = 1;
            if (run.ended) return 0;
          }
        }
        if ((o.seReplications > 0 && k > 0) || o.seMethod == 4)
          writeStandardErrors(run, p, g - 1, ws.seProportions, ws.seMeans, ws.seCovariances);
        // Bootstrap standard errors of the final g: with bootstrapReplications zeroed for the
        // call, bootstrapLikelihoodRatio runs only standard-error replicates and returns before
        // any P-value, so ignored stays 0.
        if (o.seReplications > 0 && (g == gFinal || finalFollowsCounter)) {
          for (std::int64_t i = 0; i < n; ++i) ws.startGrouping[i] = grouping[i];
          const std::int64_t saved = o.bootstrapReplications;
          o.bootstrapReplications = 0;
          o.sampleKind = 2;
          double ignored = 0;
          bootstrapLikelihoodRatio(run, ws, g, ws.data, work, 0.0, ignored);
          o.bootstrapReplications = saved;
          o.sampleKind = 1;
          o.mainReport << '\n';
          writeStandardErrors(run, p, g, ws.seProportions, ws.seMeans, ws.seCovariances);
        }
        if (g == 1) {
          ws.pValueByG[0] = 0;
          ws.minus2LogLambdaByG[0] = 0;
        }
        // Once a P-value passes the level the final g follows the loop: every
        // later g counts as the final one.
        if (ws.significanceLevel > 0 && ws.pValueByG[k] > ws.significanceLevel / 100.0) {
          gFinal = g;
          finalFollowsCounter = true;
        }
      }
      ws.errorCode = std::max(ws.errorCode, worstError);
      // The summary still covers every g up to gMax.
      gFinal = ws.gMax;
      break;
    }
    case 4: {
      const std::int64_t g = ws.gMin;
      o.sampleKind = 1;
      copyComponents(given, work, g, p);
      runDiscriminantAnalysis(run, ws, g, work, weights);
      for (std::int64_t j = 0; j < g; ++j) {
        // The discriminant fit replaces the workspace parameters.
        ws.proportions[j] = work.proportions[j];
        for (std::int64_t a = 0; a < p; ++a) {
          ws.means[j][a] = work.means[j][a];
          for (std::int64_t b = 0; b < p; ++b) ws.covariances[j][a][b] = work.covariances[j][a][b];
        }
      }
      gFinal = g;
      break;
    }
    case 5: {
      // The given parameters are used as they stand: a matrix that could not be
      // inverted (or only by pseudo-inverse) makes the prediction a failure.
      const std::int64_t prepared = ws.errorCode;
      o.sampleKind = 1;
      predictNewData(run, ws, ws.gMin, given, weights);
      if (prepared > 0 && ws.errorCode <= 0) ws.errorCode = prepared;
      gFinal = ws.gMin;
      break;
    }
    case 6: {
      const std::int64_t g = ws.gMin;
      ws.errorCode = 0;
      for (std::int64_t i = 0; i < n; ++i) grouping[i] = ws.startGrouping[i];
      estimateFromGrouping(run, n, p, g, ws.data, grouping, weights, ws.covarianceCode, work, ws.knownGroups,
                           ws.errorCode);
      // The E-step runs only after a successful estimate, while the estimates are written either
      // way.
      if (ws.errorCode <= 0)
        mixtureEStep(run, n, p, g, ws.data, work, weights, ws.posteriors, ws.knownGroups, 0, ws.errorCode);
      writeComponentEstimates(run, p, g, ws.covarianceCode, work);
      if (ws.errorCode > 0) return 0;
      // The allocation is what this mode gives the caller.
      allocateByMaximumPosterior(n, g, ws.posteriors, grouping, run.scratch.allocationSums);
      for (std::int64_t i = 0; i < n; ++i) run.finalPartition[i] = grouping[i];
      run.partitionValid = true;
      gFinal = g;
      break;
    }
    default:
      break;
  }
  if (run.ended) return 0;
  if (mode == 3)
    writeAnalysisSummary(run, ws.gMin, gFinal, ws.logLikelihoodByG, ws.minus2LogLambdaByG, ws.pValueByG, ws.aicByG,
                         ws.bicByG);
  writePlottingFile(run, ws, gFinal, grouping);
  o.mainReport.flush();
  // An error or an ended run withdraws the partition that mode 6 made available.
  if (ws.errorCode > 0 || run.ended) run.partitionValid = false;
  return 0;
}

}  // namespace velto::emfit
