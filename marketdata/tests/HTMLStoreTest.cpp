/*
 * Checks the HTML persistent store, which writes objects saved through an ObjectContext as an
 * XHTML document with one table per entity. Reopening the file must give back the same values,
 * relationships, ids and metadata. Each open() builds a fresh coordinator, store and context over
 * the same file, so saving in one Stack and loading in a new one runs a full round trip. The
 * snapshot helper flattens every object of the four stock entities into text keyed by object
 * reference, so two loads compare with one equality check. Other tests write documents by hand to
 * check ids, unknown columns, refused documents, binary cells and text that XML cannot hold.
 */
#include <gtest/gtest.h>

#include "marketdata/HTMLStore.h"
#include "marketdata/StockEntities.h"
#include "TestSupport.h"

using namespace velto::marketdata;
using namespace velto::store;
using velto::testing::readFile;
using velto::testing::writeFile;
namespace fs = std::filesystem;

namespace {

struct HTMLStoreTest : ::testing::Test {
  velto::testing::TempDir dir;
  // The store file sits in a per-test temporary directory, so no test sees another test's file.
  fs::path file = dir / HTMLStoreFileName;

  // initialize runs before each test, ahead of any store of HTMLStoreType being added.
  void SetUp() override { HTMLStoreLoader::initialize(); }

  struct Stack {
    std::shared_ptr<PersistentStoreCoordinator> psc;
    std::unique_ptr<ObjectContext> context;
    // The store result starts as a NoStore error, so a Stack never holds an unset result. open
    // replaces it with the outcome of addPersistentStore.
    Result<PersistentStore*> store = storeError(StoreErrorCode::NoStore, "");
  };
  // The coordinator is made from the model, then the store is added, then the context over the
  // coordinator. The context is created even when adding the store failed, so tests check s.store
  // before using it.
  Stack open(std::shared_ptr<const ObjectModel> model = stockModel()) {
    Stack s;
    s.psc = std::make_shared<PersistentStoreCoordinator>(model);
    s.store = s.psc->addPersistentStore(HTMLStoreType, file);
    s.context = std::make_unique<ObjectContext>(s.psc);
    return s;
  }
  // This is the prefix every hand-written document shares: the XHTML root element, an empty head
  // and an opened body.
  std::string head() const { return "<html xmlns=\"http://www.w3.org/1999/xhtml\"><head/><body>"; }
  static std::vector<std::shared_ptr<ManagedObject>> portfoliosByName(ObjectContext& c) {
    FetchRequest req(PortfolioEntity);
    // Sorting by name ascending gives a fixed order to index into, whatever order the rows were
    // stored in.
    req.sortDescriptors = {{"portfolioName", true}};
    return *c.execute(req);
  }
};

// Each row lists the attribute name=text pairs, then each relationship as name-> followed by its
// destinations. A destination is written as its symbol if its entity has that attribute, otherwise
// as its portfolioName, followed in both cases by its stockTicker.
std::map<std::string, std::string> snapshot(ObjectContext& c) {
  std::map<std::string, std::string> out;
  for (const char* e : {StockYahooQuotesEntity, StockIndustryEntity, PortfolioEntity, StockPortfolioEntity}) {
    auto all = c.execute(FetchRequest(e));
    for (auto& o : *all) {
      std::string row;
      for (const auto& a : o->entity().attributes()) row += a.name + "=" + o->text(a.name) + ";";
      for (const auto& r : o->entity().relationships()) {
        row += r.name + "->";
        // A to-one relationship is wrapped in a one-element list; the check below skips a null
        // destination.
        auto dests = r.toMany ? o->objects(r.name) : std::vector<std::shared_ptr<ManagedObject>>{o->object(r.name)};
        for (auto& d : dests)
          if (d) row += d->text(d->entity().attribute("symbol") ? "symbol" : "portfolioName") + d->text("stockTicker") + ",";
      }
      // Keying by reference means the comparison also checks that object ids survive the reload.
      out[o->objectID().reference] = row;
    }
  }
  return out;
}

}  // namespace

