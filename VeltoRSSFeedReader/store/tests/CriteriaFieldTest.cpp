// Smart-folder criteria and their XML form; the article fields and filters.
#include <libxml/parser.h>

#include "StoreTestSupport.h"
#include "VeltoRSSFeedReader/store/Criteria.h"
#include "VeltoRSSFeedReader/store/Field.h"

namespace velto::news {
namespace {

// The written form is fixed exactly: a declaration, a criteriagroup with condition "all", and each
// operator as its number. Parsing that text back gives an equal tree.
TEST(CriteriaXml, InitialSmartFolderGroupWritesAndReadsBack) {
  CriteriaTree tree;
  tree.addCriteria(Criteria::initWithField("Flagged", MA_CritOper_Is, "Yes"));
  std::string xml = tree.string();
  EXPECT_EQ(xml,
            "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n<criteriagroup condition=\"all\"><criteria "
            "field=\"Flagged\"><operator>1</operator><value>Yes</value></criteria></criteriagroup>");
  CriteriaTree back(xml);
  EXPECT_EQ(back, tree);
}

// An "any" group round-trips with a value holding &, angle brackets, both quote kinds and a
// two-byte UTF-8 letter. In the written text, & and the angle brackets become entities.
TEST(CriteriaXml, AnyGroupWithMarkupInValuesRoundTrips) {
  CriteriaTree tree;
  tree.setCondition(MA_CritCondition_Any);
  tree.addCriteria(Criteria("Read", MA_CritOper_Is, "No"));
  tree.addCriteria(Criteria("Subject", MA_CritOper_Contains, "apple & <pear> \"q\" 'a' caf\xC3\xA9"));
  CriteriaTree back(tree.string());
  EXPECT_EQ(back.condition(), MA_CritCondition_Any);
  ASSERT_EQ(back.criteriaEnumerator().size(), 2u);
  EXPECT_EQ(back, tree);
  EXPECT_NE(tree.string().find("apple &amp; &lt;pear&gt;"), std::string::npos);
}

// Reading never fails. Empty or malformed text gives condition 0 and no criteria. The condition
// word matches case-insensitively, so "ANY" gives 1, and an unknown word falls back to 0. The root
// element's name is not checked. Only criteria that are direct children of the root are read, so
// the one inside <x> is skipped.
TEST(CriteriaXml, ReadingIsLenient) {
  struct Case {
    const char* xml;
    std::uint64_t condition;
    std::size_t count;
  } cases[] = {
      {"", 0, 0},
      {"not xml at all <", 0, 0},
      {"<g condition=\"ANY\"><criteria field=\"Read\"><operator>1</operator><value>No</value></criteria></g>", 1, 1},
      {"<g condition=\"some\"><criteria field=\"Read\"/></g>", 0, 1},
      {"<g><x><criteria field=\"Read\"/></x><criteria field=\"Subject\"/></g>", 0, 1},
  };
  for (const auto& c : cases) {
    CriteriaTree tree(c.xml);
    EXPECT_EQ(tree.condition(), c.condition) << c.xml;
    EXPECT_EQ(tree.criteriaEnumerator().size(), c.count) << c.xml;
  }
  // A criterion lacking a field or value is still kept. The operator text "  12x" reads as 12,
  // skipping the leading spaces and stopping at the first non-digit. A missing operator reads as
  // 0.
  CriteriaTree partial("<g><criteria><operator>  12x</operator></criteria><criteria field=\"A\"/></g>");
  ASSERT_EQ(partial.criteriaEnumerator().size(), 2u);
  EXPECT_FALSE(partial.criteriaEnumerator()[0].field());
  EXPECT_EQ(partial.criteriaEnumerator()[0].operatorCriteria(), 12u);
  EXPECT_FALSE(partial.criteriaEnumerator()[0].value());
  EXPECT_EQ(partial.criteriaEnumerator()[1].operatorCriteria(), 0u);
  // An empty tree writes a self-closed group that still carries condition "all".
  EXPECT_NE(CriteriaTree().string().find("<criteriagroup condition=\"all\"/>"), std::string::npos);
}

TEST(CriteriaXml, EntitiesAreNotExpandedFromOutside) {
  // An external entity must not be read: the value stays without the file's text.
  CriteriaTree tree(
      "<?xml version=\"1.0\"?><!DOCTYPE g [<!ENTITY x SYSTEM \"file:///etc/hostname\">]>"
      "<g><criteria field=\"Subject\"><operator>7</operator><value>&x;</value></criteria></g>");
  ASSERT_EQ(tree.criteriaEnumerator().size(), 1u);
  // value_or lets the check pass whether the entity left the value absent or empty.
  EXPECT_EQ(tree.criteriaEnumerator()[0].value().value_or(""), "");
}

// Only operators 1 to 14 have texts. arrayOfOperators gives them in menu order, not numeric order.
// conditionFromString maps nullopt to 2 but "All" to 0. An unknown condition writes "". A default
// criterion has an empty field and operator 0.
TEST(CriteriaOperators, TextsAndMenuOrder) {
  EXPECT_FALSE(Criteria::localizedStringFromOperator(0));
  EXPECT_FALSE(Criteria::localizedStringFromOperator(15));
  EXPECT_EQ(Criteria::localizedStringFromOperator(13), "under");
  EXPECT_EQ(Criteria::localizedStringFromOperator(6), "is greater than or equal to");
  EXPECT_EQ(Criteria::arrayOfOperators(), (std::vector<std::uint64_t>{1, 2, 10, 9, 12, 11, 7, 8, 3, 5, 4, 6, 13, 14}));
  EXPECT_EQ(CriteriaTree::conditionFromString(std::nullopt), 2u);
  EXPECT_EQ(CriteriaTree::conditionFromString(std::string("All")), 0u);
  EXPECT_EQ(CriteriaTree::conditionToString(5), "");
  Criteria empty;
  EXPECT_EQ(empty.field(), "");
  EXPECT_EQ(empty.operatorCriteria(), 0u);
}

class Fields : public testing::StoreTest {};

// The store's field table has 17 entries in the fixed order listed. Name lookup is case-sensitive,
// so "subject" finds nothing. Four fields have no display name. Headlines has an empty SQL column.
TEST_F(Fields, TableOrderLookupsAndTitles) {
  const auto& fields = db->arrayOfFields();
  ASSERT_EQ(fields.size(), 17u);
  std::vector<std::string> names;
  for (const auto& f : fields) names.push_back(f->name().value_or(""));
  EXPECT_EQ(names, (std::vector<std::string>{"Read", "Flagged", "HasEnclosure", "Deleted", "Comments", "GUID",
                                             "Subject", "Folder", "Date", "Parent", "Author", "Link", "Text",
                                             "Summary", "Headlines", "Enclosure", "EnclosureDownloaded"}));
  auto subject = db->fieldByName("Subject");
  ASSERT_TRUE(subject);
  EXPECT_EQ(subject->sqlField(), "title");
  EXPECT_EQ(subject->type(), MA_FieldType_String);
  EXPECT_EQ(subject->tag(), 401);
  EXPECT_EQ(subject->width(), 472);
  EXPECT_TRUE(subject->visible());
  EXPECT_FALSE(db->fieldByName("subject"));
  EXPECT_EQ(db->fieldByName("HasEnclosure")->displayName(), "Enclosure");
  EXPECT_EQ(db->fieldByName("Enclosure")->displayName(), "Enclosure URL");
  for (const char* untitled : {"GUID", "Comments", "Parent", "EnclosureDownloaded"}) {
    EXPECT_FALSE(db->fieldByName(untitled)->displayName()) << untitled;
  }
  EXPECT_EQ(db->fieldByName("Headlines")->sqlField(), "");
}

// A default field has type 1, tag -1, width 20, is hidden and has no name. Encoding and decoding
// keeps every property, even a display name with a newline and quotes. Malformed or empty coded
// text decodes to null. The description prints the display name as it is, without escaping it.
TEST(Field, NewFieldDefaultsArchiveAndDescription) {
  Field f;
  EXPECT_EQ(f.type(), 1);
  EXPECT_EQ(f.tag(), -1);
  EXPECT_EQ(f.width(), 20);
  EXPECT_FALSE(f.visible());
  EXPECT_FALSE(f.name());
  f.setName("Subject");
  f.setDisplayName("Sub\nject: \"x\"");
  f.setSqlField("title");
  f.setType(3);
  f.setTag(401);
  f.setWidth(472);
  f.setVisible(true);
  auto back = Field::initWithCoder(f.encodeWithCoder());
  ASSERT_TRUE(back);
  EXPECT_EQ(back->name(), f.name());
  EXPECT_EQ(back->displayName(), f.displayName());
  EXPECT_EQ(back->sqlField(), f.sqlField());
  EXPECT_EQ(back->type(), 3);
  EXPECT_EQ(back->tag(), 401);
  EXPECT_EQ(back->width(), 472);
  EXPECT_TRUE(back->visible());
  EXPECT_FALSE(Field::initWithCoder("$99:short\n"));
  EXPECT_FALSE(Field::initWithCoder(""));
  EXPECT_EQ(f.description(),
            "('Subject', displayName='Sub\nject: \"x\"', sqlField='title', tag=401, width=472, visible=1)");
}

// There are seven filters and each tag equals its index, so tag 7 finds nothing. Filter 0 has no
// comparator. The unread-or-flagged rule passes an article that is unread, or read but flagged.
TEST(ArticleFilters, RegistryAndRules) {
  const auto& filters = ArticleFilter::arrayOfFilters();
  ASSERT_EQ(filters.size(), 7u);
  for (std::size_t i = 0; i < filters.size(); ++i) EXPECT_EQ(filters[i].tag(), static_cast<std::int64_t>(i));
  EXPECT_EQ(ArticleFilter::filterByTag(6)->name(), "Unread or flagged");
  EXPECT_FALSE(ArticleFilter::filterByTag(7));
  EXPECT_FALSE(ArticleFilter::filterByTag(0)->comparator());

  auto now = std::chrono::system_clock::now();
  Article readFlagged("a"), unread("b"), readPlain("c");
  readFlagged.markRead(true);
  readFlagged.markFlagged(true);
  readPlain.markRead(true);
  auto unreadOrFlagged = ArticleFilter::unreadOrFlaggedArticleFilterComparator;
  EXPECT_TRUE(unreadOrFlagged(readFlagged));
  EXPECT_TRUE(unreadOrFlagged(unread));
  EXPECT_FALSE(unreadOrFlagged(readPlain));

  Article recent("r"), old("o");
  // The two-day limit lies between these two ages: 47 hours passes and 49 hours does not.
  recent.setDate(now - std::chrono::hours(47));
  old.setDate(now - std::chrono::hours(49));
  EXPECT_TRUE(ArticleFilter::twoDaysFilterComparator(recent));
  EXPECT_FALSE(ArticleFilter::twoDaysFilterComparator(old));

  // Today is the calendar day from midnight, not only future dates.
  Article thisMorning("m"), yesterday("y");
  thisMorning.setDate(startOfToday() + std::chrono::seconds(1));
  yesterday.setDate(startOfToday() - std::chrono::seconds(1));
  EXPECT_TRUE(ArticleFilter::todayFilterComparator(thisMorning));
  EXPECT_FALSE(ArticleFilter::todayFilterComparator(yesterday));

  Article created("c");
  created.setCreatedDate(now);
  // With no last-refresh date stored, every article passes. A creation time equal to the refresh
  // date passes, but one second before it does not. The key is cleared at the end so later tests
  // start without it.
  settings::setDateForKey("LastRefreshDate", std::nullopt);
  EXPECT_TRUE(ArticleFilter::lastRefreshFilterComparator(created));
  settings::setDateForKey("LastRefreshDate", now);
  EXPECT_TRUE(ArticleFilter::lastRefreshFilterComparator(created));
  settings::setDateForKey("LastRefreshDate", now + std::chrono::seconds(1));
  EXPECT_FALSE(ArticleFilter::lastRefreshFilterComparator(created));
  settings::setDateForKey("LastRefreshDate", std::nullopt);
}

}  // namespace
}  // namespace velto::news
