#pragma once
// Imports a CSV list of listed stocks into the table StockIndustry of the
// stock store's file, in one transaction on a connection of its own.
#include <expected>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace velto::marketdata {

class UpdateStockData {
 public:
  using Record = std::map<std::string, std::string>;
  using FileChooser = std::function<std::optional<std::filesystem::path>()>;

  struct Outcome {
    std::size_t written = 0;
    std::vector<std::size_t> skippedLines;  // 1-based line numbers with the wrong field count
  };

  // databasePath: where the stock store's file is (the shell passes its getDBPath).
  explicit UpdateStockData(std::function<std::filesystem::path()> databasePath);

  // The check box "first row holds the column names".
  bool dataHasVariableNames = true;
  // Shows the chosen file.
  std::filesystem::path modelDataPath;
  std::vector<std::string> keyPathAttributes;
  std::vector<Record> modelData;
  Record stocksDict;
  // The open panel; tests script it.
  FileChooser chooseFile;

  void loadExistingDataStock();
  // The whole import: alerts, reading and writing. An empty result means the
  // user stopped it or nothing was read; an error text is an internal failure.
  std::expected<std::optional<Outcome>, std::string> csvSectorParser();

  static const std::vector<std::string>& defaultColumnKeys();
  // 8-bit text as UTF-8: valid UTF-8 stays, anything else is read byte by byte as Windows-1252.
  static std::string eightBitTextToUtf8(const std::string& bytes);
  // Splits one line into fields (RFC 4180 quoting). The import turns commas
  // inside quotes into blanks; other readers of the same files keep them.
  static std::vector<std::string> parseLine(std::string_view line, bool commasToBlanks = true);

 private:
  std::expected<std::size_t, std::string> writeRecords();
  std::string columnOrderText() const;

  std::function<std::filesystem::path()> databasePath_;
};

}  // namespace velto::marketdata
