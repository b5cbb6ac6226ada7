// High-dimensional Gaussian models in discriminant learning and prediction.
#include <cmath>

#include "MachineLearning/MixModel/Clustering/ClusteringMain.h"
#include "MachineLearning/MixModel/DiscriminantAnalysis/Learn/LearnMain.h"
#include "MachineLearning/MixModel/DiscriminantAnalysis/Predict/PredictMain.h"
#include "MachineLearning/MixModel/Kernel/Algo/Algo.h"
#include "MachineLearning/MixModel/Kernel/Parameter/GaussianHDDAParameter.h"
#include "MachineLearning/MixModel/tests/TestSupport.h"

using namespace MixKernel;
using mixtest::inputCode;

namespace {

struct Split {
  std::vector<std::vector<double>> learnRows, testRows;
  std::vector<Int64> learnClasses, testClasses;
};

// Even-indexed rows go to learning and odd-indexed rows to testing, with their classes kept in
// step.
Split splitHalves(const mixtest::CsvTable& table) {
  Split s;
  for (std::size_t i = 0; i < table.rows.size(); ++i) {
    (i % 2 == 0 ? s.learnRows : s.testRows).push_back(table.rows[i]);
    (i % 2 == 0 ? s.learnClasses : s.testClasses).push_back(table.classes[i]);
  }
  return s;
}

ModelType hdType(ModelName code, Int64 K, Int64 subDimension) {
  ModelType type(code, K);
  // Free sub-dimension models get the same d_k set on each of the K clusters; the others take one
  // shared value.
  if (isFreeSubDimension(code)) {
    for (Int64 k = 0; k < K; ++k) type.setSubDimensionFree(subDimension, k);
  } else {
    type.setSubDimensionEqual(subDimension);
  }
  return type;
}

// Learns every given model on the first half, predicts the second half with each; returns the error rates.
std::vector<std::pair<std::string, double>> learnAndPredict(const Split& s, Int64 K, const std::vector<ModelName>& codes,
                                                            Int64 subDimension) {
  const DataDescription learnData = mixtest::describe(s.learnRows);
  const DataDescription testData = mixtest::describe(s.testRows);
  const LabelDescription known(static_cast<Int64>(s.learnClasses.size()), s.learnClasses);
  LearnInput input(learnData, known);
  // Removes the default model at index 0, so only the given codes are learned.
  input.removeModelType(0);
  for (ModelName code : codes) input.addModelType(hdType(code, K, subDimension));
  input.finalize();
  LearnMain learn(&input);
  learn.run(1);
  std::vector<std::pair<std::string, double>> rates;
  for (Int64 i = 0; i < learn.getOutput()->getNbModelOutput(); ++i) {
    const LearnModelOutput* output = learn.getOutput()->getModelOutput(i);
    EXPECT_FALSE(output->hasError()) << output->getError().what();
    // Outputs with errors are skipped, so fewer rates than codes can come back; callers check the
    // size.
    if (output->hasError()) continue;
    const ParameterDescription parameters(output);
    // Prediction on the test half uses only the learned parameters.
    PredictInput predictInput(testData, parameters);
    predictInput.finalize();
    PredictMain predict(&predictInput);
    predict.run();
    const auto* labels = predict.getOutput()->getModelOutput()->getLabelDescription()->getLabel();
    rates.emplace_back(modelTypeToString(output->getModelType()), labels->getErrorRate(s.testClasses));
  }
  return rates;
}

}  // namespace

TEST(HighDimensionalTest, LearnAndPredictWine) {
  const Split s = splitHalves(mixtest::readClassCsv("wine.csv"));
  // Eight high-dimensional codes, 36 to 43, each with a sub-dimension of 3 on the three wine
  // classes.
  const auto rates = learnAndPredict(s, 3, {36, 37, 38, 39, 40, 41, 42, 43}, 3);
  ASSERT_EQ(rates.size(), 8u);
  for (const auto& [name, rate] : rates) {
    RecordProperty("wine_" + name, std::to_string(rate));
    // Each rate is recorded as a test property and must stay under 20 %.
    EXPECT_LT(rate, 0.2) << name;
  }
}

