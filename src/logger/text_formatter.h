// The process logger's two text forms of a log line: key=value pairs for
// files and collectors, and the coloured human form for a terminal; their
// quoting rule is shared with the formatters of other line layouts.
//
// Thread-safety: pure functions, safe from any thread.
#pragma once

#include <string>
#include <string_view>

#include "base/time.h"
#include "logger/field_value.h"
#include "logger/level.h"

namespace norq::logger {

// The timestamp of every line: local time as "Mar 07 14:05:09" (Go's
// layout "Jan 02 15:04:05").
std::string FormatTimestamp(const base::Time& t);

// Whether a text or error value must be quoted: anything but ASCII letters,
// digits, "-" and "." (the empty text stays bare).
bool NeedsQuoting(std::string_view text);

// time="..." level=<name> msg="..." k=v..., newline-terminated; the
// message, when not empty, under message_key.
std::string FormatKeyValueLine(std::string_view timestamp, Level level, std::string_view message,
                               const Fields& fields, std::string_view message_key = "msg");

// [timestamp] LEVEL prefix: message k=v..., newline-terminated. The prefix
// is the field "prefix", or else a leading "[word]" of the message, which
// is then taken off the message. A message or prefix that holds control
// characters is written Go-quoted; field values are quoted as in the
// key=value form.
std::string FormatTerminalLine(std::string_view timestamp, Level level, std::string_view message,
                               const Fields& fields);

}  // namespace norq::logger
