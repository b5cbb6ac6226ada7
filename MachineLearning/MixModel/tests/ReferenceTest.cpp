// Results compared with independent references computed once with mclust
// (tests/fixtures/make_reference.R -> reference.txt).
#include <cmath>

#include "MachineLearning/MixModel/Clustering/ClusteringMain.h"
#include "MachineLearning/MixModel/DiscriminantAnalysis/Learn/LearnMain.h"
#include "MachineLearning/MixModel/DiscriminantAnalysis/Predict/PredictMain.h"
#include "MachineLearning/MixModel/Kernel/Algo/Algo.h"
#include "MachineLearning/MixModel/Kernel/Criterion/Criterion.h"
#include "MachineLearning/MixModel/Kernel/Parameter/GaussianEDDAParameter.h"
#include "MachineLearning/MixModel/Utilities/KernelRandom.h"
#include "MachineLearning/MixModel/tests/TestSupport.h"

using namespace MixKernel;


namespace {

// Reference files store labels as doubles, so each value is truncated to Int64.
std::vector<Int64> asLabels(const std::vector<double>& values) {
  std::vector<Int64> labels;
  for (double v : values) labels.push_back(static_cast<Int64>(v));
  return labels;
}

// Class ids from readCsv are already whole numbers and only change type here.
std::vector<Int64> asLabels(const std::vector<long long>& values) {
  return std::vector<Int64>(values.begin(), values.end());
}

// The tolerance is relative for values above 1 and absolute below. Expected 500 with relative
// 1e-12 allows 5e-10, and expected 0.2 allows 1e-12. The size check is an ASSERT, so the loop
// never indexes past either vector.
void expectClose(const std::vector<double>& actual, const std::vector<double>& expected, double relative,
                 const std::string& what) {
  ASSERT_EQ(actual.size(), expected.size()) << what;
  for (std::size_t i = 0; i < actual.size(); ++i)
    EXPECT_NEAR(actual[i], expected[i], relative * std::max(1.0, std::fabs(expected[i]))) << what << " [" << i << "]";
}

// Rules with inner iterations that carry their volumes and shapes from one M step to the next.
bool iterativeRule(ModelName code) {
  // True for codes 5, 9, 13, 17, 21 and 25. The iris test runs 200 M steps for these and compares
  // their covariances with a looser tolerance.
  switch (code) {
    case 5: case 9: case 13: case 21: case 17: case 25: return true;
    default: return false;
  }
}

// Common-orientation rules: bounded alternations restarted at every M step.
bool commonOrientation(ModelName code) { return code == 14 || code == 15 || code == 22 || code == 23; }

// Holds the faithful data set and a fixed two-cluster start partition. Rows whose first column
// exceeds 3 start in cluster 2, the rest in cluster 1.
struct Faithful {
  mixtest::CsvTable table = mixtest::readCsv("faithful.csv", 2);
  // data is built from table.rows, so table must stay declared before data, because members
  // initialize in declaration order.
  GaussianData data{static_cast<Int64>(table.rows.size()), 2, table.rows};
  std::vector<Int64> start;
  Faithful() {
    for (const auto& row : table.rows) start.push_back(row[0] > 3 ? 2 : 1);
  }
  // The default model estimated on the start partition (the fixed start of the runs below).
  std::unique_ptr<Model> startModel(int mSteps) {
    // Runs the requested M steps on the fixed start partition, then one E step, so the returned
    // model's posteriors agree with its last parameter.
    const Label labels(static_cast<Int64>(start.size()), start);
    const Partition partition(&labels, 2);
    auto model = std::make_unique<Model>(ModelType(Gaussian_pk_Lk_C, 2), 2, &data, &partition);
    model->setAlgoKind(M);
    for (int i = 0; i < mSteps; ++i) model->maximizationStep();
    model->expectationStep();
    return model;
  }
  std::unique_ptr<Model> fromStart(const Model& start) {
    // Built without a partition and given another model's parameter, so every run below starts
    // from the same fitted parameter rather than a random draw.
    auto model = std::make_unique<Model>(ModelType(Gaussian_pk_Lk_C, 2), 2, &data, nullptr);
    model->userParameterInit(start.getParameter());
    return model;
  }
};

// Runs a temporary criterion, records a non-fatal failure if its output carries an error, and
// returns the value either way.
double criterion(Criterion&& c) {
  CriterionOutput output;
  c.run(output);
  EXPECT_FALSE(output.hasError());
  return output.getValue();
}

}  // namespace

