#include "dispatcher/setup_dispatcher.h"

#include "dispatcher/ping.h"
#include "quobe/dispatcher.h"

namespace norq::dispatcher {

void SetupDispatcher() { quobe::Dispatch().AddFunc(kPingName, [] { return Ping(); }); }

}  // namespace norq::dispatcher
