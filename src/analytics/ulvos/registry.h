// The package state of the writers, built once on first use and read-only
// afterwards: the registry of writer kinds, the remote functions that the
// hybrid exporter's RPC client calls, the MCP dimension names that
// the MCP aggregate writer increments, and the pattern that finds a time
// zone in a PostgreSQL connection string.
//
// Thread-safety: every function may be called from any thread; the values
// are made once (C++ static initialisation) and never change.
#pragma once

#include <re2/re2.h>

#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "analytics/ulvos/ulvo.h"

namespace norq::quobe {
class Dispatcher;
}

namespace norq::analytics::ulvos {

// Adds a stub function under the given name to a client-side dispatcher.
using DispatcherFuncAdder =
    std::function<void(quobe::Dispatcher& dispatcher, const std::string& name)>;

// The remote functions of another bridge that the hybrid exporter calls,
// by name, each as a stub that carries only the function's argument and
// result types ("Login", "Ping", "PurgeAnalyticsData",
// "PurgeAnalyticsDataAggregated", "PurgeAnalyticsDataMCPAggregated", and
// "GetPolicies", through which it learns the organisation of its login).
const std::map<std::string, DispatcherFuncAdder>& dispatcherFuncs();

// Writer key to a zero-valued writer of that kind, in registration order.
// Holds the kinds this build provides.
const std::vector<std::pair<std::string, std::shared_ptr<const Ulvo>>>& AvailableUlvos();

// {"methods", "primitives", "names"}.
const std::set<std::string>& mcpDimensionNames();

// "(time_zone|TimeZone)=(.*?)($|&| )": the second group is the zone.
const re2::RE2& timeZoneMatcher();

}  // namespace norq::analytics::ulvos