// For each code 0 through 27, M steps run from the true species partition. The test then compares
// against reference entries keyed by the code: proportions, means, each cluster's covariance
// flattened row by row, and the free-parameter count.
TEST(MStepReferenceTest, EveryGaussianModelMatchesMclustOnIris) {
  const auto iris = mixtest::readCsv("iris.csv", 4);
  GaussianData data(150, 4, iris.rows);
  const Label species(150, asLabels(iris.classes));
  const Partition partition(&species, 3);
  for (ModelName code = 0; code <= 27; ++code) {
    SCOPED_TRACE(modelNameToString(code));
    Model model(ModelType(code, 3), 3, &data, &partition);
    // The iterative rules run a bounded number of inner passes per M step and
    // carry their volumes over, so repeated M steps reach mclust's fixed point.
    const int steps = iterativeRule(code) ? 200 : 1;
    for (int s = 0; s < steps; ++s) model.maximizationStep();
    const auto* p = dynamic_cast<const GaussianEDDAParameter*>(model.getParameter());
    ASSERT_NE(p, nullptr);
    const std::string key = "mstep_" + std::to_string(code);
    expectClose(p->getTabProportion(), mixtest::ref(key + "_pro"), 1e-12, "proportions");
    std::vector<double> means, sigmas;
    for (Int64 k = 0; k < 3; ++k) {
      means.insert(means.end(), p->getTabMean()[k].begin(), p->getTabMean()[k].end());
      for (const auto& row : p->getTabSigma(k).toFullArray()) sigmas.insert(sigmas.end(), row.begin(), row.end());
    }
    expectClose(means, mixtest::ref(key + "_mean"), 1e-12, "means");
    // Common-orientation codes are checked against the "bounded_" entries at 1e-9. Iterative codes
    // get 1e-6, since 200 passes only approach the fixed point, and all other codes get 1e-10.
    if (commonOrientation(code)) {
      expectClose(sigmas, mixtest::ref("bounded_" + std::to_string(code) + "_sigma"), 1e-9, "covariances");
    } else {
      expectClose(sigmas, mixtest::ref(key + "_sigma"), iterativeRule(code) ? 1e-6 : 1e-10, "covariances");
    }
    EXPECT_EQ(static_cast<double>(p->getFreeParameter()), mixtest::ref("nparams_" + std::to_string(code)).at(0));
  }
}

TEST(AlgorithmReferenceTest, EMOnFaithfulMatchesMclust) {
  Faithful f;
  // EM starts from the parameter left by 50 M steps on the fixed partition. It runs to a 1e-12
  // tolerance within at most 5000 iterations, so log-likelihood, BIC, ICL, NEC and means can be
  // matched tightly.
  auto start = f.startModel(50);
  auto model = f.fromStart(*start);
  EMAlgo em;
  em.setNbIteration(5000);
  em.setEpsilon(1e-12);
  em.run(model);
  EXPECT_NEAR(model->logLikelihood(false), mixtest::ref("em_faithful_loglik")[0], 1e-6);
  EXPECT_EQ(static_cast<double>(model->freeParameterCount()), mixtest::ref("em_faithful_npar")[0]);
  // mclust reports 2 L - k log n; the kernel's BIC is its negative.
  EXPECT_NEAR(criterion(BICCriterion(model.get())), mixtest::ref("em_faithful_bic")[0], 1e-5);
  EXPECT_NEAR(criterion(ICLCriterion(model.get())), mixtest::ref("em_faithful_icl")[0], 1e-5);
  EXPECT_NEAR(model->logLikelihoodOfOneCluster(), mixtest::ref("em_faithful_loglik_one")[0], 1e-8);
  EXPECT_NEAR(criterion(NECCriterion(model.get())), mixtest::ref("em_faithful_nec")[0], 1e-8);
  std::vector<double> means;
  for (const auto& m : model->getParameter()->asGaussian()->getTabMean()) means.insert(means.end(), m.begin(), m.end());
  expectClose(means, mixtest::ref("em_faithful_mean"), 1e-6, "means");
  // Label(model) takes each sample's label from the fitted model, and the labels must equal the
  // reference MAP labels exactly.
  EXPECT_EQ(Label(model.get()).getLabels(), asLabels(mixtest::ref("em_faithful_map")));

  // MAP with the fitted parameter gives the labels of largest posterior.
  auto mapModel = f.fromStart(*model);
  // MAP runs on a fresh model that holds only the EM parameter, so its labels come from that
  // parameter alone.
  MAPAlgo().run(mapModel);
  EXPECT_EQ(Label(mapModel.get()).getLabels(), asLabels(mixtest::ref("map_faithful_labels")));
}

