/*
 * Keeps one process-wide pair of 32-bit state words that every draw reads and replaces. Each
 * uniformRandom call runs eight mixing rounds over the pair, stores the result back and turns both
 * words into one double. Each seeding function overwrites the pair and then returns the first
 * draw, so that draw is already used up.
 */
#include "MachineLearning/MixModel/Utilities/KernelRandom.h"

#include <chrono>
#include <cmath>

namespace MixKernel {
namespace {
std::uint32_t stateA = 987654321u;
std::uint32_t stateC = 123456789u;
}  // namespace

double uniformRandom() {
  constexpr std::uint32_t step = 0x9E3779B9u;
  constexpr std::uint32_t k1 = 0xC7D7A8B4u, s1 = 0x65404C4Au, k2 = 0x73DC1683u, s2 = 0x17B7BE43u;
  std::uint32_t a = stateA, c = stateC, s = step;
  for (int round = 0; round < 8; ++round) {
    c += ((a << 4) + (a ^ k1)) + ((a >> 5) ^ s) - s1;
    a += ((c << 4) + (c ^ k2)) + ((c >> 5) ^ s) + s2;
    s += step;
  }
  stateA = a;
  stateC = c;
  const double scale = std::ldexp(1.0, -32);
  // a gives the high 32 bits of the fraction; c, scaled once more by 2^-32, gives the low ones.
  return (static_cast<double>(a) + static_cast<double>(c) * scale) * scale;
}

double seedRandomFromInteger(std::int32_t seed) {
  const double n = static_cast<double>(seed);
  // b is the largest integer with b(b+1)/2 ≤ seed, so stateA + stateC equals b; seed 17: b = 5,
  // stateA = 17 − 15 = 2, stateC = 21 − 17 − 1 = 3.
  const auto b = static_cast<std::int64_t>(static_cast<std::int32_t>((std::sqrt(8.0 * n + 1.0) - 1.0) * 0.5));
  const std::int64_t s = seed;
  stateA = static_cast<std::uint32_t>(s - b * (b + 1) / 2);
  stateC = static_cast<std::uint32_t>((b + 1) * (b + 2) / 2 - s - 1);
  return uniformRandom();
}

double seedRandomFromClock() {
  const auto now = std::chrono::system_clock::now().time_since_epoch();
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(now).count();
  stateA = static_cast<std::uint32_t>(ms % 1000);
  stateC = static_cast<std::uint32_t>(static_cast<std::uint64_t>(ms / 1000) & 0xFFFFFFFFu);
  return uniformRandom();
}

double seedRandom(std::int32_t seed) { return seed >= 0 ? seedRandomFromInteger(seed) : seedRandomFromClock(); }

void getRandomState(std::uint32_t& a, std::uint32_t& c) {
  a = stateA;
  c = stateC;
}
void setRandomState(std::uint32_t a, std::uint32_t c) {
  stateA = a;
  stateC = c;
}

}  // namespace MixKernel
