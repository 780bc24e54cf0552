// Per-operation deadlines for libmongoc's socket waits. The library bounds
// connecting, sending and receiving only by the pool-wide connectTimeoutMS
// and socketTimeoutMS, so an operation whose caller has two seconds left
// would still wait ten. The clients that operations lease therefore make
// their connections through a transport of ours (UseDeadlineTransport): the
// library's own streams, wrapped so that every wait made through them while
// a RoundTrip is open on the calling thread ends by that RoundTrip's
// deadline, and connections made meanwhile time out by it too. The pool's
// monitor threads keep the library's own transport and time-outs.
//
// Thread-safety: a RoundTrip belongs to the thread that made it and is
// ended on it; the library call it brackets runs on that thread, which the
// BlockingRegion keeps from running other tasks meanwhile.
#pragma once

#include <mongoc/mongoc.h>

#include <chrono>
#include <optional>

#include "base/context.h"
#include "runtime/blocking_region.h"

namespace norq::persistent::internal::driver::mongo {

// Makes client, leased by the caller, connect through the deadline-aware
// transport.
void UseDeadlineTransport(mongoc_client_t* client);

// One wait of an operation on the server: a runtime::BlockingRegion during
// which the library's socket waits on this thread end by ctx's deadline,
// when it has one.
class RoundTrip {
 public:
  explicit RoundTrip(const base::Context& ctx);
  ~RoundTrip();
  RoundTrip(const RoundTrip&) = delete;
  RoundTrip& operator=(const RoundTrip&) = delete;

 private:
  runtime::BlockingRegion region_;
  std::optional<std::chrono::steady_clock::time_point> outer_;
};

}  // namespace norq::persistent::internal::driver::mongo
