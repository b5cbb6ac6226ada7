/*
 * Minimizes a smooth function under optional per-variable lower and upper bounds with a
 * quasi-Newton method, and supplies a weighted multinomial logistic objective for it. findArgmin
 * drives the search. It keeps the curvature model as a lower-triangular L and a diagonal D, solves
 * L D L' direct = -gradient over the free variables, and calls lnsrch for each step. lnsrch moves
 * along that direction and fixes any variable that reaches a bound: it marks it in isFixed, adds
 * it to wsBdsIndx and blanks its entry in nwsBounds. It also leaves m_f, m_Slope and m_IsZeroStep
 * for findArgmin to read. After each step updateCholeskyFactor revises L and D, and on convergence
 * fixed variables with a negative multiplier estimate are released. Subclasses supply
 * objectiveFunction and evaluateGradient, and optionally evaluateHessian.
 */
#include "numerics/Optimization.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "MachineLearning/base/Utilities.h"
#include "platform/core/Alert.h"
#include "platform/core/Format.h"
#include "platform/core/Log.h"

namespace velto {

namespace {

constexpr const char* kNaNReason = "Objective function value is NaN! - Review your model settings or the data";

[[noreturn]] void optimizationError(const std::string& reason = kNaNReason) {
  throw NamedException("Optimization Error", reason);
}

std::string num(double v) { return Utilities::doubleToString(v, 10, 7); }

}  // namespace

// Finds the machine epsilon by halving x until adding it to 1.0 no longer changes 1.0. For IEEE
// doubles the loop stops at 2^-53, giving m_Epsilon = 2^-52 and m_Zero of about 1.5e-8, the
// tolerance used by most near-zero tests below.
Optimization::Optimization() {
  double x = 1.0;
  do {
    x /= 2.0;
  } while (1.0 + x > 1.0);
  m_Epsilon = 2.0 * x;
  m_Zero = std::sqrt(m_Epsilon);
}

// With these base defaults, a NaN objective makes evaluate throw, and an empty gradient makes
// findArgmin throw unless there are no variables. A missing Hessian row leaves deltaL at zero in
// the release test.
double Optimization::objectiveFunction(const Vector&) { return std::numeric_limits<double>::quiet_NaN(); }
Optimization::Vector Optimization::evaluateGradient(const Vector&) { return {}; }
std::optional<Optimization::Vector> Optimization::evaluateHessian(const Vector&, std::int64_t) { return std::nullopt; }
double Optimization::getNaN() { return std::numeric_limits<double>::quiet_NaN(); }

void Optimization::debug(const std::string& line) const {
  if (m_Debug) log::debug(line);
}

// Every objective value used by the search passes through here, so a NaN from the model aborts the
// optimization with kNaNReason instead of spreading into later arithmetic.
double Optimization::evaluate(const Vector& x) {
  const double f = objectiveFunction(x);
  if (std::isnan(f)) optimizationError();
  return f;
}

// Solves a triangular system using only the lower triangle of t: forward substitution for t y = b
// when isLower, otherwise back substitution for t' y = b. Entries flagged in isZero are skipped
// and stay 0, so they drop out of the other rows' sums and the solve acts on the unflagged
// subsystem alone. A zero diagonal on an unflagged row gives an infinite or NaN result.
Optimization::Vector Optimization::solveTriangle(const MatrixCore& t, const Vector& b, bool isLower,
                                                 const Flags* isZero) const {
  const std::size_t n = b.size();
  Vector result(n, 0.0);
  // A null isZero, or an index past its end, counts as not flagged.
  auto flagged = [&](std::size_t i) { return isZero && i < isZero->size() && (*isZero)[i]; };
  if (isLower) {
    for (std::size_t j = 0; j < n; ++j) {
      if (flagged(j)) continue;
      double s = b[j];
      for (std::size_t k = 0; k < j; ++k) s -= t.getElement(j, k) * result[k];
      result[j] = s / t.getElement(j, j);
    }
  } else {
    // Counts jj down from n-1 to 0; testing jj-- > 0 keeps the unsigned index from wrapping below
    // zero.
    for (std::size_t jj = n; jj-- > 0;) {
      if (flagged(jj)) continue;
      double s = b[jj];
      for (std::size_t k = jj + 1; k < n; ++k) s -= t.getElement(k, jj) * result[k];
      result[jj] = s / t.getElement(jj, jj);
    }
  }
  return result;
}

// Replaces the factorization L D L' by that of L D L' + coeff v v', restricted to the free
// variables. Fixed entries of v count as 0, and factor entries in fixed rows below each processed
// column are cleared. A positive coeff takes a direct column-by-column update; a zero or negative
// one goes through P = L^-1 v.
void Optimization::updateCholeskyFactor(MatrixCore& L, Vector& D, const Vector& v, double coeff,
                                        const Flags& isFixed) {
  const std::size_t n = v.size();
  Vector u(n);
  for (std::size_t i = 0; i < n; ++i) u[i] = isFixed[i] ? 0.0 : v[i];
  // Rows of fixed variables keep no coupling to the free block.
  auto sweep = [&](std::size_t j, double p, double b) {
    // Updates column j below the diagonal: it removes the p-multiple of the old column from the
    // running vector u, then adds b times the new u to the column.
    for (std::size_t r = j + 1; r < n; ++r) {
      if (isFixed[r]) {
        L.setElement(r, j, 0.0);
      } else {
        const double l = L.getElement(r, j);
        u[r] -= p * l;
        L.setElement(r, j, l + b * u[r]);
      }
    }
  };
  // Example with one free variable: D = [2], v = [1] and coeff 0.5 give dbar = 2 + 0.5 * 1 * 1 =
  // 2.5. t then shrinks by d/dbar, so later columns see only the remaining weight.
  if (coeff > 0.0) {
    double t = coeff;
    for (std::size_t j = 0; j < n; ++j) {
      if (isFixed[j]) continue;
      const double p = u[j], d = D[j], dbar = d + t * p * p;
      D[j] = dbar;
      const double b = p * t / dbar;
      t *= d / dbar;
      sweep(j, p, b);
    }
    return;
  }
  // P solves L P = v on the free block, so t = sum of P^2/D equals v' (L D L')^-1 v. Then s = 1 +
  // coeff * t is positive exactly when the downdated matrix stays positive definite.
  const Vector P = solveTriangle(L, v, true, &isFixed);
  double t = 0.0;
  for (std::size_t i = 0; i < n; ++i)
    if (!isFixed[i]) t += P[i] * P[i] / D[i];
  const double s = 1.0 + coeff * t;
  // When s is negative the square root is skipped and sigma falls back to coeff itself.
  double sigma = s >= 0 ? coeff / (1.0 + std::sqrt(s)) : coeff;
  double alpha = coeff;
  for (std::size_t j = 0; j < n; ++j) {
    if (isFixed[j]) continue;
    const double d = D[j];
    const double p = P[j] * P[j] / d;
    const double theta = 1.0 + sigma * p;
    // t tracks the part of v' (L D L')^-1 v not yet processed; clamping at 0 stops rounding from
    // making it negative.
    t = std::max(0.0, t - p);
    double q = sigma * sigma * p * t;
    // Flooring q at m_Zero on every column but the last keeps rho = theta^2 + q above zero there.
    if (j < n - 1 && q <= m_Zero) q = m_Zero;
    double rho = theta * theta + q;
    D[j] = rho * d;
    // On NaN the method returns at once, leaving the columns before j already changed and D[j]
    // holding the NaN.
    if (std::isnan(D[j])) {
      runAlert("Optimization Error",
               text::format("d[%lld] is NaN! P=%s,d=%f,t=%f,p=%f,sigma=%f,scalar=%f", static_cast<long long>(j),
                            text::formatShortest(P[j]).c_str(), d, t, p, sigma, coeff));
      return;
    }
    const double b = alpha * P[j] / (rho * d);
    alpha /= rho;
    rho = std::sqrt(rho);
    const double nextSigma = sigma * (1.0 + rho) / (rho * (theta + rho));
    // The check is skipped on the last column because nextSigma is not used after it.
    if (j < n - 1 && !std::isfinite(nextSigma)) {
      runAlert("Optimization Error",
               text::format("sigma NaN/Inf! rho=%f,theta=%f,P[%lld]=%s,p=%f, d=%f, t=%f, oldsigma=", rho, theta,
                            static_cast<long long>(j), text::formatShortest(P[j]).c_str(), p, d, t));
      return;
    }
    sweep(j, P[j], b);
    sigma = nextSigma;
  }
}

// Line search from x0 along direct, kept inside the bounds in nwsBounds (row 0 lower, row 1 upper,
// NaN for none). It returns x0 when there is nothing to gain, nullopt when direct is not a descent
// direction, and otherwise the accepted point with m_f set to its value. It first seeks sufficient
// decrease (m_ALF), backtracking by interpolation, then the slope condition (m_BETA). Variables
// that reach a bound are fixed, so the caller's isFixed, nwsBounds and wsBdsIndx change; direct
// may be rescaled too.
std::optional<Optimization::Vector> Optimization::lnsrch(const Vector& x0, const Vector& gradient, Vector& direct,
                                                         double stpmax, Flags& isFixed, Matrix& nwsBounds,
                                                         std::vector<std::int64_t>& wsBdsIndx) {
  const std::size_t len = x0.size();
  const double f0 = m_f;
  const double inf = std::numeric_limits<double>::infinity();
  Vector x(x0);
  double alpha = inf, lambdaMax = 1.0;
  std::int64_t jb = -1;

  double sum = 0.0;
  for (std::size_t i = 0; i < len; ++i)
    if (!isFixed[i]) sum += direct[i] * direct[i];
  sum = std::sqrt(sum);
  debug("fold:  " + num(f0) + "\nsum:  " + num(sum) + "\nstpmax:  " + num(stpmax));
  // Caps the free part of direct at length stpmax. When it is shorter, lambdaMax = stpmax / sum
  // bounds the k == 0 expansion; for example, sum 4 and stpmax 10 leave direct as is and allow
  // lambda up to 2.5.
  if (sum > stpmax) {
    for (std::size_t i = 0; i < len; ++i)
      if (!isFixed[i]) direct[i] *= stpmax / sum;
  } else {
    lambdaMax = stpmax / sum;
  }
  m_Slope = 0.0;
  for (std::size_t i = 0; i < len; ++i)
    if (!isFixed[i]) m_Slope += gradient[i] * direct[i];
  debug("slope:  " + num(m_Slope) + "\n");
  // m_Slope, the directional derivative over free variables, is the reference for the alpha and
  // beta tests. Within m_Zero of zero, no descent is left on the current free set.
  if (std::fabs(m_Slope) <= m_Zero) {
    debug("Gradient and direction orthogonal -- Min. found with current fixed variables (or all variables fixed). "
          "Try to release some variables now.");
    return x;
  }
  if (m_Slope > m_Zero) {
    for (std::size_t i = 0; i < len; ++i)
      debug(text::format("%lld: isFixed=%s, x=%s ,grad=%s, direct=%s", static_cast<long long>(i),
                         isFixed[i] ? "1" : "0", num(x[i]).c_str(), num(gradient[i]).c_str(), num(direct[i]).c_str()));
    runAlert("Logistic Regression", "g'*p positive! -- Need to check the model");
    return std::nullopt;
  }
  // test is the largest step component relative to max(|x|, 1). lambdaMin = m_TOLX / test is the
  // smallest lambda that still moves some variable by about m_TOLX in relative terms.
  double test = 0.0;
  for (std::size_t i = 0; i < len; ++i)
    if (!isFixed[i]) test = std::max(test, std::fabs(direct[i]) / std::max(std::fabs(x[i]), 1.0));
  if (!(test > m_Zero)) {
    debug("Zero directions for all free variables -- Min. found with current fixed variables (or all variables "
          "fixed). Try to release some variables now.");
    return x;
  }
  const double lambdaMin = m_TOLX / test;

  auto lower = [&](std::size_t i) { return nwsBounds.get(0, static_cast<std::int64_t>(i)); };
  auto upper = [&](std::size_t i) { return nwsBounds.get(1, static_cast<std::int64_t>(i)); };
  // Fixes variable i at the bound in the given row: x takes that bound, the bound is blanked to
  // NaN so later searches ignore it, and i joins the working set wsBdsIndx.
  auto fixOn = [&](std::size_t i, int row) {
    x[i] = nwsBounds.get(row, static_cast<std::int64_t>(i));
    isFixed[i] = true;
    nwsBounds.set(row, static_cast<std::int64_t>(i), getNaN());
    wsBdsIndx.push_back(static_cast<std::int64_t>(i));
  };
  // For each free variable heading toward a bound, a is the step at which it reaches that bound.
  // alpha becomes the smallest such a and jb its variable. Example: x0 = 3, lower bound 1 and
  // direct = -4 give a = 0.5.
  for (std::size_t i = 0; i < len; ++i) {
    if (isFixed[i]) continue;
    if (direct[i] < -m_Epsilon && !std::isnan(lower(i))) {
      const double a = (lower(i) - x0[i]) / direct[i];
      // A variable already on its bound (a within m_Zero) is fixed now and alpha drops to 0, so no
      // positive step is taken in this call.
      if (a <= m_Zero) {
        debug(text::format("Fix variable :%lld  to lower bound %f  from value %s", static_cast<long long>(i), lower(i),
                           num(x0[i]).c_str()));
        fixOn(i, 0);
        alpha = 0.0;
      } else if (a < alpha) {
        alpha = a;
        jb = static_cast<std::int64_t>(i);
      }
    } else if (direct[i] > m_Epsilon && !std::isnan(upper(i))) {
      const double a = (upper(i) - x0[i]) / direct[i];
      if (a <= m_Zero) {
        fixOn(i, 1);
        alpha = 0.0;
      } else if (a < alpha) {
        alpha = a;
        jb = static_cast<std::int64_t>(i);
      }
    }
  }
  debug("alamin:  " + num(lambdaMin));
  debug("alpha:  " + num(alpha));
  // With a zero feasible step, the only change is the newly fixed variables. m_IsZeroStep tells
  // findArgmin to clear them from the factor and retry.
  if (alpha <= m_Zero) {
    m_IsZeroStep = true;
    debug("Alpha too small, try again");
    return x;
  }

  // Fixes the blocking variable on its bound once the step reaches it.
  auto fixRule = [&](double step, const char* format) {
    // Acts only when a blocking variable exists and the accepted step reached alpha, where that
    // variable lies on its bound. It is fixed on the side it moved toward.
    if (jb < 0 || step < alpha) return;
    const auto j = static_cast<std::size_t>(jb);
    fixOn(j, direct[j] > 0 ? 1 : 0);
    debug(text::format(format, static_cast<long long>(j), num(x[j]).c_str(), num(x0[j]).c_str()));
  };
  // Does not clip to the bounds; every lambda passed here is at most alpha.
  auto moveTo = [&](double lambda) {
    for (std::size_t i = 0; i < len; ++i)
      if (!isFixed[i]) x[i] = x0[i] + lambda * direct[i];
  };
  auto slopeAt = [&]() {
    const Vector g = evaluateGradient(x);
    double s = 0.0;
    for (std::size_t i = 0; i < len && i < g.size(); ++i)
      if (!isFixed[i]) s += g[i] * direct[i];
    return s;
  };
  const char* fixFormat = "Fix variable %lld  to bound %s from value %s";

  // Starts with the full step, or with alpha when a bound is closer; lambda0 keeps it for the
  // fallback below.
  double lambda = std::min(1.0, alpha);
  const double lambda0 = lambda;
  double lo = lambda, hi = lambda, flo = f0, fhi = f0, lambdaPrev = 0.0, f1 = f0, newSlope = 0.0;
  for (std::int64_t k = 0;; ++k) {
    debug(text::format("\nLine search iteration:  %lld", static_cast<long long>(k)));
    for (std::size_t i = 0; i < len; ++i) {
      if (isFixed[i]) continue;
      // Clipping stops rounding from pushing a variable slightly past its bound.
      x[i] = x0[i] + lambda * direct[i];
      if (!std::isnan(lower(i)) && x[i] < lower(i)) x[i] = lower(i);
      else if (!std::isnan(upper(i)) && x[i] > upper(i)) x[i] = upper(i);
    }
    m_f = evaluate(x);
    // An infinite objective halves lambda until the value is finite. f1 = inf records this so the
    // lambda0 fallback is not used. If lambda falls to m_Epsilon, x is returned as it stands.
    while (std::isinf(m_f)) {
      debug("Too large m_f.  You may shrink step by half.");
      lambda *= 0.5;
      if (lambda <= m_Epsilon) {
        debug("Wrong starting points, change them!");
        return x;
      }
      moveTo(lambda);
      m_f = evaluate(x);
      f1 = inf;
    }
    debug("obj. function:  " + num(m_f));
    debug("athreshold:  " + num(f0 + m_ALF * lambda * m_Slope));

    // Alpha condition: the decrease must be at least m_ALF times what the slope predicts for this
    // lambda.
    if (m_f <= f0 + m_ALF * lambda * m_Slope) {
      debug("Sufficient function decrease (alpha condition): ");
      newSlope = slopeAt();
      // Beta condition: the negative slope must have risen to at least m_BETA times its starting
      // value, so the step is not needlessly short.
      if (newSlope >= m_BETA * m_Slope) {
        debug("Increasing derivatives (beta condition): ");
        fixRule(lambda, fixFormat);
        return x;
      }
      // When the first trial is accepted, lambda doubles, up to min(alpha, lambdaMax), while the
      // alpha condition holds. lo ends as the last lambda that met the condition, and hi with fhi
      // as the last lambda tried, bracketing the beta search.
      if (k == 0) {
        debug("Alpha condition holds, increase alpha... ");
        const double upperStep = std::min(alpha, lambdaMax);
        fhi = m_f;
        while (lambda < upperStep && m_f <= f0 + m_ALF * lambda * m_Slope) {
          flo = m_f;
          lo = lambda;
          lambda = std::min(upperStep, 2.0 * lambda);
          moveTo(lambda);
          m_f = evaluate(x);
          newSlope = slopeAt();
          if (newSlope >= m_BETA * m_Slope) {
            debug("Increasing derivatives (beta condition): \n newSlope=" + num(newSlope));
            fixRule(lambda, fixFormat);
            return x;
          }
        }
        hi = lambda;
        fhi = m_f;
      } else {
        // After backtracking, lo is this lambda and hi is the previous trial that failed the alpha
        // condition, whose value fhi holds.
        debug("Alpha condition holds.");
        flo = m_f;
        lo = lambda;
        hi = lambdaPrev;
      }
      break;
    }
    // Backtracking went below lambdaMin. If the first trial at lambda0 still lowered f, that step
    // is taken anyway; otherwise x0 and f0 are restored.
    if (lambda < lambdaMin) {
      if (f1 < f0) {
        moveTo(lambda0);
        debug(text::format("No feasible lambda: still take alpha=%f", lambda0));
        fixRule(lambda0, fixFormat);
      } else {
        x = x0;
        m_f = f0;
        debug("Cannot find feasible lambda");
      }
      return x;
    }
    double t;
    // The first backtrack minimizes the quadratic through f0, the slope and m_f. Example: lambda
    // 1, f0 10, slope -4 and m_f 12 give t = 2 / 6 = 0.333.
    if (k == 0) {
      if (std::isfinite(f1)) f1 = m_f;
      t = -0.5 * lambda * m_Slope / ((m_f - f0) / lambda - m_Slope);
    } else {
      // Later backtracks fit a cubic through the last two trials and take its minimizer; r1 and r2
      // are each trial's excess over the linear prediction, and a == 0 reduces the cubic to a
      // quadratic.
      const double r1 = m_f - f0 - lambda * m_Slope;
      const double r2 = fhi - f0 - lambdaPrev * m_Slope;
      const double a = (r1 / (lambda * lambda) - r2 / (lambdaPrev * lambdaPrev)) / (lambda - lambdaPrev);
      const double b =
          (-lambdaPrev * r1 / (lambda * lambda) + lambda * r2 / (lambdaPrev * lambdaPrev)) / (lambda - lambdaPrev);
      double disc = 0.0;
      if (a == 0.0) {
        t = -m_Slope / (2.0 * b);
      } else {
        disc = std::max(0.0, b * b - 3.0 * a * m_Slope);
        double numerator = std::sqrt(disc) - b;
        if (numerator >= 9223372036854775808.0) {
          numerator = 9223372036854775808.0;
          debug("-b+sqrt(disc) too large! Set it to MAX_VALUE.");
        }
        t = numerator / (3.0 * a);
      }
      debug("Cubic interpolation: \na:  " + num(a) + "\nb:  " + num(b) + "\ndisc:  " + num(disc) + "\ntmplam:  " +
            num(t) + "\nalam:  " + num(lambda) + "\n");
      // Limits a cubic step to half of the current lambda.
      t = std::min(t, 0.5 * lambda);
    }
    // fhi keeps this trial's value for the next cubic fit and for the bracket.
    fhi = m_f;
    // Every backtrack keeps at least a tenth of the previous lambda.
    const double lambdaNew = std::max(0.1 * lambda, t);
    // Backtracking should only shrink lambda within alpha; a larger value is reported and aborts
    // the search with that message.
    if (lambdaNew > alpha) {
      const std::string message = text::format(
          "Sth. wrong in lnsrch:Lambda infeasible!(lambda=%f, alpha=%f, upper=%f|%f, m_f=%f, fold=%f, slope=%f",
          lambdaNew, alpha, t, -alpha * m_Slope / (2.0 * ((m_f - f0) / alpha - m_Slope)), m_f, f0, m_Slope);
      runAlert("Optimization Error", message);
      optimizationError(message);
    }
    lambdaPrev = lambda;
    lambda = lambdaNew;
  }

  debug("Last stage of searching for beta condition (alam between " + num(lo) + " and " + num(hi) +
        ")...\n Quadratic Interpolation(QI):\nLast newSlope =" + num(newSlope));
  // Bracket phase: lo meets the alpha condition but not the beta one. Each round places lambda at
  // the quadratic minimizer from flo, the slope at lo and fhi, at least a fifth of the bracket
  // past lo and at most hi. The bracket then shrinks from the failing side until beta holds or it
  // is narrower than lambdaMin.
  double diff = hi - lo;
  while (diff >= lambdaMin && newSlope < m_BETA * m_Slope) {
    // Example: newSlope -2, diff 1 and fhi - flo = 1 give inc = 1 / 3 = 0.333, above the floor of
    // 0.2.
    double inc = -0.5 * newSlope * diff * diff / (fhi - flo - newSlope * diff);
    debug(text::format("fhi = %f\n flo = %f\n ldiff = %f\n lincr (using QI) = %f\n", fhi, flo, diff, inc));
    inc = std::max(inc, 0.2 * diff);
    lambda = lo + inc;
    if (lambda >= hi) {
      lambda = hi;
      inc = diff;
    }
    moveTo(lambda);
    m_f = evaluate(x);
    if (m_f > f0 + m_ALF * lambda * m_Slope) {
      diff = inc;
      fhi = m_f;
    } else {
      newSlope = slopeAt();
      if (newSlope < m_BETA * m_Slope) {
        lo = lambda;
        diff -= inc;
        flo = m_f;
      }
    }
  }
  double taken = lambda;
  // If the beta condition never held, the search falls back to lo, which is known to meet the
  // alpha condition, together with its stored value.
  if (newSlope < m_BETA * m_Slope) {
    debug("Beta condition cannot be satisfied, take alpha condition");
    moveTo(lo);
    m_f = flo;
    taken = lo;
  } else {
    debug("Both alpha and beta conditions are satisfied. alam=" + num(lambda));
  }
  fixRule(taken, "Fix variable %lld to bound %s from value %s");
  return x;
}

// Minimizes from initX under the bounds in constraints (row 0 lower, row 1 upper, NaN for none).
// It returns the minimizer with m_f and m_Iterations set. After m_MAXITS iterations it returns
// nullopt and leaves the last point in m_X. Errors throw NamedException.
std::optional<Optimization::Vector> Optimization::findArgmin(const Vector& initX, const Matrix& constraints) {
  const std::size_t l = initX.size();
  m_Iterations = 0;
  if (constraints.getRowDimension() < 2 || constraints.getColumnDimension() < static_cast<std::int64_t>(l))
    optimizationError("The bounds must be a 2 x " + std::to_string(l) + " matrix");
  m_f = evaluate(initX);
  Vector grad = evaluateGradient(initX);
  if (grad.size() < l) optimizationError("The gradient must have one entry per variable");
  Vector x(initX), direct(l), deltaX(l), deltaGrad(l, 0.0), D(l, 1.0);
  Flags isFixed(l, false);
  Matrix nwsBounds = constraints.copy();
  std::vector<std::int64_t> wsBdsIndx;
  std::optional<std::vector<std::int64_t>> R, Rprev;
  MatrixCore L;
  L.matrix(static_cast<std::int64_t>(l), static_cast<std::int64_t>(l));
  double sum = 0.0;
  for (std::size_t i = 0; i < l; ++i) {
    // Starting from L = identity and D = 1 makes the first direction plain steepest descent,
    // -grad.
    L.setElement(i, i, 1.0);
    direct[i] = -grad[i];
    sum += grad[i] * grad[i];
  }
  // Maximum step length is m_STPMX times the larger of |grad| and the number of variables; for
  // example, |grad| 3 with l = 5 gives 5 * m_STPMX.
  const double stpmax = m_STPMX * std::max(std::sqrt(sum), static_cast<double>(l));
  const Vector zeros(l, 0.0);

  for (std::int64_t step = 0; step < m_MAXITS; ++step) {
    debug(text::format("\nIteration # %lld:", static_cast<long long>(step)));
    const Vector oldX = x, oldGrad = grad;
    debug("Line search ...");
    m_IsZeroStep = false;
    auto next = lnsrch(x, grad, direct, stpmax, isFixed, nwsBounds, wsBdsIndx);
    debug("Line search finished.");
    // nullopt from lnsrch means the direction was not a descent direction; this is reported with
    // the NaN reason.
    if (!next || next->empty()) optimizationError();
    x = std::move(*next);

    if (m_IsZeroStep) {
      // Removes every working-set variable from the curvature model (zero row, column and D) and
      // retries from the new point. --step keeps this pass out of the iteration count.
      for (std::int64_t idx : wsBdsIndx) {
        L.setRow(idx, zeros);
        L.setColumn(idx, zeros);
        D[static_cast<std::size_t>(idx)] = 0.0;
      }
      grad = evaluateGradient(x);
      --step;
    } else {
      bool done = false;
      double test = 0.0;
      // Converged in x when no variable moved by more than m_Zero relative to max(|x|, 1).
      for (std::size_t h = 0; h < l; ++h) {
        deltaX[h] = x[h] - oldX[h];
        test = std::max(test, std::fabs(deltaX[h]) / std::max(std::fabs(x[h]), 1.0));
      }
      if (test < m_Zero) {
        done = true;
        debug(text::format("\nDeltaX converge: %f", test));
      }
      grad = evaluateGradient(x);
      if (grad.size() < l) optimizationError("The gradient must have one entry per variable");
      test = 0.0;
      double kappa = 0.0, sx = 0.0, sg = 0.0, nu = 0.0;
      // kappa = dx'dg over free variables drives the update, with sx and sg as the squared norms
      // for its threshold. nu adds the fixed variables' part only to the dg'dx convergence test.
      for (std::size_t g = 0; g < l; ++g) {
        if (isFixed[g]) {
          nu += deltaX[g] * (grad[g] - oldGrad[g]);
        } else {
          deltaGrad[g] = grad[g] - oldGrad[g];
          kappa += deltaX[g] * deltaGrad[g];
          sx += deltaX[g] * deltaX[g];
          sg += deltaGrad[g] * deltaGrad[g];
        }
        // The gradient test scales each |grad| by max(|direct|, 1) and divides by max(|f|, 1).
        test = std::max(test, std::fabs(grad[g]) * std::max(std::fabs(direct[g]), 1.0) / std::max(std::fabs(m_f), 1.0));
      }
      if (test < m_Zero) {
        done = true;
        debug(text::format("Gradient converge: %f", test));
      }
      debug(text::format("dg'*dx=%f", kappa + nu));
      if (!done && std::fabs(kappa + nu) < m_Zero) done = true;

      bool update = true;
      if (done) {
        debug("Test any release possible ...");
        // R collects the variables released in this round, and Rprev those of the previous round.
        if (R) Rprev = R;
        R = std::vector<std::int64_t>{};
        // Walks the working set backward, so erasing entry m does not shift the entries still to
        // be visited.
        for (std::size_t m = wsBdsIndx.size(); m-- > 0;) {
          const std::int64_t j = wsBdsIndx[m];
          const auto ju = static_cast<std::size_t>(j);
          // deltaL estimates how gradient component j changes along direct, using row j of the
          // Hessian when one is available.
          const std::optional<Vector> h = evaluateHessian(x, j);
          double deltaL = 0.0;
          if (h)
            for (std::size_t i = 0; i < h->size() && i < l; ++i)
              if (!isFixed[i]) deltaL += (*h)[i] * direct[i];
          double L1;
          // L1 is the sign-corrected multiplier: a negative value means moving off the bound
          // lowers f. Example: at a lower bound with grad[j] = -0.3, L1 = -0.3.
          if (x[ju] >= constraints.get(1, j)) {
            L1 = -grad[ju];
          } else if (constraints.get(0, j) >= x[ju]) {
            L1 = grad[ju];
          } else {
            log::warning(text::format("x[%lld] not fixed on the bounds where it should have been!",
                                      static_cast<long long>(j)));
            L1 = 0.0;
          }
          const double L2 = L1 + deltaL;
          debug(text::format("Variable %lld: Lagrangian=%f|%f", static_cast<long long>(j), L1, L2));
          // Releases j only if the multiplier is negative both now and after the deltaL
          // correction, and both values exceed twice |deltaL| in size. A marginal estimate
          // therefore keeps the variable fixed.
          if (L2 < 0.0 && L1 * L2 > 0.0 && std::min(std::fabs(L1), std::fabs(L2)) > 2.0 * std::fabs(deltaL)) {
            R->push_back(j);
            wsBdsIndx.erase(wsBdsIndx.begin() + static_cast<std::ptrdiff_t>(m));
            done = false;
          }
          // Without Hessian information, releasing the same set as in the previous round counts as
          // converged.
          if ((!h || h->empty()) && Rprev && *R == *Rprev) done = true;
        }
        if (done) {
          debug("Minimum found.");
          m_f = evaluate(x);
          m_Iterations = step + 1;
          return x;
        }
        // Each released variable gets its original bound back in nwsBounds for the side it sits
        // on, plus fresh unit entries in L and D. The quasi-Newton update is skipped for this
        // step.
        for (std::int64_t j : *R) {
          const auto ju = static_cast<std::size_t>(j);
          isFixed[ju] = false;
          const int row = x[ju] <= constraints.get(0, j) ? 0 : 1;
          nwsBounds.set(row, j, constraints.get(row, j));
          debug(text::format("Free variable %lld from bound %f", static_cast<long long>(j), constraints.get(row, j)));
          L.setElement(j, j, 1.0);
          D[ju] = 1.0;
          update = false;
        }
      }
      // The update needs dx'dg clearly positive relative to |dx||dg|, the usual requirement for
      // the quasi-Newton model to stay positive definite.
      if (kappa < std::max(m_Zero, m_Zero * std::sqrt(sx) * std::sqrt(sg))) {
        debug("dg'*dx negative!");
        update = false;
      }
      if (update) {
        // Applies a rank-one update with the gradient change and coefficient 1/kappa, then one
        // with the old gradient and coefficient 1/m_Slope, which takes the downdate branch when
        // the slope is negative.
        updateCholeskyFactor(L, D, deltaGrad, 1.0 / kappa, isFixed);
        updateCholeskyFactor(L, D, oldGrad, 1.0 / m_Slope, isFixed);
      }
    }

    // New direction: solve (L D) y = -g, then L' direct = y, over the free variables.
    MatrixCore LD;
    LD.matrix(static_cast<std::int64_t>(l), static_cast<std::int64_t>(l));
    Vector b(l, 0.0);
    // LD holds L with column k scaled by D[k] on the free block. Solving with it and then with L'
    // gives L D L' direct = -grad there, while fixed components of direct stay 0.
    for (std::size_t k = 0; k < l; ++k) {
      if (!isFixed[k]) b[k] = -grad[k];
      for (std::size_t j = k; j < l; ++j)
        if (!isFixed[j] && !isFixed[k]) LD.setElement(j, k, L.getElement(j, k) * D[k]);
    }
    const Vector y = solveTriangle(LD, b, true, &isFixed);
    // A NaN in y is only logged; a NaN in the final direction aborts.
    for (std::size_t m = 0; m < l; ++m)
      if (std::isnan(y[m]))
        log::warning(text::format("L*direct[%lld] is NaN!|-g=%s|%s|diag=%s", static_cast<long long>(m),
                                  text::formatShortest(b[m]).c_str(), isFixed[m] ? "1" : "0",
                                  text::formatShortest(D[m]).c_str()));
    direct = solveTriangle(L, y, false, &isFixed);
    for (double v : direct)
      if (std::isnan(v)) optimizationError();
  }
  debug("Cannot find minimum -- too many interations!");
  m_X = x;
  m_Iterations = m_MAXITS;
  return std::nullopt;
}

// ------------------------------------------------------------- logistic

void OptimizationLogistic::checkData(const Vector& x) const {
  // Checks that the data, weights and parameter vector are large enough for cls.size() cases,
  // m_NumPredictors columns and m_NumClasses - 1 coefficient blocks, and that every label lies in
  // [0, m_NumClasses). Any mismatch throws before data are read.
  const std::int64_t dim = m_NumPredictors, C = m_NumClasses;
  const auto n = static_cast<std::int64_t>(cls.size());
  bool ok = C >= 2 && dim >= 0 && m_Data.getRowDimension() >= n && m_Data.getColumnDimension() >= dim &&
            static_cast<std::int64_t>(weights.size()) >= n && static_cast<std::int64_t>(x.size()) >= (C - 1) * dim;
  for (std::int64_t c : cls) ok = ok && c >= 0 && c < C;
  if (!ok) optimizationError("The logistic model's data do not fit its classes, predictors and parameters");
}

// e[k] is the linear predictor of class k for case i, using the coefficients x[k*dim ..
// k*dim+dim-1]. The last class has no block, and its predictor is 0.
void OptimizationLogistic::predictors(std::size_t i, const Vector& x, Vector& e) const {
  const std::int64_t dim = m_NumPredictors;
  const double* row = m_Data.rowPtr(static_cast<std::int64_t>(i));
  for (std::int64_t k = 0; k + 1 < m_NumClasses; ++k) {
    double s = 0.0;
    for (std::int64_t r = 0; r < dim; ++r) s += row[r] * x[k * dim + r];
    e[k] = s;
  }
}

// Returns the weighted negative log-likelihood of the multinomial logistic model plus m_Ridge
// times the squared norm of the coefficients.
double OptimizationLogistic::objectiveFunction(const Vector& x) {
  checkData(x);
  const std::int64_t dim = m_NumPredictors, C = m_NumClasses;
  Vector e(static_cast<std::size_t>(C - 1));
  double F = 0.0;
  for (std::size_t i = 0; i < cls.size(); ++i) {
    predictors(i, x, e);
    // Subtracting the largest e keeps every exp(e_k - m) at most 1, and the reference class adds
    // exp(-m). Example: C = 2, e = [2] and label 0 give num 0 and den = exp(-2) + 1, so the term
    // is log(1.1353) = 0.1269, which is -log of the probability 0.8808.
    const double m = e[Utilities::maxIndex(e)];
    const double num = cls[i] == C - 1 ? -m : e[cls[i]] - m;
    double den = std::exp(-m);
    for (double ek : e) den += std::exp(ek - m);
    F -= weights[i] * (num - std::log(den));
  }
  double penalty = 0.0;
  for (std::int64_t k = 0; k < (C - 1) * dim; ++k) penalty += x[k] * x[k];
  return F + m_Ridge * penalty;
}

// Gradient of objectiveFunction; entries of x past (C-1)*dim receive only zero.
Optimization::Vector OptimizationLogistic::evaluateGradient(const Vector& x) {
  checkData(x);
  const std::int64_t dim = m_NumPredictors, C = m_NumClasses;
  Vector grad(x.size(), 0.0), e(static_cast<std::size_t>(C - 1));
  for (std::size_t i = 0; i < cls.size(); ++i) {
    predictors(i, x, e);
    const double m = e[Utilities::maxIndex(e)];
    Vector p(e.size());
    double den = std::exp(-m);
    for (std::size_t k = 0; k < e.size(); ++k) {
      p[k] = std::exp(e[k] - m);
      den += p[k];
    }
    Utilities::normalize(p, den);
    const double* row = m_Data.rowPtr(static_cast<std::int64_t>(i));
    // Each case adds weight * p[k] * row to block k, and subtracts weight * row from the block of
    // its own label unless that label is the reference class.
    for (std::int64_t k = 0; k < C - 1; ++k)
      for (std::int64_t q = 0; q < dim; ++q) grad[k * dim + q] += weights[i] * p[k] * row[q];
    if (cls[i] != C - 1)
      for (std::int64_t q = 0; q < dim; ++q) grad[cls[i] * dim + q] -= weights[i] * row[q];
  }
  // Derivative of the ridge term m_Ridge * x^2.
  for (std::int64_t k = 0; k < (C - 1) * dim; ++k) grad[k] += 2.0 * m_Ridge * x[k];
  return grad;
}

}  // namespace velto
