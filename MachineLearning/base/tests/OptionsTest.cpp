/*
 * Tests the option helpers of Utilities, class creation by name, tags, environment substitution,
 * number checks and XMLOptions. Each fixture installs a recording alert presenter, so alerts
 * raised on bad input are captured and compared as "title | message" lines.
 */
#include <gtest/gtest.h>

#include "MachineLearning/base/ClassRegistry.h"
#include "MachineLearning/base/KeyedArchive.h"
#include "MachineLearning/base/OptionHandler.h"
#include "MachineLearning/base/Utilities.h"
#include "platform/core/Alert.h"

using namespace velto;

namespace {

// scope is declared after alerts, so the recorder exists before it is handed to scope.
struct AlertFixture : ::testing::Test {
  std::shared_ptr<RecordingAlertPresenter> alerts = std::make_shared<RecordingAlertPresenter>();
  ScopedAlertPresenter scope{alerts};
};

using OptionStrings = AlertFixture;

// Cases cover nested option strings with quotes, backslashes, tabs and escaped quotes, and a
// hyphenated word that needs no quotes.
TEST_F(OptionStrings, JoinThenSplitRoundTripsNestedOptions) {
  const std::vector<std::vector<std::string>> cases = {
      {"-S 1", "-d"},
      {"-W NaiveBayes -K", "-x"},
      {"-F Remove -R \"1-3\" -V", "-C 0.25"},
      {"-P a\\b", "-Q tab\there", "-N \"quoted\" and \\\"escaped\\\""},
      {"-word-count"},
  };
  for (const auto& elements : cases) {
    const std::string joined = Utilities::joinOptions(elements);
    EXPECT_EQ(Utilities::splitOptions(joined), elements) << joined;
  }
  // Empty elements are dropped by joining.
  EXPECT_EQ(Utilities::joinOptions({"-S 1", "-d", ""}), "\"-S 1\" -d");
  // Nested twice: a quoted element inside a quoted element.
  std::vector<std::string> inner = {"-R 1", "-V"};
  // The outer element holds quotes from the inner join, so joining escapes them; getOption("F")
  // then returns "Remove \"-R 1\" -V", and the part after "Remove " splits back into inner.
  std::vector<std::string> outer = {"-F Remove " + Utilities::joinOptions(inner)};
  auto back = Utilities::splitOptions(Utilities::joinOptions(outer));
  ASSERT_EQ(back, outer);
  auto value = Utilities::getOption("F", back);
  ASSERT_TRUE(value);
  EXPECT_EQ(Utilities::splitOptions(value->substr(std::string("Remove ").size())), inner);
}

TEST_F(OptionStrings, GetOptionAndFlag) {
  // "-5" reads as a number, so it is neither matched nor taken as a flag, and stays.
  std::vector<std::string> a = {"-5", "-S 2"};
  EXPECT_EQ(Utilities::getOption("S", a), "2");
  EXPECT_EQ(a, std::vector<std::string>{"-5"});

  // The "--" ends the search, so the nested "-S 2" is not found and b is left whole.
  std::vector<std::string> b = {"-x", "--", "-S 2"};
  EXPECT_FALSE(Utilities::getOption("S", b));
  EXPECT_EQ(b.size(), 3u);

  // A lone flag with nothing after it raises one alert and leaves the vector as it was.
  std::vector<std::string> c = {"-S"};
  EXPECT_FALSE(Utilities::getOption("S", c));
  EXPECT_EQ(c.size(), 1u);
  ASSERT_EQ(alerts->lines(), std::vector<std::string>{"Malformed Option! | No value given for -S option."});

  // Flag and value in separate elements (the savers' own form).
  std::vector<std::string> d = {"-o", "out.csv", "-i", "in.velto"};
  // Each lookup removes its flag and the value after it, so both pairs go and d ends empty.
  EXPECT_EQ(Utilities::getOption("i", d), "in.velto");
  EXPECT_EQ(Utilities::getOption("o", d), "out.csv");
  EXPECT_TRUE(d.empty());

  // getFlag removes all of "-d -x", so "-x" goes with it; "-S  12 " yields the trimmed "12", and
  // the second getFlag finds nothing.
  std::vector<std::string> e = {"-d -x", "-S  12 "};
  EXPECT_TRUE(Utilities::getFlag("d", e));
  EXPECT_EQ(e, std::vector<std::string>{"-S  12 "});
  EXPECT_EQ(Utilities::getOption("S", e), "12");
  EXPECT_FALSE(Utilities::getFlag("d", e));
}

TEST_F(OptionStrings, PartitionAndRemainingOptions) {
  std::vector<std::string> a = {"-W J48", "--", "-C 0.25", "-M 2"};
  auto nested = Utilities::partitionOptions(a);
  ASSERT_TRUE(nested);
  EXPECT_EQ(*nested, (std::vector<std::string>{"-C 0.25", "-M 2"}));
  // The "--" and the moved elements stay as empty strings, so the size is still 4.
  EXPECT_EQ(a, (std::vector<std::string>{"-W J48", "", "", ""}));
  std::vector<std::string> none = {"-x"};
  EXPECT_FALSE(Utilities::partitionOptions(none));

  // Only non-empty leftovers are reported, so this call raises no alert.
  Utilities::checkForRemainingOptions({"", ""});
  EXPECT_EQ(alerts->count(), 0u);
  Utilities::checkForRemainingOptions({"-q", "", "-z 1"});
  EXPECT_EQ(alerts->lines(), std::vector<std::string>{
                                 "Conflicting Options Found! | Conflicting options found are removed or replaced by default: -q -z 1 "});
}

// Reads -level, defaulting to 3 when absent or empty, and the -loud flag, consuming both;
// getOptions writes them back in single-element form, so a copy set from them matches.
class Knob : public OptionHandler {
 public:
  void setOptions(OptionArray& options) override {
    auto v = Utilities::getOption("level", options);
    level = v && !v->empty() ? std::stoi(*v) : 3;
    loud = Utilities::getFlag("loud", options);
  }
  OptionArray getOptions() const override {
    OptionArray out = {"-level " + std::to_string(level)};
    if (loud) out.push_back("-loud");
    return out;
  }
  int level = 3;
  bool loud = false;
};

// "-extra 1" is left over by Knob::setOptions and reported by forName; the getOptions round trip
// then gives a second Knob the same settings.
TEST_F(OptionStrings, ForNameMakesRegisteredClassesAndAppliesOptions) {
  ClassRegistry::sharedRegistry().registerClass<Knob>("Knob");
  std::vector<std::string> options = {"-level 7", "-loud", "-extra 1"};
  auto object = Utilities::forName("OptionHandler", "Knob", &options);
  auto* knob = dynamic_cast<Knob*>(object.get());
  ASSERT_NE(knob, nullptr);
  EXPECT_EQ(knob->level, 7);
  EXPECT_TRUE(knob->loud);
  EXPECT_EQ(alerts->lines(), std::vector<std::string>{
                                 "Conflicting Options Found! | Conflicting options found are removed or replaced by default: -extra 1 "});
  alerts->clear();
  auto again = knob->getOptions();
  Knob copy;
  copy.setOptions(again);
  EXPECT_EQ(copy.level, 7);
  EXPECT_TRUE(copy.loud);

  // An unknown class alerts and returns null before the null options pointer is looked at.
  EXPECT_EQ(Utilities::forName("OptionHandler", "NoSuchClass", nullptr), nullptr);
  EXPECT_EQ(alerts->lines(), std::vector<std::string>{"Class Error | Can't find a class called NoSuchClass"});
}

using OptionRecords = AlertFixture;

TEST_F(OptionRecords, TagsAndSelection) {
  Tag t;
  // The test expects the id string upper-cased, and the number used when the id string is empty.
  t.tag(3, "avg", "Average");
  EXPECT_EQ(t.getIDStr(), "AVG");
  t.tag(3, "", "Average");
  EXPECT_EQ(t.getIDStr(), "3");
  EXPECT_EQ(Tag::toOptionList({"1", "2", "3"}), "<1|2|3>");

  TagTable table;
  const char* names[][2] = {{"AVG", "Average of Probabilities"}, {"PROD", "Product"}, {"MAJ", "Majority"}};
  for (int i = 0; i < 3; ++i) {
    auto tag = std::make_shared<Tag>();
    tag->tag(i + 1, names[i][0], names[i][1]);
    table[i + 1] = tag;
  }
  SelectedTag s;
  // Selection by string is expected to match the readable name regardless of case as well as the
  // id string.
  s.selectedTagString("average of probabilities", table);
  EXPECT_EQ(s.getSelectedTag()->getIDStr(), "AVG");
  s.selectedTagString("maj", table);
  EXPECT_EQ(s.getSelectedTag()->getReadable(), "Majority");
  // In this table keyed 1 to 3, selecting ID 2 gives m_Selected 1.
  s.selectedTag(2, table);
  EXPECT_EQ(s.m_Selected, 1);

  SelectedTag fresh;
  // An ID absent from the table leaves m_Selected at 1 with no selected tag and raises one alert.
  fresh.selectedTag(99, table);
  EXPECT_EQ(fresh.m_Selected, 1);
  EXPECT_EQ(fresh.getSelectedTag(), nullptr);
  EXPECT_EQ(alerts->lines(), std::vector<std::string>{"Regression | Selected tag is not valid"});

  // Archived: the tag keeps its texts, its number is not archived.
  auto back = unarchiveText<SelectedTag>(archivedText(s));
  ASSERT_TRUE(back);
  EXPECT_EQ((*back)->m_Selected, 1);
  EXPECT_EQ((*back)->getSelectedTag()->getIDStr(), "PROD");
  EXPECT_EQ((*back)->getSelectedTag()->getID(), 0);
}

// The test expects each ${NAME} replaced by its value, ${ab} to take AB's value, "x${A}y" left as
// written, and ${ZZ} to make substitute fail with an alert.
TEST_F(OptionRecords, EnvironmentSubstitution) {
  Environment env;
  EXPECT_EQ(env.getSystemWide(), nullptr);
  env.addVariable("AB", "1");
  env.addVariable("CD", "2");
  std::string a = "x${AB}y";
  EXPECT_EQ(env.substitute(a), "x1y");
  std::string b = "x${A}y";
  EXPECT_EQ(env.substitute(b), "x${A}y");
  std::string c = "${AB}${CD}${ab}";
  EXPECT_EQ(env.substitute(c), "121");
  std::string d = "${ZZ}";
  EXPECT_FALSE(env.substitute(d));
  EXPECT_EQ(alerts->lines(), std::vector<std::string>{"Classifier Evaluation Error | [Environment] Variable ZZ doesn't seem to be set."});
}

TEST_F(OptionRecords, EnvironmentReferencesThatNeverEnd) {
  // A value that brings its own reference back, directly or in a ring, is
  // refused instead of being substituted for ever.
  Environment env;
  env.addVariable("AB", "<${AB}>");
  env.addVariable("PQ", "${RS}");
  env.addVariable("RS", "${PQ}");
  // OK refers to XY twice without forming a ring, so it must still resolve: "${OK}-${XY}" gives
  // "zz-z".
  env.addVariable("OK", "${XY}${XY}");
  env.addVariable("XY", "z");
  std::string self = "a${AB}";
  EXPECT_FALSE(env.substitute(self));
  std::string ring = "${PQ}";
  EXPECT_FALSE(env.substitute(ring));
  EXPECT_EQ(alerts->lines(), (std::vector<std::string>{
                                 "Classifier Evaluation Error | [Environment] Variable AB refers to itself.",
                                 "Classifier Evaluation Error | [Environment] Variable PQ refers to itself."}));
  std::string nested = "${OK}-${XY}";
  EXPECT_EQ(env.substitute(nested), "zz-z");
}

// isAllDigits accepts the empty string; isNumeric allows surrounding blanks, exponents and a
// leading dot but refuses empty text, inner blanks, "nan" and "inf".
TEST(StringTests, DigitsAndNumbers) {
  EXPECT_TRUE(isAllDigits(""));
  EXPECT_TRUE(isAllDigits("0123"));
  EXPECT_FALSE(isAllDigits("12.5"));
  for (const char* yes : {"12", " -1.5e3 ", "1e5", ".5"}) EXPECT_TRUE(isNumeric(yes)) << yes;
  for (const char* no : {"12a", "", "1 2", "abc", "nan", "inf"}) EXPECT_FALSE(isNumeric(no)) << no;
}

}  // namespace

