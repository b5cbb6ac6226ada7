// Speed of the EM program: EM iterations and range-of-g analyses on 5,000 x 8
// points, a t-mixture fit, and the bootstrap test with its hierarchical starts.
// The data file comes from peers.py (EMFIT_BENCH_DATA), so that the peer
// programs fit the same points.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "emfit/EmProgram.h"
#include "emfit/MixtureRun.h"
#include "platform/core/Alert.h"
#include "platform/core/Format.h"
#include "platform/core/Random.h"

using namespace velto::emfit;

namespace {

// Cells that do not parse are skipped, so a row can be shorter than others, and empty rows are
// dropped. An unset variable gives no rows, which the benchmarks treat as a skip.
std::vector<std::vector<double>> loadData(const char* variable) {
  const char* path = std::getenv(variable);
  std::vector<std::vector<double>> rows;
  if (!path) return rows;
  std::ifstream in(path);
  std::string line;
  while (std::getline(in, line)) {
    std::vector<double> row;
    for (const auto& cell : velto::text::split(line, ','))
      if (auto v = velto::text::parseDouble(cell)) row.push_back(*v);
    if (!row.empty()) rows.push_back(row);
  }
  return rows;
}

// Rows are converted to float and named E0, E1, ... in order; at most count rows are taken.
MixtureOptionsSnapshot snapshot(const std::vector<std::vector<double>>& rows, std::size_t count) {
  MixtureOptionsSnapshot s;
  for (std::size_t i = 0; i < count && i < rows.size(); ++i)
    s.modelingDataDict.emplace_back("E" + std::to_string(i), std::vector<float>(rows[i].begin(), rows[i].end()));
  return s;
}

std::string scratchFolder() {
  // create_directories does nothing when the folder already exists, so repeated calls return the
  // same path.
  auto folder = std::filesystem::temp_directory_path() / "emfit-bench";
  std::filesystem::create_directories(folder);
  return folder.string();
}

struct Quiet {
  Quiet() : scoped(std::make_shared<velto::RecordingAlertPresenter>()) {}
  velto::ScopedAlertPresenter scoped;
};

// Mode 3 over g = 1..6 with 3 random and 3 k-means starts (no hierarchical starts:
// they are cubic in n and would dominate at 5,000 points).
void BM_RangeOfG(benchmark::State& state) {
  Quiet quiet;
  const auto rows = loadData("EMFIT_BENCH_DATA");
  // The early return keeps the timing loop from running on empty data.
  if (rows.empty()) {
    state.SkipWithError("EMFIT_BENCH_DATA not set");
    return;
  }
  auto options = snapshot(rows, rows.size());
  options.analysisModel = 3;
  options.ng0 = 1;
  options.ng1 = 6;
  options.covariance = 2;
  options.randomStart = 3;
  options.kmeansStart = 3;
  options.pctDataText = "100";
  options.isHierArray = {-1};  // no linkage method selected
  options.isuStandardArray = {0};
  // A fixed seed makes the random and k-means starts repeat from run to run.
  velto::RandomSource random(7);
  const std::string folder = scratchFolder();
  for (auto _ : state) {
    MixtureWorkspace ws;
    auto result = runMixtureProgram(options, ws, folder, &random);
    benchmark::DoNotOptimize(result.errorCode);
    // Index 5 is reported as L6, the last of the six g values from ng0 = 1 to ng1 = 6.
    state.counters["L6"] = ws.logLikelihoodByG[5];
  }
}
BENCHMARK(BM_RangeOfG)->Unit(benchmark::kSecond)->Iterations(1);

// One E-step and one M-step of a 6-component unrestricted fit.
void BM_EmIteration(benchmark::State& state) {
  Quiet quiet;
  const auto rows = loadData("EMFIT_BENCH_DATA");
  if (rows.empty()) {
    state.SkipWithError("EMFIT_BENCH_DATA not set");
    return;
  }
  const auto n = static_cast<std::int64_t>(rows.size());
  // p is taken from the first row's width.
  const auto p = static_cast<std::int64_t>(rows[0].size());
  MixtureRun run(MixtureOptionsSnapshot{});
  run.cachesFolder = scratchFolder();
  EmMatrix data(n, p);
  for (std::int64_t i = 0; i < n; ++i)
    for (std::int64_t j = 0; j < p; ++j) data[i][j] = rows[static_cast<std::size_t>(i)][static_cast<std::size_t>(j)];
  EmVector weights(n);
  weights.fill(1.0);
  EmIntVector grouping(n), known(n);
  known.fill(-1);
  // Round-robin groups (points 0, 6, 12, ... in group 0) give starting parameters before the loop,
  // so only the E and M steps are timed.
  for (std::int64_t i = 0; i < n; ++i) grouping[i] = i % 6;
  ComponentSet params;
  std::int64_t error = 0;
  estimateFromGrouping(run, n, p, 6, data, grouping, weights, 2, params, known, error);
  EmMatrix posteriors(n, 6);
  // Each iteration continues from the parameters the previous M step left, and the next E step
  // reads them.
  for (auto _ : state) {
    mixtureEStep(run, n, p, 6, data, params, weights, posteriors, known, 0, error);
    mixtureMStep(run, n, p, 6, 2, data, params, static_cast<double>(n), posteriors, 1.0, error);
  }
}
BENCHMARK(BM_EmIteration)->Unit(benchmark::kMillisecond);

// A three-component t mixture (p = 4, a Nu per component) from a grouping.
void BM_TMixtureFit(benchmark::State& state) {
  Quiet quiet;
  const auto rows = loadData("EMFIT_BENCH_T_DATA");
  if (rows.empty()) {
    state.SkipWithError("EMFIT_BENCH_T_DATA not set");
    return;
  }
  const auto n = static_cast<std::int64_t>(rows.size());
  const std::int64_t p = 4;
  MixtureRun run(MixtureOptionsSnapshot{});
  run.cachesFolder = scratchFolder();
  run.options.mainReport.open(run.reportPath("velto.out"));
  run.options.fitStage = 1;
  run.options.sampleKind = 1;
  run.options.spaceSaving = 1;
  run.options.nuMode = 2;
  EmMatrix data(n, p);
  for (std::int64_t i = 0; i < n; ++i)
    for (std::int64_t j = 0; j < p; ++j) data[i][j] = rows[static_cast<std::size_t>(i)][static_cast<std::size_t>(j)];
  EmVector weights(n), control(4);
  weights.fill(1.0);
  control[0] = control[2] = 1e-8;
  control[1] = control[3] = 500;
  EmIntVector known(n);
  known.fill(-1);
  for (auto _ : state) {
    EmIntVector grouping(n);
    // Column 4 holds the grouping; only columns 0 to 3 are data. The grouping is rebuilt inside
    // the loop so every iteration starts from the file's labels.
    for (std::int64_t i = 0; i < n; ++i) grouping[i] = static_cast<std::int64_t>(rows[static_cast<std::size_t>(i)][4]);
    ComponentSet params;
    std::int64_t error = 0;
    estimateFromGrouping(run, n, p, 3, data, grouping, weights, 2, params, known, error);
    // Each of the three components gets nu = 10 after estimation and before EM.
    for (int j = 0; j < 3; ++j) params.nu[j] = 10;
    EmMatrix posteriors(n, 3);
    double l = 0;
    runEmAlgorithm(run, n, p, 3, data, params, 2, error, l, grouping, weights, posteriors, known, control);
    state.counters["nu0"] = params.nu[0];
    state.counters["L"] = l;
  }
}
BENCHMARK(BM_TMixtureFit)->Unit(benchmark::kMillisecond);

// One hierarchical start (group average) on the first n points.
void BM_HierarchicalStart(benchmark::State& state) {
  const auto rows = loadData("EMFIT_BENCH_T_DATA");
  if (rows.empty()) {
    state.SkipWithError("EMFIT_BENCH_T_DATA not set");
    return;
  }
  // n comes from Arg, 500 or 1000; the file needs at least that many rows.
  const std::int64_t n = state.range(0), p = 4;
  MixtureRun run(MixtureOptionsSnapshot{});
  EmMatrix data(n, p);
  for (std::int64_t i = 0; i < n; ++i)
    for (std::int64_t j = 0; j < p; ++j) data[i][j] = rows[static_cast<std::size_t>(i)][static_cast<std::size_t>(j)];
  EmIntVector labels(n);
  for (auto _ : state) hierarchicalClustering(run, n, p, 3, data, labels, 0, 2, 0.0);
}
BENCHMARK(BM_HierarchicalStart)->Arg(500)->Arg(1000)->Unit(benchmark::kMillisecond);

// Bootstrap test of 2 against 3 components with 99 replicates (mode 3, g = 2..3)
// on the first n points of the t sample, with the six default hierarchical starts.
void BM_BootstrapTest(benchmark::State& state) {
  Quiet quiet;
  const auto rows = loadData("EMFIT_BENCH_T_DATA");
  if (rows.empty()) {
    state.SkipWithError("EMFIT_BENCH_T_DATA not set");
    return;
  }
  std::vector<std::vector<double>> sample;
  // Takes the first state.range(0) rows and drops the label column.
  for (std::int64_t i = 0; i < state.range(0); ++i) sample.push_back({rows[i][0], rows[i][1], rows[i][2], rows[i][3]});
  auto options = snapshot(sample, sample.size());
  options.analysisModel = 3;
  options.ng0 = 2;
  options.ng1 = 3;
  options.randomStart = 2;
  options.kmeansStart = 2;
  options.bootstrapSEMethod = 1;
  options.bootstrapTestReplications = 99;
  velto::RandomSource random(11);
  const std::string folder = scratchFolder();
  for (auto _ : state) {
    MixtureWorkspace ws;
    auto result = runMixtureProgram(options, ws, folder, &random);
    // Index 1 is reported as P23, next to ng0 = 2.
    state.counters["P23"] = ws.pValueByG[1];
    benchmark::DoNotOptimize(result.errorCode);
  }
}
BENCHMARK(BM_BootstrapTest)->Arg(500)->Unit(benchmark::kSecond)->Iterations(1);

}  // namespace

BENCHMARK_MAIN();
