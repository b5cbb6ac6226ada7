/*
 * Sends each message to a process-wide sink held in a function-local static behind one mutex. With
 * no sink installed, messages other than debug go to standard error as one line tagged with the
 * program name and the level. write copies the sink under the lock and calls the copy after
 * releasing it, so setSink can run at any time.
 */
#include "platform/core/Log.h"

#include <cstdio>
#include <mutex>
#include <string>

namespace velto::log {

namespace {
std::mutex gMutex;
Sink& sinkSlot() {
  static Sink sink;
  return sink;
}
const char* levelName(Level level) {
  switch (level) {
    case Level::Debug: return "debug";
    case Level::Info: return "info";
    case Level::Warning: return "warning";
    case Level::Error: return "error";
  }
  return "";
}
}  // namespace

void write(Level level, std::string_view message) {
  Sink sink;
  {
    std::lock_guard lock(gMutex);
    sink = sinkSlot();
  }
  // Called outside the lock: a sink may itself log, or replace the sink.
  if (sink) {
    sink(level, message);
    return;
  }
  // Debug messages are dropped only on the standard-error path, while an installed sink receives
  // them too.
  if (level == Level::Debug) return;
  std::string line = "velto-market-scope [";
  line += levelName(level);
  line += "] ";
  line += message;
  line += '\n';
  std::fputs(line.c_str(), stderr);
}

Sink setSink(Sink sink) {
  std::lock_guard lock(gMutex);
  Sink previous = std::move(sinkSlot());
  sinkSlot() = std::move(sink);
  return previous;
}

}  // namespace velto::log
