// Latent-class (binary) and heterogeneous models.
#include <cmath>

#include "MachineLearning/MixModel/Clustering/ClusteringMain.h"
#include "MachineLearning/MixModel/Kernel/Algo/Algo.h"
#include "MachineLearning/MixModel/Kernel/IO/OutputFiles.h"
#include "MachineLearning/MixModel/Kernel/Parameter/CompositeParameter.h"
#include "MachineLearning/MixModel/Utilities/KernelRandom.h"
#include "MachineLearning/MixModel/tests/TestSupport.h"

using namespace MixKernel;
using mixtest::inputCode;
using mixtest::otherCode;

namespace {

using Family = BinaryParameter::Family;

// A latent-class model with a known truth in one family, and samples drawn from it.
struct Truth {
  // Six variables with 1-based modalities; every centre value below lies within its variable's
  // modality count.
  std::vector<Int64> modalities{2, 3, 4, 3, 2, 4};
  std::vector<double> proportions{0.4, 0.6};
  std::vector<std::vector<Int64>> centres{{1, 2, 4, 1, 2, 3}, {2, 1, 1, 3, 1, 2}};
  // Probability of leaving the centre, per cluster and variable.
  std::vector<std::vector<double>> leave;
  Family family;

  explicit Truth(Family f) : family(f) {
    const std::size_t d = modalities.size();
    // Every family starts from 0.2 everywhere. Ek sets cluster 1 to 0.1. Ej gives both clusters
    // 0.05 + 0.04j, so j = 5 gives 0.25. The default case (Ekj, Ekjh) gives cluster 0 0.05 + 0.03j
    // and cluster 1 0.25 − 0.03j, so j = 5 gives 0.20 and 0.10.
    leave.assign(2, std::vector<double>(d, 0.2));
    for (std::size_t j = 0; j < d; ++j) {
      switch (family) {
        case Family::E: break;
        case Family::Ek: leave[1].assign(d, 0.1); break;
        case Family::Ej: leave[0][j] = leave[1][j] = 0.05 + 0.04 * static_cast<double>(j); break;
        default:
          leave[0][j] = 0.05 + 0.03 * static_cast<double>(j);
          leave[1][j] = 0.25 - 0.03 * static_cast<double>(j);
      }
    }
  }

  // Ekjh: off-centre modalities get unequal shares of the leaving probability.
  double share(std::size_t j, Int64 h, Int64 centre) const {
    const auto m = static_cast<double>(modalities[j]);
    // For Ekjh, each off-centre modality's share is proportional to its own value. For example, m
    // = 4 with centre 4 gives a total of 1 + 2 + 3 = 6, so h = 3 gets 0.5.
    if (family != Family::Ekjh) return 1.0 / (m - 1.0);
    double total = 0.0, mine = 0.0;
    for (Int64 g = 1; g <= modalities[j]; ++g) {
      if (g == centre) continue;
      total += static_cast<double>(g);
      if (g == h) mine = static_cast<double>(g);
    }
    return mine / total;
  }

  BinaryData draw(Int64 n) const {
    std::vector<std::vector<Int64>> rows;
    for (Int64 i = 0; i < n; ++i) {
      // The cluster is drawn first, then each variable stays at its centre with probability 1 −
      // leave[k][j].
      const std::size_t k = uniformRandom() < proportions[0] ? 0 : 1;
      std::vector<Int64> row;
      for (std::size_t j = 0; j < modalities.size(); ++j) {
        const Int64 a = centres[k][j];
        if (uniformRandom() >= leave[k][j]) {
          row.push_back(a);
          continue;
        }
        double u = uniformRandom(), cumulative = 0.0;
        // Fallback used when rounding leaves the cumulative shares just below u; it is always an
        // off-centre modality: m, or 1 when the centre is m.
        Int64 chosen = a == modalities[j] ? 1 : modalities[j];
        for (Int64 h = 1; h <= modalities[j]; ++h) {
          if (h == a) continue;
          cumulative += share(j, h, a);
          if (u < cumulative) {
            chosen = h;
            break;
          }
        }
        row.push_back(chosen);
      }
      rows.push_back(row);
    }
    return BinaryData(n, static_cast<Int64>(modalities.size()), modalities, rows);
  }
};

// Maps a family to its model code as an offset from 49.
ModelName codeOfFamily(Family family) { return 49 + static_cast<ModelName>(family); }

}  // namespace

