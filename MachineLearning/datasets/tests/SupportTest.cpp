/*
 * Tests three dataset helpers, with alerts captured by the fixture's recorder, checked through
 * lines() and reset with clear(). The first is Range, which turns one-based column text into
 * zero-based indices once setUpper gives the last index. The second is StringLocator, which finds
 * string attributes, reaches nested ones through sub-locators, and copies string values into
 * another dataset. The third is StringTokenizer, whose default syntax handles words, numbers,
 * quotes, comments and push-back.
 */
#include "MachineLearning/base/KeyedArchive.h"
#include "MachineLearning/datasets/AttributeLocator.h"
#include "MachineLearning/datasets/Range.h"
#include "MachineLearning/datasets/StringTokenizer.h"
#include "TestSupport.h"

using namespace velto;
using namespace velto::testing;

namespace {

using RangeTest = AlertFixture;

// With upper 4 there are five columns, so "first-last" selects 0 through 4; inverting a full
// selection leaves nothing.
TEST_F(RangeTest, PiecesSelectionAndTexts) {
  Range all("first-last");
  all.setUpper(4);
  EXPECT_EQ(*all.getSelection(), (std::vector<std::int64_t>{0, 1, 2, 3, 4}));
  all.setInvert(true);
  EXPECT_TRUE(all.getSelection()->empty());

  // Blank pieces and spaces are dropped and the text is rejoined as "2,4-5"; columns 2, 4 and 5
  // become indices 1, 3 and 4.
  Range spaced(" 2 , , 4-5");
  EXPECT_EQ(spaced.getRanges(), "2,4-5");
  spaced.setUpper(9);
  EXPECT_EQ(*spaced.getSelection(), (std::vector<std::int64_t>{1, 3, 4}));

  // Overlapping pieces keep their order and duplicates: 1-3 gives 0, 1, 2, then 2 adds index 1
  // again.
  Range twice("1-3,2");
  twice.setUpper(5);
  EXPECT_EQ(*twice.getSelection(), (std::vector<std::int64_t>{0, 1, 2, 1}));
  // The keywords match in any letter case, and a span written last-first still comes out
  // ascending.
  Range backwards("LAST-First");
  backwards.setUpper(2);
  EXPECT_EQ(*backwards.getSelection(), (std::vector<std::int64_t>{0, 1, 2}));
  // Column 5 with upper 4 is index 4, the last one, so it is accepted.
  Range top("5");
  top.setUpper(4);
  EXPECT_TRUE(top.isInRange(4));

  // The invalid piece raises an alert; column 2 before it is still selected, while column 4 after
  // it is not applied.
  Range bad("2,x,4");
  bad.setUpper(9);
  EXPECT_TRUE(bad.isInRange(1));
  EXPECT_FALSE(bad.isInRange(3));
  // Column 0 is rejected because columns start at 1, and column 6 is beyond the five columns that
  // upper 4 allows.
  Range zero("0");
  zero.setUpper(4);
  Range six("6");
  six.setUpper(4);
  EXPECT_EQ(alerts->lines(), (std::vector<std::string>{"Range Error | Invalid range list at: x",
                                                       "Range Error | Invalid range list at: 0",
                                                       "Range Error | Invalid range list at: 6"}));
  // Cleared so the next check sees only its own alerts.
  alerts->clear();

  // An upper limit of -1 counts as unset, so every query answers false and raises an alert.
  Range unset("1");
  unset.setUpper(-1);
  EXPECT_FALSE(unset.isInRange(0));
  EXPECT_EQ(alerts->lines(), std::vector<std::string>{"Range Error | No upper limit has been specified for range"});
  Range reset("1");
  reset.setUpper(3);
  // After setRanges replaces the text, index 1 (column 2) is not reported in range.
  reset.setRanges("2");
  EXPECT_FALSE(reset.isInRange(1));

  // Indices become one-based text, with ascending consecutive runs collapsed and the given order
  // kept: {3,1,2} gives "4,2-3".
  EXPECT_EQ(Range::indicesToRangeList({}), "");
  EXPECT_EQ(Range::indicesToRangeList({0, 1, 2, 5}), "1-3,6");
  EXPECT_EQ(Range::indicesToRangeList({3, 1, 2}), "4,2-3");
  EXPECT_EQ(Range::indicesToRangeList({0, 2, 3, 4}), "1,3-5");

  Range described("first-3,last");
  described.setUpper(9);
  // With upper 9, "last" is column 10; the Cols line lists the selection one-based.
  EXPECT_EQ(described.toString(), "Strings: first-3 last \nInvert: 0\nCols: 1,2,3,10\n");
  EXPECT_EQ(Range().toString(), "Empty");
  // A text archive round trip restores the same selection.
  auto back = unarchiveText<Range>(archivedText(described));
  ASSERT_TRUE(back);
  EXPECT_EQ((*back)->getSelection(), described.getSelection());
}

using LocatorTest = AlertFixture;

TEST_F(LocatorTest, LocatesAndRemapsStrings) {
  auto d = InstancesDataset::withHeader("h", {AttributeProperties::numeric("n"), AttributeProperties::string("s1"),
                                              AttributeProperties::nominal("c", {"a"}), AttributeProperties::string("s2")});
  StringLocator loc;
  loc.stringLocator(d);
  // One flag per attribute, 1 where the attribute is a string: attributes 1 and 3.
  EXPECT_EQ(loc.toString(), "0101");
  EXPECT_EQ(loc.getAttributeIndices(), (std::vector<std::int64_t>{1, 3}));
  EXPECT_TRUE(loc.getLocatorIndices().empty());
  StringLocator picked;
  // Explicit indices give positions within the allowed list in the given order, and getActualIndex
  // maps position 0 back to attribute 3.
  picked.stringLocator(d, std::vector<std::int64_t>{3, 1});
  EXPECT_EQ(picked.getAttributeIndices(), (std::vector<std::int64_t>{0, 1}));
  EXPECT_EQ(picked.getActualIndex(0), 3);
  StringLocator none;
  none.stringLocator(d, 3, 1);
  EXPECT_TRUE(none.getAllowedIndices().empty());
  RelationalLocator rel;
  rel.relationalLocator(d);
  // A string locator compares below a relational one built on the same dataset.
  EXPECT_EQ(loc.compareTo(rel), -1);
  StringLocator same;
  same.stringLocator(d);
  EXPECT_TRUE(loc.equals(same));

  // Remapping b (index 1 in a, b) into a destination whose list is c appends b there.
  auto src = InstancesDataset::withHeader("src", {AttributeProperties::string("s")});
  src.attributeIndex(0)->addStringValue("a");
  src.attributeIndex(0)->addStringValue("b");
  auto dst = InstancesDataset::withHeader("dst", {AttributeProperties::string("s")});
  dst.attributeIndex(0)->addStringValue("c");
  // Row 0 holds value index 1, which is "b"; row 1 is missing.
  src.add(Instance(1.0, {1}));
  src.add(Instance(1.0, {Instance::MISSING_VALUE}));
  StringLocator sl;
  sl.stringLocator(src);
  // The source row keeps index 1, while "b" is appended to the destination's list after "c" at
  // index 1.
  StringLocator::copyStringValues(src.instance(0), dst, sl);
  EXPECT_EQ(src.instance(0).valueIndex(0), 1);
  EXPECT_EQ(dst.attributeIndex(0)->value(1), "b");
  // A missing value adds nothing, so the destination keeps two values.
  StringLocator::copyStringValues(src.instance(1), dst, sl);
  EXPECT_TRUE(src.instance(1).isMissing(0));
  EXPECT_EQ(dst.attributeIndex(0)->numValues(), 2);
  // An instance with no dataset cannot be remapped and only raises an alert.
  Instance loose(1.0, {0});
  StringLocator::copyStringValues(loose, dst, sl);
  EXPECT_EQ(alerts->lines(), std::vector<std::string>{"String Variable Error | Instance has no dataset assigned -!"});

  // Nested string attributes are reached through sub-locators.
  auto nested = std::make_shared<InstancesDataset>(
      InstancesDataset::withHeader("inner", {AttributeProperties::string("t")}));
  auto outer = InstancesDataset::withHeader("outer", {AttributeProperties::relational("bag", nested)});
  StringLocator ol;
  ol.stringLocator(outer);
  // The relational attribute is listed as a locator index, and its sub-locator finds the inner
  // string attribute 0.
  EXPECT_EQ(ol.getLocatorIndices(), std::vector<std::int64_t>{0});
  EXPECT_EQ(ol.getLocator(0)->getAttributeIndices(), std::vector<std::int64_t>{0});
}

TEST(StringTokenizerTest, DefaultSyntax) {
  // Collects at most 12 tokens and stops at type 0, which every input here ends with, or at
  // TT_EOF. An ordinary character is shown by its quoted text plus any word held in sval.
  auto tokens = [](const std::string& text) {
    StringTokenizer t(text);
    std::vector<std::string> out;
    for (int k = 0; k < 12; ++k) {
      const auto type = t.NextToken();
      if (type == 0 || type == StringTokenizer::TT_EOF) {
        out.push_back(type == 0 ? "<0>" : "<EOF>");
        break;
      }
      if (type == StringTokenizer::TT_INTEGER) out.push_back("int " + std::to_string(static_cast<long>(t.GetNumValue())));
      else if (type == StringTokenizer::TT_REAL) out.push_back("real " + t.GetStrValue());
      else if (type == StringTokenizer::TT_WORD) out.push_back("word " + t.sval());
      else if (type == StringTokenizer::TT_STRING) out.push_back("string " + t.sval());
      else out.push_back(t.GetStrValue() + (t.sval().empty() ? "" : " after " + t.sval()));
    }
    return out;
  };
  using V = std::vector<std::string>;
  // A real number is printed with six decimals.
  EXPECT_EQ(tokens("x1 + 2.50"), (V{"word x1", "'+'", "real 2.500000", "<0>"}));
  // A dot not followed by a digit ends the integer and comes back as its own token.
  EXPECT_EQ(tokens("3.x"), (V{"int 3", "'.'", "word x", "<0>"}));
  // The minus sign is not part of the number.
  EXPECT_EQ(tokens("-5"), (V{"'-'", "int 5", "<0>"}));
  // A word running into an ordinary character is first reported as that character with the word in
  // sval, then the character is reported again alone.
  EXPECT_EQ(tokens("sin(x)"), (V{"'(' after sin", "'('", "')' after x", "')'", "<0>"}));
  // The comma counts as a word character here.
  EXPECT_EQ(tokens("a,b"), (V{"word a,b", "<0>"}));
  // Escapes inside quotes are decoded, and an unclosed quote ends at the newline.
  EXPECT_EQ(tokens("\"a\\tb\" \"open\nx"), (V{"string a\tb", "string open", "word x", "<0>"}));
  // Block comments, brace comments and line comments are all skipped.
  EXPECT_EQ(tokens("/* note */ 7 { skipped } // end"), (V{"int 7", "<0>"}));
  // Text in any script goes through as words.
  EXPECT_EQ(tokens("été 日本 2"), (V{"word été", "word 日本", "int 2", "<0>"}));

  StringTokenizer pushed("a b");
  pushed.NextToken();
  // PushBack makes the next NextToken return the same token again.
  pushed.PushBack();
  EXPECT_EQ(pushed.NextToken(), StringTokenizer::TT_WORD);
  EXPECT_EQ(pushed.sval(), "a");
  StringTokenizer lines("a\nb");
  lines.WhiteSpaceChars('\n', '\n');
  // Even with newline set as whitespace, a significant end of line comes back as TT_EOL, and the
  // line count has moved to 2.
  lines.EolIsSignificant(true);
  EXPECT_EQ(lines.NextToken(), StringTokenizer::TT_WORD);
  EXPECT_EQ(lines.NextToken(), StringTokenizer::TT_EOL);
  EXPECT_EQ(lines.LineNo(), 2);
}

}  // namespace
