#pragma once
// The fitting algorithms (EM, CEM, SEM, MAP, M) and their stop rules.
#include <functional>
#include <iosfwd>
#include <memory>

#include "MachineLearning/MixModel/Utilities/KernelNames.h"

namespace MixKernel {

class Model;
class Parameter;

class Algo {
 public:
  Algo() = default;
  Algo(const Algo&) = default;
  virtual ~Algo() = default;
  virtual std::unique_ptr<Algo> clone() const = 0;
  // SEM hands back its best copy through `model`.
  virtual void run(std::unique_ptr<Model>& model) = 0;
  virtual AlgoStopName getAlgoStopRule() const { return stopRule_; }
  virtual AlgoName getAlgoName() const = 0;
  virtual void setAlgoStopRule(AlgoStopName rule) { stopRule_ = rule; }
  virtual void setNbIteration(Int64 n);
  virtual Int64 getNbIteration() const { return nbIteration_; }
  virtual void setEpsilon(double epsilon);
  virtual double getEpsilon() const { return epsilon_; }

  bool continueAgain();
  void print(std::ostream& out) const;
  Int64 getIndexIteration() const { return indexIteration_; }

 protected:
  AlgoStopName stopRule_ = NBITERATION_EPSILON;
  Int64 nbIteration_ = 200;
  Int64 indexIteration_ = 0;
  double epsilon_ = 0.001;
  double previousLikelihood_ = 0.0;
  double lastLikelihood_ = 0.0;
};

class EMAlgo : public Algo {
 public:
  std::unique_ptr<Algo> clone() const override { return std::make_unique<EMAlgo>(*this); }
  void run(std::unique_ptr<Model>& model) override;
  AlgoName getAlgoName() const override { return EM; }
};

class CEMAlgo : public Algo {
 public:
  std::unique_ptr<Algo> clone() const override { return std::make_unique<CEMAlgo>(*this); }
  void run(std::unique_ptr<Model>& model) override;
  AlgoName getAlgoName() const override { return CEM; }
};

class SEMAlgo : public Algo {
 public:
  SEMAlgo() { stopRule_ = NBITERATION; }
  std::unique_ptr<Algo> clone() const override { return std::make_unique<SEMAlgo>(*this); }
  void run(std::unique_ptr<Model>& model) override;
  AlgoName getAlgoName() const override { return SEM; }
  void setNbIteration(Int64 n) override;
  void setEpsilon(double epsilon) override;
  double getEpsilon() const override;
};

class MAPAlgo : public Algo {
 public:
  MAPAlgo() {
    stopRule_ = NBITERATION;
    nbIteration_ = 1;
  }
  std::unique_ptr<Algo> clone() const override { return std::make_unique<MAPAlgo>(*this); }
  void run(std::unique_ptr<Model>& model) override;
  AlgoName getAlgoName() const override { return MAP; }
  void setEpsilon(double epsilon) override;
  double getEpsilon() const override;
};

class MAlgo : public Algo {
 public:
  MAlgo() {
    stopRule_ = NBITERATION;
    nbIteration_ = 1;
  }
  std::unique_ptr<Algo> clone() const override { return std::make_unique<MAlgo>(*this); }
  void run(std::unique_ptr<Model>& model) override;
  AlgoName getAlgoName() const override { return M; }
  void setEpsilon(double epsilon) override;
  double getEpsilon() const override;
};

// Applies a learned parameter to a model: user initialisation then one MAP step.
class PredictRunner {
 public:
  explicit PredictRunner(const Parameter* parameter) : parameter_(parameter) {}
  void run(std::unique_ptr<Model>& model);

 private:
  const Parameter* parameter_;
};

// Runs `fit` on a model of a run: a kernel failure is printed when the print
// flag asks for it and becomes the model's error, any other failure becomes
// OtherException 11; the run goes on with the next model either way.
void fitRecordingError(Model& model, const std::function<void()>& fit);

}  // namespace MixKernel
