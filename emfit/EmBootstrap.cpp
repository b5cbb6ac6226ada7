// Bootstrap test of g against g+1, bootstrap standard errors and the
// sampling routines behind them and behind the simulation mode.
#include <cmath>
#include <iomanip>
#include <numeric>

#include "emfit/EmProgram.h"
#include "emfit/MixtureErrors.h"

namespace velto::emfit {
namespace {

// Sends everything written to the main report into another file while it lives.
class ReportRedirect {
 public:
  // Opens the named report file, truncating it, and swaps it with the main report so that every
  // later write to run.options.mainReport lands in the new file. If the open fails, the error is
  // shown, the stream state is cleared and active_ stays false, so output keeps going to the main
  // report and the destructor has nothing to undo.
  ReportRedirect(MixtureRun& run, const std::string& name) : run_(run) {
    file_.open(run.reportPath(name), std::ios::out | std::ios::trunc);
    if (!file_) {
      showMixtureError(MixtureMessage::OutputFile);
      file_.clear();
      return;  // writes go on to the main report
    }
    // The classic locale and the main report's precision make the redirected numbers print the way
    // the main report would print them.
    file_.imbue(std::locale::classic());
    file_.precision(run.options.mainReport.precision());
    // After the swap file_ holds the main report until the destructor swaps it back.
    std::swap(run_.options.mainReport, file_);
    active_ = true;
  }
  // Swaps the main report back; the redirect file is then closed when file_ is destroyed.
  // Redirects nested in one scope therefore unwind in reverse order, each restoring the stream it
  // replaced.
  ~ReportRedirect() {
    if (active_) std::swap(run_.options.mainReport, file_);
  }
  // A copy would swap the streams back a second time in its own destructor.
  ReportRedirect(const ReportRedirect&) = delete;
  ReportRedirect& operator=(const ReportRedirect&) = delete;

