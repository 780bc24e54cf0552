// The remote functions of another bridge that the hybrid exporter calls,
// by name, each as a stub that carries only the function's argument and
// result types.
//
// Thread-safety: may be called from any thread; the table is made once
// (C++ static initialisation) and never changes.
#pragma once

#include <functional>
#include <map>
#include <string>

namespace norq::quobe {
class Dispatcher;
}

namespace norq::analytics::ulvos::exporters {

// Adds a stub function under the given name to a client-side dispatcher.
using DispatcherFuncAdder =
    std::function<void(quobe::Dispatcher& dispatcher, const std::string& name)>;

// "Login", "Ping", "PurgeAnalyticsData", "PurgeAnalyticsDataAggregated",
// "PurgeAnalyticsDataMCPAggregated", and "GetPolicies", through which the
// exporter learns the organisation of its login.
const std::map<std::string, DispatcherFuncAdder>& dispatcherFuncs();

}  // namespace norq::analytics::ulvos::exporters
