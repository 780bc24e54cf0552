#include "dispatcher/setup_dispatcher.h"

#include "config/snapshot.h"
#include "dispatcher/analytics_functions.h"
#include "dispatcher/backlog_polls.h"
#include "dispatcher/definitions.h"
#include "dispatcher/key_functions.h"
#include "dispatcher/log.h"
#include "dispatcher/login.h"
#include "dispatcher/ping.h"
#include "gateway/apidef/rpc_requests.h"
#include "logger/logger.h"
#include "logger/mask.h"
#include "models/rpc_requests.h"
#include "quobe/dispatcher.h"
#include "quobe/panic.h"

namespace norq::dispatcher {
namespace {

using Text = const std::string&;
using Any = const reflect::Dynamic&;

}  // namespace

void SetupDispatcher() {
  // Gateways send the payload records of either package; the stream must
  // know both sets of names before the first call arrives.
  if (base::Error err = gateway::apidef::RegisterRPCRequestTypes()) quobe::LogPanic(err.Message());
  if (base::Error err = models::RegisterRPCPayloadTypes()) quobe::LogPanic(err.Message());
  quobe::Dispatcher& d = quobe::Dispatch();
  d.AddFunc(kLoginName, [](Text client, Text key) {
    log.Debug("Log in from: " + logger::ShownKey(key, config::GetConfig().EnableKeyLogging));
    return Login(client, key);
  });
  d.AddFunc(kLoginWithGroupName, [](Text c, Any r) { return LoginWithGroup(c, r); });
  d.AddFunc("GetKey", [](Text c, Text k) { return GetKey(c, k); });
  d.AddFunc("SetKey", [](Text c, Any r) { return SetKey(c, r); });
  d.AddFunc("GetExp", [](Text c, Text k) { return GetExp(c, k); });
  d.AddFunc("GetKeys", [](Text c, Text f) { return GetKeys(c, f); });
  d.AddFunc("DeleteKey", [](Text c, Text k) { return DeleteKey(c, k); });
  d.AddFunc("DeleteRawKey", [](Text c, Text k) { return DeleteRawKey(c, k); });
  d.AddFunc("GetKeysAndValues", [](Text c, Text s) { return GetKeysAndValues(c, s); });
  d.AddFunc("GetKeysAndValuesWithFilter",
            [](Text c, Text f) { return GetKeysAndValuesWithFilter(c, f); });
  d.AddFunc("DeleteKeys", [](Text c, const TextList& k) { return DeleteKeys(c, k); });
  d.AddFunc("Decrement", [](Text c, Text k) { return Decrement(c, k); });
  d.AddFunc("IncrememntWithExpire", [](Text c, Any r) { return IncrememntWithExpire(c, r); });
  d.AddFunc("AppendToSet", [](Text c, Any r) { return AppendToSet(c, r); });
  d.AddFunc("SetRollingWindow", [](Text c, Any r) { return SetRollingWindow(c, r); });
  d.AddFunc("GetApiDefinitions", [](Text c, Any r) { return GetApiDefinitions(c, r); });
  d.AddFunc("GetClientIdPs", [](Text c, Any r) { return GetClientIdPs(c, r); });
  d.AddFunc("GetPolicies", [](Text c, Text o) { return GetPolicies(c, o); });
  d.AddFunc("PurgeAnalyticsData", [](Text c, Text j) { return PurgeAnalyticsData(c, j); });
  d.AddFunc("PurgeAnalyticsDataAggregated",
            [](Text c, Text j) { return PurgeAnalyticsDataAggregated(c, j); });
  d.AddFunc("PurgeAnalyticsDataMCPAggregated",
            [](Text c, Text j) { return PurgeAnalyticsDataMCPAggregated(c, j); });
  d.AddFunc("PurgeAnalyticsDataMCP", [](Text c, Text j) { return PurgeAnalyticsDataMCP(c, j); });
  d.AddFunc("CheckReload", [](Text c, Text o) { return CheckReload(c, o); });
  d.AddFunc("CheckIdPReload", [](Text c, Text o) { return CheckIdPReload(c, o); });
  d.AddFunc("GetClientIdP", [](Text c, Any r) { return GetClientIdP(c, r); });
  d.AddFunc("GetKeySpaceUpdate", [](Text c, Text o) { return GetKeySpaceUpdate(c, o); });
  d.AddFunc("GetGroupKeySpaceUpdate", [](Text c, Any r) { return GetGroupKeySpaceUpdate(c, r); });
  d.AddFunc(kPingName, [] { return Ping(); });
  d.AddFunc(kDisconnectName, [](Text c, Any r) { return Disconnect(c, r); });
}

}  // namespace norq::dispatcher
