#include "logger/logger.h"

#include <cstdio>
#include <cstdlib>
#include <string>

#include "base/stderr.h"
#include "logger/text_formatter.h"

namespace norq::logger {
namespace {

// Go's os.Exit: no destructors or exit handlers run, so other threads that
// are still working cannot trip over torn-down globals.
void ExitNow(int status) {
  std::fflush(nullptr);
  std::_Exit(status);
}

Level LevelFromEnvironment() {
  const char* raw = std::getenv(kLogLevelEnv);
  std::string value = raw == nullptr ? "" : raw;
  for (char& c : value) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  if (value == "debug") return Level::kDebug;
  if (value == "warn") return Level::kWarn;
  if (value == "error") return Level::kError;
  return Level::kInfo;
}

}  // namespace

Logger::Logger()
    : output_(base::WriteToStderr),
      terminal_(::isatty(STDERR_FILENO) == 1),
      exit_func_(ExitNow),
      clock_(std::chrono::system_clock::now) {}

bool Logger::IsLevelEnabled(Level level) const {
  return static_cast<int>(level) <= static_cast<int>(GetLevel());
}

void Logger::SetOutput(Output output) {
  std::lock_guard lock(mu_);
  output_ = output ? std::move(output) : Output(base::WriteToStderr);
}

void Logger::SetTerminal(bool terminal) {
  std::lock_guard lock(mu_);
  terminal_ = terminal;
}

void Logger::SetExitFunc(ExitFunc exit_func) {
  std::lock_guard lock(mu_);
  exit_func_ = exit_func ? std::move(exit_func) : ExitFunc(ExitNow);
}

void Logger::SetClock(Clock clock) {
  std::lock_guard lock(mu_);
  clock_ = clock ? std::move(clock) : Clock(std::chrono::system_clock::now);
}

void Logger::SetFormatter(Formatter formatter) {
  std::lock_guard lock(mu_);
  formatter_ = std::move(formatter);
}

Entry Logger::WithField(std::string key, FieldValue value) const {
  return Entry(this).WithField(std::move(key), std::move(value));
}

Entry Logger::WithFields(const Fields& fields) const { return Entry(this, fields); }

Entry Logger::WithError(const base::Error& err) const { return Entry(this).WithError(err); }

void Logger::Log(Level level, std::string_view message) const { Write(level, message, Fields{}); }

void Logger::Write(Level level, std::string_view message, const Fields& fields) const {
  if (level != Level::kFatal && !IsLevelEnabled(level)) return;
  ExitFunc exit_func;
  {
    std::lock_guard lock(mu_);
    if (formatter_) {
      output_(formatter_(clock_(), level, message, fields));
    } else {
      const std::string timestamp = FormatTimestamp(clock_());
      output_(terminal_ ? FormatTerminalLine(timestamp, level, message, fields)
                        : FormatKeyValueLine(timestamp, level, message, fields));
    }
    if (level == Level::kFatal) exit_func = exit_func_;
  }
  // Outside the lock, so an exit function that logs cannot deadlock.
  if (exit_func) exit_func(1);
}

Logger& GetLogger() {
  static Logger logger;
  logger.SetLevel(LevelFromEnvironment());
  return logger;
}

}  // namespace norq::logger
