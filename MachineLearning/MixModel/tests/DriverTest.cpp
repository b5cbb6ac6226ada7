// Inputs, strategies, algorithms, run drivers, outputs and the report files.
#include <cmath>
#include <cstdlib>
#include <stdexcept>

#include "MachineLearning/MixModel/Clustering/ClusteringMain.h"
#include "MachineLearning/MixModel/DiscriminantAnalysis/Learn/LearnMain.h"
#include "MachineLearning/MixModel/DiscriminantAnalysis/Predict/PredictMain.h"
#include "MachineLearning/MixModel/Kernel/Algo/Algo.h"
#include "MachineLearning/MixModel/Kernel/Criterion/Criterion.h"
#include "MachineLearning/MixModel/Kernel/IO/OutputFiles.h"
#include "MachineLearning/MixModel/Kernel/Parameter/GaussianEDDAParameter.h"
#include "MachineLearning/MixModel/Utilities/KernelRandom.h"
#include "MachineLearning/MixModel/tests/TestSupport.h"

using namespace MixKernel;
using mixtest::codeOf;
using mixtest::inputCode;
using mixtest::otherCode;
using mixtest::TempFolder;

namespace {

// Keeps at most count rows of the two-column fixture. Taking the minimum means a count larger than
// the file keeps every row rather than padding with empty rows.
std::vector<std::vector<double>> faithfulRows(std::size_t count) {
  auto rows = mixtest::readCsv("faithful.csv", 2).rows;
  rows.resize(std::min(count, rows.size()));
  return rows;
}

// Runs when a test leaves scope, even through a failed assertion. It restores the global work
// folder and progress mode, so later tests do not write progress or entropy files into a temporary
// folder that no longer exists.
struct WorkFolderGuard {
  ~WorkFolderGuard() {
    setWorkFolder({});
    progressMode = 0;
  }
};

// State whose draw leaves (A, C) = (a, c): the mixing rounds run backwards.
std::pair<std::uint32_t, std::uint32_t> stateBefore(std::uint32_t a, std::uint32_t c) {
  constexpr std::uint32_t step = 0x9E3779B9u;
  constexpr std::uint32_t k1 = 0xC7D7A8B4u, s1 = 0x65404C4Au, k2 = 0x73DC1683u, s2 = 0x17B7BE43u;
  // Rounds run from 7 down to 0, each with offset step times (round + 1). Within a round, a is
  // updated from c before c is updated from the new a. Unsigned 32-bit arithmetic wraps, so each
  // subtraction exactly cancels a wrapped addition.
  for (int round = 7; round >= 0; --round) {
    const std::uint32_t s = step * static_cast<std::uint32_t>(round + 1);
    a -= ((c << 4) + (c ^ k2)) + ((c >> 5) ^ s) + s2;
    c -= ((a << 4) + (a ^ k1)) + ((a >> 5) ^ s) - s1;
  }
  return {a, c};
}

}  // namespace

