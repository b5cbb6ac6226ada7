#pragma once
// Logging to standard error (the application's system log), with a sink that
// tests can replace to read what was logged.
#include <functional>
#include <string_view>

namespace velto::log {

enum class Level { Debug, Info, Warning, Error };

using Sink = std::function<void(Level, std::string_view)>;

void write(Level level, std::string_view message);
inline void debug(std::string_view m) { write(Level::Debug, m); }
inline void info(std::string_view m) { write(Level::Info, m); }
inline void warning(std::string_view m) { write(Level::Warning, m); }
inline void error(std::string_view m) { write(Level::Error, m); }

// Replaces the sink (null restores standard error) and returns the previous one.
Sink setSink(Sink sink);

}  // namespace velto::log
