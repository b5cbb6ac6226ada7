/*
 * Defines the stock store's model of four entities, a lenient text-to-number reader, dollar
 * formatting, and the derived values of a portfolio position. Every attribute is stored as text,
 * so each derived value in StockPortfolio reads its inputs with leadingDouble and returns either
 * six-decimal text or styled dollar text. keyPathsForValuesAffecting ties each derived key to the
 * stored attributes it reads. stockModel builds the model once and hands the same shared instance
 * to every caller.
 */
#include "marketdata/StockEntities.h"

#include <charconv>
#include <cmath>

#include "platform/core/Format.h"

namespace velto::marketdata {

using store::AttributeDescription;
using store::AttributeType;
using store::DeleteRule;
using store::EntityDescription;
using store::ObjectModel;
using store::RelationshipDescription;

// The list is built on the first call and lives for the rest of the program. stockModel adds one
// text attribute per name, in this order.
const std::vector<std::string>& stockYahooQuotesAttributes() {
  static const std::vector<std::string> names = {
      "symbol", "language", "region", "quoteType", "quoteSourceName", "triggerable", "currency",
      "postMarketChangePercent", "postMarketTime", "postMarketPrice", "postMarketChange", "regularMarketChange",
      "regularMarketChangePercent", "regularMarketTime", "regularMarketPrice", "regularMarketDayHigh",
      "regularMarketDayRange", "regularMarketDayLow", "regularMarketVolume", "regularMarketPreviousClose", "bid",
      "ask", "bidSize", "askSize", "fullExchangeName", "financialCurrency", "regularMarketOpen",
      "averageDailyVolume3Month", "averageDailyVolume10Day", "fiftyTwoWeekLowChange", "fiftyTwoWeekLowChangePercent",
      "fiftyTwoWeekRange", "fiftyTwoWeekHighChange", "fiftyTwoWeekHighChangePercent", "fiftyTwoWeekLow",
      "fiftyTwoWeekHigh", "dividendDate", "earningsTimestamp", "earningsTimestampStart", "earningsTimestampEnd",
      "trailingAnnualDividendRate", "exchange", "shortName", "longName", "messageBoardId", "exchangeTimeZoneName",
      "exchangeTimeZoneShortName", "gmtOffSetMilliseconds", "market", "esgPopulated", "marketState", "trailingPE",
      "trailingAnnualDividendYield", "epsTrailingTwelveMonths", "epsForward", "epsCurrentYear", "priceEpsCurrentYear",
      "sharesOutstanding", "bookValue", "fiftyDayAverage", "fiftyDayAverageChange", "fiftyDayAverageChangePercent",
      "twoHundredDayAverage", "twoHundredDayAverageChange", "twoHundredDayAverageChangePercent", "marketCap",
      "forwardPE", "priceToBook", "sourceInterval", "exchangeDataDelayedBy", "tradeable",
      "firstTradeDateMilliseconds", "priceHint", "displayName", "stockSegment"};
  return names;
}

std::shared_ptr<const ObjectModel> stockModel() {
  // The lambda runs once, on the first call, and every later call returns the same immutable
  // model. The 1 passed to ObjectModel is the model version.
  static const std::shared_ptr<const ObjectModel> model = [] {
    auto m = std::make_shared<ObjectModel>(1);
    EntityDescription quotes(StockYahooQuotesEntity);
    for (const auto& a : stockYahooQuotesAttributes()) quotes.addAttribute(a);
    m->addEntity(std::move(quotes));

    // Columns named as the stock-list import writes them, so imported rows are
    // the entity's own records.
    EntityDescription industry(StockIndustryEntity);
    // Each column attribute is a String bound to the column name the import writes; for example,
    // symbol is stored in Symbol. The false flag and the empty last member are the same for all
    // seven columns.
    auto column = [&](const char* name, const char* col) {
      industry.addAttribute(AttributeDescription{name, AttributeType::String, false, col, {}});
    };
    column("stockName", "StockName");
    column("symbol", "Symbol");
    column("csiNumber", "CSINumber");
    column("dateListed", "DateListed");
    column("exchange", "StockExchange");
    column("industry", "Industry");
    column("sector", "Sector");
    // Symbol is the uniqueness key of listed stocks.
    industry.setUniquenessConstraint({"symbol"});
    m->addEntity(std::move(industry));

    EntityDescription portfolio(PortfolioEntity);
    portfolio.addAttribute("portfolioName").addAttribute("portfolioType").addAttribute("rating");
    // Portfolio.stocks and StockPortfolio.portfolio name each other as inverses. The portfolio
    // side uses Cascade and the position side uses Nullify.
    portfolio.addRelationship({"stocks", StockPortfolioEntity, "portfolio", true, DeleteRule::Cascade});
    // The factory makes records of this entity Portfolio objects, so the stocks helpers declared
    // on Portfolio apply to them.
    portfolio.setFactory([] { return std::make_shared<Portfolio>(); });
    m->addEntity(std::move(portfolio));

    EntityDescription position(StockPortfolioEntity);
    for (const char* a : {"stockName", "stockTicker", "stockPrice", "stockQty", "stockMktValue"})
      position.addAttribute(a);
    position.addRelationship({"portfolio", PortfolioEntity, "stocks", false, DeleteRule::Nullify});
    // The empty inverse name leaves this link without a counterpart on the quote entity.
    position.addRelationship({"stock", StockYahooQuotesEntity, "", false, DeleteRule::Nullify});
    position.setFactory([] { return std::make_shared<StockPortfolio>(); });
    m->addEntity(std::move(position));
    return m;
  }();
  return model;
}

// Skips leading whitespace and one sign by hand, because from_chars accepts neither, then parses
// the rest. Parsing stops at the first character that cannot continue the number, so "  -12.5abc"
// gives -12.5 and "abc" gives 0.
double leadingDouble(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
    negative = text[i] == '-';
    ++i;
  }
  // A second sign, as in "+-3", is not a number, so the result is 0.
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) return 0;
  double v = 0;
  auto [p, ec] = std::from_chars(text.data() + i, text.data() + text.size(), v, std::chars_format::general);
  // When from_chars reports the value out of range, the result is HUGE_VAL with the sign read
  // above.
  if (ec == std::errc::result_out_of_range) {
    return negative ? -HUGE_VAL : HUGE_VAL;
  }
  // Any other parse failure returns 0, unless the text starts with a dot; in that case the text is
  // parsed again with a 0 in front.
  if (ec != std::errc()) {
    // "5." and ".5" are numbers to strtod as well.
    if (i < text.size() && text[i] == '.') {
      std::string withZero = "0" + std::string(text.substr(i));
      auto r = std::from_chars(withZero.data(), withZero.data() + withZero.size(), v);
      if (r.ec != std::errc()) return 0;
    } else {
      return 0;
    }
  }
  (void)p;
  return negative ? -v : v;
}

