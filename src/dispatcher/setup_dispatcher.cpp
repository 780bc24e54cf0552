#include "dispatcher/setup_dispatcher.h"

#include "dispatcher/ping.h"
#include "gateway/apidef/rpc_requests.h"
#include "models/rpc_requests.h"
#include "quobe/dispatcher.h"
#include "quobe/panic.h"

namespace norq::dispatcher {

void SetupDispatcher() {
  // Gateways send the payload records of either package; the stream must
  // know both sets of names before the first call arrives.
  if (base::Error err = gateway::apidef::RegisterRPCRequestTypes()) quobe::LogPanic(err.Message());
  if (base::Error err = models::RegisterRPCPayloadTypes()) quobe::LogPanic(err.Message());
  quobe::Dispatch().AddFunc(kPingName, [] { return Ping(); });
}

}  // namespace norq::dispatcher
