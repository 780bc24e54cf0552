// The analytics module logger's line layout: key=value pairs "time" (RFC
// 3339 in the local zone, "Z" for UTC, whole seconds), "level", "message"
// (left out when the message is empty), then the entry's fields sorted by
// key; never coloured, whether or not standard error is a terminal. The
// message key is "message", not the process logger's "msg", so collectors
// that parse the module's lines keep working.
//
// Thread-safety: a pure function, safe from any thread.
#pragma once

#include <string>
#include <string_view>

#include "base/time.h"
#include "logger/field_value.h"
#include "logger/level.h"

namespace norq::analytics::logger {

// One line, newline-terminated; t is printed in the zone it carries.
std::string FormatModuleLine(const base::Time& t, ::norq::logger::Level level,
                             std::string_view message, const ::norq::logger::Fields& fields);

}  // namespace norq::analytics::logger