TEST(BinaryParameterTest, EachFamilyRecoversItsLatentClassTruth) {
  for (Family family : {Family::E, Family::Ek, Family::Ej, Family::Ekj, Family::Ekjh}) {
    SCOPED_TRACE(modelNameToString(codeOfFamily(family)));
    const Truth truth(family);
    // Reseeding with the same value for each family makes every family draw its samples from the
    // same random stream.
    seedRandom(17);
    BinaryData data = truth.draw(4000);
    auto model = std::make_unique<Model>(ModelType(codeOfFamily(family), 2), 2, &data, nullptr);
    model->randomInit(10);
    model->setAlgoKind(EM);
    // Starts at −infinity so the first iteration's log-likelihood always passes the monotonicity
    // check.
    double previous = -INFINITY;
    for (int iteration = 0; iteration < 300; ++iteration) {
      model->expectationStep();
      model->maximizationStep();
      const double L = model->logLikelihood(true);
      // The scattering estimates are smoothed (1/m_j added to the counts, 1 to the cluster weight),
      // so the plain log-likelihood may only wobble at rounding size near the fixed point.
      EXPECT_GE(L, previous - 1e-8 * std::fabs(L)) << "iteration " << iteration;
      previous = L;
    }
    // The final E step makes the fitted parameter match the last M step before it is read.
    model->expectationStep();
    const auto* p = model->getParameter()->asBinary();
    ASSERT_NE(p, nullptr);
    // Match fitted clusters to the truth by the first centre.
    const std::size_t first = p->getTabCenter()[0] == truth.centres[0] ? 0 : 1;
    const double tolerance = 0.03;
    for (std::size_t k = 0; k < 2; ++k) {
      const std::size_t fitted = k == 0 ? first : 1 - first;
      EXPECT_EQ(p->getTabCenter()[fitted], truth.centres[k]);
      EXPECT_NEAR(p->getTabProportion()[fitted], truth.proportions[k], tolerance);
      for (std::size_t j = 0; j < truth.modalities.size(); ++j) {
        const Int64 a = truth.centres[k][j];
        // The test expects fullEntry at the centre modality to hold the leaving probability. For
        // Ekjh it also expects each off-centre entry to equal leave × share, e.g. cluster 0,
        // variable 2, h = 3: 0.11 × 3/6 = 0.055.
        EXPECT_NEAR(p->fullEntry(static_cast<Int64>(fitted), static_cast<Int64>(j), a), truth.leave[k][j], tolerance)
            << "cluster " << k << " variable " << j;
        if (family == Family::Ekjh) {
          for (Int64 h = 1; h <= truth.modalities[j]; ++h) {
            if (h == a) continue;
            EXPECT_NEAR(p->fullEntry(static_cast<Int64>(fitted), static_cast<Int64>(j), h),
                        truth.leave[k][j] * truth.share(j, h, a), tolerance);
          }
        }
      }
    }
  }
}

TEST(BinaryParameterTest, CountsTiesTextsAndRefusals) {
  const Truth truth(Family::Ekjh);
  seedRandom(3);
  BinaryData data = truth.draw(200);
  for (ModelName code = 44; code <= 53; ++code) {
    Model model(ModelType(code, 3), 3, &data, nullptr);
    // modalitySum is 2 + 3 + 4 + 3 + 2 + 4 = 18.
    const Int64 K = 3, d = 6, modalitySum = 18;
    // Codes 44 to 53 step through the five scattering counts twice, indexed by (code − 44) % 5.
    // Codes from 49 on add K − 1 free proportions, e.g. code 53: 3 × (18 − 6) + 2 = 38.
    const Int64 expected[] = {1, K, d, K * d, K * (modalitySum - d)};
    const Int64 base = expected[(code - 44) % 5];
    EXPECT_EQ(model.freeParameterCount(), code >= 49 ? base + K - 1 : base) << code;
  }
  // Every family writes a numeric text that reads back to the same parameter.
  for (ModelName code = 49; code <= 53; ++code) {
    // Each family is written and read back in both the decimal and the hex number format.
    for (std::int32_t hex : {0, 1}) {
      SCOPED_TRACE(modelNameToString(code) + (hex ? " hex" : " decimal"));
      const auto source = mixtest::fittedModel(ModelType(code, 2), 2, data, 5);
      Model target(ModelType(code, 2), 2, &data, nullptr);
      mixtest::textRoundTrip(*source->getParameter(), *target.getParameter(), hex);
      EXPECT_TRUE(target.getParameter()->asBinary()->isEqualWithScatter(*source->getParameter()));
    }
  }
  Model e(ModelType(49, 2), 2, &data, nullptr);
  Model ekjh(ModelType(53, 2), 2, &data, nullptr);
  // Copying between different families is refused with code 5, and an empty scattering table with
  // code 6.
  EXPECT_EQ(otherCode([&] { e.getParameter()->recopy(*ekjh.getParameter()); }), 5);
  EXPECT_EQ(otherCode([&] { e.getParameter()->asBinary()->setScatteringTable({}); }), 6);
  // Two samples of one variable that has a single modality; building a binary model on it fails
  // with input code 56.
  BinaryData single(2, 1, {1}, std::vector<std::vector<Int64>>{{1}, {1}});
  EXPECT_EQ(inputCode([&] { Model(ModelType(49, 2), 2, &single, nullptr); }), 56);
  // Binary models need qualitative data.
  GaussianData gaussian(2, 1, std::vector<std::vector<double>>{{1.0}, {2.0}});
  EXPECT_EQ(inputCode([&] { Model(ModelType(49, 2), 2, &gaussian, nullptr); }), 12);

  // Ties between modality counts go to the smaller modality.
  BinaryData tied(4, 1, {3}, std::vector<std::vector<Int64>>{{2}, {3}, {3}, {2}});
  const Label one(4, {1, 1, 1, 1});
  const Partition partition(&one, 1);
  Model model(ModelType(53, 1), 1, &tied, &partition);
  model.maximizationStep();
  EXPECT_EQ(model.getParameter()->asBinary()->getTabCenter()[0][0], 2);
}

