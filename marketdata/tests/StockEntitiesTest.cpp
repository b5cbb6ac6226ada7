/*
 * Tests the stock model schema, the text-to-number and dollar formatting helpers, and the values
 * derived by StockPortfolio and Portfolio records held in a fresh SQLite file per test. The
 * fixture opens the store and a context; position inserts a StockPortfolio with text price,
 * quantity and, optionally, market value. Later tests cover observer notifications, exact-name
 * portfolio predicates, set behaviour of a portfolio's stocks and the plain value record types.
 */
#include <gtest/gtest.h>

#include "marketdata/StockEntities.h"
#include "marketdata/ValueRecords.h"
#include "TestSupport.h"

using namespace velto::marketdata;
using namespace velto::store;

namespace {

struct Fixture : ::testing::Test {
  velto::testing::TempDir dir;
  std::shared_ptr<PersistentStoreCoordinator> psc = std::make_shared<PersistentStoreCoordinator>(stockModel());
  std::unique_ptr<ObjectContext> context;

  void SetUp() override {
    ASSERT_TRUE(psc->addPersistentStore(SQLiteStoreType, dir / "s.sqlite"));
    context = std::make_unique<ObjectContext>(psc);
  }
  // A null mkt leaves stockMktValue unset.
  std::shared_ptr<StockPortfolio> position(const char* price, const char* qty, const char* mkt) {
    auto p = std::dynamic_pointer_cast<StockPortfolio>(*context->insertNewObject(StockPortfolioEntity));
    p->setValue("stockPrice", std::string(price));
    p->setValue("stockQty", std::string(qty));
    if (mkt) p->setValue("stockMktValue", std::string(mkt));
    return p;
  }
};

}  // namespace

// The quote entity has 75 attributes ending in stockSegment; exchange is stored in the
// StockExchange column, and a portfolio's stocks relationship is to-many.
TEST(StockModel, HasTheFourEntitiesWithTheirAttributes) {
  auto model = stockModel();
  ASSERT_TRUE(model->validate());
  EXPECT_EQ(model->entity(StockYahooQuotesEntity)->attributes().size(), 75u);
  EXPECT_EQ(model->entity(StockYahooQuotesEntity)->attributes().back().name, "stockSegment");
  EXPECT_EQ(model->entity(StockIndustryEntity)->attribute("exchange")->column(), "StockExchange");
  EXPECT_TRUE(model->entity(PortfolioEntity)->relationship("stocks")->toMany);
}

// Leading spaces are skipped, a sign and an exponent are read, and text with no leading number
// gives 0.
TEST(LeadingDouble, ReadsTheNumberAtTheStart) {
  struct Case { const char* text; double value; };
  for (Case c : {Case{"12.5", 12.5}, Case{"  -3abc", -3}, Case{"abc", 0}, Case{"", 0}, Case{".5", 0.5},
                 Case{"+7", 7}, Case{"1e2x", 100}, Case{"(null)", 0}})
    EXPECT_DOUBLE_EQ(leadingDouble(c.text), c.value) << c.text;
}

// No zero before the decimal point ($.50), the minus goes before the dollar sign, amounts are
// rounded to cents and thousands are separated by commas.
TEST(FormatDollars, FollowsThePattern) {
  struct Case { double v; const char* text; };
  for (Case c : {Case{1234.5, "$1,234.50"}, Case{-2.25, "-$2.25"}, Case{0, "$.00"}, Case{1234567.891, "$1,234,567.89"},
                 Case{0.5, "$.50"}})
    EXPECT_EQ(formatDollars(c.v), c.text);
}

// Total is 10×25.25=252.5, cost is 10×20.50=205, and the change is 25.25−20.50=4.75. The loss
// gives 27.5−30=−2.50, shown in red. An unchanged price still counts as positive and green.
// Unparsable text reads as zero.
TEST_F(Fixture, DerivedValuesOfAPosition) {
  // Hand-computed: 10 shares bought at 20.50, now 25.25.
  auto p = position("20.50", "10", "25.25");
  EXPECT_EQ(p->stockTotal(), "252.500000");
  EXPECT_EQ(p->stockCost(), "205.000000");
  EXPECT_EQ(p->stockChange().text, "$4.75");
  EXPECT_EQ(p->stockChange().colour, StyledText::Colour::Green);
  EXPECT_EQ(p->stockSegment(), "Performance: Positive ++");

  auto loss = position("30", "3", "27.5");
  EXPECT_EQ(loss->stockChange().text, "-$2.50");
  EXPECT_EQ(loss->stockChange().colour, StyledText::Colour::Red);
  EXPECT_EQ(loss->stockSegment(), "Performance: Negative--");

  auto even = position("5", "1", "5");
  EXPECT_EQ(even->stockSegment(), "Performance: Positive ++");
  EXPECT_EQ(even->stockChange().colour, StyledText::Colour::Green);

  auto junk = position("abc", "x2", "n/a");
  EXPECT_EQ(junk->stockTotal(), "0.000000");
  EXPECT_EQ(junk->stockCost(), "0.000000");

  // Shares of the portfolio: 252.5, 82.5 and 5 of 340 -> 74%, 24%, 1%.
  auto portfolio = std::dynamic_pointer_cast<Portfolio>(*context->insertNewObject(PortfolioEntity));
  portfolio->addStocks({p.get(), loss.get(), even.get()});
  EXPECT_EQ(p->stockTotalPct(), "74%");
  EXPECT_EQ(loss->stockTotalPct(), "24%");
  EXPECT_EQ(even->stockTotalPct(), "1%");
}

