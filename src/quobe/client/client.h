// Client: the client half of the RPC library. It keeps a fixed number of
// connections to one server, sends every connection the compression byte,
// then multiplexes requests over them: all connections take requests from
// one shared queue, and each matches the responses it reads to its own
// table of pending request numbers. Calls block with a time-out; sends
// want no reply (request number 0 on the wire).
//
// Thread-safety: set the fields, then Start once from one thread; Call,
// CallTimeout, Send and CallAsync may then be used from any thread. Stop
// waits for every connection task, but not for a dial in flight. Stats
// and ClientReadyChan are safe to use from any thread at any time.
#pragma once

#include <memory>
#include <string>
#include <utility>

#include "base/duration.h"
#include "base/error.h"
#include "quobe/client/client_batch.h"
#include "quobe/client/client_dial.h"
#include "quobe/client/client_error.h"
#include "quobe/client/client_ready.h"
#include "quobe/client/client_result.h"
#include "quobe/transport/conn_stats.h"
#include "quobe/transport/logger_func.h"
#include "quobe/transport/on_connect.h"
#include "quobe/transport/value.h"

namespace norq::quobe {
class DispatcherClient;
}  // namespace norq::quobe

namespace norq::quobe::client {

inline constexpr int kDefaultClientConns = 1;
inline constexpr int kDefaultPendingRequests = 32768;
inline constexpr base::Duration kDefaultRequestTimeout{20 * base::kSecond.Nanoseconds()};

class Client {
 public:
  Client();
  ~Client();
  Client(const Client&) = delete;
  Client& operator=(const Client&) = delete;

  std::string Addr;
  // Connections kept open; 0 or less: 1.
  int Conns = 0;
  // Capacity of the queue of requests waiting to be written; 0 or less:
  // 32768.
  int PendingRequests = 0;
  // 0 becomes -1; 0 or less flushes as soon as no further request is
  // ready; above 0, the longest a written request waits in the buffers.
  base::Duration FlushDelay;
  // Time-out of Call; 0 or less: 20 seconds.
  base::Duration RequestTimeout;
  bool DisableCompression = false;
  // 0 or less: 65536.
  int SendBufferSize = 0;
  int RecvBufferSize = 0;
  // Optional hook run on every new connection before the compression byte.
  transport::OnConnectFunc OnConnect;
  // DialTCP when absent. Called from a side task of each connection
  // slot; Stop does not wait for a dial in flight, so whatever Dial uses
  // must outlive its last call, which may end after Stop.
  DialFunc Dial;
  // The default standard-error logger when absent.
  transport::LoggerFunc LogError;

  transport::ConnStats Stats;
  // Offered a notice after each successful dial.
  ReadySignal ClientReadyChan;

  void Start();
  void Stop();

  std::pair<transport::Value, base::Error> Call(transport::Value request);
  std::pair<transport::Value, base::Error> CallTimeout(transport::Value request,
                                                       base::Duration timeout);
  base::Error Send(transport::Value request);
  std::pair<std::shared_ptr<AsyncResult>, base::Error> CallAsync(transport::Value request);
  std::unique_ptr<Batch> NewBatch();

  struct State;

 private:
  friend class Batch;
  friend class quobe::DispatcherClient;

  std::pair<std::shared_ptr<AsyncResult>, base::Error> Queue(transport::Value request,
                                                             bool wants_reply,
                                                             Unpacker unpack = nullptr);
  // Logs and returns the time-out error of a call.
  base::Error TimeoutError(base::Duration timeout);

  std::shared_ptr<State> state_;
};

// A client of addr whose Dial opens TLS connections made with config
// (NewTLSDialer); the other fields keep their defaults.
std::unique_ptr<Client> NewTLSClient(const std::string& addr, ClientTLSConfig config);

}  // namespace norq::quobe::client