TEST(InputTest, DefaultsAndListRules) {
  const DataDescription description = mixtest::describe(faithfulRows(20));
  ClusteringInput input({2}, description);
  // With nothing set, the input holds one criterion (BIC) and one model (Gaussian_pk_Lk_C).
  EXPECT_EQ(input.getCriterionList(), std::vector<CriterionName>{BIC});
  ASSERT_EQ(input.getNbModelType(), 1);
  EXPECT_EQ(input.getModelTypes()[0]->getModelName(), Gaussian_pk_Lk_C);
  std::ostringstream listing;
  // Calls the base Input::print by name, bypassing any override, so the listing holds only the
  // model and criterion blocks.
  static_cast<const Input&>(input).Input::print(listing);
  EXPECT_EQ(listing.str(), "Models : \nGaussian_pk_Lk_C\n\nCriterions : \n  BIC\n");

  // Neither call throws and the count stays at 1: a duplicate model and a model that does not fit
  // the data type are both dropped quietly.
  input.addModelName(21);  // already present
  input.addModelName(44);  // binary model on quantitative data
  EXPECT_EQ(input.getNbModelType(), 1);
  // Code 28 is refused with 133 here, unlike in learning. A list holding it is refused as a whole,
  // so the count after the next call is still 1.
  EXPECT_EQ(inputCode([&] { input.addModelName(28); }), 133);
  EXPECT_EQ(inputCode([&] { input.setModelNameList({2, 30}); }), 133);
  EXPECT_EQ(input.getNbModelType(), 1);
  // An insertion position may be at most the current count. Position 3 in a one-entry list is
  // refused with 95, and position 1 appends.
  EXPECT_EQ(inputCode([&] { input.insertModelType(ModelType(2, 0), 3); }), 95);
  input.insertModelType(ModelType(2, 0), 1);
  EXPECT_EQ(input.getNbModelType(), 2);
  // Index 2 is past the end of the two-entry list, so removal fails with 96.
  EXPECT_EQ(inputCode([&] { input.removeModelType(2); }), 96);

  input.finalize();
  EXPECT_TRUE(input.isFinalized());
  // Any edit clears the finalized flag, even re-adding BIC, which leaves the criterion count at 1.
  input.addCriterion(BIC);
  EXPECT_FALSE(input.isFinalized());
  EXPECT_EQ(input.getNbCriterion(), 1);
  // CV is refused in clustering as an input error (124), while DCV fails with the non-input code
  // 6.
  EXPECT_EQ(inputCode([&] { input.addCriterion(CV); }), 124);
  EXPECT_EQ(otherCode([&] { input.addCriterion(DCV); }), 6);
  // As with models, insertion allows positions 0..count. Reading, setting and removing check their
  // index against the entries present and use codes 90, 89 and 92.
  EXPECT_EQ(inputCode([&] { input.insertCriterion(ICL, 2); }), 91);
  input.insertCriterion(ICL, 1);
  EXPECT_EQ(input.getCriterionName(1), ICL);
  EXPECT_EQ(inputCode([&] { input.getCriterionName(2); }), 90);
  EXPECT_EQ(inputCode([&] { input.setCriterionAt(NEC, 5); }), 89);
  input.removeCriterion(1);
  input.removeCriterion(0);
  EXPECT_EQ(inputCode([&] { input.removeCriterion(0); }), 92);
  input.finalize();  // an empty criterion list is not checked
  EXPECT_TRUE(input.isFinalized());
}

TEST(InputTest, LearnPredictAndMissingInputs) {
  const DataDescription description = mixtest::describe(faithfulRows(10));
  // Ten labelled samples in two classes; the learn input takes its number of clusters from these
  // labels.
  const LabelDescription labels(10, {1, 1, 1, 1, 1, 2, 2, 2, 2, 2});
  LearnInput learn(description, labels);
  // Learning starts with CV as its criterion and K = 2 taken from classes 1 and 2.
  EXPECT_EQ(learn.getCriterionList(), std::vector<CriterionName>{CV});
  EXPECT_EQ(learn.getNbClusters(), std::vector<Int64>{2});
  // ICL is refused in learning (120); BIC can sit alongside CV.
  EXPECT_EQ(inputCode([&] { learn.addCriterion(ICL); }), 120);
  EXPECT_EQ(otherCode([&] { learn.addCriterion(DCV); }), 6);
  learn.addCriterion(BIC);
  EXPECT_EQ(learn.getNbCriterion(), 2);
  learn.addModelName(28);  // high-dimensional models are allowed in learning
  EXPECT_EQ(learn.getNbModelType(), 2);

  const DataDescription empty = mixtest::describe({{1.0, 2.0}});
  // Zero samples of two variables: finalize refuses them with 88 and leaves the input unfinalized.
  GaussianData none(0, 2);
  ClusteringInput zero({2}, DataDescription(none));
  EXPECT_EQ(inputCode([&] { zero.finalize(); }), 88);
  EXPECT_FALSE(zero.isFinalized());
  // An empty list of cluster counts is refused with the same code.
  ClusteringInput noK({}, empty);
  EXPECT_EQ(inputCode([&] { noK.finalize(); }), 88);
}