TEST(AlgorithmReferenceTest, MAndCEMOnFaithfulMatchReferences) {
  Faithful f;
  const Label labels(static_cast<Int64>(f.start.size()), f.start);
  const Partition partition(&labels, 2);
  // Unlike the other runs, this model starts from the raw partition, not from startModel, and
  // MAlgo estimates from those fixed labels.
  std::unique_ptr<Model> m = std::make_unique<Model>(ModelType(Gaussian_pk_Lk_C, 2), 2, &f.data, &partition);
  MAlgo().run(m);
  // One M step of the default model runs five inner passes from unit volumes.
  EXPECT_NEAR(m->logLikelihood(true), mixtest::ref("m_faithful_complete_loglik")[0], 1e-4);

  auto start = f.startModel(50);
  auto cem = f.fromStart(*start);
  // CEM gives each sample one cluster per iteration, so it is checked on the completed
  // log-likelihood and the final labels.
  CEMAlgo algo;
  algo.setNbIteration(1000);
  algo.setEpsilon(1e-12);
  algo.run(cem);
  EXPECT_NEAR(cem->completedLogLikelihood(), mixtest::ref("cem_faithful_complete_loglik")[0], 1e-6);
  EXPECT_EQ(Label(cem.get()).getLabels(), asLabels(mixtest::ref("cem_faithful_labels")));
}

TEST(AlgorithmReferenceTest, SEMIsReproducibleAndBoundedByEM) {
  Faithful f;
  auto start = f.startModel(50);
  // Seeding with 7 inside the lambda makes both calls draw the same sequence, so the two results
  // must be bit-identical. The result must also be finite, must not exceed the EM log-likelihood
  // by more than 1e-6, and must lie within 5 of it.
  const auto runSem = [&] {
    seedRandom(7);
    auto model = f.fromStart(*start);
    SEMAlgo sem;
    sem.setNbIteration(100);
    sem.run(model);
    return model->logLikelihood(true);
  };
  const double first = runSem();
  EXPECT_EQ(runSem(), first);
  EXPECT_TRUE(std::isfinite(first));
  EXPECT_LE(first, mixtest::ref("em_faithful_loglik")[0] + 1e-6);
  EXPECT_GT(first, mixtest::ref("em_faithful_loglik")[0] - 5.0);
}

TEST(CriterionReferenceTest, LeaveOneOutCrossValidationOnIris) {
  const auto iris = mixtest::readCsv("iris.csv", 4);
  GaussianData data(150, 4, iris.rows);
  const Label species(150, asLabels(iris.classes));
  const Partition partition(&species, 3);
  // Code 27 is estimated once on the species partition and labelled by MAP before
  // cross-validation. The CV error rate and per-sample labels are then compared with the
  // references.
  std::unique_ptr<Model> model = std::make_unique<Model>(ModelType(27, 3), 3, &data, &partition);
  MAlgo().run(model);
  MAPAlgo().run(model);
  CVCriterion cv(model.get(), 1000);  // more blocks than samples: leave-one-out
  CriterionOutput output;
  cv.run(output);
  EXPECT_NEAR(output.getValue(), mixtest::ref("cv_loo_iris_vvv_error")[0], 1e-12);
  EXPECT_EQ(cv.getCVLabels(), asLabels(mixtest::ref("cv_loo_iris_vvv_labels")));
}