TEST_F(HTMLStoreTest, FourEntitiesRoundTripUnchanged) {
  std::map<std::string, std::string> before;
  {
    auto s = open();
    ASSERT_TRUE(s.store) << s.store.error().message;
    auto& c = *s.context;
    auto quote = *c.insertNewObject(StockYahooQuotesEntity);
    quote->setValue("symbol", std::string("AAPL"));
    quote->setValue("regularMarketPrice", std::string("189.5"));
    // The long name holds <, >, & and double quotes, which must be escaped in the document and
    // read back unchanged.
    quote->setValue("longName", std::string("Apple <Inc.> & \"Co\""));
    auto listed = *c.insertNewObject(StockIndustryEntity);
    listed->setValue("symbol", std::string("AAPL"));
    listed->setValue("exchange", std::string("NASDAQ"));
    auto portfolio = *c.insertNewObject(PortfolioEntity);
    portfolio->setValue("portfolioName", std::string("Core"));
    portfolio->setValue("rating", std::string("1"));
    for (const char* t : {"AAPL", "MSFT"}) {
      auto p = *c.insertNewObject(StockPortfolioEntity);
      p->setValue("stockTicker", std::string(t));
      p->setValue("stockPrice", std::string("10"));
      p->setObject("portfolio", portfolio.get());
      // Only the AAPL row links to a quote, so the MSFT row's stock relationship stays empty.
      if (std::string(t) == "AAPL") p->setObject("stock", quote.get());
    }
    ASSERT_TRUE(c.save());
    // The snapshot is taken after the save, when ids are permanent.
    before = snapshot(c);
  }
  std::string text = readFile(file);
  // Calling rfind from position 0 checks that the document starts with the XHTML root element.
  EXPECT_EQ(text.rfind("<html xmlns=\"http://www.w3.org/1999/xhtml\">", 0), 0u) << text.substr(0, 80);
  // One Portfolio was inserted and numbered 0, so its table's nextid is 1 and the row links point
  // at #Portfolio_0.
  EXPECT_NE(text.find("<table class=\"Portfolio\" nextid=\"1\">"), std::string::npos);
  EXPECT_NE(text.find("href=\"#Portfolio_0\""), std::string::npos);
  auto s = open();
  ASSERT_TRUE(s.store);
  EXPECT_EQ(snapshot(*s.context), before);
  // Saving unchanged data writes the same document.
  auto quotes = *s.context->execute(FetchRequest(StockYahooQuotesEntity));
  // Setting bid and then clearing it leaves the values as they were, so the following save must
  // write a byte-identical file.
  quotes[0]->setValue("bid", std::string("1"));
  quotes[0]->setValue("bid", Value{});
  ASSERT_TRUE(s.context->save());
  EXPECT_EQ(readFile(file), text);
}

TEST_F(HTMLStoreTest, EmptyFileOpensEmptyAndNumbersAreNotReused) {
  // An empty file opens as an empty store rather than failing to parse.
  writeFile(file, "");
  auto s = open();
  ASSERT_TRUE(s.store);
  EXPECT_TRUE(s.context->execute(FetchRequest(PortfolioEntity))->empty());
  auto a = *s.context->insertNewObject(PortfolioEntity);
  auto b = *s.context->insertNewObject(PortfolioEntity);
  ASSERT_TRUE(s.context->save());
  // Numbers are handed out per entity, starting at 0 in insertion order.
  EXPECT_EQ(a->objectID().reference, "Portfolio_0");
  EXPECT_EQ(b->objectID().reference, "Portfolio_1");
  s.context->deleteObject(*b);
  ASSERT_TRUE(s.context->save());
  // After Portfolio_1 is deleted, the next insert gets 2: nextid only grows, so a deleted number
  // is never handed out again.
  auto c = *s.context->insertNewObject(PortfolioEntity);
  ASSERT_TRUE(s.context->save());
  EXPECT_EQ(c->objectID().reference, "Portfolio_2");
  std::string text = readFile(file);
  // Saving a store that was opened from an empty file writes a full document, head element
  // included.
  EXPECT_NE(text.find("<head>"), std::string::npos);
  EXPECT_EQ(text.find("Portfolio_1"), std::string::npos);
  EXPECT_NE(text.find("nextid=\"3\""), std::string::npos);
  EXPECT_EQ(text.find("StockIndustry"), std::string::npos);  // no objects, no table
}

TEST_F(HTMLStoreTest, RowsWithoutIdAndUnknownColumnsLoad) {
  // The first row has no id, and its colour column matches no attribute. The second row has an
  // empty cell, and the NoSuchEntity table names no model entity. All of this must load without
  // error.
  writeFile(file, head() +
                      "<table class=\"Portfolio\"><tr><th>portfolioName</th><th>colour</th></tr>"
                      "<tr><td><pre>A</pre></td><td><pre>red</pre></td></tr>"
                      "<tr id=\"Portfolio_1\"><td><pre>B</pre></td><td/></tr></table>"
                      "<table class=\"NoSuchEntity\"><tr><th>x</th></tr><tr><td>1</td></tr></table></body></html>");
  auto s = open();
  ASSERT_TRUE(s.store) << s.store.error().message;
  auto all = portfoliosByName(*s.context);
  ASSERT_EQ(all.size(), 2u);
  // Sorted by name, A comes first. It had no id and gets Portfolio_2 because the file already uses
  // Portfolio_1.
  EXPECT_EQ(all[0]->objectID().reference, "Portfolio_2");  // Portfolio_1 is taken
  EXPECT_TRUE(isNull(all[0]->value("portfolioType")));  // no column, no value
}

