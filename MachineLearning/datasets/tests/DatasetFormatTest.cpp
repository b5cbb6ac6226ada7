/*
 * Tests reading and writing the dataset text format, and the statistics, fold, shuffle and
 * resampling methods of InstancesDataset. Damaged input is also fed to the readers to check that
 * they never crash. Every test runs on AlertFixture, whose alerts object records each alert as one
 * line: title and message joined by " | ". This lets a test check both the result and the exact
 * alerts raised.
 */
#include <cmath>
#include <cstdlib>

#include "MachineLearning/base/KeyedArchive.h"
#include "MachineLearning/datasets/Stats.h"
#include "TestSupport.h"
#include "platform/core/Random.h"

using namespace velto;
using namespace velto::testing;

namespace {

using OwnFormat = AlertFixture;

// Parses a fixture file with fromString; an empty optional means the text was refused, and the
// reason is in the recorded alerts.
std::optional<InstancesDataset> readFixture(const std::string& name) {
  return InstancesDataset::fromString(readFile(fixture(name)));
}

TEST_F(OwnFormat, MixedFixtureReadsEveryKindOfValue) {
  auto d = readFixture("mixed.velto");
  // The alert lines are printed on failure, so a refused fixture shows why.
  ASSERT_TRUE(d) << ::testing::PrintToString(alerts->lines());
  EXPECT_EQ(alerts->count(), 0u) << ::testing::PrintToString(alerts->lines());
  EXPECT_EQ(d->relationName(), "stock picks");
  // A dataset read from text starts with no class attribute, reported as -1.
  EXPECT_EQ(d->classIndex(), -1);
  ASSERT_EQ(d->numAttributes(), 6);
  // Attribute names and labels may contain blanks, as "trend name" and "down hard" show.
  EXPECT_EQ(d->attributeIndex(1)->name(), "trend name");
  EXPECT_EQ(d->attributeIndex(1)->enumerateValues(), (std::vector<std::string>{"up", "down hard", "flat"}));
  EXPECT_TRUE(d->attributeIndex(3)->isDate());
  EXPECT_EQ(d->attributeIndex(4)->type(), AttributeProperties::NUMERIC);
  ASSERT_TRUE(d->attributeIndex(5)->isRelationValued());
  EXPECT_EQ(d->attributeIndex(5)->relation()->numAttributes(), 2);
  ASSERT_EQ(d->numInstances(), 4);

  const Instance& r0 = d->instance(0);
  EXPECT_EQ(r0.valueIndex(0), 1.5);
  EXPECT_EQ(r0.stringValueIndex(2), "first note");
  EXPECT_EQ(r0.stringValueIndex(3), "2024-01-02");
  // Attribute 5 is relation-valued: each row holds a small dataset of its own, here two rows of
  // two attributes.
  auto bag = r0.relationalValueIndex(5);
  ASSERT_TRUE(bag);
  EXPECT_EQ(bag->numInstances(), 2);
  EXPECT_EQ(bag->instance(1).stringValueIndex(1), "b");

  const Instance& r1 = d->instance(1);
  EXPECT_TRUE(r1.isMissing(0));
  EXPECT_EQ(r1.stringValueIndex(1), "down hard");
  // A quoted value keeps its comma instead of being split into two fields.
  EXPECT_EQ(r1.stringValueIndex(2), "second, with comma");
  EXPECT_TRUE(r1.isMissing(4));  // "." is a missing number
  EXPECT_TRUE(r1.relationalValueIndex(5)->instance(0).isMissing(1));

  const Instance& r2 = d->instance(2);
  EXPECT_EQ(r2.valueIndex(0), -2000);
  EXPECT_TRUE(r2.isMissing(3));
  // A row may carry its own weight; a row without one weighs 1.
  EXPECT_EQ(r2.weight(), 0.5);
  EXPECT_EQ(r2.relationalValueIndex(5)->numInstances(), 0);

  const Instance& r3 = d->instance(3);
  // Both kinds of quote survive inside a value.
  EXPECT_EQ(r3.stringValueIndex(2), "O'Brien said \"hi\"");
  EXPECT_EQ(r3.weight(), 2);
}

// Sparse rows list only some columns; the unlisted ones take a default that depends on the column
// type.
TEST_F(OwnFormat, SparseRowsAndZeroRows) {
  auto d = readFixture("sparse.velto");
  ASSERT_TRUE(d) << ::testing::PrintToString(alerts->lines());
  ASSERT_EQ(d->numInstances(), 3);
  EXPECT_EQ(d->instance(0).toDoubleArray()[0], 1.5);
  EXPECT_EQ(d->instance(0).toDoubleArray()[2], 3);
  EXPECT_EQ(d->instance(0).toDoubleArray()[1], 0);  // unlisted: the first label
  EXPECT_TRUE(d->instance(0).isMissing(3));         // unlisted string: missing
  EXPECT_EQ(d->instance(1).stringValueIndex(1), "y");
  EXPECT_EQ(d->instance(1).stringValueIndex(3), "text here");
  EXPECT_EQ(d->instance(1).weight(), 0.25);

  // A header with no data rows still reads as a dataset, with its one attribute and zero rows.
  auto none = readFixture("empty-rows.velto");
  ASSERT_TRUE(none);
  EXPECT_EQ(none->numInstances(), 0);
  EXPECT_EQ(none->numAttributes(), 1);
}

// Checks that the writer's output reads back equal, and that writing again gives the same text.
// The datasets are the mixed fixture, the small dataset, awkward names and values, and a dataset
// with no rows.
TEST_F(OwnFormat, WrittenTextReadsBackIdentically) {
  auto mixed = readFixture("mixed.velto");
  ASSERT_TRUE(mixed);
  auto stocks = smallDataset();
  // Awkward names and values: separators, quotes, backslashes, escapes, "?", ".", empty texts.
  auto odd = InstancesDataset::withHeader(
      "rel;name|x", {AttributeProperties::nominal("a b", {"?", ".", "x,y", "it's", "'q'", "50%", "{b}", "~", "nnn"}),
                     AttributeProperties::string("s\\t"), AttributeProperties::numeric("n")});
  const char* strings[] = {"", "line1\nline2\ttab", "back\\slash \"dq\" 'sq'", "semi;colon|bar", "?", "."};
  // Nine rows: row i takes label i of the nine and string i % 6, so each of the six strings
  // appears. The number is i * 1e6 + 0.5, so row 8 holds 8000000.5 before it is set missing.
  for (int i = 0; i < 9; ++i) {
    // Only row 3 has weight 0.25, so a written weight is read back as well; the 0 in the string
    // column is replaced on the next line.
    Instance row(i == 3 ? 0.25 : 1.0, {static_cast<double>(i), 0, i * 1e6 + 0.5});
    odd.add(row);
    odd.instance(i).setValueIndex(1, strings[i % 6]);
  }
  odd.instance(8).setMissing(2);
  auto emptyRows = InstancesDataset::withHeader("empty", {AttributeProperties::numeric("x")});

  for (const InstancesDataset* d : {&*mixed, &stocks, &odd, &emptyRows}) {
    const std::string text = d->toString();
    auto back = InstancesDataset::fromString(text);
    ASSERT_TRUE(back) << text << ::testing::PrintToString(alerts->lines());
    // sameDataset compares content, while the text comparison after it checks that reading and
    // then writing gives the same bytes.
    EXPECT_TRUE(sameDataset(*d, *back)) << text;
    EXPECT_EQ(back->toString(), text);
  }
  // No alert may appear during any of the four round trips.
  EXPECT_EQ(alerts->count(), 0u) << ::testing::PrintToString(alerts->lines());
}

TEST_F(OwnFormat, LineBreakCharactersInTextsReadBackAsWritten) {
  // Carriage returns, vertical tabs and form feeds before a line feed stay
  // what they were (not an extra line feed).
  auto d = InstancesDataset::withHeader(
      "t", {AttributeProperties::string("s"), AttributeProperties::nominal("n", {"cr\rlf\n", "v\vf\f\n"})});
  // Row i gets label i % 2, so both labels, each holding line-break characters, are written and
  // read back.
  const std::vector<std::string> texts = {"windows\r\nline", "old mac\rline", "tab\v\f\nend", "\r\n"};
  for (std::size_t i = 0; i < texts.size(); ++i) {
    d.add(Instance(1.0, {0, static_cast<double>(i % 2)}));
    d.instance(static_cast<std::int64_t>(i)).setValueIndex(0, texts[i]);
  }
  auto back = InstancesDataset::fromString(d.toString());
  ASSERT_TRUE(back) << ::testing::PrintToString(alerts->lines());
  for (std::size_t i = 0; i < texts.size(); ++i)
    EXPECT_EQ(*back->instance(static_cast<std::int64_t>(i)).stringValueIndex(0), texts[i]) << i;
  EXPECT_EQ(back->attributeIndex(1)->enumerateValues(), d.attributeIndex(1)->enumerateValues());
}

TEST_F(OwnFormat, WriterLayout) {
  auto d = InstancesDataset::withHeader("stocks", {AttributeProperties::numeric("price")});
  d.add(Instance(1.0, {1.5}));
  // Sections are separated by blank lines, and no line break follows the last row.
  EXPECT_EQ(d.toString(), "@dataset stocks\n\n@variable price numeric\n\n@data\n1.5");
  auto bag = InstancesDataset::withHeader("b", {AttributeProperties::numeric("x")});
  auto rel = AttributeProperties::relational("bag", std::make_shared<InstancesDataset>(bag));
  // A relational attribute lists its inner attributes and closes with @end and its own name.
  EXPECT_EQ(rel->toString(), "@variable bag relational\n@variable x numeric\n@end bag");
  auto nom = AttributeProperties::nominal("my trend", {"going up", "down"});
  // Names and labels containing blanks are quoted; a plain label such as down is not.
  EXPECT_EQ(nom->toString(), "@variable \"my trend\" {\"going up\",down}");
}

// Each malformed text must be refused and must raise exactly one alert, with the given title and
// message.
TEST_F(OwnFormat, MalformedInputsAreRefusedWithAlerts) {
  const std::string head = "@dataset t\n@variable a numeric\n@variable b {x,y}\n@data\n";
  struct Case {
    std::string text;
    std::string alert;
  };
  // The cases run from an empty text, through header errors, to row errors after head, which
  // declares a number column a and a column b with labels x and y.
  const std::vector<Case> cases = {
      {"", "Error in the Input Dataset | Premature End of File"},
      {"hello world\n", "File may be empty or ill-formatted | Please make sure the Dataset/File is available and in the right format"},
      {"@dataset\n", "Error in the Input Dataset | A relation name is expected after @dataset"},
      {"@dataset \"open\n", "Error in the Input Dataset | Unclosed quote in the relation name"},
      {"@dataset t\n@data\n1\n", "Error in the Input Dataset | keyword @data not expected before variables definition."},
      {"@dataset t\n@attribute a numeric\n@data\n", "Error in the Input Dataset | keyword @variable  expected"},
      {"@dataset t\n@variable a numeric\n", "Error in the Input Dataset | Premature End of File"},
      {"@dataset t\n@variable a banana\n@data\n", "Error in the Input Dataset | No valid Variable type or invalid enumeration"},
      {"@dataset t\n@variable\n@data\n", "Error in the Input Dataset | A variable name is expected after @variable"},
      {"@dataset t\n@variable a {x,y\n@data\n", "Error in the Input Dataset | } expected at the end of enumeration"},
      {"@dataset t\n@variable a {x,y,x}\n@data\n",
       "Nominal Attribute Error | A nominal attribute ( a ) cannot have duplicate labels ( x ). Check dataset format"},
      {"@dataset t\n@variable d date\n@data\n",
       "Error in the Input Dataset | Please make sure the Dataset/File is available and in the right format- Check the date variables"},
      {"@dataset t\n@variable r relational\n@variable x numeric\n@end q\n@data\n",
       "Error in the Input Dataset |  declaration of subrelation r  must be terminated by @end "},
      {"@dataset t\n@variable r relational\n@variable x numeric\n", "Error in the Input Dataset | Premature End of File"},
      {head + "1\n", "Error in the data | wrong number of values. Read 1, expected 2"},
      {head + "1,x,y\n", "Error in the data | wrong number of values. Read 3, expected 2"},
      {head + "abc,x\n", "Error in the data | A number is expected in column 1, not \"abc\""},
      {head + "12abc,x\n", "Error in the data | A number is expected in column 1, not \"12abc\""},
      {head + "1,z\n", "Error in the data | nominal value not declared in header"},
      {head + "1,x,{,2\n", "Error in the data | Misconfigured weight with {, but not } or vice versa"},
      {head + "1,x,}\n", "Error in the data | Misconfigured weight with {, but not } or vice versa"},
      {head + "1,x,{,heavy}\n", "Error in the data | The weight \"heavy\" is not a number"},
      {head + "1,\"x\n", "Error in the data | A quoted value is not closed"},
      {head + "{1 x, 0 2}\n", "Error in the data | indices have to be ordered"},
      {head + "{5 1}\n", "Error in the data | index out of bounds"},
      {head + "{a 1}\n", "Error in the data | not a valid value"},
      {head + "{0 1\n", "Error in the Input Dataset | premature end of line!"},
      {"@dataset t\n@variable d date yyyy-MM-dd\n@data\n2024-13-45\n",
       "Format error | Unparseable date: \"2024-13-45\" (expected the pattern yyyy-MM-dd). Check the dataset Format"},
  };
  // Alerts are cleared for each case, so each case sees only its own alert.
  for (const auto& c : cases) {
    alerts->clear();
    auto d = InstancesDataset::fromString(c.text);
    EXPECT_FALSE(d) << c.text;
    EXPECT_EQ(alerts->lines(), std::vector<std::string>{c.alert}) << c.text;
  }
  // Empty fields are missing values, not skipped.
  alerts->clear();
  // Three numeric columns, with empty fields at the start, at the end and between two commas.
  auto d = InstancesDataset::fromString("@dataset t\n@variable a numeric\n@variable b numeric\n@variable c numeric\n@data\n1,,3\n,2,\n");
  ASSERT_TRUE(d);
  // Missing values are written back as "?".
  EXPECT_EQ(d->instance(0).toString(), "1,?,3");
  EXPECT_EQ(d->instance(1).toString(), "?,2,?");
  EXPECT_EQ(alerts->count(), 0u);
}

// Names, labels and values are UTF-8 and must come back byte for byte.
TEST_F(OwnFormat, UnicodeTextSurvives) {
  auto d = InstancesDataset::fromString(
      "@dataset café\n@variable naïve {été,hiver}\n@variable s string\n@data\nété,\"日本語 テキスト\"\n");
  ASSERT_TRUE(d) << ::testing::PrintToString(alerts->lines());
  EXPECT_EQ(d->relationName(), "café");
  EXPECT_EQ(d->instance(0).stringValueIndex(0), "été");
  EXPECT_EQ(d->instance(0).stringValueIndex(1), "日本語 テキスト");
}

// ---------------------------------------------------------------- statistics

using DatasetStatistics = AlertFixture;

// Builds a dataset with one numeric attribute x and one row per value. When weights are given,
// there must be as many as values, since weights[i] is read for each row.
InstancesDataset numbers(const std::vector<double>& values, const std::vector<double>& weights = {}) {
  auto d = InstancesDataset::withHeader("n", {AttributeProperties::numeric("x")});
  for (std::size_t i = 0; i < values.size(); ++i) d.add(Instance(weights.empty() ? 1.0 : weights[i], {values[i]}));
  return d;
}

TEST_F(DatasetStatistics, MeansVariancesAndDistinctValues) {
  const double nan = std::nan("");
  // {1,2,3}: the mean is 2 and the squared deviations are 1+0+1 = 2; divided by n - 1 = 2, that
  // gives 1.
  EXPECT_EQ(numbers({1, 2, 3}).varianceIndex(0), 1);
  // A single value has variance 0, and a column of only missing values has mean 0.
  EXPECT_EQ(numbers({5}).varianceIndex(0), 0);
  EXPECT_EQ(numbers({nan, nan}).meanOrModeIndex(0), 0);
  // Missing values do not count as a distinct value, so {3,1,3,NaN} has two.
  EXPECT_EQ(numbers({3, 1, 3, nan}).numDistinctValuesIndex(0), 2);
  // For {1,1,2,NaN,NaN}: two missing, two distinct values, one of them (2) seen only once, and
  // five rows in all.
  auto s = numbers({1, 1, 2, nan, nan}).attributeStats(0);
  EXPECT_EQ(s.missingCount, 2);
  EXPECT_EQ(s.distinctCount, 2);
  EXPECT_EQ(s.uniqueCount, 1);
  EXPECT_EQ(s.totalCount, 5);

  // The mode of a nominal column weighs each row by its weight, not by a count of rows.
  auto nominal = InstancesDataset::withHeader("m", {AttributeProperties::nominal("c", {"a", "b"})});
  for (double v : {0.0, 1.0, 1.0}) nominal.add(Instance(0.5, {v}));
  nominal.instance(0).setWeight(1.2);
  EXPECT_EQ(nominal.meanOrModeIndex(0), 0);  // 1.2 against 0.5 + 0.5: fractional weights count
  nominal.instance(0).setWeight(0.9);
  // With 0.9 against 0.5 + 0.5 = 1.0, label b (index 1) wins.
  EXPECT_EQ(nominal.meanOrModeIndex(0), 1);

  auto str = InstancesDataset::withHeader("s", {AttributeProperties::string("t")});
  // Variance of a string attribute is refused with an alert; the returned value is not checked.
  str.varianceIndex(0);
  EXPECT_EQ(alerts->lines(), std::vector<std::string>{
                                 "Error in the data | Can't compute variance because attribute t is not numeric!"});
}

TEST_F(DatasetStatistics, SortingAndKthSmallest) {
  const double nan = std::nan("");
  auto d = numbers({5, nan, 1, 4, nan, 2});
  d.sort(0);
  // Missing values sort after all numbers.
  EXPECT_EQ(d.stringWithoutHeader(), "1\n2\n4\n5\n?\n?");
  auto k = numbers({5, nan, 1, 4, 2});
  // k counts from 1 over the non-missing values 1,2,4,5, and k = 0 also gives the smallest. k = 5
  // exceeds the four values, so it gives 0 and raises the alert checked below.
  EXPECT_EQ(k.kthSmallestValueIndex(0, 1), 1);
  EXPECT_EQ(k.kthSmallestValueIndex(0, 0), 1);
  EXPECT_EQ(k.kthSmallestValueIndex(0, 3), 4);
  EXPECT_EQ(k.kthSmallestValueIndex(0, 4), 5);  // the largest can be asked for
  EXPECT_EQ(k.kthSmallestValueIndex(0, 5), 0);
  EXPECT_EQ(alerts->lines(), std::vector<std::string>{
                                 "Error in the data | Instances: value for k for computing kth-smallest value too large."});
}

TEST_F(DatasetStatistics, FoldsAndStratification) {
  std::vector<double> v;
  for (int i = 0; i < 10; ++i) v.push_back(i);
  auto d = numbers(v);
  // Ten rows into three folds: the first fold takes the extra row, so the folds hold 4, 3 and 3
  // rows, in order.
  EXPECT_EQ(d.testCV(3, 0)->stringWithoutHeader(), "0\n1\n2\n3");
  EXPECT_EQ(d.testCV(3, 1)->stringWithoutHeader(), "4\n5\n6");
  EXPECT_EQ(d.testCV(3, 2)->stringWithoutHeader(), "7\n8\n9");
  // The training set for fold 1 is every row outside that fold, in the original order.
  EXPECT_EQ(d.trainCV(3, 1)->stringWithoutHeader(), "0\n1\n2\n3\n7\n8\n9");
  // One fold, or more folds than rows, gives no dataset.
  EXPECT_FALSE(d.testCV(1, 0));
  EXPECT_FALSE(d.trainCV(11, 0));

  auto seven = numbers({0, 1, 2, 3, 4, 5, 6});
  seven.stratStep(3);
  // stratStep(3) takes every third row starting at 0, then starting at 1, then starting at 2.
  EXPECT_EQ(seven.stringWithoutHeader(), "0\n3\n6\n1\n4\n2\n5");

  auto classes = InstancesDataset::withHeader("c", {AttributeProperties::numeric("id"),
                                                    AttributeProperties::nominal("cls", {"a", "b"})});
  const int cls[] = {0, 0, 0, 0, 1, 1};
  for (int i = 0; i < 6; ++i) classes.add(Instance(1.0, {static_cast<double>(i), static_cast<double>(cls[i])}));
  classes.setClassIndex(1);
  // Four rows of a and two of b, stratified into two folds.
  classes.stratify(2);
  // Each fold of two gets two a's and one b.
  for (int f = 0; f < 2; ++f) {
    auto fold = classes.testCV(2, f);
    int b = 0;
    for (std::int64_t r = 0; r < fold->numInstances(); ++r) b += fold->instance(r).classValue() == 1;
    EXPECT_EQ(b, 1);
  }
  auto numericClass = numbers({3, 1, 2});
  numericClass.setClassIndex(0);
  numericClass.stratify(2);
  // With a numeric class, stratify leaves the row order as it was.
  EXPECT_EQ(numericClass.stringWithoutHeader(), "3\n1\n2");
  numericClass.stratify(1);
  // The list also holds the alerts from testCV(1, 0) and trainCV(11, 0) above, followed by the one
  // from stratify(1).
  EXPECT_EQ(alerts->lines(), (std::vector<std::string>{"Error in the data | Number of folds must be at least 2!",
                                                       "Error in the data | Can't have more folds than instances!",
                                                       "Error in the data | Number of folds must be greater than 1"}));
  // A fold number outside 0 .. k-1 is refused rather than read past the rows.
  alerts->clear();
  EXPECT_FALSE(d.testCV(3, 3));
  EXPECT_FALSE(d.trainCV(3, -1));
  // The message shows the valid range 0 to k - 1, for k = 3.
  EXPECT_EQ(alerts->lines(), (std::vector<std::string>{"Error in the data | Fold number 3 out of range 0 to 2",
                                                       "Error in the data | Fold number -1 out of range 0 to 2"}));
}

TEST_F(DatasetStatistics, ShuffleIsUniformAndResamplingFollowsWeights) {
  // Every row reaches every position about equally often.
  RandomSource random(42);
  // With 20000 shuffles of 4 rows, each cell expects 5000 hits and may be off by 6 %, which is
  // 300.
  const int n = 4, trials = 20000;
  std::vector<std::vector<int>> counts(n, std::vector<int>(n, 0));
  for (int t = 0; t < trials; ++t) {
    auto d = numbers({0, 1, 2, 3});
    d.randomize(random);
    for (int p = 0; p < n; ++p) ++counts[static_cast<std::size_t>(d.instance(p).valueIndex(0))][static_cast<std::size_t>(p)];
  }
  for (const auto& row : counts)
    for (int c : row) EXPECT_NEAR(c, trials / n, trials / n * 0.06);
  auto one = numbers({7});
  one.randomize(random);
  // A single row stays where it is.
  EXPECT_EQ(one.instance(0).valueIndex(0), 7);

  auto d = numbers({1, 2, 3});
  // Only row 3 has weight, so all three draws pick it; the result has as many rows as the source.
  auto third = d.resampleWithWeights({0, 0, 1}, random);
  ASSERT_TRUE(third);
  EXPECT_EQ(third->stringWithoutHeader(), "3\n3\n3");
  // All-zero weights, a negative weight and a weight list of the wrong length are each refused,
  // with the alerts listed next.
  EXPECT_FALSE(d.resampleWithWeights({0, 0, 0}, random));
  EXPECT_FALSE(d.resampleWithWeights({1, -1, 1}, random));
  EXPECT_FALSE(d.resampleWithWeights({1, 1}, random));
  EXPECT_EQ(alerts->lines(), (std::vector<std::string>{"Error in the data | Weights have to be positive.",
                                                       "Error in the data | Weights have to be positive.",
                                                       "Error in the data | weights length != numInstances."}));
  std::vector<double> many(100, 0.0);
  std::vector<double> idx;
  for (int i = 0; i < 100; ++i) idx.push_back(i);
  many[10] = 3;
  many[20] = 1;
  auto big = numbers(idx).resampleWithWeights(many, random);
  int tens = 0;
  for (std::int64_t r = 0; r < big->numInstances(); ++r) tens += big->instance(r).valueIndex(0) == 10;
  // Rows 10 and 20 carry weights 3 and 1, so each of the 100 draws picks row 10 with chance 3/4.
  // That gives about 75, allowed to be 15 off.
  EXPECT_NEAR(tens, 75, 15);
  EXPECT_EQ(big->numInstances(), 100);
}

TEST_F(DatasetStatistics, SummaryMatchesGoldenText) {
  auto d = readFixture("mixed.velto");
  ASSERT_TRUE(d);
  const std::string golden = readFile(fixture("mixed-summary.txt"));
  // The summary must match the stored text exactly, spacing included.
  EXPECT_EQ(d->toSummaryString(), golden);
}

}  // namespace

