// OnConnectFunc: the hook the RPC server runs first on every accepted
// connection. It may read from the connection (the preamble check does),
// and hands back the connection to serve, which may be a wrapper, and the
// client address to report to the handler; on error the hook has closed
// the connection.
//
// Thread-safety: the hook is called on the connection's I/O thread and must
// call done exactly once, on that thread.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "base/error.h"
#include "quobe/transport/conn.h"

namespace norq::quobe::transport {

struct OnConnectResult {
  std::shared_ptr<Conn> conn;
  std::string client_addr;
  base::Error err;
};

using OnConnectFunc =
    std::function<void(std::shared_ptr<Conn> conn, std::function<void(OnConnectResult)> done)>;

}  // namespace norq::quobe::transport
