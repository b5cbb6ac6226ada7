#pragma once
// One run of the EM mixture-fitting program: the options it reads (a plain
// snapshot of the segmentation options window), the caller-owned workspace
// that outlives runs, the run object with its option slots and report
// streams, and the entry points the caller drives.
#include <cstdint>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "emfit/EmContainers.h"

namespace velto {
class RandomSource;
}

namespace velto::emfit {

// The fields of the segmentation options window that the engine reads. The
// window (or a test) fills it; the engine never writes it.
struct MixtureOptionsSnapshot {
  int analysisModel = 2;
  int ng0 = 3;
  int ng1 = 3;
  int covariance = 2;
  int initialInt = 3;
  int randomStart = 10;
  int kmeansStart = 10;
  std::string pctDataText = "67";
  int seedXCombobox = 1;
  int seedYCombobox = 2;
  int seedZCombobox = 3;
  std::string entitiesText;
  std::string variablesText;
  int bootstrapSEMethod = 0;
  int estimationMethod = 3;
  int bootstrapTestReplications = 0;
  int bootstrapReplications = 0;
  int seReplications = 0;
  int levelSignificance = 0;
  bool extraOptionsFlag = false;
  std::vector<double> extraOptionsArray;
  float startEMTolerance = 1e-6f;
  float startEMIterations = 500.0f;
  float finalEMTolerance = 1e-6f;
  float finalEMIterations = 500.0f;
  int spaceEfficiency = 0;
  std::string outputFile;
  int tNUEstimationMethod = 0;
  std::string tNUValueText;
  // One entry per entity in the dictionary's enumeration order.
  std::vector<std::pair<std::string, std::vector<float>>> modelingDataDict;
  std::string inputOptionsFile;
  int variableSubset = 2;
  std::vector<int> isHierArray;
  std::vector<int> isuStandardArray;
  std::vector<float> betaArray;
};

struct MixtureRunOptions {
  std::int64_t randomStartPercent = 0;
  std::int64_t stochasticEm = 0;
  std::int64_t sampleKind = 0;
  std::int64_t startMethod = 0;
  std::int64_t kmeansStartCount = 0;
  std::int64_t densityReport = 0;
  std::int64_t nuMode = 0;
  std::int64_t analysisMode = 0;
  std::int64_t fitStage = 0;
  std::int64_t bootstrapReplications = 0;
  std::int64_t spaceSaving = 0;
  std::int64_t partialGrouping = 0;
  std::int64_t clusterPlotting = 0;
  std::int64_t bootstrapPlotting = 0;
  std::int64_t seReplications = 0;
  std::int64_t seMethod = 0;
  std::int64_t variableSubset = 0;
  std::int64_t outputDetail = 0;
  std::int64_t aitken = 0;
  std::int64_t readParameters = 0;
  std::int64_t readGrouping = 0;
  std::int64_t readPosteriors = 0;
  std::int64_t randomStartCount = 0;
  std::int64_t randomNeeded = 0;

  std::ofstream mainReport;
  std::ifstream userInput;
  std::ofstream plotting;
  std::ofstream bootStrap;
  std::ofstream logfile;
  std::ofstream stardErr;
  std::ofstream bootstrapPlottingFile;  // extra option 4
  std::ofstream standardErrorFile;      // extra option 6
};

// Parameters of up to ten components.
struct ComponentSet {
  ComponentSet();
  EmMatrix means;            // 10 x 40
  EmMatrix3D covariances;    // 10 x 40 x 40
  EmMatrix3D inverses;       // 10 x 40 x 40
  EmVector determinants;     // 10
  EmVector proportions;      // 10
  EmVector nu;               // 10
};

// Work storage of the EM iterations, kept by the run.
struct EmScratch {
  EmScratch();
  EmVector logLikelihoods;   // 1000
  EmVector accelerated;      // 1000
  EmMatrix densities;        // 5000 x 11
  EmMatrix distances;        // 5000 x 10
  EmMatrix tWeights;         // 5000 x 10
  EmVector s0, s1;           // 10
  EmVector allocationSums;   // 10
  std::int64_t lastDeficiency = 0;
  double aitkenRatio = 0;  // last ratio of successive increases
};

// Caller-owned; keeps its contents from one run to the next.
struct MixtureWorkspace {
  MixtureWorkspace();
  std::int64_t n = 0;
  std::int64_t p = 0;
  std::int64_t gMin = 0;
  std::int64_t gMax = 0;
  std::int64_t covarianceCode = 2;
  EmMatrix data;
  EmVector emControl;          // 4
  EmIntVector knownGroups;     // 5000
  EmIntVector variableIndex;   // 40
  std::int64_t pUsed = 0;
  double significanceLevel = 0;
  EmVector nu;                 // 10
  EmMatrix means;              // 10 x 40
  EmMatrix3D covariances;      // 10 x 40 x 40
  EmVector proportions;        // 10
  EmIntVector startGrouping;   // 5000
  EmMatrix posteriors;         // 5000 x 10
  EmMatrix3D meansByG;         // 10 x 10 x 40
  EmMatrix4D covariancesByG;   // 10 x 10 x 40 x 40
  EmMatrix proportionsByG;     // 10 x 10
  EmVector nuWork;             // 10
  EmVector aicByG, bicByG, thirdCriterionByG, minus2LogLambdaByG, pValueByG;
  EmVector logLikelihoodByG;   // 10
  EmIntMatrix partitionByG;    // 5000 x 10
  EmVector seProportions;      // 10
  EmMatrix seMeans;            // 10 x 40
  EmMatrix3D seCovariances;    // 10 x 40 x 40
  std::int64_t errorCode = 0;

