/*
 * Fits one clustering model through three stages: choose starting parameters, run the algorithm
 * chain, and repeat the whole fit for the configured number of tries. ClusteringStrategyInit holds
 * the start settings and performs the search-based starts (small EM, CEM and SEM_MAX), each
 * keeping the best parameter found over many random starts. ClusteringStrategy::onePass applies
 * the chosen start and then each algorithm in order. run clones the untouched model for every try
 * and keeps the clone with the highest likelihood. Any start or algorithm may replace the model
 * object, so the model is passed by owning reference throughout.
 */
#include "MachineLearning/MixModel/Clustering/ClusteringStrategy.h"

#include <cmath>
#include <iostream>

#include "MachineLearning/MixModel/Kernel/Model/Model.h"

namespace MixKernel {
namespace {
constexpr const char* kSourceName = "MachineLearning/MixModel/Clustering/ClusteringStrategy";
}

// ---- initialisation ----
ClusteringStrategyInit::ClusteringStrategyInit() { setStopName(NBITERATION_EPSILON); }

// Resets the start settings to the defaults for the new kind and drops any user parameters or
// partitions. Call this before adding those starts, or they are lost.
void ClusteringStrategyInit::setStrategyInitName(StrategyInitName kind) {
  parameters_.clear();
  partitions_.clear();
  kind_ = kind;
  nbTry_ = 10;
  nbIteration_ = 5;
  // SEM_MAX uses 100 single-step attempts under a fixed-count stop; the stop rule of other kinds
  // is left as it was.
  if (kind == SEM_MAX) {
    nbIteration_ = 100;
    setStopName(NBITERATION);
  }
  if (kind == USER || kind == USER_PARTITION) nbTry_ = 1;
  epsilon_ = 0.001;
}

void ClusteringStrategyInit::setNbTry(Int64 n) {
  // The try count is only meaningful for the random-start kinds; it must lie between 1 and 1000.
  if (kind_ != RANDOM && kind_ != SMALL_EM && kind_ != CEM_INIT) MIXKERNEL_THROW(InputException, 116);
  if (n > 1000) MIXKERNEL_THROW(InputException, 108);
  if (n < 1) MIXKERNEL_THROW(InputException, 107);
  nbTry_ = n;
}

void ClusteringStrategyInit::setStopName(AlgoStopName rule) {
  // The stop rule may be set for small EM, or for SEM_MAX only to NBITERATION; anything else
  // throws 119. The constructor's call passes because the kind starts as SMALL_EM.
  if (kind_ == SMALL_EM || (kind_ == SEM_MAX && rule == NBITERATION)) {
    stopName_ = rule;
    return;
  }
  MIXKERNEL_THROW(InputException, 119);
}

void ClusteringStrategyInit::addInitParameter(std::unique_ptr<Parameter> parameter) {
  parameters_.push_back(std::move(parameter));
}
void ClusteringStrategyInit::addInitPartition(std::unique_ptr<Partition> partition) {
  partitions_.push_back(std::move(partition));
}

bool ClusteringStrategyInit::verify() const {
  // A user start needs exactly one parameter set, and a user partition start needs exactly one
  // partition and a single try.
  if (kind_ == USER && parameters_.size() != 1) MIXKERNEL_THROW(InputException, 16);
  if (kind_ == USER_PARTITION) {
    if (nbTry_ != 1) MIXKERNEL_THROW(InputException, 113);
    if (partitions_.size() != 1) MIXKERNEL_THROW(InputException, 17);
  }
  return true;
}

void ClusteringStrategyInit::print(std::ostream& out) const {
  out << "\t strategyInitName : " << strategyInitNameToString(kind_) << "\n";
  switch (kind_) {
    case RANDOM:
    case CEM_INIT: out << "\t nbTryInInit : " << nbTry_ << "\n"; break;
    case SMALL_EM:
      out << "\t nbTryInInit : " << nbTry_ << "\n";
      out << "\t nbIterationInInit : " << nbIteration_ << "\n";
      out << "\t epsilonInInit : " << epsilon_ << "\n";
      break;
    case SEM_MAX: out << "\t nbIterationInInit : " << nbIteration_ << "\n"; break;
    default: break;
  }
}

// One short EM run from a random start, returning the log-likelihood. For example, with
// NBITERATION_EPSILON and 5 iterations, the loop stops at i = 5 unless the change drops to epsilon
// sooner, so it makes at most 5 E-M cycles. Under EPSILON alone the run is capped at 1000 cycles,
// and under NBITERATION the likelihood is computed only once, after the last cycle.
double ClusteringStrategyInit::oneSmallEM(Model& model) {
  model.randomInit(1);
  model.expectationStep();
  model.maximizationStep();
  double previous = model.logLikelihood(true);
  double L = previous;
  for (Int64 i = 2;; ++i) {
    model.expectationStep();
    model.maximizationStep();
    bool go = false;
    switch (stopName_) {
      case NBITERATION_EPSILON:
        L = model.logLikelihood(true);
        go = std::fabs(L - previous) > epsilon_ && i < nbIteration_;
        break;
      case EPSILON:
        L = model.logLikelihood(true);
        go = i < 1000 && std::fabs(L - previous) > epsilon_;
        break;
      case NBITERATION:
        go = i < nbIteration_;
        if (!go) L = model.logLikelihood(true);
        break;
      default: MIXKERNEL_THROW(OtherException, 6);
    }
    if (!go) break;
    previous = L;
  }
  return L;
}

void ClusteringStrategyInit::initSMALL_EM(std::unique_ptr<Model>& model) {
  model->setAlgoKind(EM);
  auto best = model->getParameter()->clone();
  // Zero tries would give no candidate at all, so this throws before any work is done.
  if (nbTry_ <= 0) MIXKERNEL_THROW(NumericException, 3);
  bool counted = false;
  double bestL = 0.0;
  for (Int64 t = 0; t < nbTry_; ++t) {
    try {
      model->getParameter()->reset();
      const double L = oneSmallEM(*model);
      // The first successful try is always taken, whatever its sign, so the starting value of
      // bestL never decides anything.
      if (!counted || L > bestL) {
        bestL = L;
        best->recopy(*model->getParameter());
      }
      counted = true;
    } catch (const Exception&) {
      // this try is abandoned; the others go on
    }
  }
  if (!counted) MIXKERNEL_THROW(NumericException, 3);
  // The model ends with a copy of the best-scoring parameter, not the parameter of the last try.
  model->replaceParameter(std::move(best));
}

void ClusteringStrategyInit::initCEM_INIT(std::unique_ptr<Model>& model) {
  model->setAlgoKind(CEM);
  auto best = model->getParameter()->clone();
  bool counted = false;
  double bestC = 0.0;
  for (Int64 t = 0; t < nbTry_; ++t) {
    try {
      model->getParameter()->reset();
      model->randomInit(1);
      model->setAlgoKind(CEM);
      double previous = 0.0;
      // Runs E-C-M cycles until the completed log-likelihood repeats exactly or j reaches 100, so
      // there are at most 101 cycles. Convergence cannot be declared at j = 0 because there is no
      // earlier value yet.
      for (Int64 j = 0;; ++j) {
        model->expectationStep();
        model->classificationStep();
        model->maximizationStep();
        const double c = model->completedLogLikelihood();
        const bool converged = j > 0 && c == previous;
        previous = c;
        if (j >= 100 || converged) break;
      }
      const double c = model->completedLogLikelihood();
      if (!counted || c > bestC) {
        bestC = c;
        best->recopy(*model->getParameter());
      }
      counted = true;
    } catch (...) {
      // this try is abandoned; the others go on
    }
  }
  model->replaceParameter(std::move(best));
  if (!counted) MIXKERNEL_THROW(NumericException, 1);
}

void ClusteringStrategyInit::initSEM_MAX(std::unique_ptr<Model>& model) {
  model->setAlgoKind(SEM);
  auto best = model->getParameter()->clone();
  if (nbIteration_ <= 0) MIXKERNEL_THROW(NumericException, 2);
  bool counted = false;
  double bestL = 0.0;
  // SEM_MAX makes nbIteration_ independent attempts, 100 by default. Each is one random start
  // followed by a single E-S-M step, scored by log-likelihood.
  for (Int64 t = 0; t < nbIteration_; ++t) {
    try {
      model->getParameter()->reset();
      model->randomInit(1);
      model->expectationStep();
      model->stochasticStep();
      model->maximizationStep();
      const double L = model->logLikelihood(true);
      if (!counted || L > bestL) {
        bestL = L;
        best->recopy(*model->getParameter());
      }
      counted = true;
    } catch (...) {
      // this attempt is abandoned; the others go on
    }
  }
  if (!counted) MIXKERNEL_THROW(NumericException, 2);
  model->replaceParameter(std::move(best));
}

// ---- strategy ----
ClusteringStrategy::ClusteringStrategy() : init_(std::make_unique<ClusteringStrategyInit>()) {
  // The default chain is a single EM run.
  algos_.push_back(std::make_unique<EMAlgo>());
}

void ClusteringStrategy::insertAlgo(AlgoName code, Int64 position) {
  std::unique_ptr<Algo> algo;
  switch (code) {
    case SEM: algo = std::make_unique<SEMAlgo>(); break;
    case CEM: algo = std::make_unique<CEMAlgo>(); break;
    case EM: algo = std::make_unique<EMAlgo>(); break;
    default: MIXKERNEL_THROW(OtherException, 6);
  }
  // The type is checked first, then the position, which may equal the count to append at the end.
  if (position < 0 || position > getNbAlgo()) MIXKERNEL_THROW(InputException, 104);
  algos_.insert(algos_.begin() + position, std::move(algo));
}

Algo& ClusteringStrategy::algoAt(Int64 position) {
  if (position < 0 || position >= getNbAlgo()) MIXKERNEL_THROW(InputException, 104);
  return *algos_[static_cast<std::size_t>(position)];
}

void ClusteringStrategy::setNbIteration(Int64 position, Int64 n) { algoAt(position).setNbIteration(n); }
void ClusteringStrategy::setAlgoStopRule(AlgoStopName rule, Int64 position) { algoAt(position).setAlgoStopRule(rule); }
void ClusteringStrategy::setEpsilon(Int64 position, double epsilon) { algoAt(position).setEpsilon(epsilon); }

bool ClusteringStrategy::verify() const {
  // A strategy needs at least one algorithm and between 1 and 100 tries for the whole fit.
  if (algos_.empty()) MIXKERNEL_THROW(InputException, 53);
  if (nbTry_ < 1) MIXKERNEL_THROW(InputException, 105);
  if (nbTry_ > 100) MIXKERNEL_THROW(InputException, 106);
  return init_->verify();
}

void ClusteringStrategy::print(std::ostream& out) const {
  out << "Strategy : " << "\n";
  out << "\tInitial start parameters method : " << "\n";
  init_->print(out);
  out << "\n";
  out << "\tNumber of tries : " << nbTry_ << "\n";
  out << "\tNumber of algorithms in the strategy : " << getNbAlgo() << "\n";
  for (Int64 i = 0; i < getNbAlgo(); ++i) {
    out << "\tAlgorithm " << i + 1 << "\n";
    algos_[static_cast<std::size_t>(i)]->print(out);
  }
}

// The start writes into holder, and each algorithm may replace holder's model. A single
// algorithm's failure is tolerated while any other succeeds. Once all have failed, the last error
// is stored on the model and rethrown. On the last pass any failure becomes OtherException 8; on
// other passes the caller inspects hasError instead.
void ClusteringStrategy::onePass(Model&, std::unique_ptr<Model>& holder, bool last) {
  try {
    switch (init_->getStrategyInitName()) {
      case RANDOM: holder->randomInit(init_->getNbTry()); break;
      case USER: {
        const Parameter* chosen = nullptr;
        // Uses the first user parameter whose cluster count matches this model's; if none matches
        // the pass fails.
        for (const auto& p : init_->getInitParameters())
          if (p->getNbCluster() == holder->getNbCluster()) {
            chosen = p.get();
            break;
          }
        if (!chosen) MIXKERNEL_THROW(OtherException, 6);
        holder->userParameterInit(chosen);
        break;
      }
      case USER_PARTITION: {
        const Partition* chosen = nullptr;
        for (const auto& p : init_->getInitPartitions())
          if (p->getNbCluster() == holder->getNbCluster()) {
            chosen = p.get();
            break;
          }
        if (!chosen) MIXKERNEL_THROW(OtherException, 6);
        holder->userPartitionInit(*chosen, init_->getNbTry());
        break;
      }
      case SMALL_EM: init_->initSMALL_EM(holder); break;
      case CEM_INIT: init_->initCEM_INIT(holder); break;
      case SEM_MAX: init_->initSEM_MAX(holder); break;
      default: MIXKERNEL_THROW(InputException, 19);
    }
    // Clears the algorithm kind left by the start so that each chained algorithm sets its own.
    holder->setAlgoKind(UNKNOWN_ALGO_NAME);
    std::size_t failures = 0;
    for (auto& algo : algos_) {
      try {
        algo->run(holder);
      } catch (const Exception& e) {
        if (consolePrint == 1) e.print(std::cout);
        ++failures;
        if (failures == algos_.size()) {
          holder->setError(e);
          throw;
        }
      }
    }
  } catch (const Exception&) {
    if (last) MIXKERNEL_THROW(OtherException, 8);
  }
}

// With several tries, each pass fits a fresh clone of the untouched model, so every try starts
// from the same state. For example, with 3 tries, if pass 1 records an error and pass 2 succeeds,
// pass 3 only replaces pass 2 when its likelihood is higher. When every pass in the first loop
// fails, the fit throws 8.
void ClusteringStrategy::run(std::unique_ptr<Model>& model) {
  if (nbTry_ == 1) {
    onePass(*model, model, true);
    return;
  }
  std::unique_ptr<Model> best = model->clone();
  onePass(*best, best, false);
  Int64 passes = 1;
  while (best->hasError() && passes < nbTry_) {
    best = model->clone();
    onePass(*best, best, false);
    ++passes;
  }
  if (best->hasError()) MIXKERNEL_THROW(OtherException, 8);
  double v = best->likelihoodForAlgorithm();
  for (; passes < nbTry_; ++passes) {
    std::unique_ptr<Model> attempt = model->clone();
    onePass(*attempt, attempt, false);
    if (attempt->hasError()) continue;
    const double L = attempt->likelihoodForAlgorithm();
    if (L > v) {
      best = std::move(attempt);
      v = L;
    }
  }
  // The caller's pointer now holds the winning clone; the original model is released.
  model = std::move(best);
}

}  // namespace MixKernel
