/*
 * Tests the in-memory model: how datasets copy headers and how the class index follows attribute
 * changes. It also covers copying and deleting rows, merging, archiving, and how Instance,
 * AttributeProperties and Stats handle valid and refused input. Refused calls are checked through
 * the alert lines that AlertFixture records.
 */
#include <cmath>

#include "MachineLearning/base/KeyedArchive.h"
#include "MachineLearning/datasets/Stats.h"
#include "TestSupport.h"
#include "platform/core/Random.h"

using namespace velto;
using namespace velto::testing;

namespace {

using DatasetModel = AlertFixture;

TEST_F(DatasetModel, NewDatasetAndHeaderSharing) {
  InstancesDataset empty;
  EXPECT_EQ(empty.numAttributes(), 0);
  EXPECT_EQ(empty.numInstances(), 0);
  // A new dataset reports class index 0, unlike a dataset read from text.
  EXPECT_EQ(empty.classIndex(), 0);
  EXPECT_EQ(empty.lastInstance(), nullptr);

  auto source = smallDataset();
  InstancesDataset header;
  // instances(source, 0) copies the header without its rows. Inserting into the copy leaves the
  // source with three attributes and renumbers only the copy.
  header.instances(source, 0);
  header.insertAttributeAt(*AttributeProperties::numeric("extra"), 0);
  EXPECT_EQ(source.numAttributes(), 3);
  EXPECT_EQ(source.attributeIndex(0)->index(), 0);
  EXPECT_EQ(header.attributeIndex(1)->name(), "price");
  EXPECT_EQ(header.attributeIndex(1)->index(), 1);
}

TEST_F(DatasetModel, ClassIndexFollowsInsertedAndDeletedAttributes) {
  auto d = smallDataset();
  d.setClassIndex(1);
  d.insertAttributeAt(*AttributeProperties::numeric("first"), 0);
  // Inserting before the class attribute moves the class index from 1 to 2, and existing rows get
  // a missing value in the new column.
  EXPECT_EQ(d.classIndex(), 2);
  EXPECT_EQ(d.classAttribute()->name(), "trend");
  EXPECT_TRUE(d.instance(0).isMissing(0));
  d.insertAttributeAt(*AttributeProperties::numeric("last"), d.numAttributes());
  EXPECT_EQ(d.classIndex(), 2);
  EXPECT_TRUE(d.instance(2).isMissing(4));
  d.deleteAttributeAt(0);
  // Deleting attribute 0 moves the class index back to 1.
  EXPECT_EQ(d.classIndex(), 1);
  EXPECT_EQ(d.instance(1).valueIndex(0), 1.5);
  d.deleteAttributeAt(1);  // the class attribute
  // Deleting the class attribute is refused, so the count stays 4: three attributes, plus two
  // inserted, minus one deleted.
  EXPECT_EQ(d.numAttributes(), 4);
  // Position 9 and index -1 are both out of range and only raise alerts; afterwards every
  // attribute still knows its own position.
  d.insertAttributeAt(*AttributeProperties::numeric("x"), 9);
  d.deleteAttributeAt(-1);
  for (std::int64_t i = 0; i < d.numAttributes(); ++i) EXPECT_EQ(d.attributeIndex(i)->index(), i);
  EXPECT_EQ(alerts->lines(), (std::vector<std::string>{"Error updating data | Can't delete class attribute",
                                                       "Error in the data | Index out range!",
                                                       "Error in the data | Index out of range"}));
}

TEST_F(DatasetModel, ClassIndexChecksAndHeaderMessages) {
  auto d = smallDataset();
  d.setClassIndex(3);
  // An index past the last attribute becomes -1, but a negative index is kept as given; with it
  // there is no class attribute and no classes.
  EXPECT_EQ(d.classIndex(), -1);
  d.setClassIndex(-5);
  EXPECT_EQ(d.classIndex(), -5);
  EXPECT_EQ(d.classAttribute(), nullptr);
  EXPECT_EQ(d.numClasses(), 0);
  d.setClassIndex(1);
  EXPECT_EQ(d.numClasses(), 2);
  auto other = smallDataset();
  other.setClassIndex(-1);
  // The message counts from 1: class indices 1 and -1 show as 2 and 0, and attribute 0 shows as
  // position 1.
  EXPECT_EQ(d.equalHeadersMsg(other), "Class index differ:  2 != 0");
  other.setClassIndex(1);
  EXPECT_TRUE(d.equalHeaders(other));
  other.renameAttributeIndex(0, "cost");
  EXPECT_EQ(d.equalHeadersMsg(other), "Variables differ at position 1:\nNames differ: price!= cost");
  // Renaming in the copy leaves d unchanged, so the two do not share attribute objects.
  EXPECT_EQ(d.attributeIndex(0)->name(), "price");
  d.renameAttributeValueAttribute(*d.attributeIndex(1), "down", "flat");
  EXPECT_EQ(d.attributeIndex(1)->value(1), "flat");
  // Renaming a label in d likewise does not reach other.
  EXPECT_EQ(other.attributeIndex(1)->value(1), "down");
  d.renameAttributeValueAttribute(*d.attributeIndex(1), "nope", "x");
  EXPECT_EQ(alerts->lines().back(), "Error in the data | nope not found");
}

TEST_F(DatasetModel, RowsDeleteMissingAndCheck) {
  auto d = smallDataset();
  InstancesDataset part;
  // instances(d, first, count) copies count rows starting at first. Two rows from 2 would run past
  // the three rows, so nothing is copied and an alert is raised.
  part.instances(d, 1, 2);
  EXPECT_EQ(part.numInstances(), 2);
  InstancesDataset refused;
  refused.instances(d, 2, 2);
  EXPECT_EQ(refused.numInstances(), 0);
  EXPECT_EQ(alerts->lines(), std::vector<std::string>{"Error in the data | Parameters first and/or toCopy out of range"});

  d.instance(1).setMissing(0);
  // Only the rows missing attribute 0 are removed.
  d.deleteWithMissingIndex(0);
  EXPECT_EQ(d.numInstances(), 2);
  for (auto& row : {0, 1}) d.instance(row).setMissing(0);
  d.deleteWithMissingIndex(0);
  EXPECT_EQ(d.numInstances(), 0);  // every row missing: none is left

  auto e = smallDataset();
  Instance ok(1.0, {1, 1, 0});
  Instance shortRow(1.0, {1, 1});
  // checkInstance refuses a row with too few values, and a nominal index that is not below the
  // number of labels.
  Instance badLabel(1.0, {1, 2, 0});  // equal to the number of labels
  EXPECT_TRUE(e.checkInstance(ok));
  EXPECT_FALSE(e.checkInstance(shortRow));
  EXPECT_FALSE(e.checkInstance(badLabel));
}

TEST_F(DatasetModel, MergeAndArchiveRoundTrip) {
  auto a = smallDataset();
  auto b = InstancesDataset::withHeader("more", {AttributeProperties::date("day", "yyyy-MM-dd")});
  for (const char* day : {"2024-01-02", "1970-01-01", "2023-06-30"}) {
    Instance row(0.1, {b.attributeIndex(0)->parseDate(day)});
    b.add(row);
  }
  // Rows are joined side by side and relation names are joined with "_". The merged attributes are
  // renumbered, while b's own attributes stay as they were.
  auto merged = a.mergeInstances(a, b);
  ASSERT_TRUE(merged);
  EXPECT_EQ(merged->relationName(), "stocks_more");
  EXPECT_EQ(merged->numAttributes(), 4);
  EXPECT_EQ(merged->attributeIndex(3)->index(), 3);
  EXPECT_EQ(b.attributeIndex(0)->index(), 0);
  EXPECT_EQ(merged->instance(1).toString(), "1.5,down,\"b c\",1970-01-01");
  EXPECT_EQ(merged->instance(1).valueIndex(3), 0.0);  // the start of 1970 is a date like any other
  // "[0,10 ]" is a form the range parser accepts, and the range must survive the archive.
  merged->attributeIndex(0)->setNumericRange("[0,10 ]");
  merged->setClassIndex(1);

  auto back = unarchiveText<InstancesDataset>(archivedText(*merged));
  ASSERT_TRUE(back) << back.error();
  auto& copy = **back;
  // The class index, the links from rows to their dataset and the numeric range are all restored
  // from the archive.
  EXPECT_TRUE(sameDataset(*merged, copy));
  EXPECT_EQ(copy.classIndex(), 1);
  EXPECT_EQ(copy.instance(2).dataset(), &copy);
  EXPECT_EQ(copy.attributeIndex(0)->getUpperNumericBound(), 10);
  EXPECT_FALSE(copy.attributeIndex(0)->isInRange(11));
  // String values are shared by the rows through the attribute.
  EXPECT_EQ(copy.instance(2).stringValueIndex(2), "a");

  InstancesDataset other = *merged;
  other.instance(0).setWeight(0.1);
  // deepCopy must keep the weight 0.1 at full precision.
  auto deep = deepCopy(other);
  ASSERT_TRUE(deep);
  EXPECT_EQ(deep->instance(0).weight(), 0.1);  // not narrowed to single precision

  auto shortSet = InstancesDataset::withHeader("s", {AttributeProperties::numeric("x")});
  // Merging needs equal row counts, so three rows against none is refused.
  EXPECT_FALSE(a.mergeInstances(a, shortSet));
  EXPECT_EQ(alerts->lines(), std::vector<std::string>{"Instance DataSet Problem | Instance sets must be of the same size"});
}

TEST_F(DatasetModel, ArchivedRowBringsItsDataset) {
  auto d = smallDataset();
  // An archived row carries its whole dataset, all three rows included.
  auto back = unarchiveText<Instance>(archivedText(d.instance(1)));
  ASSERT_TRUE(back) << back.error();
  ASSERT_NE((*back)->dataset(), nullptr);
  EXPECT_EQ((*back)->stringValueIndex(2), "b c");
  EXPECT_EQ((*back)->dataset()->numInstances(), 3);
}

TEST_F(DatasetModel, StringFreeStructureDropsStringValues) {
  auto d = smallDataset();
  d.setClassIndex(1);
  // The copy has no rows and keeps the class index. Its string attribute has no values while d's
  // keeps its two, and the numeric attribute is the same object in both.
  auto s = d.stringFreeStructure();
  EXPECT_EQ(s.numInstances(), 0);
  EXPECT_EQ(s.classIndex(), 1);
  EXPECT_EQ(s.attributeIndex(2)->numValues(), 0);
  EXPECT_EQ(d.attributeIndex(2)->numValues(), 2);
  EXPECT_EQ(s.attributeIndex(0), d.attributeIndex(0));
}

using InstanceTest = AlertFixture;

TEST_F(InstanceTest, TextsWeightsAndClassValues) {
  Instance bare;
  // A default Instance writes its weight inside the trailing braces, whereas three, after
  // instanceAttribute(3), writes only its missing values.
  EXPECT_EQ(bare.toString(), ",{,0}");
  Instance three;
  three.instanceAttribute(3);
  EXPECT_EQ(three.toString(), "?,?,?");
  Instance weighted(2, {1, 0.1234567});
  // Numbers are written with six significant digits, and a weight other than 1 as ",{,2}".
  EXPECT_EQ(weighted.toString(), "1,0.123457,{,2}");
  // Merging two rows concatenates their values, 2 + 3 = 5, and gives the result weight 1 rather
  // than either row's weight.
  EXPECT_EQ(weighted.mergeInstance(three).numValues(), 5);
  EXPECT_EQ(weighted.mergeInstance(three).weight(), 1.0);

  auto d = smallDataset();
  d.setClassIndex(1);
  d.instance(0).setClassValueString("down");
  EXPECT_EQ(d.instance(0).classValue(), 1.0);  // a nominal label is looked up
  // An unknown label leaves the class value at 1 and raises an alert.
  d.instance(0).setClassValueString("sideways");
  EXPECT_EQ(d.instance(0).classValue(), 1.0);
  EXPECT_EQ(alerts->lines(), std::vector<std::string>{"Instance Error | Value not defined for given nominal attribute!"});
  d.setClassIndex(0);
  // A numeric class value takes the leading number of the text, so "2.5abc" gives 2.5. The text
  // reader, by contrast, refuses such a field.
  d.instance(0).setClassValueString("2.5abc");
  EXPECT_EQ(d.instance(0).classValue(), 2.5);

  alerts->clear();
  // Starting from three values: inserting at 3 appends, 5 is out of range, and a forced delete at
  // -1 changes nothing, leaving four values.
  three.insertAttributeAt(3);
  three.insertAttributeAt(5);
  three.forceDeleteAttributeAt(-1);
  EXPECT_EQ(three.numValues(), 4);
  // Three replacements for four values are refused; with no dataset, classValue alerts twice and
  // returns NaN.
  three.replaceMissingValues({1, 2, 3});
  EXPECT_TRUE(std::isnan(three.classValue()));  // no dataset: alerts, NaN
  EXPECT_EQ(alerts->lines(), (std::vector<std::string>{"Instance Error | Can't insert attribute: index out of a range!",
                                                       "Instance Error | Unequal number of attributes",
                                                       "Instance Error | Instance doesn't have access to a dataset!",
                                                       "Instance Error | Class Value is not set!"}));
}

using AttributeTest = AlertFixture;

TEST_F(AttributeTest, LabelsMetadataAndRanges) {
  AttributeProperties trend;
  std::vector<std::string> labels = {"up", "down", "up"};
  // Duplicate labels are refused, and the attribute stays numeric.
  EXPECT_FALSE(trend.attributeAttributeValues("trend", &labels));
  EXPECT_EQ(trend.type(), AttributeProperties::NUMERIC);
  EXPECT_EQ(alerts->lines(), std::vector<std::string>{
                                 "Nominal Attribute Error | A nominal attribute ( trend ) cannot have duplicate labels ( up ). Check dataset format"});
  alerts->clear();

  auto s = AttributeProperties::string("s");
  // A string attribute returns the existing index for a repeated value instead of adding it again.
  EXPECT_EQ(s->addStringValue("x"), 0);
  EXPECT_EQ(s->addStringValue("y"), 1);
  EXPECT_EQ(s->addStringValue("x"), 0);
  auto n = AttributeProperties::numeric("n");
  // Label lookups on a numeric attribute give -1 and an empty text.
  EXPECT_EQ(n->indexOfValue("x"), -1);
  EXPECT_EQ(n->value(0), "");
  EXPECT_EQ(n->ordering(), 1);
  EXPECT_EQ(n->weight(), 1.0);
  EXPECT_EQ(AttributeProperties::typeToStringType(7), "unknown( 7 )");

  auto abc = AttributeProperties::nominal("abc", {"a", "b", "c"});
  auto before = abc->copy();
  // Deleting label b moves c from index 2 to 1; the copy made before keeps all three labels.
  abc->deleteValue(1);
  EXPECT_EQ(abc->enumerateValues(), (std::vector<std::string>{"a", "c"}));
  EXPECT_EQ(abc->indexOfValue("c"), 1);
  EXPECT_EQ(before->numValues(), 3);
  // A nominal value is in range while it is below the number of labels, so 1.9 is in range and 2
  // is not.
  EXPECT_TRUE(abc->isInRange(1.9));
  EXPECT_FALSE(abc->isInRange(2));

  struct RangeCase {
    const char* text;
    double low, high;
    bool lowOpen, highOpen;
    const char* alert;
  };
  // In the third case a blank after the comma is refused: the lower bound 0 is kept and the upper
  // bound stays infinite. The fourth case keeps 5 and 1 even though it raises an alert.
  const RangeCase cases[] = {
      {"[0,10 ]", 0, 10, false, false, nullptr},
      {"(0,inf)", 0, INFINITY, true, true, nullptr},
      {"[0, 10]", 0, INFINITY, false, false, "Expected comma separator in range not found | Check the data format"},
      {"[5,1 ]", 5, 1, false, false,
       "Error in Range- Check the data format | Upper bound ( 1.000000 ) on numeric range is less than lower bound ( 5.000000 )!"},
      {"0,1]", -INFINITY, INFINITY, false, false, "Expected opening brace:[ or ( in range not found | Check the data format"},
  };
  for (const auto& c : cases) {
    alerts->clear();
    AttributeProperties a;
    Metadata md;
    md.set("range", c.text);
    a.attribute("x", md);
    EXPECT_EQ(a.getLowerNumericBound(), c.low) << c.text;
    EXPECT_EQ(a.getUpperNumericBound(), c.high) << c.text;
    EXPECT_EQ(a.lowerNumericBoundIsOpen(), c.lowOpen) << c.text;
    // Whether the upper bound is open is only checked for ranges that parse.
    if (!c.alert) {
      EXPECT_EQ(a.upperNumericBoundIsOpen(), c.highOpen) << c.text;
    }
    EXPECT_EQ(alerts->lines(), c.alert ? std::vector<std::string>{c.alert} : std::vector<std::string>{}) << c.text;
  }

  alerts->clear();
  AttributeProperties avg;
  Metadata md;
  md.set("averageable", "TRUE");
  avg.attribute("avg", md);
  // Marking this attribute averageable only raises an alert here.
  EXPECT_EQ(alerts->lines(), std::vector<std::string>{"Error in the Input Dataset | An averagable attribute must be regular"});
  Metadata modulo;
  modulo.set("ordering", "MODULO");
  AttributeProperties m;
  m.attributeAttributeValues("m", nullptr, modulo);
  // MODULO ordering is reported as 2, against 1 for the numeric attribute above.
  EXPECT_EQ(m.ordering(), 2);
  m.setWeight(0.3);
  EXPECT_EQ(m.weight(), 0.3);
  EXPECT_EQ(*m.getMetadata().find("ordering"), "MODULO");
}

TEST_F(AttributeTest, DatesParseFormatAndRefuseWithMissing) {
  auto day = AttributeProperties::date("day");
  // The default date pattern appears in the written header.
  EXPECT_EQ(day->toString(), "@variable day date yyyy-MM-dd'T'HH:mm:ss");
  EXPECT_EQ(day->parseDate("1970-01-01T00:00:00"), 0.0);
  // Dates count seconds from 1970-01-01T00:00:00: 2024-01-01 is 1704067200, and adding 59 days and
  // 12.5 hours gives 1709209800.
  EXPECT_EQ(day->parseDate("2024-02-29T12:30:00"), 1709209800.0);
  EXPECT_EQ(day->formatDate(1709209800.0), "2024-02-29T12:30:00");
  // A day that does not exist and a text that is not a date both give NaN, with one alert each.
  EXPECT_TRUE(std::isnan(day->parseDate("2024-02-30T00:00:00")));
  EXPECT_TRUE(std::isnan(day->parseDate("yesterday")));
  EXPECT_EQ(alerts->count(), 2u);
  // Only date attributes parse dates; any other attribute returns NaN and raises an alert.
  EXPECT_TRUE(std::isnan(AttributeProperties::numeric("n")->parseDate("2024")));
  EXPECT_EQ(alerts->lines().back(),
            "Format error | Can only parse date values for date attributes! Check the dataset Format");
}

TEST(StatsTest, RunningStatisticsAndAttributeSummary) {
  Stats s;
  s.add(4);
  s.add(6);
  s.calculateDerived();
  // Values 4 and 6: the mean is 5, and squared deviations 1 + 1 = 2 over n - 1 = 1 give variance 2
  // and deviation sqrt(2).
  EXPECT_EQ(s.mean, 5);
  EXPECT_DOUBLE_EQ(s.stdDev, std::sqrt(2.0));
  Stats one;
  one.add(7);
  one.calculateDerived();
  EXPECT_EQ(one.mean, 7);
  EXPECT_TRUE(std::isnan(one.stdDev));  // one value has no deviation
  Stats half;
  half.add(2, 0.5);
  half.add(4, 0.5);
  half.calculateDerived();
  EXPECT_EQ(half.mean, 3);
  // Two weights of 0.5 sum to 1, so n - 1 is 0 and the deviation is NaN, as it is for a single
  // value.
  EXPECT_TRUE(std::isnan(half.stdDev));
  half.subtract(2, 0.5);
  half.subtract(4, 0.5);
  half.calculateDerived();
  // Subtracting both values leaves no weight, so the mean is NaN while min keeps 2.
  EXPECT_TRUE(std::isnan(half.mean));
  EXPECT_EQ(half.min, 2);

  auto nominal = InstancesDataset::withHeader("n", {AttributeProperties::nominal("c", {"x", "y"})});
  for (int i = 0; i < 10; ++i) nominal.add(Instance(1.0, {i < 4 ? 0.0 : 1.0}));
  const std::string table = nominal.attributeStats(0).toString();
  // Four rows of x and six of y; the last columns of the table give the count for each label.
  EXPECT_EQ(table,
            "Type  Nom  Int Real     Missing      Unique  Dist C[ 0 ]C[ 1 ]\n"
            " Nom 100%   0%   0%     0 /  0%     0 /  0%     2     4    6\n");

  AttributeStats a;
  a.addDistinct(3.0, 2);
  a.addDistinct(2.5, 1);
  a.addDistinct(1, 0);
  EXPECT_EQ(a.intCount, 2);
  EXPECT_EQ(a.realCount, 1);
  EXPECT_EQ(a.uniqueCount, 1);
  // addDistinct takes a value and its count: 2.5 is the only value seen once, and all three values
  // count as distinct, including 1 with count 0.
  EXPECT_EQ(a.distinctCount, 3);
}

}  // namespace
