// ReconnectFlight: the reconnections of one MongoDB driver, one attempt at
// a time. Every operation that meets a lost connection asks for one; while
// an attempt runs, later askers wait for its outcome instead of starting
// their own, and an asker whose client has been replaced since it took it
// needs none, so that after an outage the first successful attempt serves
// everyone rather than each failed operation making a client of its own.
//
// An attempt pings the server with the client's own time-outs, which may be
// longer than an asker has left. It therefore runs on a thread of its own:
// each asker waits only as long as its context allows, and an attempt that
// nobody waits for any more still completes and installs its client.
//
// Thread-safety: Reconnect may be called from any thread at the same time.
// The flight may be destroyed while an attempt runs; the attempt keeps what
// it needs.
#pragma once

#include <functional>
#include <memory>

#include "base/context.h"
#include "base/error.h"

namespace norq::persistent::internal::driver::mongo {

class ReconnectFlight {
 public:
  // attempt: one connect step (nil on success). It runs on the flight's
  // own thread, never two at once.
  explicit ReconnectFlight(std::function<base::Error()> attempt);
  ReconnectFlight(const ReconnectFlight&) = delete;
  ReconnectFlight& operator=(const ReconnectFlight&) = delete;

  // The outcome of the attempt that serves this caller: nil when one
  // succeeded, the connect error when it failed, or ctx's error when ctx
  // ends first (the attempt goes on). current() tells whether the client
  // the caller's operation used is still the driver's; it is asked with
  // no attempt running, and false means a replacement happened already.
  base::Error Reconnect(const base::Context& ctx, const std::function<bool()>& current);

 private:
  struct State;
  std::shared_ptr<State> state_;
};

}  // namespace norq::persistent::internal::driver::mongo
