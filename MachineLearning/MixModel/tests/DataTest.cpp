// Data sets, data files, descriptions, labels, partitions and probabilities.
#include <clocale>
#include <cstring>

#include "MachineLearning/MixModel/Kernel/IO/Label.h"
#include "MachineLearning/MixModel/tests/TestSupport.h"

using namespace MixKernel;
using mixtest::codeOf;
using mixtest::inputCode;
using mixtest::otherCode;
using mixtest::TempFolder;

namespace {

// 'q' makes a quantitative column, 'b' a qualitative one with 3 modalities, 'w' a weight column,
// and any other letter an unused column.
ColumnList columns(const std::string& kinds) {
  ColumnList list;
  for (std::size_t i = 0; i < kinds.size(); ++i) {
    const auto index = static_cast<Int64>(i);
    switch (kinds[i]) {
      case 'q': list.push_back(std::make_unique<QuantitativeColumnDescription>(index)); break;
      case 'b': list.push_back(std::make_unique<QualitativeColumnDescription>(index, 3)); break;
      case 'w': list.push_back(std::make_unique<WeightColumnDescription>(index)); break;
      default: list.push_back(std::make_unique<UnusedColumnDescription>(index)); break;
    }
  }
  return list;
}

DataDescription fromFile(const std::filesystem::path& file, Int64 rows, const std::string& kinds) {
  // The number of columns is the length of kinds.
  return DataDescription(rows, static_cast<Int64>(kinds.size()), columns(kinds), 0, file.string());
}

}  // namespace

TEST(DataFileTest, ReadsWithTheFirstSeparatorAndSkipsEmptyFields) {
  TempFolder folder;
  // The double space between fields forms an empty field that is skipped; -3e2 is read in
  // scientific notation as −300.
  const auto blanks = folder.write("blank.dat", "1.5  2\n-3e2 4.25\n");
  const DataDescription a = fromFile(blanks, 2, "qq");
  const GaussianData* data = a.getData()->asGaussian();
  EXPECT_EQ(data->row(1)[0], -300.0);
  EXPECT_EQ(data->row(1)[1], 4.25);
  // The first separator found is the comma, so "x y" is one field, and it falls in an unused
  // column.
  const auto commas = folder.write("comma.dat", "1,x y,2\n3,z,4\n");
  const DataDescription b = fromFile(commas, 2, "quq");
  EXPECT_EQ(b.getData()->asGaussian()->row(1)[1], 4.0);
  const auto single = folder.write("single.dat", "7\n8\n");
  EXPECT_EQ(fromFile(single, 2, "q").getData()->asGaussian()->row(1)[0], 8.0);
}

TEST(DataFileTest, WeightColumnAndWeightTotalCheck) {
  TempFolder folder;
  const auto good = folder.write("w.dat", "1\t0.5\n2\t1.5\n");
  const DataDescription a = fromFile(good, 2, "qw");
  // 0.5 + 1.5 = 2 equals the row count and is accepted; in the next file 0.5 + 1.0 = 1.5 is
  // refused with code 65.
  EXPECT_EQ(a.getData()->getWeightTotal(), 2.0);
  EXPECT_TRUE(a.verifyData());
  const auto bad = folder.write("w2.dat", "1\t0.5\n2\t1.0\n");
  const DataDescription b = fromFile(bad, 2, "qw");
  EXPECT_EQ(inputCode([&] { b.verifyData(); }), 65);
}

TEST(DataFileTest, BadInputIsRefusedWithItsCode) {
  TempFolder folder;
  const struct {
    const char* text;
    const char* kinds;
    Int64 rows;
    std::int32_t code;
  } cases[] = {
      {"1 2\n3 abc\n", "qq", 2, 78},    // malformed number, not read as 0
      {"1 2\n3 4x\n", "qq", 2, 78},     // trailing garbage
      {"1 2\n3\n", "qq", 2, 59},        // short line
      {"1 2\n", "qq", 2, 59},           // short file
      {"1 2\n0 3\n", "bb", 2, 80},      // modality 0
      {"1 2\n4 3\n", "bb", 2, 80},      // above the modality count
      {"1 2\n1 two\n", "bb", 2, 78},    // not an integer
      {"1 2\n3 4\n", "uw", 2, 128},     // neither kind of variable
      {"1 2 3\n3 4 5\n", "qww", 2, 127},
  };
  // The same file name is rewritten for each case, so each description reads only its own text.
  for (const auto& c : cases) {
    const auto file = folder.write("bad.dat", c.text);
    EXPECT_EQ(inputCode([&] { fromFile(file, c.rows, c.kinds); }), c.code) << c.text;
  }
  // A missing file gives code 28; two column descriptions against a declared three columns give
  // code 130.
  EXPECT_EQ(inputCode([&] { fromFile(folder.path() / "missing.dat", 2, "qq"); }), 28);
  EXPECT_EQ(inputCode([&] { DataDescription(2, 3, columns("qq"), 0, "x"); }), 130);
}

