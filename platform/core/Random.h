#pragma once
// The one injectable, seedable random source. Modules draw from
// RandomSource::shared() unless a caller hands them a source of their own;
// tests install a seeded source so that runs repeat exactly.
#include <cstdint>
#include <memory>

namespace velto {

class RandomSource {
 public:
  explicit RandomSource(std::uint64_t seed = 5489u);

  void setSeed(std::uint64_t seed);
  std::uint64_t seed() const { return seed_; }

  std::uint64_t nextUInt64();
  // Uniform in [0, 1).
  double nextDouble();
  // Uniform integer in [0, bound); bound must be positive.
  std::int64_t nextInt(std::int64_t bound);
  // Standard normal draw (polar method; the spare draw is kept).
  double nextGaussian();

  // The process-wide source; never null.
  static RandomSource& shared();
  // Replaces the process-wide source (null installs a fresh default) and returns the previous one.
  static std::shared_ptr<RandomSource> install(std::shared_ptr<RandomSource> source);

 private:
  std::uint64_t seed_;
  std::uint64_t state_[4];
  bool haveSpare_ = false;
  double spare_ = 0.0;
};

}  // namespace velto