TEST(StrategyTest, ListingSettingsAndChecks) {
  ClusteringStrategy strategy;
  std::ostringstream listing;
  strategy.print(listing);
  // The default strategy: SMALL_EM start with 10 tries of 5 iterations, then one EM of up to 200
  // iterations with tolerance 0.001.
  EXPECT_EQ(listing.str(),
            "Strategy : \n\tInitial start parameters method : \n\t strategyInitName : SMALL_EM\n"
            "\t nbTryInInit : 10\n\t nbIterationInInit : 5\n\t epsilonInInit : 0.001\n\n"
            "\tNumber of tries : 1\n\tNumber of algorithms in the strategy : 1\n\tAlgorithm 1\n"
            "\t  Type : EM\n\t  Stopping rule : NBITERATION_EPSILON\n\t  Number of iterations : 200\n"
            "\t  Set tolerance (xml criterion) : 0.001\n");
  // Inserting at position 0 puts CEM in front of the existing EM.
  strategy.insertAlgo(CEM, 0);
  ASSERT_EQ(strategy.getNbAlgo(), 2);
  EXPECT_EQ(strategy.getAlgo(0).getAlgoName(), CEM);
  EXPECT_EQ(strategy.getAlgo(1).getAlgoName(), EM);
  // MAP and M cannot be placed in a strategy (code 6), and the list keeps its two algorithms.
  EXPECT_EQ(otherCode([&] { strategy.insertAlgo(MAP, 0); }), 6);
  EXPECT_EQ(otherCode([&] { strategy.insertAlgo(M, 0); }), 6);
  EXPECT_EQ(strategy.getNbAlgo(), 2);
  // Iteration counts must lie in 1..100000 (0 gives 25, 100001 gives 24). Epsilon must lie in [0,
  // 1], and both ends are accepted.
  EXPECT_EQ(inputCode([&] { strategy.setNbIteration(0, 0); }), 25);
  EXPECT_EQ(inputCode([&] { strategy.setNbIteration(0, 100001); }), 24);
  EXPECT_EQ(inputCode([&] { strategy.setEpsilon(0, -0.1); }), 26);
  EXPECT_EQ(inputCode([&] { strategy.setEpsilon(0, 1.1); }), 27);
  strategy.setEpsilon(0, 0.0);
  strategy.setEpsilon(0, 1.0);

  // Tries in the start method range over 1..1000; 1001 gives 108 and 0 gives 107.
  strategy.setNbTryInInit(1000);
  EXPECT_EQ(inputCode([&] { strategy.setNbTryInInit(1001); }), 108);
  EXPECT_EQ(inputCode([&] { strategy.setNbTryInInit(0); }), 107);
  // Switching to SEM_MAX resets the start to 100 iterations with the NBITERATION rule, and it
  // takes no number of tries (116).
  strategy.setStrategyInitName(SEM_MAX);
  EXPECT_EQ(strategy.getStrategyInit().getNbIteration(), 100);
  EXPECT_EQ(strategy.getStrategyInit().getStopName(), NBITERATION);
  EXPECT_EQ(inputCode([&] { strategy.setNbTryInInit(3); }), 116);
  // With nothing else set, verify refuses the USER start with 16.
  strategy.setStrategyInitName(USER);
  EXPECT_EQ(inputCode([&] { strategy.verify(); }), 16);
}

TEST(AlgoTest, SettersAndStopRule) {
  SEMAlgo sem;
  // SEM needs at least 50 iterations (49 gives 25) and takes no epsilon (33).
  EXPECT_EQ(inputCode([&] { sem.setNbIteration(49); }), 25);
  sem.setNbIteration(50);
  EXPECT_EQ(inputCode([&] { sem.setEpsilon(0.1); }), 33);
  // MAP has no epsilon setter and M no epsilon getter; both fail with code 6.
  EXPECT_EQ(otherCode([&] { MAPAlgo().setEpsilon(0.1); }), 6);
  EXPECT_EQ(otherCode([&] { MAlgo().getEpsilon(); }), 6);
  EMAlgo em;
  em.setNbIteration(1);
  em.setNbIteration(100000);

  // A likelihood that is not a number is a numeric failure, not convergence.
  struct Probe : EMAlgo {
    // Writes the protected iteration state directly and asks the stop rule, so the rule is tested
    // without running a model.
    bool next(Int64 index, double previous, double last) {
      indexIteration_ = index;
      previousLikelihood_ = previous;
      lastLikelihood_ = last;
      return continueAgain();
    }
  } probe;
  // A gain of 1.0 continues; a gain of 1e-6 stops.
  EXPECT_TRUE(probe.next(4, -10.0, -9.0));
  EXPECT_FALSE(probe.next(4, -10.0, -10.0 + 1e-6));
  EXPECT_EQ(codeOf<NumericException>([&] { probe.next(4, -10.0, std::nan("")); }), 14);
  // Two infinite likelihoods are refused the same way as a NaN (14).
  EXPECT_EQ(codeOf<NumericException>([&] { probe.next(5, -INFINITY, -INFINITY); }), 14);
}