namespace {

// Damaged texts and archives never crash the readers.
TEST_F(OwnFormat, DamagedInputNeverCrashes) {
  // Both the fixture text and its archived form are damaged and then read back.
  const std::string text = readFile(fixture("mixed.velto"));
  const std::string archive = archivedText(*InstancesDataset::fromString(text));
  RandomSource random(7);
  const std::string alphabet = "{},;|\"'\\?.\n @%0-9ae";
  const char* extra = std::getenv("VELTO_FUZZ_ROUNDS");  // more rounds on demand
  // VELTO_FUZZ_ROUNDS replaces the default of 1500 rounds.
  const int rounds = extra ? std::atoi(extra) : 1500;
  for (int round = 0; round < rounds; ++round) {
    for (const std::string* source : {&text, &archive}) {
      std::string damaged = *source;
      const int edits = 1 + static_cast<int>(random.nextInt(4));
      // Each edit erases a few characters, inserts one or overwrites one, using characters that
      // matter to the format. The loop stops once the text is empty, because no position can then
      // be drawn from it.
      for (int e = 0; e < edits && !damaged.empty(); ++e) {
        const auto at = static_cast<std::size_t>(random.nextInt(static_cast<std::int64_t>(damaged.size())));
        switch (random.nextInt(3)) {
          case 0: damaged.erase(at, 1 + static_cast<std::size_t>(random.nextInt(5))); break;
          case 1: damaged.insert(at, 1, alphabet[static_cast<std::size_t>(random.nextInt(static_cast<std::int64_t>(alphabet.size())))]); break;
          default: damaged[at] = alphabet[static_cast<std::size_t>(random.nextInt(static_cast<std::int64_t>(alphabet.size())))];
        }
      }
      // A damaged text that still reads is also written and summarised, so the writer meets odd
      // content too.
      if (source == &text) {
        if (auto d = InstancesDataset::fromString(damaged)) {
          (void)d->toString();
          (void)d->toSummaryString();
        }
      } else if (auto d = unarchiveText<InstancesDataset>(damaged)) {
        (void)(*d)->toString();
      }
    }
  }
  // Reaching this point without a crash is the whole check.
  SUCCEED();
}

}  // namespace