TEST(DataFileTest, NonFiniteValuesAndUnusableWeightsAreRefused) {
  TempFolder folder;
  const struct {
    const char* text;
    const char* kinds;
    std::int32_t code;
  } cases[] = {
      {"1 2\n3 nan\n", "qq", 78},      // NaN would poison every mean and likelihood
      {"1 2\n3 inf\n", "qq", 78},
      {"1 2\n3 -infinity\n", "qq", 78},
      {"1 2\n3 1e999\n", "qq", 78},    // overflows to infinity
      {"1 1\n2 nan\n", "qw", 78},      // weights too
      {"1 1\n2 -1\n", "qw", 78},       // a negative weight
      {"1 1\n2 nan\n", "bw", 78},
  };
  for (const auto& c : cases) {
    const auto file = folder.write("bad.dat", c.text);
    EXPECT_EQ(inputCode([&] { fromFile(file, 2, c.kinds); }), c.code) << c.text;
  }
  // A weight of 0 stays allowed: the sample simply does not count.
  const auto zero = folder.write("zero.dat", "1 1\n2 0\n");
  // The weights 1 and 0 sum to 1.0.
  EXPECT_EQ(fromFile(zero, 2, "qw").getData()->getWeightTotal(), 1.0);
  // A negative sample count is refused, not turned into a huge allocation.
  const auto good = folder.write("good.dat", "1 2\n3 4\n");
  // A sample count of −1 is refused with input code 2 before any row is read.
  EXPECT_EQ(inputCode([&] { fromFile(good, -1, "qq"); }), 2);
}

TEST(DataFileTest, ReadingLeavesTheProcessLocaleAlone) {
  // The locale name is copied into a string because a later setlocale call may overwrite the
  // returned buffer.
  const std::string before = std::setlocale(LC_NUMERIC, nullptr);
  TempFolder folder;
  const auto file = folder.write("l.dat", "1.25 2\n3 4\n");
  const DataDescription d = fromFile(file, 2, "qq");
  EXPECT_EQ(d.getData()->asGaussian()->row(0)[0], 1.25);
  EXPECT_EQ(std::string(std::setlocale(LC_NUMERIC, nullptr)), before);
}

TEST(DataFileTest, HeterogeneousFileSplitsIntoBothParts) {
  TempFolder folder;
  const auto file = folder.write("h.dat", "1 0.5 3 9\n2 1.5 1 9\n");
  // Qualitative columns 0 and 2, quantitative column 1 and weight column 3; the problem dimension
  // of 3 leaves out the weight column.
  const DataDescription d = fromFile(file, 2, "bqbw");
  EXPECT_EQ(d.getDataType(), HeterogeneousData);
  EXPECT_EQ(d.getPbDimension(), 3);
  Data* data = d.getData();
  EXPECT_EQ(data->asBinary()->getNbModality(), (std::vector<Int64>{3, 3}));
  EXPECT_EQ(data->asBinary()->row(0)[1], 3);
  EXPECT_EQ(data->asGaussian()->row(1)[0], 1.5);
  // The weight column's 9s are not used, so the two samples total 2.0.
  EXPECT_EQ(data->getWeightTotal(), 2.0);  // weights of heterogeneous data stay the default ones
  auto copy = data->clone();
  EXPECT_EQ(copy->getSample(1)->asBinary()->getTabValue()[0], 2);
}

TEST(DataFileTest, BinaryArraysOutsideTheModalitiesAreRefused) {
  // The callers' arrays are checked like the files: the binary parameters index their tables by value.
  const std::vector<Int64> modalities{2, 3};
  // Value 0, or a value above its variable's modality count, is refused with code 80; the
  // raw-pointer constructor below gets the same check.
  EXPECT_EQ(inputCode([&] { BinaryData(2, 2, modalities, std::vector<std::vector<Int64>>{{1, 3}, {0, 1}}); }), 80);
  EXPECT_EQ(inputCode([&] { BinaryData(2, 2, modalities, std::vector<std::vector<Int64>>{{1, 4}, {2, 1}}); }), 80);
  const Int64 first[] = {3, 1};
  const Int64 second[] = {1, 1};
  const Int64* rows[] = {first, second};
  EXPECT_EQ(inputCode([&] { BinaryData(2, 2, modalities, rows); }), 80);
  // A modality list shorter than the dimension is refused with the other code 6.
  EXPECT_EQ(otherCode([&] { BinaryData(2, 2, {2}, std::vector<std::vector<Int64>>{{1, 1}, {2, 1}}); }), 6);
  EXPECT_NO_THROW(BinaryData(2, 2, modalities, std::vector<std::vector<Int64>>{{2, 3}, {1, 1}}));
}