TEST(BinaryParameterTest, ConversionBetweenFamiliesTakesTheMeanAtTheCentres) {
  const Truth truth(Family::Ekjh);
  seedRandom(9);
  BinaryData data = truth.draw(300);
  const auto source = mixtest::fittedModel(ModelType(53, 2), 2, data, 9);
  const auto* ekjh = source->getParameter()->asBinary();
  Model target(ModelType(49, 2), 2, &data, nullptr);
  target.getParameter()->initFromParameter(*ekjh);
  double sum = 0.0;
  for (Int64 k = 0; k < 2; ++k)
    for (Int64 j = 0; j < 6; ++j) sum += ekjh->fullEntry(k, j, ekjh->getTabCenter()[k][j]);
  // The E parameter's single scatter is expected to be the mean of the 2 × 6 = 12 Ekjh entries at
  // the centres.
  EXPECT_NEAR(target.getParameter()->asBinary()->getScatter()[0], sum / 12.0, 1e-15);
}

TEST(BinaryDriverTest, ClusteringQualitativeDataOverSeveralK) {
  const Truth truth(Family::Ekj);
  seedRandom(21);
  const BinaryData data = truth.draw(600);
  const DataDescription description(data);
  ClusteringInput input({1, 2, 3}, description);
  input.addModelName(49);
  input.addModelName(21);  // a Gaussian model does not fit qualitative data and is ignored
  input.addCriterion(ICL);
  input.addCriterion(NEC);
  input.finalize();
  ClusteringMain driver(&input);
  driver.run(8);
  // ICL and NEC are requested, but the outputs are ranked by BIC here.
  driver.getOutput()->sortByCriterion(BIC);
  // The test expects six outputs: three cluster counts for each of two binary models. The Ekjh
  // fits appear although only code 49 was added here.
  EXPECT_EQ(driver.getOutput()->getNbModelOutput(), 6);
  // Among the fits of the default model, two clusters (the truth) score best.
  std::vector<Int64> ekjhOrder;
  for (Int64 i = 0; i < 6; ++i) {
    const auto* o = driver.getOutput()->getModelOutput(i);
    EXPECT_FALSE(o->hasError());
    if (o->getModelType().getModelName() == Binary_pk_Ekjh) ekjhOrder.push_back(o->getNbCluster());
  }
  // BIC ranks K = 2 first, then K = 3, then K = 1.
  EXPECT_EQ(ekjhOrder, (std::vector<Int64>{2, 3, 1}));
}