 private:
  MixtureRun& run_;
  std::ofstream file_;
  // True only when the swap took place.
  bool active_ = false;
};

// Estimates of one replicate for the standard errors.
struct ReplicateEstimates {
  // Flattened layout: mean (k, a) sits at k*p + a and covariance (k, a, c) at (k*p + a)*p + c,
  // filled only for c <= a; for p = 3, entry (1, 2, 0) is at index 15.
  std::vector<double> proportions, means, covariances;  // g; g x p; g x p x p (lower triangle used)
};

}  // namespace

// Writes one fixed-width line per test replicate, and the stream keeps precision 3 after the call.
// A statistic of zero or below gets the problem marker.
void writeReplicateLine(std::ostream& out, std::int64_t replicate, double logLikelihoodG, double logLikelihoodG1,
                        double statistic) {
  out << std::setw(4) << replicate << std::setprecision(3) << std::setw(15) << logLikelihoodG << std::setw(15)
      << logLikelihoodG1 << std::setw(15) << statistic;
  if (statistic <= 0) out << "  <Problem";
  out << '\n';
}

// Returns the positions of values ordered from largest to smallest value, leaving values
// untouched, by a Shell sort of an index array whose inner pass swaps while the later entry is
// strictly larger. The gaps start at the largest power of two not above the size, minus one half,
// and halve each round; for 10 values the steps are 7, 3 and 1. The step-1 round is a plain
// insertion sort, so the order is complete whatever the earlier steps did. Empty and one-element
// inputs skip the loop.
std::vector<std::int64_t> shellSortIndices(const std::vector<double>& values) {
  std::vector<std::int64_t> index(values.size());
  std::iota(index.begin(), index.end(), 0);
  const auto b = static_cast<std::int64_t>(values.size());
  double gap = 1;
  while (gap * 2 <= static_cast<double>(b)) gap *= 2;
  gap -= 0.5;
  while (gap >= 0.6) {
    // A gap below 1 still sorts with step 1; truncation turns 7.5 into 7.
    const auto step = static_cast<std::int64_t>(gap < 1 ? 1 : gap);
    for (std::int64_t i = step; i < b; ++i)
      for (std::int64_t j = i; j >= step && values[static_cast<std::size_t>(index[static_cast<std::size_t>(j)])] >
                                                values[static_cast<std::size_t>(index[static_cast<std::size_t>(j - step)])];
           j -= step)
        std::swap(index[static_cast<std::size_t>(j)], index[static_cast<std::size_t>(j - step)]);
    // After the unit-step pass the order is final, so the loop ends here.
    if (step == 1) break;
    gap /= 2;
    if (gap > 0.6 && gap < 1) gap = 1;
  }
  return index;
}

// Draws how many of the n points come from each component: each uniform draw goes to the first
// component whose running sum of proportions reaches it. With proportions 0.2, 0.5 and 0.3 the
// sums are 0.2, 0.7 and 1.0, so a draw of 0.65 counts for component 1. Any component left with
// fewer than two points sets errorCode to 23; the code is never cleared here, so callers zero it
// first. The return value is always 0.
int drawComponentCounts(MixtureRun& run, std::int64_t n, std::int64_t g, const EmVector& proportions,
                        std::vector<std::int64_t>& counts, std::int64_t& errorCode) {
  counts.assign(static_cast<std::size_t>(g), 0);
  std::vector<double> cumulative(static_cast<std::size_t>(g));
  double c = 0;
  for (std::int64_t k = 0; k < g; ++k) cumulative[static_cast<std::size_t>(k)] = c += proportions[k];
  for (std::int64_t i = 0; i < n; ++i) {
    const double u = drawUniform(run);
    std::int64_t chosen = g - 1;  // a draw above the last cumulative value goes to the last component
    for (std::int64_t k = 0; k < g; ++k)
      if (u <= cumulative[static_cast<std::size_t>(k)]) {
        chosen = k;
        break;
      }
    ++counts[static_cast<std::size_t>(chosen)];
  }
  for (std::int64_t k = 0; k < g; ++k)
    if (counts[static_cast<std::size_t>(k)] < 2) errorCode = 23;
  return 0;
}

// Writes count points drawn from a normal distribution with component k's mean and covariance into
// rows first to first+count-1 of out. It builds the lower Cholesky factor L of the covariance,
// reading only entries whose column index is not above the row index, then sets each point to the
// mean plus L times a vector of standard normal deviates. For covariance [[4, 2], [2, 5]], L has
// rows (2, 0) and (1, 2), so a point is (mean0 + 2 z0, mean1 + z0 + 2 z1). The return value is
// always 0.
int generateParametricSample(MixtureRun& run, std::int64_t count, std::int64_t p, std::int64_t k,
                             const ComponentSet& params, EmMatrix& out, std::int64_t first) {
  // Starts zeroed, so the part above the diagonal stays zero and the product below runs j only up
  // to i.
  EmMatrix l(p, p);
  for (std::int64_t i = 0; i < p; ++i) {
    for (std::int64_t j = 0; j < i; ++j) {
      double s = params.covariances[k][i][j];
      for (std::int64_t m = 0; m < j; ++m) s -= l[i][m] * l[j][m];
      // A zero pivot from an earlier row gives a zero entry here instead of a division by zero.
      l[i][j] = l[j][j] > 0 ? s / l[j][j] : 0.0;
    }
    double s = params.covariances[k][i][i];
    for (std::int64_t m = 0; m < i; ++m) s -= l[i][m] * l[i][m];
    l[i][i] = s > 0 ? std::sqrt(s) : 0.0;  // a non-positive pivot draws no spread in that direction
  }
  std::vector<double> z(static_cast<std::size_t>(p));
  // Passed to every normalDeviate call of this sample; it starts at 0 on each call of this
  // function.
  double last = 0;
  for (std::int64_t point = 0; point < count; ++point) {
    for (std::int64_t j = 0; j < p; ++j) normalDeviate(run, z[static_cast<std::size_t>(j)], last);
    for (std::int64_t i = 0; i < p; ++i) {
      double x = params.means[k][i];
      for (std::int64_t j = 0; j <= i; ++j) x += l[i][j] * z[static_cast<std::size_t>(j)];
      out[first + point][i] = x;
    }
  }
  return 0;
}

// Draws a parametric sample of n points from the g components in params: component counts first,
// then each component's points as one consecutive block, so rows come grouped by component and
// trueGroups holds each row's source component. The sample is then listed in the main report,
// plainly in simulation mode (analysisMode 0) and otherwise with captions unless spaceSaving is 2.
int writeBootstrapSample(MixtureRun& run, std::int64_t n, std::int64_t p, std::int64_t g, const ComponentSet& params,
                         EmMatrix& sample, EmIntVector& trueGroups, std::int64_t& errorCode) {
  std::vector<std::int64_t> counts;
  drawComponentCounts(run, n, g, params.proportions, counts, errorCode);
  // A component with fewer than two points (code 23) stops here, leaving sample, trueGroups and
  // the report as they were.
  if (errorCode > 0) return 0;
  std::int64_t row = 0;
  for (std::int64_t k = 0; k < g; ++k) {
    const std::int64_t count = counts[static_cast<std::size_t>(k)];
    generateParametricSample(run, count, p, k, params, sample, row);
    for (std::int64_t i = 0; i < count; ++i) trueGroups[row + i] = k;
    row += count;
  }
  std::ostream& r = run.options.mainReport;
  if (run.options.analysisMode == 0) {
    for (std::int64_t i = 0; i < n; ++i) {
      r << "  ";
      for (std::int64_t j = 0; j < p; ++j) r << sample[i][j] << " ";
      r << '\n';
    }
    r << '\n';
    for (std::int64_t i = 0; i < n; ++i) r << trueGroups[i] << '\0';
    r << '\n';
  } else if (run.options.spaceSaving != 2) {
    r << "   Bootstrap sample from last replicate" << '\n' << "     using parametric sampling" << '\n'
      << "       DATA-" << '\n';
    for (std::int64_t i = 0; i < n; ++i) {
      r << '\n';
      for (std::int64_t j = 0; j < p; ++j) r << sample[i][j] << " ";
      r << '\n';
    }
    r << "                  True Partition of Sample" << '\n' << '\n';
    for (std::int64_t i = 0; i < n; ++i) r << trueGroups[i] << " ";
    r << '\n';
  }
  return 0;
}

// Adds one to the weight of a uniformly chosen point n times, so each weight counts how often its
// point was drawn and the weights sum to n; the caller must have zeroed them. The index is the
// draw scaled by n and truncated: with n = 4 a draw of 0.99 picks point 3. The listing numbers
// points from 0.
int resampleWithReplacement(MixtureRun& run, std::int64_t n, EmVector& weights) {
  for (std::int64_t i = 0; i < n; ++i) {
    auto index = static_cast<std::int64_t>(static_cast<double>(n) * drawUniform(run));
    // Keeps a draw that scales to exactly n inside the range.
    if (index > n - 1) index = n - 1;
    weights[index] += 1.0;
  }
  if (run.options.spaceSaving != 2) {
    std::ostream& r = run.options.mainReport;
    r << "   Bootstrap sample from last replicate" << '\n' << "     using sampling with replacement" << '\n'
      << "    Index   Weight" << '\n';
    for (std::int64_t i = 0; i < n; ++i) r << i << " " << weights[i] << '\n';
  }
  return 0;
}

// Gives every point a random weight from the log of one minus a uniform draw, then rescales all
// weights so that they sum to n. All logs are zero or negative, so the sum shares their sign and
// the rescaled weights are not negative; logs of -0.5 and -1.5 with n = 2 give weights 0.5 and
// 1.5. The listing numbers points from 1.
int resampleWeightedLikelihood(MixtureRun& run, std::int64_t n, EmVector& weights) {
  double sum = 0;
  for (std::int64_t i = 0; i < n; ++i) {
    // ln(1 - u) stays finite since u < 1; ln(u) would fail at u = 0.
    weights[i] = std::log(1.0 - static_cast<double>(drawUniform(run)));
    sum += weights[i];
  }
  // A sum of zero, reached only when every draw was 0, gives equal weights of 1 instead of a
  // division by zero.
  for (std::int64_t i = 0; i < n; ++i) weights[i] = sum != 0.0 ? static_cast<double>(n) * weights[i] / sum : 1.0;
  if (run.options.spaceSaving != 2) {
    std::ostream& r = run.options.mainReport;
    r << "   Bootstrap sample from last replicate" << '\n' << "     using weighted likelihood approach" << '\n'
      << "    Index   Weight" << '\n';
    for (std::int64_t i = 0; i < n; ++i) r << i + 1 << " " << weights[i] << '\n';
  }
  return 0;
}

// Makes one bootstrap replicate according to seMethod: method 1 reweights by resampling with
// replacement, method 2 by random likelihood weights, and any other value draws a new parametric
// sample into sample with unit weights. Methods 1 and 2 leave sample untouched, so the caller must
// put the data there. errorCode is reset first and is set only by the parametric draw.
int generateBootstrapSample(MixtureRun& run, std::int64_t n, std::int64_t p, std::int64_t g, const ComponentSet& params,
                            EmMatrix& sample, EmVector& weights, EmIntVector& trueGroups, std::int64_t& errorCode) {
  errorCode = 0;
  // Zeroing is needed because resampling with replacement only adds to the weights.
  for (std::int64_t i = 0; i < n; ++i) weights[i] = 0.0;
  switch (run.options.seMethod) {
    case 1: resampleWithReplacement(run, n, weights); break;
    case 2: resampleWeightedLikelihood(run, n, weights); break;
    default:
      writeBootstrapSample(run, n, p, g, params, sample, trueGroups, errorCode);
      for (std::int64_t i = 0; i < n; ++i) weights[i] = 1.0;
      break;
  }
  if (run.options.spaceSaving == 2)
    run.options.mainReport << "*************************************" << '\n'
                           << "* The Bootstrap Sample has NOT been *" << '\n'
                           << "* written since the space efficient *" << '\n'
                           << "* option has been chosen           *" << '\n'
                           << "*************************************" << '\n';
  return 0;
}

// Runs the bootstrap replicates for one number of components g and fills record. Each replicate
// may run a standard-error branch, which refits g components to a reweighted or redrawn sample and
// keeps the estimates, and a test branch, which fits g and g+1 components to a parametric sample
// and stores their likelihood ratio statistic. The replicates' estimates are listed in the
// bootStrap file, and at the end the standard errors are the spreads of the successful replicates'
// estimates, written into ws. The return value is always 0.
int runBootstrapStandardErrors(MixtureRun& run, MixtureWorkspace& ws, std::int64_t g, const EmMatrix& data,
                               const ComponentSet& current, std::int64_t replicates, BootstrapRecord& record) {
  MixtureRunOptions& o = run.options;
  const std::int64_t n = ws.n, p = ws.p;
  std::int64_t& errorCode = ws.errorCode;
  const auto b = static_cast<std::size_t>(replicates > 0 ? replicates : 0);  // a typed negative count runs none
  record.status.assign(b, 0);
  record.logLikelihoodG.assign(b, 0.0);
  record.logLikelihoodG1.assign(b, 0.0);
  record.statistic.assign(b, 0.0);
  record.problem.assign(b, 0.0);
  // g+1 determinants per replicate leave room for the larger model of the test.
  record.determinants.assign(b, std::vector<double>(static_cast<std::size_t>(g + 1), 0.0));
  ComponentSet fitted;
  copyComponents(current, fitted, g, p);
  EmMatrix currentPosteriors(n, g);
  EmIntVector currentAllocation(kMaxPoints);
  EmVector weights(kMaxPoints);
  // For seMethod 1 to 3 every replicate fit starts from the posteriors and the maximum-posterior
  // allocation of the current solution on the original data, computed once here.
  const bool resampling = o.seMethod == 1 || o.seMethod == 2 || o.seMethod == 3;
  if (resampling) {
    std::int64_t deficiency = 0;
    invertComponentCovariances(run, p, g, fitted.covariances, fitted.inverses, fitted.determinants, errorCode,
                               deficiency);
    if (errorCode > 0) {
      o.mainReport << " Problem inverting covariance matrix" << '\n'
                   << " from current solution to calculate" << '\n'
                   << " standard errors." << '\n';
      // Returns with errorCode still positive and every replicate record zeroed.
      return 0;
    }
    errorCode = 0;
    weights.fill(1.0);
    mixtureEStep(run, n, p, g, data, fitted, weights, currentPosteriors, ws.knownGroups, 0, errorCode);
    allocateByMaximumPosterior(n, g, currentPosteriors, currentAllocation, run.scratch.allocationSums);
  }
  std::vector<ReplicateEstimates> estimates(b);
  std::vector<bool> estimated(b, false);
  EmMatrix sample(n, p);
  EmIntVector trueGroups(kMaxPoints), grouping(kMaxPoints);
  EmMatrix startPosteriors(n, g + 1);
  const std::int64_t savedKind = o.sampleKind;
  // Copies the proportions, the means and the lower triangle of the covariances of a replicate fit
  // into the flat layout of ReplicateEstimates.
  auto keepEstimates = [&](std::size_t i, const ComponentSet& fit) {
    ReplicateEstimates& e = estimates[i];
    e.proportions.assign(static_cast<std::size_t>(g), 0.0);
    e.means.assign(static_cast<std::size_t>(g * p), 0.0);
    e.covariances.assign(static_cast<std::size_t>(g * p * p), 0.0);
    for (std::int64_t k = 0; k < g; ++k) {
      e.proportions[static_cast<std::size_t>(k)] = fit.proportions[k];
      for (std::int64_t a = 0; a < p; ++a) {
        e.means[static_cast<std::size_t>(k * p + a)] = fit.means[k][a];
        for (std::int64_t c = 0; c <= a; ++c)
          e.covariances[static_cast<std::size_t>((k * p + a) * p + c)] = fit.covariances[k][a][c];
      }
    }
  };
  for (std::size_t i = 0; i < b; ++i) {
    record.status[i] = 0;
    errorCode = 0;
    // The sample is reset to the data each replicate, since an earlier parametric draw may have
    // overwritten it and the reweighting methods use the data rows as they are.
    if (resampling)
      for (std::int64_t r = 0; r < n; ++r)
        for (std::int64_t c = 0; c < p; ++c) sample[r][c] = data[r][c];
    // The standard-error branch runs unless test replicates are requested while seMethod is 0 or
    // 4; with seMethod 0 the test branch's fit of g then supplies the estimates.
    if ((o.seMethod != 0 && o.seMethod != 4) || o.bootstrapReplications == 0) {
      {
        // The scope closes the sample file before the fit opens its own redirect, so the main
        // report is restored between them.
        ReportRedirect to(run, "SEsamp.out");
        generateBootstrapSample(run, n, p, g, fitted, sample, weights, trueGroups, errorCode);
      }
      // seMethod 0 starts the fit from the fitted parameters (sampleKind 3) rather than from
      // posteriors, so startPosteriors is not refreshed.
      if (o.seMethod != 0)
        for (std::int64_t r = 0; r < n; ++r)
          for (std::int64_t c = 0; c < g; ++c) startPosteriors[r][c] = currentPosteriors[r][c];
      record.problem[i] = static_cast<double>(errorCode);
      if (errorCode == 0) {
        ReportRedirect to(run, "respSe.out");
        for (std::int64_t r = 0; r < n; ++r) grouping[r] = currentAllocation[r];
        ComponentSet fit;
        copyComponents(fitted, fit, g, p);
        // sampleKind 2 makes fitMixtureForG start with an M-step on startPosteriors, and 3 makes
        // it start from the parameters in fit; the saved value is restored below.
        o.sampleKind = o.seMethod != 0 ? 2 : 3;
        fitMixtureForG(run, ws, g, sample, grouping, weights, startPosteriors, record.logLikelihoodG[i], fit);
        record.problem[i] = static_cast<double>(errorCode);
        keepEstimates(i, fit);
        // Estimates are kept even after a failed fit, but only replicates marked here enter the
        // standard errors.
        estimated[i] = errorCode <= 0;
        for (std::int64_t k = 0; k < g; ++k) record.determinants[i][static_cast<std::size_t>(k)] = fit.determinants[k];
      }
      o.sampleKind = savedKind;
    }
    if (o.bootstrapReplications > 0) {
      // Test branch: fit g and g+1 components to a sample drawn from the g-component fit.
      auto fail = [&](int status, std::uint32_t position, bool both) {
        record.status[i] = status;
        record.logLikelihoodG1[i] = 0;
        if (both) record.logLikelihoodG[i] = 0;
        record.statistic[i] = 0;
        if (o.spaceSaving != 2) showMixtureError(position);
      };
      // When these replicates also give the standard errors, or seMethod is 4, o.aitken is negated
      // for the fit of g and restored right after it.
      const bool flipAitken = o.seReplications == 0 || o.seMethod == 4;
      {
        ReportRedirect to(run, "bsamp.out");
        generateBootstrapSample(run, n, p, g, fitted, sample, weights, trueGroups, errorCode);
      }
      if (errorCode > 0) {
        fail(4, 13, true);
      } else {
        ComponentSet small;
        copyComponents(fitted, small, g, p);
        {
          ReportRedirect to(run, "respH0.out");
          o.sampleKind = 3;
          if (flipAitken) o.aitken = -o.aitken;
          fitMixtureForG(run, ws, g, sample, grouping, weights, startPosteriors, record.logLikelihoodG[i], small);
          if (flipAitken) o.aitken = -o.aitken;
        }
        if (errorCode > 0) {
          fail(5, 13, true);
        } else {
          // With seMethod 0 the standard-error branch did not run, so this fit of g supplies the
          // replicate's estimates.
          if (o.seReplications > 0 && o.seMethod == 0) {
            keepEstimates(i, small);
            estimated[i] = true;
          }
          for (std::int64_t k = 0; k < g; ++k) record.determinants[i][static_cast<std::size_t>(k)] = small.determinants[k];
          ReportRedirect to(run, "respH1.out");
          // o.aitken is negated for the search and fit of g+1, and negated back on both the
          // failure and the success path.
          o.aitken = -o.aitken;
          ComponentSet large;
          const std::int64_t seeds[3] = {run.seedX, run.seedY, run.seedZ};
          o.sampleKind = 2;
          // Finds a start with g+1 components on the same sample, leaving its posteriors in
          // startPosteriors, which has g+1 columns for this.
          searchInitialGrouping(run, n, p, g + 1, ws.covarianceCode, sample, startPosteriors, weights, ws.emControl,
                                large.nu, ws.knownGroups, seeds, errorCode);
          if (errorCode > 0) {
            o.aitken = -o.aitken;
            fail(6, 16, false);
          } else {
            if (o.spaceSaving != 2) {
              EmIntVector start(n);
              allocateByMaximumPosterior(n, g + 1, startPosteriors, start, run.scratch.allocationSums);
              o.mainReport << "  Start found" << '\n' << '\n';
              for (std::int64_t r = 0; r < n; ++r) o.mainReport << start[r] << " " << '\0';
              o.mainReport << '\n';
            }
            fitMixtureForG(run, ws, g + 1, sample, grouping, weights, startPosteriors, record.logLikelihoodG1[i],
                           large);
            o.aitken = -o.aitken;
            if (errorCode > 0) {
              fail(7, 13, false);
            } else {
              for (std::int64_t k = 0; k <= g; ++k)
                record.determinants[i][static_cast<std::size_t>(k)] = large.determinants[k];
              // Likelihood ratio statistic: log likelihoods of -120.4 with g and -115.1 with g+1
              // give 10.6.
              record.statistic[i] = -2.0 * (record.logLikelihoodG[i] - record.logLikelihoodG1[i]);
              if (o.spaceSaving != 2 && run.bootstrapTestReport) {
                std::ostream& t = *run.bootstrapTestReport;
                writeReplicateLine(t, static_cast<std::int64_t>(i), record.logLikelihoodG[i], record.logLikelihoodG1[i],
                                   record.statistic[i]);
                for (double d : record.determinants[i]) t << d << " ";
                t << '\n';
              }
            }
          }
        }
      }
      o.sampleKind = savedKind;
      // The test status overrides any code the standard-error branch stored for this replicate.
      record.problem[i] = static_cast<double>(record.status[i]);
    }
    if (o.seReplications > 0 && o.seMethod != 4 && o.bootStrap.is_open()) {
      std::ostream& s = o.bootStrap;
      const ReplicateEstimates& e = estimates[i];
      s << "              SIMULATION " << i;
      if (record.problem[i] != 0) s << " Problem code:" << record.problem[i];
      s << '\n';
      // A replicate whose sample could not be drawn has no estimates to list.
      if (e.proportions.empty()) continue;
      for (std::int64_t k = 0; k < g; ++k) {
        s << "U grp" << k;
        for (std::int64_t a = 0; a < p; ++a) s << " " << e.means[static_cast<std::size_t>(k * p + a)];
        s << '\n' << "Covariance" << k << '\n';
        for (std::int64_t a = 0; a < p; ++a)
          for (std::int64_t c = 0; c <= a; ++c) s << e.covariances[static_cast<std::size_t>((k * p + a) * p + c)] << " ";
      }
      // Only the first g-1 proportions are listed, and only for more than two components.
      if (g > 2) {
        s << "Mix proportions= " << '\n';
        for (std::int64_t k = 0; k + 1 < g; ++k) s << e.proportions[static_cast<std::size_t>(k)] << " ";
      }
    }
  }
  // Replicate failures end here: the caller sees errorCode 0 from this point, while the early
  // return above leaves the inversion error.
  errorCode = 0;
  if (o.seReplications > 0 && o.seMethod != 4) {
    // Only replicates whose fit succeeded enter the standard errors.
    std::vector<std::size_t> used;
    for (std::size_t i = 0; i < b; ++i)
      if (estimated[i]) used.push_back(i);
    o.mainReport << "  Standard errors from " << used.size() << " successful replicates of " << b << '\n';
    // With fewer than two successful replicates the count-1 divisor would be zero, so the earlier
    // standard errors in ws stay as they were.
    if (used.size() < 2) return 0;
    const double count = static_cast<double>(used.size());
    for (std::int64_t k = 0; k < g; ++k) {
      // Sample standard deviation, divisor count-1, of one picked estimate over the used
      // replicates; values 1 and 3 give mean 2, squares 2 and a result of about 1.414.
      auto se = [&](auto pick) {
        double mean = 0;
        for (std::size_t i : used) mean += pick(estimates[i]) / count;
        double squares = 0;
        for (std::size_t i : used) squares += (pick(estimates[i]) - mean) * (pick(estimates[i]) - mean);
        return std::sqrt(squares / (count - 1.0));
      };
      ws.seProportions[k] = se([&](const ReplicateEstimates& e) { return e.proportions[static_cast<std::size_t>(k)]; });
      for (std::int64_t a = 0; a < p; ++a) {
        ws.seMeans[k][a] = se([&](const ReplicateEstimates& e) { return e.means[static_cast<std::size_t>(k * p + a)]; });
        for (std::int64_t c = 0; c <= a; ++c)
          ws.seCovariances[k][a][c] =
              se([&](const ReplicateEstimates& e) { return e.covariances[static_cast<std::size_t>((k * p + a) * p + c)]; });
      }
    }
  }
  return 0;
}

// Bootstrap test of g against g+1 components and bootstrap standard errors for g. It opens the
// test report boot<g>vs<g+1>.out unless analysisMode is 1, which writes to stardErr instead, runs
// the replicates and writes any standard errors. It then sets pValue from how many successful
// replicates reach the observed statistic, listing the replicates from the largest statistic down.
// pValue is left unchanged when there is no test or there are fewer than two replicates.
int bootstrapLikelihoodRatio(MixtureRun& run, MixtureWorkspace& ws, std::int64_t g, const EmMatrix& data,
                             const ComponentSet& current, double observed, double& pValue) {
  MixtureRunOptions& o = run.options;
  std::ofstream testFile;
  const bool testing = o.analysisMode != 1 && o.bootstrapReplications > 0;
  if (testing) {
    const std::string name = "boot" + std::to_string(g) + "vs" + std::to_string(g + 1) + ".out";
    testFile.open(run.reportPath(name), std::ios::out | std::ios::trunc);
    if (!testFile) {
      // A test report that cannot be opened ends the run with error 19.
      endRunWithError(run, ws, 19);
      return 0;
    }
    testFile.imbue(std::locale::classic());
  }
  // Standard-error replicates, when asked for, set the count for the test as well.
  const std::int64_t replicates = o.seReplications > 0 ? o.seReplications : o.bootstrapReplications;
  BootstrapRecord record;
  {
    // The replicates write their lines to the test report while it exists.
    struct Detach {
      std::ostream*& report;
      ~Detach() { report = nullptr; }
    } detach{run.bootstrapTestReport};
    if (o.bootstrapReplications > 0)
      run.bootstrapTestReport = o.analysisMode == 1 ? static_cast<std::ostream*>(&o.stardErr) : &testFile;
    runBootstrapStandardErrors(run, ws, g, data, current, replicates, record);
  }
  if (ws.errorCode == 12) showMixtureError(MixtureMessage::RandomGenerator);
  if (o.seReplications > 0 && o.seMethod != 4) {
    if (replicates < 2)
      showMixtureError(MixtureMessage::Unspecified);
    else
      writeStandardErrors(run, ws.p, g, ws.seProportions, ws.seMeans, ws.seCovariances);
  }
  // No test, or fewer than two replicates, gives no P-value.
  if (o.bootstrapReplications == 0 || replicates < 2) return 0;
  std::ostream& report = o.analysisMode == 1 ? static_cast<std::ostream&>(o.stardErr) : testFile;
  if (o.analysisMode == 1) report << " " << '\n';
  if (o.bootstrapReplications > 0) {
    MixtureWorkspace pair;
    pair.gMin = g;
    pair.gMax = g + 1;
    pair.covarianceCode = ws.covarianceCode;
    writeRunHeader(run, pair, report);
  }
  // Failed replicates take no part: P = (k + 1) / (B_ok + 1), k the successful
  // replicates whose statistic reaches the observed one.
  std::int64_t successful = 0;
  for (int status : record.status) successful += status == 0;
  // Indices of the statistics from largest to smallest, so the count of replicates reaching the
  // observed value grows as the list is walked.
  const auto order = shellSortIndices(record.statistic);
  const float denominator = static_cast<float>(successful + 1);
  std::int64_t reached = 0;
  // With 19 successful replicates of which 3 reach the observed value, pValue ends at (3 + 1) / 20
  // = 0.2, printed as 20 on the line of the third; with none reaching it, it stays 1/20. The
  // arithmetic is done in float.
  pValue = 1.0f / denominator;
  report << std::setprecision(3);
  for (std::int64_t index : order) {
    const auto i = static_cast<std::size_t>(index);
    if (record.status[i] == 0 && record.statistic[i] >= observed) {
      ++reached;
      pValue = static_cast<float>(reached + 1) / denominator;
    }
    // The listing is skipped only under space saving outside analysisMode 1.
    if (!(o.spaceSaving == 2 && o.analysisMode != 1)) {
      // A failed replicate, or one with a statistic of zero or below, gets a message instead of a
      // line.
      if (record.status[i] == 0 && record.statistic[i] > 0)
        report << std::setw(4) << index << "    " << std::setw(15) << record.logLikelihoodG[i] << std::setw(15)
               << record.logLikelihoodG1[i] << std::setw(15) << record.statistic[i] << '\n'
               << 100.0 * pValue << '\n';
      else
        showMixtureError(MixtureMessage::BootstrapSample);
    }
  }
  // Determinants follow in the same order, g+1 per replicate.
  for (std::int64_t index : order) {
    for (double d : record.determinants[static_cast<std::size_t>(index)]) report << d << " ";
    report << '\n';
  }
  report << "  Successful replicates: " << successful << " of " << replicates << '\n';
  return 0;
}

}  // namespace velto::emfit