TEST(ModelTest, StochasticStepTakesTheLastClusterWhenRoundingLeavesTheSumBelowTheDraw) {
  // Two labelled samples per cluster and one free sample whose posteriors add up to just below 1.
  std::vector<double> labelledValues = {0, 1, 10, 11, 20, 21};
  bool exercised = false;
  // Scans x upward from 3.0 in steps of 0.0037 until the free sample's three posteriors, summed in
  // floating point, fall strictly below 1.
  for (int step = 0; step < 4000 && !exercised; ++step) {
    const double x = 3.0 + step * 0.0037;
    std::vector<std::vector<double>> rows;
    for (double v : labelledValues) rows.push_back({v});
    rows.push_back({x});
    GaussianData data(7, 1, rows);
    // Label 0 leaves the seventh sample without a class.
    const Label labels(7, {1, 1, 2, 2, 3, 3, 0});
    const Partition partition(&labels, 3);
    auto model = std::make_unique<Model>(ModelType(2, 3), 3, &data, &partition);
    // One M step estimates the clusters from the labelled samples and fills the posteriors of all
    // seven samples.
    MAlgo().run(model);
    const auto& t = model->getTabPosterior()[6];
    if (!(t[0] + t[1] + t[2] < 1.0)) continue;
    exercised = true;
    // Arrange the seventh draw of the step to be exactly 1.0.
    auto state = std::make_pair(0xFFFFFFFFu, 0xFFFFFFFFu);
    // Walking back seven states from all ones means that, after six draws, the state equals
    // stateBefore of all ones. The seventh draw is therefore exactly 1.0.
    for (int d = 0; d < 7; ++d) state = stateBefore(state.first, state.second);
    setRandomState(state.first, state.second);
    EXPECT_NO_THROW(model->stochasticStep());
    // A draw of 1.0 exceeds the posterior sum, so the sample must go to the last cluster rather
    // than past the end of the list.
    EXPECT_EQ(model->getTabClassification()[6], (std::vector<double>{0, 0, 1}));
  }
  // Fails if the scan never found a rounding case, which would leave the step untested.
  EXPECT_TRUE(exercised);
  // The inverted state gives a draw of exactly 1.0.
  const auto state = stateBefore(0xFFFFFFFFu, 0xFFFFFFFFu);
  setRandomState(state.first, state.second);
  EXPECT_EQ(uniformRandom(), 1.0);
}

TEST(ModelTest, RandomStartRefusesWhenNoFreeSampleCanBeDrawn) {
  // Draws land on whole weight units: a sample of weight 0, or one whose weight ends before the next
  // unit, is never drawn, so a start needing it must fail instead of drawing for ever.
  const struct {
    std::vector<double> weights;
    Int64 K;
    bool drawable;
  } cases[] = {
      {{0.5, 1.5, 0, 0}, 2, false},  // only the second sample is ever reached
      {{1, 1, 0, 0}, 3, false},      // two samples weigh nothing
      {{1.5, 0.5, 1, 1}, 2, true},   // draws 1 to 4 reach the samples in turn
      {{1, 1, 1, 1}, 3, true},
  };
  for (const auto& c : cases) {
    GaussianData data(4, 1, std::vector<std::vector<double>>{{0.0}, {1.0}, {5.0}, {6.0}});
    data.weights() = c.weights;
    // The weight total is set by hand to the sum of the four weights, because the weights were
    // replaced directly.
    data.setWeightTotal(c.weights[0] + c.weights[1] + c.weights[2] + c.weights[3]);
    // A fixed seed makes each case draw the same sequence.
    seedRandom(2);
    Model model(ModelType(2, 0), c.K, &data, nullptr);
    if (c.drawable) {
      EXPECT_NO_THROW(model.randomInit(2)) << c.weights[0];
    } else {
      // A start that cannot find enough drawable samples is refused with code 6 instead of
      // looping.
      EXPECT_EQ(otherCode([&] { model.randomInit(2); }), 6) << c.weights[0];
    }
  }
}