// A new position starts at quantity "0", so total and cost are zero; a portfolio worth nothing
// gives "0%".
TEST_F(Fixture, NewPositionStartsAtZeroQuantity) {
  auto p = std::dynamic_pointer_cast<StockPortfolio>(*context->insertNewObject(StockPortfolioEntity));
  EXPECT_EQ(p->text("stockQty"), "0");
  p->setValue("stockPrice", std::string("10"));
  EXPECT_EQ(p->stockTotal(), "0.000000");
  EXPECT_EQ(p->stockCost(), "0.000000");
  EXPECT_EQ(p->stockSegment(), "Performance: new stock in portfolio");
  auto portfolio = std::dynamic_pointer_cast<Portfolio>(*context->insertNewObject(PortfolioEntity));
  portfolio->addStocksObject(*p);
  EXPECT_EQ(p->stockTotalPct(), "0%");  // a portfolio worth nothing
}

// Each base key notifies the two derived keys that use it; the order heard is not fixed, so it is
// sorted before comparing.
TEST_F(Fixture, DerivedKeysNotifyObservers) {
  auto p = position("1", "1", "1");
  std::vector<std::string> heard;
  std::vector<ObserverToken> tokens;
  for (const char* key : {"stockTotal", "stockCost", "stockChange"})
    tokens.push_back(p->observe(key, [&](ManagedObject&, const std::string& k) { heard.push_back(k); }));
  struct Case { const char* changed; std::vector<std::string> expected; };
  for (Case c : {Case{"stockQty", {"stockCost", "stockTotal"}}, Case{"stockPrice", {"stockChange", "stockCost"}},
                 Case{"stockMktValue", {"stockChange", "stockTotal"}}}) {
    heard.clear();
    p->setValue(c.changed, std::string("9"));
    std::sort(heard.begin(), heard.end());
    EXPECT_EQ(heard, c.expected) << c.changed;
  }
}

// "*" and "?" are matched literally, so only the position whose portfolio is named exactly "Tech*"
// is found.
TEST_F(Fixture, PositionsOfAPortfolioMatchItsNameExactly) {
  for (const char* name : {"Tech*", "Tech Growth", "Tech?"}) {
    auto portfolio = *context->insertNewObject(PortfolioEntity);
    portfolio->setValue("portfolioName", std::string(name));
    auto p = position("1", "1", "1");
    p->setValue("stockTicker", std::string(name));
    p->setObject("portfolio", portfolio.get());
  }
  ASSERT_TRUE(context->save());
  FetchRequest req(StockPortfolioEntity);
  req.predicate = StockPortfolio::predicateForPortfolioNamed("Tech*");
  auto found = *context->execute(req);
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0]->text("stockTicker"), "Tech*");
}

// Adding a position that is already present does not duplicate it, though each addStocks call
// notifies once. Removing a position clears its back-link.
TEST_F(Fixture, AddingPositionsIsASetUnion) {
  auto portfolio = std::dynamic_pointer_cast<Portfolio>(*context->insertNewObject(PortfolioEntity));
  auto a = position("1", "1", "1"), b = position("1", "1", "1");
  int announcements = 0;
  auto token = portfolio->observe("stocks", [&](ManagedObject&, const std::string&) { ++announcements; });
  portfolio->addStocks({a.get()});
  portfolio->addStocks({a.get(), b.get()});
  EXPECT_EQ(portfolio->objects("stocks").size(), 2u);
  EXPECT_EQ(announcements, 2);
  portfolio->removeStocks({a.get()});
  EXPECT_EQ(portfolio->objects("stocks").size(), 1u);
  EXPECT_EQ(a->object("portfolio"), nullptr);
}

// Value records start empty and copy by value; StockHistory's close is optional until set;
// description shows placeholder text for unset fields.
TEST(ValueRecords, StartEmptyAndCopy) {
  SegmentPerformance s;
  EXPECT_EQ(s.stockTicker(), "");
  s.setStockTicker("AAPL");
  SegmentPerformance copy = s;
  s.setStockTicker("MSFT");
  EXPECT_EQ(copy.stockTicker(), "AAPL");
  StockHistory h;
  EXPECT_FALSE(h.close().has_value());
  h.setClose(1.5);
  EXPECT_EQ(*h.close(), 1.5);
  LocationModelConnect l;
  Segment seg;
  seg.symbol = "IBM";
  l.initwithSegment(seg);
  EXPECT_EQ(l.stockSegment->symbol, "IBM");
  EXPECT_EQ(l.description(), "Name: (name), Address: (address), Latitude: (latitude), Longitude: (longitude)");
}
