// Formatter: the seam through which a named logger writes lines of a
// layout of its own (the gateway packages' text, JSON and raw forms, the
// analytics module's lines) in place of the process logger's built-in
// key=value and terminal forms, and Record, the written entry it formats.
//
// Thread-safety: implementations hold configuration only and build a fresh
// buffer per record, so one formatter may format records of several
// threads at once.
#pragma once

#include <string>
#include <string_view>

#include "base/error.h"
#include "base/time.h"
#include "logger/field_value.h"
#include "logger/level.h"

namespace norq::logger {

// One entry as it is written: the logger's clock reading, the level, the
// message and the entry's fields. The message and fields are borrowed for
// the Format call only.
struct Record {
  base::Time time;
  Level level;
  std::string_view message;
  const Fields& fields;
};

class Formatter {
 public:
  virtual ~Formatter() = default;
  // Replaces *out with the whole line for record (line end included, when
  // the layout has one), or fails and leaves *out unspecified; the logger
  // then writes the failure in place of the line.
  virtual base::Error Format(const Record& record, std::string* out) const = 0;
};

}  // namespace norq::logger