TEST(DataDescriptionTest, DescriptionsFromDataObjects) {
  GaussianData g(2, 3, std::vector<std::vector<double>>{{1, 2, 3}, {4, 5, 6}});
  const DataDescription dg(g);
  EXPECT_EQ(dg.getAllColumnDescription().size(), 3u);
  EXPECT_EQ(dg.getDataType(), QuantitativeData);
  EXPECT_EQ(dg.getPbDimension(), 3);
  EXPECT_EQ(dg.getColumnDescription(0)->editType(), "Quantitative");
  BinaryData b(2, 2, {2, 4}, std::vector<std::vector<Int64>>{{1, 4}, {2, 1}});
  const DataDescription db(b);
  EXPECT_EQ(db.getDataType(), QualitativeData);
  EXPECT_EQ(db.getColumnDescription(1)->editType(), "Qualitative");
  EXPECT_EQ(static_cast<const QualitativeColumnDescription*>(db.getColumnDescription(1))->getNbFactor(), 4);
  CompositeData c(std::make_unique<GaussianData>(g), std::make_unique<BinaryData>(b));
  const DataDescription dc(c);
  EXPECT_EQ(dc.getDataType(), HeterogeneousData);
  // In the composite description the two qualitative columns come first (0, 1) and the three
  // quantitative ones follow (2 to 4).
  EXPECT_EQ(dc.getColumnDescription(0)->editType(), "Qualitative");
  EXPECT_EQ(dc.getColumnDescription(4)->editType(), "Quantitative");
  DataDescription assigned;
  assigned = dc;
  EXPECT_EQ(assigned.getData()->asGaussian()->row(1)[2], 6.0);
  EXPECT_EQ(WeightColumnDescription(0).editType(), "Weight");
  EXPECT_EQ(UnusedColumnDescription(0).editType(), "Unused");
}

TEST(LabelTest, LabelDescriptionCountsClustersByTheLargestLabel) {
  const LabelDescription unlabelled(4, {3, 1, 3, 0});
  // The cluster count is the largest label; label 0 still counts as a sample.
  EXPECT_EQ(unlabelled.getNbCluster(), 3);
  EXPECT_EQ(unlabelled.getLabel()->getLabels(), (std::vector<Int64>{3, 1, 3, 0}));
  EXPECT_EQ(LabelDescription(3, {1, 2, 4}).getNbCluster(), 4);
  // A label list whose length differs from the sample count gives code 81.
  EXPECT_EQ(inputCode([] { LabelDescription(3, {1, 2}); }), 81);
}

TEST(LabelTest, ErrorRateAndTableIgnoreSamplesWithoutReference) {
  const Label labels(4, {2, 1, 2, 3});
  // The fourth sample has reference 0 and is skipped. Of the other three, only sample 2 (label 1
  // against reference 2) differs, so the error rate is 1/3.
  EXPECT_DOUBLE_EQ(labels.getErrorRate({2, 2, 2, 0}), 1.0 / 3.0);
  const auto table = labels.getClassificationTable({2, 2, 2, 0}, 3);
  // The first index is the sample's label minus one and the second its reference minus one; e.g.
  // table[0][1] counts label 1 against reference 2.
  EXPECT_EQ(table[1][1], 2);
  EXPECT_EQ(table[0][1], 1);
  EXPECT_EQ(table[2][2], 0);
  EXPECT_EQ(inputCode([&] { labels.getErrorRate({2, 2, 2}); }), 81);
  EXPECT_EQ(inputCode([&] { labels.getClassificationTable({2, 2, 2}, 3); }), 81);
  // Labels given for more samples than the label claims are not read past the reference list.
  const Label longer(3, {1, 2, 3, 1});
  EXPECT_EQ(inputCode([&] { longer.getErrorRate({1, 2, 3}); }), 81);
  EXPECT_EQ(inputCode([&] { longer.getClassificationTable({1, 2, 3}, 3); }), 81);
  std::ostringstream out;
  labels.write(out);
  EXPECT_EQ(out.str(), "2\n1\n2\n3\n");
}

TEST(LabelTest, PartitionFromLabels) {
  const Label labels(3, {1, 0, 3});
  const Partition p(&labels, 3);
  // A label of 0 gives an all-zero row; every other label k sets column k − 1.
  EXPECT_EQ(p.getTabValue(), (std::vector<std::vector<Int64>>{{1, 0, 0}, {0, 0, 0}, {0, 0, 1}}));
  const Label bad(1, {4});
  // Label 4 exceeds the three clusters and is refused with code 83.
  EXPECT_EQ(inputCode([&] { Partition(&bad, 3); }), 83);
}
