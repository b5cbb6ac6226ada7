// Parsing 10,000 distinct expressions and evaluating a bound three-variable
// expression, beside libmuparser on the same texts.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "expression/ExpressionParser.h"

#ifdef VELTO_HAVE_MUPARSER
#include <muParser.h>
#endif

namespace {

std::vector<std::string> distinctExpressions() {
  std::vector<std::string> out;
  out.reserve(10000);
  for (int i = 0; i < 10000; ++i)
    out.push_back("x * " + std::to_string(i) + ".5 + sin(y) / (z + " + std::to_string(i % 97 + 1) + ") - max(x, y)");
  return out;
}

const std::string kBound = "x * 2.5 + sin(y) / (z + 3) - max(x, y)";

void ParseDistinct(benchmark::State& state) {
  const auto texts = distinctExpressions();
  velto::expr::SymbolTable vars;
  double x = 1, y = 2, z = 3;
  // Each callback reads the captured local by reference, so a change to x shows at the next
  // evaluation.
  vars.set(velto::expr::Symbol::variable("x"), [&](const std::vector<double>&) { return x; });
  vars.set(velto::expr::Symbol::variable("y"), [&](const std::vector<double>&) { return y; });
  vars.set(velto::expr::Symbol::variable("z"), [&](const std::vector<double>&) { return z; });
  for (auto _ : state) {
    for (const auto& t : texts) {
      auto parsed = velto::expr::ExpressionParser::parseCached(t, false);
      velto::expr::ExpressionParser bound(parsed, velto::expr::ParserOptions(), {}, {}, vars);
      // Using the root's depth keeps the bound tree from being optimised away.
      benchmark::DoNotOptimize(bound.root().depth());
    }
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(texts.size()));
}
BENCHMARK(ParseDistinct)->Unit(benchmark::kMillisecond);

void EvaluateBound(benchmark::State& state) {
  double x = 1, y = 2, z = 3;
  velto::expr::SymbolTable vars;
  vars.set(velto::expr::Symbol::variable("x"), [&](const std::vector<double>&) { return x; });
  vars.set(velto::expr::Symbol::variable("y"), [&](const std::vector<double>&) { return y; });
  vars.set(velto::expr::Symbol::variable("z"), [&](const std::vector<double>&) { return z; });
  // Parsed and bound once before the loop, so only evaluation is timed.
  auto p = velto::expr::ExpressionParser::parseText(kBound, {}, {}, {}, vars);
  for (auto _ : state) {
    for (int i = 0; i < 10'000'000; ++i) {
      // x changes on every call and runs from 0 up to just under 1.
      x = i * 1e-7;
      benchmark::DoNotOptimize(p->evaluate());
    }
  }
  // One iteration is 10 million evaluations.
  state.SetItemsProcessed(state.iterations() * 10'000'000);
}
BENCHMARK(EvaluateBound)->Unit(benchmark::kMillisecond)->Iterations(1);

#ifdef VELTO_HAVE_MUPARSER
void MuParserParseDistinct(benchmark::State& state) {
  const auto texts = distinctExpressions();
  double x = 1, y = 2, z = 3;
  for (auto _ : state) {
    for (const auto& t : texts) {
      // A new parser for each text, so each one is compiled afresh, as in ParseDistinct.
      mu::Parser p;
      p.DefineVar("x", &x);
      p.DefineVar("y", &y);
      p.DefineVar("z", &z);
      p.SetExpr(t);
      benchmark::DoNotOptimize(p.Eval());  // muparser compiles lazily on first evaluation
    }
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(texts.size()));
}
BENCHMARK(MuParserParseDistinct)->Unit(benchmark::kMillisecond);

void MuParserEvaluateBound(benchmark::State& state) {
  double x = 1, y = 2, z = 3;
  mu::Parser p;
  p.DefineVar("x", &x);
  p.DefineVar("y", &y);
  p.DefineVar("z", &z);
  p.SetExpr(kBound);
  for (auto _ : state) {
    for (int i = 0; i < 10'000'000; ++i) {
      x = i * 1e-7;
      benchmark::DoNotOptimize(p.Eval());
    }
  }
  state.SetItemsProcessed(state.iterations() * 10'000'000);
}
BENCHMARK(MuParserEvaluateBound)->Unit(benchmark::kMillisecond)->Iterations(1);
#endif

}  // namespace

BENCHMARK_MAIN();
