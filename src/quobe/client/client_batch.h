// Batch: requests collected first and then sent together, with one
// time-out over waiting for all their answers. A full request queue is
// retried a few times before the batch gives up; the answers are awaited in
// the order the requests were added.
//
// Thread-safety: Add and AddSkipResponse may be called from any thread;
// each Call or CallTimeout takes the requests added before it. A
// BatchResult may be waited on from any thread.
#pragma once

#include <memory>
#include <mutex>
#include <vector>

#include "base/duration.h"
#include "base/error.h"
#include "quobe/client/client_result.h"
#include "quobe/transport/value.h"

namespace norq::quobe::client {

class Client;

// The answer to one request of a batch, complete once the batch's call has
// returned.
using BatchResult = AsyncResult;

class Batch {
 public:
  explicit Batch(Client& client);

  std::shared_ptr<BatchResult> Add(transport::Value request);
  // Sends the request with the batch and wants no reply.
  void AddSkipResponse(transport::Value request);

  // CallTimeout with the client's RequestTimeout.
  base::Error Call();
  // Sends the collected requests and waits for every answer until timeout
  // has passed; a result not answered by then, and every later one, gets
  // the time-out error, which is returned.
  base::Error CallTimeout(base::Duration timeout);

 private:
  struct Entry {
    transport::Value request;
    std::shared_ptr<BatchResult> result;  // null: no reply wanted
  };

  Client& client_;
  std::mutex mu_;
  std::vector<Entry> entries_;
};

}  // namespace norq::quobe::client
