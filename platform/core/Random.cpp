/*
 * Fills four 64-bit state words from the seed with splitmix64, and nextUInt64 advances them with
 * xoshiro256**. nextDouble, nextInt and nextGaussian all derive from nextUInt64, so the same seed
 * gives the same sequence of every kind of draw. The process-wide source sits in a shared_ptr slot
 * whose reads and writes are guarded by gSharedMutex. Draws on the returned object are not
 * guarded.
 */
#include "platform/core/Random.h"

#include <cmath>
#include <mutex>

namespace velto {

namespace {
// xoshiro256** seeded through splitmix64: fixed, documented sequences that do
// not depend on the standard library's distributions.
std::uint64_t splitmix64(std::uint64_t& x) {
  std::uint64_t z = (x += 0x9e3779b97f4a7c15ULL);
  z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
  z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
  return z ^ (z >> 31);
}
inline std::uint64_t rotl(std::uint64_t x, int k) { return (x << k) | (x >> (64 - k)); }

std::mutex gSharedMutex;
std::shared_ptr<RandomSource>& sharedSlot() {
  static std::shared_ptr<RandomSource> slot = std::make_shared<RandomSource>();
  return slot;
}
}  // namespace

RandomSource::RandomSource(std::uint64_t seed) { setSeed(seed); }

void RandomSource::setSeed(std::uint64_t seed) {
  seed_ = seed;
  std::uint64_t x = seed;
  // The state words are four successive splitmix64 outputs. Clearing the spare makes a reseeded
  // source repeat exactly, even after an odd number of Gaussian draws.
  for (auto& s : state_) s = splitmix64(x);
  haveSpare_ = false;
}

std::uint64_t RandomSource::nextUInt64() {
  const std::uint64_t result = rotl(state_[1] * 5, 7) * 9;
  const std::uint64_t t = state_[1] << 17;
  state_[2] ^= state_[0];
  state_[3] ^= state_[1];
  state_[1] ^= state_[2];
  state_[0] ^= state_[3];
  state_[2] ^= t;
  state_[3] = rotl(state_[3], 45);
  return result;
}

// Keeps the top 53 bits and scales by 2^-53, giving a multiple of 2^-53 in [0, 1) that can never
// reach 1.
double RandomSource::nextDouble() { return static_cast<double>(nextUInt64() >> 11) * 0x1.0p-53; }

std::int64_t RandomSource::nextInt(std::int64_t bound) {
  // A bound of zero or less returns 0 and draws nothing.
  if (bound <= 0) return 0;
  const std::uint64_t b = static_cast<std::uint64_t>(bound);
  // Rejection keeps the draw unbiased.
  const std::uint64_t limit = UINT64_MAX - UINT64_MAX % b;
  std::uint64_t r;
  do {
    r = nextUInt64();
  } while (r >= limit);
  return static_cast<std::int64_t>(r % b);
}

double RandomSource::nextGaussian() {
  if (haveSpare_) {
    haveSpare_ = false;
    return spare_;
  }
  double u, v, s;
  do {
    u = 2.0 * nextDouble() - 1.0;
    v = 2.0 * nextDouble() - 1.0;
    s = u * u + v * v;
  } while (s >= 1.0 || s == 0.0);
  const double m = std::sqrt(-2.0 * std::log(s) / s);
  // The polar method yields two independent normals, so the second is kept and returned by the
  // next call.
  spare_ = v * m;
  haveSpare_ = true;
  return u * m;
}

RandomSource& RandomSource::shared() {
  std::lock_guard lock(gSharedMutex);
  // The lock covers only reading the slot, and the reference stays tied to whichever source the
  // slot held at that moment.
  return *sharedSlot();
}

std::shared_ptr<RandomSource> RandomSource::install(std::shared_ptr<RandomSource> source) {
  std::lock_guard lock(gSharedMutex);
  // Installing null puts a fresh source with the default seed in place, so shared() always has a
  // source to return.
  if (!source) source = std::make_shared<RandomSource>();
  auto previous = sharedSlot();
  sharedSlot() = std::move(source);
  return previous;
}

}  // namespace velto
