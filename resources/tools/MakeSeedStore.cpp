// Builds the seed stock store and the list of active symbols from the CSV
// stock list: make_seed_store <list.csv> <StocksCoreData.sqlite> <AllStocks.plist>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>

#include "marketdata/StockEntities.h"
#include "marketdata/UpdateStockData.h"
#include "platform/core/Format.h"

namespace fs = std::filesystem;
using namespace velto;
using namespace velto::marketdata;

namespace {

// Escapes only the characters that matter inside element text, so "AT&T" becomes "AT&amp;T";
// quotes pass through unchanged because values never go into attributes.
std::string xmlEscape(const std::string& s) {
  std::string out;
  for (char c : s) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      default: out += c;
    }
  }
  return out;
}

// Returns 1 so that main can hand the result straight back as its exit status.
int fail(const std::string& message) {
  std::cerr << "make_seed_store: " << message << "\n";
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) return fail("usage: make_seed_store <list.csv> <store.sqlite> <symbols.plist>");
  std::ifstream in(argv[1]);
  if (!in) return fail(std::string("cannot read ") + argv[1]);
  std::string line;
  std::vector<std::string> header;
  std::vector<std::map<std::string, std::string>> rows;
  std::size_t lineNumber = 0;
  while (std::getline(in, line)) {
    ++lineNumber;
    // Blank or whitespace-only lines are skipped but still counted, so the line numbers in error
    // messages match the file.
    if (text::trim(line).empty()) continue;
    auto fields = UpdateStockData::parseLine(text::trim(line), false);
    // The first non-blank line becomes the header and fixes the field count for every later row.
    if (header.empty()) {
      header = fields;
      continue;
    }
    if (fields.size() != header.size())
      return fail(text::format("line %zu has %zu fields, expected %zu", lineNumber, fields.size(), header.size()));
    std::map<std::string, std::string> row;
    // Header names are lowercased, so a column "StockName" is looked up below as "stockname"; if
    // two columns lowercase to the same name, the later one wins.
    for (std::size_t i = 0; i < fields.size(); ++i) row[text::asciiLower(header[i])] = fields[i];
    rows.push_back(std::move(row));
  }

  // Built beside the target and renamed, so an interrupted build leaves no half store.
  fs::path target = argv[2], partial = target;
  partial += ".building";
  // Clears a leftover partial store from an earlier interrupted run before building anew.
  fs::remove(partial);
  {
    auto psc = std::make_shared<store::PersistentStoreCoordinator>(stockModel());
    store::StoreOptions options;
    // With the delete journal mode, SQLite removes its rollback journal after each commit, so the
    // finished store is a single file.
    options.sqlitePragmas = {{"journal_mode", "delete"}};
    auto added = psc->addPersistentStore(store::SQLiteStoreType, partial, options);
    if (!added) return fail(added.error().message);
    store::ObjectContext context(psc);
    // A row lacking any of the five looked-up columns makes at() throw std::out_of_range.
    for (const auto& row : rows) {
      auto stock = context.insertNewObject(StockIndustryEntity);
      if (!stock) return fail(stock.error().message);
      (*stock)->setValue("symbol", row.at("symbol"));
      (*stock)->setValue("stockName", row.at("stockname"));
      (*stock)->setValue("exchange", row.at("stockexchange"));
      (*stock)->setValue("industry", row.at("industry"));
      (*stock)->setValue("sector", row.at("sector"));
    }
    // The enclosing block ends the lifetimes of the context and the coordinator before the rename.
    if (auto saved = context.save(); !saved) return fail(saved.error().message);
  }
  fs::rename(partial, target);

  std::ofstream plist(argv[3]);
  plist << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
           "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" \"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
           "<plist version=\"1.0\">\n<dict>\n";
  for (const auto& row : rows)
    plist << "\t<key>" << xmlEscape(row.at("symbol")) << "</key>\n\t<dict>\n\t\t<key>Company</key>\n\t\t<string>"
          << xmlEscape(row.at("stockname")) << "</string>\n\t\t<key>Exchange</key>\n\t\t<string>"
          << xmlEscape(row.at("stockexchange")) << "</string>\n\t</dict>\n";
  plist << "</dict>\n</plist>\n";
  // Stream errors persist once set, so this single check catches both a failed open and any failed
  // write above.
  if (!plist) return fail(std::string("cannot write ") + argv[3]);
  return 0;
}