namespace {
std::unique_ptr<Model> fitted(GaussianData& data) { return mixtest::fittedModel(ModelType(2, 2), 2, data, 1); }
}  // namespace

// After sorting, finite values come first in ascending order, then NaN values, then entries whose
// criterion has an error.
TEST(OutputTest, SortPutsNaNAfterFiniteValuesAndErrorsLast) {
  GaussianData data(20, 2, faithfulRows(20));
  auto model = fitted(data);
  std::vector<CriterionName> criteria{BIC};
  ClusteringOutput output(&criteria);
  output.resize(5);
  const double values[] = {10.0, std::nan(""), 8.0, 3.0, std::nan("")};
  for (Int64 i = 0; i < 5; ++i) {
    auto o = std::make_unique<ClusteringModelOutput>(model.get());
    // Entry 3 holds the smallest value, 3.0, but carries a numeric error, so it sorts last.
    if (i == 3) o->setCriterionOutput(CriterionOutput(BIC, NumericException(12), 3.0));
    else o->setCriterionOutput(CriterionOutput(BIC, noErrorException, values[i]));
    output.setModelOutput(std::move(o), i);
  }
  output.sortByCriterion(BIC);
  EXPECT_EQ(output.getModelOutput(0)->getCriterionOutput(BIC).getValue(), 8.0);
  EXPECT_EQ(output.getModelOutput(1)->getCriterionOutput(BIC).getValue(), 10.0);
  EXPECT_TRUE(std::isnan(output.getModelOutput(2)->getCriterionOutput(BIC).getValue()));
  EXPECT_TRUE(std::isnan(output.getModelOutput(3)->getCriterionOutput(BIC).getValue()));
  EXPECT_TRUE(output.getModelOutput(4)->getCriterionOutput(BIC).hasError());
  // All five count as without error, because the error sits on the criterion and not on the model
  // output.
  EXPECT_EQ(output.countModelsWithoutError(), 5);

  std::ostringstream text;
  output.getModelOutput(4)->getCriterionOutput(BIC).write(text);
  output.getModelOutput(4)->getCriterionOutput(BIC).editValue(text, false);
  // An errored criterion prints "numeric Error" where its number would be.
  EXPECT_EQ(text.str(), "\t\t\tBIC Criterion Value : numeric Error\n\n");
  std::ostringstream unnamed;
  // A default criterion output prints no name and the value 0.
  CriterionOutput().write(unnamed);
  EXPECT_EQ(unnamed.str(), "Criterion Value : 0\n\n");
}

TEST(OutputTest, ProbabilitiesAndLabelsOfAModel) {
  GaussianData data(20, 2, faithfulRows(20));
  auto model = fitted(data);
  const ProbaDescription probabilities(model.get());
  // One probability column per cluster, with names counting from 1.
  EXPECT_EQ(probabilities.getNbColumn(), 2);
  EXPECT_EQ(probabilities.getColumnDescription(1)->getName(), "Probability for cluster 2");
  std::ostringstream out;
  Proba(model.get()).write(out);
  const std::string first = out.str().substr(0, out.str().find('\n'));
  EXPECT_EQ(std::count(first.begin(), first.end(), '\t'), 4);
  EXPECT_NE(first.find('.'), std::string::npos);
  const ParameterDescription parameters(model.get());
  EXPECT_EQ(parameters.getNbCluster(), 2);
  EXPECT_EQ(parameters.getParameter()->getFreeParameter(), 2 * 2 + 2);
  // A null model output is refused with code 1.
  EXPECT_EQ(otherCode([] { ParameterDescription(static_cast<const ModelOutput*>(nullptr)); }), 1);
}

