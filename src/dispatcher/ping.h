// Ping: the liveness call gateways make without logging in.
//
// Thread-safety: safe to call from any number of threads.
#pragma once

namespace norq::dispatcher {

inline constexpr char kPingMessage[] = "Ping!";

// Logs "Ping!" at debug level and answers true.
bool Ping();

}  // namespace norq::dispatcher