// Formats the absolute value with two decimals, groups the integer digits in threes from the
// right, and puts any sign before the dollar sign. Example: -1234567.891 gives digits
// "1234567.89"; commas go before indexes 1 and 4, where 6 and 3 digits remain, giving
// "-$1,234,567.89".
std::string formatDollars(double value) {
  // Infinities and NaN skip grouping and use the shortest text.
  if (!std::isfinite(value)) return "$" + text::formatShortest(value);
  std::string digits = text::formatFixed(std::fabs(value), 2);
  auto dot = digits.find('.');
  std::string whole = digits.substr(0, dot), frac = digits.substr(dot);
  // A whole part of 0 is dropped, so 0.5 prints as "$.50".
  if (whole == "0") whole.clear();
  std::string grouped;
  for (std::size_t i = 0; i < whole.size(); ++i) {
    if (i && (whole.size() - i) % 3 == 0) grouped += ',';
    grouped += whole[i];
  }
  // A negative value whose text is 0.00 gets no minus sign, so -0.001 prints as "$.00".
  bool negative = value < 0 && digits != "0.00";
  return std::string(negative ? "-" : "") + "$" + grouped + frac;
}

// New positions start with quantity text "0", so stockTotal and stockCost read 0 until a quantity
// is set.
void StockPortfolio::awakeFromInsert() { setValue("stockQty", std::string("0")); }

// Keys other than the three derived ones depend on nothing and get an empty set.
std::set<std::string> StockPortfolio::keyPathsForValuesAffecting(const std::string& key) const {
  if (key == "stockTotal") return keyPathsForValuesAffectingStockTotal();
  if (key == "stockChange") return keyPathsForValuesAffectingStockChange();
  if (key == "stockCost") return keyPathsForValuesAffectingStockCost();
  return {};
}

// Market value times quantity, as six-decimal text. Either input that has no leading number counts
// as 0.
std::string StockPortfolio::stockTotal() const {
  return text::formatFixed(leadingDouble(text("stockMktValue")) * leadingDouble(text("stockQty")), 6);
}

std::string StockPortfolio::stockCost() const {
  return text::formatFixed(leadingDouble(text("stockPrice")) * leadingDouble(text("stockQty")), 6);
}

// The colour follows the sign of market value minus price; a change of exactly 0 is Green.
StyledText StockPortfolio::stockChange() const {
  double change = leadingDouble(text("stockMktValue")) - leadingDouble(text("stockPrice"));
  return StyledText{formatDollars(change), change < 0 ? StyledText::Colour::Red : StyledText::Colour::Green, true};
}

// This position's total as a share of the summed totals of its portfolio's StockPortfolio records,
// rounded to a whole percent. Example: totals of 300 and 100 give 300/400 = 0.75, shown as "75%".
std::string StockPortfolio::stockTotalPct() const {
  double mine = leadingDouble(stockTotal());
  double sum = 0;
  if (auto owner = object("portfolio")) {
    for (const auto& p : owner->objects("stocks"))
      if (auto sp = std::dynamic_pointer_cast<StockPortfolio>(p)) sum += leadingDouble(sp->stockTotal());
  } else {
    // Without a portfolio the position is the whole sum, so any nonzero total shows 100%.
    sum = mine;
  }
  double ratio = mine / sum;
  // A portfolio worth nothing has no meaningful share: shown as 0%.
  if (!std::isfinite(ratio)) ratio = 0;
  return text::formatFixed(std::nearbyint(ratio * 100), 0) + "%";
}

// A position whose stockMktValue is null is reported as new. Otherwise the sign of market value
// minus price picks the text, and 0 counts as positive.
std::string StockPortfolio::stockSegment() const {
  if (store::isNull(value("stockMktValue"))) return "Performance: new stock in portfolio";
  double change = leadingDouble(text("stockMktValue")) - leadingDouble(text("stockPrice"));
  return change < 0 ? "Performance: Negative--" : "Performance: Positive ++";
}

store::Predicate StockPortfolio::predicateForPortfolioNamed(const std::string& name) {
  return store::Predicate::equals("portfolio.portfolioName", name);
}

}  // namespace velto::marketdata
