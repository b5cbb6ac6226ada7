/*
 * Moves stock records between JSON web services and the Segment type. A download fetches urlPath
 * through the shared session, appends the body to data and, on success, parses it with the
 * subclass's parseDownload. The subclass's key table maps each service's JSON keys onto field
 * names that segmentField resolves to Segment members, and the records reach the delegate on the
 * main queue. An upload turns an UploadCollection into one JSON body and posts it to
 * urlUploadPath. Both directions capture shared_from_this in their completion, so a connector must
 * be owned by a shared_ptr, as the init factories make it, and stays alive until its request
 * completes.
 */
#include "marketdata/ModelConnect.h"

#include "marketdata/RefreshServices.h"
#include "platform/core/Alert.h"
#include "platform/core/Log.h"
#include "platform/foundation/MainQueue.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/UrlSession.h"
#include "platform/foundation/UserDefaults.h"

namespace velto::marketdata {

namespace {

using KeyTable = std::vector<std::pair<const char*, const char*>>;

// Download keys of the local service, spelt as it sends them.
const KeyTable& localDownloadKeys() {
  // Each pair is the JSON key in a downloaded element, then the field name handed to segmentField.
  // Names with no Segment member, such as "language" or "gmtOffSetMilliseconds", are read and then
  // dropped by recordsFrom, while "zsymbol" fills symbol.
  static const KeyTable keys{
      {"zsymbol", "symbol"},
      {"zlanguage", "language"},
      {"zregion", "region"},
      {"zquotetype", "quoteType"},
      {"zquotesourcename", "quoteSourceName"},
      {"ztriggerable", "triggerable"},
      {"zcurrency", "currency"},
      {"zpostmarketchangepercent", "postMarketChangePercent"},
      {"zpostmarkettime", "postMarketTime"},
      {"zpostmarketprice", "postMarketPrice"},
      {"zpostmarketchange", "postMarketChange"},
      {"zregularmarketchange", "regularMarketChange"},
      {"zregularmarketchangepercent", "regularMarketChangePercent"},
      {"zregularmarkettime", "regularMarketTime"},
      {"zregularmarketprice", "regularMarketPrice"},
      {"zregularmarketdayhigh", "regularMarketDayHigh"},
      {"zregularmarketdayrange", "regularMarketDayRange"},
      {"zregularmarketdaylow", "regularMarketDayLow"},
      {"zregularmarketvolume", "regularMarketVolume"},
      {"zregularmarketpreviousclose", "regularMarketPreviousClose"},
      {"zbid", "bid"},
      {"zask", "ask"},
      {"zbidsize", "bidSize"},
      {"zasksize", "askSize"},
      {"zfullexchangename", "fullExchangeName"},
      {"zfinancialcurrency", "financialCurrency"},
      {"zregularmarketopen", "regularMarketOpen"},
      {"zaveragedailyvolume3month", "averageDailyVolume3Month"},
      {"zaveragedailyvolume10day", "averageDailyVolume10Day"},
      {"zfiftytwoWeeklowchange", "fiftyTwoWeekLowChange"},
      {"zfiftytwoweeklowchangepercent", "fiftyTwoWeekLowChangePercent"},
      {"zfiftytwoweekrange", "fiftyTwoWeekRange"},
      {"zfiftytwoweekhighchange", "fiftyTwoWeekHighChange"},
      {"zfiftytwoweekHighchangepercent", "fiftyTwoWeekHighChangePercent"},
      {"zfiftytwoweeklow", "fiftyTwoWeekLow"},
      {"zfiftytwoweekhigh", "fiftyTwoWeekHigh"},
      {"zdividenddate", "dividendDate"},
      {"zearningstimestamp", "earningsTimestamp"},
      {"zearningstimestampstart", "earningsTimestampStart"},
      {"zearningstimestampend", "earningsTimestampEnd"},
      {"ztrailingannualdividendrate", "trailingAnnualDividendRate"},
      {"zexchange", "exchange"},
      {"zshortname", "shortName"},
      {"zlongname", "longName"},
      {"zmessageBoardId", "messageBoardId"},
      {"zexchangetimezonename", "exchangeTimeZoneName"},
      {"zexchangetimezoneshortname", "exchangeTimeZoneShortName"},
      {"zgmtoffsetmilliseconds", "gmtOffSetMilliseconds"},
      {"zmarket", "market"},
      {"zesgpopulated", "esgPopulated"},
      {"zmarketstate", "marketState"},
      {"ztrailingpe", "trailingPE"},
      {"ztrailingannualdividendyield", "trailingAnnualDividendYield"},
      {"zepsTrailingtwelvemonths", "epsTrailingTwelveMonths"},
      {"zepsforward", "epsForward"},
      {"zepscurrentyear", "epsCurrentYear"},
      {"zpriceepscurrentyear", "priceEpsCurrentYear"},
      {"zsharesoutstanding", "sharesOutstanding"},
      {"zbookvalue", "bookValue"},
      {"zfiftydayaverage", "fiftyDayAverage"},
      {"zfiftydayaveragechange", "fiftyDayAverageChange"},
      {"zfiftydayaveragechangepercent", "fiftyDayAverageChangePercent"},
      {"ztwohundreddayaverage", "twoHundredDayAverage"},
      {"ztwohundreddayaveragechange", "twoHundredDayAverageChange"},
      {"ztwohundreddayaveragechangepercent", "twoHundredDayAverageChangePercent"},
      {"zmarketcap", "marketCap"},
      {"zforwardpe", "forwardPE"},
      {"zpricetobook", "priceToBook"},
      {"zsourceinterval", "sourceInterval"},
      {"zexchangedatadelayedby", "exchangeDataDelayedBy"},
      {"ztradeable", "tradeable"},
      {"zfirsttradedatemilliseconds", "firstTradeDateMilliseconds"},
      {"zpricehint", "priceHint"},
      {"zdisplayname", "displayName"},
      {"zstocksegment", "stockSegment"},
  };
  return keys;
}

// Upload keys and the record fields they carry ("stockName" goes twice).
const KeyTable& uploadKeys() {
  // Each row's keys are written in this order: the left text is the JSON key sent, the right one
  // the UploadRecord field read for it.
  static const KeyTable keys{
      {"zstockname", "stockName"},
      {"zsymbol", "symbol"},
      {"zask", "ask"},
      {"zbid", "bid"},
      {"zbookValue", "bookValue"},
      {"zchange", "change"},
      {"zdividendPerShare", "dividendPerShare"},
      {"zlastTradeDate", "lastTradeDate"},
      {"zearningsPerShare", "earningsPerShare"},
      {"zepsEstimateCurrentYear", "epsEstimateCurrentYear"},
      {"zepsEstimateNextYear", "epsEstimateNextYear"},
      {"zepsEstimateNextQuarter", "epsEstimateNextQuarter"},
      {"zdayLow", "dayLow"},
      {"zdayHigh", "dayHigh"},
      {"zf52WeekLow", "f52WeekLow"},
      {"zf52WeekHigh", "f52WeekHigh"},
      {"zmarketCapitalization", "marketCapitalization"},
      {"zebitda", "ebitda"},
      {"zchangeFrom52weekLow", "changeFrom52weekLow"},
      {"zpercentChangeFrom52weekLow", "percentChangeFrom52weekLow"},
      {"zchangeFrom52weekHigh", "changeFrom52weekHigh"},
      {"zpercentChangeFrom52weekHigh", "percentChangeFrom52weekHigh"},
      {"zlastTradePriceOnly", "lastTradePriceOnly"},
      {"zf50dayMovingAverage", "f50dayMovingAverage"},
      {"zf200dayMovingAverage", "f200dayMovingAverage"},
      {"zchangeFrom200dayMovingAverage", "changeFrom200dayMovingAverage"},
      {"zpercentChangeFrom200dayMovingAverage", "percentChangeFrom200dayMovingAverage"},
      {"zchangeFrom50dayMovingAverage", "changeFrom50dayMovingAverage"},
      {"zpercentChangeFrom50dayMovingAverage", "percentChangeFrom50dayMovingAverage"},
      {"zopen", "open"},
      {"zpreviousClose", "previousClose"},
      {"zchangeinPercent", "changeinPercent"},
      {"zpricePerSales", "pricePerSales"},
      {"zpricePerBook", "pricePerBook"},
      {"zpeRatio", "peRatio"},
      {"zpegRatio", "pegRatio"},
      {"zpriceEPSEstimateCurrentYear", "priceEPSEstimateCurrentYear"},
      {"zpriceEPSEstimateNextYear", "priceEPSEstimateNextYear"},
      {"zoneYearTargetPrice", "oneYearTargetPrice"},
      {"zstockExchange", "stockExchange"},
      {"zdividendYield", "dividendYield"},
      {"zstockName", "stockName"},
      {"zstockSegment", "stockSegment"},
      {"zindustry", "industry"},
      {"zsector", "sector"},
  };
  return keys;
}

const KeyTable& tiingoPriceKeys() {
  // Left is the key of a daily-price element, right the name passed to segmentField.
  static const KeyTable keys{{"tickerSymbol", "tickerSymbol"}, {"close", "close"},       {"high", "dayHigh"},
                             {"low", "dayLow"},                {"open", "open"},         {"volume", "volume"},
                             {"adjClose", "adjClose"},         {"adjHigh", "adjHigh"},   {"adjVolume", "adjVolume"},
                             {"divCash", "divCash"},           {"splitFactor", "splitFactor"}};
  return keys;
}

const KeyTable& tiingoFundamentalKeys() {
  // For a fundamentals element, "entrepriseVal" is written into bookValue and "peRatio" into
  // peRatio, while "pbRatio" has no Segment member and is dropped.
  static const KeyTable keys{{"tickerSymbol", "tickerSymbol"}, {"marketCap", "marketCapitalization"},
                             {"entrepriseVal", "bookValue"},    {"peRatio", "peRatio"},
                             {"pbRatio", "pbRatio"},            {"trailingPEG1Y", "priceEPSEstimateNextYear"}};
  return keys;
}

// One record per element of the array, filled by the key table; fields the
// Segment record does not hold are dropped.
std::vector<Segment> recordsFrom(const nlohmann::json& array, const KeyTable& keys) {
  std::vector<Segment> out;
  // A body that parsed to an object or a scalar yields no records, the same as the empty array a
  // parse error gives.
  if (!array.is_array()) return out;
  for (const auto& element : array) {
    Segment record;
    // jsonFieldText gives NullText for a missing key or a non-object element, so every mapped
    // field is set even when the element lacks that key.
    for (const auto& [key, field] : keys)
      if (auto* slot = segmentField(record, field)) *slot = jsonFieldText(element, key);
    out.push_back(std::move(record));
  }
  return out;
}

}  // namespace

// Looks the name up in a table built once, on the first call; std::less<> lets the string_view be
// compared without building a std::string. The match is case-sensitive, so
// "priceEPSEstimateNextYear" finds nothing while "priceEpsEstimateNextYear" does.
std::string* segmentField(Segment& s, std::string_view name) {
  using Member = std::string Segment::*;
  static const std::map<std::string, Member, std::less<>> fields{
#define VELTO_FIELD(f) {#f, &Segment::f}
      VELTO_FIELD(symbol), VELTO_FIELD(postMarketChangePercent), VELTO_FIELD(postMarketPrice),
      VELTO_FIELD(postMarketChange), VELTO_FIELD(regularMarketChange), VELTO_FIELD(regularMarketChangePercent),
      VELTO_FIELD(regularMarketPrice), VELTO_FIELD(regularMarketDayHigh), VELTO_FIELD(regularMarketDayRange),
      VELTO_FIELD(regularMarketDayLow), VELTO_FIELD(regularMarketVolume), VELTO_FIELD(regularMarketPreviousClose),
      VELTO_FIELD(bid), VELTO_FIELD(ask), VELTO_FIELD(bidSize), VELTO_FIELD(askSize), VELTO_FIELD(regularMarketOpen),
      VELTO_FIELD(averageDailyVolume3Month), VELTO_FIELD(averageDailyVolume10Day), VELTO_FIELD(fiftyTwoWeekLowChange),
      VELTO_FIELD(fiftyTwoWeekLowChangePercent), VELTO_FIELD(fiftyTwoWeekRange), VELTO_FIELD(fiftyTwoWeekHighChange),
      VELTO_FIELD(fiftyTwoWeekHighChangePercent), VELTO_FIELD(fiftyTwoWeekLow), VELTO_FIELD(fiftyTwoWeekHigh),
      VELTO_FIELD(trailingAnnualDividendRate), VELTO_FIELD(trailingPE), VELTO_FIELD(trailingAnnualDividendYield),
      VELTO_FIELD(epsTrailingTwelveMonths), VELTO_FIELD(epsForward), VELTO_FIELD(epsCurrentYear),
      VELTO_FIELD(priceEpsCurrentYear), VELTO_FIELD(priceEpsEstimateNextYear), VELTO_FIELD(peRatio),
      VELTO_FIELD(pegRatio), VELTO_FIELD(bookValue), VELTO_FIELD(fiftyDayAverage), VELTO_FIELD(fiftyDayAverageChange),
      VELTO_FIELD(fiftyDayAverageChangePercent), VELTO_FIELD(twoHundredDayAverage),
      VELTO_FIELD(twoHundredDayAverageChange), VELTO_FIELD(twoHundredDayAverageChangePercent), VELTO_FIELD(marketCap),
      VELTO_FIELD(forwardPE), VELTO_FIELD(priceToBook), VELTO_FIELD(priceHint), VELTO_FIELD(exchange),
      VELTO_FIELD(stockSegment), VELTO_FIELD(stockName), VELTO_FIELD(industry), VELTO_FIELD(sector),
#undef VELTO_FIELD
  };
  auto it = fields.find(name);
  // The pointer-to-member is applied to s, so the result points into the caller's record and is
  // valid only while that record lives.
  return it == fields.end() ? nullptr : &(s.*(it->second));
}

// ---- download -----------------------------------------------------------

void ModelConnect::downloadItems() {
  // The shared_ptr captured below keeps the connector alive until the session's callback has run;
  // shared_from_this needs the connector to be owned by a shared_ptr already.
  auto self = shared_from_this();
  auto task = marketDataSession().dataTask(urlPath, [self](UrlResult r) {
    // The body is appended before the outcome is judged, so parseDownload finds it in data when
    // didCompleteWithError gets no error.
    self->didReceiveData(r.data);
    std::optional<std::string> failure;
    // A transport error wins over the status; otherwise a status outside 200 to 299, other than 0,
    // becomes text such as "HTTP status 404".
    if (r.error)
      failure = r.error->message();
    else if (!isSuccessStatus(r.statusCode()))
      failure = "HTTP status " + std::to_string(r.statusCode());
    self->didCompleteWithError(failure);
  });
  task->resume();
}

// On failure the reason is logged, a short alert is shown and the delegate is not called. On
// success an alert is shown too, then the body is parsed on the calling thread.
void ModelConnect::didCompleteWithError(const std::optional<std::string>& error) {
  if (error) {
    log::warning("Download from " + urlPath + " failed: " + *error);
    errorMessage("Failed to download data");
    return;
  }
  errorMessage("Data downloaded");
  auto records = parseDownload();
  auto self = shared_from_this();
  // The records are moved into the closure, and the delegate is read only when it runs on the main
  // queue. "StoresLoaded" is posted after that, whether or not a delegate was set.
  MainQueue::async([self, records = std::move(records)] {
    if (self->delegate) self->delegate->itemsDownloaded(records);
    NotificationCenter::defaultCenter().post("StoresLoaded");
  });
}

void ModelConnect::errorMessage(const std::string& text) {
  // Every message uses the critical style with one button and gains a full stop: "Data downloaded"
  // is shown as "Data downloaded.".
  runAlert("Connection Message", text + ".", {"Ok"}, AlertStyle::Critical);
}

nlohmann::json ModelConnect::downloadedJSON() {
  try {
    // Only parse errors are caught. The parser's message is shown as an alert, and the empty array
    // makes recordsFrom return no records.
    return nlohmann::json::parse(data);
  } catch (const nlohmann::json::parse_error& e) {
    errorMessage(e.what());
    return nlohmann::json::array();
  }
}

std::shared_ptr<HomeModelConnect> HomeModelConnect::init() {
  auto c = std::make_shared<HomeModelConnect>();
  c->urlPath = ServiceHosts::localWebServiceBaseURL() + LocalDownloadPath;
  c->urlUploadPath = ServiceHosts::localWebServiceBaseURL() + LocalUploadPath;
  return c;
}

std::vector<Segment> HomeModelConnect::parseJSON() { return recordsFrom(downloadedJSON(), localDownloadKeys()); }

std::shared_ptr<TiingoModelConnect> TiingoModelConnect::init() {
  auto c = std::make_shared<TiingoModelConnect>();
  // Downloads come from the daily-prices service, but uploads still go to the local service.
  c->urlPath = ServiceHosts::tiingoBaseURL() + "/tiingo/daily/";
  c->urlUploadPath = ServiceHosts::localWebServiceBaseURL() + LocalUploadPath;
  return c;
}

std::vector<Segment> TiingoModelConnect::parseTiingoPricesJSON() {
  return recordsFrom(downloadedJSON(), tiingoPriceKeys());
}

std::vector<Segment> TiingoModelConnect::parseTiingoFundamentalsJSON() {
  return recordsFrom(downloadedJSON(), tiingoFundamentalKeys());
}

// ---- upload -------------------------------------------------------------

std::string ModelConnect::uploadBody(const UploadCollection& items) {
  // ordered_json keeps insertion order, so each row lists its keys in the order of uploadKeys.
  nlohmann::ordered_json rows = nlohmann::ordered_json::array();
  for (const auto& [key, record] : items) {
    auto date = record.find("lastTradeDate");
    // A record with no lastTradeDate, an empty one or "N/A" is skipped whole; if every record is
    // skipped, segment is "[]".
    if (date == record.end() || date->second.empty() || date->second == "N/A") continue;
    nlohmann::ordered_json row = nlohmann::ordered_json::object();
    for (const auto& [rowKey, field] : uploadKeys()) {
      auto v = record.find(field);
      // Every row carries every upload key, with NullText where the record lacks the field.
      row[rowKey] = v == record.end() ? std::string(NullText) : v->second;
    }
    rows.push_back(std::move(row));
  }
  // Texts that are not UTF-8 are replaced rather than failing the whole upload.
  std::string segment = rows.dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
  nlohmann::ordered_json body{{"segment", segment}};
  // The outer object is written compact, with indent -1, and bad UTF-8 is replaced here too.
  return body.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

int ModelConnect::uploadTimeoutSeconds() {
  long long seconds = UserDefaults::standardUserDefaults().integerForKey(TimeoutIntervalKey);
  // A stored 30 gives 30 seconds; 0 or a negative value falls back to 60.
  return seconds > 0 ? static_cast<int>(seconds) : 60;
}

void ModelConnect::uploadItems(const UploadCollection& items) {
  UrlRequest request(urlUploadPath, std::chrono::seconds(uploadTimeoutSeconds()));
  request.setHttpMethod("POST");
  request.setValue("application/json", "Content-Type");
  request.setValue("application/json", "Accept");
  // Only HomeModelConnect answers true; TiingoModelConnect posts to the same upload path without
  // the header.
  if (sendsAuthorization()) request.setValue("plumvexed", "Authorization");
  request.setHttpBody(uploadBody(items));
  auto self = shared_from_this();
  // The completion runs requestFailed for a transport error or a non-2xx status, with the status's
  // standard reason text; otherwise it passes the response body to requestFinished. self is held
  // until then.
  auto task = marketDataSession().dataTask(std::move(request), [self](UrlResult r) {
    if (r.error)
      self->requestFailed(r.error->message());
    else if (!isSuccessStatus(r.statusCode()))
      self->requestFailed("HTTP status " + std::to_string(r.statusCode()) + ": " +
                          UrlResponse::localizedStringForStatusCode(r.statusCode()));
    else
      self->requestFinished(r.data);
  });
  task->resume();
}

// Success only logs the response; nothing is shown to the user.
void ModelConnect::requestFinished(const std::string& answer) { log::info("RESPONSE = " + answer); }

// The log gets the detailed reason, while the alert shows only a fixed text.
void ModelConnect::requestFailed(const std::string& text) {
  log::warning("Error = " + text);
  errorMessage("Failed to upload data");
}

// Logs the text in the same format as requestFinished.
void ModelConnect::requeststarted(const std::string& answer) { log::info("RESPONSE = " + answer); }

}  // namespace velto::marketdata
