// Matrix product, symmetric eigen decomposition and SVD for n = 100, 400, 800,
// covariance and correlation of 100,000 x 50, and the ridge logistic
// minimiser on the digits data. run.sh writes the same inputs for numpy and
// scikit-learn (peers.py) and runs both.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

#include "numerics/EigenvalueDecomposition.h"
#include "numerics/Matrix.h"
#include "numerics/Optimization.h"
#include "numerics/SingularValueDecomposition.h"
#include "platform/core/Random.h"

namespace {

namespace fs = std::filesystem;

// NUMERICS_BENCH_DIR, when set, overrides the default temp folder; both generate() and the digits
// benchmark read from here.
fs::path dataDir() {
  const char* d = std::getenv("NUMERICS_BENCH_DIR");
  return d ? fs::path(d) : fs::temp_directory_path() / "velto-numerics-bench";
}

// Maps each draw v to v * 2 - 1; the same seed always gives the same matrix, so generate() and the
// benchmarks share inputs.
velto::Matrix randomMatrix(std::int64_t m, std::int64_t n, std::uint64_t seed) {
  velto::RandomSource rng(seed);
  velto::Matrix A(m, n);
  std::vector<double> values(static_cast<std::size_t>(m * n));
  for (double& v : values) v = rng.nextDouble() * 2 - 1;
  A.setArrayA(std::move(values));
  return A;
}

// A + Aᵀ is symmetric by construction; the seed 11 + n (111 for n = 100) keeps it apart from the
// product inputs seeded 1 + n and 2 + n.
velto::Matrix symmetric(std::int64_t n) {
  const velto::Matrix A = randomMatrix(n, n, 11 + n);
  return *A.plus(A.transpose());
}

// Raw little-endian doubles, row-major: numpy.fromfile reads them back.
void writeRaw(const velto::Matrix& M, const fs::path& file) {
  // No header is written, so readers must know the shape from the file name.
  std::ofstream out(file, std::ios::binary);
  out.write(reinterpret_cast<const char*>(M.arrayA().data()),
            static_cast<std::streamsize>(M.arrayA().size() * sizeof(double)));
}

// Writes a{n}, b{n} and s{n} for n = 100, 400 and 800, plus the 100,000 × 50 matrix, using the
// same seeds as the benchmarks below.
void generate() {
  const fs::path dir = dataDir();
  fs::create_directories(dir);
  for (std::int64_t n : {100, 400, 800}) {
    writeRaw(randomMatrix(n, n, 1 + n), dir / ("a" + std::to_string(n) + ".bin"));
    writeRaw(randomMatrix(n, n, 2 + n), dir / ("b" + std::to_string(n) + ".bin"));
    writeRaw(symmetric(n), dir / ("s" + std::to_string(n) + ".bin"));
  }
  writeRaw(randomMatrix(100000, 50, 7), dir / "x100000.bin");
}

void BM_Product(benchmark::State& state) {
  const auto n = state.range(0);
  // Both operands are built outside the timed loop.
  const velto::Matrix a = randomMatrix(n, n, 1 + n), b = randomMatrix(n, n, 2 + n);
  for (auto _ : state) benchmark::DoNotOptimize(a.timesMatrix(b));
}
BENCHMARK(BM_Product)->Arg(100)->Arg(400)->Arg(800)->Unit(benchmark::kMillisecond);

void BM_SymmetricEigen(benchmark::State& state) {
  const velto::Matrix s = symmetric(state.range(0));
  for (auto _ : state) {
    // The decomposition is constructed, and so computed, on every pass.
    velto::EigenvalueDecomposition eig(s);
    benchmark::DoNotOptimize(eig.getRealEigenvalues().data());
  }
}
BENCHMARK(BM_SymmetricEigen)->Arg(100)->Arg(400)->Arg(800)->Unit(benchmark::kMillisecond);

void BM_SVD(benchmark::State& state) {
  const velto::Matrix a = randomMatrix(state.range(0), state.range(0), 1 + state.range(0));
  for (auto _ : state) {
    // The decomposition is constructed on every pass, from the same input matrix as a{n} in
    // generate().
    velto::SingularValueDecomposition svd(a);
    benchmark::DoNotOptimize(svd.getSingularValues().data());
  }
}
BENCHMARK(BM_SVD)->Arg(100)->Arg(400)->Arg(800)->Unit(benchmark::kMillisecond);

void BM_Covariance(benchmark::State& state) {
  const velto::Matrix x = randomMatrix(100000, 50, 7);
  velto::Matrix family;
  int err = 0;
  // Argument 0 asks for covariance and 1 for correlation, passed as a bool.
  for (auto _ : state) benchmark::DoNotOptimize(family.covariance_matrix(&x, state.range(0) != 0, &err));
  state.SetLabel(state.range(0) ? "correlation" : "covariance");
}
BENCHMARK(BM_Covariance)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// The digits data exported by peers.py: 64 pixel columns and the label.
void BM_LogisticDigits(benchmark::State& state) {
  // A missing file yields no rows, which the empty check below turns into a skipped run.
  std::ifstream in(dataDir() / "digits.csv");
  std::vector<std::vector<double>> rows;
  std::vector<std::int64_t> labels;
  // Each line holds 64 comma-separated doubles followed by the integer label; std::stod and
  // std::stoll throw on a malformed cell.
  for (std::string line; std::getline(in, line);) {
    std::stringstream s(line);
    std::vector<double> row(64);
    std::string cell;
    for (double& v : row) {
      std::getline(s, cell, ',');
      v = std::stod(cell);
    }
    std::getline(s, cell);
    labels.push_back(std::stoll(cell));
    rows.push_back(std::move(row));
  }
  if (rows.empty()) {
    state.SkipWithError("digits.csv missing: run peers.py --export first");
    return;
  }
  velto::Matrix X;
  X.matrix(rows, static_cast<std::int64_t>(rows.size()), 64);
  // 9 × 64 = 576 parameters, all started at zero.
  const std::int64_t parameters = 9 * 64;
  // Passed to findArgmin as a 2 × 576 matrix with every entry NaN.
  velto::Matrix bounds(2, parameters, std::numeric_limits<double>::quiet_NaN());
  std::int64_t iterations = 0;
  double objective = 0;
  for (auto _ : state) {
    // A new model for every run, so no state from a previous minimisation is reused.
    velto::OptimizationLogistic model;
    model.setM_Data(X);
    model.setM_NumPredictors(64);
    model.setM_NumClasses(10);
    model.setClassLabels(labels);
    model.setInstanceWeights(std::vector<double>(labels.size(), 1.0));
    model.setM_Ridge(0.5);  // sklearn's C = 1
    model.setMaxIteration(1000);
    auto x = model.findArgmin(std::vector<double>(parameters, 0.0), bounds);
    // Iteration count and final objective of the last run, reported as counters.
    iterations = model.iterations();
    objective = model.getMinFunction();
    benchmark::DoNotOptimize(x);
  }
  state.counters["iterations"] = static_cast<double>(iterations);
  state.counters["objective"] = objective;
}
// One iteration only.
BENCHMARK(BM_LogisticDigits)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

// --generate writes the input files for the peers and exits without running any benchmark.
int main(int argc, char** argv) {
  if (argc > 1 && std::string(argv[1]) == "--generate") {
    generate();
    return 0;
  }
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
