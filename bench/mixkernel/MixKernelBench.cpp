// Mixture-kernel speed: EM on 10,000 x 6 points for K = 2..8 from given start
// partitions (the peers run from the same starts), a high-dimensional learn
// on breast_cancer, and latent-class clustering of 10,000 x 20 binary rows.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "MachineLearning/MixModel/Clustering/ClusteringMain.h"
#include "MachineLearning/MixModel/DiscriminantAnalysis/Learn/LearnMain.h"
#include "MachineLearning/MixModel/Kernel/Algo/Algo.h"
#include "MachineLearning/MixModel/Utilities/KernelRandom.h"
#include "platform/core/Format.h"

using namespace MixKernel;

namespace {

std::string dataFolder() {
  const char* folder = std::getenv("MIXKERNEL_BENCH_DATA");
  // Without the variable, the data files are read from the current directory.
  return folder ? folder : ".";
}

std::vector<std::vector<double>> readRows(const std::string& path) {
  std::vector<std::vector<double>> rows;
  std::ifstream in(path);
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty()) continue;
    std::vector<double> row;
    // Fields that do not parse become 0, so every row keeps its full width.
    for (const auto& field : velto::text::split(line, ',')) row.push_back(velto::text::parseDouble(field).value_or(0));
    rows.push_back(std::move(row));
  }
  return rows;
}

const std::vector<std::vector<double>>& points() {
  // Read once per process and shared by every K and both models.
  static const auto rows = readRows(dataFolder() + "/points.csv");
  return rows;
}

void emFromStart(benchmark::State& state, ModelName code) {
  const Int64 K = state.range(0);
  const auto& rows = points();
  if (rows.empty()) {
    state.SkipWithError("no data: set MIXKERNEL_BENCH_DATA");
    return;
  }
  GaussianData data(static_cast<Int64>(rows.size()), 6, rows);
  std::vector<Int64> start;
  // Each K has its own start file; the first column of each row is the point's label.
  for (const auto& r : readRows(dataFolder() + "/start" + std::to_string(K) + ".csv"))
    start.push_back(static_cast<Int64>(r[0]));
  const Label labels(static_cast<Int64>(start.size()), start);
  // The partition points at labels, and both live until the function returns.
  const Partition partition(&labels, K);
  double loglik = 0;
  Int64 iterations = 0;
  for (auto _ : state) {
    // A first model built from the partition gets its parameters from one MAlgo pass. A second
    // model without a partition starts EM from those parameters, so every run starts from the same
    // point.
    std::unique_ptr<Model> initial = std::make_unique<Model>(ModelType(code, K), K, &data, &partition);
    MAlgo().run(initial);
    auto model = std::make_unique<Model>(ModelType(code, K), K, &data, nullptr);
    model->userParameterInit(initial->getParameter());
    EMAlgo em;  // 200 iterations at most, |delta L| < 0.001
    em.run(model);
    loglik = model->logLikelihood(false);
    iterations = em.getIndexIteration();
  }
  state.counters["loglik"] = loglik;
  state.counters["iterations"] = static_cast<double>(iterations);
}

void BM_EM_VVV(benchmark::State& state) { emFromStart(state, 27); }
void BM_EM_DefaultModel(benchmark::State& state) { emFromStart(state, Gaussian_pk_Lk_C); }

void BM_HighDimensionalLearnBreastCancer(benchmark::State& state) {
  const char* path = std::getenv("MIXKERNEL_BENCH_BREAST_CANCER");
  std::vector<std::vector<double>> rows;
  std::vector<Int64> classes;
  // The last column is the class, moved out of the features; that leaves 30 features.
  for (auto row : readRows(path ? path : "breast_cancer.csv")) {
    classes.push_back(static_cast<Int64>(row.back()));
    row.pop_back();
    rows.push_back(std::move(row));
  }
  if (rows.empty()) {
    state.SkipWithError("no breast_cancer.csv");
    return;
  }
  const GaussianData data(static_cast<Int64>(rows.size()), 30, rows);
  const DataDescription description(data);
  const LabelDescription known(static_cast<Int64>(classes.size()), classes);
  for (auto _ : state) {
    LearnInput input(description, known);
    input.removeModelType(0);
    ModelType type(36, 2);
    type.setSubDimensionFree(5, 0);
    type.setSubDimensionFree(5, 1);
    input.addModelType(type);
    input.finalize();
    LearnMain learn(&input);
    learn.run(1);
    benchmark::DoNotOptimize(learn.getOutput());
  }
}

void BM_BinaryClustering(benchmark::State& state) {
  const Int64 K = state.range(0);
  // A fixed seed makes the generated data the same on every run.
  seedRandom(99);
  // 10,000 rows of 20 binary variables from a 4-class latent-class model.
  std::vector<std::vector<Int64>> centres(4, std::vector<Int64>(20));
  for (auto& c : centres)
    for (auto& v : c) v = uniformRandom() < 0.5 ? 1 : 2;
  std::vector<std::vector<Int64>> rows;
  for (int i = 0; i < 10000; ++i) {
    // The % 4 keeps the index below 4 even if the product reaches 4.
    const auto& c = centres[static_cast<std::size_t>(uniformRandom() * 4) % 4];
    std::vector<Int64> row;
    // About 15% of values are flipped: 3 - v swaps 1 and 2.
    for (Int64 v : c) row.push_back(uniformRandom() < 0.15 ? 3 - v : v);
    rows.push_back(std::move(row));
  }
  // Every variable has two modalities.
  const BinaryData data(10000, 20, std::vector<Int64>(20, 2), rows);
  const DataDescription description(data);
  for (auto _ : state) {
    ClusteringInput input({K}, description);
    input.finalize();
    ClusteringMain driver(&input);
    driver.run(5);
    benchmark::DoNotOptimize(driver.getOutput());
  }
}

}  // namespace

// DenseRange gives one run for each K from 2 to 8, seven per model.
BENCHMARK(BM_EM_VVV)->DenseRange(2, 8)->Unit(benchmark::kSecond)->Iterations(3);
BENCHMARK(BM_EM_DefaultModel)->DenseRange(2, 8)->Unit(benchmark::kSecond)->Iterations(3);
BENCHMARK(BM_HighDimensionalLearnBreastCancer)->Unit(benchmark::kSecond)->Iterations(3);
// K from 2 to 6, one iteration each.
BENCHMARK(BM_BinaryClustering)->DenseRange(2, 6)->Unit(benchmark::kSecond)->Iterations(1);

BENCHMARK_MAIN();
