// The RPC client's connection plumbing: the default TCP dialler, the TLS
// dialler and blocking forms of a connection's reads and writes, so the
// client's per-connection tasks can run as plain threads over the
// library's asynchronous connections.
//
// Thread-safety: call from any thread except a connection's I/O thread
// (the blocking helpers wait for work that runs there).
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "base/duration.h"
#include "base/error.h"
#include "quobe/client/client_tls_config.h"
#include "quobe/transport/conn.h"
#include "quobe/transport/conn_await.h"
#include "quobe/transport/on_connect.h"

namespace norq::quobe::client {

struct DialResult {
  std::shared_ptr<transport::Conn> conn;
  base::Error err;
};

using DialFunc = std::function<DialResult(const std::string& addr)>;

// Opens a TCP connection to "host:port" on an I/O thread of the pool, with
// a 10-second connect time-out and 30-second keep-alive.
DialResult DialTCP(const std::string& addr);
// DialTCP with a connect time-out of the caller's choice.
DialResult DialTCPTimeout(const std::string& addr, base::Duration timeout);

// A dialler of TLS connections made with config: TCP as DialTCP, then the
// client handshake, both within the same 10-second time-out. A connection
// is handed out only after its handshake; a certificate that fails
// verification fails the dial.
DialFunc NewTLSDialer(ClientTLSConfig config);
// NewTLSDialer whose connect and handshake share a time-out of the
// caller's choice.
DialFunc NewTLSDialerTimeout(ClientTLSConfig config, base::Duration timeout);

transport::IoResult BlockingRead(transport::Conn& conn, char* buf, std::size_t len);
transport::IoResult BlockingWrite(transport::Conn& conn, const char* buf, std::size_t len);
// Runs hook on conn's I/O thread and waits for its result.
transport::OnConnectResult BlockingOnConnect(const transport::OnConnectFunc& hook,
                                             std::shared_ptr<transport::Conn> conn);

}  // namespace norq::quobe::client