TEST(OutputTest, ParameterNumbersReadBackInBothNumberForms) {
  GaussianData data(20, 2, faithfulRows(20));
  // For model codes 2, 9 and 21, in both decimal and hexadecimal form, parameters written from a
  // fitted model and read into a fresh one must match, covariances included.
  for (ModelName code : {2, 9, 21}) {
    for (std::int32_t hex : {0, 1}) {
      SCOPED_TRACE(modelNameToString(code) + (hex ? " hex" : " decimal"));
      const auto source = mixtest::fittedModel(ModelType(code, 2), 2, data, 2);
      Model target(ModelType(code, 2), 2, &data, nullptr);
      mixtest::textRoundTrip(*source->getParameter(), *target.getParameter(), hex);
      const auto* a = dynamic_cast<const GaussianEDDAParameter*>(source->getParameter());
      const auto* b = dynamic_cast<const GaussianEDDAParameter*>(target.getParameter());
      EXPECT_TRUE(b->isEqualWithCovariances(*a));
    }
  }
  std::istringstream garbage("0.5 x");
  Model target(ModelType(2, 2), 2, &data, nullptr);
  // A token that is not a number ("x") fails the read with 78.
  EXPECT_EQ(inputCode([&] { target.getParameter()->read(garbage); }), 78);
}

TEST(DriverTest, RefusalsBeforeAnyModel) {
  const DataDescription description = mixtest::describe(faithfulRows(20));
  // A null input is refused with 1, and an input not yet finalized with 67.
  EXPECT_EQ(otherCode([] { ClusteringMain(nullptr).run(1); }), 1);
  ClusteringInput input({2}, description);
  EXPECT_EQ(inputCode([&] { ClusteringMain(&input).run(1); }), 67);
  // Known classes fix one number of clusters: a second K is refused.
  ClusteringInput known({2, 3}, description);
  // Twenty samples all in class 1, with cluster counts {2, 3}, are refused at finalize with 103.
  known.setKnownLabelDescription(LabelDescription(20, std::vector<Int64>(20, 1)));
  EXPECT_EQ(inputCode([&] { known.finalize(); }), 103);
  EXPECT_EQ(otherCode([] { LearnMain(nullptr).run(1); }), 1);
}

TEST(DriverTest, NumbersOfClustersBelowOneAreRefused) {
  const DataDescription description = mixtest::describe(faithfulRows(20));
  for (const Int64 K : {Int64{0}, Int64{-1}}) {
    // Each list holds a valid 2 next to the bad K, so the single bad entry alone makes finalize
    // fail.
    ClusteringInput input({2, K}, description);
    EXPECT_EQ(inputCode([&] { input.finalize(); }), 88) << K;
    EXPECT_FALSE(input.isFinalized());
  }
  // Known classes that are all 0 give no cluster to learn.
  LearnInput learn(description, LabelDescription(20, std::vector<Int64>(20, 0)));
  EXPECT_EQ(inputCode([&] { learn.finalize(); }), 88);
}

TEST(DriverTest, EveryModelFailingIsRecordedThenReported) {
  const DataDescription description = mixtest::describe(faithfulRows(4));
  // With 4 samples and 6 clusters, both models fail. The run records each failure, then throws
  // code 9.
  ClusteringInput input({6}, description);  // more clusters than samples
  input.addModelName(2);
  input.finalize();
  ClusteringMain driver(&input);
  EXPECT_EQ(otherCode([&] { driver.run(3); }), 9);
  ASSERT_NE(driver.getOutput(), nullptr);
  EXPECT_EQ(driver.getOutput()->getNbModelOutput(), 2);
  for (Int64 i = 0; i < 2; ++i) {
    const auto* o = driver.getOutput()->getModelOutput(i);
    EXPECT_TRUE(o->hasError());
    EXPECT_TRUE(o->getCriterionOutput(BIC).hasError());
    // A failed criterion keeps the value 0.
    EXPECT_EQ(o->getCriterionOutput(BIC).getValue(), 0.0);
  }
  // Both models are kept even though both failed.
  EXPECT_EQ(driver.getModels().size(), 2u);
  EXPECT_FALSE(driver.getOutput()->anyModelWithoutError());
}

