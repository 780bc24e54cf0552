// ZoneLocation: a time zone loaded by name as Go's time.LoadLocation does
// ("" and "UTC" are UTC, "Local" the process's zone, any other name a
// zone of the system's time zone database under /usr/share/zoneinfo), and
// the expression of an instant in it.
//
// Database zones are read from their binary (TZif) files; an instant after
// the file's last transition keeps the zone's last offset (Debian's files
// list transitions up to 2037).
//
// Thread-safety: a loaded ZoneLocation is immutable and may be shared.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "base/error.h"
#include "base/time.h"

namespace norq::analytics {

class ZoneLocation {
 public:
  // Loads the zone of name; "time: invalid location name" for a name with
  // ".." or a leading slash, "unknown time zone NAME" for a name the
  // database does not hold.
  static base::Error Load(const std::string& name, ZoneLocation* out);

  // The instant t expressed in this zone.
  base::Time In(const base::Time& t) const;

 private:
  enum class Kind { kUTC, kLocal, kDatabase };
  struct Type {
    int32_t offset;
    std::string abbrev;
  };
  Kind kind_ = Kind::kUTC;
  std::vector<int64_t> transitions_;  // Unix seconds, ascending
  std::vector<uint8_t> transition_types_;
  std::vector<Type> types_;
};

}  // namespace norq::analytics
