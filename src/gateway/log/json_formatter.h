// JSONFormatter: one JSON object per entry, with the standard keys written
// under the names its FieldMap gives.
//
// The object holds the entry's fields (an error value as its message
// text), optionally nested under DataKey, then "logrus_error" when an
// "error" field is present, "time", "msg" and "level", each resolved
// through FieldMap. The fixed keys overwrite fields of the same name: no
// field is moved aside. Keys are written in ascending byte order, <, > and
// & are escaped, and the line ends with a line feed.
//
// Thread-safety: immutable configuration; Format may run on many threads.
#pragma once

#include <string>

#include "base/error.h"
#include "gateway/log/field_map.h"
#include "logger/formatter.h"

namespace norq::gateway::log {

class JSONFormatter final : public logger::Formatter {
 public:
  // Go's reference-time layout of the entry's time.
  std::string TimestampFormat;
  bool DisableTimestamp = false;
  // When not empty, every entry field is written inside one object under
  // this key.
  std::string DataKey;
  log::FieldMap FieldMap;

  // Fails as encoding/json does for a value JSON cannot hold (NaN or an
  // infinity: "json: unsupported value: NaN").
  base::Error Format(const logger::Record& entry, std::string* out) const override;
};

}  // namespace norq::gateway::log