  // Program state that carries over from run to run.
  std::string extraOptionsAnswer;
  std::int64_t lastMethod = 0;
};

class MixtureRun {
 public:
  // The random source defaults to the process-wide one.
  explicit MixtureRun(MixtureOptionsSnapshot options, RandomSource* random = nullptr);
  ~MixtureRun();
  MixtureRun(const MixtureRun&) = delete;
  MixtureRun& operator=(const MixtureRun&) = delete;

  const MixtureOptionsSnapshot& window() const { return window_; }
  RandomSource& random() { return *random_; }

  // Inputs of the degrees-of-freedom equations, filled before each solve.
  struct NuSolverBlock {
    NuSolverBlock();
    EmMatrix weights;     // 5000 x 10 t weights
    EmMatrix posteriors;  // 5000 x 10
    double points = 0;
    double variables = 0;
    EmVector nu;          // 10
    std::int64_t components = 0;
  };

  double seed = 0;
  double generatorMode = 1.0;
  std::int64_t seedX = 0, seedY = 0, seedZ = 0;
  std::int64_t solverComponentCount = 10;
  NuSolverBlock nuSolver;

  MixtureRunOptions options;
  EmScratch scratch;
  // The bootstrap test report while a test runs its replicates.
  std::ostream* bootstrapTestReport = nullptr;

  // The grouping the caller reads back after a successful run.
  EmIntVector finalPartition;
  // True only when the final partition came from a fit of the analysed sample
  // and the run ended without error.
  bool partitionValid = false;
  // Set when setup or the analysis stopped the run early (failed report file,
  // cancelled warning, refused input).
  bool ended = false;

  std::string tempPath;
  std::string mainReportPath;
  std::string cachesFolder;
  std::string inputFileForm;  // composed by writeInputFileForm

  // Path of a report file in the caches folder.
  std::string reportPath(const std::string& name) const;

 private:
  MixtureOptionsSnapshot window_;
  RandomSource* random_;
};

// What a caller gets back from a complete run.
struct MixtureRunResult {
  std::int64_t errorCode = 0;
  bool partitionValid = false;
  std::vector<std::int64_t> partition;  // one group per entity when valid
};

int initMixtureRun(MixtureRun& run, std::int64_t& errorCode);
int setupMixtureRun(MixtureRun& run, MixtureWorkspace& ws);
int runMixtureAnalysis(MixtureRun& run, MixtureWorkspace& ws);
// The caller's sequence: build the run, set up, analyse when setup allows it,
// and report what the caller may write back. Report files go to cachesFolder.
MixtureRunResult runMixtureProgram(const MixtureOptionsSnapshot& options, MixtureWorkspace& ws,
                                   const std::string& cachesFolder, RandomSource* random = nullptr);
// Applies the extra-options list of the window.
void parseListOptions(MixtureRun& run, MixtureWorkspace& ws);
bool copyStreamContents(std::ifstream& from, std::ofstream& to);

// Ends the run with an alert of a message position and the code it carries.
void endRunWithError(MixtureRun& run, MixtureWorkspace& ws, std::uint32_t position);

}  // namespace velto::emfit