#include "MachineLearning/base/XMLOptions.h"

namespace {

TEST_F(OptionRecords, XMLOptionsToCommandLine) {
  XMLOptions x;
  // F, the hyphens option, stands second here; the XML declaration and the comment are skipped by
  // the parser.
  x.XMLOptionsText(R"(<?xml version="1.0"?>
<options>
  <option name="S" type="single">1</option>
  <option name="F" type="hyphens">
    <options><option name="M" type="single">2</option></options>
  </option>
  <option name="W" type="quotes">
    <options><option name="K"/><option name="D"/></options>
  </option>
  <option name="v"/>
  <!-- a comment -->
</options>)");
  ASSERT_TRUE(x.getValidating());
  // The "hyphens" option goes last; its nested options follow "--".
  EXPECT_EQ(x.toCommandLine(), "-S 1 -W \"-K -D\" -v -F -- -M 2");
  // toArray separates every flag and value while "-K -D" stays one element, which getOption then
  // returns as W's value.
  auto array = x.toArray();
  EXPECT_EQ(array, (std::vector<std::string>{"-S", "1", "-W", "-K -D", "-v", "-F", "--", "-M", "2"}));
  EXPECT_EQ(Utilities::getOption("S", array), "1");
  EXPECT_EQ(Utilities::getOption("W", array), "-K -D");
  EXPECT_EQ(alerts->count(), 0u);

  XMLOptions unsupported;
  unsupported.XMLOptionsText("<options><thing/></options>");
  // The unsupported child renders as nothing, so the line is empty and one alert names the tag.
  EXPECT_EQ(unsupported.toCommandLine(), "");
  EXPECT_EQ(alerts->lines(), std::vector<std::string>{"Reorder Attributes | Unsupported tag   thing  - skipped!"});

  // Empty text, an unclosed root, a mismatched end tag, an unknown entity, an unquoted attribute
  // and trailing text each leave no document and an empty command line.
  for (const char* bad : {"", "<options>", "<options><option name='x'></options>", "<a>&unknown;</a>", "<a b=1/>",
                          "<options/>trailing"}) {
    XMLOptions broken;
    broken.XMLOptionsText(bad);
    EXPECT_FALSE(broken.getValidating()) << bad;
    EXPECT_EQ(broken.toCommandLine(), "") << bad;
  }
  XMLOptions text;
  text.XMLOptionsText("<options><option name=\"a\" type=\"single\">x &amp; y</option></options>");
  // toString returns the decoded text content, not an option string.
  EXPECT_EQ(text.toString(), "x & y");
}

}  // namespace
