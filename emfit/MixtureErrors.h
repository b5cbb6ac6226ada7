#pragma once
// The EM program's fixed table of failure and warning messages. The run's
// error code holds the number that begins each text; the alert takes the
// message's position in the table.
#include <cstdint>
#include <string>

namespace velto::emfit {

enum class MixtureMessage : std::uint32_t {
  NoError = 0,
  PivotZero,              // 1
  NotPositiveDefinite,    // 2
  Nullity,                // 4
  DeterminantZero,        // 5
  InputPartition,         // 6
  TooManyPoints,          // 11
  TooManyVariables,       // 12
  Unspecified,            // 13
  MaximumClustersTooBig,  // 14
  ClustersTooBig,         // 15
  NotEnoughPoints,        // 21
  EmptyCluster,           // 22
  BootstrapSample,        // 23
  StandardErrorSample,    // 24
  NuNotPositive,          // 25
  NoStableStart,          // 31
  RandomGenerator,        // 40
  InputFile,              // 50
  OutputFile,             // 60
  KmeansIterations,       // -41
  NuLimited,              // -53
  ZeroLikelihood,         // -111
};

inline constexpr std::uint32_t kMixtureMessageCount = 23;

// The message text of a position; empty above the last position.
std::string mixtureErrorText(std::uint32_t position);
// The advice line shown under the message; empty for position 0 and above the last.
std::string mixtureErrorAdvice(std::uint32_t position);
// The numeric code that begins the text of a position (0 above the last).
std::int64_t mixtureErrorCode(std::uint32_t position);
// The position whose text begins with the code; -1 when no row has it.
int mixtureMessagePosition(std::int64_t code);
// Shows exactly one alert for the position (none above the last).
void showMixtureError(std::uint32_t position);
inline void showMixtureError(MixtureMessage message) {
  showMixtureError(static_cast<std::uint32_t>(message));
}

// The alert for a failed numerical step (its message as the title).
void showSegmentationFailure(const std::string& message);

}  // namespace velto::emfit
