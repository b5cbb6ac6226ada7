/*
 * Tests the queue, stack and array helpers of QueueAdditions, the paired point and value lists of
 * DiscreteFunction, the array extremes, the complex-holder aliases and the cached sums of
 * MultipleComparisonTest. Dimension mismatches are checked both by their empty or zero results and
 * by the exact alert lines read back through alerts.rec. Worked numbers in the expectations show
 * how each result is formed.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <deque>
#include <limits>
#include <memory>
#include <string>

#include "numerics/tests/TestSupport.h"
#include "numerics/DiscreteFunction.h"
#include "numerics/QueueAdditions.h"
#include "numerics/VeltoMarketStatUtilities.h"
#include "platform/core/Alert.h"
#include "platform/core/Random.h"

using namespace velto;
using namespace velto::testing;
namespace Q = velto::QueueAdditions;

namespace {
const double NaN = std::numeric_limits<double>::quiet_NaN();
const double Inf = std::numeric_limits<double>::infinity();

// DiscreteFunction holds shared lists, so a list made here can be watched from outside after the
// function changes it.
DiscreteFunction::List list(std::vector<double> v) { return std::make_shared<std::vector<double>>(std::move(v)); }
}  // namespace

TEST(QueueAdditionsTest, QueueAndStackEnds) {
  std::vector<std::string> empty;
  // On empty containers, dequeue, pop and peek give empty results and leave the container as it
  // is.
  EXPECT_FALSE(Q::dequeue(empty));
  EXPECT_FALSE(Q::pop(empty));
  EXPECT_FALSE(Q::peek(empty));
  EXPECT_TRUE(empty.empty());

  std::vector<int> a;
  for (int v : {1, 2, 3}) Q::enqueue(a, v);
  // Dequeue and peek work at the front and pop works at the back, so from {1, 2, 3} they give 1,
  // then 2, then 3, leaving {2}.
  EXPECT_EQ(*Q::dequeue(a), 1);
  EXPECT_EQ(*Q::peek(a), 2);
  EXPECT_EQ(*Q::pop(a), 3);
  EXPECT_EQ(a, std::vector<int>{2});
}

TEST(QueueAdditionsTest, OutputQueueIsFirstInFirstOut) {
  // A filter's output queue: rows pushed in order come out in that order
  // through dequeue, and peek always shows the row dequeue takes next.
  std::deque<std::string> queue;
  for (const char* row : {"row1", "row2", "row3"}) Q::push(queue, row);
  std::vector<std::string> out;
  // The loop ends when peek finds the queue empty.
  while (auto head = Q::peek(queue)) {
    auto taken = Q::dequeue(queue);
    EXPECT_EQ(*taken, *head);
    out.push_back(*taken);
  }
  EXPECT_EQ(out, (std::vector<std::string>{"row1", "row2", "row3"}));
  // An operator stack uses push and pop: last in, first out.
  std::vector<char> stack;
  for (char op : {'+', '*'}) Q::push(stack, op);
  EXPECT_EQ(*Q::pop(stack), '*');
  EXPECT_EQ(*Q::peek(stack), '+');
}

TEST(QueueAdditionsTest, ReductionsAndScalars) {
  EXPECT_EQ(Q::sum({}), 0);
  EXPECT_EQ(Q::sum2({}), 0);
  EXPECT_EQ(Q::norm1({}), 0);
  // norm2 and norm are both the Euclidean length: sqrt(9 + 16) = 5.
  EXPECT_EQ(Q::norm2({3, 4}), 5);
  EXPECT_EQ(Q::norm({3, 4}), 5);
  EXPECT_EQ(Q::norm1({-1, 2}), 3);
  // This is the squared distance (1-0)^2 + (2-0)^2 = 5, and the inner product is 1*3 + 2*4 = 11.
  EXPECT_EQ(Q::sum2Array({1, 2}, {0, 0}), 5);
  EXPECT_EQ(Q::innerProduct({1, 2}, {3, 4}), 11);
  EXPECT_EQ(Q::plus({1, 2}, 1), (Q::Vector{2, 3}));
  EXPECT_EQ(Q::minus({1, 2}, 1), (Q::Vector{0, 1}));
  EXPECT_EQ(Q::times({1, 2}, 3), (Q::Vector{3, 6}));
  Q::Vector v{1, 2};
  // {1, 2} plus 1 gives {2, 3}, times 2 gives {4, 6}, and minus 1 gives {3, 5}.
  Q::plusEquals(v, 1);
  Q::timesEquals(v, 2);
  Q::minusEquals(v, 1);
  EXPECT_EQ(v, (Q::Vector{3, 5}));
}

TEST(QueueAdditionsTest, TwoArrayOperationsTable) {
  struct Case {
    const char* title;
    std::optional<Q::Vector> (*op)(const Q::Vector&, const Q::Vector&);
    void (*inPlace)(Q::Vector&, const Q::Vector&);
    const char* inPlaceLine;
    Q::Vector expected;
  };
  // Every case applies its operation to {5, 7} and {2, 3}: sums 7, 10; differences 3, 4; products
  // 10, 21; quotients 2.5 and 7/3.
  const Case cases[] = {
      {"Array addition error", Q::plusArray, Q::plusEqualsArray, "Array addition in place error | Unequal Dimension", {7, 10}},
      {"Array substraction error", Q::minusArray, Q::minusEqualsArray,
       "Array substraction in place error | Unequal Dimension", {3, 4}},
      {"Array multiplication error", Q::timesArray, Q::timesEqualsArray,
       "Array multiplication in place error | Unequal Dimension", {10, 21}},
      {"Array division error", Q::dividedByArray, Q::dividedByEqualsArray,
       "Array division in place error | Unequal dimension", {2.5, 7.0 / 3.0}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.title);
    // A fresh Alerts for each case, so its record is expected to hold only the two lines from that
    // case's mismatched calls.
    Alerts alerts;
    EXPECT_EQ(*c.op({5, 7}, {2, 3}), c.expected);
    Q::Vector x{5, 7};
    c.inPlace(x, {2, 3});
    EXPECT_EQ(x, c.expected);
    // With unequal lengths, the returning form gives an empty result and the in-place form leaves
    // its target unchanged. Each of them adds one alert line.
    EXPECT_FALSE(c.op({1, 2}, {1, 2, 3}));
    Q::Vector keep{1, 2};
    c.inPlace(keep, {1, 2, 3});
    EXPECT_EQ(keep, (Q::Vector{1, 2}));
    // The returning form's line is the case title plus " | Unequal Dimension". The in-place text
    // is listed per case because the wording differs.
    EXPECT_EQ(alerts.rec->lines(),
              (std::vector<std::string>{std::string(c.title) + " | Unequal Dimension", c.inPlaceLine}));
  }
  Alerts alerts;
  // These two give 0 on a mismatch. The test expects sum2Array to report it with the subtraction
  // line.
  EXPECT_EQ(Q::innerProduct({1}, {1, 2}), 0);
  EXPECT_EQ(Q::sum2Array({1}, {1, 2}), 0);
  EXPECT_EQ(alerts.rec->lines(), (std::vector<std::string>{"Array innerproduct error | Unequal Dimension",
                                                           "Array substraction error | Unequal Dimension"}));
  // Equal lengths raise no alert, and dividing by zero yields infinity in that slot.
  EXPECT_EQ(*Q::dividedByArray({1}, {0}), Q::Vector{Inf});
}

TEST(QueueAdditionsTest, OneArrayOperations) {
  // Positive maps to 1 and negative to -1. Zero, negative zero and NaN all map to 0.
  EXPECT_EQ(Q::sign({2.5, -0.1, 0, NaN, -0.0}), (std::vector<int>{1, -1, 0, 0, 0}));
  EXPECT_EQ(Q::squareArray({-3}), Q::Vector{9});
  EXPECT_TRUE(std::isnan(Q::sqrtArray({-1})[0]));
  EXPECT_EQ(Q::cumulate({1, 2, 3, 4}), (Q::Vector{1, 3, 6, 10}));
  // Each entry is the next value minus the current one, and the last slot is 0: 4-1, 9-4, 16-9,
  // then 0.
  EXPECT_EQ(Q::diff({1, 4, 9, 16}), (Q::Vector{3, 5, 7, 0}));
  EXPECT_EQ(Q::diff({7}), Q::Vector{0});
  EXPECT_TRUE(Q::diff({}).empty());
  Q::Vector v{4, 5};
  Q::initialize(v);
  EXPECT_EQ(v, (Q::Vector{0, 0}));
  Q::initializeRandom(v);
  EXPECT_EQ(v.size(), 2u);
  // The random fill must produce whole numbers between 0 and the bound checked here.
  for (double x : v) EXPECT_TRUE(x == std::floor(x) && x >= 0 && x <= 2147483647.0);
  EXPECT_EQ(Q::cat(Q::Vector{1, 2}, Q::Vector{3}), (Q::Vector{1, 2, 3}));
  const Q::Vector original{1, 2, 3};
  // Sorting the shuffled copy must restore the original, so randomize only reorders.
  auto shuffled = Q::randomize(original);
  std::sort(shuffled.begin(), shuffled.end());
  EXPECT_EQ(shuffled, original);
  // Values are comma-joined with six significant digits and end with a newline, so an empty array
  // gives just the newline.
  EXPECT_EQ(Q::toString({1, 2.5, 1.0 / 3.0}), "1,2.5,0.333333\n");
  EXPECT_EQ(Q::toString({}), "\n");
}

TEST(QueueAdditionsTest, Unpivoting) {
  Alerts alerts;
  // Each value goes to the position named by its index in an array of the given length: 1 lands at
  // 3 and 2 at 0, giving {2, 0, 0, 1, 0}.
  EXPECT_EQ(*Q::unpivoting({1, 2}, {3, 0}, 5), (Q::Vector{2, 0, 0, 1, 0}));
  // Six indices for a length of 5 give an empty result and one alert line.
  EXPECT_FALSE(Q::unpivoting({1, 2, 3, 4, 5, 6}, {0, 1, 2, 3, 4, 4}, 5));
  EXPECT_EQ(alerts.rec->lines(), (std::vector<std::string>{"Array pivoting error | index.size() > length"}));
  EXPECT_EQ(*Q::unpivoting({1}, {9}, 2), (Q::Vector{0, 0}));  // an index past the end writes nothing
}

TEST(DiscreteFunctionTest, FormalizeNormalizeUnique) {
  DiscreteFunction f;
  EXPECT_EQ(f.size(), 0);
  EXPECT_TRUE(f.isEmpty());
  EXPECT_EQ(f.getPointValues(), nullptr);

  DiscreteFunction u;
  // Given only points, every value is 1/n: four points give 0.25 each.
  u.discreteFunction(list({1, 2, 3, 4}));
  EXPECT_EQ(*u.getFunctionValues(), (std::vector<double>{0.25, 0.25, 0.25, 0.25}));

  auto values = list({3, 5});
  DiscreteFunction g;
  g.discreteFunction(list({1, 2}), values);
  // Values are divided by their sum of 8, giving 3/8 and 5/8. A second call finds a sum of 1 and
  // changes nothing.
  g.normalize();
  EXPECT_EQ(*values, (std::vector<double>{0.375, 0.625}));  // the caller's list itself
  g.normalize();
  EXPECT_EQ(*values, (std::vector<double>{0.375, 0.625}));

  Alerts alerts;
  DiscreteFunction h;
  // The sizes differ, so an alert is raised, yet the test expects the value list {1} to be kept.
  h.discreteFunction(list({}), list({1}));
  EXPECT_EQ(alerts.rec->lines(), (std::vector<std::string>{"Discretize Error | sizes do not match"}));
  EXPECT_EQ(h.size(), 0);
  EXPECT_EQ(*h.getFunctionValues(), std::vector<double>{1});

  DiscreteFunction z;
  z.discreteFunction(list({1, 2}), list({0, 0}));
  // A zero sum leaves the values at zero.
  z.normalize();
  EXPECT_EQ(*z.getFunctionValues(), (std::vector<double>{0, 0}));

  DiscreteFunction m;
  m.discreteFunction(list({1, 1, 2}), list({0.2, 0.3, 0.5}));
  // Repeated points merge into one, and their values add: 0.2 + 0.3 = 0.5.
  m.unique();
  EXPECT_EQ(*m.getPointValues(), (std::vector<double>{1, 2}));
  EXPECT_EQ(*m.getFunctionValues(), (std::vector<double>{0.5, 0.5}));
}

TEST(DiscreteFunctionTest, SortMovesValuesWithTheirPoints) {
  DiscreteFunction f;
  f.discreteFunction(list({3, 1, 2, 1}), list({30, 10, 20, 11}));
  // Values travel with their points, and the two entries at point 1 keep their order, 10 then 11.
  // Merging them afterwards gives 21.
  f.sort();
  EXPECT_EQ(*f.getPointValues(), (std::vector<double>{1, 1, 2, 3}));
  EXPECT_EQ(*f.getFunctionValues(), (std::vector<double>{10, 11, 20, 30}));
  f.unique();
  EXPECT_EQ(*f.getPointValues(), (std::vector<double>{1, 2, 3}));
  EXPECT_EQ(*f.getFunctionValues(), (std::vector<double>{21, 20, 30}));
}

TEST(DiscreteFunctionTest, PlusTimesCloneText) {
  DiscreteFunction f, g;
  f.discreteFunction(list({1}), list({1}));
  g.discreteFunction(list({2}), list({3}));
  // plus joins both point sets into a new function, and f keeps its single point.
  DiscreteFunction sum = f.plus(g);
  EXPECT_EQ(*sum.getPointValues(), (std::vector<double>{1, 2}));
  EXPECT_EQ(*sum.getFunctionValues(), (std::vector<double>{1, 3}));
  EXPECT_EQ(f.size(), 1);
  DiscreteFunction t;
  t.discreteFunction(list({1, 2}), list({0.25, 0.75}));
  t.timesEquals(2);
  EXPECT_EQ(*t.getFunctionValues(), (std::vector<double>{0.5, 1.5}));
  // The clone's values are separate, so writing to it leaves t at 0.5.
  DiscreteFunction c = t.clone();
  c.setFunctionValue(0, 9);
  EXPECT_EQ(t.getFunctionValue(0), 0.5);
  // The text has a header row, a blank line, and one row per point, with fields 12 wide and five
  // decimals.
  EXPECT_EQ(t.toString(), "\t      Points\t    Values\n\n\t     1.00000\t     0.50000\n\t     2.00000\t     1.50000\n");
}

namespace {
// Fixed-value group for MultipleComparisonTest.
struct Group : ComparisonGroup {
  double mean;
  std::int64_t n;
  Group(double m, std::int64_t c) : mean(m), n(c) {}
  double getMean() const override { return mean; }
  std::int64_t count() const override { return n; }
};
}  // namespace

TEST(ExtremesAndGroups, ExtremesAndCaches) {
  const VeltoMarketStatUtilities u;
  EXPECT_EQ(u.findMaximumInteger({3, 1, 3, 2}), 3);
  EXPECT_EQ(u.findMinimumInteger({3, 1, 3, 2}), 1);
  EXPECT_EQ(u.findMaximumInteger({}), 0);
  EXPECT_EQ(u.findMinimumDouble({}), 0);
  EXPECT_EQ(u.findMaximumDouble({1.5, 1.7, 1.2}), 1.7);
  EXPECT_EQ(u.findMinimumDouble({1.5, 1.7, 1.2}), 1.2);
  EXPECT_EQ(u.findMinimumDouble({1.2, 1.9}), 1.2);
  EXPECT_EQ(u.findMaximumDouble({-5, -2}), -2);
  EXPECT_EQ(u.findMaximumInteger({2.9, 2.1}), 2);

  cmplx c;
  EXPECT_EQ(c.r, 0);
  // cmplxl is the same type as cmplx, so it takes the same brace form.
  cmplxl l{1, 2};
  EXPECT_EQ(l.i, 2);

  MultipleComparisonTest t;
  EXPECT_EQ(t.size(), 0);
  EXPECT_EQ(t.getTotalCount(), 0);
  EXPECT_EQ(t.getSumSquaredError(), 0);
  // Each index equals the current size, so every group is appended. Three groups of 4 make a total
  // of 12.
  for (int i = 0; i < 3; ++i) t.add(i, std::make_shared<Group>(i, 4));
  EXPECT_EQ(t.getTotalCount(), 12);
  t.setSse(6);
  // 6 divided by 3 groups gives 2.
  EXPECT_EQ(t.getMeanSquaredError(), 2);
  t.setSse(9);
  // setSse does not clear the mean cache.
  EXPECT_EQ(t.getMeanSquaredError(), 2);  // cached
  auto copy = t.clone();
  // The clone copies the pointer list, so both tests share the same group objects.
  EXPECT_EQ(copy.get(0), t.get(0));
  t.remove(0);
  // remove clears both caches, and the earlier copy still holds 3 groups.
  EXPECT_EQ(t.sse(), 0);
  EXPECT_EQ(t.mse(), 0);
  EXPECT_EQ(copy.size(), 3);
}
