// SetupDispatcher: fills the process-wide dispatcher with the functions
// that gateways call over RPC, under their wire names.
//
// Thread-safety: call once, on the main thread during start-up, before
// the RPC server takes its handler.
#pragma once

namespace norq::dispatcher {

// Registers every function with quobe::Dispatch(); a registration failure
// is a programming error and raised as quobe::Panic.
void SetupDispatcher();

}  // namespace norq::dispatcher
