/*
 * Runs the CSV stock-list importer end to end against a SQLite-backed object store in a temporary
 * directory. Each test writes a CSV, points the importer's file chooser at it and calls
 * csvSectorParser. It then checks the returned Outcome, the alerts that were recorded and the rows
 * fetched back through the fixture's ObjectContext. A recording alert presenter stays installed
 * for the fixture's lifetime, and its queued answers reply to the importer's questions in the
 * order they are asked.
 */
#include <gtest/gtest.h>
#include <sqlite3.h>

#include "marketdata/StockEntities.h"
#include "marketdata/UpdateStockData.h"
#include "platform/core/Alert.h"
#include "TestSupport.h"

using namespace velto;
using namespace velto::marketdata;
using namespace velto::store;
namespace fs = std::filesystem;

namespace {

struct ImportTest : ::testing::Test {
  velto::testing::TempDir dir;
  fs::path db = dir / "LocalStore.sqlite";
  std::shared_ptr<RecordingAlertPresenter> alerts = std::make_shared<RecordingAlertPresenter>();
  // Declared after alerts, so it is built after the recorder and destroyed before it.
  ScopedAlertPresenter scoped{alerts};
  std::shared_ptr<PersistentStoreCoordinator> psc;
  std::unique_ptr<ObjectContext> context;
  // The path provider reads db on every call, so a test can assign db to send the next import to
  // another database.
  UpdateStockData importer{[this] { return db; }};

  void SetUp() override {
    psc = std::make_shared<PersistentStoreCoordinator>(stockModel());
    StoreOptions o;
    // Delete journal mode keeps the data in the single database file, with no write-ahead side
    // files.
    o.sqlitePragmas = {{"journal_mode", "delete"}};
    ASSERT_TRUE(psc->addPersistentStore(SQLiteStoreType, db, o));
    context = std::make_unique<ObjectContext>(psc);
  }
  // A failed import fails the test with its error text and returns nullopt, as a cancelled import
  // does.
  std::optional<UpdateStockData::Outcome> run(const std::string& csv, bool names) {
    velto::testing::writeFile(dir / "list.csv", csv);
    importer.dataHasVariableNames = names;
    importer.chooseFile = [this] { return std::optional<fs::path>(dir / "list.csv"); };
    auto r = importer.csvSectorParser();
    EXPECT_TRUE(r.has_value()) << (r ? "" : r.error());
    return r ? *r : std::nullopt;
  }
  // What the object store sees: the import writes the entity's own table.
  std::vector<std::shared_ptr<ManagedObject>> stocks() {
    // Drops cached objects so the fetch reflects what the import wrote, not what this context
    // remembers.
    context->reset();
    FetchRequest req(StockIndustryEntity);
    // Ascending by symbol, so index 0 is the alphabetically first stock (IBM before KO).
    req.sortDescriptors = {{"symbol", true}};
    return *context->execute(req);
  }
};

}  // namespace

TEST_F(ImportTest, HeaderNamesSetTheColumnsAndRowsReachTheStore) {
  // The second data row starts with spaces and the file ends with a blank line, yet exactly two
  // rows are expected: leading blanks and empty lines do not make rows.
  auto r = run("\"Symbol\",\"StockName\",\"Sector\"\n\"IBM\",\"International Business Machines\",\"Technology\"\n"
               "  \"KO\",\"Coca-Cola\",\"Consumer Staples\"\n\n",
               true);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->written, 2u);
  // Header names are kept lowercased here, while stored attributes use the model's spelling such
  // as stockName.
  EXPECT_EQ(importer.keyPathAttributes, (std::vector<std::string>{"symbol", "stockname", "sector"}));
  auto s = stocks();
  ASSERT_EQ(s.size(), 2u);
  EXPECT_EQ(s[0]->text("symbol"), "IBM");
  EXPECT_EQ(s[0]->text("stockName"), "International Business Machines");
  // Columns the file does not name stay null; they do not take N/A.
  EXPECT_TRUE(isNull(s[0]->value("exchange")));
  EXPECT_TRUE(isNull(s[0]->value("csiNumber")));
  EXPECT_EQ(s[1]->text("sector"), "Consumer Staples");
  // The alert named the order the file is read in.
  EXPECT_EQ(alerts->shown()[0].buttons, (std::vector<std::string>{"Ok", "Cancel"}));
  // The store keeps numbering past the imported rows.
  auto added = *context->insertNewObject(StockIndustryEntity);
  added->setValue("symbol", std::string("NEW"));
  added->setValue("csiNumber", std::string("9999999"));
  EXPECT_TRUE(context->save());
  EXPECT_EQ(stocks().size(), 3u);
}

