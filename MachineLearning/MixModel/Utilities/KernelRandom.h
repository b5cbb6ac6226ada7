#pragma once
// The kernel's process-wide uniform generator: a block-mixing function over
// two 32-bit words, seeded from an integer or from the clock.
#include <cstdint>

namespace MixKernel {

double uniformRandom();
double seedRandom(std::int32_t seed);
double seedRandomFromInteger(std::int32_t seed);
double seedRandomFromClock();

// Direct access to the two state words (tests and diagnostics).
void getRandomState(std::uint32_t& a, std::uint32_t& c);
void setRandomState(std::uint32_t a, std::uint32_t c);

}  // namespace MixKernel
