// The statistics task of the RPC server: once a second it reports the
// connections the listener refused at its limit and logs the server's
// counters of that second as one "RPC Stats:" JSON line at debug level.
//
// Thread-safety: LogStatsPass may run beside the serving threads (it reads
// the counters atomically); StartStatsTask starts one detached thread that
// runs until the process ends.
#pragma once

#include <cstdint>
#include <memory>

#include "quobe/server/server.h"
#include "quobe/transport/custom_listener.h"

namespace norq::initializer {

inline constexpr char kRejectedConnections[] =
    "RPC listener rejected %d connection(s) at max_connections=%d";
inline constexpr char kStatsPrefix[] = "RPC Stats:";
inline constexpr char kCannotMarshalStats[] = "Cannot marshal stats: %s";

// One pass without its pause: the refused count (taken and zeroed), the
// JSON line, then the server's counters reset.
void LogStatsPass(quobe::server::Server& server, quobe::transport::CustomListener& listener,
                  int64_t max_connections);

// Runs LogStatsPass every second on its own thread, for ever. server and
// listener must outlive the process's serve loop, which never ends.
void StartStatsTask(quobe::server::Server& server,
                    std::shared_ptr<quobe::transport::CustomListener> listener,
                    int64_t max_connections);

}  // namespace norq::initializer
