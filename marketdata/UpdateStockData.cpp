/*
 * Imports a CSV list of stocks into the StockIndustry table. csvSectorParser drives the whole run:
 * it asks whether the first row holds column names, gets a path from chooseFile, reads the file as
 * bytes and turns them into UTF-8. It then splits each line with parseLine into a Record keyed by
 * column key and collects the records in modelData, and writeRecords stores them all in one SQLite
 * transaction. keyPathAttributes holds the column order; a recognised header row replaces it, and
 * the replacement stays in place for later imports.
 */
#include "marketdata/UpdateStockData.h"

#include <sqlite3.h>

#include <algorithm>
#include <fstream>
#include <sstream>

#include "platform/core/Alert.h"
#include "platform/core/Format.h"
#include "platform/core/Log.h"
#include "platform/core/Utf8.h"

namespace velto::marketdata {

namespace fs = std::filesystem;

namespace {

// Maps each lower-case column key to the name shown in alerts. Its keys are also accepted as
// header names.
const std::map<std::string, std::string>& displayNames() {
  static const std::map<std::string, std::string> names = {
      {"stockname", "StockName"},   {"symbol", "Symbol"}, {"csinumber", "CSINumber"}, {"datelisted", "DateListed"},
      {"stockexchange", "StockExchange"}, {"industry", "Industry"}, {"sector", "Sector"}};
  return names;
}

// Checks UTF-8 structure only: each lead byte announces 0 to 3 continuation bytes, and each of
// those must have the form 10xxxxxx. A lead byte whose continuation bytes would run past the end
// fails the check.
bool validUtf8(std::string_view s) {
  for (std::size_t i = 0; i < s.size();) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    std::size_t n;
    if (c < 0x80) n = 0;
    else if ((c & 0xE0) == 0xC0) n = 1;
    else if ((c & 0xF0) == 0xE0) n = 2;
    else if ((c & 0xF8) == 0xF0) n = 3;
    else return false;
    if (i + n >= s.size() && n) return false;
    for (std::size_t k = 1; k <= n; ++k)
      if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) return false;
    i += n + 1;
  }
  return true;
}

}  // namespace

// The input is converted as a whole or not at all. One invalid sequence makes every byte a
// separate character, including the bytes of otherwise valid multi-byte sequences.
std::string UpdateStockData::eightBitTextToUtf8(const std::string& bytes) {
  if (validUtf8(bytes)) return bytes;
  // Windows-1252: Latin-1 but for 0x80-0x9F, where it keeps quotes, dashes and the euro
  // sign (the five bytes it leaves undefined stay as they are in Latin-1).
  static constexpr char16_t windows1252[32] = {
      0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
      0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
      0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};
  std::string out;
  // Bytes below 0x80, and bytes from 0xA0 up, keep their value as the code point. The 32 bytes in
  // between are looked up in the table at c - 0x80.
  for (unsigned char c : bytes)
    appendUtf8(out, c >= 0x80 && c < 0xA0 ? windows1252[c - 0x80] : static_cast<char32_t>(c));
  return out;
}

// The path is held as a callable, so it is asked for only when records are written.
UpdateStockData::UpdateStockData(std::function<fs::path()> databasePath)
    : keyPathAttributes(defaultColumnKeys()), databasePath_(std::move(databasePath)) {
  modelData.reserve(20);
}

const std::vector<std::string>& UpdateStockData::defaultColumnKeys() {
  static const std::vector<std::string> keys = {"stockname", "symbol",   "csinumber", "datelisted",
                                                "stockexchange", "industry", "sector"};
  return keys;
}

// Unknown keys, such as a header can bring, are shown as they are. With the default keys this
// gives StockName,Symbol,CSINumber,DateListed,StockExchange,Industry,Sector.
std::string UpdateStockData::columnOrderText() const {
  std::vector<std::string> names;
  for (const auto& k : keyPathAttributes) {
    auto it = displayNames().find(k);
    names.push_back(it == displayNames().end() ? k : it->second);
  }
  return text::join(names, ",");
}

// A quote counts only as the first character of a field. Inside it a doubled quote is one quote,
// and an unclosed quote runs to the end of the line. Unquoted fields are trimmed and quoted ones
// are not. Example: a,"b,c" x, gives a, then b c (comma blanked, text after the closing quote
// dropped), then N/A for the empty last field.
std::vector<std::string> UpdateStockData::parseLine(std::string_view line, bool commasToBlanks) {
  std::vector<std::string> fields;
  std::size_t i = 0;
  while (true) {
    std::string field;
    if (i < line.size() && line[i] == '"') {
      ++i;
      while (i < line.size()) {
        char c = line[i];
        if (c == '"') {
          if (i + 1 < line.size() && line[i + 1] == '"') {
            field += '"';
            i += 2;
            continue;
          }
          ++i;
          break;
        }
        field += c == ',' && commasToBlanks ? ' ' : c;
        ++i;
      }
      // Anything between the closing quote and the next comma is not part of the field.
      while (i < line.size() && line[i] != ',') ++i;
    } else {
      while (i < line.size() && line[i] != ',') field += line[i++];
      field = std::string(text::trim(field));
    }
    if (field.empty()) field = "N/A";  // empty fields, quoted or not, read N/A
    fields.push_back(std::move(field));
    // Each pass pushes a field before this check, so a trailing comma gives a final N/A field and
    // an empty line gives a single N/A field.
    if (i >= line.size()) break;
    ++i;  // the comma
  }
  return fields;
}

