// Server: the RPC stream server. It accepts connections from its Listener,
// runs the OnConnect hook, reads the client's compression byte, then decodes
// requests one after the other, runs each as a scheduler task (on the
// thread that decoded it, unless it waits or runs long) through the
// handler and writes the responses back in the order they finish, flushing
// in batches. One concurrency limit bounds the requests in flight over all
// connections, and no one connection may have more than
// kMaxRequestsPerConnection of them; each connection queues a bounded
// number of finished responses. What a peer can make the server hold
// besides, before and after its client logs in, is bounded as
// peer_bounds.h says.
//
// Thread-safety: set the fields, then Start or Serve once from one thread.
// Stats may be read from any thread. Stop (from any thread but a handler's)
// ends every task and waits for them; the system itself never stops its
// server, tests do.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "base/duration.h"
#include "base/error.h"
#include "quobe/server/handler_func.h"
#include "quobe/transport/conn_stats.h"
#include "quobe/transport/listener.h"
#include "quobe/transport/logger_func.h"
#include "quobe/transport/message_codec.h"
#include "quobe/transport/on_connect.h"

namespace norq::quobe::server {

inline constexpr int kDefaultConcurrency = 8192;
// Requests one connection may have running at once. Handlers wait on
// locks, pools and peers that block their thread, so every request one
// connection has running may cost the process a thread and a stack: a
// client that sends calls without waiting for their answers could
// otherwise take all of the server's slots and thousands of threads, and
// keep every other connection waiting. A reader at this bound decodes
// nothing more until one of its requests ends, which pushes back on that
// client alone through TCP, as the server's own limit does on all.
inline constexpr std::size_t kMaxRequestsPerConnection = 256;
inline constexpr int kDefaultPendingMessages = 32768;

// The tenant (for this system, the organisation) that a client address is
// bound to by a login, or empty while it is bound to none. It may wait on
// a store; the server calls it on a task of its own, and only when a
// stranger's bound is reached or a handler gives its slot back.
using TenantFunc = std::function<std::string(const std::string& client_addr)>;

class Server {
 public:
  Server();
  ~Server();
  Server(const Server&) = delete;
  Server& operator=(const Server&) = delete;

  // Listen address, ":" and the port.
  std::string Addr;
  // Required: called for every request.
  HandlerFunc Handler;
  // Requests handled at once over all connections; 0 or less: 8192.
  int Concurrency = 0;
  // 0 becomes -1; 0 or less flushes as soon as no further response is
  // ready; above 0, the longest a written response waits in the buffers.
  base::Duration FlushDelay;
  // Finished responses each connection may queue; 0 or less: 32768.
  int PendingResponses = 0;
  // How long a peer may take none of its answers while answers wait for
  // room before it is disconnected; 0 or less: kAnswersNotTakenLimit.
  base::Duration AnswersNotTakenLimit;
  // Bytes of each write and read buffer; 0 or less: 65536.
  int SendBufferSize = 0;
  int RecvBufferSize = 0;
  // Optional hook run first on every accepted connection.
  transport::OnConnectFunc OnConnect;
  // Where connections come from; a plain TCP listener when absent.
  std::shared_ptr<transport::Listener> Listener;
  // Error logger; the default standard-error logger when absent.
  transport::LoggerFunc LogError;
  // Required: the encoding of the envelopes on the wire.
  std::shared_ptr<const transport::MessageCodec> Codec;
  // Optional: who a connection's client is. Until it names a tenant, the
  // connection is held to the bounds of a stranger (peer_bounds.h); the
  // slots a tenant's handlers give back are bounded per tenant
  // (released_slot.h). Without it every connection counts as logged in.
  TenantFunc Tenant;

  transport::ConnStats Stats;

  // Applies the defaults, opens the listener and starts accepting; returns
  // at once. A listen failure is logged and returned, and leaves the server
  // stopped so that a later Start may succeed.
  base::Error Start();
  // Start, then waits until every task of the server has ended (which only
  // Stop brings about).
  base::Error Serve();
  // Closes the listener and every connection and waits for all tasks,
  // running handlers included.
  void Stop();
  // Whether requests have waited kStarvedAfter for a concurrency slot
  // without any request starting; false when not running. Any thread.
  bool Starved() const;

  struct State;

 private:
  // Guards state_ against Starved from other threads.
  mutable std::mutex state_mu_;
  std::shared_ptr<State> state_;
};

}  // namespace norq::quobe::server