TEST(HighDimensionalTest, LearnAndPredictBreastCancer) {
  const Split s = splitHalves(mixtest::readClassCsv("breast_cancer.csv"));
  // Six codes with a sub-dimension of 5 on the two classes.
  const auto rates = learnAndPredict(s, 2, {28, 29, 32, 33, 36, 40}, 5);
  ASSERT_EQ(rates.size(), 6u);
  for (const auto& [name, rate] : rates) {
    RecordProperty("breast_cancer_" + name, std::to_string(rate));
    EXPECT_LT(rate, 0.2) << name;
  }
}

TEST(HighDimensionalTest, SmallClustersTakeTheGramMatrixPath) {
  // 12 rows per class against 30 variables: each class has fewer members than variables.
  const auto table = mixtest::readClassCsv("breast_cancer.csv");
  std::vector<std::vector<double>> rows;
  std::vector<Int64> classes;
  // Indexed by class value; classes 1 and 2 are used here.
  Int64 counts[3] = {0, 0, 0};
  for (std::size_t i = 0; i < table.rows.size(); ++i) {
    const Int64 c = table.classes[i];
    // Keeps the first 12 rows of each class, giving 24 rows in all.
    if (counts[c] == 12) continue;
    ++counts[c];
    rows.push_back(table.rows[i]);
    classes.push_back(c);
  }
  GaussianData data(24, 30, rows);
  const Label labels(24, classes);
  const Partition partition(&labels, 2);
  Model model(hdType(36, 2, 4), 2, &data, &partition);
  model.maximizationStep();
  const auto* p = dynamic_cast<const GaussianHDDAParameter*>(model.getParameter());
  ASSERT_NE(p, nullptr);
  for (Int64 k = 0; k < 2; ++k) {
    EXPECT_TRUE(p->usedGramMatrix(k));
    // The nonzero eigenvalues of X'X and XX' coincide: the scatter route gives the same estimates.
    DiagMatrix values(30, 0.0);
    GeneralMatrix vectors(30);
    // Eigenvalues of the cluster scatter W_k on all 30 variables, for checking against the
    // parameters the model estimated.
    p->getTabWk(k).eigenDecomposition(values, vectors);
    const double nk = 12.0;
    double head = 0.0;
    for (Int64 j = 0; j < 4; ++j) {
      // Each of the four leading a_kj equals an eigenvalue divided by n_k = 12, within a relative
      // 1e-8.
      EXPECT_NEAR(p->getTabAkj()[k][j], values.at(j) / nk, 1e-8 * values.at(j) / nk);
      head += values.at(j);
    }
    // b_k is the trace left after the four leading eigenvalues, per member, spread over the 30 - 4
    // = 26 noise directions.
    const double b = (p->getTabWk(k).computeTrace() / nk - head / nk) / 26.0;
    EXPECT_NEAR(p->getTabBk()[k], b, 1e-8 * b);
    // The directions are orthonormal.
    for (Int64 a = 0; a < 4; ++a)
      for (Int64 c = 0; c < 4; ++c) {
        double dot = 0.0;
        for (Int64 i = 0; i < 30; ++i) dot += p->getTabQk(k).at(i, a) * p->getTabQk(k).at(i, c);
        EXPECT_NEAR(dot, a == c ? 1.0 : 0.0, 1e-9);
      }
  }
  // Densities of a row agree whichever way they are asked for.
  for (Int64 k = 0; k < 2; ++k)
    EXPECT_DOUBLE_EQ(model.getParameter()->getSamplePdf(3, k), model.getParameter()->getPdf(data.getSample(3), k));
}

