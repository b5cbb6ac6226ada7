// Reading 1,000,000 rows x 20 mixed columns in the own format and as CSV.
// Run one reader per process (run.sh does) so that the peak memory counter
// belongs to that reader alone.
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>

#include "MachineLearning/datasets/CSVLoader.h"
#include "MachineLearning/datasets/VeltoLoader.h"
#include "platform/core/Alert.h"
#include "platform/core/Random.h"

namespace {

namespace fs = std::filesystem;

// A value atoll cannot read gives 0, and then zero rows are generated.
std::int64_t rows() {
  const char* n = std::getenv("DATASETS_BENCH_ROWS");
  return n ? std::atoll(n) : 1000000;
}

// The --generate run and the reading runs must see the same DATASETS_BENCH_DIR to meet on the same
// files.
fs::path dataDir() {
  const char* d = std::getenv("DATASETS_BENCH_DIR");
  return d ? fs::path(d) : fs::temp_directory_path() / "velto-datasets-bench";
}

// 12 numeric, 6 nominal and 2 string columns; about one value in 200 missing.
void generate(const fs::path& dir, std::int64_t n) {
  fs::create_directories(dir);
  // Both files receive each data line unchanged; only their headers differ.
  std::ofstream own(dir / "data.velto"), csv(dir / "data.csv");
  const char* labels[] = {"alpha", "beta", "gamma", "delta", "epsilon"};
  own << "@dataset bench\n\n";
  for (int c = 0; c < 12; ++c) own << "@variable n" << c << " numeric\n";
  for (int c = 0; c < 6; ++c) own << "@variable c" << c << " {alpha,beta,gamma,delta,epsilon}\n";
  for (int c = 0; c < 2; ++c) own << "@variable s" << c << " string\n";
  own << "\n@data\n";
  // CSV headers match the variable names: for example, c = 13 gives "c" followed by 13 - 12 = 1.
  for (int c = 0; c < 20; ++c) csv << (c ? "," : "") << (c < 12 ? "n" : c < 18 ? "c" : "s") << (c < 12 ? c : c < 18 ? c - 12 : c - 18);
  csv << "\n";
  velto::RandomSource random(1);
  for (std::int64_t r = 0; r < n; ++r) {
    std::string line;
    for (int c = 0; c < 20; ++c) {
      if (c) line += ',';
      // One draw in 200 is missing: numeric and nominal columns get "?", while string columns are
      // left empty between the commas.
      if (random.nextInt(200) == 0) {
        line += c < 18 ? "?" : "";
        continue;
      }
      // The fraction is not zero-padded: 7 gives "12345.7", not "12345.007".
      if (c < 12) line += std::to_string(random.nextInt(100000)) + "." + std::to_string(random.nextInt(1000));
      else if (c < 18) line += labels[random.nextInt(5)];
      else line += "\"note " + std::to_string(random.nextInt(50000)) + ", row " + std::to_string(r) + "\"";
    }
    own << line << '\n';
    csv << line << '\n';
  }
}

double peakMegabytes() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  // On Linux ru_maxrss is in kilobytes, so dividing by 1024 gives megabytes. It covers the whole
  // process, which is why each reader runs alone.
  return static_cast<double>(usage.ru_maxrss) / 1024.0;
}

void report(benchmark::State& state, std::int64_t n) {
  // With this flag, n is multiplied by the iteration count and divided by elapsed time, which
  // gives rows per second.
  state.counters["rows_per_s"] = benchmark::Counter(static_cast<double>(n), benchmark::Counter::kIsIterationInvariantRate);
  state.counters["peak_MB"] = peakMegabytes();
}

void BM_OwnFormatRead(benchmark::State& state) {
  std::int64_t n = 0;
  for (auto _ : state) {
    velto::VeltoLoader loader;
    loader.setSourceFile(dataDir() / "data.velto");
    auto data = loader.getDataSet();
    n = data->numInstances();
    benchmark::DoNotOptimize(data);
  }
  report(state, n);
}

void BM_OwnFormatRowByRow(benchmark::State& state) {
  std::int64_t n = 0;
  for (auto _ : state) {
    velto::VeltoLoader loader;
    loader.setSourceFile(dataDir() / "data.velto");
    // Reset on each iteration so n counts only the last pass.
    n = 0;
    while (auto row = loader.getNextInstance()) ++n;
  }
  report(state, n);
}

void BM_CSVRead(benchmark::State& state) {
  std::int64_t n = 0;
  for (auto _ : state) {
    velto::CSVLoader loader;
    velto::OptionArray options = {"-S 19-20"};
    loader.setOptions(options);
    loader.setSource(dataDir() / "data.csv");
    auto data = loader.getDataSet();
    n = data->numInstances();
    benchmark::DoNotOptimize(data);
  }
  report(state, n);
}

// Each reader makes one full pass over the file.
BENCHMARK(BM_OwnFormatRead)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_OwnFormatRowByRow)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_CSVRead)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

int main(int argc, char** argv) {
  // --generate only writes the two files and exits; it must run before any reading benchmark.
  if (argc > 1 && std::string(argv[1]) == "--generate") {
    generate(dataDir(), rows());
    return 0;
  }
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
