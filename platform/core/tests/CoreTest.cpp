/*
 * Checks the core utilities through their public functions: scripted and recorded alerts, scoped
 * presenter replacement, the headless default, seeded random sequences and their statistics,
 * locale-free formatting and parsing, insertion-ordered maps, UTF-8 replacement rules and a
 * re-entrant log sink. Tests that replace a process-wide presenter, random source or log sink
 * restore the previous one afterwards, through a ScopedAlertPresenter or an explicit reinstall,
 * except the headless alert test.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <thread>

#include "platform/core/Alert.h"
#include "platform/core/Format.h"
#include "platform/core/Log.h"
#include "platform/core/OrderedMap.h"
#include "platform/core/Random.h"

using namespace velto;

TEST(Alerts, RecordingPresenterRecordsAndAnswersInOrder) {
  auto rec = std::make_shared<RecordingAlertPresenter>();
  ScopedAlertPresenter scope(rec);
  rec->queueAnswer(AlertSecondButtonReturn);
  // The queued answer 1001 comes back even though the presenter shows nothing, which is what lets
  // tests script a choice.
  EXPECT_EQ(runAlert("Title", "Text", {"OK", "Cancel"}), 1001);
  // The second alert passes no buttons, and with the queue now empty the answer is the first
  // button, 1000.
  EXPECT_EQ(runAlert("Again", "More"), 1000);  // queue empty: first button
  ASSERT_EQ(rec->count(), 2u);
  EXPECT_EQ(rec->lines()[0], "Title | Text");
  EXPECT_EQ(rec->shown()[0].buttons.size(), 2u);
}

TEST(Alerts, ScopeRestoresThePreviousPresenter) {
  auto outer = std::make_shared<RecordingAlertPresenter>();
  ScopedAlertPresenter a(outer);
  {
    auto inner = std::make_shared<RecordingAlertPresenter>();
    ScopedAlertPresenter b(inner);
    runAlert("inner", "");
    EXPECT_EQ(inner->count(), 1u);
  }
  runAlert("outer", "");
  EXPECT_EQ(outer->count(), 1u);
}

// Installing null brings back the headless presenter, and the sink captures the last logged line,
// which must contain both the title and the text.
TEST(Alerts, HeadlessDefaultLogsAndTakesTheFirstButton) {
  std::string logged;
  auto previous = log::setSink([&](log::Level, std::string_view m) { logged = std::string(m); });
  // The presenter installed here is not restored at the end of this test.
  AlertPresenter::install(nullptr);
  EXPECT_EQ(runAlert("Failed", "Details", {"Quit", "Cancel"}), AlertFirstButtonReturn);
  log::setSink(previous);
  EXPECT_NE(logged.find("Failed"), std::string::npos);
  EXPECT_NE(logged.find("Details"), std::string::npos);
}

TEST(Alerts, PresenterIsSafeFromManyThreads) {
  auto rec = std::make_shared<RecordingAlertPresenter>();
  ScopedAlertPresenter scope(rec);
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t)
    threads.emplace_back([] {
      for (int i = 0; i < 100; ++i) runAlert("x", "y");
    });
  for (auto& t : threads) t.join();
  // Eight threads times 100 alerts must give exactly 800 records.
  EXPECT_EQ(rec->count(), 800u);
}

TEST(RandomSourceTest, SeededSourcesRepeat) {
  RandomSource a(42), b(42), c(43);
  for (int i = 0; i < 100; ++i) {
    // a and b share seed 42, so their first 100 draws match one by one.
    const auto x = a.nextUInt64();
    EXPECT_EQ(x, b.nextUInt64());
    (void)c;
  }
  a.setSeed(7);
  b.setSeed(7);
  EXPECT_EQ(a.nextDouble(), b.nextDouble());
  // Different seeds must give different first draws.
  EXPECT_NE(RandomSource(1).nextUInt64(), RandomSource(2).nextUInt64());
}

TEST(RandomSourceTest, UniformAndGaussianHaveTheirMoments) {
  RandomSource r(12345);
  const int n = 200000;
  double su = 0, sg = 0, sg2 = 0;
  std::vector<int> bins(10, 0);
  for (int i = 0; i < n; ++i) {
    const double u = r.nextDouble();
    ASSERT_GE(u, 0.0);
    ASSERT_LT(u, 1.0);
    su += u;
    const auto k = r.nextInt(10);
    ASSERT_GE(k, 0);
    ASSERT_LT(k, 10);
    ++bins[static_cast<std::size_t>(k)];
    const double g = r.nextGaussian();
    sg += g;
    sg2 += g * g;
  }
  // With n = 200000, uniform draws average 0.5, and Gaussian draws have mean 0 and mean square 1,
  // within the stated tolerances.
  EXPECT_NEAR(su / n, 0.5, 0.005);
  EXPECT_NEAR(sg / n, 0.0, 0.01);
  EXPECT_NEAR(sg2 / n, 1.0, 0.02);
  // Chi-square with 9 degrees of freedom; 27.9 is the 0.999 quantile.
  double chi = 0;
  // Each of the 10 bins expects n / 10 = 20000 hits, and chi sums (observed - 20000)^2 / 20000.
  for (int b : bins) chi += (b - n / 10.0) * (b - n / 10.0) / (n / 10.0);
  EXPECT_LT(chi, 27.9);
}

TEST(RandomSourceTest, SharedSourceCanBeReplaced) {
  auto previous = RandomSource::install(std::make_shared<RandomSource>(99));
  const auto first = RandomSource::shared().nextUInt64();
  RandomSource::install(std::make_shared<RandomSource>(99));
  // Two sources built with seed 99 give the same first draw, which shows that install really
  // swapped the shared source.
  EXPECT_EQ(RandomSource::shared().nextUInt64(), first);
  RandomSource::install(previous);
}

TEST(FormatTest, NumbersToText) {
  struct Case {
    std::string got, want;
  } cases[] = {
      {text::formatShortest(0.1), "0.1"},
      {text::formatShortest(3.0), "3"},
      {text::formatShortest(-2.5), "-2.5"},
      {text::formatShortest(std::nan("")), "nan"},
      {text::formatShortest(std::numeric_limits<double>::infinity()), "inf"},
      {text::formatShortest(-std::numeric_limits<double>::infinity()), "-inf"},
      {text::formatFixed(3.14159, 2), "3.14"},
      {text::formatFixed(2.5, 0), "2"},
      {text::formatFixed(-0.004, 2), "-0.00"},
      {text::formatGeneral(123456789.0, 4), "1.235e+08"},
      {text::formatGeneral(0.000123456, 3), "0.000123"},
      {text::formatScientific(1234.5, 2), "1.23e+03"},
      {text::formatInteger(-42), "-42"},
      {text::format("%5.2f|%-4s|%d", 1.005, "ab", 7), " 1.00|ab  |7"},
      {text::padLeft("7", 3), "  7"},
      {text::padRight("7", 3, '.'), "7.."},
  };
  for (const auto& c : cases) EXPECT_EQ(c.got, c.want);
}

TEST(FormatTest, WideResultsKeepTheirNotation) {
  // The largest doubles in fixed notation and long precisions need more room than usual.
  const std::string fixed = text::formatFixed(1e308, 100);
  // 1e308 has 309 integer digits, plus the point and 100 decimals, all without an exponent.
  EXPECT_EQ(fixed.size(), 309u + 1 + 100);
  EXPECT_EQ(fixed.substr(0, 3), "100");
  EXPECT_EQ(fixed.find('e'), std::string::npos);
  const std::string scientific = text::formatScientific(0.5, 600);
  // "5." plus 600 digits plus "e-01" gives 2 + 600 + 4 characters.
  EXPECT_EQ(scientific.size(), 2u + 600 + 4);
  EXPECT_EQ(scientific.substr(scientific.size() - 4), "e-01");
  EXPECT_EQ(text::formatGeneral(-1.7976931348623157e308, 17), "-1.7976931348623157e+308");
}

TEST(FormatTest, ParsingIsStrictAndLocaleFree) {
  EXPECT_EQ(text::parseDouble(" 1.5 "), 1.5);
  EXPECT_EQ(text::parseDouble("+2e3"), 2000.0);
  EXPECT_EQ(text::parseDouble("-0.25"), -0.25);
  EXPECT_TRUE(std::isnan(*text::parseDouble("nan")));
  EXPECT_EQ(text::parseDouble("1e-400"), 0.0);  // underflow rounds, not fails
  EXPECT_TRUE(std::isinf(*text::parseDouble("1e400")));
  // Empty text, a comma as decimal point, trailing text, a double sign and a lone '+' must all
  // fail.
  for (const char* bad : {"", " ", "1,5", "1.5x", "abc", "--1", "+"}) EXPECT_FALSE(text::parseDouble(bad)) << bad;
  EXPECT_EQ(text::parseInteger("42"), 42);
  EXPECT_EQ(text::parseInteger("+7"), 7);
  for (const char* bad : {"4.2", "", "x1", "99999999999999999999"}) EXPECT_FALSE(text::parseInteger(bad)) << bad;
}

TEST(FormatTest, TextHelpers) {
  // Empty fields are kept, and splitting "" gives one empty part.
  EXPECT_EQ(text::split("a,,b", ','), (std::vector<std::string>{"a", "", "b"}));
  EXPECT_EQ(text::split("", ','), (std::vector<std::string>{""}));
  EXPECT_EQ(text::join({"a", "b", "c"}, ", "), "a, b, c");
  EXPECT_EQ(text::trim("  x y \n"), "x y");
  EXPECT_TRUE(text::equalsIgnoringAsciiCase("-Profile", "-PROFILE"));
  EXPECT_FALSE(text::equalsIgnoringAsciiCase("abc", "abd"));
}

TEST(OrderedMapTest, KeepsInsertionOrderThroughUpdatesAndErase) {
  OrderedMap<std::string, int> m;
  m.set("b", 1);
  m.set("a", 2);
  m.set("c", 3);
  // Updating "b" must leave it first.
  m.set("b", 10);  // keeps its place
  EXPECT_EQ(m.keys(), (std::vector<std::string>{"b", "a", "c"}));
  EXPECT_TRUE(m.erase("a"));
  EXPECT_FALSE(m.erase("zz"));
  EXPECT_EQ(m.keys(), (std::vector<std::string>{"b", "c"}));
  EXPECT_EQ(*m.find("c"), 3);
  m["d"] = 4;
  EXPECT_EQ(m.keys().back(), "d");
  EXPECT_EQ(*m.find("b"), 10);
}

#include "platform/core/Utf8.h"

TEST(Utf8Test, DecodesScalarsAndReplacesMalformedBytes) {
  // 1, 2, 3 and 4-byte sequences decode to U+0061, U+00E9, U+20AC and U+1F600.
  EXPECT_EQ(decodeUtf8("a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80"), (std::u32string{U'a', 0xE9, 0x20AC, 0x1F600}));
  struct {
    const char* bytes;
    std::u32string want;
  } bad[] = {
      {"\xFF", U"\uFFFD"},                          // not a lead byte
      {"\xC3", U"\uFFFD"},                          // cut short
      {"\xC0\xAF", U"\uFFFD\uFFFD"},                // overlong "/"
      {"\xED\xA0\x80", U"\uFFFD\uFFFD\uFFFD"},      // a surrogate
      {"\xF4\x90\x80\x80", U"\uFFFD\uFFFD\uFFFD\uFFFD"},  // past U+10FFFF
      {"a\x80" "b", U"a\uFFFDb"},
  };
  for (const auto& b : bad) EXPECT_EQ(decodeUtf8(b.bytes), b.want) << b.bytes;
  const std::u32string all{0x7F, 0x80, 0x7FF, 0x800, 0xFFFF, 0x10000, 0x10FFFF};
  // The boundary values of each encoding length survive an encode and decode round trip.
  EXPECT_EQ(decodeUtf8(encodeUtf8(all)), all);
  std::string out;
  appendUtf8(out, 0xD800);  // no scalar: written as U+FFFD
  EXPECT_EQ(out, "\xEF\xBF\xBD");
}

TEST(LogTest, ASinkMayLogItself) {
  std::vector<std::string> seen;
  log::Sink previous;
  previous = log::setSink([&](log::Level, std::string_view m) {
    seen.emplace_back(m);
    // The sink logs again while handling "outer", which works because write calls the sink outside
    // the lock.
    if (m == "outer") log::info("inner");  // must not deadlock
  });
  log::info("outer");
  log::setSink(previous);
  // The inner message is recorded right after the outer one, in call order.
  EXPECT_EQ(seen, (std::vector<std::string>{"outer", "inner"}));
}
