// Run object, workspace and setup: reads the options snapshot, checks the
// limits, opens the reports and loads the data and the user input file.
#include "emfit/MixtureRun.h"

#include <cctype>
#include <cmath>
#include <filesystem>
#include <optional>
#include <sstream>

#include "emfit/EmProgram.h"
#include "emfit/MixtureErrors.h"
#include "platform/core/Alert.h"
#include "platform/core/Format.h"
#include "platform/core/Random.h"

namespace velto::emfit {

// Each buffer is sized once to the fixed maxima, so the EM routines index into it without
// resizing. The densities matrix is one column wider than kMaxComponents.
EmScratch::EmScratch()
    : logLikelihoods(1000),
      accelerated(1000),
      densities(kMaxPoints, kMaxComponents + 1),
      distances(kMaxPoints, kMaxComponents),
      tWeights(kMaxPoints, kMaxComponents),
      s0(kMaxComponents),
      s1(kMaxComponents),
      allocationSums(kMaxComponents) {}

// Every array is allocated at its fixed maximum. Because the caller keeps the workspace between
// runs, contents left by one run stay visible to the next.
MixtureWorkspace::MixtureWorkspace()
    : emControl(4),
      knownGroups(kMaxPoints),
      variableIndex(kMaxVariables),
      nu(kMaxComponents),
      means(kMaxComponents, kMaxVariables),
      covariances(kMaxComponents, kMaxVariables, kMaxVariables),
      proportions(kMaxComponents),
      startGrouping(kMaxPoints),
      posteriors(kMaxPoints, kMaxComponents),
      meansByG(kMaxGValues, kMaxComponents, kMaxVariables),
      covariancesByG(kMaxGValues, kMaxComponents, kMaxVariables, kMaxVariables),
      proportionsByG(kMaxGValues, kMaxComponents),
      nuWork(kMaxComponents),
      aicByG(kMaxGValues),
      bicByG(kMaxGValues),
      thirdCriterionByG(kMaxGValues),
      minus2LogLambdaByG(kMaxGValues),
      pValueByG(kMaxGValues),
      logLikelihoodByG(kMaxGValues),
      partitionByG(kMaxPoints, kMaxGValues),
      seProportions(kMaxComponents),
      seMeans(kMaxComponents, kMaxVariables),
      seCovariances(kMaxComponents, kMaxVariables, kMaxVariables) {
  // By the mapping in extra option 2, the four slots are start tolerance, start iteration cap,
  // final tolerance and final iteration cap. setupMixtureRun restores these same values at the
  // start of every run.
  emControl[0] = 1e-6;
  emControl[1] = 500;
  emControl[2] = 1e-6;
  emControl[3] = 500;
}

// The solver inputs are allocated at the same maxima as the workspace, so filling them before a
// solve never reallocates.
MixtureRun::NuSolverBlock::NuSolverBlock()
    : weights(kMaxPoints, kMaxComponents), posteriors(kMaxPoints, kMaxComponents), nu(kMaxComponents) {}

// The snapshot is moved into the run and is only read through window() afterwards. A null random
// pointer falls back to the process-wide shared source.
MixtureRun::MixtureRun(MixtureOptionsSnapshot options, RandomSource* random)
    : finalPartition(kMaxPoints), window_(std::move(options)), random_(random ? random : &RandomSource::shared()) {
  // A run that never allocates leaves zeros here. The caller must rely on partitionValid to know
  // whether they mean anything, not on the zeros.
  finalPartition.fill(0);
}

MixtureRun::~MixtureRun() = default;

std::string MixtureRun::reportPath(const std::string& name) const {
  // The name is joined to cachesFolder with std::filesystem, so every report of one run lands in
  // the same folder.
  return (std::filesystem::path(cachesFolder) / name).string();
}

// The alert is shown first, then the position is mapped to the workspace code and the run is
// marked ended. Callers return right after this call, and some overwrite errorCode afterwards, as
// the partial-grouping reader does with 6.
void endRunWithError(MixtureRun& run, MixtureWorkspace& ws, std::uint32_t position) {
  showMixtureError(position);
  ws.errorCode = mixtureErrorCode(position);
  run.ended = true;
}

// Only clears the code and leaves the run untouched. runMixtureProgram sets errorCode to 1 just
// before calling it, so after this call the code is 0.
int initMixtureRun(MixtureRun& run, std::int64_t& errorCode) {
  (void)run;
  errorCode = 0;
  return 0;
}

// Fails without touching either stream when one is not open. On success, both streams are closed.
bool copyStreamContents(std::ifstream& from, std::ofstream& to) {
  if (!from.is_open() || !to.is_open()) return false;
  char buffer[16384];
  for (;;) {
    from.read(buffer, sizeof buffer);
    const std::streamsize got = from.gcount();
    // gcount still counts the short final read that sets failbit, so the last partial chunk is
    // written before the loop stops on zero.
    if (got <= 0) break;
    to.write(buffer, got);
  }
  to.close();
  from.close();
  return true;
}

namespace {

// Only the first character counts, in either case. So "yes", "YES" and "y" all count as yes, and
// an empty answer is no.
bool answerIsYes(const std::string& answer) { return !answer.empty() && (answer[0] == 'y' || answer[0] == 'Y'); }

// Warning with Ok and Cancel; Cancel cancels the run (never the process).
bool confirmOrCancel(MixtureRun& run, MixtureWorkspace& ws, const std::string& title, const std::string& text) {
  if (runAlert(title, text, {"Ok", "Cancel"}, AlertStyle::Informational) == AlertFirstButtonReturn) return true;
  // A cancelled warning ends the run with code 13 directly, without an error alert.
  ws.errorCode = 13;
  run.ended = true;
  return false;
}

bool openReport(MixtureRun& run, MixtureWorkspace& ws, std::ofstream& stream, const std::string& path) {
  // Closing first means a stream left open by an earlier setup is reopened on a fresh, truncated
  // file.
  if (stream.is_open()) stream.close();
  stream.open(path, std::ios::out | std::ios::trunc);
  if (!stream) {
    endRunWithError(run, ws, 19);
    return false;
  }
  // With the classic locale, numbers in reports are written with a dot and no digit grouping,
  // whatever the global locale is.
  stream.imbue(std::locale::classic());
  return true;
}

long long wholeNumber(const std::string& text, long long fallback) {
  // The integer parse is tried first. A text it rejects but parseDouble accepts is truncated
  // toward zero, so 66.9 gives 66. Values of magnitude 9e18 or more, which a long long cannot
  // hold, give the fallback instead.
  if (auto v = text::parseInteger(text)) return *v;
  if (auto d = text::parseDouble(text)) return std::fabs(*d) < 9e18 ? static_cast<long long>(*d) : fallback;
  return fallback;
}

}  // namespace

int setupMixtureRun(MixtureRun& run, MixtureWorkspace& ws) {
  MixtureRunOptions& o = run.options;
  const MixtureOptionsSnapshot& w = run.window();
  // The mode is captured before the reset below. Later branches compare against this copy.
  const std::int64_t mode = o.analysisMode;
  {
    // Every option slot returns to zero, so nothing is carried over from an earlier setup of the
    // same run object. Only analysisMode, set by the caller, survives.
    const std::int64_t keep = o.analysisMode;
    o.randomStartPercent = o.stochasticEm = o.sampleKind = o.startMethod = o.kmeansStartCount = 0;
    o.densityReport = o.nuMode = o.fitStage = o.bootstrapReplications = o.spaceSaving = 0;
    o.partialGrouping = o.clusterPlotting = o.bootstrapPlotting = o.seReplications = o.seMethod = 0;
    o.variableSubset = o.outputDetail = o.aitken = o.readParameters = o.readGrouping = 0;
    o.readPosteriors = o.randomStartCount = o.randomNeeded = 0;
    o.analysisMode = keep;
  }
  // The workspace outlives runs, and extra option 2 may have changed these limits, so each run
  // starts from the defaults again.
  ws.emControl[0] = 1e-6;
  ws.emControl[1] = 500;
  ws.emControl[2] = 1e-6;
  ws.emControl[3] = 500;
  // Mode 1 needs the random generator, so with generatorMode 0 the run ends at position 13 before
  // any report is opened.
  if (run.generatorMode == 0.0 && mode == 1) {
    endRunWithError(run, ws, 13);
    return 0;
  }
  if (mode == 0 || mode == 1 || mode == 5) o.readParameters = 1;
  if (mode == 6) o.readGrouping = 1;
  // Mode 1 writes through the main report too, so it is opened in every mode.
  if (!openReport(run, ws, o.mainReport, run.mainReportPath)) return 0;
  if (mode == 3) {
    // Method 1 forces the answer to yes. Otherwise a yes stored in the workspace by an earlier
    // run, for example through extraOptionsFlag, also turns on the bootstrap test here.
    ws.lastMethod = w.bootstrapSEMethod;
    if (ws.lastMethod == 1) ws.extraOptionsAnswer = "yes";
    if (answerIsYes(ws.extraOptionsAnswer) && run.generatorMode != 0.0) {
      o.randomNeeded = 1;
      o.bootstrapReplications = w.bootstrapTestReplications;
    } else {
      o.bootstrapReplications = 0;
    }
  } else if (mode == 1) {
    // Method 1 opens bootStrap.out, method 2 opens stardErr.out, and method 3 opens both. An open
    // failure ends the run through position 19 inside openReport.
    ws.lastMethod = w.bootstrapSEMethod;
    const std::int64_t method = ws.lastMethod;
    if (method == 1 || method == 3)
      if (!openReport(run, ws, o.bootStrap, run.reportPath("bootStrap.out"))) return 0;
    if (method == 2 || method == 3) {
      if (!openReport(run, ws, o.stardErr, run.reportPath("stardErr.out"))) return 0;
      o.seMethod = w.estimationMethod;
      if (o.seMethod > 0) {
        // With a positive estimation method, method 3 always ends the run with code 13 after the
        // alert. Method 2 only asks, and goes on when the user confirms.
        if (method == 3) {
          // The answer ended the program here; an engine cancels the run instead.
          runAlert("Information Based Method", "Please place the original sample at the start of the input file",
                   {"Ok"}, AlertStyle::Informational);
          ws.errorCode = 13;
          run.ended = true;
          return 0;
        } else if (!confirmOrCancel(run, ws, "Information Based Method",
                                    "Please include the original sample the input file")) {
          return 0;
        }
      }
    }
    // For example, method 2 with seMethod 3 takes seReplications from the window and clears
    // bootstrapReplications. Method 3 uses the window's seReplications for both counts. Method 2
    // with seMethod 4 gets exactly one SE replication.
    if (method == 1) {
      o.randomNeeded = 1;
      o.bootstrapReplications = w.bootstrapReplications;
      o.seReplications = 0;
    } else if (method == 2 && o.seMethod < 4) {
      o.randomNeeded = 1;
      o.seReplications = w.seReplications;
      o.bootstrapReplications = 0;
    } else if (method == 3) {
      o.randomNeeded = 1;
      o.bootstrapReplications = o.seReplications = w.seReplications;
    } else if (o.seMethod == 4) {
      o.seReplications = 1;
    }
  }
  // Sizes come from the data themselves, never from typed counts.
  const auto rows = static_cast<std::int64_t>(w.modelingDataDict.size());
  const std::int64_t columns =
      rows > 0 ? static_cast<std::int64_t>(w.modelingDataDict.front().second.size()) : 0;
  ws.n = rows;
  // The size checks come before the data matrix is resized, so n and p never exceed the
  // preallocated maxima.
  if (ws.n > kMaxPoints) {
    endRunWithError(run, ws, 6);
    return 0;
  }
  // Above 3000 entities every mode but 0 asks for confirmation, and a cancel ends the run with
  // code 13.
  if (ws.n > 3000 && mode != 0 &&
      !confirmOrCancel(run, ws, "Warning", "Number of Entities is too large - consider saving space options"))
    return 0;
  ws.p = ws.pUsed = columns;
  if (ws.p > kMaxVariables) {
    endRunWithError(run, ws, 7);
    return 0;
  }
  for (const auto& entry : w.modelingDataDict)
    if (static_cast<std::int64_t>(entry.second.size()) != columns) {
      endRunWithError(run, ws, 8);  // rows of unequal length
      return 0;
    }
  // The group range depends on the mode. Mode 0 and the default fit exactly ng0 groups. Mode 1
  // with bootstrap replications tests ng0 against ng0 + 1. Mode 3 scans ng0 to ng1.
  switch (mode) {
    case 0:
      o.randomNeeded = 1;
      ws.gMin = ws.gMax = w.ng0;
      break;
    case 1:
      if (o.bootstrapReplications > 0) {
        ws.gMin = w.ng0;
        ws.gMax = ws.gMin + 1;
      } else if (o.seReplications > 0) {
        ws.gMax = ws.gMin;
      }
      break;
    case 3:
      ws.gMin = w.ng0;
      ws.gMax = w.ng1;
      // For example, ng0 = 4 and ng1 = 2 gives, after confirmation, the single range 4..4.
      if (ws.gMin > ws.gMax) {
        if (!confirmOrCancel(run, ws, "Warning",
                             "Minimun clusters to test must be less than maximum - will use minium as fixed "
                             "number of clusters"))
          return 0;
        ws.gMax = ws.gMin;
      }
      if (o.bootstrapReplications > 0) ws.significanceLevel = static_cast<double>(w.levelSignificance);
      break;
    default:
      ws.gMin = ws.gMax = w.ng0;
      break;
  }
  // gMin is checked before gMax, so a range whose both ends are too large reports position 10.
  if (ws.gMin > kMaxComponents) {
    endRunWithError(run, ws, 10);
    return 0;
  }
  if (ws.gMax > kMaxComponents) {
    endRunWithError(run, ws, 9);
    return 0;
  }
  // Modes 0 and 1 may run with no data rows or columns. From mode 2 up, an empty data set ends the
  // run at position 8.
  if (ws.gMin < 1 || ((mode >= 2) && (ws.n < 1 || ws.p < 1))) {
    endRunWithError(run, ws, 8);  // nothing to fit
    return 0;
  }
  // Mode 0 jumps to the seed and header step. Mode 6 also skips that step and goes straight to
  // loading the data.
  bool skipToSeeds = mode == 0;
  bool skipToData = false;
  // Start settings and the covariance code are only read when at least two groups are fitted.
  if (!skipToSeeds && ws.gMax >= 2) {
    if (w.covariance < 1 || w.covariance > 4) {
      endRunWithError(run, ws, 8);
      return 0;
    }
    ws.covarianceCode = w.covariance;
    bool automatic = false;
    switch (mode) {
      case 1:
      case 3:
        o.startMethod = 3;
        automatic = true;
        break;
      case 2:
        // In mode 2, initialInt selects what the user input file supplies: 1 a grouping, 2
        // parameters, 4 posteriors. Value 3 means automatic starts.
        o.startMethod = w.initialInt;
        if (o.startMethod < 1 || o.startMethod > 4) {
          endRunWithError(run, ws, 8);
          return 0;
        }
        if (o.startMethod == 1) o.readGrouping = 1;
        if (o.startMethod == 2) o.readParameters = 1;
        if (o.startMethod == 4) o.readPosteriors = 1;
        automatic = o.startMethod == 3;
        break;
      case 4:
        // Mode 4 reads known groups as index and group pairs through partialGrouping, which makes
        // the input file required below.
        o.startMethod = 1;
        o.densityReport = 2;
        o.partialGrouping = 1;
        break;
      case 5:
        o.startMethod = 2;
        o.densityReport = 1;
        break;
      case 6:
        skipToData = true;
        break;
      default: break;
    }
    // A positive random-start count without a generator is zeroed. In every other case
    // randomNeeded is set, even when the count is 0.
    if (automatic && ws.lastMethod != 2) {
      o.randomStartCount = w.randomStart;
      if (o.randomStartCount > 0 && run.generatorMode == 0.0) {
        o.randomStartCount = 0;
      } else {
        o.randomNeeded = 1;
        if (o.randomStartCount > 0) {
          // For example, pctDataText "67" gives 67. Both "150" and text that cannot be parsed give
          // 100.
          const long long percent = wholeNumber(w.pctDataText, 100);
          o.randomStartPercent = percent >= 0 && percent <= 100 ? percent : 100;
        }
      }
      // K-means starts follow the same rule: a positive count without a generator is zeroed, and
      // any other value sets randomNeeded.
      o.kmeansStartCount = w.kmeansStart;
      if (o.kmeansStartCount > 0 && run.generatorMode == 0.0)
        o.kmeansStartCount = 0;
      else
        o.randomNeeded = 1;
    }
  }
  if (!skipToSeeds && !skipToData) {
    if (mode == 1) o.startMethod = 3;
    if (mode != 6) {
      // The flag stores "YES" in the workspace, so the list is also parsed in later runs that
      // reuse this workspace, even if their flag is off.
      if (w.extraOptionsFlag) ws.extraOptionsAnswer = "YES";
      if (answerIsYes(ws.extraOptionsAnswer)) {
        parseListOptions(run, ws);
        if (run.ended) return 0;
      }
    }
  }
  if (!skipToData) {
    // Seeds are copied from the window only when random numbers are needed and generatorMode is
    // exactly 1.0.
    if (o.randomNeeded == 1 && run.generatorMode == 1.0) {
      run.seedX = w.seedXCombobox;
      run.seedY = w.seedYCombobox;
      run.seedZ = w.seedZCombobox;
    }
    // The header is composed once. It is written to fitemp.out, to the main report except in mode
    // 1, and to any bootstrap or standard-error report opened above.
    std::ostringstream header;
    header.imbue(std::locale::classic());
    writeRunHeader(run, ws, header);
    {
      std::ofstream scratch(run.reportPath("fitemp.out"), std::ios::out | std::ios::trunc);
      scratch << header.str();
    }
    if (mode != 1) o.mainReport << header.str();
    if (o.bootStrap.is_open()) o.bootStrap << header.str();
    if (o.stardErr.is_open()) o.stardErr << header.str();
    writeInputFileForm(run, ws.n, ws.p, ws.gMin);
  }
  // Data.
  ws.data.resize(ws.n, ws.p);
  ws.data.fill(0.0);
  if (mode >= 2 || o.seMethod > 0) {
    std::int64_t i = 0;
    for (const auto& entry : w.modelingDataDict) {
      for (std::int64_t j = 0; j < ws.p; ++j) ws.data[i][j] = static_cast<double>(entry.second[static_cast<std::size_t>(j)]);
      ++i;
    }
  }
  // The user input file is opened only when something is read from it.
  const bool needsInput = o.readGrouping == 1 || o.readPosteriors == 1 || o.partialGrouping > 0;
  if (needsInput) {
    o.userInput.open(w.inputOptionsFile);
    if (!o.userInput) {
      // Never run on the data of an earlier run.
      endRunWithError(run, ws, 18);
      return 0;
    }
  }
  // The whole array is reset to -1, meaning unknown, so known groups left by an earlier run cannot
  // leak into this one.
  for (std::int64_t i = 0; i < kMaxPoints; ++i) ws.knownGroups[i] = -1;
  if (o.partialGrouping > 0) {
    // Reads index and group pairs until an index of -1. A failed read or an out-of-range value
    // ends at position 18, and the code is then overwritten with 6.
    for (;;) {
      long long index = 0;
      double group = 0;
      if (!(o.userInput >> index >> group)) {
        endRunWithError(run, ws, 18);
        ws.errorCode = 6;
        return 0;
      }
      if (index == -1) break;
      // The group is truncated; check its range first so that the conversion is defined.
      const bool groupInRange = group > -1.0 && group < static_cast<double>(ws.gMin);
      const auto g = groupInRange ? static_cast<long long>(group) : -1;
      if (index < 0 || index >= ws.n || !groupInRange) {
        endRunWithError(run, ws, 18);
        ws.errorCode = 6;
        return 0;
      }
      ws.knownGroups[index] = g;
    }
  }
  // Mode 1 leaves the main report untouched here, just as it skipped the header.
  if (mode != 1) {
    o.mainReport << '\n';
    o.mainReport.flush();
  }
  if (o.readParameters == 1) prepareGivenParameters(run, ws, ws.gMin);
  if (o.readGrouping == 1) {
    readUserGrouping(run, ws.n, ws.gMin, ws.startGrouping, ws.errorCode);
    // readUserGrouping signals failure through errorCode 6. The run is ended here without a
    // further alert.
    if (ws.errorCode == 6) {
      run.ended = true;
      return 0;
    }
  }
  // Posteriors come from the same stream, after any partial-grouping pairs, as n rows of gMin
  // values. Known groups are applied afterwards.
  if (o.readPosteriors == 1) {
    for (std::int64_t i = 0; i < ws.n; ++i)
      for (std::int64_t j = 0; j < ws.gMin; ++j)
        if (!(o.userInput >> ws.posteriors[i][j])) {
          endRunWithError(run, ws, 18);
          ws.errorCode = 6;
          return 0;
        }
    applyKnownGroups(run, ws.n, ws.gMin, ws.knownGroups, ws.posteriors);
  }
  // Always returns 0. Callers learn the outcome from run.ended and ws.errorCode.
  return 0;
}

namespace {

bool openForAppending(std::ofstream& stream, const std::string& path) {
  if (stream.is_open()) stream.close();
  // Opening in append mode lets several options and runs add to the same output file instead of
  // truncating it.
  stream.open(path, std::ios::out | std::ios::app);
  if (!stream) return false;
  stream.imbue(std::locale::classic());
  return true;
}

// Reads the Nu values of option 9; false when the text cannot give them.
bool readNuText(MixtureRun& run, MixtureWorkspace& ws, int index) {
  const auto pieces = text::split(run.window().tNUValueText, ',');
  // Index 2 takes one positive value, the first comma piece, for every component. So "7,9" sets
  // every nu to 7.
  if (index == 2) {
    const auto value = pieces.empty() ? std::nullopt : text::parseDouble(pieces[0]);
    if (!value || !(*value > 0)) return false;
    for (std::int64_t j = 0; j < ws.gMax; ++j) ws.nu[j] = *value;
    return true;
  }
  // For other indexes, each component whose nu is not yet positive takes the piece at its own
  // position as a whole number. Positive values, including any left in the workspace by an earlier
  // run, are kept. For example, "5" with two unset components fails on the second one.
  for (std::int64_t j = 0; j < ws.gMax; ++j) {
    if (ws.nu[j] > 0) continue;
    if (j >= static_cast<std::int64_t>(pieces.size())) return false;
    const long long value = wholeNumber(pieces[static_cast<std::size_t>(j)], 0);
    if (value <= 0) return false;
    ws.nu[j] = static_cast<double>(value);
  }
  return true;
}

}  // namespace

void parseListOptions(MixtureRun& run, MixtureWorkspace& ws) {
  MixtureRunOptions& o = run.options;
  const MixtureOptionsSnapshot& w = run.window();
  const std::int64_t mode = o.analysisMode;
  // A refusal only shows the alert. The option is skipped and the loop goes on with the next
  // entry.
  auto refuse = [] { showMixtureError(MixtureMessage::Unspecified); };
  for (const double entry : w.extraOptionsArray) {
    // Once a nu mode is on, every later entry, including the 0 that ends the list, clears the
    // standard-error replications.
    if (o.nuMode > 0) o.seReplications = 0;
    // A value no integer can hold (NaN, infinite, huge) is an unknown number.
    const auto option = std::fabs(entry) < 1e9 ? static_cast<long long>(entry) : -1LL;
    switch (option) {
      case 0:
        return;
      case 1:
        // Turning the option on without a generator reverts it to 0. Every other outcome,
        // including turning it off, sets randomNeeded.
        o.stochasticEm = 1 - o.stochasticEm;
        if (o.stochasticEm == 1 && run.generatorMode == 0.0)
          o.stochasticEm = 0;
        else
          o.randomNeeded = 1;
        break;
      case 2: {
        const double typed[4] = {w.startEMTolerance, w.startEMIterations, w.finalEMTolerance, w.finalEMIterations};
        const double defaults[4] = {1e-6, 500, 1e-6, 500};
        // A zero field falls back to its default. Any other field is used as typed, negative
        // values included, after widening from float.
        for (int i = 0; i < 4; ++i) ws.emControl[i] = typed[i] == 0.0 ? defaults[i] : typed[i];
        break;
      }
      case 3:
        o.spaceSaving = w.spaceEfficiency;
        break;
      case 4:
        // Mode 1 ignores this option. Otherwise it clears the detail and cluster plotting flags,
        // and opens the plotting file only when bootstrap replications are set.
        if (mode == 1) break;
        o.outputDetail = 0;
        o.clusterPlotting = 0;
        if (o.bootstrapReplications != 0) {
          o.bootstrapPlotting = 1;
          if (!openForAppending(o.bootstrapPlottingFile, run.reportPath(w.outputFile)))
            showMixtureError(MixtureMessage::OutputFile);
        }
        break;
      case 5:
        if (mode == 1)
          refuse();
        else
          o.partialGrouping = 1 - o.partialGrouping;
        break;
      case 6:
        // A second option 6 switches standard errors off. Turning them on needs the generator.
        if (o.seReplications > 0) {
          o.seReplications = 0;
          break;
        }
        o.seReplications = 1;
        if (run.generatorMode == 0.0) {
          o.seReplications = 0;
          break;
        }
        o.randomNeeded = 1;
        o.seMethod = w.estimationMethod;
        // With method 4, or with a bootstrap count, the SE count is copied from
        // bootstrapReplications, which may be 0. If the output file cannot be opened, an alert is
        // shown but the count stays set.
        if (o.seMethod == 4 || o.bootstrapReplications != 0) o.seReplications = o.bootstrapReplications;
        if (!openForAppending(o.standardErrorFile, run.reportPath(w.outputFile)))
          showMixtureError(MixtureMessage::OutputFile);
        break;
      case 7:
        break;
      case 8:
        // The density report toggles only with user-given parameters (start method 2) or a single
        // group, and never in mode 1.
        if ((o.startMethod == 2 || ws.gMax == 1) && mode != 1)
          o.densityReport = 1 - o.densityReport;
        else
          refuse();
        break;
      case 9:
        if (mode == 1 || o.bootstrapReplications > 0) {
          refuse();
        } else if (o.nuMode != 0) {
          o.nuMode = 0;
        } else {
          // Window index 0 to 3 becomes nuMode 1 to 4. Only indexes 0 to 2 read values from the nu
          // text.
          const int index = w.tNUEstimationMethod;
          if (index < 0 || index > 3) {
            refuse();
            break;
          }
          o.nuMode = index + 1;
          // A text that cannot give every missing Nu refuses the option instead of asking again.
          if (index <= 2 && !readNuText(run, ws, index)) {
            o.nuMode = 0;
            refuse();
          }
        }
        break;
      case 10:
        // Aitken toggling is allowed only when at least one bootstrap replication is set.
        if (o.bootstrapReplications < 1)
          refuse();
        else
          o.aitken = 1 - o.aitken;
        break;
      default:
        // Numbers outside 0 to 10 are refused. Option 7 is accepted but changes nothing.
        refuse();
        break;
    }
  }
}

MixtureRunResult runMixtureProgram(const MixtureOptionsSnapshot& options, MixtureWorkspace& ws,
                                   const std::string& cachesFolder, RandomSource* random) {
  // The sequence is: build the run, set paths and the generator mode, set up, and analyse only if
  // setup left no error.
  MixtureRunResult result;
  MixtureRun run(options, random);
  ws.errorCode = 1;
  initMixtureRun(run, ws.errorCode);
  run.cachesFolder = cachesFolder;
  run.solverComponentCount = 10;
  // With generatorMode 1.0, the options that need random numbers are never zeroed during setup.
  run.generatorMode = 1.0;
  run.mainReportPath = run.reportPath("velto.out");
  run.tempPath = run.reportPath("temp.out");
  run.options.analysisMode = options.analysisModel;
  try {
    setupMixtureRun(run, ws);
  } catch (const std::exception& e) {
    showSegmentationFailure(e.what());
    run.ended = true;
    if (ws.errorCode <= 0) ws.errorCode = 13;
  }
  // For example, a run that ended with code 0 or below, such as one refused inside a helper,
  // reports 13.
  if (ws.errorCode > 0 || run.ended) {
    result.errorCode = ws.errorCode > 0 ? ws.errorCode : 13;
    return result;
  }
  try {
    runMixtureAnalysis(run, ws);
  } catch (const std::exception& e) {
    // Numerical routines raise their failures as messages; the run stops with them.
    showSegmentationFailure(e.what());
    run.ended = true;
    if (ws.errorCode <= 0) ws.errorCode = 13;
  }
  // Codes of 0 or below mean success to the caller.
  result.errorCode = ws.errorCode;
  const std::int64_t mode = run.options.analysisMode;
  // A simulated sample (mode 0) and the stand-alone bootstrap (mode 1) do not group the entities.
  result.partitionValid = run.partitionValid && !run.ended && ws.errorCode <= 0 && mode != 0 && mode != 1;
  if (result.partitionValid)
    for (std::int64_t i = 0; i < ws.n; ++i) result.partition.push_back(run.finalPartition[i]);
  return result;
}

}  // namespace velto::emfit
