// The ORM's logger: the Interface every part of the ORM reports through,
// the printing logger (New), the trace recorder, the instances Default,
// Discard and Recorder, and ExplainSQL, which writes bind values into SQL
// text for log lines.
//
// Bind values can hold secrets (definitions, sessions, analytics bodies),
// so the statement a trace carries has its values written in only when the
// logger is at Info, where the operator asked for every statement; at the
// levels that print errors and slow statements it keeps its placeholders
// (the processors decide this when they trace, by the logger's Level).
//
// Thread-safety: a logger made by New holds no mutable state and may be
// used from any thread; its Writer serialises whole lines. A traceRecorder
// belongs to the one operation that made it.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include "base/context.h"
#include "base/duration.h"
#include "base/error.h"
#include "base/time.h"

namespace norq::velmar::logger {

using LogLevel = int64_t;
inline constexpr LogLevel Silent = 1;
inline constexpr LogLevel Error = 2;
inline constexpr LogLevel Warn = 3;
inline constexpr LogLevel Info = 4;

// "record not found"
extern const base::Error ErrRecordNotFound;

struct Config {
  base::Duration SlowThreshold{};
  bool Colorful = false;
  bool IgnoreRecordNotFoundError = false;
  logger::LogLevel LogLevel = 0;
};

// The line writer: receives one formatted text per entry.
class Writer {
 public:
  virtual ~Writer() = default;
  virtual void Print(std::string_view text) = 0;
};

// The SQL text and affected-row count (-1: unknown) of a traced statement.
using TraceFunc = std::function<std::pair<std::string, int64_t>()>;

class Interface {
 public:
  virtual ~Interface() = default;
  virtual void Error(const base::Context& ctx, std::string_view msg) const = 0;
  virtual void Info(const base::Context& ctx, std::string_view msg) const = 0;
  virtual std::shared_ptr<Interface> LogMode(LogLevel level) const = 0;
  virtual void Trace(const base::Context& ctx, base::Time begin, const TraceFunc& fc,
                     const base::Error& err) = 0;
  virtual void Warn(const base::Context& ctx, std::string_view msg) const = 0;
  // The level this logger prints at (0 behaves as Silent).
  virtual LogLevel Level() const = 0;
};

std::shared_ptr<Interface> New(std::shared_ptr<Writer> writer, Config config);

// Go's log.New(out, prefix, LstdFlags): prefix, local date and time, the
// text, a newline unless the text ends with one.
std::shared_ptr<Writer> NewLineWriter(std::function<void(std::string_view)> out,
                                      std::string prefix);

// Captures the last traced statement instead of printing it.
class traceRecorder : public Interface {
 public:
  explicit traceRecorder(std::shared_ptr<Interface> forward, base::Time begin);
  void Error(const base::Context& ctx, std::string_view msg) const override;
  void Info(const base::Context& ctx, std::string_view msg) const override;
  std::shared_ptr<Interface> LogMode(LogLevel level) const override;
  void Trace(const base::Context& ctx, base::Time begin, const TraceFunc& fc,
             const base::Error& err) override;
  void Warn(const base::Context& ctx, std::string_view msg) const override;
  LogLevel Level() const override;
  // A fresh recorder with the same forwarded logger, begun now.
  std::shared_ptr<traceRecorder> New() const;

  std::shared_ptr<Interface> forward;
  base::Time BeginAt;
  std::string SQL;
  int64_t RowsAffected = 0;
  base::Error Err;
};

// Standard output, prefix "\r\n", 200ms slow threshold, coloured, Warn.
const std::shared_ptr<Interface>& Default();
// Prints nothing at any level.
const std::shared_ptr<Interface>& Discard();
const std::shared_ptr<traceRecorder>& Recorder();

}  // namespace norq::velmar::logger
