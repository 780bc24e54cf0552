/*
 * Builds timestamped lines and passes them to a replaceable output. Print reads the clock,
 * assembles the line and calls the output under the same mutex the setters take, so neither
 * function may call back into the same logger: the mutex is not recursive.
 */
#include "base/stdlog.h"

#include <ctime>

#include "base/stderr.h"

namespace norq::base {
StdLogger::StdLogger() : output_(WriteToStderr), clock_(std::chrono::system_clock::now) {}

void StdLogger::SetOutput(Output output) {
  std::lock_guard lock(mu_);
  output_ = output ? std::move(output) : Output(WriteToStderr);
}

void StdLogger::SetClock(Clock clock) {
  std::lock_guard lock(mu_);
  clock_ = clock ? std::move(clock) : Clock(std::chrono::system_clock::now);
}

void StdLogger::Print(std::string_view message) {
  std::lock_guard lock(mu_);
  std::string line = StdLogPrefix(clock_());
  line += message;
  // The prefix means there is a last character to inspect even when the message is empty.
  if (line.back() != '\n') line += '\n';
  output_(line);
}

std::string StdLogPrefix(std::chrono::system_clock::time_point t) {
  const std::time_t secs = std::chrono::system_clock::to_time_t(t);
  std::tm tm{};
  localtime_r(&secs, &tm);
  char buf[32];
  const size_t n = std::strftime(buf, sizeof buf, "%Y/%m/%d %H:%M:%S ", &tm);
  return std::string(buf, n);
}

StdLogger& StdLog() {
  static StdLogger logger;
  return logger;
}

}  // namespace norq::base