TEST_F(ImportTest, FieldsArePositional) {
  struct Case { const char* line; std::vector<std::string> fields; };
  // A comma inside quotes turns into a space (so "Acme, Inc." gives two spaces), an empty field
  // becomes N/A, a doubled quote becomes one quote, and text after a closing quote is dropped up
  // to the comma.
  std::vector<Case> cases = {
      {"\"Acme, Inc.\",\"X\"", {"Acme  Inc.", "X"}},
      {"\"\",\"X\"", {"N/A", "X"}},
      {"A,,\"C\"", {"A", "N/A", "C"}},
      {"\"say \"\"hi\"\"\",b", {"say \"hi\"", "b"}},
      {"\"a\" junk,b", {"a", "b"}},
  };
  for (auto& c : cases) EXPECT_EQ(UpdateStockData::parseLine(c.line), c.fields) << c.line;
}

TEST_F(ImportTest, WithoutNamesDefaultOrderAndBadLinesReported) {
  // With no header, the seven fields follow the default order, in which dateListed is the fourth
  // field and exchange the fifth.
  auto r = run("\"Apple Inc.\",\"AAPL\",\"1\",\"1980-12-12\",\"NASDAQ\",\"Consumer Electronics\",\"Technology\"\n"
               "\"Short\",\"SH\"\n"
               "\"Microsoft\",\"MSFT\",\"2\",\"\",\"NASDAQ\",\"Software\",\"Technology\"\n",
               false);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->written, 2u);
  // Line numbers count from 1: the two-field second line is skipped and reported, and the lines
  // around it are still written.
  EXPECT_EQ(r->skippedLines, std::vector<std::size_t>{2});
  auto s = stocks();
  ASSERT_EQ(s.size(), 2u);
  EXPECT_EQ(s[0]->text("exchange"), "NASDAQ");
  // The empty fourth field of the Microsoft row is stored as N/A.
  EXPECT_EQ(s[1]->text("dateListed"), "N/A");
  EXPECT_NE(alerts->shown()[0].informativeText.find("StockName,Symbol,CSINumber"), std::string::npos);
}

TEST_F(ImportTest, UnknownHeaderNamesAskAndNeverImportTheHeader) {
  alerts->queueAnswer(AlertFirstButtonReturn);  // the first question
  alerts->queueAnswer(AlertFirstButtonReturn);  // "Ok": default ordering
  // Neither Ticker nor Name is a known column, so the importer asks; answering Ok falls back to
  // the default order, and the header line is not written as a row.
  auto r = run("\"Ticker\",\"Name\"\n\"Apple\",\"AAPL\",\"1\",\"d\",\"NASDAQ\",\"i\",\"s\"\n", true);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->written, 1u);
  // The two answered questions plus one further alert.
  ASSERT_EQ(alerts->count(), 3u);
  EXPECT_EQ(alerts->shown()[1].messageText, "Stock Data does not have all required Variables");
  auto s = stocks();
  ASSERT_EQ(s.size(), 1u);
  EXPECT_EQ(s[0]->text("symbol"), "AAPL");
  // Cancel at the second question writes nothing.
  alerts->clear();
  alerts->queueAnswer(AlertFirstButtonReturn);
  alerts->queueAnswer(AlertSecondButtonReturn);
  r = run("\"Ticker\",\"Name\"\n\"Other\",\"OTH\",\"1\",\"d\",\"e\",\"i\",\"s\"\n", true);
  // Cancelling the second question returns no Outcome, and the earlier AAPL row is untouched.
  EXPECT_FALSE(r);
  EXPECT_EQ(stocks().size(), 1u);
}