TEST(HighDimensionalTest, SubDimensionRules) {
  // Code 36 refuses an equal sub-dimension (99) and code 40 a free one (100). A cluster index
  // outside 0..1, such as 2 or -1, gives 98.
  EXPECT_EQ(inputCode([] { ModelType(36, 2).setSubDimensionEqual(2); }), 99);
  EXPECT_EQ(inputCode([] { ModelType(40, 2).setSubDimensionFree(2, 0); }), 100);
  EXPECT_EQ(inputCode([] { ModelType(36, 2).setSubDimensionFree(2, 2); }), 98);
  EXPECT_EQ(inputCode([] { ModelType(36, 2).setSubDimensionFree(2, -1); }), 98);
  const DataDescription description = mixtest::describe({{1, 2, 3}, {2, 3, 1}, {4, 4, 4}, {5, 1, 2}});
  ClusteringInput input({2}, description);
  // Clustering refuses high-dimensional models with 133.
  EXPECT_EQ(inputCode([&] { input.addModelType(hdType(40, 2, 1)); }), 133);

  GaussianData data(6, 3, std::vector<std::vector<double>>{{1, 2, 3}, {2, 3, 1}, {4, 4, 4}, {5, 1, 2}, {1, 1, 1}, {0, 2, 5}});
  const Label labels(6, {1, 1, 1, 2, 2, 2});
  const Partition partition(&labels, 2);
  // A sub-dimension must leave noise directions (d_k < d) ...
  EXPECT_EQ(inputCode([&] { Model(hdType(40, 2, 3), 2, &data, &partition); }), 63);
  EXPECT_EQ(inputCode([&] { Model(hdType(36, 2, 3), 2, &data, &partition); }), 61);
  // ... and a cluster needs more members than its sub-dimension (here n_k = 3 < d = 3 is false, so use d_k = 2 with 2 members).
  GaussianData small(4, 3, std::vector<std::vector<double>>{{1, 2, 3}, {2, 3, 1}, {4, 4, 4}, {5, 1, 2}});
  const Label two(4, {1, 1, 2, 2});
  const Partition pairs(&two, 2);
  // Construction succeeds; the two-member clusters are refused only once the M step estimates
  // them.
  Model tight(hdType(40, 2, 2), 2, &small, &pairs);
  EXPECT_EQ(inputCode([&] { tight.maximizationStep(); }), 63);
  // The free-parameter count uses truncating quotients.
  GaussianData five(4, 5, std::vector<std::vector<double>>(4, std::vector<double>(5, 0.0)));
  ModelType mixed(28, 2);
  // Five variables, with sub-dimensions 1 and 3 on the two clusters.
  mixed.setSubDimensionFree(1, 0);
  mixed.setSubDimensionFree(3, 1);
  Model counted(mixed, 2, &five, nullptr);
  EXPECT_EQ(counted.freeParameterCount(), 30);
}

TEST(HighDimensionalTest, ParameterTextReadsBack) {
  const Split s = splitHalves(mixtest::readClassCsv("wine.csv"));
  GaussianData data(static_cast<Int64>(s.learnRows.size()), 13, s.learnRows);
  const Label labels(static_cast<Int64>(s.learnClasses.size()), s.learnClasses);
  const Partition partition(&labels, 3);
  // Runs once for decimal and once for hexadecimal text.
  for (std::int32_t hex : {0, 1}) {
    Model source(hdType(36, 3, 2), 3, &data, &partition);
    source.maximizationStep();
    // The target has no partition, so its parameters come only from the text it reads.
    Model target(hdType(36, 3, 2), 3, &data, nullptr);
    mixtest::textRoundTrip(*source.getParameter(), *target.getParameter(), hex);
    const auto* a = dynamic_cast<const GaussianHDDAParameter*>(source.getParameter());
    const auto* b = dynamic_cast<const GaussianHDDAParameter*>(target.getParameter());
    EXPECT_TRUE(b->isEqualWithMeans(*a)) << hex;
    // Eigenvalues, noise terms and directions must read back exactly equal, not just close.
    EXPECT_EQ(b->getTabAkj(), a->getTabAkj());
    EXPECT_EQ(b->getTabBk(), a->getTabBk());
    for (Int64 k = 0; k < 3; ++k)
      for (Int64 i = 0; i < 13; ++i)
        for (Int64 j = 0; j < 2; ++j) EXPECT_EQ(b->getTabQk(k).at(i, j), a->getTabQk(k).at(i, j));
  }
}
