// The operations every client kind offers: single node, sentinel-managed
// master and cluster alike.
//
// Do returns a server's error reply as a ServerError (the reply is still
// filled in); a nil reply is not an error here, callers that want a value
// map it to ErrNil. Pipeline and TxPipeline return the transport error, or
// else the first command's error reply, with every reply that was read.
//
// Thread-safety: implementations are safe for concurrent use.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "base/error.h"
#include "redis/deadline.h"
#include "redis/reply.h"
#include "redis/resp_writer.h"

namespace norq::redis {

class PubSub;

class UniversalClient {
 public:
  virtual ~UniversalClient() = default;

  virtual base::Error Do(const Command& cmd, Deadline deadline, Reply* reply) = 0;
  // The commands in one round trip, not atomically.
  virtual base::Error Pipeline(const std::vector<Command>& cmds, Deadline deadline,
                               std::vector<Reply>* replies) = 0;
  // The commands inside MULTI/EXEC; the replies are those EXEC returned.
  virtual base::Error TxPipeline(const std::vector<Command>& cmds, Deadline deadline,
                                 std::vector<Reply>* replies) = 0;
  // A subscription on a connection of its own; connection errors surface on
  // its Receive.
  virtual std::shared_ptr<PubSub> Subscribe(const std::vector<std::string>& channels) = 0;
  // Closes every connection; every later call fails with ErrClosed.
  virtual base::Error Close() = 0;
};

}  // namespace norq::redis
