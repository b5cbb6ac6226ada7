/*
 * Checks Statistics, SpecialFunctions and ContingencyTables against a reference fixture and
 * against hand-picked values. readReference sorts fixture lines by prefix: 'f' lines are function
 * cases, 'c' lines are contingency-measure cases and 't' lines define named tables that the 'c'
 * lines refer to. Each reference test maps the name on a line to a lambda that calls the matching
 * method, then compares the result using the tolerance on that line. Domain errors are checked two
 * ways: a NaN result with a recorded alert, or a thrown NamedException.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <sstream>

#include "numerics/tests/TestSupport.h"
#include "MachineLearning/base/Utilities.h"
#include "numerics/ContingencyTables.h"
#include "numerics/SpecialFunctions.h"
#include "numerics/Statistics.h"
#include "platform/core/Alert.h"

using namespace velto;
using namespace velto::testing;

namespace {

const double Inf = std::numeric_limits<double>::infinity();

// Equality is tried first so infinities and exact zeros pass; otherwise the test is relative, and
// since tol·|0| is 0, an expected 0 only accepts differences below 1e-300.
bool closeRelative(double actual, double expected, double tol) {
  if (actual == expected) return true;
  return std::fabs(actual - expected) <= tol * std::fabs(expected) || std::fabs(actual - expected) < 1e-300;
}

// Returns the exception's name and checks its reason text; an empty string means lnGamma did not
// throw.
std::string nameOfLnGammaError(double x) {
  try {
    Statistics().lnGamma(x);
  } catch (const NamedException& e) {
    EXPECT_EQ(e.reason(), "Error in Statistics Parameters");
    return e.name();
  }
  return "";
}

struct Reference {
  std::vector<std::string> functionLines, measureLines;
  std::map<std::string, ContingencyTables::Table> tables;
};

// Line prefixes: 'f' function case, 'c' measure case, 't' table; any other line is ignored.
Reference readReference() {
  Reference ref;
  std::ifstream in(std::string(VELTO_TEST_FIXTURES) + "/reference.txt");
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    if (line[0] == 'f') ref.functionLines.push_back(line);
    else if (line[0] == 'c') ref.measureLines.push_back(line);
    else if (line[0] == 't') {
      // Drops the prefix letter and its separator; the rest is "name rows cols" then the cells in
      // row order.
      std::istringstream s(line.substr(2));
      std::string name;
      int r = 0, c = 0;
      s >> name >> r >> c;
      ContingencyTables::Table t(r, std::vector<double>(c));
      for (auto& row : t)
        for (double& v : row) s >> v;
      ref.tables[name] = t;
    }
  }
  return ref;
}

}  // namespace

TEST(StatisticsReference, FunctionsMatchTheCommittedTable) {
  const Reference ref = readReference();
  // Needs more than 100 cases, so a missing or unreadable fixture fails rather than passing with
  // nothing checked.
  ASSERT_GT(ref.functionLines.size(), 100u);
  const Statistics st;
  using Args = std::vector<double>;
  // FProbability takes integer degrees of freedom, so those two arguments are cast.
  const std::map<std::string, std::function<double(const Args&)>> fns = {
      {"normalProbability", [&](const Args& a) { return st.normalProbability(a[0]); }},
      {"normalInverse", [&](const Args& a) { return st.normalInverse(a[0]); }},
      {"lnGamma", [&](const Args& a) { return st.lnGamma(a[0]); }},
      {"gamma", [&](const Args& a) { return st.gamma(a[0]); }},
      {"errorFunction", [&](const Args& a) { return st.errorFunction(a[0]); }},
      {"errorFunctionComplemented", [&](const Args& a) { return st.errorFunctionComplemented(a[0]); }},
      {"incompleteGamma", [&](const Args& a) { return st.incompleteGamma(a[0], a[1]); }},
      {"incompleteGammaComplement", [&](const Args& a) { return st.incompleteGammaComplement(a[0], a[1]); }},
      {"incompleteBeta", [&](const Args& a) { return st.incompleteBeta(a[0], a[1], a[2]); }},
      {"chiSquaredProbability", [&](const Args& a) { return st.chiSquaredProbability(a[0], a[1]); }},
      {"FProbability",
       [&](const Args& a) { return st.FProbability(a[0], static_cast<std::int64_t>(a[1]), static_cast<std::int64_t>(a[2])); }},
  };
  for (const auto& line : ref.functionLines) {
    // Format: "f name tol expected args...", with as many arguments as the function takes.
    std::istringstream s(line.substr(2));
    std::string name;
    double tol, expected;
    s >> name >> tol >> expected;
    Args args;
    for (double a; s >> a;) args.push_back(a);
    auto it = fns.find(name);
    // An unknown name stops the test, since the line could not be checked.
    ASSERT_NE(it, fns.end()) << name;
    const double actual = it->second(args);
    EXPECT_TRUE(closeRelative(actual, expected, tol)) << line << " gave " << actual;
  }
}

TEST(StatisticsReference, ContingencyMeasuresMatchTheCommittedTable) {
  const Reference ref = readReference();
  ASSERT_FALSE(ref.measureLines.empty());
  const ContingencyTables ct;
  using T = ContingencyTables::Table;
  const std::map<std::string, std::function<double(const T&)>> fns = {
      {"entropyOverRows", [&](const T& t) { return ct.entropyOverRows(t); }},
      {"entropyOverColumns", [&](const T& t) { return ct.entropyOverColumns(t); }},
      {"entropyConditionedOnRows", [&](const T& t) { return ct.entropyConditionedOnRows(t); }},
      {"entropyConditionedOnColumns", [&](const T& t) { return ct.entropyConditionedOnColumns(t); }},
      {"gainRatio", [&](const T& t) { return ct.gainRatio(t); }},
      {"symmetricalUncertainty", [&](const T& t) { return ct.symmetricalUncertainty(t); }},
      {"chiValNo", [&](const T& t) { return ct.chiVal(t, false); }},
      {"chiValYes", [&](const T& t) { return ct.chiVal(t, true); }},
      {"chiSquaredNo", [&](const T& t) { return ct.chiSquared(t, false); }},
      {"CramersV", [&](const T& t) { return ct.CramersV(t); }},
      {"tauVal", [&](const T& t) { return ct.tauVal(t); }},
      {"log2MultipleHypergeometric", [&](const T& t) { return ct.log2MultipleHypergeometric(t); }},
  };
  for (const auto& line : ref.measureLines) {
    std::istringstream s(line.substr(2));
    std::string name, table;
    double tol, expected;
    s >> name >> table >> tol >> expected;
    // at() throws for an unknown measure or table name, so a bad fixture line errors the test.
    const double actual = fns.at(name)(ref.tables.at(table));
    // Relative tolerance above magnitude 1 and absolute below it, e.g. expected 20 with tol 1e-12
    // allows 2e-11.
    EXPECT_NEAR(actual, expected, tol * std::max(1.0, std::fabs(expected))) << line;
  }
}

TEST(Statistics, DocumentedValuesAndDomainErrors) {
  Alerts alerts;
  const Statistics st;
  EXPECT_EQ(st.normalProbability(0), 0.5);
  EXPECT_EQ(st.normalProbability(-Inf), 0);
  EXPECT_EQ(st.normalProbability(Inf), 1);
  EXPECT_EQ(st.normalInverse(0.5), 0);
  EXPECT_NEAR(st.normalInverse(0.025), -1.95996398454005, 1e-12);
  EXPECT_NEAR(st.normalInverse(st.normalProbability(1.5)), 1.5, 1e-12);
  EXPECT_TRUE(std::isnan(st.normalInverse(0)));
  EXPECT_TRUE(std::isnan(st.normalInverse(1)));
  EXPECT_EQ(st.lnGamma(1), 0);
  EXPECT_EQ(st.lnGamma(2), 0);
  EXPECT_NEAR(st.lnGamma(0.5), 0.5723649429247, 1e-12);
  EXPECT_NEAR(st.lnGamma(10), 12.80182748008147, 1e-12);
  // Stirling's form (x - 0.5)·ln x - x + ln √(2π), accurate at this size.
  EXPECT_NEAR(st.lnGamma(1e9), (1e9 - 0.5) * std::log(1e9) - 1e9 + 0.91893853320467274178, 1e-3);
  EXPECT_TRUE(std::isnan(st.lnGamma(std::numeric_limits<double>::quiet_NaN())));
  EXPECT_EQ(st.gamma(5), 24);
  // Gamma changes sign between consecutive negative integers: positive on (-34, -33), negative on
  // (-35, -34).
  EXPECT_GT(st.gamma(-33.5), 0);
  EXPECT_LT(st.gamma(-34.5), 0);
  EXPECT_NEAR(st.gamma(1e-10), 1e10, 1);
  EXPECT_EQ(st.gamma(200), Inf);
  EXPECT_EQ(st.errorFunction(0), 0);
  EXPECT_EQ(st.errorFunctionComplemented(30), 0);
  EXPECT_EQ(st.errorFunctionComplemented(-30), 2);
  EXPECT_EQ(st.incompleteGamma(2, 0), 0);
  EXPECT_EQ(st.incompleteGammaComplement(2, 0), 1);
  EXPECT_EQ(st.incompleteGamma(0, 2), 0);
  EXPECT_EQ(st.incompleteGammaComplement(0, 2), 1);
  EXPECT_NEAR(st.incompleteGamma(3, 2), 0.3233235838169365, 1e-12);
  // A negative x and fewer than one degree of freedom both give 0; x = 0 gives 1.
  EXPECT_EQ(st.chiSquaredProbability(-1, 3), 0);
  EXPECT_EQ(st.chiSquaredProbability(2, 0.5), 0);
  EXPECT_EQ(st.chiSquaredProbability(0, 4), 1);
  EXPECT_EQ(st.incompleteBeta(2, 3, 0), 0);
  EXPECT_EQ(st.incompleteBeta(2, 3, 1), 1);
  EXPECT_NEAR(st.incompleteBeta(2, 3, 0.99), 0.99999603, 1e-12);
  EXPECT_NEAR(st.incompleteBeta(2, 3, 0.3), 0.3483, 1e-12);
  EXPECT_NEAR(st.incompleteBeta(5, 4, 0.6), 0.5940864, 1e-12);
  // n = 0 gives 0; for n = 100, √(0.5·0.5/100) = 0.05.
  EXPECT_EQ(st.binomialStandardError(0.5, 0), 0);
  EXPECT_EQ(st.binomialStandardError(0.5, 100), 0.05);
  const double c[] = {2.0, 3.0};
  // p1evl adds a leading coefficient of 1: 1·5 + 2 = 7; polevl of degree 0 is just c[0] = 2.
  EXPECT_EQ(st.p1evl(5, c, 1), 7);
  EXPECT_EQ(st.polevl(5, c, 0), 2);
  // Clears earlier alerts so the list below holds only these five domain errors, one per call.
  alerts.rec->clear();
  EXPECT_TRUE(std::isnan(st.gamma(0)));
  EXPECT_TRUE(std::isnan(st.gamma(-3)));
  EXPECT_TRUE(std::isnan(st.gamma(-40)));
  EXPECT_TRUE(std::isnan(st.incompleteBeta(0, 1, 0.5)));
  EXPECT_TRUE(std::isnan(st.incompleteBeta(1, 1, 1.5)));
  // gamma(-40) reports Overflow, while 0 and -3 report singular.
  EXPECT_EQ(alerts.rec->lines(), (std::vector<std::string>{"Error in Statistics Parameters | Gamma: singular",
                                                           "Error in Statistics Parameters | Gamma: singular",
                                                           "Error in Statistics Parameters | Gamma: Overflow",
                                                           "Error in Statistics Parameters | ibeta: Domain error!",
                                                           "Error in Statistics Parameters | ibeta: Domain error!"}));
}

TEST(Statistics, IncompleteGammaEndsForHugeShapes) {
  // From 2^53 on the series' term index stops advancing: no value instead of a
  // loop that never ends; below that the series still converges.
  const Statistics st;
  for (double a : {1e16, 1e300}) {
    EXPECT_TRUE(std::isnan(st.incompleteGamma(a, a))) << a;
    EXPECT_TRUE(std::isnan(st.incompleteGammaComplement(a, std::nextafter(a, 0.0)))) << a;
    EXPECT_EQ(st.incompleteGammaComplement(a, a / 2), 1) << a;  // P underflows before the series
  }
  // For a shape of 1e8 the distribution is narrow around its mean, so P(a, a) is close to one
  // half.
  EXPECT_NEAR(st.incompleteGamma(1e8, 1e8), 0.5, 1e-4);
}

TEST(Statistics, LnGammaPolesThrowNamedErrors) {
  struct Case { double x; const char* name; };
  // The two message spellings differ only in the spaces around the dash, so the names are compared
  // exactly.
  const Case cases[] = {
      {0, "Ln Gamma: Overflow- NAN"},  {-1, "Ln Gamma: Overflow- NAN"}, {-20, "Ln Gamma: Overflow- NAN"},
      {-34, "Ln Gamma: Overflow- NAN"}, {-40, "Ln Gamma: Overflow - NAN"}, {3e305, "Ln Gamma: Overflow - NAN"},
  };
  for (const auto& c : cases) EXPECT_EQ(nameOfLnGammaError(c.x), c.name) << c.x;
}

TEST(SpecialFunctionsTest, CombinatorialLogarithms) {
  Alerts alerts;
  const SpecialFunctions sf;
  EXPECT_EQ(sf.lnFactorial(0), 0);
  EXPECT_EQ(sf.lnFactorial(1), 0);
  EXPECT_NEAR(sf.lnFactorial(3), std::log(6.0), 1e-15);
  // log2 C(4, 2) = log2 6.
  EXPECT_NEAR(sf.log2Binomial(4, 2), 2.584962500721156, 1e-14);
  EXPECT_NEAR(sf.log2Binomial(4, 0), 0, 1e-15);
  EXPECT_NEAR(sf.log2Binomial(4, 4), 0, 1e-15);
  EXPECT_NEAR(sf.log2Binomial(2, 2 + 1e-9), 0, 1e-6);
  EXPECT_NEAR(sf.log2Multinomial(4, {2, 2}), 2.584962500721156, 1e-14);
  // With no counts the result is log2 3! = log2 6.
  EXPECT_NEAR(sf.log2Multinomial(3, {}), 2.584962500721156, 1e-14);
  // Invalid arguments return NaN and raise the two alerts checked below; a negative k throws
  // instead.
  EXPECT_TRUE(std::isnan(sf.log2Binomial(2, 3)));
  EXPECT_TRUE(std::isnan(sf.log2Multinomial(3, {1, 4})));
  EXPECT_EQ(alerts.rec->lines(),
            (std::vector<std::string>{"Error in  log 2 Binomial Function | Unable to compute binomial coefficient.",
                                      "Error in  log 2 Multinomial Function | Unable to compute multinomial coefficient."}));
  EXPECT_THROW(sf.log2Binomial(3, -1), NamedException);
}

TEST(ContingencyTablesTest, DocumentedCases) {
  const ContingencyTables ct;
  using T = ContingencyTables::Table;
  EXPECT_EQ(ct.entropy({}), 0);
  EXPECT_EQ(ct.entropy({5}), 0);
  EXPECT_NEAR(ct.entropy({1, 1}), 1, 1e-15);
  // A zero count adds no entropy.
  EXPECT_NEAR(ct.entropy({2, 2, 0}), 1, 1e-15);
  EXPECT_NEAR(ct.entropyOverColumns({{1, 1}, {1, 1}}), 1, 1e-15);
  EXPECT_NEAR(ct.entropyConditionedOnRows({{2, 0}, {0, 2}}), 0, 1e-15);
  EXPECT_NEAR(ct.entropyConditionedOnRows({{1, 1}, {1, 1}}), 1, 1e-15);
  EXPECT_EQ(ct.entropyOverRows(T{}), 0);
  EXPECT_NEAR(ct.gainRatio({{2, 0}, {0, 2}}), 1, 1e-15);
  EXPECT_EQ(ct.gainRatio({{2, 3}}), 0);
  EXPECT_NEAR(ct.symmetricalUncertainty({{2, 0}, {0, 2}}), 1, 1e-15);
  EXPECT_EQ(ct.symmetricalUncertainty({{4, 4}}), 0);
  EXPECT_EQ(ct.symmetricalUncertainty({{4}, {4}}), 0);
  // Each expected cell is 5: 4·(10-5)²/5 = 20; with the continuity correction 4·(|10-5| - 0.5)²/5
  // = 16.2.
  EXPECT_NEAR(ct.chiVal({{10, 0}, {0, 10}}, false), 20, 1e-12);
  EXPECT_NEAR(ct.chiVal({{10, 0}, {0, 10}}, true), 16.2, 1e-12);
  EXPECT_EQ(ct.chiVal({{3, 4}}, true), 0);
  const T three{{5, 1, 1}, {1, 5, 1}, {1, 1, 5}};
  // The correction flag makes no difference on this 3×3 table.
  EXPECT_EQ(ct.chiVal(three, true), ct.chiVal(three, false));
  // (2.7 - 1)²/1 = 2.89; with correction |0.7 - 1| is below 0.5, giving 0; an expected count of 0
  // also gives 0.
  EXPECT_NEAR(ct.chiCell(2.7, 1, false), 2.89, 1e-12);
  EXPECT_EQ(ct.chiCell(0.7, 1, true), 0);
  EXPECT_EQ(ct.chiCell(5, 0, false), 0);
  EXPECT_NEAR(ct.chiSquared({{10, 0}, {0, 10}}, false), 7.744216431044074e-06, 1e-17);
  EXPECT_NEAR(ct.CramersV({{10, 0}, {0, 10}}), 1, 1e-15);
  EXPECT_EQ(ct.CramersV({{1, 2, 3}}), 0);
  EXPECT_TRUE(ct.cochransCriterion({{10, 10}, {10, 10}}));
  EXPECT_FALSE(ct.cochransCriterion({{1, 1}, {1, 1}}));
  EXPECT_FALSE(ct.cochransCriterion({{1, 0}, {0, 1}}));
  // An all-zero table passes the criterion.
  EXPECT_TRUE(ct.cochransCriterion({{0, 0}, {0, 0}}));
  EXPECT_NEAR(ct.tauVal({{10, 0}, {0, 10}}), 1, 1e-15);
  EXPECT_NEAR(ct.tauVal({{5, 5}, {5, 5}}), 0, 1e-15);
  EXPECT_NEAR(ct.log2MultipleHypergeometric({{1, 0}, {0, 1}}), 1, 1e-14);
  // Drops all-zero rows and columns: row 0 and column 1 go, leaving {{1, 2}}.
  EXPECT_EQ(ct.reduceMatrix({{0, 0, 0}, {1, 0, 2}}), (T{{1, 2}}));
  EXPECT_TRUE(ct.reduceMatrix({{0, 0}}).empty());
  EXPECT_NEAR(ct.entropyConditionedOnRows({{1, 0}, {0, 1}}, {{1, 0}, {0, 1}}, 2), 0.5849625007211562, 1e-15);
  EXPECT_NEAR(ct.entropyConditionedOnRows({{0, 1}, {1, 0}}, {{0, 1}, {1, 0}}, 2), 0.5849625007211562, 1e-15);
  EXPECT_TRUE(std::isnan(ct.entropyConditionedOnRows({{1, 0}}, {{0, 0}}, 2)));
}
