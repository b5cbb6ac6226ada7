/*
 * Generates a random version 4 UUID from sixteen std::random_device bytes and returns it as
 * uppercase hex in 8-4-4-4-12 form.
 */
#include "platform/store/Uuid.h"

#include <cstdint>
#include <cstdio>
#include <random>

namespace velto::store {

std::string makeUuid() {
  std::random_device rd;
  std::uint8_t b[16];
  for (auto& x : b) x = static_cast<std::uint8_t>(rd());
  // Sets the version nibble to 4 and the top two bits of byte 8 to binary 10.
  b[6] = static_cast<std::uint8_t>((b[6] & 0x0f) | 0x40);
  b[8] = static_cast<std::uint8_t>((b[8] & 0x3f) | 0x80);
  char out[37];
  std::snprintf(out, sizeof out, "%02X%02X%02X%02X-%02X%02X-%02X%02X-%02X%02X-%02X%02X%02X%02X%02X%02X", b[0], b[1],
                b[2], b[3], b[4], b[5], b[6], b[7], b[8], b[9], b[10], b[11], b[12], b[13], b[14], b[15]);
  return out;
}

}  // namespace velto::store
