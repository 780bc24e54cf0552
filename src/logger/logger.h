// The levelled logger: the one process-wide logger, GetLogger, through
// which every module reaches it, and the named loggers other packages make
// of the same class with a Formatter of their own (formatter.h).
//
// Lines go to standard error, one write per line. Without a formatter,
// when standard error is not a terminal, a line is key=value pairs:
//   time="Mar 07 14:05:09" level=info msg="Starting RPC server" k=v
// (time, level, msg when not empty, then the fields sorted by key); on a
// terminal it is the human form
//   [Mar 07 14:05:09] INFO  prefix: message k=v
// with the level coloured. The time is local.
//
// GetLogger re-reads VORL_LOGLEVEL and resets the level from it at every
// call, as the start-up order relies on: call it once per module during
// static initialisation and keep the reference,
//   static logger::Logger& log = logger::GetLogger();
// because a call made after start-up resolved the level (configuration,
// -debug) puts the level back to the environment's.
//
// Thread-safety: every method may be called from any thread; the level is
// atomic and each line is formatted and written under one mutex, so lines
// never interleave. The Set... seams are for start-up and tests.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "base/error.h"
#include "base/time.h"
#include "logger/entry.h"
#include "logger/field_value.h"
#include "logger/formatter.h"
#include "logger/level.h"
#include "logger/log_methods.h"

namespace norq::logger {

// The environment variable that sets the level at every GetLogger call.
inline constexpr const char kLogLevelEnv[] = "VORL_LOGLEVEL";

class Logger : public LogMethods<Logger> {
 public:
  // Receives each finished line, newline included.
  using Output = std::function<void(std::string_view line)>;
  // Ends the process after a fatal call; given the exit status 1.
  using ExitFunc = std::function<void(int status)>;
  using Clock = std::function<base::Time()>;

  // Standard error, its terminal status from isatty(2), level info, the
  // local time now, the built-in forms, and an exit function that ends the
  // process at once.
  Logger();
  Logger(const Logger&) = delete;
  Logger& operator=(const Logger&) = delete;

  void SetLevel(Level level) { level_.store(level, std::memory_order_relaxed); }
  Level GetLevel() const { return level_.load(std::memory_order_relaxed); }
  bool IsLevelEnabled(Level level) const;

  // Test and start-up seams. A null function restores the default.
  void SetOutput(Output output);
  void SetTerminal(bool terminal);
  void SetExitFunc(ExitFunc exit_func);
  void SetClock(Clock clock);
  // Lines of formatter's layout in place of the built-in forms, whether
  // standard error is a terminal or not; null restores the built-in forms.
  void SetFormatter(std::shared_ptr<const Formatter> formatter);
  std::shared_ptr<const Formatter> GetFormatter() const;

  Entry WithField(std::string key, FieldValue value) const;
  Entry WithFields(const Fields& fields) const;
  Entry WithError(const base::Error& err) const;

  // Writes one line without fields.
  void Log(Level level, std::string_view message) const;
  // Writes one line with the given fields when level is enabled (Entry's
  // way in). A fatal call then calls the exit function with 1, written or
  // not (only the panic level drops fatal lines), as Go's Fatal exits
  // whatever the level. A formatter's failure is written as a line of its
  // own in place of the entry's.
  void Write(Level level, std::string_view message, const Fields& fields) const;

 private:
  // The line for one entry, under mu_.
  std::string FormatLine(Level level, std::string_view message, const Fields& fields) const;

  std::atomic<Level> level_{Level::kInfo};
  mutable std::mutex mu_;
  Output output_;
  bool terminal_;
  ExitFunc exit_func_;
  Clock clock_;
  std::shared_ptr<const Formatter> formatter_;
};

// Sets the shared logger's level from VORL_LOGLEVEL (LevelFromEnv) and
// returns the shared logger.
Logger& GetLogger();

}  // namespace norq::logger
