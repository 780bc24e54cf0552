/*
 * Assigns the message over whatever out held and reports no error.
 */
#include "gateway/log/raw_formatter.h"

namespace norq::gateway::log {

base::Error RawFormatter::Format(const logger::Record& entry, std::string* out) const {
  *out = entry.message;
  return base::Error();
}

}  // namespace norq::gateway::log
