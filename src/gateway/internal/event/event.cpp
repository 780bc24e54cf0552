/*
 * Keeps the event descriptions in a function-local static, so every call returns a reference to
 * the same table.
 */
#include "gateway/internal/event/event.h"

namespace norq::gateway::internal::event {

const std::map<Event, std::string, std::less<>>& eventMap() {
  static const std::map<Event, std::string, std::less<>> table = {
      {kRateLimitSmoothingUp, "Rate limit increased with smoothing"},
      {kRateLimitSmoothingDown, "Rate limit decreased with smoothing"},
  };
  return table;
}

}  // namespace norq::gateway::internal::event
