// AsyncResult: the outcome of one queued client request. The connection
// that carries the request fills in Response and Error and then completes
// the result; Wait blocks until then. A request sent without reply has no
// completion and is never waited for.
//
// Thread-safety: Complete is called once, from any thread; Wait, Done and
// the reads of Response and Error after a successful Wait from any thread.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <utility>

#include "base/error.h"
#include "quobe/transport/conn.h"
#include "quobe/transport/value.h"

namespace norq::quobe::client {

// Turns the answer as it came off the wire into the one the caller sees,
// such as a named function's result out of its response record.
using Unpacker = std::function<std::pair<transport::Value, base::Error>(transport::Value response,
                                                                        base::Error err)>;

class AsyncResult {
 public:
  AsyncResult(transport::Value request, bool wants_reply, Unpacker unpack = nullptr);

  transport::Value Response;
  base::Error Error;

  const transport::Value& Request() const { return request_; }
  bool WantsReply() const { return wants_reply_; }
  transport::Clock::time_point QueuedAt() const { return queued_at_; }

  // Sets Response and Error (through the unpacker, if any) and wakes the waiters; later calls do
  // nothing, so a late answer to a timed-out call harms no one.
  void Complete(transport::Value response, base::Error err);
  // Blocks until complete or until deadline; true when complete.
  bool WaitUntil(transport::Clock::time_point deadline);
  bool Done() const;

 private:
  const transport::Value request_;
  const bool wants_reply_;
  const Unpacker unpack_;
  const transport::Clock::time_point queued_at_;
  mutable std::mutex mu_;
  std::condition_variable cv_;
  bool done_ = false;
};

}  // namespace norq::quobe::client
