// The one process-wide levelled logger, and GetLogger, through which every
// module reaches it.
//
// Lines go to standard error, one write per line. When standard error is
// not a terminal a line is key=value pairs:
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
// atomic and each line is formatted and written under one mutex. The
// Set... seams are for start-up and tests.
#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>

#include "base/error.h"
#include "logger/entry.h"
#include "logger/field_value.h"
#include "logger/level.h"
#include "logger/log_methods.h"

namespace norq::logger {

// The environment variable that sets the level at every GetLogger call.
inline constexpr const char kLogLevelEnv[] = "VORL_LOGLEVEL";

class Logger : public LogMethods<Logger> {
 public:
  // Receives each finished line, newline included.
  using Output = std::function<void(std::string_view line)>;
  // Ends the process after a fatal line; given the exit status 1.
  using ExitFunc = std::function<void(int status)>;
  using Clock = std::function<std::chrono::system_clock::time_point()>;
  // Builds a whole line (newline included) in place of the two built-in
  // forms, for a module whose lines have a layout of their own.
  using Formatter = std::function<std::string(std::chrono::system_clock::time_point t, Level level,
                                              std::string_view message, const Fields& fields)>;

  // Standard error, its terminal status from isatty(2), level info, the
  // system clock, and an exit function that ends the process at once.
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
  void SetFormatter(Formatter formatter);

  Entry WithField(std::string key, FieldValue value) const;
  Entry WithFields(const Fields& fields) const;
  Entry WithError(const base::Error& err) const;

  // Writes one line without fields.
  void Log(Level level, std::string_view message) const;
  // Writes one line with the given fields (Entry's way in); a fatal line
  // then calls the exit function with 1.
  void Write(Level level, std::string_view message, const Fields& fields) const;

 private:
  std::atomic<Level> level_{Level::kInfo};
  mutable std::mutex mu_;
  Output output_;
  bool terminal_;
  ExitFunc exit_func_;
  Clock clock_;
  Formatter formatter_;
};

// Sets the shared logger's level from VORL_LOGLEVEL (lower-cased: "debug",
// "info", "warn", "error"; anything else, unset included, gives info) and
// returns the shared logger.
Logger& GetLogger();

}  // namespace norq::logger
