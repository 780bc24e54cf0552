/*
 * Filters, formats and writes log lines. The logger's own calls end in Write, which checks the
 * level, gives the line to the thread's hold if there is one, and otherwise formats and outputs it
 * under mu_. The output, clock and formatter therefore run with the mutex held and must not log
 * through the same logger. The level is an atomic outside that lock, so filtering costs no
 * locking.
 */
#include "logger/logger.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "base/stderr.h"
#include "logger/held_lines.h"
#include "logger/text_formatter.h"

namespace norq::logger {
namespace {

// Go's os.Exit: no destructors or exit handlers run, so other threads that
// are still working cannot trip over torn-down globals.
void ExitNow(int status) {
  // _Exit need not flush stdio buffers, so they are written out first.
  std::fflush(nullptr);
  std::_Exit(status);
}

}  // namespace

Logger::Logger()
    : output_(base::WriteToStderr),
      terminal_(::isatty(STDERR_FILENO) == 1),
      exit_func_(ExitNow),
      clock_(base::Time::Now) {}

bool Logger::IsLevelEnabled(Level level) const {
  // Smaller numbers are more severe: at info (4), an error (2) passes and a debug line (5) does
  // not.
  return static_cast<uint32_t>(level) <= static_cast<uint32_t>(GetLevel());
}

void Logger::SetOutput(Output output) {
  std::lock_guard lock(mu_);
  // Calling an empty std::function throws, so the default takes its place.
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
  clock_ = clock ? std::move(clock) : Clock(base::Time::Now);
}

void Logger::SetFormatter(std::shared_ptr<const Formatter> formatter) {
  std::lock_guard lock(mu_);
  formatter_ = std::move(formatter);
}

// The caller gets shared ownership, so the formatter stays alive even if SetFormatter replaces it
// meanwhile.
std::shared_ptr<const Formatter> Logger::GetFormatter() const {
  std::lock_guard lock(mu_);
  return formatter_;
}

Entry Logger::WithField(std::string key, FieldValue value) const {
  return Entry(this).WithField(std::move(key), std::move(value));
}

Entry Logger::WithFields(const Fields& fields) const { return Entry(this, fields); }

Entry Logger::WithError(const base::Error& err) const { return Entry(this).WithError(err); }

void Logger::Log(Level level, std::string_view message) const { Write(level, message, Fields{}); }

void Logger::Write(Level level, std::string_view message, const Fields& fields) const {
  const bool enabled = IsLevelEnabled(level);
  // A fatal call goes on even when its level is disabled, because the exit below must still
  // happen.
  if (!enabled && level != Level::kFatal) return;
  if (HeldLines* held = HeldLines::Current(); held != nullptr && level != Level::kFatal) {
    base::Time now;
    {
      std::lock_guard lock(mu_);
      // Read now, as the release may come much later, and under the lock, as SetClock may replace
      // the clock.
      now = clock_();
    }
    // The message is copied, since the view may not outlive this call.
    held->Add({this, level, std::string(message), fields, now});
    return;
  }
  ExitFunc exit_func;
  {
    std::lock_guard lock(mu_);
    if (enabled) output_(FormatLine(level, message, fields));
    // Copied under the lock, so that a concurrent SetExitFunc cannot replace the function during
    // its call. For other levels the copy stays empty and nothing is called.
    if (level == Level::kFatal) exit_func = exit_func_;
  }
  // Outside the lock, so an exit function that logs cannot deadlock.
  if (exit_func) exit_func(1);
}

std::string Logger::FormatLine(Level level, std::string_view message, const Fields& fields) const {
  const base::Time* held = HeldLines::ReleasingTime();
  // The clock is called without locking, since the caller already holds mu_ and a std::mutex must
  // not be locked twice by one thread.
  const base::Time now = held != nullptr ? *held : clock_();
  if (!formatter_) {
    const std::string timestamp = FormatTimestamp(now);
    return terminal_ ? FormatTerminalLine(timestamp, level, message, fields)
                     : FormatKeyValueLine(timestamp, level, message, fields);
  }
  std::string line;
  // The error tests true on failure; the content of line is then unspecified and is dropped.
  if (const base::Error err = formatter_->Format(Record{now, level, message, fields}, &line)) {
    return "Failed to format log entry, " + err.Message() + "\n";
  }
  return line;
}

Logger& GetLogger() {
  // Built on the first call, and only once even if several threads arrive together, while the
  // level below is set again by each call.
  static Logger logger;
  logger.SetLevel(LevelFromEnv(std::getenv(kLogLevelEnv)));
  return logger;
}

}  // namespace norq::logger
