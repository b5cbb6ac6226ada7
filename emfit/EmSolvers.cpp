// Quasi-Newton minimiser and Broyden root finder, and the degrees of freedom
// of t components that they solve for.
#include <cmath>
#include <memory>
#include <stdexcept>

#include "emfit/EmLinearAlgebra.h"
#include "emfit/EmProgram.h"

namespace velto::emfit {

// Minimises `function` from `point` by a quasi-Newton method. It keeps an inverse-Hessian estimate
// `h` that starts at the identity, and each step runs lnsrch along -h·g. It stops when a step
// barely moves the point or when the scaled gradient falls below gtol. On return, `point` holds
// the minimiser, `minimum` its value and `iterations` the last step index. After 200 steps it
// throws.
void dfpmin(EmVector& point, std::int64_t& iterations, double& minimum, EmFunction& function, double gtol) {
  const std::int64_t n = point.count();
  double fp = function.value(point);
  EmVector g, dg(n), hdg(n), xi(n), pnew(n);
  forwardGradient(point, fp, g, function);
  EmMatrix h(n, n);
  double sum = 0;
  for (std::int64_t i = 0; i < n; ++i) {
    h[i][i] = 1.0;
    xi[i] = -g[i];
    sum += point[i] * point[i];
  }
  // The largest step lnsrch may take. For a point (3, 4) with n = 2 it is 100 × max(5, 2) = 500.
  const double stpmax = 100.0 * std::max(std::sqrt(sum), static_cast<double>(n));
  for (std::int64_t its = 0; its < 200; ++its) {
    iterations = its;
    bool check = false;
    double fret = 0;
    lnsrch(point, fp, g, xi, pnew, fret, stpmax, check, function);
    fp = fret;
    double test = 0;
    for (std::int64_t i = 0; i < n; ++i) {
      xi[i] = pnew[i] - point[i];
      point[i] = pnew[i];
      // Each change is measured relative to its coordinate. A scale of at least 1 makes changes
      // near zero count in absolute terms.
      test = std::max(test, std::fabs(xi[i]) / std::max(std::fabs(point[i]), 1.0));
    }
    minimum = fp;
    if (test < 4.0 * kEmEpsilon) return;
    for (std::int64_t i = 0; i < n; ++i) dg[i] = g[i];
    forwardGradient(point, fp, g, function);
    test = 0;
    // The gradient test is scaled by the function value, but by no less than 1.
    const double den = std::max(fret, 1.0);
    for (std::int64_t i = 0; i < n; ++i)
      test = std::max(test, std::fabs(g[i]) * std::max(std::fabs(point[i]), 1.0) / den);
    if (test < gtol) return;
    for (std::int64_t i = 0; i < n; ++i) dg[i] = g[i] - dg[i];
    for (std::int64_t i = 0; i < n; ++i) {
      hdg[i] = 0;
      for (std::int64_t j = 0; j < n; ++j) hdg[i] += h[i][j] * dg[j];
    }
    double fac = 0, fae = 0, sumdg = 0, sumxi = 0;
    for (std::int64_t i = 0; i < n; ++i) {
      fac += dg[i] * xi[i];
      fae += dg[i] * hdg[i];
      sumdg += dg[i] * dg[i];
      sumxi += xi[i] * xi[i];
    }
    // The estimate is updated only when the curvature dg·xi is clearly positive relative to
    // rounding. This keeps h positive definite, so the next direction still descends.
    if (fac > std::sqrt(kEmEpsilon * sumdg * sumxi)) {
      fac = 1.0 / fac;
      const double fad = 1.0 / fae;
      for (std::int64_t i = 0; i < n; ++i) dg[i] = fac * xi[i] - fad * hdg[i];
      for (std::int64_t i = 0; i < n; ++i)
        for (std::int64_t j = i; j < n; ++j) {
          h[i][j] += fac * xi[i] * xi[j] - fad * hdg[i] * hdg[j] + fae * dg[i] * dg[j];
          h[j][i] = h[i][j];
        }
    }
    // The next search direction is -h·g.
    for (std::int64_t i = 0; i < n; ++i) {
      xi[i] = 0;
      for (std::int64_t j = 0; j < n; ++j) xi[i] -= h[i][j] * g[j];
    }
  }
  throw std::runtime_error("too many iterations in dfpmin");
}

namespace {

// Half the sum of squares of a vector function, keeping the last values.
struct HalfSquares : EmFunction {
  explicit HalfSquares(EmVectorFunction& f, std::int64_t n) : vector(f), last(n) {}
  // Keeps the vector values in `last`, so broydn can reuse F at the point just evaluated without
  // calling the function again.
  double value(const EmVector& x) override {
    vector.values(x, last);
    return halfSumOfSquares(last);
  }
  EmVectorFunction& vector;
  EmVector last;
};

}  // namespace

// Finds a root of `function` near `point` by Broyden's method. It keeps a QR factorisation of a
// Jacobian estimate and runs lnsrch on half the sum of squares. `check` ends false when max |F|
// falls below 1e-8. It ends true when the line search stalls and no further progress is possible.
// Singular factorisations and 200 iterations without an exit throw.
void broydn(EmVector& point, bool& check, EmVectorFunction& function) {
  constexpr int kMaxIterations = 200;
  constexpr double kTolF = 1e-8, kTolMin = 1e-12, kTolX = kEmEpsilon;
  const std::int64_t n = point.count();
  HalfSquares fmin(function, n);
  double f = fmin.value(point);
  EmVector fvec = fmin.last;
  double test = 0;
  for (std::int64_t i = 0; i < n; ++i) test = std::max(test, std::fabs(fvec[i]));
  // A start already within 1e-10 of a root returns at once with check false.
  if (test < 0.01 * kTolF) {
    check = false;
    return;
  }
  double sum = 0;
  for (std::int64_t i = 0; i < n; ++i) sum += point[i] * point[i];
  const double stpmax = 100.0 * std::max(std::sqrt(sum), static_cast<double>(n));
  // Starting with restart set makes the first iteration build the full finite-difference Jacobian.
  bool restart = true;
  EmVector xold(n), fvcold(n), g(n), p(n), s(n), t(n), w(n), qtf(n);
  std::unique_ptr<QRDecomposition> qr;
  for (int its = 0; its < kMaxIterations; ++its) {
    if (restart) {
      EmMatrix jacobian;
      forwardJacobian(point, fvec, jacobian, function);
      qr = std::make_unique<QRDecomposition>(jacobian);
      if (qr->singular) throw std::runtime_error("singular Jacobian in broydn");
    } else {
      // This branch applies the rank-one Broyden update without a new Jacobian. w = ΔF - B·s,
      // where B = QR is the old estimate. Components of w below rounding noise are zeroed, and
      // when all are, the update is skipped.
      for (std::int64_t i = 0; i < n; ++i) s[i] = point[i] - xold[i];
      for (std::int64_t i = 0; i < n; ++i) {
        t[i] = 0;
        for (std::int64_t j = i; j < n; ++j) t[i] += qr->r[i][j] * s[j];
      }
      bool skip = true;
      for (std::int64_t i = 0; i < n; ++i) {
        double qt = 0;
        for (std::int64_t j = 0; j < n; ++j) qt += qr->qt[j][i] * t[j];
        w[i] = fvec[i] - fvcold[i] - qt;
        if (std::fabs(w[i]) >= kEmEpsilon * (std::fabs(fvec[i]) + std::fabs(fvcold[i])))
          skip = false;
        else
          w[i] = 0.0;
      }
      if (!skip) {
        for (std::int64_t i = 0; i < n; ++i) {
          t[i] = 0;
          for (std::int64_t j = 0; j < n; ++j) t[i] += qr->qt[i][j] * w[j];
        }
        double den = 0;
        for (std::int64_t i = 0; i < n; ++i) den += s[i] * s[i];
        // Dividing s by s·s and passing t = Qᵀw makes update() add w·sᵀ/(s·s) to B.
        for (std::int64_t i = 0; i < n; ++i) s[i] /= den;
        qr->update(t, s);
        if (qr->singular) throw std::runtime_error("singular update in broydn");
      }
    }
    for (std::int64_t i = 0; i < n; ++i) {
      qtf[i] = 0;
      for (std::int64_t j = 0; j < n; ++j) qtf[i] += qr->qt[i][j] * fvec[j];
    }
    // g = Rᵀ·Qᵀ·F, the gradient of the half sum of squares at the current point.
    for (std::int64_t i = 0; i < n; ++i) {
      g[i] = 0;
      for (std::int64_t j = 0; j <= i; ++j) g[i] += qr->r[j][i] * qtf[j];
    }
    for (std::int64_t i = 0; i < n; ++i) {
      xold[i] = point[i];
      fvcold[i] = fvec[i];
      p[i] = -qtf[i];
    }
    const double fold = f;
    EmVector direction;
    // Solves R·dx = -Qᵀ·F for the Newton step used as the search direction.
    qr->backSubstitution(p, direction);
    EmVector next;
    lnsrch(xold, fold, g, direction, next, f, stpmax, check, fmin);
    for (std::int64_t i = 0; i < n; ++i) point[i] = next[i];
    fvec = fmin.last;
    if (check) {
      // The line search may end at the start point; re-evaluate there.
      f = fmin.value(point);
      fvec = fmin.last;
    }
    test = 0;
    for (std::int64_t i = 0; i < n; ++i) test = std::max(test, std::fabs(fvec[i]));
    if (test < kTolF) {
      check = false;
      return;
    }
    // A stall right after a fresh Jacobian returns with check true. A later stall with a small
    // scaled gradient returns as a minimum of the sum of squares. Any other stall forces a new
    // Jacobian.
    if (check) {
      if (restart) return;
      test = 0;
      const double den = std::max(f, 0.5 * static_cast<double>(n));
      for (std::int64_t i = 0; i < n; ++i)
        test = std::max(test, std::fabs(g[i]) * std::max(std::fabs(point[i]), 1.0) / den);
      if (test < kTolMin) return;
      restart = true;
    } else {
      restart = false;
      test = 0;
      // A step that changes every coordinate by less than kEmEpsilon, relative to its size, ends
      // the search with check false.
      for (std::int64_t i = 0; i < n; ++i)
        test = std::max(test, std::fabs(point[i] - xold[i]) / std::max(std::fabs(point[i]), 1.0));
      if (test < kTolX) return;
    }
  }
  throw std::runtime_error("MAXITS exceeded in broydn");
}

// Raises x to at least 10 using ψ(x) = ψ(x+1) - 1/x, then adds the asymptotic series. For example,
// 2.5 is shifted 8 times, to 10.5.
double digamma(double x) {
  double result = 0;
  while (x < 10.0) {
    result -= 1.0 / x;
    x += 1.0;
  }
  const double f = 1.0 / (x * x);
  result += std::log(x) - 0.5 / x -
            f * (1.0 / 12 - f * (1.0 / 120 - f * (1.0 / 252 - f * (1.0 / 240 - f * (1.0 / 132)))));
  return result;
}

// For each component, s is the sum of the squared variances on the diagonal. m4 is the
// posterior-weighted fourth central moment over all variables, and Nu = (6s - 4m4) / (3s - m4).
// For example, s = 1 and m4 = 4 give Nu = 10. Every entry of nu is written before the check, even
// when 25 is returned.
int momentEstimateOfNu(std::int64_t n, std::int64_t p, std::int64_t g, const EmMatrix& data, const EmMatrix& means,
                       const EmMatrix3D& covariances, const EmMatrix& posteriors, EmVector& nu) {
  for (std::int64_t j = 0; j < g; ++j) {
    double s = 0;
    for (std::int64_t v = 0; v < p; ++v) s += covariances[j][v][v] * covariances[j][v][v];
    double m4 = 0, weight = 0;
    for (std::int64_t i = 0; i < n; ++i)
      for (std::int64_t v = 0; v < p; ++v) {
        const double d = data[i][v] - means[j][v];
        m4 += posteriors[i][j] * d * d * d * d;
        // The weight grows once per variable, so m4 is averaged over points and variables
        // together.
        weight += posteriors[i][j];
      }
    m4 /= weight;
    nu[j] = (6.0 * s - 4.0 * m4) / (3.0 * s - m4);
  }
  // A component without weight or with light tails has no usable estimate; a
  // t density with such a Nu is undefined.
  for (std::int64_t j = 0; j < g; ++j)
    if (!std::isfinite(nu[j]) || nu[j] <= 0.0) return 25;
  return 0;
}

namespace {

// Value of the Nu equation at nu for the given weighted sums; below the bound
// it continues as a line of slope -1 so that the solvers see a monotone function.
double nuEquation(double nu, double meanLogUMinusU, double nuOld, double p) {
  const double at = std::max(nu, kMinimumNu);
  // The root of this expression in nu is the updated Nu. nuOld and p enter only through the last
  // two terms.
  double value = -digamma(at / 2.0) + std::log(at / 2.0) + 1.0 + meanLogUMinusU + digamma((nuOld + p) / 2.0) -
                 std::log((nuOld + p) / 2.0);
  if (nu < kMinimumNu) value -= nu - kMinimumNu;
  return value;
}

struct ComponentNuEquations : EmVectorFunction {
  // Precomputes, per component, the posterior-weighted mean of log u - u, so each evaluation costs
  // only the digamma terms. A component with no weight gets a mean of 0.
  ComponentNuEquations(const MixtureRun::NuSolverBlock& b, std::int64_t n) : block(b), mean(b.components) {
    for (std::int64_t j = 0; j < b.components; ++j) {
      double sum = 0, weight = 0;
      for (std::int64_t i = 0; i < n; ++i) {
        const double u = b.weights[i][j];
        sum += b.posteriors[i][j] * (std::log(u) - u);
        weight += b.posteriors[i][j];
      }
      mean[j] = weight > 0 ? sum / weight : 0.0;
    }
  }
  void values(const EmVector& x, EmVector& f) override {
    f.resize(x.count());
    // Each component's equation uses its own old Nu from the block.
    for (std::int64_t j = 0; j < x.count(); ++j) f[j] = nuEquation(x[j], mean[j], block.nu[j], block.variables);
  }
  const MixtureRun::NuSolverBlock& block;
  EmVector mean;
};

struct CommonNuEquation : EmFunction {
  // Pools log u - u over every point and component into one mean, and uses block.nu[0] as the old
  // Nu.
  CommonNuEquation(const MixtureRun::NuSolverBlock& b, std::int64_t n) : block(b) {
    double sum = 0, weight = 0;
    for (std::int64_t i = 0; i < n; ++i)
      for (std::int64_t j = 0; j < b.components; ++j) {
        const double u = b.weights[i][j];
        sum += b.posteriors[i][j] * (std::log(u) - u);
        weight += b.posteriors[i][j];
      }
    mean = weight > 0 ? sum / weight : 0.0;
  }
  double value(const EmVector& x) override {
    const double e = nuEquation(x[0], mean, block.nu[0], block.variables);
    // Squaring turns the root into a minimum of zero, so dfpmin can solve for it.
    return e * e;
  }
  const MixtureRun::NuSolverBlock& block;
  double mean = 0;
};

}  // namespace

// Copies Nu, t weights and posteriors into run.nuSolver. The equation objects keep a reference to
// it, so it must stay unchanged while they solve. Mode 3 solves one Nu shared by all components;
// any other mode solves one Nu per component. Exceptions from the solvers pass through, and 0 is
// always returned otherwise.
int estimateDegreesOfFreedom(MixtureRun& run, std::int64_t n, std::int64_t p, std::int64_t g, EmVector& nu,
                             const EmMatrix& tWeights, const EmMatrix& posteriors) {
  MixtureRun::NuSolverBlock& b = run.nuSolver;
  b.components = g;
  for (std::int64_t j = 0; j < g; ++j) {
    b.nu[j] = nu[j];
    for (std::int64_t i = 0; i < n; ++i) {
      b.weights[i][j] = tWeights[i][j];
      b.posteriors[i][j] = posteriors[i][j];
    }
  }
  b.points = static_cast<float>(n);
  b.variables = static_cast<float>(p);
  if (run.options.nuMode == 3) {
    CommonNuEquation equation(b, n);
    EmVector common(1);
    common[0] = nu[0];
    std::int64_t iterations = 0;
    double minimum = 0;
    dfpmin(common, iterations, minimum, equation, 1e-12);
    // The common solution is copied to every component and held at or above kMinimumNu.
    for (std::int64_t j = 0; j < g; ++j) nu[j] = std::max(common[0], kMinimumNu);
  } else {
    ComponentNuEquations equations(b, n);
    EmVector x(g);
    for (std::int64_t j = 0; j < g; ++j) x[j] = nu[j];
    bool check = false;
    // The result is taken whatever `check` reports, and each Nu is then held at or above
    // kMinimumNu.
    broydn(x, check, equations);
    for (std::int64_t j = 0; j < g; ++j) nu[j] = std::max(x[j], kMinimumNu);
  }
  return 0;
}

}  // namespace velto::emfit
