/*
 * Declares the two classes that configure and run the fit of one clustering model.
 * ClusteringStrategyInit owns the start settings and any user-supplied starting parameters or
 * partitions. ClusteringStrategy owns one such init object and an ordered chain of algorithms, run
 * in that order after the start. Settings are changed through setters that check ranges and throw
 * InputException. verify re-checks the combinations before a run.
 */
#pragma once
// How one model of a clustering run is fitted: its initialisation, the chain
// of algorithms run after it, and the number of tries of the whole fit.
#include <iosfwd>
#include <memory>
#include <vector>

#include "MachineLearning/MixModel/Kernel/Algo/Algo.h"
#include "MachineLearning/MixModel/Kernel/IO/Label.h"
#include "MachineLearning/MixModel/Utilities/KernelNames.h"

namespace MixKernel {

class Model;
class Parameter;

// Setting a new kind resets the try count, iteration count and epsilon, and clears the user
// starts, so the kind must be chosen first.
class ClusteringStrategyInit {
 public:
  ClusteringStrategyInit();
  ClusteringStrategyInit(const ClusteringStrategyInit&) = delete;
  ClusteringStrategyInit& operator=(const ClusteringStrategyInit&) = delete;
  virtual ~ClusteringStrategyInit() = default;

  void setStrategyInitName(StrategyInitName kind);
  void setNbTry(Int64 n);
  void setStopName(AlgoStopName rule);
  bool verify() const;
  void print(std::ostream& out) const;

  // The starts given by the user for the USER and USER_PARTITION kinds.
  void addInitParameter(std::unique_ptr<Parameter> parameter);
  void addInitPartition(std::unique_ptr<Partition> partition);

  // Each of these three replaces the model's parameter with the best one found over its attempts.
  void initSMALL_EM(std::unique_ptr<Model>& model);
  void initCEM_INIT(std::unique_ptr<Model>& model);
  void initSEM_MAX(std::unique_ptr<Model>& model);
  double oneSmallEM(Model& model);

  StrategyInitName getStrategyInitName() const { return kind_; }
  Int64 getNbTry() const { return nbTry_; }
  AlgoStopName getStopName() const { return stopName_; }
  Int64 getNbIteration() const { return nbIteration_; }
  double getEpsilon() const { return epsilon_; }
  const std::vector<std::unique_ptr<Parameter>>& getInitParameters() const { return parameters_; }
  const std::vector<std::unique_ptr<Partition>>& getInitPartitions() const { return partitions_; }

 private:
  // The defaults match what setStrategyInitName(SMALL_EM) would produce.
  StrategyInitName kind_ = SMALL_EM;
  // Random starts tried inside the initialisation; 1 for user starts, and up to 1000 when set
  // through setNbTry.
  Int64 nbTry_ = 10;
  AlgoStopName stopName_ = NBITERATION_EPSILON;
  // Iterations per small EM run, or the number of attempts for SEM_MAX.
  Int64 nbIteration_ = 5;
  double epsilon_ = 0.001;
  // Owned user starts; each is matched to a model by its cluster count when the fit begins.
  std::vector<std::unique_ptr<Parameter>> parameters_;
  std::vector<std::unique_ptr<Partition>> partitions_;
};

// Holds the strategy for fitting one model. Algorithm settings are addressed by position in the
// chain, and an out-of-range position throws InputException 104.
class ClusteringStrategy {
 public:
  ClusteringStrategy();
  ClusteringStrategy(const ClusteringStrategy&) = delete;
  ClusteringStrategy& operator=(const ClusteringStrategy&) = delete;

  void setStrategyInitName(StrategyInitName kind) { init_->setStrategyInitName(kind); }
  void setNbTryInInit(Int64 n) { init_->setNbTry(n); }
  void insertAlgo(AlgoName code, Int64 position);
  void setNbIteration(Int64 position, Int64 n);
  void setAlgoStopRule(AlgoStopName rule, Int64 position);
  void setEpsilon(Int64 position, double epsilon);
  bool verify() const;
  void print(std::ostream& out) const;
  void run(std::unique_ptr<Model>& model);

  Int64 getNbTry() const { return nbTry_; }
  Int64 getNbAlgo() const { return static_cast<Int64>(algos_.size()); }
  // Uses at(), so a bad position throws std::out_of_range rather than the kernel's InputException.
  const Algo& getAlgo(Int64 position) const { return *algos_.at(static_cast<std::size_t>(position)); }
  ClusteringStrategyInit& getStrategyInit() { return *init_; }
  const ClusteringStrategyInit& getStrategyInit() const { return *init_; }

 private:
  Algo& algoAt(Int64 position);
  // The first parameter is not read; holder is the pointer the start and the algorithms may
  // replace.
  void onePass(Model& model, std::unique_ptr<Model>& holder, bool last);
  // Tries of the whole fit; verify accepts only values from 1 to 100.
  Int64 nbTry_ = 1;
  std::unique_ptr<ClusteringStrategyInit> init_;
  // Run in vector order on every pass; never empty after construction unless verify reports
  // otherwise.
  std::vector<std::unique_ptr<Algo>> algos_;
};

}  // namespace MixKernel
