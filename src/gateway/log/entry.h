// Entry: one log line in the making (the logger, structured fields) and,
// once written, the formatters' view of it (time, level, message).
//
// WithField, WithFields and WithError return a new Entry with the fields
// added (a key given again replaces the earlier value) and leave the
// receiver as it was.
//
// Thread-safety: an Entry is immutable; it may be shared between threads.
// The Logger it refers to must outlive it (the package loggers live for the
// whole process).
#pragma once

#include <string>
#include <string_view>

#include "base/error.h"
#include "base/gofmt.h"
#include "base/time.h"
#include "gateway/log/level.h"
#include "logger/field_value.h"

namespace norq::gateway::log {

class Logger;

using FieldValue = logger::FieldValue;
// Kept sorted by key.
using Fields = logger::Fields;

// The field under which WithError stores its error.
inline constexpr std::string_view kErrorKey = "error";

class Entry {
 public:
  explicit Entry(const Logger* logger, Fields fields = {})
      : logger_(logger), fields_(std::move(fields)) {}
  // A written entry, as formatters receive it.
  Entry(const Logger* logger, Fields fields, base::Time time, Level level, std::string message)
      : logger_(logger),
        fields_(std::move(fields)),
        time_(time),
        level_(level),
        message_(std::move(message)) {}

  Entry WithField(std::string key, FieldValue value) const;
  Entry WithFields(const Fields& fields) const;
  Entry WithError(const base::Error& err) const;

  const Fields& GetFields() const { return fields_; }
  const base::Time& GetTime() const { return time_; }
  Level GetLevel() const { return level_; }
  const std::string& GetMessage() const { return message_; }

  // Writes one line with this entry's fields when level is enabled. Panic
  // and fatal lines are written like the others: nothing in this system
  // ends the process through the gateway loggers.
  void Log(Level level, std::string_view message) const;
  void Debug(std::string_view message) const { Log(Level::kDebug, message); }
  void Info(std::string_view message) const { Log(Level::kInfo, message); }
  void Warn(std::string_view message) const { Log(Level::kWarn, message); }
  void Error(std::string_view message) const { Log(Level::kError, message); }

  // The same, formatted with Go's verbs, and only when the level is enabled.
  template <class... A>
  void Logf(Level level, std::string_view format, const A&... args) const {
    if (IsLevelEnabled(level)) Log(level, base::Sprintf(format, args...));
  }
  template <class... A>
  void Debugf(std::string_view format, const A&... args) const {
    Logf(Level::kDebug, format, args...);
  }
  template <class... A>
  void Infof(std::string_view format, const A&... args) const {
    Logf(Level::kInfo, format, args...);
  }
  template <class... A>
  void Warnf(std::string_view format, const A&... args) const {
    Logf(Level::kWarn, format, args...);
  }
  template <class... A>
  void Errorf(std::string_view format, const A&... args) const {
    Logf(Level::kError, format, args...);
  }

  bool IsLevelEnabled(Level level) const;

 private:
  const Logger* logger_;
  Fields fields_;
  base::Time time_;
  Level level_ = Level::kPanic;
  std::string message_;
};

}  // namespace norq::gateway::log
