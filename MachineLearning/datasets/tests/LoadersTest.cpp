/*
 * Drives the dataset loaders, savers and converters through Google Test, each test in a fresh
 * temporary directory with a fixture that records every alert line. A test feeds a loader or saver
 * through its public calls, compares the data it yields with a direct parse or a saved copy, and
 * checks the exact alerts raised on the way. The Velto tests cover batch versus row-by-row
 * reading, bad sources, and savers that publish a file only when writing finishes. Later groups
 * cover CSV type inference and quoting, extension-based lookup in DataSourcesConverters, the text
 * directory converter, and option round trips with classes made by name.
 */
#include "MachineLearning/base/ClassRegistry.h"
#include "MachineLearning/datasets/CSVLoader.h"
#include "MachineLearning/datasets/Count.h"
#include "MachineLearning/datasets/Savers.h"
#include "MachineLearning/datasets/TextDirectoryConverter.h"
#include "MachineLearning/datasets/VeltoLoader.h"
#include "TestSupport.h"

using namespace velto;
using namespace velto::testing;
namespace fs = std::filesystem;

namespace {

// Pairs the alert collector with its own temporary directory, so files one test writes are never
// seen by another.
struct FileFixture : AlertFixture {
  TempDir dir;
};

// Writes the rows one at a time after the header; checks that the destination
// only appears once the end call is made.
void writeRowByRow(AbstractFileSaver& saver, const InstancesDataset& data, const fs::path& file) {
  // Retrieval mode must be set before the header goes in; the fresh saver in the batch test shows
  // that calling writeIncremental without this setup raises the mixing alert.
  saver.setRetrieval(Saver::INCREMENTAL);
  saver.setFile(file);
  // The header is built from data with 0 as the second argument, and rows reach the saver only
  // through writeIncremental; the round trips that use this helper compare equal to the source, so
  // no row is written twice.
  auto header = std::make_shared<InstancesDataset>();
  header->instances(data, 0);
  saver.setInstances(header);
  for (const auto& row : data.enumerateInstances()) saver.writeIncremental(&row);
  EXPECT_FALSE(fs::exists(file));
  // The null row is the end marker, and only after it may the destination exist.
  saver.writeIncremental(nullptr);
}

using VeltoFiles = FileFixture;

// Two whole-file reads must both give 4 rows and match a direct parse of the same text. After a
// batch read, asking for a single row throws and leaves exactly one alert.
TEST_F(VeltoFiles, LoaderReadsWholeFileAndTwiceTheSame) {
  VeltoLoader loader;
  loader.setSourceFile(fixture("mixed.velto"));
  auto data = loader.getDataSet();
  ASSERT_TRUE(data);
  EXPECT_EQ(data->numInstances(), 4);
  auto again = loader.getDataSet();
  EXPECT_EQ(again->numInstances(), 4);
  auto direct = InstancesDataset::fromString(readFile(fixture("mixed.velto")));
  EXPECT_TRUE(sameDataset(*data, *direct));
  EXPECT_THROW(loader.getNextInstance(), LoaderFailure);
  EXPECT_EQ(alerts->lines(), std::vector<std::string>{
                                 "Data source error | Cannot mix getting Instances in both incremental and batch modes"});
}

// getStructure yields the columns with 0 rows; getNextInstance then returns rows until it returns
// none. Quoted texts with commas and escaped quotes survive intact, and once rows were read singly
// a batch request throws.
TEST_F(VeltoFiles, LoaderReadsRowByRow) {
  VeltoLoader loader;
  loader.setSourceFile(fixture("mixed.velto"));
  auto header = loader.getStructure();
  ASSERT_TRUE(header);
  EXPECT_EQ(header->numInstances(), 0);
  std::vector<std::string> texts;
  while (auto row = loader.getNextInstance()) {
    ASSERT_NE(row->dataset(), nullptr);
    texts.push_back(*row->stringValueIndex(2));  // each row keeps its own text
  }
  EXPECT_EQ(texts, (std::vector<std::string>{"first note", "second, with comma", "plain", "O'Brien said \"hi\""}));
  EXPECT_THROW(loader.getDataSet(), LoaderFailure);
}

// With "-h" and "-file" in one call, the file still loads (3 rows); the help alert and then the
// options alert, carrying the same usage string as makeOptionsStr, must be the only ones logged.
TEST_F(VeltoFiles, UsageTextAndRunningFromOptions) {
  VeltoLoader loader;
  EXPECT_EQ(AbstractFileLoader::makeOptionsStr(loader), "\nUsage:\n\tVeltoLoader <file .velto | file .velto.gz>\n");
  AbstractFileLoader::runFileLoader(loader, {"-h", "-file " + fixture("sparse.velto")});
  EXPECT_EQ(loader.getDataSet()->numInstances(), 3);
  AbstractFileLoader::runFileLoader(loader, {});
  EXPECT_EQ(alerts->lines(), (std::vector<std::string>{"Help Requested | Please use Help Menu",
                                                       "Options: | " + AbstractFileLoader::makeOptionsStr(loader)}));
}

// setSourceFile itself throws for a path that cannot be read, while a numeric column holding "abc"
// only fails when getDataSet parses the rows.
TEST_F(VeltoFiles, LoaderRefusesBadSources) {
  VeltoLoader loader;
  EXPECT_THROW(loader.getDataSet(), LoaderFailure);
  EXPECT_THROW(loader.setSourceFile(dir.path / "data.velto.gz"), LoaderFailure);
  EXPECT_THROW(loader.setSourceFile(dir.path / "missing.velto"), LoaderFailure);
  writeFile(dir.path / "bad.velto", "@dataset x\n@variable a numeric\n@data\n1\nabc\n");
  loader.setSourceFile(dir.path / "bad.velto");
  EXPECT_THROW(loader.getDataSet(), LoaderFailure);
  const auto lines = alerts->lines();
  // Five alerts in all; the third is checked only by its opening words and the fourth is not
  // checked.
  ASSERT_EQ(lines.size(), 5u);
  EXPECT_EQ(lines[0], "Data source error | No source has been specified");
  EXPECT_EQ(lines[1], "Data source error | The Source file cannot be read or is not supported");
  // rfind with start position 0 can match only at the beginning, so a result of 0 means the line
  // starts with that text.
  EXPECT_EQ(lines[2].rfind("Data source error | Data was not properly installed or did not load", 0), 0u);
  EXPECT_EQ(lines[4], "Data source error | Error reading record: abc");
}

// A failed read is not cached as a partial result: each later request parses again and fails with
// the same record alert.
TEST_F(VeltoFiles, FailedReadsStayFailed) {
  // A bad row: asking again fails again rather than giving the rows around it.
  writeFile(dir.path / "bad.velto", "@dataset x\n@variable a numeric\n@data\n1\nabc\n3\n");
  VeltoLoader rows;
  rows.setSourceFile(dir.path / "bad.velto");
  EXPECT_THROW(rows.getDataSet(), LoaderFailure);
  // Cleared so the checks below see only the alerts of the second attempt.
  alerts->clear();
  EXPECT_THROW(rows.getDataSet(), LoaderFailure);
  ASSERT_FALSE(alerts->lines().empty());
  EXPECT_EQ(alerts->lines().back(), "Data source error | Error reading record: abc");

  // A bad header: every later getStructure answers none too.
  writeFile(dir.path / "header.velto", "@dataset x\n@variable a bogus\n@data\n1\n");
  VeltoLoader header;
  header.setSourceFile(dir.path / "header.velto");
  // A header with an unknown column type makes getStructure return null on every call, and a batch
  // read then throws.
  EXPECT_EQ(header.getStructure(), nullptr);
  EXPECT_EQ(header.getStructure(), nullptr);
  EXPECT_THROW(header.getDataSet(), LoaderFailure);
}

// A UTF-8 byte order mark ahead of the first line must not leak into the first keyword or the
// first CSV column name, and neither loader may raise an alert.
TEST_F(VeltoFiles, ByteOrderMarkBeforeTheTextIsSkipped) {
  writeFile(dir.path / "bom.velto", "\xEF\xBB\xBF@dataset x\n@variable a numeric\n@data\n1\n");
  VeltoLoader loader;
  loader.setSourceFile(dir.path / "bom.velto");
  auto d = loader.getDataSet();
  ASSERT_TRUE(d);
  EXPECT_EQ(d->relationName(), "x");
  EXPECT_EQ(d->numInstances(), 1);
  writeFile(dir.path / "bom.csv", "\xEF\xBB\xBFprice,name\n1,x\n");
  CSVLoader csv;
  csv.setSource(dir.path / "bom.csv");
  auto c = csv.getDataSet();
  ASSERT_TRUE(c);
  EXPECT_EQ(c->attributeIndex(0)->name(), "price");
  EXPECT_EQ(alerts->count(), 0u) << ::testing::PrintToString(alerts->lines());
}

TEST_F(VeltoFiles, SaverBatchAndIncrementalWriteReadableFiles) {
  auto data = std::make_shared<InstancesDataset>(*InstancesDataset::fromString(readFile(fixture("mixed.velto"))));
  // The extension is written as ".Velto" in mixed case; the batch saver still writes a file the
  // parser reads back equal to the source.
  const fs::path batchFile = dir.path / "batch.Velto";
  VeltoSaver batch;
  batch.setFile(batchFile);
  batch.setInstances(data);
  batch.writeBatch();
  auto back = InstancesDataset::fromString(readFile(batchFile));
  ASSERT_TRUE(back);
  EXPECT_TRUE(sameDataset(*data, *back));

  const fs::path rowFile = dir.path / "rows.velto";
  VeltoSaver rows;
  writeRowByRow(rows, *data, rowFile);
  auto rowsBack = InstancesDataset::fromString(readFile(rowFile));
  ASSERT_TRUE(rowsBack);
  EXPECT_TRUE(sameDataset(*data, *rowsBack));
  EXPECT_EQ(alerts->count(), 0u) << ::testing::PrintToString(alerts->lines());

  VeltoSaver fresh;
  Instance row(1.0, {1});
  fresh.writeIncremental(&row);
  // A saver given neither retrieval mode, file nor header rejects an incremental row with exactly
  // this one alert.
  EXPECT_EQ(alerts->lines(), std::vector<std::string>{"Error Saving Data | Batch and incremental saving cannot be mixed."});
}

// The old file must stay untouched while rows are pending and after a cancelled finish; the
// directory listing then holds only keep.velto, so no partial file is left beside it.
TEST_F(VeltoFiles, ExistingFileIsReplacedOnlyByACompleteOne) {
  const fs::path file = dir.path / "keep.velto";
  writeFile(file, "old contents");
  VeltoSaver saver;
  saver.setRetrieval(Saver::INCREMENTAL);
  saver.setFile(file);
  EXPECT_EQ(readFile(file), "old contents");
  saver.setInstances(std::make_shared<InstancesDataset>(smallDataset()));
  Instance row(1.0, {1, 0, 0});
  saver.writeIncremental(&row);
  EXPECT_EQ(readFile(file), "old contents");
  // CANCEL makes the following end marker drop the pending rows instead of replacing the file.
  saver.setWriteMode(Saver::CANCEL);
  saver.writeIncremental(nullptr);
  EXPECT_EQ(readFile(file), "old contents");
  for (const auto& entry : fs::directory_iterator(dir.path)) EXPECT_EQ(entry.path().filename(), "keep.velto");
}

using CSVFiles = FileFixture;

// Column options count from 1: "-S 3" makes the third column (note) a string and "-D 4" makes the
// fourth (day) a date, parsed with the given pattern. The relation name is the file name without
// its ".CSV" extension, and the blank line yields no row, so five data lines give 4 rows.
TEST_F(CSVFiles, HeaderGivesInferredColumns) {
  const fs::path file = dir.path / "Sales.CSV";
  writeFile(file,
            "price,trend,note,day,code\n"
            "0.1,up,\"a, quoted\",2024-01-02,007\n"
            " 2.5 ,down,plain,2024-01-03,x\n"
            ",up,\"say \"\"hi\"\"\",?,7\n"
            "\n"
            "1e3,\"?\",\"multi\nline\",2024-01-05,\n");
  CSVLoader loader;
  OptionArray options = {"-S 3", "-D 4", "-format yyyy-MM-dd"};
  loader.setOptions(options);
  loader.setSource(file);
  auto d = loader.getDataSet();
  ASSERT_TRUE(d) << ::testing::PrintToString(alerts->lines());
  EXPECT_EQ(alerts->count(), 0u) << ::testing::PrintToString(alerts->lines());
  EXPECT_EQ(d->relationName(), "Sales");
  ASSERT_EQ(d->numAttributes(), 5);
  EXPECT_EQ(d->attributeIndex(0)->type(), AttributeProperties::NUMERIC);
  // Nominal labels follow first appearance; the quoted "?" in the last row is kept as a label.
  EXPECT_EQ(d->attributeIndex(1)->enumerateValues(), (std::vector<std::string>{"up", "down", "?"}));
  EXPECT_TRUE(d->attributeIndex(2)->isString());
  EXPECT_TRUE(d->attributeIndex(3)->isDate());
  // "007" and "7" both yield the label "7", and the empty last field is missing rather than a
  // label, leaving two labels.
  EXPECT_EQ(d->attributeIndex(4)->enumerateValues(), (std::vector<std::string>{"7", "x"}));
  ASSERT_EQ(d->numInstances(), 4);
  EXPECT_EQ(d->instance(0).valueIndex(0), 0.1);  // full double precision
  // Spaces around " 2.5 " are dropped before the number is read.
  EXPECT_EQ(d->instance(1).valueIndex(0), 2.5);
  EXPECT_TRUE(d->instance(2).isMissing(0));       // an empty field is missing
  EXPECT_EQ(d->instance(0).stringValueIndex(2), "a, quoted");
  EXPECT_EQ(d->instance(2).stringValueIndex(2), "say \"hi\"");
  EXPECT_EQ(d->instance(3).stringValueIndex(2), "multi\nline");
  EXPECT_EQ(d->instance(3).stringValueIndex(1), "?");  // a quoted "?" is a value
  // An unquoted "?" marks the value missing, unlike the quoted one in column 1.
  EXPECT_TRUE(d->instance(2).isMissing(3));
  EXPECT_EQ(d->instance(1).stringValueIndex(3), "2024-01-03");
  EXPECT_EQ(d->instance(0).valueIndex(4), d->instance(2).valueIndex(4));  // 007 and 7
  EXPECT_TRUE(d->instance(3).isMissing(4));
}

// Each case uses a new loader and a cleared alert list, so it must produce exactly one alert: an
// empty file, a row with too few fields and one with too many.
TEST_F(CSVFiles, BadFilesGetAlertsAndTheFailure) {
  struct Case {
    std::string text;
    std::string alert;
  };
  const std::vector<Case> cases = {
      {"", "File Cannot be Opened or is Empty | Please make sure the dataset/File is available and in the right "
           "format, with the first row containing the names of the variables"},
      {"a,b,c\n1,2\n", "File Cannot be Processed | wrong number of values. Read 2, expected 3"},
      {"a,b\n1,2,3\n", "File Cannot be Processed | wrong number of values. Read 3, expected 2"},
  };
  for (const auto& c : cases) {
    alerts->clear();
    writeFile(dir.path / "bad.csv", c.text);
    CSVLoader loader;
    loader.setSource(dir.path / "bad.csv");
    EXPECT_THROW(loader.getDataSet(), LoaderFailure) << c.text;
    EXPECT_EQ(alerts->lines(), std::vector<std::string>{c.alert}) << c.text;
  }
  alerts->clear();
  writeFile(dir.path / "dates.csv", "d\n2024-99-99\n");
  CSVLoader dates;
  // "-D first" names the only column by position; month 99 cannot match the pattern, so the read
  // fails with the alert quoting the text.
  OptionArray options = {"-D first", "-format yyyy-MM-dd"};
  dates.setOptions(options);
  dates.setSource(dir.path / "dates.csv");
  EXPECT_THROW(dates.getDataSet(), LoaderFailure);
  EXPECT_EQ(alerts->lines().back(),
            "File Cannot be Processed | The date \"2024-99-99\" does not match the pattern yyyy-MM-dd");
  CSVLoader incremental;
  // A loader with no source throws on the first row request.
  EXPECT_THROW(incremental.getNextInstance(), LoaderFailure);
}

// Column names contain a space and a comma, labels contain a space and "?", and strings hold a
// comma, a quote and a semicolon, so the saver's quoting is exercised on every column kind.
TEST_F(CSVFiles, SaverOutputReadsBackThroughTheLoader) {
  auto d = std::make_shared<InstancesDataset>(InstancesDataset::withHeader(
      "t", {AttributeProperties::numeric("a b"), AttributeProperties::nominal("c,d", {"x", "y z", "?"}),
            AttributeProperties::string("s")}));
  const char* strings[] = {"plain", "with, comma", "quote \" inside", "semi;colon"};
  for (int i = 0; i < 4; ++i) {
    // Row 1 gets weight 2.0, the rest 1.0; column 0 takes 0, 0.25, 0.5, 0.75, and i % 3 picks
    // labels 0, 1, 2, 0, that is x, "y z", "?", x. The third value is a placeholder replaced by
    // the string below.
    d->add(Instance(i == 1 ? 2.0 : 1.0, {i * 0.25, static_cast<double>(i % 3), 0}));
    d->instance(i).setValueIndex(2, strings[i]);
  }
  d->instance(3).setMissing(0);
  const fs::path file = dir.path / "out.csv";
  CSVSaver saver;
  saver.setFile(file);
  saver.setInstances(d);
  saver.writeBatch();
  const std::string text = readFile(file);
  // Only the name holding a comma is quoted in the header line; "a b" is written bare.
  EXPECT_EQ(text.substr(0, text.find('\n')), "a b,\"c,d\",s");
  EXPECT_EQ(text.find('{'), std::string::npos);  // weights are left out

  CSVLoader loader;
  // "-S last" and "-N 2" restore the string and nominal kinds that type inference would not give
  // the reloaded columns by itself.
  OptionArray options = {"-S last", "-N 2"};
  loader.setOptions(options);
  loader.setSource(file);
  auto back = loader.getDataSet();
  ASSERT_TRUE(back) << ::testing::PrintToString(alerts->lines());
  ASSERT_EQ(back->numInstances(), 4);
  for (std::int64_t r = 0; r < 4; ++r) {
    // Only the first four characters of each row's text form are compared, plus the label and
    // string columns below.
    EXPECT_EQ(back->instance(r).toStringNoWeight().substr(0, 4), d->instance(r).toStringNoWeight().substr(0, 4));
    EXPECT_EQ(back->instance(r).stringValueIndex(1), d->instance(r).stringValueIndex(1));
    EXPECT_EQ(back->instance(r).stringValueIndex(2), d->instance(r).stringValueIndex(2));
  }

  // Row by row.
  const fs::path rowsFile = dir.path / "rows.csv";
  CSVSaver rows;
  writeRowByRow(rows, *d, rowsFile);
  // Row-by-row saving must produce text byte for byte equal to the batch file.
  EXPECT_EQ(readFile(rowsFile), text);
}

TEST(CSVRecords, EveryFieldWithDoubledQuotesKeepsItsText) {
  // Many short decoded fields in one record: each keeps its own text while the
  // record is handed on.
  std::string line;
  std::vector<std::string> expected;
  for (int i = 0; i < 40; ++i) {
    if (i) line += ',';
    // Each field is quoted with a doubled quote inside, and odd fields add a t after the closing
    // quote; for i = 1 the field "q1""x"t must decode to q1"xt.
    line += "\"q" + std::to_string(i) + "\"\"x\"" + (i % 2 ? "t" : "");
    expected.push_back("q" + std::to_string(i) + "\"x" + (i % 2 ? "t" : ""));
  }
  std::vector<std::string> got;
  // Every field text is copied out inside the callback, which returns true for the single record.
  CSVLoader::forEachRecord(line + "\n", 0, [&](const std::vector<CSVLoader::Field>& record) {
    for (const auto& f : record) got.emplace_back(f.text);
    return true;
  });
  EXPECT_EQ(got, expected);
}

TEST(CSVParserTest, RecordsAndFieldNames) {
  CSVParser p;
  // The delimiter ";;" is two characters, so the single ";" stays inside the first field. Fields
  // are keyed FIELD_ plus a zero-padded ten-digit position starting at 1.
  p.initWithString("a;b;;c", ";;", true, {});
  auto r = p.parseRecord();
  ASSERT_TRUE(r);
  EXPECT_EQ(r->at("FIELD_0000000001"), "a;b");
  EXPECT_EQ(r->at("FIELD_0000000002"), "c");

  CSVParser q;
  q.initWithString("\"x,\"\"y\"\"\",2,3", ",", true, {});
  auto s = q.parseRecord();
  ASSERT_TRUE(s);
  EXPECT_EQ(s->at("FIELD_0000000001"), "x,\"y\"");
  EXPECT_EQ(s->size(), 3u);

  CSVParser lineFirst;
  lineFirst.initWithString("\n1,2", ",", true, {});
  // Input that begins with a newline makes parseRecord return nothing.
  EXPECT_FALSE(lineFirst.parseRecord());

  CSVParser withHeader;
  // arrayOfParsedRows takes keys from the first line and skips the blank line, so four lines give
  // two rows.
  withHeader.initWithString("a,b\n1,2\n\n3,4\n", ",", true, {});
  auto rows = withHeader.arrayOfParsedRows();
  ASSERT_TRUE(rows);
  ASSERT_EQ(rows->size(), 2u);
  EXPECT_EQ((*rows)[1].at("b"), "4");
}

using DataSourceTest = FileFixture;

TEST_F(DataSourceTest, SourceAndSinkByExtension) {
  // The ".VELTO" extension in capitals must still select the Velto loader.
  const fs::path file = dir.path / "data.VELTO";
  fs::copy_file(fixture("mixed.velto"), file);
  DataSourcesConverters source;
  source.dataSource(file.string());
  ASSERT_NE(source.getLoader(), nullptr);
  EXPECT_TRUE(source.isIncremental());
  EXPECT_TRUE(source.hasMoreElements());
  // Asking twice does not consume a row: the first nextElement still returns row 1.
  EXPECT_TRUE(source.hasMoreElements());
  auto first = source.nextElement();
  auto second = source.nextElement();
  ASSERT_TRUE(first && second);
  EXPECT_EQ(first->valueIndex(0), 1.5);
  EXPECT_TRUE(second->isMissing(0));
  // A batch read after two rows were taken still returns all 4.
  EXPECT_EQ(source.getDataSet()->numInstances(), 4);

  DataSourcesConverters batch;
  batch.dataSourceInstances(std::make_shared<InstancesDataset>(smallDataset()));
  int count = 0;
  while (batch.hasMoreElements()) {
    ASSERT_TRUE(batch.nextElement());
    ++count;
  }
  EXPECT_EQ(count, 3);
  EXPECT_FALSE(batch.nextElement());
  // After the 3 rows run out nextElement returns nothing, and reset starts the walk again.
  batch.reset();
  EXPECT_TRUE(batch.hasMoreElements());

  DataSourcesConverters missing;
  missing.dataSource((dir.path / "nothing.velto").string());
  // A missing file and a ".csv" path each give a null result and one "Instance Error" alert, in
  // that order.
  EXPECT_EQ(missing.getDataSet(), nullptr);
  writeFile(dir.path / "data.csv", "a\n1\n");
  DataSourcesConverters csv;
  csv.dataSource((dir.path / "data.csv").string());
  EXPECT_EQ(csv.getLoader(), nullptr);
  EXPECT_EQ(alerts->lines(), (std::vector<std::string>{
                                 "Instance Error | File not found at location:" + (dir.path / "nothing.velto").string() + "!",
                                 "Instance Error | No suitable converter found for" + (dir.path / "data.csv").string() + "!"}));
  alerts->clear();

  DataSourcesConverters sink;
  auto d = std::make_shared<InstancesDataset>(smallDataset());
  EXPECT_TRUE(sink.write((dir.path / "out.velto").string(), d));
  EXPECT_TRUE(sameDataset(*d, *InstancesDataset::fromString(readFile(dir.path / "out.velto"))));
  // An unknown extension makes write return false and create no file.
  EXPECT_FALSE(sink.write((dir.path / "out.xyz").string(), d));
  EXPECT_FALSE(fs::exists(dir.path / "out.xyz"));
  EXPECT_EQ(alerts->lines(), std::vector<std::string>{
                                 "Output File | No saver is available for this kind of file; nothing was written."});

  // Loader and saver names are kept apart: CSVSaver is a core saver but not a core loader.
  EXPECT_TRUE(DataSourcesConverters::isCoreFileLoader("CSVLoader"));
  EXPECT_FALSE(DataSourcesConverters::isCoreFileLoader("CSVSaver"));
  EXPECT_TRUE(DataSourcesConverters::isCoreFileSaver("CSVSaver"));
  auto table = DataSourcesConverters::getFileConverters(DataSourcesConverters::CORE_FILE_LOADERS, {});
  EXPECT_EQ(table.at(".csv"), "CSVLoader");
  EXPECT_EQ(DataSourcesConverters::getConverterForFile("noextension", table), nullptr);
  // The match ignores case and covers a double extension: "a.CSV.GZ" finds the ".csv.gz" entry.
  EXPECT_NE(DataSourcesConverters::getConverterForFile("a.CSV.GZ", {{".csv.gz", "CSVLoader"}}), nullptr);
}

TEST_F(DataSourceTest, SinkThatWritesNothingReportsFailure) {
  auto d = std::make_shared<InstancesDataset>(smallDataset());
  DataSourcesConverters sink;
  // A folder that does not exist: the saver only shows the data.
  EXPECT_FALSE(sink.write((dir.path / "no-such-folder" / "out.velto").string(), d));
  EXPECT_FALSE(fs::exists(dir.path / "no-such-folder"));
  ASSERT_FALSE(alerts->lines().empty());
  EXPECT_EQ(alerts->lines().front(), "Output File | Error creating the File.");
  alerts->clear();
  // A null dataset is refused before any file is created.
  EXPECT_FALSE(sink.write((dir.path / "empty.velto").string(), nullptr));
  EXPECT_EQ(alerts->lines(), std::vector<std::string>{"Data save error | No instances to save"});
  EXPECT_FALSE(fs::exists(dir.path / "empty.velto"));
  alerts->clear();
  EXPECT_TRUE(sink.write((dir.path / "out.velto").string(), d));
  EXPECT_EQ(alerts->count(), 0u) << ::testing::PrintToString(alerts->lines());
}

// A row taken from a batch source keeps a usable dataset link, with nominal and string values
// readable, after the source is destroyed.
TEST_F(DataSourceTest, BatchRowsOutliveTheSource) {
  std::optional<Instance> row;
  {
    DataSourcesConverters source;
    source.dataSourceInstances(std::make_shared<InstancesDataset>(smallDataset()));
    ASSERT_TRUE(source.hasMoreElements());
    row = source.nextElement();
  }
  ASSERT_TRUE(row && row->dataset());
  EXPECT_EQ(row->stringValueIndex(1), "up");
  EXPECT_EQ(row->stringValueIndex(2), "a");
}

TEST_F(DataSourceTest, FieldReaders) {
  DataSourcesConverters t;
  std::size_t pos = 0;
  const std::string line = "a ,, b";
  // Spaces around a field are trimmed, and the empty field between the two commas is skipped, so
  // the next token read is "b".
  EXPECT_TRUE(t.getFirstToken(line, pos));
  EXPECT_EQ(t.firstToken, "a");
  EXPECT_TRUE(t.getToken(line, pos));
  EXPECT_EQ(t.firstToken, "b");
  std::size_t p2 = 0;
  // When the text starts with two commas getToken fails and TT_TYPE holds the two commas.
  EXPECT_FALSE(t.getToken(",,x", p2));
  EXPECT_EQ(t.TT_TYPE, ",,");
}

using TextDirectory = FileFixture;

TEST_F(TextDirectory, FoldersBecomeClassesAndFilesRows) {
  writeFile(dir.path / "my:data" / "pos" / "a.txt", "Good, \"great\" {stuff} &amp; <b>more</b>");
  writeFile(dir.path / "my:data" / "pos" / "b.txt", "nice");
  writeFile(dir.path / "my:data" / "neg" / "c.txt", "bad été");
  writeFile(dir.path / "my:data" / "neg" / ".DS_Store", "junk");
  writeFile(dir.path / "my:data" / "loose.txt", "ignored");
  TextDirectoryConverter converter;
  // With "-F" each row also gets its file name as a column. Only files inside class folders count:
  // loose.txt and .DS_Store give no row here, and the ":" in the folder name becomes "_" in the
  // relation name.
  OptionArray options = {"-F", "-dir " + (dir.path / "my:data").string(), "-charset ASCII"};
  converter.setOptions(options);
  auto d = converter.getDataSet();
  ASSERT_TRUE(d);
  EXPECT_EQ(d->relationName(), "my_data");
  EXPECT_EQ(d->numAttributes(), 3);
  EXPECT_EQ(d->classIndex(), 2);
  // Labels are sorted, and batch rows come class by class in that order, so neg's file is row 0.
  EXPECT_EQ(d->attributeIndex(2)->enumerateValues(), (std::vector<std::string>{"neg", "pos"}));
  ASSERT_EQ(d->numInstances(), 3);
  EXPECT_EQ(d->instance(0).stringValueIndex(0), "bad été");
  // In batch reading the text is cleaned: punctuation and markup tags are removed and "&amp;"
  // becomes "&".
  EXPECT_EQ(d->instance(1).stringValueIndex(0), "Good great stuff & more");
  EXPECT_EQ(d->instance(1).stringValueIndex(1), "a.txt");
  EXPECT_EQ(d->instance(1).stringValueIndex(2), "pos");
  EXPECT_EQ(converter.getDataSet()->numInstances(), 3);  // asking again reads afresh

  // Options round trip.
  auto again = converter.getOptions();
  TextDirectoryConverter other;
  other.setOptions(again);
  EXPECT_EQ(other.getOptions(), converter.getOptions());

  // Row by row, one class after another; each row sees its own text.
  TextDirectoryConverter rows;
  rows.setDirectory((dir.path / "my:data").string());
  std::vector<std::string> seen;
  while (auto row = rows.getNextInstance()) seen.push_back(*row->stringValueIndex(0) + "/" + *row->stringValueIndex(1));
  EXPECT_EQ(seen, (std::vector<std::string>{"junk/neg", "Good, \"great\" {stuff} &amp; <b>more</b>/pos",
                                            "bad été/neg", "nice/pos"}));
  TextDirectoryConverter none;
  // No directory set gives a null dataset and a source alert.
  EXPECT_EQ(none.getDataSet(), nullptr);
  EXPECT_EQ(alerts->lines().back(), "Source data error | No directory/source has been specified");
}

using OptionRoundTrip = AlertFixture;

TEST_F(OptionRoundTrip, EveryOptionClassOfTheModule) {
  CSVLoader csv;
  // The format holds a space inside quotes and "-E" takes an escaped tab, so joinOptions and
  // splitOptions must keep both intact.
  OptionArray options = {"-N 1-3", "-S last", "-D 2", "-format \"yyyy-MM-dd HH:mm\"", "-M NA", "-E \\t"};
  auto joined = Utilities::joinOptions(options);
  auto split = Utilities::splitOptions(joined);
  csv.setOptions(split);
  EXPECT_EQ(csv.getNominalAttributes(), "1-3");
  EXPECT_EQ(csv.getMissingValue(), "NA");
  CSVLoader copy;
  auto given = Utilities::splitOptions(Utilities::joinOptions(csv.getOptions()));
  copy.setOptions(given);
  EXPECT_EQ(copy.getOptions(), csv.getOptions());
  // setOptions consumes what it reads, leaving the array empty.
  EXPECT_TRUE(given.empty());

  VeltoSaver saver;
  TempDir dir;
  fs::copy_file(fixture("mixed.velto"), dir.path / "in.velto");
  OptionArray saverOptions = {"-i " + (dir.path / "in.velto").string(), "-o " + (dir.path / "result").string()};
  saver.setOptions(saverOptions);
  // The output path gains the ".Velto" extension, and "-i" is reported as "stock picks" rather
  // than the input path.
  EXPECT_EQ(saver.getOptions(), (OptionArray{"-o", (dir.path / "result.Velto").string(), "-i", "stock picks"}));
  CSVSaver csvSaver;
  auto own = saver.getOptions();
  // Putting the input path back in slot 3 lets the CSV saver accept the Velto saver's options; the
  // output path keeps its ".Velto" extension.
  own[3] = (dir.path / "in.velto").string();
  csvSaver.setOptions(own);
  EXPECT_EQ(csvSaver.getOptions()[1], (dir.path / "result.Velto").string());

  // Classes made by name.
  registerDatasetClasses();
  std::vector<std::string> loaderOptions = {"-M x"};
  auto made = Utilities::forName("Loader", "CSVLoader", &loaderOptions);
  auto* loader = dynamic_cast<CSVLoader*>(made.get());
  ASSERT_NE(loader, nullptr);
  EXPECT_EQ(loader->getMissingValue(), "x");
  auto count = Utilities::forName("Object", "Count", nullptr);
  EXPECT_NE(dynamic_cast<Count*>(count.get()), nullptr);
  // An unregistered name gives null and a "Class Error" alert.
  EXPECT_EQ(Utilities::forName("Loader", "ArffLoader", nullptr), nullptr);
  EXPECT_EQ(alerts->lines().back(), "Class Error | Can't find a class called ArffLoader");
}

}  // namespace
