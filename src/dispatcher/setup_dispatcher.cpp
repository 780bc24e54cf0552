/*
 * Connects the wire names of the RPC functions with the code that serves them. It first makes the
 * payload record types known to the stream, then adds one small wrapper per name to the
 * process-wide dispatcher. A call then passes from the dispatcher through its wrapper to the
 * function, with the client identifier as first argument, which is what lets functions such as
 * GetKey refuse a client that has not logged in.
 */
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
#include "quobe/transport/panic.h"
#include "rpcnames/names.h"

namespace norq::dispatcher {
namespace {

using Text = const std::string&;
using Any = const reflect::Dynamic&;

}  // namespace

// The parameter types of a wrapper state the request it takes: Text for a single string, TextList
// for the keys of DeleteKeys, and Any for a value handed on with its type still open.
// LoginWithGroup and Disconnect, for example, check that type themselves, so a wrong one gets
// their own answer.
void SetupDispatcher() {
  // Gateways send the payload records of either package; the stream must
  // know both sets of names before the first call arrives.
  if (base::Error err = gateway::apidef::RegisterRPCRequestTypes())
    quobe::transport::LogPanic(err.Message());
  // Both packages define records with the same short names, such as GroupLoginRequest; they stay
  // apart because the package is part of the registered name.
  if (base::Error err = models::RegisterRPCPayloadTypes())
    quobe::transport::LogPanic(err.Message());
  quobe::Dispatcher& d = quobe::Dispatch();
  d.AddFunc(rpcnames::kLogin, [](Text client, Text key) {
    // The configuration is read at each call, not captured at registration, so the key is shown or
    // masked by the EnableKeyLogging setting in force at that moment.
    log.Debug("Log in from: " + logger::ShownKey(key, config::CurrentConfig()->EnableKeyLogging));
    return Login(client, key);
  });
  d.AddFunc(rpcnames::kLoginWithGroup, [](Text c, Any r) { return LoginWithGroup(c, r); });
  d.AddFunc(rpcnames::kGetKey, [](Text c, Text k) { return GetKey(c, k); });
  d.AddFunc(rpcnames::kSetKey, [](Text c, Any r) { return SetKey(c, r); });
  d.AddFunc(rpcnames::kGetExp, [](Text c, Text k) { return GetExp(c, k); });
  d.AddFunc(rpcnames::kGetKeys, [](Text c, Text f) { return GetKeys(c, f); });
  d.AddFunc(rpcnames::kDeleteKey, [](Text c, Text k) { return DeleteKey(c, k); });
  d.AddFunc(rpcnames::kDeleteRawKey, [](Text c, Text k) { return DeleteRawKey(c, k); });
  d.AddFunc(rpcnames::kGetKeysAndValues, [](Text c, Text s) { return GetKeysAndValues(c, s); });
  d.AddFunc(rpcnames::kGetKeysAndValuesWithFilter,
            [](Text c, Text f) { return GetKeysAndValuesWithFilter(c, f); });
  d.AddFunc(rpcnames::kDeleteKeys, [](Text c, const TextList& k) { return DeleteKeys(c, k); });
  d.AddFunc(rpcnames::kDecrement, [](Text c, Text k) { return Decrement(c, k); });
  d.AddFunc(rpcnames::kIncrememntWithExpire,
            [](Text c, Any r) { return IncrememntWithExpire(c, r); });
  d.AddFunc(rpcnames::kAppendToSet, [](Text c, Any r) { return AppendToSet(c, r); });
  d.AddFunc(rpcnames::kSetRollingWindow, [](Text c, Any r) { return SetRollingWindow(c, r); });
  d.AddFunc(rpcnames::kGetApiDefinitions, [](Text c, Any r) { return GetApiDefinitions(c, r); });
  d.AddFunc(rpcnames::kGetClientIdPs, [](Text c, Any r) { return GetClientIdPs(c, r); });
  d.AddFunc(rpcnames::kGetPolicies, [](Text c, Text o) { return GetPolicies(c, o); });
  // The four purge wrappers take the same parameters, so pairing a name with the wrong function
  // would still compile; compare both sides when editing them.
  d.AddFunc(rpcnames::kPurgeAnalyticsData, [](Text c, Text j) { return PurgeAnalyticsData(c, j); });
  d.AddFunc(rpcnames::kPurgeAnalyticsDataAggregated,
            [](Text c, Text j) { return PurgeAnalyticsDataAggregated(c, j); });
  d.AddFunc(rpcnames::kPurgeAnalyticsDataMCPAggregated,
            [](Text c, Text j) { return PurgeAnalyticsDataMCPAggregated(c, j); });
  d.AddFunc(rpcnames::kPurgeAnalyticsDataMCP,
            [](Text c, Text j) { return PurgeAnalyticsDataMCP(c, j); });
  d.AddFunc(rpcnames::kCheckReload, [](Text c, Text o) { return CheckReload(c, o); });
  d.AddFunc(rpcnames::kCheckIdPReload, [](Text c, Text o) { return CheckIdPReload(c, o); });
  d.AddFunc(rpcnames::kGetClientIdP, [](Text c, Any r) { return GetClientIdP(c, r); });
  d.AddFunc(rpcnames::kGetKeySpaceUpdate, [](Text c, Text o) { return GetKeySpaceUpdate(c, o); });
  d.AddFunc(rpcnames::kGetGroupKeySpaceUpdate,
            [](Text c, Any r) { return GetGroupKeySpaceUpdate(c, r); });
  // Takes neither client nor request, so there is nothing to authenticate and it answers before
  // any login.
  d.AddFunc(rpcnames::kPing, [] { return Ping(); });
  d.AddFunc(rpcnames::kDisconnect, [](Text c, Any r) { return Disconnect(c, r); });
}

}  // namespace norq::dispatcher
