#pragma once
// The routines of the EM program: random numbers, covariance inversion, EM
// iterations, starts, model choice and reports. All take the run first.
#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "emfit/EmContainers.h"
#include "emfit/MixtureRun.h"

namespace velto::emfit {

// Copies the parameters of components 0 .. g-1 over p variables.
void copyComponents(const ComponentSet& from, ComponentSet& to, std::int64_t g, std::int64_t p);

// Random numbers.
float drawUniform(MixtureRun& run);
void normalDeviate(MixtureRun& run, double& output, double& lastUniform);

// Covariance inversion. `deficiency` receives the number of deficient
// singular values summed over the processed components.
void invertComponentCovariances(MixtureRun& run, std::int64_t p, std::int64_t count, EmMatrix3D& covariances,
                                EmMatrix3D& inverses, EmVector& determinants, std::int64_t& errorCode,
                                std::int64_t& deficiency);
void prepareCovariances(MixtureRun& run, std::int64_t p, std::int64_t covarianceCode, std::int64_t g,
                        ComponentSet& params, std::int64_t& errorCode, std::int64_t& deficiency);

// EM iterations.
int runEmAlgorithm(MixtureRun& run, std::int64_t n, std::int64_t p, std::int64_t g, const EmMatrix& data,
                   ComponentSet& params, std::int64_t covarianceCode, std::int64_t& errorCode,
                   double& logLikelihood, EmIntVector& allocation, const EmVector& weights, EmMatrix& posteriors,
                   const EmIntVector& knownGroups, const EmVector& emControl);
void mixtureEStep(MixtureRun& run, std::int64_t n, std::int64_t p, std::int64_t g, const EmMatrix& data,
                  ComponentSet& params, const EmVector& weights, EmMatrix& posteriors,
                  const EmIntVector& knownGroups, std::int64_t k, std::int64_t& errorCode);
void mixtureMStep(MixtureRun& run, std::int64_t n, std::int64_t p, std::int64_t g, std::int64_t covarianceCode,
                  const EmMatrix& data, ComponentSet& params, double totalWeight, const EmMatrix& posteriors,
                  double tStep, std::int64_t& errorCode);
void computeComponentMeans(std::int64_t n, std::int64_t p, std::int64_t g, const EmMatrix& data,
                           const EmMatrix& posteriors, EmMatrix& means, const EmVector& s0, const EmVector& s1,
                           EmMatrix3D& covariances, const EmMatrix& tWeights);
void allocateByMaximumPosterior(std::int64_t n, std::int64_t g, const EmMatrix& posteriors, EmIntVector& allocation,
                                EmVector& allocationSums);
void stochasticAllocation(MixtureRun& run, std::int64_t n, std::int64_t g, EmMatrix& posteriors);

// Estimates from a grouping (0-based groups, -1 leaves a point out).
int estimateFromGrouping(MixtureRun& run, std::int64_t n, std::int64_t p, std::int64_t g, const EmMatrix& data,
                         EmIntVector& grouping, const EmVector& weights, std::int64_t covarianceCode,
                         ComponentSet& params, const EmIntVector& knownGroups, std::int64_t& errorCode);
// Fits g components to the analysed sample; params hold start values and receive the fit.
// `data` is the analysed sample or a replicate of it (n rows); `posteriors` receives the fit's posteriors.
int fitMixtureForG(MixtureRun& run, MixtureWorkspace& ws, std::int64_t g, const EmMatrix& data, EmIntVector& grouping,
                   const EmVector& weights, EmMatrix& posteriors, double& logLikelihood, ComponentSet& params);

// Degrees of freedom of t components. The moment estimate returns 25 when an
// estimate is not a positive number.
int momentEstimateOfNu(std::int64_t n, std::int64_t p, std::int64_t g, const EmMatrix& data, const EmMatrix& means,
                       const EmMatrix3D& covariances, const EmMatrix& posteriors, EmVector& nu);
int estimateDegreesOfFreedom(MixtureRun& run, std::int64_t n, std::int64_t p, std::int64_t g, EmVector& nu,
                             const EmMatrix& tWeights, const EmMatrix& posteriors);
double digamma(double x);
// Lowest degrees of freedom the solvers return.
inline constexpr double kMinimumNu = 0.01;

// Starts.
int searchInitialGrouping(MixtureRun& run, std::int64_t n, std::int64_t p, std::int64_t g,
                          std::int64_t covarianceCode, const EmMatrix& data, EmMatrix& posteriors,
                          const EmVector& weights, const EmVector& emControl, EmVector& nu,
                          const EmIntVector& knownGroups, const std::int64_t seeds[3], std::int64_t& errorCode);
int hierarchicalClustering(MixtureRun& run, std::int64_t n, std::int64_t p, std::int64_t g, const EmMatrix& data,
                           EmIntVector& labels, std::int64_t scaling, std::int64_t method, double beta);
int kmeansIterate(MixtureRun& run, std::int64_t n, std::int64_t p, std::int64_t g, const EmMatrix& data,
                  EmIntVector& labels, double tolerance, std::int64_t iterationLimit, std::int64_t& errorCode);
// Returns true when a group was too small; `lastSmall` receives its number.
bool regroupSmallGroups(MixtureRun& run, std::int64_t g, std::int64_t n, std::int64_t p, EmIntVector& labels,
                        double& lastSmall);

// Bootstrap and simulation.
int bootstrapLikelihoodRatio(MixtureRun& run, MixtureWorkspace& ws, std::int64_t g, const EmMatrix& data,
                             const ComponentSet& current, double observed, double& pValue);
// Bootstrap standard errors of a g-component fit; `successful` receives the replicates used.
struct BootstrapRecord {
  std::vector<int> status;          // per replicate: 0 complete, 4 to 7 failed
  std::vector<double> logLikelihoodG, logLikelihoodG1, statistic, problem;
  std::vector<std::vector<double>> determinants;
};
int runBootstrapStandardErrors(MixtureRun& run, MixtureWorkspace& ws, std::int64_t g, const EmMatrix& data,
                               const ComponentSet& current, std::int64_t replicates, BootstrapRecord& record);
int generateBootstrapSample(MixtureRun& run, std::int64_t n, std::int64_t p, std::int64_t g, const ComponentSet& params,
                            EmMatrix& sample, EmVector& weights, EmIntVector& trueGroups, std::int64_t& errorCode);
int resampleWithReplacement(MixtureRun& run, std::int64_t n, EmVector& weights);
int resampleWeightedLikelihood(MixtureRun& run, std::int64_t n, EmVector& weights);
int writeBootstrapSample(MixtureRun& run, std::int64_t n, std::int64_t p, std::int64_t g, const ComponentSet& params,
                         EmMatrix& sample, EmIntVector& trueGroups, std::int64_t& errorCode);
int drawComponentCounts(MixtureRun& run, std::int64_t n, std::int64_t g, const EmVector& proportions,
                        std::vector<std::int64_t>& counts, std::int64_t& errorCode);
// Draws `count` points of component k into rows first .. first+count-1 of out.
int generateParametricSample(MixtureRun& run, std::int64_t count, std::int64_t p, std::int64_t k,
                             const ComponentSet& params, EmMatrix& out, std::int64_t first);
// One replicate's line of the bootstrap test report; a statistic of 0 or
// below is marked as a problem.
void writeReplicateLine(std::ostream& out, std::int64_t replicate, double logLikelihoodG, double logLikelihoodG1,
                        double statistic);
// Sorts replicate numbers by decreasing value.
std::vector<std::int64_t> shellSortIndices(const std::vector<double>& values);

// Standard errors.
int computeStandardErrorsByInformation(MixtureRun& run, MixtureWorkspace& ws, std::int64_t g, const EmMatrix& data,
                                       const ComponentSet& params, const EmMatrix& posteriors);
int invertInformationMatrix(const EmMatrix& matrix, EmMatrix& inverse, std::int64_t& errorCode,
                            std::int64_t& nullity);
int writeStandardErrors(MixtureRun& run, std::int64_t p, std::int64_t g, const EmVector& seProportions,
                        const EmMatrix& seMeans, const EmMatrix3D& seCovariances);

// Discriminant, prediction and allocation modes.
int runDiscriminantAnalysis(MixtureRun& run, MixtureWorkspace& ws, std::int64_t g, ComponentSet& params,
                            const EmVector& weights);
int predictNewData(MixtureRun& run, MixtureWorkspace& ws, std::int64_t g, ComponentSet& params, const EmVector& weights);

// Model choice.
void computeInformationCriteria(std::int64_t g, double logLikelihood, std::int64_t n, std::int64_t p,
                                std::int64_t covarianceCode, double& aic, double& bic, double& third);
void writeAnalysisSummary(MixtureRun& run, std::int64_t gMin, std::int64_t gFinal, const EmVector& logLikelihoods,
                          const EmVector& minus2LogLambda, const EmVector& pValues, const EmVector& aic,
                          const EmVector& bic);
void writePlottingFile(MixtureRun& run, MixtureWorkspace& ws, std::int64_t gFinal, const EmIntVector& grouping);

// Header and input file.
void writeRunHeader(MixtureRun& run, const MixtureWorkspace& ws, std::ostream& out);
std::string writeInputFileForm(MixtureRun& run, std::int64_t n, std::int64_t p, std::int64_t g);
int prepareGivenParameters(MixtureRun& run, MixtureWorkspace& ws, std::int64_t g);
int readUserGrouping(MixtureRun& run, std::int64_t n, std::int64_t g, EmIntVector& startGrouping,
                     std::int64_t& errorCode);
int applyKnownGroups(MixtureRun& run, std::int64_t n, std::int64_t g, const EmIntVector& knownGroups,
                     EmMatrix& posteriors);

// Reports.
int writeComponentEstimates(MixtureRun& run, std::int64_t p, std::int64_t g, std::int64_t covarianceCode,
                            const ComponentSet& params);
int writeDensityValues(MixtureRun& run, std::int64_t n, std::int64_t g, double logLikelihood,
                       const EmMatrix& posteriors, EmIntVector& allocation, const EmIntVector& knownGroups);
int writeLogfileEstimates(MixtureRun& run, std::int64_t n, std::int64_t p, std::int64_t covarianceCode,
                          std::int64_t g, const ComponentSet& params, const EmIntVector& allocation);

}  // namespace velto::emfit

namespace velto::emfit {
// Covariance structure step shared by the M-step and the estimate from a
// grouping: pools (codes 1, 3; divided by pooledDivisor) or inverts each component.
void covarianceStep(MixtureRun& run, std::int64_t p, std::int64_t g, std::int64_t covarianceCode,
                    ComponentSet& params, const EmVector& groupWeights, double totalWeight, double pooledDivisor,
                    std::int64_t& errorCode);
}  // namespace velto::emfit
