/*
 * Declares the clustering input and the driver that consumes it. The input narrows the base Input
 * to the BIC, ICL and NEC criteria and to non-HD model names, and it owns the fitting strategy.
 * The driver borrows the input. It owns the output, the criterion list that the output points at,
 * and every fitted model, kept in the same order as the output's slots.
 */
#pragma once
// The clustering run: every model type for every number of clusters, fitted
// by the input's strategy and scored by its criteria.
#include <iosfwd>
#include <memory>
#include <vector>

#include "MachineLearning/MixModel/Clustering/ClusteringStrategy.h"
#include "MachineLearning/MixModel/Kernel/IO/Input.h"
#include "MachineLearning/MixModel/Kernel/IO/Output.h"
#include "MachineLearning/MixModel/Kernel/Model/Model.h"

namespace MixKernel {

// The four criterion setters pass through the base class's checked helpers, which consult
// acceptsCriterion and refusedCriterionCode below.
class ClusteringInput : public Input {
 public:
  ClusteringInput(const std::vector<Int64>& nbClusters, const DataDescription& description);

  void setCriterionList(const std::vector<CriterionName>& codes) override { setCriterionListChecked(codes); }
  void setCriterionAt(CriterionName code, Int64 position) override { setCriterionAtChecked(code, position); }
  void insertCriterion(CriterionName code, Int64 position) override { insertCriterionChecked(code, position, true); }
  void addCriterion(CriterionName code) override { addCriterionChecked(code); }
  void print(std::ostream& out) const override;
  bool verify() const override;

  void setModelTypeAt(const ModelType& type, Int64 position) override;
  void insertModelType(const ModelType& type, Int64 position) override;
  void addModelType(const ModelType& type) override;
  void addModelName(ModelName name) override;
  void setModelNameList(const std::vector<ModelName>& names) override;

  ClusteringStrategy& getStrategy() { return *strategy_; }
  const ClusteringStrategy& getStrategy() const { return *strategy_; }

 protected:
  // Only these three criteria can enter the list for clustering.
  bool acceptsCriterion(CriterionName code) const override { return code == BIC || code == ICL || code == NEC; }
  // Gives the error code for a refused criterion: 124 for CV, 0 for any other code.
  InputError refusedCriterionCode(CriterionName code) const override { return code == CV ? 124 : 0; }

 private:
  // Created in the constructor and never null, so getStrategy can dereference it directly.
  std::unique_ptr<ClusteringStrategy> strategy_;
};

class ClusteringMain {
 public:
  ClusteringMain(ClusteringInput* input, ClusteringOutput* output = nullptr);
  ClusteringMain(const ClusteringMain&) = delete;
  ClusteringMain& operator=(const ClusteringMain&) = delete;
  virtual ~ClusteringMain() = default;

  // A seed of -1 is the default; each call rebuilds the output but adds to models_ without
  // clearing it.
  void run(std::int32_t seed = -1, std::int32_t hexIO = 0, std::int32_t print = 0, std::int32_t progress = 0);
  ClusteringOutput* getOutput() const { return output_.get(); }
  const std::vector<std::unique_ptr<Model>>& getModels() const { return models_; }
  // The model behind a model output (same model type and number of clusters).
  Model* findModel(const ModelOutput& output) const;

 private:
  // Borrowed; the caller keeps the input alive for as long as run may be called.
  ClusteringInput* input_;
  // Takes ownership of the output passed to the constructor; run replaces it with a fresh output.
  std::unique_ptr<ClusteringOutput> output_;
  // Heap-held so its address stays fixed for the output that refers to it.
  std::unique_ptr<std::vector<CriterionName>> criteria_;
  // Appended in slot order during run, so after a single run position n matches output slot n.
  std::vector<std::unique_ptr<Model>> models_;
};

// Writes the per-variable entropy table of a model ("entropy<index>.txt").
void writeEntropyFile(const Model& model, Int64 resultIndex);

}  // namespace MixKernel