TEST(DriverTest, CriterionFailureStaysWithItsModel) {
  // An unknown criterion code is refused for each model; the run still scores BIC for all of them.
  const DataDescription description = mixtest::describe(faithfulRows(40));
  ClusteringInput input({2, 3}, description);
  // The unknown criterion goes in front of BIC, so it is evaluated first for each of the two
  // models.
  input.insertCriterion(UNKNOWN_CRITERION_NAME, 0);
  input.finalize();
  ClusteringMain driver(&input);
  driver.run(4);
  EXPECT_EQ(driver.getModels().size(), 2u);
  for (Int64 i = 0; i < 2; ++i) EXPECT_FALSE(driver.getOutput()->getModelOutput(i)->getCriterionOutput(BIC).hasError());

  // Cross-validation on samples without a class fails for that criterion only; BIC remains.
  std::vector<Int64> classes(40, 1);
  for (std::size_t i = 20; i < 40; ++i) classes[i] = 2;
  // Sample 3 has no class, so CV fails for the model while BIC still scores it.
  classes[3] = 0;
  const LabelDescription labels(40, classes);
  LearnInput learn(description, labels);
  learn.addCriterion(BIC);
  learn.finalize();
  LearnMain learnDriver(&learn);
  learnDriver.run(2);
  const auto* o = learnDriver.getOutput()->getModelOutput(0);
  EXPECT_FALSE(o->hasError());
  EXPECT_TRUE(o->getCriterionOutput(CV).hasError());
  EXPECT_FALSE(o->getCriterionOutput(BIC).hasError());
  // Learning made one model output, so index 1 is refused with 132.
  EXPECT_EQ(inputCode([&] { learnDriver.getOutput()->getModelOutput(1); }), 132);

  // A failure that is not a kernel exception is recorded on its criterion as code 11, not let out of the run.
  const CriterionOutput foreign =
      runCriterionRecordingError(BIC, [](CriterionOutput&) { throw std::runtime_error("matrix library"); });
  EXPECT_TRUE(foreign.hasError());
  EXPECT_TRUE(foreign.getError().isEqual(OtherException(11)));
  EXPECT_EQ(foreign.getValue(), 0.0);
}

TEST(DriverTest, ProgressAndEntropyFilesGoToTheWorkFolder) {
  WorkFolderGuard guard;
  TempFolder folder;
  const DataDescription description = mixtest::describe(faithfulRows(60));
  {
    // Everything run in this block writes into the temporary folder.
    setWorkFolder(folder.path());
    ClusteringInput input({2, 3, 4}, description);
    input.addModelName(2);
    input.finalize();
    ClusteringMain driver(&input);
    driver.run(5, 0, 0, 1);
    EXPECT_EQ(mixtest::readFile(folder.path() / "progress.json"),
              "{ \"Progress\" :  100, \"Estimated remaining time\" : 0 } ");
    // Three cluster counts times two models give six entropy files, numbered from 1.
    for (int i = 1; i <= 6; ++i) EXPECT_TRUE(std::filesystem::exists(folder.path() / ("entropy" + std::to_string(i) + ".txt")));
    const std::string entropy = mixtest::readFile(folder.path() / "entropy1.txt");
    EXPECT_EQ(std::count(entropy.begin(), entropy.end(), '\n'), 2);  // one line per variable
  }
  {
    // One model and one K: the algorithms report per iteration instead.
    ClusteringInput input({2}, description);
    input.finalize();
    ClusteringMain driver(&input);
    driver.run(5, 0, 0, 1);
    // A run with one model and one K leaves the shorter progress record, without a remaining-time
    // field.
    EXPECT_EQ(mixtest::readFile(folder.path() / "progress.json"), "{ \"Progress\" : 100 }");
  }
  {
    // Without a work folder nothing is written anywhere.
    setWorkFolder({});
    const auto cwd = std::filesystem::current_path();
    // Removes any leftover file first, so the absence checks below reflect this run only.
    std::filesystem::remove(cwd / "progress.json");
    ClusteringInput input({2}, description);
    input.finalize();
    ClusteringMain driver(&input);
    driver.run(5, 0, 0, 1);
    EXPECT_FALSE(std::filesystem::exists(cwd / "progress.json"));
    EXPECT_FALSE(std::filesystem::exists(cwd / "entropy1.txt"));
  }
}

