#pragma once
// The model connectors: HomeModelConnect exchanges stock rows with the web
// service on the user's own machine, TiingoModelConnect downloads from the
// daily-prices service; both hand their rows to a delegate as Segment records
// and upload segment rows to the local service. Callbacks arrive on the main
// queue; a connector keeps itself alive until its exchange has finished.
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "marketdata/Segment.h"

namespace velto::marketdata {

class HomeModelProtocol {
 public:
  virtual ~HomeModelProtocol() = default;
  virtual void itemsDownloaded(const std::vector<Segment>& items) = 0;
};
using TiingoModelProtocol = HomeModelProtocol;

// A record to upload: field name → text. The collection keeps its own order.
using UploadRecord = std::map<std::string, std::string>;
using UploadCollection = std::vector<std::pair<std::string, UploadRecord>>;

inline constexpr const char* LocalDownloadPath = "/veltomarket_local/stockDatasvcObject.php";
inline constexpr const char* LocalUploadPath = "/veltomarket_local/stockDataUploadsvcObject.php";

class ModelConnect : public std::enable_shared_from_this<ModelConnect> {
 public:
  virtual ~ModelConnect() = default;

  std::shared_ptr<HomeModelProtocol> delegate;
  std::string data;
  std::string urlPath;
  std::string urlUploadPath;

  void downloadItems();
  void didReceiveData(const std::string& bytes) { data += bytes; }
  // error: what went wrong, or nothing when the download went well.
  void didCompleteWithError(const std::optional<std::string>& error);
  void errorMessage(const std::string& text);
  void uploadItems(const UploadCollection& items);
  void requestFinished(const std::string& answer);
  void requestFailed(const std::string& text);
  void requeststarted(const std::string& answer);

  // The upload body: {"segment": <pretty-printed array of rows>}; records
  // whose lastTradeDate is "N/A" or empty are left out.
  static std::string uploadBody(const UploadCollection& items);
  // The seconds of "timeoutInterval", or 60 when the key is absent or not positive.
  static int uploadTimeoutSeconds();

 protected:
  // The records of the downloaded body.
  virtual std::vector<Segment> parseDownload() = 0;
  virtual bool sendsAuthorization() const = 0;
  // Parses data as JSON; a parse error is shown and gives an empty array.
  nlohmann::json downloadedJSON();
};

class HomeModelConnect final : public ModelConnect {
 public:
  static std::shared_ptr<HomeModelConnect> init();
  std::vector<Segment> parseJSON();

 protected:
  std::vector<Segment> parseDownload() override { return parseJSON(); }
  bool sendsAuthorization() const override { return true; }
};

class TiingoModelConnect final : public ModelConnect {
 public:
  static std::shared_ptr<TiingoModelConnect> init();
  std::vector<Segment> parseTiingoPricesJSON();
  std::vector<Segment> parseTiingoFundamentalsJSON();

 protected:
  std::vector<Segment> parseDownload() override { return parseTiingoFundamentalsJSON(); }
  bool sendsAuthorization() const override { return false; }
};

// The Segment field of that name, or null when the record has none.
std::string* segmentField(Segment& segment, std::string_view name);

}  // namespace velto::marketdata
