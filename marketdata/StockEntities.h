#pragma once
// The four entities of the stock store and the record classes that add
// behaviour: a portfolio's set of positions and a position's derived values.
// Every attribute is text; numbers are read from the start of the text.
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "platform/store/ObjectContext.h"

namespace velto::marketdata {

inline constexpr const char* StockYahooQuotesEntity = "StockYahooQuotes";
inline constexpr const char* StockIndustryEntity = "StockIndustry";
inline constexpr const char* PortfolioEntity = "Portfolio";
inline constexpr const char* StockPortfolioEntity = "StockPortfolio";

// The 75 text attributes of a quote record, in model order.
const std::vector<std::string>& stockYahooQuotesAttributes();

// The stock store's model. Version 1 is the model the seed store is written with.
std::shared_ptr<const store::ObjectModel> stockModel();

// The number at the start of a text, as strtod reads it in the C locale; 0 when there is none.
double leadingDouble(std::string_view text);

class Portfolio : public store::ManagedObject {
 public:
  void addStocksObject(store::ManagedObject& position) { addObject("stocks", position); }
  void removeStocksObject(store::ManagedObject& position) { removeObject("stocks", position); }
  void addStocks(const std::vector<store::ManagedObject*>& positions) { addObjects("stocks", positions); }
  void removeStocks(const std::vector<store::ManagedObject*>& positions) { removeObjects("stocks", positions); }
};

struct StyledText {
  enum class Colour { Red, Green };
  std::string text;
  Colour colour = Colour::Green;
  bool rightAligned = true;
};

class StockPortfolio : public store::ManagedObject {
 public:
  void awakeFromInsert() override;
  std::set<std::string> keyPathsForValuesAffecting(const std::string& key) const override;

  std::string stockTotal() const;
  std::string stockCost() const;
  StyledText stockChange() const;
  std::string stockTotalPct() const;
  std::string stockSegment() const;

  static std::set<std::string> keyPathsForValuesAffectingStockTotal() { return {"stockQty", "stockMktValue"}; }
  static std::set<std::string> keyPathsForValuesAffectingStockChange() { return {"stockPrice", "stockMktValue"}; }
  static std::set<std::string> keyPathsForValuesAffectingStockCost() { return {"stockQty", "stockPrice"}; }

  // Positions of the portfolio with exactly this name ("*" and "?" are plain characters).
  static store::Predicate predicateForPortfolioNamed(const std::string& name);
};

// "$###,###.00" in the C locale: grouping by thousands, two decimals, no mandatory integer digit.
std::string formatDollars(double value);

}  // namespace velto::marketdata
