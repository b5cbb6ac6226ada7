/*
 * Tests the keyed archive's text round trip. Node and Pair give the archiver a class name and
 * per-key encode and decode methods. The first test checks that a node held by two owners is
 * decoded once, that a raw back pointer closing a cycle points at the decoded owner, and that
 * strings and special doubles survive; the second checks that malformed texts are refused.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "MachineLearning/base/KeyedArchive.h"

using namespace velto;

namespace {

// next may be shared with other nodes; back owns nothing, so after decoding it is valid only while
// another owner, such as Pair's a, keeps the object alive.
struct Node {
  std::string name;
  double value = 0;
  std::vector<double> numbers;
  std::shared_ptr<Node> next;  // may be shared
  Node* back = nullptr;        // may point round a cycle

  static std::string archiveClassName() { return "Node"; }
  void encodeWithCoder(KeyedArchiver& c) const {
    c.encodeString(name, "Name");
    c.encodeDouble(value, "Value");
    c.encodeDoubleArray(numbers, "Numbers");
    c.encodeObject(next.get(), "Next");
    c.encodeObject(back, "Back");
  }
  void initWithCoder(KeyedUnarchiver& c) {
    name = c.decodeString("Name");
    value = c.decodeDouble("Value");
    numbers = c.decodeDoubleArray("Numbers");
    next = c.decodeObject<Node>("Next");
    back = c.decodeObject<Node>("Back").get();
  }
};

struct Pair {
  std::shared_ptr<Node> a, b;
  static std::string archiveClassName() { return "Pair"; }
  void encodeWithCoder(KeyedArchiver& c) const { c.encodeObjectArray(std::vector<std::shared_ptr<Node>>{a, b}, "Nodes"); }
  void initWithCoder(KeyedUnarchiver& c) {
    auto nodes = c.decodeObjectArray<Node>("Nodes");
    // Anything but exactly two decoded nodes leaves a and b empty.
    if (nodes.size() == 2) a = nodes[0], b = nodes[1];
  }
};

TEST(KeyedArchive, SharedAndCyclicReferencesSurvive) {
  auto shared = std::make_shared<Node>();
  // The name holds quotes and a newline so that string escaping is exercised.
  shared->name = "shared \"node\"\nwith lines";
  shared->value = 0.1;
  shared->numbers = {1.5, std::numeric_limits<double>::quiet_NaN(), -std::numeric_limits<double>::infinity()};
  Pair pair;
  pair.a = std::make_shared<Node>();
  pair.b = std::make_shared<Node>();
  pair.a->next = shared;
  pair.b->next = shared;
  shared->back = pair.a.get();  // cycle a -> shared -> a

  auto back = unarchiveText<Pair>(archivedText(pair));
  ASSERT_TRUE(back) << back.error();
  auto& p = **back;
  ASSERT_TRUE(p.a && p.b && p.a->next);
  // Equal pointers show the shared node was decoded once for both owners.
  EXPECT_EQ(p.a->next, p.b->next);
  EXPECT_EQ(p.a->next->back, p.a.get());
  EXPECT_EQ(p.a->next->name, shared->name);
  EXPECT_EQ(p.a->next->value, 0.1);  // doubles are kept exactly
  ASSERT_EQ(p.a->next->numbers.size(), 3u);
  EXPECT_TRUE(std::isnan(p.a->next->numbers[1]));
  EXPECT_EQ(p.a->next->numbers[2], -std::numeric_limits<double>::infinity());
  p.a->next->back = nullptr;  // break the cycle before the nodes go
}

TEST(KeyedArchive, MalformedArchivesAreRefused) {
  Node n;
  n.name = "x";
  const std::string good = archivedText(n);
  ASSERT_TRUE(unarchiveText<Node>(good));
  // Covers empty and foreign text, a cut or extended good archive, and hand-written archives with
  // bad content; the last is built from 5000-fold repetition on both sides of the root value.
  const std::vector<std::string> bad = {
      "",
      "not an archive",
      good.substr(0, good.size() / 2),
      good + " trailing",
      "velto-keyed-archive 1\nroot r5\nobjects 0\n",
      "velto-keyed-archive 1\nroot r0\nobjects 1\nobject s4:Pair 0\n",
      "velto-keyed-archive 1\nroot r0\nobjects 1\nobject s4:Node 1\ns4:Name s999:x\n",
      "velto-keyed-archive 1\nroot r0\nobjects 1\nobject s4:Node 1\ns4:Name i5\n",
      "velto-keyed-archive 1\nroot r0\nobjects 99999999999\n",
      [] {
        std::string deep = "velto-keyed-archive 1\nroot ";
        for (int i = 0; i < 5000; ++i) deep += "a1 ";
        deep += "n";
        for (int i = 0; i < 5000; ++i) deep += " e";
        return deep + "\nobjects 0\n";
      }(),
  };
  // Each failure message shows at most 80 characters of the offending text.
  for (const auto& text : bad) EXPECT_FALSE(unarchiveText<Node>(text)) << text.substr(0, 80);
}

}  // namespace
