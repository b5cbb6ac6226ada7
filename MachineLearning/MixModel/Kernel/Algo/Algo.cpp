/*
 * Implements the iterative algorithms and their shared stopping test. EM and CEM ask continueAgain
 * before each cycle whether the iteration count and the change between the last two likelihoods
 * allow another cycle. SEM runs a fixed number of stochastic cycles and keeps a clone of its
 * best-likelihood state. M and MAP each make one fixed pass and reject any tolerance. When the
 * global progress mode is 10, the stopping test also writes per-iteration progress.
 * fitRecordingError wraps a fit so its failures are stored on the model instead of propagating.
 */
#include "MachineLearning/MixModel/Kernel/Algo/Algo.h"

#include <cmath>
#include <iostream>
#include <sstream>

#include "MachineLearning/MixModel/Kernel/Model/Model.h"

namespace MixKernel {
namespace {
constexpr const char* kSourceName = "MachineLearning/MixModel/Kernel/Algo/Algo";

// Writes only in progress mode 10, the mode the clustering driver chooses for a single-model run.
void writeIterationProgress(double value) {
  if (progressMode != 10) return;
  std::ostringstream text;
  text << "{ \"Progress\" : " << value << "}";
  writeProgressFile(text.str());
}
void writeCompleted() {
  if (progressMode == 10) writeProgressFile("{ \"Progress\" : 100 }");
}
}  // namespace

// The iteration count must lie between 1 and 100000.
void Algo::setNbIteration(Int64 n) {
  if (n < 1) MIXKERNEL_THROW(InputException, 25);
  if (n > 100000) MIXKERNEL_THROW(InputException, 24);
  nbIteration_ = n;
}

// The tolerance must lie between 0 and 1 inclusive.
void Algo::setEpsilon(double epsilon) {
  if (epsilon < 0) MIXKERNEL_THROW(InputException, 26);
  if (epsilon > 1) MIXKERNEL_THROW(InputException, 27);
  epsilon_ = epsilon;
}

// indexIteration_ is the number of the cycle about to run. A likelihood difference only counts
// from i = 4: at i = 2 and 3, previousLikelihood_ still holds a value from before this run's own
// likelihoods.
bool Algo::continueAgain() {
  const Int64 i = indexIteration_;
  if (i == 1) return true;
  if (i > 100000) return false;
  // A likelihood that is not a number is a failed fit, not a converged one.
  if (i >= 3 && std::isnan(lastLikelihood_)) MIXKERNEL_THROW(NumericException, 14);
  const double d = std::fabs(lastLikelihood_ - previousLikelihood_);
  const auto percent = [&](Int64 total) {
    // Percent of the iteration limit already used; for example, i = 51 with 200 iterations gives
    // 25.
    return static_cast<double>(i - 1) / static_cast<double>(total) * 100.0;
  };
  switch (stopRule_) {
    case NBITERATION:
      writeIterationProgress(percent(nbIteration_));
      // For example, with 3 iterations, i = 2 and 3 continue and i = 4 stops.
      return i <= nbIteration_;
    case EPSILON:
      writeIterationProgress(percent(1000));
      if (i >= 4 && d < epsilon_) {
        writeCompleted();
        return false;
      }
      [[fallthrough]];
    case NBITERATION_EPSILON:
      writeIterationProgress(percent(nbIteration_));
      if (i >= 4 && std::isnan(d)) MIXKERNEL_THROW(NumericException, 14);
      // Continues while under the iteration limit and either still in the first three cycles or
      // changing by at least epsilon.
      if (i <= nbIteration_ && (i < 4 || d >= epsilon_)) return true;
      writeCompleted();
      return false;
    default: return i <= nbIteration_;
  }
}

void Algo::print(std::ostream& out) const {
  out << "\t  Type : " << algoNameToString(getAlgoName()) << "\n";
  out << "\t  Stopping rule : ";
  switch (stopRule_) {
    case NBITERATION:
      out << "NBITERATION" << "\n" << "\t  Number of iterations : " << nbIteration_ << "\n";
      break;
    case EPSILON: out << "EPSILON" << "\n" << "\t  Set tolerance (xml criterion) : " << epsilon_ << "\n"; break;
    case NBITERATION_EPSILON:
      out << "NBITERATION_EPSILON" << "\n"
          << "\t  Number of iterations : " << nbIteration_ << "\n"
          << "\t  Set tolerance (xml criterion) : " << epsilon_ << "\n";
      break;
    default: break;
  }
}

// One E-M pass happens before the first test. For example, with an NBITERATION limit of 3, the
// first pass and the passes at i = 2 and 3 give three M steps, then i = 4 stops. The model always
// ends on an E step, so its conditional probabilities match the final parameter.
void EMAlgo::run(std::unique_ptr<Model>& model) {
  indexIteration_ = 1;
  model->setAlgoKind(EM);
  model->expectationStep();
  model->maximizationStep();
  indexIteration_ = 2;
  while (true) {
    const bool go = continueAgain();
    model->expectationStep();
    if (!go) break;
    model->maximizationStep();
    ++indexIteration_;
    previousLikelihood_ = lastLikelihood_;
    lastLikelihood_ = model->logLikelihood(true);
  }
}

// There is no pass before the loop; the first test at i = 1 always continues. Each stop still runs
// a final E and classification step, so the partition matches the final parameter.
void CEMAlgo::run(std::unique_ptr<Model>& model) {
  indexIteration_ = 1;
  model->setAlgoKind(CEM);
  while (true) {
    const bool go = continueAgain();
    model->expectationStep();
    model->classificationStep();
    if (!go) break;
    model->maximizationStep();
    ++indexIteration_;
    previousLikelihood_ = lastLikelihood_;
    lastLikelihood_ = model->completedLogLikelihood();
  }
}

// SEM needs at least 50 iterations and accepts no tolerance.
void SEMAlgo::setNbIteration(Int64 n) {
  if (n < 50) MIXKERNEL_THROW(InputException, 25);
  if (n > 100000) MIXKERNEL_THROW(InputException, 24);
  nbIteration_ = n;
}
void SEMAlgo::setEpsilon(double) { MIXKERNEL_THROW(InputException, 33); }
double SEMAlgo::getEpsilon() const { MIXKERNEL_THROW(OtherException, 6); }

// Counting the first pass, there are nbIteration_ E-S-M passes; for example, 50 means the first
// plus 49 more. The returned model is the clone with the highest log-likelihood, refreshed by one
// E step, not the last state.
void SEMAlgo::run(std::unique_ptr<Model>& model) {
  model->setAlgoKind(SEM);
  indexIteration_ = 1;
  model->expectationStep();
  model->stochasticStep();
  model->maximizationStep();
  auto best = model->clone();
  double bestLikelihood = best->logLikelihood(true);
  while (true) {
    const Int64 b = indexIteration_;
    indexIteration_ = b + 1;
    if (b >= nbIteration_) break;
    model->expectationStep();
    model->stochasticStep();
    model->maximizationStep();
    const double L = model->logLikelihood(true);
    if (L > bestLikelihood) {
      best = model->clone();
      bestLikelihood = L;
    }
  }
  best->expectationStep();
  model = std::move(best);
}

void MAPAlgo::setEpsilon(double) { MIXKERNEL_THROW(OtherException, 6); }
double MAPAlgo::getEpsilon() const { MIXKERNEL_THROW(OtherException, 6); }
// A single MAP step; the iteration index stays at 0.
void MAPAlgo::run(std::unique_ptr<Model>& model) {
  indexIteration_ = 0;
  model->setAlgoKind(MAP);
  model->mapStep();
}

void MAlgo::setEpsilon(double) { MIXKERNEL_THROW(OtherException, 6); }
double MAlgo::getEpsilon() const { MIXKERNEL_THROW(OtherException, 6); }
// One M step followed by one E step.
void MAlgo::run(std::unique_ptr<Model>& model) {
  indexIteration_ = 0;
  model->setAlgoKind(M);
  model->maximizationStep();
  model->expectationStep();
}

// Kernel exceptions are printed when console printing is 1 and stored on the model. Any other
// exception is stored as OtherException 11. Nothing is rethrown, so callers go on to the next
// model.
void fitRecordingError(Model& model, const std::function<void()>& fit) {
  try {
    fit();
  } catch (const Exception& e) {
    if (consolePrint == 1) e.print(std::cout);
    model.setError(e);
  } catch (...) {
    model.setError(OtherException(kSourceName, __LINE__, 11));
  }
}

// The model takes the learned parameter as its start, and MAP is then applied on top of it.
void PredictRunner::run(std::unique_ptr<Model>& model) {
  model->userParameterInit(parameter_);
  MAPAlgo map;
  map.run(model);
}

}  // namespace MixKernel