TEST(HeterogeneousTest, BirthweightFileThroughTheClusteringDriver) {
  ColumnList columns;
  // Columns 0 to 4 are qualitative with these modality counts; columns 5 to 7 are quantitative.
  const Int64 modalities[] = {2, 3, 2, 2, 2};
  for (Int64 j = 0; j < 5; ++j) columns.push_back(std::make_unique<QualitativeColumnDescription>(j, modalities[j]));
  for (Int64 j = 5; j < 8; ++j) columns.push_back(std::make_unique<QuantitativeColumnDescription>(j));
  const DataDescription description(189, 8, columns, 0, mixtest::fixture("birthwt.dat").string());
  ASSERT_EQ(description.getDataType(), HeterogeneousData);
  // The quantitative part keeps only the three quantitative columns, so its index 2 is file column
  // 7.
  EXPECT_EQ(description.getData()->asGaussian()->row(0)[2], 2523.0);

  ClusteringInput input({1, 2, 3}, description);
  input.addModelName(54);  // Heterogeneous_pk_E_L_B
  input.addModelName(70);  // Heterogeneous_pk_Ekjh_L_B
  input.addModelName(21);  // Gaussian: ignored on heterogeneous data
  input.finalize();
  ClusteringMain driver(&input);
  driver.run(13);
  ASSERT_TRUE(driver.getOutput()->anyModelWithoutError());
  driver.getOutput()->sortByCriterion(BIC);
  // Nine outputs means three models for each of three cluster counts, with the Gaussian code
  // dropped.
  EXPECT_EQ(driver.getOutput()->getNbModelOutput(), 9);

  // Free parameters: the two parts' counts, the proportions counted once.
  const auto* best = driver.getOutput()->getModelOutput(0);
  const auto* composite = dynamic_cast<const CompositeParameter*>(best->getParameterDescription()->getParameter());
  ASSERT_NE(composite, nullptr);
  auto* mutableComposite = const_cast<CompositeParameter*>(composite);
  const Int64 K = best->getNbCluster();
  // Each part counts its own K − 1 proportions, so one copy is subtracted.
  EXPECT_EQ(composite->getFreeParameter(), mutableComposite->asBinary()->getFreeParameter() +
                                               mutableComposite->asGaussian()->getFreeParameter() - (K - 1));

  mixtest::TempFolder folder;
  const auto writer = writeClusteringOutputFiles(&input, driver.getOutput(), &driver);
  {
    OutputFileSet files(writer.get(), folder.path().string());
    closeOutputFileStreams(files);
  }
  const std::string standard = mixtest::readFile(folder.path() / "VeltoGMBICstandard.txt");
  EXPECT_NE(standard.find("Center : "), std::string::npos);
  EXPECT_NE(standard.find("Covariance matrix : "), std::string::npos);
  EXPECT_EQ(std::count(standard.begin(), standard.end(), '\n') > 50, true);
  const std::string labels = mixtest::readFile(folder.path() / "VeltoGMBIClabel.txt");
  EXPECT_GE(std::count(labels.begin(), labels.end(), '\n'), 189);
}

TEST(HeterogeneousTest, CompositeParameterForwardsToItsParts) {
  BinaryData binary(6, 1, {2}, std::vector<std::vector<Int64>>{{1}, {1}, {2}, {2}, {1}, {2}});
  GaussianData gaussian(6, 1, std::vector<std::vector<double>>{{0.0}, {0.5}, {3.0}, {3.4}, {0.2}, {3.1}});
  CompositeData data(std::make_unique<GaussianData>(gaussian), std::make_unique<BinaryData>(binary));
  const Label labels(6, {1, 1, 2, 2, 1, 2});
  const Partition partition(&labels, 2);
  for (ModelName code : {54, 74}) {
    Model model(ModelType(code, 2), 2, &data, &partition);
    model.maximizationStep();
    auto* p = model.getParameter();
    for (Int64 k = 0; k < 2; ++k)
      EXPECT_DOUBLE_EQ(p->getPdf(data.getSample(0), k),
                       p->asGaussian()->getPdf(data.getSample(0), k) * p->asBinary()->getPdf(data.getSample(0), k));
    EXPECT_DOUBLE_EQ(p->getLogLikelihoodOne(), p->asBinary()->getLogLikelihoodOne() + p->asGaussian()->getLogLikelihoodOne());
    if (code == 74) {
      // For code 74 the test expects equal, fixed proportions, so the composite's free count is
      // the Gaussian part's plus 1.
      EXPECT_EQ(p->getTabProportion(), (std::vector<double>{0.5, 0.5}));
      EXPECT_EQ(p->getFreeParameter(), 1 + p->asGaussian()->getFreeParameter());
    }
    const auto copy = p->clone();
    EXPECT_TRUE(copy->isEqual(*p));
    Int64 count = 0;
    std::vector<bool> flags;
    // Building a composite parameter from a partition is refused with code 7.
    EXPECT_EQ(otherCode([&] { copy->initFromPartition(count, flags, partition); }), 7);
  }
  Model model(ModelType(54, 2), 2, &data, &partition);
  // A Gaussian model type cannot form a composite parameter (code 125).
  EXPECT_EQ(inputCode([&] { CompositeParameter(&model, ModelType(21, 2), {2}); }), 125);
}
