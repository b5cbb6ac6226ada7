// Run header, user input files and the estimate, density and log reports.
#include <iomanip>
#include <iostream>
#include <sstream>

#include "emfit/EmProgram.h"
#include "emfit/MixtureErrors.h"

namespace velto::emfit {
namespace {
const char* const kRule = "      --------------------------------------------";
}

// Writes the run description to `out` without changing the run: a title chosen by analysisMode,
// then one section per enabled option, each closed by a rule line. Unknown option codes print
// nothing for their section.
void writeRunHeader(MixtureRun& run, const MixtureWorkspace& ws, std::ostream& out) {
  const MixtureRunOptions& o = run.options;
  // Used only in the titles of modes 3 and 4, so a run with no options file is still named there.
  const std::string source =
      run.window().inputOptionsFile.empty() ? std::string("(segment data)") : run.window().inputOptionsFile;
  out << kRule << '\n';
  switch (o.analysisMode) {
    case 0: out << "        VELTOMARKETSCOPE - Generated sample from Mixture" << '\n'; break;
    case 1:
      // Mode 1 gets the combined title only when both replication counts are positive. Otherwise a
      // bootstrap count of 2 or more picks the bootstrap title, and everything else falls to
      // standard errors. For example, 1 bootstrap replication with 0 standard error replications
      // prints the standard error title.
      if (o.bootstrapReplications > 0 && o.seReplications > 0)
        out << "        VELTOMARKETSCOPE - Stand Alone Bootstrap-Standard Error Analysis" << '\n';
      else if (o.bootstrapReplications >= 2)
        out << "        VELTOMARKETSCOPE - Stand Alone Bootstrap Analysis" << '\n';
      else
        out << "        VELTOMARKETSCOPE - Stand Alone Standard Error Analysis" << '\n';
      break;
    case 2:
      out << "VELTOMARKETSCOPE - Mixture Analysis(Clustering) of Sample in File for a specified range of g" << '\n';
      break;
    case 3:
      out << "VELTOMARKETSCOPE - Mixture Analysis(Clustering) of (Range of G) Sample in File " << source << '\n';
      break;
    case 4: out << "VELTOMARKETSCOPE- Discriminant Analysis of Sample in File " << source << '\n'; break;
    default: break;
  }
  // Modes 0 and 2 fit a single number of components, so only gMin is printed. The other modes
  // print the range gMin to gMax.
  if (o.analysisMode == 0 || o.analysisMode == 2)
    out << "             number of components:" << ws.gMin << '\n';
  else
    out << "        Range of number of components is:" << ws.gMin << " to " << ws.gMax << " components" << '\n';
  // Both 1 and -1 mean a subset is in use. The first pUsed entries of ws.variableIndex name the
  // chosen variables.
  if (o.variableSubset == 1 || o.variableSubset == -1) {
    out << "        Subset of variables used in analysis" << '\n';
    for (std::int64_t j = 0; j < ws.pUsed; ++j) out << ws.variableIndex[j] << " ";
    out << '\n' << kRule << '\n';
  }
  // Mode 0 only generates a sample, so the covariance structure and the start method are not
  // reported for it.
  if (o.analysisMode != 0) {
    switch (ws.covarianceCode) {
      case 1: out << "                Equal covariance matrices" << '\n'; break;
      case 2: out << "            Unrestricted covariance matrices" << '\n'; break;
      case 3: out << "            Equal diagonal covariance matrices" << '\n'; break;
      case 4: out << "        Unrestricted diagonal covariance matrices" << '\n'; break;
      default: break;
    }
    out << kRule << '\n';
    switch (o.startMethod) {
      case 1: out << "  user-defined grouping of sample used to start the EM algorithm" << '\n'; break;
      case 2: out << "   user-defined parameters used to start the EM algorithm" << '\n'; break;
      case 4: out << "  user-defined posterior probabilities used to start the EM algorithm" << '\n'; break;
      case 3:
        // The random and k-means start counts are printed back to back from the options.
        out << "  automatic methods used for initial groupings with: " << '\n'
            << o.randomStartCount << " random start(s)" << o.kmeansStartCount << " k-mean(s) starts " << " and";
        break;
      default: break;
    }
    out << kRule << '\n';
  }
  // Seeds appear only when the run draws random numbers. Generator mode 1 keeps three seeds; any
  // other mode keeps the single `seed`.
  if (o.randomNeeded > 0) {
    if (run.generatorMode == 1.0)
      out << "       random seeds= " << run.seedX << " " << run.seedY << " " << run.seedZ << '\n';
    else
      out << "      random seed = " << run.seed << '\n';
    out << kRule << '\n';
  }
  if (o.bootstrapReplications > 0)
    out << "      Stepwise bootstrap analysis to be done  " << '\n'
        << "      with " << o.bootstrapReplications << " replications" << '\n'
        << kRule << '\n';
  if (o.stochasticEm == 1) out << "      Stochastic EM algorithm used" << '\n' << kRule << '\n';
  if (o.spaceSaving == 2) out << "      Extreme space saving operating" << '\n' << kRule << '\n';
  if (o.spaceSaving == 1) out << "      Partial space saving operating" << '\n' << kRule << '\n';
  // The sections from partial grouping onward close with this longer rule instead of kRule.
  const char* const longRule = "      ------------------------------------------------";
  if (o.partialGrouping == 1) out << "      Partial user grouping utilized" << '\n' << longRule << '\n';
  // Modes 1 to 4 describe how the Nu of t components is set. Mode 0 and any other value print
  // nothing.
  switch (o.nuMode) {
    case 1: out << "      Mixture of : Ts user defined NUs" << '\n' << longRule << '\n'; break;
    case 2:
      out << "     Mixture of : Ts Iterative NU started at          " << '\n'
          << "     user estimate with unequal NUs for all groups    " << '\n' << longRule << '\n';
      break;
    case 3:
      out << "     Mixture of : Ts Iterative NU started at          " << '\n'
          << "     user estimate with equal NUs for all groups      " << '\n' << longRule << '\n';
      break;
    case 4:
      out << "     Mixture of : Ts Iterative NU started at         " << '\n'
          << "     moment estimate with unequal NUs for all groups  " << '\n' << longRule << '\n';
      break;
    default: break;
  }
  if (o.clusterPlotting == 1)
    out << "      Plotting information of cluster analysis sent to file -" << run.reportPath("plotting.out") << '\n'
        << "      -------------------------------------------------------" << '\n';
  if (o.bootstrapPlotting == 1)
    out << "      Plotting information of bootstrap analys is sent to file -" << run.window().outputFile << '\n'
        << "      ---------------------------------------------------------" << '\n';
  if (o.seMethod > 0) out << "      Standard Errors to be estimated and reported" << '\n' << kRule << '\n';
}

// Builds the description of the user input file the run expects, section by section in the order
// the file must follow. The text is stored in run.inputFileForm and also returned. The classic
// locale keeps n, p and g free of digit grouping.
std::string writeInputFileForm(MixtureRun& run, std::int64_t n, std::int64_t p, std::int64_t g) {
  const MixtureRunOptions& o = run.options;
  std::ostringstream out;
  out.imbue(std::locale::classic());
  out << "       The Input File should be of the form:" << '\n';
  // The sample itself is listed for modes 2 to 6, or whenever standard errors are requested.
  if ((o.analysisMode >= 2 && o.analysisMode <= 6) || o.seMethod > 0)
    out << "       The sample consisting of " << n << " rows and " << p << " columns" << '\n';
  if (o.partialGrouping > 0) out << "       Point group repeated once per line as required finish with -1 -1" << '\n';
  // Parameters are expected when a sample is generated, in stand-alone mode, or when the start
  // uses user-defined parameters.
  if (o.analysisMode == 0 || o.analysisMode == 1 || o.startMethod == 2) {
    out << "       Mean component 1" << '\n' << "       Covariance component 1" << '\n';
    // With fewer than 2 components, only "a single 1" is asked for after the first component.
    // Otherwise the other g-1 components and g proportions follow.
    if (g < 2)
      out << "       a single 1" << '\n';
    else
      out << "       repeat for other " << g - 1 << " components" << '\n'
          << "       " << g << " mixing proportions" << '\n';
  }
  // When both conditions hold, the allocation form wins and the posterior form is not printed.
  if (o.startMethod == 1 || o.seMethod > 0)
    out << "       Allocations for each of " << n << " points" << '\n' << "         eg 0 0 1 1 0 1 0 1" << '\n';
  else if (o.startMethod == 4)
    out << "       " << g << " Posterior probabilities on each line" << '\n' << "      for " << n << " points" << '\n';
  out << "      --------------------------------------------" << '\n';
  run.inputFileForm = out.str();
  return run.inputFileForm;
}

// Makes each user-given covariance symmetric by copying its lower triangle over the upper one.
// With code 1 only matrix 0 is touched, because a single common matrix is kept. For p = 3 it sets
// [0][1] from [1][0], [0][2] from [2][0] and [1][2] from [2][1]. Always returns 0.
int prepareGivenParameters(MixtureRun& run, MixtureWorkspace& ws, std::int64_t g) {
  (void)run;
  const std::int64_t components = ws.covarianceCode == 1 ? 1 : g;
  for (std::int64_t c = 0; c < components; ++c)
    for (std::int64_t i = 0; i < ws.p; ++i)
      for (std::int64_t j = 0; j < i; ++j) ws.covariances[c][j][i] = ws.covariances[c][i][j];
  return 0;
}

// Reads n whitespace-separated groups from the user input stream. Values -1 to g-1 are accepted,
// -1 leaving the point out. With g = 3, for example, -1, 0, 1 and 2 pass and 3 fails.
int readUserGrouping(MixtureRun& run, std::int64_t n, std::int64_t g, EmIntVector& startGrouping,
                     std::int64_t& errorCode) {
  std::istream& in = run.options.userInput;
  for (std::int64_t i = 0; i < n; ++i) {
    long long value = 0;
    // On the first bad value it reports the input file error and returns 6. Entries before it are
    // already written and are not reset.
    if (!(in >> value) || value < -1 || value >= g) {
      // A group outside -1 .. g-1, or a missing or unreadable value.
      showMixtureError(MixtureMessage::InputFile);
      errorCode = 6;
      return errorCode;
    }
    startGrouping[i] = value;
  }
  return 0;
}

// Forces the posterior row of each point with a known group to an indicator of that group. For
// example, with g = 3 and known group 1 the row becomes (0, 1, 0). Rows of points without a known
// group in 0 to g-1 keep their values.
int applyKnownGroups(MixtureRun& run, std::int64_t n, std::int64_t g, const EmIntVector& knownGroups,
                     EmMatrix& posteriors) {
  if (run.options.partialGrouping <= 0) return 0;
  for (std::int64_t i = 0; i < n; ++i) {
    if (knownGroups[i] < 0 || knownGroups[i] >= g) continue;
    for (std::int64_t j = 0; j < g; ++j) posteriors[i][j] = j == knownGroups[i] ? 1.0 : 0.0;
  }
  return 0;
}

// Prints rows 0 to p-1 of matrix c up to the diagonal, so row a has a+1 entries.
static void writeLowerTriangle(std::ostream& r, std::int64_t p, const EmMatrix3D& m, std::int64_t c) {
  for (std::int64_t a = 0; a < p; ++a) {
    for (std::int64_t b = 0; b <= a; ++b) r << std::setw(14) << m[c][a][b] << " ";
    r << '\n';
  }
}

// Writes means, covariances, proportions and, for t mixtures, Nu to the main report.
// std::setprecision stays on the stream, so each section's precision also governs the output that
// follows it.
int writeComponentEstimates(MixtureRun& run, std::int64_t p, std::int64_t g, std::int64_t covarianceCode,
                            const ComponentSet& params) {
  std::ostream& r = run.options.mainReport;
  for (std::int64_t c = 0; c < g; ++c) {
    r << "  Estimated mean (as a row vector) for component: " << std::setw(2) << c << '\n' << std::setprecision(6);
    for (std::int64_t a = 0; a < p; ++a) r << std::setw(15) << params.means[c][a] << " ";
    r << '\n';
  }
  r << '\n';
  // Codes 2 and 4 keep one matrix per component. All other codes print only matrix 0, labelled
  // with g.
  if (covarianceCode == 2 || covarianceCode == 4) {
    for (std::int64_t c = 0; c < g; ++c) {
      r << (covarianceCode == 2 ? "  Estimated covariance matrix for component: "
                                : "  Estimated diagonal covariance matrix for component: ")
        << std::setw(4) << c << '\n'
        << std::setprecision(6);
      writeLowerTriangle(r, p, params.covariances, c);
      r << '\n';
    }
    r << '\n';
  } else {
    r << (covarianceCode == 1 ? "  Estimated common component covariance matrix: "
                              : "  Estimated diagonal component covariance matrix: ")
      << std::setw(4) << g << '\n';
    r << '\n' << std::setprecision(8);
    writeLowerTriangle(r, p, params.covariances, 0);
    r << '\n';
  }
  r << '\n' << "  Mixing proportion from each component: " << '\n' << std::setprecision(3) << "   ";
  for (std::int64_t c = 0; c < g; ++c) r << std::setw(7) << params.proportions[c] << " ";
  r << '\n';
  if (run.options.nuMode > 0) {
    r << "Initial estimates of Nu:" << '\n';
    for (std::int64_t c = 0; c < g; ++c) r << params.nu[c] << '\0';
    r << '\n';
  }
  return 0;
}

// Reports the fit's log likelihood, the density table and the implied grouping.
// allocateByMaximumPosterior fills `allocation` and run.scratch.allocationSums.
// writeLogfileEstimates later turns those sums into allocation rates, so it reads what this call
// left behind.
int writeDensityValues(MixtureRun& run, std::int64_t n, std::int64_t g, double logLikelihood,
                       const EmMatrix& posteriors, EmIntVector& allocation, const EmIntVector& knownGroups) {
  MixtureRunOptions& o = run.options;
  const EmScratch& s = run.scratch;
  std::ostream& r = o.mainReport;
  // The log likelihood line is left out in discriminant mode, which is mode 4.
  if (o.analysisMode != 4)
    r << '\n' << "\t\t\t" << std::setw(3) << g << " log likelihood is " << std::setprecision(3) << std::setw(15)
      << logLikelihood << '\n';
  allocateByMaximumPosterior(n, g, posteriors, allocation, run.scratch.allocationSums);
  // Column g of scratch.densities holds the mixture log density, and columns 0 to g-1 hold the
  // component densities. Detail level 2 adds a second row at precision 10 before the one at
  // precision 5.
  if (o.densityReport == 1) {
    r << '\n' << "  Density values of user defined model" << '\n'
      << "Observation| component densities |  mixture log density " << '\n';
    for (std::int64_t i = 0; i < n; ++i) {
      if (o.outputDetail == 2) {
        r << "  " << std::setw(6) << i << std::setprecision(10) << " ";
        for (std::int64_t j = 0; j <= g; ++j) r << "  " << std::setw(15) << s.densities[i][j] << std::setw(3) << " ";
        r << '\n';
      }
      r << '\n' << "  " << std::setw(6) << i << '\0';
      r << std::setprecision(5);
      for (std::int64_t j = 0; j <= g; ++j) r << "  " << std::setw(13) << s.densities[i][j] << std::setw(3) << " ";
      r << '\n';
    }
  }
  // Only partialGrouping == 1 switches the table layout. The heading choice below treats any
  // nonzero value as partial.
  const bool partial = o.partialGrouping == 1;
  if (partial)
    r << "Observation | mixture log density | component1 Component2..etc..| (specified component membership)" << '\n';
  else if (o.nuMode > 0)
    r << "Observation | mixture log density| Us Grp1 Grp2 ..etc...|" << '\n';
  else
    r << "Observation | mixture log density| Grp1 Grp2 ..etc...|" << '\n';
  r << std::setprecision(5);
  for (std::int64_t i = 0; i < n; ++i) {
    r << " " << std::setw(6) << i << std::setw(13) << s.densities[i][g] << " ";
    // A point with a known group shows its posteriors followed by that group, with no t weights.
    if (partial && knownGroups[i] >= 0) {
      for (std::int64_t j = 0; j < g; ++j) r << posteriors[i][j] << " ";
      r << knownGroups[i];
    } else {
      // For t mixtures, each point's weight u per component is printed before its posteriors.
      if (o.nuMode > 0)
        for (std::int64_t j = 0; j < g; ++j) r << std::setw(13) << s.tWeights[i][j] << " ";
      for (std::int64_t j = 0; j < g; ++j) r << posteriors[i][j] << " ";
    }
    r << '\n';
  }
  if (o.partialGrouping) {
    r << '\n' << "  Implied grouping for all entities" << '\n' << "   (including classified entities)" << '\n';
  } else {
    r << "  Implied grouping of the entities into " << std::setw(3) << g << " groups" << '\n';
  }
  r << '\n';
  // Only a fit of the analysed sample describes the entities; replicate fits leave the partition alone.
  if (o.sampleKind == 1) {
    for (std::int64_t i = 0; i < n; ++i) run.finalPartition[i] = allocation[i];
    run.partitionValid = true;
  }
  for (std::int64_t i = 0; i < n; ++i) r << allocation[i] << " ";
  r << '\n';
  return 0;
}

// Reopens logfile.out, truncating it, and closes it at the end. If the file cannot be opened, the
// run is marked ended and 0 is returned with nothing written. The log file receives the parameters
// only at detail level 1. The main report receives Nu, counts, proportions, allocation rates,
// means and covariances.
int writeLogfileEstimates(MixtureRun& run, std::int64_t n, std::int64_t p, std::int64_t covarianceCode,
                          std::int64_t g, const ComponentSet& params, const EmIntVector& allocation) {
  MixtureRunOptions& o = run.options;
  std::ostream& r = o.mainReport;
  std::ofstream& log = o.logfile;
  // Opening an fstream that is already open fails, so any earlier log is closed first.
  if (log.is_open()) log.close();
  const std::string path = run.reportPath("logfile.out");
  log.open(path, std::ios::out | std::ios::trunc);
  if (!log) {
    std::cerr << "Error: Unable to open file " << path << '\n';
    std::cout << "Cannot locate file " << path << '\n';
    run.ended = true;
    return 0;
  }
  log.imbue(std::locale::classic());
  if (o.nuMode > 0) {
    r << "  Estimated Nu for each component" << '\n' << std::setprecision(3);
    for (std::int64_t c = 0; c < g; ++c) r << std::setw(15) << params.nu[c] << '\0';
  }
  if (o.outputDetail == 1) {
    log << std::setprecision(6);
    for (std::int64_t c = 0; c < g; ++c)
      for (std::int64_t a = 0; a < p; ++a) log << std::setw(14) << params.means[c][a] << '\0';
    log << '\n';
    // Codes 1 and 3 keep a single shared matrix in slot 0.
    const std::int64_t matrices = (covarianceCode == 1 || covarianceCode == 3) ? 1 : g;
    for (std::int64_t c = 0; c < matrices; ++c)
      for (std::int64_t a = 0; a < p; ++a) {
        for (std::int64_t b = 0; b <= a; ++b) log << std::setw(14) << params.covariances[c][a][b] << '\0';
        log << '\n';
      }
    for (std::int64_t c = 0; c < g; ++c) log << std::setw(14) << params.proportions[c] << '\0';
  }
  // Allocations outside 0 to g-1, such as -1, are not counted.
  std::vector<std::int64_t> counts(static_cast<std::size_t>(g), 0);
  for (std::int64_t i = 0; i < n; ++i)
    if (allocation[i] >= 0 && allocation[i] < g) ++counts[static_cast<std::size_t>(allocation[i])];
  if (g > 1) {
    r << "Number assigned to each component:" << '\n';
    for (std::int64_t c = 0; c < g; ++c) r << "  " << std::setw(6) << counts[static_cast<std::size_t>(c)] << '\0';
    r << '\n' << "Estimate of mixing proportion for each component:" << '\n' << std::setprecision(3);
    for (std::int64_t c = 0; c < g; ++c) r << std::setw(7) << params.proportions[c] << " ";
    r << '\n';
    // The sums are rescaled in place into rates: sum / (n × proportion). Components with no
    // proportion get a rate of 0. For example, n = 100, proportion 0.4 and sum 36 give a rate of
    // 0.9, which adds 0.36 to the overall rate.
    EmVector& sums = run.scratch.allocationSums;
    double overall = 0;
    for (std::int64_t c = 0; c < g; ++c) {
      const double denominator = static_cast<double>(n) * params.proportions[c];
      sums[c] = denominator > 0 ? sums[c] / denominator : 0.0;
      overall += sums[c] * params.proportions[c];
    }
    r << "Estimates of correct allocation rates for each component:";
    for (std::int64_t c = 0; c < g; ++c) r << std::setw(7) << std::setprecision(3) << sums[c] << " ";
    r << '\n' << "  Estimate of overall correct allocation rate" << std::setw(7) << overall << '\n';
  }
  for (std::int64_t c = 0; c < g; ++c) {
    r << "  Estimated mean (as a row vector) for each component:" << '\n';
    for (std::int64_t a = 0; a < p; ++a) r << params.means[c][a] << " ";
    r << '\n';
  }
  // Codes 1 and 3 print matrix 0 only, and codes 2 and 4 print one matrix per component. Any other
  // code prints no covariance.
  if (covarianceCode == 1 || covarianceCode == 3) {
    r << (covarianceCode == 1 ? "Estimated common covariance matrix" : "Estimated common diagonal covariance matrix")
      << '\n'
      << std::setprecision(8) << '\n';
    writeLowerTriangle(r, p, params.covariances, 0);
  } else if (covarianceCode == 2 || covarianceCode == 4) {
    for (std::int64_t c = 0; c < g; ++c) {
      r << (covarianceCode == 2 ? "Estimated covariance matrix for component "
                                : "Estimated diagonal covariance matrix for component")
        << std::setw(2) << c << '\n';
      writeLowerTriangle(r, p, params.covariances, c);
      r << '\n';
    }
  }
  log.close();
  return 0;
}

}  // namespace velto::emfit
