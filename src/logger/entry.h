// A log entry in the making: the shared logger plus structured fields.
//
// WithField, WithFields and WithError return a new Entry with the fields
// added (a key given again replaces the earlier value); the receiver is
// left as it was, so an Entry can be kept as a base for many lines, the
// way the analytics writers keep one carrying their "prefix".
//
// Thread-safety: an Entry is immutable; it may be shared and used from any
// thread. The Logger it refers to must outlive it (the process-wide logger
// lives for the whole process).
#pragma once

#include <string>
#include <string_view>

#include "base/error.h"
#include "logger/field_value.h"
#include "logger/level.h"
#include "logger/log_methods.h"

namespace norq::logger {

class Logger;

// The key under which WithError stores its error.
inline constexpr std::string_view kErrorKey = "error";

class Entry : public LogMethods<Entry> {
 public:
  explicit Entry(const Logger* logger, Fields fields = {})
      : logger_(logger), fields_(std::move(fields)) {}

  Entry WithField(std::string key, FieldValue value) const;
  Entry WithFields(const Fields& fields) const;
  Entry WithError(const base::Error& err) const;

  const Fields& GetFields() const { return fields_; }

  bool IsLevelEnabled(Level level) const;
  // Writes one line with this entry's fields.
  void Log(Level level, std::string_view message) const;

 private:
  const Logger* logger_;
  Fields fields_;
};

}  // namespace norq::logger
