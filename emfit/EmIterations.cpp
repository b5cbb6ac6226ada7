// Random numbers, covariance inversion and the EM iterations.
#include <cmath>
#include <iomanip>
#include <stdexcept>

#include "emfit/EmLinearAlgebra.h"
#include "emfit/EmProgram.h"
#include "emfit/MixtureErrors.h"
#include "platform/core/Alert.h"
#include "platform/core/Random.h"

namespace velto::emfit {

float drawUniform(MixtureRun& run) {
  if (run.generatorMode != 1.0) throw std::runtime_error(mixtureErrorText(17));
  for (;;) {
    // Shifting right by 33 keeps the top 31 bits, so r is at most 2^31 − 1 before the float
    // conversion.
    const auto r = static_cast<float>(run.random().nextUInt64() >> 33);  // 31 bits
    // Float conversion can round r up: 2^31 − 1 becomes 2147483648.0f, which gives u = 1.0, so the
    // test below rejects it and draws again.
    const float u = r * 4.656612873077393e-10f;                           // 2^-31
    if (u < 1.0f) return u;
  }
}

// Writes one deviate to output, rounded to float precision, and leaves the last uniform it used in
// lastUniform. How many uniforms it uses depends on the branch taken and on rejections.
void normalDeviate(MixtureRun& run, double& output, double& lastUniform) {
  auto next = [&] {
    lastUniform = static_cast<double>(drawUniform(run));
    return lastUniform;
  };
  // The first uniform chooses one of four branches. Their probabilities are the gaps between
  // thresholds: 0.8638, 0.9745 − 0.8638 = 0.1107, 0.9973002039 − 0.9745 ≈ 0.0228, and about 0.0027
  // for the rest.
  const double u = next();
  double x = 0;
  if (u <= 0.8638) {
    // Three uniforms sum to s in [0, 3), so x lies in [-3, 3).
    const double s = next() + next() + next();
    x = 2.0 * (s - 1.5);
  } else if (u <= 0.9745) {
    // Two uniforms give s in [0, 2), so x lies in [-1.5, 1.5).
    const double s = next() + next();
    x = 1.5 * (s - 1.0);
  } else if (u <= 0.9973002039) {
    for (;;) {
      // Candidate x is uniform on [-3, 3). It is kept when the piecewise value f beats 0.358 times
      // a second uniform; otherwise both values are drawn again.
      x = 6.0 * next() - 3.0;
      const double v = next();
      const double a = std::fabs(x);
      double f = 0;
      const double e = 17.49731196 * std::exp(-x * x / 2.0);
      // f stays 0 when |x| ≥ 3, which only x = -3 can reach. Since 0 > 0.358·v never holds, that
      // candidate is always rejected.
      if (a < 1.0) f = e - 4.73570326 * (3.0 - x * x) - 2.15787544 * (1.5 - a);
      else if (a < 1.5) f = e - 2.36785163 * (3.0 - a) * (3.0 - a) - 2.15787544 * (1.5 - a);
      else if (a < 3.0) f = e - 2.36785163 * (3.0 - a) * (3.0 - a);
      if (static_cast<float>(f) > 0.358 * v) break;
    }
  } else {
    for (;;) {
      // Points outside the unit disc are discarded, and so is the centre, where r = 0 would make
      // log(r)/r undefined.
      const double c = 2.0 * next() - 1.0;
      const double d = 2.0 * next() - 1.0;
      const double r = c * c + d * d;
      if (r > 1.0 || r == 0.0) continue;
      // Because r ≤ 1, −2·log(r)/r ≥ 0 and so w ≥ 3. The code tries c·w first, then d·w, and
      // returns only a value with magnitude above 3, so this branch yields only |x| > 3.
      const double w = static_cast<float>(std::sqrt(9.0 - 2.0 * std::log(r) / r));
      x = c * w;
      if (std::fabs(x) > 3.0) break;
      x = d * w;
      if (std::fabs(x) > 3.0) break;
    }
  }
  output = static_cast<float>(x);
}

void invertComponentCovariances(MixtureRun& run, std::int64_t p, std::int64_t count, EmMatrix3D& covariances,
                                EmMatrix3D& inverses, EmVector& determinants, std::int64_t& errorCode,
                                std::int64_t& deficiency) {
  std::ostream& report = run.options.mainReport;
  // The same work matrix is reused for every component, and each p×p covariance is copied into it
  // before factoring.
  EmMatrix work(p, p);
  deficiency = 0;
  bool failed = false;
  for (std::int64_t k = 0; k < count; ++k) {
    for (std::int64_t i = 0; i < p; ++i)
      for (std::int64_t j = 0; j < p; ++j) work[i][j] = covariances[k][i][j];
    try {
      EmSVD svd(work);
      // When nullity > 0 the pseudo-inverse path runs and Cholesky is skipped, so errorCode is not
      // touched for this component.
      const std::int64_t nullity = svd.nullity();
      if (nullity > 0) {
        deficiency += nullity;
        report << "  Rank deficiency of information matrix is " << std::setw(3) << nullity << '\n';
        report << "  Trying Penrose Moore pseudoinverse" << '\n';
        pseudoInverse(svd);
        double det = 1.0;
        for (std::int64_t i = 0; i < p; ++i) det *= svd.w[i];
        determinants[k] = det;  // pseudo-determinant, consistent with the pseudo-inverse
        for (std::int64_t i = 0; i < p; ++i)
          for (std::int64_t j = 0; j < p; ++j) inverses[k][i][j] = svd.inverse[i][j];
        continue;
      }
      Cholesky factor(work);
      // errorCode is overwritten for each component that reaches Cholesky. After the loop it
      // therefore holds the status of the last such component, unless it is set to 2 below.
      errorCode = factor.status;
      EmMatrix inverse;
      choleskyInverse(factor, inverse);
      double logSum = 0;
      for (std::int64_t i = 0; i < p; ++i) logSum += std::log(factor.l[i][i]);
      // exp(2·Σ log L_ii) equals (Π L_ii)², the determinant of L·Lᵀ. For diagonal entries 2 and 3
      // it gives exp(2·ln 6) = 36.
      const double det = std::exp(2.0 * logSum);
      determinants[k] = det;
      // A zero determinant returns at once with code 5. Later components are left untouched and
      // lastDeficiency is not updated.
      if (det == 0.0) {
        report << "  Determinant is equal to zero for grp " << std::setw(3) << k << '\n';
        errorCode = 5;
        return;
      }
      for (std::int64_t i = 0; i < p; ++i)
        for (std::int64_t j = 0; j < p; ++j) inverses[k][i][j] = inverse[i][j];
    } catch (const std::exception& e) {
      // When a factorisation throws, the error is reported and the loop moves on, so the remaining
      // components are still inverted.
      showSegmentationFailure(e.what());
      failed = true;
    }
  }
  // A component that could not be inverted keeps no usable inverse: the fit must not report success.
  if (failed) errorCode = 2;
  // This is reached only when the loop completes; the zero-determinant return skips it.
  run.scratch.lastDeficiency = deficiency;
}

void prepareCovariances(MixtureRun& run, std::int64_t p, std::int64_t covarianceCode, std::int64_t g,
                        ComponentSet& params, std::int64_t& errorCode, std::int64_t& deficiency) {
  invertComponentCovariances(run, p, g, params.covariances, params.inverses, params.determinants, errorCode,
                             deficiency);
  // Code 4 is set only when no positive code is already present, so codes 2, 5 or a positive
  // Cholesky status take precedence.
  if (deficiency > 0 && errorCode <= 0) errorCode = 4;
  // A shared covariance (code 1) copies component 0's covariance, inverse and determinant over
  // every other component.
  if (covarianceCode == 1 && g >= 2) {
    for (std::int64_t k = 1; k < g; ++k) {
      params.determinants[k] = params.determinants[0];
      for (std::int64_t i = 0; i < p; ++i)
        for (std::int64_t j = 0; j < p; ++j) {
          params.covariances[k][i][j] = params.covariances[0][i][j];
          params.inverses[k][i][j] = params.inverses[0][i][j];
        }
    }
  }
}

// For every point, computes each component density, the mixture density and the posteriors, and
// adds to the log-likelihood that is stored at logLikelihoods[k]. It also stores the distances
// that the following M step needs for its t weights.
void mixtureEStep(MixtureRun& run, std::int64_t n, std::int64_t p, std::int64_t g, const EmMatrix& data,
                  ComponentSet& params, const EmVector& weights, EmMatrix& posteriors,
                  const EmIntVector& knownGroups, std::int64_t k, std::int64_t& errorCode) {
  EmScratch& s = run.scratch;
  const MixtureRunOptions& o = run.options;
  // Any zero determinant stops the step with code 5 before any posterior is touched. The normal
  // form divides by the determinant's root and the t form takes its log.
  for (std::int64_t j = 0; j < g; ++j)
    if (params.determinants[j] == 0.0) {
      errorCode = 5;
      return;
    }
  constexpr double kPi = 3.14159265358979323846;
  // kPiSingle is pi rounded to float precision. The normal branch uses it and the t branch uses
  // kPi.
  constexpr double kPiSingle = 3.1415927410125732;
  const double halfP = static_cast<double>(p) / 2.0;
  double total = 0;
  std::vector<double> f(static_cast<std::size_t>(g));
  std::vector<double> diff(static_cast<std::size_t>(p));
  for (std::int64_t i = 0; i < n; ++i) {
    for (std::int64_t j = 0; j < g; ++j) {
      // delta = diffᵀ·inverse·diff. For example, with p = 1, mean 2, inverse 0.25 and x = 4, delta
      // = 2·0.25·2 = 1.
      for (std::int64_t a = 0; a < p; ++a) diff[a] = data[i][a] - params.means[j][a];
      double delta = 0;
      for (std::int64_t a = 0; a < p; ++a) {
        double row = 0;
        for (std::int64_t b = 0; b < p; ++b) row += params.inverses[j][a][b] * diff[b];
        delta += diff[a] * row;
      }
      s.distances[i][j] = delta;
      double fj;
      if (o.nuMode > 0) {
        // nu is capped at 300 in the parameters themselves. Code -53 is negative, so
        // runEmAlgorithm prints it as a warning and keeps going.
        if (params.nu[j] > 300) {
          params.nu[j] = 300;
          errorCode = -53;
        }
        const double v = params.nu[j];
        // The t density is worked out in logs with lgamma and log1p, so large gamma values are not
        // formed before exp.
        const double logF = std::lgamma((v + p) / 2.0) - std::lgamma(v / 2.0) - halfP * std::log(kPi * v) -
                            0.5 * std::log(params.determinants[j]) - (v + p) / 2.0 * std::log1p(delta / v);
        fj = std::exp(logF);
      } else if (delta > 175) {
        fj = 0;
      } else {
        fj = std::exp(-delta / 2.0) / (std::pow(2.0 * kPiSingle, halfP) * std::sqrt(params.determinants[j]));
      }
      f[j] = fj;
      // Per-component densities are kept only when densityReport is 1, but column g always
      // receives the mixture density.
      if (o.densityReport == 1) s.densities[i][j] = fj;
    }
    double mix = 0;
    for (std::int64_t j = 0; j < g; ++j)
      if (params.proportions[j] > 1e-30 && f[j] > 1e-30) mix += params.proportions[j] * f[j];
    s.densities[i][g] = mix;
    const std::int64_t known = o.partialGrouping > 0 ? knownGroups[i] : -1;
    // With partialGrouping on, a point with a known group in [0, g) gets a one-hot posterior and
    // adds only that group's weights[i]·log(proportion·density). A label outside that range, such
    // as -1, takes the ordinary path.
    if (known >= 0 && known < g) {
      for (std::int64_t j = 0; j < g; ++j) posteriors[i][j] = j == known ? 1.0 : 0.0;
      if (f[known] > 1e-30 && params.proportions[known] > 1e-30)
        total += weights[i] * std::log(params.proportions[known] * f[known]);
    } else if (mix == 0.0) {
      for (std::int64_t j = 0; j < g; ++j) posteriors[i][j] = 0.0;
      errorCode = -111;
    } else {
      // Unclassified posteriors are scaled by weights[i], so each row sums to weights[i] when no
      // term is dropped.
      for (std::int64_t j = 0; j < g; ++j)
        posteriors[i][j] = (params.proportions[j] < 1e-30 || f[j] < 1e-30)
                               ? 0.0
                               : weights[i] * params.proportions[j] * f[j] / mix;
      total += weights[i] * std::log(mix);
    }
  }
  s.logLikelihoods[k] = total;
}

// For component j, the mean is Σ τ·u·x / s1[j] and the covariance is Σ τ·u·(x − mean)(x − mean)ᵀ /
// s0[j]. Here τ are the posteriors and u the tWeights.
void computeComponentMeans(std::int64_t n, std::int64_t p, std::int64_t g, const EmMatrix& data,
                           const EmMatrix& posteriors, EmMatrix& means, const EmVector& s0, const EmVector& s1,
                           EmMatrix3D& covariances, const EmMatrix& tWeights) {
  for (std::int64_t j = 0; j < g; ++j) {
    for (std::int64_t a = 0; a < p; ++a) {
      // When s1 is zero there is no weighted mass, so every mean coordinate is set to 1e-30
      // instead of dividing.
      if (s1[j] == 0.0) {
        means[j][a] = 1e-30;
        continue;
      }
      double sum = 0;
      for (std::int64_t i = 0; i < n; ++i) sum += posteriors[i][j] * tWeights[i][j] * data[i][a];
      means[j][a] = sum / s1[j];
    }
    // Only the upper triangle (b ≥ a) is accumulated. For p = 2 that is three entries, and the
    // last loop mirrors them into the lower triangle.
    for (std::int64_t a = 0; a < p; ++a)
      for (std::int64_t b = a; b < p; ++b) covariances[j][a][b] = 0.0;
    for (std::int64_t i = 0; i < n; ++i) {
      const double w = posteriors[i][j] * tWeights[i][j];
      if (w == 0.0) continue;
      for (std::int64_t a = 0; a < p; ++a) {
        const double da = data[i][a] - means[j][a];
        for (std::int64_t b = a; b < p; ++b) covariances[j][a][b] += w * da * (data[i][b] - means[j][b]);
      }
    }
    for (std::int64_t a = 0; a < p; ++a)
      for (std::int64_t b = a; b < p; ++b) {
        covariances[j][a][b] /= s0[j];
        covariances[j][b][a] = covariances[j][a][b];
      }
  }
}

// Shares one pooled matrix (codes 1 and 3) or inverts every component (2 and 4).
void covarianceStep(MixtureRun& run, std::int64_t p, std::int64_t g, std::int64_t covarianceCode,
                           ComponentSet& params, const EmVector& groupWeights, double totalWeight,
                           double pooledDivisor, std::int64_t& errorCode) {
  // deficiency collects the nullity from the inversion and decides whether code 4 is set at the
  // end.
  std::int64_t deficiency = 0;
  if (covarianceCode == 1 || covarianceCode == 3) {
    // pooled is the groupWeights-weighted sum of the component covariances divided by
    // pooledDivisor. mixtureMStep passes s0 and totalWeight, so each component counts by its
    // posterior mass.
    EmMatrix pooled(p, p);
    for (std::int64_t a = 0; a < p; ++a)
      for (std::int64_t b = a; b < p; ++b) {
        double sum = 0;
        for (std::int64_t j = 0; j < g; ++j) sum += groupWeights[j] * params.covariances[j][a][b];
        pooled[a][b] = pooled[b][a] = sum / pooledDivisor;
      }
    // Code 3 keeps only the diagonal of the pooled matrix.
    if (covarianceCode == 3)
      for (std::int64_t a = 0; a < p; ++a)
        for (std::int64_t b = 0; b < p; ++b)
          if (a != b) pooled[a][b] = 0.0;
    for (std::int64_t j = 0; j < g; ++j)
      for (std::int64_t a = 0; a < p; ++a)
        for (std::int64_t b = 0; b < p; ++b) params.covariances[j][a][b] = pooled[a][b];
    // Only component 0 is inverted because every component now holds the same matrix. Its inverse
    // and determinant are copied to the others below.
    invertComponentCovariances(run, p, 1, params.covariances, params.inverses, params.determinants, errorCode,
                               deficiency);
    if (errorCode > 0) return;
    for (std::int64_t j = 1; j < g; ++j) {
      params.determinants[j] = params.determinants[0];
      for (std::int64_t a = 0; a < p; ++a)
        for (std::int64_t b = 0; b < p; ++b) params.inverses[j][a][b] = params.inverses[0][a][b];
    }
  } else if (covarianceCode == 2 || covarianceCode == 4) {
    // Code 4 keeps only each component's diagonal before inversion.
    if (covarianceCode == 4)
      for (std::int64_t j = 0; j < g; ++j)
        for (std::int64_t a = 0; a < p; ++a)
          for (std::int64_t b = 0; b < p; ++b)
            if (a != b) params.covariances[j][a][b] = 0.0;
    invertComponentCovariances(run, p, g, params.covariances, params.inverses, params.determinants, errorCode,
                               deficiency);
    if (errorCode > 0) return;
  } else {
    // Any other code leaves the earlier inverses and determinants as they were.
    return;
  }
  (void)totalWeight;
  // A rank deficiency becomes code 4. That code is positive, so runEmAlgorithm stops after this M
  // step.
  if (deficiency != 0) errorCode = 4;
}

// Recomputes proportions, means and covariances from the posteriors. It reads the distances left
// by the last mixtureEStep, so an E step must come first.
void mixtureMStep(MixtureRun& run, std::int64_t n, std::int64_t p, std::int64_t g, std::int64_t covarianceCode,
                  const EmMatrix& data, ComponentSet& params, double totalWeight, const EmMatrix& posteriors,
                  double tStep, std::int64_t& errorCode) {
  EmScratch& s = run.scratch;
  for (std::int64_t j = 0; j < g; ++j) {
    s.s0[j] = 0;
    s.s1[j] = 0;
  }
  // t weights apply only when nuMode > 0 and tStep is 1. Otherwise u is 1 and s1 equals s0.
  const bool tWeights = run.options.nuMode > 0 && tStep == 1.0;
  for (std::int64_t i = 0; i < n; ++i)
    for (std::int64_t j = 0; j < g; ++j) {
      // u = (nu + p)/(nu + delta) gives distant points less weight. For example, nu = 4, p = 2 and
      // delta = 6 give 6/10 = 0.6.
      const double u = tWeights ? (params.nu[j] + p) / (params.nu[j] + s.distances[i][j]) : 1.0;
      s.tWeights[i][j] = u;
      s.s0[j] += posteriors[i][j];
      s.s1[j] += posteriors[i][j] * u;
    }
  // With nuMode 2 or more, nu is re-estimated from the new t weights before the means are
  // computed.
  if (tWeights && run.options.nuMode >= 2)
    estimateDegreesOfFreedom(run, n, p, g, params.nu, s.tWeights, posteriors);
  for (std::int64_t j = 0; j < g; ++j) {
    // An empty component (s1 zero) stops the step with code 22. By then the proportions of the
    // components before j have already been updated.
    if (s.s1[j] == 0.0) {
      errorCode = 22;
      return;
    }
    params.proportions[j] = s.s0[j] / totalWeight;
  }
  computeComponentMeans(n, p, g, data, posteriors, params.means, s.s0, s.s1, params.covariances, s.tWeights);
  // s0 serves as the group weights and totalWeight as the divisor of the pooled covariance.
  covarianceStep(run, p, g, covarianceCode, params, s.s0, totalWeight, totalWeight, errorCode);
}

// Assigns each point to its highest-posterior component, and sums those maximum posteriors per
// component in allocationSums.
void allocateByMaximumPosterior(std::int64_t n, std::int64_t g, const EmMatrix& posteriors, EmIntVector& allocation,
                                EmVector& allocationSums) {
  for (std::int64_t j = 0; j < g; ++j) allocationSums[j] = 0;
  for (std::int64_t i = 0; i < n; ++i) {
    double sum = 0;
    std::int64_t best = 0;
    for (std::int64_t j = 0; j < g; ++j) {
      sum += posteriors[i][j];
      // The comparison is strict, so ties go to the lowest index.
      if (posteriors[i][j] > posteriors[i][best]) best = j;
    }
    // Rows whose posteriors sum below about 1e-4, such as rows zeroed by the E step, get -1 and
    // add nothing to the sums.
    if (g < 1 || sum < 9.999999747378752e-05) {
      allocation[i] = -1;
      continue;
    }
    allocationSums[best] += posteriors[i][best];
    allocation[i] = best;
  }
}

// Replaces each row by a one-hot row drawn from it. For example, with posteriors (0.2, 0.5, 0.3)
// and u = 0.6, the cumulative sums are 0.2 and then 0.7, so component 1 is chosen.
void stochasticAllocation(MixtureRun& run, std::int64_t n, std::int64_t g, EmMatrix& posteriors) {
  for (std::int64_t i = 0; i < n; ++i) {
    const double u = drawUniform(run);
    std::int64_t chosen = g - 1;
    double cumulative = 0;
    // The loop stops at g − 1, so the last component is picked even when rounding leaves the
    // cumulative sum below u.
    for (std::int64_t j = 0; j < g - 1; ++j) {
      cumulative += posteriors[i][j];
      if (cumulative >= u) {
        chosen = j;
        break;
      }
    }
    for (std::int64_t j = 0; j < g; ++j) posteriors[i][j] = j == chosen ? 1.0 : 0.0;
  }
}

// The stopping test of iteration k; true when the loop stops.
static bool stoppingTest(MixtureRun& run, MixtureWorkspace* ws, std::int64_t k, std::int64_t limit, double tol) {
  (void)ws;
  EmVector& l = run.scratch.logLikelihoods;
  EmVector& a = run.scratch.accelerated;
  // a[k] is reset so that an old value is never read as an acceleration.
  a[k] = 0;
  // Reaching limit − 1 always stops the loop, so at most limit E steps run.
  if (k >= limit - 1) return true;
  if (k < 10) return false;
  double d = l[k] - l[k - 10];
  // The test is relative. For example, with tol 1e-6 and l[k − 10] = −1000, the loop stops once
  // the change over ten steps is at most 0.001.
  double t = tol * l[k - 10];
  if (std::fabs(d) <= std::fabs(t)) {
    a[k] = 0;
    return true;
  }
  if (run.options.aitken < 0) {
    const double d1 = l[k] - l[k - 1];
    const double d0 = l[k - 1] - l[k - 2];
    // aitkenRatio lives in the scratch, so when d0 is below about 1e-35 the ratio from an earlier
    // call is reused.
    double& c = run.scratch.aitkenRatio;
    if (d0 >= 1.0000000180025095e-35) c = d1 / d0;
    // A ratio near 1 makes 1 − c nearly zero, so no estimate is formed for it. For example, l =
    // −110, −105, −102.5 gives c = 2.5/5 = 0.5 and a[k] = −105 + 2.5/0.5 = −100.
    if (c < 0.9900000095367432 || c > 1.0099999904632568) {
      a[k] = l[k - 1] + d1 / (1.0 - c);
      if (a[k] != 0.0) {
        // When an accelerated value exists, the ten-step test is done again on accelerated values
        // instead of raw ones.
        d = a[k] - a[k - 10];
        t = tol * a[k - 10];
      }
    } else {
      a[k] = 0;
    }
    // Stopping also needs the estimate to be nonzero and no lower than l[k]. l[k] is then replaced
    // by it.
    if (std::fabs(d) <= std::fabs(t) && a[k] >= l[k] && a[k] != 0.0) {
      l[k] = a[k];
      return true;
    }
  }
  return false;
}

// Runs E and M steps until the stopping test passes or a positive code appears, then allocates
// points and writes the final-stage reports. It returns 0 on every path, so callers must read
// errorCode.
int runEmAlgorithm(MixtureRun& run, std::int64_t n, std::int64_t p, std::int64_t g, const EmMatrix& data,
                   ComponentSet& params, std::int64_t covarianceCode, std::int64_t& errorCode,
                   double& logLikelihood, EmIntVector& allocation, const EmVector& weights, EmMatrix& posteriors,
                   const EmIntVector& knownGroups, const EmVector& emControl) {
  MixtureRunOptions& o = run.options;
  EmScratch& s = run.scratch;
  std::ostream& report = o.mainReport;
  double totalWeight = 0;
  for (std::int64_t i = 0; i < n; ++i) totalWeight += weights[i];
  const bool final = o.fitStage == 1;
  // fitStage 1 uses emControl[2] and [3] for the tolerance and limit; other stages use [0] and
  // [1].
  const double tol = final ? emControl[2] : emControl[0];
  // The limit is bounded by the history before it is made an integer (a typed value may be anything).
  const double typedLimit = final ? emControl[3] : emControl[1];
  std::int64_t limit = s.logLikelihoods.count();
  // With a history of 500, a typed limit of 1e12 gives 500, 50.7 gives 50 and 0.5 gives 1. A NaN
  // fails the comparison and keeps 500, so k always stays inside the history.
  if (typedLimit < static_cast<double>(limit)) limit = typedLimit >= 1.0 ? static_cast<std::int64_t>(typedLimit) : 1;
  for (std::int64_t i = 0; i < n; ++i)
    for (std::int64_t j = 0; j < g; ++j) posteriors[i][j] = 0.0;
  // Per-iteration logging happens only on the final stage, with more than one component and space
  // saving off.
  const bool logIterations = final && g != 1 && o.spaceSaving == 0;
  std::int64_t k = 0;
  bool stoppedByTest = false;
  for (;;) {
    // Setting this here means a loop ended by an error leaves a zero accelerated value for this k.
    s.accelerated[k] = 0;
    if (logIterations && o.sampleKind == 1) {
      report << "  Determinants of component covariance matrices:" << '\n';
      for (std::int64_t j = 0; j < g; ++j) report << params.determinants[j] << " ";
      report << '\n';
    }
    mixtureEStep(run, n, p, g, data, params, weights, posteriors, knownGroups, k, errorCode);
    // Positive codes end the loop; negative ones such as -53 and -111 are only warnings.
    if (errorCode > 0) break;
    if (o.stochasticEm == 1) stochasticAllocation(run, n, g, posteriors);
    report << std::setprecision(3);
    if (logIterations) {
      report << "  After iteration " << std::setw(3) << k << " the log likelihood = " << std::setw(15)
             << s.logLikelihoods[k] << '\n';
      // The value for k − 1 is printed because the stopping test for k has not run yet.
      if (o.aitken < 0)
        report << "  Aitkins accelerated estimate= " << std::setw(15) << (k > 0 ? s.accelerated[k - 1] : 0.0)
               << '\n';
      if (o.analysisMode == 2 && o.sampleKind == 1) {
        if (errorCode == -53)
          report << "  Warning: Estimated Nu exceeds 300" << '\n' << "           (Nu set to equal 300)" << '\n';
        if (errorCode == -111)
          report << "  Warning: Some points have zero Likelihood" << '\n'
                 << "         (will denote with -1 in grouping)" << '\n';
      }
    }
    // The test runs before the M step, so on a stop the parameters are the ones that produced
    // logLikelihoods[k].
    if (stoppingTest(run, nullptr, k, limit, tol)) {
      stoppedByTest = true;
      break;
    }
    mixtureMStep(run, n, p, g, covarianceCode, data, params, totalWeight, posteriors, 1.0, errorCode);
    if (errorCode > 0) break;
    ++k;
  }
  // The zero-likelihood warning is cleared only on a normal stop; an error code that ended the
  // loop is kept.
  if (stoppedByTest && errorCode == -111) errorCode = 0;
  const double lk = s.logLikelihoods[k];
  const double ak = s.accelerated[k];
  logLikelihood = (o.aitken < 0 && ak != 0.0 && ak >= lk) ? ak : lk;
  allocateByMaximumPosterior(n, g, posteriors, allocation, s.allocationSums);
  // Earlier stages return here, right after allocation.
  if (!final) return 0;
  if (o.partialGrouping > 0) {
    report << "  " << '\n' << "     *******************************" << '\n'
           << (o.analysisMode == 4 ? "    FIT USING PARTIAL CLASSIFIED DATA" : "      FIT USING PARTIAL GROUPING ")
           << '\n'
           << "     *******************************" << '\n'
           << " " << '\n'
           << "  Implied grouping for all unclassified entities" << '\n'
           << " (with component membership of classified entities as specified)" << '\n';
    for (std::int64_t i = 0; i < n; ++i) report << std::setw(4) << allocation[i] << '\0';
    report << "   " << '\n';
    writeComponentEstimates(run, p, g, covarianceCode, params);
    // For one more E and M step every point gets unconstrained posteriors for the density report.
    // The flag is then set to 1 on every exit path.
    o.partialGrouping = 0;
    mixtureEStep(run, n, p, g, data, params, weights, posteriors, knownGroups, k, errorCode);
    if (errorCode > 0) {
      o.partialGrouping = 1;
      return 0;
    }
    mixtureMStep(run, n, p, g, covarianceCode, data, params, totalWeight, posteriors, 1.0, errorCode);
    o.partialGrouping = 1;
    if (errorCode > 0) return 0;
    report << "  " << '\n';
    writeDensityValues(run, n, g, logLikelihood, posteriors, allocation, knownGroups);
    return 0;
  }
  report << std::setprecision(3) << "  Final Log-likelihood is " << std::setw(15) << lk << '\n';
  // In space-saving mode only each point's mixture density is printed, and only when outputDetail
  // is 2.
  if (o.spaceSaving != 0) {
    if (o.outputDetail == 2)
      for (std::int64_t i = 0; i < n; ++i)
        report << "  " << std::setw(6) << i << std::setw(15) << s.densities[i][g] << '\n';
  } else if (!(o.nuMode == 0 && g == 1)) {
    writeDensityValues(run, n, g, logLikelihood, posteriors, allocation, knownGroups);
  }
  return 0;
}

}  // namespace velto::emfit