TEST_F(ImportTest, ReimportReplacesAndFailuresWriteNothing) {
  ASSERT_TRUE(run("\"Symbol\",\"StockName\"\n\"IBM\",\"Old\"\n", true));
  // The second import replaces the first: IBM carries the new name and only two rows remain.
  ASSERT_TRUE(run("\"Symbol\",\"StockName\"\n\"IBM\",\"New\"\n\"T\",\"AT&T\"\n", true));
  auto s = stocks();
  ASSERT_EQ(s.size(), 2u);
  EXPECT_EQ(s[0]->text("stockName"), "New");
  // A database without the table: the whole import is refused, nothing half written.
  db = dir / "other.sqlite";
  // Opening and closing a connection creates an empty database that has no stock table.
  sqlite3* raw = nullptr;
  sqlite3_open(db.c_str(), &raw);
  sqlite3_close(raw);
  velto::testing::writeFile(dir / "list.csv", "\"Symbol\"\n\"X\"\n");
  importer.chooseFile = [this] { return std::optional<fs::path>(dir / "list.csv"); };
  auto r = importer.csvSectorParser();
  ASSERT_FALSE(r);
  EXPECT_NE(r.error().find("Error while creating add statement"), std::string::npos);
  // A missing store file is not created.
  db = dir / "missing.sqlite";
  r = importer.csvSectorParser();
  ASSERT_FALSE(r);
  // rfind from position 0 checks that the error text starts with this prefix.
  EXPECT_EQ(r.error().rfind("Error while reading", 0), 0u);
  EXPECT_FALSE(fs::exists(db));
}

TEST_F(ImportTest, CancelAndMissingFileStopQuietly) {
  // Cancelling the opening question stops before any file is read, so no other alert appears.
  alerts->queueAnswer(AlertSecondButtonReturn);
  importer.chooseFile = [] { return std::optional<fs::path>("/nonexistent"); };
  // Dereferencing shows these stops return a value holding no Outcome, not an error.
  EXPECT_FALSE(*importer.csvSectorParser());
  EXPECT_EQ(alerts->count(), 1u);
  alerts->clear();
  EXPECT_FALSE(*importer.csvSectorParser());
  EXPECT_EQ(alerts->shown().back().messageText, "Missing Stock Data!");
  alerts->clear();
  // A directory as the chosen path is reported the same way as a missing file.
  importer.chooseFile = [this] { return std::optional<fs::path>(dir.path()); };
  EXPECT_FALSE(*importer.csvSectorParser());
  EXPECT_EQ(alerts->shown().back().messageText, "Missing Stock Data!");
}

TEST_F(ImportTest, Latin1FilesAreRead) {
  // A lone 0xE9 byte is read as Latin-1 and stored as its two-byte UTF-8 form.
  auto r = run(std::string("\"Symbol\",\"StockName\"\n\"NESN\",\"Nestl\xE9\"\n"), true);
  ASSERT_TRUE(r);
  EXPECT_EQ(stocks()[0]->text("stockName"), "Nestl\xC3\xA9");
  // Files saved by Windows spreadsheets carry typographic quotes and the euro sign in 0x80-0x9F.
  EXPECT_EQ(UpdateStockData::eightBitTextToUtf8("Macy\x92s \x80\x81"), "Macy\xE2\x80\x99s \xE2\x82\xAC\xC2\x81");
}

TEST_F(ImportTest, AnEmptyFileWritesNoEarlierRecords) {
  ASSERT_TRUE(run("\"Symbol\",\"StockName\"\n\"IBM\",\"Old\"\n", true));
  auto ibm = stocks().front();
  ibm->setValue("stockName", std::string("Edited"));
  ASSERT_TRUE(context->save());
  // A file holding only blank lines writes nothing and does not clear the table, so the edited row
  // survives.
  auto r = run("\n\n", true);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->written, 0u);
  EXPECT_EQ(stocks().front()->text("stockName"), "Edited");
}

TEST_F(ImportTest, AByteOrderMarkIsNotPartOfTheHeader) {
  // The UTF-8 byte order mark comes before the first quote, and the header still matches.
  auto r = run("\xEF\xBB\xBF\"Symbol\",\"StockName\"\n\"IBM\",\"International Business Machines\"\n", true);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->written, 1u);
  EXPECT_EQ(alerts->count(), 1u);  // only the opening question: the header was understood
  EXPECT_EQ(importer.keyPathAttributes, (std::vector<std::string>{"symbol", "stockname"}));
  EXPECT_EQ(stocks().front()->text("symbol"), "IBM");
}