// Runs the import. An internal failure is logged and shown as a critical alert, and skipped lines
// are listed in a warning. A cancelled or empty run adds no alert here.
void UpdateStockData::loadExistingDataStock() {
  auto r = csvSectorParser();
  if (!r) {
    log::error("UpdateStockData: " + r.error());
    runAlert("Stock list import failed", r.error(), {}, AlertStyle::Critical);
    return;
  }
  if (*r && !(*r)->skippedLines.empty()) {
    std::vector<std::string> lines;
    for (auto n : (*r)->skippedLines) lines.push_back(text::formatInteger(static_cast<long long>(n)));
    runAlert("Some lines were not imported",
             text::format("These lines do not have %zu fields: ", keyPathAttributes.size()) + text::join(lines, ", "),
             {}, AlertStyle::Warning);
  }
}

// The header choice is read once, before any alert, so it holds for this whole run.
std::expected<std::optional<UpdateStockData::Outcome>, std::string> UpdateStockData::csvSectorParser() {
  const bool withNames = dataHasVariableNames;
  int answer = withNames
                   ? runAlert("Assumes Dataset has the following Variables Names in the first row.\n If the first row "
                              "does not contain the variables names, click cancel and select appropriate option.",
                              columnOrderText(), {"Ok", "Cancel"}, AlertStyle::Informational)
                   : runAlert("Assumes Dataset has actual data starting with the first row.\n If the first row has "
                              "variables names, click cancel and select appropriate option.",
                              "Default column ordering: " + columnOrderText() + " is expected", {"Ok", "Cancel"},
                              AlertStyle::Informational);
  // Cancel on the first alert, no chooser, or no chosen file ends the run with an empty result and
  // nothing written.
  if (answer == AlertSecondButtonReturn) return std::optional<Outcome>{};
  std::optional<fs::path> chosen = chooseFile ? chooseFile() : std::nullopt;
  if (!chosen) return std::optional<Outcome>{};
  // The path is stored before it is checked, so a rejected path is still shown.
  modelDataPath = *chosen;
  std::error_code ec;
  if (chosen->empty() || !fs::exists(*chosen, ec) || fs::is_directory(*chosen, ec)) {
    runAlert("Missing Stock Data!", "Enter Stock Data path", {"Ok", "Cancel"}, AlertStyle::Critical);
    return std::optional<Outcome>{};
  }
  std::ifstream in(*chosen, std::ios::binary);
  std::stringstream buffer;
  buffer << in.rdbuf();
  // Only a read that failed for a reason other than reaching end of file is treated as missing
  // data.
  if (!in.good() && !in.eof()) {
    runAlert("Missing Stock Data", "Please Make Sure the Database/File is Available");
    return std::optional<Outcome>{};
  }
  std::string content = eightBitTextToUtf8(buffer.str());
  // Spreadsheets often start a UTF-8 file with a byte-order mark; it is not part of the first field.
  if (content.starts_with("\xEF\xBB\xBF")) content.erase(0, 3);

  Outcome outcome;
  std::vector<std::string> keys = keyPathAttributes;
  // Records of an earlier import are never written again, also when this file holds no line.
  modelData.clear();
  bool first = true;
  std::size_t lineNumber = 0;
  std::istringstream lines(content);
  std::string raw;
  while (std::getline(lines, raw)) {
    // lineNumber counts every physical line, blank ones too, so the skipped numbers match the
    // file. The CR of CRLF endings is dropped next.
    ++lineNumber;
    if (!raw.empty() && raw.back() == '\r') raw.pop_back();
    std::string_view line = text::trim(raw);
    if (line.empty()) continue;
    auto fields = parseLine(line);
    // The first non-blank line is a header when withNames is set, and data otherwise.
    if (first) {
      first = false;
      modelData.clear();
      if (withNames) {
        std::vector<std::string> names;
        bool known = true;
        // Header names are lower-cased, and each must be a current key or a known display key. A
        // header with a repeated name is rejected.
        for (auto& f : fields) {
          names.push_back(text::asciiLower(f));
          if (std::find(keyPathAttributes.begin(), keyPathAttributes.end(), names.back()) == keyPathAttributes.end() &&
              !displayNames().contains(names.back()))
            known = false;
        }
        std::vector<std::string> sorted = names;
        std::sort(sorted.begin(), sorted.end());
        if (std::adjacent_find(sorted.begin(), sorted.end()) != sorted.end()) known = false;
        // A recognised header replaces the column order, so its columns may come in any order, or
        // be fewer. Keys it lacks are written as NULL.
        if (known) {
          keyPathAttributes = names;
          keys = names;
        } else {
          // An unrecognised header leaves the earlier column order in place. Cancel ends the run
          // before anything is written.
          if (runAlert("Stock Data does not have all required Variables",
                       "Please Enter data path with a data set in the expected format or click Ok to use default "
                       "variables ordering:" + columnOrderText(),
                       {"Ok", "Cancel"}, AlertStyle::Critical) == AlertSecondButtonReturn)
            return std::optional<Outcome>{};
          runAlert("Stock Data without expected column/Variables Name",
                   "You chose to use default variable ordering (" + columnOrderText() +
                       "); the first row holds column names and is not imported",
                   {"Ok"}, AlertStyle::Critical);
        }
        continue;  // a header line is never a stock
      }
    }
    // Lines whose field count differs from the key count are skipped and reported by line number.
    if (fields.size() != keys.size()) {
      outcome.skippedLines.push_back(lineNumber);
      continue;
    }
    Record record;
    for (std::size_t i = 0; i < keys.size(); ++i) record[keys[i]] = fields[i];
    modelData.push_back(record);
    // stocksDict ends up holding the last imported record.
    stocksDict = std::move(record);
  }
  // This also runs when no line was imported; the empty modelData then commits an empty
  // transaction and reports 0 written.
  auto written = writeRecords();
  if (!written) return std::unexpected(written.error());
  outcome.written = *written;
  return std::optional<Outcome>(outcome);
}

