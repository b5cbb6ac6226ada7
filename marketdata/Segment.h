/*
 * A plain aggregate of quote texts for the segment view, with no methods and no invariants. Every
 * field is a std::string and starts empty, including prices, volumes and ratios. Brace
 * initialization fills the fields in the order they are declared.
 */
#pragma once
// The segment view's plain quote record, owned by the stock segmentation
// module; the market-data side only carries it.
#include <string>

namespace velto::marketdata {

struct Segment {
  // Field order matters to any positional brace initializer: reordering the names silently moves
  // values between fields.
  std::string symbol, postMarketChangePercent, postMarketPrice, postMarketChange, regularMarketChange,
      regularMarketChangePercent, regularMarketPrice, regularMarketDayHigh, regularMarketDayRange, regularMarketDayLow,
      regularMarketVolume, regularMarketPreviousClose, bid, ask, bidSize, askSize, regularMarketOpen,
      averageDailyVolume3Month, averageDailyVolume10Day, fiftyTwoWeekLowChange, fiftyTwoWeekLowChangePercent,
      fiftyTwoWeekRange, fiftyTwoWeekHighChange, fiftyTwoWeekHighChangePercent, fiftyTwoWeekLow, fiftyTwoWeekHigh,
      trailingAnnualDividendRate, trailingPE, trailingAnnualDividendYield, epsTrailingTwelveMonths, epsForward,
      epsCurrentYear, priceEpsCurrentYear, priceEpsEstimateNextYear, peRatio, pegRatio, bookValue, fiftyDayAverage,
      fiftyDayAverageChange, fiftyDayAverageChangePercent, twoHundredDayAverage, twoHundredDayAverageChange,
      twoHundredDayAverageChangePercent, marketCap, forwardPE, priceToBook, priceHint, exchange, stockSegment,
      stockName, industry, sector;
};

}  // namespace velto::marketdata