TEST(DriverReferenceTest, LearnOnHalfOfIrisPredictTheOtherHalf) {
  const auto iris = mixtest::readCsv("iris.csv", 4);
  std::vector<std::vector<double>> odd, even;
  std::vector<Int64> oddClass, evenClass;
  // Rows at even index go to `odd` and rows at odd index to `even`, 75 each, and each row's class
  // goes with it.
  for (std::size_t i = 0; i < iris.rows.size(); ++i) {
    (i % 2 == 0 ? odd : even).push_back(iris.rows[i]);
    (i % 2 == 0 ? oddClass : evenClass).push_back(iris.classes[i]);
  }
  const DataDescription learnData = mixtest::describe(odd);
  const DataDescription predictData = mixtest::describe(even);
  const LabelDescription known(75, oddClass);

  const auto learn = [&](std::vector<double>& cvValues) {
    // Model type 0 is removed and codes 27, 21 and 8 are added, with BIC requested. The CV value
    // of each model output is collected for the reproducibility check.
    LearnInput input(learnData, known);
    input.removeModelType(0);
    for (ModelName name : {27, 21, 8}) input.addModelName(name);
    input.addCriterion(BIC);
    input.finalize();
    auto driver = std::make_unique<LearnMain>(&input);
    driver->run(5, 0, 0, 0);
    for (Int64 i = 0; i < driver->getOutput()->getNbModelOutput(); ++i)
      cvValues.push_back(driver->getOutput()->getModelOutput(i)->getCriterionOutput(CV).getValue());
    return driver;
  };
  std::vector<double> firstValues, secondValues;
  // The learning run is done twice and the CV values must match exactly. Only the first driver is
  // kept, because its output is used below.
  auto driver = learn(firstValues);
  learn(secondValues);
  EXPECT_EQ(firstValues, secondValues);  // seeded runs reproduce exactly

  LearnOutput* output = driver->getOutput();
  ASSERT_TRUE(output->anyModelWithoutError());
  const auto predictWith = [&](const LearnModelOutput* learned) {
    // Builds a prediction input from one learned output's parameters and returns the labels
    // predicted for the other half.
    const ParameterDescription parameters(learned);
    PredictInput input(predictData, parameters);
    input.finalize();
    PredictMain predict(&input);
    predict.run(0, 0, 0);
    return predict.getOutput()->getModelOutput()->getLabelDescription()->getLabel()->getLabels();
  };
  const LearnModelOutput* vvv = nullptr;
  for (Int64 i = 0; i < output->getNbModelOutput(); ++i)
    if (output->getModelOutput(i)->getModelType().getModelName() == 27) vvv = output->getModelOutput(i);
  ASSERT_NE(vvv, nullptr);
  // Its CV labels cover the 75 learning rows.
  EXPECT_EQ(vvv->getCVLabel()->getNbSample(), 75);
  const auto labels = predictWith(vvv);
  EXPECT_EQ(labels, asLabels(mixtest::ref("learn_half_iris_vvv_labels")));
  EXPECT_DOUBLE_EQ(Label(75, labels).getErrorRate(evenClass), mixtest::ref("learn_half_iris_vvv_error")[0]);

  // After sorting by CV, the output at index 0 is used. Its model name and error rate are recorded
  // as test properties, and the error rate must stay below 0.1.
  output->sortByCriterion(CV);
  const auto bestLabels = predictWith(output->getModelOutput(0));
  const double bestError = Label(75, bestLabels).getErrorRate(evenClass);
  RecordProperty("best_model", modelTypeToString(output->getModelOutput(0)->getModelType()));
  RecordProperty("best_error_rate", std::to_string(bestError));
  EXPECT_LT(bestError, 0.1);
}

TEST(DriverReferenceTest, ClusteringIrisOverFiveKAndThreeModels) {
  const auto iris = mixtest::readCsv("iris.csv", 4);
  const DataDescription description = mixtest::describe(iris.rows);
  const auto cluster = [&] {
    // Five cluster counts times three model codes give 15 outputs. A failed fit keeps its error in
    // the BIC output and has no parameter description. Only successful BIC values are collected,
    // and they must be in ascending order.
    ClusteringInput input({1, 2, 3, 4, 5}, description);
    input.removeModelType(0);
    for (ModelName name : {27, 20, 21}) input.addModelName(name);
    input.finalize();
    auto driver = std::make_unique<ClusteringMain>(&input);
    driver->run(11, 0, 0, 0);
    driver->getOutput()->sortByCriterion(BIC);
    std::vector<double> values;
    for (Int64 i = 0; i < driver->getOutput()->getNbModelOutput(); ++i) {
      const auto* o = driver->getOutput()->getModelOutput(i);
      // Failed fits carry their error and come last.
      if (o->hasError()) {
        EXPECT_TRUE(o->getCriterionOutput(BIC).hasError());
        EXPECT_EQ(o->getParameterDescription(), nullptr);
      } else {
        values.push_back(o->getCriterionOutput(BIC).getValue());
      }
    }
    const auto* best = driver->getOutput()->getModelOutput(0);
    return std::make_tuple(values, modelTypeToString(best->getModelType()), best->getNbCluster(),
                           driver->getOutput()->getNbModelOutput());
  };
  const auto [values, bestName, bestK, count] = cluster();
  EXPECT_EQ(count, 15);
  EXPECT_GE(values.size(), 12u);
  EXPECT_TRUE(std::is_sorted(values.begin(), values.end()));
  EXPECT_EQ(bestName, "Gaussian_pk_Lk_Ck");
  // The reference's best model is checked by its text name, and its cluster count is compared with
  // the kernel's best output.
  EXPECT_EQ(mixtest::refText("cluster_iris_best_model"), "VVV");
  EXPECT_EQ(static_cast<double>(bestK), mixtest::ref("cluster_iris_best_G")[0]);
  EXPECT_NEAR(values[0], mixtest::ref("cluster_iris_best_bic")[0], 1e-4);
  // A second call rebuilds everything from the same seed, and the BIC values must be identical.
  EXPECT_EQ(std::get<0>(cluster()), values);  // seeded runs reproduce exactly
}