TEST_F(HTMLStoreTest, InconsistentDocumentsAreRefused) {
  struct Case { const char* what; std::string body; const char* message; };
  // Each case is a document the loader must refuse, paired with a fragment of the expected error
  // message.
  std::vector<Case> cases = {
      {"two rows of one id",
       "<table class=\"Portfolio\"><tr><th>portfolioName</th></tr><tr id=\"P\"><td/></tr><tr id=\"P\"><td/></tr></table>",
       "two rows"},
      {"two links in a to-one cell",
       "<table class=\"StockPortfolio\"><tr><th>portfolio</th></tr><tr id=\"S\"><td><a href=\"#a\">a</a><a "
       "href=\"#b\">b</a></td></tr></table>",
       "More than one destination object described for to-one relationship 'portfolio'"},
      {"an empty link", "<table class=\"Portfolio\"><tr><th>stocks</th></tr><tr id=\"P\"><td><a href=\"#\"/></td></tr></table>",
       "destinationID wasn't set for relationship"},
      {"two tables of one entity",
       "<table class=\"Portfolio\"><tr><th>rating</th></tr></table><table class=\"Portfolio\"><tr><th>rating</th></tr></table>",
       "multiple tables for entity 'Portfolio' found"},
  };
  for (auto& c : cases) {
    std::string doc = head() + c.body + "</body></html>";
    writeFile(file, doc);
    auto s = open();
    ASSERT_FALSE(s.store) << c.what;
    // The message is matched as a substring, so extra context in the error does not break the
    // check.
    EXPECT_NE(s.store.error().message.find(c.message), std::string::npos) << c.what << ": " << s.store.error().message;
    EXPECT_EQ(readFile(file), doc) << c.what;  // the file is left alone
  }
  // A document that is not well-formed fails earlier, at opening, with a different message.
  writeFile(file, "<html><body><unclosed></body>");
  auto s = open();
  ASSERT_FALSE(s.store);
  EXPECT_NE(s.store.error().message.find("Could not open URL"), std::string::npos);
}

TEST_F(HTMLStoreTest, MetadataIsQuotedPropertyListText) {
  std::string id;
  {
    auto s = open();
    ASSERT_TRUE(s.store);
    (*s.store)->setMetadata({{"note", "a \"quoted\" value; with = signs"}, {"count", "42"}});
    // The identifier is kept so the check after reopening can confirm it is stored in the file,
    // not made anew on each open.
    id = (*s.store)->identifier();
    EXPECT_EQ(id.size(), 36u);
    // The save after this insert writes the file, and the metadata set above is read back from it
    // below.
    ASSERT_TRUE(*s.context->insertNewObject(PortfolioEntity));
    ASSERT_TRUE(s.context->save());
  }
  auto s = open();
  ASSERT_TRUE(s.store);
  auto m = (*s.store)->metadata();
  // Quotes, semicolons and equals signs in a value all survive, so the written property-list text
  // must quote them.
  EXPECT_EQ(m["note"], "a \"quoted\" value; with = signs");
  EXPECT_EQ(m["count"], "42");
  EXPECT_EQ((*s.store)->identifier(), id);
  // A meta content of two bare words is not accepted as property-list text, so the open fails.
  writeFile(file, "<html xmlns=\"http://www.w3.org/1999/xhtml\"><head><meta name=\"bad\" content=\"a b\"/></head><body/></html>");
  EXPECT_FALSE(open().store);
  // A parenthesis inside a quoted string does not close the list, so the whole text is returned as
  // it is. An unclosed list yields no value.
  EXPECT_EQ(HTMLStore::parsePropertyListText("(1, \"a)\")"), std::optional<std::string>("(1, \"a)\")"));
  EXPECT_FALSE(HTMLStore::parsePropertyListText("(1, 2"));
}