// Writes all of modelData in one transaction, so any failure rolls back every row of this import.
std::expected<std::size_t, std::string> UpdateStockData::writeRecords() {
  fs::path path = databasePath_ ? databasePath_() : fs::path();
  sqlite3* db = nullptr;
  // Never create the store file here: a missing store is an error, not an empty one.
  if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) {
    // A failed open can still set the handle, which then carries the message; sqlite3_close
    // accepts null as well.
    std::string msg = db ? sqlite3_errmsg(db) : "out of memory";
    sqlite3_close(db);
    return std::unexpected("Error while reading " + msg + "'");
  }
  // Waits up to 5000 ms for another connection on the same file to release its lock before
  // reporting busy.
  sqlite3_busy_timeout(db, 5000);
  // Finalizes the statement if there is one, rolls back and closes, then returns the message.
  auto fail = [&](std::string msg, sqlite3_stmt* st) -> std::expected<std::size_t, std::string> {
    if (st) sqlite3_finalize(st);
    sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
    sqlite3_close(db);
    return std::unexpected(std::move(msg));
  };
  // BEGIN IMMEDIATE takes the write lock before the first insert, so a busy store fails here
  // rather than partway through.
  if (sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr) != SQLITE_OK)
    return fail("Error while reading " + std::string(sqlite3_errmsg(db)) + "'", nullptr);
  sqlite3_stmt* st = nullptr;
  // With insert or replace, a row that conflicts on a uniqueness constraint replaces the stored
  // row.
  const char* sql =
      "insert or replace into StockIndustry (StockName,Symbol,CSINumber,DateListed,StockExchange,Industry,Sector) "
      "Values (?,?,?,?,?,?,?)";
  if (sqlite3_prepare_v2(db, sql, -1, &st, nullptr) != SQLITE_OK)
    return fail("Error while creating add statement " + std::string(sqlite3_errmsg(db)) + "'", nullptr);
  std::size_t written = 0;
  for (const auto& record : modelData) {
    int i = 1;
    // Binds in defaultColumnKeys order, which matches the statement's column list whatever order
    // the file used. SQLITE_TRANSIENT makes SQLite copy each text.
    for (const auto& key : defaultColumnKeys()) {
      auto it = record.find(key);
      if (it == record.end())
        sqlite3_bind_null(st, i);
      else
        sqlite3_bind_text(st, i, it->second.c_str(), static_cast<int>(it->second.size()), SQLITE_TRANSIENT);
      ++i;
    }
    if (sqlite3_step(st) != SQLITE_DONE)
      return fail("Error while inserting data. '" + std::string(sqlite3_errmsg(db)) + "'", st);
    // Reset and clear_bindings make the single statement ready for the next record.
    sqlite3_reset(st);
    sqlite3_clear_bindings(st);
    ++written;
  }
  sqlite3_finalize(st);
  if (sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr) != SQLITE_OK)
    return fail("Error while inserting data. '" + std::string(sqlite3_errmsg(db)) + "'", nullptr);
  sqlite3_close(db);
  return written;
}

}  // namespace velto::marketdata
