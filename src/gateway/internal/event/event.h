// Gateway event names and the names of the handlers events trigger, and
// the table of event descriptions the package builds at start-up.
//
// Thread-safety: Event and HandlerName are plain values; the table is made
// once, on first use, and only read afterwards.
#pragma once

#include <map>
#include <string>
#include <utility>

#include "reflect/describe.h"

namespace norq::gateway::internal::event {

// An event name such as "RateLimitSmoothingUp"; a plain text in every form.
struct Event : std::string {
  Event() = default;
  Event(std::string s) : std::string(std::move(s)) {}  // NOLINT: a plain text in every form
  Event(const char* s) : std::string(s) {}             // NOLINT
};
NORQ_NAMED(Event, "event", "Event");

// The name of an event handler kind; a plain text in every form.
struct HandlerName : std::string {
  HandlerName() = default;
  HandlerName(std::string s) : std::string(std::move(s)) {}  // NOLINT: a plain text in every form
  HandlerName(const char* s) : std::string(s) {}             // NOLINT
};
NORQ_NAMED(HandlerName, "event", "HandlerName");

inline const Event kRateLimitSmoothingUp = "RateLimitSmoothingUp";
inline const Event kRateLimitSmoothingDown = "RateLimitSmoothingDown";

// Event name to description.
const std::map<Event, std::string, std::less<>>& eventMap();

}  // namespace norq::gateway::internal::event
