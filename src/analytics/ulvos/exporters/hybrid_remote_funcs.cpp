/*
 * Maps each remote function name to a small adder that registers a stub under that name on a
 * client-side dispatcher. The stubs' fixed results carry no meaning; their signatures do, since
 * they give the argument and result types. The table is filled on the first call, and later calls
 * get a reference to the same one.
 */
#include "analytics/ulvos/exporters/hybrid_remote_funcs.h"

#include <utility>

#include "base/error.h"
#include "quobe/dispatcher.h"
#include "rpcnames/names.h"

namespace norq::analytics::ulvos::exporters {

const std::map<std::string, DispatcherFuncAdder>& dispatcherFuncs() {
  // Allocated once and not deleted, so the returned reference stays valid even while other static
  // objects are destroyed at exit.
  static const auto* funcs = new std::map<std::string, DispatcherFuncAdder>{
      {rpcnames::kLogin,
       [](quobe::Dispatcher& d, const std::string& name) {
         d.AddFunc(name, [](const std::string&, const std::string&) { return false; });
       }},
      {rpcnames::kPurgeAnalyticsData,
       [](quobe::Dispatcher& d, const std::string& name) {
         d.AddFunc(name, [](const std::string&) { return base::Error(); });
       }},
      {rpcnames::kPing, [](quobe::Dispatcher& d,
                           const std::string& name) { d.AddFunc(name, [] { return false; }); }},
      {rpcnames::kPurgeAnalyticsDataAggregated,
       [](quobe::Dispatcher& d, const std::string& name) {
         d.AddFunc(name, [](const std::string&) { return base::Error(); });
       }},
      {rpcnames::kPurgeAnalyticsDataMCPAggregated,
       [](quobe::Dispatcher& d, const std::string& name) {
         d.AddFunc(name, [](const std::string&) { return base::Error(); });
       }},
      {rpcnames::kGetPolicies,
       [](quobe::Dispatcher& d, const std::string& name) {
         d.AddFunc(name, [](const std::string&) {
           return std::pair<std::string, base::Error>("", base::Error());
         });
       }},
  };
  return *funcs;
}

}  // namespace norq::analytics::ulvos::exporters
