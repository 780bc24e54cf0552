// The process's local zone as the C library reports it (TZ or
// /etc/localtime): the offset and abbreviation in effect at an instant.
//
// Thread-safety: safe from any thread (localtime_r).
#pragma once

#include <cstdint>
#include <string>

namespace norq::base {

// The local offset east of UTC in seconds and the zone's abbreviation at
// the instant unix_sec. Instants the C library cannot convert get UTC.
void LocalZoneAt(int64_t unix_sec, int32_t* offset, std::string* name);

}  // namespace norq::base
