// The analytics module logger's line layout, as a formatter of the
// levelled logger: key=value pairs "time" (RFC 3339 in the zone the
// record's time carries, which the logger's clock gives as the local zone;
// "Z" for UTC, whole seconds), "level", "message" (left out when the message
// is empty), then the entry's fields sorted by key; never coloured, whether
// or not standard error is a terminal. The message key is "message", not
// the process logger's "msg", so collectors that parse the module's lines
// keep working; quoting is the process logger's.
//
// Thread-safety: stateless; Format may run on many threads.
#pragma once

#include <string>

#include "base/error.h"
#include "logger/formatter.h"

namespace norq::analytics::logger {

class ModuleLineFormatter final : public ::norq::logger::Formatter {
 public:
  // One line, newline-terminated; never fails.
  base::Error Format(const ::norq::logger::Record& record, std::string* out) const override;
};

}  // namespace norq::analytics::logger
