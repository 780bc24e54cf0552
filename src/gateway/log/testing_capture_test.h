// Helpers shared by the log module's tests: a fixed entry time, a zone
// pinned through TZ, and the capture of a logger's lines.
#pragma once

#include <stdlib.h>
#include <time.h>

#include <string>
#include <vector>

#include "base/time.h"
#include "logger/logger.h"

namespace norq::gateway::log::testing {

// 2026-03-07 13:05:09 UTC.
inline base::Time FixedTime() { return base::Time::Unix(1772888709, 0); }

// Sets the process's local zone for the life of the object.
class ScopedZone {
 public:
  explicit ScopedZone(const char* tz) {
    if (const char* old = ::getenv("TZ")) saved_ = old, had_ = true;
    ::setenv("TZ", tz, 1);
    ::tzset();
  }
  ~ScopedZone() {
    if (had_) {
      ::setenv("TZ", saved_.c_str(), 1);
    } else {
      ::unsetenv("TZ");
    }
    ::tzset();
  }

 private:
  std::string saved_;
  bool had_ = false;
};

// Collects the lines logger writes, at the fixed time, while alive.
class Capture {
 public:
  explicit Capture(logger::Logger& logger) : logger_(logger) {
    logger_.SetOutput([this](std::string_view line) { lines.emplace_back(line); });
    logger_.SetClock(FixedTime);
  }
  ~Capture() {
    logger_.SetOutput(nullptr);
    logger_.SetClock(nullptr);
  }

  std::vector<std::string> lines;

 private:
  logger::Logger& logger_;
};

}  // namespace norq::gateway::log::testing
