// Logger: a levelled structured logger with a pluggable formatter, the
// facility behind the gateway packages' loggers (log.h), and
// StandardLogger, the process-wide one that other gateway code may share.
//
// A new Logger writes to standard error, at level info, through a
// TextFormatter with its default options.
//
// Thread-safety: every method may be called from any thread; the level is
// atomic, and formatting and writing a line, and replacing the formatter,
// output or clock, happen under one mutex, so lines never interleave.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "base/time.h"
#include "gateway/log/entry.h"
#include "gateway/log/formatter.h"
#include "gateway/log/level.h"

namespace norq::gateway::log {

class Logger {
 public:
  // Receives each finished line.
  using Output = std::function<void(std::string_view line)>;
  using Clock = std::function<base::Time()>;

  Logger();
  Logger(const Logger&) = delete;
  Logger& operator=(const Logger&) = delete;

  void SetLevel(Level level) { level_.store(level, std::memory_order_relaxed); }
  Level GetLevel() const { return level_.load(std::memory_order_relaxed); }
  bool IsLevelEnabled(Level level) const;

  void SetFormatter(std::shared_ptr<const Formatter> formatter);
  std::shared_ptr<const Formatter> GetFormatter() const;
  // Seams for tests. A null function restores the default (standard
  // error, the local time now).
  void SetOutput(Output output);
  void SetClock(Clock clock);

  Entry WithField(std::string key, FieldValue value) const;
  Entry WithFields(const Fields& fields) const;
  Entry WithError(const base::Error& err) const;

  void Log(Level level, std::string_view message) const { Entry(this).Log(level, message); }
  void Debug(std::string_view message) const { Log(Level::kDebug, message); }
  void Info(std::string_view message) const { Log(Level::kInfo, message); }
  void Warn(std::string_view message) const { Log(Level::kWarn, message); }
  void Error(std::string_view message) const { Log(Level::kError, message); }

  template <class... A>
  void Debugf(std::string_view format, const A&... args) const {
    Entry(this).Debugf(format, args...);
  }
  template <class... A>
  void Infof(std::string_view format, const A&... args) const {
    Entry(this).Infof(format, args...);
  }
  template <class... A>
  void Warnf(std::string_view format, const A&... args) const {
    Entry(this).Warnf(format, args...);
  }
  template <class... A>
  void Errorf(std::string_view format, const A&... args) const {
    Entry(this).Errorf(format, args...);
  }

  // Formats and writes one line (Entry's way in), whatever the level. A
  // formatter failure is written to the output as a line of its own in
  // place of the entry.
  void Write(Level level, std::string_view message, const Fields& fields) const;

 private:
  std::atomic<Level> level_{Level::kInfo};
  mutable std::mutex mu_;
  std::shared_ptr<const Formatter> formatter_;
  Output output_;
  Clock clock_;
};

// The process-wide standard logger of the facility.
Logger& StandardLogger();

}  // namespace norq::gateway::log