TEST(OutputFilesTest, FiftyTwoFilesMatchTheGoldenSet) {
  const DataDescription description = mixtest::describe(faithfulRows(20));
  // Two cluster counts times two models give four outputs. Both K = 21 outputs fail, and sorting
  // by BIC moves them to the end.
  ClusteringInput input({2, 21}, description);  // 21 clusters cannot be drawn from 20 samples
  input.addModelName(2);
  input.addCriterion(ICL);
  input.addCriterion(NEC);
  input.getStrategy().setStrategyInitName(RANDOM);
  input.getStrategy().setNbTryInInit(5);
  input.finalize();
  ClusteringMain driver(&input);
  driver.run(3);
  driver.getOutput()->sortByCriterion(BIC);
  const auto writer = writeClusteringOutputFiles(&input, driver.getOutput(), &driver);
  TempFolder folder;
  {
    OutputFileSet files(writer.get(), folder.path().string());
    closeOutputFileStreams(files);
  }
  const auto golden = mixtest::fixture("golden");
  // When the variable is set, this run's files overwrite the golden ones first, so the comparisons
  // pass and the set is refreshed.
  const bool update = std::getenv("MIXKERNEL_UPDATE_GOLDEN") != nullptr;
  if (update) std::filesystem::create_directories(golden);
  for (Int64 i = 0; i < 52; ++i) {
    // Drops the first character of each stored file name before joining it to the folder.
    const std::string name = OutputFileSet::fileName(i).substr(1);
    const std::string text = mixtest::readFile(folder.path() / name);
    if (update) std::ofstream(golden / name) << text;
    EXPECT_EQ(text, mixtest::readFile(golden / name)) << name;
  }
  // The error files report what each model output holds.
  EXPECT_EQ(mixtest::readFile(folder.path() / "VeltoGMerrorModel.txt"),
            "No error\nNo error\nAll tries got errors\nAll tries got errors\n");
  EXPECT_EQ(mixtest::readFile(folder.path() / "VeltoGMerrorMixKernel.txt"), "No error\n");
  // The CV file is empty because CV was not among the criteria.
  EXPECT_TRUE(mixtest::readFile(folder.path() / "VeltoGMCVstandard.txt").empty());

  // A folder whose parent does not exist is refused with 55.
  EXPECT_EQ(inputCode([&] { OutputFileSet(writer.get(), (folder.path() / "missing" / "deeper").string()); }), 55);
}

TEST(OutputFilesTest, HexadecimalNumbersLeaveTheReportIntegersDecimal) {
  // Parameters written as bit patterns switch their stream to hexadecimal; the counts, model codes
  // and numbers of clusters of the next block must still read as decimal.
  const DataDescription description = mixtest::describe(faithfulRows(60));
  ClusteringInput input({2, 3}, description);
  input.finalize();
  ClusteringMain driver(&input);
  driver.run(3, 1);
  driver.getOutput()->sortByCriterion(BIC);
  const auto writer = writeClusteringOutputFiles(&input, driver.getOutput(), &driver);
  TempFolder folder;
  {
    OutputFileSet files(writer.get(), folder.path().string());
    closeOutputFileStreams(files);
  }
  // Resets the global number form so later reads and tests use decimal.
  hexNumericIO = 0;
  std::istringstream numeric(mixtest::readFile(folder.path() / "VeltoGMBICnumericStandard.txt"));
  std::vector<std::string> codes;
  for (std::string line; std::getline(numeric, line);)
    if (line == "21" || line == "15") codes.push_back(line);
  EXPECT_EQ(codes, (std::vector<std::string>{"21", "21"}));
  const std::string standard = mixtest::readFile(folder.path() / "VeltoGMBICstandard.txt");
  // Both cluster counts must appear in decimal in the text report.
  EXPECT_NE(standard.find("Number of Clusters : 2\n"), std::string::npos);
  EXPECT_NE(standard.find("Number of Clusters : 3\n"), std::string::npos);
}
