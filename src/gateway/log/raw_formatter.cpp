#include "gateway/log/raw_formatter.h"

namespace norq::gateway::log {

base::Error RawFormatter::Format(const Entry& entry, std::string* out) const {
  *out = entry.GetMessage();
  return base::Error();
}

}  // namespace norq::gateway::log
