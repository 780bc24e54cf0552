/*
 * Converts an instant with localtime_r into a tm on the stack, then copies out its offset and zone
 * abbreviation.
 */
#include "base/local_zone.h"

#include <ctime>

namespace norq::base {

void LocalZoneAt(int64_t unix_sec, int32_t* offset, std::string* name) {
  const auto t = static_cast<time_t>(unix_sec);
  struct tm tm {};
  if (localtime_r(&t, &tm) == nullptr) {
    *offset = 0;
    *name = "UTC";
    return;
  }
  *offset = static_cast<int32_t>(tm.tm_gmtoff);
  *name = tm.tm_zone != nullptr ? tm.tm_zone : "";
}

}  // namespace norq::base
