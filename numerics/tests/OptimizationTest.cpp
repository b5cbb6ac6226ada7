/*
 * Tests the bound-constrained minimiser and its logistic-regression subclass on small objectives
 * whose minima are known in closed form. Quadratic and Rosenbrock override objectiveFunction and
 * evaluateGradient, and the tests call the base class's triangular solves, LDL' factor updates,
 * the line search lnsrch and findArgmin directly. Bounds are passed as a 2×n Matrix, with row 0
 * holding the lower and row 1 the upper limits, and NaN meaning no limit. NamedException errors
 * become "name | reason" strings through optimizationErrorOf, and alerts are captured with the
 * Alerts recorder. The logistic tests compare fitted coefficients with values read from fixture
 * files.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <algorithm>
#include <fstream>
#include <functional>
#include <map>
#include <limits>
#include <memory>
#include <sstream>

#include "numerics/tests/TestSupport.h"
#include "MachineLearning/base/Utilities.h"
#include "numerics/Optimization.h"
#include "platform/core/Alert.h"

using namespace velto;
using namespace velto::testing;
using Vector = Optimization::Vector;

namespace {

// Marks an absent bound in every bounds matrix, and is the value NaNObjective returns.
const double NaN = std::numeric_limits<double>::quiet_NaN();

// f(x) = sum (x_i - c_i)^2
class Quadratic : public Optimization {
 public:
  // Centre of the bowl: the minimum is 0, reached at x = c.
  Vector c;
  int evaluations = 0;
  explicit Quadratic(Vector centre) : c(std::move(centre)) {}
  // Loops over x's length and indexes c with it, so x must not be longer than c.
  double objectiveFunction(const Vector& x) override {
    ++evaluations;
    double s = 0;
    for (std::size_t i = 0; i < x.size(); ++i) s += (x[i] - c[i]) * (x[i] - c[i]);
    return s;
  }
  Vector evaluateGradient(const Vector& x) override {
    Vector g(x.size());
    // Gradient 2(x - c); with c = {0} and x = {1000} this gives {2000}, the gradient the scaling
    // test passes by hand.
    for (std::size_t i = 0; i < x.size(); ++i) g[i] = 2 * (x[i] - c[i]);
    return g;
  }
  // Writes the base's current function value directly, so lnsrch can be tested from a chosen start
  // without running findArgmin first.
  void setF(double f) { m_f = f; }
};

// Rosenbrock's valley: a harder, curved objective.
class Rosenbrock : public Optimization {
 public:
  // Minimum 0 at (1, 1), at the end of a narrow curved valley along x1 = x0².
  double objectiveFunction(const Vector& x) override {
    return 100 * std::pow(x[1] - x[0] * x[0], 2) + std::pow(1 - x[0], 2);
  }
  Vector evaluateGradient(const Vector& x) override {
    // Partial derivatives: d/dx0 = -400·x0·(x1 - x0²) - 2(1 - x0) and d/dx1 = 200·(x1 - x0²).
    return {-400 * x[0] * (x[1] - x[0] * x[0]) - 2 * (1 - x[0]), 200 * (x[1] - x[0] * x[0])};
  }
};

// Keeps Quadratic's gradient with centre {0} but returns NaN from every objective call, to reach
// the NaN error path.
class NaNObjective : public Quadratic {
 public:
  NaNObjective() : Quadratic({0}) {}
  double objectiveFunction(const Vector&) override { return NaN; }
};

// Builds the 2×n bounds matrix: lower limits in row 0, upper limits in row 1; upper is indexed by
// lower's length, so both must be the same size.
Matrix bounds(const Vector& lower, const Vector& upper) {
  Matrix b(2, static_cast<std::int64_t>(lower.size()));
  for (std::size_t i = 0; i < lower.size(); ++i) {
    b.set(0, i, lower[i]);
    b.set(1, i, upper[i]);
  }
  return b;
}

// All entries NaN, so no variable is constrained.
Matrix noBounds(std::size_t n) { return bounds(Vector(n, NaN), Vector(n, NaN)); }

// Runs f and returns "name | reason" of a thrown NamedException, or an empty string if nothing was
// thrown; other exception types pass through.
std::string optimizationErrorOf(const std::function<void()>& f) {
  try {
    f();
  } catch (const NamedException& e) {
    return e.name() + " | " + e.reason();
  }
  return "";
}

// Exact text expected whenever the objective comes out NaN, whether from lnsrch, an empty problem
// or a NaN objective.
const std::string kNaNError =
    "Optimization Error | Objective function value is NaN! - Review your model settings or the data";

}  // namespace

// epsilon is 2^-52 and zero is its square root, 2^-26; with no overrides the base returns a NaN
// objective, an empty gradient and false from evaluateHessian.
TEST(OptimizationBase, MachineConstants) {
  Optimization o;
  EXPECT_EQ(o.epsilon(), 2.220446049250313e-16);
  EXPECT_EQ(o.zero(), 1.4901161193847656e-08);
  EXPECT_TRUE(std::isnan(Optimization::getNaN()));
  EXPECT_TRUE(std::isnan(o.objectiveFunction({1})));
  EXPECT_TRUE(o.evaluateGradient({1}).empty());
  EXPECT_FALSE(o.evaluateHessian({1}, 0));
}

TEST(OptimizationBase, TriangularSolves) {
  Optimization o;
  MatrixCore L;
  L.matrix(Matrix::RowTable{{2, 0, 0}, {1, 4, 0}, {3, 1, 5}});
  const Vector b{2, 9, 14};
  // Forward substitution: y0 = 2/2 = 1, y1 = (9 - 1·1)/4 = 2, y2 = (14 - 3·1 - 1·2)/5 = 1.8.
  const Vector y = o.solveTriangle(L, b, true, nullptr);
  EXPECT_EQ(y, (Vector{1, 2, 1.8}));
  // With false the transpose is solved by back substitution, so the checks multiply L' by z rather
  // than comparing fixed numbers.
  const Vector z = o.solveTriangle(L, b, false, nullptr);  // L' z = b
  EXPECT_NEAR(2 * z[0] + 1 * z[1] + 3 * z[2], 2, 1e-14);
  EXPECT_NEAR(4 * z[1] + 1 * z[2], 9, 1e-14);
  EXPECT_NEAR(5 * z[2], 14, 1e-14);
  // Flags mark fixed variables, whose entries come back as 0; with all three fixed the result is
  // the zero vector.
  const Optimization::Flags all(3, true);
  EXPECT_EQ(o.solveTriangle(L, b, true, &all), Vector(3, 0.0));
  const Optimization::Flags lead{true, false, false};
  // Only variable 0 is fixed: it is 0 and adds nothing to row 1, so y1 = (9 - 1·0)/4 = 9/4.
  const Vector part = o.solveTriangle(L, b, true, &lead);
  EXPECT_EQ(part[0], 0);
  EXPECT_EQ(part[1], 9.0 / 4);
}

TEST(OptimizationBase, FactorUpdatesAndDowndates) {
  Optimization o;
  // Rebuilds L·diag(D)·L' so the test compares the represented matrices, not the factors, which
  // can differ for the same product.
  auto LDLt = [](const MatrixCore& L, const Vector& D) {
    const std::size_t n = D.size();
    Matrix M(n, n);
    for (std::size_t i = 0; i < n; ++i)
      for (std::size_t j = 0; j < n; ++j) {
        double s = 0;
        for (std::size_t k = 0; k < n; ++k) s += L.getElement(i, k) * D[k] * L.getElement(j, k);
        M.set(i, j, s);
      }
    return M;
  };
  MatrixCore L;
  // L starts as the identity, so the product before the update is diag(2, 3, 4).
  L.matrix(3, 3);
  for (int i = 0; i < 3; ++i) L.setElement(i, i, 1);
  Vector D{2, 3, 4};
  const Optimization::Flags free(3, false);
  const Matrix before = LDLt(L, D);
  const Vector v{1, -2, 0.5};
  // A rank-one update with coefficient 0.5 must add 0.5·v·v' to the product.
  o.updateCholeskyFactor(L, D, v, 0.5, free);
  const Matrix after = LDLt(L, D);
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) EXPECT_NEAR(after.get(i, j), before.get(i, j) + 0.5 * v[i] * v[j], 1e-13);
  o.updateCholeskyFactor(L, D, v, -0.5, free);  // the downdate takes it back
  const Matrix back = LDLt(L, D);
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) EXPECT_NEAR(back.get(i, j), before.get(i, j), 1e-7);

  // Every variable fixed: nothing changes.
  MatrixCore L2;
  L2.matrix(2, 2);
  L2.setElement(0, 0, 1);
  L2.setElement(1, 1, 1);
  L2.setElement(1, 0, 0.5);
  Vector D2{1, 2};
  const Optimization::Flags fixed(2, true);
  // With every variable fixed, neither the update nor the downdate may touch D2 or the
  // off-diagonal entry.
  o.updateCholeskyFactor(L2, D2, {1, 1}, 1.0, fixed);
  o.updateCholeskyFactor(L2, D2, {1, 1}, -1.0, fixed);
  EXPECT_EQ(D2, (Vector{1, 2}));
  EXPECT_EQ(L2.getElement(1, 0), 0.5);
  // A downdate with coeff 0 scales D by 1 + m_Zero except at the last index.
  Vector D3{1, 2, 4};
  MatrixCore L3;
  L3.matrix(3, 3);
  for (int i = 0; i < 3; ++i) L3.setElement(i, i, 1);
  o.updateCholeskyFactor(L3, D3, {1, 1, 1}, 0.0, Optimization::Flags(3, false));
  EXPECT_EQ(D3[0], 1 * (1 + o.zero()));
  EXPECT_EQ(D3[1], 2 * (1 + o.zero()));
  EXPECT_EQ(D3[2], 4);
  EXPECT_EQ(L3.getElement(1, 0), 0);
}

TEST(LineSearch, BoundHandlingTable) {
  // fixedIn holds the fixed flags going in; expectedWorkingSet holds the indices lnsrch should
  // append to ws.
  struct Case {
    const char* name;
    Vector x0, centre, direct, lower, upper;
    Optimization::Flags fixedIn;
    Vector expectedX;
    std::vector<std::int64_t> expectedWorkingSet;
    bool zeroStep;
  };
  const Case cases[] = {
      // Start on the lower bound and head below it: fixed at once, zero step.
      {"on lower bound", {0, 3}, {-5, 1}, {-1, -1}, {0, NaN}, {NaN, NaN}, {false, false}, {0, 3}, {0}, true},
      // The same on the upper bound.
      {"on upper bound", {2, 0}, {9, 0}, {1, 0}, {NaN, NaN}, {2, NaN}, {false, false}, {2, 0}, {0}, true},
      // A tiny component never bounds the step: the full Newton step is taken.
      {"tiny component", {1, 1}, {0, 1}, {-1, 1e-17}, {NaN, 1}, {NaN, 1}, {false, false}, {0, 1}, {}, false},
      // The bound lies inside the step: the blocking variable lands on it and joins the working set.
      {"blocking bound", {2, 2}, {0, 0}, {-2, -2}, {1, NaN}, {NaN, NaN}, {false, false}, {1, 1}, {0}, false},
      // Every variable fixed: a copy of the start.
      {"all fixed", {1, 2}, {0, 0}, {-1, -1}, {NaN, NaN}, {NaN, NaN}, {true, true}, {1, 2}, {}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Quadratic q(c.centre);
    // Sets the current value to f(x0) so lnsrch starts from the true function value; f0 keeps it
    // for the comparison below.
    q.setF(q.objectiveFunction(c.x0));
    const double f0 = q.getMinFunction();
    // lnsrch writes through direct, isFixed, nws and ws, so each case works on its own copies.
    Vector direct = c.direct;
    Optimization::Flags isFixed = c.fixedIn;
    Matrix nws = bounds(c.lower, c.upper);
    std::vector<std::int64_t> ws;
    // stpmax 100 exceeds every direction length here, so no scaling happens; in "blocking bound",
    // x0 = (2, 2) with direction (-2, -2) reaches the lower bound 1 halfway, landing at (1, 1).
    auto x = q.lnsrch(c.x0, q.evaluateGradient(c.x0), direct, 100, isFixed, nws, ws);
    ASSERT_TRUE(x);
    for (std::size_t i = 0; i < x->size(); ++i) EXPECT_NEAR((*x)[i], c.expectedX[i], 1e-12);
    EXPECT_EQ(ws, c.expectedWorkingSet);
    EXPECT_EQ(q.isZeroStep(), c.zeroStep);
    // Each index put in the working set must now be fixed, with one of its two bounds set to NaN
    // in nws.
    for (std::int64_t j : ws) {
      EXPECT_TRUE(isFixed[j]);
      EXPECT_TRUE(std::isnan(nws.get(0, j)) || std::isnan(nws.get(1, j)));
    }
    // Only "all fixed" meets this condition; there the stored function value must stay f0.
    if (c.expectedWorkingSet.empty() && !c.zeroStep && c.fixedIn[0]) {
      EXPECT_EQ(q.getMinFunction(), f0);
    }
  }
}

TEST(LineSearch, ScalingUphillAndEmpty) {
  Quadratic q({0});
  q.setF(q.objectiveFunction({1000}));
  Vector direct{-2000};
  Optimization::Flags fixed{false};
  Matrix nws = noBounds(1);
  std::vector<std::int64_t> ws;
  // Direction -2000 has length 2000 > stpmax 10, so it is scaled to length 10 in place, giving
  // -10.
  q.lnsrch({1000}, {2000}, direct, 10, fixed, nws, ws);
  EXPECT_NEAR(direct[0], -10, 1e-12);  // scaled to stpmax, visible to the caller

  // Installs a recorder so the alert below is captured instead of going to the headless presenter.
  Alerts alerts;
  Vector up{1};
  q.setF(1);
  // Gradient 2 and direction 1 give g'·p = 2 > 0, an uphill direction, so lnsrch returns nothing
  // and raises one alert.
  EXPECT_FALSE(q.lnsrch({1}, {2}, up, 10, fixed, nws, ws));
  EXPECT_EQ(alerts.rec->lines(),
            (std::vector<std::string>{"Logistic Regression | g'*p positive! -- Need to check the model"}));

  // A zero-dimensional problem still yields a value: an empty vector, not an absent result.
  Quadratic none({});
  Vector d;
  Optimization::Flags f;
  Matrix b(2, 0);
  auto x = none.lnsrch({}, {}, d, 10, f, b, ws);
  ASSERT_TRUE(x);
  EXPECT_TRUE(x->empty());
}

TEST(LineSearch, NaNTrialThrowsInsteadOfEndingTheProcess) {
  class NaNAway : public Quadratic {
   public:
    NaNAway() : Quadratic({0}) {}
    // NaN below 0.5, so the full step from 1 to 0 lands in the NaN region.
    double objectiveFunction(const Vector& x) override { return x[0] < 0.5 ? NaN : x[0] * x[0]; }
  } q;
  q.setF(1);
  Vector direct{-1};
  Optimization::Flags fixed{false};
  Matrix nws = noBounds(1);
  std::vector<std::int64_t> ws;
  // A NaN trial point is reported as a NamedException carrying the NaN message.
  EXPECT_EQ(optimizationErrorOf([&] { q.lnsrch({1}, {2}, direct, 10, fixed, nws, ws); }), kNaNError);
}

TEST(Minimiser, UnboundedQuadraticEndsAtTheCentre) {
  Quadratic q({1, -2, 3});
  // From (10, 10, 10) the search must reach the centre to within 1e-9, with the minimum value near
  // 0.
  auto x = q.findArgmin({10, 10, 10}, noBounds(3));
  ASSERT_TRUE(x);
  EXPECT_NEAR((*x)[0], 1, 1e-9);
  EXPECT_NEAR((*x)[1], -2, 1e-9);
  EXPECT_NEAR((*x)[2], 3, 1e-9);
  EXPECT_NEAR(q.getMinFunction(), 0, 1e-15);
}

TEST(Minimiser, BoundFixingAndReleaseTable) {
  struct Case {
    const char* name;
    Vector centre, start, lower, upper, expected;
  };
  // The quadratic is separable, so each expected coordinate is the centre clamped into its
  // interval, e.g. centre -9 in [-1, 1] gives -1.
  const Case cases[] = {
      {"lower bound above the centre", {0}, {5}, {2}, {NaN}, {2}},
      {"upper bound below the centre", {4}, {0}, {NaN}, {1}, {1}},
      {"one of two fixed", {-3, 1}, {4, 4}, {0, NaN}, {NaN, NaN}, {0, 1}},
      {"box holds the centre", {0.5, -0.5}, {0.9, 0.9}, {0, -1}, {1, 1}, {0.5, -0.5}},
      {"both bounds active", {-9, 9}, {0, 0}, {-1, -1}, {1, 1}, {-1, 1}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Quadratic q(c.centre);
    auto x = q.findArgmin(c.start, bounds(c.lower, c.upper));
    ASSERT_TRUE(x);
    for (std::size_t i = 0; i < x->size(); ++i) EXPECT_NEAR((*x)[i], c.expected[i], 1e-8);
  }
  Rosenbrock r;
  // Standard start (-1.2, 1); the minimiser must follow the valley to (1, 1).
  auto x = r.findArgmin({-1.2, 1}, noBounds(2));
  ASSERT_TRUE(x);
  EXPECT_NEAR((*x)[0], 1, 1e-5);
  EXPECT_NEAR((*x)[1], 1, 1e-5);
  Rosenbrock boxed;
  // x0 is capped at 0.5; with x0 = 0.5 the best x1 is x0² = 0.25, which lies inside [-2, 2].
  x = boxed.findArgmin({-1.2, 0.5}, bounds({-2, -2}, {0.5, 2}));
  ASSERT_TRUE(x);
  EXPECT_NEAR((*x)[0], 0.5, 1e-8);
  EXPECT_NEAR((*x)[1], 0.25, 1e-5);
}

TEST(Minimiser, LimitsAndErrors) {
  Quadratic q({1, 1});
  // With no iterations allowed findArgmin returns nothing, yet the start and its value stay
  // readable: (3-1)² + (4-1)² = 13.
  q.setMaxIteration(0);
  EXPECT_FALSE(q.findArgmin({3, 4}, noBounds(2)));
  EXPECT_EQ(q.getVarbValues(), (Vector{3, 4}));
  EXPECT_EQ(q.getMinFunction(), 13);

  Quadratic empty({});
  // An empty problem is reported with the NaN message.
  EXPECT_EQ(optimizationErrorOf([&] { empty.findArgmin({}, Matrix(2, 0)); }), kNaNError);
  NaNObjective bad;
  EXPECT_EQ(optimizationErrorOf([&] { bad.findArgmin({1}, noBounds(1)); }), kNaNError);
  Quadratic wrongBounds({0, 0});
  // Bounds with one column for two variables must raise some NamedException; its text is not
  // checked.
  EXPECT_FALSE(optimizationErrorOf([&] { wrongBounds.findArgmin({1, 1}, noBounds(1)); }).empty());
}

// ------------------------------------------------------------------ logistic

namespace {

struct Iris {
  Matrix X;
  std::vector<std::int64_t> y;
};

// Skips the header, reads four numeric cells, then maps the quoted species name to its index in
// names; a name not in the list becomes 3.
Iris readIris() {
  std::ifstream in(std::string(VELTO_TEST_FIXTURES) + "/iris.csv");
  std::string line;
  std::getline(in, line);
  std::vector<std::vector<double>> rows;
  Iris iris;
  const std::vector<std::string> names{"\"setosa\"", "\"versicolor\"", "\"virginica\""};
  while (std::getline(in, line)) {
    std::stringstream s(line);
    std::vector<double> row(4);
    std::string cell;
    for (double& v : row) {
      std::getline(s, cell, ',');
      v = std::stod(cell);
    }
    std::getline(s, cell);
    iris.y.push_back(std::find(names.begin(), names.end(), cell) - names.begin());
    rows.push_back(row);
  }
  // Rows become a rows×4 predictor matrix.
  iris.X.matrix(rows, static_cast<std::int64_t>(rows.size()), 4);
  return iris;
}

// Each non-comment line is "name ridge coef...", keyed by name; a repeated name keeps its last
// line.
std::map<std::string, std::pair<double, Vector>> readLogisticReference() {
  std::map<std::string, std::pair<double, Vector>> ref;
  std::ifstream in(std::string(VELTO_TEST_FIXTURES) + "/logistic_reference.txt");
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream s(line);
    std::string name;
    double ridge;
    s >> name >> ridge;
    Vector coef;
    for (double v; s >> v;) coef.push_back(v);
    ref[name] = {ridge, coef};
  }
  return ref;
}

// Builds a model with every instance weight 1; tests that need other weights reset them
// afterwards.
OptimizationLogistic model(const Matrix& X, const std::vector<std::int64_t>& y, std::int64_t classes, double ridge) {
  OptimizationLogistic m;
  m.setM_Data(X);
  m.setM_NumPredictors(X.getColumnDimension());
  m.setM_NumClasses(classes);
  m.setClassLabels(y);
  m.setInstanceWeights(Vector(y.size(), 1.0));
  m.setM_Ridge(ridge);
  return m;
}

}  // namespace

TEST(Logistic, ObjectiveAndGradientAtZero) {
  Matrix X;
  X.matrix(Matrix::RowTable{{1, 2}, {3, -1}, {0.5, 0.5}}, 3, 2);
  const std::vector<std::int64_t> y{0, 2, 1};
  OptimizationLogistic m = model(X, y, 3, 0.0);
  m.setInstanceWeights({1, 2, 0.5});
  // Parameters are laid out as (classes - 1) × predictors, 2×2 = 4 here, class k's coefficient r
  // at k·2 + r.
  const Vector zero(4, 0.0);
  // At x = 0 each class has probability 1/3, so the weighted negative log-likelihood is (1 + 2 +
  // 0.5)·ln 3 = 3.5·ln 3.
  EXPECT_NEAR(m.objectiveFunction(zero), 3.5 * std::log(3.0), 1e-14);
  const Vector g = m.evaluateGradient(zero);
  const Vector w{1, 2, 0.5};
  for (int k = 0; k < 2; ++k)
    for (int r = 0; r < 2; ++r) {
      double expected = 0;
      // Weighted gradient term w_i·(p_k - [y_i = k])·x_ir with p_k = 1/3.
      for (int i = 0; i < 3; ++i) expected += w[i] * (1.0 / 3 - (y[i] == k ? 1 : 0)) * X.get(i, r);
      EXPECT_NEAR(g[k * 2 + r], expected, 1e-14);
    }
  // A doubled weight counts like a repeated instance.
  Matrix X2;
  // The weight-2 row {3, -1} is written twice with weight 1 each; both objectives must agree.
  X2.matrix(Matrix::RowTable{{1, 2}, {3, -1}, {3, -1}, {0.5, 0.5}}, 4, 2);
  OptimizationLogistic twice = model(X2, {0, 2, 2, 1}, 3, 0.0);
  twice.setInstanceWeights({1, 1, 1, 0.5});
  const Vector x{0.3, -0.2, 0.1, 0.4};
  EXPECT_NEAR(twice.objectiveFunction(x), m.objectiveFunction(x), 1e-13);
  // The penalty: ridge * sum x^2, gradient 2 ridge x.
  OptimizationLogistic ridged = model(X, y, 3, 0.25);
  ridged.setInstanceWeights({1, 2, 0.5});
  // Here 0.3 is the sum of squares 0.09 + 0.04 + 0.01 + 0.16, so the penalty difference is
  // 0.25·0.3.
  EXPECT_NEAR(ridged.objectiveFunction(x) - m.objectiveFunction(x), 0.25 * 0.3, 1e-13);
  // Here 0.3 is x[0], so the gradient difference is 2·0.25·0.3.
  EXPECT_NEAR(ridged.evaluateGradient(x)[0] - m.evaluateGradient(x)[0], 2 * 0.25 * 0.3, 1e-13);
  // Large predictors stay finite.
  EXPECT_TRUE(std::isfinite(m.objectiveFunction({300, 300, -300, 200})));
}

TEST(Logistic, BadDataIsAnOptimizationErrorNotACrash) {
  Matrix X(2, 2);
  // Label 5 is out of range for three classes.
  OptimizationLogistic m = model(X, {0, 5}, 3, 0.0);
  EXPECT_FALSE(optimizationErrorOf([&] { m.objectiveFunction(Vector(4, 0.0)); }).empty());
  // With one class there are no parameters at all.
  OptimizationLogistic one = model(X, {0, 0}, 1, 0.0);
  EXPECT_FALSE(optimizationErrorOf([&] { one.evaluateGradient(Vector(0)); }).empty());
  // Three classes with two predictors need four parameters, but only two are given.
  OptimizationLogistic shortX = model(X, {0, 1}, 3, 0.0);
  EXPECT_FALSE(optimizationErrorOf([&] { shortX.objectiveFunction(Vector(2, 0.0)); }).empty());
}

TEST(Logistic, IrisMatchesTheReferenceFits) {
  const Iris iris = readIris();
  ASSERT_EQ(iris.X.getRowDimension(), 150);
  const auto ref = readLogisticReference();
  // Exactly two fits are expected: "binary" and "ridge3".
  ASSERT_EQ(ref.size(), 2u);

  // versicolor against virginica: sklearn's (nearly unpenalised) multinomial fit.
  std::vector<std::int64_t> rows;
  // Keeps classes 1 and 2 and relabels them 0 and 1 below.
  for (std::int64_t i = 0; i < 150; ++i)
    if (iris.y[i] > 0) rows.push_back(i);
  const Matrix Xb = iris.X.getMatrix(rows, 0, 3);
  std::vector<std::int64_t> yb;
  for (std::int64_t i : rows) yb.push_back(iris.y[i] - 1);
  const auto& [ridgeB, coefB] = ref.at("binary");
  OptimizationLogistic binary = model(Xb, yb, 2, ridgeB);
  binary.setMaxIteration(500);
  // Two classes with four predictors give 4 parameters.
  auto xb = binary.findArgmin(Vector(4, 0.0), noBounds(4));
  ASSERT_TRUE(xb);
  for (int i = 0; i < 4; ++i) EXPECT_NEAR((*xb)[i], coefB[i], 1e-4) << i;

  // All three classes with a real penalty.
  const auto& [ridge3, coef3] = ref.at("ridge3");
  OptimizationLogistic three = model(iris.X, iris.y, 3, ridge3);
  // Three classes with four predictors give 2·4 = 8 parameters.
  auto x3 = three.findArgmin(Vector(8, 0.0), noBounds(8));
  ASSERT_TRUE(x3);
  for (int i = 0; i < 8; ++i) EXPECT_NEAR((*x3)[i], coef3[i], 1e-4) << i;
}