TEST_F(HTMLStoreTest, BinaryCellsAreInlineOnly) {
  // The model has a single entity covering binary, date, boolean and 64-bit integer attributes,
  // each of whose text forms must convert back on load.
  auto model = std::make_shared<ObjectModel>();
  EntityDescription e("Blob");
  e.addAttribute("data", AttributeType::Binary);
  e.addAttribute("when", AttributeType::Date);
  e.addAttribute("flag", AttributeType::Boolean);
  e.addAttribute("n", AttributeType::Integer64);
  model->addEntity(e);
  // The millisecond part checks that dates keep sub-second precision through the file.
  Date when = Date(std::chrono::milliseconds(1'600'000'000'123));
  {
    auto s = open(model);
    ASSERT_TRUE(s.store);
    auto o = *s.context->insertNewObject("Blob");
    o->setValue("data", Bytes{0, 1, 2, 250, 255});
    o->setValue("when", when);
    o->setValue("flag", true);
    o->setValue("n", std::int64_t{-7});
    ASSERT_TRUE(s.context->save());
  }
  // Binary data is written inline in its cell under this label.
  EXPECT_NE(readFile(file).find("binary object value"), std::string::npos);
  {
    auto s = open(model);
    auto o = s.context->execute(FetchRequest("Blob"))->front();
    EXPECT_EQ(std::get<Bytes>(o->value("data")), (Bytes{0, 1, 2, 250, 255}));
    EXPECT_EQ(std::get<Date>(o->value("when")), when);
    EXPECT_TRUE(std::get<bool>(o->value("flag")));
    EXPECT_EQ(std::get<std::int64_t>(o->value("n")), -7);
  }
  // A link in a binary cell names a file: it is not read.
  writeFile(dir / "secret", "secret bytes");
  // This cell holds a link instead of inline data, and it loads as null. The linked file exists,
  // so the null shows the link is not followed.
  writeFile(file, head() + "<table class=\"Blob\"><tr><th>data</th></tr><tr id=\"Blob_0\"><td><a href=\"" +
                      (dir / "secret").string() + "\">x</a></td></tr></table></body></html>");
  auto s = open(model);
  ASSERT_TRUE(s.store);
  auto o = s.context->execute(FetchRequest("Blob"))->front();
  EXPECT_TRUE(isNull(o->value("data")));
}

TEST_F(HTMLStoreTest, RowsWithoutIdStayEditableAndNewRowsSkipTakenIds) {
  // A row without id and a row that already holds the number nextid hands out next.
  writeFile(file, head() +
                      "<table class=\"Portfolio\" nextid=\"1\"><tr><th>portfolioName</th></tr>"
                      "<tr><td><pre>A</pre></td></tr>"
                      "<tr id=\"Portfolio_1\"><td><pre>B</pre></td></tr></table></body></html>");
  {
    // nextid is 1 although Portfolio_1 is already in the file, so numbering for the id-less row
    // and for the new row has to skip it.
    auto s = open();
    ASSERT_TRUE(s.store) << s.store.error().message;
    auto all = portfoliosByName(*s.context);
    ASSERT_EQ(all.size(), 2u);
    // A is the row that had no id, and its change must still be written back.
    all[0]->setValue("portfolioName", std::string("A2"));
    auto added = *s.context->insertNewObject(PortfolioEntity);
    added->setValue("portfolioName", std::string("C"));
    ASSERT_TRUE(s.context->save()) << "a change to a row without id must be saved";
    // The new id must differ both from the taken Portfolio_1 and from the id given to the row that
    // had none.
    EXPECT_NE(added->objectID().reference, "Portfolio_1");
    EXPECT_NE(added->objectID().reference, all[0]->objectID().reference);
  }
  auto s = open();
  ASSERT_TRUE(s.store) << s.store.error().message;
  auto all = portfoliosByName(*s.context);
  // After reopening, all three rows exist and A is renamed, so nothing was lost or duplicated.
  ASSERT_EQ(all.size(), 3u);
  EXPECT_EQ(all[0]->text("portfolioName"), "A2");
  EXPECT_EQ(all[1]->text("portfolioName"), "B");
  EXPECT_EQ(all[2]->text("portfolioName"), "C");
}

TEST_F(HTMLStoreTest, TextsThatXmlCannotHoldNeverSpoilTheFile) {
  // The bytes 0x01 and 0x1f are not allowed in XML 1.0 text, and a lone 0xE9 byte is not valid
  // UTF-8.
  const std::string control = std::string("A\x01") + "B\x1f" + "C";
  const std::string badUtf8 = "Nestl\xE9";
  {
    auto s = open();
    ASSERT_TRUE(s.store);
    auto quote = *s.context->insertNewObject(StockYahooQuotesEntity);
    quote->setValue("symbol", std::string("X"));
    quote->setValue("longName", control);
    quote->setValue("shortName", badUtf8);
    (*s.store)->setMetadata({{"note", control}});
    // The save must succeed with these values, and the file must still open afterwards.
    ASSERT_TRUE(s.context->save());
  }
  auto s = open();
  ASSERT_TRUE(s.store) << s.store.error().message;
  auto quotes = *s.context->execute(FetchRequest(StockYahooQuotesEntity));
  ASSERT_EQ(quotes.size(), 1u);
  EXPECT_EQ(quotes[0]->text("symbol"), "X");
  // Only the first and last characters are checked. What becomes of the control bytes is left
  // open, but the text around them must survive.
  EXPECT_EQ(quotes[0]->text("longName").front(), 'A');
  EXPECT_EQ(quotes[0]->text("longName").back(), 'C');
}
