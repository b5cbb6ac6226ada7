#pragma once
#include <string>

namespace velto::store {
// A random (version 4) universally unique identifier in its 8-4-4-4-12 text form.
std::string makeUuid();
}  // namespace velto::store
