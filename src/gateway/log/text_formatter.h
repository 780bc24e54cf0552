// TextFormatter: the structured logger's key=value line, the gateway's
// "text" and "legacy" output forms, as a formatter of the levelled logger.
//
// A line is time, level and message under the keys FieldMap gives them,
// then the entry's fields in key order, for example
//   time="2026-03-07T14:05:09+01:00" level=info message=hello api_id=7
// Values other than letters, digits, "-" and "." are quoted with Go's %q.
// A field named like one of the three fixed keys is written as
// "fields.<name>", so that neither is lost. No colour codes are written.
//
// Thread-safety: immutable configuration; Format may run on many threads.
#pragma once

#include <string>

#include "base/error.h"
#include "base/time.h"
#include "gateway/log/field_map.h"
#include "logger/formatter.h"

namespace norq::gateway::log {

class TextFormatter final : public logger::Formatter {
 public:
  // Go's reference-time layout of the entry's time, in the local zone.
  std::string TimestampFormat = std::string(base::kRFC3339);
  log::FieldMap FieldMap;

  base::Error Format(const logger::Record& entry, std::string* out) const override;
};

}  // namespace norq::gateway::log
