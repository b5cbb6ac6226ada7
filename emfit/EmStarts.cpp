// Initial-grouping search: hierarchical, random and k-means starts.
#include <cmath>
#include <iomanip>
#include <sstream>

#include "emfit/EmProgram.h"

namespace velto::emfit {
namespace {

// Number of per-start slots kept in SearchState; once more starts than this have run, each later
// start reuses the last slot, so only the first ones stay listed.
constexpr std::int64_t kStartCapacity = 20;

// Report captions indexed by the hierarchical method code 0 to 6, the same code
// hierarchicalClustering switches on; the padding lines them up in the report.
const char* const kMethodNames[7] = {"NEAREST NEIGHBOR ", "FARTHEST NEIGHBOR", "GROUP AVERAGE    ",
                                     "MEDIAN            ", "CENTROID          ", "FLEXIBLE SORTING  ",
                                     "INCREMENTAL SUM SQ"};
// Captions indexed by the scaling code: 0 clusters the raw values, 1 first divides each variable
// by its standard deviation.
const char* const kScalingNames[2] = {"UNSTANDARDIZED", "STANDARDIZED  "};

// State shared by all three start families during one search: per-slot likelihoods and status,
// plus the best successful fit seen so far.
struct SearchState {
  // Log likelihood stored per slot; zero when the start failed.
  double values[kStartCapacity] = {};
  // 0 for a usable start, -1 for one that failed; only a start whose status is still 0 can become
  // the best.
  double status[kStartCapacity] = {};
  // Slot of the current start; each family increments it before fitting, so the first start of the
  // whole search uses slot 0.
  std::int64_t lastIndex = -1;
  double bestValue = 0;
  // Stays -1 until some start succeeds; searchInitialGrouping reports error 31 if it is still -1
  // after all starts.
  int bestFlag = -1;
  // Nu values of the best start, copied into the caller's nu once the search ends.
  EmVector bestNu{kMaxComponents};
  // Caption of the start whose value last matched the best value, printed in the final summary.
  std::string bestName;
  // Collects the closing summary text, which is written to the main report in one piece at the
  // end.
  std::ostringstream buffer;
};

// Bundles the search inputs and outputs so each start family takes one object; posteriors, nu and
// errorCode refer to the caller's storage.
struct StartContext {
  MixtureRun& run;
  std::int64_t n, p, g, covarianceCode;
  const EmMatrix& data;
  EmMatrix& posteriors;
  const EmVector& weights;
  const EmVector& emControl;
  EmVector& nu;
  const EmIntVector& knownGroups;
  SearchState& state;
  std::int64_t& errorCode;
};

// Fits EM from one start's labels; returns the stored value of the start.
double fitFromStartGrouping(StartContext& c, EmIntVector& labels) {
  MixtureRun& run = c.run;
  std::ostream& r = run.options.mainReport;
  SearchState& st = c.state;
  double lastSmall = 0;
  // Groups with p or fewer points are topped up from larger groups first, so the estimation below
  // gets enough points per group; lastSmall receives the index of the last group found small.
  if (regroupSmallGroups(run, c.g, c.n, c.p, labels, lastSmall)) {
    r << "  This grouping has too few points in group " << lastSmall << '\n'
      << "  points will be re-allocated from another group" << '\n';
    if (run.options.spaceSaving == 0) {
      r << "  New grouping is:" << '\n';
      for (std::int64_t i = 0; i < c.n; ++i) r << labels[i] << " ";
      r << '\n';
    }
  }
  // The lists hold the first entries and then keep overwriting the last one.
  if (st.lastIndex >= kStartCapacity) st.lastIndex = kStartCapacity - 1;
  const std::int64_t slot = st.lastIndex;
  st.status[slot] = 0;
  ComponentSet params;
  EmMatrix startPosteriors(c.n, c.g);
  // Reset so a code left by an earlier start cannot count as a failure of this one.
  c.errorCode = 0;
  // Shared failure path: the slot keeps a zero value and a -1 status, and the start's stored value
  // (zero) is returned.
  auto inversionReport = [&] {
    st.values[slot] = 0;
    st.status[slot] = -1;
    r << "   Problem with Inversion." << '\n' << "   CODE " << c.errorCode << '\n'
      << "   Log likelihood set to Zero" << '\n';
  };
  // Estimates initial means, covariances and nu for each group from the hard labels; a non-zero
  // code here means a covariance step failed.
  estimateFromGrouping(run, c.n, c.p, c.g, c.data, labels, c.weights, c.covarianceCode, params, c.knownGroups,
                       c.errorCode);
  if (c.errorCode != 0) {
    inversionReport();
    return st.values[slot];
  }
  run.options.fitStage = 2;
  // In nu mode 4, nu is estimated by moments from a 0/1 membership matrix built from the labels; a
  // label outside 0..g-1, such as -1 from a partial random start, leaves that row all zero.
  // Otherwise the caller's nu is copied for every group.
  if (run.options.nuMode == 4) {
    EmMatrix indicator(c.n, c.g);
    for (std::int64_t i = 0; i < c.n; ++i)
      if (labels[i] >= 0 && labels[i] < c.g) indicator[i][labels[i]] = 1.0;
    c.errorCode = momentEstimateOfNu(c.n, c.p, c.g, c.data, params.means, params.covariances, indicator, params.nu);
    // Only positive codes abort the start; zero or negative codes let EM run.
    if (c.errorCode > 0) {
      inversionReport();
      return st.values[slot];
    }
  } else {
    for (std::int64_t j = 0; j < c.g; ++j) params.nu[j] = c.nu[j];
  }
  double value = 0;
  // EM refines params from this start; value receives the final log likelihood and startPosteriors
  // the membership probabilities of every point.
  runEmAlgorithm(run, c.n, c.p, c.g, c.data, params, c.covarianceCode, c.errorCode, value, labels, c.weights,
                 startPosteriors, c.knownGroups, c.emControl);
  st.values[slot] = value;
  // Codes 2 and 5 drop the start: its value is forced to zero, its status to -1, and 0 is
  // returned.
  if (c.errorCode == 2 || c.errorCode == 5) {
    r << "  No solution found" << '\n' << "  This start will be ignored" << '\n' << "  Log Like set to Zero" << '\n';
    st.values[slot] = 0;
    st.status[slot] = -1;
    return 0;
  }
  if (c.errorCode == 1) {
    inversionReport();
    return st.values[slot];
  }
  // Any other positive code is reported as 2 to the caller, and the start is barred from being
  // best, although its likelihood stays in the slot.
  if (c.errorCode > 0) {
    c.errorCode = 2;
    st.status[slot] = -1;  // a failed fit never becomes the best start
    return st.values[slot];
  }
  // The first successful start always becomes best; later ones must be strictly higher, so ties
  // keep the earlier fit. E.g. values -120, -110, -110: the second replaces the first, the third
  // changes nothing.
  const bool better = st.bestFlag == -1 || value > st.bestValue;
  if (better && st.status[slot] >= 0) {
    st.bestValue = value;
    st.bestFlag = 1;
    for (std::int64_t j = 0; j < c.g; ++j) st.bestNu[j] = params.nu[j];
    // Only the winning start's posteriors reach the caller's matrix, so after the search it holds
    // the best start's probabilities.
    for (std::int64_t i = 0; i < c.n; ++i)
      for (std::int64_t j = 0; j < c.g; ++j) c.posteriors[i][j] = startPosteriors[i][j];
  }
  return st.values[slot];
}

// Prints the value after its caption with three significant digits in a 15-wide field.
void writeStoredValue(std::ostream& r, const char* caption, double value) {
  r << caption << std::setprecision(3) << std::setw(15) << value << '\n';
}

void hierarchicalStarts(StartContext& c) {
  MixtureRun& run = c.run;
  std::ostream& r = run.options.mainReport;
  const bool verbose = run.options.spaceSaving == 0;
  if (verbose)
    r << "        Hierarchical-based initial groupings" << '\n' << "        ~~~~~~~~~~~~~~~~~~ ~~~~~~~ ~~~~~~~~~" << '\n';
  EmIntVector labels(kMaxPoints);
  struct Start {
    std::int64_t method, scaling;
    double beta;
  };
  std::vector<Start> starts;
  const auto& w = run.window();
  // Starts come from the window's parallel arrays when both the method and scaling arrays are
  // non-empty; a missing scaling entry defaults to 0, and beta is read only for method 5.
  if (!w.isHierArray.empty() && !w.isuStandardArray.empty()) {
    for (std::size_t s = 0; s < w.isHierArray.size(); ++s) {
      const std::int64_t method = w.isHierArray[s];
      const std::int64_t scaling = s < w.isuStandardArray.size() ? w.isuStandardArray[s] : 0;
      if (method < 0 || method > 6 || scaling < 0 || scaling > 1) continue;  // unknown codes are skipped
      const double beta = method == 5 && s < w.betaArray.size() ? static_cast<double>(w.betaArray[s]) : 0.0;
      starts.push_back({method, scaling, beta});
    }
  } else {
    // Default list: group average, farthest neighbour and incremental sum of squares, each run
    // unstandardized and then standardized, giving six starts.
    starts = {{2, 0, 0}, {2, 1, 0}, {1, 0, 0}, {1, 1, 0}, {6, 0, 0}, {6, 1, 0}};
  }
  if (verbose) r << "   " << starts.size() << " Hierarchical Starts used" << '\n';
  if (run.options.sampleKind == 1) r << "Examining Hierarchical Starts..." << '\n';
  c.state.bestName.clear();
  for (std::size_t s = 0; s < starts.size(); ++s) {
    const Start& start = starts[s];
    // Builds the full tree, cuts it into g groups and writes each point's group into labels.
    hierarchicalClustering(run, c.n, c.p, c.g, c.data, labels, start.scaling, start.method, start.beta);
    if (verbose) r << "  ------------------------------------------------------------------------" << '\n';
    r << "   " << s << " " << kScalingNames[start.scaling] << " " << kMethodNames[start.method];
    if (start.method == 5) r << "                BETA= " << start.beta;
    r << '\n';
    if (verbose) {
      r << '\n';
      for (std::int64_t i = 0; i < c.n; ++i) r << labels[i] << " ";
      r << '\n';
    }
    // Claims the next slot before fitting, because fitFromStartGrouping takes lastIndex as its
    // slot.
    ++c.state.lastIndex;
    const double value = fitFromStartGrouping(c, labels);
    writeStoredValue(r, " Log Likelihood value from EM algorithm from this grouping is", value);
    // The name follows whichever start last produced a value equal to the best so far, including
    // the start that has just set it.
    if (value == c.state.bestValue)
      c.state.bestName = std::string(kScalingNames[start.scaling]) + " " + kMethodNames[start.method];
  }
}

void randomStarts(StartContext& c) {
  MixtureRun& run = c.run;
  const MixtureRunOptions& o = run.options;
  std::ostream& r = run.options.mainReport;
  const bool verbose = o.spaceSaving == 0;
  if (verbose) {
    r << "          Random Initial Grouping" << '\n' << "          ~~~~~~ ~~~~~~~ ~~~~~~~~" << '\n'
      << o.randomStartCount << " Random Starts used " << '\n';
    if (o.randomStartPercent == 100)
      r << "All the data used to form starts" << '\n';
    else
      r << o.randomStartPercent << " percent of the data used" << '\n';
  }
  if (o.sampleKind == 1) r << "Random start Number  ( Random seeds )\t\t\t\t\t\tLikelihood" << '\n';
  EmIntVector labels(kMaxPoints);
  // Group count as a floating value, used to scale a uniform draw into a group index.
  const double g = static_cast<float>(c.g);
  const float fraction = static_cast<float>(o.randomStartPercent) / 100.0f;
  // Maps a draw u to floor(g * u), clamped to g - 1 in case the product reaches g; e.g. g = 3 and
  // u = 0.5 give group 1.
  auto groupOf = [&] {
    auto group = static_cast<std::int64_t>(std::floor(g * drawUniform(run)));
    return group > c.g - 1 ? c.g - 1 : group;
  };
  for (std::int64_t s = 0; s < o.randomStartCount; ++s) {
    if (verbose) r << "  " << "----------------------------------------------------------" << '\n';
    // Reports the seed state that drives this start: three seeds when generatorMode is 1,
    // otherwise the single seed.
    if (run.generatorMode == 1.0)
      r << "   random start " << " " << s << " " << " " << run.seedX << " " << run.seedY << " " << run.seedZ << '\n';
    else
      r << "   random stat " << s << " " << run.seed << '\n';
    // At 100 percent every point gets a random group; otherwise a point is labelled only when its
    // first draw is below fraction and the rest get -1, e.g. 40 percent leaves roughly 60 percent
    // of points unlabelled.
    for (std::int64_t i = 0; i < c.n; ++i) {
      if (o.randomStartPercent == 100) {
        labels[i] = groupOf();
      } else {
        labels[i] = drawUniform(run) < fraction ? groupOf() : -1;
      }
    }
    // Claims the next slot, continuing the numbering after the hierarchical starts.
    ++c.state.lastIndex;
    const double value = fitFromStartGrouping(c, labels);
    writeStoredValue(r, "  Log Likelihood value from EM algorithm started from this grouping is:  ", value);
    if (value == c.state.bestValue) c.state.bestName = "Random Start  " + std::to_string(s);
  }
}

void kmeansStarts(StartContext& c) {
  MixtureRun& run = c.run;
  const MixtureRunOptions& o = run.options;
  std::ostream& r = run.options.mainReport;
  EmIntVector labels(kMaxPoints);
  if (o.sampleKind == 1)
    r << "  Examining K-means Starts    " << '\n' << "  K-means start Number " << "  (Random seeds)" << '\n';
  for (std::int64_t s = 0; s < o.kmeansStartCount; ++s) {
    if (o.spaceSaving == 0) r << s << '\0';
    if (o.sampleKind == 1) {
      if (run.generatorMode == 1.0)
        r << "   K-means Start " << s << " " << run.seedX << " " << run.seedY << " " << run.seedZ << '\n';
      else
        r << "  K-means Start " << s << " " << run.seed << '\n';
    }
    // Runs k-means with tolerance 0 and at most 500 passes, so it stops early only when the
    // centres no longer move.
    kmeansIterate(run, c.n, c.p, c.g, c.data, labels, 0.0, 500, c.errorCode);
    // -41 means the pass limit was reached; the labels from the last pass are still used as the
    // start, and the code is cleared.
    if (c.errorCode == -41) {
      r << "  WARNING : K-means did not converge. Current estimates will be used." << '\n';
      c.errorCode = 0;
    }
    if (o.spaceSaving == 0) {
      for (std::int64_t i = 0; i < c.n; ++i) r << std::setw(4) << labels[i] << " ";
      r << '\n';
    }
    // Claims the next slot, continuing after the random starts.
    ++c.state.lastIndex;
    const double value = fitFromStartGrouping(c, labels);
    writeStoredValue(r, "Log Likelihood values from EM algorithm started from this group is: ", value);
    if (value == c.state.bestValue) c.state.bestName = "K-Means " + std::to_string(s);
  }
}

}  // namespace

int searchInitialGrouping(MixtureRun& run, std::int64_t n, std::int64_t p, std::int64_t g,
                          std::int64_t covarianceCode, const EmMatrix& data, EmMatrix& posteriors,
                          const EmVector& weights, const EmVector& emControl, EmVector& nu,
                          const EmIntVector& knownGroups, const std::int64_t seeds[3], std::int64_t& errorCode) {
  SearchState state;
  std::ostream& r = run.options.mainReport;
  r << "     Results of search for initial Grouping" << '\n' << "     ******* ** ****** *** ******* ********" << '\n';
  // All three families share one state, so slots number on across them and the best is chosen over
  // every start, in the order hierarchical, random, k-means.
  StartContext c{run, n, p, g, covarianceCode, data, posteriors, weights, emControl, nu, knownGroups, state, errorCode};
  hierarchicalStarts(c);
  if (run.options.spaceSaving == 0)
    r << "      " << '\n' << " -    --------------------------------------------------------" << '\n';
  // With stochastic EM, the three supplied seeds reset the generator before the random starts, and
  // the k-means starts continue from that seed state.
  if (run.options.stochasticEm == 1) {
    run.seedX = seeds[0];
    run.seedY = seeds[1];
    run.seedZ = seeds[2];
  }
  randomStarts(c);
  if (run.options.spaceSaving == 0)
    state.buffer << " -      --------------------------------------------------------" << '\n';
  kmeansStarts(c);
  state.buffer << " -        --------------------------------------------------------" << '\n';
  // No start succeeded: code 31 is returned through errorCode, and nu and the posteriors are left
  // untouched.
  if (state.bestFlag == -1) {
    errorCode = 31;
    return 0;
  }
  errorCode = 0;
  state.buffer << " Final log likelihood values from each initial grouping-" << '\n';
  // lastIndex is held at kStartCapacity - 1 once it would pass it, so this note appears when at
  // least kStartCapacity starts ran.
  if (state.lastIndex >= kStartCapacity - 1)
    state.buffer << "Due to compilation restraints only the values from " << kStartCapacity << '\n'
                 << " starting groupind can be stored and listed-" << '\n'
                 << "All values have been considered and this restriction " << '\n'
                 << " does not affect the program performance in any way" << '\n'
                 << " To list values increase matrix size and rerun the program " << '\n';
  state.buffer << "  " << '\n';
  r << state.buffer.str() << '\n';
  // Lists only the stored slots; e.g. 30 starts print 20 values, the last of which is the value of
  // the 30th start.
  const std::int64_t last = state.lastIndex < kStartCapacity ? state.lastIndex : kStartCapacity - 1;
  for (std::int64_t i = 0; i <= last; ++i) r << state.values[i] << " ";
  r << '\n';
  r << "  Best initial grouping (corresponding to the highest value of likelihood) found by the: " << '\n'
    << "  " << state.bestName << " method" << '\n'
    << " --------------------------------------------------------------------" << '\n';
  // Hands the best start's nu back to the caller; its posteriors were already copied when that
  // start won.
  for (std::int64_t j = 0; j < g; ++j) nu[j] = state.bestNu[j];
  return 0;
}

bool regroupSmallGroups(MixtureRun& run, std::int64_t g, std::int64_t n, std::int64_t p, EmIntVector& labels,
                        double& lastSmall) {
  (void)run;
  // Counts only labels within 0..g-1, so unlabelled points (-1) belong to no group and are never
  // moved.
  std::vector<std::int64_t> count(static_cast<std::size_t>(g), 0);
  for (std::int64_t i = 0; i < n; ++i)
    if (labels[i] >= 0 && labels[i] < g) ++count[static_cast<std::size_t>(labels[i])];
  bool small = false;
  for (std::int64_t s = 0; s < g; ++s) {
    auto& cs = count[static_cast<std::size_t>(s)];
    // A group needs more than p points; one with p or fewer is small.
    if (cs > p) continue;
    small = true;
    lastSmall = static_cast<double>(s);
    // Aims for p + 2 points, e.g. p = 3 with 1 point needs 4 more.
    std::int64_t need = p - cs + 2;
    for (std::int64_t j = 0; j < g && need > 0; ++j) {
      auto& cj = count[static_cast<std::size_t>(j)];
      // A donor must hold at least p + 2 points and gives only down to p + 2, e.g. p = 3 and 9
      // points lets it give 4.
      if (j == s || cj - p < 2) continue;
      std::int64_t give = cj - p - 2;
      // Moves the donor's points in index order; if donors run short, the group can stay small,
      // and the return value still reports it as small.
      for (std::int64_t i = 0; i < n && give > 0 && need > 0; ++i) {
        if (labels[i] != j) continue;
        labels[i] = s;
        --cj;
        ++cs;
        --give;
        --need;
      }
    }
  }
  return small;
}

int hierarchicalClustering(MixtureRun& run, std::int64_t n, std::int64_t p, std::int64_t g, const EmMatrix& data,
                           EmIntVector& labels, std::int64_t scaling, std::int64_t method, double beta) {
  (void)run;
  if (n <= 0) return 0;
  // Works on a copy so standardizing never alters the caller's data; X(i, v) addresses it row by
  // row.
  std::vector<double> x(static_cast<std::size_t>(n * p));
  auto X = [&](std::int64_t i, std::int64_t v) -> double& { return x[static_cast<std::size_t>(i * p + v)]; };
  for (std::int64_t i = 0; i < n; ++i)
    for (std::int64_t v = 0; v < p; ++v) X(i, v) = data[i][v];
  // Values at or below -90 count as missing and are skipped in both scaling and distances.
  auto missing = [](double value) { return value <= -90.0; };
  // Standardizing divides each variable by its sample standard deviation over its non-missing
  // values, without centring.
  if (scaling == 1) {
    for (std::int64_t v = 0; v < p; ++v) {
      double s = 0, q = 0;
      float m = 0;
      for (std::int64_t i = 0; i < n; ++i)
        if (!missing(X(i, v))) {
          m += 1.0f;
          s += X(i, v);
          q += X(i, v) * X(i, v);
        }
      const double sd = std::sqrt((q - s * s / m) / static_cast<double>(m - 1.0f));
      for (std::int64_t i = 0; i < n; ++i)
        if (!missing(X(i, v))) X(i, v) /= sd;
    }
  }
  // Packed lower triangle: d(i, j), j > i, at j(j-1)/2 + i.
  std::vector<double> d(static_cast<std::size_t>(n * (n - 1) / 2));
  // Either argument order works because the pair is swapped so a < b; e.g. D(3, 1) reads index 3 *
  // 2 / 2 + 1 = 4.
  auto D = [&](std::int64_t a, std::int64_t b) -> double& {
    if (a > b) std::swap(a, b);
    return d[static_cast<std::size_t>(b * (b - 1) / 2 + a)];
  };
  // Each distance is the mean squared difference over only the variables present in both points.
  for (std::int64_t j = 1; j < n; ++j)
    for (std::int64_t i = 0; i < j; ++i) {
      double sum = 0;
      std::int64_t used = 0;
      for (std::int64_t v = 0; v < p; ++v) {
        if (missing(X(i, v)) || missing(X(j, v))) continue;
        const double diff = X(i, v) - X(j, v);
        sum += diff * diff;
        ++used;
      }
      D(i, j) = sum / static_cast<double>(used);
    }
  // size holds each live cluster's point count at its representative row and 0 once absorbed;
  // label holds its node id, n + t for the cluster made at step t.
  std::vector<double> size(static_cast<std::size_t>(n), 1.0);
  std::vector<std::int64_t> label(static_cast<std::size_t>(n));
  std::vector<std::pair<std::int64_t, std::int64_t>> merges;
  for (std::int64_t i = 0; i < n; ++i) label[static_cast<std::size_t>(i)] = i;
  // Each step merges the closest pair of live clusters; on ties the later pair in scan order wins
  // because the test uses <=.
  for (std::int64_t t = 0; t + 1 < n; ++t) {
    // Starting bound; a pair can only be chosen when its distance is at most this value.
    double best = 1.0000000200408773e+20;
    std::int64_t bi = -1, bj = -1;
    for (std::int64_t i = 0; i < n; ++i) {
      if (size[static_cast<std::size_t>(i)] == 0) continue;
      for (std::int64_t j = i + 1; j < n; ++j) {
        if (size[static_cast<std::size_t>(j)] == 0) continue;
        if (D(i, j) <= best) {
          best = D(i, j);
          bi = i;
          bj = j;
        }
      }
    }
    if (bi < 0) break;  // only undefined distances remain
    // Records node ids so the tree can be replayed later without the distance matrix.
    merges.emplace_back(label[static_cast<std::size_t>(bi)], label[static_cast<std::size_t>(bj)]);
    const double ni = size[static_cast<std::size_t>(bi)], nj = size[static_cast<std::size_t>(bj)];
    const double dij = D(bi, bj);
    // Lance-Williams update of the distance from k to the merged cluster, stored in row bi:
    // ai*d(k,i) + aj*d(k,j) + b*d(i,j) + gamma*|d(k,i) - d(k,j)|. For group average with ni = 2
    // and nj = 1, ai = 2/3 and aj = 1/3.
    for (std::int64_t k = 0; k < n; ++k) {
      if (k == bi || k == bj || size[static_cast<std::size_t>(k)] == 0) continue;
      const double nk = size[static_cast<std::size_t>(k)];
      double ai = 0.5, aj = 0.5, b = 0, gamma = 0;
      const double nij = std::round(ni + nj);
      switch (method) {
        case 0: gamma = -0.5; break;
        case 1: gamma = 0.5; break;
        case 2:
          ai = static_cast<float>(ni / nij);
          aj = static_cast<float>(nj / nij);
          break;
        case 3: b = -0.25; break;
        case 4:
          ai = static_cast<float>(ni / nij);
          aj = static_cast<float>(nj / nij);
          b = -ai * aj;
          break;
        case 5:
          ai = aj = (1.0 - beta) / 2.0;
          b = beta;
          break;
        default: {
          const double all = ni + nj + nk;
          ai = static_cast<float>((nk + ni) / all);
          aj = static_cast<float>((nk + nj) / all);
          b = static_cast<float>(-nk / all);
          break;
        }
      }
      const double dki = D(k, bi), dkj = D(k, bj);
      D(k, bi) = ai * dki + aj * dkj + b * dij + gamma * std::fabs(dki - dkj);
    }
    // The merged cluster lives on in row bi; row bj is retired by setting its size to 0.
    size[static_cast<std::size_t>(bi)] = ni + nj;
    size[static_cast<std::size_t>(bj)] = 0;
    label[static_cast<std::size_t>(bi)] = n + t;
  }
  // Replay the first n - g merges on a list of clusters.
  struct Cluster {
    std::int64_t label;
    std::vector<std::int64_t> points;
  };
  std::vector<Cluster> list;
  for (std::int64_t i = 0; i < n; ++i) list.push_back({i, {i}});
  // Replaying n - g merges leaves g clusters; if the merge loop stopped early, fewer merges exist
  // and more groups remain. g below 1 counts as 1.
  const std::int64_t replay = std::min<std::int64_t>(n - std::max<std::int64_t>(g, 1),
                                                     static_cast<std::int64_t>(merges.size()));
  for (std::int64_t t = 0; t < replay; ++t) {
    auto find = [&](std::int64_t l) {
      for (std::size_t c = 0; c < list.size(); ++c)
        if (list[c].label == l) return c;
      return list.size();
    };
    std::size_t a = find(merges[static_cast<std::size_t>(t)].first);
    std::size_t b = find(merges[static_cast<std::size_t>(t)].second);
    // Erasing the higher index first keeps the lower index pointing at the same cluster.
    if (a > b) std::swap(a, b);
    // The new cluster gets id n + t, the id the first pass gave the cluster made by this merge, so
    // later merges can find it.
    Cluster merged{n + t, list[b].points};
    merged.points.insert(merged.points.end(), list[a].points.begin(), list[a].points.end());
    list.erase(list.begin() + static_cast<std::ptrdiff_t>(b));
    list.erase(list.begin() + static_cast<std::ptrdiff_t>(a));
    list.push_back(std::move(merged));
  }
  // Group numbers are positions in the final list, so untouched points keep their relative order
  // and merged clusters are numbered after them.
  for (std::size_t c = 0; c < list.size(); ++c)
    for (std::int64_t point : list[c].points) labels[point] = static_cast<std::int64_t>(c);
  return 0;
}

int kmeansIterate(MixtureRun& run, std::int64_t n, std::int64_t p, std::int64_t g, const EmMatrix& data,
                  EmIntVector& labels, double tolerance, std::int64_t iterationLimit, std::int64_t& errorCode) {
  errorCode = 0;
  // z holds each variable centred on its mean and divided by var as computed below; the clustering
  // runs on z, not on data.
  EmMatrix z(n, p);
  for (std::int64_t v = 0; v < p; ++v) {
    double mean = 0;
    for (std::int64_t i = 0; i < n; ++i) mean += data[i][v] / static_cast<double>(n);
    double var = 0;
    for (std::int64_t i = 0; i < n; ++i)
      var += (data[i][v] - mean) * (data[i][v] - mean) / static_cast<double>(n - 1);
    for (std::int64_t i = 0; i < n; ++i) z[i][v] = (data[i][v] - mean) / var;
  }
  EmMatrix centres(g, p), previous(g, p);
  // Initial centres are copies of randomly drawn points; the same point can be drawn for two
  // centres.
  for (std::int64_t k = 0; k < g; ++k) {
    auto point = static_cast<std::int64_t>(std::floor(static_cast<double>(n) * drawUniform(run)));
    if (point > n - 1) point = n - 1;
    for (std::int64_t v = 0; v < p; ++v) centres[k][v] = z[point][v];
  }
  std::vector<std::int64_t> count(static_cast<std::size_t>(g));
  for (std::int64_t it = 0; it < iterationLimit; ++it) {
    for (std::int64_t k = 0; k < g; ++k)
      for (std::int64_t v = 0; v < p; ++v) previous[k][v] = centres[k][v];
    // Each point goes to the nearest centre by squared distance; ties go to the higher centre
    // index because of <=.
    for (std::int64_t i = 0; i < n; ++i) {
      double best = 0;
      std::int64_t chosen = 0;
      for (std::int64_t k = 0; k < g; ++k) {
        double dist = 0;
        for (std::int64_t v = 0; v < p; ++v) dist += (z[i][v] - centres[k][v]) * (z[i][v] - centres[k][v]);
        if (k == 0 || dist <= best) {
          best = dist;
          chosen = k;
        }
      }
      labels[i] = chosen;
    }
    std::fill(count.begin(), count.end(), 0);
    centres.fill(0.0);
    for (std::int64_t i = 0; i < n; ++i) {
      ++count[static_cast<std::size_t>(labels[i])];
      for (std::int64_t v = 0; v < p; ++v) centres[labels[i]][v] += z[i][v];
    }
    // A centre that received no points stays at zero after the reset above.
    for (std::int64_t k = 0; k < g; ++k)
      if (count[static_cast<std::size_t>(k)] > 0)
        for (std::int64_t v = 0; v < p; ++v) centres[k][v] /= static_cast<double>(count[static_cast<std::size_t>(k)]);
    // Convergence uses the total absolute movement of all centre coordinates; with tolerance 0 it
    // needs no movement at all.
    double change = 0;
    for (std::int64_t k = 0; k < g; ++k)
      for (std::int64_t v = 0; v < p; ++v) change += std::fabs(centres[k][v] - previous[k][v]);
    if (change <= tolerance) return 0;
  }
  // Limit reached: the labels from the final pass remain in place and errorCode -41 marks the
  // non-convergence.
  run.options.mainReport << "REACHED MAXIMUM NUMBER OF " << iterationLimit << " ITERATIONS" << '\n';
  errorCode = -41;
  return 0;
}

}  // namespace velto::emfit
